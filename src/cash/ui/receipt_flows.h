#pragma once

// What the cashier does with a receipt of the shift: its detail, the
// cancellation with an "NC-X", the edit of its client data and payment
// method, and its later invoicing in ARCA. Each flow works over `row`, the
// list that opened it: dialogs and messages open there, and what needs the
// list is skipped once it is gone. Every change refreshes the register.

#include <QString>
#include <qcoro/qcorotask.h>

#include "data/sale.h"

class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::cash::ui {

inline const QString kReceiptEditedText = QStringLiteral("✅ Comprobante modificado correctamente.");

QCoro::Task<void> openShiftReceiptDetail(state::AppScope& scope, QWidget* row, data::Sale sale);
QCoro::Task<void> startSaleCancellation(state::AppScope& scope, QWidget* row, data::Sale sale);
// "Cambio / Devolución" of a sale of the shift: needs "pos.refund".
void startSaleExchange(state::AppScope& scope, QWidget* row, const data::Sale& sale);
void openReceiptDataEdit(state::AppScope& scope, QWidget* row, data::Sale sale);
QCoro::Task<void> openInvoiceInArcaDialog(state::AppScope& scope, QWidget* row, data::Sale sale);

// The invoicing dialog's rule for the VAT condition when the letter changes.
QString vatConditionForLetter(const QString& letter, const QString& current);

}  // namespace bk::cash::ui
