/*
 * Describes how a logistics provider is stored and supplies the single-condition queries for live,
 * unsynced and sync-id lookups, which a caller can nest.
 */
#include "data/logistics_provider.h"

namespace bk::data {

using namespace store;

const RecordSchema<LogisticsProvider>& LogisticsProvider::schema() {
    // A new struct member is not described to the store until it gets its own line here; id is
    // left out of the list.
    static const RecordSchema<LogisticsProvider> s("LogisticsProvider", -6116433593138601879LL, {
        prop("balance", &LogisticsProvider::balance),
        prop("createdAt", &LogisticsProvider::createdAt),
        prop("isDeleted", &LogisticsProvider::isDeleted),
        prop("isSynced", &LogisticsProvider::isSynced),
        prop("lastUpdated", &LogisticsProvider::lastUpdated),
        prop("name", &LogisticsProvider::name),
        prop("paymentRate", &LogisticsProvider::paymentRate),
        prop("paymentType", &LogisticsProvider::paymentType),
        prop("phone", &LogisticsProvider::phone),
        prop("syncId", &LogisticsProvider::syncId),
        prop("type", &LogisticsProvider::type),
        prop("vehicleDetails", &LogisticsProvider::vehicleDetails),
    }, {
        IndexSchema::hash("syncId", 7538593479801827566LL, true),
        IndexSchema::value("isSynced", -39763503327887510LL),
        IndexSchema::value("isDeleted", -786475870904832312LL),
    });
    return s;
}

Query<LogisticsProvider> logisticsProviderNotDeleted(Query<LogisticsProvider> q) {
    // Deletion is a flag on the record, so a query without this step also returns deleted
    // providers.
    return q.filter(isDeletedFalseCondition());
}

Query<LogisticsProvider> logisticsProviderNotSynced(Query<LogisticsProvider> q) {
    // Looks at the sync flag alone, so deleted providers that are unsynced are included.
    return q.filter(isSyncedFalseCondition());
}

Query<LogisticsProvider> logisticsProviderWithSyncId(Query<LogisticsProvider> q, const QString& syncId) {
    return q.filter(syncIdEqualsCondition(syncId));
}

}  // namespace bk::data
