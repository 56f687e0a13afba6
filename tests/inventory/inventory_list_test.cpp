// What the inventory screen derives from the product list, apart from the
// widgets: the search and filters, the filter options, the low-stock rules,
// the taxonomy cards' counts, the typed adjustment quantity and a product's
// purchase history.

#include <gtest/gtest.h>

#include "data/database_service.h"
#include "data/records.h"
#include "inventory/inventory_list.h"
#include "inventory/stock_adjustment.h"
#include "support/temp_dir.h"
#include "platform/core/numbers.h"

using namespace bk;
using namespace bk::inventory;

namespace {

// Feeds small hand-made product lists to the inventory functions and compares exact results,
// mostly through tables of labelled cases whose label is printed on failure. The helpers set the
// few fields a case needs and leave the others at their defaults. The search cases go through two
// routes, a predicate asked per product and one index kept for the whole table, and both must give
// the same rows. Only the purchase history opens a database, in a temporary folder, and reads back
// orders it has just written.
data::Product product(const QString& name, const QString& barcode = "779000",
                      std::optional<QString> category = std::nullopt, std::optional<QString> brand = std::nullopt,
                      std::optional<QStringList> tags = std::nullopt) {
    data::Product p;
    p.name = name;
    p.barcode = barcode;
    p.category = category;
    p.brand = brand;
    p.tags = tags;
    return p;
}

// The name doubles as the SKU. Leaving min out means the variant has no minimum of its own, which
// lets the low-stock cases fall back on the product's.
data::ProductVariant variant(const QString& name, double stock, std::optional<double> min = std::nullopt) {
    data::ProductVariant v;
    v.name = name;
    v.sku = name;
    v.stock = stock;
    v.minStock = min;
    return v;
}

TEST(InventoryFilters, SearchAndFiltersAsTheCardListAppliesThem) {
    // The trailing numbers are the positions the cases below expect, so inserting a product in the
    // middle shifts their lists. Product 1 has "leche" only in its barcode, and product 4's
    // category starts with a space on purpose.
    const std::vector<data::Product> list = {
        product("Leche Entera 1L", "7790001"),                                          // 0
        product("Yogur", "LECHE-42"),                                                   // 1
        product("Café Molido", "7790003"),                                              // 2
        product("Agua Tónica", "7790004", QString("bebidas"), QString("Schweppes")),    // 3
        product("Soda", "7790005", QString(" Bebidas"), QString("Ivess")),              // 4
        product("Vino Tinto", "7790006", QString("Bebidas"), QString("Schweppes"),
                QStringList{"Nuevo", "Oferta"}),                                        // 5
        product("Pan de Molde", "7790007", std::nullopt, std::nullopt, QStringList{"oferta"}),  // 6
    };
    struct Case {
        const char* what;
        InventoryFilters filters;
        std::vector<int> expected;
    };
    // A filter that is not named stays at kAllFilter, so each case shows only what it restricts.
    auto f = [](QString search, QString category = kAllFilter, QString brand = kAllFilter, QString tag = kAllFilter) {
        return InventoryFilters{search, category, brand, tag};
    };
    // The order of the cases matters for the index: "ca", "caf" and "ca" again follow one another
    // to narrow and then widen. "ca" finds Café Molido and also Agua Tónica, through the end of
    // "Tónica". "vino " with its space still matches because "Vino Tinto" has a space there.
    const Case cases[] = {
        {"no filter", f(""), {0, 1, 2, 3, 4, 5, 6}},
        {"leche in name or barcode", f("leche"), {0, 1}},
        {"accents are folded", f("cafe"), {2}},
        {"accented search", f("café"), {2}},
        {"capitals and accents", f("CAFÉ"), {2}},
        {"typing on narrows the rows", f("ca"), {2, 3}},
        {"typing on", f("caf"), {2}},
        {"deleting widens again", f("ca"), {2, 3}},
        {"a filter with the same search", f("ca", "Bebidas"), {3}},
        {"a trailing space is searched", f("vino "), {5}},
        {"category ignores case, not spaces", f("", "Bebidas"), {3, 5}},
        {"tag among others, any case", f("", kAllFilter, kAllFilter, "oferta"), {5, 6}},
        {"filters combine", f("", "Bebidas", "Schweppes"), {3, 5}},
        {"search and filter combine", f("agua", "Bebidas", "Schweppes"), {3}},
    };
    // One index answers the whole table without another reset, so a result left over from the
    // previous filters would show up as a wrong list in the next case.
    InventoryIndex index;
    index.reset(&list);
    for (const auto& c : cases) {
        std::vector<int> plain;
        for (size_t i = 0; i < list.size(); ++i)
            if (matchesInventoryFilters(list[i], c.filters)) plain.push_back(int(i));
        EXPECT_EQ(plain, c.expected) << c.what;
        EXPECT_EQ(index.visible(c.filters), c.expected) << c.what << " (index)";
    }
}

TEST(InventoryFilters, OptionsListTaxonomyFirstThenProductTextsOnce) {
    const std::vector<data::Product> list = {
        product("A", "1", QString("bebidas"), QString("Ivess"), QStringList{" Oferta ", ""}),
        product("B", "2", QString(" Bebidas"), QString(""), QStringList{"Oferta", "oferta"}),
        product("C", "3", QString("Almacén"), std::nullopt, std::nullopt),
    };
    // Texts are trimmed but compared with case. "bebidas" is therefore added beside the taxonomy's
    // "Bebidas", while " Bebidas" trims to a name already listed. Empty and missing brands add
    // nothing, and " Oferta " merges with the taxonomy's "Oferta" while "oferta" stays separate.
    const FilterOptions o = inventoryFilterOptions(list, {"Bebidas", "Lácteos"}, {}, {"Oferta"});
    EXPECT_EQ(o.categories, (QStringList{"Todas", "Bebidas", "Lácteos", "bebidas", "Almacén"}));
    EXPECT_EQ(o.brands, (QStringList{"Todas", "Ivess"}));
    EXPECT_EQ(o.tags, (QStringList{"Todas", "Oferta", "oferta"}));
}

TEST(InventoryList, CardTexts) {
    // Two decimals appear only when they say something: 2.5 gives "2.50", but 1.005 and 2.999 come
    // out as "1" and "3" although neither is whole.
    const std::pair<double, const char*> stock[] = {{5, "5"}, {2.5, "2.50"}, {0, "0"}, {-3, "-3"}, {1.005, "1"}, {2.999, "3"}};
    for (const auto& [v, text] : stock) EXPECT_EQ(cardStockText(v), QString(text)) << v;
    // Here a fraction keeps its shortest form, so 3.5 is "3.5" and not "3.50" as on the card.
    const std::pair<double, const char*> badge[] = {{3, "3"}, {3.5, "3.5"}, {0, "0"}, {-1, "-1"}};
    for (const auto& [v, text] : badge) EXPECT_EQ(wholeOrShortest(v), QString(text)) << v;
}

TEST(LowStock, IsLowStockAndTheBadgeCount) {
    auto simple = [](double stock, std::optional<double> min) {
        data::Product p = product("P");
        p.stock = stock;
        p.minStock = min;
        return p;
    };
    // The product's own stock is passed apart from the variants' stock, so a case can make the two
    // disagree.
    auto withVariants = [](std::optional<double> min, std::vector<data::ProductVariant> variants, double stock = 0) {
        data::Product p = product("V");
        p.hasVariants = true;
        p.variants = std::move(variants);
        p.minStock = min;
        p.stock = stock;
        return p;
    };
    struct Case {
        const char* what;
        data::Product p;
        bool low;
        bool badge;
    };
    // Stock equal to the minimum already counts as low. isLowStock looks at the variants when
    // there are some, while the badge compares the product's own stock with its own minimum. With
    // minimum 5, variants 7 and 4 and own stock 9, the product is low but not in the badge; with
    // variants 7 and 8 and own stock 1 it is the reverse.
    const Case cases[] = {
        {"at its minimum", simple(2, 2), true, true},
        {"above its minimum", simple(2.5, 2), false, false},
        {"no minimum", simple(-10, std::nullopt), false, false},
        {"a variant at its own minimum", withVariants(std::nullopt, {variant("S", 3, 3), variant("M", 50)}), true, false},
        {"product minimum for each variant", withVariants(5, {variant("S", 7), variant("M", 4)}, 9), true, false},
        {"variants above, own stock low", withVariants(5, {variant("S", 7), variant("M", 8)}, 1), false, true},
        {"flagged but without variants", withVariants(5, {}, 5), true, true},
        {"variants without any minimum", withVariants(std::nullopt, {variant("S", 0)}), false, false},
    };
    std::vector<data::Product> all;
    int badge = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(isLowStock(c.p), c.low) << c.what;
        all.push_back(c.p);
        badge += c.badge ? 1 : 0;
    }
    // Three cases set badge and four set low, so the two functions cannot be swapped without a
    // failure here.
    EXPECT_EQ(lowStockBadgeCount(all), badge);
    EXPECT_EQ(lowStockProducts(all).size(), 4u);

    // The case with product minimum 5 and variants without their own: 7 is above it, 4 is below,
    // and the threshold reported is the product's 5.
    const data::Product p = cases[4].p;
    EXPECT_FALSE(isLowVariant((*p.variants)[0], p));
    EXPECT_TRUE(isLowVariant((*p.variants)[1], p));
    EXPECT_EQ(variantThreshold((*p.variants)[1], p), 5.0);
}

TEST(TaxonomyCounts, FoldedNamesCountedOncePerProduct) {
    std::vector<data::Product> list = {
        product("1", "1", QString("lácteos"), QString("La Serenísima"), QStringList{"Oferta", "oferta", "Nuevo"}),
        product("2", "2", QString(" Lacteos "), std::nullopt, QStringList{"OFERTA"}),
        product("3", "3", QString("Bebidas"), QString("la serenisima"), std::nullopt),
    };
    // The helper has no parameter for attributes, so they are set before the counts are built from
    // the list.
    list[0].attributes = QStringList{"Color", "Talle"};
    const TaxonomyCounts counts(list);
    // The names asked for are already folded. "lácteos" and " Lacteos " meet under "lacteos", and
    // the first product's "Oferta" and "oferta" count once, which makes 2 for the tag with the
    // second product's "OFERTA".
    EXPECT_EQ(counts.count("category", "lacteos"), 2);
    EXPECT_EQ(counts.count("category", "bebidas"), 1);
    EXPECT_EQ(counts.count("brand", "la serenisima"), 2);
    EXPECT_EQ(counts.count("tag", "oferta"), 2);
    EXPECT_EQ(counts.count("attribute", "talle"), 1);
    // A name no product uses and a type that does not exist both give 0.
    EXPECT_EQ(counts.count("category", "vinos"), 0);
    EXPECT_EQ(counts.count("unknown", "lacteos"), 0);
}

TEST(StockAdjustment, TypedQuantityAndReasonByKind) {
    // Comma and dot are both decimal marks, so "1.500" is 1.5, and a text with both marks gives 0.
    // Text that is no number, infinity and an extreme size also give 0, while a minus sign is
    // kept.
    const std::pair<const char*, double> typed[] = {{"1", 1},     {"2,5", 2.5}, {"2.5", 2.5}, {"", 0},
                                                    {"abc", 0},   {"-3", -3},  {"1.500,5", 0}, {"0", 0},
                                                    {"1.500", 1.5}, {"1e308", 0}, {"inf", 0}};
    for (const auto& [text, v] : typed) EXPECT_EQ(adjustmentQuantity(text), v) << text;
    // A reason belonging to the other kind is replaced by the default of the kind asked for; one
    // that already fits, such as the expiry reason for an exit, is kept.
    EXPECT_EQ(reasonForKind(kAdjustEntry, "Merma: Rotura / Dañado"), "Ajuste por Conteo Físico (Sobrante)");
    EXPECT_EQ(reasonForKind(kAdjustExit, "Ajuste por Conteo Físico (Sobrante)"), "Merma: Rotura / Dañado");
    EXPECT_EQ(reasonForKind(kAdjustExit, "Merma: Vencimiento"), "Merma: Vencimiento");
}

class PurchaseHistory : public test::TempDirTest {};

TEST_F(PurchaseHistory, NewestFirstOnlyOrdersWithTheProductAndItsFirstLine) {
    auto db = data::openDatabase(dir());
    // Stores an order of the given day in March 2025, each pair being product id and quantity. The
    // id is read after the write, once the order has been put.
    auto order = [&](int day, std::vector<std::pair<int64_t, int64_t>> lines) {
        data::PurchaseOrder o;
        o.date = Instant::fromLocal(2025, 3, day, 10, 0);
        o.supplierName = "Proveedor";
        o.paymentMethod = "Contado";
        for (auto [productId, quantity] : lines) {
            data::PurchaseItem i;
            i.productId = productId;
            i.quantity = quantity;
            o.items.push_back(i);
        }
        db->write([&] { data::purchaseOrders(*db).put(o); });
        return o.id;
    };
    const int64_t older = order(1, {{7, 10}});
    order(2, {{8, 1}});
    // Product 7 has two lines here, 4 and 9. The order must still appear once, and purchaseLineFor
    // must return the line with 4. The order of day 2 holds only product 8 and must stay out.
    const int64_t newer = order(3, {{8, 2}, {7, 4}, {7, 9}});
    const auto history = productPurchaseHistory(*db, 7);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].id, newer);
    EXPECT_EQ(history[1].id, older);
    EXPECT_EQ(purchaseLineFor(history[0], 7)->quantity, 4);
    EXPECT_TRUE(productPurchaseHistory(*db, 99).empty());
}

}  // namespace
