// The sale screen on its own over a real store: layouts, scanning variant
// SKUs, the variant dialog and the price lists.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QToolButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <QLabel>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/screen_guides.h"
#include "app/ui/controls.h"
#include "app/ui/snack_bar.h"
#include "cash/cash_register_service.h"
#include "cash/ui/cash_register_screen.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "platform/state/providers.h"
#include "pos/cart.h"
#include "pos/ui/sale_screen.h"
#include "support/log_in.h"
#include "support/hostile_text.h"
#include "support/temp_dir.h"
#include "support/snacks.h"

using namespace bk;

namespace {

class SaleScreenTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        prefs::Preferences::setInstancePath(file("prefs.ini"));
        data::DatabaseService::instance().setForTesting(data::openDatabase(dir()));
    }
    void TearDown() override {
        screen.reset();
        QTest::qWait(1);
        data::DatabaseService::instance().setForTesting(nullptr);
    }
    data::Product put(data::Product p) {
        p.companyId = "VERAVER_I";
        p.syncId = newId();
        data::database().write([&] { data::products(data::database()).put(p); });
        return p;
    }
    void logIn(const QString& role) { test::logInAs(scope, role); }
    void open(QSize size) {
        screen = std::make_unique<pos::ui::PosScreen>(scope);
        screen->resize(size);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->index().products().empty(); }, 5000));
    }
    void scan(const QString& code) {
        auto* search = screen->findChild<QLineEdit*>("posSearch");
        QTest::keyClicks(search, code);
        QTest::keyClick(search, Qt::Key_Return);
    }

    state::AppScope scope;
    std::unique_ptr<pos::ui::PosScreen> screen;
};

TEST_F(SaleScreenTest, VariantsPriceListsAndLayouts) {
    data::Product shirt;
    shirt.name = "Remera";
    shirt.barcode = "REM-000";
    shirt.price = 5000;
    shirt.hasVariants = true;
    shirt.variants = std::vector<data::ProductVariant>(2);
    (*shirt.variants)[0].name = "Talle S";
    (*shirt.variants)[0].sku = "REM-S";
    (*shirt.variants)[1].name = "Talle M";
    (*shirt.variants)[1].sku = "REM-M";
    (*shirt.variants)[1].stock = 2;
    data::PriceTier wholesale, distributor;
    wholesale.name = " Mayorista ";
    wholesale.price = 4000;
    distributor.name = "Distribuidor";
    distributor.price = 3500;
    shirt.customPrices = std::vector<data::PriceTier>{wholesale, distributor};
    shirt = put(shirt);
    ASSERT_NO_FATAL_FAILURE(open(QSize(1000, 600)));
    EXPECT_TRUE(screen->isWide());
    EXPECT_NE(screen->findChild<app::ui::ScreenGuideButton*>(), nullptr);  // the tour on request

    auto* lists = screen->findChild<QComboBox*>("posPriceList");
    QStringList names;
    for (int i = 0; i < lists->count(); ++i) names << lists->itemText(i);
    EXPECT_EQ(names, (QStringList{"Minorista", "Distribuidor", "Mayorista"}));

    // A variant SKU adds that variant without asking.
    scan("rem-m");
    auto& cart = scope.get<pos::CartProvider>();
    ASSERT_EQ(cart.lines().size(), 1u);
    EXPECT_EQ(cart.lines()[0].variantSku().value_or(""), "REM-M");

    // The product's own barcode asks for the variant.
    scan("REM-000");
    QPushButton* card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (card = screen->findChild<QPushButton*>("variantCard_0")) != nullptr; }, 5000));
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart.lines().size() == 2; }, 5000));
    EXPECT_EQ(cart.lines()[1].variantSku().value_or(""), "REM-S");

    // Typing one letter lists every match, variant names included.
    QTest::keyClicks(screen->findChild<QLineEdit*>("posSearch"), "talle m");
    EXPECT_EQ(screen->index().search("talle m").size(), 1u);

    screen->resize(1000, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isWide(); }, 2000));
    EXPECT_TRUE(screen->findChild<QTabWidget*>("posTabs")->isVisible());
    auto* tabs = screen->findChild<QTabWidget*>("posTabs");
    EXPECT_EQ(tabs->tabText(1), "Ticket / Cobrar");
    EXPECT_EQ(tabs->tabBar()->tabData(1).toInt(), 2);  // the badge on the cart icon
    // The tab strip spans the screen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabs->tabBar()->width() == tabs->width(); }, 2000))
        << tabs->tabBar()->width() << " of " << tabs->width();
}

}  // namespace

// Two variants of a product whose name does not fit the cart line: each line
// still shows its variant whole, the product's name gives way.
TEST_F(SaleScreenTest, CartLinesShowTheirVariantWhenTheNameIsCut) {
    data::Product soda;
    soda.name = "Gaseosa Coca-Cola 1,5L Botella Retornable Edición Especial de Verano";
    soda.barcode = "COCA-000";
    soda.price = 2500;
    soda.hasVariants = true;
    soda.variants = std::vector<data::ProductVariant>(2);
    (*soda.variants)[0].name = "Original";
    (*soda.variants)[0].sku = "COCA-OR";
    (*soda.variants)[0].stock = 11;
    (*soda.variants)[1].name = "Zero";
    (*soda.variants)[1].sku = "COCA-ZE";
    (*soda.variants)[1].stock = 8;
    put(soda);
    ASSERT_NO_FATAL_FAILURE(open(QSize(1366, 768)));
    scan("COCA-OR");
    scan("COCA-ZE");
    ASSERT_EQ(scope.get<pos::CartProvider>().lines().size(), 2u);
    QStringList shown;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shown.clear();
        for (auto* v : screen->findChildren<app::ui::ElidedLabel*>("lineVariant"))
            if (v->isVisible()) shown << v->text();
        shown.sort();
        return shown.size() == 2;
    }, 5000));
    EXPECT_EQ(shown, (QStringList{"(Original)", "(Zero)"}));
    for (auto* title : screen->findChildren<app::ui::ElidedLabel*>("lineTitle")) {
        EXPECT_EQ(title->fullText(), soda.name);
        EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    }
}

TEST_F(SaleScreenTest, LineEditorsChangeQuantityAndPriceAndRefuseBadInput) {
    data::Product cheese;
    cheese.name = "Queso";
    cheese.barcode = "QUE-1";
    cheese.price = 8900;
    cheese.unitOfMeasure = "Kg";
    put(cheese);
    ASSERT_NO_FATAL_FAILURE(open(QSize(1200, 700)));
    scan("QUE-1");
    auto& cart = scope.get<pos::CartProvider>();
    ASSERT_EQ(cart.lines().size(), 1u);

    auto edit = [&](const char* name, const QString& text) {
        auto* button = screen->findChild<QToolButton*>(name);
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return (dialog = screen->findChild<QDialog*>(QString(name) + "Dialog")) != nullptr;
        }, 2000));
        auto* field = dialog->findChild<QLineEdit*>(QString(name) + "Field");
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QString(name) + "Save"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChild<QDialog*>(QString(name) + "Dialog") == nullptr; }, 2000));
    };
    ASSERT_NO_FATAL_FAILURE(edit("lineQuantity", "1,75"));
    EXPECT_DOUBLE_EQ(cart.lines()[0].quantity, 1.75);
    ASSERT_NO_FATAL_FAILURE(edit("lineQuantity", "0"));  // not a quantity: unchanged
    EXPECT_DOUBLE_EQ(cart.lines()[0].quantity, 1.75);
    ASSERT_NO_FATAL_FAILURE(edit("linePrice", "9500"));
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 9500);
    ASSERT_NO_FATAL_FAILURE(edit("linePrice", "8.900"));  // thousands, as a shop types them
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 8900);
    ASSERT_NO_FATAL_FAILURE(edit("lineQuantity", "1.500"));  // a quantity: one and a half
    EXPECT_DOUBLE_EQ(cart.lines()[0].quantity, 1.5);
    // Below the list price is a manual discount: a cashier without
    // "pos.discount" is told so and the price stays.
    logIn("CAJERO");
    ASSERT_NO_FATAL_FAILURE(edit("linePrice", "1.234,50"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChild<QDialog*>("bkPermissionDialog") != nullptr; }, 2000));
    delete screen->findChild<QDialog*>("bkPermissionDialog");
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 8900);
    logIn("VENDEDOR");
    ASSERT_NO_FATAL_FAILURE(edit("linePrice", "1.234,50"));
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 1234.5);

    // Letters are no price: refused by the field's name, the dialog stays and
    // the old price with it.
    QTest::mouseClick(screen->findChild<QToolButton*>("linePrice"), Qt::LeftButton);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = screen->findChild<QDialog*>("linePriceDialog")) != nullptr; }, 2000));
    auto* field = dialog->findChild<QLineEdit*>("linePriceField");
    field->selectAll();
    QTest::keyClicks(field, "abc");
    QTest::mouseClick(dialog->findChild<QPushButton*>("linePriceSave"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::lastSnack().contains("\"Nuevo Precio\""); }, 30'000))
        << test::lastSnack().toStdString();
    EXPECT_EQ(screen->findChild<QDialog*>("linePriceDialog"), dialog);
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 1234.5);
    dialog->reject();
}

// "Gestión de Caja" of the drawer panel covers the sale with the cash screen;
// its back arrow returns to the same sale, cart and all.
TEST_F(SaleScreenTest, CashManagementOpensOverTheSaleAndGoesBack) {
    data::Product soap;
    soap.name = "Jabón";
    soap.barcode = "JAB-1";
    soap.price = 900;
    put(soap);
    ASSERT_NO_FATAL_FAILURE(open(QSize(1000, 600)));
    scan("JAB-1");
    auto& cart = scope.get<pos::CartProvider>();
    ASSERT_EQ(cart.lines().size(), 1u);
    auto& cash = scope.get<cash::CashProviders>();
    cash.currentCashRegister.service()->openShift("Ana", 100);

    auto* chip = screen->findChild<QPushButton*>("cashDrawerChip");
    ASSERT_TRUE(QTest::qWaitFor([&] { return chip->isVisible() && chip->text().startsWith("Gaveta"); }, 5000));
    QTest::mouseClick(chip, Qt::LeftButton);
    QPushButton* manage = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (manage = screen->findChild<QPushButton*>("drawerManage")) && manage->isVisible(); }, 5000));
    QTest::mouseClick(manage, Qt::LeftButton);
    cash::ui::CashRegisterScreen* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = screen->findChild<cash::ui::CashRegisterScreen*>()) && page->isVisible(); }, 5000));
    EXPECT_EQ(page->geometry(), screen->rect());
    screen->resize(1100, 650);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->geometry() == screen->rect(); }, 2000));

    QTest::mouseClick(page->findChild<QToolButton*>("cashBack"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChild<cash::ui::CashRegisterScreen*>() == nullptr; }, 5000));
    EXPECT_EQ(cart.lines().size(), 1u);
    EXPECT_TRUE(screen->isVisible());
}

// A code scanned before the catalogue's first read has come back is added
// once it has, not dropped; the ring shows meanwhile.
TEST_F(SaleScreenTest, ACodeScannedWhileTheCatalogueLoadsIsAddedOnceItIsIn) {
    data::Product yerba;
    yerba.name = "Yerba";
    yerba.barcode = "779000";
    yerba.price = 2500;
    yerba.stock = 10;
    put(yerba);
    screen = std::make_unique<pos::ui::PosScreen>(scope);
    screen->show();
    auto& cart = scope.get<pos::CartProvider>();
    if (screen->index().products().empty()) {
        EXPECT_TRUE(screen->findChild<QWidget*>("posCatalogLoading")->isVisible());
        scan("779000");
        EXPECT_TRUE(cart.lines().empty());
    } else {
        scan("779000");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart.lines().size() == 1; }, 5000));
    EXPECT_EQ(cart.lines()[0].product.name, "Yerba");
    EXPECT_FALSE(screen->findChild<QWidget*>("posCatalogLoading")->isVisible());
}

// A catalogue too big to index at once is indexed on the worker that reads
// it; a sale's stock is taken in place, and a later read (a product added
// elsewhere) is indexed again, with every search answering from the new one.
TEST_F(SaleScreenTest, ABigCatalogueIsIndexedOnEveryReadAndFollowsPatches) {
    std::vector<data::Product> many(2500);
    for (int i = 0; i < int(many.size()); ++i) {
        many[size_t(i)].name = QStringLiteral("Artículo %1").arg(i);
        many[size_t(i)].barcode = QStringLiteral("880%1").arg(i, 5, 10, QLatin1Char('0'));
        many[size_t(i)].price = 100 + i;
        many[size_t(i)].stock = 5;
        many[size_t(i)].companyId = "VERAVER_I";
        many[size_t(i)].syncId = newId();
    }
    data::database().write([&] { data::products(data::database()).putAll(many); });
    screen = std::make_unique<pos::ui::PosScreen>(scope);
    screen->show();
    auto& products = scope.get<inventory::ProductProviders>().products;
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->index().products().size() == 2500; }, 10000));
    EXPECT_FALSE(screen->findChild<QWidget*>("posCatalogLoading")->isVisible());
    const auto hit = screen->index().scan(QStringLiteral("88000042"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(screen->index().products()[size_t(hit->product)].name, QStringLiteral("Artículo 42"));

    // A sale's stock patched in place.
    const int64_t id = many[42].id;
    products.patch([&](std::vector<data::Product>& list) {
        for (auto& p : list)
            if (p.id == id) p.stock = 2;
    }, {id});
    EXPECT_EQ(screen->index().products()[size_t(hit->product)].stock, 2);

    // A fresh read with one product more.
    data::Product added = put([] {
        data::Product p;
        p.name = QStringLiteral("Mate de calabaza");
        p.barcode = QStringLiteral("990001");
        p.price = 9000;
        return p;
    }());
    products.invalidate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->index().products().size() == 2501; }, 10000));
    EXPECT_TRUE(screen->index().scan(QStringLiteral("990001")));
    EXPECT_EQ(screen->index().search(QStringLiteral("calabaza")).size(), 1u);
}

// A product name from a web store or a CSV, with markup in it: the cart line,
// its tooltip and the price editor's title show it as typed.
TEST_F(SaleScreenTest, AProductNameWithMarkupShowsAsTyped) {
    test::HostileText hostile;
    data::Product p;
    p.name = hostile.name("Queso");
    p.barcode = "QUE-1";
    p.price = 8900;
    put(p);
    ASSERT_NO_FATAL_FAILURE(open(QSize(1200, 700)));
    scan("QUE-1");
    ASSERT_EQ(scope.get<pos::CartProvider>().lines().size(), 1u);
    test::everyShownAsPlainText(hostile);

    QTest::mouseClick(screen->findChild<QToolButton*>("linePrice"), Qt::LeftButton);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = screen->findChild<QDialog*>("linePriceDialog")) != nullptr; }, 2000));
    test::everyShownAsPlainText(hostile);
    dialog->reject();
}
