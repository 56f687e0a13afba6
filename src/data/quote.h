#pragma once

// A price quote ("presupuesto") saved from the sale screen: the cart's lines,
// the client, a note and the total. It moves no stock and changes no balance;
// loading it into the cart marks it converted.

#include <optional>
#include <vector>

#include "data/query_steps.h"
#include "platform/core/instant.h"
#include "platform/store/schema.h"

namespace bk::data {

struct QuoteItem {
    std::optional<int64_t> productId;
    std::optional<QString> productName;
    std::optional<double> quantity;
    std::optional<double> subtotal;
    std::optional<double> unitPrice;
    // The variant quoted, for a product sold by variants.
    std::optional<QString> selectedVariantName;
    std::optional<QString> selectedVariantSku;
    std::optional<QString> selectedVariantSyncId;

    static const store::EmbeddedSchema<QuoteItem>& schema();
};

struct Quote {
    int64_t id = store::autoIncrementId;  // the quote's number on the list and the PDF
    std::optional<int64_t> clientId;
    std::optional<QString> clientName;
    Instant date;  // every writer sets it
    bool isConvertedToSale = false;
    bool isDeleted = false;
    bool isSynced = false;
    std::vector<QuoteItem> items;  // every writer sets it
    Instant lastUpdated = SystemClock::instance().now();
    std::optional<QString> notes;
    std::optional<QString> syncId;
    double total = 0;  // every writer sets it

    static const store::RecordSchema<Quote>& schema();
};

inline store::Collection<Quote> quotes(store::Database& db) { return db.collection<Quote>(); }

Query<Quote> quoteNotDeleted(Query<Quote> q);
Query<Quote> quoteNotSynced(Query<Quote> q);
Query<Quote> quoteWithSyncId(Query<Quote> q, const QString& syncId);
// Newest first.
Query<Quote> sortQuotesByDateDesc(Query<Quote> q);

}  // namespace bk::data
