/*
 * Exercises a shopping cart that keeps one line per combination of product id, variant SKU and
 * bonus flag, and prices its regular lines by a named price list. Apart from the first test, which
 * fetches the cart from an application scope, and the totals test, which needs no cart, the tests
 * create a CartProvider, drive it through add, edit, remove and price list calls, and read the
 * result back from lines(). Lines stay in the order they were first added, and the assertions rely
 * on that by addressing them by index. Where notifications matter, a spy on the changed signal
 * counts them.
 */
#include "sales/cart.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace bk;
using namespace bk::sales;

namespace {

// Both parts are optional so that a case can build an incomplete entry, one without a name or one
// without a price, and check that the price lookup passes over it.
data::PriceTier tier(std::optional<QString> name, std::optional<double> price) {
    data::PriceTier t;
    t.name = std::move(name);
    t.price = price;
    return t;
}

// Leaving the price out gives a variant that follows the price list. Giving one makes the variant
// keep that price whatever the list is.
data::ProductVariant variant(const QString& sku, const QString& name,
                             std::optional<double> price = std::nullopt) {
    data::ProductVariant v;
    v.sku = sku;
    v.name = name;
    v.price = price;
    return v;
}

data::Product product(int64_t id, const QString& name, double price,
                      std::vector<data::PriceTier> tiers = {}) {
    data::Product p;
    p.id = id;
    p.name = name;
    p.price = price;
    // With no tiers the field stays at its default, so the product carries no custom prices at all
    // instead of an empty set of them.
    if (!tiers.empty()) p.customPrices = std::move(tiers);
    return p;
}

}  // namespace

TEST(Cart, StartsEmptyOnTheRetailListAndIsOneInstancePerScope) {
    state::AppScope scope;
    CartProvider& cart = scope.get<CartProvider>();
    // Comparing addresses shows that a second lookup in the same scope yields the very same cart,
    // not an equal one.
    EXPECT_EQ(&cart, &scope.get<CartProvider>());
    EXPECT_TRUE(cart.lines().empty());
    EXPECT_EQ(cart.priceList(), "Minorista");
    EXPECT_DOUBLE_EQ(cartSubtotal(cart.lines()), 0);
}

TEST(Cart, LinesAreKeyedByProductVariantAndBonusFlag) {
    CartProvider cart;
    const auto yerba = product(1, "Yerba", 100);
    const auto remera = product(2, "Remera", 500);
    const auto roja = variant("REM-R", "Roja");
    const auto azul = variant("REM-A", "Azul");

    // The eight calls leave four lines: regular Yerba 1 + 1 + 4 = 6, Roja 1 + 2 = 3, Azul 1, and
    // bonus Yerba 1 + 1 = 2. Neither the differing promotion names nor the calls in between split
    // a line, because only product, SKU and bonus flag decide where a quantity goes.
    cart.addCartLine(yerba);
    cart.addCartLine(yerba);
    cart.addCartLine(remera, 1, roja);
    cart.addCartLine(remera, 1, azul);
    cart.addCartLine(remera, 2, roja);
    cart.addCartLine(yerba, 1, std::nullopt, true, QString("3x2 Yerba"));
    cart.addCartLine(yerba, 4);  // grows the regular line, not the bonus one
    cart.addCartLine(yerba, 1, std::nullopt, true, QString("Otra promo"));

    const auto& lines = cart.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].product.id, 1);
    EXPECT_FALSE(lines[0].isBonus);
    EXPECT_DOUBLE_EQ(lines[0].quantity, 6);
    EXPECT_EQ(lines[1].variantSku(), QString("REM-R"));
    EXPECT_DOUBLE_EQ(lines[1].quantity, 3);
    EXPECT_EQ(lines[2].variantSku(), QString("REM-A"));
    EXPECT_DOUBLE_EQ(lines[2].quantity, 1);
    EXPECT_TRUE(lines[3].isBonus);
    EXPECT_DOUBLE_EQ(lines[3].quantity, 2);
    // The product costs 100, but a line added as a bonus gets a unit price of 0.
    EXPECT_DOUBLE_EQ(lines[3].unitPrice, 0);
    EXPECT_EQ(lines[3].promotionName, QString("3x2 Yerba"));  // the first grant names it

    EXPECT_EQ(cartLineLabel(lines[0]), "Yerba");
    // A line with a variant adds the variant's name in parentheses, which tells two lines of the
    // same product apart.
    EXPECT_EQ(cartLineLabel(lines[1]), "Remera (Roja)");
}

TEST(Cart, GrowingALineKeepsItsPrice) {
    CartProvider cart;
    const auto yerba = product(1, "Yerba", 100);
    cart.addCartLine(yerba);
    cart.setCartLinePrice(1, 90);
    // The product passed here has the same id and a new price, so it matches the existing line.
    // Only the quantity moves, from 1 to 2; the typed price of 90 and the product copy taken at
    // 100 both stay.
    cart.addCartLine(product(1, "Yerba", 150));  // catalog changed meanwhile
    ASSERT_EQ(cart.lines().size(), 1u);
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 90);
    EXPECT_DOUBLE_EQ(cart.lines()[0].product.price, 100);
    EXPECT_DOUBLE_EQ(cart.lines()[0].quantity, 2);
}

// Each row states one price that has to come out the same by every route: the plain lookup, a line
// added while the list is active, and a line added on retail and re-priced by the list change.
TEST(Cart, PriceListsPriceNewLinesAndRepriceExistingOnes) {
    struct Case {
        const char* what;
        QString list;
        std::vector<data::PriceTier> tiers;
        std::optional<double> variantPrice;  // a variant line when set to a value or to none
        // Needed besides variantPrice, because an empty variantPrice alone can't tell an unpriced
        // variant from a line without any variant.
        bool withVariant;
        double expected;
    };
    const std::vector<Case> cases = {
        {"retail is the product's price", "Minorista", {tier("Minorista", 5)}, {}, false, 100},
        {"list without an entry", "Mayorista", {tier("Distribuidor", 60)}, {}, false, 100},
        {"entry without a price counts as missing",
         "Mayorista",
         {tier("Mayorista", {})},
         {},
         false,
         100},
        {"first entry with a price",
         "Mayorista",
         {tier("Mayorista", {}), tier("Mayorista", 70), tier("Mayorista", 65)},
         {},
         false,
         70},
        {"names match exactly", "mayorista", {tier("Mayorista", 80)}, {}, false, 100},
        {"no trimming", "Mayorista", {tier("Mayorista ", 80)}, {}, false, 100},
        {"entry without a name", "Mayorista", {tier({}, 80)}, {}, false, 100},
        {"wholesale entry", "Mayorista", {tier("Mayorista", 80)}, {}, false, 80},
        {"a priced variant ignores the list", "Mayorista", {tier("Mayorista", 80)}, 120, true, 120},
        {"a priced variant on retail", "Minorista", {tier("Mayorista", 80)}, 120, true, 120},
        {"an unpriced variant follows the list",
         "Mayorista",
         {tier("Mayorista", 80)},
         {},
         true,
         80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = product(7, "Aceite", 100, c.tiers);
        std::optional<data::ProductVariant> v;
        if (c.withVariant) v = variant("ACE-1", "1 L", c.variantPrice);
        // priceForPriceList takes a product and a list but no variant, so the rows with a variant
        // can be checked through the cart only.
        if (!c.withVariant) {
            EXPECT_DOUBLE_EQ(priceForPriceList(p, c.list), c.expected);
        }

        CartProvider added;  // priced when added under the list
        added.setPriceList(c.list);
        added.addCartLine(p, 1, v);
        EXPECT_DOUBLE_EQ(added.lines().at(0).unitPrice, c.expected);

        CartProvider repriced;  // priced on retail, then the list changes
        repriced.addCartLine(p, 1, v);
        // In the wholesale row the line starts at 100 and drops to 80 here. In the priced variant
        // row it starts at 120 and has to stay there, so re-pricing must look at the variant
        // before the list.
        repriced.setPriceList(c.list);
        EXPECT_EQ(repriced.priceList(), c.list);
        EXPECT_DOUBLE_EQ(repriced.lines().at(0).unitPrice, c.expected);
    }
}

TEST(Cart, PriceListChangeOverwritesTypedPricesButNotBonusLines) {
    CartProvider cart;
    const auto yerba = product(1, "Yerba", 100, {tier("Mayorista", 80)});
    cart.addCartLine(yerba, 2);
    cart.addCartLine(yerba, 1, std::nullopt, true, QString("Regalo"));
    // The call names neither a SKU nor the bonus flag, so it addresses the regular line without
    // variant, although both lines hold product 1.
    cart.setCartLinePrice(1, 55);
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 55);
    EXPECT_DOUBLE_EQ(cart.lines()[1].unitPrice, 0);  // the bonus line is not touched

    // The typed 55 is replaced by the list's 80 and is not kept as an override. A price typed by
    // hand has to be entered again after a list change.
    cart.setPriceList("Mayorista");
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 80);
    EXPECT_DOUBLE_EQ(cart.lines()[1].unitPrice, 0);
    EXPECT_DOUBLE_EQ(cartLineTotal(cart.lines()[1]), 0);

    // Resetting drops the list choice along with the lines, so the next sale starts on retail
    // prices.
    cart.resetCart();
    EXPECT_TRUE(cart.lines().empty());
    EXPECT_EQ(cart.priceList(), "Minorista");
}

TEST(Cart, LineTotalsAndSubtotal) {
    struct Case {
        const char* what;
        double quantity;
        double unitPrice;
        bool isBonus;
        double total;
    };
    const std::vector<Case> cases = {
        {"regular", 3, 121, false, 363},
        {"sold by weight", 1.75, 10, false, 17.5},
        {"negative price counts 0", 3, -10, false, 0},
        {"zero price", 2, 0, false, 0},
        {"bonus with a price still counts 0", 5, 100, true, 0},
    };
    std::vector<CartLine> lines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The line is filled in by hand instead of through addCartLine, which would set a bonus
        // price to 0. This way a bonus line can carry a price of 100 and show that the total goes
        // by the flag.
        CartLine line;
        line.product = product(1, "X", 1);
        line.quantity = c.quantity;
        line.unitPrice = c.unitPrice;
        line.isBonus = c.isBonus;
        EXPECT_DOUBLE_EQ(cartLineTotal(line), c.total);
        lines.push_back(line);
    }
    // The rows add up to 363 + 17.5 + 0 + 0 + 0 = 380.5. The -10 line counts as 0 and takes
    // nothing off the others. Subtracting 80.5 then leaves 300.
    EXPECT_DOUBLE_EQ(cartSubtotal(lines), 380.5);
    EXPECT_DOUBLE_EQ(cartTotal(lines, 80.5), 300);
    EXPECT_DOUBLE_EQ(cartTotal(lines, 1000), 0);  // never below 0
}

TEST(Cart, EditsFindTheLineByProductVariantAndBonusFlag) {
    CartProvider cart;
    const auto remera = product(2, "Remera", 500);
    const auto roja = variant("REM-R", "Roja");
    cart.addCartLine(remera, 1, roja);
    cart.addCartLine(remera, 1, roja, true, QString("Regalo"));
    // Created after the two adds, so it counts the edits alone.
    QSignalSpy spy(&cart, &state::Provider::changed);

    // Nothing matches: nothing changes and nobody is told.
    cart.setCartLineQuantity(99, 5);
    cart.setCartLinePrice(99, 5);
    cart.setCartLineQuantity(2, 5);                 // no line of the product without variant
    cart.setCartLinePrice(2, 5, QString("rem-r"));  // SKUs match exactly
    EXPECT_EQ(spy.count(), 0);

    // Both lines share product and SKU, so the last argument alone sends this quantity to the
    // bonus line and leaves the regular one at 1.
    cart.setCartLineQuantity(2, 4, QString("REM-R"), true);
    EXPECT_DOUBLE_EQ(cart.lines()[0].quantity, 1);
    EXPECT_DOUBLE_EQ(cart.lines()[1].quantity, 4);

    cart.setCartLineQuantity(2, 0.25, QString("REM-R"));
    EXPECT_DOUBLE_EQ(cart.lines()[0].quantity, 0.25);

    cart.setCartLinePrice(2, -10, QString("REM-R"));  // regular line only; negatives taken
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, -10);
    EXPECT_DOUBLE_EQ(cart.lines()[1].unitPrice, 0);
    // One signal for each of the three edits that found a line; the four misses before them added
    // none.
    EXPECT_EQ(spy.count(), 3);
}

TEST(Cart, RemoveTakesOutThatVeryLine) {
    CartProvider cart;
    const auto yerba = product(1, "Yerba", 100);
    cart.addCartLine(yerba);
    cart.addCartLine(yerba, 1, std::nullopt, true, QString("Regalo"));
    cart.addCartLine(product(3, "Mate", 50));

    // A copy taken before an edit still names its line.
    const CartLine bonus = cart.lines()[1];
    cart.setCartLineQuantity(1, 3, std::nullopt, true);
    cart.removeCartLine(bonus);
    ASSERT_EQ(cart.lines().size(), 2u);
    EXPECT_FALSE(cart.lines()[0].isBonus);
    EXPECT_EQ(cart.lines()[1].product.id, 3);

    // An equal-looking line that is not in the cart removes nothing.
    QSignalSpy spy(&cart, &state::Provider::changed);
    CartLine stranger = cart.lines()[0];
    // The key is what identifies a line for removal. With 0 in its place the copy matches nothing,
    // even though its product, quantity and price are those of a real line.
    stranger.key = 0;
    cart.removeCartLine(stranger);
    cart.removeCartLine(bonus);  // already gone
    EXPECT_EQ(cart.lines().size(), 2u);
    EXPECT_EQ(spy.count(), 0);

    // Re-adding after a removal makes a new line at the end.
    cart.removeCartLine(cart.lines()[0]);
    cart.addCartLine(yerba, 2);
    ASSERT_EQ(cart.lines().size(), 2u);
    EXPECT_EQ(cart.lines()[1].product.id, 1);
    EXPECT_DOUBLE_EQ(cart.lines()[1].quantity, 2);
}

TEST(Cart, EveryChangeIsAnnounced) {
    CartProvider cart;
    QSignalSpy spy(&cart, &state::Provider::changed);
    const auto yerba = product(1, "Yerba", 100);
    cart.addCartLine(yerba);
    cart.addCartLine(yerba);
    cart.setCartLineQuantity(1, 3);
    cart.setCartLinePrice(1, 90);
    cart.setPriceList("Mayorista");
    cart.setPriceList("Mayorista");  // always re-prices and announces
    cart.removeCartLine(cart.lines()[0]);
    cart.resetCart();
    // One signal per call, eight calls. Code listening to the cart can count on a single
    // notification per change, including a reset.
    EXPECT_EQ(spy.count(), 8);
}
