#pragma once

// Conditions and steps shared by the record types. The synchronised types
// (those with syncId, isSynced, isDeleted and lastUpdated) build their
// not-deleted, not-synced and with-sync-id steps from the three conditions
// here; the types with a `date` property share the date sort and range.

#include "platform/core/instant.h"
#include "platform/store/database.h"

namespace bk::data {

// The business code on every record that carries a company id.
inline const QString kCompanyId = QStringLiteral("VERAVER_I");

using store::Collection;
using store::Database;
using store::Query;
using store::QueryCondition;
using store::SortOrder;

QueryCondition isDeletedFalseCondition();
QueryCondition isSyncedFalseCondition();
// Case-sensitive: sync ids differing only in letter case are different ids.
QueryCondition syncIdEqualsCondition(const QString& syncId);

// Newest `date` first.
template <class T>
Query<T> sortByDateDesc(Query<T> q) {
    return q.sortBy(QStringLiteral("date"), SortOrder::desc);
}

// `date` between two instants, both ends included, compared as UTC microseconds.
QueryCondition dateBetweenCondition(Instant from, Instant to);
template <class T>
Query<T> dateBetween(Query<T> q, Instant from, Instant to) {
    return q.filter(dateBetweenCondition(from, to));
}

}  // namespace bk::data
