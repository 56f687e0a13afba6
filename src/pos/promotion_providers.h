#pragma once

// The promotions engine in the root scope: the active promotions of the
// business, and the promotions applied to the cart with their discount,
// recomputed on every cart change; and the promotions screen's list.

#include <memory>
#include <vector>

#include "data/promotion.h"
#include "platform/core/instant.h"
#include "platform/state/providers.h"
#include "sales/cart.h"
#include "platform/state/computed_provider.h"
#include "pos/promotion_repository.h"
#include "sales/promotions.h"

namespace bk::pos {

class PromotionProviders {
public:
    explicit PromotionProviders(state::AppScope& scope,
                                const Clock& clock = SystemClock::instance());

    // promotionRepositoryProvider: built over the open database on first use.
    // Its writes test "promotions.manage" against the current user's
    // permission set as it is at the moment of the write.
    PromotionRepository& repository();

    // allPromotionsProvider: the promotions screen's list; the screen
    // invalidates it after every change.
    state::FutureProvider<std::vector<data::Promotion>> allPromotions;

    // activePromotionsProvider: loaded once and kept; the promotions screen
    // invalidates it after every change.
    state::FutureProvider<std::vector<data::Promotion>> activePromotions;
    // appliedPromotionsProvider: empty while the active promotions load or
    // after they failed to load.
    state::ComputedProvider<std::vector<sales::AppliedPromotion>> appliedPromotions;
    // promoDiscountTotalProvider.
    state::ComputedProvider<double> promoDiscountTotal;

private:
    state::AppScope& scope_;
    sales::CartProvider& cart_;
    const Clock& clock_;
    std::unique_ptr<PromotionRepository> repository_;
};

}  // namespace bk::pos
