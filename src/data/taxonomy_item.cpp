/*
 * Defines how a TaxonomyItem is stored and indexed, makes the folded key by which its name is
 * found again, and builds the filters for looking items up. A lookup by name folds the typed text
 * first, then filters by type and by that key.
 */
#include "data/taxonomy_item.h"

#include "platform/core/text_folding.h"

namespace bk::data {

using store::IndexSchema;
using store::Queried;
using store::prop;

// Created once, on the first call. Of the hash indexes only the one on `syncId` is unique;
// `normalized` is not, so a category and a brand may share one key.
const store::RecordSchema<TaxonomyItem>& TaxonomyItem::schema() {
    static const store::RecordSchema<TaxonomyItem> s("TaxonomyItem", -7625503245645104390LL, {
        prop("companyId", &TaxonomyItem::companyId, Queried),
        prop("description", &TaxonomyItem::description),
        prop("isDeleted", &TaxonomyItem::isDeleted, Queried),
        prop("isSynced", &TaxonomyItem::isSynced, Queried),
        prop("lastUpdated", &TaxonomyItem::lastUpdated),
        prop("name", &TaxonomyItem::name, Queried),
        prop("normalized", &TaxonomyItem::normalized, Queried),
        prop("syncId", &TaxonomyItem::syncId, Queried),
        prop("type", &TaxonomyItem::type, Queried),
        prop("values", &TaxonomyItem::values),
    }, {
        IndexSchema::hash("companyId", 482756417767355356LL, false),
        IndexSchema::hash("type", 5117122708147080838LL, false),
        IndexSchema::hash("name", 879695947855722453LL, false),
        IndexSchema::hash("normalized", 3464795069166616670LL, false),
        IndexSchema::hash("syncId", 7538593479801827566LL, true),
        IndexSchema::value("isSynced", -39763503327887510LL),
        IndexSchema::value("isDeleted", -786475870904832312LL),
    });
    return s;
}

// "  Bebés Ñandú " becomes "bebes ñandu". Only outer spaces go; inner ones stay part of the key.
// Changing the folding would leave stored `normalized` values that new lookups no longer match.
QString normalizeTaxonomyName(const QString& name) {
    // Lower case first, so "Á" folds like "á". Only these six letters: the
    // stored keys were written so, "ñ" among the letters that stay.
    return foldLetters(name.trimmed().toLower(), u"áéíóúü");
}

Query<TaxonomyItem> taxonomyItemNotDeleted(Query<TaxonomyItem> q) {
    return q.filter(isDeletedFalseCondition());
}

Query<TaxonomyItem> taxonomyItemNotSynced(Query<TaxonomyItem> q) {
    return q.filter(isSyncedFalseCondition());
}

Query<TaxonomyItem> taxonomyItemWithSyncId(Query<TaxonomyItem> q, const QString& syncId) {
    return q.filter(syncIdEqualsCondition(syncId));
}

// Narrows by kind only; combine it with the filter on `normalized` to find one item.
Query<TaxonomyItem> taxonomyItemTypeEquals(Query<TaxonomyItem> q, const QString& type) {
    return q.filter(QueryCondition::equalTo(QStringLiteral("type"), type, true));
}

// Passing "Bebés" unfolded finds nothing when the stored key is "bebes"; run the text through
// normalizeTaxonomyName first.
Query<TaxonomyItem> taxonomyItemNormalizedEquals(Query<TaxonomyItem> q, const QString& normalized) {
    return q.filter(QueryCondition::equalTo(QStringLiteral("normalized"), normalized, true));
}

}  // namespace bk::data
