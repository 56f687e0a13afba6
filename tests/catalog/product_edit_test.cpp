// The product editor's save over a product that others changed while the
// form was open: a sale at the counter, a pull from another terminal, the
// WooCommerce link, a deletion. Driven through the form state and the save
// the editor page runs.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "catalog/product_form.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_repository.h"
#include "inventory/stock_reasons.h"
#include "invoicing/arca_service.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "platform/state/change_notes.h"
#include "sales/service/sales_service.h"
#include "pos/pos_records.h"
#include "support/await.h"
#include "support/store_test.h"
#include "sync/sync_pull.h"
#include "sync/wire_json.h"
#include "support/sales_service_for.h"

using namespace bk;
using namespace bk::catalog;
namespace reasons = bk::inventory::reasons;

namespace {

// The saves here go through the program's own change notes, whose debounced
// sync and catalogue pushes hold a timer until they go out: the run lets
// both go out before it ends, so no timer is left behind.
class ChangeNotesSettle : public ::testing::Environment {
public:
    void TearDown() override {
        auto& notes = state::ChangeNotes::instance();
        bool sync = false, catalog = false;
        const auto a = QObject::connect(&notes, &state::ChangeNotes::syncDue, [&] { sync = true; });
        const auto b = QObject::connect(&notes, &state::ChangeNotes::catalogSyncDue, [&] { catalog = true; });
        // Both timers the edits started run out here, not in a later test.
        notes.hear({{}, {{QStringLiteral("StockMovement"), {1}}}});
        EXPECT_TRUE(QTest::qWaitFor([&] { return sync && catalog; }, 30'000));
        QObject::disconnect(a);
        QObject::disconnect(b);
    }
};
const auto* const kSettle = ::testing::AddGlobalTestEnvironment(new ChangeNotesSettle);

const Instant kNow = Instant::fromLocal(2026, 3, 10, 12, 0);

class ProductEditTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        arca.endpoints.wsaaTesting = arca.endpoints.wsfeTesting = QUrl("http://127.0.0.1:9");
        arca.stateFolder = file("arca");
    }
    void TearDown() override {
        scopeHolder.reset();
        StoreTest::TearDown();
    }
    data::Product stored(int64_t id) { return *data::products(db()).get(id); }

    data::Product save(const ProductFormState& form) { return commitProductSave(*scopeHolder, form, kNow); }

    // An internal sale at the counter, through the sales service.
    void sell(const data::Product& p, double quantity, std::optional<QString> sku = std::nullopt) {
        sales::CartLine line;
        line.product = p;
        line.quantity = quantity;
        line.unitPrice = p.price;
        if (sku) {
            data::ProductVariant v;
            v.sku = *sku;
            v.name = *sku;
            line.variant = v;
        }
        sales::SaleRequest r;
        r.lines = {line};
        r.receiptType = sales::kInternalReceiptType;
        r.paymentMethod = "Efectivo";
        r.total = sales::cartTotal(r.lines, 0);
        const QSet<QString> codes{"pos.sale", "billing.blank"};
        data::User seller;
        seller.id = 7;
        seller.name = "Ana";
        auto service = test::salesService(db(), {.codes = codes, .user = seller, .arca = arca});
        test::await(service->createSale(std::move(r)));
    }

    // A page of another terminal's changes, applied as the pull applies it.
    void pull(const QJsonObject& page) {
        sync::SyncPullApplier applier(db(), "http://127.0.0.1:9", "WIN-ESTA", "LIC-1");
        sync::PullState state;
        applier.applyPulledPage(page, state);
        test::await(applier.applyDeferred(state, nullptr));
    }

    std::vector<data::StockMovement> movements(int64_t productId, const QString& description) {
        std::vector<data::StockMovement> out;
        for (auto& m : data::stockMovements(db()).whereIndexEqualTo("productId", productId).findAll())
            if (m.description == description) out.push_back(std::move(m));
        return out;
    }
    double ledgerSum(int64_t productId) {
        double sum = 0;
        for (const auto& m : data::stockMovements(db()).whereIndexEqualTo("productId", productId).findAll())
            sum += m.quantityChange;
        return sum;
    }

    invoicing::ArcaOptions arca;
    std::unique_ptr<state::AppScope> scopeHolder = std::make_unique<state::AppScope>();
};

TEST_F(ProductEditTest, APriceSavedAfterASaleKeepsTheSoldStockAndAdjustsNothing) {
    const data::Product yerba = test::storeProduct(db(), "Yerba", 1500, 10);
    ProductFormState form = loadProductForm(stored(yerba.id));
    sell(yerba, 2);
    form.price = "1800";
    const data::Product saved = save(form);

    const data::Product p = stored(yerba.id);
    EXPECT_EQ(p.price, 1800);
    EXPECT_EQ(p.stock, 8);
    EXPECT_EQ(saved.stock, 8);  // what the pushes after the save get
    EXPECT_TRUE(movements(yerba.id, reasons::manualAdjustment).empty());
    EXPECT_EQ(ledgerSum(yerba.id), 8);
    EXPECT_FALSE(p.isSynced);
}

TEST_F(ProductEditTest, ATypedStockMovesByWhatTheUserTypedOverTheLoadedStock) {
    const data::Product yerba = test::storeProduct(db(), "Yerba", 1500, 10);
    ProductFormState form = loadProductForm(stored(yerba.id));
    sell(yerba, 2);
    form.stock = "15";  // five more than the form showed
    save(form);

    EXPECT_EQ(stored(yerba.id).stock, 13);
    const auto adjusted = movements(yerba.id, reasons::manualAdjustment);
    ASSERT_EQ(adjusted.size(), 1u);
    EXPECT_EQ(adjusted[0].quantityChange, 5);
    EXPECT_EQ(adjusted[0].resultingStock, 13);
    EXPECT_EQ(ledgerSum(yerba.id), 13);
}

TEST_F(ProductEditTest, APulledProductAndTheWooLinkStayWhereTheUserChangedOtherFields) {
    data::Product yerba = test::storeProduct(db(), "Yerba", 1500, 10);
    yerba.lastUpdated = kNow.plusDays(-3);
    yerba.isSynced = true;
    db().write([&] { data::products(db()).put(yerba); });
    ProductFormState form = loadProductForm(stored(yerba.id));

    // Meanwhile: another terminal's price and its sale of 3 arrive, and the
    // WooCommerce push links the product.
    const QString updated = sync::isoDateTimeText(kNow.plusDays(-1));
    pull({{"products", QJsonArray{QJsonObject{{"local_id", *yerba.syncId},
                                              {"barcode", yerba.barcode},
                                              {"name", "Yerba Mate"},
                                              {"sale_price", 1650.0},
                                              {"cost_price", 900.0},
                                              {"stock_quantity", 7.0},
                                              {"updated_at", updated},
                                              {"is_deleted", 0}}}},
          {"stock_movements", QJsonArray{QJsonObject{{"local_id", newId()},
                                                     {"product_sync_id", *yerba.syncId},
                                                     {"quantity_change", -3.0},
                                                     {"source_machine_id", "WIN-OTRA"},
                                                     {"description", "Venta"},
                                                     {"updated_at", updated}}}}});
    data::Product linked = stored(yerba.id);
    ASSERT_EQ(linked.price, 1650);
    ASSERT_EQ(linked.stock, 7);
    linked.wooCommerceId = "woo-55";
    db().write([&] { data::products(db()).put(linked); });
    const data::Product before = stored(yerba.id);

    form.description = "<p>Suave</p>";
    save(form);
    const data::Product p = stored(yerba.id);
    EXPECT_EQ(p.description, "<p>Suave</p>");
    EXPECT_EQ(p.name, "Yerba Mate");
    EXPECT_EQ(p.price, 1650);
    EXPECT_EQ(p.costPrice, 900);
    EXPECT_EQ(p.stock, 7);
    EXPECT_EQ(p.wooCommerceId, "woo-55");
    EXPECT_EQ(p.syncId, yerba.syncId);
    EXPECT_EQ(p.catalogUpdatedAt, before.catalogUpdatedAt);
    EXPECT_EQ(p.stockStampedAt, before.stockStampedAt);
    EXPECT_GT(p.catalogChangedAt(), before.catalogChangedAt());  // the description is news
    EXPECT_TRUE(movements(yerba.id, reasons::manualAdjustment).empty());

    // A save that changes only the stock leaves the catalogue's time, so a
    // newer price from elsewhere still wins over it.
    ProductFormState again = loadProductForm(p);
    again.stock = "9";
    save(again);
    const data::Product q = stored(yerba.id);
    EXPECT_EQ(q.stock, 9);
    EXPECT_EQ(q.catalogChangedAt(), p.catalogChangedAt());
    EXPECT_FALSE(q.isSynced);
    EXPECT_EQ(movements(yerba.id, reasons::manualAdjustment).size(), 1u);
}

TEST_F(ProductEditTest, VariantStockMovesPerVariantAndKeepsWhatWasSold) {
    const data::Product shirt = test::storeShirt(db(), "Remera", 1000);  // S 5, M 4
    ProductFormState form = loadProductForm(stored(shirt.id));
    sell(shirt, 1, "REM-S");
    ASSERT_EQ(stored(shirt.id).stock, 8);
    form.variantRows[0].priceField = "1200";
    form.variantRows[1].stockField = "6";  // two more M than the form showed
    save(form);

    const data::Product p = stored(shirt.id);
    ASSERT_TRUE(p.variants);
    ASSERT_EQ(p.variants->size(), 2u);
    EXPECT_EQ((*p.variants)[0].stock, 4);  // the S sold meanwhile stays sold
    EXPECT_EQ((*p.variants)[0].price, 1200);
    EXPECT_EQ((*p.variants)[1].stock, 6);
    EXPECT_EQ(p.stock, 10);
    const auto adjusted = movements(shirt.id, reasons::manualAdjustment);
    ASSERT_EQ(adjusted.size(), 1u);
    EXPECT_EQ(adjusted[0].quantityChange, 2);
    EXPECT_EQ(adjusted[0].variantSku, "REM-M");
    EXPECT_EQ(adjusted[0].resultingStock, 10);
    EXPECT_EQ(ledgerSum(shirt.id), 10);
}

TEST_F(ProductEditTest, VariantsRemovedMadeInTheEditorOrAddedElsewhere) {
    const data::Product shirt = test::storeShirt(db(), "Remera", 1000);  // S 5, M 4
    ProductFormState form = loadProductForm(stored(shirt.id));
    // Another writer adds a size while the form is open.
    data::Product other = stored(shirt.id);
    data::ProductVariant large;
    large.name = "Talle L";
    large.sku = "REM-L";
    large.stock = 2;
    other.variants->push_back(large);
    other.stock = 11;
    db().write([&] { data::products(db()).put(other); });

    // The user drops M and adds a size of their own with 3.
    form.variantRows.erase(form.variantRows.begin() + 1);
    VariantRow xl;
    xl.name = xl.nameField = "Talle XL";
    xl.sku = xl.skuField = "REM-XL";
    xl.stockField = "3";
    form.variantRows.push_back(xl);
    save(form);

    const data::Product p = stored(shirt.id);
    ASSERT_TRUE(p.variants);
    std::vector<std::pair<QString, double>> got;
    for (const auto& v : *p.variants) got.emplace_back(v.sku, v.stock);
    EXPECT_EQ(got, (std::vector<std::pair<QString, double>>{{"REM-S", 5}, {"REM-XL", 3}, {"REM-L", 2}}));
    EXPECT_EQ(p.stock, 10);
    std::vector<std::pair<QString, double>> moved;
    for (const auto& m : movements(shirt.id, reasons::manualAdjustment))
        moved.emplace_back(m.variantSku.value_or(""), m.quantityChange);
    EXPECT_EQ(moved, (std::vector<std::pair<QString, double>>{{"REM-XL", 3}}));
    // The removed size's units go with a movement that says why.
    const auto removed = movements(shirt.id, reasons::variantRemoved("Talle M"));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].variantSku, "REM-M");
    EXPECT_EQ(removed[0].quantityChange, -4);
}

TEST_F(ProductEditTest, AProductDeletedOrAVariantRenamedWhileTheFormWasOpenIsRefused) {
    const data::Product yerba = test::storeProduct(db(), "Yerba", 1500, 10);
    ProductFormState form = loadProductForm(stored(yerba.id));
    scopeHolder->get<inventory::ProductProviders>().repository().deleteProduct(yerba.id);
    form.price = "1800";
    try {
        save(form);
        ADD_FAILURE() << "the save went through";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), inventory::kEditedProductGoneText);
    }
    const data::Product p = stored(yerba.id);
    EXPECT_TRUE(p.isDeleted);
    EXPECT_EQ(p.price, 1500);
    EXPECT_EQ(data::stockMovements(db()).count(), 0u);

    // A variant the form shows whose SKU another writer changed: its stock
    // has no stored figure to move, so nothing is stored.
    const data::Product shirt = test::storeShirt(db(), "Remera", 1000);
    ProductFormState shirtForm = loadProductForm(stored(shirt.id));
    data::Product renamed = stored(shirt.id);
    (*renamed.variants)[1].sku = "REM-MED";
    db().write([&] { data::products(db()).put(renamed); });
    shirtForm.variantRows[1].stockField = "6";
    try {
        save(shirtForm);
        ADD_FAILURE() << "the save went through";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), inventory::kEditedVariantsChangedText);
    }
    EXPECT_EQ((*stored(shirt.id).variants)[1].stock, 4);
    EXPECT_EQ(data::stockMovements(db()).count(), 0u);
}

}  // namespace
