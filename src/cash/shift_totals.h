#pragma once

// The figures of a cash shift: a map from key text to amount that every
// reader (cash register screen, drawer panel, dashboard, follow-ups) looks up
// by these exact keys, a missing key reading as 0. Summed in cents, so that a
// shift that balances to the cent never shows floating-point noise. Also the tests that decide
// how a sale or a drawer egress counts.

#include <QMap>
#include <QString>
#include <optional>

#include "data/operating_expense.h"
#include "data/sale.h"
#include "sales/payment_means.h"
#include "platform/core/money.h"

namespace bk::cash {

using ShiftTotals = QMap<QString, Money>;

namespace keys {
inline const QString& cash = sales::kCashMethod;
inline const QString& debitCard = sales::kDebitCardMethod;
inline const QString& creditCard = sales::kCreditCardMethod;
inline const QString& transfer = sales::kTransferMethod;
inline const QString cheques = QStringLiteral("Cheques");
inline const QString currentAccount = QStringLiteral("Cta. Corriente");
// What store-credit vouchers paid: a means like the others, never drawer cash.
inline const QString vouchers = QStringLiteral("Vouchers");
inline const QString clientPayments = QStringLiteral("Cobro Deudas");
inline const QString drawerExpenses = QStringLiteral("Gastos Caja");
inline const QString drawerWithdrawals = QStringLiteral("Retiros Caja");
inline const QString drawerEgresses = QStringLiteral("Total Egresos Caja");
inline const QString supplierPayments = QStringLiteral("Pagos Proveedores");
inline const QString totalSales = QStringLiteral("Total Ventas");
inline const QString expectedCash = QStringLiteral("Efectivo Esperado");
inline const QString earlierSales = QStringLiteral("VentasPrevias");
}  // namespace keys

// The keys at 0 that the cash register screen shows until the totals arrive.
ShiftTotals placeholderTotals();

// Trimmed and lower-cased.
QString normalisedText(const QString& text);

// Whether a sale enters the figures: not soft-deleted, and a cash-on-delivery
// sale only once its shipping status is exactly "Cobrado".
bool isCountedSale(const data::Sale& sale);

// The key a payment method's sales add to while a shift is open: cash (also
// the empty text), the two cards, transfers, cheques or current account.
// None for a method none of these names ("Mercado Pago", "Tienda web"): such
// a sale enters "Total Ventas" only, never the drawer cash.
std::optional<QString> paymentMethodKey(const QString& paymentMethod);

// The part of a sale's total its payment method carries: the total less
// what store-credit vouchers paid (never past zero), keeping the total's sign
// so that a cancellation subtracts. A cancellation's vouchers are the store
// credit it gave back, so only what went back in the method leaves it.
Money meansPartOf(const data::Sale& sale);
// The part store-credit vouchers carry: what they paid, at most the total,
// with the total's sign; a cancellation takes back the voucher part of what
// it cancels (the credit it gave back), so the two rows leave nothing.
Money voucherPartOf(const data::Sale& sale);

// Paid from the drawer: flagged so, or paid in cash.
bool isDrawerEgress(const data::OperatingExpense& expense);
// A withdrawal (to the owner, the bank, a safe) rather than an expense; the
// category alone decides.
bool isWithdrawalCategory(const QString& category);

}  // namespace bk::cash
