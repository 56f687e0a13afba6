// A year of a busy shop (the big-shop fixture) and a shop in its first
// weeks: each user-facing path timed from the action to a settled screen.
// Argument 1 is the big shop (300,000 sales), 0 the small one. The CPU
// column is the UI thread's work; ui_stall_ms is its longest stall and
// peak_growth_mib the peak resident memory the path added; where a screen
// opens, ui_work_ms is the UI thread's CPU time until it shows its data.
//
//   cmake --build build/rel --target big_shop_bench && build/rel/bench/big_shop_bench

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <qcoro/qcorotask.h>

#include "bench/big_shop_fixture.h"
#include "bench/program_look.h"
#include "app/business_profile_repository.h"
#include "app/permissions.h"
#include "app/session.h"
#include "cash/cash_register_service.h"
#include "clients/clients_repository.h"
#include "dashboard/delivery_reminders.h"
#include "dashboard/ui/dashboard_screen.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_repository.h"
#include "inventory/ui/inventory_screen.h"
#include "platform/prefs/preferences.h"
#include "platform/state/change_notes.h"
#include "platform/state/scheduler.h"
#include "sales/cart.h"
#include "pos/quotes.h"
#include "sales/service/sales_service.h"
#include "pos/ui/payment_dialog.h"
#include "pos/ui/quote_dialogs.h"
#include "pos/ui/pos_screen.h"
#include "reports/report_service.h"
#include "reports/ui/statistics_screen.h"

using namespace bk;

namespace {

bench::SeededShop& shop(bool big) {
    static std::map<bool, std::unique_ptr<bench::SeededShop>> shops;
    auto& slot = shops[big];
    if (!slot) slot = bench::seedShop(big ? bench::bigShop() : bench::smallShop());
    return *slot;
}

// Opens the shop as the process database once per benchmark.
store::Database& open(benchmark::State& state) { return bench::useShop(shop(state.range(0) != 0)); }

void flush() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Turns the event loop until `settled` holds, then lets the last zero
// timers and deferred deletions run. The loop sleeps while workers compute
// (a tick wakes it to look again), so the UI thread's CPU time is the work
// the path asked of it, not the waiting.
template <class F>
void settle(F settled) {
    QElapsedTimer guard;
    guard.start();
    QTimer tick;
    tick.start(2);
    while (!settled()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (guard.elapsed() > 120'000) std::abort();
    }
    tick.stop();
    flush();
}

template <class T>
bool ready(state::FutureProvider<T>& p) {
    return !p.value().isLoading();
}

bool posSettled(state::AppScope& scope, pos::ui::PosScreen& screen) {
    auto& products = scope.get<inventory::ProductProviders>().products;
    auto& clients = scope.get<clients::ClientsProviders>().clients;
    return ready(products) && ready(clients) && screen.index().products().size() == products.value().data->size();
}

bool dashboardSettled(state::AppScope& scope) {
    auto& cash = scope.get<cash::CashProviders>();
    return cash.currentCashRegister.value().hasData() && ready(cash.cashShiftSummary) &&
           ready(scope.get<dashboard::DashboardProviders>().deliveryReminders);
}

void BM_ConfirmSaleAndRefresh(benchmark::State& state) {
    store::Database& db = open(state);
    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
    sales::SalesServiceEnvironment env;
    env.notes = &notes;
    auto service = std::make_shared<sales::SalesService>([](const QString&) { return true; },
                                                       [] { return std::optional<data::User>(); }, db,
                                                       invoicing::ArcaService(), env);
    state::AppScope scope;
    auto* screen = new pos::ui::PosScreen(scope);
    screen->resize(1366, 768);
    screen->show();
    auto& cash = scope.get<cash::CashProviders>();
    settle([&] { return posSettled(scope, *screen) && cash.currentCashRegister.value().hasData() && ready(cash.cashShiftSummary); });
    const auto& products = *scope.get<inventory::ProductProviders>().products.value().data;
    const auto& clients = *scope.get<clients::ClientsProviders>().clients.value().data;
    int n = 0;
    const bench::PeakGrowth growth;
    double stall = 0;
    for (auto _ : state) {
        const bench::StallProbe probe;
        sales::SaleRequest r;
        for (int l = 0; l < 3; ++l) {
            sales::CartLine line;
            line.product = products[size_t((n * 131 + l * 17) % products.size())];
            if (line.product.variants && !line.product.variants->empty()) line.variant = line.product.variants->front();
            line.quantity = 1;
            line.unitPrice = line.product.price;
            r.lines.push_back(line);
            r.total += line.unitPrice;
        }
        if (n % 2 == 0) r.client = clients[size_t(n % clients.size())];
        r.receiptType = QStringLiteral("Comprobante X (Uso Interno)");
        r.paymentMethod = n % 3 ? QStringLiteral("Efectivo") : QStringLiteral("Cuenta Corriente");
        ++n;
        const data::Sale sale = QCoro::waitFor(service->createSale(std::move(r)));
        pos::ui::refreshAfterSale(scope, sale);
        scope.get<sales::CartProvider>().resetCart();
        settle([&] { return posSettled(scope, *screen) && cash.currentCashRegister.value().hasData() && ready(cash.cashShiftSummary); });
        stall = std::max(stall, probe.worstMs());
    }
    state.counters["peak_growth_mib"] = growth.mib();
    state.counters["ui_stall_ms"] = stall;
    delete screen;
    flush();
}

void BM_LogInToDashboard(benchmark::State& state) {
    open(state);
    for (auto _ : state) {
        // A new session: nothing read yet.
        auto scope = std::make_unique<state::AppScope>();
        auto* screen = new dashboard::DashboardScreen(*scope);
        screen->resize(1366, 768);
        screen->show();
        settle([&] { return dashboardSettled(*scope); });
        state.PauseTiming();
        delete screen;
        flush();
        scope.reset();
        state.ResumeTiming();
    }
}

void BM_DashboardRevisit(benchmark::State& state) {
    open(state);
    state::AppScope scope;
    {
        dashboard::DashboardScreen first(scope);
        first.show();
        settle([&] { return dashboardSettled(scope); });
    }
    flush();
    for (auto _ : state) {
        auto* screen = new dashboard::DashboardScreen(scope);
        screen->resize(1366, 768);
        screen->show();
        settle([&] { return dashboardSettled(scope); });
        state.PauseTiming();
        delete screen;
        flush();
        state.ResumeTiming();
    }
}

// A screen opened in a new session, from its creation until it shows its
// data: the UI thread's work (ui_work_ms, the mean of the runs) beside its
// longest stall and the peak memory it added. It is made inside a shown
// window, as the shell makes the module screens.
template <class Make, class Settled>
void firstVisit(benchmark::State& state, Make make, Settled settled) {
    open(state);
    QWidget window;
    auto* content = new QVBoxLayout(&window);
    content->setContentsMargins(0, 0, 0, 0);
    window.resize(1366, 768);
    window.show();
    flush();
    double peak = 0, stall = 0, work = 0;
    for (auto _ : state) {
        const bench::PeakGrowth growth;
        const bench::StallProbe probe;
        const bench::ThreadCpu cpu;
        auto scope = std::make_unique<state::AppScope>();
        QWidget* screen = make(*scope, &window);
        content->addWidget(screen);
        screen->show();
        settle([&] { return settled(*scope, screen); });
        state.PauseTiming();
        work += cpu.ms();
        peak = std::max(peak, growth.mib());
        stall = std::max(stall, probe.worstMs());
        delete screen;
        flush();
        scope.reset();
        state.ResumeTiming();
    }
    state.counters["ui_work_ms"] = benchmark::Counter(work, benchmark::Counter::kAvgIterations);
    state.counters["peak_growth_mib"] = peak;
    state.counters["ui_stall_ms"] = stall;
}

void BM_SaleScreenFirstVisit(benchmark::State& state) {
    firstVisit(
        state, [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new pos::ui::PosScreen(scope, parent); },
        [](state::AppScope& scope, QWidget* screen) {
            return posSettled(scope, *static_cast<pos::ui::PosScreen*>(screen));
        });
}

// "Estadísticas" with the figures of the current month on screen.
void BM_StatisticsScreenOpen(benchmark::State& state) {
    firstVisit(
        state, [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new reports::ui::StatisticsScreen(scope, parent); },
        [](state::AppScope& scope, QWidget* screen) {
            return !scope.get<reports::ReportProviders>().reportAnalytics.value().isLoading() &&
                   !static_cast<reports::ui::StatisticsScreen*>(screen)->presenting();
        });
}

// The inventory with the whole catalogue in its list.
void BM_InventoryScreenOpen(benchmark::State& state) {
    firstVisit(
        state, [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new inventory::ui::InventoryScreen(scope, parent); },
        [](state::AppScope& scope, QWidget* screen) {
            auto& products = scope.get<inventory::ProductProviders>().products;
            return ready(products) && products.value().hasData() &&
                   static_cast<inventory::ui::InventoryScreen*>(screen)->productModel()->rowCount() ==
                       int(products.value().data->size());
        });
}

void BM_SaleScreenRevisit(benchmark::State& state) {
    open(state);
    state::AppScope scope;
    {
        pos::ui::PosScreen first(scope);
        first.show();
        settle([&] { return posSettled(scope, first); });
    }
    flush();
    for (auto _ : state) {
        auto* screen = new pos::ui::PosScreen(scope);
        screen->resize(1366, 768);
        screen->show();
        settle([&] { return posSettled(scope, *screen); });
        state.PauseTiming();
        delete screen;
        flush();
        state.ResumeTiming();
    }
}

// Opening the quotes list in a new session (the list is read then), and the
// memory left after opening and closing it twice.
void BM_QuotesListOpen(benchmark::State& state) {
    open(state);
    QWidget host;
    host.resize(1366, 768);
    host.show();
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scope = std::make_unique<state::AppScope>();
        flush();
        const double before = bench::residentMiB();
        state.ResumeTiming();
        for (int round = 0; round < 2; ++round) {
            pos::ui::openQuotesDialog(*scope, &host, {});
            auto* dialog = host.findChild<QDialog*>(QStringLiteral("quotesDialog"));
            settle([&] { return ready(scope->get<pos::QuoteProviders>().quotes); });
            if (round == 0) state.PauseTiming();
            dialog->reject();
            flush();
        }
        growth = std::max(growth, bench::residentMiB() - before);
        scope.reset();
        flush();
        state.ResumeTiming();
    }
    state.counters["rss_growth_mib"] = growth;
}

void BM_ShiftFigures(benchmark::State& state) {
    store::Database& db = open(state);
    cash::CashRegisterService service(db);
    for (auto _ : state) bk::bench::keep(service.getActiveSessionSales());
}

void BM_SalesOfOneClient(benchmark::State& state) {
    store::Database& db = open(state);
    clients::ClientsRepository repository(db);
    const int64_t client = shop(state.range(0) != 0).typicalClientId;
    size_t found = 0;
    for (auto _ : state) {
        auto sales = repository.salesOf(client);
        found = sales.size();
        bk::bench::keep(sales);
    }
    state.counters["sales"] = double(found);
}

void BM_DeliveryReminders(benchmark::State& state) {
    store::Database& db = open(state);
    for (auto _ : state) bk::bench::keep(dashboard::findDeliveryReminders(db, SystemClock::instance().now()));
}

// A checkout of five lines on the payment dialog, as the cashier confirms
// it (internal receipt, cash, the receipt shown after the sale):
// ui_ready_ms is the UI thread's CPU from the confirmation to the end of the
// turn in which the dialog is gone and the cart empty, the median of the runs; ticket_ms the time
// until the receipt dialog is on screen (median).
void BM_CheckoutFiveLines(benchmark::State& state) {
    open(state);
    state::AppScope scope;
    data::User cashier;
    cashier.id = 1;
    cashier.name = QStringLiteral("Carla");
    cashier.role = QStringLiteral("ADMIN");
    cashier.companyId = QStringLiteral("VERAVER_I");
    cashier.isActive = true;
    scope.get<app::Session>().currentUser.set(cashier);
    auto& cash = scope.get<cash::CashProviders>();
    auto& products = scope.get<inventory::ProductProviders>().products;
    auto& permissions = scope.get<app::PermissionProviders>().permissionSet;
    settle([&] {
        return ready(products) && permissions.value().hasData() && cash.currentCashRegister.value().hasData() &&
               ready(cash.cashShiftSummary);
    });
    QWidget host;
    host.resize(1366, 768);
    host.show();
    data::BusinessProfile profile = scope.get<app::BusinessProfileProviders>().repository().businessProfileOrDefault();
    profile.printReceiptAfterSale = true;
    const auto& catalogue = *products.value().data;
    std::vector<double> readyMs, ticketMs;
    int n = 0;
    for (auto _ : state) {
        sales::PaymentState s;
        for (int l = 0; l < 5; ++l) {
            sales::CartLine line;
            line.product = catalogue[size_t((n * 131 + l * 17) % catalogue.size())];
            line.variant.reset();
            if (line.product.variants && !line.product.variants->empty()) line.variant = line.product.variants->front();
            line.quantity = 1;
            line.unitPrice = line.product.price;
            s.cartLines.push_back(line);
            s.totalToCollect += line.unitPrice;
        }
        ++n;
        s.businessProfile = profile;
        s.permissions = *permissions.value().data;
        s.receiptTypes = {sales::kInternalReceiptType};
        s.receiptType = sales::kInternalReceiptType;
        s.cashReceivedText = QString::number(s.totalToCollect, 'f', 2);
        auto* dialog = new pos::ui::PaymentDialog(scope, s, {}, &host);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        flush();
        QPointer<pos::ui::PaymentDialog> alive(dialog);
        QElapsedTimer wall;
        wall.start();
        const bench::ThreadCpu cpu;
        QCoro::connect(dialog->checkoutSale(sales::kInternalReceiptType), &host, [] {});
        {
            // Up to the end of the turn in which the dialog went away: what
            // later turns do does not keep the next customer waiting.
            QTimer tick;
            tick.start(2);
            while (alive && alive->isVisible()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            readyMs.push_back(cpu.ms());
        }
        QDialog* receipt = nullptr;
        settle([&] { return (receipt = host.findChild<QDialog*>(QStringLiteral("bkReceiptDialog"))) && receipt->isVisible(); });
        ticketMs.push_back(double(wall.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        receipt->reject();
        flush();
        settle([&] { return cash.currentCashRegister.value().hasData() && ready(cash.cashShiftSummary); });
        state.ResumeTiming();
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["ui_ready_ms"] = median(readyMs);
    state.counters["ticket_ms"] = median(ticketMs);
}

#define SIZES ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ConfirmSaleAndRefresh) SIZES->Iterations(20);
BENCHMARK(BM_CheckoutFiveLines) SIZES->Iterations(20);
BENCHMARK(BM_LogInToDashboard) SIZES->Iterations(5);
BENCHMARK(BM_SaleScreenFirstVisit) SIZES->Iterations(5);
BENCHMARK(BM_StatisticsScreenOpen) SIZES->Iterations(5);
BENCHMARK(BM_InventoryScreenOpen) SIZES->Iterations(5);
BENCHMARK(BM_SaleScreenRevisit) SIZES->Iterations(10);
BENCHMARK(BM_DashboardRevisit) SIZES->Iterations(10);
BENCHMARK(BM_QuotesListOpen) SIZES->Iterations(3);
BENCHMARK(BM_ShiftFigures) SIZES;
BENCHMARK(BM_SalesOfOneClient) SIZES;
BENCHMARK(BM_DeliveryReminders) SIZES;

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::useProgramLook();
    QTemporaryDir prefs;
    prefs::Preferences::setInstancePath(prefs.filePath(QStringLiteral("prefs.ini")));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    data::DatabaseService::instance().setForTesting(nullptr);
    return 0;
}
