// The supplier repository over a real store: purchases joining, creating and
// updating products, stock movements, balances, payments, deletions, the
// due-invoice window, and a failed purchase that leaves nothing behind.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <set>
#include <tuple>

#include "data/database_service.h"
#include "data/records.h"
#include "data/stock_movement.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "pos/pos_records.h"
#include "inventory/stock_movement_recorder.h"
#include "suppliers/suppliers_repository.h"
#include "support/recorded_notes.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

using namespace bk;
using suppliers::PurchaseRequest;

namespace {

// The subtotal follows from cost and quantity, so an infinite cost also gives an infinite
// subtotal. Tests that need a mismatch, or a variant, set those fields afterwards. A product id of
// 0 is used like a missing one: the line is then matched by name.
data::PurchaseItem line(std::optional<int64_t> productId, std::optional<QString> name, int64_t qty, double cost) {
    data::PurchaseItem i;
    i.productId = productId;
    i.productName = name;
    i.quantity = qty;
    i.costPrice = cost;
    i.subtotal = cost * double(qty);
    return i;
}

class SuppliersRepo : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
        // The repository keeps working on this database and clock, so the database has to be open
        // first.
        repo = std::make_unique<suppliers::SuppliersRepository>(*db, clock, notes.notes);
    }

    // Stores the supplier directly, without the repository, so no sync is noted. It starts as
    // synced so that a test can see whether a purchase marks it for sending again. The returned
    // copy has the stored id, but its balance grows stale after later writes.
    data::Supplier supplier(const QString& name, const QString& doc, double balance = 0) {
        data::Supplier s;
        s.name = name;
        s.documentNumber = doc;
        s.balance = balance;
        s.isSynced = true;
        db->write([&] { data::suppliers(*db).put(s); });
        return s;
    }
    // Reads the product afresh, since a copy held by a test does not follow the store. The id must
    // exist.
    data::Product product(int64_t id) { return *data::products(*db).get(id); }
    std::vector<data::StockMovement> movementsOf(int64_t productId) {
        return data::stockMovementsOfProduct(*db, productId).findAll();
    }
    // Compares names exactly, case included, so "azúcar" finds the newly made product and not the
    // stored "Azúcar".
    std::vector<data::Product> productsNamed(const QString& name) {
        auto all = data::products(*db).query().findAll();
        std::erase_if(all, [&](const data::Product& p) { return p.name != name; });
        return all;
    }
    // The total is not worked out from the lines: it stays 0 unless given. The default method,
    // Contado, leaves the supplier's balance alone, so tests about debt must pass another.
    PurchaseRequest purchase(const data::Supplier& s, std::vector<data::PurchaseItem> lines,
                             const QString& method = "Contado", double total = 0) {
        PurchaseRequest r;
        r.supplier = s;
        r.lines = std::move(lines);
        r.paymentMethod = method;
        r.total = total;
        return r;
    }

    // The time moves only when a test advances it, so times can be compared exactly. Destruction
    // runs from the bottom up, which drops the repository before the database it uses.
    FakeClock clock{Instant::fromLocal(2025, 6, 10, 10, 0)};
    test::RecordedNotes notes;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<suppliers::SuppliersRepository> repo;
};

TEST_F(SuppliersRepo, LineJoinsStoredProductByNameIgnoringCaseAndBlanksButNotADeletedOne) {
    const auto sur = supplier("Distribuidora Sur", "20-30111222-3");
    auto yerba = test::storeProduct(*db, "Yerba Mate", 900, 5);
    auto sugar = test::storeProduct(*db, "Azúcar", 700, 40);
    sugar.isDeleted = true;
    db->write([&] { data::products(*db).put(sugar); });

    // "  yERBA mate " joins the stored product after trimming and ignoring case, so its stock goes
    // from 5 to 8. "azúcar" matches only a deleted product, so a new one is created with 2 units,
    // and the id 0 on that line counts as none.
    auto r = purchase(sur, {line(std::nullopt, "  yERBA mate ", 3, 600), line(0, "azúcar", 2, 500)});
    repo->registerPurchase(r);

    const auto y = product(yerba.id);
    EXPECT_DOUBLE_EQ(y.stock, 8);
    EXPECT_EQ(y.costPrice, 600);
    EXPECT_DOUBLE_EQ(y.price, 900);  // the sale price moves only with an override
    EXPECT_EQ(y.supplierName, "Distribuidora Sur");
    EXPECT_DOUBLE_EQ(product(sugar.id).stock, 40);  // no hidden stock on a deleted product
    const auto fresh = productsNamed("azúcar");
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_DOUBLE_EQ(fresh[0].stock, 2);

    // The stored lines carry the products they reached.
    const auto orders = repo->purchaseOrdersOf(sur.id);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].items[0].productId, yerba.id);
    EXPECT_EQ(orders[0].items[1].productId, fresh[0].id);
    // registerPurchase takes the request by reference and writes the product ids it found or
    // created back into the lines.
    EXPECT_EQ(r.lines[1].productId, fresh[0].id);
}

TEST_F(SuppliersRepo, ALineOfNegativeOrEndlessUnitsOrCostIsRefusedAndNothingIsStored) {
    const auto sur = supplier("Distribuidora Sur", "20-30111222-3", 0);
    auto yerba = test::storeProduct(*db, "Yerba Mate", 900, 5);
    // Covers a negative quantity, an infinite cost and a cost that is not a number. The last two
    // share one message, because NaN fails ordinary comparisons and must be refused explicitly.
    const std::pair<data::PurchaseItem, QString> cases[] = {
        {line(yerba.id, "Yerba Mate", -24, 600), negativeValueMessage("Cantidad a ingresar")},
        {line(yerba.id, "Yerba Mate", 3, HUGE_VAL), tooLargeAmountMessage("Costo Unitario de Compra")},
        {line(yerba.id, "Yerba Mate", 3, std::nan("")), tooLargeAmountMessage("Costo Unitario de Compra")},
    };
    for (const auto& [bad, message] : cases) {
        // A valid line goes before the bad one, so a refusal that came after stocking the first
        // line would show as 6 units instead of 5.
        auto r = purchase(sur, {line(yerba.id, "Yerba Mate", 1, 600), bad}, "Cuenta Corriente");
        // The message is part of what is tested, so the error is caught and compared; EXPECT_THROW
        // would check just the type. Reaching the line after the call is itself a failure.
        try {
            repo->registerPurchase(r);
            ADD_FAILURE() << message.toStdString();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    // The cases share one supplier and one product, so this single check after the loop covers the
    // three refusals together.
    EXPECT_TRUE(repo->purchaseOrdersOf(sur.id).empty());
    EXPECT_DOUBLE_EQ(product(yerba.id).stock, 5);
    EXPECT_DOUBLE_EQ(data::suppliers(*db).get(sur.id)->balance, 0);
}

TEST_F(SuppliersRepo, ASubtotalOrATotalBeyondAnAmountIsRefusedAndNoBalanceMoves) {
    const auto sur = supplier("Distribuidora Sur", "20-30111222-3", 0);
    auto yerba = test::storeProduct(*db, "Yerba Mate Suave", 900, 5);
    // An invoice's line as it was once taken: one unit, cost 2, an amount of fourteen digits.
    data::PurchaseItem read = line(yerba.id, "Yerba Mate Suave", 1, 2);
    // Set after line() has worked out 1 × 2 = 2, so the subtotal must be checked as given and not
    // assumed to follow from cost and quantity.
    read.subtotal = 55555555555555.0;
    const QString subtotal = tooLargeAmountMessage("Subtotal de Yerba Mate Suave");
    const QString total = tooLargeAmountMessage("Total de la compra");
    // The cases also fix which message wins. In the first both subtotal and total are too large,
    // and the subtotal is named. In the last the cost of -1e300 also makes the subtotal huge, and
    // the cost is named.
    const std::tuple<data::PurchaseItem, double, QString> cases[] = {
        {read, 55555555555555.0, subtotal},
        {line(yerba.id, "Yerba Mate Suave", 1, 2), 5.6e124, total},
        {line(yerba.id, "Yerba Mate Suave", 1, 2), std::nan(""), total},
        {line(yerba.id, "Yerba Mate Suave", 1, -1e300), 2, tooLargeAmountMessage("Costo Unitario de Compra")},
    };
    for (const auto& [bad, sum, message] : cases) {
        auto r = purchase(sur, {bad}, "Cuenta Corriente", sum);
        try {
            repo->registerPurchase(r);
            ADD_FAILURE() << message.toStdString();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    EXPECT_TRUE(repo->purchaseOrdersOf(sur.id).empty());
    EXPECT_DOUBLE_EQ(product(yerba.id).stock, 5);
    // These purchases were on account, so a total let through would have ended up in this balance.
    EXPECT_DOUBLE_EQ(data::suppliers(*db).get(sur.id)->balance, 0);
}

TEST_F(SuppliersRepo, AVariantLineStocksItsVariantAndTheProductKeepsTheirSumAfterReopening) {
    const auto sur = supplier("Distribuidora Sur", "20-30111222-3", 0);
    const auto shirt = test::storeShirt(*db, "Remera", 5000);
    auto bought = line(shirt.id, "Remera", 12, 2000);
    // The SKU says which variant receives the units; the line gives no variant name, which the
    // repository fills in from the product.
    bought.variantSku = "REM-M";
    auto r = purchase(sur, {bought}, "Cuenta Corriente", 24000);
    repo->registerPurchase(r);
    EXPECT_EQ(r.lines[0].variantName, "Talle M");

    // The repository is dropped first because it uses the database. Reopening from disk shows that
    // the variant stocks were stored and not just held in memory.
    repo.reset();
    db.reset();
    db = data::openDatabase(dir());
    const auto stored = product(shirt.id);
    EXPECT_DOUBLE_EQ((*stored.variants)[0].stock, 5);
    // The shirt starts with 9 units in two variants, and the 12 bought go to the second one: 4 +
    // 12 = 16. The product's own stock must equal the sum, 5 + 16 = 21.
    EXPECT_DOUBLE_EQ((*stored.variants)[1].stock, 16);
    EXPECT_DOUBLE_EQ(stored.stock, 21);
    EXPECT_DOUBLE_EQ(stored.effectiveStock(), 21);
    const auto movements = movementsOf(shirt.id);
    ASSERT_FALSE(movements.empty());
    // The movement records the variant and the units added, so the history can tell one size from
    // another.
    EXPECT_EQ(movements.back().variantSku, "REM-M");
    EXPECT_DOUBLE_EQ(movements.back().quantityChange, 12);
    const auto orders = data::purchaseOrders(*db).query().findAll();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].items[0].variantSku, "REM-M");
    EXPECT_EQ(orders[0].items[0].variantName, "Talle M");
}

TEST_F(SuppliersRepo, AVariantProductLineWithoutAKnownVariantIsRefusedAndNothingIsStored) {
    const auto sur = supplier("Distribuidora Sur", "20-30111222-3", 0);
    const auto shirt = test::storeShirt(*db, "Remera", 5000);
    auto gone = line(shirt.id, "Remera", 2, 2000);
    gone.variantSku = "REM-XL";
    gone.variantName = "Talle XL";
    // A line without a SKU asks for a variant to be chosen, while an unknown SKU is reported by
    // the variant name the line carries. Neither may fall back to the product's total, which would
    // then differ from the sum of its variants.
    const std::pair<data::PurchaseItem, QString> cases[] = {
        {line(shirt.id, "Remera", 2, 2000),
         "Elegí la variante de \"Remera\" en su línea: el stock de ese producto se lleva por variante."},
        {gone, "La variante \"Talle XL\" de \"Remera\" ya no existe. Elegí otra variante en esa línea."},
    };
    for (const auto& [bad, message] : cases) {
        auto r = purchase(sur, {bad}, "Cuenta Corriente", 4000);
        try {
            repo->registerPurchase(r);
            ADD_FAILURE() << message.toStdString();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    EXPECT_TRUE(repo->purchaseOrdersOf(sur.id).empty());
    EXPECT_DOUBLE_EQ(product(shirt.id).stock, 9);
    EXPECT_DOUBLE_EQ(data::suppliers(*db).get(sur.id)->balance, 0);
}

TEST_F(SuppliersRepo, OneNewNameOnTwoLinesCreatesOneProductWithBothQuantitiesAndTwoMovements) {
    const auto sur = supplier("Distribuidora Sur", "20-30111222-3");
    // The second line's name differs in case and has a trailing blank. It must join the product
    // the first line has just created within the same purchase, giving 5 + 2 = 7 units.
    auto r = purchase(sur, {line(std::nullopt, "Fideos Tallarín", 5, 100), line(std::nullopt, "fideos tallarín ", 2, 100)});
    repo->registerPurchase(r);

    const auto created = productsNamed("Fideos Tallarín");
    ASSERT_EQ(created.size(), 1u);
    const auto& p = created[0];
    EXPECT_TRUE(p.barcode.startsWith("AUTO-"));
    // The generated barcode ends in a number that starts at 0 for the first product the purchase
    // creates.
    EXPECT_TRUE(p.barcode.endsWith("-0"));
    EXPECT_DOUBLE_EQ(p.stock, 7);
    EXPECT_EQ(p.companyId, "VERAVER_I");
    // A product created by a purchase gets a sync id and is left unsynced, so it is still to be
    // sent.
    EXPECT_TRUE(p.syncId && !p.syncId->isEmpty());
    EXPECT_FALSE(p.isSynced);
    const auto moves = movementsOf(p.id);
    // Stock is merged into one product, but each line keeps its own movement, so the history shows
    // both entries.
    ASSERT_EQ(moves.size(), 2u);
    for (const auto& m : moves) EXPECT_EQ(m.description, "Compra a Proveedor: Distribuidora Sur (Comp: S/N)");
}

TEST_F(SuppliersRepo, NewProductPricesAndOverrides) {
    const auto sur = supplier("Distribuidora Sur", "20-30111222-3");
    auto cola = test::storeProduct(*db, "Cola 2L", 1000, 10);
    struct Case {
        QString name;
        double cost;
        double price;
        double storedCost;
    };
    // A new product's price is its cost plus 30 percent: 100 gives 130. A cost of zero gives price
    // 0, and a small negative cost is accepted but stored as 0 for both. Compare the cost of
    // -1e300 elsewhere, which is refused for its size.
    const Case cases[] = {{"Con costo", 100, 130, 100}, {"Sin costo", 0, 0, 0}, {"Costo negativo", -5, 0, 0}};
    std::vector<data::PurchaseItem> lines;
    for (const auto& c : cases) lines.push_back(line(std::nullopt, c.name, 1, c.cost));
    lines.push_back(line(cola.id, "Cola 2L", 1, 800));
    auto r = purchase(sur, lines);
    // Overrides are keyed by product id and replace the sale price outright, here 1000 by 1250.5.
    // The line's cost of 800 is stored separately and does not change the price.
    r.priceOverrides = suppliers::PriceOverrides{{cola.id, 1250.5}};
    repo->registerPurchase(r);

    for (const auto& c : cases) {
        const auto found = productsNamed(c.name);
        ASSERT_EQ(found.size(), 1u) << c.name.toStdString();
        EXPECT_DOUBLE_EQ(found[0].price, c.price) << c.name.toStdString();
        EXPECT_EQ(found[0].costPrice, c.storedCost) << c.name.toStdString();
    }
    EXPECT_DOUBLE_EQ(product(cola.id).price, 1250.5);
    EXPECT_EQ(product(cola.id).costPrice, 800);
}

TEST_F(SuppliersRepo, QuantityZeroOnAStoredProductChangesNothing) {
    const auto sur = supplier("Distribuidora Sur", "20-30111222-3");
    auto cola = test::storeProduct(*db, "Cola 2L", 1000, 10);
    // The first line names a stored product and the second a new one, both with zero units.
    auto r = purchase(sur, {line(cola.id, "Cola 2L", 0, 800), line(std::nullopt, "Nuevo Cero", 0, 50)});
    r.priceOverrides = suppliers::PriceOverrides{{cola.id, 5000}};
    repo->registerPurchase(r);

    const auto after = product(cola.id);
    EXPECT_DOUBLE_EQ(after.stock, 10);
    // Neither the line's cost nor the override of 5000 is applied when no units come in, and the
    // supplier is not attached to the product either.
    EXPECT_FALSE(after.costPrice.has_value());
    EXPECT_DOUBLE_EQ(after.price, 1000);
    EXPECT_FALSE(after.supplierName.has_value());
    EXPECT_TRUE(movementsOf(cola.id).empty());
    const auto created = productsNamed("Nuevo Cero");
    ASSERT_EQ(created.size(), 1u);  // created, with no stock and no movement
    EXPECT_DOUBLE_EQ(created[0].stock, 0);
    EXPECT_TRUE(movementsOf(created[0].id).empty());
}

TEST_F(SuppliersRepo, OnlyCurrentAccountRaisesTheBalance) {
    for (const QString method : {"Contado", "Transferencia", "Cuenta Corriente"}) {
        // Each method gets its own supplier, so one balance cannot hide the effect of another
        // purchase.
        const auto s = supplier("Prov " + method, "DOC-" + method, 100);
        auto r = purchase(s, {line(std::nullopt, "Item " + method, 1, 10)}, method, 1500);
        r.invoiceNumber = "0001-00000042";
        repo->registerPurchase(r);
        clock.advanceMicros(1000);  // new barcodes carry the millisecond
        const auto after = *data::suppliers(*db).get(s.id);
        const bool account = method == "Cuenta Corriente";
        // The balance rises by the purchase total and not by the line's amount of 10: 100 + 1500 =
        // 1600 on account, and 100 stays for the other two methods.
        EXPECT_DOUBLE_EQ(after.balance, account ? 1600 : 100) << method.toStdString();
        // The supplier loses its synced mark only when its balance changed; paying at once leaves
        // the supplier record as it was.
        EXPECT_EQ(after.isSynced, !account) << method.toStdString();
        const auto orders = repo->purchaseOrdersOf(s.id);
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_DOUBLE_EQ(orders[0].total, 1500);
        EXPECT_EQ(orders[0].paymentMethod, method);
        EXPECT_EQ(orders[0].invoiceNumber, "0001-00000042");
    }
}

TEST_F(SuppliersRepo, APaymentAboveTheDebtIsRefusedAndNothingIsStored) {
    const auto s = supplier("Distribuidora Sur", "20-30111222-3", 3000);
    try {
        repo->registerSupplierPayment(s.id, 5000, QString("Transferencia"));
        ADD_FAILURE();
    } catch (const AppError& e) {
        // The message gives the stored debt, so the user can see the highest amount that will be
        // accepted.
        EXPECT_EQ(e.message(), "El pago supera la deuda de $3000.00");
    }
    EXPECT_DOUBLE_EQ(data::suppliers(*db).get(s.id)->balance, 3000);
    EXPECT_TRUE(repo->paymentsOf(s.id).empty());
    // Paying exactly the debt is allowed, so the limit includes the debt itself: 3000 - 3000 = 0.
    // Just this payment is in the list afterwards, which shows that the refused one left no
    // record.
    repo->registerSupplierPayment(s.id, 3000, QString("Transferencia"));
    EXPECT_DOUBLE_EQ(data::suppliers(*db).get(s.id)->balance, 0);
    const auto payments = repo->paymentsOf(s.id);
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_DOUBLE_EQ(payments[0].amount, 3000);
    EXPECT_EQ(payments[0].note, "Transferencia");
}

TEST_F(SuppliersRepo, AFailingPutStoresNothingAndRequestsNoSync) {
    const auto s = supplier("Distribuidora Sur", "20-30111222-3", 100);
    auto cola = test::storeProduct(*db, "Cola 2L", 1000, 10);
    // Cleared after the setup so that anything noted later can come only from the failing
    // purchase.
    notes.noted.clear();
    // The trigger makes SQLite abort the insert of the purchase order, which is a failure from the
    // store itself and not a refusal by validation. Whatever the purchase wrote before that point
    // has to be rolled back.
    test::runStoreSql(db->path(), R"(CREATE TRIGGER no_orders BEFORE INSERT ON "PurchaseOrder"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    // The three lines take different routes: a stored product, one to be created by the purchase,
    // and one handed over in newProducts. None may leave a trace.
    auto r = purchase(s, {line(cola.id, "Cola 2L", 4, 800), line(std::nullopt, "Producto Nuevo", 2, 10),
                          line(std::nullopt, "Leído de factura", 3, 20)},
                      "Cuenta Corriente", 3300);
    data::Product read;
    read.name = "Leído de factura";
    read.barcode = "AUTO-1-2";
    read.price = 26;
    r.newProducts.push_back(read);
    EXPECT_THROW(repo->registerPurchase(r), std::exception);

    EXPECT_DOUBLE_EQ(product(cola.id).stock, 10);
    // Just the product stored by the test is left, so both the created product and the one read
    // from the invoice were undone.
    EXPECT_EQ(data::products(*db).count(), 1u);
    EXPECT_EQ(data::stockMovements(*db).count(), 0u);
    EXPECT_DOUBLE_EQ(data::suppliers(*db).get(s.id)->balance, 100);
    // A sync request must wait for the purchase to succeed; otherwise it would announce changes
    // that were rolled back.
    EXPECT_TRUE(notes.noted.empty());
}

TEST_F(SuppliersRepo, ProductsReadFromAnInvoiceAreStoredWithThePurchase) {
    const auto s = supplier("Distribuidora Sur", "20-30111222-3");
    data::Product read;
    read.name = "Galletitas Surtidas";
    read.barcode = "AUTO-99-0";
    read.price = 1300;
    read.costPrice = 1000;
    read.supplierName = s.name;
    // One line has the id 0 and the other none. Both must reach the product in newProducts by its
    // name, so one product ends up with 6 + 1 = 7 units.
    auto r = purchase(s, {line(0, "Galletitas Surtidas", 6, 1000), line(std::nullopt, "Galletitas Surtidas", 1, 1000)});
    r.newProducts.push_back(read);
    repo->registerPurchase(r);

    const auto stored = productsNamed("Galletitas Surtidas");
    ASSERT_EQ(stored.size(), 1u);
    // The barcode shows that the product handed over was stored, and not a second one made from
    // the line.
    EXPECT_EQ(stored[0].barcode, "AUTO-99-0");
    EXPECT_DOUBLE_EQ(stored[0].price, 1300);
    EXPECT_DOUBLE_EQ(stored[0].stock, 7);
    EXPECT_EQ(r.lines[0].productId, stored[0].id);
}

// A purchase's new cost and price are a catalogue change, also when the
// product's last write was a sale: other terminals must take them.
TEST_F(SuppliersRepo, APurchaseAfterASaleMakesTheCatalogueNewer) {
    const auto s = supplier("Distribuidora Sur", "20-30111222-3");
    auto cola = test::storeProduct(*db, "Cola 2L", 1000, 10);
    // Kept as the starting point: the sale must leave this time as it is, and the purchase must
    // move it.
    const Instant catalogued = product(cola.id).catalogChangedAt();
    clock.advanceMicros(60'000'000);
    // Stands in for a sale: the stock is lowered on the copy first, and then the movement of -1 is
    // recorded with that copy.
    db->write([&] {
        data::Product sold = product(cola.id);
        sold.stock -= 1;
        inventory::recordStockMovement(*db, -1, "Venta", sold, {}, clock);
    });
    EXPECT_EQ(product(cola.id).catalogChangedAt(), catalogued);  // a sale alone changes no catalogue field
    // A second minute separates the purchase from the sale, so the time checked below can belong
    // only to the purchase.
    clock.advanceMicros(60'000'000);
    auto r = purchase(s, {line(cola.id, "Cola 2L", 6, 800)});
    r.priceOverrides = suppliers::PriceOverrides{{cola.id, 1200}};
    repo->registerPurchase(r);
    EXPECT_EQ(product(cola.id).catalogChangedAt(), clock.now());
    EXPECT_DOUBLE_EQ(product(cola.id).price, 1200);
}

// The clock stands still: every purchase happens in the same millisecond.
TEST_F(SuppliersRepo, ProductsMadeByTwoPurchasesInOneMillisecondBothStore) {
    const auto s = supplier("Distribuidora Sur", "20-30111222-3");
    for (const QString name : {"Galletitas", "Fideos"}) {
        data::Product read;
        read.name = name;
        read.barcode = "AUTO-5000-0";  // what the reader hands over at that millisecond
        read.price = 100;
        // Each purchase makes two products, the one read from the invoice and the "Extra" one
        // created from its line. Over the two rounds that is four products wanting barcodes at the
        // same moment.
        auto r = purchase(s, {line(std::nullopt, name, 2, 50), line(std::nullopt, name + " Extra", 1, 10)});
        r.newProducts.push_back(read);
        repo->registerPurchase(r);
    }
    std::set<QString> barcodes;
    for (const auto& p : data::products(*db).query().findAll()) barcodes.insert(p.barcode);
    // A set drops duplicates, so four entries mean that no two products share a barcode.
    EXPECT_EQ(barcodes.size(), 4u);
    EXPECT_TRUE(barcodes.count("AUTO-5000-0"));
    // The second round's product arrives with a barcode already taken and is stored with "-2"
    // added, instead of failing or replacing the first product.
    EXPECT_TRUE(barcodes.count("AUTO-5000-0-2"));
    EXPECT_EQ(data::purchaseOrders(*db).count(), 2u);
}

// The attachment is copied beside the database, owner-only; a photo in the
// temporary folder leaves it, a file picked elsewhere stays where it was.
TEST_F(SuppliersRepo, AttachmentsAreKeptBesideTheDatabase) {
    const auto s = supplier("Distribuidora Sur", "20-30111222-3");
    // On Unix Qt takes its temporary folder from TMPDIR. Pointing it inside the test's own folder
    // lets the test place a photo "in the temporary folder", and the old value is put back
    // afterwards.
    const QByteArray savedTemp = qgetenv("TMPDIR");
    QDir(dir()).mkpath("tmp/lector");
    QDir(dir()).mkpath("docs");
    qputenv("TMPDIR", file("tmp").toUtf8());
    // ASSERT_TRUE works here because the lambda returns nothing; it leaves the lambda, not the
    // whole test.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const QString photo = file("tmp/lector/factura 12.jpg");
    const QString picked = file("docs/remito.pdf");
    write(photo, "jpeg bytes");
    write(picked, "pdf bytes");

    auto r = purchase(s, {line(std::nullopt, "Yerba", 1, 10)});
    r.attachmentPath = photo;
    repo->registerPurchase(r);
    auto second = purchase(s, {line(std::nullopt, "Yerba", 1, 10)});
    second.attachmentPath = picked;
    repo->registerPurchase(second);
    // Removing the folder before the checks shows that the stored path does not refer to the
    // temporary file.
    QDir(file("tmp")).removeRecursively();  // the system empties its temporary folder
    qputenv("TMPDIR", savedTemp);

    const auto orders = data::purchaseOrders(*db).query().findAll();
    ASSERT_EQ(orders.size(), 2u);
    // The contents are compared as well as the paths, so a mix-up between the two attachments
    // would be noticed.
    for (const auto& [order, bytes] : {std::pair{orders[0], QByteArray("jpeg bytes")}, {orders[1], QByteArray("pdf bytes")}}) {
        ASSERT_TRUE(order.receiptAttachmentPath);
        const QFileInfo kept(*order.receiptAttachmentPath);
        EXPECT_EQ(kept.absolutePath(), file("comprobantes"));
        QFile f(kept.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes);
        // The mask covers reading by the group and reading or writing by others; none of these
        // bits may be set on the copy.
        EXPECT_EQ(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    }
    // The blank in "factura 12.jpg" becomes an underscore. The check looks at the end of the path,
    // which leaves room for a prefix before the name.
    EXPECT_TRUE(orders[0].receiptAttachmentPath->endsWith("factura_12.jpg"));
    EXPECT_TRUE(QFileInfo::exists(picked));

    // A file gone before the recording is said, and nothing is stored.
    auto gone = purchase(s, {line(std::nullopt, "Yerba", 1, 10)}, "Cuenta Corriente", 10);
    gone.attachmentPath = file("docs/borrado.pdf");
    try {
        repo->registerPurchase(gone);
        ADD_FAILURE() << "a missing attachment was accepted";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "No se pudo guardar el comprobante adjunto \"borrado.pdf\": el archivo ya no está o no "
                               "se puede leer. Volvé a adjuntarlo.");
    }
    EXPECT_EQ(data::purchaseOrders(*db).count(), 2u);
    // The purchase was on account for 10, so a balance of 0 shows that the missing file stopped it
    // before the debt was raised.
    EXPECT_DOUBLE_EQ(data::suppliers(*db).get(s.id)->balance, 0);
}

TEST_F(SuppliersRepo, EachWriteRequestsItsSync) {
    auto s = supplier("Distribuidora Sur", "20-30111222-3");
    // Starts with a debt of 10 because a payment above the debt is refused, and this test pays 10
    // at the end.
    const auto other = supplier("Otra", "27-1", 10);
    notes.noted.clear();
    auto r = purchase(s, {line(std::nullopt, "Yerba", 1, 10)});
    repo->registerPurchase(r);
    data::Supplier fresh;
    fresh.name = "Nuevo";
    fresh.documentNumber = "30-9";
    repo->saveSupplier(fresh);
    repo->deleteSupplier(s.id);
    repo->deleteSuppliers({other.id, fresh.id});
    // An empty list asks for no sync: six calls on the repository are expected to leave five
    // notes.
    repo->deleteSuppliers({});
    // The supplier has just been deleted, and a payment towards its remaining debt is still
    // accepted.
    repo->registerSupplierPayment(other.id, 10, std::nullopt);
    // Compares the whole list, so a repeated, missing or reordered request fails.
    EXPECT_EQ(notes.noted, (std::vector<QString>{"compra a proveedor", "proveedor", "proveedor eliminado",
                                                 "proveedores eliminados", "pago a proveedor"}));
}

TEST_F(SuppliersRepo, SaveRefusesAnyHeldDocumentAndKeepsTheStoredBalance) {
    auto gone = supplier("Viejo", "20-11111111-1");
    repo->deleteSupplier(gone.id);
    data::Supplier copy;
    copy.name = "Nuevo";
    copy.documentNumber = "20-11111111-1";
    // A deleted supplier stays in the store and still holds its document number, so a new supplier
    // cannot take it. The count of one is that deleted supplier.
    EXPECT_THROW(repo->saveSupplier(copy), std::exception);
    EXPECT_EQ(data::suppliers(*db).count(), 1u);

    // An editor opened before a purchase does not undo the debt it raised.
    auto s = supplier("Distribuidora Sur", "20-30111222-3", 0);
    // A copy taken while the balance was 0, as a form opened before the purchase would hold it.
    data::Supplier edited = s;
    auto r = purchase(s, {line(std::nullopt, "Yerba", 1, 10)}, "Cuenta Corriente", 700);
    repo->registerPurchase(r);
    edited.phone = "";
    // The phone is taken from the edited copy, but the balance is kept from the store. Writing the
    // copy as it stands would turn the debt of 700 back into 0.
    repo->saveSupplier(edited);
    const auto stored = *data::suppliers(*db).get(s.id);
    EXPECT_DOUBLE_EQ(stored.balance, 700);
    EXPECT_EQ(stored.phone, "");
    // The test's helper sets no sync id; after saving, the supplier must have one.
    EXPECT_TRUE(stored.syncId && !stored.syncId->isEmpty());
}

TEST_F(SuppliersRepo, DeleteManyTouchesOnlyLiveSuppliers) {
    auto a = supplier("A", "1");
    auto b = supplier("B", "2");
    repo->deleteSupplier(a.id);
    const Instant deletedAt = data::suppliers(*db).get(a.id)->lastUpdated;
    // Without this step a second deletion of the first supplier would write the same time, and the
    // check below could not notice it.
    clock.advanceMicros(5'000'000);
    // Mixes a supplier already deleted, a live one and an id that does not exist. The first keeps
    // its deletion time, the second is marked now, and the unknown id is passed over without an
    // error.
    repo->deleteSuppliers({a.id, b.id, 999});
    EXPECT_EQ(data::suppliers(*db).get(a.id)->lastUpdated, deletedAt);
    EXPECT_TRUE(data::suppliers(*db).get(b.id)->isDeleted);
    EXPECT_EQ(data::suppliers(*db).get(b.id)->lastUpdated, clock.now());
    EXPECT_TRUE(repo->activeSuppliers().empty());
}

TEST_F(SuppliersRepo, DueInvoicesLookSevenDaysAheadOverdueIncluded) {
    const auto s = supplier("Distribuidora Sur", "20-30111222-3");
    // Stores the order directly, because just its due date matters here; the supplier's balance is
    // not involved.
    auto order = [&](const QString& number, std::optional<Instant> due) {
        data::PurchaseOrder o;
        o.date = clock.now();
        o.dueDate = due;
        o.invoiceNumber = number;
        o.paymentMethod = "Cuenta Corriente";
        o.supplierId = s.id;
        o.supplierName = s.name;
        db->write([&] { data::purchaseOrders(*db).put(o); });
    };
    // With the clock at 10 June, the limit is 17 June: the 16th is inside and the 18th outside.
    // Yesterday's invoice is still listed, and an order without a due date is left out.
    order("in6", clock.now().plusDays(6));
    order("in8", clock.now().plusDays(8));
    order("yesterday", clock.now().plusDays(-1));
    order("none", std::nullopt);
    std::vector<QString> numbers;
    for (const auto& o : repo->dueInvoices()) numbers.push_back(*o.invoiceNumber);
    // The earliest due date comes first, although "in6" was stored before "yesterday".
    EXPECT_EQ(numbers, (std::vector<QString>{"yesterday", "in6"}));
}

TEST_F(SuppliersRepo, LowStockOfSupplierByExactNameWithAMinimum) {
    // storeProduct takes no supplier or minimum, so the product is stored a second time with both.
    auto add = [&](const QString& name, const QString& supplierName, double stock, std::optional<double> min) {
        auto p = test::storeProduct(*db, name, 10, stock);
        p.supplierName = supplierName;
        p.minStock = min;
        db->write([&] { data::products(*db).put(p); });
    };
    add("Bajo", "Sur", 3, 10);
    // Stock equal to the minimum already counts as low, so 4 of 4 is listed while 9 of 4 is not.
    add("Justo", "Sur", 4, 4);
    add("Sobra", "Sur", 9, 4);
    // Without a minimum a product is not listed even with no stock at all.
    add("Sin mínimo", "Sur", 0, std::nullopt);
    // The supplier's name is compared exactly here, so "sur" does not belong to "Sur", unlike the
    // matching of product names in a purchase, which ignores case.
    add("Otra grafía", "sur", 0, 5);
    std::vector<QString> names;
    for (const auto& p : repo->lowStockProductsOfSupplier("Sur")) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<QString>{"Bajo", "Justo"}));
}

}  // namespace
