#include "pos/promotion_providers.h"

#include "data/database_service.h"

namespace bk::pos {

PromotionProviders::PromotionProviders(state::AppScope& scope, const Clock& clock)
    : activePromotions([this]() -> QCoro::Task<std::vector<data::Promotion>> {
          co_return repository().activePromotions();
      }),
      appliedPromotions([this]() -> std::vector<AppliedPromotion> {
          const auto& active = activePromotions.value();
          if (!active.hasData()) return {};
          // The present moment is read once per run.
          return applyPromotions(cart_.lines(), *active.data, cart_.priceList(), clock_.now());
      }),
      promoDiscountTotal([this] { return pos::promoDiscountTotal(appliedPromotions.value()); }),
      cart_(scope.get<CartProvider>()),
      clock_(clock) {
    appliedPromotions.watch(&cart_);
    appliedPromotions.watch(&activePromotions);
    promoDiscountTotal.watch(&appliedPromotions);
}

PromotionRepository& PromotionProviders::repository() {
    if (!repository_) repository_ = std::make_unique<PromotionRepository>(data::database());
    return *repository_;
}

}  // namespace bk::pos
