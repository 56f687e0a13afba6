/*
 * Wires the promotion data into a chain of derived values: the cart and the active promotions feed
 * the applied promotions, which feed the discount total. Both lists are read through one
 * repository, built on first use and then shared.
 */
#include "pos/promotion_providers.h"

#include "app/permissions.h"
#include "data/database_service.h"

namespace bk::pos {

// The lambdas hold `this` and use members initialised after the providers, so none may run before
// the constructor body and the object must keep its address.
PromotionProviders::PromotionProviders(state::AppScope& scope, const Clock& clock)
    : allPromotions([this]() -> QCoro::Task<std::vector<data::Promotion>> {
          co_return repository().allPromotions();
      }),
      activePromotions([this]() -> QCoro::Task<std::vector<data::Promotion>> {
          co_return repository().activePromotions();
      }),
      appliedPromotions([this]() -> std::vector<sales::AppliedPromotion> {
          const auto& active = activePromotions.value();
          if (!active.hasData()) return {};
          // The present moment is read once per run.
          return sales::applyPromotions(cart_.lines(), *active.data, cart_.priceList(), clock_.now());
      }),
      promoDiscountTotal([this] { return sales::promoDiscountTotal(appliedPromotions.value()); }),
      scope_(scope),
      cart_(scope.get<sales::CartProvider>()),
      clock_(clock) {
    // The clock is not a watched input: a promotion reaching its start or end date shows only at
    // the next recompute.
    appliedPromotions.watch(&cart_);
    appliedPromotions.watch(&activePromotions);
    promoDiscountTotal.watch(&appliedPromotions);
    allPromotions.follow(state::Collection::promotions);
    activePromotions.follow(state::Collection::promotions);
}

PromotionRepository& PromotionProviders::repository() {
    if (!repository_) {
        // Read at each write, so a change of user or role counts at once.
        auto canManage = [&scope = scope_](const QString& code) { return app::hasPermission(scope, code); };
        repository_ = std::make_unique<PromotionRepository>(data::database(), canManage, clock_);
    }
    return *repository_;
}

}  // namespace bk::pos
