/*
 * Builds the filter conditions that the record types' query steps pass to filter(), so the
 * property names and the case and end-inclusion flags are set in one place.
 */
#include "data/query_steps.h"

namespace bk::data {

QueryCondition isDeletedFalseCondition() {
    return QueryCondition::equalTo(QStringLiteral("isDeleted"), false);
}

QueryCondition isSyncedFalseCondition() {
    return QueryCondition::equalTo(QStringLiteral("isSynced"), false);
}

QueryCondition syncIdEqualsCondition(const QString& syncId) {
    return QueryCondition::equalTo(QStringLiteral("syncId"), syncId, true);
}

QueryCondition dateBetweenCondition(Instant from, Instant to) {
    return QueryCondition::between(QStringLiteral("date"), from, to, true, true);
}

}  // namespace bk::data
