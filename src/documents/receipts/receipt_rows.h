#pragma once

// The rows of the receipts list: every sale of the report period the user
// may see (soft-deleted ones left out), read on a worker thread with its
// lower-cased search text, and the list model that filters and searches
// them in memory.

#include <QAbstractListModel>
#include <QSet>
#include <memory>
#include <vector>

#include "data/sale.h"
#include "data/user.h"
#include "platform/state/providers.h"
#include "reports/report_period.h"

namespace bk::documents::receipts {

// Filter values as stored; the chips show their own labels.
inline const QString kFilterAll = QStringLiteral("Todos");
inline const QString kFilterInvoices = QStringLiteral("Facturas/Ventas");
inline const QString kFilterCreditNotes = QStringLiteral("Notas de Crédito");
inline const QString kFilterFiscal = QStringLiteral("Fiscales (AFIP)");
inline const QString kFilterInternal = QStringLiteral("Comprobantes X");

bool isCreditNote(const data::Sale& sale);
// "NOTA DE CRÉDITO NC-X #12", "COMPROBANTE X #12", "FACTURA B Nº 0003-00000125".
QString receiptTitle(const data::Sale& sale);
// "AFIP", "INT" or empty.
QString receiptBadge(const data::Sale& sale);
// "+$1250.50", or "-$1250.50" for a credit note.
QString receiptAmount(const data::Sale& sale);
// "10/03/2026 14:05 • Juan Pérez" and "Pago: Efectivo • CAE: 7512..." (with
// vouchers "Pago: Efectivo: $1050.00 + Voucher VCH-1A2B3C4D: $2950.00").
QString receiptFirstLine(const data::Sale& sale);
QString receiptSecondLine(const data::Sale& sale);
// The quantity of an item line: "1" when absent, whole numbers bare, else 2 decimals.
QString receiptQuantity(const std::optional<double>& quantity);

struct ReceiptEntry {
    data::Sale sale;
    QString haystack;  // the searched fields, folded (foldForSearch), apart
    bool creditNote = false;
};
using ReceiptEntries = std::vector<ReceiptEntry>;
using SharedReceipts = std::shared_ptr<const ReceiptEntries>;

// The entries of `sales` (newest first as given), soft-deleted ones left out.
SharedReceipts receiptEntries(std::vector<data::Sale> sales);
// Whether the entry passes a stored filter value.
bool passesFilter(const QString& filter, const ReceiptEntry& entry);

struct ReceiptCounts {
    int all = 0;
    int invoices = 0;
    int creditNotes = 0;
    int fiscal = 0;
    int internal = 0;
    int of(const QString& filter) const;
};
ReceiptCounts countReceipts(const ReceiptEntries& entries);

class ReceiptListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setEntries(SharedReceipts entries);
    // `query` as typed: it is trimmed and lower-cased here.
    void setFilter(const QString& filter, const QString& query);
    const QString& filter() const { return filter_; }
    const QString& query() const { return query_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const data::Sale& saleAt(int row) const { return (*entries_)[visible_[size_t(row)]].sale; }
    size_t totalCount() const { return entries_ ? entries_->size() : 0; }
    // Over the whole period, before filter and search.
    const ReceiptCounts& counts() const { return counts_; }

    bool isExpanded(int64_t saleId) const { return expanded_.contains(saleId); }
    void toggleExpanded(int row);

private:
    void refilter();

    SharedReceipts entries_;
    ReceiptCounts counts_;
    std::vector<uint32_t> visible_;
    QString filter_ = kFilterAll;
    QString query_;
    QSet<int64_t> expanded_;
};

// salesInPeriodProvider: the receipts of the current report period for the
// signed-in user, newest first; the annulment invalidates it.
class ReceiptsProviders {
public:
    explicit ReceiptsProviders(state::AppScope& scope);

    state::FutureProvider<SharedReceipts> salesInPeriod;
};

}  // namespace bk::documents::receipts
