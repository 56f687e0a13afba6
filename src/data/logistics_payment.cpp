/*
 * Describes how a payment to a logistics provider is stored and builds the queries that read such
 * payments. Each function adds its step to the query it is given and returns it, so steps can be
 * nested before the caller runs the result.
 */
#include "data/logistics_payment.h"

namespace bk::data {

using namespace store;

const RecordSchema<LogisticsPayment>& LogisticsPayment::schema() {
    // Made once, on the first call, and returned by reference from then on.
    static const RecordSchema<LogisticsPayment> s("LogisticsPayment", 4895362266053481272LL, {
        prop("amount", &LogisticsPayment::amount),
        prop("date", &LogisticsPayment::date, Queried),
        prop("description", &LogisticsPayment::description),
        prop("isDeleted", &LogisticsPayment::isDeleted),
        prop("isSynced", &LogisticsPayment::isSynced),
        prop("lastUpdated", &LogisticsPayment::lastUpdated),
        prop("logisticsProviderId", &LogisticsPayment::logisticsProviderId, Queried),
        prop("paymentMethod", &LogisticsPayment::paymentMethod),
        prop("syncId", &LogisticsPayment::syncId),
    }, {
        IndexSchema::hash("syncId", 7538593479801827566LL, true),
        IndexSchema::value("isSynced", -39763503327887510LL),
        IndexSchema::value("isDeleted", -786475870904832312LL),
    });
    return s;
}

Query<LogisticsPayment> logisticsPaymentNotDeleted(Query<LogisticsPayment> q) {
    return q.filter(isDeletedFalseCondition());
}

Query<LogisticsPayment> logisticsPaymentNotSynced(Query<LogisticsPayment> q) {
    return q.filter(isSyncedFalseCondition());
}

Query<LogisticsPayment> logisticsPaymentWithSyncId(Query<LogisticsPayment> q, const QString& syncId) {
    return q.filter(syncIdEqualsCondition(syncId));
}

Query<LogisticsPayment> logisticsPaymentsOfProvider(Query<LogisticsPayment> q, int64_t providerId) {
    // The name has to match the schema's spelling exactly, as it is looked up as text.
    return q.filter(QueryCondition::equalTo(QStringLiteral("logisticsProviderId"), providerId));
}

Query<LogisticsPayment> logisticsPaymentHistory(Query<LogisticsPayment> q, int64_t providerId) {
    // Narrows to one provider first and then sorts, moving the query through both steps.
    return sortByDateDesc(logisticsPaymentsOfProvider(std::move(q), providerId));
}

}  // namespace bk::data
