// "Integraciones" in the running settings screen against a fake shop: the
// fields from the saved profile, the connection test of the typed values,
// the import and its messages; and the hooks the rest of the program calls.

#include <gtest/gtest.h>

#include <QJsonArray>

#include "app/periodic_jobs.h"
#include "catalog/product_form.h"
#include "catalog/sales_channels.h"
#include "platform/system/secret_box.h"
#include "pos/pos_records.h"
#include "settings/settings_fixture.h"
#include "support/await.h"
#include "support/fake_woo_server.h"
#include "webstore/ui/woo_settings_card.h"
#include "webstore/woo_hooks.h"

using namespace bk;
using namespace bk::webstore;
using bk::test::FakeWooServer;

namespace {

// Each test gets a fixture of its own and so its own fake shop. The profile is the link between
// the two: saveProfile writes the shop's address to the database, so it has to run before anything
// that is expected to reach the shop.
class WooCard : public test::SettingsFixture {
protected:
    void SetUp() override {
        // The base set-up comes first, and the section is installed before openCard looks it up by
        // name in the settings screen.
        SettingsFixture::SetUp();
        ui::installWooSettingsSection();
    }
    // Saved the way "Guardar Cambios" saves it: keys sealed.
    void saveProfile(bool on, const QString& key = QStringLiteral("ck_prueba")) {
        app::BusinessProfileRepository repository(db(), system::SecretBox::instance());
        // Starting from the stored profile lets a test call this again: the second call flips the
        // switch and rewrites the shop fields but keeps the rest.
        data::BusinessProfile p = repository.businessProfileOrDefault();
        p.wooEnableSync = on;
        p.wooStoreUrl = shop.url();
        p.wooConsumerKey = key;
        p.wooConsumerSecret = QStringLiteral("cs_prueba");
        repository.saveBusinessProfile(p);
    }

    // Gives null when the screen does not open, so callers assert on the result before looking for
    // widgets in it. The screen is also kept in the fixture, because tests read its form and save
    // through it.
    QWidget* openCard() {
        screen = openSettings(addUser("Ana", "ana@kiosco.com", "clave", "1234"));
        if (!screen) return nullptr;
        return section(screen, "integraciones");
    }
    // Sends real key presses, as QLineEdit reports typed text differently from setText. ASSERT_NE
    // leaves only this helper; the calling test carries on after a missing field.
    void retype(QWidget* page, const char* name, const QString& text) {
        auto* edit = in<QLineEdit>(page, name);
        ASSERT_NE(edit, nullptr) << name;
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    FakeWooServer shop;
    // Null until openCard runs; tests that go through openApp must not use it.
    settings::ui::SettingsScreen* screen = nullptr;
};

TEST_F(WooCard, ShowsTheSavedShopAndTestsTheTypedConnection) {
    saveProfile(true);
    QWidget* page = openCard();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(screen->visibleTitles().contains("Integraciones"));
    EXPECT_EQ(in<QLineEdit>(page, "wooStoreUrl")->text(), shop.url());
    EXPECT_EQ(in<QLineEdit>(page, "wooConsumerKey")->text(), "ck_prueba");
    EXPECT_EQ(in<QLineEdit>(page, "wooConsumerSecret")->text(), "cs_prueba");
    EXPECT_EQ(in<QLineEdit>(page, "wooConsumerSecret")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(in<settings::ui::SwitchTile>(page, "wooSyncSwitch")->isOn());

    // Three spaces are text but count as an empty field: the card asks for the fields to be filled
    // in, and the shop must see no request at all.
    retype(page, "wooConsumerKey", "   ");
    clickOn(in<QPushButton>(page, "wooTestConnection"));
    EXPECT_TRUE(waitSnack(ui::kWooFillFieldsText));
    EXPECT_TRUE(shop.requests().empty());

    // The typed values are tested, not the saved ones, and nothing is saved.
    retype(page, "wooConsumerKey", "ck_otra");
    clickOn(in<QPushButton>(page, "wooTestConnection"));
    EXPECT_TRUE(waitSnack(ui::kWooConnectFailedText));
    // Spaces around the key and a slash after the address must still connect. The path checked
    // below has a single slash, so the typed one is not doubled.
    retype(page, "wooConsumerKey", " ck_prueba ");
    retype(page, "wooStoreUrl", shop.url() + "/");
    clickOn(in<QPushButton>(page, "wooTestConnection"));
    EXPECT_TRUE(waitSnack(ui::kWooConnectedText));
    EXPECT_EQ(shop.requests().back().path, "/wp-json/wc/v3/system_status");

    // Typed values reach the form that "Guardar Cambios" stores.
    EXPECT_EQ(screen->form().storeConsumerKey, " ck_prueba ");
    // Saving trims the key, " ck_prueba " becoming "ck_prueba", while the address keeps its final
    // slash. The form itself still held the spaces.
    screen->saveSettings();
    app::BusinessProfileRepository repository(db(), system::SecretBox::instance());
    EXPECT_EQ(repository.businessProfileOrDefault().wooConsumerKey.value_or(""), "ck_prueba");
    EXPECT_EQ(repository.businessProfileOrDefault().wooStoreUrl.value_or(""), shop.url() + "/");
}

TEST_F(WooCard, ImportReadsTheSavedSwitch) {
    // WooCommerce caps a page at 100 products, so 250 need at least three pages; an import that
    // stopped after the first would miss the count below.
    for (int i = 0; i < 250; ++i)
        shop.addProduct(QJsonObject{{"name", QStringLiteral("Producto %1").arg(i)}, {"regular_price", "10"},
                                    {"stock_quantity", 1}});
    saveProfile(false);
    QWidget* page = openCard();
    ASSERT_NE(page, nullptr);

    clickOn(in<QPushButton>(page, "wooImportProducts"));
    EXPECT_TRUE(waitSnack(ui::kWooEnableFirstText));

    // On in the form only: the import reads the saved profile and brings nothing.
    clickOn(in<settings::ui::SwitchTile>(page, "wooSyncSwitch"));
    EXPECT_TRUE(screen->form().storeSyncOn);
    clickOn(in<QPushButton>(page, "wooImportProducts"));
    // The card's own check passes because the form's switch is on, so the answer is "done" with 0
    // products rather than the request to enable sync first.
    EXPECT_TRUE(waitSnack(ui::wooImportDoneText(0)));
    EXPECT_TRUE(shop.requests().empty());

    screen->saveSettings();
    // Clears the old message so that the next wait can only be met by the new import.
    clearSnack();
    clickOn(in<QPushButton>(page, "wooImportProducts"));
    EXPECT_TRUE(waitSnack("¡Importación completada! Se descargaron/actualizaron 250 productos nuevos."));
    EXPECT_EQ(data::products(db()).query().findAll().size(), 250u);

    // Status 200 with a body that is not JSON: a good status alone must not count as success. The
    // 250 products already stored have to survive the failed import.
    shop.failPage(1, 200, "<html>no es JSON</html>");
    clearSnack();
    clickOn(in<QPushButton>(page, "wooImportProducts"));
    // Only the start of the message is compared, leaving the detail after it free to vary.
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText().startsWith(ui::kWooImportErrorPrefix); }, 10000));
    EXPECT_EQ(data::products(db()).query().findAll().size(), 250u);
}

TEST_F(WooCard, HooksReachTheShopOnlyWhileSwitchedOn) {
    shop.addProduct(QJsonObject{{"id", 5}, {"name", "Vinculado"}, {"stock_quantity", 1}});
    openApp();
    installWooHooks(*scope);

    const auto& jobs = app::PeriodicJobs::instance().jobs();
    std::vector<std::pair<QString, int>> named;
    for (const auto& job : jobs) named.emplace_back(job.name, job.intervalMs);
    // 30'000 ms is 30 seconds and 1'800'000 ms is 30 minutes. The whole list is compared, so an
    // extra, repeated or reordered job fails too.
    EXPECT_EQ(named, (std::vector<std::pair<QString, int>>{{"background sync", 30'000}, {"woo background sync", 1'800'000}}));
    ASSERT_TRUE(scope->get<catalog::ProductPushHooks>().pushProductToWoo);
    ASSERT_TRUE(scope->get<catalog::SalesChannelOps>().woo.has_value());
    // The inventory screen finds the service the install holds.
    ASSERT_NE(scope->find<WooCommerceProviders>(), nullptr);

    data::Product linked = test::storeProduct(db(), "Vinculado", 10, 4);
    // The shop id is set on this copy after the product was stored, so the push has to take it
    // from the product it is handed.
    linked.wooCommerceId = QStringLiteral("5");
    data::Product unlinked = test::storeProduct(db(), "Suelto", 10, 4);
    auto& salePush = scope->get<sales::WooStockPushHook>();

    // The switch is saved after the hooks were installed, and turned on later without installing
    // them again: they must read it at each call.
    saveProfile(false);
    salePush.pushWooStock({linked, unlinked});
    test::await(scope->get<catalog::ProductPushHooks>().pushProductToWoo(unlinked));
    test::await(scope->find<WooCommerceProviders>()->service().deleteWooProduct("5"));
    for (const auto& job : jobs) test::await(job.run());
    // pushWooStock returns nothing to await, so the event loop runs a little longer to let a stray
    // request show itself before the check.
    QTest::qWait(50);
    EXPECT_TRUE(shop.requests().empty());

    saveProfile(true);
    salePush.pushWooStock({linked, unlinked});
    // Two products go in and one PUT comes out: "Suelto" has no shop id and is skipped. The
    // quantity sent is the stock of 4 given above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.requests("PUT").size() == 1; }, 5000));
    EXPECT_EQ(shop.requests("PUT")[0].path, "/wp-json/wc/v3/products/5");
    EXPECT_EQ(shop.requests("PUT")[0].body["stock_quantity"].toInt(), 4);

    // A refused stock push is only logged; the sale never sees it.
    shop.refuseWrites(500, R"({"message":"caído"})");
    EXPECT_NO_THROW(salePush.pushWooStock({linked}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.requests("PUT").size() == 2; }, 5000));
}

TEST_F(WooCard, AStockPushStillGoingKeepsItsServiceAfterTheScope) {
    shop.addProduct(QJsonObject{{"id", 5}, {"name", "Vinculado"}, {"stock_quantity", 1}});
    openApp();
    installWooHooks(*scope);
    saveProfile(true);
    data::Product linked = test::storeProduct(db(), "Vinculado", 10, 4);
    linked.wooCommerceId = QStringLiteral("5");
    auto& woo = scope->get<WooCommerceProviders>();
    // A short deadline makes the hung request end well inside the 5 second wait at the end.
    woo.service().setRequestDeadline(std::chrono::milliseconds(300));
    // A weak pointer watches the service without keeping it alive. After the scope is reset only
    // this may be used, not the reference above it.
    const std::weak_ptr<WooCommerceService> service = woo.shared();

    shop.hang();
    scope->get<sales::WooStockPushHook>().pushWooStock({linked});
    // The request must have arrived before the scope goes, otherwise the push might not be under
    // way yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shop.requests().empty(); }, 5000));
    root.reset();
    scope.reset();
    EXPECT_FALSE(service.expired());
    // The push gives up at its deadline, and only then lets the service go.
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.expired(); }, 5000));
}

}  // namespace
