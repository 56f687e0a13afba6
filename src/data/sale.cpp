/*
 * Maps sales and their lines to the store, works out amounts and returned units for a sale in
 * memory, formats and looks up receipt numbers, and composes the date, sync and shipping queries.
 * The small steps take a query and return it extended; the functions that take a Database start
 * from sales(db), chain such steps, and either return the query for the caller to run or run it
 * with findFirst. A receipt number is counterSequence joined to either counterNumber or
 * counterMark, and each kind has its own lookups.
 */
#include "data/sale.h"

#include <algorithm>
#include <cmath>

#include <QRegularExpression>

#include "platform/core/money.h"

namespace bk::data {

using namespace bk::store;

const EmbeddedSchema<SaleItem>& SaleItem::schema() {
    static const EmbeddedSchema<SaleItem> s("SaleItem", 8503636501889557541LL, {
        addedLater(1, prop("cancelledQuantity", &SaleItem::cancelledQuantity)),
        prop("discountAmount", &SaleItem::discountAmount),
        prop("isBonus", &SaleItem::isBonus),
        prop("isDeleted", &SaleItem::isDeleted),
        prop("lastUpdated", &SaleItem::lastUpdated),
        prop("netAmount", &SaleItem::netAmount),
        prop("productId", &SaleItem::productId),
        prop("productName", &SaleItem::productName),
        prop("promotionName", &SaleItem::promotionName),
        prop("quantity", &SaleItem::quantity),
        prop("returnedQuantity", &SaleItem::returnedQuantity),
        prop("selectedVariantName", &SaleItem::selectedVariantName),
        prop("selectedVariantSku", &SaleItem::selectedVariantSku),
        prop("subtotal", &SaleItem::subtotal),
        prop("syncId", &SaleItem::syncId),
        prop("unitPrice", &SaleItem::unitPrice),
        prop("vatAmount", &SaleItem::vatAmount),
        prop("vatRate", &SaleItem::vatRate),
        addedLater(2, prop("selectedVariantSyncId", &SaleItem::selectedVariantSyncId)),
    });
    return s;
}

const RecordSchema<Sale>& Sale::schema() {
    // Each property that the queries below filter or sort on is marked Queried here. Those queries
    // name properties as text, which the compiler does not check against this list, so a renamed
    // property has to be changed in both places.
    static const RecordSchema<Sale> s("Sale", 2760258395233294300LL, {
        prop("appliedPromoNames", &Sale::appliedPromoNames),
        prop("appliedVoucherCodes", &Sale::appliedVoucherCodes),
        prop("appliedVouchersAmount", &Sale::appliedVouchersAmount),
        prop("cae", &Sale::cae),
        prop("caeVoidDate", &Sale::caeVoidDate),
        prop("clientDocument", &Sale::clientDocument),
        prop("clientId", &Sale::clientId, Queried),
        prop("clientName", &Sale::clientName),
        prop("clientVatCondition", &Sale::clientVatCondition),
        addedLater(3, prop("counterNumber", &Sale::counterNumber, Queried)),
        addedLater(3, prop("counterSequence", &Sale::counterSequence, Queried)),
        prop("date", &Sale::date, Queried),
        prop("deliveryNote", &Sale::deliveryNote),
        prop("deliveryReminderDate", &Sale::deliveryReminderDate, Queried),
        prop("deliveryReminderNotes", &Sale::deliveryReminderNotes),
        prop("exemptAmount", &Sale::exemptAmount),
        prop("hasPartialReturn", &Sale::hasPartialReturn),
        addedLater(1, prop("invoiceDate", &Sale::invoiceDate, Queried)),
        prop("invoiceLetter", &Sale::invoiceLetter),
        prop("invoiceNumber", &Sale::invoiceNumber),
        prop("invoiceType", &Sale::invoiceType),
        prop("isCashOnDelivery", &Sale::isCashOnDelivery),
        prop("isDeleted", &Sale::isDeleted, Queried),
        prop("isFiscal", &Sale::isFiscal),
        prop("isReturned", &Sale::isReturned),
        prop("isSynced", &Sale::isSynced, Queried),
        prop("items", &Sale::items),
        prop("lastUpdated", &Sale::lastUpdated),
        prop("marketplaceCommission", &Sale::marketplaceCommission),
        prop("marketplaceOrderId", &Sale::marketplaceOrderId, Queried),
        prop("netAmount", &Sale::netAmount),
        prop("paymentMethod", &Sale::paymentMethod),
        prop("pointOfSale", &Sale::pointOfSale),
        prop("qrDataUrl", &Sale::qrDataUrl),
        addedLater(2, prop("returnedOnAccountAmount", &Sale::returnedOnAccountAmount)),
        prop("sellerId", &Sale::sellerId, Queried),
        prop("sellerName", &Sale::sellerName),
        prop("shippingCost", &Sale::shippingCost),
        prop("shippingProvider", &Sale::shippingProvider, Queried),
        prop("shippingStatus", &Sale::shippingStatus),
        prop("syncId", &Sale::syncId, Queried),
        addedLater(3, prop("terminalId", &Sale::terminalId, Queried)),
        prop("total", &Sale::total, Queried),
        prop("totalDiscount", &Sale::totalDiscount),
        prop("trackingNumber", &Sale::trackingNumber),
        prop("vatAmount", &Sale::vatAmount),
        addedLater(4, prop("counterMark", &Sale::counterMark, Queried)),
        addedLater(5, prop("sourceMachineId", &Sale::sourceMachineId)),
    }, {
        IndexSchema::value("sellerId", -270845138789699514LL),
        IndexSchema::hash("syncId", 7538593479801827566LL, true),
        IndexSchema::value("isSynced", -39763503327887510LL),
        IndexSchema::value("isDeleted", -786475870904832312LL),
        // The next receipt number of a counter, read at every sale.
        IndexSchema::compound("counterNumber_counterSequence", -5866442711502704506LL,
                              {QStringLiteral("counterNumber"), QStringLiteral("counterSequence")}),
        // Whether another terminal's sales use a counter number.
        IndexSchema::compound("counterNumber_terminalId", -1579108959879329047LL,
                              {QStringLiteral("counterNumber"), QStringLiteral("terminalId")}),
        // The next provisional number of an installation.
        IndexSchema::compound("counterMark_counterSequence", -1949086499657368124LL,
                              {QStringLiteral("counterMark"), QStringLiteral("counterSequence")}),
    });
    return s;
}

// With net 1000, VAT 210, exempt 50 and total 1240, the difference is -20 and exempt becomes 30.
// With total 1200 the difference is -60 and the candidate -10, so exempt stays 50. Null amounts
// count as 0, and exemptAmount holds a value afterwards even if it was null.
void Sale::balanceExemptAmount() {
    const double net = netAmount.value_or(0);
    const double vat = vatAmount.value_or(0);
    const double previous = exemptAmount.value_or(0);
    const double difference = roundMoney(total - (net + vat + previous));
    const double candidate = roundMoney(previous + difference);
    // A NaN candidate (from a NaN total) is not below 0 and is kept as is.
    exemptAmount = candidate < 0 ? previous : candidate;
}

// A line of 5 units with returnedQuantity 5 and cancelledQuantity 3 gives 2: the annulment took 3,
// so returns had brought back the other 2.
double unitsReturnedByExchange(const Sale& sale, const SaleItem& line) {
    // Only a return marks a sale partly returned; an annulment alone leaves
    // that mark off.
    if (!sale.hasPartialReturn) return 0;
    // The order of the arguments matters: std::max(0.0, x) gives 0 when x is NaN. A null, negative
    // or NaN quantity thus caps the result at 0.
    const double sold = std::max(0.0, line.quantity.value_or(0));
    const double back = line.returnedQuantity - line.cancelledQuantity.value_or(0);
    return back > 0 ? std::min(back, sold) : 0;  // NaN on lines stored without it
}

// What counts is whether a line has a cancelledQuantity, not its value, so a stored 0 also marks
// an annulment. Without one on any line, a returned sale that carries hasPartialReturn is taken as
// closed by its returns.
bool closedByAnnulment(const Sale& sale) {
    if (!sale.isReturned) return false;
    for (const SaleItem& line : sale.items)
        if (line.cancelledQuantity) return true;
    // Recorded before annulments kept their units: returns mark the sale.
    return !sale.hasPartialReturn;
}

Query<Sale> saleNotDeleted(Query<Sale> q) { return q.filter(isDeletedFalseCondition()); }

Query<Sale> saleNotSynced(Query<Sale> q) { return q.filter(isSyncedFalseCondition()); }

QString receiptNumberText(const Sale& sale) {
    // The mark is tested first, so a sale holding both a mark and a counter number prints as
    // provisional. The sequence is padded with zeros to six digits, 21 becoming 000021, and a
    // longer one is printed whole.
    if (sale.counterMark && sale.counterSequence)
        return QStringLiteral("Caja %1 · N° %2 (provisorio)")
            .arg(*sale.counterMark)
            .arg(*sale.counterSequence, 6, 10, QLatin1Char('0'));
    if (!sale.counterNumber || !sale.counterSequence) return QStringLiteral("#") + QString::number(sale.id);
    return QStringLiteral("Caja %1 · N° %2")
        .arg(*sale.counterNumber)
        .arg(*sale.counterSequence, 6, 10, QLatin1Char('0'));
}

// Sorting downwards makes the first row the highest. Sales marked deleted are not filtered out, so
// their numbers still count as taken. A negative stored sequence is raised to 0, which keeps the
// result plus one at 1 or more.
int64_t highestCounterSequence(Database& db, int64_t counterNumber) {
    const std::optional<Sale> last =
        sales(db)
            .query()
            .filter(QueryCondition::equalTo(QStringLiteral("counterNumber"), counterNumber))
            .sortBy(QStringLiteral("counterSequence"), SortOrder::desc)
            .findFirst();
    return last && last->counterSequence ? std::max<int64_t>(0, *last->counterSequence) : 0;
}

bool counterNumberUsedElsewhere(Database& db, int64_t counterNumber, const QString& terminalId) {
    // Asks for another terminal as two ranges, ids below terminalId and ids above it, because each
    // range can be read in index order and stop at its first row. The second query runs only when
    // the first finds nothing.
    const auto named = [&](QueryCondition side) {
        return sales(db)
            .query()
            .filter(QueryCondition::equalTo(QStringLiteral("counterNumber"), counterNumber))
            .filter(std::move(side))
            // In the index's own order: the first row ends the read.
            .sortBy(QStringLiteral("counterNumber"))
            .sortBy(QStringLiteral("terminalId"))
            .findFirst()
            .has_value();
    };
    return named(QueryCondition::lessThan(QStringLiteral("terminalId"), terminalId)) ||
           named(QueryCondition::greaterThan(QStringLiteral("terminalId"), terminalId));
}

// If other terminals' sales use 1 and 2 but not 3, the result is 3. A number used only by this
// terminal's own sales counts as free, so it can be returned again. Each number costs up to two
// queries.
int lowestFreeCounterNumber(Database& db, const QString& terminalId) {
    for (int n = 1; n <= kMaxCounterNumber; ++n)
        if (!counterNumberUsedElsewhere(db, n, terminalId)) return n;
    return 0;
}

QString receiptNumberLine(const Sale& sale) {
    // The condition lets receiptNumberText be called only when it will print a counter or a mark,
    // never its own fallback to the id, which here takes the "Nº" prefix.
    return (sale.counterNumber || sale.counterMark) && sale.counterSequence ? receiptNumberText(sale)
                                                                             : QStringLiteral("Nº #") + QString::number(sale.id);
}

bool isCounterMark(const QString& text) {
    // The first part admits 1 to 99 without a leading zero, so it has to change together with
    // kMaxCounterNumber. "2-7F3A" matches; "02-7F3A", "100-7F3A" and "2-7f3a" do not.
    static const QRegularExpression shape(QStringLiteral("^[1-9][0-9]?-[0-9A-F]{4}$"));
    return shape.match(text).hasMatch();
}

// Works as highestCounterSequence does, but filters on the mark, so a provisional series runs
// apart from the confirmed series of the same counter.
int64_t highestMarkedSequence(Database& db, const QString& mark) {
    const std::optional<Sale> last = sales(db)
                                         .query()
                                         .filter(QueryCondition::equalTo(QStringLiteral("counterMark"), mark))
                                         .sortBy(QStringLiteral("counterSequence"), SortOrder::desc)
                                         .findFirst();
    return last && last->counterSequence ? std::max<int64_t>(0, *last->counterSequence) : 0;
}

// No sort is given, so if two sales held the same number this code would not decide which one
// comes back. Sales marked deleted can be found too.
std::optional<Sale> saleWithReceiptNumber(Database& db, int64_t counterNumber, int64_t sequence) {
    return sales(db)
        .query()
        .filter(QueryCondition::equalTo(QStringLiteral("counterNumber"), counterNumber))
        .filter(QueryCondition::equalTo(QStringLiteral("counterSequence"), sequence))
        .findFirst();
}

std::optional<Sale> saleWithMarkedNumber(Database& db, const QString& mark, int64_t sequence) {
    return sales(db)
        .query()
        .filter(QueryCondition::equalTo(QStringLiteral("counterMark"), mark))
        .filter(QueryCondition::equalTo(QStringLiteral("counterSequence"), sequence))
        .findFirst();
}

Query<Sale> saleWithSyncId(Query<Sale> q, const QString& syncId) {
    return q.filter(syncIdEqualsCondition(syncId));
}

Query<Sale> saleByMarketplaceOrderId(Query<Sale> q, const QString& reference) {
    return q.filter(QueryCondition::equalTo(QStringLiteral("marketplaceOrderId"), reference, true));
}

Query<Sale> salesWithShippingProvider(Query<Sale> q) {
    return q.filter(QueryCondition::isNotNull(QStringLiteral("shippingProvider")));
}

Query<Sale> salesAfter(Query<Sale> q, Instant moment, bool include) {
    return q.filter(QueryCondition::greaterThan(QStringLiteral("date"), moment, include));
}

Query<Sale> salesUntil(Query<Sale> q, Instant moment) {
    return q.filter(QueryCondition::lessThan(QStringLiteral("date"), moment, true));
}

Query<Sale> saleTotalGreaterThan(Query<Sale> q) {
    return q.filter(QueryCondition::greaterThan(QStringLiteral("total"), 0.0, false));
}

Query<Sale> sortSalesByDate(Query<Sale> q) {
    return q.sortBy(QStringLiteral("date"), SortOrder::asc);
}

Query<Sale> externalShipments(Database& db) {
    return sortByDateDesc(salesWithShippingProvider(saleNotDeleted(sales(db).query())));
}

// A sale marked deleted is not listed, even while its isSynced is false.
Query<Sale> unsyncedSales(Database& db) {
    return saleNotDeleted(saleNotSynced(sales(db).query()));
}

// There is no upper bound: for a shift that has ended, the result also holds the sales made after
// it. Sales marked deleted are listed as well.
Query<Sale> salesOfShift(Database& db, Instant shiftStart) {
    return sortByDateDesc(salesAfter(sales(db).query(), shiftStart, true));
}

// The ascending sort is what makes findFirst return the earliest sale. Both bounds are included,
// so a sale dated exactly openedAt qualifies.
std::optional<Sale> earliestSaleBefore(Database& db, Instant from, Instant openedAt) {
    return sortSalesByDate(salesUntil(salesAfter(sales(db).query(), from, true), openedAt))
        .findFirst();
}

// The lower bound is left out, so a sale dated exactly 30 days before now is not listed. Reminder
// and shipping fields are not looked at, so a listed sale need not have a delivery waiting.
Query<Sale> pendingDeliveries(Database& db, Instant now) {
    return sortByDateDesc(saleTotalGreaterThan(salesAfter(sales(db).query(), now.plusDays(-30))));
}

Query<Sale> salesOfPeriod(Database& db, const QDate& firstDay, const QDate& lastDay,
                          SortOrder order) {
    auto q = dateBetween(sales(db).query(), Instant::startOfLocalDay(firstDay),
                         Instant::endOfLocalDay(lastDay));
    return order == SortOrder::desc ? sortByDateDesc(q) : sortSalesByDate(q);
}

// For an invoiceDate of 10 March at 00:00, a sale on 10 March at 15:30 lies 15.5 hours after it
// and keeps its own date. A sale on 12 March lies beyond the 24 hours, and one on 9 March gives a
// negative difference; both take the invoice date.
Instant voucherDate(const Sale& sale) {
    if (!sale.isFiscal || !sale.invoiceDate) return sale.date;
    // The agency's date is kept as a local midnight. On its own day the
    // sale's time keeps the day's vouchers in the order they were made.
    constexpr int64_t kDay = 24LL * 3600 * 1'000'000;
    const int64_t since = sale.date.micros - sale.invoiceDate->micros;
    return since >= 0 && since < kDay ? sale.date : *sale.invoiceDate;
}

// Selects by invoiceDate where salesOfPeriod selects by date, so a sale whose two dates fall in
// the same period appears in both results and has to be counted once when they are joined.
Query<Sale> salesInvoicedInPeriod(Database& db, const QDate& firstDay, const QDate& lastDay) {
    return sales(db).query().filter(QueryCondition::between(QStringLiteral("invoiceDate"),
                                                            Instant::startOfLocalDay(firstDay),
                                                            Instant::endOfLocalDay(lastDay)));
}

// Deleted copies are not filtered out, so an order whose stored sale was marked deleted is still
// found.
std::optional<Sale> saleForOrder(Database& db, const QString& reference) {
    return saleByMarketplaceOrderId(sales(db).query(), reference).findFirst();
}

}  // namespace bk::data
