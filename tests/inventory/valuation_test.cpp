// The inventory valuation: lines, totals and choices from products, the CSV
// and PDF exports read back, and the screen reached from the inventory with
// its permission.

#include <gtest/gtest.h>

#include "support/pdf_text.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/snack_bar.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_repository.h"
#include "inventory/ui/inventory_screen.h"
#include "inventory/ui/valuation_screen.h"
#include "inventory/valuation.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "platform/system/paths.h"
#include "reports/profitability_csv.h"
#include "reports/report_pdf.h"
#include "support/await.h"
#include "support/store_test.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::inventory;

namespace {

// Builds a product in memory only; the screen tests pass it through put() to give it a company,
// barcode and sync id. A cost of nullopt means none is known, which the valuation counts as 0.
data::Product product(const QString& name, double stock, std::optional<double> cost, double price) {
    data::Product p;
    p.name = name;
    p.stock = stock;
    p.costPrice = cost;
    p.price = price;
    return p;
}

// A price of nullopt is a list that names the product without pricing it, so the base price
// applies.
data::PriceTier tier(const QString& name, std::optional<double> price) {
    data::PriceTier t;
    t.name = name;
    t.price = price;
    return t;
}

// nullopt for cost or price makes the variant fall back to the product's own figure.
data::ProductVariant variant(const QString& name, double stock, std::optional<double> cost,
                             std::optional<double> price) {
    data::ProductVariant v;
    v.name = name;
    v.stock = stock;
    v.costPrice = cost;
    v.price = price;
    return v;
}

// Chains the two steps as one call. The filter serves both: category and brand choose the
// products, and the price list then chooses the unit value of each line.
std::vector<ValuationLine> linesOf(const std::vector<data::Product>& products, const ValuationFilter& filter = {}) {
    return valuationLines(selectForValuation(products, filter), filter.priceList);
}

using test::pdfText;

// Five products give four lines. Stock of 0 or below gives none, so "Agotado", "Negativo" and the
// variant "M" with -1 drop out. "Remera" is split into its variants "S" and "L", and its own stock
// of 9 gets no line.
TEST(Valuation, LinesAndTotals) {
    data::Product shirt = product("Remera", 9, 40, 100);
    shirt.hasVariants = true;
    shirt.variants = std::vector{variant("S", 2, std::nullopt, std::nullopt), variant("M", -1, 10, 10),
                                 variant("L", 1, 30, 120)};
    data::Product emptyVariants = product("Gorra", 3, std::nullopt, 50);
    emptyVariants.hasVariants = true;
    // The list is present but empty. hasVariants alone does not split a product, so "Gorra" is
    // valued by its own stock and price.
    emptyVariants.variants.emplace();
    const std::vector<data::Product> products{product("Yerba", 5, 60, 100), product("Agotado", 0, 1, 1),
                                              product("Negativo", -4, 1, 1), shirt, emptyVariants};
    const auto lines = linesOf(products);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].name, "Yerba");
    // The variant without cost takes the product's; without price, the product's.
    EXPECT_EQ(lines[1].name, "Remera - S");
    EXPECT_EQ(lines[1].unitCost, 40);
    EXPECT_EQ(lines[1].unitValue, 100);
    EXPECT_EQ(lines[2].name, "Remera - L");
    EXPECT_EQ(lines[2].unitValue, 120);
    EXPECT_EQ(lines[3].name, "Gorra");
    EXPECT_EQ(lines[3].unitCost, 0);

    // 5 units at a cost of 60 and a price of 100 give 300, 500 and a margin of 200.
    const auto yerba = valuationTotals(linesOf({products[0]}));
    EXPECT_EQ(oneDecimal(yerba.units), "5.0");
    EXPECT_EQ(reports::reportMoney(yerba.cost), "$300.00");
    EXPECT_EQ(reports::reportMoney(yerba.value), "$500.00");
    EXPECT_EQ(reports::reportMoney(yerba.margin()), "$200.00");
    // A price under cost gives 100 - 250 = -150; the margin is not cut off at zero, and the sign
    // goes before the currency symbol.
    EXPECT_EQ(reports::reportMoney(valuationTotals(linesOf({product("Caro", 1, 250, 100)})).margin()), "-$150.00");
}

TEST(Valuation, PriceListsAndFilters) {
    data::Product tiered = product("Aceite", 2, 10, 100);
    tiered.category = QString("  Almacén ");
    tiered.brand = QString("Cocinero");
    tiered.customPrices = std::vector{tier("Mayorista", 80), tier("Minorista", std::nullopt)};
    data::Product plain = product("Arroz", 1, 5, 70);
    plain.category = QString("Almacén");
    plain.customPrices = std::vector{tier(" Mayorista ", 60), tier("  ", 1)};
    data::Product other = product("Lavandina", 1, 5, 30);
    other.category = QString("Limpieza");
    const std::vector<data::Product> products{tiered, plain, other};

    // Names are trimmed before duplicates are removed, so "  Almacén " and "Almacén" are one
    // choice, as are the two spellings of "Mayorista". The blank tier name is dropped, while
    // "Minorista" is offered although its tier has no price.
    const ValuationChoices c = valuationChoices(products);
    EXPECT_EQ(c.categories, QStringList({"Todas", "Almacén", "Limpieza"}));
    EXPECT_EQ(c.brands, QStringList({"Todas", "Cocinero"}));
    EXPECT_EQ(c.priceLists, QStringList({"Precio de Venta Base", "Mayorista", "Minorista"}));

    // unitValues follows the order of the products: Aceite, Arroz, Lavandina. Comparing whole
    // vectors checks which products were selected as well as their prices.
    struct Case {
        ValuationFilter filter;
        std::vector<double> unitValues;
    };
    const Case cases[] = {
        {{}, {100, 70, 30}},
        {{"Todas", "Todas", "Mayorista"}, {80, 70, 30}},  // " Mayorista " is not the exact name
        {{"Todas", "Todas", "Minorista"}, {100, 70, 30}},  // a tier without price keeps the base
        {{"Almacén", "Todas", kBasePriceList}, {100, 70}},
        {{"Almacén", "Cocinero", kBasePriceList}, {100}},
        {{"Bebidas", "Todas", kBasePriceList}, {}},
    };
    // The category is matched on the trimmed text, so "Almacén" also selects Aceite. The price
    // list is matched on the exact tier name, so Arroz keeps its base price of 70 under
    // "Mayorista".
    for (const Case& k : cases) {
        std::vector<double> got;
        for (const auto& l : linesOf(products, k.filter)) got.push_back(l.unitValue);
        EXPECT_EQ(got, k.unitValues) << k.filter.category.toStdString() << " / " << k.filter.priceList.toStdString();
    }
}

TEST(Valuation, ExportsWriteTheFigures) {
    // The name has a leading equals sign, a comma and quotes, each of which needs its own
    // treatment in CSV. The stock of 2.25 shows where the exports round.
    data::Product weighed = product("=Queso, \"duro\"", 2.25, 100, 200);
    const std::vector<data::Product> products{weighed};
    const ValuationFilter filter;
    const auto lines = linesOf(products, filter);
    const auto totals = valuationTotals(lines);
    // A fixed time makes the date line comparable; 9:05 also shows that the hour is padded to two
    // digits.
    const QDateTime now(QDate(2026, 12, 17), QTime(9, 5));

    const QString csv = valuationCsvText(valuationCsvRows(lines, totals, filter, now));
    const QStringList rows = csv.split("\r\n");
    // No line break follows the last row; one there would split off a thirteenth, empty entry.
    ASSERT_EQ(rows.size(), 12);
    EXPECT_EQ(rows[0], "Reporte de Valoracion de Inventario");
    EXPECT_EQ(rows[1], "Fecha,2026-12-17 09:05");
    EXPECT_EQ(rows[2], "Filtros,Categoría: Todas,Marca: Todas,Lista: Precio de Venta Base");
    EXPECT_EQ(rows[3], "");
    // An apostrophe goes before the equals sign, so that a spreadsheet reads the name as text and
    // not as a formula. The comma and quotes then force the field into quotes, with the inner ones
    // doubled. The amounts are 2.25 x 100 = 225 and 2.25 x 200 = 450.
    EXPECT_EQ(rows[5], "\"'=Queso, \"\"duro\"\"\",2.25,100.00,200.00,225.00,450.00");
    EXPECT_EQ(rows[8], "Total Items,2.25");
    EXPECT_EQ(rows[11], "Margen de Ganancia Estimado,225.00");
    EXPECT_FALSE(csv.endsWith("\r\n"));

    const QString text = pdfText(pdf::toPdf(valuationPdf(lines, totals, filter, now)));
    // The PDF shows stock with one decimal, so 2.25 appears as 2.3, while the money still comes
    // from the unrounded stock: 225 and not 230.
    for (const char* expected :
         {"Reporte de Valoracion de Inventario", "Fecha: 2026-12-17 09:05",
          "Filtros: Categoría=Todas | Marca=Todas | Lista=Precio de Venta Base", "Producto Stock Costo U. Valor U.",
          "2.3 $100.00 $200.00 $225.00 $450.00", "Resumen Global", "Total Items: 2.3",
          "Costo Total de Inventario: $225.00", "Valor de Venta Estimado: $450.00",
          "Margen de Ganancia Estimado: $225.00"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

// Finding the last of the 120 products in the text shows that rows continue on the next page and
// are not cut off at the first. The total is 120 products of one unit each.
TEST(Valuation, LongListFlowsOverPages) {
    std::vector<data::Product> products;
    for (int i = 0; i < 120; ++i) products.push_back(product(QString("Producto %1").arg(i), 1, 1, 2));
    const auto lines = linesOf(products);
    const QByteArray bytes = pdf::toPdf(valuationPdf(lines, valuationTotals(lines), {}, QDateTime::currentDateTime()));
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    // Stops the test here on unreadable bytes, as the next line would use a null document.
    ASSERT_TRUE(document);
    EXPECT_GT(document->numPages(), 1);
    const QString text = pdfText(bytes);
    EXPECT_TRUE(text.contains("Producto 119")) << text.toStdString();
    EXPECT_TRUE(text.contains("Total Items: 120.0"));
}

// Answers the save dialog without showing one. It installs itself while it lives and removes
// itself afterwards, so it must outlive the exports of a test. `asked` records each request, and a
// `path` of nullopt plays a user who cancels.
class SavePaths final : public reports::CsvSaveDialog {
public:
    SavePaths() { setInstance(this); }
    ~SavePaths() override { setInstance(nullptr); }
    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString extension, QString name) override {
        asked << title + "|" + extension + "|" + name;
        co_return path;
    }
    QStringList asked;
    std::optional<QString> path;
};

// Hosts real screens in a visible window over the test store. The screens use the scope, so it is
// created before them in SetUp and released after them in TearDown.
class ValuationScreenTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Keeps the configuration of the tests in their own directory; TearDown sets the override
        // back to empty.
        system::overrideConfigFolder(dir());
        scope = std::make_unique<state::AppScope>();
        host.resize(1100, 760);
        new QVBoxLayout(&host);
        host.show();
    }
    void TearDown() override {
        // Only direct children are deleted, because each takes its own descendants along. This
        // must come before the scope is reset.
        for (auto* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        // Gives queued events a turn while the scope they may need still exists.
        QTest::qWait(1);
        scope.reset();
        system::overrideConfigFolder({});
        StoreTest::TearDown();
    }
    // Stores a new user on each call, with the counter keeping the emails apart, so one test can
    // log in several roles. Waiting for the permission set means that a screen built afterwards
    // sees the new role's permissions.
    void logIn(const QString& role) {
        data::User user;
        user.name = "Ana";
        user.email = QStringLiteral("ana%1@kiosco.com").arg(++logins);
        user.pinCode = "x";
        user.role = role;
        user.companyId = "VERAVER_I";
        data::database().write([&] { data::users(data::database()).put(user); });
        scope->get<app::Session>().setSessionUser(user);
        test::await(scope->get<app::PermissionProviders>().permissionSet.future());
    }
    // Takes a copy, so the caller's product gets neither the company nor the barcode set here. The
    // company id is the same as the user's in logIn().
    void put(data::Product p) {
        p.companyId = "VERAVER_I";
        p.barcode = QStringLiteral("77900%1").arg(++barcodes);
        p.syncId = newId();
        data::database().write([&] { data::products(data::database()).put(p); });
    }
    // An empty product list counts as data too, so this also ends for a store without products.
    // The extra wait lets the widgets take in the loaded list before labels are read.
    void waitProducts() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return scope->get<inventory::ProductProviders>().products.value().hasData(); }));
        QTest::qWait(1);
    }
    QString snackText() {
        return test::lastSnack();
    }
    // The label must exist, since findChild returns null for an unknown name.
    QString label(const char* name) { return host.findChild<QLabel*>(name)->text(); }

    std::unique_ptr<state::AppScope> scope;
    QWidget host;
    int logins = 0;
    int barcodes = 0;
};

TEST_F(ValuationScreenTest, FiltersRecomputeAndExportsSave) {
    logIn("ADMIN");
    data::Product a = product("Yerba", 5, 60, 100);
    a.category = QString("Almacén");
    a.customPrices = std::vector{tier("Mayorista", 80)};
    put(a);
    data::Product b = product("Lavandina", 1, 250, 100);
    b.category = QString("Limpieza");
    put(b);
    auto* screen = inventory::ui::openInventoryValuationScreen(*scope, &host);
    waitProducts();
    // The value is 5 x 100 + 1 x 100 = 600 and the cost 5 x 60 + 1 x 250 = 550, which leaves a
    // margin of 50.
    EXPECT_EQ(label("valuationValueCardValue"), "$600.00");
    EXPECT_EQ(label("valuationCostCardLine"), "Suma de costos de 6.0 unidades");
    EXPECT_EQ(label("valuationMarginCardValue"), "$50.00");

    auto* category = host.findChild<QComboBox*>("valuationCategory");
    EXPECT_EQ(category->itemText(0), "Categoría: Todas");
    category->setCurrentIndex(2);
    // Qt emits activated only for a user's choice and not for setCurrentIndex, so the test emits
    // it by hand. Index 2 is "Limpieza", where 100 - 250 gives -150.
    emit category->activated(2);
    EXPECT_EQ(label("valuationMarginCardValue"), "-$150.00");
    auto* list = host.findChild<QComboBox*>("valuationPriceList");
    EXPECT_EQ(list->itemText(0), "Precio de Venta Base");
    category->setCurrentIndex(1);
    emit category->activated(1);
    list->setCurrentIndex(1);
    emit list->activated(1);
    // Only the product in "Almacén" remains, at its "Mayorista" price: 5 x 80 = 400.
    EXPECT_EQ(label("valuationValueCardValue"), "$400.00");
    EXPECT_EQ(label("valuationValueCardLine"), "Lista aplicada: Mayorista");

    SavePaths saving;
    // `path` is still unset, so the dialog is asked but nothing is saved, and no message appears
    // either.
    test::await(screen->exportValuationCsv());  // cancelled: nothing
    EXPECT_EQ(saving.asked, QStringList({"Guardar Reporte CSV|csv|valoracion_inventario.csv"}));
    EXPECT_EQ(snackText(), "");
    saving.path = file("v.csv");
    test::await(screen->exportValuationCsv());
    EXPECT_EQ(snackText(), "Guardado en " + file("v.csv"));
    QFile csv(file("v.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The file carries the filters chosen on the screen at the time of export.
    EXPECT_TRUE(QString::fromUtf8(csv.readAll()).contains("Filtros,Categoría: Almacén,Marca: Todas,Lista: Mayorista"));

    saving.path = file("v.pdf");
    test::await(screen->exportValuationPdf());
    EXPECT_EQ(saving.asked.last(), "Guardar Reporte PDF|pdf|valoracion_inventario.pdf");
    QFile pdfFile(file("v.pdf"));
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdfText(pdfFile.readAll()).contains("Valor de Venta Estimado: $400.00"));

    // The folder does not exist, so the file cannot be opened for writing. Only the start of the
    // message is compared, which leaves the rest of its text free.
    saving.path = file("missing/folder/v.csv");
    test::await(screen->exportValuationCsv());
    EXPECT_TRUE(snackText().startsWith("No se pudo guardar el archivo")) << snackText().toStdString();
}

TEST_F(ValuationScreenTest, EmptyListShowsTheMessage) {
    logIn("ADMIN");
    inventory::ui::openInventoryValuationScreen(*scope, &host);
    waitProducts();
    EXPECT_EQ(label("valuationMessage"), "No hay productos en el inventario.");
}

// Both roles run over the same store and scope, and only the session user changes. Without the
// permission the button stays visible but disabled, and the menu leaves the entry out.
TEST_F(ValuationScreenTest, OpensOnlyWithCostPermission) {
    put(product("Yerba", 5, 60, 100));
    for (const QString role : {"ADMIN", "VENDEDOR"}) {
        SCOPED_TRACE(role.toStdString());
        logIn(role);
        const bool allowed = role == "ADMIN";
        auto* inventory = new inventory::ui::InventoryScreen(*scope, &host);
        host.layout()->addWidget(inventory);
        waitProducts();
        auto* button = host.findChild<QToolButton*>("inventoryValuation");
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(button->isEnabled(), allowed);
        host.resize(700, 700);
        QTest::qWait(20);
        auto* menu = host.findChild<QMenu*>("inventoryMenuList");
        // Emitted by hand, so that whatever prepares the menu runs without a popup being opened.
        emit menu->aboutToShow();
        bool listed = false;
        for (QAction* a : menu->actions()) listed |= a->text() == "Valoración Inventario";
        EXPECT_EQ(listed, allowed);
        // Calls the menu action directly, even for the role whose menu does not list it, to show
        // that the action itself also checks the permission.
        inventory->onInventoryMenu(7);
        auto* page = host.findChild<inventory::ui::InventoryValuationScreen*>();
        EXPECT_EQ(page != nullptr, allowed);
        // Deleting null does nothing, so this line serves the refused role too. The page goes
        // before the inventory, which is the right order whichever widget is its parent.
        delete page;
        delete inventory;
        // Restores the wide window, so that the next role starts under the same conditions as the
        // first.
        host.resize(1100, 760);
        QTest::qWait(1);
    }
}

}  // namespace
