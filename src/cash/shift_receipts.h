#pragma once

// The open shift's receipts as the cash register lists them: each sale's
// kind (a negative total is a cancellation, whatever else it is), its
// title and detail line, the counts per kind and the model that filters
// them by kind and searches them in memory.

#include <QAbstractListModel>
#include <memory>
#include <vector>

#include "data/sale.h"

namespace bk::cash {

enum class ShiftReceiptKind { internal, fiscal, cancellation };

inline const QString kReceiptFilterAll = QStringLiteral("TODOS");
inline const QString kReceiptFilterInternal = QStringLiteral("X");
inline const QString kReceiptFilterFiscal = QStringLiteral("FISCAL");
inline const QString kReceiptFilterRefund = QStringLiteral("REFUND");

ShiftReceiptKind shiftReceiptKind(const data::Sale& sale);
// "ANULACIÓN / NC #12", "FACTURA B 0001-00000042" or "COMPROBANTE X #12".
QString shiftReceiptTitle(const data::Sale& sale);
// "B 0001-00000042": the letter, point of sale and number of a fiscal sale,
// with their defaults (B, 1, the sale's id).
QString fiscalNumberOf(const data::Sale& sale);
// The client, "Consumidor Final" when missing or empty.
QString shiftReceiptClient(const data::Sale& sale);
// "14:05 | Cobro: Efectivo | 3 productos"; every means of the sale, as its
// ticket names them ("Cobro: Efectivo: $1050.00 + Voucher VCH-1A2B3C4D: $2950.00").
QString shiftReceiptDetailLine(const data::Sale& sale);

struct ShiftReceipt {
    data::Sale sale;
    ShiftReceiptKind kind = ShiftReceiptKind::internal;
    QString haystack;  // the searched texts, folded (foldForSearch), one per line
};
using ShiftReceipts = std::vector<ShiftReceipt>;

ShiftReceipts shiftReceipts(std::vector<data::Sale> sales);
// `query` already trimmed and folded (foldForSearch).
bool matchesReceiptFilter(const ShiftReceipt& receipt, const QString& filter, const QString& query);

struct ShiftReceiptCounts {
    int all = 0;
    int internal = 0;
    int fiscal = 0;
    int cancellations = 0;
};
ShiftReceiptCounts countShiftReceipts(const ShiftReceipts& receipts);

class ShiftReceiptsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setReceipts(std::shared_ptr<const ShiftReceipts> receipts);
    // `query` as typed: it is trimmed and lower-cased here.
    void setFilter(const QString& filter, const QString& query);
    const QString& filter() const { return filter_; }
    const QString& query() const { return query_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const ShiftReceipt& receiptAt(int row) const { return (*receipts_)[visible_[size_t(row)]]; }
    size_t totalCount() const { return receipts_ ? receipts_->size() : 0; }
    // Over the whole shift, before filter and search.
    const ShiftReceiptCounts& counts() const { return counts_; }

private:
    void refilter();

    std::shared_ptr<const ShiftReceipts> receipts_;
    ShiftReceiptCounts counts_;
    std::vector<uint32_t> visible_;
    QString filter_ = kReceiptFilterAll;
    QString query_;
};

}  // namespace bk::cash
