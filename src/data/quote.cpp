/*
 * Maps quotes and their embedded lines to the store and supplies the steps that filter or sort
 * quote queries. Each step takes a query by value and returns it extended, so a caller can nest
 * several before running the result. The conditions come from the shared helpers, which name
 * properties as text that has to match the names in the schema.
 */
#include "data/quote.h"

namespace bk::data {

using namespace bk::store;

const EmbeddedSchema<QuoteItem>& QuoteItem::schema() {
    static const EmbeddedSchema<QuoteItem> s("QuoteItem", -8702182889892936705LL, {
        prop("productId", &QuoteItem::productId),
        prop("productName", &QuoteItem::productName),
        prop("quantity", &QuoteItem::quantity),
        prop("subtotal", &QuoteItem::subtotal),
        prop("unitPrice", &QuoteItem::unitPrice),
        addedLater(1, prop("selectedVariantName", &QuoteItem::selectedVariantName)),
        addedLater(1, prop("selectedVariantSku", &QuoteItem::selectedVariantSku)),
        addedLater(1, prop("selectedVariantSyncId", &QuoteItem::selectedVariantSyncId)),
    });
    return s;
}

const RecordSchema<Quote>& Quote::schema() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The four properties marked Queried are the ones the steps below filter or sort on.
    static const RecordSchema<Quote> s("Quote", 1459993770030070654LL, {
        prop("clientId", &Quote::clientId),
        prop("clientName", &Quote::clientName),
        prop("date", &Quote::date, Queried),
        prop("isConvertedToSale", &Quote::isConvertedToSale),
        prop("isDeleted", &Quote::isDeleted, Queried),
        prop("isSynced", &Quote::isSynced, Queried),
        prop("items", &Quote::items),
        prop("lastUpdated", &Quote::lastUpdated),
        prop("notes", &Quote::notes),
        prop("syncId", &Quote::syncId, Queried),
        prop("total", &Quote::total),
    }, {
        IndexSchema::hash("syncId", 7538593479801827566LL, true),
        IndexSchema::value("isSynced", -39763503327887510LL),
        IndexSchema::value("isDeleted", -786475870904832312LL),
    });
    return s;
}

Query<Quote> quoteNotDeleted(Query<Quote> q) { return q.filter(isDeletedFalseCondition()); }

Query<Quote> quoteNotSynced(Query<Quote> q) { return q.filter(isSyncedFalseCondition()); }

Query<Quote> quoteWithSyncId(Query<Quote> q, const QString& syncId) {
    return q.filter(syncIdEqualsCondition(syncId));
}

Query<Quote> sortQuotesByDateDesc(Query<Quote> q) { return sortByDateDesc(std::move(q)); }

}  // namespace bk::data
