// The pull's local work on a shop of real size: 20,000 products, 10,000
// clients and 100,000 sales. One page of 500 rows (products, clients, sales
// and vouchers, all newer than the stored records) is applied in its one
// transaction; the deferred step applies 3,000 sale lines and 8,000 stock
// movements in slices; the pending count runs its thirteen counting queries.

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "bench/bench_main.h"
#include "data/client.h"
#include "data/product.h"
#include "data/records.h"
#include "data/sale.h"
#include "data/voucher.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "platform/state/change_notes.h"
#include "platform/state/scheduler.h"
#include "sync/sync_pull.h"
#include "sync/sync_service.h"
#include "sync/wire_json.h"

using namespace bk;

namespace {

// Keeps every stored record in memory next to the database, so the benchmarks can name existing
// sync ids in their pages without querying. dir is declared before db so that it is destroyed
// after it.
struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;
    std::vector<data::Product> products;
    std::vector<data::Client> clients;
    std::vector<data::Sale> sales;
    std::vector<data::Voucher> vouchers;
};

// Builds the shop once, on first use, and shares it among the three benchmarks. Changes made by
// one stay in the store for those that run after it.
Shop& shop() {
    static std::unique_ptr<Shop> s = [] {
        auto shop = std::make_unique<Shop>();
        shop->db = data::openDatabase(shop->dir.path());
        store::Database& db = *shop->db;
        // A fixed base date. The stamps of the pulled rows start in June of the same year, so they
        // are later than the lastUpdated given to every record here.
        const Instant day = Instant::fromLocal(2025, 1, 1, 9);
        // One transaction for the whole shop. Products go in before the sales are built, because
        // each sale line copies the id of a stored product.
        db.write([&] {
            shop->products.resize(20'000);
            for (int i = 0; i < 20'000; ++i) {
                data::Product& p = shop->products[size_t(i)];
                p.barcode = QStringLiteral("779%1").arg(i, 8, 10, QLatin1Char('0'));
                p.name = QStringLiteral("Producto de prueba %1").arg(i);
                p.companyId = data::kCompanyId;
                p.price = 100 + i % 900;
                p.stock = 100;
                p.syncId = newId();
                // Every tenth product is left unsynced, 2,000 in all, which gives the pending
                // count something to find.
                p.isSynced = i % 10 != 0;
                p.lastUpdated = day;
            }
            data::products(db).putAll(shop->products);
            shop->clients.resize(10'000);
            for (int i = 0; i < 10'000; ++i) {
                data::Client& c = shop->clients[size_t(i)];
                c.name = QStringLiteral("Cliente %1").arg(i);
                c.documentNumber = QString::number(20'000'000 + i);
                c.accountType = QStringLiteral("Consumidor Final");
                c.defaultInvoiceType = QStringLiteral("Factura B");
                c.syncId = newId();
                c.isSynced = true;
                c.lastUpdated = day;
            }
            data::clients(db).putAll(shop->clients);
            shop->sales.resize(100'000);
            for (int i = 0; i < 100'000; ++i) {
                data::Sale& s = shop->sales[size_t(i)];
                // Sales are five minutes apart, so 100,000 of them cover about 347 days.
                s.date = day.plusSeconds(i * 300);
                s.paymentMethod = QStringLiteral("Efectivo");
                s.total = 200;
                s.syncId = newId();
                s.isSynced = true;
                s.lastUpdated = day;
                s.items.resize(2);
                // Two lines of 100 each make up the sale's total of 200. Both name the same
                // product, and since the index wraps at 20,000 each product appears in five sales.
                for (auto& line : s.items) {
                    line.productId = shop->products[size_t(i % 20'000)].id;
                    line.productName = shop->products[size_t(i % 20'000)].name;
                    line.quantity = 1;
                    line.unitPrice = 100;
                    line.subtotal = 100;
                    // BM_DeferredLinesAndMovements addresses a line by this id, so it must be kept
                    // in the copy held by the shop.
                    line.syncId = newId();
                    line.lastUpdated = day;
                }
            }
            data::sales(db).putAll(shop->sales);
            shop->vouchers.resize(2'000);
            for (int i = 0; i < 2'000; ++i) {
                data::Voucher& v = shop->vouchers[size_t(i)];
                v.code = QStringLiteral("VALE-%1").arg(i);
                v.amount = v.remainingAmount = 500;
                v.issueDate = day;
                v.expiryDate = day.plusDays(30);
                v.syncId = newId();
                v.isSynced = true;
                v.lastUpdated = day;
            }
            data::vouchers(db).putAll(shop->vouchers);
        });
        return shop;
    }();
    return *s;
}

// Shared by both pull benchmarks and raised only by stamp. It sets the time of the pulled rows and
// also which slice of the shop they touch.
int g_round = 0;

// Each call gives a time one second later than the one before. Rows pulled again for the same
// record are therefore newer than what an earlier round applied.
QString stamp() { return sync::isoDateTimeText(Instant::fromLocal(2025, 6, 1).plusSeconds(++g_round)); }

void BM_ApplyPageOf500(benchmark::State& state) {
    Shop& s = shop();
    sync::SyncPullApplier applier(*s.db, QStringLiteral("http://127.0.0.1:1/api"), QStringLiteral("WIN-BENCH"),
                                  QStringLiteral("LIC-BENCH"));
    for (auto _ : state) {
        state.PauseTiming();
        // Must come before the rows are built: it advances g_round, which the indexes below use.
        const QString updated = stamp();
        QJsonArray products, clients, sales, vouchers;
        for (int i = 0; i < 125; ++i) {
            // Each round moves on by 125 records: round 1 takes products 125 to 249, round 2 takes
            // 250 to 374. The remainder wraps the slice at the end of the list, which for the
            // 2,000 vouchers happens after 16 rounds; reused vouchers still get a newer stamp.
            const auto& p = s.products[size_t((g_round * 125 + i) % 20'000)];
            products.append(QJsonObject{{"local_id", *p.syncId}, {"barcode", p.barcode}, {"name", p.name},
                                        {"sale_price", 150.0}, {"updated_at", updated}, {"is_deleted", 0}});
            const auto& c = s.clients[size_t((g_round * 125 + i) % 10'000)];
            clients.append(QJsonObject{{"local_id", *c.syncId}, {"document_number", c.documentNumber},
                                       {"name", c.name}, {"phone", "351"}, {"updated_at", updated}});
            const auto& sale = s.sales[size_t((g_round * 125 + i) % 100'000)];
            // The sale names its client by document number, using the client sent at the same
            // position in this page.
            sales.append(QJsonObject{{"local_id", *sale.syncId}, {"sale_date", sync::isoDateTimeText(sale.date)},
                                     {"total_amount", 200.0}, {"payment_method", "Efectivo"},
                                     {"client_document", c.documentNumber}, {"updated_at", updated}});
            const auto& v = s.vouchers[size_t((g_round * 125 + i) % 2'000)];
            vouchers.append(QJsonObject{{"local_id", *v.syncId}, {"code", v.code}, {"amount", 500.0},
                                        {"updated_at", updated}});
        }
        const QJsonObject page{{"products", products}, {"clients", clients}, {"sales", sales}, {"vouchers", vouchers}};
        // A fresh state for every page, so that the counts of one iteration do not add to those of
        // the next.
        sync::PullState pull;
        state.ResumeTiming();
        applier.applyPulledPage(page, pull);
        bk::bench::keep(pull.appliedCounts);
    }
}
BENCHMARK(BM_ApplyPageOf500)->Unit(benchmark::kMillisecond)->Iterations(20);

// The deferred step of a big pull (3,000 sale lines and 8,000 movements) as
// the cycle runs it on the UI thread: its whole time, and the longest
// stretch the event loop went without a turn meanwhile.
void BM_DeferredLinesAndMovements(benchmark::State& state) {
    Shop& s = shop();
    // The worst stretch over all iterations; longest, below, covers a single one.
    double longestMs = 0;
    sync::SyncPullApplier applier(*s.db, QStringLiteral("http://127.0.0.1:1/api"), QStringLiteral("WIN-BENCH"),
                                  QStringLiteral("LIC-BENCH"));
    for (auto _ : state) {
        state.PauseTiming();
        const QString updated = stamp();
        sync::PullState pull;
        for (int i = 0; i < 3'000; ++i) {
            const auto& sale = s.sales[size_t((g_round * 3'000 + i) % 100'000)];
            // Changes the first line of an existing sale, from the stored quantity of 1 to 2. Both
            // ids must belong to the same sale, so they are taken from one record.
            pull.saleItems.push_back(QJsonObject{{"local_id", *sale.items[0].syncId}, {"sale_local_id", *sale.syncId},
                                                 {"quantity", 2.0}, {"updated_at", updated}});
        }
        for (int i = 0; i < 8'000; ++i) {
            const auto& p = s.products[size_t((g_round * 8'000 + i) % 20'000)];
            // A new id makes every movement one the store has not seen, and the source machine
            // differs from the one the applier was given, so the rows read as sales made
            // elsewhere.
            pull.stockMovements.push_back(QJsonObject{{"local_id", newId()}, {"product_sync_id", *p.syncId},
                                                      {"quantity_change", -1.0}, {"source_machine_id", "WIN-OTRA"},
                                                      {"updated_at", updated}});
        }
        state.ResumeTiming();
        QElapsedTimer sinceTurn;
        double longest = 0;
        QTimer probe;
        // A timer with interval 0 fires on each turn of the event loop once pending events are
        // handled. The time between two firings is thus how long the loop was kept from turning.
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // Nanoseconds are divided by 1e6 to give milliseconds with a fraction; 2,500,000 ns is
            // 2.5 ms. The restart begins the next stretch.
            longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
            sinceTurn.restart();
        });
        sinceTurn.start();
        probe.start();
        // waitFor runs an event loop until the coroutine finishes, which is what allows the probe
        // to fire between slices.
        QCoro::waitFor(applier.applyDeferred(pull, nullptr));
        // Counts the stretch after the last firing too. Otherwise a long final slice, or a run in
        // which the probe never fired, would go unseen.
        longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
        probe.stop();
        longestMs = std::max(longestMs, longest);
    }
    state.counters["longest_stall_ms"] = longestMs;
}
BENCHMARK(BM_DeferredLinesAndMovements)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CountPendingChanges(benchmark::State& state) {
    Shop& s = shop();
    // The settings file sits in the shop's temporary directory, so it is removed with it and the
    // user's own settings are not touched.
    prefs::Preferences preferences(s.dir.filePath(QStringLiteral("prefs.ini")));
    state::FakeScheduler scheduler;
    state::ChangeNotes notes(scheduler);
    // Holds plain pointers to preferences, scheduler and notes. They are declared before the
    // service, so they are destroyed after it.
    sync::SyncServiceDeps deps;
    deps.database = [&s]() -> store::Database& { return *s.db; };
    deps.preferences = &preferences;
    deps.scheduler = &scheduler;
    deps.notes = &notes;
    deps.account = [] { return data::CloudAccount{}; };
    deps.machineId = [] { return QStringLiteral("WIN-BENCH"); };
    sync::SyncService service(deps);
    for (auto _ : state) {
        service.countPendingChanges();
        // The count is read back from the service's status, as countPendingChanges is called here
        // for its effect on that.
        bk::bench::keep(service.status().pendingCount);
    }
}
BENCHMARK(BM_CountPendingChanges)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// A QCoreApplication is enough: nothing is drawn, but QTimer and waitFor need an event loop.
BK_BENCHMARK_MAIN(QCoreApplication)
