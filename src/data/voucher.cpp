/*
 * Describes how vouchers are stored, makes their codes and expiry dates, and decides whether one
 * can still be spent. Each query step takes a query and returns it with one more filter, so
 * callers can chain them. The code condition finds its property by name, so that name must match
 * the one listed in the schema.
 */
#include "data/voucher.h"

#include "platform/core/ids.h"

namespace bk::data {

using namespace bk::store;

// Built on the first call and kept in a static, so the returned reference stays valid and later
// calls reuse it.
const RecordSchema<Voucher>& Voucher::schema() {
    static const RecordSchema<Voucher> s("Voucher", 6548118931563840322LL, {
        prop("amount", &Voucher::amount),
        prop("clientId", &Voucher::clientId),
        prop("clientName", &Voucher::clientName),
        prop("code", &Voucher::code, Queried),
        prop("expiryDate", &Voucher::expiryDate),
        prop("isDeleted", &Voucher::isDeleted, Queried),
        prop("isSynced", &Voucher::isSynced, Queried),
        prop("isUsed", &Voucher::isUsed),
        prop("issueDate", &Voucher::issueDate),
        prop("lastUpdated", &Voucher::lastUpdated),
        prop("remainingAmount", &Voucher::remainingAmount),
        prop("saleIdOrigin", &Voucher::saleIdOrigin),
        prop("syncId", &Voucher::syncId, Queried),
        prop("usedDate", &Voucher::usedDate),
    }, {
        IndexSchema::hash("code", 329780482934683790LL, true),
        IndexSchema::hash("syncId", 7538593479801827566LL, true),
        IndexSchema::value("isSynced", -39763503327887510LL),
        IndexSchema::value("isDeleted", -786475870904832312LL),
    });
    return s;
}

// An id starting with 3f2a9c1b gives VCH-3F2A9C1B. The upper case matters because
// codeEqualsCondition compares case-sensitively.
QString newVoucherCode() {
    return QStringLiteral("VCH-") + newId().left(8).toUpper();
}

// Adds elapsed time rather than calendar days, so the local clock time may shift across a
// daylight-saving change.
Instant voucherExpiryDate(Instant issueDate) {
    return issueDate.plusMicros(voucherValidityMicros);
}

// The expiry instant itself still counts as valid. Deletion is not looked at here; queries exclude
// it with voucherNotDeleted.
bool isVoucherUsable(const Voucher& voucher, Instant now) {
    return !voucher.isUsed && voucher.remainingAmount > 0 && now <= voucher.expiryDate;
}

QueryCondition codeEqualsCondition(const QString& code) {
    return QueryCondition::equalTo(QStringLiteral("code"), code, true);
}

Query<Voucher> voucherNotDeleted(Query<Voucher> q) { return q.filter(isDeletedFalseCondition()); }

Query<Voucher> voucherNotSynced(Query<Voucher> q) { return q.filter(isSyncedFalseCondition()); }

Query<Voucher> voucherWithSyncId(Query<Voucher> q, const QString& syncId) {
    return q.filter(syncIdEqualsCondition(syncId));
}

Query<Voucher> voucherWithCode(Query<Voucher> q, const QString& code) {
    return q.filter(codeEqualsCondition(code));
}

}  // namespace bk::data
