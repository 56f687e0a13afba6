#pragma once

// A store-credit voucher ("vale") given for returned items: valid for 30
// days, spent in one or several purchases, named by a short printed code.

#include <optional>

#include "data/query_steps.h"
#include "platform/core/instant.h"
#include "platform/store/schema.h"

namespace bk::data {

struct Voucher {
    int64_t id = store::autoIncrementId;
    double amount = 0;  // every writer sets it
    std::optional<int64_t> clientId;
    std::optional<QString> clientName;
    QString code;         // every writer sets it
    Instant expiryDate;   // every writer sets it
    bool isDeleted = false;
    bool isSynced = false;
    bool isUsed = false;
    Instant issueDate;  // every writer sets it
    Instant lastUpdated = SystemClock::instance().now();
    double remainingAmount = 0;  // every writer sets it
    std::optional<int64_t> saleIdOrigin;
    std::optional<QString> syncId;
    std::optional<Instant> usedDate;

    static const store::RecordSchema<Voucher>& schema();
};

// 30 days, to the microsecond.
inline constexpr int64_t voucherValidityMicros = 30LL * 86'400'000'000LL;

// "VCH-" and the first 8 characters of a new UUID, upper-cased: 8 hex digits.
QString newVoucherCode();
// The last moment at which a voucher issued at `issueDate` can be applied.
Instant voucherExpiryDate(Instant issueDate);
// Unused, with credit left, and `now` not after the expiry date.
bool isVoucherUsable(const Voucher& voucher, Instant now);

inline store::Collection<Voucher> vouchers(store::Database& db) {
    return db.collection<Voucher>();
}

// Equality on a property named `code`, case-sensitive; Role looks its code
// up with the same condition.
QueryCondition codeEqualsCondition(const QString& code);

Query<Voucher> voucherNotDeleted(Query<Voucher> q);
Query<Voucher> voucherNotSynced(Query<Voucher> q);
Query<Voucher> voucherWithSyncId(Query<Voucher> q, const QString& syncId);
// Exact code; callers trim and upper-case what the user typed.
Query<Voucher> voucherWithCode(Query<Voucher> q, const QString& code);

}  // namespace bk::data
