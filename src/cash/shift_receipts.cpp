/*
 * Turns the open shift's sales into searchable receipt rows and filters them for a list view.
 * shiftReceipts works out each sale's kind and search text once; the model keeps that list behind
 * a shared pointer, with a second list of indexes into it, so a change of filter copies no sale.
 * setReceipts and setFilter both end in refilter, which rebuilds the indexes; titles are composed
 * when a view asks for them.
 */
#include "cash/shift_receipts.h"

#include "documents/sale_document_data.h"
#include "platform/core/text_folding.h"

namespace bk::cash {

namespace {

// Zeros fill up to `digits`, and a longer number is kept whole: 42 over 8 gives 00000042, 123456
// over 4 stays 123456.
QString padded(int64_t value, int digits) { return QString::number(value).rightJustified(digits, QLatin1Char('0')); }

// The means the row names, without their amounts: a search for "voucher"
// finds the sales a voucher paid part of, a search for a number does not
// find an amount.
QString meansSearched(const data::Sale& sale) {
    QStringList means;
    for (const documents::PaymentPart& part : documents::paymentParts(sale)) means << part.means;
    return means.join(QLatin1Char(' '));
}

}  // namespace

ShiftReceiptKind shiftReceiptKind(const data::Sale& sale) {
    // The sign is tested before the fiscal flag, so a fiscal sale of -500 is a cancellation, while
    // a total of 0 goes on to the flag.
    if (sale.total < 0) return ShiftReceiptKind::cancellation;
    if (sale.isFiscal) return ShiftReceiptKind::fiscal;
    return ShiftReceiptKind::internal;
}

QString fiscalNumberOf(const data::Sale& sale) {
    return sale.invoiceLetter.value_or(QStringLiteral("B")) + QLatin1Char(' ') + padded(sale.pointOfSale.value_or(1), 4) +
           QLatin1Char('-') + padded(sale.invoiceNumber.value_or(sale.id), 8);
}

QString shiftReceiptTitle(const data::Sale& sale) {
    switch (shiftReceiptKind(sale)) {
        case ShiftReceiptKind::cancellation: return QStringLiteral("ANULACIÓN / NC ") + data::receiptNumberText(sale);
        case ShiftReceiptKind::fiscal: return QStringLiteral("FACTURA ") + fiscalNumberOf(sale);
        case ShiftReceiptKind::internal: break;
    }
    return QStringLiteral("COMPROBANTE X ") + data::receiptNumberText(sale);
}

QString shiftReceiptClient(const data::Sale& sale) {
    const QString name = sale.clientName.value_or(QString());
    return name.isEmpty() ? QStringLiteral("Consumidor Final") : name;
}

QString shiftReceiptDetailLine(const data::Sale& sale) {
    const size_t n = sale.items.size();
    // The hour is local time, and a sale without items takes the plural ("0 productos").
    return sale.date.toLocal().toString(QStringLiteral("HH:mm")) + QStringLiteral(" | Cobro: ") + documents::paymentText(sale) +
           QStringLiteral(" | ") + QString::number(n) +
           (n == 1 ? QStringLiteral(" producto") : QStringLiteral(" productos"));
}

ShiftReceipts shiftReceipts(std::vector<data::Sale> sales) {
    ShiftReceipts out;
    out.reserve(sales.size());
    for (data::Sale& sale : sales) {
        ShiftReceipt r;
        r.kind = shiftReceiptKind(sale);
        const QChar sep = QLatin1Char('\n');
        // Built before the sale is moved away below, since it reads the sale's fields. The line
        // break between texts keeps a query typed on one line from matching across two of them: id
        // 12 followed by a text starting with 34 is not found by "1234".
        r.haystack = foldForSearch(QString::number(sale.id) + sep + data::receiptNumberText(sale) + sep +
                                   sale.clientName.value_or(QString()) + sep + sale.clientDocument.value_or(QString()) +
                                   sep + sale.cae.value_or(QString()) + sep + meansSearched(sale) + sep +
                                   sale.invoiceLetter.value_or(QString()));
        r.sale = std::move(sale);
        out.push_back(std::move(r));
    }
    return out;
}

bool matchesReceiptFilter(const ShiftReceipt& receipt, const QString& filter, const QString& query) {
    // Each test rejects only while its own filter is chosen, so kReceiptFilterAll, like any text
    // these three do not name, passes every kind and leaves the query to decide.
    if (filter == kReceiptFilterInternal && receipt.kind != ShiftReceiptKind::internal) return false;
    if (filter == kReceiptFilterFiscal && receipt.kind != ShiftReceiptKind::fiscal) return false;
    if (filter == kReceiptFilterRefund && receipt.kind != ShiftReceiptKind::cancellation) return false;
    return query.isEmpty() || receipt.haystack.contains(query);
}

ShiftReceiptCounts countShiftReceipts(const ShiftReceipts& receipts) {
    ShiftReceiptCounts c;
    c.all = int(receipts.size());
    for (const ShiftReceipt& r : receipts) {
        switch (r.kind) {
            case ShiftReceiptKind::internal: ++c.internal; break;
            case ShiftReceiptKind::fiscal: ++c.fiscal; break;
            case ShiftReceiptKind::cancellation: ++c.cancellations; break;
        }
    }
    return c;
}

void ShiftReceiptsModel::setReceipts(std::shared_ptr<const ShiftReceipts> receipts) {
    // Until refilter has run, the indexes still belong to the previous list, so receiptAt must not
    // be called in between. The chosen filter and query carry over to the new list; a null pointer
    // gives counts of 0 and no rows.
    receipts_ = std::move(receipts);
    counts_ = receipts_ ? countShiftReceipts(*receipts_) : ShiftReceiptCounts{};
    refilter();
}

void ShiftReceiptsModel::setFilter(const QString& filter, const QString& query) {
    const QString q = foldForSearch(query.trimmed());
    // Compared after folding, so a trailing space changes nothing and spares the views a reset,
    // which would drop their selection.
    if (filter == filter_ && q == query_) return;
    filter_ = filter;
    query_ = q;
    refilter();
}

void ShiftReceiptsModel::refilter() {
    // The reset brackets the whole change: attached views must not read rows while the indexes are
    // cleared and refilled.
    beginResetModel();
    visible_.clear();
    if (receipts_) {
        visible_.reserve(receipts_->size());
        for (size_t i = 0; i < receipts_->size(); ++i)
            if (matchesReceiptFilter((*receipts_)[i], filter_, query_)) visible_.push_back(uint32_t(i));
    }
    endResetModel();
}

int ShiftReceiptsModel::rowCount(const QModelIndex& parent) const {
    // Rows of a flat list have no children, so a valid parent has to report 0.
    return parent.isValid() ? 0 : int(visible_.size());
}

QVariant ShiftReceiptsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return shiftReceiptTitle(receiptAt(index.row()).sale);
    return {};
}

}  // namespace bk::cash
