#pragma once

// The drawer indicator of the sale screen and its dialogs: the breakdown of
// the cash the drawer should hold, withdrawals and expenses paid with drawer
// cash, and the opening of a shift with its float. Whoever may use the sale
// screen may use these; the shift's writes belong to the cash service.

#include <QPushButton>
#include <optional>
#include <qcoro/qcorotask.h>

#include "cash/shift_totals.h"
#include "data/cash_register.h"

namespace bk::state {
class AppScope;
}

namespace bk::pos::ui {

class CashDrawerChip : public QPushButton {
    Q_OBJECT
public:
    CashDrawerChip(state::AppScope& scope, QWidget* parent = nullptr);
    void refresh();

private:
    state::AppScope& scope_;
};

// "Efectivo Esperado" of the totals, else the register's initial amount.
Money drawerTotal(const std::optional<data::CashRegister>& reg, const std::optional<cash::ShiftTotals>& totals);

void showCashDrawerDialog(state::AppScope& scope, QWidget* parent, const data::CashRegister& reg,
                          const cash::ShiftTotals& totals, Money total);
void showCashEgressDialog(state::AppScope& scope, QWidget* parent, const data::CashRegister& reg,
                          Money available);
// True when a register was opened.
QCoro::Task<bool> showOpenRegisterDialog(state::AppScope& scope, QWidget* parent);

}  // namespace bk::pos::ui
