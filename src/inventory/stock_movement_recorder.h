#pragma once

// The stock ledger's shared writer. Every transaction that changes a
// product's stock sets the new stock first (for a variant: the variant's
// stock and the product's stock as the sum of its variants) and then calls
// recordStockMovement inside the same write transaction. The recorder stores
// the product and appends the movement; it never computes stock itself.
//
// The opening movement ("Stock base") explains the stock a product had
// before its first recorded change. It is written only when the product has
// no movement at all, matched by its id or by its sync id, so opening stock
// is never counted twice and the movements of a product add up to its stock.

#include <optional>

#include "data/product.h"
#include "data/stock_movement.h"
#include "platform/core/instant.h"

namespace bk::inventory {

// Why one stock figure cannot be set on a product sold by variants: its
// stock is the sum of its variants, each adjusted on its own.
QString stockByVariantsText(const QString& productName);

using data::stockBaseMovementId;

// The ties of a movement to its origin.
struct MovementLinks {
    std::optional<QString> originSaleSyncId = std::nullopt;  // the sale whose transaction made the change
    std::optional<QString> variantSku = std::nullopt;        // the variant whose stock changed
    // Its identity; when none, that of the product's variant with that SKU.
    std::optional<QString> variantSyncId = std::nullopt;
    // The movement's own sync id when it must be the same on every terminal
    // (an imported order); a new one otherwise.
    std::optional<QString> syncId = std::nullopt;
};

// A new movement of `change` units of the product for `reason`, at its
// current stock, not yet stored.
data::StockMovement newStockMovement(const data::Product& product, double change, const QString& reason,
                                     Instant now);

// The write counts as stock-only for newest-wins between terminals: a caller
// that also changed catalogue fields (cost, price, supplier) sets the
// product's `lastUpdated` to now first.
// Inside the caller's write transaction. A zero change writes nothing and
// leaves the product untouched (a caller's in-memory change is then not
// stored either). Otherwise stamps the product unsynced, stores it, writes
// the opening movement when due and then the movement itself.
void recordStockMovement(store::Database& db, double change, const QString& reason,
                         data::Product& product, const MovementLinks& links = {},
                         const Clock& clock = SystemClock::instance());

// Whether the ledger holds any movement of the product (by its id or by its
// sync id, soft-deleted movements included).
bool productHasMovements(store::Database& db, const data::Product& product);

// Writes the opening "Stock base" movement of a stored product with a sync
// id and no movement yet, when the stock before the change was not zero.
// Inside the caller's write transaction.
void recordOpeningStockIfDue(store::Database& db, const data::Product& product, double stockBefore,
                             Instant now);

}  // namespace bk::inventory
