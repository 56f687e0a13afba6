// Refreshing the open shift of the cash register screen: the shift totals
// over a busy shift and the update of the view that shows them.
//   cmake --build build/release --target cash_bench && build/release/bench/cash_bench

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QApplication>
#include <QTemporaryDir>

#include "cash/cash_register_service.h"
#include "cash/ui/cash_register_screen.h"
#include "data/database_service.h"
#include "data/operating_expense.h"
#include "data/payment_records.h"
#include "data/records.h"
#include "platform/prefs/preferences.h"

using namespace bk;

namespace {

// A shift opened at 08:00 with 2,000 sales, 200 client payments and 100
// drawer egresses, and a year of sales and closed shifts before it.
void seed(store::Database& db, Instant opened) {
    // Sales take their payment method by i % 7, so the seven methods come up in turn and the shift
    // has sales under each of them.
    static const char* methods[] = {"Efectivo", "Tarjeta Débito", "Tarjeta Crédito", "Transferencia", "Cheque",
                                    "Cuenta Corriente", "Mercado Pago"};
    db.write([&] {
        // Day 1 opens the day before the open shift. 36,000 s is ten hours, so each past shift
        // runs from 08:00 to 18:00 and is closed before the next one opens.
        for (int day = 1; day <= 365; ++day) {
            data::CashRegister r;
            r.openedAt = opened.plusDays(-day);
            r.openedBy = QStringLiteral("Ana");
            r.status = QStringLiteral("CLOSED");
            r.closedAt = r.openedAt.plusSeconds(36000);
            data::cashRegisters(db).put(r);
        }
        // Counts back from the opening in steps of 25 minutes: i = 0 falls at 07:35 and the last
        // sale 30,000,000 s (about 347 days) earlier. None of these sales belongs to the open
        // shift.
        for (int i = 0; i < 20000; ++i) {
            data::Sale s;
            s.date = opened.plusSeconds(-int64_t(i + 1) * 1500);
            s.total = 100 + i % 900;
            s.paymentMethod = QString::fromLatin1(methods[i % 7]);
            data::sales(db).put(s);
        }
        data::CashRegister open;
        open.openedAt = opened;
        open.openedBy = QStringLiteral("Ana");
        open.initialAmount = 5000;
        open.status = QStringLiteral("OPEN");
        data::cashRegisters(db).put(open);
        // From ten seconds after the opening, every 15 s: the last sale is at 29,995 s, 16:19:55,
        // still before the 18:00 the benchmark's clock shows.
        for (int i = 0; i < 2000; ++i) {
            data::Sale s;
            s.date = opened.plusSeconds(10 + i * 15);
            s.total = 100 + i % 900;
            s.paymentMethod = QString::fromLatin1(methods[i % 7]);
            data::sales(db).put(s);
        }
        for (int i = 0; i < 200; ++i) {
            data::PaymentRecord p;
            p.date = opened.plusSeconds(20 + i * 120);
            p.amount = 500;
            p.clientId = 1 + i % 30;
            data::paymentRecords(db).put(p);
        }
        for (int i = 0; i < 100; ++i) {
            data::OperatingExpense e;
            e.date = opened.plusSeconds(30 + i * 240);
            // Odd records are withdrawals and even ones freight, 50 of each, all paid in cash.
            e.category = i % 2 ? QStringLiteral("Retiro Personal") : QStringLiteral("Fletes / Logística");
            e.description = e.category;
            e.amount = 50;
            e.paymentMethod = QStringLiteral("Efectivo");
            data::operatingExpenses(db).put(e);
        }
    });
}

void BM_OpenShiftRefresh(benchmark::State& state) {
    QTemporaryDir dir;
    prefs::Preferences::setInstancePath(dir.filePath(QStringLiteral("prefs.ini")));
    // Must come before data::database() below, which is expected to return this temporary store.
    data::DatabaseService::instance().setForTesting(data::openDatabase(dir.path()));
    store::Database& db = data::database();
    FakeClock clock;
    const Instant opened = Instant::fromLocal(2024, 5, 10, 8, 0, 0);
    // The clock stands still at ten hours after the opening, so every seeded record lies in the
    // past.
    clock.set(Instant::fromLocal(2024, 5, 10, 18, 0, 0));
    seed(db, opened);
    {
        // This inner block destroys the screen first, then the scope with its providers, before
        // the store they use is taken away below.
        state::AppScope scope;
        scope.put(std::make_shared<cash::CashProviders>(scope, clock, &db));
        auto& cash = scope.get<cash::CashProviders>();
        cash::ui::CashRegisterScreen screen(scope);
        screen.resize(1366, 768);
        screen.show();
        // The first load stays outside the timing. The wait ends only when both providers hold
        // data.
        while (!cash.currentCashRegister.value().hasData() || !cash.cashShiftSummary.value().hasData())
            QApplication::processEvents();
        for (auto _ : state) {
            // Recomputes the totals and updates the view, as the refresh button
            // does: timed until the new totals are on the screen.
            cash.cashShiftSummary.invalidate();
            while (cash.cashShiftSummary.value().isLoading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QApplication::processEvents();
            bk::bench::keep(screen.expectedCash());
        }
    }
    // Undoes the global settings made at the start, since the directory they point into is deleted
    // when the function returns.
    data::DatabaseService::instance().setForTesting(nullptr);
    prefs::Preferences::setInstancePath({});
}
// Wall-clock time, because the UI thread may sleep in WaitForMoreEvents and its CPU time would
// leave that wait out.
BENCHMARK(BM_OpenShiftRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, which is when Qt picks its platform plugin; a value
    // already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
