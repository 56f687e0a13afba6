// Storing a 100-line sale on the store's durable settings (WAL journal,
// synchronous=FULL, so each commit waits for the disk): the write
// transaction alone (sale, 100 stock changes with their movements, the
// current-account debit and two vouchers), and the whole internal-receipt
// path of createSale (lines, split, commit, change note).
//
//   cmake --build build/release --target sales_bench && build/release/bench/sales_bench

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "data/database_service.h"
#include "data/records.h"
#include "data/voucher.h"
#include "platform/core/ids.h"
#include "platform/state/scheduler.h"
#include "sales/service/sales_service.h"

using namespace bk;
using namespace bk::sales;

namespace {

// Both timings share one fixture, which seeds a temporary database with lineCount products and one
// client and sets a sales service on top. Each iteration pauses the clock to put together a
// request with one cart line per product and to store two new vouchers, so what is timed is the
// service call. One benchmark hands commitSale a copy of a sale built once beforehand, while the
// other starts from the request and goes through createSale. Sales pile up in the same database
// for as long as a Shop lives, and each run of a benchmark function starts with a new one.
constexpr int lineCount = 100;

// Members are destroyed in reverse order: the service goes before the notes it was given a pointer
// to, and the database before the folder that holds its files.
struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;
    std::vector<data::Product> products;
    data::Client client;
    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
    std::shared_ptr<SalesService> service;

    // A relative template puts the folder under the current working directory, not the system's
    // temporary one, so the disk being timed is the one the program is started from.
    Shop() : dir(QStringLiteral("sales_bench-XXXXXX")) {
        db = data::openDatabase(dir.path());
        db->write([&] {
            for (int i = 0; i < lineCount; ++i) {
                data::Product p;
                p.name = QStringLiteral("Producto %1").arg(i + 1);
                p.barcode = QStringLiteral("779%1").arg(i + 1, 8, 10, QLatin1Char('0'));
                p.companyId = QStringLiteral("VERAVER_I");
                p.price = 100 + 7 * i;
                // One sale takes at most 4 units of a product, so the stock stays far above zero
                // over a long run.
                p.stock = 1e9;
                // Mixes both rates in every sale: 20 of the 100 products at 10.5 and 80 at 21.
                p.vatRate = i % 5 == 0 ? 10.5 : 21;
                p.syncId = newId();
                // Products 0, 10, 20 and so on up to 90 get variants, so ten lines of each request
                // carry one.
                if (i % 10 == 0) {
                    p.hasVariants = true;
                    p.variants = std::vector<data::ProductVariant>(3);
                    for (int v = 0; v < 3; ++v) {
                        (*p.variants)[v].name = QStringLiteral("Talle %1").arg(v);
                        (*p.variants)[v].sku = QStringLiteral("SKU-%1-%2").arg(i).arg(v);
                        (*p.variants)[v].stock = 1e8;
                    }
                }
                data::products(*db).put(p);
                products.push_back(p);
            }
            client.name = QStringLiteral("Cliente");
            client.documentNumber = QStringLiteral("30111222");
            client.accountType = QStringLiteral("Consumidor Final");
            client.defaultInvoiceType = QStringLiteral("B");
            data::clients(*db).put(client);
        });
        SalesServiceEnvironment env;
        env.notes = &notes;
        // Both callbacks give fixed answers, true for whatever string is asked and no user, so no
        // user record has to be seeded.
        service = std::make_shared<SalesService>([](const QString&) { return true; },
                                                 [] { return std::optional<data::User>(); }, *db,
                                                 invoicing::ArcaService(), env);
    }

    // Works from the copies kept in memory, so every request is the same whatever earlier sales
    // did to the stored stock. Vouchers are left out; addVouchers puts them in.
    SaleRequest request() {
        SaleRequest r;
        for (int i = 0; i < lineCount; ++i) {
            CartLine l;
            l.product = products[i];
            if (products[i].variants) l.variant = (*products[i].variants)[1];
            // Quantities cycle through 1, 2, 3, 4, which makes 250 units; at 100 + 7 * i each, the
            // lines add up to 112,500 before the discount.
            l.quantity = 1 + i % 4;
            l.unitPrice = products[i].price;
            r.lines.push_back(l);
        }
        r.receiptType = kInternalReceiptType;
        r.paymentMethod = kCurrentAccountMethod;
        r.client = client;
        r.totalDiscount = 123.45;
        // Has to follow the lines and the discount, as it is computed from both.
        r.total = cartTotal(r.lines, r.totalDiscount);
        return r;
    }

    // Two fresh vouchers for the next sale.
    void addVouchers(SaleRequest& r) {
        // Commits a transaction of its own, which is why callers run it with the timing paused.
        db->write([&] {
            for (double amount : {300.0, 500.0}) {
                data::Voucher v;
                v.code = data::newVoucherCode();
                v.amount = v.remainingAmount = amount;
                v.issueDate = SystemClock::instance().now();
                v.expiryDate = data::voucherExpiryDate(v.issueDate);
                data::vouchers(*db).put(v);
                r.voucherCodes << v.code;
            }
        });
        // Written out rather than summed, so it must be kept equal to the amounts in the loop: 300
        // + 500.
        r.vouchersAmount = 800;
    }
};

void BM_CommitSale100Lines(benchmark::State& state) {
    Shop shop;
    data::Sale built = QCoro::waitFor(shop.service->createSale(shop.request()));  // a built sale to store again
    for (auto _ : state) {
        state.PauseTiming();
        SaleRequest r = shop.request();
        shop.addVouchers(r);
        data::Sale sale = built;
        // With the id reset the copy is stored as a new sale instead of over the one createSale
        // stored, and the new syncId keeps two sales from sharing one.
        sale.id = store::autoIncrementId;
        sale.syncId = newId();
        state.ResumeTiming();
        bk::bench::keep(shop.service->commitSale(sale, r));
    }
}
BENCHMARK(BM_CommitSale100Lines)->Unit(benchmark::kMillisecond);

void BM_CreateInternalSale100Lines(benchmark::State& state) {
    Shop shop;
    for (auto _ : state) {
        state.PauseTiming();
        SaleRequest r = shop.request();
        shop.addVouchers(r);
        state.ResumeTiming();
        // waitFor runs the event loop until the task ends, so those turns are part of the measured
        // time.
        bk::bench::keep(QCoro::waitFor(shop.service->createSale(std::move(r))));
    }
}
BENCHMARK(BM_CreateInternalSale100Lines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must exist before the benchmarks run, because QCoro::waitFor needs a Qt event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
