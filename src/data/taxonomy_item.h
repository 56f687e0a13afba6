#pragma once

// One known category, brand, attribute or tag. Products carry the texts
// themselves; the taxonomy keeps the list of known texts per kind, found
// again by the folded form of the name.

#include <optional>

#include "data/query_steps.h"
#include "platform/store/database.h"

namespace bk::data {

struct TaxonomyItem {
    int64_t id = store::autoIncrementId;
    QString companyId;  // no creation default: every writer sets it
    std::optional<QString> description;
    bool isDeleted = false;
    bool isSynced = false;
    Instant lastUpdated = SystemClock::instance().now();
    QString name;        // no creation default: every writer sets it
    QString normalized;  // no creation default: every writer sets it (normalizeTaxonomyName(name))
    std::optional<QString> syncId;
    // No creation default: every writer sets it ("category", "brand", "attribute" or "tag").
    QString type;
    std::optional<QStringList> values;

    static const store::RecordSchema<TaxonomyItem>& schema();
};

// The key by which an item of a kind is found again: trimmed, lower case, and
// the Spanish accented vowels (and ü) folded to plain ones. "ñ" stays.
QString normalizeTaxonomyName(const QString& name);

inline store::Collection<TaxonomyItem> taxonomyItems(store::Database& db) {
    return db.collection<TaxonomyItem>();
}

Query<TaxonomyItem> taxonomyItemNotDeleted(Query<TaxonomyItem> q);
Query<TaxonomyItem> taxonomyItemNotSynced(Query<TaxonomyItem> q);
Query<TaxonomyItem> taxonomyItemWithSyncId(Query<TaxonomyItem> q, const QString& syncId);
// Exact text, case-sensitive.
Query<TaxonomyItem> taxonomyItemTypeEquals(Query<TaxonomyItem> q, const QString& type);
// Compares as given: the caller passes the folded form.
Query<TaxonomyItem> taxonomyItemNormalizedEquals(Query<TaxonomyItem> q, const QString& normalized);

}  // namespace bk::data
