// The push against the fake cloud service: what is sent, what the replies
// mark, and what stays unsynced.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <atomic>
#include <thread>

#include "data/records.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "support/await.h"
#include "support/fake_cloud_server.h"
#include "support/temp_dir.h"
#include "sync/sync_errors.h"
#include "sync/sync_push.h"
#include "sync/sync_rows.h"

using namespace bk;
using namespace bk::sync;
using bk::test::await;
using bk::test::FakeCloudServer;

namespace {

// Runs SyncPushBuilder against a FakeCloudServer and a temporary database, then compares three
// views of each push: the returned result, the rows and body the server holds, and the isSynced
// flags left in the store. A test stores records through the helpers, scripts the server's answer,
// awaits the push and reads the records back by id, since its local copies do not see what the
// push wrote. Database and server live as long as one test, so whatever a step leaves unsynced
// goes out again with the next push.
const QString kKey = QStringLiteral("LIC-PUSH");
const QString kMachine = QStringLiteral("WIN-AAAA-BBBB-CCCC");

class Push : public test::TempDirTest {
protected:
    // dir() comes from the base fixture, so the base SetUp runs before the database is opened
    // there.
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
    }

    SyncPushBuilder builder(const QString& key = kKey) {
        return SyncPushBuilder(*db, fake.baseUrl(), kMachine, key);
    }
    // The builder is a named local so that it stays alive until await has finished the task
    // pushChanges returned.
    SyncPushResult push(const QString& key = kKey) {
        SyncPushBuilder b = builder(key);
        return await(b.pushChanges());
    }

    // put works on p itself, so the returned copy carries the stored id that reload and addSale
    // depend on. With synced = true the record is one the push has no reason to send.
    data::Product addProduct(const QString& barcode, bool synced = false) {
        data::Product p;
        p.barcode = barcode;
        p.name = "Producto " + barcode;
        p.companyId = data::kCompanyId;
        p.price = 100;
        p.syncId = newId();
        p.isSynced = synced;
        db->write([&] { data::products(*db).put(p); });
        return p;
    }
    // Without a sync id the client is stored as an old record would be, and the push has to give
    // it one before sending.
    data::Client addClient(const QString& document, bool withSyncId = true) {
        data::Client c;
        c.name = "Cliente " + document;
        c.documentNumber = document;
        c.accountType = "Consumidor Final";
        c.defaultInvoiceType = "Factura B";
        if (withSyncId) c.syncId = newId();
        db->write([&] { data::clients(*db).put(c); });
        return c;
    }
    // The product must be stored already, because the line refers to it by id. The sale gets two
    // lines that differ only in the sync id, so exactly one of them is expected on the wire.
    data::Sale addSale(const data::Product& p) {
        data::Sale s;
        s.syncId = newId();
        s.paymentMethod = "Efectivo";
        s.date = Instant::fromLocal(2025, 3, 1, 10);
        s.total = 100;
        data::SaleItem line;
        line.syncId = newId();
        line.productId = p.id;
        line.productName = p.name;
        line.quantity = 1;
        line.unitPrice = 100;
        line.subtotal = 100;
        data::SaleItem oldLine = line;  // lines without a sync id do not travel
        oldLine.syncId.reset();
        s.items = {line, oldLine};
        db->write([&] { data::sales(*db).put(s); });
        return s;
    }

    // Reads the current record, soft-deleted ones included. The result of get is dereferenced
    // unchecked, so the id must exist in the store.
    template <class T>
    T reload(const T& r) {
        return *db->collection<T>().get(r.id);
    }
    size_t unsyncedClients() { return data::clientNotSynced(data::clients(*db).query()).count(); }
    size_t unsyncedProducts() { return data::productNotSynced(data::products(*db).query()).count(); }

    // Declared before db, so the database is closed first and the server goes last.
    FakeCloudServer fake;
    std::unique_ptr<store::Database> db;
};

// The only product is already synced. A push with nothing to send counts as a success and makes no
// request at all, which pushCount shows.
TEST_F(Push, NothingWaitingSendsNothing) {
    addProduct("779001", true);
    const SyncPushResult r = push();
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.results.empty());
    EXPECT_TRUE(r.sentCounts.empty());
    EXPECT_FALSE(r.morePending);
    EXPECT_EQ(fake.pushCount(), 0);
}

TEST_F(Push, SendsTwoHundredAndGivesEveryRecordASyncId) {
    // Even numbers get a sync id and odd ones do not: 101 clients with one and 100 without,
    // documents 20000000 to 20000200. Sent clients of both kinds must end up with an id.
    for (int i = 0; i < 201; ++i) addClient(QString::number(20000000 + i), /*withSyncId=*/i % 2 == 0);
    const SyncPushResult r = push(QString());

    // One push carries at most 200 clients, so 201 waiting ones leave one behind and set
    // morePending.
    EXPECT_EQ(r.sentCount(wire::clients), 200);
    EXPECT_TRUE(r.morePending);
    EXPECT_EQ(r.resultOf(wire::clients), "ok");
    for (const data::Client& c : data::clients(*db).query().findAll()) EXPECT_TRUE(c.syncId && !c.syncId->isEmpty());
    EXPECT_EQ(unsyncedClients(), 1u);
    // The last one by id waits for the next push.
    const auto left = data::clientNotSynced(data::clients(*db).query()).findFirst();
    EXPECT_EQ(left->documentNumber, "20000200");
    // The server files rows under the license key, so they are looked up with the same empty key
    // they were pushed with.
    EXPECT_EQ(fake.rows(QString(), wire::clients).size(), 200u);

    // Members in order, the empty key sent as it is.
    const std::string body = fake.lastPushBody();
    // rfind with position 0 can match only at the very start, so this checks the prefix of the
    // body: machine, key, then data, in that order.
    EXPECT_EQ(body.rfind(R"({"machine_id":"WIN-AAAA-BBBB-CCCC","license_key":"","data":{"clients":[{"local_id":)", 0), 0u)
        << body.substr(0, 120);

    const SyncPushResult rest = push(QString());
    EXPECT_EQ(rest.sentCount(wire::clients), 1);
    EXPECT_FALSE(rest.morePending);
    EXPECT_EQ(unsyncedClients(), 0u);
}

// Each collection is judged by its own result within one reply. The refused client must go again
// next time, while the product accepted in the same request is not held back by it.
TEST_F(Push, RefusedCollectionStaysUnsyncedAndTheOthersAreMarked) {
    addClient("20111222333");
    addProduct("779001");
    fake.refuseCollection(wire::clients, QStringLiteral("documento duplicado"));
    const SyncPushResult r = push();
    EXPECT_EQ(r.resultOf(wire::clients), "error: documento duplicado");
    EXPECT_EQ(r.resultOf(wire::products), "ok");
    EXPECT_EQ(r.errors(), QStringList{"error: documento duplicado"});
    EXPECT_EQ(unsyncedClients(), 1u);
    EXPECT_EQ(unsyncedProducts(), 0u);
}

// Walks through the replies a server can give and checks the text reported for each collection
// together with the flag in the store. A record may be marked only when its collection ended in
// "ok".
TEST_F(Push, RepliesDecideWhatIsMarked) {
    const struct {
        FakeCloudServer::PushReply reply;
        QString result;  // of every collection
        bool marked;
    } cases[] = {
        {FakeCloudServer::PushReply::successOnly, "ok", true},
        {FakeCloudServer::PushReply::unsuccessful, "error: rechazado por el servidor", false},
        {FakeCloudServer::PushReply::serverError, "error: HTTP 500", false},
    };
    for (const auto& c : cases) {
        // Fresh ids serve as barcode and document, so the records of one case never collide with
        // those of an earlier one.
        const data::Product p = addProduct(newId());
        const data::Client cl = addClient(newId());
        fake.setPushReply(c.reply);
        const SyncPushResult r = push();
        EXPECT_EQ(r.resultOf(wire::products), c.result);
        EXPECT_EQ(r.resultOf(wire::clients), c.result);
        EXPECT_EQ(reload(p).isSynced, c.marked);
        EXPECT_EQ(reload(cl).isSynced, c.marked);
        // Clear the field for the next case.
        db->write([&] {
            // The failed cases leave their records unsynced, and these would travel again with the
            // next case. Each x is a copy, so the flag changes in the store only through put.
            for (auto x : data::products(*db).query().findAll()) {
                x.isSynced = true;
                data::products(*db).put(x);
            }
            for (auto x : data::clients(*db).query().findAll()) {
                x.isSynced = true;
                data::clients(*db).put(x);
            }
        });
    }

    // An error reply names its reason, in whatever status.
    addProduct("779009");
    // The HTTP status alone does not make a success: a 200 whose body says error fails with the
    // reason in that body.
    fake.setRawReply(200, R"({"status":"error","error":"licencia vencida"})", "application/json");
    EXPECT_EQ(push().resultOf(wire::products), "error: licencia vencida");
    // With a JSON reason in the body, the text is that reason and not "HTTP 403".
    fake.setRawReply(403, R"({"error":"licencia inválida"})", "application/json");
    EXPECT_EQ(push().resultOf(wire::products), "error: licencia inválida");
    // The overall success does not cover a collection whose own result is something other than
    // "ok"; that text becomes its error. The charset after the media type must not stop the body
    // from being read as JSON.
    fake.setRawReply(200, "{\"status\":\"success\",\"results\":{\"products\":\"sin lugar en el plan\"}}",
                     "application/json; charset=utf-8");
    EXPECT_EQ(push().resultOf(wire::products), "error: sin lugar en el plan");
    // The same product served all three replies above, since each failure left it waiting.
    EXPECT_EQ(unsyncedProducts(), 1u);
    // A 200 without a JSON object is a failure of the push itself.
    fake.setRawReply(200, "<html>mantenimiento</html>", "text/html");
    // There is no result to report per collection here, so the failure arrives as an exception
    // instead of a SyncPushResult.
    EXPECT_THROW(push(), AppError);
}

// Edits a product between the sending of its row and the arrival of the reply. The "ok" then
// speaks for the old version, and marking the record would keep price 120 from ever being sent.
TEST_F(Push, RecordChangedWhileTheReplyIsHeldStaysUnsynced) {
    const data::Product edited = addProduct("779001");
    const data::Product untouched = addProduct("779002");
    // Deleted before the push starts, so nothing about this product changes while the reply is
    // held.
    db->write([&] {
        data::Product deleted = reload(untouched);
        deleted.isDeleted = true;
        data::products(*db).put(deleted);
    });
    fake.holdReplies();
    SyncPushBuilder b = builder();
    auto task = b.pushChanges();
    // qWaitFor keeps the event loop running while it waits, for up to five seconds. The edit below
    // must come after the request has reached the server, otherwise the new price would simply
    // travel with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.heldCount() == 1; }, 5000));
    db->write([&] {
        data::Product p = reload(edited);
        p.price = 120;
        // One microsecond is enough to tell the versions apart, even if both writes fell within
        // the same clock tick.
        p.lastUpdated = p.lastUpdated.plusMicros(1);
        data::products(*db).put(p);
    });
    fake.release();
    const SyncPushResult r = await(std::move(task));
    EXPECT_EQ(r.resultOf(wire::products), "ok");
    EXPECT_FALSE(reload(edited).isSynced);
    EXPECT_EQ(reload(edited).price, 120);
    // The soft-deleted one travelled as deleted and is synced.
    EXPECT_TRUE(reload(untouched).isSynced);
    EXPECT_EQ(fake.row(kKey, wire::products, *untouched.syncId)->row.value("is_deleted").toInt(), 1);
}

// A record without a sync id is stored again with its new one. Changed on
// another thread after the push read it, it keeps that change, and the row
// sent is the record as stored.
TEST_F(Push, ARecordChangedAsItGetsItsSyncIdKeepsTheChange) {
    data::Product p;
    p.barcode = QStringLiteral("779100");
    p.name = QStringLiteral("Yerba");
    p.companyId = data::kCompanyId;
    p.price = 100;
    db->write([&] { data::products(*db).put(p); });

    // Another connection to the same file, as a worker's import would write.
    std::unique_ptr<store::Database> other = data::openDatabase(dir());
    // Reset before the editor starts, so that rows counts only what this connection reads from
    // here on; earlier reads would let the editor commit too soon.
    db->resetReadStats();
    std::atomic<bool> changed{false};
    std::thread editor([&] {
        other->write([&] {
            data::Product edited = *data::products(*other).get(p.id);
            edited.price = 150;
            edited.lastUpdated = edited.lastUpdated.plusMicros(1);
            data::products(*other).put(edited);
            // Set inside the open write, so the main thread starts its push while price 150 is
            // still uncommitted. The push reads 100, that read lets the editor commit, and only
            // then can the push write the sync id.
            changed = true;
            // Committed only once the push has read the product: its write
            // of the sync id waits for this one.
            while (db->readStats().rows < 1) std::this_thread::yield();
        });
    });
    while (!changed) std::this_thread::yield();
    const SyncPushResult r = push();
    // The editor uses locals by reference, so it must end before they go out of scope.
    editor.join();

    const data::Product stored = reload(p);
    EXPECT_EQ(stored.price, 150);
    ASSERT_TRUE(stored.syncId && !stored.syncId->isEmpty());
    EXPECT_EQ(r.sentCount(wire::products), 1);
    EXPECT_EQ(fake.row(kKey, wire::products, *stored.syncId)->row.value("sale_price").toDouble(), 150);
    // Marked because the version sent is also the version stored, price 150 in both.
    EXPECT_TRUE(stored.isSynced);
}

// A sale counts as synced only when its lines were accepted too. Here the sales result is "ok",
// yet the sale must stay unsynced so that its refused lines go out again with it.
TEST_F(Push, SalesWaitForTheirLines) {
    const data::Product p = addProduct("779001", true);
    const data::Sale sale = addSale(p);
    fake.refuseCollection(wire::saleItems, QStringLiteral("líneas inválidas"));
    SyncPushResult r = push();
    EXPECT_EQ(r.resultOf(wire::saleItems), "error: líneas inválidas");
    EXPECT_EQ(r.resultOf(wire::sales), "ok");
    EXPECT_EQ(r.sentCount(wire::sales), 1);
    EXPECT_EQ(r.sentCount(wire::saleItems), 0);  // lines are not counted
    EXPECT_FALSE(reload(sale).isSynced);

    const QJsonObject data = QJsonDocument::fromJson(QByteArray::fromStdString(fake.lastPushBody()))
                                 .object()
                                 .value("data")
                                 .toObject();
    const QJsonArray lines = data.value("sale_items").toArray();
    ASSERT_EQ(lines.size(), 1);
    // A line names its sale and product by sync id, not by the ids of the local database.
    EXPECT_EQ(lines[0].toObject().value("sale_local_id").toString(), *sale.syncId);
    EXPECT_EQ(lines[0].toObject().value("product_local_id").toString(), *p.syncId);
    // "sale_items" comes just before "sales".
    const std::string body = fake.lastPushBody();
    EXPECT_LT(body.find("\"sale_items\""), body.find("\"sales\""));

    // With "ok" as the reason the collection's result reads as accepted, which lifts the refusal;
    // the second push can then mark the sale.
    fake.refuseCollection(wire::saleItems, QStringLiteral("ok"));
    r = push();
    EXPECT_TRUE(reload(sale).isSynced);
}

TEST_F(Push, HangEndsInATimeOutAtTheDeadline) {
    addProduct("779001");
    fake.hang();
    SyncPushBuilder b = builder();
    // Shortened to 300 ms so that the test ends quickly; the server never answers.
    b.timeout = std::chrono::milliseconds(300);
    try {
        await(b.pushChanges());
        FAIL() << "a push without an answer must fail";
    } catch (const net::NetworkError& e) {
        EXPECT_EQ(e.kind(), net::NetworkError::Kind::timeout);
        EXPECT_EQ(describeSyncError(e), "tiempo de espera agotado");
    }
    // A time-out says nothing about what the server took in, so the product has to stay waiting.
    EXPECT_EQ(unsyncedProducts(), 1u);
}

TEST_F(Push, PlainHttpElsewhereIsNeverSent) {
    addProduct("779001");
    // Built by hand because builder() would point at the fake server, and this needs a different
    // host over plain http.
    SyncPushBuilder b(*db, QStringLiteral("http://nube.negocio.test/api"), kMachine, kKey);
    try {
        await(b.pushChanges());
        FAIL() << "plain http to another host must not be sent";
    } catch (const net::NetworkError& e) {
        EXPECT_EQ(e.kind(), net::NetworkError::Kind::connection);
        EXPECT_EQ(describeSyncError(e), "error de conexión");
        // Error messages can end up in front of users or in logs, so the license key must not
        // appear in them.
        EXPECT_FALSE(e.message().contains(kKey));
    }
    EXPECT_EQ(unsyncedProducts(), 1u);
}

// Stores one record for each collection that travels and pushes them together. The order of the
// result keys is part of the check, as is the marking of records that started without a sync id.
TEST_F(Push, EveryCollectionTravelsInOrderAndIsMarked) {
    data::TaxonomyItem cat;
    cat.type = "category";
    cat.name = "Almacén";
    cat.normalized = "almacen";
    cat.companyId = data::kCompanyId;
    data::TaxonomyItem brand = cat;  // other types do not travel
    brand.type = "brand";
    brand.name = brand.normalized = "marca";
    data::Supplier supplier;
    supplier.name = "Distribuidora Sur";
    supplier.documentNumber = "30-1";
    const data::Product p = addProduct("779001");
    const data::Client c = addClient("20111222333");
    data::PaymentRecord payment;
    payment.clientId = c.id;
    payment.amount = 10;
    data::Voucher voucher;
    voucher.code = "VALE-1";
    data::Quote quote;
    data::Promotion promo;
    promo.name = "2x1";
    promo.type = "nxm";
    promo.companyId = data::kCompanyId;
    data::StockMovement movement;
    movement.productId = p.id;
    movement.productName = p.name;
    movement.description = "Ajuste";
    data::LogisticsProvider carrier;
    carrier.name = "Moto";
    data::DeliveryRoute route;
    route.driverName = "Beto";
    data::LogisticsPayment carrierPayment;
    carrierPayment.paymentMethod = "Efectivo";
    // put fills in the ids of these local objects, which the reloads further down need.
    db->write([&] {
        data::taxonomyItems(*db).put(cat);
        data::taxonomyItems(*db).put(brand);
        data::suppliers(*db).put(supplier);
        data::paymentRecords(*db).put(payment);
        data::vouchers(*db).put(voucher);
        data::quotes(*db).put(quote);
        data::promotions(*db).put(promo);
        data::stockMovements(*db).put(movement);
        data::logisticsProviders(*db).put(carrier);
        data::deliveryRoutes(*db).put(route);
        data::logisticsPayments(*db).put(carrierPayment);
    });
    addSale(p);

    const SyncPushResult r = push();
    QStringList keys;
    for (const auto& [key, text] : r.results) {
        keys << key;
        EXPECT_EQ(text, "ok") << key.toStdString();
    }
    EXPECT_EQ(keys, (QStringList{"categories", "suppliers", "products", "clients", "payment_records", "sale_items", "sales",
                                 "vouchers", "quotes", "promotions", "stock_movements", "logistics_providers",
                                 "delivery_routes", "logistics_payments"}));
    // Fourteen keys but thirteen records: sale_items has a result of its own, while its line is
    // not counted.
    EXPECT_EQ(r.totalSent(), 13);
    EXPECT_FALSE(reload(brand).isSynced);
    EXPECT_TRUE(reload(cat).isSynced);
    EXPECT_TRUE(reload(carrierPayment).isSynced);
    EXPECT_TRUE(reload(movement).isSynced);
    // This terminal's movement names it as its source.
    EXPECT_EQ(fake.rows(kKey, wire::stockMovements).front().row.value("source_machine_id").toString(), kMachine);
    // Accepted rows get a new sequence number each time, unchanged ones too.
    const long long first = fake.row(kKey, wire::products, *p.syncId)->sequence;
    // Only the flag is cleared and lastUpdated stays, so the same content goes up a second time.
    db->write([&] {
        data::Product again = reload(p);
        again.isSynced = false;
        data::products(*db).put(again);
    });
    push();
    EXPECT_GT(fake.row(kKey, wire::products, *p.syncId)->sequence, first);
    // The brand is still unsynced at this point and must not count as something to send.
    EXPECT_EQ(push().results.size(), 0u);
}

}  // namespace
