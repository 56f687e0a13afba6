#pragma once

// The read-only look-ups of the open shift: the card coupons and the cheques
// recorded since the register was opened.

#include "data/card_transaction.h"
#include "data/cash_register.h"
#include "data/check_record.h"

class QDialog;
class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::cash::ui {

// Load the list once and show it; a failed query shows its error in a red
// snack bar and no dialog.
void showShiftCardCoupons(state::AppScope& scope, QWidget* screen, const data::CashRegister& reg);
void showShiftCheques(state::AppScope& scope, QWidget* screen, const data::CashRegister& reg);

QDialog* buildCardCouponsDialog(QWidget* parent, const std::vector<data::CardTransaction>& coupons);
QDialog* buildChequesDialog(QWidget* parent, const std::vector<data::CheckRecord>& cheques);

}  // namespace bk::cash::ui
