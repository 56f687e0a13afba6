// Committing a 5-line sale at the counter on a store that already holds 0,
// 100,000 or 300,000 sales of this counter (durable settings: WAL,
// synchronous=FULL): its receipt number is read through an index and its
// high-water mark written to the preferences before the commit, so the
// commit costs the same whatever the history.
//
//   cmake --build build/rel --target receipt_number_bench && build/rel/bench/receipt_number_bench

#include <benchmark/benchmark.h>

#include "bench_main.h"
#include "keep.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <map>

#include "data/records.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "platform/state/scheduler.h"
#include "sales/service/sales_service.h"
#include "sync/terminal.h"

using namespace bk;
using namespace bk::sales;

namespace {

// Seeds a store with a chosen number of past sales, then times committing one more through
// SalesService and, separately, reading the counter's highest sequence. Shop holds the store,
// preferences, products and service for one history size, and shopWith keeps each Shop for reuse
// across runs. The seeded sales, the terminal identity and the lookup all use counter 1, so they
// must be changed together.
const QString kTerminal = QStringLiteral("WIN-BE9C-0000-0001");

// Member order matters: notes is built on scheduler, and the service uses db and notes, so it is
// declared last and destroyed first. The folder is declared first and removed after the database
// is closed.
struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<prefs::Preferences> preferences;
    std::vector<data::Product> products;
    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
    std::shared_ptr<SalesService> service;

    // A relative template puts the folder in the current directory instead of the system's
    // temporary one, so the durable writes go to the disk the benchmark is started from.
    explicit Shop(int history) : dir(QStringLiteral("receipt_number_bench-XXXXXX")) {
        db = data::openDatabase(dir.path());
        preferences = std::make_unique<prefs::Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        db->write([&] {
            for (int i = 0; i < 5; ++i) {
                data::Product p;
                p.name = QStringLiteral("Producto %1").arg(i + 1);
                p.barcode = QStringLiteral("779%1").arg(i + 1, 8, 10, QLatin1Char('0'));
                p.companyId = QStringLiteral("VERAVER_I");
                p.price = 100 + 7 * i;
                // Large enough that selling two units per iteration never uses it up.
                p.stock = 1e9;
                p.vatRate = 21;
                p.syncId = newId();
                data::products(*db).put(p);
                // Kept after put, because the sales below read the product id from this copy.
                products.push_back(p);
            }
        });
        // A year of this counter's sales, in slices.
        const Instant start = SystemClock::instance().now();
        // The inner loop advances done, so each pass is one transaction of up to 20,000 sales:
        // 300,000 take 15, and a history of 0 writes none.
        for (int done = 0; done < history;) {
            db->write([&] {
                for (int i = 0; i < 20'000 && done < history; ++i, ++done) {
                    data::Sale s;
                    // Sales lie one minute (60,000,000 µs) apart, oldest first, the last one a
                    // minute before start. 300,000 of them span about 208 days. The cast keeps the
                    // product in 64 bits, which int would overflow.
                    s.date = Instant{start.micros - int64_t(history - done) * 60'000'000};
                    s.total = 100;
                    s.paymentMethod = QStringLiteral("Efectivo");
                    s.invoiceLetter = QStringLiteral("X");
                    s.syncId = newId();
                    s.terminalId = kTerminal;
                    s.counterNumber = 1;
                    // Numbers run from 1 to history without gaps, so the highest one equals the
                    // history size.
                    s.counterSequence = done + 1;
                    data::SaleItem line;
                    line.productId = products[size_t(done % 5)].id;
                    line.quantity = 1;
                    line.unitPrice = 100;
                    line.subtotal = 100;
                    line.syncId = newId();
                    s.items.push_back(line);
                    data::sales(*db).put(s);
                }
            });
        }
        // Moves the seeded pages out of the write-ahead log, so the timed commits don't start
        // behind it.
        db->checkpoint();
        SalesServiceEnvironment env;
        env.notes = &notes;
        // The first callback answers true to whatever it is asked and the second gives no user.
        service = std::make_shared<SalesService>([](const QString&) { return true; },
                                                 [] { return std::optional<data::User>(); }, *db,
                                                 invoicing::ArcaService(), env);
    }

    // Two units of each of the five products at 100, 107, 114, 121 and 128, so the line amounts
    // add up to 1,140.
    SaleRequest request() const {
        SaleRequest r;
        for (const data::Product& p : products) {
            CartLine l;
            l.product = p;
            l.quantity = 2;
            l.unitPrice = p.price;
            r.lines.push_back(l);
        }
        r.receiptType = kInternalReceiptType;
        r.paymentMethod = QStringLiteral("Efectivo");
        r.total = cartTotal(r.lines, 0);
        return r;
    }
};

// The library may call a benchmark function several times while it settles on an iteration count,
// so a Shop is seeded on first use and kept. Sales committed by earlier runs stay in it: history
// is the number seeded, not the number held later.
Shop& shopWith(int history) {
    static std::map<int, std::unique_ptr<Shop>> shops;
    auto& shop = shops[history];
    if (!shop) shop = std::make_unique<Shop>(history);
    return *shop;
}

// Second argument 0: the number from the store alone, without the
// high-water mark in the preferences (what that durable write costs).
void BM_CommitFiveLineSale(benchmark::State& state) {
    Shop& shop = shopWith(int(state.range(0)));
    prefs::Preferences* kept = state.range(1) ? shop.preferences.get() : nullptr;
    // Set on every call, because runs with and without the preferences share the same Shop. The
    // lambda holds a plain pointer, which stays valid as the Shop outlives the run.
    shop.service->setTerminal([kept] { return sync::TerminalIdentity{kTerminal, 1, kept}; });
    const SaleRequest request = shop.request();
    // The template every iteration copies; it carries no counter sequence, and its items mirror
    // the request's lines.
    data::Sale built;
    built.date = SystemClock::instance().now();
    built.total = request.total;
    built.paymentMethod = request.paymentMethod;
    built.invoiceLetter = QStringLiteral("X");
    for (const CartLine& l : request.lines) {
        data::SaleItem item;
        item.productId = l.product.id;
        item.quantity = l.quantity;
        item.unitPrice = l.unitPrice;
        item.subtotal = l.quantity * l.unitPrice;
        item.syncId = newId();
        built.items.push_back(item);
    }
    for (auto _ : state) {
        // Copying the sale and making its new id are kept out of the figure. Each sale needs its
        // own id to count as a separate one.
        state.PauseTiming();
        data::Sale sale = built;
        sale.syncId = newId();
        state.ResumeTiming();
        bk::bench::keep(shop.service->commitSale(sale, request));
    }
}
// Three history sizes by two settings, six runs; the second argument picks whether the preferences
// are passed.
BENCHMARK(BM_CommitFiveLineSale)
    ->ArgsProduct({{0, 100'000, 300'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// The lookup alone.
void BM_NextReceiptNumber(benchmark::State& state) {
    Shop& shop = shopWith(int(state.range(0)));
    // Asks for counter 1, the one all seeded sales belong to.
    for (auto _ : state) bk::bench::keep(data::highestCounterSequence(*shop.db, 1));
}
BENCHMARK(BM_NextReceiptNumber)->Arg(0)->Arg(100'000)->Arg(300'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BK_BENCHMARK_MAIN(QCoreApplication)
