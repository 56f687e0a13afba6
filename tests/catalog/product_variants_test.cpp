// The variants section's rules on the form state: generated and manual rows,
// the stock total and what the save takes from the rows.

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include "catalog/product_variants.h"

using namespace bk;
using namespace bk::catalog;

namespace {

ProductFormState withAxes(std::vector<VariantAxisRow> axes) {
    ProductFormState form;
    form.hasVariants = true;
    form.variantAttributeRows = std::move(axes);
    return form;
}

// A generated SKU without its drawn part; empty when it has none.
QString withoutDrawnPart(const QString& sku) {
    static const QRegularExpression drawn(QStringLiteral("^(.+)-[0-9A-F]{4}$"));
    const auto match = drawn.match(sku);
    return match.hasMatch() ? match.captured(1) : QString();
}

TEST(ProductVariants, GeneratedRowsNamesSkusAndPairs) {
    const struct {
        std::vector<VariantAxisRow> axes;
        QString sku;
        QStringList names, skus;
        QStringList firstPairs;
    } cases[] = {
        {{{"Color", {"Rojo", "Azul"}}, {"Talle", {"S", "M"}}},
         "ABC",
         {"Rojo / S", "Rojo / M", "Azul / S", "Azul / M"},
         {"ABC-ROJO/S", "ABC-ROJO/M", "ABC-AZUL/S", "ABC-AZUL/M"},
         {"Color:Rojo", "Talle:S"}},
        {{{"Talle", {}}, {"", {"Verde claro"}}}, " 100 ", {"Verde claro"}, {"100-VERDECLARO"}, {":Verde claro"}},
        {{{"Hora", {"10:30"}}}, "H", {"30"}, {"H-30"}, {"Hora:10:30"}},
        {{{"Color", {}}}, "ABC", {}, {}, {}},
    };
    for (const auto& c : cases) {
        ProductFormState form = withAxes(c.axes);
        addManualVariant(form, "OLD");
        generateVariantCombinations(form, c.sku, 42);
        QStringList names, skus;
        for (const auto& row : form.variantRows) {
            names << row.nameField;
            skus << withoutDrawnPart(row.skuField);
            EXPECT_EQ(row.name, row.nameField);
            EXPECT_EQ(row.stockField, "0");
            EXPECT_TRUE(row.minStockField.isEmpty());
        }
        EXPECT_EQ(names, c.names) << c.sku.toStdString();
        EXPECT_EQ(skus, c.skus);
        if (!c.firstPairs.isEmpty()) {
            EXPECT_EQ(form.variantRows.front().attributePairs, c.firstPairs);
        }
    }
    // A blank product SKU: the milliseconds are the base.
    ProductFormState form = withAxes({{"Talle", {"S"}}});
    generateVariantCombinations(form, "  ", 1700000000000);
    EXPECT_EQ(withoutDrawnPart(form.variantRows.at(0).skuField), "1700000000000-S");
    // Two counters generating the same combinations never propose one SKU
    // for two variants.
    QSet<QString> generated;
    for (int i = 0; i < 20; ++i) {
        generateVariantCombinations(form, "ABC", 1);
        generated.insert(form.variantRows.at(0).skuField);
    }
    EXPECT_GT(generated.size(), 15);
}

TEST(ProductVariants, ManualRowsFooterAndAxisValues) {
    ProductFormState form = withAxes({});
    addManualVariant(form, "");
    addManualVariant(form, "");
    // The proposed SKU holds a drawn part, so that two counters adding a
    // variant to the same product never propose the same SKU; each row has
    // an identity of its own.
    const QRegularExpression var2(QStringLiteral("^VAR-2-[0-9A-F]{4}$"));
    EXPECT_TRUE(var2.match(form.variantRows[1].skuField).hasMatch()) << form.variantRows[1].skuField.toStdString();
    EXPECT_EQ(form.variantRows[1].nameField, "Variante 2");
    ASSERT_TRUE(form.variantRows[0].syncId && form.variantRows[1].syncId);
    EXPECT_NE(*form.variantRows[0].syncId, *form.variantRows[1].syncId);
    form.variantRows.erase(form.variantRows.begin());
    addManualVariant(form, " ABC ");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ABC-V2-[0-9A-F]{4}$")).match(form.variantRows[1].skuField).hasMatch());
    QSet<QString> proposed;
    for (int i = 0; i < 50; ++i) proposed.insert(proposedVariantSku(QStringLiteral("ABC"), QStringLiteral("3")));
    EXPECT_GT(proposed.size(), 40);

    form.variantRows[0].stockField = "2,5";
    form.variantRows[1].stockField = "4.5";
    addManualVariant(form, "");
    form.variantRows[2].stockField = "abc";
    EXPECT_EQ(variantFooterText(form), "3 variantes • Stock total: 7 unidades");

    EXPECT_EQ(splitAxisValues(" Rojo, ,Azul ,, Verde claro"), QStringList({"Rojo", "Azul", "Verde claro"}));
    EXPECT_EQ(variantPhotosRoom(0), 3);
    EXPECT_EQ(variantPhotosRoom(3), 0);
}

TEST(ProductVariants, SaveTakesTheRowsOrNothing) {
    data::Product stored;
    stored.name = "Remera";
    stored.barcode = "REM";
    stored.price = 10;
    stored.hasVariants = true;
    data::ProductVariant old;
    old.name = "Vieja";
    old.sku = "REM-OLD";
    old.costPrice = 4;
    stored.variants = std::vector<data::ProductVariant>{old};
    ProductFormState form = loadProductForm(stored);
    form.stock = "9";
    form.variantRows[0].stockField = "3";
    addManualVariant(form, "REM");
    form.variantRows[1].stockField = "4,5";
    form.variantRows[1].skuField = " ";
    auto p = buildProductRecord(form, Instant());
    ASSERT_TRUE(p.variants);
    ASSERT_EQ(p.variants->size(), 2u);
    EXPECT_DOUBLE_EQ(p.stock, 7.5);
    EXPECT_TRUE((*p.variants)[1].sku.startsWith("REM-V2-"));
    EXPECT_EQ((*p.variants)[0].costPrice, 4.0);
    EXPECT_FALSE((*p.variants)[1].costPrice);

    // Every row deleted with the switch on: no variants, the typed stock.
    form.variantRows.clear();
    p = buildProductRecord(form, Instant());
    EXPECT_FALSE(p.variants);
    EXPECT_FALSE(p.hasVariants);
    EXPECT_DOUBLE_EQ(p.stock, 9);
}

}  // namespace
