/*
 * Pictures the online store screen, first inside the shell and then on its own against a fake
 * store service. StoreShot holds what the standalone scenes need: a scene sets up the fake, calls
 * open(), which builds the screen and waits until it is idle, and then saves pictures or clicks
 * through to a dialog. The fake has to be filled before open(), because that is when the screen
 * asks for its state. Each scene has its own StoreShot, so sites and orders do not carry over.
 */
#include "gallery.h"

#include <QJsonArray>
#include <QTest>
#include <QJsonObject>

#include "support/fake_store_server.h"
#include "webstore/site_catalog_sync.h"
#include "webstore/ui/online_store_screen.h"
#include "webstore/web_orders.h"

namespace gallery {

namespace {

using namespace bk::webstore;

// The screen over a seeded store, a logged-in administrator and the fake
// store service.
struct StoreShot {
    // Member order matters: base is read from fake, and push and importer take service by
    // reference. Destruction runs the other way, so the screen goes before what it points to.
    SeededApp app{true, kWindowSize};
    bk::test::FakeStoreServer fake;
    QString base = fake.storeApiBase();
    // Reads base whenever it is called, not once at construction, so a scene can point the service
    // elsewhere before open().
    SiteCatalogSyncService service{[this] {
        StoreAccess a;
        a.apiBase = base;
        a.serverUrl = fake.url();
        a.accountKey = QStringLiteral("LIC-GALERIA");
        a.machineId = QStringLiteral("WIN-GALERIA");
        return a;
    }};
    SiteCatalogSync push{service};
    WebOrderImporter importer{service};
    std::unique_ptr<bk::webstore::ui::OnlineStoreScreen> screen;

    StoreShot() {
        // Must be the same id as machineId above, since that is how the service presents itself.
        fake.registerMachine("WIN-GALERIA");
        app.logIn();
    }
    ~StoreShot() {
        // The screen goes first and its queued events run while the service and the fake still
        // exist.
        screen.reset();
        QApplication::processEvents();
    }

    void open(QSize size) {
        bk::webstore::ui::OnlineStoreDeps deps;
        deps.service = &service;
        deps.push = &push;
        deps.importer = &importer;
        // Reports success without starting a browser.
        deps.openUrl = [](const QUrl&) { return true; };
        deps.defaultStoreDomain = [] { return QStringLiteral("tunegocio.com.ar"); };
        screen = std::make_unique<bk::webstore::ui::OnlineStoreScreen>(*app.scope, nullptr, deps);
        screen->resize(size);
        screen->show();
        SeededApp::waitFor([&] {
            const auto& s = screen->state();
            // Not loading is not enough: the site status must have arrived and no push may be
            // running, or the picture would catch a passing state.
            return !s.loading && !s.busy && s.siteStatus && !push.isRunning();
        });
    }
    // Sets up a linked site with two domains, one of them marked verified, and five web orders
    // with ids 0 to 4. A version of 0 leaves publishedVersion out, which stands for a site not yet
    // published.
    void linked(const QString& name, const QString& slug, int version) {
        QJsonObject site{{"name", name},
                         {"slug", slug},
                         {"public_url", QStringLiteral("https://%1.tunegocio.com.ar").arg(slug)},
                         {"base_domain", "tunegocio.com.ar"},
                         {"site_ip", "203.0.113.7"},
                         {"domains", QJsonArray{QJsonObject{{"domain", "almacenlunar.com.ar"}, {"verified", true}},
                                                QJsonObject{{"domain", "www.almacenlunar.com.ar"}}}}};
        if (version > 0) site.insert("publishedVersion", version);
        fake.setSite(site);
        for (int i = 0; i < 5; ++i) fake.addWebOrder({{"id", i}, {"total", 1000}});
    }
    QDialog* dialog(const char* name) {
        QDialog* d = nullptr;
        // Looks the dialog up again on each poll, as it may not exist yet, for up to three
        // seconds. The result is null if the last lookup found none.
        SeededApp::waitFor([&] { return (d = screen->findChild<QDialog*>(name)) && d->isVisible(); }, 3000);
        return d;
    }
};

}  // namespace

void webstoreShots(Gallery& g) {
    {
        // Module 13 from the shell, over the installation's (unset) cloud settings.
        SeededApp app(true, QSize(1366, 768));
        app.install({"webstore"});
        MainShell* shell = app.logIn();
        shell->selectModule(13);
        SeededApp::waitFor([&] {
            // Looked up on each poll because the shell makes the screen, so there is no pointer to
            // it beforehand.
            auto* s = app.window->findChild<bk::webstore::ui::OnlineStoreScreen*>();
            return s && !s->state().loading && !s->state().busy && s->state().siteStatus;
        });
        g.save(app.window.get(), QStringLiteral("webstore_in_shell"));
    }
    {
        StoreShot shot;
        // Port 1 on the local machine normally has no listener, so requests to the store fail and
        // the screen shows its offline state.
        shot.base = QStringLiteral("http://127.0.0.1:1/tiendas");
        shot.open(QSize(900, 760));
        g.save(shot.screen.get(), QStringLiteral("webstore_offline"));
    }
    {
        StoreShot shot;
        // The second site has no name, only a slug, so the list is also seen with that field
        // absent.
        shot.fake.setSites(QJsonArray{QJsonObject{{"id", 1}, {"name", "Almacén Lunar"}, {"slug", "almacen-lunar"}},
                                      QJsonObject{{"id", 2}, {"slug", "prueba-2024"}}});
        shot.fake.setTemplates(QJsonArray{QJsonObject{{"key", "kiosco"}, {"label", "Kiosco y almacén"}},
                                          QJsonObject{{"key", "moda"}, {"label", "Moda e indumentaria"}}});
        shot.open(QSize(900, 900));
        g.save(shot.screen.get(), QStringLiteral("webstore_no_store"));
        QTest::mouseClick(shot.screen->findChild<QPushButton*>(QStringLiteral("storeCreate")), Qt::LeftButton);
        if (QDialog* d = shot.dialog("storeCreateDialog")) {
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("storeCreateName"));
            // Typed key by key, since setText would not emit textEdited. The character travels as
            // the event's text, so "é" needs no key code of its own.
            for (QChar c : QStringLiteral("Almacén Don José"))
                QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
            g.save(d, QStringLiteral("webstore_create_dialog"));
            // Closed without accepting, so no store is created.
            d->reject();
        }
    }
    {
        StoreShot shot;
        shot.linked(QStringLiteral("Almacén Lunar"), QStringLiteral("almacen-lunar"), 2);
        shot.open(QSize(1366, 768));
        g.save(shot.screen.get(), QStringLiteral("webstore_published_1366"));
        shot.screen->resize(900, 1500);
        g.save(shot.screen.get(), QStringLiteral("webstore_published_tall"));
        QTest::mouseClick(shot.screen->findChild<QPushButton*>(QStringLiteral("storeChangeSubdomain")),
                          Qt::LeftButton);
        if (QDialog* d = shot.dialog("storeSubdomainDialog")) {
            g.save(d, QStringLiteral("webstore_subdomain_dialog"));
            d->reject();
        }
    }
    {
        StoreShot shot;
        // Long name and slug at a width of 420 to show wrapping, with version 0 for the
        // unpublished state.
        shot.linked(QStringLiteral("Distribuidora Mayorista de Artículos de Limpieza y Perfumería Hermanos Fernández"),
                    QStringLiteral("distribuidora-mayorista-de-articulos-de-limpieza-y-perfumeria"), 0);
        shot.open(QSize(420, 1700));
        g.save(shot.screen.get(), QStringLiteral("webstore_narrow_long_names"));
    }
}

}  // namespace gallery
