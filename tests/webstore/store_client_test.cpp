// The store service client against the fake: registration retry, the texts
// made from failed replies, the site status and the encoded account fields.

#include <gtest/gtest.h>

#include <QWidget>

#include "support/await.h"
#include "support/fake_store_server.h"
#include "webstore/store_client.h"
#include "webstore/ui/webstore_install.h"

using namespace bk;
using namespace bk::webstore;
using bk::test::await;
using bk::test::FakeStoreServer;

namespace {

// Nothing is registered when a test starts, since gtest builds a new fixture, and so a new fake
// server, for each one. A test that is not about registration must register the terminal first, or
// its first request is refused and the extra register call and repeat show up in the counts. The
// services read their access through this fixture and must not outlive it.
class StoreClientTest : public ::testing::Test {
protected:
    StoreAccess access() const {
        StoreAccess a;
        a.apiBase = server.storeApiBase();
        a.serverUrl = server.url();
        a.defaultServerUrl = server.url();
        // Read each time access() is called, so a test that needs another key sets the field
        // before it makes any request.
        a.accountKey = accountKey;
        a.machineId = QStringLiteral("maquina-1");
        a.registrationKey = QStringLiteral("ab12");
        return a;
    }
    SiteCatalogSyncService service() {
        return SiteCatalogSyncService([this] { return access(); });
    }
    // The id must be the one access() sends, or the registration does not cover the requests of
    // service().
    void registered() { server.registerMachine("maquina-1"); }

    FakeStoreServer server;
    QString accountKey = QStringLiteral("clave");
};

// The terminal is left unregistered on purpose: the first site request is refused, the client
// registers and asks again, which makes two site requests and one registration.
TEST_F(StoreClientTest, UnknownTerminalRegistersOnceAndRepeatsOnce) {
    server.setSite(QJsonObject{{"slug", "mitienda"}, {"name", "Mi Tienda"}});
    SiteCatalogSyncService s = service();
    const SiteStatus status = await(s.fetchSiteStatus());
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.slug, QStringLiteral("mitienda"));
    EXPECT_EQ(server.requestsTo("/tiendas/erp/register").size(), 1u);
    EXPECT_EQ(server.requestsTo("/tiendas/erp/site").size(), 2u);
    const QJsonObject body = FakeStoreServer::parse(server.requestsTo("/tiendas/erp/register")[0].body);
    EXPECT_EQ(body.value("bootstrap_key").toString(), QStringLiteral("ab12"));
    // Checked on the raw text because QJsonObject keeps its keys sorted, so the order in which
    // they were sent is lost once the body is parsed. The rfind from position 0 only asks whether
    // the body starts this way.
    EXPECT_TRUE(server.requestsTo("/tiendas/erp/register")[0].body.rfind(R"({"license_key":"clave","machine_id")", 0) == 0);

    // A terminal the service keeps refusing: the refusal's text, no third request.
    server.clearRequests();
    // From here a registration changes nothing, so the repeated request is refused as well and the
    // client has to stop there.
    server.ignoreRegistrations();
    StoreAccess other = access();
    // The first half already registered maquina-1, so the refusal needs an id the server does not
    // know.
    other.machineId = QStringLiteral("maquina-2");
    SiteCatalogSyncService second([other] { return other; });
    const StoreActionReply reply = await(second.postStoreAction(QStringLiteral("publish"), {}));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.message, QStringLiteral("No se pudo completar: Terminal no registrada"));
    EXPECT_EQ(server.requestsTo("/tiendas/erp/publish").size(), 2u);
    EXPECT_EQ(server.requestsTo("/tiendas/erp/register").size(), 1u);
}

// The same reply is served to an action and to two reads, the site status and the editor link.
// They agree on most replies, but a web page or a 404 makes the reads say the store is
// unreachable, while the action still shows the status or the service's text. An empty 500 is not
// taken for an unreachable store by either.
TEST_F(StoreClientTest, FailedRepliesGiveTheirTexts) {
    registered();
    // Longer than the 280 characters a message may take from a reply, so the case below expects
    // 280 of the 300.
    const std::string long300(300, 'x');
    struct Case {
        int status;
        std::string body;
        std::string type;
        QString action;  // for an action
        // Also expected of the editor link, which treats failed replies as the site status does.
        QString status_;  // for the site status
    };
    const QString unreachable = kStoreUnreachableText;
    const std::vector<Case> cases{
        {400, R"({"error":{"message":"dominio inválido"}})", "application/json",
         "No se pudo completar: dominio inválido", "No se pudo completar: dominio inválido"},
        {422, R"({"error":"slug ocupado"})", "application/json", "No se pudo completar: slug ocupado",
         "No se pudo completar: slug ocupado"},
        {409, R"({"message":"ya existe"})", "application/json", "No se pudo completar: ya existe",
         "No se pudo completar: ya existe"},
        {400, R"({"error":"   "})", "application/json", "No se pudo completar: ", "No se pudo completar: "},
        {400, R"({"error":"  slug ocupado \n"})", "application/json", "No se pudo completar: slug ocupado",
         "No se pudo completar: slug ocupado"},
        {400, R"({"error":")" + long300 + R"("})", "application/json",
         "No se pudo completar: " + QString(280, QLatin1Char('x')), "No se pudo completar: " + QString(280, QLatin1Char('x'))},
        {500, "", "application/json", "No se pudo completar (error 500).", "No se pudo completar (error 500)."},
        {502, "\n  <!DOCTYPE html><html><body>Bad gateway</body></html>", "text/html",
         "No se pudo completar (error 502).", unreachable},
        {404, R"({"error":"no route"})", "application/json", "No se pudo completar: no route", unreachable},
    };
    SiteCatalogSyncService s = service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // All three paths are set again for every case, so no reply is left over from the case
        // before.
        server.setRaw("/tiendas/erp/domains", {c.status, c.body, c.type});
        server.setRaw("/tiendas/erp/site", {c.status, c.body, c.type});
        server.setRaw("/tiendas/erp/editor-link", {c.status, c.body, c.type});
        const StoreActionReply action =
            await(s.postStoreAction(QStringLiteral("domains"), {{QStringLiteral("domain"), QStringLiteral("a.com")}}));
        EXPECT_FALSE(action.ok);
        EXPECT_EQ(action.message, c.action);
        const SiteStatus status = await(s.fetchSiteStatus());
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(status.message, c.status_);
        const StoreActionResult editor = await(s.fetchEditorLink());
        EXPECT_FALSE(editor.ok);
        EXPECT_EQ(editor.message, c.status_);
    }
}

// Having no store yet counts as a good answer: ok is true, the message says so and the optional
// fields stay empty.
TEST_F(StoreClientTest, SiteStatusReadsTheSiteOrTellsThereIsNone) {
    registered();
    SiteCatalogSyncService s = service();

    SiteStatus none = await(s.fetchSiteStatus());
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.message, kNoStoreYetText);
    EXPECT_FALSE(none.baseDomain);
    EXPECT_TRUE(none.domains.empty());
    EXPECT_FALSE(none.slug);

    // The version comes as the double 3.0 and must read as the whole number 3. The name and public
    // address are left out and must read as empty text, not as an unreadable reply.
    server.setSite(QJsonObject{{"slug", "tienda"}, {"publishedVersion", 3.0}, {"base_domain", "tiendas.test"},
                               {"domains", QJsonArray{QJsonObject{{"domain", "a.com"}}}}});
    // The count of new orders comes from the order list, which the status fetch asks for besides
    // the site.
    server.addWebOrder(QJsonObject{{"id", 1}});
    server.addWebOrder(QJsonObject{{"id", 2}});
    const SiteStatus site = await(s.fetchSiteStatus());
    ASSERT_TRUE(site.ok);
    EXPECT_EQ(site.message, kSiteUpdatedText);
    EXPECT_EQ(site.name, QString());
    EXPECT_EQ(site.publicUrl, QString());
    EXPECT_EQ(site.publishedVersion, 3);
    EXPECT_EQ(site.newOrders, 2);
    EXPECT_EQ(site.baseDomain, QStringLiteral("tiendas.test"));
    ASSERT_EQ(site.domains.size(), 1u);

    // A site key of the wrong kind is an unreadable reply.
    server.setSite(QJsonObject{{"slug", "tienda"}, {"publishedVersion", "3"}});
    // The version is the text "3" here. The whole reply is rejected rather than read as a site
    // without a version.
    EXPECT_EQ(await(s.fetchSiteStatus()).message, kNoConnectionText);
}

TEST_F(StoreClientTest, TheKeyArrivesIntactInAHeaderAndNeverInTheAddress) {
    // Each special character would be damaged in an address or form that did not encode it: & and
    // = split fields, + reads as a space, % opens an escape, and é is outside ASCII.
    accountKey = QStringLiteral("a&b=c+d %é");
    server.registerMachine("maquina-1");
    SiteCatalogSyncService s = service();
    server.setSite(QJsonObject{{"slug", "x"}});
    EXPECT_TRUE(await(s.fetchSiteStatus()).ok);
    const auto orders = server.requestsTo("/tiendas/erp/orders");
    ASSERT_EQ(orders.size(), 1u);
    // Both sides are UTF-8 bytes, so a key re-encoded in another character set would differ at the
    // é.
    EXPECT_EQ(orders[0].accountKey, accountKey.toStdString());
    EXPECT_EQ(orders[0].query.rfind("status=new&machine_id=", 0), 0u);
    // Goes through every request the server saw, not only the order list, so a new call that puts
    // the key among its parameters fails here too.
    for (const auto& r : server.requests()) EXPECT_FALSE(r.params.count("license_key")) << r.path;
    EXPECT_EQ(orders[0].contentType, "application/json");
}

// Trailing slashes and a final /api are dropped, however many slashes there are, and an empty
// address gives way to the default one.
TEST_F(StoreClientTest, StoreUrlNormalisesTheServerAddress) {
    EXPECT_EQ(normalisedServerUrl(QStringLiteral("https://a.test/api/"), QStringLiteral("https://d.test")),
              QStringLiteral("https://a.test"));
    EXPECT_EQ(normalisedServerUrl(QStringLiteral("https://a.test///"), QStringLiteral("https://d.test")),
              QStringLiteral("https://a.test"));
    EXPECT_EQ(normalisedServerUrl(QString(), QStringLiteral("https://d.test")), QStringLiteral("https://d.test"));

    SiteCatalogSyncService s([this] {
        StoreAccess a = access();
        // The address already ends in /api/, yet the request must reach /api/store/status, without
        // a second /api in the path.
        a.serverUrl = server.url() + QStringLiteral("/api/");
        return a;
    });
    EXPECT_FALSE(await(s.fetchStoreUrl()));  // no store yet
    server.setStoreUrl("https://mitienda.tiendas.test");
    EXPECT_EQ(await(s.fetchStoreUrl()), QStringLiteral("https://mitienda.tiendas.test"));
    // The flag is the text "true", not a boolean, so the address is not believed even though
    // has_store and store_url are there.
    server.setRaw("/api/store/status", {200, R"({"success":"true","has_store":true,"store_url":"x"})"});
    EXPECT_FALSE(await(s.fetchStoreUrl()));
}

TEST_F(StoreClientTest, ListsEditorLinkAndEditorShortcut) {
    registered();
    SiteCatalogSyncService s = service();
    // One entry that is not an object spoils the whole list: the result is empty, not a list with
    // the one good site.
    server.setRaw("/tiendas/erp/sites", {200, R"({"data":[{"id":1},"x"]})"});
    EXPECT_TRUE(await(s.listSites()).empty());
    server.setRaw("/tiendas/erp/templates", {200, R"({"data":[{"key":"a"},{"key":"b"}]})"});
    EXPECT_EQ(await(s.listSiteTemplates()).size(), 2u);

    QWidget window;
    QUrl opened;
    // Stands in for opening a browser: it keeps the address and returns true to say it was opened.
    await(ui::openSiteEditor(&window, s, [&](const QUrl& url) {
        opened = url;
        return true;
    }));
    EXPECT_EQ(opened, QUrl(QStringLiteral("https://editor.example.test/s/1")));

    // The service answers but without an address, which is a failure with its own text rather than
    // a success with an empty link.
    server.setEditorUrl("");
    const StoreActionResult none = await(s.fetchEditorLink());
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.message, kNoEditorUrlText);
}

}  // namespace
