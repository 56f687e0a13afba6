/*
 * Checks which stored promotions reach the active list, and how the applied promotions and their
 * total follow the cart. A test stores its promotions first, then builds a scope whose cart and
 * promotion providers work together: a cart change is enough to bring new results, with no call to
 * recompute. The active list is loaded asynchronously and then kept, so it is awaited before
 * results are read, and a later write to the store shows only after it is invalidated. The total
 * is the sum of the discounts, to which a gift adds nothing.
 */
#include "pos/promotion_providers.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "data/database_service.h"
#include "data/promotion.h"
#include "sales/cart.h"
#include "support/await.h"
#include "support/promotion_records.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::pos;
using namespace bk::sales;

// The providers over a real store.
class PromotionProvidersTest : public test::TempDirTest {
protected:
    // The store lives in the test's own folder and knows the promotion schema alone; carts and
    // products here stay in memory.
    void SetUp() override {
        TempDirTest::SetUp();
        data::DatabaseService::instance().setForTesting(
            store::Database::open(dir(), "default", {&data::Promotion::schema()}));
    }
    void TearDown() override { data::DatabaseService::instance().setForTesting(nullptr); }

    // Takes a copy, so an id assigned by the put stays in here and the caller's object can be
    // changed and stored again as another promotion.
    static void store(data::Promotion p) {
        auto& db = data::database();
        db.write([&] { data::promotions(db).put(p); });
    }
};

// Three of the six records differ from an accepted one by a single field each, so every filter is
// tested on its own. The expired one stays, between A and B, because it was stored between them.
TEST_F(PromotionProvidersTest, ActiveListIsTheBusinessActiveNotDeletedPromotionsInIdOrder) {
    namespace t = promotion_types;
    store(test::promotion(t::nForM, "A"));
    auto off = test::promotion(t::nForM, "Apagada");
    off.isActive = false;
    store(off);
    auto deleted = test::promotion(t::nForM, "Borrada");
    deleted.isDeleted = true;
    store(deleted);
    auto other = test::promotion(t::nForM, "Otra empresa");
    other.companyId = "OTRA";
    store(other);
    auto expired = test::promotion(t::nForM, "Vencida");  // dates are the engine's business
    expired.endsAt = Instant::fromLocal(2020, 1, 1);
    store(expired);
    store(test::promotion(t::nForM, "B"));

    state::AppScope scope;
    auto& providers = scope.get<PromotionProviders>();
    const auto active = test::await(providers.activePromotions.future());
    std::vector<QString> names;
    for (const auto& p : active) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<QString>{"A", "Vencida", "B"}));
}

TEST_F(PromotionProvidersTest, RecomputedOnEveryCartAndPromotionChange) {
    namespace t = promotion_types;
    auto threeForTwo = test::promotion(t::nForM, "3x2");
    threeForTwo.applicableProductIds = std::vector<int64_t>{1};
    store(threeForTwo);
    auto gift = test::promotion(t::bonusProduct, "Regalo");
    gift.bonusProductId = 9;
    gift.triggerQty = 2;
    gift.applicableProductIds = std::vector<int64_t>{1};
    store(gift);
    auto wholesale = test::promotion(t::percentageVol, "Mayorista 10");
    wholesale.applicablePriceTier = "Mayorista";
    store(wholesale);

    state::AppScope scope;
    auto& cart = scope.get<CartProvider>();
    auto& providers = scope.get<PromotionProviders>();
    // Without this wait the list could still be loading, and the empty results below would prove
    // nothing.
    test::await(providers.activePromotions.future());
    QSignalSpy totalChanged(&providers.promoDiscountTotal, &state::Provider::changed);

    EXPECT_TRUE(providers.appliedPromotions.value().empty());
    EXPECT_DOUBLE_EQ(providers.promoDiscountTotal.value(), 0);

    const auto yerba = test::promotionProduct(1, "Yerba");
    cart.addCartLine(yerba, 3);
    EXPECT_GE(totalChanged.count(), 1);
    // Three units satisfy both promotions on product 1: the 3x2 and the gift, which needs two.
    ASSERT_EQ(providers.appliedPromotions.value().size(), 2u);
    EXPECT_DOUBLE_EQ(providers.promoDiscountTotal.value(), 100);  // one free unit

    // The wholesale-only promotion joins on the wholesale list.
    data::Product mayorista = test::promotionProduct(2, "Azúcar");
    mayorista.customPrices = std::vector<data::PriceTier>{{QString("Mayorista"), 80.0}};
    cart.addCartLine(mayorista, 2);
    cart.setPriceList("Mayorista");
    EXPECT_EQ(providers.appliedPromotions.value().size(), 4u);
    // Yerba has no wholesale price and stays at 100, so 10% of 3 x 100 is 30; sugar is 10% of 2 x
    // 80, which is 16. The wholesale promotion gives one result per line, hence four results with
    // the 3x2 and the gift.
    EXPECT_DOUBLE_EQ(providers.promoDiscountTotal.value(), 100 + 30 + 16);
    cart.setPriceList("Minorista");
    EXPECT_DOUBLE_EQ(providers.promoDiscountTotal.value(), 100);

    // Granting the gift adds a bonus line; removing the line that earned it
    // drops the result, but the bonus line stays in the cart.
    const auto applied = providers.appliedPromotions.value();
    ASSERT_TRUE(applied[1].bonus);
    grantBonusItem(cart, applied[1], {test::promotionProduct(9, "Llavero")});
    cart.removeCartLine(cart.lines()[0]);
    // Both the 3x2 and the gift depended on product 1, and the price list is back to one the
    // wholesale promotion does not cover.
    EXPECT_TRUE(providers.appliedPromotions.value().empty());
    ASSERT_EQ(cart.lines().size(), 2u);
    EXPECT_TRUE(cart.lines()[1].isBonus);

    // A new promotion counts once the active list is reloaded.
    auto combo = test::promotion(t::combo, "Combo");
    combo.comboProductIds = std::vector<int64_t>{2, 9};
    store(combo);
    EXPECT_TRUE(providers.appliedPromotions.value().empty());
    providers.activePromotions.invalidate();
    test::await(providers.activePromotions.future());
    ASSERT_EQ(providers.appliedPromotions.value().size(), 1u);
    // The bonus line completes the combo but is worth 0, and only one of the two sugars enters it:
    // 10% of 200 would have been 20.
    EXPECT_DOUBLE_EQ(providers.promoDiscountTotal.value(), 10);  // 10% of 100 + 0

    cart.resetCart();
    EXPECT_TRUE(providers.appliedPromotions.value().empty());
    EXPECT_DOUBLE_EQ(providers.promoDiscountTotal.value(), 0);
}

TEST_F(PromotionProvidersTest, NothingAppliesWhenTheActiveListFailsToLoad) {
    store(test::promotion(promotion_types::nForM, "3x2"));
    // Taken away before the scope exists, so the list's first load already finds no store. The
    // failure must show as an error on the list and as no discount in the cart, not as an
    // exception while adding a line.
    data::DatabaseService::instance().setForTesting(nullptr);
    state::AppScope scope;
    auto& cart = scope.get<CartProvider>();
    auto& providers = scope.get<PromotionProviders>();
    cart.addCartLine(test::promotionProduct(1, "Yerba"), 9);
    EXPECT_TRUE(providers.appliedPromotions.value().empty());
    EXPECT_DOUBLE_EQ(providers.promoDiscountTotal.value(), 0);
    EXPECT_TRUE(providers.activePromotions.value().hasError());
}

TEST_F(PromotionProvidersTest, ThePresentMomentIsReadAtEachRecomputation) {
    auto p = test::promotion(promotion_types::secondUnitDiscount, "Finde");
    p.endsAt = Instant::fromLocal(2024, 6, 16);
    store(p);
    // Declared before the scope so that it outlives the providers reading it. It starts one minute
    // before the promotion ends at local midnight.
    FakeClock clock(Instant::fromLocal(2024, 6, 15, 23, 59));
    state::AppScope scope;
    auto& cart = scope.get<CartProvider>();
    // Put in place before the first get, so that the get below returns the providers tied to this
    // clock.
    scope.put(std::make_shared<PromotionProviders>(scope, clock));
    auto& providers = scope.get<PromotionProviders>();
    test::await(providers.activePromotions.future());

    cart.addCartLine(test::promotionProduct(1, "Vino"), 2);
    // Half of the second unit's 100.
    EXPECT_DOUBLE_EQ(providers.promoDiscountTotal.value(), 50);
    clock.set(Instant::fromLocal(2024, 6, 16, 0, 1));
    EXPECT_DOUBLE_EQ(providers.promoDiscountTotal.value(), 50);  // the cart did not change
    cart.setCartLineQuantity(1, 3);
    // The new quantity forces a recomputation at 00:01, past the end. The active list was not
    // reloaded, so the date is judged when promotions are applied, not when they are loaded.
    EXPECT_DOUBLE_EQ(providers.promoDiscountTotal.value(), 0);
}
