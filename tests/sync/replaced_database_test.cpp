// A terminal whose database is replaced (a restored backup) or erased (a
// factory reset) while its engine syncs with the shop through the fake cloud
// service, which hands out only what changed after the pull's last_sync:
// the next cycle pulls from the start and the terminal ends level with the
// shop. The engine is stopped, and its running cycle awaited, first.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <map>

#include "app/credentials.h"
#include "app/database_guard.h"
#include "data/client.h"
#include "data/database_service.h"
#include "data/sale.h"
#include "data/product.h"
#include "data/records.h"
#include "data/stock_movement.h"
#include "data/user.h"
#include "inventory/stock_movement_recorder.h"
#include "platform/core/ids.h"
#include "settings/database_file.h"
#include "settings/factory_reset.h"
#include "support/await.h"
#include "support/fake_cloud_server.h"
#include "support/store_test.h"
#include "sync/sync_push.h"
#include "sync/sync_service.h"

using namespace bk;
using namespace bk::sync;
using bk::test::await;
using bk::test::FakeCloudServer;

namespace {

// The engine's account and the shop's push builder both carry this key; the two terminals differ
// by machine id.
const QString kKey = QStringLiteral("LIC-RESTORE");
// Both databases are searched by barcode in these tests, so the ids of the two rows never need to
// agree.
const QString kBarcode = QStringLiteral("7790001");

// Two databases stand side by side: data::database() is the terminal under test, driven by a real
// SyncService, and `shop` is another terminal that pushes by hand with SyncPushBuilder. They meet
// only in the fake cloud. The shop never pulls, so its own rows are a fair reference only while
// the terminal under test has moved no stock itself.
class ReplacedDatabase : public test::StoreTest {
protected:
    // The base comes first, since the lock is taken on the path of the database it leaves open.
    // The engine comes last, once every dependency is in place.
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_EQ(app::DatabaseLock::instance().acquire(data::database().path()), app::DatabaseLock::Outcome::taken);
        QDir().mkpath(file("shop"));
        shop = data::openDatabase(file("shop"));
        // This is what makes a kept cursor visible: a pull that asks from too late a moment misses
        // rows, and the comparisons of price and stock fail.
        fake.pullSinceLastSync();
        notes = std::make_unique<state::ChangeNotes>(scheduler);
        // A function and not a reference, so that the database is looked up when it is needed: the
        // restore tests open another one behind the same accessor.
        deps.database = []() -> store::Database& { return data::database(); };
        deps.preferences = &prefs::Preferences::instance();
        deps.scheduler = &scheduler;
        deps.notes = notes.get();
        deps.account = [] { return data::CloudAccount{kKey, QString()}; };
        deps.baseUrl = [this](const QString&) { return fake.baseUrl(); };
        deps.machineId = [] { return QStringLiteral("WIN-CAJA"); };
        SyncService::holdForDatabaseReplacement();
        startEngine();
    }

    // The engine goes first, while the database, the notes and the scheduler it works with are
    // still there. The hold and the lock are shared by the whole process, so both are given back
    // before the next test.
    void TearDown() override {
        service.reset();
        app::SyncEngineHold::instance() = {};
        app::DatabaseLock::instance().release();
        StoreTest::TearDown();
    }

    // As the program does at start.
    void startEngine() {
        // A test that restarts the engine resets `service` beforehand; otherwise the new engine
        // would be built while the old one still exists.
        service = std::make_unique<SyncService>(deps);
        SyncService::setInstance(service.get());
        service->start();
        settle();
    }

    // Runs the event loop until no cycle runs.
    void settle() {
        QElapsedTimer t;
        t.start();
        // The loop turns at least once before it asks, so a cycle that start() or a request has
        // only queued can begin. After 30 seconds it gives up without failing, and the caller's
        // own expectations tell.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } while (service->isCycleRunning() && t.elapsed() < 30'000);
        QCoreApplication::processEvents();
    }
    void cycle() {
        service->requestSync(QStringLiteral("manual"), true);
        settle();
    }

    // --- The shop's other terminal ---------------------------------------------

    void shopPush() {
        // A builder serves one round; as long as morePending says rows are left, a new one is made
        // for the next. One push goes out even when nothing waits.
        for (bool more = true; more;) {
            SyncPushBuilder push(*shop, fake.baseUrl(), QStringLiteral("WIN-DEPOSITO"), kKey);
            more = await(push.pushChanges()).morePending;
        }
    }
    // Needs shopNewProduct to have run: the result is dereferenced without a check.
    data::Product shopProduct() { return *data::productWithBarcode(data::products(*shop).query(), kBarcode).findFirst(); }
    // The row is put with its stock and no movement is recorded here, yet the terminal is later
    // asked for a ledger equal to its stock: 10 units made here and 3 sold must add up to 7 over
    // there.
    void shopNewProduct(double price, double stock) {
        data::Product p;
        p.syncId = newId();
        p.barcode = kBarcode;
        p.name = QStringLiteral("Yerba");
        p.companyId = data::kCompanyId;
        p.price = price;
        p.stock = stock;
        p.lastUpdated = SystemClock::instance().now();
        shop->write([&] { data::products(*shop).put(p); });
        shopPush();
    }
    // The lowered stock is not put here: the changed copy goes to recordStockMovement along with
    // the movement, inside the same write.
    void shopSells(double quantity) {
        shop->write([&] {
            data::Product p = shopProduct();
            p.stock -= quantity;
            inventory::recordStockMovement(*shop, -quantity, QStringLiteral("Venta"), p);
        });
        shopPush();
    }
    // This change goes straight to the row, so the marks are set by hand: unsynced, so that the
    // next push sends it, and a fresh date, so that it counts as the newer version.
    void shopReprices(double price) {
        data::Product p = shopProduct();
        p.price = price;
        p.isSynced = false;
        p.lastUpdated = SystemClock::instance().now();
        shop->write([&] { data::products(*shop).put(p); });
        shopPush();
    }

    // --- The terminal -------------------------------------------------------------

    std::optional<data::Product> product() {
        return data::productWithBarcode(data::products(data::database()).query(), kBarcode).findFirst();
    }
    // The ledger is compared as well as the stock, because a pull could store the right stock and
    // still leave a movement out or hold one twice. A missing product ends this helper, not the
    // test that called it.
    void expectLevelWithTheShop() {
        const std::optional<data::Product> here = product();
        ASSERT_TRUE(here);
        EXPECT_EQ(here->price, shopProduct().price);
        EXPECT_EQ(here->stock, shopProduct().stock);
        double ledger = 0;
        for (const data::StockMovement& m : data::stockMovementsOfProduct(data::database(), here->id).findAll())
            ledger += m.quantityChange;
        EXPECT_EQ(ledger, here->stock);
    }
    QString lastSyncOfLastPull() {
        return QJsonDocument::fromJson(QByteArray::fromStdString(fake.lastPullBody()))
            .object()
            .value("last_sync")
            .toString();
    }

    // Members are destroyed from the last to the first, so the engine, declared at the end, goes
    // before the notes, the scheduler and the fake cloud it uses.
    FakeCloudServer fake;
    std::unique_ptr<store::Database> shop;
    state::FakeScheduler scheduler;
    std::unique_ptr<state::ChangeNotes> notes;
    SyncServiceDeps deps;
    std::unique_ptr<SyncService> service;
};

app::PermissionTest allowAll() {
    return [](const QString&) { return true; };
}

// The backup holds price 100 and stock 10, and the shop then moves to 150 and 7. The terminal's
// cursor is past both changes by the time of the restore, so with that cursor kept the restored
// row would stay at 100 and 10.
TEST_F(ReplacedDatabase, ARestoredTerminalPullsWhatChangedSinceTheBackup) {
    shopNewProduct(100, 10);
    cycle();
    ASSERT_TRUE(product());
    data::database().backupTo(file("copia.bkdb"));

    shopReprices(150);
    shopSells(3);
    cycle();
    expectLevelWithTheShop();
    // Without this, the check after the replacement that the cursor is gone would also pass if
    // none had ever been stored.
    ASSERT_TRUE(prefs::Preferences::instance().contains(kLastServerTimestampKey));

    // The copy is prepared while the engine still runs; only the replacement itself needs the
    // engine stopped.
    const QString prepared = await(settings::prepareRestore(file("copia.bkdb"), allowAll()));
    EXPECT_TRUE(await(app::stopSyncEngine()));
    EXPECT_FALSE(service->isStarted());
    settings::replaceDatabaseFile(prepared, allowAll());
    EXPECT_FALSE(prefs::Preferences::instance().contains(kLastServerTimestampKey));
    EXPECT_FALSE(prefs::Preferences::instance().contains(kPullProgressKey));

    // The next start opens the restored file, as it was at the backup.
    service.reset();
    data::DatabaseService::instance().openDatabase(dir());
    // Checked before the engine starts, so that 150 and 7 further down can only have come from the
    // pull.
    EXPECT_EQ(product()->price, 100);
    EXPECT_EQ(product()->stock, 10);
    startEngine();
    EXPECT_EQ(lastSyncOfLastPull(), kPullFromTheStart);
    expectLevelWithTheShop();
    EXPECT_EQ(product()->price, 150);
    EXPECT_EQ(product()->stock, 7);
}

// The work this terminal did and pushed after the backup was taken is no
// longer in the restored file: it comes back from the cloud like the shop's.
TEST_F(ReplacedDatabase, ARestoredTerminalGetsBackItsOwnWorkAfterTheBackup) {
    // The service hands every terminal all rows, its own included.
    fake.pullEchoOwnRows();
    shopNewProduct(100, 10);
    cycle();
    ASSERT_TRUE(product());
    data::database().backupTo(file("copia.bkdb"));

    // The quantity is signed: a sale is negative, a purchase positive, and the stock moves by the
    // same amount as the ledger.
    const auto moveHere = [&](double quantity, const QString& reason) {
        data::database().write([&] {
            data::Product p = *product();
            p.stock += quantity;
            inventory::recordStockMovement(data::database(), quantity, reason, p);
        });
    };
    moveHere(-3, QStringLiteral("Venta"));
    moveHere(24, QStringLiteral("Compra"));
    // And a sale on account to a client of this terminal.
    data::Client client;
    client.name = QStringLiteral("Ana");
    client.documentNumber = QStringLiteral("27111222");
    client.syncId = newId();
    client.balance = 700;
    data::Sale onAccount;
    onAccount.syncId = newId();
    onAccount.date = SystemClock::instance().now();
    onAccount.paymentMethod = QStringLiteral("Cuenta Corriente");
    onAccount.total = 700;
    onAccount.clientDocument = client.documentNumber;
    // The client is put first because its id is assigned by the put, and the sale needs that id.
    data::database().write([&] {
        data::clients(data::database()).put(client);
        onAccount.clientId = client.id;
        data::sales(data::database()).put(onAccount);
    });
    cycle();
    shopSells(2);
    cycle();
    // 10 - 3 + 24 - 2 = 29. The number is written out because the shop, which never pulls, reads 8
    // in its own row.
    ASSERT_EQ(product()->stock, 29);

    const QString prepared = await(settings::prepareRestore(file("copia.bkdb"), allowAll()));
    EXPECT_TRUE(await(app::stopSyncEngine()));
    settings::replaceDatabaseFile(prepared, allowAll());
    service.reset();
    data::DatabaseService::instance().openDatabase(dir());
    EXPECT_EQ(product()->stock, 10);
    startEngine();
    EXPECT_EQ(product()->stock, 29);
    double ledger = 0;
    for (const data::StockMovement& m : data::stockMovementsOfProduct(data::database(), product()->id).findAll())
        ledger += m.quantityChange;
    EXPECT_EQ(ledger, 29);
    const auto sale = data::saleWithSyncId(data::sales(data::database()).query(), *onAccount.syncId).findFirst();
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->total, 700);
    const auto debtor = data::clientWithDocumentNumber(data::clients(data::database()).query(), "27111222").findFirst();
    ASSERT_TRUE(debtor);
    // The 700 must come back once: 1400 would mean the sale was added to a balance that already
    // included it.
    EXPECT_EQ(debtor->balance, 700);
    // Later cycles keep it so.
    cycle();
    cycle();
    // The service goes on echoing this terminal's rows, so a movement applied again would show
    // here: the purchase counted twice would give 53.
    EXPECT_EQ(product()->stock, 29);
    EXPECT_EQ(data::clientWithDocumentNumber(data::clients(data::database()).query(), "27111222").findFirst()->balance,
              700);
}

// The same for a product sold by variants: each variant's stock comes back.
TEST_F(ReplacedDatabase, ARestoredTerminalGetsBackItsVariantsStock) {
    fake.pullEchoOwnRows();
    data::Product p;
    p.syncId = newId();
    p.barcode = kBarcode;
    p.name = QStringLiteral("Mochila escolar");
    p.companyId = data::kCompanyId;
    p.price = 100;
    p.hasVariants = true;
    p.variants = std::vector<data::ProductVariant>(2);
    (*p.variants)[0].name = QStringLiteral("Roja");
    (*p.variants)[0].sku = QStringLiteral("MOC-R");
    (*p.variants)[0].stock = 6;
    (*p.variants)[1].name = QStringLiteral("Azul");
    (*p.variants)[1].sku = QStringLiteral("MOC-A");
    (*p.variants)[1].stock = 4;
    // The row is put directly, so the product's stock is set by hand to the sum of its variants, 6
    // + 4.
    p.stock = 10;
    p.lastUpdated = SystemClock::instance().now();
    shop->write([&] { data::products(*shop).put(p); });
    shopPush();
    cycle();
    ASSERT_TRUE(product());
    ASSERT_TRUE(product()->variants && product()->variants->size() == 2u);
    data::database().backupTo(file("copia.bkdb"));

    // Moves one variant and sums them all again for the product: MOC-R by -2 leaves 4 + 4 = 8,
    // then MOC-A by 5 leaves 4 + 9 = 13. The sku travels with the movement, which otherwise would
    // not say whose units moved.
    const auto moveVariant = [&](const QString& sku, double quantity) {
        data::database().write([&] {
            data::Product here = *product();
            double sum = 0;
            for (data::ProductVariant& v : *here.variants) {
                if (v.sku == sku) v.stock += quantity;
                sum += v.stock;
            }
            here.stock = sum;
            inventory::recordStockMovement(data::database(), quantity, QStringLiteral("Venta"), here,
                                           {.originSaleSyncId = std::nullopt, .variantSku = sku});
        });
    };
    moveVariant(QStringLiteral("MOC-R"), -2);
    moveVariant(QStringLiteral("MOC-A"), 5);
    cycle();
    const auto stocks = [&] {
        std::map<QString, double> out;
        // Kept in a variable because a loop over the variants of a temporary would read them after
        // the temporary is gone.
        const data::Product held = *product();
        for (const data::ProductVariant& v : *held.variants) out[v.sku] = v.stock;
        return out;
    };
    const std::map<QString, double> before = stocks();
    ASSERT_EQ(before, (std::map<QString, double>{{"MOC-A", 9}, {"MOC-R", 4}}));

    const QString prepared = await(settings::prepareRestore(file("copia.bkdb"), allowAll()));
    EXPECT_TRUE(await(app::stopSyncEngine()));
    settings::replaceDatabaseFile(prepared, allowAll());
    service.reset();
    data::DatabaseService::instance().openDatabase(dir());
    startEngine();
    // The start has already brought a cycle; one more shows that the variants' stocks stay put
    // when it is repeated.
    cycle();
    EXPECT_EQ(stocks(), before);
    EXPECT_EQ(product()->stock, 13);
}

TEST_F(ReplacedDatabase, AFactoryResetIsFollowedByAFullPull) {
    data::User admin;
    admin.name = QStringLiteral("Ana");
    admin.email = QStringLiteral("ana@kiosco.com");
    admin.password = app::hashPassword(QStringLiteral("clave-ana"));
    admin.pinCode = app::hashPassword(QStringLiteral("1234"));
    admin.role = QStringLiteral("ADMIN");
    admin.isActive = true;
    // The reset is asked for by a stored user with a password, so there has to be one.
    data::database().write([&] { data::users(data::database()).put(admin); });

    shopNewProduct(100, 10);
    cycle();
    shopSells(3);
    cycle();
    expectLevelWithTheShop();
    // Sold after this terminal's last pull.
    shopSells(3);

    // Unlike a restore, the same engine object goes through the reset and is running again when it
    // returns; the test does not restart it.
    EXPECT_TRUE(await(settings::factoryReset(data::database(), admin.id, QStringLiteral("clave-ana"))));
    EXPECT_EQ(data::users(data::database()).count(), 0u);
    // The engine runs again, and its next cycle pulls from the start.
    EXPECT_TRUE(service->isStarted());
    settle();
    EXPECT_EQ(lastSyncOfLastPull(), kPullFromTheStart);
    expectLevelWithTheShop();
    // 10 - 3 - 3 = 4: the second sale was never pulled before the reset, the first one was, and
    // both have to arrive.
    EXPECT_EQ(product()->stock, 4);
}

// A restore waits for the cycle in flight: it would write into the closed
// database and store the cursor of the data being replaced.
TEST_F(ReplacedDatabase, StoppingWaitsForTheCycleInFlight) {
    // An unsent local product gives the cycle something to push, and so a request whose reply can
    // be held.
    data::database().write([&] {
        data::Product p;
        p.barcode = QStringLiteral("779-local");
        p.name = QStringLiteral("Mate");
        p.companyId = data::kCompanyId;
        data::products(data::database()).put(p);
    });
    fake.holdReplies();
    service->requestSync(QStringLiteral("producto"), true);
    // One held reply proves that the cycle is waiting on the network when the stop is asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.heldCount() == 1; }, 20000));

    bool stopped = false;
    // The lambda stays in a variable for as long as the coroutine runs: its captures live in the
    // lambda object, not in the coroutine, which reads them again after the wait.
    auto stopping = [&]() -> QCoro::Task<void> {
        auto task = app::stopSyncEngine();
        EXPECT_TRUE(co_await task);
        stopped = true;
    };
    auto running = stopping();
    QCoreApplication::processEvents();
    // Stopping has two steps: the engine counts as not started at once, but the task completes
    // only when the running cycle has ended.
    EXPECT_FALSE(service->isStarted());
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(service->isCycleRunning());

    fake.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped; }, 20000));
    EXPECT_FALSE(service->isCycleRunning());
    // Stopped: no follow-up, no retry.
    service->requestSync(QStringLiteral("producto"), true);
    EXPECT_FALSE(service->isCycleRunning());
}

}  // namespace
