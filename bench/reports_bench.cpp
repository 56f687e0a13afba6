// Report analytics and the report PDF.
//
// computeReportAnalytics for "thisYear" and its previous period over a store
// of 100,000 sales of 3 lines in the year (50,000 more the year before),
// 20,000 products, 50,000 stock movements and 5,000 purchase orders. Goal:
// well under 1 s (aim 500 ms), on a worker thread while a 16 ms timer on the
// event loop keeps firing on time (its worst lateness is reported as
// timer_late_ms). The "Ranking de Productos" PDF of 10,000 rows: under 3 s.
//
//   cmake --build build/release --target reports_bench && build/release/bench/reports_bench

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include "data/product.h"
#include "data/purchase_order.h"
#include "data/records.h"
#include "data/sale.h"
#include "data/stock_movement.h"
#include "reports/report_pdf.h"
#include "reports/report_service.h"

using namespace bk;
using namespace bk::reports;

namespace {

constexpr int kProducts = 20'000;
constexpr int kSales = 100'000;
constexpr int kPreviousSales = 50'000;
constexpr int kMovements = 50'000;
constexpr int kPurchases = 5'000;

const Instant kNow = Instant::fromLocal(2026, 12, 15, 18, 0);
const ReportPeriod kYear = ReportPeriod::quick(AnalyticsPeriod::thisYear);

struct Seeded {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;
    FakeClock clock{kNow};

    Seeded() {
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
        makeSales(kSales, yearStart, span, 0);
        makeSales(kPreviousSales, Instant(yearStart.micros - span), span, 1);

        std::vector<data::StockMovement> movements(kMovements);
        for (int i = 0; i < kMovements; ++i) {
            data::StockMovement& m = movements[i];
            m.date = Instant(yearStart.micros + (span / kMovements) * i);
            m.productId = products[i % kProducts].id;
            m.productName = products[i % kProducts].name;
            m.quantityChange = -1;
            m.description = i % 4 == 0 ? QStringLiteral("Merma: vencido") : QStringLiteral("Venta");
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

Seeded& store() {
    static Seeded seeded;
    return seeded;
}

void BM_AnalyticsThisYear(benchmark::State& state) {
    Seeded& s = store();
    for (auto _ : state) {
        ReportAnalytics a = computeAnalytics(*s.db, kYear, std::nullopt, s.clock);
        benchmark::DoNotOptimize(a.revenue);
    }
}
BENCHMARK(BM_AnalyticsThisYear)->Unit(benchmark::kMillisecond)->Iterations(5);

// The service's asynchronous call, awaited on the event loop while a 16 ms
// timer runs there.
void BM_AnalyticsOffTheUiThread(benchmark::State& state) {
    Seeded& s = store();
    ReportService service(*s.db, s.clock);
    double worstLate = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer since;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(16);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worstLate = std::max(worstLate, double(since.elapsed() - 16));
            since.restart();
        });
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            auto computing = service.computeReportAnalytics(kYear, std::nullopt);
            ReportAnalytics a = co_await computing;
            benchmark::DoNotOptimize(a.revenue);
            done = true;
            loop.quit();
        };
        since.start();
        tick.start();
        auto task = run();
        if (!done) loop.exec();
    }
    state.counters["timer_late_ms"] = worstLate;
}
BENCHMARK(BM_AnalyticsOffTheUiThread)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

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
