/*
 * Turns the sales of the report period into rows for the receipts list and keeps the filtered view
 * of them. The provider reads the sales on a worker, where receiptEntries also gives each one its
 * credit-note flag and folded search text, and the finished vector is shared as const. The model
 * keeps positions into that vector rather than copies of sales, and rebuilds them whenever the
 * entries, the filter or the query change. The text functions hold no state, so the painted card
 * and the accessible text can draw on the same ones.
 */
#include "documents/receipts/receipt_rows.h"

#include <cmath>

#include "app/session.h"
#include "data/database_service.h"
#include "documents/sale_document_data.h"
#include "platform/core/numbers.h"
#include "platform/core/text_folding.h"
#include "platform/state/worker.h"

namespace bk::documents::receipts {

// Either sign is enough: a negative total, or a letter starting with NC even when the total is
// zero or positive. A missing letter counts as empty, so then the total alone decides.
bool isCreditNote(const data::Sale& sale) {
    return sale.total < 0 || sale.invoiceLetter.value_or(QString()).startsWith(QStringLiteral("NC"));
}

QString receiptTitle(const data::Sale& s) {
    QString number;
    // Both halves are needed for the legal form: point of sale 3 and invoice 125 give " Nº
    // 0003-00000125". With either one absent the title falls back to the receipt's own number.
    if (s.pointOfSale && s.invoiceNumber)
        number = QStringLiteral(" Nº %1-%2")
                     .arg(*s.pointOfSale, 4, 10, QLatin1Char('0'))
                     .arg(*s.invoiceNumber, 8, 10, QLatin1Char('0'));
    else
        number = QStringLiteral(" ") + data::receiptNumberText(s);
    // Tested before isFiscal, so an internal credit note is titled as a credit note and not as
    // COMPROBANTE X.
    if (isCreditNote(s))
        return QStringLiteral("NOTA DE CRÉDITO ") + s.invoiceLetter.value_or(QStringLiteral("NC-X")) + number;
    if (!s.isFiscal) return QStringLiteral("COMPROBANTE X ") + data::receiptNumberText(s);
    return QStringLiteral("FACTURA ") + s.invoiceLetter.value_or(QStringLiteral("B")) + number;
}

QString receiptBadge(const data::Sale& s) {
    if (!s.isFiscal) return QStringLiteral("INT");
    return s.cae ? QStringLiteral("AFIP") : QString();
}

QString receiptAmount(const data::Sale& s) {
    // The sign comes from the kind of receipt, and fabs keeps it from being doubled: -1250.5 reads
    // "-$1250.50", and so does a credit note stored with a positive total.
    return isCreditNote(s) ? QStringLiteral("-$") + formatAmount(std::fabs(s.total))
                           : QStringLiteral("+$") + formatAmount(s.total);
}

QString receiptFirstLine(const data::Sale& s) {
    const QString client = s.clientName && !s.clientName->isEmpty() ? *s.clientName : QStringLiteral("Consumidor Final");
    return s.date.toLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm")) + QStringLiteral(" • ") + client;
}

QString receiptSecondLine(const data::Sale& s) {
    // Every means, as the ticket names them: a voucher is one.
    QString line = QStringLiteral("Pago: ") + paymentText(s);
    if (s.isFiscal && s.cae) line += QStringLiteral(" • CAE: ") + *s.cae;
    return line;
}

QString receiptQuantity(const std::optional<double>& q) {
    if (!q) return QStringLiteral("1");
    // The bound keeps the cast within qint64, and infinity, which equals its own floor, is turned
    // away by it. 2.0 gives "2", while 0.5 goes on to formatAmount.
    if (std::floor(*q) == *q && std::fabs(*q) < 1e15) return QString::number(static_cast<qint64>(*q));
    return formatAmount(*q);
}

// Takes the vector by value because the sales are moved out of it into the entries; the order
// given is kept.
SharedReceipts receiptEntries(std::vector<data::Sale> sales) {
    auto entries = std::make_shared<ReceiptEntries>();
    entries->reserve(sales.size());
    const QChar apart(1);  // no match runs across two fields
    for (data::Sale& s : sales) {
        if (s.isDeleted) continue;
        ReceiptEntry e;
        e.creditNote = isCreditNote(s);
        e.haystack = foldForSearch(s.clientName.value_or(QString()) + apart + s.clientDocument.value_or(QString()) +
                                   apart + s.cae.value_or(QString()) + apart + s.invoiceLetter.value_or(QString()) +
                                   apart + QString::number(s.id) + apart + data::receiptNumberText(s) + apart +
                                   (s.invoiceNumber ? QString::number(*s.invoiceNumber) : QString()));
        // Has to come last: the flag and the search text above are read from the sale that is
        // emptied here.
        e.sale = std::move(s);
        entries->push_back(std::move(e));
    }
    return entries;
}

// A value that matches none of the four filters passes everything, which is how kFilterAll works
// without a test of its own.
bool passesFilter(const QString& filter, const ReceiptEntry& e) {
    if (filter == kFilterInvoices) return !e.creditNote;
    if (filter == kFilterCreditNotes) return e.creditNote;
    if (filter == kFilterFiscal) return e.sale.isFiscal;
    if (filter == kFilterInternal) return !e.sale.isFiscal;
    return true;
}

// Mirrors the cases of passesFilter, so a chip's number equals the rows listed under that filter
// while the search is empty.
int ReceiptCounts::of(const QString& filter) const {
    if (filter == kFilterInvoices) return invoices;
    if (filter == kFilterCreditNotes) return creditNotes;
    if (filter == kFilterFiscal) return fiscal;
    if (filter == kFilterInternal) return internal;
    return all;
}

// Each entry is counted once in both pairs, so invoices plus credit notes, and likewise fiscal
// plus internal, add up to all.
ReceiptCounts countReceipts(const ReceiptEntries& entries) {
    ReceiptCounts c;
    for (const ReceiptEntry& e : entries) {
        ++c.all;
        if (e.creditNote) ++c.creditNotes;
        else ++c.invoices;
        if (e.sale.isFiscal) ++c.fiscal;
        else ++c.internal;
    }
    return c;
}

// ------------------------------------------------------------------ model

void ReceiptListModel::setEntries(SharedReceipts entries) {
    // The filter, the query and the expanded ids are left alone, so a reload keeps the user's view
    // and open cards. Null entries give zero counts and no rows.
    beginResetModel();
    entries_ = std::move(entries);
    counts_ = entries_ ? countReceipts(*entries_) : ReceiptCounts{};
    refilter();
    endResetModel();
}

void ReceiptListModel::setFilter(const QString& filter, const QString& query) {
    const QString q = foldForSearch(query.trimmed());
    // Compares the folded query, so a trailing space or a change of case alone does not reset the
    // view and its scroll position.
    if (filter == filter_ && q == query_) return;
    beginResetModel();
    filter_ = filter;
    query_ = q;
    refilter();
    endResetModel();
}

// Changes the row count without telling the view, so callers must wrap it in a model reset.
void ReceiptListModel::refilter() {
    visible_.clear();
    if (!entries_) return;
    const ReceiptEntries& all = *entries_;
    for (size_t i = 0; i < all.size(); ++i) {
        if (!passesFilter(filter_, all[i])) continue;
        if (!query_.isEmpty() && !all[i].haystack.contains(query_)) continue;
        visible_.push_back(uint32_t(i));
    }
}

int ReceiptListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(visible_.size());
}

QVariant ReceiptListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return receiptTitle(saleAt(index.row()));
    if (role == Qt::AccessibleDescriptionRole) return saleClosedMark(saleAt(index.row()));
    return {};
}

void ReceiptListModel::toggleExpanded(int row) {
    if (row < 0 || row >= rowCount()) return;
    const int64_t id = saleAt(row).id;
    // remove returns false when the id was not there, which makes this a toggle. Ids rather than
    // rows are kept, so a card stays open when filtering moves it.
    if (!expanded_.remove(id)) expanded_.insert(id);
    // The view lays the rows out again for the new height.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

// ------------------------------------------------------------------ provider

ReceiptsProviders::ReceiptsProviders(state::AppScope& scope)
    : salesInPeriod([&scope]() -> QCoro::Task<SharedReceipts> {
          auto& periods = scope.get<reports::ReportPeriodProviders>();
          // Period and user are read before the job starts, so the worker has its own copies and
          // does not touch the providers. The clock goes as a pointer and must outlive the job.
          const reports::ReportPeriod period = periods.reportPeriod.value();
          const std::optional<data::User> user = scope.get<app::Session>().currentUser.value();
          const Clock* clock = &periods.clock();
          auto read = [period, user, clock] {
              return receiptEntries(reports::readPeriodSales(data::database(), period, user, *clock));
          };
          auto job = state::onWorkerOwning(std::move(read));
          co_return co_await job;
      }) {
    // The read depends on the period and the user, so both are watched, and on the stored sales,
    // which are followed as a collection.
    salesInPeriod.watch(&scope.get<reports::ReportPeriodProviders>().reportPeriod);
    salesInPeriod.watch(&scope.get<app::Session>().currentUser);
    salesInPeriod.follow(state::Collection::sales);
}

}  // namespace bk::documents::receipts
