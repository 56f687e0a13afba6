// Web orders into sales against the fake store service and the fake tax
// agency: amounts and stock, repeats, failures, the permission refusal,
// concurrent imports, ids shared between terminals, and the invoice.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include "data/database_service.h"
#include "data/records.h"
#include "data/stock_movement.h"
#include "invoicing/arca_fixture.h"
#include "marketplace/marketplace_orders.h"
#include "platform/prefs/preferences.h"
#include "platform/state/scheduler.h"
#include "pos/pos_records.h"
#include "sales/service/sales_service.h"
#include "support/await.h"
#include "support/fake_cloud_server.h"
#include "support/fake_store_server.h"
#include "sync/sync_pull.h"
#include "sync/sync_push.h"
#include "webstore/web_orders.h"
#include "support/sales_service_for.h"

using namespace bk;
using namespace bk::webstore;
using bk::test::await;
using bk::test::FakeStoreServer;

namespace {

// The three permissions the imports depend on. Without billing.blank nothing is imported, and
// without billing.arca the sales are stored but not invoiced.
const QSet<QString> kAll = {"pos.sale", "billing.blank", "billing.arca"};

// Runs the real importer and sales service on the fixture's database, with one fake for the store
// service and, from ArcaTest, one for the tax agency. An import reads the new orders from the
// store fake, writes sales and stock to the database, confirms each order back to the store and,
// where the profile and permissions allow, sends a voucher to the agency fake. Tests look at all
// of these ends.
class WebOrdersTest : public test::ArcaTest {
protected:
    void SetUp() override {
        ArcaTest::SetUp();
        // Must come before setProfile, which writes through this pointer.
        db = &data::database();
        // The access below carries no registration key, so the terminal is made known here.
        store.registerMachine("maquina-1");
        setProfile(false, QStringLiteral("Monotributo"));
    }

    // Keeps a single profile in the database, so a test can change the shop's settings between two
    // imports.
    void setProfile(bool arca, const QString& vatCondition, bool syncOn = true) {
        db->write([&] {
            data::BusinessProfile p = profile;
            // Zero means nothing is stored yet, so the first call asks for a new id; later calls
            // reuse the id and replace the same record.
            p.id = storedProfile ? storedProfile : store::autoIncrementId;
            p.enableArcaBilling = arca;
            p.vatCondition = vatCondition;
            p.builderSyncCatalog = syncOn;
            data::businessProfiles(*db).put(p);
            // The put has filled in the id by now. Without keeping it, the next call would add a
            // second profile.
            storedProfile = p.id;
        });
    }
    // Builds a new service on each call, so two calls can differ in permissions or in database
    // while sharing the same tax agency settings and change notes.
    std::shared_ptr<sales::SalesService> sales(QSet<QString> codes = kAll, store::Database* on = nullptr) {
        return test::salesService(on ? *on : *db,
                                  {.codes = std::move(codes), .arca = options(), .environment = {.notes = &notes}});
    }
    // Does what the import button does: one full import, awaited to its end. The importer is the
    // fixture's, so what it remembers about held orders carries over from one call to the next.
    StoreActionResult import(QSet<QString> codes = kAll) {
        return await(importer.importWebOrders(*db, webOrderSales(sales(std::move(codes)))));
    }
    std::vector<data::Sale> storedSales() { return data::sales(*db).query().findAll(); }

    FakeStoreServer store;
    // The function reads the store fake and the importer uses this service, so the fields must
    // stay in this order: members are built from top to bottom and destroyed from bottom to top.
    SiteCatalogSyncService service{[this] {
        StoreAccess a;
        a.apiBase = store.storeApiBase();
        a.accountKey = QStringLiteral("clave");
        a.machineId = QStringLiteral("maquina-1");
        return a;
    }};
    WebOrderImporter importer{service};
    store::Database* db = nullptr;
    int64_t storedProfile = 0;
    state::FakeScheduler scheduler;
    // Takes the scheduler above, which therefore has to be declared first.
    state::ChangeNotes notes{scheduler};
};

// The name is added only when one is given, so the importer sees a missing key rather than an
// empty text.
QJsonObject line(const QString& productSyncId, double price, double quantity, const QString& name = {}) {
    QJsonObject l{{"product_local_id", productSyncId}, {"price", price}, {"quantity", quantity}};
    if (!name.isEmpty()) l.insert("name", name);
    return l;
}

// Order 11 has known products, order 12 an unknown product and shipping, and order 13 a total that
// is not a number. The bad one must not stop the other two.
TEST_F(WebOrdersTest, OrdersBecomeSalesWithTheirAmountsAndStock) {
    setProfile(false, QStringLiteral("Responsable Inscripto"));
    const data::Product mate = test::storeProduct(*db, "Mate", 121, 10);
    store.addWebOrder({{"id", 11},
                       {"customer_name", "Ana"},
                       {"created_at", "2024-05-10T12:00:00Z"},
                       {"total", 605},
                       {"items", QJsonArray{line(*mate.syncId, 121, 2), line(*mate.syncId, 121, 3), "suelto"}}});
    store.addWebOrder({{"id", 12},
                       {"total", 1000},
                       {"shipping_cost", 100},
                       {"items", QJsonArray{line("desconocido", 450, 2, "Cuaderno")}}});
    store.addWebOrder({{"id", 13}, {"total", "mucho"}, {"items", QJsonArray{line(*mate.syncId, 121, 1)}}});

    const StoreActionResult result = import();
    // One failed order is enough to make the whole result not ok, though two were stored and
    // counted.
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(result.message, QStringLiteral("Pedidos: 2 importado(s), 0 ya registrado(s), 1 con error (BUILDER:13)."));
    EXPECT_EQ(store.webOrderStatus("11"), "confirmed");
    // An order that failed is not confirmed, so the service goes on offering it.
    EXPECT_EQ(store.webOrderStatus("13"), "new");

    const auto first = data::saleByMarketplaceOrderId(data::sales(*db).query(), "BUILDER:11").findFirst();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->total, 605);
    // Prices include 21% VAT: 5 units at 121 make 605, which is 605 / 1.21 = 500 net and 105 of
    // VAT.
    EXPECT_EQ(first->netAmount, 500);
    EXPECT_EQ(first->vatAmount, 105);
    EXPECT_EQ(first->exemptAmount, 0);
    EXPECT_EQ(first->paymentMethod, "Tienda web");
    EXPECT_EQ(first->invoiceLetter, "X");
    EXPECT_EQ(first->clientName, "Ana");
    // The sale takes the moment the order was made, read as UTC, not the moment of the import.
    EXPECT_EQ(first->date, Instant::fromDateTime(QDateTime(QDate(2024, 5, 10), QTime(12, 0), QTimeZone::utc())));
    EXPECT_FALSE(first->shippingProvider);
    // The order had three entries; the plain text "suelto" is skipped and does not make the order
    // fail.
    ASSERT_EQ(first->items.size(), 2u);
    // The first line has 2 units: 2 x 121 = 242, split into 200 net and 42 of VAT.
    EXPECT_EQ(first->items[0].subtotal, 242);
    EXPECT_EQ(first->items[0].netAmount, 200);
    EXPECT_EQ(first->items[0].vatAmount, 42);
    EXPECT_EQ(first->items[0].productName, "Mate");

    EXPECT_EQ(data::products(*db).get(mate.id)->stock, 5);
    const auto movements = data::stockMovementsOfProduct(*db, mate.id).findAll();
    std::vector<data::StockMovement> sold;
    for (const auto& m : movements)
        if (m.description == "Venta tienda web") sold.push_back(m);
    // The two lines of the same product, 2 and 3 units, are added up into a single movement of -5,
    // tied to the sale by its sync id.
    ASSERT_EQ(sold.size(), 1u);
    EXPECT_EQ(sold[0].quantityChange, -5);
    EXPECT_EQ(sold[0].originSaleSyncId, first->syncId);

    const auto second = data::saleByMarketplaceOrderId(data::sales(*db).query(), "BUILDER:12").findFirst();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->items.size(), 1u);
    // No product here has that sync id, so the line is stored without one: it keeps the name from
    // the order, takes the 21% rate and moves no stock.
    EXPECT_FALSE(second->items[0].productId);
    EXPECT_EQ(second->items[0].productName, "Cuaderno");
    EXPECT_EQ(second->items[0].vatRate, 21);
    // Shipping is kept out of the VAT split: 2 x 450 = 900 gives 743.80 net and 156.20 of VAT, and
    // the other 100 of the total are exempt.
    EXPECT_EQ(second->netAmount, 743.8);
    EXPECT_EQ(second->vatAmount, 156.2);
    EXPECT_EQ(second->exemptAmount, 100);
    EXPECT_EQ(second->shippingProvider, "Tienda web");
    EXPECT_EQ(second->shippingCost, 100);
    EXPECT_FALSE(second->clientName);
    EXPECT_EQ(storedSales().size(), 2u);

    // A shop that charges no VAT stores its orders all net.
    setProfile(false, QStringLiteral("Monotributo"));
    // The product costs 121 in the shop but the line says 450, and the price of the order is the
    // one that counts.
    store.addWebOrder({{"id", 14}, {"total", 1000}, {"shipping_cost", 100},
                       {"items", QJsonArray{line(*mate.syncId, 450, 2)}}});
    import();
    const auto third = data::saleByMarketplaceOrderId(data::sales(*db).query(), "BUILDER:14").findFirst();
    ASSERT_TRUE(third);
    // With no VAT the shipping goes into the net amount as well, 900 + 100 = 1000, instead of
    // being exempt as in order 12.
    EXPECT_EQ(third->netAmount, 1000);
    EXPECT_EQ(third->vatAmount, 0);
    EXPECT_EQ(third->exemptAmount, 0);
    ASSERT_EQ(third->items.size(), 1u);
    EXPECT_EQ(third->items[0].netAmount, 900);
    EXPECT_EQ(third->items[0].vatAmount, 0);
}

// An order line of a product sold by variants takes the variant its SKU
// names; one that names none of them holds its order (nothing stored, not
// confirmed, said in the message) until the shop sets it right.
TEST_F(WebOrdersTest, AnOrderOfAProductSoldByVariantsTakesTheVariantItsSkuNamesOrWaits) {
    // The checks below rest on its stock at the start: 5 of REM-S and 4 of REM-M, 9 in all.
    const data::Product shirt = test::storeShirt(*db, "Remera", 2500);
    QJsonObject medium = line(*shirt.syncId, 2500, 2);
    medium.insert("sku", "REM-M");
    QJsonObject unnamed = line(*shirt.syncId, 2500, 1);
    QJsonObject unknown = line(*shirt.syncId, 2500, 1);
    // Unlike the line without a SKU, this one names a SKU that no variant has; both have to wait,
    // each with its own reason.
    unknown.insert("sku", "REM-XL");
    store.addWebOrder({{"id", 21}, {"total", 5000}, {"items", QJsonArray{medium}}});
    store.addWebOrder({{"id", 22}, {"total", 2500}, {"items", QJsonArray{unnamed}}});
    store.addWebOrder({{"id", 23}, {"total", 2500}, {"items", QJsonArray{unknown}}});

    const StoreActionResult result = import();
    EXPECT_EQ(result.count, 1);
    EXPECT_EQ(result.message,
              QStringLiteral("Pedidos: 1 importado(s), 0 ya registrado(s), 2 con error (BUILDER:22, BUILDER:23)."));
    EXPECT_EQ(store.webOrderStatus("21"), "confirmed");
    EXPECT_EQ(store.webOrderStatus("22"), "new");
    EXPECT_EQ(store.webOrderStatus("23"), "new");
    const auto sale = data::saleByMarketplaceOrderId(data::sales(*db).query(), "BUILDER:21").findFirst();
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->items[0].selectedVariantSku, QStringLiteral("REM-M"));
    EXPECT_EQ(sale->items[0].selectedVariantName, QStringLiteral("Talle M"));
    EXPECT_EQ(storedSales().size(), 1u);
    const data::Product after = *data::products(*db).get(shirt.id);
    // Only the named variant goes down, from 4 to 2. The other keeps its 5, and the product's own
    // stock follows the sum, 7.
    EXPECT_EQ((*after.variants)[0].stock, 5);
    EXPECT_EQ((*after.variants)[1].stock, 2);
    EXPECT_EQ(after.stock, 7);
    const auto sold = data::stockMovementsOfProduct(*db, shirt.id).findAll().back();
    EXPECT_EQ(sold.variantSku, QStringLiteral("REM-M"));
    EXPECT_EQ(sold.quantityChange, -2);

    // Listed with why they wait; set right on the store, the order comes in.
    const auto held = importer.heldOrders();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].first, "BUILDER:22");
    // The reason names the product when the line has no SKU, and the SKU itself when it matches
    // nothing, so the shop can tell what to correct.
    EXPECT_TRUE(held[0].second.contains("\"Remera\" sin su variante")) << held[0].second.toStdString();
    EXPECT_TRUE(held[1].second.contains("\"REM-XL\"")) << held[1].second.toStdString();
    // The order was built from a copy of this object, so changing it here has no effect on the
    // service until the order is replaced.
    unnamed.insert("sku", "REM-S");
    store.replaceWebOrder({{"id", 22}, {"total", 2500}, {"items", QJsonArray{unnamed}}});
    import();
    // The button tries a held order again straight away, with no waiting time as in the background
    // job.
    EXPECT_EQ(store.webOrderStatus("22"), "confirmed");
    // An order leaves the held list once it is imported; the one still wrong stays.
    ASSERT_EQ(importer.heldOrders().size(), 1u);
    EXPECT_EQ(importer.heldOrders()[0].first, "BUILDER:23");
    // One REM-S was sold, so 5 becomes 4.
    EXPECT_EQ((*data::products(*db).get(shirt.id)->variants)[0].stock, 4);
}

// An order read while its variant was there, stored after that variant was
// removed and made again under the same SKU: the order waits (nothing
// stored, no movement) rather than record a sale that moved no stock.
TEST_F(WebOrdersTest, AnOrderWhoseVariantWasMadeAgainMeanwhileWaits) {
    data::Product shirt = test::storeShirt(*db, "Remera", 2500);
    (*shirt.variants)[1].syncId = QStringLiteral("v-new");
    // The variant now carries the id v-new but keeps the SKU REM-M, while v-old is listed as
    // removed.
    shirt.removedVariantIds = QStringList{QStringLiteral("v-old")};
    db->write([&] { data::products(*db).put(shirt); });
    // Counted before the attempt, so movements that storing the shirt may have left do not disturb
    // the comparison.
    const size_t movements = data::stockMovementsOfProduct(*db, shirt.id).findAll().size();

    // Built by hand and handed straight to the storing step, to reproduce an order that was read
    // before the variant changed.
    data::Sale order;
    order.marketplaceOrderId = QStringLiteral("BUILDER:31");
    order.total = 2500;
    order.paymentMethod = QStringLiteral("Tienda web");
    // Names the removed id together with a SKU that still exists. Matching by SKU alone would find
    // v-new and hide that the variant was replaced.
    const sales::ImportedStock stock{{shirt.id, QStringLiteral("v-old"), QStringLiteral("REM-M"), 1}};
    QString error;
    try {
        sales()->commitWebOrderSale(order, stock);
    } catch (const AppError& e) {
        error = e.message();
    }
    // If nothing was thrown the text is still empty and this fails. The message must name both the
    // order and the product.
    EXPECT_TRUE(error.contains("BUILDER:31") && error.contains("\"Remera\"")) << error.toStdString();
    EXPECT_TRUE(storedSales().empty());
    EXPECT_EQ(data::stockMovementsOfProduct(*db, shirt.id).findAll().size(), movements);
    EXPECT_EQ(data::products(*db).get(shirt.id)->effectiveStock(), 9);
}

// Each refused order has one number out of range and is otherwise ordinary, so each rule is tried
// on its own: quantity negative, zero or huge, price negative or huge, total huge, shipping
// negative. 1e308 still fits in a double, so a check for infinity alone would let it through.
TEST_F(WebOrdersTest, OrdersWithNumbersThatMakeNoSenseStoreNothing) {
    const data::Product mate = test::storeProduct(*db, "Mate", 100, 10);
    const QString id = *mate.syncId;
    const std::vector<QJsonObject> refused = {
        {{"id", 21}, {"total", 100}, {"items", QJsonArray{line(id, 100, -1000)}}},
        {{"id", 22}, {"total", 0}, {"items", QJsonArray{line(id, 100, 0)}}},
        {{"id", 23}, {"total", 1e308}, {"items", QJsonArray{line(id, 100, 1)}}},
        {{"id", 24}, {"total", 100}, {"items", QJsonArray{line(id, 1e308, 1)}}},
        {{"id", 25}, {"total", 100}, {"items", QJsonArray{line(id, -100, 1)}}},
        {{"id", 26}, {"total", 100}, {"shipping_cost", -5}, {"items", QJsonArray{line(id, 100, 1)}}},
        {{"id", 27}, {"total", 100}, {"items", QJsonArray{line(id, 100, 1e12)}}},
    };
    for (const QJsonObject& order : refused) store.addWebOrder(order);
    // A sound order placed after the bad ones shows that the import goes on past them.
    store.addWebOrder({{"id", 28}, {"total", 100}, {"items", QJsonArray{line(id, 100, 1)}}});
    const StoreActionResult result = import();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.count, 1);
    // The message lists at most five references and counts the rest: 7 failed, 5 named, "2 más".
    EXPECT_EQ(result.message, "Pedidos: 1 importado(s), 0 ya registrado(s), 7 con error (BUILDER:21, BUILDER:22, "
                              "BUILDER:23, BUILDER:24, BUILDER:25 y 2 más).");
    // Only the sound order moved the stock; the others stay new on the service.
    EXPECT_EQ(storedSales().size(), 1u);
    // 10 less the one unit of order 28. Had the order for -1000 units been taken, the stock would
    // have grown.
    EXPECT_EQ(data::products(*db).get(mate.id)->stock, 9);
    for (const char* refusedId : {"21", "22", "23", "24", "25", "26", "27"})
        EXPECT_EQ(store.webOrderStatus(refusedId), "new") << refusedId;
}

// A null is treated like a missing key, not like a value of the wrong kind: the text "mucho" as a
// total refuses an order, a null total does not.
TEST_F(WebOrdersTest, NullFieldsReadAsAbsent) {
    const data::Product mate = test::storeProduct(*db, "Mate", 100, 10);
    store.addWebOrder({{"id", 31},
                       {"customer_name", QJsonValue::Null},
                       {"total", 100},
                       {"shipping_cost", QJsonValue::Null},
                       {"created_at", QJsonValue::Null},
                       {"items", QJsonArray{QJsonObject{{"product_local_id", *mate.syncId},
                                                        {"price", 100},
                                                        {"quantity", QJsonValue::Null},
                                                        {"name", QJsonValue::Null}}}}});
    // Nearly everything is null here and the order still comes in, with the product name
    // "Producto" and a price of 0.
    store.addWebOrder({{"id", 32},
                       {"total", QJsonValue::Null},
                       {"items", QJsonArray{QJsonObject{{"product_local_id", QJsonValue::Null},
                                                        {"name", QJsonValue::Null},
                                                        {"price", QJsonValue::Null},
                                                        {"quantity", 2}}}}});
    const StoreActionResult result = import();
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.count, 2);
    const auto first = data::saleByMarketplaceOrderId(data::sales(*db).query(), "BUILDER:31").findFirst();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->clientName);
    EXPECT_FALSE(first->shippingCost);
    EXPECT_EQ(first->total, 100);
    ASSERT_EQ(first->items.size(), 1u);
    // A null quantity reads as 1, whereas an explicit 0 refuses the order. The stock below goes
    // from 10 to 9 accordingly.
    EXPECT_EQ(first->items[0].quantity, 1);
    // The order gives no name, so the line takes the name of the stored product.
    EXPECT_EQ(first->items[0].productName, "Mate");
    EXPECT_EQ(data::products(*db).get(mate.id)->stock, 9);
    const auto second = data::saleByMarketplaceOrderId(data::sales(*db).query(), "BUILDER:32").findFirst();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->items.size(), 1u);
    EXPECT_EQ(second->items[0].productName, "Producto");
    EXPECT_EQ(second->items[0].unitPrice, 0);
    EXPECT_FALSE(second->items[0].productId);
    for (const char* id : {"31", "32"}) EXPECT_EQ(store.webOrderStatus(id), "confirmed") << id;
}

// The job runs again and again by itself, so a problem is reported only the first time, and a
// failed order is left alone for a while instead of being tried on every run.
TEST_F(WebOrdersTest, TheJobReportsAnUnreadableOrderOnceAndWaitsBeforeTryingItAgain) {
    QStringList reported;
    importer.reportProblem = [&](const QString& message) { reported << message; };
    FakeClock clock(Instant::fromLocal(2026, 3, 3, 9, 0));
    // The importer outlives this clock and the list captured above, so it must not run again after
    // the test body ends.
    importer.clock = &clock;
    store.addWebOrder({{"id", 41}, {"total", "mucho"}, {"items", QJsonArray{}}});
    store.addWebOrder({{"id", 42}, {"total", 50}, {"items", QJsonArray{line("x", 50, 1)}}});
    // The clock stands still through the three runs, yet order 42 is imported although order 41
    // before it fails.
    for (int run = 0; run < 3; ++run) await(importer.runSiteSyncJob(sales()));
    EXPECT_EQ(reported, QStringList{"Pedido web BUILDER:41 sin importar: El pedido trae \"total\" que no es un "
                                    "número."});
    EXPECT_EQ(store.webOrderStatus("41"), "new");
    EXPECT_EQ(store.webOrderStatus("42"), "confirmed");

    // Fixed on the store: the job leaves it alone until its wait is over.
    store.replaceWebOrder({{"id", 41}, {"total", 70}, {"items", QJsonArray{line("x", 70, 1)}}});
    await(importer.runSiteSyncJob(sales()));
    EXPECT_EQ(store.webOrderStatus("41"), "new");
    // 61 seconds in microseconds, enough to get past the wait that follows the first failure.
    clock.advanceMicros(int64_t(61) * 1'000'000);
    await(importer.runSiteSyncJob(sales()));
    EXPECT_EQ(store.webOrderStatus("41"), "confirmed");
    // Still the single report from the start: neither the skipped run nor the successful one adds
    // another.
    EXPECT_EQ(reported.size(), 1);
}

// All three bodies come with status 200: a web page, JSON cut short and JSON with a list where an
// object belongs. None may pass for an empty list of orders, which would tell the shop there is
// nothing new.
TEST_F(WebOrdersTest, ABrokenAnswerIsAnError) {
    store.addWebOrder({{"id", 1}, {"total", 50}});
    for (const char* body : {"<html>mantenimiento</html>", "{\"data\": ", "[]"}) {
        store.setRaw("/tiendas/erp/orders", FakeStoreServer::RawReply{200, body});
        const StoreActionResult result = import();
        EXPECT_FALSE(result.ok) << body;
        EXPECT_EQ(result.message, kNoConnectionText) << body;
    }
    EXPECT_TRUE(storedSales().empty());
}

// The sale is stored before the order is confirmed, so a failed confirmation leaves a stored sale
// and an order that is still offered. The next import finds the sale by its reference and only
// confirms.
TEST_F(WebOrdersTest, AnOrderOfferedAgainIsOnlyConfirmed) {
    // The id is text here and a number in other tests; both kinds have to work as a reference and
    // in the address.
    store.addWebOrder({{"id", "w-1"}, {"total", 50}, {"items", QJsonArray{line("x", 50, 1)}}});
    store.refuseConfirmations();
    EXPECT_EQ(import().message, QStringLiteral("Pedidos: 1 importado(s), 0 ya registrado(s)."));
    EXPECT_EQ(store.webOrderStatus("w-1"), "new");
    store.refuseConfirmations(false);
    const StoreActionResult again = import();
    EXPECT_TRUE(again.ok);
    // Only newly stored sales are counted; a sale that was already there appears in the message
    // alone.
    EXPECT_EQ(again.count, 0);
    EXPECT_EQ(again.message, QStringLiteral("Pedidos: 0 importado(s), 1 ya registrado(s)."));
    EXPECT_EQ(store.webOrderStatus("w-1"), "confirmed");
    EXPECT_EQ(storedSales().size(), 1u);
    EXPECT_EQ(import().message, kNoNewOrdersText);

    // Turning the catalogue sync off in the profile stops the import as well, with its own text.
    setProfile(false, QStringLiteral("Monotributo"), false);
    EXPECT_EQ(import().message, kSyncDisabledText);
}

TEST_F(WebOrdersTest, WithoutBlankReceiptsNothingIsWrittenOrConfirmed) {
    store.addWebOrder({{"id", 1}, {"total", 50}});
    store.addWebOrder({{"id", 2}, {"total", 50}});
    // The right to sell is not enough, because an imported order is stored as a blank receipt.
    const StoreActionResult result = import({"pos.sale"});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, kImportDeniedText);
    EXPECT_TRUE(storedSales().empty());
    EXPECT_EQ(store.webOrderStatus("1"), "new");
    // No request was made for the order at all, so the refusal comes before any confirmation is
    // tried.
    EXPECT_TRUE(store.requestsTo("/tiendas/erp/orders/1").empty());
}

TEST_F(WebOrdersTest, JobAndButtonTogetherStoreOneSale) {
    const data::Product mate = test::storeProduct(*db, "Mate", 100, 10);
    store.addWebOrder({{"id", 5}, {"total", 100}, {"items", QJsonArray{line(*mate.syncId, 100, 1)}}});
    // Both imports are started before either is awaited, so they overlap on the same importer and
    // database.
    auto job = importer.importWebOrders(*db, webOrderSales(sales()));
    auto button = importer.importWebOrders(*db, webOrderSales(sales()));
    const StoreActionResult a = await(std::move(job));
    const StoreActionResult b = await(std::move(button));
    // Which of the two stores the sale is left open; only the sum is fixed. Storing it twice would
    // also bring the stock down to 8.
    EXPECT_EQ(a.count + b.count, 1);
    EXPECT_EQ(storedSales().size(), 1u);
    EXPECT_EQ(data::products(*db).get(mate.id)->stock, 9);
}

TEST_F(WebOrdersTest, TwoTerminalsStoreTheSameRecordsForOneOrder) {
    // The second terminal's store holds the same product (as the sync gives it).
    QTemporaryDir otherDir;
    std::unique_ptr<store::Database> other = data::openDatabase(otherDir.path());
    data::Product mate = test::storeProduct(*db, "Mate", 100, 10);
    data::Product copy = mate;
    // A local id belongs to one database, so the copy gets its own; the sync id it keeps is what
    // makes it the same product.
    copy.id = store::autoIncrementId;
    other->write([&] { data::products(*other).put(copy); });

    // The product is named by product_sync_id here, not product_local_id, and the missing quantity
    // counts as 1.
    const std::vector<QJsonObject> lines{QJsonObject{{"product_sync_id", *mate.syncId}, {"price", 100}}};
    const auto here = await(sales()->createWebOrderSale(lines, 0, 100, Instant::fromLocal(2024, 1, 1), "", "BUILDER:9"));
    const auto there =
        await(sales(kAll, other.get())->createWebOrderSale(lines, 0, 100, Instant::fromLocal(2024, 1, 1), "", "BUILDER:9"));
    ASSERT_TRUE(here && there);
    // The two databases have not exchanged anything yet, so equal ids can only come from what both
    // know about the order, not from chance.
    EXPECT_EQ(here->syncId, there->syncId);
    // The repeatable id must still have the form of a version 4 UUID: a 4 opens the third group
    // and 8, 9, a or b the fourth.
    const QRegularExpression uuid4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid4.match(*here->syncId).hasMatch()) << here->syncId->toStdString();
    EXPECT_EQ(here->items[0].syncId, there->items[0].syncId);
    const auto soldHere = data::stockMovementsOfProduct(*db, mate.id).findAll().back();
    const auto soldThere = data::stockMovementsOfProduct(*other, copy.id).findAll().back();
    EXPECT_EQ(soldHere.syncId, soldThere.syncId);
    // The movement's id comes from the same order but must differ from that of the sale.
    EXPECT_NE(soldHere.syncId, here->syncId);

    // After both terminals sync through the cloud: one sale, and each
    // terminal's stock lowered once.
    test::FakeCloudServer cloud;
    // Pushes before it pulls, so that a terminal's own changes are on the cloud when it reads. The
    // ASSERT inside only leaves this lambda; the test goes on, with the failure noted.
    auto cycle = [&](store::Database& d, const QString& machine) {
        sync::SyncPushBuilder push(d, cloud.baseUrl(), machine, "clave-tienda");
        await(push.pushChanges());
        sync::SyncPullApplier pull(d, cloud.baseUrl(), machine, "clave-tienda");
        ASSERT_TRUE(await(pull.pullChanges(sync::kPullFromTheStart)).ok);
    };
    // In the first round this terminal pulls before the other has pushed. The second round lets
    // each one see everything the other sent.
    for (int round = 0; round < 2; ++round) {
        cycle(*db, "WIN-AAAA-AAAA-AAAA");
        cycle(*other, "WIN-BBBB-BBBB-BBBB");
    }
    for (store::Database* d : {db, other.get()}) {
        EXPECT_EQ(data::saleByMarketplaceOrderId(data::sales(*d).query(), "BUILDER:9").count(), 1u);
        EXPECT_EQ(data::sales(*d).count(), 1u);
        const auto product = data::productWithSyncId(data::products(*d).query(), *mate.syncId).findFirst();
        ASSERT_TRUE(product);
        // 10 less 1. If the two movements had different ids, they would count as two sales and
        // leave 8.
        EXPECT_EQ(product->stock, 9);
    }
}

TEST_F(WebOrdersTest, ImportedSalesAreInvoicedWhereArcaIsOn) {
    struct Case {
        QString vatCondition;
        QSet<QString> codes;
        QString letter;
        // Zero stands for a sale that must send no voucher.
        int voucherType;
    };
    const std::vector<Case> cases{
        {"Monotributo", {"pos.sale", "billing.blank"}, "X", 0},
        {"Monotributo", kAll, "C", 11},
        {"Responsable Inscripto", kAll, "B", 6},
    };
    // Raised for each case, because a repeated id would be taken for an order already imported.
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter.toStdString());
        setProfile(true, c.vatCondition);
        store.addWebOrder({{"id", ++id}, {"total", 121}, {"items", QJsonArray{line("x", 121, 1, "Yerba")}}});
        // The agency fake keeps its vouchers from one case to the next, so each case compares with
        // the count just before it.
        const size_t sent = server->vouchers().size();
        // In the first case the profile has invoicing on but the user lacks billing.arca: the sale
        // is still stored, with letter X.
        EXPECT_EQ(import(c.codes).count, 1);
        const auto sale =
            data::saleByMarketplaceOrderId(data::sales(*db).query(), "BUILDER:" + QString::number(id)).findFirst();
        ASSERT_TRUE(sale);
        EXPECT_EQ(sale->invoiceLetter, c.letter);
        if (c.voucherType == 0) {
            EXPECT_EQ(server->vouchers().size(), sent);
            continue;
        }
        ASSERT_EQ(server->vouchers().size(), sent + 1);
        EXPECT_EQ(server->vouchers().back().voucherType, c.voucherType);
        // The order names no customer. An invoice needs a receiver, so it gets "Cliente" and the
        // condition "CF", while a sale that is not invoiced leaves the name empty.
        EXPECT_EQ(sale->clientName, "Cliente");
        EXPECT_EQ(sale->clientVatCondition, "CF");
        EXPECT_TRUE(sale->isFiscal);
    }
}

TEST_F(WebOrdersTest, OnlyTheTerminalWhoseConfirmationWasAcceptedInvoicesTheOrder) {
    // The shared preferences belong to the whole process, so a list left by another test would be
    // asked about here.
    prefs::Preferences::instance().remove(QLatin1String(prefs::keys::webOrdersUnconfirmed));
    setProfile(true, QStringLiteral("Monotributo"));
    QTemporaryDir otherDir;
    std::unique_ptr<store::Database> other = data::openDatabase(otherDir.path());
    // The second database needs the same profile with invoicing on; otherwise the lack of a
    // voucher there would prove nothing.
    other->write([&] {
        data::BusinessProfile p = *data::businessProfiles(*db).get(storedProfile);
        p.id = store::autoIncrementId;
        data::businessProfiles(*other).put(p);
    });
    store.registerMachine("maquina-2");
    SiteCatalogSyncService otherService{[this] {
        StoreAccess a;
        a.apiBase = store.storeApiBase();
        a.accountKey = QStringLiteral("clave");
        a.machineId = QStringLiteral("maquina-2");
        return a;
    }};
    // Each terminal keeps its own preferences.
    prefs::Preferences otherPreferences(otherDir.filePath("prefs.ini"));
    // An importer built without preferences uses the shared ones, which would mix the pending
    // lists of the two terminals.
    WebOrderImporter otherImporter{otherService, &otherPreferences};
    auto importThere = [&] { return await(otherImporter.importWebOrders(*other, webOrderSales(sales(kAll, other.get())))); };
    auto saleOf = [](store::Database& d, const QString& reference) {
        return data::saleByMarketplaceOrderId(data::sales(d).query(), reference).findFirst();
    };
    // Every check below is relative to this count, which should grow by exactly one for each of
    // the three orders.
    const size_t before = server->vouchers().size();

    // Both terminals took order 1 from the list before either confirmed it.
    store.offerConfirmedOrders();
    store.addWebOrder({{"id", 1}, {"total", 121}, {"items", QJsonArray{line("x", 121, 1, "Yerba")}}});
    EXPECT_EQ(import().count, 1);
    EXPECT_EQ(importThere().count, 1);
    EXPECT_TRUE(saleOf(*db, "BUILDER:1")->isFiscal);
    // The second terminal stores the sale too, but its confirmation was not the accepted one, so
    // it sends no voucher.
    EXPECT_FALSE(saleOf(*other, "BUILDER:1")->isFiscal);
    EXPECT_EQ(server->vouchers().size(), before + 1);
    store.offerConfirmedOrders(false);

    // Order 2: this terminal's confirmation got no answer; the other one
    // confirmed and invoiced it. Asked again (also after a restart), the
    // service says no, and this terminal never invoices it.
    store.addWebOrder({{"id", 2}, {"total", 121}, {"items", QJsonArray{line("x", 121, 1, "Yerba")}}});
    store.refuseConfirmations();
    EXPECT_EQ(import().count, 1);
    store.refuseConfirmations(false);
    // The sale is stored but not invoiced: without an accepted confirmation, another terminal
    // might still be the one to invoice it.
    EXPECT_EQ(server->vouchers().size(), before + 1);
    EXPECT_EQ(importThere().count, 1);
    EXPECT_TRUE(saleOf(*other, "BUILDER:2")->isFiscal);
    EXPECT_EQ(server->vouchers().size(), before + 2);
    // A new importer has nothing in memory, so it can know of the pending confirmation only from
    // the preferences.
    WebOrderImporter restarted{service};
    EXPECT_EQ(await(restarted.importWebOrders(*db, webOrderSales(sales()))).message, kNoNewOrdersText);
    EXPECT_FALSE(saleOf(*db, "BUILDER:2")->isFiscal);
    EXPECT_EQ(server->vouchers().size(), before + 2);
    // The three are the first one, which got no answer, the other terminal's, which was accepted,
    // and the one repeated after the restart.
    EXPECT_EQ(store.requestsTo("/tiendas/erp/orders/2").size(), 3u);
    // A clear no settles the matter as much as a yes does, so the order leaves the list and is not
    // asked about again.
    EXPECT_TRUE(prefs::Preferences::instance()
                    .getStringList(QLatin1String(prefs::keys::webOrdersUnconfirmed))
                    .value_or(QStringList())
                    .isEmpty());

    // Order 3: the first confirmation got no answer; the next import confirms
    // and invoices it once.
    store.addWebOrder({{"id", 3}, {"total", 121}, {"items", QJsonArray{line("x", 121, 1, "Yerba")}}});
    store.refuseConfirmations();
    import();
    store.refuseConfirmations(false);
    // The sale was already stored, so nothing counts as imported, yet this is the run that gets
    // the confirmation accepted and sends the voucher.
    EXPECT_EQ(import().message, QStringLiteral("Pedidos: 0 importado(s), 1 ya registrado(s)."));
    EXPECT_TRUE(saleOf(*db, "BUILDER:3")->isFiscal);
    EXPECT_EQ(server->vouchers().size(), before + 3);
}

// An unanswered confirmation that cannot be written down is held for the
// run and asked again; no import says it is done until the disk holds the
// list, and the first run after the folder is writable writes it.
TEST_F(WebOrdersTest, AnUnansweredConfirmationThatCannotBeKeptIsAskedAgainAndNeverReportedDone) {
    // The config folder is a plain file: nothing can be written under it.
    {
        QFile plain(file("plain"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    // The path runs through "plain", which is a file and not a folder, so no preferences file can
    // be created there.
    prefs::Preferences broken(file("plain/prefs.ini"));
    // The same importer serves all the runs, since the pending confirmation can live only in its
    // memory while the disk refuses it.
    WebOrderImporter job{service, &broken};
    auto run = [&] { return await(job.importWebOrders(*db, webOrderSales(sales()))); };
    const QString notKept = "No se pudo guardar la lista de pedidos web sin confirmar: ";

    store.addWebOrder({{"id", 7}, {"total", 121}, {"items", QJsonArray{line("x", 121, 1, "Yerba")}}});
    store.refuseConfirmations();
    const struct Step {
        const char* what;
        // Whether the service accepts confirmations during this step.
        bool answered;
        QString startsWith;
    } steps[] = {
        {"unanswered", false, "Pedidos: 1 importado(s), 0 ya registrado(s). " + notKept},
        {"still unanswered", false, "Pedidos: 0 importado(s), 1 ya registrado(s). " + notKept},
        // Answered now, but the list that dropped it cannot be written either.
        {"answered", true, "Pedidos: 0 importado(s), 1 ya registrado(s). " + notKept},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        store.refuseConfirmations(!step.answered);
        const StoreActionResult result = run();
        // Not ok even in the last step, where the service did answer: the list on disk has not
        // caught up.
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.message.startsWith(step.startsWith)) << result.message.toStdString();
        // A value that could not be written must not show up as kept either, or a later reader
        // would take it for saved.
        EXPECT_FALSE(broken.contains(QLatin1String(prefs::keys::webOrdersUnconfirmed)));
    }
    EXPECT_EQ(storedSales().size(), 1u);
    // Several runs asked, but the service accepted the order only once.
    EXPECT_EQ(store.confirmationsAccepted("7"), 1);

    // Writable again: the next run writes the list and is done.
    ASSERT_TRUE(QFile::remove(file("plain")));
    // A folder takes the place of the file under the same name, so the path the preferences
    // already hold becomes writable.
    ASSERT_TRUE(QDir().mkpath(file("plain")));
    const StoreActionResult result = run();
    // There is no order left to import; what this run still had to do was write the list.
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, kNoNewOrdersText);
    // A new Preferences object reads the file itself, not what the other one holds in memory. The
    // expected value is a list that is present and empty, which differs from no list at all.
    EXPECT_EQ(prefs::Preferences(file("plain/prefs.ini")).getStringList(QLatin1String(prefs::keys::webOrdersUnconfirmed)),
              std::optional<QStringList>(QStringList()));
}

TEST_F(WebOrdersTest, AMercadoLibreSaleWhoseReportFailedIsInvoicedWhenTheOrderComesAgain) {
    setProfile(true, QStringLiteral("Monotributo"));
    // The lines arrive as JSON inside a text field, so they have to be parsed a second time.
    store.setRelayOrders({QJsonObject{{"meli_order_id", 200}, {"status", "paid"}, {"total_amount", 121},
                                      {"items_json", R"([{"item_id":"MLA1","title":"Mate","quantity":1,"unit_price":121}])"}}});
    // Builds a new importer for each run, so it holds nothing in memory from the run before; what
    // it knows of the first one has to be stored.
    auto orders = [&] {
        return marketplace::MarketplaceOrders(sales(), [this] {
            return std::make_shared<marketplace::MarketplaceClient>(store.relayBase(), QStringLiteral("clave"),
                                                                    QStringLiteral("maquina-1"));
        });
    };
    const size_t before = server->vouchers().size();
    // The report that the order was received fails, so the sale is created but its invoice is put
    // off, as with an unconfirmed web order.
    store.refuseRelayPath("/api/meli/orders/received");
    EXPECT_EQ(await(orders().importMarketplaceOrders()).created, 1);
    EXPECT_FALSE(data::saleByMarketplaceOrderId(data::sales(*db).query(), "ML:200").findFirst()->isFiscal);
    EXPECT_EQ(server->vouchers().size(), before);

    store.clearRelayRefusals();
    // The first run reports the order and invoices the sale already stored; the second must find
    // nothing left to do.
    for (int run = 0; run < 2; ++run) await(orders().importMarketplaceOrders());
    const auto sale = data::saleByMarketplaceOrderId(data::sales(*db).query(), "ML:200").findFirst();
    EXPECT_TRUE(sale->isFiscal);
    EXPECT_EQ(server->vouchers().size(), before + 1);
    // The order came three times in all and still left one sale.
    EXPECT_EQ(data::sales(*db).count(), 1u);
}

}  // namespace
