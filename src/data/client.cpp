/*
 * Describes the stored client and offers filters that each add one condition to a query, so they
 * can be chained. Deleting only sets a flag: a query returns soft-deleted clients too unless
 * clientNotDeleted is part of the chain.
 */
#include "data/client.h"

namespace bk::data {

using namespace bk::store;

const RecordSchema<Client>& Client::schema() {
    // The indexes on documentNumber and syncId are unique, the two flag indexes are plain. A
    // soft-deleted client therefore keeps its document number taken.
    static const RecordSchema<Client> s("Client", 1578245643436550370LL, {
        prop("accountType", &Client::accountType),
        prop("address", &Client::address),
        prop("balance", &Client::balance),
        prop("defaultInvoiceType", &Client::defaultInvoiceType),
        prop("documentNumber", &Client::documentNumber, Queried),
        prop("email", &Client::email),
        prop("isDeleted", &Client::isDeleted, Queried),
        prop("isSynced", &Client::isSynced, Queried),
        prop("lastUpdated", &Client::lastUpdated),
        prop("name", &Client::name),
        prop("phone", &Client::phone),
        prop("syncId", &Client::syncId, Queried),
        prop("zone", &Client::zone),
    }, {
        IndexSchema::hash("documentNumber", -144803662434874987LL, true),
        IndexSchema::hash("syncId", 7538593479801827566LL, true),
        IndexSchema::value("isSynced", -39763503327887510LL),
        IndexSchema::value("isDeleted", -786475870904832312LL),
    });
    return s;
}

Query<Client> clientNotDeleted(Query<Client> q) { return q.filter(isDeletedFalseCondition()); }

Query<Client> clientNotSynced(Query<Client> q) { return q.filter(isSyncedFalseCondition()); }

Query<Client> clientWithSyncId(Query<Client> q, const QString& syncId) {
    return q.filter(syncIdEqualsCondition(syncId));
}

// Because deleted clients match as well, this finds whoever holds a number before it is given to a
// new client. The text must agree exactly: "20-123" does not find "20123".
Query<Client> clientWithDocumentNumber(Query<Client> q, const QString& documentNumber) {
    return q.filter(
        QueryCondition::equalTo(QStringLiteral("documentNumber"), documentNumber, true));
}

}  // namespace bk::data
