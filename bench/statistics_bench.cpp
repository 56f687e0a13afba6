// UI-thread work of the statistics screen when new analytics arrive: a year
// of days on the chart, 20,000 ranked products and 2,000 clients, the cards
// rebuilt, the lists refilled, and the screen laid out and painted; with the
// longest turn of the event loop meanwhile.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "bench/bench_main.h"
#include "bench/probes.h"
#include "bench/program_look.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/system/paths.h"
#include "reports/report_service.h"
#include "reports/ui/statistics_screen.h"

using namespace bk;

namespace {

reports::ReportAnalytics yearOfAnalytics(double scale) {
    reports::ReportAnalytics a;
    a.revenue = 5e7 * scale;
    a.costOfGoods = 3e7 * scale;
    a.netProfit = a.revenue - a.costOfGoods;
    a.salesCount = 300000;
    a.averageTicket = a.revenue / a.salesCount;
    a.productsWithoutCost = 120;
    a.paymentTotals[QStringLiteral("Efectivo")] = a.revenue * 0.5;
    a.paymentTotals[QStringLiteral("Tarjeta / Transferencia")] = 0;
    a.paymentTotals[QStringLiteral("Cuenta Corriente")] = a.revenue * 0.2;
    a.paymentTotals[QStringLiteral("Tarjeta Débito")] = a.revenue * 0.3;
    for (int i = 0; i < 365; ++i) {
        const QDate day = QDate(2026, 1, 1).addDays(i);
        a.revenueByDay[day] = (100000 + (i * 7919) % 50000) * scale;
        a.costByDay[day] = (60000 + (i * 104729) % 30000) * scale;
        a.profitByDay[day] = a.revenueByDay.value(day) - a.costByDay.value(day);
    }
    for (int h = 0; h < 24; ++h) a.revenueByHour[h] = (h * 37) % 11 * 1000.0 * scale;
    for (int d = 1; d <= 7; ++d) a.revenueByWeekday[d] = d * 100000.0 * scale;
    for (int c = 0; c < 12; ++c)
        a.categoryRows.push_back({QStringLiteral("Categoría %1").arg(c), 100.0, 1e6 - c, 6e5, 4e5 - c, 40});
    a.growth = reports::PeriodGrowth{12.5, -3.2};
    for (int i = 0; i < 20000; ++i) {
        reports::ProductRankingRow r;
        r.position = i + 1;
        r.productId = i + 1;
        r.name = QStringLiteral("Producto de almacén número %1").arg(i);
        r.qty = 20000 - i;
        r.revenue = (20000 - i) * 150.0 * scale;
        r.profit = r.revenue * ((i % 7) / 10.0);
        r.margin = (i % 7) * 10.0;
        r.hasCost = i % 97 != 0;
        a.productRanking.push_back(r);
    }
    for (int i = 0; i < 2000; ++i) a.clientRanking.push_back({i + 1, QStringLiteral("Cliente %1").arg(i), 10, 1e5 - i});
    for (int i = 0; i < 40; ++i) a.supplierRanking.push_back({i + 1, QStringLiteral("Proveedor %1").arg(i), 4, 5e5 - i});
    return a;
}

void BM_ApplyYearOfAnalytics(benchmark::State& state) {
    bench::useProgramLook();
    QTemporaryDir dir;
    system::overrideDocumentsFolder(dir.path());
    data::DatabaseService::instance().setForTesting(data::openDatabase(dir.path()));
    {
        state::AppScope scope;
        reports::ui::StatisticsScreen screen(scope);
        screen.resize(1280, 800);
        screen.show();
        // The screen's own computation over the empty store settles first.
        while (scope.get<reports::ReportProviders>().reportAnalytics.value().isLoading())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        const reports::ReportAnalytics values[2] = {yearOfAnalytics(1), yearOfAnalytics(1.1)};
        // The first figures are laid out and painted for the first time:
        // timed is a screen that shows a year and gets another.
        screen.applyAnalytics(values[1]);
        screen.repaint();
        QApplication::processEvents();
        int i = 0;
        const bool inSlices = state.range(0) != 0;
        double longest = 0;
        for (auto _ : state) {
            const bench::StallProbe probe;
            screen.applyAnalytics(values[i++ % 2], inSlices);
            while (screen.presenting()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            screen.repaint();
            QApplication::processEvents();
            longest = std::max(longest, probe.worstMs());
        }
        state.counters["longest_turn_ms"] = longest;
    }
    data::DatabaseService::instance().setForTesting(nullptr);
    system::overrideDocumentsFolder({});
}
// Argument 0: all at once; 1: a part per turn of the event loop, as the
// screen takes the provider's values (longest_turn_ms, goal under 16 ms).
BENCHMARK(BM_ApplyYearOfAnalytics)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A new screen shows its first figures: its cards are built, polished,
// laid out and painted for the first time. longest_turn_ms is the longest
// turn from the screen's creation and first show (open_turn_ms, one
// stretch of its own) until the figures are on screen. It is made inside a
// shown window, as the shell makes it.
void BM_NewScreenFirstFigures(benchmark::State& state) {
    bench::useProgramLook();
    QTemporaryDir dir;
    system::overrideDocumentsFolder(dir.path());
    data::DatabaseService::instance().setForTesting(data::openDatabase(dir.path()));
    QWidget window;
    auto* content = new QVBoxLayout(&window);
    content->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();
    double longest = 0, opening = 0;
    for (auto _ : state) {
        auto scope = std::make_unique<state::AppScope>();
        QElapsedTimer open;
        open.start();
        auto screen = std::make_unique<reports::ui::StatisticsScreen>(*scope, &window);
        content->addWidget(screen.get());
        screen->show();
        opening = std::max(opening, double(open.nsecsElapsed()) / 1e6);
        const bench::StallProbe probe;
        while (scope->get<reports::ReportProviders>().reportAnalytics.value().isLoading() || screen->presenting())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        screen->repaint();
        QApplication::processEvents();
        longest = std::max(longest, probe.worstMs());
        state.PauseTiming();
        screen.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scope.reset();
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["open_turn_ms"] = opening;
    data::DatabaseService::instance().setForTesting(nullptr);
    system::overrideDocumentsFolder({});
}
BENCHMARK(BM_NewScreenFirstFigures)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BK_BENCHMARK_MAIN(QApplication)
