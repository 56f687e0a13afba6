#pragma once

// A route sheet: the sales one driver or carrier takes out, the sheet's state,
// the totals it carries and what the trip costs. Each stop's own state lives
// on its sale. Synchronised.

#include <optional>
#include <vector>

#include "data/query_steps.h"

namespace bk::data {

struct DeliveryRoute {
    int64_t id = store::autoIncrementId;
    // 0 until the sheet is completed, then the provider's fee.
    double calculatedCost = 0;
    std::optional<Instant> completedAt;
    Instant date;  // every writer sets it
    // Null only on a pulled copy that names no provider.
    std::optional<int64_t> driverId;
    QString driverName;  // every writer sets it
    bool isDeleted = false;
    bool isSynced = false;
    Instant lastUpdated = SystemClock::instance().now();
    std::vector<int64_t> saleIds;
    std::optional<Instant> startedAt;
    // "PENDIENTE", "EN_CURSO", "COMPLETADO" or "CANCELADO"; every writer sets it.
    QString status;
    std::optional<QString> syncId;
    double totalFiscal = 0;
    double totalNonFiscal = 0;
    std::optional<QString> zone;

    static const store::RecordSchema<DeliveryRoute>& schema();
};

inline store::Collection<DeliveryRoute> deliveryRoutes(store::Database& db) { return db.collection<DeliveryRoute>(); }

store::Query<DeliveryRoute> deliveryRouteNotDeleted(store::Query<DeliveryRoute> q);
store::Query<DeliveryRoute> deliveryRouteNotSynced(store::Query<DeliveryRoute> q);
store::Query<DeliveryRoute> deliveryRouteWithSyncId(store::Query<DeliveryRoute> q, const QString& syncId);
store::Query<DeliveryRoute> deliveryRoutesOfDriver(store::Query<DeliveryRoute> q, int64_t driverId);
// Case-sensitive: "pendiente" is not a state.
store::Query<DeliveryRoute> deliveryRoutesWithStatus(store::Query<DeliveryRoute> q, const QString& status);

// The list of route sheets: live sheets, newest first.
store::Query<DeliveryRoute> deliveryRouteSheetList(store::Query<DeliveryRoute> q);
// One driver's routes, newest first, deleted ones included.
store::Query<DeliveryRoute> deliveryRoutesOfDriverNewestFirst(store::Query<DeliveryRoute> q, int64_t driverId);
// Sheets still "PENDIENTE" or "EN_CURSO", deleted ones included: their sales
// are not offered to a new sheet.
store::Query<DeliveryRoute> openDeliveryRoutes(store::Query<DeliveryRoute> q);
// Live routes the cloud sync still has to push.
store::Query<DeliveryRoute> deliveryRoutesPendingSync(store::Query<DeliveryRoute> q);

}  // namespace bk::data
