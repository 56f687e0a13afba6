#pragma once

// What the checkout knows while the cashier chooses how a sale is paid: the
// cart, the total, the means and its fields as typed, the vouchers, the
// shipping; and the receipt kinds a user may issue to a client. The payment
// dialog shows and edits it; the sale is built from it.

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "data/business_profile.h"
#include "data/client.h"
#include "sales/payment_means.h"
#include "sales/cart.h"
#include "sales/promotions.h"

namespace bk::sales {

struct PaymentState {
    std::vector<CartLine> cartLines;
    double promotionDiscount = 0;
    std::vector<AppliedPromotion> appliedPromotions;
    double totalToCollect = 0;
    QString paymentMethod = kCashMethod;
    QStringList paymentMethods;
    data::BusinessProfile businessProfile;
    QSet<QString> permissions;
    QStringList receiptTypes;
    QString receiptType;
    std::optional<data::Client> client;
    QString cashReceivedText;
    QString chequeBankText, chequeNumberText, chequeIssuerText;
    QString chequeTaxRateText = QStringLiteral("1.2");
    QDate chequeDueDate;
    QString cardBrand = QStringLiteral("Visa");
    int installments = 1;
    QString terminalName = QStringLiteral("Posnet / Payway");
    QString authorizationCodeText;
    QString commissionRateText = QStringLiteral("0.8");
    bool needsShipping = false;
    QString shippingProvider = QStringLiteral("Mercado Libre");
    QString trackingNumberText;
    QString marketplaceCommissionText = QStringLiteral("0.00");
    QString shippingCostText = QStringLiteral("0.00");
    bool isCashOnDelivery = false;
    QString deliveryNoteText;
    std::optional<QDate> deliveryReminderDate;
    QString deliveryReminderNotesText;
    QStringList appliedVoucherCodes;
    double appliedVouchersAmount = 0;
    QString voucherCodeText;
    bool printGiftTicket = false;
    bool isProcessing = false;
    // Why the client gets no fiscal class (a Responsable Inscripto without CUIT).
    QString receiptNote;

    double remaining() const;
    // Vouchers pay the whole sale: nothing is collected and no change is due.
    bool coveredByVouchers() const;
    // The method the sale records: the voucher when vouchers pay it all.
    QString recordedPaymentMethod() const;
    double chequeTaxRate() const;
    double cardCommissionRate() const;
};

// The receipt kinds this user may issue to this client, in order: the
// fiscal classes the business may issue to the client, then the internal
// receipt.
QStringList allowedReceiptTypes(const QSet<QString>& permissions, const data::BusinessProfile& profile,
                                const std::optional<data::Client>& client);
// Why no fiscal class is offered to a user who may invoice; empty otherwise.
QString missingFiscalClassReason(const QSet<QString>& permissions, const data::BusinessProfile& profile,
                                 const std::optional<data::Client>& client);
// The first offered; the internal receipt while ARCA billing is off.
QString defaultReceiptType(const QStringList& types, const data::BusinessProfile& profile);
// n x 0.9 + 1.8 written as the shortest text that reads back the same.
QString installmentsCommissionText(int installments);

}  // namespace bk::sales
