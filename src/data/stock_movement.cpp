/*
 * Describes to the store how a StockMovement is laid out and indexed, and offers small query steps
 * over it. Each filter step takes a query and returns it with one more condition, so callers chain
 * the ones they need and then run the result.
 */
#include "data/stock_movement.h"

namespace bk::data {

using store::IndexSchema;
using store::Queried;
using store::prop;

// Built on the first call and shared from then on; the initialisation of a local static is
// thread-safe. The property names are also the texts the query steps below pass, so a rename has
// to be made in both places. `variantSyncId` is marked as added later and is optional, since older
// movements have none.
const store::RecordSchema<StockMovement>& StockMovement::schema() {
    static const store::RecordSchema<StockMovement> s("StockMovement", -870476298981362719LL, {
        prop("date", &StockMovement::date, Queried),
        prop("description", &StockMovement::description, Queried),
        prop("isDeleted", &StockMovement::isDeleted, Queried),
        prop("isSynced", &StockMovement::isSynced, Queried),
        prop("lastUpdated", &StockMovement::lastUpdated),
        prop("originSaleSyncId", &StockMovement::originSaleSyncId),
        prop("productId", &StockMovement::productId, Queried),
        prop("productName", &StockMovement::productName),
        prop("productSyncId", &StockMovement::productSyncId, Queried),
        prop("quantityChange", &StockMovement::quantityChange),
        prop("resultingStock", &StockMovement::resultingStock),
        prop("sourceMachineId", &StockMovement::sourceMachineId, Queried),
        prop("syncId", &StockMovement::syncId, Queried),
        prop("variantSku", &StockMovement::variantSku),
        addedLater(1, prop("variantSyncId", &StockMovement::variantSyncId)),
    }, {
        IndexSchema::value("productId", 5580769080710688203LL),
        IndexSchema::hash("syncId", 7538593479801827566LL, true),
        IndexSchema::value("isSynced", -39763503327887510LL),
        IndexSchema::value("isDeleted", -786475870904832312LL),
        IndexSchema::hash("sourceMachineId", -3280476334320635914LL, false),
        IndexSchema::hash("productSyncId", -6430026656357754138LL, false),
    });
    return s;
}

Query<StockMovement> stockMovementNotDeleted(Query<StockMovement> q) {
    return q.filter(isDeletedFalseCondition());
}

// Tests the sync flag alone: deleted movements not yet marked as synced stay in the result.
Query<StockMovement> stockMovementNotSynced(Query<StockMovement> q) {
    return q.filter(isSyncedFalseCondition());
}

Query<StockMovement> stockMovementWithSyncId(Query<StockMovement> q, const QString& syncId) {
    return q.filter(syncIdEqualsCondition(syncId));
}

Query<StockMovement> stockMovementProductSyncIdEquals(Query<StockMovement> q,
                                                      const QString& productSyncId) {
    return q.filter(QueryCondition::equalTo(QStringLiteral("productSyncId"), productSyncId, true));
}

// Starts from the index on the local productId, not from productSyncId, then sorts by date. Chain
// stockMovementNotDeleted to leave out deleted entries.
Query<StockMovement> stockMovementsOfProduct(store::Database& db, int64_t productId) {
    return sortByDateDesc(
        stockMovements(db).whereIndexEqualTo(QStringLiteral("productId"), productId));
}

}  // namespace bk::data
