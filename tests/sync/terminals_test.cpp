// Two terminals of one shop, each with its own store and terminal id, kept
// in step through the fake cloud service by the program's own writers, push
// and pull: stock, sale lines, client debts and catalogue edits end the same
// on both, also when a pull sequence is cut or capped.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <map>

#include "data/client.h"
#include "data/product.h"
#include "data/records.h"
#include "data/sale.h"
#include "data/stock_movement.h"
#include "data/supplier.h"
#include "data/account_payment.h"
#include "catalog/product_form.h"
#include "catalog/product_variants.h"
#include "inventory/product_repository.h"
#include "inventory/stock_movement_recorder.h"
#include "platform/core/ids.h"
#include "reports/report_analytics.h"
#include "sales/service/exchange_service.h"
#include "sales/service/sales_service.h"
#include "support/await.h"
#include "support/fake_cloud_server.h"
#include "support/own_preferences.h"
#include "support/temp_dir.h"
#include "sync/sync_pull.h"
#include "sync/sync_push.h"
#include "support/sales_service_for.h"
#include "shop_terminals.h"

using namespace bk;
using namespace bk::sync;
using bk::test::await;
using bk::test::FakeCloudServer;

namespace {

using namespace bk::shop_test;

TEST_F(Terminals, APullCutOrCappedEndsWithTheSameStockAndEveryLineLinked) {
    struct Case {
        const char* name;
        int refusedPage;  // -1: none
        int maxPages;
    };
    for (const Case& c : {Case{"cut at the second page", 1, kPullMaxPages}, Case{"one page a pull", -1, 1}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Shop> shop = newShop(c.name);
        FakeCloudServer& fake = shop->fake;
        Terminal &a = shop->a, &b = shop->b;
        fake.pullPageSize(1);

        // On B: a product whose opening movement travels right after it, two
        // more, a sale of those two, and then an edit that sends one of them
        // again after the sale's lines.
        shop->newProduct(b, "P3", 10);
        shop->cycle(b);
        shop->newProduct(b, "P1", 10);
        shop->newProduct(b, "P2", 10);
        shop->cycle(b);
        const data::Sale sale = shop->sell(b, {{"P1", 1}, {"P2", 2}});
        shop->cycle(b);
        data::Product p1 = *b.product("P1");
        p1.price = 120;
        shop->save(b, p1);
        shop->cycle(b);

        fake.refusePullPage(c.refusedPage);
        shop->cycle(a, c.maxPages);
        shop->cycle(b);
        for (const char* barcode : {"P1", "P2", "P3"}) {
            SCOPED_TRACE(barcode);
            ASSERT_TRUE(a.product(barcode));
            EXPECT_EQ(a.product(barcode)->stock, b.product(barcode)->stock);
        }
        EXPECT_EQ(a.product("P1")->stock, 9);
        EXPECT_EQ(a.product("P3")->stock, 10);
        EXPECT_EQ(a.product("P1")->price, 120);
        const auto onA = data::saleWithSyncId(data::sales(*a.db).query(), *sale.syncId).findFirst();
        ASSERT_TRUE(onA);
        ASSERT_EQ(onA->items.size(), 2u);
        for (const data::SaleItem& line : onA->items) {
            const QString barcode = line.syncId == sale.items[0].syncId ? "P1" : "P2";
            EXPECT_EQ(line.productId, a.product(barcode)->id) << barcode.toStdString();
        }
        expectLedgerMatchesStock(*a.db);
        expectLedgerMatchesStock(*b.db);

        // Pulling again changes nothing.
        shop->cycle(a);
        EXPECT_EQ(a.product("P3")->stock, 10);
        EXPECT_EQ(a.product("P2")->stock, 8);
    }
}

TEST_F(Terminals, DebtsMadeOnBothTerminalsBeforeTheySyncAddUp) {
    std::unique_ptr<Shop> shop = newShop("deudas");
    Terminal &a = shop->a, &b = shop->b;
    shop->newProduct(a, "A101", 50, 101);
    shop->newProduct(a, "B102", 50, 102);
    shop->newClient(a, "27111222");
    shop->cycle(a);
    shop->cycle(b);

    // Each sells on account to the same client before hearing of the other.
    shop->sell(a, {{"A101", 1}}, shop->client(a, "27111222"));
    shop->sell(b, {{"B102", 1}}, shop->client(b, "27111222"));
    shop->cycle(a);
    shop->cycle(b);
    shop->cycle(a);
    EXPECT_EQ(shop->client(a, "27111222").balance, 203);
    EXPECT_EQ(shop->client(b, "27111222").balance, 203);

    // A payment on B lowers the debt on A too.
    b.db->write([&] {
        data::applyAccountPayment(*b.db, shop->client(b, "27111222").id, 50, SystemClock::instance().now(),
                                     std::nullopt, std::nullopt);
    });
    shop->cycle(b);
    shop->cycle(a);
    EXPECT_EQ(shop->client(a, "27111222").balance, 153);
    EXPECT_EQ(shop->client(b, "27111222").balance, 153);

    // A terminal that joins later works the debt out from the same movements.
    Terminal c(QStringLiteral("WIN-CAJA-C"));
    c.db = data::openDatabase(dir() + "/deudas/c");
    shop->cycle(c, 1);
    EXPECT_EQ(shop->client(c, "27111222").balance, 153);
}

// An annulment gave part of an on-account sale back as a voucher: the other
// terminal takes off the debt only what went back on the account.
TEST_F(Terminals, ACreditNoteTakesOffTheDebtElsewhereOnlyWhatWentBackOnTheAccount) {
    std::unique_ptr<Shop> shop = newShop("notas");
    Terminal &a = shop->a, &b = shop->b;
    shop->newProduct(a, "A101", 50, 4000);
    shop->newClient(a, "27111222");
    shop->cycle(a);
    shop->cycle(b);
    const data::Sale sale = shop->sell(a, {{"A101", 1}}, shop->client(a, "27111222"));
    shop->cycle(a);
    shop->cycle(b);
    ASSERT_EQ(shop->client(b, "27111222").balance, 4000);

    a.db->write([&] {
        data::Sale note = sale;
        note.id = store::autoIncrementId;
        note.syncId = newId();
        note.total = -4000;
        note.invoiceLetter = QStringLiteral("NC-X");
        note.appliedVouchersAmount = 2950;
        for (auto& line : note.items) {
            line.syncId = newId();
            line.quantity = -line.quantity.value_or(0);
            line.subtotal = -line.subtotal.value_or(0);
        }
        note.isSynced = false;
        note.lastUpdated = SystemClock::instance().now();
        data::sales(*a.db).put(note);
        data::Client c = *data::clients(*a.db).get(sale.clientId.value());
        c.balance -= 1050;
        c.isSynced = false;
        c.lastUpdated = SystemClock::instance().now();
        data::clients(*a.db).put(c);
    });
    shop->cycle(a);
    shop->cycle(b);
    EXPECT_EQ(shop->client(b, "27111222").balance, 2950);
}

// A product with two colours made on one counter is sold by colour on both,
// edited on the first, and a counter that joins later holds what the others
// hold, colour by colour.
TEST_F(Terminals, VariantsMadeOnOneCounterAreSoldByVariantOnTheOtherAndAgreeEverywhere) {
    std::unique_ptr<Shop> shop = newShop("variantes");
    Terminal &a = shop->a, &b = shop->b;
    data::Product bag;
    bag.barcode = "MOCH";
    bag.name = "Mochila escolar";
    bag.companyId = data::kCompanyId;
    bag.price = 25000;
    bag.hasVariants = true;
    data::ProductVariant red, blue;
    red.name = "Rojo";
    red.sku = "MOCH-R";
    red.attributePairs = QStringList{"Color: Rojo"};
    red.stock = 5;
    blue.name = "Azul";
    blue.sku = "MOCH-A";
    blue.attributePairs = QStringList{"Color: Azul"};
    blue.stock = 3;
    bag.variants = std::vector<data::ProductVariant>{red, blue};
    bag.stock = 8;
    shop->save(a, bag);
    shop->cycle(a);
    shop->cycle(b);

    ASSERT_TRUE(b.product("MOCH"));
    ASSERT_TRUE(b.product("MOCH")->sellsByVariants());
    ASSERT_EQ(b.product("MOCH")->variants->size(), 2u);
    EXPECT_EQ((*b.product("MOCH")->variants)[0].stock, 5);
    EXPECT_EQ((*b.product("MOCH")->variants)[1].stock, 3);
    EXPECT_EQ(b.product("MOCH")->stock, 8);

    const auto allowed = [](const QString&) { return true; };
    const auto ring = [&](Terminal& t, const QString& sku, double quantity) {
        sales::SalesService service(allowed, [] { return std::optional<data::User>(); }, *t.db,
                                  invoicing::ArcaService(),
                                  sales::SalesServiceEnvironment{.clock = nullptr, .notes = &t.notes});
        const data::Product p = *t.product("MOCH");
        sales::SaleRequest request;
        sales::CartLine line;
        line.product = p;
        for (const auto& v : *p.variants)
            if (v.sku == sku) line.variant = v;
        line.quantity = quantity;
        line.unitPrice = p.price;
        request.lines.push_back(line);
        request.paymentMethod = QStringLiteral("Efectivo");
        request.total = p.price * quantity;
        data::Sale sale;
        sale.syncId = newId();
        sale.date = SystemClock::instance().now();
        sale.paymentMethod = request.paymentMethod;
        sale.total = request.total;
        service.commitSale(sale, request);
    };
    // Both counters sell before either hears of the other's sale.
    ring(b, "MOCH-R", 2);
    ring(a, "MOCH-A", 1);
    ring(a, "MOCH-R", 1);
    shop->cycle(b);
    shop->cycle(a);
    shop->cycle(b);

    // A renames a colour and adds one with its own stock.
    data::Product edited = *a.product("MOCH");
    (*edited.variants)[1].name = "Azul marino";
    data::ProductVariant green;
    green.name = "Verde";
    green.sku = "MOCH-V";
    edited.variants->push_back(green);
    edited.isSynced = false;
    edited.lastUpdated = SystemClock::instance().now();
    a.db->write([&] {
        data::products(*a.db).put(edited);
        (*edited.variants)[2].stock = 4;
        edited.stock = edited.effectiveStock();
        inventory::recordStockMovement(*a.db, 4, QStringLiteral("Ajuste"), edited,
                                       {.originSaleSyncId = std::nullopt, .variantSku = QStringLiteral("MOCH-V")});
    });
    shop->cycle(a);
    shop->cycle(b);

    Terminal c{QStringLiteral("WIN-CAJA-C")};
    QDir(dir()).mkpath("variantes/c");
    c.db = data::openDatabase(dir() + "/variantes/c");
    shop->cycle(c);

    const std::vector<std::pair<QString, double>> expected{{"MOCH-R", 2}, {"MOCH-A", 2}, {"MOCH-V", 4}};
    for (Terminal* t : {&a, &b, &c}) {
        SCOPED_TRACE(t->machine.toStdString());
        const std::optional<data::Product> p = t->product("MOCH");
        ASSERT_TRUE(p && p->variants);
        ASSERT_EQ(p->variants->size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ((*p->variants)[i].sku, expected[i].first);
            EXPECT_EQ((*p->variants)[i].stock, expected[i].second) << expected[i].first.toStdString();
        }
        EXPECT_EQ((*p->variants)[1].name, "Azul marino");
        EXPECT_EQ(p->effectiveStock(), 8);
        EXPECT_EQ(p->stock, 8);
        expectLedgerMatchesStock(*t->db);
    }
}

// What the editor stores when the user changes a product's variants.
data::Product editVariants(Terminal& t, const QString& barcode,
                           const std::function<void(catalog::ProductFormState&)>& change) {
    catalog::ProductFormState form = catalog::loadProductForm(*t.product(barcode));
    change(form);
    return inventory::ProductRepository(*t.db, SystemClock::instance(), t.notes)
        .saveProductEdit(catalog::productEditOf(form, SystemClock::instance().now()));
}
void addColour(catalog::ProductFormState& form, const QString& name, const QString& stock,
               const std::optional<QString>& ownSku = std::nullopt) {
    catalog::addManualVariant(form, form.barcode);
    catalog::VariantRow& row = form.variantRows.back();
    row.nameField = name;
    row.stockField = stock;
    if (ownSku) row.skuField = *ownSku;
}
size_t rowNamed(const catalog::ProductFormState& form, const QString& name) {
    for (size_t i = 0; i < form.variantRows.size(); ++i)
        if (form.variantRows[i].nameField == name) return i;
    ADD_FAILURE() << "no row " << name.toStdString();
    return 0;
}

// A cart line of the colour named, as the counter holds it.
sales::CartLine colourLine(const Terminal& t, const QString& barcode, const QString& colour, double quantity) {
    sales::CartLine line;
    line.product = *t.product(barcode);
    for (const auto& v : *line.product.variants)
        if (v.name == colour) line.variant = v;
    EXPECT_TRUE(line.variant) << colour.toStdString();
    line.quantity = quantity;
    line.unitPrice = line.product.price;
    return line;
}
// COBRAR on that counter; the refusal's text, or empty when sold.
QString charge(Terminal& t, const sales::CartLine& line) {
    sales::SalesService service([](const QString&) { return true; }, [] { return std::optional<data::User>(); },
                                *t.db, invoicing::ArcaService(),
                                sales::SalesServiceEnvironment{.clock = nullptr, .notes = &t.notes});
    sales::SaleRequest request;
    request.lines.push_back(line);
    request.paymentMethod = QStringLiteral("Efectivo");
    request.total = line.unitPrice * line.quantity;
    data::Sale sale;
    sale.syncId = newId();
    sale.date = SystemClock::instance().now();
    sale.paymentMethod = request.paymentMethod;
    sale.total = request.total;
    sales::SaleSums sums;
    data::SaleItem item = sales::toSaleLine(line, Money::fromAmount(request.total), sums, sale.date);
    if (!item.syncId) item.syncId = newId();
    sale.items = {item};
    try {
        service.commitSale(sale, request);
    } catch (const AppError& e) {
        return e.message();
    }
    return QString();
}

struct Colour {
    QString name, stock;
    std::optional<QString> sku;
};
// "Mochila escolar" (MOCH) made in the editor of `t` with these colours.
void newBag(Shop& shop, Terminal& t, const std::vector<Colour>& colours) {
    catalog::ProductFormState form = catalog::loadProductForm(std::nullopt);
    form.name = "Mochila escolar";
    form.barcode = "MOCH";
    form.price = "100";
    form.hasVariants = true;
    for (const Colour& c : colours) addColour(form, c.name, c.stock, c.sku);
    data::Product bag = catalog::buildProductRecord(form, SystemClock::instance().now());
    shop.save(t, bag);
}

// Both counters hold the same variants, by identity, with the same SKU,
// name and stock; each product's stock is its variants' sum and its ledger.
void expectColoursAgree(Shop& shop, const QString& barcode, const std::map<QString, double>& byName) {
    std::map<QString, std::pair<QString, double>> seen;  // identity: SKU, stock
    for (Terminal* t : {&shop.a, &shop.b}) {
        SCOPED_TRACE(t->machine.toStdString());
        const std::optional<data::Product> p = t->product(barcode);
        ASSERT_TRUE(p && p->variants);
        std::map<QString, double> stocks;
        for (const auto& v : *p->variants) {
            stocks[v.name] = v.stock;
            const QString id = data::variantIdentity(v);
            if (t == &shop.a) seen[id] = {v.sku, v.stock};
            else EXPECT_EQ(seen[id], std::make_pair(v.sku, v.stock)) << v.name.toStdString();
        }
        EXPECT_EQ(stocks, byName);
        EXPECT_EQ(p->stock, p->effectiveStock());
        expectLedgerMatchesStock(*t->db);
    }
}

TEST_F(Terminals, ColoursAddedRetypedAndRemovedOnTwoCountersStayWholeWithTheirStock) {
    std::unique_ptr<Shop> shop = newShop("colores");
    Terminal &a = shop->a, &b = shop->b;
    newBag(*shop, a, {{"Rojo", "5", QStringLiteral("MOCH-R")}, {"Azul", "3", QStringLiteral("MOCH-A")}});
    shop->cycle(a);
    shop->cycle(b);
    expectColoursAgree(*shop, "MOCH", {{"Rojo", 5}, {"Azul", 3}});

    // Both add colours before hearing of each other: with the SKU the
    // editor proposes for the third row, and with one of their own.
    editVariants(a, "MOCH", [](auto& f) {
        addColour(f, "Verde", "3");
        addColour(f, "Amarillo", "2", QStringLiteral("MOCH-AM"));
    });
    editVariants(b, "MOCH", [](auto& f) {
        addColour(f, "Negro", "5");
        addColour(f, "Blanco", "1", QStringLiteral("MOCH-BL"));
    });
    // The second to hear of the other sends the whole set back at its next cycle.
    shop->cycle(a);
    shop->cycle(b);
    shop->cycle(a);
    EXPECT_FALSE(a.product("MOCH")->isSynced);
    shop->cycle(a);
    shop->cycle(b);
    const std::map<QString, double> added{{"Rojo", 5}, {"Azul", 3}, {"Verde", 3},
                                          {"Amarillo", 2}, {"Negro", 5}, {"Blanco", 1}};
    expectColoursAgree(*shop, "MOCH", added);

    // A retypes Rojo's SKU while B sells two Rojo under the old one.
    const sales::CartLine twoRed = colourLine(b, "MOCH", "Rojo", 2);
    editVariants(a, "MOCH", [](auto& f) { f.variantRows[rowNamed(f, "Rojo")].skuField = "MOCH-ROJO"; });
    EXPECT_EQ(charge(b, twoRed), QString());
    shop->cycle(b);
    shop->cycle(a);
    shop->cycle(b);
    std::map<QString, double> now = added;
    now["Rojo"] = 3;
    expectColoursAgree(*shop, "MOCH", now);
    EXPECT_EQ(*data::findVariant(*b.product("MOCH"), std::nullopt, QStringLiteral("MOCH-ROJO"))->syncId,
              *data::findVariant(*a.product("MOCH"), std::nullopt, QStringLiteral("MOCH-ROJO"))->syncId);
    EXPECT_EQ(charge(a, colourLine(a, "MOCH", "Rojo", 1)), QString());
    shop->cycle(a);
    shop->cycle(b);
    now["Rojo"] = 2;
    expectColoursAgree(*shop, "MOCH", now);

    // B goes back to a copy of itself while it sells a Verde, then finds
    // its own work again in the cloud.
    shop->fake.pullEchoOwnRows();
    const QString path = b.db->path();
    b.db->backupTo(dir() + "/colores-b.bkdb");
    EXPECT_EQ(charge(b, colourLine(b, "MOCH", "Verde", 1)), QString());
    shop->cycle(b);
    b.db.reset();
    for (const QString& f : {path, path + "-wal", path + "-shm"}) QFile::remove(f);
    ASSERT_TRUE(QFile::copy(dir() + "/colores-b.bkdb", path));
    b.db = data::openDatabase(QFileInfo(path).absolutePath());
    shop->cycle(b);
    shop->cycle(a);
    now["Verde"] = 2;
    expectColoursAgree(*shop, "MOCH", now);

    // A removes Azul while B holds it in a cart: after B's pull COBRAR
    // refuses that line and stores nothing.
    const sales::CartLine blue = colourLine(b, "MOCH", "Azul", 1);
    editVariants(a, "MOCH", [](auto& f) {
        f.variantRows.erase(f.variantRows.begin() + ptrdiff_t(rowNamed(f, "Azul")));
    });
    shop->cycle(a);
    shop->cycle(b);
    const size_t sales = data::sales(*b.db).count();
    EXPECT_EQ(charge(b, blue), sales::variantGoneText("Mochila escolar", "Azul"));
    EXPECT_EQ(data::sales(*b.db).count(), sales);
    now.erase("Azul");
    shop->cycle(b);
    shop->cycle(a);
    expectColoursAgree(*shop, "MOCH", now);
}

// A removes Azul while B sells one: the unit B sold is nowhere, and both
// ledgers say so; a later sale of another colour keeps them agreeing.
TEST_F(Terminals, AColourRemovedOnOneCounterWhileTheOtherSellsItKeepsStockAndLedgerTogether) {
    std::unique_ptr<Shop> shop = newShop("quitado");
    Terminal &a = shop->a, &b = shop->b;
    newBag(*shop, a, {{"Rojo", "5", QStringLiteral("MOCH-R")}, {"Azul", "4", QStringLiteral("MOCH-A")}});
    shop->cycle(a);
    shop->cycle(b);
    expectColoursAgree(*shop, "MOCH", {{"Rojo", 5}, {"Azul", 4}});

    editVariants(a, "MOCH", [](auto& f) {
        f.variantRows.erase(f.variantRows.begin() + ptrdiff_t(rowNamed(f, "Azul")));
    });
    EXPECT_EQ(charge(b, colourLine(b, "MOCH", "Azul", 1)), QString());
    for (int round = 0; round < 3; ++round) {
        shop->cycle(a);
        shop->cycle(b);
    }
    expectColoursAgree(*shop, "MOCH", {{"Rojo", 5}});

    EXPECT_EQ(charge(a, colourLine(a, "MOCH", "Rojo", 1)), QString());
    EXPECT_EQ(charge(b, colourLine(b, "MOCH", "Rojo", 1)), QString());
    shop->cycle(a);
    shop->cycle(b);
    shop->cycle(a);
    expectColoursAgree(*shop, "MOCH", {{"Rojo", 3}});
    for (Terminal* t : {&a, &b}) EXPECT_EQ(t->product("MOCH")->stock, 3);
}

// Colours sold on both counters rank apart with their true units on each,
// the lines pulled from the other counter included.
TEST_F(Terminals, TheRankingCountsEachColourWithItsUnitsOnBothCounters) {
    std::unique_ptr<Shop> shop = newShop("ranking");
    Terminal &a = shop->a, &b = shop->b;
    newBag(*shop, a, {{"Rojo", "5", std::nullopt}, {"Azul", "5", std::nullopt}});
    shop->cycle(a);
    shop->cycle(b);
    EXPECT_EQ(charge(a, colourLine(a, "MOCH", "Azul", 2)), QString());
    EXPECT_EQ(charge(a, colourLine(a, "MOCH", "Rojo", 1)), QString());
    EXPECT_EQ(charge(b, colourLine(b, "MOCH", "Rojo", 1)), QString());
    shop->cycle(a);
    shop->cycle(b);
    shop->cycle(a);
    for (Terminal* t : {&a, &b}) {
        SCOPED_TRACE(t->machine.toStdString());
        const reports::ReportAnalytics figures =
            reports::computeAnalytics(*t->db, reports::ReportPeriod::quick(reports::AnalyticsPeriod::today), std::nullopt);
        std::map<QString, double> units;
        for (const reports::ProductRankingRow& r : figures.productRanking) units[r.name] += r.qty;
        EXPECT_EQ(units, (std::map<QString, double>{{"Mochila escolar (Azul)", 2}, {"Mochila escolar (Rojo)", 2}}));
    }
}

TEST_F(Terminals, APriceChangeSurvivesASaleMadeElsewhereBeforeThePull) {
    std::unique_ptr<Shop> shop = newShop("precio");
    Terminal &a = shop->a, &b = shop->b;
    shop->newProduct(a, "779", 10, 100);
    shop->cycle(a);
    shop->cycle(b);

    data::Product onA = *a.product("779");
    onA.price = 888;
    shop->save(a, onA);
    shop->sell(b, {{"779", 1}});
    shop->cycle(b);
    shop->cycle(a);
    shop->cycle(b);
    for (Terminal* t : {&a, &b}) {
        SCOPED_TRACE(t->machine.toStdString());
        EXPECT_EQ(t->product("779")->price, 888);
        EXPECT_EQ(t->product("779")->stock, 9);
    }

    // A later catalogue edit on B still wins everywhere.
    data::Product onB = *b.product("779");
    onB.name = "Yerba 1 kg";
    shop->save(b, onB);
    shop->cycle(b);
    shop->cycle(a);
    EXPECT_EQ(a.product("779")->name, "Yerba 1 kg");
    EXPECT_EQ(a.product("779")->price, 888);
}

// Two counters ring at the same moment: each ticket names its counter and its
// own sequence, and after the sync each sale prints the same number on both.
TEST_F(Terminals, SalesRungAtOnceOnTwoCountersKeepTheirOwnNumbersEverywhere) {
    std::unique_ptr<Shop> shop = newShop("numeros");
    Terminal &a = shop->a, &b = shop->b;
    shop->newProduct(a, "779", 50, 100);
    shop->cycle(a);
    shop->cycle(b);

    const auto serviceOf = [&](Terminal& t, int counter) {
        auto service = test::salesService(*t.db, {.environment = {.notes = &t.notes}});
        service->setTerminal([&t, counter] { return sync::TerminalIdentity{t.machine, counter}; });
        return service;
    };
    const auto ring = [&](Terminal& t, sales::SalesService& service) {
        sales::SaleRequest request;
        sales::CartLine line;
        line.product = *t.product("779");
        line.quantity = 1;
        line.unitPrice = 100;
        request.lines.push_back(line);
        request.paymentMethod = QStringLiteral("Efectivo");
        request.total = 100;
        data::Sale sale;
        sale.syncId = newId();
        sale.date = SystemClock::instance().now();
        sale.paymentMethod = request.paymentMethod;
        sale.total = 100;
        service.commitSale(sale, request);
        return sale;
    };
    const auto onA = serviceOf(a, 1);
    const auto onB = serviceOf(b, 2);
    const data::Sale first = ring(a, *onA);
    const data::Sale second = ring(b, *onB);
    const data::Sale third = ring(a, *onA);
    EXPECT_EQ(data::receiptNumberText(first), QStringLiteral("Caja 1 · N° 000001"));
    EXPECT_EQ(data::receiptNumberText(second), QStringLiteral("Caja 2 · N° 000001"));
    EXPECT_EQ(data::receiptNumberText(third), QStringLiteral("Caja 1 · N° 000002"));
    EXPECT_EQ(first.terminalId, a.machine);
    EXPECT_EQ(second.terminalId, b.machine);

    shop->cycle(a);
    shop->cycle(b);
    shop->cycle(a);
    for (const data::Sale* sale : {&first, &second, &third})
        for (Terminal* t : {&a, &b}) {
            const auto held = data::saleWithSyncId(data::sales(*t->db).query(), *sale->syncId).findFirst();
            ASSERT_TRUE(held) << t->machine.toStdString();
            EXPECT_EQ(data::receiptNumberText(*held), data::receiptNumberText(*sale)) << t->machine.toStdString();
            EXPECT_EQ(held->terminalId, sale->terminalId);
        }
    // B's next sale follows its own sequence, not the shop's count of sales.
    EXPECT_EQ(data::receiptNumberText(ring(b, *onB)), QStringLiteral("Caja 2 · N° 000002"));
    // A sale from before receipt numbers prints its id as it always did.
    data::Sale old;
    old.id = 21;
    EXPECT_EQ(data::receiptNumberText(old), QStringLiteral("#21"));
    EXPECT_EQ(data::receiptNumberLine(old), QStringLiteral("Nº #21"));
}

}  // namespace

// A return at the counter takes an on-account sale's goods off the debt on
// the terminal that made it, and the others take off as much, to the cent:
// also when the client had paid part (the return then credited only the
// balance and gave the rest as a voucher) and after an annulment of the
// rest; a terminal joining later works out the same debt.
TEST_F(Terminals, AReturnAndAnAnnulmentOnAnAccountSaleLowerTheDebtAlikeEverywhere) {
    std::unique_ptr<Shop> shop = newShop("devoluciones");
    Terminal &a = shop->a, &b = shop->b;
    shop->newProduct(a, "M1", 50, 1000);
    shop->newClient(a, "27111222");  // never paid
    shop->newClient(a, "27333444");  // paid part of the sale
    shop->cycle(a);
    shop->cycle(b);
    const data::Sale unpaid = shop->sell(a, {{"M1", 3}}, shop->client(a, "27111222"));
    const data::Sale paid = shop->sell(a, {{"M1", 2}}, shop->client(a, "27333444"));
    a.db->write([&] {
        data::applyAccountPayment(*a.db, shop->client(a, "27333444").id, 1500, SystemClock::instance().now(),
                                  std::nullopt, std::nullopt);
    });
    shop->cycle(a);
    shop->cycle(b);
    ASSERT_EQ(shop->client(b, "27111222").balance, 3000);
    ASSERT_EQ(shop->client(b, "27333444").balance, 500);

    const auto allowed = [](const QString&) { return true; };
    sales::ExchangeService exchanges(allowed, *a.db, {.clock = nullptr, .notes = &a.notes, .newVoucherCode = {}});
    auto sales = test::salesService(*a.db, {.environment = {.notes = &a.notes}});
    const auto balances = [&](Terminal& t) {
        return std::make_pair(shop->client(t, "27111222").balance, shop->client(t, "27333444").balance);
    };

    EXPECT_EQ(exchanges.processReturn(unpaid.id, {1}).accountCredit, Money::fromCents(100000));
    const sales::ReturnResult partly = exchanges.processReturn(paid.id, {1});
    EXPECT_EQ(partly.accountCredit, Money::fromCents(50000));
    ASSERT_TRUE(partly.voucher);
    EXPECT_DOUBLE_EQ(partly.voucher->amount, 500);
    shop->cycle(a);
    shop->cycle(b);
    EXPECT_EQ(balances(a), std::make_pair(2000.0, 0.0));
    EXPECT_EQ(balances(b), balances(a));

    // The annulments credit the account with what each sale still owes, as
    // far as the balance holds it; the rest goes back as a voucher.
    await(sales->cancelSale(unpaid.id));
    await(sales->cancelSale(paid.id));
    shop->cycle(a);
    shop->cycle(b);
    EXPECT_EQ(balances(a), std::make_pair(0.0, 0.0));
    EXPECT_EQ(balances(b), balances(a));
    const data::Sale there = *data::saleWithSyncId(data::sales(*b.db).query(), *unpaid.syncId).findFirst();
    ASSERT_EQ(there.items.size(), 1u);
    EXPECT_EQ(there.items[0].returnedQuantity, 3);
    EXPECT_EQ(there.items[0].cancelledQuantity, 2);

    Terminal c(QStringLiteral("WIN-CAJA-C"));
    c.db = data::openDatabase(dir() + "/devoluciones/c");
    shop->cycle(c);
    EXPECT_EQ(balances(c), balances(a));
}

// A supplier's CUIT travels with it. A row of a counter that sends no number
// leaves the CUIT empty (and, the empty one taken, a code of its own, never
// the sync id); a supplier an earlier pull stored with its sync id as the
// CUIT takes its number from the next row that brings it, an old row too.
TEST_F(Terminals, ASupplierKeepsItsCuitOnTheOtherCounter) {
    auto shop = newShop("cuit");
    Terminal& a = shop->a;
    Terminal& b = shop->b;
    const auto supplier = [](Terminal& t, const QString& syncId) {
        return data::supplierWithSyncId(data::suppliers(*t.db).query(), syncId).findFirst();
    };
    data::Supplier sur;
    sur.name = "Distribuidora Sur";
    sur.documentNumber = "30-71234567-9";
    sur.phone = "11 4567-8901";
    sur.syncId = newId();
    a.db->write([&] { data::suppliers(*a.db).put(sur); });
    shop->cycle(a);
    shop->cycle(b);
    ASSERT_TRUE(supplier(b, *sur.syncId));
    EXPECT_EQ(supplier(b, *sur.syncId)->documentNumber, "30-71234567-9");
    EXPECT_EQ(supplier(b, *sur.syncId)->phone, "11 4567-8901");

    // Rows of a counter not yet upgraded: no document number.
    const auto oldRow = [](const QString& id, const QString& name) {
        return QJsonObject{{"local_id", id}, {"name", name}, {"contact_info", QJsonValue()}, {"is_deleted", 0},
                           {"updated_at", "2026-03-03T09:05:00.000"}};
    };
    const QString first = newId(), second = newId();
    shop->fake.queuePullRows("suppliers", QJsonArray{oldRow(first, "Mayorista Norte"), oldRow(second, "Aceitera")});
    shop->cycle(b);
    ASSERT_TRUE(supplier(b, first) && supplier(b, second));
    EXPECT_EQ(supplier(b, first)->documentNumber, "");
    EXPECT_TRUE(supplier(b, second)->documentNumber.startsWith("PROV-")) << supplier(b, second)->documentNumber.toStdString();

    // Stored by an earlier pull with its sync id as the CUIT, and pushed
    // back from there: the id never travels as a number.
    data::Supplier pulled;
    pulled.name = "Lácteos del Oeste";
    pulled.syncId = newId();
    pulled.documentNumber = *pulled.syncId;
    pulled.isSynced = true;
    pulled.lastUpdated = Instant::fromLocal(2026, 3, 3, 9, 5);
    b.db->write([&] { data::suppliers(*b.db).put(pulled); });
    QJsonObject withNumber = oldRow(*pulled.syncId, pulled.name);
    withNumber.insert("document_number", " 20-12345678-6 ");
    shop->fake.queuePullRows("suppliers", QJsonArray{withNumber});  // as old as the stored copy
    shop->cycle(b);
    EXPECT_EQ(supplier(b, *pulled.syncId)->documentNumber, "20-12345678-6");
    b.db->write([&] {
        data::Supplier again = *supplier(b, first);
        again.isSynced = false;
        again.documentNumber = *again.syncId;
        data::suppliers(*b.db).put(again);
    });
    shop->cycle(b);
    ASSERT_TRUE(shop->fake.row(kKey, "suppliers", first));
    EXPECT_TRUE(shop->fake.row(kKey, "suppliers", first)->row.value("document_number").isNull());
}

// A pulled supplier's number longer than any the rows carry is no number:
// cut, it would be taken for another supplier's that starts alike, or keep
// blanks at its end. One within the bound is trimmed.
TEST_F(Terminals, APulledSupplierNumberBeyondItsBoundIsNoneAndOneWithinIsTrimmed) {
    auto shop = newShop("cuit-largo");
    Terminal& b = shop->b;
    const QString longNumber = "30-71234567-9/" + QString(50, '7');
    ASSERT_EQ(longNumber.size(), 64);
    data::Supplier held;
    held.name = "Distribuidora Sur";
    held.documentNumber = longNumber;
    held.syncId = newId();
    b.db->write([&] { data::suppliers(*b.db).put(held); });
    const auto row = [](const QString& id, const QString& name, const QString& number) {
        return QJsonObject{{"local_id", id},          {"name", name},    {"contact_info", QJsonValue()},
                           {"document_number", number}, {"is_deleted", 0}, {"updated_at", "2026-03-03T09:05:00.000"}};
    };
    const QString alike = newId(), blanks = newId(), padded = newId();
    shop->fake.queuePullRows(
        "suppliers", QJsonArray{row(alike, "Mayorista Norte", longNumber + "1"),
                                row(blanks, "Aceitera", "20-12345678-6" + QString(60, ' ') + "Z"),
                                row(padded, "Lácteos", "  27-11111111-3  ")});
    shop->cycle(b);
    const auto supplier = [&](const QString& syncId) {
        return data::supplierWithSyncId(data::suppliers(*b.db).query(), syncId).findFirst();
    };
    EXPECT_EQ(data::suppliers(*b.db).count(), 4u);
    EXPECT_EQ(supplier(*held.syncId)->name, "Distribuidora Sur");
    EXPECT_EQ(supplier(*held.syncId)->documentNumber, longNumber);
    for (const QString& id : {alike, blanks}) {
        ASSERT_TRUE(supplier(id));
        EXPECT_FALSE(supplier(id)->documentNumber.startsWith("20-12345678-6"));
        EXPECT_NE(supplier(id)->documentNumber, longNumber);
    }
    ASSERT_TRUE(supplier(padded));
    EXPECT_EQ(supplier(padded)->documentNumber, "27-11111111-3");
}
