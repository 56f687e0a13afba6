// The product form's rules without the page: loading a product, reading
// typed numbers, the checks, the record a save builds, the VAT split, the
// suggestion lists and the similar-name step against a real store.

#include <gtest/gtest.h>

#include "catalog/product_form.h"
#include "catalog/product_variants.h"
#include "inventory/taxonomy_repository.h"
#include "data/records.h"
#include "platform/core/ids.h"
#include "platform/core/numbers.h"
#include "support/await.h"
#include "support/recorded_notes.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::catalog;

namespace {

// A fixed clock makes the barcode built from it predictable, so the tests can compare it exactly.
// The moment is local time, but a time zone shift of some hours leaves the millisecond count at 13
// digits.
const Instant kNow = Instant::fromLocal(2026, 3, 10, 12, 0);

// Starts from the form's own path for a new product, so untouched fields hold the real defaults.
// The default name and price pass the checks, which lets a test spoil one field and know that a
// refusal comes from it.
ProductFormState newForm(const QString& name = "Yerba", const QString& price = "4200") {
    ProductFormState f = loadProductForm(std::nullopt);
    f.name = name;
    f.price = price;
    return f;
}

// Two ways of writing a number: one keeps ".0" on a whole value, the other drops it. Loading a
// product uses both, the first for its price (1500 becomes "1500.0") and the second for its stock
// (12 becomes "12").
TEST(ProductFormRules, NumberTextsOfTheForm) {
    EXPECT_EQ(shortestDecimal(1500), "1500.0");
    EXPECT_EQ(shortestDecimal(12.5), "12.5");
    EXPECT_EQ(shortestDecimal(0.1), "0.1");
    EXPECT_EQ(wholeOrShortest(12), "12");
    EXPECT_EQ(wholeOrShortest(2.25), "2.25");
}

// The first row breaks the permission, name and price rules together and expects the permission
// text, so a user who may not manage products never gets hints about the fields.
TEST(ProductFormRules, ChecksComeInOrderPermissionNamePrice) {
    struct Case {
        bool canManage;
        const char* name;
        const char* price;
        // No value means the form may be saved.
        std::optional<QString> refusal;
    };
    // In a price the dot groups thousands and the comma marks decimals: "1.500,50" is 1500.5,
    // while "1.5,0" is refused because its group is not three digits long. Zero is a valid price
    // but an empty field is not. "1e308" counts as unreadable, whereas the plain digits 1000000000
    // are read and then refused as too large, with a different message.
    const Case cases[] = {
        {false, "", "", kNoProductPermissionText},
        {true, "   ", "10", kProductNameRequiredText},
        {true, "Yerba", "1.500,50", std::nullopt},
        {true, "Yerba", "8.900", std::nullopt},
        {true, "Yerba", "1.5,0", kInvalidSalePriceText},
        {true, "Yerba", "inf", kInvalidSalePriceText},
        {true, "Yerba", "1e308", kInvalidSalePriceText},
        {true, "Yerba", "1000000000", tooLargeAmountMessage("Precio Venta")},
        {true, "Yerba", "", kInvalidSalePriceText},
        {true, "Yerba", "-1", kInvalidSalePriceText},
        {true, "Yerba", "0", std::nullopt},
        {true, "Yerba", "1500,50", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = checkProductForm(newForm(c.name, c.price), c.canManage);
        // Compares the optionals themselves, so an unexpected message fails just as a missing one
        // does.
        EXPECT_EQ(got, c.refusal) << c.name << " / " << c.price;
    }
}

TEST(ProductFormRules, EveryOtherTypedNumberIsRefusedByNameWhenItMakesNoSense) {
    struct Case {
        // A pointer to member lets one loop type into different text fields of the form.
        QString ProductFormState::*field;
        const char* text;
        // Here an empty text stands for acceptance, unlike the optional in the test above.
        QString refusal;
    };
    // Each refusal carries the label of the field at fault, so the user can find it among many.
    // Cost is worded as an amount of money, stock and weight as quantities; the negative-value
    // message is shared by both.
    const Case cases[] = {
        {&ProductFormState::cost, "1.000,00", {}},
        {&ProductFormState::cost, "abc", invalidAmountMessage("Precio Costo")},
        {&ProductFormState::cost, "-5", negativeValueMessage("Precio Costo")},
        {&ProductFormState::stock, "-5", negativeValueMessage("Stock Actual")},
        {&ProductFormState::stock, "1e308", invalidQuantityMessage("Stock Actual")},
        {&ProductFormState::stock, "1000000000", tooLargeQuantityMessage("Stock Actual")},
        {&ProductFormState::minStock, "x", invalidQuantityMessage("Stock Mínimo (Alerta)")},
        {&ProductFormState::weight, "inf", invalidQuantityMessage("Peso de Envío en Kg (Logística)")},
    };
    for (const auto& c : cases) {
        // A fresh form for each row keeps the bad text of one case from causing the refusal of the
        // next.
        ProductFormState f = newForm();
        // The member access binds first, so this reads as f.*(c.field): take the pointer from the
        // row, then apply it to the form.
        f.*c.field = c.text;
        const auto got = checkProductForm(f, true);
        EXPECT_EQ(got.value_or(QString()), c.refusal) << c.text;
    }
    ProductFormState f = newForm();
    // The text starts as a valid 1200,5 and ends in a stray letter: the whole field must be a
    // number, not just its beginning. Tier prices sit in a list of rows, out of reach of the field
    // pointers above, so they get their own case.
    f.priceTierRows = {{"Mayorista", "1.200,5x"}};
    EXPECT_EQ(checkProductForm(f, true), invalidAmountMessage("Precio $"));
}

// The same pattern of digits means different things by field: as money "8.900" is 8900, as a
// quantity "1.500" is 1.5. Mixing up the two readers would change a value a thousandfold without
// an error.
TEST(ProductFormRules, PricesTypedTheArgentineWayAreStoredAsMeant) {
    ProductFormState f = newForm("Yerba", "8.900");
    f.cost = "1.500,50";
    f.stock = "1.500";  // a quantity: one and a half
    f.priceTierRows = {{"Mayorista", "7.500"}};
    // Runs the check before the build, the order a save follows, and stops here if the texts are
    // refused, since the record's numbers would then mean nothing.
    ASSERT_FALSE(checkProductForm(f, true).has_value());
    const data::Product p = buildProductRecord(f, kNow);
    EXPECT_EQ(p.price, 8900);
    EXPECT_EQ(p.costPrice, 1500.5);
    EXPECT_EQ(p.stock, 1.5);
    EXPECT_EQ((*p.customPrices)[0].price, 7500);
}

TEST(ProductFormRules, NewRecordTakesTheFieldsAsTheSaveRulesSay) {
    ProductFormState f = newForm(" Yerba Mate ", "4200,5");
    // Empty number fields do not all end alike in a new product: cost, minimum stock and weight
    // stay absent, while stock becomes 0.
    f.cost = "";
    f.stock = "";
    f.minStock = "";
    f.weight = "";
    // The list is split at commas and blank pieces are dropped, leaving Color and Talle.
    f.attributes = "Color, ,Talle";
    f.shortDescription = "   ";
    f.category = " Almacén ";
    // A price tier needs both a name and a price to be stored. The second row lacks a price and
    // the third a name, so one tier of three remains.
    f.priceTierRows = {{"Mayorista", "1200,5"}, {"Sin precio", ""}, {"", "900"}};
    const data::Product p = buildProductRecord(f, kNow);
    EXPECT_EQ(p.name, "Yerba Mate");
    EXPECT_EQ(p.price, 4200.5);
    EXPECT_FALSE(p.costPrice.has_value());
    EXPECT_EQ(p.stock, 0.0);
    EXPECT_FALSE(p.minStock.has_value());
    EXPECT_FALSE(p.weight.has_value());
    EXPECT_FALSE(p.shortDescription.has_value());
    EXPECT_EQ(p.category.value_or(""), QString::fromUtf8("Almacén"));
    EXPECT_EQ(p.attributes.value_or(QStringList()), (QStringList{"Color", "Talle"}));
    ASSERT_TRUE(p.customPrices.has_value());
    // Must hold before the tier is read by index below, which does no bounds check.
    ASSERT_EQ(p.customPrices->size(), 1u);
    EXPECT_EQ((*p.customPrices)[0].name.value_or(""), "Mayorista");
    EXPECT_EQ((*p.customPrices)[0].price.value_or(0), 1200.5);
    EXPECT_EQ(p.companyId, data::kCompanyId);
    EXPECT_FALSE(p.tags.has_value());
    // An empty barcode field: milliseconds since 1970, 13 digits in this era.
    EXPECT_EQ(p.barcode, QString::number(kNow.micros / 1000));
    EXPECT_EQ(p.barcode.size(), 13);

    // Separators without words give a list that is present but empty, while an empty field gives
    // no list at all. Code reading the record has to handle both.
    f.attributes = " , ,";
    EXPECT_EQ(buildProductRecord(f, kNow).attributes, QStringList());
    f.attributes = "";
    EXPECT_FALSE(buildProductRecord(f, kNow).attributes.has_value());
}

// The fractional flag is not typed by the user; the build derives it from the unit. Caja stands
// for a unit that is sold whole, like Unidad.
TEST(ProductFormRules, OnlyKgLitroAndMtsAreFractional) {
    const std::pair<const char*, bool> units[] = {
        {"Kg", true}, {"Litro", true}, {"Mts", true}, {"Unidad", false}, {"Caja", false}};
    for (const auto& [unit, fractional] : units) {
        ProductFormState f = newForm();
        f.unit = unit;
        const auto p = buildProductRecord(f, kNow);
        EXPECT_EQ(p.isFractional, fractional) << unit;
        EXPECT_EQ(p.unitOfMeasure, unit);
    }
}

// A round trip through text: loading turns numbers into strings and saving parses them back, so
// each text must read back as the value it came from. "1500.0" and "900.25" have one and two
// digits after the dot and are read as decimals; three digits, as in "8.900", would be read as
// thousands.
TEST(ProductFormRules, LoadingAndSavingAnUnchangedProductKeepsItsValues) {
    data::Product stored;
    stored.id = 7;
    stored.name = "Queso Cremoso";
    stored.barcode = "779000111";
    stored.price = 1500;
    stored.costPrice = 900.25;
    stored.stock = 12;
    stored.minStock = 2.5;
    stored.unitOfMeasure = "Caja";
    stored.vatRate = 12;
    stored.weight = 0.5;
    stored.tags = QStringList{"Oferta"};
    stored.syncId = "sync-1";
    stored.wooCommerceId = "44";
    data::PriceTier tier;
    tier.name = "Mayorista";
    tier.price = 1200.5;
    stored.customPrices = std::vector<data::PriceTier>{tier};

    ProductFormState f = loadProductForm(stored);
    EXPECT_EQ(f.price, "1500.0");
    EXPECT_EQ(f.cost, "900.25");
    EXPECT_EQ(f.stock, "12");
    EXPECT_EQ(f.minStock, "2.5");
    // The product's own unit and VAT rate must be among the choices, or the form could not show
    // what is stored. Here both are expected in last place.
    EXPECT_EQ(f.unitChoices, (QStringList{"Unidad", "Kg", "Litro", "Mts", "Caja"}));
    ASSERT_EQ(f.vatRateChoices.size(), 7u);
    EXPECT_EQ(vatRateLabel(f.vatRateChoices.back()), "12.0%");
    ASSERT_EQ(f.priceTierRows.size(), 1u);
    EXPECT_EQ(f.priceTierRows[0].price, "1200.5");

    // Cleared barcode field: an edit keeps the stored barcode. The cost
    // comes back as it was, whether or not the field is shown.
    // A cleared stock field keeps the stored stock.
    f.barcode = "";
    // The same empty field gives 0 in a new product; with a stored product behind the form it
    // gives back the 12.
    f.stock = "";
    ASSERT_FALSE(checkProductForm(f, true).has_value());
    const data::Product saved = buildProductRecord(f, kNow);
    // The id, the sync id and the WooCommerce id are not typed anywhere in this test, so they have
    // to travel from the loaded product into the saved one. Without them the save would no longer
    // point to the same record.
    EXPECT_EQ(saved.id, 7);
    EXPECT_EQ(saved.barcode, "779000111");
    EXPECT_EQ(saved.price, 1500);
    EXPECT_EQ(saved.costPrice, 900.25);
    EXPECT_EQ(saved.stock, 12);
    EXPECT_EQ(saved.minStock, 2.5);
    EXPECT_EQ(saved.vatRate, 12);
    EXPECT_EQ(saved.weight, 0.5);
    EXPECT_EQ(saved.syncId, stored.syncId);
    EXPECT_EQ(saved.wooCommerceId, stored.wooCommerceId);
    EXPECT_EQ((*saved.customPrices)[0].price, 1200.5);
    EXPECT_FALSE(saved.isFractional);
}

// While variants are on, the product's stock is the sum of theirs, 3 + 4.5 = 7.5, and the typed 99
// is ignored. Once they are off, the typed stock counts again and both the variants and their
// attributes leave the record.
TEST(ProductFormRules, VariantsDecideTheStockAndSwitchingThemOffDropsThem) {
    data::Product shirt;
    shirt.id = 3;
    shirt.name = "Remera";
    shirt.barcode = "REM";
    shirt.hasVariants = true;
    shirt.variantAttributes = std::vector<data::ProductAttributeDefinition>(1);
    (*shirt.variantAttributes)[0].name = "Talle";
    (*shirt.variantAttributes)[0].values = QStringList{"S", "M"};
    shirt.variants = std::vector<data::ProductVariant>(2);
    (*shirt.variants)[0].name = "S";
    (*shirt.variants)[0].sku = "REM-S";
    (*shirt.variants)[0].stock = 3;
    (*shirt.variants)[0].price = 5000;
    (*shirt.variants)[1].name = "M";
    (*shirt.variants)[1].sku = "REM-M";
    (*shirt.variants)[1].stock = 4.5;
    (*shirt.variants)[1].price = 5100.5;
    (*shirt.variants)[1].costPrice = 2000;

    ProductFormState f = loadProductForm(shirt);
    f.price = "5000";
    f.stock = "99";
    ASSERT_EQ(f.variantRows.size(), 2u);
    // Variant prices are written differently from the product's own price: a whole one has no
    // decimals, and 5100.5 is padded to two.
    EXPECT_EQ(f.variantRows[0].priceField, "5000");
    EXPECT_EQ(f.variantRows[1].priceField, "5100.50");
    EXPECT_EQ(f.variantRows[1].stockField, "4.5");
    // A variant left without a SKU gets one built from the product's barcode and its position,
    // here REM and V2 for the second row. The test checks just that prefix, as the ending is left
    // open.
    f.variantRows[1].skuField = "";
    data::Product saved = buildProductRecord(f, kNow);
    EXPECT_EQ(saved.stock, 7.5);
    ASSERT_EQ(saved.variants->size(), 2u);
    EXPECT_TRUE((*saved.variants)[1].sku.startsWith("REM-V2-"));
    // The variant's cost survives the trip through the form, although the test never types it.
    EXPECT_EQ((*saved.variants)[1].costPrice, 2000);
    EXPECT_EQ((*saved.variantAttributes)[0].values, (QStringList{"S", "M"}));

    f.hasVariants = false;
    saved = buildProductRecord(f, kNow);
    EXPECT_FALSE(saved.variants.has_value());
    EXPECT_FALSE(saved.variantAttributes.has_value());
    EXPECT_EQ(saved.stock, 99);
}

// A SKU typed or proposed for a new or retyped variant is refused when another
// variant of the shop holds it; a variant keeping its own SKU is not.
TEST(ProductFormRules, AVariantSkuAnotherVariantHoldsIsRefused) {
    // The sync id says which variant this is and the SKU is what it claims, so a case can keep one
    // and change the other.
    const auto variantOf = [](const QString& sku, const QString& id) {
        data::ProductVariant v;
        v.name = sku;
        v.sku = sku;
        v.syncId = id;
        return v;
    };
    data::Product opened;
    opened.id = 1;
    opened.hasVariants = true;
    opened.variants = std::vector<data::ProductVariant>{variantOf("R", "vr"), variantOf("A", "va")};
    data::Product other;
    other.id = 2;
    other.hasVariants = true;
    other.variants = std::vector<data::ProductVariant>{variantOf("X", "vx")};
    // The catalogue also holds the opened product as stored. The check must therefore tell a
    // variant's own earlier entry from a rival's, or an unchanged product could not be saved.
    const std::vector<data::Product> catalogue{opened, other};
    // Identity is decided per variant, not per product: "vn" is not a stored id, so its claim to R
    // clashes with "vr" inside the same product. In the same way "vr" may keep R or move to R2,
    // but not to X, which "vx" holds.
    const struct {
        const char* what;
        std::vector<data::ProductVariant> variants;
        std::optional<QString> refusal;
    } cases[] = {
        {"unchanged", {variantOf("R", "vr"), variantOf("A", "va")}, std::nullopt},
        {"a new one with a free SKU", {variantOf("R", "vr"), variantOf("N", "vn")}, std::nullopt},
        {"a new one with this product's SKU", {variantOf("R", "vr"), variantOf("R", "vn")}, variantSkuTakenText("R")},
        {"retyped to another product's SKU", {variantOf("X", "vr")}, variantSkuTakenText("X")},
        {"retyped to a free SKU", {variantOf("R2", "vr")}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Copying the opened product keeps its id, so the record is seen as an edit of it.
        data::Product record = opened;
        record.variants = c.variants;
        EXPECT_EQ(takenVariantSku(record, opened, &catalogue), c.refusal);
    }
}

// What the editor saves, every counter takes from the sync: variants,
// attributes, values and texts beyond the sync's bounds are refused with a
// message, up to them saved.
TEST(ProductFormRules, VariantsBeyondWhatTheOtherCountersTakeAreRefused) {
    // Makes n distinct values C0, C1 and so on, padded with x up to the width. The padding never
    // cuts, so a width of 1 leaves "C199" whole.
    const auto values = [](int n, int width = 1) {
        QStringList out;
        for (int i = 0; i < n; ++i) out << QStringLiteral("C%1").arg(i).leftJustified(width, QLatin1Char('x'));
        return out;
    };
    // The cases sit on both sides of each limit. For one attribute 200 values pass and 201 do not,
    // though 201 variants alone would be well under 1000. For combinations 40 x 25 = 1000 passes
    // and 40 x 26 = 1040 is refused, with each attribute far below its own limit. The message
    // about a long value shows a shortened piece of it.
    const struct {
        const char* what;
        std::vector<VariantAxisRow> axes;
        std::optional<QString> refusal;
    } cases[] = {
        {"200 colours", {{"Color", values(200)}}, std::nullopt},
        {"201 colours", {{"Color", values(201)}},
         QStringLiteral("El atributo «Color» tiene hasta 200 valores: tiene 201. Quitá algunos antes de guardar, "
                        "para que el producto llegue a las demás cajas.")},
        {"40 colours in 25 sizes", {{"Color", values(40)}, {"Talle", values(25)}}, std::nullopt},
        {"40 colours in 26 sizes", {{"Color", values(40)}, {"Talle", values(26)}},
         QStringLiteral("Un producto tiene hasta 1000 variantes: este tiene 1040. Quitá algunas antes de guardar, "
                        "para que el producto llegue a las demás cajas.")},
        {"a value of 480 characters", {{"Color", values(2, 480)}}, std::nullopt},
        {"a value of 501 characters", {{"Color", values(2, 501)}},
         QStringLiteral("«C0xxxxxxxxxxxxxxxxxxxxxxxxxxxx…» es demasiado largo: un nombre, un SKU o un valor de "
                        "variante tiene hasta 500 caracteres, para que llegue igual a las demás cajas.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProductFormState f = newForm("Mochila");
        f.barcode = "MOCH";
        f.hasVariants = true;
        f.variantAttributeRows = c.axes;
        // The combinations must exist before the check, which counts the variants made from the
        // attributes and not just the attribute rows.
        generateVariantCombinations(f, f.barcode, 1);
        EXPECT_EQ(checkProductForm(f, true), c.refusal);
    }
}

// The price typed already includes VAT, so the net is found by division: 1210 / 1.21 = 1000,
// leaving 210 of tax. Taking 21% off 1210 would give a wrong net.
TEST(ProductFormRules, VatSplitLabelsAndSaveErrors) {
    const VatSplit s = splitVatFromPrice("1210", 21);
    EXPECT_DOUBLE_EQ(s.finalPrice, 1210);
    EXPECT_DOUBLE_EQ(s.netPrice, 1000);
    // The tax comes out of binary fractions, so it is compared with a tolerance.
    EXPECT_NEAR(s.vatAmount, 210, 1e-9);
    // A text that cannot be read gives zeros here instead of an error; refusing it is the job of
    // the form check.
    EXPECT_EQ(splitVatFromPrice("abc", 21).finalPrice, 0);
    const VatSplit exempt = splitVatFromPrice("500,5", 0);
    EXPECT_EQ(exempt.netPrice, 500.5);
    EXPECT_EQ(exempt.vatAmount, 0);
    EXPECT_EQ(vatLineLabel(21), "IVA 21%");
    EXPECT_EQ(vatLineLabel(10.5), "IVA 10.5%");
    EXPECT_EQ(vatLineLabel(0), "IVA (Exento)");
    EXPECT_EQ(vatRateLabel(21), QString::fromUtf8("21% — Tasa General (Default)"));

    // The store's error is recognised by its wording, so a change in that text would lose the
    // friendly message. Other errors are shown as they are, behind a prefix.
    EXPECT_EQ(productSaveErrorMessage("Unique index violated: Product.barcode"), kDuplicateBarcodeText);
    EXPECT_EQ(productSaveErrorMessage("disk I/O error"), "Error al guardar el producto: disk I/O error");
}

// Trimming comes before comparing, and comparing is exact: " vinos " and "Vinos" stay two entries.
// Sorting by character code puts capitals before small letters, hence Almacén, Vinos, vinos.
TEST(ProductFormRules, SuggestionListsAreDistinctTrimmedAndSortedByCharacterCodes) {
    std::vector<data::Product> products(2);
    products[0].category = " vinos ";
    products[0].tags = QStringList{"Oferta", " "};
    products[1].category = "Almacén";
    data::PriceTier tier;
    tier.name = " Mayorista ";
    // The same tier twice shows that a repeated name is listed once.
    products[1].customPrices = std::vector<data::PriceTier>{tier, tier};
    data::TaxonomyItem item;
    item.name = "Vinos";
    data::Supplier supplier;
    supplier.name = "Distribuidora Sur";
    // Categories merge the names used in products with the stored taxonomy items, so a name found
    // in one source alone is still suggested.
    const auto lists = buildSuggestionLists(products, {item}, {}, {}, {}, {supplier});
    EXPECT_EQ(lists.categories, (QStringList{QString::fromUtf8("Almacén"), "Vinos", "vinos"}));
    EXPECT_EQ(lists.tags, QStringList{"Oferta"});
    EXPECT_EQ(lists.priceLists, QStringList{"Mayorista"});
    EXPECT_EQ(lists.suppliers, QStringList{"Distribuidora Sur"});
    EXPECT_TRUE(lists.brands.isEmpty());
}

// Runs the similar-name step against a real database in a temporary folder, with the user's answer
// scripted in place of a dialog.
class ResolveTaxonomyTest : public test::TempDirTest {
protected:
    void SetUp() override {
        // The base class goes first because the database is opened in the folder it provides.
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
        repo = std::make_unique<inventory::TaxonomyRepository>(*db, SystemClock::instance(), recorded.notes);
    }
    // Waits for the coroutine to finish, so tests read as plain calls. An empty result means the
    // user cancelled and the save must not go on.
    std::optional<ResolvedName> resolve(const QString& kind, const QString& text, SimilarNameChoice answer) {
        return test::await(resolveTaxonomyField(*repo, kind, text,
                                                [this, answer](QString typed, data::TaxonomyItem found)
                                                    -> QCoro::Task<SimilarNameChoice> {
                                                    // Notes the typed and the found name, so a test can
                                                    // check both that a question was asked and what it
                                                    // offered.
                                                    asked.push_back(typed + " / " + found.name);
                                                    co_return answer;
                                                }));
    }
    // Counts the items of all kinds together, which shows whether a step stored something new.
    size_t items() { return data::taxonomyItems(*db).count(); }

    test::RecordedNotes recorded;
    // Members are destroyed in reverse order, so the repository goes before the database it was
    // built on. Keep this order.
    std::unique_ptr<store::Database> db;
    std::unique_ptr<inventory::TaxonomyRepository> repo;
    std::vector<QString> asked;
};

TEST_F(ResolveTaxonomyTest, AsksOnlyForAnotherSpellingAndActsOnTheAnswer) {
    repo->ensureTaxonomyItem(inventory::taxonomy_kinds::category, QString::fromUtf8("Lácteos"));
    repo->ensureTaxonomyItem(inventory::taxonomy_kinds::category, "Bebidas");
    repo->ensureTaxonomyItem(inventory::taxonomy_kinds::tag, "Oferta");
    const size_t before = items();

    // A change of case only: no question, nothing new, the typed text kept.
    auto r = resolve(inventory::taxonomy_kinds::category, " bebidas ", SimilarNameChoice::cancel);
    // The scripted answer was cancel, so a question here would also have emptied the result.
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, "bebidas");
    EXPECT_FALSE(r->usedExisting);

    // Accents differ: asked; each answer.
    r = resolve(inventory::taxonomy_kinds::category, "Lacteos", SimilarNameChoice::cancel);
    EXPECT_EQ(asked, std::vector<QString>{QString::fromUtf8("Lacteos / Lácteos")});
    EXPECT_FALSE(r);
    r = resolve(inventory::taxonomy_kinds::category, "Lacteos", SimilarNameChoice::useExisting);
    // Taking the existing item replaces the typed text with the stored spelling, and the flag
    // tells the caller that this happened.
    EXPECT_EQ(r->name, QString::fromUtf8("Lácteos"));
    EXPECT_TRUE(r->usedExisting);
    r = resolve(inventory::taxonomy_kinds::category, "Lacteos", SimilarNameChoice::keepNew);
    EXPECT_EQ(r->name, "Lacteos");
    EXPECT_EQ(items(), before);  // the folded key finds the stored item

    // A tag works the same way; a blank text goes on without a lookup.
    r = resolve(inventory::taxonomy_kinds::tag, "Ofertas", SimilarNameChoice::useExisting);
    // Similarity goes beyond accents: the plural "Ofertas" is matched to the stored "Oferta".
    EXPECT_EQ(r->name, "Oferta");
    // Forgets the earlier questions, so the check below speaks for the blank text alone.
    asked.clear();
    r = resolve(inventory::taxonomy_kinds::brand, "   ", SimilarNameChoice::cancel);
    EXPECT_EQ(r->name, "");
    EXPECT_TRUE(asked.empty());

    // A new name is stored.
    r = resolve(inventory::taxonomy_kinds::brand, "Arcor", SimilarNameChoice::cancel);
    EXPECT_EQ(r->name, "Arcor");
    EXPECT_EQ(items(), before + 1);
}

}  // namespace
