#pragma once

// A stored sale document: a sale made here, an imported web or Mercado Libre
// order, or a cancellation / credit note (negative total or an "NC" letter),
// with its lines embedded as SaleItem.

#include <QDate>
#include <optional>
#include <vector>

#include "data/query_steps.h"
#include "platform/core/instant.h"
#include "platform/store/schema.h"

namespace bk::data {

// One line of a sale. Lines carry their own sync identity: the cloud sync
// pushes them as rows of their own and matches pulled ones by syncId.
struct SaleItem {
    // The units an annulment took back, apart from those returns took before
    // it (returnedQuantity counts both once the sale is annulled). None on a
    // line never annulled and on lines annulled before it was kept.
    std::optional<double> cancelledQuantity;
    std::optional<double> discountAmount;
    bool isBonus = false;
    bool isDeleted = false;
    Instant lastUpdated = SystemClock::instance().now();
    std::optional<double> netAmount;
    std::optional<int64_t> productId;
    std::optional<QString> productName;
    std::optional<QString> promotionName;
    std::optional<double> quantity;
    double returnedQuantity = 0;
    std::optional<QString> selectedVariantName;
    std::optional<QString> selectedVariantSku;
    std::optional<double> subtotal;
    std::optional<QString> syncId;
    std::optional<double> unitPrice;
    std::optional<double> vatAmount;
    std::optional<double> vatRate;
    // The identity of the variant sold (variantIdentity); none on lines
    // from before variants had one.
    std::optional<QString> selectedVariantSyncId;

    static const store::EmbeddedSchema<SaleItem>& schema();
};

struct Sale {
    int64_t id = store::autoIncrementId;
    std::optional<QStringList> appliedPromoNames;
    std::optional<QStringList> appliedVoucherCodes;
    std::optional<double> appliedVouchersAmount;
    std::optional<QString> cae;
    std::optional<Instant> caeVoidDate;
    std::optional<QString> clientDocument;
    std::optional<int64_t> clientId;
    std::optional<QString> clientName;
    std::optional<QString> clientVatCondition;
    // The receipt number printed on the ticket, "Caja 2 · N° 000021": the
    // counter number of the terminal that rang it and that terminal's
    // sequence, given when the sale is committed. None on sales from before
    // (they print their id).
    std::optional<int64_t> counterNumber;
    std::optional<int64_t> counterSequence;
    // A receipt number given before the shop's cloud confirmed the counter
    // number: the counter number and a mark of the installation that rang it
    // ("2-7F3A"), with `counterSequence`; `counterNumber` stays none, so it
    // never takes the place of a confirmed number.
    std::optional<QString> counterMark;
    Instant date;  // every writer sets it
    std::optional<QString> deliveryNote;
    std::optional<Instant> deliveryReminderDate;
    std::optional<QString> deliveryReminderNotes;
    std::optional<double> exemptAmount;
    bool hasPartialReturn = false;
    // The fiscal voucher's date as the tax agency holds it (its CbteFch), at
    // local midnight; it differs from `date` when a voucher authorised on an
    // earlier day, whose answer was lost, was adopted for this sale.
    std::optional<Instant> invoiceDate;
    std::optional<QString> invoiceLetter;
    std::optional<int64_t> invoiceNumber;
    std::optional<int64_t> invoiceType;
    bool isCashOnDelivery = false;
    bool isDeleted = false;
    bool isFiscal = false;
    bool isReturned = false;
    bool isSynced = false;
    std::vector<SaleItem> items;  // every writer sets it
    Instant lastUpdated = SystemClock::instance().now();
    std::optional<double> marketplaceCommission;
    std::optional<QString> marketplaceOrderId;
    std::optional<double> netAmount;
    QString paymentMethod;  // every writer sets it
    std::optional<int64_t> pointOfSale;
    std::optional<QString> qrDataUrl;
    // What returns of an on-account sale took off its client's debt, so
    // every terminal holds the same debt for it; none before any such return
    // (and on returns recorded before it was kept).
    std::optional<double> returnedOnAccountAmount;
    std::optional<int64_t> sellerId;
    std::optional<QString> sellerName;
    std::optional<double> shippingCost;
    std::optional<QString> shippingProvider;
    std::optional<QString> shippingStatus;
    // The installation that rang it (its wire identifier), which stays the
    // same when the terminal takes another identity; none on records from
    // before installations were told apart (their terminal says whose they
    // are).
    std::optional<QString> sourceMachineId;
    std::optional<QString> syncId;
    // The terminal that made it (its sync identifier); none on records from
    // before terminals were told apart, which count as this terminal's.
    std::optional<QString> terminalId;
    double total = 0;  // every writer sets it
    std::optional<double> totalDiscount;
    std::optional<QString> trackingNumber;
    std::optional<double> vatAmount;

    // Counts whatever the total holds beyond net + VAT + exempt (shipping
    // charged in the total, rounding) as exempt, so that an imported order
    // adds up to its total to the cent. When the total is smaller, exempt
    // keeps its previous value (0 when null). Changes exemptAmount only.
    void balanceExemptAmount();

    static const store::RecordSchema<Sale>& schema();
};

// Units of a line that came back through returns at the counter (for a
// voucher or on the account): what an annulment took is not among them. A
// sale annulled before the annulment kept its own units reads as returned
// in full by exchanges when it had any.
double unitsReturnedByExchange(const Sale& sale, const SaleItem& line);
// Whether an annulment closed the sale (rather than returns bringing back
// its last units).
bool closedByAnnulment(const Sale& sale);

// The terminal of a pulled record whose row names none (sent by a terminal
// from before terminals were told apart): another one, never this one.
inline const QString kUnnamedTerminal = QStringLiteral("sin-identificar");
// Whether a record that names `terminalId` was made on the terminal `here`:
// records from before terminals were told apart name none and were.
inline bool madeOnTerminal(const std::optional<QString>& terminalId, const QString& here) {
    return !terminalId || *terminalId == here;
}

inline store::Collection<Sale> sales(store::Database& db) { return db.collection<Sale>(); }

// The number a ticket prints for the sale: "Caja 2 · N° 000021", the same on
// every terminal; "Caja 2-7F3A · N° 000001 (provisorio)" for one rung before
// the counter number was confirmed; "#" and its id for a sale from before
// receipt numbers.
QString receiptNumberText(const Sale& sale);
// The counter numbers a shop gives its terminals, and the sequences of one
// counter's receipts; numbers outside them are not taken from outside text.
inline constexpr int kMaxCounterNumber = 99;
inline constexpr int64_t kMaxCounterSequence = 99'999'999;
// The highest sequence the store holds for "Caja `counterNumber`", whichever
// terminal rang it or sent it (0 when none): one read through an index.
int64_t highestCounterSequence(store::Database& db, int64_t counterNumber);
// Whether a sale the store holds numbers itself "Caja `counterNumber`" and
// names a terminal other than `terminalId` (a sale that names none was
// made here). Indexed.
bool counterNumberUsedElsewhere(store::Database& db, int64_t counterNumber, const QString& terminalId);
// The lowest counter number no other terminal's sale uses; 0 when all are.
int lowestFreeCounterNumber(store::Database& db, const QString& terminalId);
// Whether the text is a provisional counter mark: a counter number, "-" and
// four upper-case hexadecimal digits.
bool isCounterMark(const QString& text);
// The highest sequence the store holds under the provisional mark (0 when
// none): one read through an index.
int64_t highestMarkedSequence(store::Database& db, const QString& mark);
// The sale the store holds under that receipt number, if any (indexed).
std::optional<Sale> saleWithReceiptNumber(store::Database& db, int64_t counterNumber, int64_t sequence);
// The same for a provisional receipt number (indexed).
std::optional<Sale> saleWithMarkedNumber(store::Database& db, const QString& mark, int64_t sequence);
// The line a ticket prints under its title: the receipt number, "Nº #21" for
// a sale from before.
QString receiptNumberLine(const Sale& sale);

Query<Sale> saleNotDeleted(Query<Sale> q);
Query<Sale> saleNotSynced(Query<Sale> q);
Query<Sale> saleWithSyncId(Query<Sale> q, const QString& syncId);
// Case-sensitive; "ML:", "BUILDER:" or "STORE:" followed by the order's id.
Query<Sale> saleByMarketplaceOrderId(Query<Sale> q, const QString& reference);
Query<Sale> salesWithShippingProvider(Query<Sale> q);
// `date` after the moment; at or after it with include.
Query<Sale> salesAfter(Query<Sale> q, Instant moment, bool include = false);
// `date` at or before the moment.
Query<Sale> salesUntil(Query<Sale> q, Instant moment);
// Leaves out zero totals, cancellations and credit notes.
Query<Sale> saleTotalGreaterThan(Query<Sale> q);
// Oldest first.
Query<Sale> sortSalesByDate(Query<Sale> q);

// The queries the modules build from these steps.
Query<Sale> externalShipments(store::Database& db);
Query<Sale> unsyncedSales(store::Database& db);
Query<Sale> salesOfShift(store::Database& db, Instant shiftStart);
// The earliest sale from `from` (included) up to the opening of a shift.
std::optional<Sale> earliestSaleBefore(store::Database& db, Instant from, Instant openedAt);
// Positive sales of the last 30 days, newest first.
Query<Sale> pendingDeliveries(store::Database& db, Instant now);
// Sales of whole local days, up to the last microsecond of the last day;
// newest first, or oldest first for the IVA sales book.
Query<Sale> salesOfPeriod(store::Database& db, const QDate& firstDay, const QDate& lastDay,
                          SortOrder order = SortOrder::desc);
// The date the books file a voucher under: the date the tax agency gave a
// fiscal voucher when it falls on another day than the sale (an internal
// sale invoiced later); otherwise, and for records stored before that date
// was kept, the sale's own date.
Instant voucherDate(const Sale& sale);
// Sales whose agency voucher date lies in whole local days firstDay to
// lastDay, in no particular order; records without one are not listed.
Query<Sale> salesInvoicedInPeriod(store::Database& db, const QDate& firstDay, const QDate& lastDay);
// The stored copy of an imported order, if any.
std::optional<Sale> saleForOrder(store::Database& db, const QString& reference);

}  // namespace bk::data
