/*
 * Decides how a sale or an expense enters the shift's figures: whether it counts, under which key,
 * how its total splits between means and vouchers, and whether it left the drawer. Payment methods
 * and categories are compared through normalisedText, so capitals and outer spaces do not matter
 * there.
 */
#include "cash/shift_totals.h"
#include "sales/sale_amounts.h"

#include <algorithm>
#include <cmath>

namespace bk::cash {

ShiftTotals placeholderTotals() {
    ShiftTotals t;
    for (const QString* key : {&keys::cash, &keys::debitCard, &keys::creditCard, &keys::transfer,
                               &keys::cheques, &keys::currentAccount, &keys::vouchers, &keys::clientPayments,
                               &keys::drawerExpenses, &keys::supplierPayments, &keys::totalSales,
                               &keys::expectedCash})
        t.insert(*key, Money());
    return t;
}

QString normalisedText(const QString& text) {
    return text.trimmed().toLower();
}

bool isCountedSale(const data::Sale& sale) {
    if (sale.isDeleted) return false;
    // Compared as stored, not normalised: "cobrado" or a missing status keeps the sale out.
    if (sale.isCashOnDelivery && sale.shippingStatus.value_or(QString()) != QStringLiteral("Cobrado"))
        return false;
    return true;
}

std::optional<QString> paymentMethodKey(const QString& paymentMethod) {
    const QString m = normalisedText(paymentMethod);
    // The first match wins, so "Cheque por transferencia" counts as a transfer. Lower-casing keeps
    // accents, hence two spellings for each card.
    if (m.isEmpty() || m == QStringLiteral("efectivo")) return keys::cash;
    if (m == QStringLiteral("tarjeta débito") || m == QStringLiteral("tarjeta debito"))
        return keys::debitCard;
    if (m == QStringLiteral("tarjeta crédito") || m == QStringLiteral("tarjeta credito"))
        return keys::creditCard;
    if (m.contains(QStringLiteral("transferencia"))) return keys::transfer;
    if (m.contains(QStringLiteral("cheque"))) return keys::cheques;
    if (m.contains(QStringLiteral("corriente")) || m == QStringLiteral("fiado"))
        return keys::currentAccount;
    return std::nullopt;
}

Money meansPartOf(const data::Sale& sale) { return sales::paymentSplit(sale).byMeans; }

Money voucherPartOf(const data::Sale& sale) { return sales::paymentSplit(sale).byVouchers; }

bool isDrawerEgress(const data::OperatingExpense& expense) {
    // An empty payment method is not cash here, though paymentMethodKey takes it as cash for a
    // sale.
    return expense.paidFromCashRegister || normalisedText(expense.paymentMethod) == QStringLiteral("efectivo");
}

bool isWithdrawalCategory(const QString& category) {
    const QString c = normalisedText(category);
    // Matched anywhere in the text, so "Retiro del dueño" is a withdrawal.
    for (const char* word : {"retiro", "extracción", "extraccion", "depósito bancario",
                             "deposito bancario", "caja fuerte"})
        if (c.contains(QString::fromUtf8(word))) return true;
    return false;
}

}  // namespace bk::cash
