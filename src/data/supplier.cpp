/*
 * Gives the store the layout and indexes of a Supplier, and builds the filters that find suppliers
 * by state, sync id or document number.
 */
#include "data/supplier.h"

namespace bk::data {

using namespace store;

// One schema object, created on first use, serves all callers. The document number's index is the
// one that keeps it unique, by its last argument.
const RecordSchema<Supplier>& Supplier::schema() {
    static const RecordSchema<Supplier> s("Supplier", -3022359166140243741LL, {
        prop("address", &Supplier::address),
        prop("aiParsingContext", &Supplier::aiParsingContext),
        prop("balance", &Supplier::balance),
        prop("contactPerson", &Supplier::contactPerson),
        prop("documentNumber", &Supplier::documentNumber),
        prop("email", &Supplier::email),
        prop("isDeleted", &Supplier::isDeleted),
        prop("isSynced", &Supplier::isSynced),
        prop("lastUpdated", &Supplier::lastUpdated),
        prop("name", &Supplier::name),
        prop("phone", &Supplier::phone),
        prop("syncId", &Supplier::syncId),
        prop("zone", &Supplier::zone),
    }, {
        IndexSchema::hash("documentNumber", -144803662434874987LL, true),
        IndexSchema::hash("syncId", 7538593479801827566LL, true),
        IndexSchema::value("isSynced", -39763503327887510LL),
        IndexSchema::value("isDeleted", -786475870904832312LL),
    });
    return s;
}

Query<Supplier> supplierNotDeleted(Query<Supplier> q) { return q.filter(isDeletedFalseCondition()); }

Query<Supplier> supplierNotSynced(Query<Supplier> q) { return q.filter(isSyncedFalseCondition()); }

Query<Supplier> supplierWithSyncId(Query<Supplier> q, const QString& syncId) {
    return q.filter(syncIdEqualsCondition(syncId));
}

// Compares the text as given: "20-1" does not find a supplier stored as "201", so pass the number
// in its stored form. Deleted suppliers match too, which matters when checking whether a number is
// taken.
Query<Supplier> supplierWithDocumentNumber(Query<Supplier> q, const QString& documentNumber) {
    return q.filter(QueryCondition::equalTo(QStringLiteral("documentNumber"), documentNumber, true));
}

}  // namespace bk::data
