#pragma once

// The automatic promotions engine: from the cart lines, the active
// promotions and the present moment to the list of applied promotions. Pure
// functions, run again from scratch on every cart change; the point of sale's
// providers in pos/promotion_providers.h wrap them.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "data/promotion.h"
#include "platform/core/instant.h"
#include "sales/cart.h"

namespace bk::sales {

namespace promotion_types {
inline const QString nForM = QStringLiteral("N_FOR_M");
inline const QString percentageVol = QStringLiteral("PERCENTAGE_VOL");
inline const QString fixedPriceVol = QStringLiteral("FIXED_PRICE_VOL");
inline const QString bonusProduct = QStringLiteral("BONUS_PRODUCT");
inline const QString secondUnitDiscount = QStringLiteral("SECOND_UNIT_DISCOUNT");
inline const QString combo = QStringLiteral("COMBO");
}  // namespace promotion_types

// The free item a BONUS_PRODUCT promotion grants.
struct BonusItem {
    int64_t productId = 0;
    double quantity = 0;
    std::optional<QString> variantSku;
};

struct AppliedPromotion {
    // Shared by all the results of one promotion in one run.
    std::shared_ptr<const data::Promotion> promotion;
    QString description;  // shown to the cashier
    double discount = 0;  // not rounded; 0 for a bonus result
    std::optional<BonusItem> bonus;
    // The cart lines this result covers, as positions in the lines the rule
    // ran over: the qualifying line of a per-line rule, every line of a
    // combo product. The sale takes the discount off these lines only.
    std::vector<size_t> lines;
};

// Active, within its dates (both inclusive, to the microsecond) and, when
// limited to a price list, limited to exactly this one.
bool isPromotionInEffect(const data::Promotion& promotion, Instant now, const QString& priceList);

// The product scope: every set, non-empty list of ids, categories and brands
// must hold the line's product; with none set, every line is eligible.
bool isLineEligible(const data::Promotion& promotion, const CartLine& line);

// One promotion's rule over the lines, in line order; no result for an
// unknown type.
std::vector<AppliedPromotion> applyPromotionRule(const data::Promotion& promotion,
                                                 const std::vector<CartLine>& lines);

// Every promotion in effect at `now`, in promotion order, each with its
// results in line order. Every promotion applies, whatever else applies to
// the same lines.
std::vector<AppliedPromotion> applyPromotions(const std::vector<CartLine>& lines,
                                              const std::vector<data::Promotion>& promotions,
                                              const QString& priceList, Instant now);

double promoDiscountTotal(const std::vector<AppliedPromotion>& applied);

// "Agregar Gratis": adds the bonus as a free line of the product found in
// `products` (nothing when it is not there), with the bonus variant when the
// product has it, else with `chosen`. A product sold by variants is never
// given without one: nothing is added then.
void grantBonusItem(CartProvider& cart, const AppliedPromotion& applied,
                    const std::vector<data::Product>& products,
                    const std::optional<data::ProductVariant>& chosen = std::nullopt);
// The bonus product when it is sold by variants and the promotion names none
// of them: the counter asks which one goes.
const data::Product* bonusProductWithoutVariant(const AppliedPromotion& applied,
                                                const std::vector<data::Product>& products);

}  // namespace bk::sales
