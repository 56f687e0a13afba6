#pragma once

// What the point of sale lends the screens below it for a stored sale: the
// one annulment flow (app/ui/sale_annulment.h), which screens above it may
// also call here.

#include <qcoro/qcorotask.h>

#include "app/ui/sale_annulment.h"
#include "data/sale.h"
#include "data/voucher.h"

class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::pos::ui {

QCoro::Task<void> annulSale(state::AppScope& scope, QWidget* screen, data::Sale sale, app::ui::SaleAnnulment how);

void installSaleFlows();

// Prints a store-credit voucher's ticket with the shop's header; a failure to
// read the shop's data shows on `anchor`.
void printVoucherTicket(state::AppScope& scope, QWidget* anchor, const data::Voucher& voucher);

}  // namespace bk::pos::ui
