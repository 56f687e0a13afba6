// The relay client against the fake: body order and optional keys, the
// status query, refused and unreadable replies, and the point of sale's
// stock push.

#include <gtest/gtest.h>

#include <QTest>

#include "data/cloud_account.h"
#include "marketplace/marketplace_client.h"
#include "marketplace/stock_push.h"
#include "platform/system/log_file.h"
#include "pos/pos_records.h"
#include "support/await.h"
#include "support/fake_store_server.h"
#include "support/sales_service_for.h"
#include "support/store_test.h"

using namespace bk;
using namespace bk::marketplace;
using bk::test::await;
using bk::test::FakeStoreServer;

namespace {

// Sends requests from a relay client to a fake server, then reads the recorded ones back to check
// method, header, query and body. GoogleTest builds a new fixture for each test, so no recorded
// request carries over. Client calls are coroutines that await() runs to their end, while the
// stock push runs by itself and is watched by turning the event loop. The last test goes through a
// whole sale, with the client built from the shop's preferences.
class RelayClientTest : public ::testing::Test {
protected:
    std::shared_ptr<MarketplaceClient> client() {
        return std::make_shared<MarketplaceClient>(server.relayBase(), QStringLiteral("k&1"), QStringLiteral("m1"));
    }
    // Takes the newest request to the path, so a path used by two cases is compared with its own
    // call. No request gives an empty string, which matches no expected body.
    std::string lastBody(const std::string& path) {
        const auto requests = server.requestsTo(path);
        return requests.empty() ? std::string() : requests.back().body;
    }
    FakeStoreServer server;
};

TEST_F(RelayClientTest, BodiesStartWithTheAccountAndLeaveOutOptionalKeys) {
    auto c = client();
    // Left without its closing brace so that each case can append its own keys; a call with
    // nothing to add closes it with a bare brace.
    const std::string head = R"({"license_key":"k&1","machine_id":"m1")";
    struct Case {
        std::function<QCoro::Task<QJsonObject>()> call;
        std::string path;
        std::string body;
    };
    // An empty optional leaves out its key, but an empty string depends on the method:
    // fetchQuestions still sends "status":"", while unpublishItem sends no key for it. Bodies are
    // compared as text, so a change in key order fails too.
    const std::vector<Case> cases{
        {[&] { return c->fetchMeliOrders(false); }, "/api/meli/orders", head + R"(,"sync":false,"limit":100})"},
        {[&] { return c->fetchQuestions(QString(), true); }, "/api/meli/questions",
         head + R"(,"status":"","sync":true,"limit":200})"},
        {[&] { return c->fetchItemsMap(); }, "/api/meli/items_map", head + "}"},
        {[&] { return c->startMeliConnect(); }, "/api/meli/connect", head + "}"},
        {[&] { return c->reportOrderReceived(7, std::nullopt, std::nullopt); }, "/api/meli/orders/received",
         head + R"(,"meli_order_id":7})"},
        {[&] { return c->reportOrderReceived(7, QStringLiteral("s"), QStringLiteral("e")); },
         "/api/meli/orders/received", head + R"(,"meli_order_id":7,"sale_sync_id":"s","error":"e"})"},
        {[&] { return c->unpublishItem(QString()); }, "/api/meli/item/unpublish", head + "}"},
        {[&] { return c->setItemStatus(QString(), QStringLiteral("paused")); }, "/api/meli/item/status",
         head + R"(,"status":"paused"})"},
        {[&] { return c->updateItemPriceStock(QStringLiteral("p"), std::nullopt, 4, std::nullopt); },
         "/api/meli/item/update", head + R"(,"product_sync_id":"p","stock":4})"},
        {[&] {
             // The two empty strings and the empty list leave no key. The price 10 is written as
             // 10.0 and the quantity 3 as a plain integer.
             return c->publishMeliItem(QStringLiteral("p"), QStringLiteral("MLA1"), QString(), QString(), 10, 3,
                                       QStringLiteral("new"), false, QStringList());
         },
         "/api/meli/publish",
         head + R"(,"product_sync_id":"p","category_id":"MLA1","price":10.0,"available_quantity":3,)"
                R"("condition":"new","free_shipping":false})"},
        {[&] { return c->fetchMeliCategories(); }, "/api/meli/categories", head + R"(,"parent_id":""})"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        EXPECT_TRUE(await(k.call()).value("success").toBool());
        EXPECT_EQ(lastBody(k.path), k.body);
        EXPECT_EQ(server.requestsTo(k.path).back().contentType, "application/json; charset=utf-8");
    }
}

TEST_F(RelayClientTest, StatusCarriesTheKeyInAHeaderAndATimeMarkInTheQuery) {
    auto c = client();
    await(c->fetchMeliStatus());
    // Lets the clock move on between the two calls, since two marks taken in the same instant
    // could be equal and fail the last check.
    QTest::qWait(2);
    await(c->fetchMeliStatus());
    const auto requests = server.requestsTo("/api/meli/status");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].accountKey, "k&1");
    EXPECT_FALSE(requests[0].params.count("license_key"));
    EXPECT_EQ(requests[0].params.at("machine_id"), "m1");
    // Searching backwards from position 0 can match only at the very start, so 0 means the query
    // begins with this text.
    EXPECT_EQ(requests[0].query.rfind("machine_id=m1&_t=", 0), 0u);
    EXPECT_NE(requests[0].params.at("_t"), requests[1].params.at("_t"));
}

TEST_F(RelayClientTest, RefusedAndUnreadableReplies) {
    auto c = client();
    // An error status with a JSON object is still an answer: the fetch hands it over, and the
    // listing update turns it into false.
    server.setRelayRaw(FakeStoreServer::RawReply{400, R"({"success":false})"});
    const QJsonObject refused = await(c->fetchMeliOrders(true));
    EXPECT_EQ(refused.value("success"), QJsonValue(false));  // returned unchanged
    EXPECT_FALSE(await(c->updateListingPriceStock(QStringLiteral("p"), 1)));

    // The second reply is valid JSON with status 200, but an array where an object is expected.
    // Both replies make the fetch throw, while the listing update reports the failure as false.
    for (const auto& raw : {FakeStoreServer::RawReply{502, "<html>Bad gateway</html>", "text/html"},
                            FakeStoreServer::RawReply{200, R"([{"success":true}])"}}) {
        server.setRelayRaw(raw);
        EXPECT_THROW(await(c->fetchMeliOrders(true)), AppError);
        EXPECT_FALSE(await(c->updateListingPriceStock(QStringLiteral("p"), 1)));
    }

    // Accents of a reply without a charset are read as UTF-8, whatever type it names.
    for (const char* type : {"application/json", "text/html", "text/plain"}) {
        server.setRelayRaw(FakeStoreServer::RawReply{200, R"({"success":false,"error":"Préstamo número 5"})", type});
        EXPECT_EQ(await(c->fetchItemsMap()).value("error").toString(), QStringLiteral("Préstamo número 5")) << type;
    }
    // A charset the reply names still counts.
    server.setRelayRaw(FakeStoreServer::RawReply{
        200, QStringLiteral(R"({"success":false,"error":"número"})").toLatin1().toStdString(),
        "text/html; charset=iso-8859-1"});
    // In Latin-1 the ú is the single byte FA, which is not valid UTF-8, so reading this reply as
    // UTF-8 would lose the letter.
    EXPECT_EQ(await(c->fetchItemsMap()).value("error").toString(), QStringLiteral("número"));
}

TEST_F(RelayClientTest, SalePushesStockWithoutWaiting) {
    server.hangRelay();
    auto c = client();
    MarketplaceStockPush push([c] { return c; });
    data::Product linked;
    linked.syncId = QStringLiteral("p-1");
    // The fraction is cut off, not rounded: 4.7 goes out as 4.
    linked.stock = 4.7;
    data::Product unlinked;
    push.pushMeliStock({linked, unlinked});  // returns at once although the relay hangs
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo("/api/meli/item/update").size() == size_t(1); }, 30'000));
    EXPECT_EQ(server.requestsTo("/api/meli/item/update")[0].body,
              R"({"license_key":"k&1","machine_id":"m1","product_sync_id":"p-1","stock":4})");
}

// What a sale leaves in the log of a shop that has not set up Mercado Libre:
// nothing, whether it has no cloud account at all or a cloud account without
// a linked seller (the relay refuses every listing update). The relay asked
// is the shop's own cloud server, never the installation's default.
class ShopWithoutMeli : public test::StoreTest {};

TEST_F(ShopWithoutMeli, ASaleWritesNothingInTheLog) {
    FakeStoreServer server;
    server.refuseRelayPath("/api/meli/item/update", QStringLiteral("No hay cuentas de Mercado Libre vinculadas"));
    const struct {
        const char* name;
        QString accountKey;
        // Requests expected from one sale. The number also names the log folder, so it must differ
        // between the cases.
        size_t requests;
    } cases[] = {{"sin cuenta en la nube", QString(), 0}, {"con la nube y sin Mercado Libre", QStringLiteral("LIC-1"), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& prefs = prefs::Preferences::instance();
        prefs.setString(QString::fromLatin1(data::cloudKeys::cloudAccountKey), c.accountKey);
        prefs.setString(QString::fromLatin1(data::cloudKeys::cloudServerUrl), server.url());
        // Nothing sent to this address would raise the fake's count, so a push that took the
        // default server would fail the second case.
        prefs.setString(QString::fromLatin1(data::cloudKeys::cloudDefaultServerUrl), QStringLiteral("http://127.0.0.1:1"));
        // The fake serves both cases, so each one counts from what is already there.
        const size_t before = server.requestsTo("/api/meli/item/update").size();
        const QString logs = file(QStringLiteral("logs-%1").arg(c.requests));
        ASSERT_TRUE(system::openLogFile(logs));
        const QtMessageHandler old = qInstallMessageHandler(system::writeToLogFile);

        // The push holds its client until it is done.
        std::weak_ptr<MarketplaceClient> held;
        MarketplaceStockPush push([&held] {
            std::shared_ptr<MarketplaceClient> made = createMarketplaceClient();
            // Held weakly, so that the test can see the client go without keeping it alive itself.
            held = made;
            return made;
        });
        const data::Product mate = test::storeProduct(db(), QStringLiteral("Mate"), 1500, 10);
        sales::SaleRequest request;
        sales::CartLine line;
        line.product = mate;
        line.quantity = 1;
        line.unitPrice = 1500;
        request.lines = {line};
        request.receiptType = sales::kInternalReceiptType;
        request.paymentMethod = QStringLiteral("Efectivo");
        request.total = 1500;
        auto service = test::salesService(db(), {.environment = {.meliPush = &push}});
        test::await(service->createSale(request));
        // The count rises when the request arrives, before the refusal is dealt with. Waiting for
        // the client to go as well keeps the log open until a late line would have been written.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return server.requestsTo("/api/meli/item/update").size() == before + c.requests && held.expired(); },
            30'000));
        qInstallMessageHandler(old);
        system::closeLogFile();

        QFile log(QDir(logs).filePath(system::logFileName()));
        // Tells an empty log from a missing one: the file has to exist even with nothing written
        // in it.
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(log.readAll()), QString());
    }
}

}  // namespace

