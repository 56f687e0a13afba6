// The IVA sales book and the VAT control report.
//
// The book of a year of 100,000 sales (read, rows and CSV text, then the
// whole export with the file written): goal well under 2 s; the peak
// resident memory it adds is reported as peak_growth_mib. The VAT screen
// redrawn for a month of 10,000 sales, its analytics already computed (the
// reports compute them on a worker thread): goal under 100 ms of UI-thread
// work, rebuild, layout and paint included.
//
//   cmake --build build/rel --target vat_report_bench && build/rel/bench/vat_report_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "app/session.h"
#include "data/records.h"
#include "data/sale.h"
#include "invoicing/vat_report/ui/vat_report_screen.h"
#include "reports/iva_sales_book.h"
#include "reports/profitability_csv.h"
#include "reports/report_service.h"

using namespace bk;
using namespace bk::reports;

namespace {

constexpr int kYearSales = 100'000;
constexpr int kMonthSales = 10'000;

const Instant kNow = Instant::fromLocal(2026, 12, 15, 18, 0);
const ReportPeriod kYear = ReportPeriod::quick(AnalyticsPeriod::thisYear);

// Resident memory now and its peak since the last reset, in MiB (Linux).
double statusMiB(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(strlen(key))).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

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
    YearStore() {
        db = data::openDatabase(dir.path());
        const Instant start = Instant::fromLocal(2026, 1, 1);
        seedSales(*db, kYearSales, start, kNow.micros - start.micros);
    }
};

YearStore& year() {
    static YearStore store;
    return store;
}

void BM_IvaSalesBookText(benchmark::State& state) {
    YearStore& s = year();
    double peak = 0;
    int64_t bytes = 0;
    size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = statusMiB("VmRSS:");
        resetPeak();
        state.ResumeTiming();
        const std::vector<data::Sale> sales = ivaSalesBookSales(*s.db, kYear, std::nullopt, s.clock);
        const QString text = csvText(ivaSalesBookRows(kYear, sales, s.clock));
        const QByteArray utf8 = text.toUtf8();
        state.PauseTiming();
        peak = std::max(peak, statusMiB("VmHWM:") - before);
        bytes = utf8.size();
        rows = sales.size();
        state.ResumeTiming();
    }
    state.counters["peak_growth_mib"] = peak;
    state.counters["csv_mib"] = double(bytes) / (1024 * 1024);
    state.counters["sale_rows"] = double(rows);
}
BENCHMARK(BM_IvaSalesBookText)->Unit(benchmark::kMillisecond)->Iterations(3);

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

void BM_IvaSalesBookExport(benchmark::State& state) {
    YearStore& s = year();
    ReportService service(*s.db, s.clock);
    ChosenPath dialog(s.dir.filePath(QStringLiteral("libro.csv")));
    for (auto _ : state) {
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            auto exporting = service.exportIvaSalesBook(kYear, std::nullopt);
            const std::optional<QString> path = co_await exporting;
            benchmark::DoNotOptimize(path);
            done = true;
        };
        auto task = run();
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
    }
}
BENCHMARK(BM_IvaSalesBookExport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
