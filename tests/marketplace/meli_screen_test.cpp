// The Mercado Libre screen over the fake relay and a real store: the frame
// and its permission, the sales, listings, questions and accounts tabs, the
// label dialog and print hand-off, and a relay that never answers.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/registries.h"
#include "app/ui/screen_guides.h"
#include "app/ui/snack_bar.h"
#include "catalog/product_form.h"
#include "catalog/sales_channels.h"
#include "data/database_service.h"
#include "data/records.h"
#include "marketplace/ui/meli_parts.h"
#include "marketplace/ui/meli_screen.h"
#include "marketplace/ui/meli_tabs.h"
#include "platform/pdf/print_service.h"
#include "platform/prefs/preferences.h"
#include "pos/pos_records.h"
#include "support/hostile_text.h"
#include "support/await.h"
#include "support/fake_store_server.h"
#include "support/store_test.h"
#include "data/cloud_account.h"
#include "support/snacks.h"
#include "support/recording_prints.h"

using namespace bk;
using namespace bk::marketplace;
using namespace bk::marketplace::ui;
using bk::test::FakeStoreServer;

namespace {


// The PNG is encoded in memory. Its size, 4 by 3, is how the label test recognises the picture in
// the dialog, so both places must change together.
QByteArray tinyPng() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray onePagePdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("Etiqueta"));
    // Ending the painter completes the PDF in the buffer. Left to the destructors, that would
    // happen only after the return statement had already taken the bytes.
    painter.end();
    return bytes;
}

// Each test arranges the relay's answers first, then calls open() or builds the screen through the
// registry, drives the widgets, and waits with settle() before it looks at the state, the snack or
// the recorded requests.
class MeliScreenTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        prefs::Preferences::instance().setBool(QString::fromLatin1(prefs::keys::guideModeEnabled), false);
        // The service keeps a pointer to a member of this fixture, so TearDown must reset it
        // before the fixture is destroyed.
        pdf::PrintService::setInstance(&printer);
        host.resize(1100, 760);
        // A child widget counts as visible only when its window is shown, and dialog() and the
        // publish test both look at isVisible().
        host.show();
    }
    // The order matters: dialogs close while the screen they belong to still exists, then the
    // screen goes, then one short turn of the event loop lets pending work run. The process-wide
    // print service and module registry are reset after that, and the store goes last.
    void TearDown() override {
        // findChildren looks below a widget and not at the widget itself, so a dialog is reached
        // through the window it is parented to.
        for (auto* w : QApplication::topLevelWidgets())
            for (auto* d : w->findChildren<QDialog*>()) d->close();
        // The screen is deleted while scope and relay are still alive, and this also takes it out
        // of the host's children, so the host does not delete it again. A null pointer, when a
        // test opened no screen, does no harm.
        delete screen;
        QTest::qWait(1);
        pdf::PrintService::setInstance(nullptr);
        app::ui::ModuleRegistry::instance().clear();
        StoreTest::TearDown();
    }

    // Stores a user with the given role, makes it the session's user and waits for the permission
    // set that follows from it. The counter gives a second login in the same test an email of its
    // own.
    void logIn(const QString& role) {
        data::User user;
        user.name = "Ana";
        user.email = QStringLiteral("ana%1@kiosco.com").arg(++logins);
        user.pinCode = "x";
        user.role = role;
        user.companyId = "VERAVER_I";
        data::database().write([&] { data::users(data::database()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        // Permissions arrive asynchronously. A screen built before this wait ends could be laid
        // out without the role's rights.
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }

    // The client factory copies the base address and the deadline, so it stays valid after this
    // call returns. The browser hook holds the fixture instead and reads browserOpens at the
    // moment of the call. A short deadline lets a test reach the timeout quickly.
    MeliScreenDeps deps(std::chrono::milliseconds deadline = kRelayRequestDeadline) {
        MeliScreenDeps d;
        const QString base = relay.relayBase();
        d.makeClient = [base, deadline] {
            auto client = std::make_shared<MarketplaceClient>(base, QStringLiteral("LIC"), QStringLiteral("PC-1"));
            client->setRequestDeadline(deadline);
            return client;
        };
        d.openUrl = [this](const QUrl& url) {
            // The address is recorded before the answer is given, so a refused opening is recorded
            // as well.
            opened.push_back(url);
            return browserOpens;
        };
        return d;
    }

    // Logs in first, because the role decides which buttons exist, then waits until the first
    // status request has ended, in success or failure. Call it once per test: a second call would
    // overwrite the pointer that TearDown deletes.
    MercadoLibreScreen* open(const QString& role = "ADMIN", std::chrono::milliseconds deadline = kRelayRequestDeadline) {
        logIn(role);
        screen = new MercadoLibreScreen(scope, &host, deps(deadline));
        screen->resize(host.size());
        screen->show();
        settle([&] { return !screen->state().loadingStatus; });
        return screen;
    }

    // Runs the event loop until the condition holds, for at most 30 seconds. A timeout marks the
    // test as failed but lets it go on. The condition is tried before any event is handled, so
    // waiting for a busy flag to clear works only when the click has already raised it.
    template <class F>
    void settle(F done) {
        EXPECT_TRUE(QTest::qWaitFor(done, 30000));
        QTest::qWait(5);
        // Destroys widgets queued with deleteLater. Otherwise cards that were replaced on a reload
        // could still be found by name and counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The indexes are 0 accounts, 1 questions, 2 listings and 3 sales. Changing the tab may start
    // a load, so all four loading flags must be down before the test goes on.
    void showTab(int index) {
        screen->tabBar()->setCurrentIndex(index);
        const auto& s = screen->state();
        settle([&] { return !s.loadingOrders && !s.loadingListings && !s.loadingQuestions && !s.loadingStatus; });
    }

    QString snack() {
        return test::lastSnack();
    }
    bool snackIs(const QColor& colour) { return test::lastSnackBackground() == colour; }
    // Every label text inside `w`, one per line.
    static QStringList texts(QWidget* w) {
        QStringList out;
        for (auto* l : w->findChildren<QLabel*>())
            if (!l->text().isEmpty()) out << l->text();
        return out;
    }
    // Hidden buttons are listed too, so a missing text means that the button was not built at all.
    // Some tests compare the whole list, which makes the order of the buttons part of what they
    // check.
    static QStringList buttons(QWidget* w) {
        QStringList out;
        for (auto* b : w->findChildren<QPushButton*>()) out << b->text();
        return out;
    }
    // The search covers the whole screen, including tabs that are not in front, so each kind of
    // card needs its own object name.
    QList<QFrame*> cards(const QString& name) { return screen->findChildren<QFrame*>(name); }
    // Returns the first visible match or null. The visibility check skips a dialog that was closed
    // but still waits for its deletion under the same name.
    template <class T = QDialog>
    T* dialog(const QString& name) {
        for (auto* w : QApplication::topLevelWidgets())
            for (auto* d : w->findChildren<T*>(name))
                if (d->isVisible()) return d;
        return nullptr;
    }
    // Parses the recorded bodies in the order the relay lists them: tests take index 0 for the
    // first request and back() for the latest.
    std::vector<QJsonObject> bodies(const std::string& path) {
        std::vector<QJsonObject> out;
        for (const auto& r : relay.requestsTo(path)) out.push_back(FakeStoreServer::parse(r.body));
        return out;
    }

    // Members are destroyed in reverse order, so host and whatever still hangs below it go before
    // scope and relay, which the screen works with.
    FakeStoreServer relay;
    state::AppScope scope;
    QWidget host;
    test::RecordingPrints printer;
    // Parented to host but deleted by TearDown. It stays null until a test opens the screen.
    MercadoLibreScreen* screen = nullptr;
    std::vector<QUrl> opened;
    // The answer of the browser hook. It is read on each call, so a test may change it at any time
    // before the link is opened.
    bool browserOpens = true;
    int logins = 0;
};

// ------------------------------------------------------------------ frame

TEST_F(MeliScreenTest, FailedStatusShowsTheErrorViewAndRetryLoadsAgain) {
    // The refusal must be in place before open(), which already waits for the first status reply.
    relay.refuseRelayPath("/api/meli/status");
    open();
    // Page 1 of the stack is the error view and page 2 holds the tabs.
    EXPECT_EQ(screen->body()->currentIndex(), 1);
    EXPECT_TRUE(texts(screen->body()->currentWidget()).contains("No se pudo consultar el estado"));

    relay.clearRelayRefusals();
    QTest::mouseClick(screen->findChild<QPushButton*>("meliRetry"), Qt::LeftButton);
    settle([&] { return !screen->state().loadingStatus; });
    EXPECT_EQ(screen->body()->currentIndex(), 2);
    // One request from opening and one from the retry button.
    EXPECT_EQ(relay.requestsTo("/api/meli/status").size(), 2u);
}

TEST_F(MeliScreenTest, TabsLoadOnFirstVisitOnlyAndTheQuestionsLabelCarriesTheCount) {
    // One question row but a count of 3: the tab label must show the count that the relay reports,
    // not the number of rows it sent.
    relay.setQuestions({QJsonObject{{"question_id", 1}, {"question_text", "¿Hay stock?"}}}, 3);
    open();
    EXPECT_EQ(screen->tabBar()->tabText(1), "Preguntas");
    showTab(1);
    EXPECT_EQ(screen->tabBar()->tabText(1), "Preguntas (3)");

    // Going 3, 0, 3 enters the sales tab twice, yet only the first visit may ask for orders.
    // Pulling the list is an explicit reload and brings the total to 2.
    showTab(3);
    showTab(0);
    showTab(3);
    EXPECT_EQ(relay.requestsTo("/api/meli/orders").size(), 1u);
    screen->salesTab()->area()->pull();
    settle([&] { return !screen->state().loadingOrders; });
    EXPECT_EQ(relay.requestsTo("/api/meli/orders").size(), 2u);
}

TEST_F(MeliScreenTest, WithoutManagePermissionNothingChangesButLoadsStillRun) {
    // There is one account, one paid order, one listing and one open question, so each tab has
    // something that could carry an action button. Their absence below then comes from the role
    // and not from empty lists.
    relay.setMeliStatus(QJsonObject{{"app_configured", true},
                                    {"connections", QJsonArray{QJsonObject{{"id", 1}, {"nickname", "TIENDA"}}}}});
    relay.setRelayOrders({QJsonObject{{"meli_order_id", 5}, {"status", "paid"}}});
    relay.setItemsMap({QJsonObject{{"ml_item_id", "MLA1"}, {"product_sync_id", "p"}}});
    relay.setQuestions({QJsonObject{{"question_id", 1}, {"status", "UNANSWERED"}}}, 1);
    open("VENDEDOR");

    // The two kinds of denial differ: the link button is not built, while the publish and sync
    // buttons further down exist but are disabled.
    EXPECT_EQ(screen->accountsTab()->linkButton(), nullptr);
    EXPECT_FALSE(buttons(screen->accountsTab()).contains("Desvincular"));
    showTab(1);
    EXPECT_FALSE(buttons(screen->questionsTab()).contains("Responder"));
    EXPECT_TRUE(screen->questionsTab()->syncButton()->isEnabled());
    showTab(2);
    EXPECT_FALSE(screen->listingsTab()->publishButton()->isEnabled());
    // The exact list proves that the listing card adds nothing of its own. With the permission, an
    // active card would bring "Actualizar", "Pausar" and "Despublicar" as well.
    EXPECT_EQ(buttons(screen->listingsTab()), (QStringList{"Publicar", "Actualizar"}));
    QTest::mouseClick(screen->listingsTab()->refreshButton(), Qt::LeftButton);
    settle([&] { return !screen->state().loadingListings; });
    // One request from the first visit and one from the refresh button, which works without the
    // manage permission.
    EXPECT_EQ(relay.requestsTo("/api/meli/items_map").size(), 2u);
    showTab(3);
    EXPECT_FALSE(screen->salesTab()->syncSalesButton()->isEnabled());
    EXPECT_FALSE(screen->salesTab()->syncShipmentsButton()->isEnabled());
    EXPECT_EQ(cards("meliOrderCard").size(), 1);
    // Order 5 is paid and has no shipment, the case in which an administrator is offered this
    // button.
    EXPECT_FALSE(buttons(screen->salesTab()).contains("Crear envío"));
    screen->salesTab()->area()->pull();
    settle([&] { return !screen->state().loadingOrders; });
    EXPECT_EQ(relay.requestsTo("/api/meli/orders").size(), 2u);
}

TEST_F(MeliScreenTest, ModuleFourteenOpensFromTheRegistryAndTheProductEditorGetsItsHooks) {
    // The shop's own server, not the installation's default, carries the push.
    auto& prefs = prefs::Preferences::instance();
    prefs.setString(QString::fromLatin1(data::cloudKeys::cloudDefaultServerUrl), QStringLiteral("http://127.0.0.1:1"));
    prefs.setString(QString::fromLatin1(data::cloudKeys::cloudServerUrl), relay.url());
    prefs.setString(QString::fromLatin1(data::cloudKeys::cloudAccountKey), QStringLiteral("LIC-MELI"));
    // This test does not go through deps(), so the screen and the push hook can reach the relay
    // only by the server address and key stored above. They are written before anything is
    // installed or created.
    install(scope);
    logIn("ADMIN");
    const app::ui::ModuleEntry* entry = app::ui::ModuleRegistry::instance().find(kMeliModuleIndex);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title, "Mercado Libre");
    EXPECT_EQ(entry->viewPermission, "marketplace.view");
    // The registry hands out a general widget type, and the cast gives null if another screen was
    // registered under this index. Storing the result in the fixture's member leaves the deletion
    // to TearDown.
    screen = qobject_cast<MercadoLibreScreen*>(entry->create(scope, &host));
    ASSERT_TRUE(screen);
    settle([&] { return !screen->state().loadingStatus; });
    EXPECT_EQ(screen->body()->currentIndex(), 2);

    // Targets are resolved through a call to widget(), so they must lead to the widgets of the
    // screen that was just created, in the order accounts, listings, sales.
    const auto targets = app::ui::GuideTargetRegistry::instance().targets(kMeliGuideId);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].anchor, meliAccountsGuideKey);
    EXPECT_EQ(targets[0].widget(), screen->accountsTab()->linkButton());
    EXPECT_EQ(targets[1].widget(), screen->listingsTab()->publishButton());
    EXPECT_EQ(targets[2].widget(), screen->salesTab()->buttonRow());

    ASSERT_TRUE(scope.get<catalog::SalesChannelOps>().marketplace);
    auto hook = scope.get<catalog::ProductPushHooks>().pushMarketplaceListing;
    ASSERT_TRUE(hook);
    // The stock of 7.9 must go out as 7: fractions are cut off, not rounded up to a unit that is
    // not there. The price keeps its decimals.
    data::Product product = test::storeProduct(data::database(), "Mate", 1500.5, 7.9);
    test::await(hook(product));
    const auto sent = bodies("/api/meli/item/update");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("product_sync_id").toString(), *product.syncId);
    EXPECT_EQ(sent[0].value("price").toDouble(), 1500.5);
    EXPECT_EQ(sent[0].value("stock").toInt(), 7);
    // The product editor's hook names no account, so the key must be absent altogether.
    EXPECT_FALSE(sent[0].contains("connection_id"));
}

// ------------------------------------------------------------------ sales

TEST_F(MeliScreenTest, OrderCardsShowStatusAmountsAndShipments) {
    // Order 1 mixes forms on purpose: an upper-case status, processed as the number 1, an amount
    // given as text and items that are not JSON. Order 2 has processed as the text "true", which
    // does not count as processed, so its card says "Pendiente".
    relay.setRelayOrders({
        QJsonObject{{"meli_order_id", 1}, {"status", "PAID"}, {"processed", 1}, {"last_error", "viejo"},
                    {"shipping_amount", "150"}, {"items_json", "no es json"}},
        QJsonObject{{"meli_order_id", 2}, {"status", "paid"}, {"processed", "true"}, {"last_error", "falló"},
                    {"total_amount", 10}, {"items_json", R"([{"title":"Remera","quantity":2},{"item_id":"MLA9"}])"}},
        QJsonObject{{"meli_order_id", 3}, {"status", "cancelled"}},
    });
    // Order 2 has two shipments. The card must show number 10, delivered with its tracking number,
    // and not number 9.
    relay.setRelayShipments({QJsonObject{{"meli_order_id", 2}, {"meli_shipment_id", 9}, {"status", "old"}},
                             QJsonObject{{"meli_order_id", 2}, {"meli_shipment_id", 10}, {"status", "delivered"},
                                         {"tracking_number", "T1"}}});
    relay.setOrdersPending(3);
    open();
    showTab(3);
    const QList<QFrame*> list = cards("meliOrderCard");
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(screen->findChild<QLabel*>("meliPendingChip")->text(), "3 pendiente(s)");

    const QStringList first = texts(list[0]);
    EXPECT_TRUE(first.contains("Venta registrada"));
    // An order without a total shows a dash instead of a zero amount, while the shipping amount
    // "150", sent as text, is still read as a number.
    EXPECT_TRUE(first.contains("Total: —"));
    EXPECT_TRUE(first.contains("Envío: $150.00"));
    // Items that cannot be parsed leave the row out. The old error is left out too, because order
    // 1 has been processed since.
    EXPECT_FALSE(list[0]->findChild<QWidget*>("meliOrderItems"));
    EXPECT_FALSE(list[0]->findChild<QWidget*>("meliOrderError"));
    // QColor::name() gives the #rrggbb form, so the style sheet has to write its colours that way
    // for these checks to match.
    EXPECT_TRUE(list[0]->findChild<QLabel*>("meliOrderStatus")->styleSheet().contains(hueColor(MeliHue::blueGrey).name()));
    EXPECT_EQ(buttons(list[0]), QStringList{"Crear envío"});

    const QStringList second = texts(list[1]);
    EXPECT_TRUE(second.contains("Pendiente"));
    EXPECT_TRUE(second.contains("Total: $10.00"));
    EXPECT_TRUE(second.contains("Envío: delivered · T1"));
    // Missing item fields have fallbacks: the second item has no quantity and no title, so it
    // reads as 1 and shows its item id.
    EXPECT_TRUE(second.contains("2× Remera · 1× MLA9"));
    EXPECT_TRUE(list[1]->findChild<QWidget*>("meliOrderError"));
    // With a shipment on record the actions change from creating one to printing its label and
    // refreshing its state.
    EXPECT_EQ(buttons(list[1]), (QStringList{"Etiqueta", "Actualizar estado"}));

    // A cancelled order without a shipment offers no action.
    EXPECT_TRUE(buttons(list[2]).isEmpty());
}

TEST_F(MeliScreenTest, SyncingSalesReportsTheImportedAndFailedCounts) {
    relay.setRelayOrders({QJsonObject{{"meli_order_id", 11}, {"status", "paid"}, {"total_amount", 100}},
                          QJsonObject{{"meli_order_id", 12}, {"status", "paid"}, {"total_amount", 50}}});
    open();
    showTab(3);
    QTest::mouseClick(screen->salesTab()->syncSalesButton(), Qt::LeftButton);
    // Read straight after the click, before any reply can be handled: the handler must raise the
    // busy flag at once, and that flag locks the neighbouring button too.
    EXPECT_FALSE(screen->salesTab()->syncShipmentsButton()->isEnabled());  // busy
    settle([&] { return !screen->state().salesBusy; });
    EXPECT_EQ(snack(), "2 venta(s) importadas a la caja del POS.");
    EXPECT_TRUE(snackIs(app::ui::snackBarColor(app::ui::SnackKind::success)));

    // New order ids keep this batch apart from the first one. Order 23 has its total as the text
    // "3" and is the one the import must report: 21 and 22 are counted as imported, and 23 is
    // named in the warning.
    relay.setRelayOrders({QJsonObject{{"meli_order_id", 21}, {"status", "paid"}, {"total_amount", 1}},
                          QJsonObject{{"meli_order_id", 22}, {"status", "paid"}, {"total_amount", 2}},
                          QJsonObject{{"meli_order_id", 23}, {"status", "paid"}, {"total_amount", "3"}}});
    QTest::mouseClick(screen->salesTab()->syncSalesButton(), Qt::LeftButton);
    settle([&] { return !screen->state().salesBusy; });
    EXPECT_EQ(snack(), "2 venta(s) importadas, 1 con error: ML:23 (revisá las órdenes marcadas).");
    EXPECT_TRUE(snackIs(app::ui::snackBarColor(app::ui::SnackKind::warning)));
    EXPECT_TRUE(screen->salesTab()->syncSalesButton()->isEnabled());
    EXPECT_GE(relay.requestsTo("/api/meli/orders").size(), 5u);  // first visit, two imports, two reloads
}

// One button, three outcomes decided by the reply: a picture opens in a dialog, a PDF goes to the
// print service, and unreadable data gives only a message.
TEST_F(MeliScreenTest, LabelsOpenAsPictureOrGoToThePrintServiceAsDocument) {
    relay.setRelayOrders({QJsonObject{{"meli_order_id", 7}, {"status", "paid"}}});
    relay.setRelayShipments({QJsonObject{{"meli_order_id", 7}, {"meli_shipment_id", 70}, {"status", "shipped"}}});
    open();
    showTab(3);
    // The button is looked up on each call, because the card that holds it may have been rebuilt
    // since the last one.
    auto clickLabel = [&] {
        QTest::mouseClick(screen->findChild<QPushButton*>("meliLabel"), Qt::LeftButton);
    };

    relay.setLabel(tinyPng(), "image/png");
    clickLabel();
    settle([&] { return dialog("meliLabelDialog") != nullptr; });
    QDialog* shown = dialog("meliLabelDialog");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->windowTitle(), "Etiqueta de envío");
    // The picture keeps its own size in the dialog, without scaling.
    EXPECT_EQ(shown->findChild<QLabel*>("meliLabelImage")->pixmap().size(), QSize(4, 3));
    QTest::mouseClick(shown->findChild<QPushButton*>("meliLabelClose"), Qt::LeftButton);
    // The dialog is closed before this wait, so that the next click does not meet a sales tab that
    // is still busy.
    settle([&] { return !screen->state().salesBusy; });

    const QByteArray pdf = onePagePdf();
    relay.setLabel(pdf, "application/pdf");
    clickLabel();
    settle([&] { return !screen->state().salesBusy; });
    ASSERT_EQ(printer.printed.size(), 1u);
    EXPECT_EQ(printer.printed[0].name, "Document");
    // The bytes must arrive unchanged, since the relay's document is passed on and not drawn
    // again.
    EXPECT_EQ(printer.printed[0].pdf, pdf);

    // The percent sign is not in the base64 alphabet, so this label cannot be decoded. The count
    // of printed documents staying at 1 shows that nothing reached the printer.
    relay.setLabel({}, "image/png", "%%no-base64%%");
    clickLabel();
    settle([&] { return !screen->state().salesBusy; });
    EXPECT_EQ(snack(), kLabelNotValidText);
    EXPECT_EQ(printer.printed.size(), 1u);
    // The label is asked for by shipment, 70, and not by order, 7.
    EXPECT_EQ(bodies("/api/meli/shipment/label").back().value("shipment_id").toInt(), 70);
}

TEST_F(MeliScreenTest, AHangingRelayEndsInRedAndFreesTheButtons) {
    relay.setRelayOrders({QJsonObject{{"meli_order_id", 7}, {"status", "paid"}}});
    // The 400 ms deadline applies to each request of this screen, so the hanging calls below end
    // soon.
    open("ADMIN", std::chrono::milliseconds(400));
    // Both tabs are loaded while the relay still answers. That way the card is there to be kept,
    // and the waits below concern only the two hanging requests.
    showTab(3);
    showTab(2);
    relay.hangRelay();
    QTest::mouseClick(screen->salesTab()->syncSalesButton(), Qt::LeftButton);
    // Started while the sales import is still waiting, so two requests run into their deadline at
    // about the same time and each must clear its own flag.
    screen->loadMeliListings();
    settle([&] { return !screen->state().salesBusy && !screen->state().loadingListings; });
    EXPECT_FALSE(snack().isEmpty());
    EXPECT_TRUE(snackIs(app::ui::snackBarColor(app::ui::SnackKind::error)));
    EXPECT_TRUE(screen->salesTab()->syncSalesButton()->isEnabled());
    EXPECT_TRUE(screen->listingsTab()->refreshButton()->isEnabled());
    EXPECT_EQ(cards("meliOrderCard").size(), 1);  // the list stays
}

TEST_F(MeliScreenTest, ShipmentActionsReportAndReload) {
    // The order id arrives as text. It must go back as a number: toInt() on a JSON string gives 0,
    // so the check for 31 further down would fail.
    relay.setRelayOrders({QJsonObject{{"meli_order_id", "31"}, {"status", "paid"}}});
    open();
    showTab(3);
    struct Case {
        std::function<void()> arrange;
        QString shown;
    };
    // The cases run in order on one relay. The prepared reply serves the first request, the second
    // gets the relay's ordinary answer, and the refusal comes last because it stays in force.
    const std::vector<Case> cases{
        {[&] {
             relay.setRaw("/api/meli/shipment/create",
                          FakeStoreServer::RawReply{200, R"({"success":true,"created":true})", "application/json", true});
         },
         "Envío creado en Mercado Libre."},
        {[] {}, "Envío encontrado en Mercado Libre."},
        {[&] { relay.refuseRelayPath("/api/meli/shipment/create"); }, "No se pudo preparar el envío"},
    };
    for (const Case& c : cases) {
        c.arrange();
        // Looked up in every round, as a success reloads the orders and may replace the card.
        QTest::mouseClick(screen->findChild<QPushButton*>("meliCreateShipment"), Qt::LeftButton);
        settle([&] { return !screen->state().salesBusy; });
        EXPECT_EQ(snack(), c.shown);
    }
    const auto sent = bodies("/api/meli/shipment/create");
    // The refused request counts as well, since it did reach the relay. Orders, in contrast, are
    // not read again after the refusal.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].value("meli_order_id").toInt(), 31);
    EXPECT_EQ(relay.requestsTo("/api/meli/orders").size(), 3u);  // first visit and a reload after each success

    // Neither shipment has a sale in the local store: order 31 is listed but was not imported, and
    // 99 is unknown. Hence 0 updated and 2 without a sale.
    relay.setRelayShipments({QJsonObject{{"meli_order_id", 31}, {"meli_shipment_id", 5}, {"status", "delivered"}},
                             QJsonObject{{"meli_order_id", 99}, {"meli_shipment_id", 6}}});
    QTest::mouseClick(screen->salesTab()->syncShipmentsButton(), Qt::LeftButton);
    settle([&] { return !screen->state().salesBusy; });
    EXPECT_EQ(snack(), "0 venta(s) actualizadas con datos de envío (2 sin venta local todavía).");
}

// ------------------------------------------------------------------ listings

TEST_F(MeliScreenTest, ListingCardsCompareLocalAndSentValues) {
    // The first listing differs from the sent values by less than what counts as a change, the
    // second by more. Both leave out fields, to show the fallbacks for status and name.
    relay.setItemsMap({
        QJsonObject{{"name", "Sin estado"}, {"ml_item_id", "MLA1"}, {"sale_price", 1000}, {"last_price_sent", 1000.005},
                    {"stock_quantity", 5.6}, {"last_stock_sent", 5}, {"product_sync_id", "p1"}},
        QJsonObject{{"ml_status", "CLOSED"}, {"ml_item_id", "MLA2"}, {"sale_price", "1000"},
                    {"last_price_sent", "999.98"}},
    });
    open();
    showTab(2);
    const QList<QFrame*> list = cards("meliListingCard");
    ASSERT_EQ(list.size(), 2);
    auto* status = list[0]->findChild<QLabel*>("meliListingStatus");
    // A listing without a status is treated as active, in its text, its colour and its buttons.
    EXPECT_EQ(status->text(), "ACTIVE");
    EXPECT_TRUE(status->styleSheet().contains(hueColor(MeliHue::green).name()));
    EXPECT_EQ(buttons(list[0]), (QStringList{"Actualizar", "Pausar", "Despublicar"}));
    auto* price = list[0]->findChild<QLabel*>("meliListingPrice");
    EXPECT_EQ(price->text(), "Precio local: $1000.00 · enviado: $1000.00");
    // Prices are compared with a tolerance: 1000 against 1000.005 is the same price, while 1000
    // against 999.98 on the second card is marked in bold.
    EXPECT_FALSE(price->styleSheet().contains("bold"));
    auto* stock = list[0]->findChild<QLabel*>("meliListingStock");
    // The label rounds 5.6 up to 6 for display, but the line is not marked as different, and the
    // push below sends 5.
    EXPECT_EQ(stock->text(), "Stock local: 6 · enviado: 5");
    EXPECT_FALSE(stock->styleSheet().contains("bold"));

    // A closed listing, whose status comes in upper case here, can only be updated, not paused or
    // archived.
    EXPECT_EQ(buttons(list[1]), QStringList{"Actualizar"});
    auto* differs = list[1]->findChild<QLabel*>("meliListingPrice");
    EXPECT_TRUE(differs->styleSheet().contains("bold"));
    EXPECT_TRUE(differs->styleSheet().contains(hueColor(MeliHue::darkOrange).name()));
    EXPECT_EQ(list[1]->findChild<QLabel*>("meliListingTitle")->text(), "Producto");

    QTest::mouseClick(list[0]->findChild<QPushButton*>("meliListingPush"), Qt::LeftButton);
    settle([&] { return !screen->state().listingBusy; });
    const auto sent = bodies("/api/meli/item/update");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("stock").toInt(), 5);
    EXPECT_EQ(sent[0].value("price").toDouble(), 1000);
    EXPECT_EQ(snack(), "Precio/stock enviados a MELI.");
    EXPECT_EQ(relay.requestsTo("/api/meli/items_map").size(), 2u);  // reloaded
}

TEST_F(MeliScreenTest, ArchivingAsksFirstAndPausingFollowsTheState) {
    // The relay keeps answering with this paused listing, so a reload after the status change
    // brings the same "Activar" button back for the second half of the test.
    relay.setItemsMap({QJsonObject{{"ml_status", "PAUSED"}, {"name", "Termo"}, {"ml_item_id", "MLA5"}}});
    open();
    showTab(2);
    QTest::mouseClick(screen->findChild<QPushButton*>("meliListingArchive"), Qt::LeftButton);
    settle([&] { return dialog("meliArchiveDialog") != nullptr; });
    QDialog* ask = dialog("meliArchiveDialog");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->findChild<QLabel*>("meliArchiveDialogText")->text(),
              "Se archivará en Mercado Libre el anuncio de \"Termo\". Podés volver a publicarlo más adelante desde el ERP.");
    ask->reject();
    // Gives a request sent by mistake time to arrive. Without the wait, the empty list would prove
    // nothing.
    QTest::qWait(20);
    EXPECT_TRUE(relay.requestsTo("/api/meli/item/unpublish").empty());

    auto* toggle = screen->findChild<QPushButton*>("meliListingToggle");
    EXPECT_EQ(toggle->text(), "Activar");
    QTest::mouseClick(toggle, Qt::LeftButton);
    settle([&] { return !screen->state().listingBusy; });
    const auto sent = bodies("/api/meli/item/status");
    ASSERT_EQ(sent.size(), 1u);
    // The new state goes out in lower case, although the relay reports states in upper case here.
    EXPECT_EQ(sent[0].value("status").toString(), "active");
    EXPECT_EQ(sent[0].value("ml_item_id").toString(), "MLA5");
    EXPECT_EQ(snack(), "Anuncio activado.");

    relay.refuseRelayPath("/api/meli/item/status");
    // Searched for again, since the earlier action may have rebuilt the card and left the first
    // pointer dangling.
    QTest::mouseClick(screen->findChild<QPushButton*>("meliListingToggle"), Qt::LeftButton);
    settle([&] { return !screen->state().listingBusy; });
    EXPECT_EQ(snack(), "La acción falló");
}

// ------------------------------------------------------------------ questions

TEST_F(MeliScreenTest, AnswersAreCheckedAndSentWithTheirConnection) {
    // The question carries no connection id, which matters for the check on the sent body.
    relay.setQuestions({QJsonObject{{"question_id", 41}, {"status", "UNANSWERED"}, {"question_text", "¿Hay?"}}}, 1);
    open();
    showTab(1);
    // Opens the dialog, fills in the text and sends it. The assertion inside leaves only this
    // lambda when the dialog is missing; the test itself goes on.
    auto answer = [&](const QString& text) {
        QTest::mouseClick(screen->findChild<QPushButton*>("meliReply"), Qt::LeftButton);
        settle([&] { return dialog("meliAnswerDialog") != nullptr; });
        QDialog* d = dialog("meliAnswerDialog");
        ASSERT_TRUE(d);
        d->findChild<QPlainTextEdit*>("meliAnswerField")->setPlainText(text);
        QTest::mouseClick(d->findChild<QPushButton*>("meliAnswerSend"), Qt::LeftButton);
        QTest::qWait(30);
    };
    // Spaces do not count: this is one character after trimming and is rejected without a request.
    // "Sí", with two, is accepted.
    answer("  s  ");
    EXPECT_EQ(snack(), "La respuesta es demasiado corta.");
    EXPECT_TRUE(relay.requestsTo("/api/meli/answer").empty());

    answer("Sí");
    // Done: the answer's reply came back and the questions were read again.
    settle([&] { return snack() == "Respuesta enviada a Mercado Libre." && !screen->state().loadingQuestions; });
    const auto sent = bodies("/api/meli/answer");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("question_id").toInt(), 41);
    // The default of -1 tells a missing key from a real 0. A question without a connection must
    // send an explicit 0.
    EXPECT_EQ(sent[0].value("connection_id").toInt(-1), 0);
    EXPECT_EQ(sent[0].value("answer").toString(), "Sí");
}

// Texts of buyers and of the marketplace (a question, an item's title, an
// error) with markup show as typed.
TEST_F(MeliScreenTest, RemoteTextsWithMarkupShowAsTyped) {
    test::HostileText hostile;
    // The relay delivers the items as JSON text inside a JSON field. Building it with
    // QJsonDocument escapes the quotes and the markup, so the title survives both levels of
    // parsing.
    const QString items = QString::fromUtf8(
        QJsonDocument(QJsonArray{QJsonObject{{"title", hostile.name("Remera")}, {"quantity", 2}}}).toJson());
    relay.setRelayOrders({QJsonObject{{"meli_order_id", 2}, {"status", "paid"}, {"last_error", hostile.name("falló")},
                                      {"total_amount", 10}, {"items_json", items}}});
    relay.setQuestions({QJsonObject{{"question_id", 41}, {"status", "UNANSWERED"}, {"question_text", hostile.name("¿Hay?")}}},
                       1);
    open();
    showTab(3);
    // Makes sure that the card exists, so the check for plain text has something to look at.
    ASSERT_EQ(cards("meliOrderCard").size(), 1);
    test::everyShownAsPlainText(hostile);
    showTab(1);
    test::everyShownAsPlainText(hostile);
    QTest::mouseClick(screen->findChild<QPushButton*>("meliReply"), Qt::LeftButton);
    settle([&] { return dialog("meliAnswerDialog") != nullptr; });
    // The answer dialog quotes the question, which makes it another place where the markup could
    // be interpreted. TearDown closes the dialog.
    test::everyShownAsPlainText(hostile);
}

TEST_F(MeliScreenTest, SyncingQuestionsTellsWhatCameIn) {
    open();
    showTab(1);
    struct Case {
        int rows;
        QString text;
    };
    for (const Case& c : {Case{0, "Sin novedades: MELI no devolvió preguntas nuevas."},
                          Case{3, "Sincronización completa: 3 pregunta(s) traída(s) de MELI."}}) {
        // The last argument is the number of rows the sync reports, separate from the stored list
        // and its count, which stay empty.
        relay.setQuestions({}, 0, c.rows);
        QTest::mouseClick(screen->questionsTab()->syncButton(), Qt::LeftButton);
        settle([&] { return !screen->state().syncingQuestions; });
        EXPECT_EQ(snack(), c.text);
    }
    QTest::mouseClick(screen->questionsTab()->allChip(), Qt::LeftButton);
    settle([&] { return !screen->state().loadingQuestions; });
    // The "all" filter must send the status as an empty text. The default "x" would show up if the
    // key were missing or not a string.
    EXPECT_EQ(bodies("/api/meli/questions").back().value("status").toString("x"), "");
}

// ------------------------------------------------------------------ accounts

TEST_F(MeliScreenTest, UnlinkingAsksAndReloadsTheStatus) {
    relay.setMeliStatus(QJsonObject{{"app_configured", true},
                                    {"connections", QJsonArray{QJsonObject{{"id", 8}, {"nickname", "TIENDA"}}}}});
    open();
    // Checks the question text on every run and then presses the named button, so cancelling and
    // confirming go through the same dialog.
    auto answer = [&](const char* button) {
        QTest::mouseClick(screen->findChild<QPushButton*>("meliDisconnect"), Qt::LeftButton);
        settle([&] { return dialog("meliDisconnectDialog") != nullptr; });
        QDialog* d = dialog("meliDisconnectDialog");
        EXPECT_EQ(d->findChild<QLabel*>("meliDisconnectDialogText")->text(),
                  "Se desconectará la cuenta \"TIENDA\" de Mercado Libre. Las preguntas y ventas ya registradas se "
                  "conservan, pero el ERP dejará de sincronizar hasta volver a vincularla.");
        QTest::mouseClick(d->findChild<QPushButton*>(button), Qt::LeftButton);
        QTest::qWait(20);
    };
    answer("meliDisconnectDialogCancel");
    EXPECT_TRUE(relay.requestsTo("/api/meli/disconnect").empty());

    // The relay forgets the account before the confirmation, so the status reload that follows
    // finds no connections and the empty card takes the place of the account.
    relay.setMeliStatus(QJsonObject{{"app_configured", true}});
    answer("meliDisconnectDialogConfirm");
    // The second request shows only that the reload has started. The flag must be down as well
    // before the cards can be trusted.
    settle([&] { return relay.requestsTo("/api/meli/status").size() == 2 && !screen->state().loadingStatus; });
    EXPECT_EQ(bodies("/api/meli/disconnect").at(0).value("connection_id").toInt(), 8);
    EXPECT_TRUE(cards("meliAccountCard").isEmpty());
    EXPECT_TRUE(screen->findChild<QFrame*>("meliAccountsEmpty"));
}

TEST_F(MeliScreenTest, LinkingPollsUntilTheCountRises) {
    open();
    QPushButton* link = screen->accountsTab()->linkButton();
    ASSERT_TRUE(link);
    QTest::mouseClick(link, Qt::LeftButton);
    settle([&] { return !screen->state().linkingAccount; });
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host(), "auth.mercadolibre.test");
    // Linking ends in the browser, so the screen learns of it by asking for the status every 3
    // seconds.
    QTimer* timer = screen->state().linkPollTimer;
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->interval(), 3000);
    EXPECT_TRUE(timer->isActive());

    // Calls the timer's handler directly instead of waiting 3 seconds, then waits until a further
    // status request has arrived. It does not wait for the reply to be handled, which is why some
    // callers settle on the snack afterwards.
    auto tick = [&] {
        const size_t before = relay.requestsTo("/api/meli/status").size();
        screen->linkPollTick(screen->state().linkPollTimer);
        settle([&] { return relay.requestsTo("/api/meli/status").size() > before; });
    };
    tick();
    EXPECT_EQ(snack(), "Autorizá la cuenta en el navegador. Esperando confirmación...");
    relay.raiseLinkedAccounts();
    tick();
    settle([&] { return snack() == "¡Cuenta de Mercado Libre vinculada!"; });
    EXPECT_EQ(screen->state().linkedAccountCount, 1);

    // A second account needs a further rise.
    QTest::mouseClick(screen->accountsTab()->linkButton(), Qt::LeftButton);
    // The new attempt starts from a count of 1, so the tick that follows, still seeing 1, must not
    // report success. Only the rise to 2 does.
    settle([&] { return !screen->state().linkingAccount; });
    tick();
    EXPECT_NE(snack(), "¡Cuenta de Mercado Libre vinculada!");
    relay.raiseLinkedAccounts();
    tick();
    settle([&] { return snack() == "¡Cuenta de Mercado Libre vinculada!"; });
    EXPECT_EQ(screen->state().linkedAccountCount, 2);
}

TEST_F(MeliScreenTest, ThePollGivesUpAfterFortyRequests) {
    open();
    screen->startLinkPoll();
    // The poll may delete its timer when it gives up. QPointer turns null then, so the loop and
    // the last check do not touch a dead object.
    QPointer<QTimer> timer = screen->state().linkPollTimer.data();
    // Opening the screen has already asked for the status, so the requests of the poll are counted
    // from here.
    const size_t before = relay.requestsTo("/api/meli/status").size();
    // 40 requests at 3 seconds each make the 2 minutes named in the message. No events are handled
    // inside the loop, so no reply can interrupt the count.
    for (int i = 0; i < 41; ++i) screen->linkPollTick(timer);
    // The 41st tick gives up at once; the snack closes by itself, so it is read before the replies.
    EXPECT_EQ(snack(), "Se aguardó 2 minutos sin detectar la vinculación. Revisá el navegador o intentá de nuevo.");
    settle([&] { return relay.requestsTo("/api/meli/status").size() == before + 40; });
    // Leaves time for a request too many to show up before the count is checked again.
    QTest::qWait(50);
    EXPECT_EQ(relay.requestsTo("/api/meli/status").size(), before + 40);
    EXPECT_TRUE(!timer || !timer->isActive());
}

TEST_F(MeliScreenTest, AccountCardsAndTheServerCard) {
    // The first account has no status, site or nickname, a fraction of a day left and an empty
    // error. The second is revoked and says nothing about its remaining days.
    relay.setMeliStatus(QJsonObject{
        {"app_configured", false},
        {"connections", QJsonArray{QJsonObject{{"id", 3}, {"refresh_days_left", 12.7}, {"last_error", ""}},
                                   QJsonObject{{"id", 4}, {"status", "REVOKED"}, {"nickname", "OTRA"}}}}});
    browserOpens = false;
    open();
    QPushButton* link = screen->accountsTab()->linkButton();
    ASSERT_TRUE(link);
    // The button exists, because the user may manage accounts, but it is locked while the server
    // is not configured.
    EXPECT_FALSE(link->isEnabled());
    auto* server = screen->findChild<QLabel*>("meliServerState");
    EXPECT_EQ(server->text(), "Servidor sin configurar");
    EXPECT_TRUE(server->styleSheet().contains(hueColor(MeliHue::red).name()));

    const QList<QFrame*> list = cards("meliAccountCard");
    ASSERT_EQ(list.size(), 2);
    const QStringList first = texts(list[0]);
    // Days are cut, not rounded: 12.7 shows as 12, so the card does not promise more time than is
    // left.
    EXPECT_TRUE(first.contains("Refresh token: 12 días"));
    // The line appears because the field is present, even though its text is empty.
    EXPECT_TRUE(first.contains("Último error: "));
    EXPECT_TRUE(first.contains("Sitio: -"));
    EXPECT_TRUE(list[0]->findChild<QLabel*>("meliAccountStatus")->styleSheet().contains(hueColor(MeliHue::green).name()));
    EXPECT_TRUE(list[1]->findChild<QLabel*>("meliAccountStatus")->styleSheet().contains(hueColor(MeliHue::red).name()));
    // Without a number of days the line is left out, rather than shown with a zero.
    EXPECT_FALSE(texts(list[1]).join('|').contains("Refresh token"));

    // The browser refuses: red, and no poll.
    screen->startMeliLinking();
    // Linking was started by a direct call, because the disabled button would ignore a click.
    settle([&] { return !screen->state().linkingAccount; });
    EXPECT_EQ(snack(), "No se pudo abrir el navegador.");
    EXPECT_FALSE(screen->state().linkPollTimer);
}

}  // namespace

// ------------------------------------------------------------------ roads from the buttons

// "Publicar" on the listings tab opens the publish dialog; the product picked,
// the category chosen and "Publicar en MELI" reach the relay, and the screen
// says what was published.
TEST_F(MeliScreenTest, PublicarOnTheListingsTabPublishesThePickedProduct) {
    const data::Product mate = test::storeProduct(data::database(), "Mate", 1500.5, 3);
    // The id given here must come back in the publish request at the end.
    relay.setCategories("", {QJsonObject{{"id", "MLA1"}, {"name", "Hogar"}}});
    open();
    showTab(2);
    auto* publish = screen->findChild<QPushButton*>("meliPublish");
    ASSERT_NE(publish, nullptr);
    settle([&] { return publish->isVisible(); });
    QTest::mouseClick(publish, Qt::LeftButton);
    QDialog* d = nullptr;
    // The pointer is taken inside the condition, so the dialog that ended the wait is the one used
    // from here on.
    settle([&] { return (d = dialog("meliPublishDialog")) != nullptr; });
    ASSERT_NE(d, nullptr);

    // The dialog redraws its rows as lists arrive: each button is looked up
    // right before it is clicked.
    auto visibleNamed = [&](const char* name, const QString& accessible = {}) -> QPushButton* {
        for (auto* b : d->findChildren<QPushButton*>(name))
            if (b->isVisible() && (accessible.isEmpty() || b->accessibleName() == accessible)) return b;
        return nullptr;
    };
    // Found and clicked in one turn: a list that arrives in between may
    // redraw the rows, and the one found before it is gone.
    auto clickVisible = [&](const char* name, const QString& accessible = {}) {
        QPushButton* found = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Rows already queued for deletion are destroyed first, so the search cannot
                // return one of them.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                found = visibleNamed(name, accessible);
                // A disabled button swallows the click without a sign, so the wait also covers the
                // time until the step before has unlocked it.
                return found && found->isEnabled();
            },
            30000))
            << name;
        QTest::mouseClick(found, Qt::LeftButton);
    };
    // The order follows the dialog: product, category, submit. A failed assertion leaves only the
    // lambda, and this wrapper is what stops the test then, before it goes on without the button.
    ASSERT_NO_FATAL_FAILURE(clickVisible("meliPickerRow", "Mate"));
    ASSERT_NO_FATAL_FAILURE(clickVisible("meliCategoryChoose"));
    ASSERT_NO_FATAL_FAILURE(clickVisible("meliPublishSubmit"));

    settle([&] { return snack() == "¡Publicado en MELI! MLA900"; });
    // Repeats the condition so that, after a timeout, the report shows which message was there
    // instead.
    EXPECT_EQ(snack(), "¡Publicado en MELI! MLA900");
    const auto sent = bodies("/api/meli/publish");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("category_id").toString(), "MLA1");
    // The price was not touched in the dialog, so it must be the product's own, decimals included.
    EXPECT_EQ(sent[0].value("price").toDouble(), 1500.5);
    EXPECT_EQ(sent[0].value("product_sync_id").toString(), *mate.syncId);
}
