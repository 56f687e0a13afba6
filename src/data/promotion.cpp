/*
 * Describes how a promotion is stored and builds the queries that pick promotions out. Small steps
 * each add one condition to a query, and the functions that take a database combine them. Those
 * all begin at promotionsOfCompany, which goes through the companyId index, and then filter what
 * it yields. Whether a promotion fits a given sale is not decided here.
 */
#include "data/promotion.h"

namespace bk::data {

using namespace bk::store;

namespace {
}

// The property and index names are matched as text by the queries below, so renaming companyId or
// isActive here means renaming it there too.
const RecordSchema<Promotion>& Promotion::schema() {
    static const RecordSchema<Promotion> s("Promotion", -4983502548623607622LL, {
        prop("applicableBrands", &Promotion::applicableBrands),
        prop("applicableCategories", &Promotion::applicableCategories),
        prop("applicablePriceTier", &Promotion::applicablePriceTier),
        prop("applicableProductIds", &Promotion::applicableProductIds),
        prop("bonusIsService", &Promotion::bonusIsService),
        prop("bonusProductId", &Promotion::bonusProductId),
        prop("bonusProductName", &Promotion::bonusProductName),
        prop("bonusQty", &Promotion::bonusQty),
        prop("bonusVariantSku", &Promotion::bonusVariantSku),
        prop("comboProductIds", &Promotion::comboProductIds),
        prop("comboProductNames", &Promotion::comboProductNames),
        prop("companyId", &Promotion::companyId, Queried),
        prop("description", &Promotion::description),
        prop("discountPercent", &Promotion::discountPercent),
        prop("endsAt", &Promotion::endsAt),
        prop("fixedUnitPrice", &Promotion::fixedUnitPrice),
        prop("isAccumulable", &Promotion::isAccumulable),
        prop("isActive", &Promotion::isActive, Queried),
        prop("isDeleted", &Promotion::isDeleted, Queried),
        prop("isSynced", &Promotion::isSynced, Queried),
        prop("lastUpdated", &Promotion::lastUpdated),
        prop("minQty", &Promotion::minQty),
        prop("name", &Promotion::name),
        prop("payQty", &Promotion::payQty),
        prop("startsAt", &Promotion::startsAt),
        prop("syncId", &Promotion::syncId, Queried),
        prop("triggerQty", &Promotion::triggerQty),
        prop("type", &Promotion::type),
    }, {
        IndexSchema::hash("companyId", 482756417767355356LL, false),
        IndexSchema::hash("syncId", 7538593479801827566LL, true),
        IndexSchema::value("isSynced", -39763503327887510LL),
        IndexSchema::value("isDeleted", -786475870904832312LL),
    });
    return s;
}

Query<Promotion> promotionNotDeleted(Query<Promotion> q) {
    return q.filter(isDeletedFalseCondition());
}

Query<Promotion> promotionNotSynced(Query<Promotion> q) {
    return q.filter(isSyncedFalseCondition());
}

// Neither the company nor the deleted flag is checked, so a soft-deleted promotion can be found by
// its syncId.
Query<Promotion> promotionWithSyncId(Query<Promotion> q, const QString& syncId) {
    return q.filter(syncIdEqualsCondition(syncId));
}

Query<Promotion> promotionActive(Query<Promotion> q) {
    return q.filter(QueryCondition::equalTo(QStringLiteral("isActive"), true));
}

// Has to come first in a chain, since it starts from the collection and takes no query to narrow.
// The index it names must be one that the schema declares.
Query<Promotion> promotionsOfCompany(Database& db) {
    return promotions(db).whereIndexEqualTo(QStringLiteral("companyId"), kCompanyId);
}

// Inactive promotions stay in the result; only soft-deleted ones are left out.
Query<Promotion> promotionList(Database& db) {
    return promotionNotDeleted(promotionsOfCompany(db));
}

// Active here means the isActive flag alone. startsAt and endsAt are not compared, so a promotion
// that ended yesterday but is still flagged active is returned, and its user has to check the
// period.
Query<Promotion> activePromotions(Database& db) {
    return promotionNotDeleted(promotionActive(promotionsOfCompany(db)));
}

}  // namespace bk::data
