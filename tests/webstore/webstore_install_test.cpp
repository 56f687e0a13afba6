// The dashboard's web store shortcuts as the program installs them, over the
// settings and the fake store service.

#include <gtest/gtest.h>

#include <algorithm>

#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include "app/periodic_jobs.h"
#include "dashboard/ui/dashboard_cards.h"
#include "dashboard/ui/dashboard_screen.h"
#include "data/business_profile.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/prefs/preferences.h"
#include "platform/state/providers.h"
#include "platform/system/paths.h"
#include "support/await.h"
#include "support/fake_store_server.h"
#include "support/local_http_server.h"
#include "support/store_test.h"
#include "data/cloud_account.h"
#include "webstore/site_catalog_sync.h"
#include "webstore/web_orders.h"
#include "webstore/ui/webstore_install.h"

using namespace bk;
using bk::test::FakeStoreServer;

namespace {

// Runs the installed shortcuts and the site job through the same registries the program uses, with
// a fake store answering on the other end. SetUp writes the fake's addresses and key into the
// preferences, then lets the install fill the card registry and the job list. TearDown empties
// those process-wide registries before it drops the scope. The cases enter by the published-store
// opener, the registered site editor and the "site sync" job, the last of which drops the scope in
// the middle of a run.
class WebStoreInstallTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        system::overrideConfigFolder(file(QStringLiteral("config")));
        auto& p = prefs::Preferences::instance();
        p.setString(QString::fromLatin1(data::cloudKeys::cloudStoreApiBase), store.storeApiBase());
        p.setString(QString::fromLatin1(data::cloudKeys::cloudServerUrl), store.url());
        p.setString(QString::fromLatin1(data::cloudKeys::cloudAccountKey), QStringLiteral("clave"));
        scope = std::make_unique<state::AppScope>();
        webstore::ui::install(*scope);
        window.show();
    }
    void TearDown() override {
        // The registry, the opener and the job list outlive a test. The opener of the first case
        // also holds a reference to a local variable, so it must not stay set.
        dashboard::DashboardCardRegistry::instance().clear();
        dashboard::setStoreUrlOpener({});
        app::PeriodicJobs::instance().clear();
        // Does nothing in the case that has already dropped the scope itself.
        scope.reset();
        system::overrideConfigFolder(QString());
        StoreTest::TearDown();
    }

    // Declared first, so it is destroyed after the scope and the window.
    FakeStoreServer store;
    std::unique_ptr<state::AppScope> scope;
    QWidget window;
};

TEST_F(WebStoreInstallTest, PublishedStoreOpensTheSiteAddress) {
    store.setSite(QJsonObject{{"slug", "mitienda"}, {"public_url", "https://mitienda.tiendas.test"}});
    QUrl opened;
    dashboard::setStoreUrlOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    test::await(dashboard::openPublishedStore(&window));
    EXPECT_EQ(opened, QUrl(QStringLiteral("https://mitienda.tiendas.test")));
    EXPECT_EQ(store.requestsTo("/tiendas/erp/register").size(), 1u);

    // Without a public address on the site, the store status gives it.
    store.setSite(QJsonObject{{"slug", "mitienda"}});
    store.setStoreUrl("https://otra.tiendas.test");
    test::await(dashboard::openPublishedStore(&window));
    // The variable still holds the first address here, so this passes only if the opener ran again
    // with the new one.
    EXPECT_EQ(opened, QUrl(QStringLiteral("https://otra.tiendas.test")));
}

TEST_F(WebStoreInstallTest, SiteEditorNeedsItsPermission) {
    const auto& open = dashboard::DashboardCardRegistry::instance().siteEditor();
    ASSERT_TRUE(open);
    open(&window);
    QDialog* notice = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (QDialog* d : window.findChildren<QDialog*>())
            if (d->isVisible()) notice = d;
        return notice != nullptr;
    }));
    // Gives a request that starts late the time to arrive, otherwise the empty list below would
    // prove little.
    QTest::qWait(50);
    EXPECT_TRUE(store.requestsTo("/tiendas/erp/editor-link").empty());
    if (notice) notice->close();
}

TEST_F(WebStoreInstallTest, TheSiteJobStillGoingKeepsItsServicesAfterTheScope) {
    db().write([&] {
        data::BusinessProfile p;
        p.builderSyncCatalog = true;
        data::businessProfiles(db()).put(p);
    });
    // The service answers nothing until the scope is gone, then refuses at once.
    bool answering = false;
    // Turns null by itself if the socket is deleted, so the wait below is met only by a live held
    // connection.
    QPointer<QTcpSocket> unanswered;
    const auto refuse = [](QTcpSocket* socket) {
        socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    };
    test::LocalServer stalled([&](QTcpSocket* socket, const QByteArray&) {
        if (answering) refuse(socket);
        else unanswered = socket;
    });
    prefs::Preferences::instance().setString(QString::fromLatin1(data::cloudKeys::cloudStoreApiBase),
                                             stalled.url(QStringLiteral("/tiendas")).toString());
    const auto& jobs = app::PeriodicJobs::instance().jobs();
    const auto job = std::find_if(jobs.begin(), jobs.end(), [](const app::PeriodicJob& j) { return j.name == "site sync"; });
    ASSERT_NE(job, jobs.end());
    auto running = job->run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !unanswered.isNull(); }, 5000));

    // Weak pointers watch the services without keeping them alive. They are taken now because the
    // providers are reached through the scope.
    const std::weak_ptr<webstore::SiteCatalogSync> push = scope->get<webstore::WebStoreProviders>().push;
    const std::weak_ptr<webstore::WebOrderImporter> importer = scope->get<webstore::WebStoreProviders>().importer;
    scope.reset();
    EXPECT_FALSE(push.expired());
    // Set before the held request is refused, so a further request of the same run is refused too
    // and not left hanging.
    answering = true;
    refuse(unanswered);
    // The run goes on to its end over the services it holds, and then lets them go.
    test::await(std::move(running));
    EXPECT_TRUE(push.expired());
    EXPECT_TRUE(importer.expired());
}

}  // namespace
