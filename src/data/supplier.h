#pragma once

// A supplier of the shop and what the business owes it on current account.
// Synchronised; its tax or identity number is its natural key.

#include <optional>

#include "data/query_steps.h"

namespace bk::data {

struct Supplier {
    int64_t id = store::autoIncrementId;
    std::optional<QString> address;
    // The user's own hints for reading this supplier's invoices.
    std::optional<QString> aiParsingContext;
    double balance = 0;
    std::optional<QString> contactPerson;
    QString documentNumber;  // every writer sets it; unique
    std::optional<QString> email;
    bool isDeleted = false;
    bool isSynced = false;
    Instant lastUpdated = SystemClock::instance().now();
    QString name;  // every writer sets it
    std::optional<QString> phone;
    std::optional<QString> syncId;
    std::optional<QString> zone;

    static const store::RecordSchema<Supplier>& schema();
};

inline store::Collection<Supplier> suppliers(store::Database& db) { return db.collection<Supplier>(); }

store::Query<Supplier> supplierNotDeleted(store::Query<Supplier> q);
store::Query<Supplier> supplierNotSynced(store::Query<Supplier> q);
store::Query<Supplier> supplierWithSyncId(store::Query<Supplier> q, const QString& syncId);
store::Query<Supplier> supplierWithDocumentNumber(store::Query<Supplier> q, const QString& documentNumber);

}  // namespace bk::data
