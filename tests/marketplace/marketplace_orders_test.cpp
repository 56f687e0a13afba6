// Mercado Libre orders into sales and shipments into those sales, against
// the fake relay and a real store.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "data/records.h"
#include "data/stock_movement.h"
#include "marketplace/marketplace_orders.h"
#include "platform/state/scheduler.h"
#include "pos/pos_records.h"
#include "sales/service/sales_service.h"
#include "support/await.h"
#include "support/fake_store_server.h"
#include "support/own_preferences.h"
#include "support/sales_service_for.h"

using namespace bk;
using namespace bk::marketplace;
using bk::test::await;
using bk::test::FakeStoreServer;

namespace {

// Runs MarketplaceOrders end to end against a fake relay and a real database in a temporary
// folder, and checks what order imports and shipment syncs leave behind. A test loads the relay
// with records, builds the object under test through orders(), awaits one operation, and then
// compares the returned counts, the stored sales and stock, and the reports posted back to the
// relay. Sales and relay orders are matched by a reference made of "ML:" and the order number. The
// records must be in place before the awaited call, because that call fetches them.
class MarketplaceOrdersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test goes on to dereference
        // a null db.
        ASSERT_TRUE(dir.isValid());
        db = data::openDatabase(dir.path());
    }
    // Builds a new object on each call over the same database and relay, so state carries from one
    // call to the next only through those two. The default codes are enough for an import to go
    // through; a test passes fewer to provoke a refusal.
    MarketplaceOrders orders(QSet<QString> codes = {"pos.sale", "billing.blank"}) {
        auto sales = test::salesService(*db, {.codes = std::move(codes), .environment = {.notes = &notes}});
        const QString base = relay.relayBase();
        // The base address is captured by value because the returned object keeps the lambda after
        // this function's locals are gone.
        return MarketplaceOrders(sales, [base] {
            return std::make_shared<MarketplaceClient>(base, QStringLiteral("clave"), QStringLiteral("m1"));
        });
    }
    data::Sale storeSale(const QString& reference, bool deleted = false) {
        data::Sale s;
        s.date = SystemClock::instance().now();
        s.paymentMethod = "Mercado Pago";
        s.total = 10;
        s.marketplaceOrderId = reference;
        s.isDeleted = deleted;
        // Starting as synced lets the shipment test see the flag drop when a sale is changed.
        s.isSynced = true;
        db->write([&] { data::sales(*db).put(s); });
        return s;
    }
    // Empty when no sale carries the reference, which is how the tests show that an order stored
    // nothing.
    std::optional<data::Sale> saleOf(const QString& reference) {
        return data::saleByMarketplaceOrderId(data::sales(*db).query(), reference).findFirst();
    }
    // The reports as "order:sale sync id or error".
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const auto& r : relay.requestsTo("/api/meli/orders/received")) {
            const QJsonObject b = FakeStoreServer::parse(r.body);
            // toInteger gives 0 for a value that is not a number, so a report that sent its order
            // id as text would read "0:..." and fail the comparison. An error takes precedence
            // over a sale id in the same body.
            out.push_back(std::to_string(b.value("meli_order_id").toInteger()) + ":" +
                          (b.contains("error") ? "error" : b.value("sale_sync_id").toString().toStdString()));
        }
        return out;
    }

    // Declared first, so it is destroyed last: the preferences file and the database both live
    // inside this folder.
    QTemporaryDir dir;
    test::OwnPreferences preferences{dir.filePath(QStringLiteral("preferencias.ini"))};
    test::OwnTerminal terminal;
    std::unique_ptr<store::Database> db;
    FakeStoreServer relay;
    state::FakeScheduler scheduler;
    // Built from scheduler, so it has to stay below it. orders() hands out its address, so it must
    // also outlive the services made there.
    state::ChangeNotes notes{scheduler};
};

TEST_F(MarketplaceOrdersTest, OrdersBecomeSalesOrAreReportedAsTheyAre) {
    const data::Product mate = test::storeProduct(*db, "Mate", 121, 10);
    // A deleted sale still holds its reference, so order 105 must be answered as EXISTING and not
    // be imported a second time.
    storeSale("ML:105", true);
    // Only MLA1 is mapped to a product; MLA9 is left out so that the second line of order 100 has
    // nothing to link to.
    relay.setItemsMap({QJsonObject{{"ml_item_id", "MLA1"}, {"product_sync_id", *mate.syncId}}});
    const QString items = R"([{"item_id":"MLA1","title":"Mate imperial","quantity":3,"unit_price":121.00},)"
                          R"({"item_id":"MLA9","title":"Bombilla","quantity":1,"unit_price":50}])";
    // One order for each way through the import: 100 is complete, 101 has a text id and a status
    // in mixed case, 102 is already processed, 103 is not paid, two have ids that are no usable
    // number, 104 is paid but has no lines, and 105 matches the deleted sale.
    relay.setRelayOrders({
        QJsonObject{{"meli_order_id", 100}, {"status", "paid"}, {"buyer_nickname", "COMPRADOR1"},
                    {"total_amount", 420}, {"fees_amount", 30}, {"shipping_amount", 0},
                    {"order_date", "2024-05-10 12:00:00"}, {"items_json", items}},
        QJsonObject{{"meli_order_id", "101"}, {"status", "CanCelled"}},
        QJsonObject{{"meli_order_id", 102}, {"status", "paid"}, {"processed", 1}},
        QJsonObject{{"meli_order_id", 103}, {"status", "payment_required"}, {"total_amount", 5}},
        QJsonObject{{"meli_order_id", 0}, {"status", "paid"}},
        QJsonObject{{"meli_order_id", "x"}, {"status", "paid"}},
        QJsonObject{{"meli_order_id", 104}, {"status", "paid"}, {"total_amount", "10"}},
        QJsonObject{{"meli_order_id", 105}, {"status", "paid"}, {"total_amount", 50}},
    });

    // The temporary from orders() lives until the end of the full expression, so it outlasts the
    // awaited import.
    const MarketplaceImportCounts counts = await(orders().importMarketplaceOrders());
    EXPECT_EQ(counts.created, 1);
    // The counts add up to four, the same as the reports below. Orders 102 and 103 and the two
    // with unusable ids are neither counted nor reported.
    EXPECT_EQ(counts.skipped, 2);
    EXPECT_EQ(counts.failed, 1);

    const auto sale = saleOf("ML:100");
    ASSERT_TRUE(sale);
    EXPECT_EQ(reports(), (std::vector<std::string>{"100:" + sale->syncId->toStdString(), "101:CANCELLED",
                                                   "104:error", "105:EXISTING"}));
    EXPECT_FALSE(saleOf("ML:103"));
    ASSERT_EQ(sale->items.size(), 2u);
    // Three units at 121 make 363. The price includes the tax, so 363 splits into 300 net and 63
    // of VAT, which is 21% of the net.
    EXPECT_EQ(sale->items[0].subtotal, 363.0);
    EXPECT_EQ(sale->items[0].netAmount, 300.0);
    EXPECT_EQ(sale->items[0].vatAmount, 63.0);
    // A linked line takes the name in the catalogue, not the listing's "Mate imperial"; an
    // unlinked one keeps the listing's title.
    EXPECT_EQ(sale->items[0].productName, "Mate");
    EXPECT_FALSE(sale->items[1].productId);
    EXPECT_EQ(sale->items[1].productName, "Bombilla");
    EXPECT_EQ(sale->total, 420);
    EXPECT_EQ(sale->exemptAmount, 7);  // 420 - 363 - 50 of the lines
    EXPECT_EQ(sale->paymentMethod, "Mercado Pago");
    EXPECT_EQ(sale->clientName, "COMPRADOR1");
    EXPECT_EQ(sale->marketplaceCommission, 30);
    // A shipping amount of 0 is stored as no cost at all, not as a cost of zero.
    EXPECT_FALSE(sale->shippingCost);
    EXPECT_EQ(sale->shippingProvider, "Mercado Libre");
    EXPECT_EQ(sale->invoiceLetter, "X");
    // The relay's date has no zone and is read as local time, so noon stays noon.
    EXPECT_EQ(sale->date, Instant::fromLocal(2024, 5, 10, 12, 0));
    // Only the linked line moves stock: 10 less 3 leaves 7, with one movement of -3 to match.
    EXPECT_EQ(data::products(*db).get(mate.id)->stock, 7);
    const auto movements = data::stockMovementsOfProduct(*db, mate.id).findAll();
    ASSERT_FALSE(movements.empty());
    EXPECT_EQ(movements.back().description, "Venta Mercado Libre");
    EXPECT_EQ(movements.back().quantityChange, -3);
}

// A listing of a product sold by variants: the line's seller SKU names the
// variant that leaves; a line that names none of them holds the order.
TEST_F(MarketplaceOrdersTest, AnOrderOfAProductSoldByVariantsTakesTheVariantItsSkuNamesOrWaits) {
    const data::Product shirt = test::storeShirt(*db, "Remera", 2500);
    relay.setItemsMap({QJsonObject{{"ml_item_id", "MLA7"}, {"product_sync_id", *shirt.syncId}}});
    // The two orders differ only in seller_sku, so the missing SKU alone accounts for the second
    // one failing.
    relay.setRelayOrders({
        QJsonObject{{"meli_order_id", 200}, {"status", "paid"}, {"total_amount", 2500},
                    {"items_json", R"([{"item_id":"MLA7","quantity":1,"unit_price":2500,"seller_sku":"REM-S"}])"}},
        QJsonObject{{"meli_order_id", 201}, {"status", "paid"}, {"total_amount", 2500},
                    {"items_json", R"([{"item_id":"MLA7","quantity":1,"unit_price":2500}])"}},
    });
    const MarketplaceImportCounts counts = await(orders().importMarketplaceOrders());
    EXPECT_EQ(counts.created, 1);
    EXPECT_EQ(counts.failed, 1);
    const auto sale = saleOf("ML:200");
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->items[0].selectedVariantSku, QStringLiteral("REM-S"));
    EXPECT_FALSE(saleOf("ML:201"));
    const data::Product after = *data::products(*db).get(shirt.id);
    EXPECT_EQ((*after.variants)[0].stock, 4);
    EXPECT_EQ((*after.variants)[1].stock, 4);
    // The product's own stock stays equal to the sum of its variants, 4 + 4.
    EXPECT_EQ(after.stock, 8);
}

TEST_F(MarketplaceOrdersTest, OrdersWithNumbersThatMakeNoSenseAreReportedAndStoreNothing) {
    const data::Product mate = test::storeProduct(*db, "Mate", 100, 10);
    relay.setItemsMap({QJsonObject{{"ml_item_id", "MLA1"}, {"product_sync_id", *mate.syncId}}});
    auto order = [](int number, const QString& items, QJsonObject extra = {}) {
        QJsonObject o{{"meli_order_id", number}, {"status", "paid"}, {"items_json", items}};
        // insert replaces an existing key, so an extra can override a default as well as add a
        // field.
        for (auto it = extra.begin(); it != extra.end(); ++it) o.insert(it.key(), it.value());
        return o;
    };
    const QString good = R"([{"item_id":"MLA1","quantity":1,"unit_price":100}])";
    // Each of the first five orders breaks one number. 1e308 is still a finite double, so a check
    // for infinity alone would not stop 203 or 204. Order 206 is sound and comes last, to show
    // that earlier failures do not end the import.
    relay.setRelayOrders({
        order(201, R"([{"item_id":"MLA1","quantity":-1000,"unit_price":100}])"),
        order(202, R"([{"item_id":"MLA1","quantity":0,"unit_price":100}])"),
        order(203, R"([{"item_id":"MLA1","quantity":1,"unit_price":1e308}])"),
        order(204, good, {{"total_amount", 1e308}}),
        order(205, good, {{"fees_amount", -1}}),
        order(206, good, {{"total_amount", 100}}),
    });
    const MarketplaceImportCounts counts = await(orders().importMarketplaceOrders());
    EXPECT_EQ(counts.created, 1);
    EXPECT_EQ(counts.failed, 5);
    // Failed references keep the order in which the relay listed them.
    EXPECT_EQ(counts.failedReferences, (QStringList{"ML:201", "ML:202", "ML:203", "ML:204", "ML:205"}));
    EXPECT_EQ(reports(), (std::vector<std::string>{"201:error", "202:error", "203:error", "204:error", "205:error",
                                                   "206:" + saleOf("ML:206")->syncId->toStdString()}));
    // The reported error names the order.
    const QJsonObject first = FakeStoreServer::parse(relay.requestsTo("/api/meli/orders/received").at(0).body);
    EXPECT_EQ(first.value("error").toString(), "El pedido ML:201 trae una cantidad que no es válida.");
    EXPECT_EQ(data::sales(*db).query().count(), 1);
    // Only order 206 took a unit, 10 to 9. A quantity of -1000 let through would have raised the
    // stock instead.
    EXPECT_EQ(data::products(*db).get(mate.id)->stock, 9);
}

TEST_F(MarketplaceOrdersTest, RefusalsStopTheImportBeforeAnything) {
    EXPECT_THROW(
        {
            try {
                // Without "billing.blank" the import is refused. The inner catch checks the text
                // and rethrows, so EXPECT_THROW still fails the test if nothing is thrown.
                await(orders({"pos.sale"}).importMarketplaceOrders());
            } catch (const AppError& e) {
                EXPECT_EQ(e.message(), sales::kBlankReceiptDeniedText);
                throw;
            }
        },
        AppError);
    // Has to come before the calls below, which do reach the relay. It shows the permission is
    // checked before anything is fetched.
    EXPECT_TRUE(relay.requests().empty());

    // The HTTP status is 200 in both replies, so the refusal is read from the success field. With
    // no error text the fixed message is used; with one, the relay's own words reach the user.
    relay.setRelayRaw(FakeStoreServer::RawReply{200, R"({"success":false})"});
    try {
        await(orders().importMarketplaceOrders());
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), kOrdersNotFetchedText);
    }
    relay.setRelayRaw(FakeStoreServer::RawReply{200, R"({"success":false,"error":"Cuenta vencida"})"});
    try {
        await(orders().syncShipmentsIntoSales());
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "Cuenta vencida");
    }
}

TEST_F(MarketplaceOrdersTest, ShipmentsUpdateTheirSalesOnce) {
    for (int n = 200; n <= 204; ++n) storeSale("ML:" + QString::number(n));
    // Seven shipments for five sales: 999 has no sale, and the last one names sale 200 but carries
    // no shipment id. Those two make up the noSale count of 2.
    relay.setRelayShipments({
        QJsonObject{{"meli_order_id", 200}, {"meli_shipment_id", 1}, {"status", "delivered"},
                    {"tracking_number", "T1"}, {"shipping_cost", 900}},
        QJsonObject{{"meli_order_id", 201}, {"meli_shipment_id", 2}, {"status", "shipped"}},
        QJsonObject{{"meli_order_id", 202}, {"meli_shipment_id", 3}, {"status", "cancelled"}},
        QJsonObject{{"meli_order_id", 203}, {"meli_shipment_id", 4}, {"status", "Delivered"}},
        QJsonObject{{"meli_order_id", 204}, {"meli_shipment_id", 5}, {"status", "returned"}, {"tracking_number", ""}},
        QJsonObject{{"meli_order_id", 999}, {"meli_shipment_id", 6}, {"status", "delivered"}},
        QJsonObject{{"meli_order_id", 200}, {"status", "delivered"}},
    });
    ShipmentSyncCounts first = await(orders().syncShipmentsIntoSales());
    EXPECT_EQ(first.updated, 5);
    EXPECT_EQ(first.noSale, 2);
    // Shipment states are matched by exact case, unlike the order status above: "Delivered" is not
    // recognised and falls to PENDIENTE_DESPACHO. Cancelled and returned shipments both end as
    // DEVUELTO.
    const std::vector<std::pair<QString, QString>> states{{"ML:200", "ENTREGADO"},
                                                          {"ML:201", "DESPACHADO"},
                                                          {"ML:202", "DEVUELTO"},
                                                          {"ML:203", "PENDIENTE_DESPACHO"},
                                                          {"ML:204", "DEVUELTO"}};
    for (const auto& [reference, state] : states) {
        const auto sale = saleOf(reference);
        EXPECT_EQ(sale->shippingStatus, state) << reference.toStdString();
        EXPECT_EQ(sale->shippingProvider, "Mercado Libre");
        // A changed sale is marked as not synced, so the change still counts as pending.
        EXPECT_FALSE(sale->isSynced);
    }
    EXPECT_EQ(saleOf("ML:200")->trackingNumber, "T1");
    EXPECT_EQ(saleOf("ML:200")->shippingCost, 900);

    // The same shipments again change nothing, so no sale counts as updated; the two without a
    // match are counted on each run.
    ShipmentSyncCounts second = await(orders().syncShipmentsIntoSales());
    EXPECT_EQ(second.updated, 0);
    EXPECT_EQ(second.noSale, 2);
}

}  // namespace
