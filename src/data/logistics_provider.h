#pragma once

// A driver or carrier that takes route sheets out: how a trip is paid and
// what the business owes it. Synchronised.

#include <optional>

#include "data/query_steps.h"

namespace bk::data {

struct LogisticsProvider {
    int64_t id = store::autoIncrementId;
    // What the business owes; payments may take it below 0.
    double balance = 0;
    std::optional<Instant> createdAt;
    bool isDeleted = false;
    bool isSynced = false;
    Instant lastUpdated = SystemClock::instance().now();
    QString name;  // every writer sets it
    double paymentRate = 0;
    // "FIXED_AMOUNT", "PER_DELIVERY" or "PER_HOUR"; any other text costs 0.
    QString paymentType = QStringLiteral("FIXED_AMOUNT");
    std::optional<QString> phone;
    std::optional<QString> syncId;
    // "Chofer Interno", "Flete Externo", "Cadetería / Moto" or
    // "Correo / Encomienda"; every writer sets it.
    QString type;
    std::optional<QString> vehicleDetails;

    static const store::RecordSchema<LogisticsProvider>& schema();
};

inline store::Collection<LogisticsProvider> logisticsProviders(store::Database& db) { return db.collection<LogisticsProvider>(); }

store::Query<LogisticsProvider> logisticsProviderNotDeleted(store::Query<LogisticsProvider> q);
store::Query<LogisticsProvider> logisticsProviderNotSynced(store::Query<LogisticsProvider> q);
store::Query<LogisticsProvider> logisticsProviderWithSyncId(store::Query<LogisticsProvider> q, const QString& syncId);

}  // namespace bk::data
