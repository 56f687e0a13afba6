#pragma once

// One payment to a driver or carrier. Written once at registration, together
// with the provider's lower balance and the matching operating expense.
// Synchronised.

#include <optional>

#include "data/query_steps.h"

namespace bk::data {

struct LogisticsPayment {
    int64_t id = store::autoIncrementId;
    double amount = 0;  // every writer sets it
    Instant date;       // every writer sets it
    std::optional<QString> description;
    bool isDeleted = false;
    bool isSynced = false;
    Instant lastUpdated = SystemClock::instance().now();
    int64_t logisticsProviderId = 0;  // every writer sets it
    QString paymentMethod;            // every writer sets it
    std::optional<QString> syncId;

    static const store::RecordSchema<LogisticsPayment>& schema();
};

inline store::Collection<LogisticsPayment> logisticsPayments(store::Database& db) { return db.collection<LogisticsPayment>(); }

store::Query<LogisticsPayment> logisticsPaymentNotDeleted(store::Query<LogisticsPayment> q);
store::Query<LogisticsPayment> logisticsPaymentNotSynced(store::Query<LogisticsPayment> q);
store::Query<LogisticsPayment> logisticsPaymentWithSyncId(store::Query<LogisticsPayment> q, const QString& syncId);
store::Query<LogisticsPayment> logisticsPaymentsOfProvider(store::Query<LogisticsPayment> q, int64_t providerId);

// A provider's payment history: latest first, deleted ones included.
store::Query<LogisticsPayment> logisticsPaymentHistory(store::Query<LogisticsPayment> q, int64_t providerId);

}  // namespace bk::data
