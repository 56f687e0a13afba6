// The "De Zavuvi" screen over the fake store service: offline, no store yet,
// a linked site, the setup dialogs, permissions and closing mid-operation.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "app/periodic_jobs.h"
#include "app/permissions.h"
#include "dashboard/ui/dashboard_cards.h"
#include "app/session.h"
#include "app/ui/controls.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "data/business_profile.h"
#include "data/database_service.h"
#include "data/records.h"
#include "data/user.h"
#include "platform/prefs/preferences.h"
#include "platform/state/providers.h"
#include "support/await.h"
#include "support/fake_store_server.h"
#include "support/store_test.h"
#include "webstore/site_catalog_sync.h"
#include "webstore/ui/online_store_screen.h"
#include "webstore/ui/webstore_install.h"
#include "webstore/web_orders.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::webstore;
using namespace bk::webstore::ui;
using bk::test::FakeStoreServer;

namespace {

// The same text is expected in the status row, the editor hint and the snack.
const QString kOffline = QStringLiteral("Sin conexión. Revisá tu internet e intentá de nuevo.");

// Types each character as a key press, accented ones too.
void type(QWidget* edit, const QString& text) {
    // The field inserts the text carried by the event, so the key code can stay unknown. Going one
    // character at a time lets the field's own clean-up run after each one, as it would for a
    // person typing.
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Runs the real screen, sync, push and importer against a fake store server, with a database from
// the base class. A test logs in, prepares what the server will answer, calls open(), clicks, and
// calls settle() before checking labels, messages or recorded requests. Login and server data come
// before open(), because its first refresh already reads them.
class OnlineStoreScreenTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The same id that the access lambda below sends as machineId.
        store.registerMachine("maquina-1");
        // Also makes sure a profile row exists, which storedSync() needs since it dereferences the
        // first one unchecked. Starting from off lets a test see the screen turn the sync on.
        setStoredSync(false);
        host.resize(900, 1400);
        host.show();
    }
    void TearDown() override {
        // The screen uses services owned by this fixture and data owned by the base, so it goes
        // first. The QPointer is null if a test has already deleted it, and deleting null does
        // nothing.
        delete screen.data();
        QTest::qWait(1);
        StoreTest::TearDown();
    }

    void setStoredSync(bool on) {
        db().write([&] {
            // Starts from the stored profile when there is one, so its other fields survive the
            // put.
            data::BusinessProfile p = data::businessProfiles(db()).query().findFirst().value_or(data::BusinessProfile());
            p.builderSyncCatalog = on;
            data::businessProfiles(db()).put(p);
        });
    }
    bool storedSync() { return data::businessProfiles(db()).query().findFirst()->builderSyncCatalog; }

    void logIn(const QString& role, QStringList extras = {}) {
        data::User user;
        user.name = "Ana";
        user.email = QStringLiteral("ana%1@kiosco.com").arg(++logins);
        user.pinCode = "x";
        user.role = role;
        user.companyId = "VERAVER_I";
        if (!extras.isEmpty()) user.permissionExtras = extras;
        db().write([&] { data::users(db()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        // Waits until the permissions of the new user are worked out, so that a screen opened next
        // does not start from an unresolved set.
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }

    // Opens the screen and waits for its first refresh.
    void open() {
        OnlineStoreDeps deps;
        deps.service = &service;
        deps.push = &push;
        deps.importer = &importer;
        // Records the address instead of starting a browser; true tells the screen that it opened.
        deps.openUrl = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        };
        deps.defaultStoreDomain = [] { return QStringLiteral("tunegocio.com.ar"); };
        screen = new OnlineStoreScreen(scope, &host, deps);
        screen->resize(host.size());
        screen->show();
        // The flag is folded into the text, so one list checks both. The connection is made after
        // the constructor and show(), so a message emitted inside those would not be recorded.
        QObject::connect(screen.data(), &OnlineStoreScreen::storeMessage,
                         [this](const QString& text, bool ok) { messages << (ok ? "ok: " : "error: ") + text; });
        settle();
    }
    void settle() {
        // Done means a status has arrived, nothing is loading or busy and no catalogue push is
        // running; a deleted screen counts as done too. The condition is tested at once, so an
        // operation that has not yet marked the screen busy is not waited for. A timeout fails the
        // test but returns from this helper alone.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !screen || (!screen->state().loading && !screen->state().busy && screen->state().siteStatus &&
                               !push.isRunning());
        }, 10000));
        // Gives events queued by the last change a moment to run.
        QTest::qWait(20);
    }
    template <class T = QPushButton>
    T* find(const char* name) {
        // Null when the name is missing or belongs to a widget of another class. Tests use that to
        // check absence, so the type asked for has to match: a button that is no QPushButton needs
        // find<QAbstractButton>.
        return screen->findChild<T*>(QString::fromLatin1(name));
    }
    QString label(const char* name) {
        auto* l = find<QLabel>(name);
        // A missing label reads as empty text, so comparing with an empty string does not prove
        // that the label exists.
        return l ? l->text() : QString();
    }
    void click(const char* name) {
        auto* b = find<QAbstractButton>(name);
        // These asserts leave click() and not the test, which goes on with the button unpressed.
        ASSERT_TRUE(b) << name;
        ASSERT_TRUE(b->isEnabled()) << name;
        // A radio reacts on its circle and its text, at the start of the row.
        const QPoint at = qobject_cast<QRadioButton*>(b) ? QPoint(8, b->height() / 2) : b->rect().center();
        QTest::mouseClick(b, Qt::LeftButton, {}, at);
    }
    QString snackText() {
        return test::lastSnack();
    }
    QDialog* dialog(const char* name) {
        // The dialog may appear some time after the click, so it is looked up again on each poll.
        // The wait's own result is dropped because the last line checks visibility again.
        QDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>(name)) && d->isVisible(); }, 3000);
        return d && d->isVisible() ? d : nullptr;
    }
    void linkedSite(QJsonObject extra = {}) {
        QJsonObject site{{"name", "Almacén Lunar"}, {"slug", "lunar"}, {"public_url", "https://lunar.tiendas.test"},
                         {"base_domain", "tiendas.test"}};
        // insert() replaces an equal key, so extra can override the defaults. Each call builds the
        // site from scratch: fields passed to an earlier call are gone unless they are given
        // again.
        for (auto it = extra.begin(); it != extra.end(); ++it) site.insert(it.key(), it.value());
        store.setSite(site);
    }

    // Order matters from here on: apiBase asks the store for its address, service reads both, and
    // push and importer hold on to service. Destruction runs the other way round.
    FakeStoreServer store;
    QString apiBase = store.storeApiBase();
    // Runs when the service asks for access and reads apiBase at that moment, which is why a test
    // can point it elsewhere before open().
    SiteCatalogSyncService service{[this] {
        StoreAccess a;
        a.apiBase = apiBase;
        a.serverUrl = store.url();
        a.accountKey = QStringLiteral("clave");
        a.machineId = QStringLiteral("maquina-1");
        return a;
    }};
    SiteCatalogSync push{service};
    WebOrderImporter importer{service};
    state::AppScope scope;
    QWidget host;
    QPointer<OnlineStoreScreen> screen;
    QStringList opened;
    QStringList messages;
    int logins = 0;
};

TEST_F(OnlineStoreScreenTest, OfflineShowsTheErrorRowQuietlyUntilRefreshed) {
    logIn("ADMIN");
    // Nothing is expected to listen on port 1 of this computer, so the connection fails without
    // leaving it.
    apiBase = QStringLiteral("http://127.0.0.1:1/tiendas");
    open();
    EXPECT_EQ(label("storeStatusError"), kOffline);
    EXPECT_EQ(label("storeEditorHint"), kOffline);
    // The refresh made on opening puts its error in the labels alone; the one asked for with the
    // button also sends a message and a snack.
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(snackText(), QString());
    EXPECT_FALSE(find<QWidget>("storePublicationCard"));
    EXPECT_FALSE(find<QWidget>("storeDomainCard"));
    EXPECT_FALSE(find("storeOpenEditor")->isEnabled());

    click("storeRefresh");
    settle();
    EXPECT_EQ(messages, QStringList{"error: " + kOffline});
    EXPECT_EQ(snackText(), kOffline);
}

TEST_F(OnlineStoreScreenTest, NoStoreOffersCreationAndLinkingAChosenSite) {
    logIn("ADMIN");
    // One id is a number and the other a string, and the second site has no name, so its slug is
    // shown instead.
    store.setSites(QJsonArray{QJsonObject{{"id", 41}, {"name", "Vieja"}, {"slug", "vieja"}},
                              QJsonObject{{"id", "s2"}, {"slug", "sin-nombre"}}});
    open();
    EXPECT_EQ(label("storeStatusMessage"),
              "Todavía no creaste tu tienda. Con el botón de abajo la tenés lista en un minuto.");
    EXPECT_TRUE(find("storeCreate")->isEnabled());
    EXPECT_EQ(label("storeEditorHint"), "Vinculá un sitio para habilitar el editor.");
    EXPECT_EQ(find<QRadioButton>("storeSite1")->text(), "sin-nombre");
    EXPECT_FALSE(find("storeLinkSite")->isEnabled());

    click("storeSite0");
    // The numeric id 41 is held as text from here on. The link request has to send it as a string
    // too, because toString() on a JSON number would give an empty one.
    EXPECT_EQ(screen->state().selectedSiteId, QStringLiteral("41"));
    linkedSite();  // what the service shows once linked
    click("storeLinkSite");
    settle();
    const auto links = store.requestsTo("/tiendas/erp/link");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(FakeStoreServer::parse(links[0].body).value("site_id").toString(), "41");
    EXPECT_TRUE(messages.contains("ok: Sitio vinculado."));
    EXPECT_FALSE(find<QRadioButton>("storeSite0"));
    // Linking also turns the catalogue sync on, in the toggle and in the stored profile, which
    // SetUp had left off.
    EXPECT_TRUE(find<app::ui::Toggle>("storeAutoSync")->isChecked());
    EXPECT_TRUE(storedSync());
}

TEST_F(OnlineStoreScreenTest, ALinkedSiteTurnsTheSyncOnAndShowsItsState) {
    logIn("ADMIN");
    // The first domain is verified and the second is not, so storeDomainVerify1 exists and
    // storeDomainVerify0 does not. The address and the base domain both end up in the DNS
    // instruction.
    linkedSite({{"site_ip", "203.0.113.7"},
                {"domains", QJsonArray{QJsonObject{{"domain", "lunar.com.ar"}, {"verified", true}},
                                       QJsonObject{{"domain", "pendiente.com.ar"}}}}});
    for (int i = 0; i < 5; ++i) store.addWebOrder({{"id", i}, {"total", 1}});
    open();
    EXPECT_TRUE(find<app::ui::Toggle>("storeAutoSync")->isChecked());
    EXPECT_TRUE(storedSync());
    // Nothing was clicked: opening with a linked site started this push, and settle() waited for
    // it. Other messages may surround it, hence contains().
    EXPECT_TRUE(messages.contains("ok: Catálogo al día.")) << messages.join('|').toStdString();
    EXPECT_EQ(label("storePublishState"), "Borrador (todavía no publicado)");
    EXPECT_EQ(find("storePublish")->text(), "Publicar sitio");
    EXPECT_FALSE(find("storeUnpublish")->isEnabled());
    EXPECT_EQ(label("storeNewOrders"), "5 nuevos");
    EXPECT_EQ(label("storeDnsInstruction"), "DNS: registro A hacia 203.0.113.7 o CNAME hacia tiendas.test.");
    EXPECT_FALSE(find("storeDomainVerify0"));
    EXPECT_TRUE(find("storeDomainVerify1"));
    EXPECT_TRUE(find("storeOpenEditor")->isEnabled());

    click("storeCopyLink");
    EXPECT_EQ(QApplication::clipboard()->text(), "https://lunar.tiendas.test");
    click("storeOpenSite");
    EXPECT_EQ(opened, QStringList{"https://lunar.tiendas.test"});

    // Publishing: the service's version, then the refresh shows it.
    store.setActionData("publish", QJsonObject{{"publishedVersion", 2}});
    // Set before the click, because the refresh that follows the publication reads it. The message
    // takes its version from the action's answer, the label from this status.
    linkedSite({{"publishedVersion", 2}});
    messages.clear();
    click("storePublish");
    settle();
    EXPECT_EQ(messages.value(0), "ok: Sitio publicado (versión 2).");
    EXPECT_EQ(label("storePublishState"), "Publicado (versión 2)");
    EXPECT_EQ(find("storePublish")->text(), "Republicar sitio");
    EXPECT_TRUE(find("storeUnpublish")->isEnabled());

    // A domain typed and sent with Enter; the field is cleared afterwards.
    store.setActionData("domains", QJsonObject{{"verified", false}, {"detail", "Esperando DNS"}});
    messages.clear();
    auto* field = find<QLineEdit>("storeDomainField");
    // The blanks on both sides must be gone from the request, which carries "mitienda.com.ar".
    QTest::keyClicks(field, "  mitienda.com.ar ");
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(messages.value(0), "ok: Dominio agregado: Esperando DNS");
    EXPECT_EQ(FakeStoreServer::parse(store.requestsTo("/tiendas/erp/domains").at(0).body).value("domain").toString(),
              "mitienda.com.ar");
    // Looked up again instead of using the earlier pointer, since the refresh may have rebuilt the
    // card.
    EXPECT_EQ(find<QLineEdit>("storeDomainField")->text(), QString());

    click("storeOpenEditor");
    settle();
    // The list already holds the site's own address from storeOpenSite, hence last().
    EXPECT_EQ(opened.last(), "https://editor.example.test/s/1");
}

TEST_F(OnlineStoreScreenTest, ChangingTheSubdomainSendsItsSlug) {
    logIn("ADMIN");
    linkedSite();
    open();
    store.setActionData("slug", QJsonObject{{"slug", "luna-nueva"}});
    messages.clear();
    click("storeChangeSubdomain");
    QDialog* d = dialog("storeSubdomainDialog");
    ASSERT_TRUE(d);
    auto* field = d->findChild<QLineEdit*>("storeSubdomainField");
    EXPECT_EQ(field->text(), "lunar");
    EXPECT_EQ(d->findChild<QLabel*>("storeSubdomainSuffix")->text(), ".tiendas.test");  // the status's domain
    // With the old slug selected, the first character typed replaces it.
    field->selectAll();
    type(field, "Luna Nueva");
    // "Luna " loses its blank at once, so "Nueva" joins it and gives "lunanueva". A hyphen put at
    // position 4 has letters on both sides and stays, giving "luna-nueva".
    EXPECT_EQ(field->text(), "lunanueva");  // a blank at the end vanishes as it is typed
    field->setCursorPosition(4);
    type(field, "-");
    EXPECT_EQ(field->text(), "luna-nueva");
    QTest::mouseClick(d->findChild<QPushButton*>("storeSubdomainSave"), Qt::LeftButton);
    // The request is awaited first because settle() could find the screen still idle and return
    // before the change has begun.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store.requestsTo("/tiendas/erp/slug").empty(); }, 5000));
    settle();
    EXPECT_EQ(FakeStoreServer::parse(store.requestsTo("/tiendas/erp/slug").at(0).body).value("slug").toString(),
              "luna-nueva");
    EXPECT_EQ(messages.value(0), "ok: Tu web ahora vive en luna-nueva (el anterior dejó de funcionar).");
}

TEST_F(OnlineStoreScreenTest, CreatingAStoreWithAndWithoutTemplates) {
    logIn("ADMIN");
    open();
    // Both rounds use the same open screen, so the template list has to be read again each time
    // the dialog is asked for.
    for (bool withTemplates : {false, true}) {
        store.setTemplates(withTemplates ? QJsonArray{QJsonObject{{"key", "kiosco"}, {"label", "Kiosco"}},
                                                      QJsonObject{{"key", "moda"}}}
                                         : QJsonArray{});
        store.setActionData("sites", QJsonObject{{"slug", "almacen-don-jose"}});
        // Leaves just this round's requests, so the count of one below is not upset by the round
        // before.
        store.clearRequests();
        click("storeCreate");
        QDialog* d = dialog("storeCreateDialog");
        ASSERT_TRUE(d);
        auto* name = d->findChild<QLineEdit*>("storeCreateName");
        auto* sub = d->findChild<QLineEdit*>("storeCreateSubdomain");
        auto* create = d->findChild<QPushButton*>("storeCreateConfirm");
        EXPECT_FALSE(create->isEnabled());
        QTest::keyClicks(name, "   ");
        EXPECT_FALSE(create->isEnabled());
        name->clear();
        type(name, "Almacén Don José");
        // The subdomain follows the name as it is typed: lower case, accents dropped and blanks
        // turned into hyphens. With no site linked, the preview takes its domain from
        // defaultStoreDomain.
        EXPECT_EQ(sub->text(), "almacen-don-jose");
        EXPECT_EQ(d->findChild<QLabel*>("storeCreatePreview")->text(),
                  "Tu web quedará en: almacen-don-jose.tunegocio.com.ar");
        EXPECT_TRUE(create->isEnabled());
        auto* combo = d->findChild<QComboBox*>("storeCreateTemplate");
        EXPECT_EQ(combo != nullptr, withTemplates);
        if (combo) {
            // A template without a label is listed by its key.
            EXPECT_EQ(combo->itemText(1), "moda");
            combo->setCurrentIndex(0);
            // Qt emits activated for a choice made by the user and not for setCurrentIndex, so the
            // test emits it itself.
            emit combo->activated(0);
        }
        QTest::mouseClick(create, Qt::LeftButton);
        const auto created = [&] {
            std::vector<FakeStoreServer::Request> out;
            // Counts creations alone; a request to the same path with another method is left out.
            for (const auto& r : store.requestsTo("/tiendas/erp/sites"))
                if (r.method == "POST") out.push_back(r);
            return out;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return !created().empty(); }, 5000));
        settle();
        const auto posted = created();
        ASSERT_EQ(posted.size(), 1u);
        const QJsonObject body = FakeStoreServer::parse(posted[0].body);
        EXPECT_EQ(body.value("name").toString(), "Almacén Don José");
        EXPECT_EQ(body.value("slug").toString(), "almacen-don-jose");
        // Without templates the key is left out of the body altogether, not sent empty.
        EXPECT_EQ(body.contains("template_key"), withTemplates);
        if (withTemplates) {
            EXPECT_EQ(body.value("template_key").toString(), "kiosco");
        }
        EXPECT_TRUE(messages.contains("ok: Tienda creada en almacen-don-jose (aún sin publicar)."));
    }
}

TEST_F(OnlineStoreScreenTest, TheSubdomainTypedLeavesTheNameAlone) {
    // The dialog writes what is typed into this shared object, which is how the name is read back
    // below.
    auto values = std::make_shared<SetupDialogValues>();
    QDialog* d = storeCreationDialog(&host, {}, QStringLiteral("tunegocio.com.ar"), QStringLiteral("tiendas.test"), values);
    d->show();
    auto* name = d->findChild<QLineEdit*>("storeCreateName");
    auto* sub = d->findChild<QLineEdit*>("storeCreateSubdomain");
    EXPECT_FALSE(d->findChild<QLabel*>("storeCreatePreview")->isVisible());
    EXPECT_EQ(d->findChild<QLabel*>("storeCreateWhere")->text(),
              "La tienda queda publicada en <subdominio>.tiendas.test (podés cambiarlo después).");
    // The name first fills the subdomain with "panalera", and the X typed there makes it
    // "panalerax". From then on it belongs to the user: adding " 24" to the name no longer derives
    // it again.
    type(name, "Pañalera");
    QTest::keyClicks(sub, "X");
    EXPECT_EQ(sub->text(), "panalerax");
    QTest::keyClicks(name, " 24");
    EXPECT_EQ(sub->text(), "panalerax");
    EXPECT_EQ(values->name, "Pañalera 24");
    delete d;
}

TEST_F(OnlineStoreScreenTest, TheSubdomainDialogKeepsASlug) {
    auto values = std::make_shared<SetupDialogValues>();
    QDialog* d = subdomainDialog(&host, QStringLiteral("lunar"), QStringLiteral("tiendas.test"), values);
    d->show();
    auto* field = d->findChild<QLineEdit*>("storeSubdomainField");
    auto* save = d->findChild<QPushButton*>("storeSubdomainSave");
    // Puts the cursor at the end without selecting, so the hyphen and the blank typed next are
    // trailing ones and vanish. At position 2 the hyphen falls inside the word and gives "lu-nar".
    field->end(false);
    EXPECT_EQ(d->findChild<QLabel*>("storeSubdomainSuffix")->text(), ".tiendas.test");
    QTest::keyClicks(field, "-");
    EXPECT_EQ(field->text(), "lunar");
    QTest::keyClicks(field, " ");
    EXPECT_EQ(field->text(), "lunar");
    field->setCursorPosition(2);
    QTest::keyClicks(field, "-");
    EXPECT_EQ(field->text(), "lu-nar");
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_FALSE(save->isEnabled());
    delete d;
}

TEST_F(OnlineStoreScreenTest, ViewOnlyLeavesTheChangesDisabled) {
    logIn("VENDEDOR", {"webstore.view"});
    // The checks below mean something only if this user really lacks the manage permission, so the
    // test stops here otherwise.
    ASSERT_FALSE(app::hasPermission(scope, kStoreManagePermission));
    // Published and with an unverified domain, so that unpublishing would be enabled for a manager
    // and the verify button exists. On a draft, storeUnpublish is disabled for an administrator as
    // well.
    linkedSite({{"publishedVersion", 1}, {"domains", QJsonArray{QJsonObject{{"domain", "a.com"}}}}});
    setStoredSync(true);
    open();
    for (const char* name : {"storePublish", "storeUnpublish", "storeChangeSubdomain", "storeDomainAdd",
                             "storeDomainVerify0", "storePushCatalog", "storeImportOrders", "storeOpenEditor"})
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    EXPECT_FALSE(find<QAbstractButton>("storeDomainRemove0")->isEnabled());
    EXPECT_FALSE(find<app::ui::Toggle>("storeAutoSync")->isEnabled());
    EXPECT_TRUE(find<QAbstractButton>("storeRefresh")->isEnabled());
    EXPECT_TRUE(find<QAbstractButton>("storeCopyLink")->isEnabled());
    EXPECT_TRUE(find<QAbstractButton>("storeOpenSite")->isEnabled());
}

TEST_F(OnlineStoreScreenTest, ClosingDuringAnOperationShowsNothing) {
    logIn("ADMIN");
    linkedSite();
    open();
    messages.clear();
    // The record of snacks is not tied to this screen, so the count before the click is the
    // baseline.
    const auto shown = test::shownSnacks().size();
    // No settle() here: the screen has to be deleted while the publication is still under way.
    QTest::mouseClick(find("storePublish"), Qt::LeftButton);
    delete screen.data();
    QTest::qWait(500);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(test::shownSnacks().size(), shown);
    // The request did reach the server once, so the silence comes from closing the screen and not
    // from a click that did nothing.
    EXPECT_EQ(store.requestsTo("/tiendas/erp/publish").size(), 1u);
}

TEST_F(OnlineStoreScreenTest, InstallAddsTheModuleAndTheSiteJob) {
    // The registries are shared by the whole process, so they are emptied first, to count just
    // this install, and again at the end, so that its entries do not outlast the test's scope.
    app::PeriodicJobs::instance().clear();
    webstore::ui::install(scope);
    const auto& jobs = app::PeriodicJobs::instance().jobs();
    const auto job = std::find_if(jobs.begin(), jobs.end(), [](const app::PeriodicJob& j) { return j.name == "site sync"; });
    ASSERT_NE(job, jobs.end());
    EXPECT_EQ(job->intervalMs, 30000);
    EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(), [](const app::PeriodicJob& j) { return j.name == "site sync"; }), 1);
    EXPECT_TRUE(app::ui::ModuleRegistry::instance().find(13));
    app::PeriodicJobs::instance().clear();
    app::ui::ModuleRegistry::instance().clear();
    dashboard::DashboardCardRegistry::instance().clear();
}

TEST_F(OnlineStoreScreenTest, TheModuleOpensAsIndexThirteen) {
    logIn("ADMIN");
    installOnlineStoreModule();
    const app::ui::ModuleEntry* entry = app::ui::ModuleRegistry::instance().find(13);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title, "De Zavuvi");
    EXPECT_EQ(entry->viewPermission, "webstore.view");
    // Created without a parent, so the unique_ptr owns it. The entry gets the scope alone and not
    // the fixture's fake services, which is why just the type is checked. The registry is cleared
    // after the last use of entry, which points into it.
    std::unique_ptr<QWidget> made(entry->create(scope, nullptr));
    EXPECT_TRUE(qobject_cast<OnlineStoreScreen*>(made.get()));
    app::ui::ModuleRegistry::instance().clear();
}

}  // namespace
