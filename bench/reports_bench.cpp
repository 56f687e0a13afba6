// Report analytics and the report PDF.
//
// computeReportAnalytics for "thisYear" and its previous period over a store
// of 100,000 and of 300,000 sales of 3 lines in the year (half as many the
// year before), each line with its "Venta" stock movement and one "Merma:"
// movement every 50 sales, 20,000 products and 5,000 purchase orders. Goal,
// with the walk on 4 worker threads: under 500 ms at 100,000 and 1.5 s at
// 300,000, adding under 200 MB of resident memory at its peak
// (peak_growth_mib), computed on a worker thread while the event loop keeps
// turning (its longest stall is ui_stall_ms, goal under 16 ms). Every figure
// of each run must be, to its last bit, what a walk on one thread gives;
// a run that differs stops the benchmark with an error. The "Ranking de
// Productos" PDF of 10,000 rows: under 3 s.
//
//   cmake --build build/rel --target reports_bench && build/rel/bench/reports_bench

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <map>

#include "bench/probes.h"
#include "data/product.h"
#include "data/purchase_order.h"
#include "data/records.h"
#include "data/sale.h"
#include "data/stock_movement.h"
#include "reports/report_pdf.h"
#include "reports/report_service.h"
#include "tests/support/analytics_figures.h"

using namespace bk;
using namespace bk::reports;

namespace {

constexpr int kProducts = 20'000;
constexpr int kPurchases = 5'000;
constexpr int kSalesPerWaste = 50;

const Instant kNow = Instant::fromLocal(2026, 12, 15, 18, 0);
const ReportPeriod kYear = ReportPeriod::quick(AnalyticsPeriod::thisYear);

struct Seeded {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;
    FakeClock clock{kNow};

    explicit Seeded(int count) {
        db = data::openDatabase(dir.path());
        const Instant yearStart = Instant::fromLocal(2026, 1, 1);
        const int64_t span = kNow.micros - yearStart.micros;
        std::vector<data::Product> products(kProducts);
        for (int i = 0; i < kProducts; ++i) {
            data::Product& p = products[i];
            p.name = QStringLiteral("Producto %1").arg(i);
            p.barcode = QStringLiteral("779%1").arg(i, 10, 10, QLatin1Char('0'));
            p.companyId = data::kCompanyId;
            p.price = 100 + i % 900;
            p.stock = 50;
            if (i % 10 != 0) p.costPrice = 60 + i % 500;
            p.category = QStringLiteral("Categoría %1").arg(i % 40);
        }
        db->write([&] { data::products(*db).putAll(products); });

        auto makeSales = [&](int count, Instant from, int64_t length, int seed) {
            std::vector<data::Sale> sales(count);
            for (int i = 0; i < count; ++i) {
                data::Sale& s = sales[i];
                s.date = Instant(from.micros + (length / count) * i);
                s.paymentMethod = i % 3 == 0 ? QStringLiteral("Efectivo") : QStringLiteral("Tarjeta Débito");
                s.isFiscal = i % 2 == 0;
                if (s.isFiscal) s.invoiceLetter = QStringLiteral("B");
                if (i % 7 == 0) s.clientId = (i + seed) % 3000;
                s.sellerId = i % 5;
                double total = 0;
                for (int l = 0; l < 3; ++l) {
                    data::SaleItem item;
                    item.productId = products[(i * 3 + l + seed) % kProducts].id;
                    item.productName = products[(i * 3 + l + seed) % kProducts].name;
                    item.quantity = 1 + l;
                    item.subtotal = (100.0 + l) * (1 + l);
                    item.vatRate = l == 2 ? 10.5 : 21;
                    total += *item.subtotal;
                    s.items.push_back(item);
                }
                s.total = i % 50 == 0 ? -total : total;
            }
            db->write([&] { data::sales(*db).putAll(sales); });
        };
        makeSales(count, yearStart, span, 0);
        makeSales(count / 2, Instant(yearStart.micros - span), span, 1);

        // A "Venta" movement per line of the year's sales, and some waste.
        std::vector<data::StockMovement> movements;
        movements.reserve(size_t(count) * 3 + count / kSalesPerWaste);
        for (int i = 0; i < count; ++i) {
            const Instant when(yearStart.micros + (span / count) * i);
            for (int l = 0; l < 3; ++l) {
                data::StockMovement m;
                m.date = when;
                m.productId = products[(i * 3 + l) % kProducts].id;
                m.productName = products[(i * 3 + l) % kProducts].name;
                m.quantityChange = -(1 + l);
                m.description = QStringLiteral("Venta");
                movements.push_back(std::move(m));
            }
            if (i % kSalesPerWaste == 0) {
                data::StockMovement m;
                m.date = when;
                m.productId = products[i % kProducts].id;
                m.productName = products[i % kProducts].name;
                m.quantityChange = -1;
                m.description = QStringLiteral("Merma: vencido");
                movements.push_back(std::move(m));
            }
        }
        db->write([&] { data::stockMovements(*db).putAll(movements); });

        std::vector<data::PurchaseOrder> orders(kPurchases);
        for (int i = 0; i < kPurchases; ++i) {
            data::PurchaseOrder& o = orders[i];
            o.date = Instant(yearStart.micros + (span / kPurchases) * i);
            o.supplierId = i % 200;
            o.supplierName = QStringLiteral("Proveedor %1").arg(i % 200);
            o.total = 1000 + i;
            o.paymentMethod = QStringLiteral("Contado");
        }
        db->write([&] { data::purchaseOrders(*db).putAll(orders); });
    }
};

// A year of `state.range(0)` sales, seeded on first use and kept.
Seeded& store(const benchmark::State& state) {
    static std::map<int, std::unique_ptr<Seeded>> stores;
    auto& slot = stores[int(state.range(0))];
    if (!slot) slot = std::make_unique<Seeded>(int(state.range(0)));
    return *slot;
}

void BM_AnalyticsThisYear(benchmark::State& state) {
    Seeded& s = store(state);
    const QString oneThread = test::analyticsFigures(computeAnalytics(*s.db, kYear, std::nullopt, s.clock, 1));
    double peak = 0;
    for (auto _ : state) {
        const bench::PeakGrowth growth;
        ReportAnalytics a = computeAnalytics(*s.db, kYear, std::nullopt, s.clock);
        bk::bench::keep(a.revenue);
        peak = std::max(peak, growth.mib());
        state.PauseTiming();
        const bool same = test::analyticsFigures(a) == oneThread;
        state.ResumeTiming();
        if (!same) {
            state.SkipWithError("the figures differ from a walk on one thread");
            break;
        }
    }
    state.counters["peak_growth_mib"] = peak;
}
BENCHMARK(BM_AnalyticsThisYear)->Arg(100'000)->Arg(300'000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The service's asynchronous call, awaited on the event loop.
void BM_AnalyticsOffTheUiThread(benchmark::State& state) {
    Seeded& s = store(state);
    ReportService service(*s.db, s.clock);
    double stall = 0;
    for (auto _ : state) {
        const bench::StallProbe probe;
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            auto computing = service.computeReportAnalytics(kYear, std::nullopt);
            ReportAnalytics a = co_await computing;
            bk::bench::keep(a.revenue);
            done = true;
        };
        auto task = run();
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        stall = std::max(stall, probe.worstMs());
    }
    state.counters["ui_stall_ms"] = stall;
}
BENCHMARK(BM_AnalyticsOffTheUiThread)->Arg(100'000)->Arg(300'000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ProductRankingPdf(benchmark::State& state) {
    ReportAnalytics a;
    for (int i = 1; i <= 10'000; ++i)
        a.productRanking.push_back({i, i, QStringLiteral("Producto de almacén número %1").arg(i), 1.5 * (i % 7), 1234.5,
                                    234.5, 19.0, true});
    int64_t bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = pdf::toPdf(
            buildReportPdf(QStringLiteral("Ranking de Productos"), QDate(2026, 12, 15), QStringLiteral("1/1/2026 al 15/12/2026"), a));
        bytes = pdf.size();
    }
    state.counters["pdf_kb"] = double(bytes) / 1024;
}
BENCHMARK(BM_ProductRankingPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts need the GUI application
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
