/*
 * Turns a sale and a business profile into the texts and absolute amounts a printed document
 * shows, and leaves the layout to others. makeSaleDocumentData picks the title and number line by
 * the kind of document, then fills in the date and the amounts from documentAmounts. Payment texts
 * form a chain, paymentParts to paymentLines to paymentText, so the split between vouchers and
 * other means is made in one place. The functions keep no state between calls.
 */
#include "documents/sale_document_data.h"

#include <algorithm>
#include <cmath>

#include "sales/sale_amounts.h"
#include "platform/core/numbers.h"
#include "platform/core/money.h"
#include "sales/payment_means.h"

namespace bk::documents {

// Either sign is enough: the total catches a note without a letter, the letter one whose total is
// zero.
bool isCreditNote(const data::Sale& sale) {
    if (sale.total < 0) return true;
    return sale.invoiceLetter && sale.invoiceLetter->startsWith(QStringLiteral("NC"));
}

QString fiscalNumberText(int64_t pointOfSale, int64_t number) {
    return QStringLiteral("Nº %1-%2")
        .arg(QString::number(pointOfSale), 4, QLatin1Char('0'))
        .arg(QString::number(number), 8, QLatin1Char('0'));
}

QString heldNumberText(const data::Sale& sale) {
    if (sale.pointOfSale && sale.invoiceNumber) return fiscalNumberText(*sale.pointOfSale, *sale.invoiceNumber);
    return data::receiptNumberText(sale);
}

QString voucherNumberLine(const data::Sale& sale) {
    if (sale.pointOfSale && sale.invoiceNumber) return fiscalNumberText(*sale.pointOfSale, *sale.invoiceNumber);
    return QStringLiteral("Comprobante ") + data::receiptNumberLine(sale);
}

DocumentAmounts documentAmounts(const data::Sale& sale, const std::optional<QString>& shopCondition) {
    DocumentAmounts a;
    a.total = std::abs(sale.total);
    if (!sales::documentShowsVat(sale, shopCondition)) {
        // The whole amount is net, whatever an older record stored.
        a.net = a.total;
    } else if (!sale.netAmount && !sale.vatAmount && !sale.items.empty()) {
        // Cancellations written before they carried their amounts: their lines at their own rates.
        const sales::SaleSums sums = sales::saleSums(sale);
        a.net = sums.net.amount();
        a.vat = sums.vat.amount();
        a.exempt = sums.exempt.amount();
    } else {
        // Each missing amount has its own fallback, and the net must come first because the VAT is
        // taken from it. A sale of -1210 without items or stored amounts gives net 1000, VAT 210
        // and exempt 0.
        a.net = sale.netAmount ? std::abs(*sale.netAmount) : std::abs(sale.total / 1.21);
        a.vat = sale.vatAmount ? std::abs(*sale.vatAmount) : std::abs(a.total - a.net);
        a.exempt = sale.exemptAmount ? std::abs(*sale.exemptAmount) : 0;
    }
    return a;
}

SaleDocumentData makeSaleDocumentData(bool gift, const data::BusinessProfile& profile, const data::Sale& sale,
                                      QImage logo) {
    SaleDocumentData d;
    d.gift = gift;
    d.profile = profile;
    d.sale = sale;
    d.logo = std::move(logo);
    d.isCreditNote = isCreditNote(sale);
    // The gift test comes first, so an exchange ticket keeps its own title even for a credit note;
    // isCreditNote is still set and still drives the colours.
    if (gift) {
        d.title = QStringLiteral("TICKET DE CAMBIO");
        d.numberLine = QStringLiteral("Válido para cambios de mercadería");
    } else if (d.isCreditNote) {
        // The fallback serves a note known only by its negative total, without a letter.
        d.title = QStringLiteral("NOTA DE CRÉDITO ") + sale.invoiceLetter.value_or(QStringLiteral("NC-X"));
        d.numberLine = voucherNumberLine(sale);
    } else if (!sale.isFiscal) {
        d.title = QStringLiteral("COMPROBANTE DE VENTA (X)");
        d.numberLine = data::receiptNumberLine(sale);
    } else {
        d.title = QStringLiteral("FACTURA ") + sale.invoiceLetter.value_or(QStringLiteral("B"));
        d.numberLine = voucherNumberLine(sale);
    }
    d.dateText = saleDateText(sale);
    // The same shop condition goes into the amounts and into showsVat below, so when that flag is
    // false the VAT and the exempt amount stay 0.
    const DocumentAmounts amounts = documentAmounts(sale, profile.vatCondition);
    d.total = amounts.total;
    d.net = amounts.net;
    d.vat = amounts.vat;
    d.exempt = amounts.exempt;
    d.showsVat = sales::documentShowsVat(sale, profile.vatCondition);
    return d;
}

QString documentDateTimeText(Instant moment) {
    return moment.toLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString saleDateText(const data::Sale& sale) {
    // Local days are compared, not moments: invoiced an hour later on the same day, the sale keeps
    // its own time. Sold at 23:50 and invoiced at 00:05, it shows the invoice's day without a
    // time.
    if (sale.invoiceDate && sale.invoiceDate->toLocal().date() != sale.date.toLocal().date())
        return documentDateText(*sale.invoiceDate);
    return documentDateTimeText(sale.date);
}

QString documentDateText(Instant moment) { return moment.toLocal().toString(QStringLiteral("dd/MM/yyyy")); }

// The result has one or two parts and is not empty: with no vouchers the first is added even for
// an amount of 0.
std::vector<PaymentPart> paymentParts(const data::Sale& sale) {
    const sales::PaymentSplit split = sales::paymentSplit(sale);
    const Money vouchers = split.byVouchers.abs();
    const Money means = split.byMeans.abs();
    const QStringList codes = sale.appliedVoucherCodes.value_or(QStringList());
    std::vector<PaymentPart> parts;
    // A sale the vouchers paid in full names no other means.
    if (!means.isZero() || vouchers.isZero()) parts.push_back({sale.paymentMethod, means.amount()});
    if (!vouchers.isZero()) {
        const QString means = codes.isEmpty() ? sales::kVoucherMethod
                                              : QStringLiteral("Voucher ") + codes.join(QStringLiteral(", "));
        parts.push_back({means, vouchers.amount()});
    }
    return parts;
}

QStringList paymentLines(const data::Sale& sale, bool withAmounts) {
    const std::vector<PaymentPart> parts = paymentParts(sale);
    QStringList lines;
    const bool amounts = withAmounts && parts.size() > 1;
    for (const PaymentPart& part : parts)
        lines << (amounts ? part.means + QStringLiteral(": ") + documentMoney(part.amount) : part.means);
    // A single voucher part still says what it paid.
    if (withAmounts && parts.size() == 1 && sale.appliedVouchersAmount.value_or(0) != 0)
        lines[0] = parts[0].means + QStringLiteral(": ") + documentMoney(parts[0].amount);
    // A gift ticket names its means on one line, such as "Pago: Efectivo + Voucher VCH-1A2B3C4D".
    if (!withAmounts && lines.size() > 1) lines = QStringList{lines.join(QStringLiteral(" + "))};
    // Indexing the first line relies on paymentParts returning at least one part.
    lines[0].prepend(QStringLiteral("Pago: "));
    return lines;
}

QString paymentText(const data::Sale& sale) {
    QString text = paymentLines(sale).join(QStringLiteral(" + "));
    // Only the first line carries the prefix, so one cut at the start of the joined text removes
    // it.
    return text.mid(QStringLiteral("Pago: ").size());
}

QString documentMoney(double value) { return formatMoney(value); }

Money lineDiscount(const data::SaleItem& item) {
    if (item.isBonus) return Money();
    return Money::fromAmount(item.discountAmount.value_or(0));
}

QString lineDiscountText(Money discount) {
    // The amount is negated before formatting, because documentMoney would put the minus after the
    // "$".
    if (discount.isNegative()) return QStringLiteral("+") + documentMoney((-discount).amount());
    return QStringLiteral("-") + documentMoney(discount.amount());
}

QString documentQuantityText(const std::optional<double>& quantity) {
    return quantity ? wholeOrFixed(*quantity, 2) : QStringLiteral("1");
}

QString wholePercentText(double rate) { return percentText(rate, 0); }

bool hasText(const std::optional<QString>& value) { return value && !value->isEmpty(); }

QString saleClosedMark(const data::Sale& sale) {
    // The last two tests match isCreditNote, so a note gets no mark even when it is flagged as
    // returned.
    if (!sale.isReturned || sale.total < 0 || sale.invoiceLetter.value_or(QString()).startsWith(QStringLiteral("NC")))
        return {};
    return data::closedByAnnulment(sale) ? QStringLiteral("ANULADO") : QStringLiteral("DEVUELTO");
}

}  // namespace bk::documents
