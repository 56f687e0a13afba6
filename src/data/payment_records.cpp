/*
 * Describes how client and supplier payments are stored and supplies the filter steps for reading
 * them. Each step takes a query and returns it narrowed by one condition, so callers chain the
 * ones they need. Only client payments carry the sync and soft-delete fields, and so only they
 * have filters on those.
 */
#include "data/payment_records.h"

namespace bk::data {

using namespace store;

namespace {

// Both payment types store their time under the name "date", so one condition serves both. The
// final true keeps a payment made exactly at the moment.
QueryCondition dateAtOrAfter(Instant moment) {
    return QueryCondition::greaterThan(QStringLiteral("date"), moment, true);
}

}  // namespace

// note, terminalId and sourceMachineId joined the record after the rest, in the order of their
// numbers 1, 2 and 3.
const RecordSchema<PaymentRecord>& PaymentRecord::schema() {
    static const RecordSchema<PaymentRecord> s("PaymentRecord", -157825587411876126LL, {
        prop("amount", &PaymentRecord::amount),
        prop("clientId", &PaymentRecord::clientId, Queried),
        prop("date", &PaymentRecord::date, Queried),
        prop("isDeleted", &PaymentRecord::isDeleted),
        prop("isSynced", &PaymentRecord::isSynced),
        prop("lastUpdated", &PaymentRecord::lastUpdated),
        addedLater(1, prop("note", &PaymentRecord::note)),
        prop("syncId", &PaymentRecord::syncId),
        addedLater(2, prop("terminalId", &PaymentRecord::terminalId)),
        addedLater(3, prop("sourceMachineId", &PaymentRecord::sourceMachineId)),
    }, {
        IndexSchema::hash("syncId", 7538593479801827566LL, true),
        IndexSchema::value("isSynced", -39763503327887510LL),
        IndexSchema::value("isDeleted", -786475870904832312LL),
    });
    return s;
}

const RecordSchema<SupplierPayment>& SupplierPayment::schema() {
    static const RecordSchema<SupplierPayment> s("SupplierPayment", -4622288054724168098LL, {
        prop("amount", &SupplierPayment::amount),
        prop("date", &SupplierPayment::date, Queried),
        prop("note", &SupplierPayment::note),
        prop("supplierId", &SupplierPayment::supplierId),
    });
    return s;
}

Query<PaymentRecord> paymentRecordNotDeleted(Query<PaymentRecord> q) {
    return q.filter(isDeletedFalseCondition());
}

Query<PaymentRecord> paymentRecordNotSynced(Query<PaymentRecord> q) {
    return q.filter(isSyncedFalseCondition());
}

Query<PaymentRecord> paymentRecordWithSyncId(Query<PaymentRecord> q, const QString& syncId) {
    return q.filter(syncIdEqualsCondition(syncId));
}

// Looks at the date alone: a soft-deleted payment still passes unless paymentRecordNotDeleted is
// chained as well.
Query<PaymentRecord> paymentRecordsSince(Query<PaymentRecord> q, Instant moment) {
    return q.filter(dateAtOrAfter(moment));
}

Query<SupplierPayment> supplierPaymentsSince(Query<SupplierPayment> q, Instant moment) {
    return q.filter(dateAtOrAfter(moment));
}

}  // namespace bk::data
