/*
 * Writes stock changes to the ledger as movements beside the product record. recordStockMovement
 * takes a product whose stock already includes the change, stores it, adds the opening movement if
 * the ledger has none for it, and appends the new movement last. The writes belong together, so
 * they rely on the caller's write transaction.
 */
#include "inventory/stock_movement_recorder.h"

#include "inventory/stock_reasons.h"
#include "platform/core/ids.h"

namespace bk::inventory {

QString stockByVariantsText(const QString& productName) {
    return QStringLiteral("\"%1\" se vende por variantes: su stock es la suma de sus variantes. "
                          "Cambialo en cada variante con \"Ajuste de Stock\".")
        .arg(productName);
}

bool productHasMovements(store::Database& db, const data::Product& product) {
    if (product.id != store::autoIncrementId &&
        data::stockMovements(db).whereIndexEqualTo(QStringLiteral("productId"), product.id).count() > 0)
        return true;
    // A movement that carries another local product id still counts when its product sync id
    // matches.
    if (product.syncId && !product.syncId->isEmpty() &&
        data::stockMovementProductSyncIdEquals(data::stockMovements(db).query(), *product.syncId)
                .count() > 0)
        return true;
    return false;
}

void recordOpeningStockIfDue(store::Database& db, const data::Product& product, double stockBefore,
                             Instant now) {
    // Without a sync id there is nothing to derive the opening movement's own id from.
    if (!product.syncId || product.syncId->isEmpty()) return;
    if (stockBefore == 0.0) return;
    if (productHasMovements(db, product)) return;
    data::StockMovement base;
    base.syncId = stockBaseMovementId(*product.syncId);
    base.productId = product.id;
    base.productSyncId = product.syncId;
    base.productName = product.name;
    base.quantityChange = stockBefore;
    base.resultingStock = stockBefore;
    base.description = reasons::stockBase;
    base.date = now;
    base.isSynced = false;
    base.isDeleted = false;
    base.lastUpdated = now;
    data::stockMovements(db).put(base);
}

data::StockMovement newStockMovement(const data::Product& product, double change, const QString& reason,
                                     Instant now) {
    data::StockMovement m;
    m.syncId = newId();
    m.productId = product.id;
    m.productSyncId = product.syncId;
    m.productName = product.name;
    m.quantityChange = change;
    // Copied, not computed: the caller must have applied the change to product.stock already.
    m.resultingStock = product.stock;
    m.description = reason;
    m.date = now;
    m.isSynced = false;
    m.isDeleted = false;
    m.lastUpdated = now;
    return m;
}

void recordStockMovement(store::Database& db, double change, const QString& reason,
                         data::Product& product, const MovementLinks& links, const Clock& clock) {
    if (change == 0.0) return;
    const Instant now = clock.now();

    product.isSynced = false;
    product.stampStockOnly(now);
    data::products(db).put(product);

    // Must run before the new movement is stored, or productHasMovements would find that one and
    // skip the opening. With a change of -3 that left 7, the opening records 7 - (-3) = 10, and 10
    // - 3 gives the 7 in stock.
    recordOpeningStockIfDue(db, product, product.stock - change, now);

    data::StockMovement m = newStockMovement(product, change, reason, now);
    if (links.syncId) m.syncId = *links.syncId;
    m.variantSku = links.variantSku;
    m.variantSyncId = links.variantSyncId;
    // An identity given by the caller wins; a SKU that matches no variant leaves it empty.
    if (!m.variantSyncId && links.variantSku)
        if (const data::ProductVariant* v = data::findVariant(product, std::nullopt, links.variantSku))
            m.variantSyncId = data::variantIdentity(*v);
    m.originSaleSyncId = links.originSaleSyncId;
    data::stockMovements(db).put(m);
}

}  // namespace bk::inventory
