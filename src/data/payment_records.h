#pragma once

// Money paid against a current account: to a supplier (SupplierPayment, local
// only) or by a client (PaymentRecord, synchronised). The balance itself lives
// on the counterparty; these only note each payment.

#include <optional>

#include "data/query_steps.h"

namespace bk::data {

struct PaymentRecord {
    int64_t id = store::autoIncrementId;
    double amount = 0;      // every writer sets it
    int64_t clientId = 0;   // every writer sets it; this terminal's client id
    Instant date;           // every writer sets it
    bool isDeleted = false;
    std::optional<QString> note;  // what the collection noted; absent when blank
    bool isSynced = false;
    Instant lastUpdated = SystemClock::instance().now();
    // The installation that took it; none on records from before.
    std::optional<QString> sourceMachineId;
    std::optional<QString> syncId;
    // The terminal that took it; none on records from before (this terminal's).
    std::optional<QString> terminalId;

    static const store::RecordSchema<PaymentRecord>& schema();
};

struct SupplierPayment {
    int64_t id = store::autoIncrementId;
    double amount = 0;       // every writer sets it
    Instant date;            // every writer sets it
    std::optional<QString> note;
    int64_t supplierId = 0;  // every writer sets it

    static const store::RecordSchema<SupplierPayment>& schema();
};

inline store::Collection<PaymentRecord> paymentRecords(store::Database& db) { return db.collection<PaymentRecord>(); }
inline store::Collection<SupplierPayment> supplierPayments(store::Database& db) { return db.collection<SupplierPayment>(); }

store::Query<PaymentRecord> paymentRecordNotDeleted(store::Query<PaymentRecord> q);
store::Query<PaymentRecord> paymentRecordNotSynced(store::Query<PaymentRecord> q);
store::Query<PaymentRecord> paymentRecordWithSyncId(store::Query<PaymentRecord> q, const QString& syncId);

// Payments made at or after a moment (the start of the open shift).
store::Query<PaymentRecord> paymentRecordsSince(store::Query<PaymentRecord> q, Instant moment);
store::Query<SupplierPayment> supplierPaymentsSince(store::Query<SupplierPayment> q, Instant moment);

}  // namespace bk::data
