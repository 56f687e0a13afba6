/*
 * Describes how a route sheet is stored and builds the queries that read route sheets. The short
 * query functions take a query by value, add one condition and hand it back, so a caller can nest
 * them; the longer lists are made by nesting these steps and adding the date sort. Nothing is read
 * here: the caller runs the finished query.
 */
#include "data/delivery_route.h"

namespace bk::data {

using namespace store;

namespace {

QueryCondition statusEquals(const QString& status) {
    // The last argument makes the match case-sensitive. Both the status filter and the open-sheet
    // list go through here, so they compare alike.
    return QueryCondition::equalTo(QStringLiteral("status"), status, true);
}

}  // namespace

const RecordSchema<DeliveryRoute>& DeliveryRoute::schema() {
    // Built on the first call and shared by later ones. The quoted names are what the conditions
    // below search by, so renaming one here means renaming it there too.
    static const RecordSchema<DeliveryRoute> s("DeliveryRoute", -8825391580921573442LL, {
        prop("calculatedCost", &DeliveryRoute::calculatedCost),
        prop("completedAt", &DeliveryRoute::completedAt),
        prop("date", &DeliveryRoute::date, Queried),
        prop("driverId", &DeliveryRoute::driverId, Queried),
        prop("driverName", &DeliveryRoute::driverName),
        prop("isDeleted", &DeliveryRoute::isDeleted),
        prop("isSynced", &DeliveryRoute::isSynced),
        prop("lastUpdated", &DeliveryRoute::lastUpdated),
        prop("saleIds", &DeliveryRoute::saleIds),
        prop("startedAt", &DeliveryRoute::startedAt),
        prop("status", &DeliveryRoute::status, Queried),
        prop("syncId", &DeliveryRoute::syncId),
        prop("totalFiscal", &DeliveryRoute::totalFiscal),
        prop("totalNonFiscal", &DeliveryRoute::totalNonFiscal),
        prop("zone", &DeliveryRoute::zone),
    }, {
        IndexSchema::hash("syncId", 7538593479801827566LL, true),
        IndexSchema::value("isSynced", -39763503327887510LL),
        IndexSchema::value("isDeleted", -786475870904832312LL),
    });
    return s;
}

Query<DeliveryRoute> deliveryRouteNotDeleted(Query<DeliveryRoute> q) {
    return q.filter(isDeletedFalseCondition());
}

Query<DeliveryRoute> deliveryRouteNotSynced(Query<DeliveryRoute> q) {
    return q.filter(isSyncedFalseCondition());
}

Query<DeliveryRoute> deliveryRouteWithSyncId(Query<DeliveryRoute> q, const QString& syncId) {
    return q.filter(syncIdEqualsCondition(syncId));
}

Query<DeliveryRoute> deliveryRoutesOfDriver(Query<DeliveryRoute> q, int64_t driverId) {
    return q.filter(QueryCondition::equalTo(QStringLiteral("driverId"), driverId));
}

Query<DeliveryRoute> deliveryRoutesWithStatus(Query<DeliveryRoute> q, const QString& status) {
    return q.filter(statusEquals(status));
}

Query<DeliveryRoute> deliveryRouteSheetList(Query<DeliveryRoute> q) {
    return sortByDateDesc(deliveryRouteNotDeleted(std::move(q)));
}

Query<DeliveryRoute> deliveryRoutesOfDriverNewestFirst(Query<DeliveryRoute> q, int64_t driverId) {
    return sortByDateDesc(deliveryRoutesOfDriver(std::move(q), driverId));
}

Query<DeliveryRoute> openDeliveryRoutes(Query<DeliveryRoute> q) {
    // Either state is enough, so "COMPLETADO" and "CANCELADO" sheets drop out.
    return q.anyOf({statusEquals(QStringLiteral("PENDIENTE")), statusEquals(QStringLiteral("EN_CURSO"))});
}

Query<DeliveryRoute> deliveryRoutesPendingSync(Query<DeliveryRoute> q) {
    // A sheet must pass both filters: one that is unsynced but already deleted is not listed.
    return deliveryRouteNotDeleted(deliveryRouteNotSynced(std::move(q)));
}

}  // namespace bk::data
