/*
 * Exercises the promotion rules on small hand-built carts and compares the amounts, texts, covered
 * lines and gifts that come back. The first tests feed one promotion at a time to
 * applyPromotionRule, and a separate table checks product scope through isLineEligible. The engine
 * tests then go through applyPromotions, which also weighs dates, the active flag and the price
 * list, and feed its results to the totals. The last test covers the final step, where a bonus
 * result is turned into a free cart line by grantBonusItem.
 */
#include "sales/promotions.h"

#include <gtest/gtest.h>

#include "data/promotion.h"
#include "support/promotion_records.h"

using namespace bk;
using namespace bk::sales;

namespace {

// Builds a cart line directly, without a cart. The bonus flag does not touch the price, so a case
// that wants a free line must also pass 0 as unitPrice. With no name given, product 1 is called
// "P1".
CartLine line(int64_t productId, double quantity, double unitPrice, bool isBonus = false,
              const QString& name = {}) {
    CartLine l;
    l.product = test::promotionProduct(productId, name.isEmpty() ? QString("P%1").arg(productId) : name);
    l.quantity = quantity;
    l.unitPrice = unitPrice;
    l.isBonus = isBonus;
    return l;
}

// Keeps the order of the results, so one vector comparison checks amount, count and order
// together. It also keeps {0} apart from {}: the first is a result that takes nothing off, the
// second is no result at all.
std::vector<double> discounts(const std::vector<AppliedPromotion>& applied) {
    std::vector<double> out;
    for (const auto& a : applied) out.push_back(a.discount);
    return out;
}

}  // namespace

// Each row runs one promotion alone against its own cart. Rows that pass the promotion unchanged
// pin the values in force when a field is not set, such as 3 for 2, 10% from 2 units, or half
// price on the second unit. With 5 units at 100 there are two pairs, so 2 units at 50% give 100.
TEST(PromotionRules, DiscountsOfEveryType) {
    namespace t = promotion_types;
    struct Case {
        const char* what;
        data::Promotion promotion;
        std::vector<CartLine> lines;
        std::vector<double> expected;  // one discount per result, in line order
    };
    // Takes the promotion by value and returns the changed copy, so a row can set fields inside
    // the table without affecting other rows.
    auto with = [](data::Promotion p, auto change) {
        change(p);
        return p;
    };
    const std::vector<Case> cases = {
        // N_FOR_M
        {"3x2 on 7 units: 2 free",
         with(test::promotion(t::nForM),
              [](auto& p) {
                  // 7 units hold two whole groups of 3, and each group frees 3 - 2 = 1 unit, so 2
                  // units at 100 come off. The seventh unit earns nothing.
                  p.triggerQty = 3;
                  p.payQty = 2;
              }),
         {line(1, 7, 100)},
         {200}},
        {"3x2 by default", test::promotion(t::nForM), {line(1, 7, 100)}, {200}},
        {"3x2 below N", test::promotion(t::nForM), {line(1, 2, 100)}, {}},
        {"3x3 frees nothing",
         with(test::promotion(t::nForM), [](auto& p) { p.payQty = 3; }),
         {line(1, 7, 100)},
         {}},
        {"fractional quantity counts whole groups", test::promotion(t::nForM), {line(1, 7.5, 100)}, {200}},
        {"one result per qualifying line, bonus lines included",
         test::promotion(t::nForM),
         {line(1, 3, 100), line(2, 1, 50), line(3, 6, 0, true)},
         {100, 0}},
        {"a group of 0 units gives nothing",
         with(test::promotion(t::nForM),
              [](auto& p) {
                  // 0 - (-1) still leaves 1 free unit per group, so a check on the free units
                  // alone would let this through. The group size itself has to be rejected before
                  // the quantity is divided by it.
                  p.triggerQty = 0;
                  p.payQty = -1;
              }),
         {line(1, 7, 100)},
         {}},
        // PERCENTAGE_VOL
        {"10% from 2 units", test::promotion(t::percentageVol), {line(1, 2, 50)}, {10}},
        {"below the minimum", test::promotion(t::percentageVol), {line(1, 1, 50)}, {}},
        {"bonus line gives a zero result", test::promotion(t::percentageVol), {line(1, 5, 0, true)}, {0}},
        {"on the line total: negative price gives 0",
         test::promotion(t::percentageVol),
         {line(1, 2, -10)},
         {0}},
        {"own minimum and percentage",
         with(test::promotion(t::percentageVol),
              [](auto& p) {
                  // The minimum is held against each line by itself: 3 units fall short although
                  // the cart has 7 in total. Only the second line counts, and 25% of 4 x 100 is
                  // 100.
                  p.minQty = 4;
                  p.discountPercent = 25;
              }),
         {line(1, 3, 100), line(2, 4, 100)},
         {100}},
        // FIXED_PRICE_VOL
        {"fixed 80 from 3 units on 4 x 100",
         with(test::promotion(t::fixedPriceVol), [](auto& p) { p.fixedUnitPrice = 80; }),
         {line(1, 4, 100)},
         {80}},
        {"fixed equal to the price",
         with(test::promotion(t::fixedPriceVol), [](auto& p) { p.fixedUnitPrice = 100; }),
         {line(1, 4, 100)},
         {}},
        {"fixed above the price",
         with(test::promotion(t::fixedPriceVol), [](auto& p) { p.fixedUnitPrice = 150; }),
         {line(1, 4, 100)},
         {}},
        {"below the default minimum of 3",
         with(test::promotion(t::fixedPriceVol), [](auto& p) { p.fixedUnitPrice = 80; }),
         {line(1, 2, 100)},
         {}},
        {"unset fixed price is 0", test::promotion(t::fixedPriceVol), {line(1, 3, 100)}, {300}},
        // SECOND_UNIT_DISCOUNT
        {"50% on 5 units: 2 discounted", test::promotion(t::secondUnitDiscount), {line(1, 5, 100)}, {100}},
        {"a single unit", test::promotion(t::secondUnitDiscount), {line(1, 1, 100)}, {}},
        {"100% on 4 units",
         with(test::promotion(t::secondUnitDiscount), [](auto& p) { p.discountPercent = 100; }),
         {line(1, 4, 30)},
         {60}},
        // BONUS_PRODUCT
        {"bonus gives no discount",
         with(test::promotion(t::bonusProduct), [](auto& p) { p.bonusProductId = 9; }),
         {line(1, 1, 100)},
         {0}},
        {"bonus once, for the first qualifying line",
         with(test::promotion(t::bonusProduct),
              [](auto& p) {
                  // The line with 1 unit is below the trigger, while the next two both reach it. A
                  // single result is still expected, and its discount is 0 because the gift
                  // travels in the result's bonus field instead.
                  p.bonusProductId = 9;
                  p.triggerQty = 2;
              }),
         {line(1, 1, 100), line(2, 5, 100), line(3, 2, 100)},
         {0}},
        {"bonus without a product", test::promotion(t::bonusProduct), {line(1, 5, 100)}, {}},
        // COMBO
        {"combo A + B at 10%",
         with(test::promotion(t::combo),
              [](auto& p) {
                  // One unit of each listed product is discounted, whatever the line holds: 10% of
                  // 100 + 50 is 15, not 10% of 350.
                  p.comboProductIds = std::vector<int64_t>{1, 2};
              }),
         {line(1, 3, 100), line(2, 1, 50)},
         {15}},
        {"combo with B missing",
         with(test::promotion(t::combo),
              [](auto& p) {
                  // Each listed product has to be in the cart. Product 3 does not stand in for
                  // product 2, so nothing is given.
                  p.comboProductIds = std::vector<int64_t>{1, 2};
              }),
         {line(1, 3, 100), line(3, 1, 50)},
         {}},
        {"combo ignores quantities",
         with(test::promotion(t::combo),
              [](auto& p) {
                  // Five full sets in the cart still earn the discount once, the same 15 as a
                  // single set.
                  p.comboProductIds = std::vector<int64_t>{1, 2};
              }),
         {line(1, 5, 100), line(2, 5, 50)},
         {15}},
        {"a repeated combo id counts twice",
         with(test::promotion(t::combo),
              [](auto& p) {
                  // Product 1 is priced twice although the cart has one unit of it: 20% of 100 +
                  // 100 + 50 is 50.
                  p.comboProductIds = std::vector<int64_t>{1, 1, 2};
                  p.discountPercent = 20;
              }),
         {line(1, 1, 100), line(2, 1, 50)},
         {50}},
        {"combo prices from the first line of each product, bonus lines included",
         with(test::promotion(t::combo),
              [](auto& p) {
                  // The first line of product 1 is the free one, so its price enters as 0 and the
                  // result is 10% of 0 + 50. With the two lines swapped it would be 15, so line
                  // order matters here.
                  p.comboProductIds = std::vector<int64_t>{1, 2};
              }),
         {line(1, 1, 0, true), line(1, 1, 100), line(2, 1, 50)},
         {5}},
        {"combo ignores the product scope",
         with(test::promotion(t::combo),
              [](auto& p) {
                  p.comboProductIds = std::vector<int64_t>{1, 2};
                  // Neither cart product is in this list. A per-line rule would skip both lines,
                  // but the combo goes by its own ids alone.
                  p.applicableProductIds = std::vector<int64_t>{7};
              }),
         {line(1, 1, 100), line(2, 1, 50)},
         {15}},
        {"combo without products",
         with(test::promotion(t::combo), [](auto& p) { p.comboProductIds = std::vector<int64_t>{}; }),
         {line(1, 1, 100)},
         {}},
        {"combo list unset", test::promotion(t::combo), {line(1, 1, 100)}, {}},
        // Other codes
        {"unknown type", test::promotion("BLACK_FRIDAY"), {line(1, 10, 100)}, {}},
        {"codes match exactly", test::promotion("n_for_m"), {line(1, 10, 100)}, {}},
        {"scoped per-line rule skips other products",
         with(test::promotion(t::secondUnitDiscount),
              [](auto& p) { p.applicableProductIds = std::vector<int64_t>{2}; }),
         {line(1, 2, 100), line(2, 2, 40)},
         {20}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since every row fails on the same source lines.
        SCOPED_TRACE(c.what);
        const auto applied = applyPromotionRule(c.promotion, c.lines);
        // The doubles are compared exactly, so a new row needs amounts that the arithmetic reaches
        // without a rounding residue.
        EXPECT_EQ(discounts(applied), c.expected);
        for (const auto& a : applied) {
            // Stops the test here on a null pointer, because the next checks read through it.
            ASSERT_TRUE(a.promotion);
            EXPECT_EQ(a.promotion->name, c.promotion.name);
            EXPECT_TRUE(a.description.startsWith(c.promotion.name + ": "))
                << a.description.toStdString();
        }
    }
}

// Follows the gift fields from the promotion into the result. The first cart line has 1 unit and
// misses the trigger of 2, so the text must name the product of the second line, the one that
// earned the gift.
TEST(PromotionRules, BonusResultCarriesTheGift) {
    auto p = test::promotion(promotion_types::bonusProduct, "Llavero de regalo");
    p.bonusProductId = 9;
    p.triggerQty = 2;
    p.bonusQty = 3;
    p.bonusVariantSku = "LLA-R";
    // 2 units just reach the trigger and 10 cover it five times, yet both must give the same 3
    // gift units.
    for (double bought : {2.0, 10.0}) {
        const auto applied =
            applyPromotionRule(p, {line(1, 1, 100), line(2, bought, 100, false, "Yerba")});
        ASSERT_EQ(applied.size(), 1u);
        ASSERT_TRUE(applied[0].bonus);
        EXPECT_EQ(applied[0].bonus->productId, 9);
        EXPECT_DOUBLE_EQ(applied[0].bonus->quantity, 3);  // not tied to the units bought
        EXPECT_EQ(applied[0].bonus->variantSku, QString("LLA-R"));
        EXPECT_EQ(applied[0].description, "Llavero de regalo: 3 x GRATIS por comprar Yerba");
    }
    // With these fields unset the result falls back to 1 gift unit and leaves the SKU unset, so no
    // variant is chosen.
    p.bonusQty.reset();
    p.bonusVariantSku.reset();
    const auto applied = applyPromotionRule(p, {line(2, 2, 100)});
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_DOUBLE_EQ(applied[0].bonus->quantity, 1);
    EXPECT_FALSE(applied[0].bonus->variantSku);
}

// Checks the indexes each result reports, which are positions in the cart passed in, not product
// ids.
TEST(PromotionRules, EachResultNamesTheLinesItCovers) {
    namespace t = promotion_types;
    using Lines = std::vector<size_t>;
    // Product 1 sits at indexes 0 and 2, the second time as a bonus line. Product 3 has 4 units,
    // enough for a group of 3, so only the scope set below keeps it out.
    const std::vector<CartLine> cart{line(1, 3, 100), line(2, 1, 50), line(1, 6, 100, true), line(3, 4, 10)};
    auto scoped = test::promotion(t::nForM);
    scoped.applicableProductIds = std::vector<int64_t>{1};
    std::vector<Lines> covered;
    for (const auto& a : applyPromotionRule(scoped, cart)) covered.push_back(a.lines);
    // The qualifying line of each result, a bonus line included; never another product's.
    EXPECT_EQ(covered, (std::vector<Lines>{{0}, {2}}));

    auto combo = test::promotion(t::combo);
    combo.comboProductIds = std::vector<int64_t>{1, 2};
    const auto applied = applyPromotionRule(combo, cart);
    ASSERT_EQ(applied.size(), 1u);
    // The price comes from the first line of each product, but the coverage is wider: both lines
    // of product 1 are listed, in cart order, in a single result.
    EXPECT_EQ(applied[0].lines, (Lines{0, 1, 2}));  // every line of a combo product
}

// Pins the exact customer text of each discount type, including how numbers are written and which
// name is used.
TEST(PromotionRules, Descriptions) {
    namespace t = promotion_types;
    struct Case {
        data::Promotion promotion;
        std::vector<CartLine> lines;
        QString expected;
    };
    auto fixed = test::promotion(t::fixedPriceVol, "Mayoreo");
    fixed.fixedUnitPrice = 80;
    auto combo = test::promotion(t::combo, "Matero");
    combo.comboProductIds = std::vector<int64_t>{1, 2};
    combo.comboProductNames = QStringList{"Yerba", "Mate"};
    // Shown as 13% in the combo text, which rounds to a whole number, while the volume text below
    // keeps its 7.5%.
    combo.discountPercent = 12.5;
    auto comboNoNames = test::promotion(t::combo, "Matero");
    // The product names are left unset, so the text falls back to the word "combo" in their place.
    comboNoNames.comboProductIds = std::vector<int64_t>{1};
    auto percent = test::promotion(t::percentageVol, "Volumen");
    percent.discountPercent = 7.5;
    auto second = test::promotion(t::secondUnitDiscount, "2da");
    auto nForM = test::promotion(t::nForM, "3x2");
    const std::vector<Case> cases = {
        {fixed, {line(1, 3, 100, false, "Yerba")}, "Mayoreo: Precio especial $80.00 c/u en Yerba"},
        {combo,
         {line(1, 1, 100), line(2, 1, 50)},
         "Matero: 13% dto. comprando Yerba + Mate juntos"},
        {comboNoNames, {line(1, 1, 100)}, "Matero: 10% dto. comprando combo juntos"},
        {nForM, {line(1, 7, 100, false, "Yerba")}, "3x2: 2 unidad(es) gratis en Yerba"},
        {percent, {line(1, 2.5, 100, false, "Queso")}, "Volumen: 7.5% dto. en Queso (x2.5)"},
        {second, {line(1, 5, 100, false, "Vino")}, "2da: 2 2da unidad(es) al 50% dto. en Vino"},
    };
    for (const auto& c : cases) {
        const auto applied = applyPromotionRule(c.promotion, c.lines);
        // Each row must yield exactly one result before it is indexed. The expected text is
        // printed because it is the only thing that tells the rows apart.
        ASSERT_EQ(applied.size(), 1u) << c.expected.toStdString();
        EXPECT_EQ(applied[0].description, c.expected);
    }
}

// A line passes when it satisfies each list that is set; within a list, one match is enough. Unset
// and empty lists both mean no restriction, and names are compared with case and accents as
// written.
TEST(PromotionRules, LineEligibilityByProductCategoryAndBrand) {
    struct Case {
        const char* what;
        std::optional<std::vector<int64_t>> ids;
        std::optional<QStringList> categories;
        std::optional<QStringList> brands;
        data::Product product;
        bool eligible;
    };
    const auto yerba = test::promotionProduct(1, "Yerba", QString("Almacén"), QString("Playadito"));
    // Has no category or brand, which serves the rows where a list is set but the product has
    // nothing to match it with.
    const auto loose = test::promotionProduct(2, "Suelto");
    const std::vector<Case> cases = {
        {"no scope", {}, {}, {}, loose, true},
        {"empty lists are no scope", std::vector<int64_t>{}, QStringList{}, QStringList{}, loose,
         true},
        {"product id listed", std::vector<int64_t>{3, 1}, {}, {}, yerba, true},
        {"product id not listed", std::vector<int64_t>{3}, {}, {}, yerba, false},
        {"category matches", {}, QStringList{"Bebidas", "Almacén"}, {}, yerba, true},
        {"category matches exactly", {}, QStringList{"almacén"}, {}, yerba, false},
        {"no category never matches", {}, QStringList{"Almacén"}, {}, loose, false},
        {"brand matches", {}, {}, QStringList{"Playadito"}, yerba, true},
        {"no brand never matches", {}, {}, QStringList{"Playadito"}, loose, false},
        {"every set list must match", std::vector<int64_t>{1}, QStringList{"Almacén"},
         QStringList{"Taragüí"}, yerba, false},
        {"all set lists match", std::vector<int64_t>{1}, QStringList{"Almacén"},
         QStringList{"Playadito"}, yerba, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = test::promotion(promotion_types::percentageVol);
        p.applicableProductIds = c.ids;
        p.applicableCategories = c.categories;
        p.applicableBrands = c.brands;
        // Only the product is filled in, as it is the one part of the line these rows vary.
        CartLine l;
        l.product = c.product;
        EXPECT_EQ(isLineEligible(p, l), c.eligible);
    }
}

// Both bounds are inclusive to the microsecond, and an end at 00:00 is that instant, not the close
// of that day. An unset price tier accepts any list; a set one must equal the cart's list exactly.
TEST(PromotionEngine, DatesActiveFlagAndPriceList) {
    // The clock is passed in rather than read from the system, so rows can sit exactly on a bound.
    const Instant now = Instant::fromLocal(2024, 6, 15, 10, 30);
    const Instant today = Instant::fromLocal(2024, 6, 15);
    struct Case {
        const char* what;
        std::optional<Instant> startsAt;
        std::optional<Instant> endsAt;
        bool isActive;
        std::optional<QString> tier;
        QString priceList;
        bool applies;
    };
    const std::vector<Case> cases = {
        {"no bounds", {}, {}, true, {}, "Minorista", true},
        {"inactive", {}, {}, false, {}, "Minorista", false},
        {"starts tomorrow", today.plusDays(1), {}, true, {}, "Minorista", false},
        {"ended today at 00:00", {}, today, true, {}, "Minorista", false},
        {"starts right now", now, {}, true, {}, "Minorista", true},
        {"ends right now", {}, now, true, {}, "Minorista", true},
        {"ended a microsecond ago", {}, now.plusMicros(-1), true, {}, "Minorista", false},
        {"starts in a microsecond", now.plusMicros(1), {}, true, {}, "Minorista", false},
        {"within both bounds", today, today.plusDays(1), true, {}, "Minorista", true},
        {"wholesale only, retail cart", {}, {}, true, QString("Mayorista"), "Minorista", false},
        {"wholesale only, wholesale cart", {}, {}, true, QString("Mayorista"), "Mayorista", true},
        {"retail only, wholesale cart", {}, {}, true, QString("Minorista"), "Mayorista", false},
        {"list compared letter for letter", {}, {}, true, QString("mayorista"), "Mayorista", false},
        {"any list on a custom list", {}, {}, true, {}, "Distribuidor", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two units form one pair, so this promotion yields exactly one result whenever it is in
        // effect. An empty answer below can then only come from the dates, the flag or the price
        // list.
        auto p = test::promotion(promotion_types::secondUnitDiscount);
        p.startsAt = c.startsAt;
        p.endsAt = c.endsAt;
        p.isActive = c.isActive;
        p.applicablePriceTier = c.tier;
        EXPECT_EQ(isPromotionInEffect(p, now, c.priceList), c.applies);
        // Repeats the check through the engine, to make sure it filters by the same conditions as
        // the direct call.
        const auto applied = applyPromotions({line(1, 2, 100)}, {p}, c.priceList, now);
        EXPECT_EQ(applied.size(), c.applies ? 1u : 0u);
    }
}

// Each promotion is computed on the full line prices, not on what an earlier one left over.
TEST(PromotionEngine, EveryPromotionInEffectAppliesAndTheirDiscountsAdd) {
    namespace t = promotion_types;
    auto threeForTwo = test::promotion(t::nForM, "3x2");
    auto volume = test::promotion(t::percentageVol, "Volumen");
    auto expired = test::promotion(t::percentageVol, "Vencida");
    // Ended before the 2024 instant used below, so its name must be absent from the results.
    expired.endsAt = Instant::fromLocal(2020, 1, 1);
    auto second = test::promotion(t::secondUnitDiscount, "2da");
    // Product 2 has 2 units and would form a pair as well; the scope leaves only the pair in
    // product 1's 3 units.
    second.applicableProductIds = std::vector<int64_t>{1};
    auto gift = test::promotion(t::bonusProduct, "Regalo");
    gift.bonusProductId = 9;
    const std::vector<data::Promotion> promotions = {threeForTwo, volume, expired, second, gift};
    const std::vector<CartLine> lines = {line(1, 3, 100), line(2, 2, 50)};

    const auto applied =
        applyPromotions(lines, promotions, "Minorista", Instant::fromLocal(2024, 1, 1));
    // Promotion order first, then line order.
    std::vector<QString> names;
    for (const auto& a : applied) names.push_back(a.promotion->name);
    EXPECT_EQ(names, (std::vector<QString>{"3x2", "Volumen", "Volumen", "2da", "Regalo"}));
    // 3x2 frees one unit of 100, and the 2 units of product 2 are too few for a group. Volume
    // takes 10% of 300 and of 100, the second unit takes half of 100, and the gift counts as 0.
    EXPECT_EQ(discounts(applied), (std::vector<double>{100, 30, 10, 50, 0}));
    EXPECT_DOUBLE_EQ(promoDiscountTotal(applied), 190);
    // Results of one promotion share one copy of it.
    EXPECT_EQ(applied[1].promotion.get(), applied[2].promotion.get());

    // Together they may take more than the cart is worth; the total stops at 0.
    EXPECT_DOUBLE_EQ(cartSubtotal(lines), 400);
    auto big = test::promotion(t::fixedPriceVol, "Liquidación");
    // The fixed price stays unset and so counts as 0. With a minimum of 1 both lines qualify, and
    // this promotion alone takes off the whole 400.
    big.minQty = 1;
    const auto more = applyPromotions(lines, {threeForTwo, second, big}, "Minorista",
                                      Instant::fromLocal(2024, 1, 1));
    EXPECT_DOUBLE_EQ(promoDiscountTotal(more), 100 + 50 + 400);
    // The discounts reach 550 against a subtotal of 400. The discount total keeps the full sum,
    // and the floor at 0 is applied only by cartTotal.
    EXPECT_DOUBLE_EQ(cartTotal(lines, promoDiscountTotal(more)), 0);
    EXPECT_DOUBLE_EQ(promoDiscountTotal({}), 0);
}

// Starts from a hand-made bonus result, so the granting step is tested apart from the rule that
// produces it.
TEST(PromotionEngine, GrantBonusItemAddsAFreeLine) {
    data::Product llavero = test::promotionProduct(9, "Llavero");
    llavero.hasVariants = true;
    data::ProductVariant roja;
    roja.sku = "LLA-R";
    roja.name = "Rojo";
    roja.price = 30;
    llavero.variants = std::vector<data::ProductVariant>{roja};
    // Holds its own copy of the product. The later change to llavero.hasVariants does not reach
    // this list.
    const std::vector<data::Product> products = {test::promotionProduct(1, "Yerba"), llavero};

    AppliedPromotion applied;
    applied.promotion =
        std::make_shared<const data::Promotion>(test::promotion(promotion_types::bonusProduct, "Regalo"));
    applied.bonus = BonusItem{9, 2, QString("LLA-R")};

    CartProvider cart;
    grantBonusItem(cart, applied, products);
    ASSERT_EQ(cart.lines().size(), 1u);
    const CartLine& l = cart.lines()[0];
    EXPECT_TRUE(l.isBonus);
    EXPECT_EQ(l.product.id, 9);
    EXPECT_EQ(l.variantSku(), QString("LLA-R"));
    EXPECT_DOUBLE_EQ(l.quantity, 2);
    EXPECT_DOUBLE_EQ(l.unitPrice, 0);  // the variant's own price does not count
    EXPECT_DOUBLE_EQ(cartLineTotal(l), 0);
    EXPECT_EQ(l.promotionName, QString("Regalo"));

    // An unknown SKU on a product sold by variants gives nothing by itself:
    // the counter asks which variant goes, and that one is given.
    cart.resetCart();
    applied.bonus->variantSku = "LLA-X";
    // The answer points into the list that was passed in, so it is usable only while that list
    // lives and stays unchanged.
    EXPECT_EQ(bonusProductWithoutVariant(applied, products), &products[1]);
    grantBonusItem(cart, applied, products);
    EXPECT_TRUE(cart.lines().empty());
    // The variant handed over explicitly is granted even though the SKU in the result still
    // matches nothing.
    grantBonusItem(cart, applied, products, roja);
    ASSERT_EQ(cart.lines().size(), 1u);
    EXPECT_EQ(cart.lines()[0].variantSku(), QString("LLA-R"));
    applied.bonus->variantSku = "LLA-R";
    // A null answer means there is nothing to ask: the SKU is found among the product's variants.
    EXPECT_EQ(bonusProductWithoutVariant(applied, products), nullptr);

    // A product not sold by variants gives the plain product.
    cart.resetCart();
    llavero.hasVariants = false;
    applied.bonus->variantSku = "LLA-R";
    grantBonusItem(cart, applied, {llavero});
    // Granting the same gift again adds to the existing free line, 2 + 2 = 4, instead of opening a
    // second one. The SKU is still set but is ignored, as the product is no longer sold by
    // variants.
    grantBonusItem(cart, applied, {llavero});
    ASSERT_EQ(cart.lines().size(), 1u);
    EXPECT_FALSE(cart.lines()[0].variant);
    EXPECT_DOUBLE_EQ(cart.lines()[0].quantity, 4);

    // A product that is not loaded cannot be granted.
    cart.resetCart();
    // Product 9 is missing from the first list and the second is empty. Both calls must leave the
    // cart as it was.
    grantBonusItem(cart, applied, {test::promotionProduct(1, "Yerba")});
    grantBonusItem(cart, applied, {});
    EXPECT_TRUE(cart.lines().empty());
}
