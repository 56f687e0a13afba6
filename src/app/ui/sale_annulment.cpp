/*
 * Holds the single runner that annuls a sale and passes each request to it, waiting until that run
 * ends.
 */
#include "app/ui/sale_annulment.h"

#include <QDebug>

namespace bk::app::ui {

namespace {
// Built on first use, so a registration during start-up finds it ready.
SaleAnnulmentRunner& registered() {
    static SaleAnnulmentRunner runner;
    return runner;
}
}  // namespace

void setSaleAnnulmentRunner(SaleAnnulmentRunner runner) { registered() = std::move(runner); }

QCoro::Task<void> runSaleAnnulment(state::AppScope& scope, QWidget* screen, data::Sale sale, SaleAnnulment how) {
    if (!registered()) {
        qWarning("No annulment of sales is registered");
        co_return;
    }
    auto running = registered()(scope, screen, std::move(sale), std::move(how));
    co_await running;
}

}  // namespace bk::app::ui
