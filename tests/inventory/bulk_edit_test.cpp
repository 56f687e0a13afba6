// Bulk edit: the edits on copies, the percentage on the filtered group, and
// a save that writes only what changed over what is stored now.

#include <gtest/gtest.h>

#include "data/database_service.h"
#include "data/records.h"
#include "inventory/bulk_edit.h"
#include "inventory/product_repository.h"
#include "inventory/stock_reasons.h"
#include "support/recorded_notes.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::inventory;

namespace {

// Grants every permission it is asked about, so the save test is never stopped by a missing right.
const app::PermissionTest allowAll = [](const QString&) { return true; };

// Shared as const, so typed edits cannot reach the loaded list and it stays the baseline that
// changes are measured from.
std::shared_ptr<const std::vector<data::Product>> listOf(std::vector<data::Product> list) {
    return std::make_shared<const std::vector<data::Product>>(std::move(list));
}

// The id is left unset, and the upper-cased name gives each product of a test its own barcode.
data::Product product(const QString& name, double price, std::optional<QString> category = {},
                      std::optional<QString> brand = {}) {
    data::Product p;
    p.name = name;
    p.barcode = name.toUpper();
    p.companyId = "c1";
    p.price = price;
    p.category = category;
    p.brand = brand;
    return p;
}

TEST(BulkEditState, FiltersAndPercentage) {
    // The categories of products 0 and 1 differ only in the case of their first letter, which
    // tells an exact match from a loose one below.
    BulkEditState s(listOf({product("Yerba suave", 100, "Almacén", "Taragüi"), product("yerba fuerte", 9.99, "almacén"),
                            product("Pan", 50, "Panadería")}));
    // Categories are told apart by case and sorted by character code, so "almacén" comes after
    // "Panadería". A product without a brand adds no entry to the brands.
    EXPECT_EQ(s.categories(), (QStringList{"Todas", "Almacén", "Panadería", "almacén"}));
    EXPECT_EQ(s.brands(), (QStringList{"Todas", "Taragüi"}));
    s.setSearch("YERBA");
    // The filter gives positions in the whole list. The search ignores case and finds both
    // products, while the category must match exactly and drops product 1.
    EXPECT_EQ(s.filtered(), (std::vector<int>{0, 1}));
    s.setCategory("Almacén");
    EXPECT_EQ(s.filtered(), std::vector<int>{0});
    double pct = 0;
    EXPECT_TRUE(s.applyPercentage("10", &pct));
    EXPECT_EQ(s.values(0).price, 110);
    // A second adjustment builds on the edited price, not the loaded one: 100 becomes 110, then
    // 121.
    EXPECT_TRUE(s.applyPercentage("10"));
    EXPECT_EQ(s.values(0).price, 121);
    EXPECT_EQ(s.percentageMessage(pct), "Se aplicó un ajuste del 10.0% a los 1 productos filtrados.");
    s.setCategory("Todas");
    s.setSearch("fuerte");
    EXPECT_TRUE(s.applyPercentage("2,5"));
    // 9.99 raised by 2.5% is 10.23975, kept as 10.24.
    EXPECT_EQ(s.values(1).price, 10.24);
    EXPECT_FALSE(s.applyPercentage("abc"));
    s.setSearch("nada");
    // An empty group is not a failure: the percentage was readable, so the call succeeds and the
    // message counts 0 products.
    EXPECT_TRUE(s.applyPercentage("-100"));
    EXPECT_EQ(s.percentageMessage(-100), "Se aplicó un ajuste del -100.0% a los 0 productos filtrados.");

    // Prices as a shop types them; unreadable or negative typing keeps the value.
    s.setPriceText(2, "1.234,56");
    // Typed values go to a position in the whole list, so product 2 is edited although the search
    // still hides it.
    EXPECT_EQ(s.values(2).price, 1234.56);
    s.setPriceText(2, "8.900");
    // A lone dot before three digits separates thousands: 8900, not 8.9.
    EXPECT_EQ(s.values(2).price, 8900);
    for (const char* bad : {"abc", "-5", "inf", "1e308"}) {
        s.setPriceText(2, bad);
        s.setStockText(2, bad);
    }
    EXPECT_EQ(s.values(2).price, 8900);
    s.setStockText(2, "2,5");
    EXPECT_EQ(s.values(2).stock, 2.5);
    s.setStockText(2, "-5");
    EXPECT_EQ(s.values(2).stock, 2.5);
    EXPECT_EQ(bulkStockText(12), "12");
    EXPECT_EQ(bulkStockText(2.5), "2.5");
    // Prices keep a decimal even when whole; stock texts drop it.
    EXPECT_EQ(bulkPriceText(1500), "1500.0");
}

class BulkEditSave : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
        repo = std::make_unique<ProductRepository>(*db, clock, recorded.notes);
    }
    FakeClock clock{Instant::fromLocal(2025, 3, 10, 9, 0)};
    test::RecordedNotes recorded;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<ProductRepository> repo;
};

TEST_F(BulkEditSave, WritesOnlyChangesOverTheStoredProduct) {
    auto a = product("Yerba", 100);
    a.stock = 10;
    a.vatRate = 19;
    auto b = product("Pan", 50);
    b.stock = 4;
    auto c = product("Leche", 900);
    c.stock = 12;
    auto d = product("Azúcar", 700);
    d.stock = 5;
    // Saved through pointers so that the ids given on saving reach a, b, c and d, which the steps
    // below look up by id.
    for (auto* p : {&a, &b, &c, &d}) repo->saveProduct(*p);
    // The screen loads stocks of 10, 4, 12 and 5 here, before the sales, and its positions 0 to 3
    // follow the saving order.
    BulkEditState s(listOf(repo->getAllProducts()));
    EXPECT_EQ(bulkVatChoices()[0].first, "21%");  // 19 is shown as the first choice
    s.setStockText(0, "7");
    s.setPriceText(0, "120");
    s.setPriceText(2, "950");
    s.setStockText(3, "8");
    // Meanwhile the counter sells, and a pull renames the bread.
    clock.advanceMicros(60'000'000);
    repo->adjustStock(a.id, "Venta", -1);
    repo->adjustStock(b.id, "Venta", -1);
    repo->adjustStock(c.id, "Venta", -2);
    repo->adjustStock(d.id, "Venta", -3);
    // Read after the sale, so putting the record back keeps the stock of 3 and alters only the
    // description.
    auto pulled = *data::products(*db).get(b.id);
    pulled.description = "del día";
    db->write([&] { data::products(*db).put(pulled); });
    const Instant sugarCatalog = data::products(*db).get(d.id)->catalogChangedAt();

    const auto changes = s.changes();
    // Bread is missing from the changes although its stored record has moved on: edits are
    // compared with the loaded list, not with the store.
    ASSERT_EQ(changes.size(), 3u);
    clock.advanceMicros(60'000'000);
    saveBulkChanges(*db, changes, allowAll, clock);
    const auto movesOf = [&](int64_t id) {
        return data::stockMovements(*db).whereIndexEqualTo("productId", id).findAll();
    };
    // The typed stock moves by what the user typed over what the screen
    // loaded: 7 over 10 is -3, from the 9 the sale left.
    const auto yerba = *data::products(*db).get(a.id);
    EXPECT_EQ(yerba.price, 120);
    // The rate nobody touched stays 19, although the screen shows 21% for it.
    EXPECT_EQ(yerba.vatRate, 19);
    EXPECT_EQ(yerba.stock, 6);
    EXPECT_EQ(yerba.catalogChangedAt(), clock.now());
    EXPECT_EQ(movesOf(a.id).back().description, reasons::bulkEdit);
    EXPECT_EQ(movesOf(a.id).back().quantityChange, -3);
    EXPECT_EQ(movesOf(a.id).back().resultingStock, 6);
    // A price alone keeps the sold units and writes no movement.
    const auto milk = *data::products(*db).get(c.id);
    EXPECT_EQ(milk.price, 950);
    EXPECT_EQ(milk.stock, 10);
    EXPECT_EQ(movesOf(c.id).back().description, "Venta");
    // A stock alone: 8 over 5 is +3 on the 2 left; the catalogue keeps its time.
    const auto sugar = *data::products(*db).get(d.id);
    EXPECT_EQ(sugar.stock, 5);
    EXPECT_EQ(sugar.price, 700);
    EXPECT_EQ(sugar.catalogChangedAt(), sugarCatalog);
    // The final stock of 5 equals the loaded one by coincidence, so the movement of +3 is what
    // proves the edit was applied.
    EXPECT_EQ(movesOf(d.id).back().quantityChange, 3);
    // Untouched: as the sale and the pull left it.
    const auto pan = *data::products(*db).get(b.id);
    EXPECT_EQ(pan.stock, 3);
    EXPECT_EQ(pan.description, "del día");
    // Each product's movements, opening stock included, must add up to its stock: yerba 10 - 1 - 3
    // = 6, milk 12 - 2 = 10.
    for (const auto* p : {&yerba, &milk, &sugar, &pan}) {
        double sum = 0;
        for (const auto& m : movesOf(p->id)) sum += m.quantityChange;
        EXPECT_EQ(sum, p->stock) << p->name.toStdString();
    }
}

}  // namespace
