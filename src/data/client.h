#pragma once

// A customer of the shop with its current-account debt. The document number
// (DNI or CUIT) is the natural key: unique among all stored clients, the
// soft-deleted ones included.

#include <optional>

#include "data/query_steps.h"
#include "platform/core/instant.h"
#include "platform/store/schema.h"

namespace bk::data {

struct Client {
    int64_t id = store::autoIncrementId;
    QString accountType;  // every writer sets it
    std::optional<QString> address;
    double balance = 0;
    QString defaultInvoiceType;  // every writer sets it
    QString documentNumber;      // every writer sets it
    std::optional<QString> email;
    bool isDeleted = false;
    bool isSynced = false;
    Instant lastUpdated = SystemClock::instance().now();
    QString name;  // every writer sets it
    std::optional<QString> phone;
    std::optional<QString> syncId;
    std::optional<QString> zone;

    static const store::RecordSchema<Client>& schema();
};

inline store::Collection<Client> clients(store::Database& db) { return db.collection<Client>(); }

Query<Client> clientNotDeleted(Query<Client> q);
Query<Client> clientNotSynced(Query<Client> q);
Query<Client> clientWithSyncId(Query<Client> q, const QString& syncId);
// Exact text: no trimming and no case folding; soft-deleted clients match too.
Query<Client> clientWithDocumentNumber(Query<Client> q, const QString& documentNumber);

}  // namespace bk::data
