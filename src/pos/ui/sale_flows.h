#pragma once

// What the point of sale lends the screens below it for a stored sale: the
// sales service's operations (app/sale_operations.h) and the one annulment
// flow (app/ui/sale_annulment.h), which screens above it may also call here.

#include <qcoro/qcorotask.h>

#include "app/ui/sale_annulment.h"
#include "data/sale.h"

class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::pos::ui {

QCoro::Task<void> annulSale(state::AppScope& scope, QWidget* screen, data::Sale sale, app::ui::SaleAnnulment how);

void installSaleFlows();

}  // namespace bk::pos::ui
