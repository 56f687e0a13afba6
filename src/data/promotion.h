#pragma once

// An automatic price rule of the point of sale ("N_FOR_M", "PERCENTAGE_VOL",
// "FIXED_PRICE_VOL", "BONUS_PRODUCT", "SECOND_UNIT_DISCOUNT", "COMBO"),
// limited in time, to a price list and to products, categories or brands.
// The engine that applies them lives with the point of sale.

#include <optional>
#include <vector>

#include "data/query_steps.h"
#include "platform/core/instant.h"
#include "platform/store/schema.h"

namespace bk::data {

struct Promotion {
    int64_t id = store::autoIncrementId;
    std::optional<QStringList> applicableBrands;
    std::optional<QStringList> applicableCategories;
    std::optional<QString> applicablePriceTier;
    std::optional<std::vector<int64_t>> applicableProductIds;
    bool bonusIsService = false;
    std::optional<int64_t> bonusProductId;
    std::optional<QString> bonusProductName;
    std::optional<double> bonusQty;
    std::optional<QString> bonusVariantSku;
    std::optional<std::vector<int64_t>> comboProductIds;
    std::optional<QStringList> comboProductNames;
    QString companyId;  // every writer sets it ("VERAVER_I")
    std::optional<QString> description;
    std::optional<double> discountPercent;
    std::optional<Instant> endsAt;
    std::optional<double> fixedUnitPrice;
    bool isAccumulable = false;
    bool isActive = true;
    bool isDeleted = false;
    bool isSynced = false;
    Instant lastUpdated = SystemClock::instance().now();
    std::optional<double> minQty;
    QString name;  // every writer sets it
    std::optional<double> payQty;
    std::optional<Instant> startsAt;
    std::optional<QString> syncId;
    std::optional<double> triggerQty;
    QString type;  // every writer sets it

    static const store::RecordSchema<Promotion>& schema();
};

inline store::Collection<Promotion> promotions(store::Database& db) {
    return db.collection<Promotion>();
}

Query<Promotion> promotionNotDeleted(Query<Promotion> q);
Query<Promotion> promotionNotSynced(Query<Promotion> q);
Query<Promotion> promotionWithSyncId(Query<Promotion> q, const QString& syncId);
Query<Promotion> promotionActive(Query<Promotion> q);
// Starts from the companyId index with the company "VERAVER_I".
Query<Promotion> promotionsOfCompany(store::Database& db);

// The promotions screen's list.
Query<Promotion> promotionList(store::Database& db);
// What the engine applies from.
Query<Promotion> activePromotions(store::Database& db);

}  // namespace bk::data
