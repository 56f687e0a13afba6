// The product repository and the stock movement recorder over a real store:
// every way stock changes must leave movements that add up to the stock.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "data/database_service.h"
#include "data/records.h"
#include <QFile>

#include "inventory/bulk_edit.h"
#include "inventory/product_repository.h"
#include "inventory/stock_movement_recorder.h"
#include "inventory/stock_reasons.h"
#include "platform/state/scheduler.h"
#include "support/await.h"
#include "support/recorded_notes.h"
#include "support/temp_dir.h"

using namespace bk;
using inventory::MovementLinks;
using inventory::recordStockMovement;
namespace reasons = inventory::reasons;

namespace {

// Each test gets a store of its own in a temporary directory, a clock that stands still until the
// test advances it, and a recorder that lists the change notes sent. The helpers read the database
// rather than the caller's copies, so a test that edits a product and saves it checks what was
// really written.
class StockLedger : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
        repo = std::make_unique<inventory::ProductRepository>(*db, clock, *notes);
    }

    // Leaves the id and the sync id unset, so a test that depends on either sets it first. The
    // name is built from the barcode: "REM" gives "Yerba REM", the name the bulk edit test expects
    // in its refusal text.
    data::Product newProduct(const QString& barcode, double stock) {
        data::Product p;
        p.name = "Yerba " + barcode;
        p.barcode = barcode;
        p.companyId = "c1";
        p.price = 100;
        p.stock = stock;
        return p;
    }

    // Stores a product the way another terminal's pull would: no ledger.
    data::Product storeWithoutLedger(data::Product p) {
        // The put gives the id to this function's own copy of the product, so callers must go on
        // with the returned one; the one they passed in still has no id.
        db->write([&] { data::products(*db).put(p); });
        return p;
    }

    // The id must be that of a stored product, since the result is dereferenced unchecked.
    // Soft-deleted products are found too, which the deletion test relies on.
    data::Product stored(int64_t id) { return *data::products(*db).get(id); }

    // Oldest first.
    std::vector<data::StockMovement> movements(int64_t productId) {
        return data::stockMovements(*db)
            .whereIndexEqualTo("productId", productId)
            .findAll();
    }

    // Adds up the changes and leaves the resulting stocks aside, so it equals the stock only if
    // the opening stock was written as a movement as well. A product of 7 that sells 2 needs +7
    // and -2 to reach 5; without the opening the sum would be -2.
    double ledgerSum(int64_t productId) {
        double sum = 0;
        for (const auto& m : movements(productId)) sum += m.quantityChange;
        return sum;
    }

    // Comparing the whole list of texts checks the number and the order of the movements at once:
    // an opening too many, or one written after its sale, fails the test.
    std::vector<QString> descriptions(int64_t productId) {
        std::vector<QString> out;
        for (const auto& m : movements(productId)) out.push_back(m.description);
        return out;
    }

    // What the sales service does for one sold line inside its transaction.
    void sell(int64_t productId, double quantity, const std::optional<QString>& sku = std::nullopt,
              const QString& saleSyncId = "sale-1") {
        // The product is not put here. Later reads expect the stored stock to have moved, so
        // storing it is part of what the recorder does, in the same transaction as the movement.
        db->write([&] {
            data::Product p = stored(productId);
            if (sku) {
                double sum = 0;
                // A SKU may be passed only for a product that has variants, as the optional is
                // dereferenced unchecked. The sum runs over all the variants, not just the sold
                // one, because the product's stock is their total.
                for (auto& v : *p.variants) {
                    if (v.sku == *sku) v.stock -= quantity;
                    sum += v.stock;
                }
                p.stock = sum;
            } else {
                p.stock -= quantity;
            }
            // The recorder takes the product with its stock already changed and works out the
            // earlier one from the signed change: 5 left after -2 means 7 before. Passing the
            // product before the subtraction would give a wrong opening and a wrong resulting
            // stock.
            recordStockMovement(*db, -quantity, reasons::sale, p,
                                MovementLinks{.originSaleSyncId = saleSyncId, .variantSku = sku}, clock);
        });
    }

    // The order of these members matters. The recorder comes before the pointer and the reference
    // taken from it, and the database before the repository built on it, so the repository is
    // destroyed first.
    FakeClock clock{Instant::fromLocal(2025, 3, 10, 9, 0)};
    test::RecordedNotes recorded;
    state::ChangeNotes* notes = &recorded.notes;
    std::vector<QString>& noted = recorded.noted;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<inventory::ProductRepository> repo;
};

// The chain is 10 loaded, 1 sold (9), 2 written off (7), then an edit to 20, which has to be
// recorded as +13. The changes 10 - 1 - 2 + 13 give 20 again, the stored stock.
TEST_F(StockLedger, OpeningStockSaleAdjustmentAndEditAddUpToTheStock) {
    data::Product p = newProduct("779001", 10);
    // An empty sync id is not the same as none. The save must treat it as missing and give the
    // product a real one, which the opening movement then carries.
    p.syncId = QString("");
    repo->saveProduct(p);
    ASSERT_NE(p.id, store::autoIncrementId);
    ASSERT_TRUE(p.syncId && !p.syncId->isEmpty());

    clock.advanceMicros(1'000'000);
    sell(p.id, 1);
    clock.advanceMicros(1'000'000);
    repo->adjustStock(p.id, "Merma: Vencimiento", -2);
    clock.advanceMicros(1'000'000);
    // The edit starts from a fresh read because the local product still says 10. The movement is
    // the difference from the stored 7, not from what the caller first saved.
    data::Product edit = stored(p.id);
    edit.stock = 20;
    repo->saveProduct(edit);

    EXPECT_EQ(descriptions(p.id),
              (std::vector<QString>{"Carga Inicial de Inventario", "Venta", "Merma: Vencimiento",
                                    "Ajuste Manual de Stock"}));
    const auto ms = movements(p.id);
    EXPECT_DOUBLE_EQ(ms[0].quantityChange, 10);
    EXPECT_EQ(ms[0].productSyncId, p.syncId);  // ties the opening load to the product
    EXPECT_FALSE(ms[0].syncId.has_value());     // the sync gives it one when it pushes
    EXPECT_DOUBLE_EQ(ms[1].quantityChange, -1);
    EXPECT_DOUBLE_EQ(ms[1].resultingStock, 9);
    EXPECT_EQ(ms[1].originSaleSyncId, QString("sale-1"));
    EXPECT_DOUBLE_EQ(ms[2].quantityChange, -2);
    EXPECT_DOUBLE_EQ(ms[2].resultingStock, 7);
    EXPECT_DOUBLE_EQ(ms[3].quantityChange, 13);
    EXPECT_DOUBLE_EQ(ms[3].resultingStock, 20);
    EXPECT_DOUBLE_EQ(stored(p.id).stock, 20);
    EXPECT_DOUBLE_EQ(ledgerSum(p.id), 20);
    // The sale's own write is heard too: it moved the stock.
    EXPECT_EQ(noted, (std::vector<QString>{"producto", "producto", "ajuste de stock", "producto"}));
}

TEST_F(StockLedger, SaveProductNewAndEditedCases) {
    // New with stock 0: still its opening load, of 0.
    data::Product zero = newProduct("A", 0);
    repo->saveProduct(zero);
    ASSERT_EQ(movements(zero.id).size(), 1u);
    EXPECT_EQ(movements(zero.id)[0].description, "Carga Inicial de Inventario");
    EXPECT_DOUBLE_EQ(movements(zero.id)[0].resultingStock, 0);

    // An unchanged edit stores no movement but still stamps and notes.
    clock.advanceMicros(5'000'000);
    data::Product edit = stored(zero.id);
    // Marks the stored row as synced while the copy being edited still says it is not. The false
    // flag found after the save therefore comes from the save, which puts the product back in line
    // for the next sync.
    db->write([&] {
        data::Product synced = edit;
        synced.isSynced = true;
        data::products(*db).put(synced);
    });
    edit.name = "Otro nombre";
    const QString keptSyncId = *edit.syncId;
    repo->saveProduct(edit);
    EXPECT_EQ(movements(zero.id).size(), 1u);
    EXPECT_FALSE(stored(zero.id).isSynced);
    // Exact equality works because the clock moved five seconds before the save and has stood
    // still since.
    EXPECT_EQ(stored(zero.id).lastUpdated, clock.now());
    EXPECT_EQ(stored(zero.id).syncId, keptSyncId);
    EXPECT_EQ(noted.back(), "producto");

    // An id no stored product has counts as new.
    data::Product ghost = newProduct("B", 4);
    // An id set by the caller is kept instead of being replaced by a new one, and the opening load
    // is filed under it.
    ghost.id = 999;
    repo->saveProduct(ghost);
    EXPECT_EQ(ghost.id, 999);
    EXPECT_EQ(descriptions(999), std::vector<QString>{"Carga Inicial de Inventario"});
    EXPECT_DOUBLE_EQ(ledgerSum(999), 4);
}

// The stored stock is 6 with no movements and the edit asks for 8. A lone +2 would leave the
// ledger at 2, so the 6 is written first and the sum comes to 8.
TEST_F(StockLedger, EditOfAStockWithoutLedgerFirstWritesItsOpening) {
    data::Product p = newProduct("C", 6);
    p.syncId = QString("prod-c");
    p = storeWithoutLedger(p);
    p.stock = 8;
    repo->saveProduct(p);
    EXPECT_EQ(descriptions(p.id), (std::vector<QString>{"Stock base", "Ajuste Manual de Stock"}));
    EXPECT_EQ(movements(p.id)[0].syncId, QString("base-prod-c"));
    EXPECT_DOUBLE_EQ(ledgerSum(p.id), 8);
}

TEST_F(StockLedger, DuplicateBarcodeStoresNothingAndSendsNoNote) {
    data::Product first = newProduct("DUP", 1);
    repo->saveProduct(first);
    // Drops the note of the first save, so the empty list at the end speaks for the refused one
    // alone.
    noted.clear();
    data::Product second = newProduct("DUP", 5);
    EXPECT_THROW(repo->saveProduct(second), store::DatabaseError);
    // The failed save must not leave an id in the caller's object, or a second try would look like
    // an edit of a product that was not stored.
    EXPECT_EQ(second.id, store::autoIncrementId);
    EXPECT_EQ(data::products(*db).count(), 1u);
    // The one movement left is the opening load of the first product. The second product's load of
    // 5 must not outlive the product it belongs to.
    EXPECT_EQ(data::stockMovements(*db).count(), 1u);
    EXPECT_TRUE(noted.empty());
}

// An opening is written when the stock before the change was not 0, the product has a sync id, and
// no movement exists yet under its id or its sync id. The first case meets all of these, and each
// later one breaks a single condition.
TEST_F(StockLedger, RecorderOpeningMovementRules) {
    // Stock 7 with a sync id and no ledger, 2 sold: opening 7, then the sale.
    data::Product p = newProduct("D", 7);
    p.syncId = QString("prod-d");
    p = storeWithoutLedger(p);
    sell(p.id, 2);
    auto ms = movements(p.id);
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[0].description, "Stock base");
    // The id is derived from the product's sync id instead of being drawn at random, so two
    // terminals that each write the opening of the same product give it the same id.
    EXPECT_EQ(ms[0].syncId, inventory::stockBaseMovementId("prod-d"));
    EXPECT_DOUBLE_EQ(ms[0].quantityChange, 7);
    EXPECT_DOUBLE_EQ(ms[0].resultingStock, 7);
    EXPECT_FALSE(ms[0].originSaleSyncId.has_value());
    EXPECT_DOUBLE_EQ(ms[1].quantityChange, -2);
    EXPECT_DOUBLE_EQ(ms[1].resultingStock, 5);
    // Both movements carry the same instant, so their dates alone cannot tell which came first.
    EXPECT_EQ(ms[0].date, ms[1].date);
    EXPECT_TRUE(ms[1].syncId.has_value());
    EXPECT_NE(*ms[1].syncId, *ms[0].syncId);
    EXPECT_DOUBLE_EQ(ledgerSum(p.id), 5);

    // Stock 0 before the change: no opening.
    data::Product empty = newProduct("E", 0);
    empty.syncId = QString("prod-e");
    empty = storeWithoutLedger(empty);
    db->write([&] {
        // The stock is set to 3 before the call, as the recorder expects. Taking away the change
        // of 3 gives 0 before it, so there is nothing to open with.
        empty.stock = 3;
        recordStockMovement(*db, 3, reasons::supplierPurchase("Sur", std::nullopt), empty, {}, clock);
    });
    EXPECT_EQ(descriptions(empty.id), std::vector<QString>{"Compra a Proveedor: Sur (Comp: S/N)"});

    // No sync id: never an opening, and an empty product sync id.
    data::Product noSync = storeWithoutLedger(newProduct("F", 4));
    sell(noSync.id, 1);
    // Only the sale is stored, so this ledger sums to -1 while the stock is 3. Without a sync id
    // the recorder accepts that gap and does not write an opening.
    ASSERT_EQ(movements(noSync.id).size(), 1u);
    EXPECT_FALSE(movements(noSync.id)[0].productSyncId.has_value());

    // A soft-deleted movement carrying the sync id is enough to skip the opening.
    data::Product marked = newProduct("G", 5);
    marked.syncId = QString("prod-g");
    marked = storeWithoutLedger(marked);
    db->write([&] {
        data::StockMovement old;
        // The product id is 0 on purpose: the movement can be matched through the sync id alone.
        // That is also why it is missing from the descriptions read by product id below.
        old.productId = 0;
        old.productSyncId = QString("prod-g");
        old.productName = "G";
        old.description = "x";
        old.date = clock.now();
        old.isDeleted = true;
        data::stockMovements(*db).put(old);
    });
    sell(marked.id, 1);
    EXPECT_EQ(descriptions(marked.id), std::vector<QString>{"Venta"});

    // So is a movement of the product's id without its sync id (an opening
    // load written before the load carried it): opening stock counts once.
    data::Product loaded = newProduct("G2", 10);
    loaded.syncId = QString("prod-g2");
    loaded = storeWithoutLedger(loaded);
    db->write([&] {
        data::StockMovement load;
        // Here the match can come only from the product id, since no product sync id is set. A
        // second opening would bring the sum to 19 instead of 9.
        load.productId = loaded.id;
        load.productName = loaded.name;
        load.description = reasons::initialLoad;
        load.quantityChange = 10;
        load.resultingStock = 10;
        load.date = clock.now();
        data::stockMovements(*db).put(load);
    });
    sell(loaded.id, 1);
    EXPECT_EQ(descriptions(loaded.id), (std::vector<QString>{"Carga Inicial de Inventario", "Venta"}));
    EXPECT_DOUBLE_EQ(ledgerSum(loaded.id), 9);
}

TEST_F(StockLedger, ZeroChangeWritesNothingAndLeavesTheProductAlone) {
    data::Product p = newProduct("H", 3);
    p.isSynced = true;
    // A date a year before the clock's, so that any stamping of the product would show.
    const Instant before = Instant::fromLocal(2024, 1, 1);
    p.lastUpdated = before;
    p = storeWithoutLedger(p);
    // A change of 0 must return before the product is touched as well as before a movement is
    // written; otherwise it would be marked for syncing with nothing new to send.
    db->write([&] { recordStockMovement(*db, 0, reasons::sale, p, {}, clock); });
    EXPECT_TRUE(stored(p.id).isSynced);
    EXPECT_EQ(stored(p.id).lastUpdated, before);
    EXPECT_EQ(data::stockMovements(*db).count(), 0u);
}

// A product whose stock lives in two variants, 3 of S and 5 of M. Saving it writes one opening
// load of 8, so every test starts with one movement and, after the clear, no notes.
class VariantLedger : public StockLedger {
protected:
    void SetUp() override {
        StockLedger::SetUp();
        // The 8 has to equal the sum of the variants below, because the tests compare the ledger
        // with the effective stock.
        p = newProduct("REM", 8);
        p.hasVariants = true;
        p.variants = std::vector<data::ProductVariant>{variant("S", 3), variant("M", 5)};
        repo->saveProduct(p);
        noted.clear();
    }
    static data::ProductVariant variant(const QString& size, double stock) {
        data::ProductVariant v;
        v.name = size;
        v.sku = "REM-" + size;
        v.stock = stock;
        return v;
    }
    // Reads the stored product, not the fixture's copy, which stays as it was at the start. An
    // unknown SKU gives -1, a figure no test expects, so a lost variant fails the comparison.
    double variantStock(const QString& sku) {
        const data::Product current = stored(p.id);
        for (const auto& v : *current.variants)
            if (v.sku == sku) return v.stock;
        return -1;
    }
    data::Product p;
};

TEST_F(VariantLedger, AdjustmentMovesTheNamedVariantAndTheEffectiveStock) {
    // S goes from 3 to 5 and the product from 8 to 10. The movement names the variant, but its
    // resulting stock is the product's total of 10, not the variant's 5.
    repo->adjustStock(p.id, "Ajuste por Conteo Físico (Sobrante)", 2, QString("REM-S"));
    EXPECT_DOUBLE_EQ(variantStock("REM-S"), 5);
    EXPECT_DOUBLE_EQ(variantStock("REM-M"), 5);
    EXPECT_DOUBLE_EQ(stored(p.id).stock, 10);
    EXPECT_DOUBLE_EQ(stored(p.id).effectiveStock(), 10);
    const auto last = movements(p.id).back();
    EXPECT_EQ(last.variantSku, QString("REM-S"));
    EXPECT_DOUBLE_EQ(last.quantityChange, 2);
    EXPECT_DOUBLE_EQ(last.resultingStock, 10);

    repo->adjustStock(p.id, "Merma: Rotura / Dañado", -1, QString("REM-M"));
    EXPECT_DOUBLE_EQ(stored(p.id).effectiveStock(), 9);

    // M went from 5 to 4 in the write-off and now drops to 2, which leaves 7 with the 5 of S. The
    // ledger agrees: 8 + 2 - 1 - 2 = 7.
    sell(p.id, 2, QString("REM-M"));
    EXPECT_DOUBLE_EQ(variantStock("REM-M"), 2);
    EXPECT_EQ(movements(p.id).back().variantSku, QString("REM-M"));
    EXPECT_DOUBLE_EQ(movements(p.id).back().resultingStock, 7);
    EXPECT_DOUBLE_EQ(ledgerSum(p.id), stored(p.id).effectiveStock());
    EXPECT_EQ(noted, (std::vector<QString>{"ajuste de stock", "ajuste de stock", "producto"}));  // the sale too
}

TEST_F(VariantLedger, AdjustmentWithoutAKnownVariantIsRefused) {
    const size_t before = movements(p.id).size();
    for (const std::optional<QString>& sku :
         {std::optional<QString>(), std::optional<QString>(""), std::optional<QString>("REM-XL")}) {
        // The exception is caught by hand because its text matters: no SKU and an empty one both
        // ask for a variant, while a SKU the product lacks is reported as unknown.
        try {
            repo->adjustStock(p.id, "Corrección de Inventario", 1, sku);
            ADD_FAILURE() << "accepted " << (sku ? sku->toStdString() : "none");
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), sku && !sku->isEmpty() ? inventory::kUnknownVariantText
                                                          : inventory::kAdjustNeedsVariantText);
        }
    }
    EXPECT_EQ(movements(p.id).size(), before);
    EXPECT_DOUBLE_EQ(stored(p.id).effectiveStock(), 8);
    EXPECT_TRUE(noted.empty());
}

// The variants hold the stock: bulk edit refuses one figure for the product,
// a CSV row names a variant by its SKU, and the product's stock stays the sum
// of its variants with a ledger that adds up to it.
TEST_F(VariantLedger, BulkEditAndCsvImportKeepTheStockInTheVariants) {
    const size_t before = movements(p.id).size();
    std::vector<data::Product> single{stored(p.id)};
    // Raises the product from 8 to 10 while its variants still add up to 8. The save cannot tell
    // which variant the 2 belong to, so it refuses.
    single[0].stock = 10;
    try {
        repo->saveProductsBulk(single);
        ADD_FAILURE() << "a single stock was accepted";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), inventory::stockByVariantsText("Yerba REM"));
    }
    inventory::BulkEditState state(std::make_shared<const std::vector<data::Product>>(repo->getAllProducts()));
    // The editing state drops a stock typed for this row, so no change comes out of it. The call
    // after it hands the same figure straight to the save, which must refuse by itself.
    state.setStockText(0, "10");
    EXPECT_TRUE(state.changes().empty());
    EXPECT_THROW(inventory::saveBulkChanges(*db, {{p.id, std::nullopt, std::nullopt, 10.0}},
                                            [](const QString&) { return true; }, clock),
                 AppError);
    EXPECT_EQ(movements(p.id).size(), before);

    // A price edit keeps the variants as stored, whatever the copy holds.
    sell(p.id, 1, QString("REM-M"));
    // The copy is taken after the sale, with M at 4, and then given a false 99. The save must take
    // the new price and leave the variants as stored, or an old copy would undo sales made
    // meanwhile.
    std::vector<data::Product> priced{stored(p.id)};
    priced[0].price = 130;
    (*priced[0].variants)[1].stock = 99;
    repo->saveProductsBulk(priced);
    EXPECT_DOUBLE_EQ(stored(p.id).price, 130);
    EXPECT_DOUBLE_EQ(variantStock("REM-M"), 4);

    const QString path = file("variantes.csv");
    QFile csv(path);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("nombre;precio;stock;sku\n"
              "Remera S;100;9;REM-S\n"  // the variant: 3 -> 9
              "Remera;100;30;REM\n"     // one figure for the product: left out, said why
              "Remera M;110;4;REM-M\n");  // unchanged stock, new price
    // Closing flushes what the file object still holds in its buffer; the import opens the file by
    // its path and could otherwise read it incomplete.
    csv.close();
    const auto summary = inventory::importProductsCsvFile(*db, clock, path, inventory::analyzeCsvFile(path));
    // Two rows were applied, for S and for M, but both belong to one product, and it counts once.
    // The skipped row is number 3 because the header counts as row 1.
    EXPECT_EQ(summary.updated, 1);
    ASSERT_EQ(summary.skippedCount, 1);
    EXPECT_EQ(summary.skipped[0].row, 3);
    EXPECT_TRUE(summary.skipped[0].reason.contains("variantes"));
    EXPECT_DOUBLE_EQ(variantStock("REM-S"), 9);
    EXPECT_DOUBLE_EQ(variantStock("REM-M"), 4);
    const data::Product after = stored(p.id);
    // The stock is 9 + 4 = 13. The price of the product stays 130, as a row that names a variant
    // sets that variant's price, here 110 for M.
    EXPECT_DOUBLE_EQ(after.stock, 13);
    EXPECT_DOUBLE_EQ(after.price, 130);
    for (const auto& v : *after.variants) {
        if (v.sku == "REM-M") {
            EXPECT_EQ(v.price, 110.0);
        }
    }
    // The last movement is the +6 of S, from 3 to 9. The M row came later in the file but left its
    // stock at 4, so it added none, and the sum is 8 - 1 + 6 = 13.
    const auto last = movements(p.id).back();
    EXPECT_EQ(last.variantSku, QString("REM-S"));
    EXPECT_DOUBLE_EQ(last.quantityChange, 6);
    EXPECT_DOUBLE_EQ(ledgerSum(p.id), after.effectiveStock());
}

// A missing product is passed over without an exception, unlike an unknown variant, so the caller
// cannot tell from the call that nothing was adjusted.
TEST_F(StockLedger, AdjustmentOfAMissingProductWritesAndAnnouncesNothing) {
    repo->adjustStock(4242, "Corrección de Inventario", 1);
    EXPECT_EQ(data::stockMovements(*db).count(), 0u);
    EXPECT_TRUE(noted.empty());
}

TEST_F(StockLedger, ReturnAtThePointOfSaleGoesThroughAdjustStock) {
    data::Product p = newProduct("I", 5);
    repo->saveProduct(p);
    repo->adjustStock(p.id, reasons::saleReturn(QStringLiteral("Caja 1 · N° 000077")), 2);
    EXPECT_EQ(movements(p.id).back().description, "Devolución Venta Caja 1 · N° 000077");
    EXPECT_DOUBLE_EQ(stored(p.id).stock, 7);
}

TEST_F(StockLedger, DeletionsAreSoftAndSelective) {
    data::Product a = newProduct("J1", 1), b = newProduct("J2", 2), c = newProduct("J3", 3);
    repo->saveProduct(a);
    repo->saveProduct(b);
    repo->saveProduct(c);
    repo->deleteProduct(b.id);
    EXPECT_TRUE(stored(b.id).isDeleted);
    EXPECT_DOUBLE_EQ(stored(b.id).stock, 2);
    noted.clear();

    repo->deleteProducts({});
    EXPECT_TRUE(noted.empty());

    // Moves the clock a minute on, so a second stamp on the product already deleted would differ
    // from its first.
    clock.advanceMicros(60'000'000);
    const Instant bDeletedAt = stored(b.id).lastUpdated;
    // The list mixes a product already deleted, an id that does not exist and a live product. Only
    // the live one changes, and the whole call sends a single note.
    repo->deleteProducts({b.id, 555, c.id});
    EXPECT_EQ(stored(b.id).lastUpdated, bDeletedAt);  // already deleted: untouched
    EXPECT_TRUE(stored(c.id).isDeleted);
    EXPECT_EQ(stored(c.id).lastUpdated, clock.now());
    EXPECT_EQ(noted, std::vector<QString>{"borrado masivo de productos"});

    // Nothing left to delete: nothing to announce.
    repo->deleteProducts({b.id});
    repo->deleteProduct(9999);
    EXPECT_EQ(noted.size(), 1u);

    // The list leaves out soft-deleted products, though reading one by its id still finds it.
    const auto all = repo->getAllProducts();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, a.id);
}

TEST_F(StockLedger, BulkEditRecordsEachChangeWithItsOpening) {
    data::Product legacy = newProduct("K1", 4);
    legacy.syncId = QString("prod-k1");
    legacy = storeWithoutLedger(legacy);
    data::Product same = newProduct("K2", 9);
    repo->saveProduct(same);
    noted.clear();

    // Three cases in one save: a stock going from 4 to 6 without a ledger, a change of price
    // alone, and a new product. They need in turn an opening plus +2, no movement, and an opening
    // load of 2.
    std::vector<data::Product> edited{legacy, same, newProduct("K3", 2)};
    edited[0].stock = 6;
    edited[1].price = 150;
    repo->saveProductsBulk(edited);

    EXPECT_EQ(descriptions(legacy.id), (std::vector<QString>{"Stock base", "Edición masiva de stock"}));
    EXPECT_DOUBLE_EQ(movements(legacy.id)[0].quantityChange, 4);
    EXPECT_DOUBLE_EQ(ledgerSum(legacy.id), 6);
    EXPECT_EQ(movements(same.id).size(), 1u);
    EXPECT_DOUBLE_EQ(stored(same.id).price, 150);
    // The ids given during the save are written back into the caller's vector, so the new product
    // can be used from there.
    ASSERT_NE(edited[2].id, store::autoIncrementId);
    EXPECT_TRUE(edited[2].syncId.has_value());
    EXPECT_DOUBLE_EQ(ledgerSum(edited[2].id), 2);
    EXPECT_EQ(noted, std::vector<QString>{"edición masiva de productos"});
}

TEST(StockReasons, TextsOfTheLedger) {
    const std::pair<QString, const char*> cases[] = {
        {reasons::sale, "Venta"},
        {reasons::saleCancellation, "Anulación de venta"},
        {reasons::creditNoteReturn, "Devolución por nota de crédito"},
        {reasons::saleReturn(QStringLiteral("Caja 2 · N° 000021")), "Devolución Venta Caja 2 · N° 000021"},
        {reasons::webStoreSale, "Venta tienda web"},
        {reasons::marketplaceSale, "Venta Mercado Libre"},
        {reasons::supplierPurchase("Distribuidora Ñandú", QString("A-0001-00000042")),
         "Compra a Proveedor: Distribuidora Ñandú (Comp: A-0001-00000042)"},
        {reasons::supplierPurchase("Sur", QString("")), "Compra a Proveedor: Sur (Comp: S/N)"},
        {reasons::fromWooCommerce, "Stock desde WooCommerce"},
        {reasons::bulkEdit, "Edición masiva de stock"},
        {reasons::stockBase, "Stock base"},
        {reasons::initialLoad, "Carga Inicial de Inventario"},
        {reasons::manualAdjustment, "Ajuste Manual de Stock"},
        {reasons::csvInitialImport, "Importación Inicial CSV"},
        {reasons::csvUpdate, "Actualización vía CSV"},
        {reasons::serverSnapshot, "Stock base (snapshot del servidor)"},
        {reasons::synced, "Sincronizado"},
    };
    // These texts are stored in the movements, so rewording one would make new rows differ from
    // those already written. An empty receipt number reads "S/N", just like a missing one.
    for (const auto& [text, expected] : cases) EXPECT_EQ(text, QString::fromUtf8(expected));

    EXPECT_EQ(reasons::stockExitReasons(),
              (QStringList{"Merma: Rotura / Dañado", "Merma: Vencimiento", "Merma: Pérdida / Robo",
                           "Merma: Consumo Interno", "Ajuste por Conteo Físico (Faltante)"}));
    EXPECT_EQ(reasons::stockEntryReasons(),
              (QStringList{"Ajuste por Conteo Físico (Sobrante)", "Devolución de Cliente sin comprobante",
                           "Corrección de Inventario"}));
    // Each reason counts as 1 if it is waste. The four that begin with "Merma:" do; the count
    // shortage is also an exit but must not be counted.
    int waste = 0;
    for (const auto& r : reasons::stockExitReasons() + reasons::stockEntryReasons())
        waste += reasons::isWaste(r);
    EXPECT_EQ(waste, 4);
}

TEST_F(StockLedger, ProvidersReadThroughTheDatabaseService) {
    // The providers take their database from the service, so the fixture's one is moved into it.
    // The fixture's pointer is null from here on, and helpers that use it, such as the stored
    // product or the movements, must not be called.
    data::DatabaseService::instance().setForTesting(std::move(db));
    store::Database& shared = data::database();
    inventory::ProductRepository local(shared, clock, *notes);
    data::Product kept = newProduct("L1", 3), gone = newProduct("L2", 1);
    local.saveProduct(kept);
    local.saveProduct(gone);
    local.deleteProduct(gone.id);
    clock.advanceMicros(1'000'000);
    local.adjustStock(kept.id, "Corrección de Inventario", 2);

    {
        // The scope ends with this block, before the service gives up its database, so the
        // providers do not outlive the store they read.
        state::AppScope scope;
        auto& providers = scope.get<inventory::ProductProviders>();
        const auto list = test::await(providers.products.future());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].id, kept.id);
        const auto ms = test::await(providers.productMovements(kept.id).future());
        ASSERT_EQ(ms.size(), 2u);
        EXPECT_EQ(ms[0].description, "Corrección de Inventario");  // newest first
        // Asking twice for the same product must give the same provider, so that screens share one
        // list of movements instead of each loading its own.
        EXPECT_EQ(&providers.productMovements(kept.id), &providers.productMovements(kept.id));
    }
    data::DatabaseService::instance().setForTesting(nullptr);
}

// The shared list the screens read follows each patched write: a screen
// that keeps the previous list keeps it as it was, and the next one has the
// write, whether made in place or on a worker.
TEST_F(StockLedger, TheSharedListFollowsPatchesAndLeavesAKeptOneAlone) {
    data::DatabaseService::instance().setForTesting(std::move(db));
    store::Database& shared = data::database();
    // No notes object is passed, so the fixture's recorder does not hear these writes; the test
    // watches the shared list instead.
    inventory::ProductRepository writer(shared, clock);
    data::Product first = newProduct("S1", 3), second = newProduct("S2", 1);
    writer.saveProduct(first);
    writer.saveProduct(second);
    {
        state::AppScope scope;
        auto& providers = scope.get<inventory::ProductProviders>();
        // Loads the list before any further write, so that the writes below have a list to patch.
        test::await(providers.products.future());
        auto stockOf = [](const std::vector<data::Product>& list, int64_t id) {
            for (const auto& p : list)
                if (p.id == id) return p.stock;
            return -1.0;
        };
        // Runs the event loop for up to five seconds until the list shows the expected stock,
        // because the patch may be finished on a worker after the write has returned.
        auto patched = [&](int64_t id, double stock) {
            return QTest::qWaitFor([&] { return stockOf(*providers.products.value().data, id) == stock; }, 5000);
        };

        // Kept by a screen: the next list is made apart.
        auto kept = test::await(providers.sharedProducts());
        ASSERT_TRUE(kept);
        // The first product goes from 3 to 5 while a reference to the old list is held. The held
        // list must still say 3 and the new one 5.
        writer.adjustStock(first.id, "Corrección de Inventario", 2);
        ASSERT_TRUE(patched(first.id, 5));
        auto next = test::await(providers.sharedProducts());
        ASSERT_TRUE(next);
        EXPECT_EQ(stockOf(*next, first.id), 5);
        EXPECT_EQ(stockOf(*kept, first.id), 3);
        kept.reset();

        // Held by no one else: the list has the write as soon as it is patched.
        next.reset();
        // Both references were dropped above, so the test holds no list while this write takes the
        // second product from 1 to 5. The first product must still show 5: the new patch keeps the
        // earlier one.
        writer.adjustStock(second.id, "Corrección de Inventario", 4);
        ASSERT_TRUE(patched(second.id, 5));
        auto now = providers.productsSnapshot();
        ASSERT_TRUE(now);
        EXPECT_EQ(stockOf(*now, second.id), 5);
        EXPECT_EQ(stockOf(*now, first.id), 5);

        // A deleted product leaves it, the kept list still has it.
        writer.deleteProduct(second.id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return providers.products.value().data->size() == 1; }, 5000));
        auto after = test::await(providers.sharedProducts());
        ASSERT_TRUE(after);
        ASSERT_EQ(after->size(), 1u);
        EXPECT_EQ(after->front().id, first.id);
        // The snapshot taken before the deletion is still held, so it keeps both products while
        // the new list has one.
        EXPECT_EQ(now->size(), 2u);
    }
    data::DatabaseService::instance().setForTesting(nullptr);
}

}  // namespace
