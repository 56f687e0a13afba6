#pragma once

// The values a printed sale document is made of, computed once from the sale
// and the business profile: its kind, title, number line, date and amounts.
// Totals, net, VAT, exempt amount and line subtotals are absolute values: a
// credit note is told by its title and colours, never by a minus sign.

#include <QImage>
#include <QString>
#include <optional>
#include <vector>

#include "data/business_profile.h"
#include "data/sale.h"
#include "platform/core/money.h"

namespace bk::documents {

// Negative total, or a letter starting with "NC". A NaN total is not negative.
bool isCreditNote(const data::Sale& sale);

// "Nº 0003-00000125": point of sale padded to 4 digits, number to 8; longer
// numbers are kept whole.
QString fiscalNumberText(int64_t pointOfSale, int64_t number);

// The number the customer holds for the sale, as every screen names it: an
// invoice's fiscal number ("Nº 0003-00000125"), else the receipt number its
// ticket printed ("Caja 2 · N° 000021"; "#" and the id for a sale from
// before receipt numbers).
QString heldNumberText(const data::Sale& sale);

// The number line of a voucher: the fiscal number when the sale has both a
// point of sale and a number, else "Comprobante Nº #" and the sale id.
QString voucherNumberLine(const data::Sale& sale);

struct SaleDocumentData {
    bool gift = false;  // the exchange ticket: no prices, no totals
    data::BusinessProfile profile;
    data::Sale sale;
    QImage logo;  // null when there is none
    bool isCreditNote = false;
    QString title;
    QString numberLine;
    QString dateText;
    double total = 0;
    double net = 0;
    double vat = 0;
    double exempt = 0;
    // False for a class C voucher and a non-VAT shop's internal receipt: no
    // rate column and no tax lines.
    bool showsVat = true;
};

// Net, VAT, exempt and total of a sale as printed: stored amounts taken
// absolute; without a stored net, the total over 1.21 (21 % VAT, fixed).
struct DocumentAmounts {
    double total = 0;
    double net = 0;
    double vat = 0;
    double exempt = 0;
};
// A voucher without VAT, or an internal receipt of a shop that charges none
// (given its condition), is all net.
DocumentAmounts documentAmounts(const data::Sale& sale, const std::optional<QString>& shopCondition = std::nullopt);

SaleDocumentData makeSaleDocumentData(bool gift, const data::BusinessProfile& profile, const data::Sale& sale,
                                      QImage logo = {});

// One means a sale was paid with (or a credit note gave back) and its
// amount, absolute.
struct PaymentPart {
    QString means;
    double amount = 0;
};
// The sale's payment method for what its vouchers did not pay, then the
// vouchers, their codes named, for what they paid.
std::vector<PaymentPart> paymentParts(const data::Sale& sale);
// "Pago: " and the means; with vouchers, every part with its amount, one a
// line ("Pago: Efectivo: $1050.00", "Voucher VCH-1A2B3C4D: $2950.00").
// Without amounts (a gift ticket) the means alone.
QStringList paymentLines(const data::Sale& sale, bool withAmounts = true);
// The same on one line, without "Pago: ".
QString paymentText(const data::Sale& sale);

// Display forms shared by the documents.
// dd/MM/yyyy HH:mm in local time.
QString documentDateTimeText(Instant moment);
// dd/MM/yyyy in local time.
QString documentDateText(Instant moment);
// The date a receipt shows: the sale's date and time, or the fiscal
// voucher's own date when the tax agency dated it another day.
QString saleDateText(const data::Sale& sale);
// "$" and the value with 2 decimals, a point, no grouping ("$-5.00" for a
// negative value: pass absolute values where the document wants them).
QString documentMoney(double value);
// The line's share of the sale's discount, shown under it where a document
// shows discounts: the line then shows its amount less that share, which is
// what it cost, what its net and VAT add up to and what a return of it
// gives back. None for a bonus line.
Money lineDiscount(const data::SaleItem& item);
// "-$1.50" for a discount, "+$1.50" for a surcharge.
QString lineDiscountText(Money discount);
// "1" when absent, whole quantities without decimals, others with 2.
QString documentQuantityText(const std::optional<double>& quantity);
// A VAT rate rounded to whole percent, halves away from zero: 10.5 gives "11%".
QString wholePercentText(double rate);
// Present and holding at least one character.
bool hasText(const std::optional<QString>& value);
// What a list says of a sale that is no longer out: "ANULADO" when an
// annulment closed it (after a partial return too), "DEVUELTO" when returns
// brought back its last units; empty for a sale still out and for credit notes.
QString saleClosedMark(const data::Sale& sale);

}  // namespace bk::documents
