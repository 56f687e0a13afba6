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

const app::PermissionTest allowAll = [](const QString&) { return true; };

std::shared_ptr<const std::vector<data::Product>> listOf(std::vector<data::Product> list) {
    return std::make_shared<const std::vector<data::Product>>(std::move(list));
}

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
    BulkEditState s(listOf({product("Yerba suave", 100, "Almacén", "Taragüi"), product("yerba fuerte", 9.99, "almacén"),
                            product("Pan", 50, "Panadería")}));
    EXPECT_EQ(s.categories(), (QStringList{"Todas", "Almacén", "Panadería", "almacén"}));
    EXPECT_EQ(s.brands(), (QStringList{"Todas", "Taragüi"}));
    s.setSearch("YERBA");
    EXPECT_EQ(s.filtered(), (std::vector<int>{0, 1}));
    s.setCategory("Almacén");
    EXPECT_EQ(s.filtered(), std::vector<int>{0});
    double pct = 0;
    EXPECT_TRUE(s.applyPercentage("10", &pct));
    EXPECT_EQ(s.values(0).price, 110);
    EXPECT_TRUE(s.applyPercentage("10"));
    EXPECT_EQ(s.values(0).price, 121);
    EXPECT_EQ(s.percentageMessage(pct), "Se aplicó un ajuste del 10.0% a los 1 productos filtrados.");
    s.setCategory("Todas");
    s.setSearch("fuerte");
    EXPECT_TRUE(s.applyPercentage("2,5"));
    EXPECT_EQ(s.values(1).price, 10.24);
    EXPECT_FALSE(s.applyPercentage("abc"));
    s.setSearch("nada");
    EXPECT_TRUE(s.applyPercentage("-100"));
    EXPECT_EQ(s.percentageMessage(-100), "Se aplicó un ajuste del -100.0% a los 0 productos filtrados.");

    // Prices as a shop types them; unreadable or negative typing keeps the value.
    s.setPriceText(2, "1.234,56");
    EXPECT_EQ(s.values(2).price, 1234.56);
    s.setPriceText(2, "8.900");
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
    repo->saveProduct(a);
    repo->saveProduct(b);
    BulkEditState s(listOf(repo->getAllProducts()));
    EXPECT_EQ(bulkVatChoices()[0].first, "21%");  // 19 is shown as the first choice
    s.setStockText(0, "7");
    s.setPriceText(0, "120");
    // Meanwhile a sale takes one of each, and a pull renames the bread.
    repo->adjustStock(a.id, "Venta", -1);
    repo->adjustStock(b.id, "Venta", -1);
    auto pulled = *data::products(*db).get(b.id);
    pulled.description = "del día";
    db->write([&] { data::products(*db).put(pulled); });

    const auto changes = s.changes();
    ASSERT_EQ(changes.size(), 1u);
    saveBulkChanges(*db, changes, allowAll, clock);
    const auto yerba = *data::products(*db).get(a.id);
    EXPECT_EQ(yerba.price, 120);
    EXPECT_EQ(yerba.vatRate, 19);
    EXPECT_EQ(yerba.stock, 7);
    const auto moves = data::stockMovements(*db).whereIndexEqualTo("productId", a.id).findAll();
    EXPECT_EQ(moves.back().description, reasons::bulkEdit);
    EXPECT_EQ(moves.back().quantityChange, -2);  // from the 9 left by the sale
    const auto pan = *data::products(*db).get(b.id);
    EXPECT_EQ(pan.stock, 3);
    EXPECT_EQ(pan.description, "del día");
}

}  // namespace
