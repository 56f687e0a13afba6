// The IVA sales book and the VAT control report.
//
// The book of a year of 100,000 and of 300,000 sales (read, rows and CSV
// text, then the whole export with the file written): goal under 1 s and
// 3 s, with the peak resident memory it adds (peak_growth_mib) and the
// longest UI-thread stall while the export runs (ui_stall_ms, goal under
// 16 ms); and the book of one month of the 300,000. The VAT screen redrawn
// for a month of 10,000 sales, its analytics already computed (the reports
// compute them on a worker thread): goal under 100 ms of UI-thread work,
// rebuild, layout and paint included.
//
//   cmake --build build/rel --target vat_report_bench && build/rel/bench/vat_report_bench

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <QThread>

#include "app/session.h"
#include "bench/probes.h"
#include "data/records.h"
#include "data/sale.h"
#include "invoicing/vat_report/ui/vat_report_screen.h"
#include "reports/iva_sales_book.h"
#include "reports/profitability_csv.h"
#include "reports/report_service.h"

using namespace bk;
using namespace bk::reports;

namespace {

constexpr int kMonthSales = 10'000;

const Instant kNow = Instant::fromLocal(2026, 12, 15, 18, 0);
const ReportPeriod kYear = ReportPeriod::quick(AnalyticsPeriod::thisYear);

// Sales spread evenly from `from` over `span`, with every kind the book
// writes: fiscal invoices with CAE, internal receipts, credit notes.
void seedSales(store::Database& db, int count, Instant from, int64_t span) {
    std::vector<data::Sale> sales(count);
    for (int i = 0; i < count; ++i) {
        data::Sale& s = sales[i];
        s.date = Instant(from.micros + (span / count) * i);
        s.paymentMethod = QStringLiteral("Efectivo");
        s.isFiscal = i % 2 == 0;
        const bool credit = i % 40 == 0;
        s.total = (credit ? -1 : 1) * (1210.0 + i % 500);
        if (s.isFiscal) {
            s.invoiceLetter = credit ? QStringLiteral("NC-B") : QStringLiteral("B");
            s.pointOfSale = 3;
            s.invoiceNumber = i;
            s.cae = QStringLiteral("7512345678%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
            s.caeVoidDate = s.date.plusDays(10);
            s.netAmount = std::fabs(s.total) / 1.21;
            s.vatAmount = std::fabs(s.total) - *s.netAmount;
        } else if (credit) {
            s.invoiceLetter = QStringLiteral("NC-X");
        }
        if (i % 3 == 0) {
            s.clientName = QStringLiteral("Cliente %1, Mayorista").arg(i % 3000);
            s.clientDocument = QStringLiteral("20-%1-4").arg(i % 3000, 8, 10, QLatin1Char('0'));
            s.clientVatCondition = QStringLiteral("Responsable Inscripto");
        }
        s.sellerId = i % 5;
        for (int l = 0; l < 3; ++l) {
            data::SaleItem item;
            item.productId = 1 + (i + l) % 5000;
            item.productName = QStringLiteral("Producto %1").arg((i + l) % 5000);
            item.quantity = 1;
            item.subtotal = s.total / 3;
            item.vatRate = l == 2 ? 10.5 : 21;
            s.items.push_back(item);
        }
    }
    db.write([&] { data::sales(db).putAll(sales); });
}

struct YearStore {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;
    FakeClock clock{kNow};
    explicit YearStore(int count) {
        db = data::openDatabase(dir.path());
        const Instant start = Instant::fromLocal(2026, 1, 1);
        seedSales(*db, count, start, kNow.micros - start.micros);
    }
};

// A year of `state.range(0)` sales, seeded on first use and kept.
YearStore& year(const benchmark::State& state) {
    static std::map<int, std::unique_ptr<YearStore>> stores;
    auto& slot = stores[int(state.range(0))];
    if (!slot) slot = std::make_unique<YearStore>(int(state.range(0)));
    return *slot;
}

void BM_IvaSalesBookText(benchmark::State& state) {
    YearStore& s = year(state);
    double peak = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bench::PeakGrowth growth;
        state.ResumeTiming();
        const QByteArray utf8 = ivaSalesBookCsv(*s.db, kYear, std::nullopt, s.clock);
        state.PauseTiming();
        peak = std::max(peak, growth.mib());
        bytes = utf8.size();
        state.ResumeTiming();
    }
    state.counters["peak_growth_mib"] = peak;
    state.counters["csv_mib"] = double(bytes) / (1024 * 1024);
}
BENCHMARK(BM_IvaSalesBookText)->Arg(100'000)->Arg(300'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The service's export, awaited on the event loop, written where a save
// dialog answered.
class ChosenPath final : public CsvSaveDialog {
public:
    explicit ChosenPath(QString path) : path_(std::move(path)) { setInstance(this); }
    ~ChosenPath() override { setInstance(nullptr); }
    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString, QString) override {
        std::optional<QString> chosen = path_;
        co_return chosen;
    }

private:
    QString path_;
};

// The book of the year, or with argument month:1 of November alone (some
// 25,000 of the year's sales).
void BM_IvaSalesBookExport(benchmark::State& state) {
    YearStore& s = year(state);
    const ReportPeriod period =
        state.range(1) != 0 ? ReportPeriod::customRange(QDate(2026, 11, 1), QDate(2026, 11, 30)) : kYear;
    ReportService service(*s.db, s.clock);
    ChosenPath dialog(s.dir.filePath(QStringLiteral("libro.csv")));
    double peak = 0, stall = 0;
    for (auto _ : state) {
        const bench::PeakGrowth growth;
        const bench::StallProbe probe;
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            auto exporting = service.exportIvaSalesBook(period, std::nullopt);
            const std::optional<QString> path = co_await exporting;
            bk::bench::keep(path);
            done = true;
        };
        auto task = run();
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        peak = std::max(peak, growth.mib());
        stall = std::max(stall, probe.worstMs());
    }
    state.counters["peak_growth_mib"] = peak;
    state.counters["ui_stall_ms"] = stall;
}
BENCHMARK(BM_IvaSalesBookExport)->ArgNames({"sales", "month"})->Args({100'000, 0})->Args({300'000, 0})->Args({300'000, 1})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The screen over a month of 10,000 sales, its analytics computed.
void BM_VatScreenRedraw(benchmark::State& state) {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db = data::openDatabase(dir.path());
    FakeClock clock{kNow};
    const Instant monthStart = Instant::fromLocal(2026, 12, 1);
    seedSales(*db, kMonthSales, monthStart, kNow.micros - monthStart.micros);

    auto scope = std::make_unique<state::AppScope>();
    scope->put(std::make_shared<ReportPeriodProviders>(*scope, clock, db.get()));
    scope->put(std::make_shared<ReportProviders>(*scope, clock, db.get()));
    auto* screen = new invoicing::ui::VatReportScreen(*scope);
    screen->resize(1366, 768);
    screen->show();
    auto& analytics = scope->get<ReportProviders>().reportAnalytics;
    while (!analytics.value().hasData()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    QApplication::processEvents();
    for (auto _ : state) {
        screen->refresh();
        QApplication::sendPostedEvents();  // layouts
        screen->repaint();
        QApplication::processEvents();
    }
    delete screen;
    scope.reset();
}
BENCHMARK(BM_VatScreenRedraw)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
