/*
 * Derives the figures and receipt choices of a checkout from its current state, storing nothing.
 * What is left to collect decides whether vouchers cover the sale, and that decides the method
 * recorded. The receipt functions ask the same voucher-letter rules, so a reason for having no
 * fiscal class appears only when the list holds none.
 */
#include "sales/service/checkout_state.h"

#include <algorithm>

#include "invoicing/voucher_classes.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"
#include "sales/service/sales_service.h"

namespace bk::sales {

// Vouchers worth more than the total leave 0, not a negative: total 100 with vouchers of 150 gives
// 0.
double PaymentState::remaining() const { return std::max(0.0, totalToCollect - appliedVouchersAmount); }

// A zero total without vouchers does not count as covered; rounding keeps a floating-point residue
// from passing as money still due.
bool PaymentState::coveredByVouchers() const { return appliedVouchersAmount > 0 && roundMoney(remaining()) <= 0; }

QString PaymentState::recordedPaymentMethod() const { return coveredByVouchers() ? kVoucherMethod : paymentMethod; }
double PaymentState::chequeTaxRate() const { return typedAmount(chequeTaxRateText).value_or(1.2); }
// The fallback follows the method: 0.8 for debit, 1.8 for any other.
double PaymentState::cardCommissionRate() const {
    return typedAmount(commissionRateText).value_or(paymentMethod == kDebitCardMethod ? 0.8 : 1.8);
}

namespace {
std::optional<QString> clientCondition(const std::optional<data::Client>& client) {
    return client ? std::optional<QString>(client->accountType) : std::nullopt;
}
QString clientDocument(const std::optional<data::Client>& client) {
    return client ? client->documentNumber : QString();
}
}  // namespace

QStringList allowedReceiptTypes(const QSet<QString>& permissions, const data::BusinessProfile& profile,
                                const std::optional<data::Client>& client) {
    QStringList types;
    if (permissions.contains(QStringLiteral("billing.arca"))) {
        for (const QString& letter : invoicing::validVoucherLetters(profile.vatCondition, clientCondition(client),
                                                                    clientDocument(client)))
            types << QStringLiteral("Factura ") + letter;
    }
    if (permissions.contains(QStringLiteral("billing.blank"))) types << kInternalReceiptType;
    return types;
}

QString missingFiscalClassReason(const QSet<QString>& permissions, const data::BusinessProfile& profile,
                                 const std::optional<data::Client>& client) {
    if (!permissions.contains(QStringLiteral("billing.arca"))) return {};
    if (!invoicing::validVoucherLetters(profile.vatCondition, clientCondition(client), clientDocument(client))
             .isEmpty())
        return {};
    // Reached only when no letter is valid; the refusal for A then serves as the reason.
    return invoicing::voucherLetterRefusal(profile.vatCondition, clientCondition(client), clientDocument(client),
                                           QStringLiteral("A"))
        .value_or(QString());
}

QString defaultReceiptType(const QStringList& types, const data::BusinessProfile& profile) {
    if (types.isEmpty()) return {};
    // While ARCA billing is off a fiscal default could only be refused.
    if (!profile.enableArcaBilling && types.contains(kInternalReceiptType)) return kInternalReceiptType;
    // With ARCA billing off, a fiscal type still comes out here if the internal receipt is not
    // offered.
    return types.first();
}

QString installmentsCommissionText(int installments) {
    // One instalment skips the formula, which would give 2.7; two give 3.6.
    if (installments == 1) return QStringLiteral("1.8");
    const double v = installments * 0.9 + 1.8;
    return shortestDecimal(v);
}

}  // namespace bk::sales
