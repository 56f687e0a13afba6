#pragma once

// One entry of the stock ledger: a signed change of one product's (or one
// variant's) stock with the stock that resulted. Append-only; only the cloud
// sync touches a stored movement (to give it a syncId and mark it pushed).

#include <optional>

#include "data/query_steps.h"
#include "platform/store/database.h"

namespace bk::data {

struct StockMovement {
    int64_t id = store::autoIncrementId;
    Instant date;  // no creation default: every writer sets it
    QString description;  // no creation default: every writer sets it (the reason text)
    bool isDeleted = false;
    bool isSynced = false;
    Instant lastUpdated = SystemClock::instance().now();
    std::optional<QString> originSaleSyncId;
    int64_t productId = 0;  // no creation default: every writer sets it
    QString productName;    // no creation default: every writer sets it
    std::optional<QString> productSyncId;
    double quantityChange = 0.0;  // no creation default: every writer sets it
    double resultingStock = 0.0;  // no creation default: every writer sets it
    std::optional<QString> sourceMachineId;
    std::optional<QString> syncId;
    std::optional<QString> variantSku;
    // The identity of the variant whose stock changed (variantIdentity);
    // none on movements from before variants had one: their SKU names it.
    std::optional<QString> variantSyncId;

    static const store::RecordSchema<StockMovement>& schema();
};

// What the product editor writes when it removes a variant with the units
// it held ("Variante eliminada: Rojo"), on whichever counter removed it.
inline const QString kVariantRemovedPrefix = QStringLiteral("Variante eliminada: ");
// The variants the editor removed in this file, held or not held units
// ("<product sync id> <variant identity>"): a removal of none writes no
// movement, yet the counter that made it is the one to balance what
// another counter moved of that variant before it heard of the removal.
inline const QString kVariantsRemovedHereMarks = QStringLiteral("variants_removed_here");
inline QString variantRemovedHereMark(const QString& productSyncId, const QString& variantId) {
    return productSyncId + QLatin1Char(' ') + variantId;
}
// The sync id prefix of a movement that says a removed variant's units are
// nowhere.
inline const QString kRemovedVariantUnitsPrefix = QStringLiteral("gone-");
// The sync id of a product's opening movement: "base-" + the product's
// syncId, the same on every counter, so the ledger holds it once.
inline QString stockBaseMovementId(const QString& productSyncId) { return QStringLiteral("base-") + productSyncId; }

inline store::Collection<StockMovement> stockMovements(store::Database& db) {
    return db.collection<StockMovement>();
}

Query<StockMovement> stockMovementNotDeleted(Query<StockMovement> q);
Query<StockMovement> stockMovementNotSynced(Query<StockMovement> q);
Query<StockMovement> stockMovementWithSyncId(Query<StockMovement> q, const QString& syncId);
// Exact text, case-sensitive; deleted movements included.
Query<StockMovement> stockMovementProductSyncIdEquals(Query<StockMovement> q,
                                                      const QString& productSyncId);

// One product's movements through the productId index, deleted ones
// included, newest first.
Query<StockMovement> stockMovementsOfProduct(store::Database& db, int64_t productId);

}  // namespace bk::data
