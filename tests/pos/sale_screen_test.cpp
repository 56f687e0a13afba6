// The sale screen on its own over a real store: layouts, scanning variant
// SKUs, the variant dialog and the price lists.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QToolButton>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <map>
#include <tuple>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "data/promotion.h"
#include "app/business_profile_repository.h"
#include "app/permissions.h"
#include "app/ui/window_page.h"
#include "platform/system/secret_box.h"
#include "pos/ui/exchange_dialog.h"
#include "support/keys.h"
#include "app/session.h"
#include "app/ui/screen_guides.h"
#include "app/ui/controls.h"
#include "app/ui/snack_bar.h"
#include "cash/cash_register_service.h"
#include "cash/ui/cash_register_screen.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/core/ids.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"
#include "platform/state/providers.h"
#include "sales/cart.h"
#include "pos/ui/payment_dialog.h"
#include "pos/ui/pos_screen.h"
#include "app/ui/scan_burst.h"
#include "pos_records.h"
#include "support/log_in.h"
#include "support/hostile_text.h"
#include "support/store_test.h"
#include "support/snacks.h"

using namespace bk;

namespace {

class SaleScreenTest : public test::StoreTest {
protected:
    void TearDown() override {
        screen.reset();
        QTest::qWait(1);
        StoreTest::TearDown();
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
    auto& cart = scope.get<sales::CartProvider>();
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

// A variant's line names the product and the variant, "Product (Variant)";
// a text too long for the line is cut at its end and shown whole in the tooltip.
TEST_F(SaleScreenTest, AVariantLineNamesTheProductAndTheVariant) {
    data::Product paint;
    paint.name = "Pintura látex exterior";
    paint.barcode = "PIN-000";
    paint.price = 42000;
    paint.hasVariants = true;
    paint.variants = std::vector<data::ProductVariant>(2);
    (*paint.variants)[0].name = "Blanco mate 20 litros";
    (*paint.variants)[0].sku = "PIN-BM20";
    (*paint.variants)[1].name = "Gris cemento satinado para frentes y medianeras, lata de 20 litros";
    (*paint.variants)[1].sku = "PIN-GC20";
    put(paint);
    ASSERT_NO_FATAL_FAILURE(open(QSize(1366, 768)));
    scan("PIN-BM20");
    scan("PIN-GC20");
    ASSERT_EQ(scope.get<sales::CartProvider>().lines().size(), 2u);
    auto titleOf = [&](int row) -> app::ui::ElidedLabel* {
        auto* tile = screen->findChild<QWidget*>(QStringLiteral("posLine_%1").arg(row));
        return tile ? tile->findChild<app::ui::ElidedLabel*>("lineTitle") : nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return titleOf(1) && titleOf(1)->isVisible(); }, 5000));
    const QString whole = "Pintura látex exterior (Blanco mate 20 litros)";
    EXPECT_EQ(titleOf(0)->fullText(), whole);
    EXPECT_EQ(titleOf(0)->text(), whole);  // it fits at 1366 x 768
    EXPECT_EQ(titleOf(0)->toolTip(), whole);
    const QString longer = "Pintura látex exterior (" + (*paint.variants)[1].name + ")";
    EXPECT_EQ(titleOf(1)->fullText(), longer);
    EXPECT_EQ(titleOf(1)->toolTip(), longer);
    const QString cut = titleOf(1)->text();
    ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_TRUE(longer.startsWith(cut.chopped(1))) << cut.toStdString();  // cut at the end, never the start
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
    auto& cart = scope.get<sales::CartProvider>();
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
    auto& cart = scope.get<sales::CartProvider>();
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
    auto& cart = scope.get<sales::CartProvider>();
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
    ASSERT_EQ(scope.get<sales::CartProvider>().lines().size(), 1u);
    test::everyShownAsPlainText(hostile);

    QTest::mouseClick(screen->findChild<QToolButton*>("linePrice"), Qt::LeftButton);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = screen->findChild<QDialog*>("linePriceDialog")) != nullptr; }, 2000));
    test::everyShownAsPlainText(hostile);
    dialog->reject();
}

// Typed without accents or in capitals, a name still finds its product and
// its client: the query and the names are folded alike.
TEST_F(SaleScreenTest, SearchesIgnoreAccentsAndCase) {
    for (const auto& [name, code] : {std::pair{"Café molido", "CAF-1"}, std::pair{"café en grano", "CAF-2"},
                                      std::pair{"Cafetera", "CAF-3"}, std::pair{"Piña en almíbar", "PIN-1"},
                                      std::pair{"Té negro", "TE-1"}}) {
        data::Product p;
        p.name = name;
        p.barcode = code;
        p.price = 1000;
        put(p);
    }
    test::storeClient(data::database(), "José Peña", 0, "20333444");
    test::storeClient(data::database(), "Ana Gómez", 0, "27111222");
    ASSERT_NO_FATAL_FAILURE(open(QSize(1200, 700)));
    auto* search = screen->findChild<QLineEdit*>("posSearch");
    auto* view = screen->findChild<QListView*>("posSuggestions");
    auto shown = [](QListView* v) {
        QStringList names;
        for (int r = 0; r < v->model()->rowCount(); ++r) names << v->model()->index(r, 0).data().toString();
        return names;
    };
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"cafe", {"Café molido", "café en grano", "Cafetera"}},
        {"CAFÉ", {"Café molido", "café en grano", "Cafetera"}},
        {"cafe mol", {"Café molido"}},
        {"pina", {"Piña en almíbar"}},
        {"PIÑA", {"Piña en almíbar"}},
        {"almibar", {"Piña en almíbar"}},
        {"te n", {"Té negro"}},
    };
    for (const auto& [typed, names] : cases) {
        search->clear();
        QTest::keyClicks(search, typed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && shown(view) == names; }, 2000))
            << typed.toStdString() << ": " << shown(view).join(", ").toStdString();
    }

    auto* clientSearch = screen->findChild<QLineEdit*>("posClientSearch");
    auto* clients = screen->findChild<QListView*>("posClientSuggestions");
    // Both clients read: an empty search lists them all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clients->model()->rowCount() == 2; }, 2000));
    for (const QString typed : {"jose pena", "PEÑA", "gomez"}) {
        clientSearch->clear();
        QTest::keyClicks(clientSearch, typed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return clients->isVisible() && clients->model()->rowCount() == 1; }, 2000))
            << typed.toStdString();
    }
    EXPECT_TRUE(clients->model()->index(0, 0).data().toString().startsWith("Ana Gómez\n"));
}

namespace {

// Keys go where a keyboard sends them: to the widget that has the focus.
QWidget* keyboardFocus() { return QApplication::focusWidget(); }
// A key goes where the cashier's focus is, in the window it belongs to: a
// window's shortcuts answer only while it is the active one, which the
// offscreen platform may make it a moment later than a desktop does.
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = keyboardFocus();
    ASSERT_NE(focus, nullptr);
    QWidget* window = focus->window();
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    QTest::keyClick(focus, key, modifiers);
}
void typeKeysIntoFocus(const QString& text) {
    ASSERT_NE(keyboardFocus(), nullptr);
    QTest::keyClicks(keyboardFocus(), text);
}

class KeyboardSaleTest : public SaleScreenTest {
protected:
    void SetUp() override {
        SaleScreenTest::SetUp();
        for (const auto& [name, code, price] : {std::tuple{"Martillo carpintero", "MAR-1", 4500.0},
                                                 std::tuple{"Martillo de goma", "MAR-2", 3800.0},
                                                 std::tuple{"Clavos 2 pulgadas (caja)", "CLA-2", 950.0}}) {
            data::Product p = coded(name, code, price);
            p.stock = 20;
            put(p);
        }
        logIn("CAJERO");
        scope.get<cash::CashProviders>().currentCashRegister.service()->openShift("Ana", 1000);
    }
    // Paint sold in two colours, stored.
    data::Product paintByVariants() {
        data::Product paint = coded("Pintura látex exterior", "PIN-000", 42000);
        paint.category = "Pinturería y Revestimientos";
        paint.hasVariants = true;
        paint.variants = std::vector<data::ProductVariant>(2);
        (*paint.variants)[0].name = "Blanco mate 20 litros";
        (*paint.variants)[0].sku = "PIN-BM20";
        (*paint.variants)[1].name = "Gris cemento 4 litros";
        (*paint.variants)[1].sku = "PIN-GC4";
        return put(paint);
    }
    static data::Product coded(const QString& name, const QString& barcode, double price) {
        data::Product p;
        p.name = name;
        p.barcode = barcode;
        p.price = price;
        return p;
    }
    void openActive() {
        ASSERT_NO_FATAL_FAILURE(open(QSize(1366, 768)));
        screen->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    }
    // A closed dialog gives the window back to the screen: the desktop does
    // that; the offscreen platform leaves no window active.
    void backToTheScreen() {
        screen->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    }
    QLineEdit* search() { return screen->findChild<QLineEdit*>("posSearch"); }
    // The dialog `name` once it shows, in front, with `focus` holding the keys.
    void dialogInFront(const char* name, const char* focus, QDialog*& dialog) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = screen->findChild<QDialog*>(name)) && dialog->isVisible(); }, 2000));
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && keyboardFocus()->objectName() == focus; }, 2000));
    }
    sales::CartProvider& cart() { return scope.get<sales::CartProvider>(); }
    // The shop shows the receipt after each sale.
    void showReceiptAfterSale() {
        app::BusinessProfileRepository profiles(data::database(), system::SecretBox::instance());
        data::BusinessProfile business = profiles.businessProfileOrDefault();
        business.printReceiptAfterSale = true;
        profiles.saveBusinessProfile(business);
        scope.get<app::BusinessProfileProviders>().profile.invalidate();
    }
    // The payment dialog once it is shown and holds the keyboard: under load
    // the window becomes active a moment after it shows, and keys pressed
    // before that still reach the sale screen.
    pos::ui::PaymentDialog* dialog() {
        auto* d = screen->findChild<pos::ui::PaymentDialog*>("paymentDialog");
        return d && d->isVisible() && QApplication::activeWindow() == d ? d : nullptr;
    }
    QString message() {
        auto* m = screen->findChild<QLabel*>("posSearchMessage");
        return m && m->isVisible() ? m->text() : QString();
    }
    std::map<QString, double> cartQuantities() {
        std::map<QString, double> out;
        for (const auto& l : cart().lines()) out[l.product.name] = l.quantity;
        return out;
    }
};

}  // namespace

// A whole sale with the keyboard alone, into the real widgets: search by name,
// Enter, arrows, quantities, Delete, a scan, F12, the means of payment by its
// key and Enter; Escape goes back with the cart whole.
TEST_F(KeyboardSaleTest, AWholeSaleByKeysAlone) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return search()->hasFocus(); }, 2000));

    // A name is no code: Enter adds nothing and says so; Down twice and
    // Enter add the second match.
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("martillo"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    EXPECT_TRUE(cart().lines().empty());
    EXPECT_EQ(message(), "No se encontró el código martillo");
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    EXPECT_EQ(message(), "");
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    EXPECT_EQ(cart().lines()[0].product.name, "Martillo de goma");
    EXPECT_EQ(search()->text(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return search()->hasFocus(); }, 5000));

    // The single match of a name, chosen with Down; "3*" and "+" change the
    // line just added.
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("clavos"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 2000));
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("3*"));
    EXPECT_EQ(search()->text(), "");
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("+"));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Clavos 2 pulgadas (caja)", 4}, {"Martillo de goma", 1}}));

    // Up selects the hammer's line, Supr removes it; a scan adds the other one.
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Up));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Delete));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Clavos 2 pulgadas (caja)", 4}}));
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("MAR-1"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 2000));

    // F12 opens the payment; Escape goes back, cart and focus as they were.
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && dialog()->isAncestorOf(keyboardFocus()); }, 2000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() == nullptr; }, 2000));
    EXPECT_EQ(cart().lines().size(), 2u);
    EXPECT_EQ(screen->focusWidget(), search());
    ASSERT_NO_FATAL_FAILURE(backToTheScreen());

    // Ctrl+Enter opens it too. Cash short of the total: Enter keeps the dialog.
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return, Qt::ControlModifier));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
    auto* received = dialog()->findChild<QLineEdit*>("payCashReceived");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received->hasFocus(); }, 2000));
    EXPECT_EQ(received->selectedText(), "8300.00");  // typing replaces it
    ASSERT_TRUE(test::typeByHand("5000", true));
    EXPECT_NE(dialog(), nullptr);
    EXPECT_EQ(received->text(), "5000");
    EXPECT_EQ(data::sales(data::database()).count(), 0u);

    // F4 is "Transferencia", as its button shows; Enter confirms.
    auto* transfer = dialog()->findChild<QPushButton*>("payMethod_3");
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->text(), "Transferencia\nF4");
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F4));
    EXPECT_TRUE(transfer->isChecked());
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == 1; }, 10000));
    const auto sale = data::sales(data::database()).query().findFirst();
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->paymentMethod, "Transferencia");
    EXPECT_DOUBLE_EQ(sale->total, 8300);
    std::map<QString, double> sold;
    for (const auto& item : sale->items) sold[item.productName.value_or(QString())] = item.quantity.value_or(0);
    EXPECT_EQ(sold, (std::map<QString, double>{{"Clavos 2 pulgadas (caja)", 4}, {"Martillo carpintero", 1}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().empty(); }, 5000));
    // The receipt, when the shop shows one, closes with Escape; then the
    // search has the focus for the next customer.
    QDialog* receipt = nullptr;
    if (QTest::qWaitFor([&] { return (receipt = screen->findChild<QDialog*>("bkReceiptDialog")) && receipt->isVisible(); }, 3000))
        receipt->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->focusWidget() == search(); }, 3000));
    ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return search()->hasFocus(); }, 5000));
}

// Tab takes one fixed road and stops only at the selected line's buttons.
TEST_F(KeyboardSaleTest, TabTakesOneRoadAndSkipsTheOtherLinesButtons) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    scan("MAR-1");
    scan("MAR-2");
    scan("CLA-2");
    ASSERT_EQ(cart().lines().size(), 3u);
    auto road = [&] {
        QStringList names;
        search()->setFocus();
        for (int i = 0; i < 12; ++i) {
            pressKey(Qt::Key_Tab);
            names << (keyboardFocus() ? keyboardFocus()->objectName() : QString());
            if (keyboardFocus() == screen->findChild<QWidget*>("posCharge")) break;
        }
        return names;
    };
    const QStringList expected{"posNewProduct", "posPriceList", "posClientSearch", "posNewClient", "posLinesHost",
                               "lineQuantity",  "linePrice",    "lineDelete",      "posCancel",    "posQuote",
                               "posCharge"};
    // The new lines are laid out and shown by the event loop, as between two keys.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChild<QWidget*>("posLine_2")->isVisible(); }, 2000));
    EXPECT_EQ(road(), expected);
    // The selected line is the one just added; its buttons are the ones reached.
    const auto selected = screen->selectedLine();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->productId, cart().lines()[2].product.id);
    // The same road again after the cart changed.
    scan("MAR-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChild<QWidget*>("posLine_0")->isVisible(); }, 2000));
    EXPECT_EQ(road(), expected);
}

// An unknown scanned code is answered at once: the code stays, selected, and
// the red notice names it; the next scan replaces the code, not the notice.
TEST_F(KeyboardSaleTest, AnUnknownCodeIsSaidAndKeptSelected) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("7790001234567"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    EXPECT_TRUE(cart().lines().empty());
    EXPECT_EQ(message(), "No se encontró el código 7790001234567");
    EXPECT_EQ(search()->text(), "7790001234567");
    EXPECT_EQ(search()->selectedText(), "7790001234567");
    EXPECT_TRUE(QTest::qWaitFor([&] { return search()->hasFocus(); }, 5000));
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("CLA-2"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    EXPECT_EQ(search()->text(), "");
    EXPECT_EQ(message(), "No se encontró el código 7790001234567");
}

// Every number the payment dialog writes into a field reads back, through
// the reader the sale uses, as the value it stands for.
TEST_F(KeyboardSaleTest, PrefilledPaymentFieldsReadBackToTheirValues) {
    data::Product washer;
    washer.name = "Arandelas (ciento)";
    washer.barcode = "ARA-1";
    washer.price = 1234.125;  // half a cent: the field shows it rounded to the cent
    put(washer);
    ASSERT_NO_FATAL_FAILURE(openActive());
    scan("MAR-1");
    scan("ARA-1");
    ASSERT_EQ(cart().lines().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
    pos::ui::PaymentDialog* d = dialog();
    auto text = [&](const char* name) { return d->findChild<QLineEdit*>(name)->text(); };
    auto readsBack = [&](const char* name, double value) {
        // The field follows the choice as soon as the dialog has worked it out.
        (void)QTest::qWaitFor([&] { return typedAmount(text(name)) == value; }, 2000);
        EXPECT_EQ(typedAmount(text(name)), value) << name << " shows " << text(name).toStdString();
    };
    const double total = d->state().totalToCollect;
    readsBack("payCashReceived", roundMoney(total));
    QTest::mouseClick(d->findChild<QPushButton*>("payChip1000"), Qt::LeftButton);
    readsBack("payCashReceived", 1000);
    QTest::mouseClick(d->findChild<QPushButton*>("payExact"), Qt::LeftButton);
    readsBack("payCashReceived", roundMoney(total));

    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F5));  // Cheque
    readsBack("payChequeTax", 1.2);
    EXPECT_DOUBLE_EQ(d->state().chequeTaxRate(), 1.2);
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F2));  // Tarjeta Débito
    readsBack("payCommission", 0.8);
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F3));  // Tarjeta Crédito
    readsBack("payCommission", 1.8);
    auto* installments = d->findChild<QComboBox*>("payInstallments");
    for (int i = 0; i < installments->count(); ++i) {
        installments->setCurrentIndex(i);
        emit installments->activated(i);
        const int n = installments->itemData(i).toInt();
        // The field writes the rate as the installments give it (12.600000000000001);
        // the reader takes it to the cent, as every typed rate.
        const double rate = n == 1 ? 1.8 : roundMoney(n * 0.9 + 1.8);
        readsBack("payCommission", rate);
        EXPECT_EQ(d->state().cardCommissionRate(), rate) << n;
    }
    QTest::mouseClick(d->findChild<QCheckBox*>("payShipping"), Qt::LeftButton);
    readsBack("payShippingCost", 0);
    readsBack("payPlatformCommission", 0);
    d->reject();
}

// A product with variants found by name: its variant is chosen by keys too,
// and the suggestions are as wide as their text.
TEST_F(KeyboardSaleTest, VariantsAndSuggestionsByKeys) {
    const data::Product paint = paintByVariants();
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("pintura"));
    auto* view = screen->findChild<QListView*>("posSuggestions");
    const QString line = pos::ui::suggestionSubtitle(paint);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return view->isVisible() && view->width() >= view->fontMetrics().horizontalAdvance(line) + 50;
    }, 2000)) << view->width() << " for " << line.toStdString();

    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    QDialog* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = screen->findChild<QDialog*>("variantDialog")) && picker->isVisible(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && keyboardFocus()->objectName() == "variantCard_0"; }, 2000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Tab));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    EXPECT_EQ(cart().lines()[0].variantSku().value_or(""), "PIN-GC4");
}

namespace {

// A scanner at the counter: the code's keys in quick succession, then Enter,
// into whatever holds the focus.
void scanAtTheCounter(const QString& code) { ASSERT_TRUE(test::scanIntoFocus(code)) << "nothing holds the focus"; }

}  // namespace

// A promotion's gift of a product sold by variants that names none of them:
// "Agregar Gratis" asks which one goes, and the gift line carries it.
TEST_F(KeyboardSaleTest, AGiftSoldByVariantsAsksWhichOneGoes) {
    const data::Product shirt = test::storeShirt(data::database(), "Remera de regalo", 5000);
    data::Promotion gift;
    gift.name = "Remera gratis";
    gift.type = QStringLiteral("BONUS_PRODUCT");
    gift.companyId = "VERAVER_I";
    gift.bonusProductId = shirt.id;
    gift.bonusProductName = shirt.name;
    gift.bonusQty = 1;
    data::database().write([&] { data::promotions(data::database()).put(gift); });
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));

    QPushButton* grant = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (grant = screen->findChild<QPushButton*>("posGrantBonus")) && grant->isVisible(); }, 5000));
    grant->click();
    QDialog* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = screen->findChild<QDialog*>("variantDialog")) && picker->isVisible(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && keyboardFocus()->objectName() == "variantCard_0"; }, 2000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Tab));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 2000));
    const sales::CartLine& given = cart().lines()[1];
    EXPECT_TRUE(given.isBonus);
    EXPECT_EQ(given.product.id, shirt.id);
    EXPECT_EQ(given.variantSku().value_or(""), "REM-M");
}

// Enter adds what the code names exactly, or the suggestion chosen with the
// arrows; a text found only inside other codes adds nothing. The notice
// names every code not found until Escape or a click clears it.
TEST_F(KeyboardSaleTest, EnterAddsOnlyWhatTheCodeNamesAndTheNoticeKeepsEveryCodeNotFound) {
    put(coded("Sellador siliconado 280 ml", "7791234567890", 9850));
    put(coded("Tornillos caja 2000018", "TOR-20000185", 3100));
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("1234567"));
    EXPECT_TRUE(cart().lines().empty());
    EXPECT_EQ(message(), "No se encontró el código 1234567");
    // A good scan rings and leaves the notice; a second unknown joins it.
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    EXPECT_EQ(message(), "No se encontró el código 1234567");
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("2000018"));
    EXPECT_EQ(cart().lines().size(), 1u);
    EXPECT_EQ(message(), "No se encontraron los códigos 1234567, 2000018");
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    EXPECT_EQ(message(), "");

    // A click clears it too.
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("0000"));
    EXPECT_EQ(message(), "No se encontró el código 0000");
    QTest::mouseClick(screen->findChild<QLabel*>("posSearchMessage"), Qt::LeftButton);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(keyboardFocus(), search());

    // The full code adds its product; the arrows choose a suggestion.
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("7791234567890"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 2000));
    ASSERT_TRUE(test::typeByHand("tornillos", false));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 3; }, 2000));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Martillo carpintero", 1},
                                                           {"Sellador siliconado 280 ml", 1},
                                                           {"Tornillos caja 2000018", 1}}));
}

// A scan into the quantity dialog of a product sold by measure is no
// quantity: the dialog stays and says so, and the code is rung once the
// quantity typed by hand closes it (or named in the notice when unknown).
TEST_F(KeyboardSaleTest, AScanIntoTheMeasureDialogIsNoQuantityAndIsNotLost) {
    data::Product cable = coded("Cable unipolar 2.5 mm", "CAB-25", 890);
    cable.unitOfMeasure = "Mts";
    cable.isFractional = true;
    put(cable);
    put(coded("Arandela 8 mm", "07", 40));
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("CAB-25"));
    QDialog* weight = nullptr;
    ASSERT_NO_FATAL_FAILURE(dialogInFront("weightDialog", "weightField", weight));
    auto* field = weight->findChild<QLineEdit*>("weightField");

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("07"));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("7790009999999"));
    EXPECT_TRUE(weight->isVisible());
    EXPECT_EQ(field->text(), "");
    auto* notice = weight->findChild<QLabel*>("weightScanNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains("7790009999999")) << notice->text().toStdString();
    EXPECT_TRUE(cart().lines().empty());

    // Typed by hand, the quantity goes in; then the scanned codes.
    ASSERT_TRUE(test::typeByHand("2,5", true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 3000));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Cable unipolar 2.5 mm", 2.5}, {"Arandela 8 mm", 1}}));
    EXPECT_EQ(message(), "No se encontró el código 7790009999999");
    ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 3; }, 2000));
}

// A scan while the variant picker is open chooses no variant: the picker
// stays and says so, and the codes are rung once a variant chosen by hand
// closes it (a space inside a code presses no card either).
TEST_F(KeyboardSaleTest, AScanIntoTheVariantPickerChoosesNothingAndIsNotLost) {
    paintByVariants();
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("PIN-000"));
    QDialog* picker = nullptr;
    ASSERT_NO_FATAL_FAILURE(dialogInFront("variantDialog", "variantCard_0", picker));

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("ZZ 99"));
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(cart().lines().empty());
    auto* notice = picker->findChild<QLabel*>("variantScanNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains("ZZ 99")) << notice->text().toStdString();

    // By hand: an arrow to the second card and Space take it; then the codes.
    ASSERT_TRUE(test::sendStampedKey(Qt::Key_Down, QString(), test::nextKeyStamp(test::kPauseMs)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && keyboardFocus()->objectName() == "variantCard_1"; }, 2000));
    ASSERT_TRUE(test::sendStampedKey(Qt::Key_Space, QStringLiteral(" "), test::nextKeyStamp(test::kHandKeyGapMs)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 3000));
    EXPECT_EQ(cart().lines()[0].variantSku().value_or(""), "PIN-GC4");
    EXPECT_EQ(cart().lines()[1].product.name, "Martillo carpintero");
    EXPECT_EQ(message(), "No se encontró el código ZZ 99");
}

// A scan into a line's quantity editor is no quantity: the line keeps its
// own, and the code is rung once the quantity typed by hand is saved.
TEST_F(KeyboardSaleTest, AScanIntoALinesQuantityEditorIsNoQuantityAndIsNotLost) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    QToolButton* quantity = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (quantity = screen->findChild<QToolButton*>("lineQuantity")); }, 2000));
    QTest::mouseClick(quantity, Qt::LeftButton);
    QDialog* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(dialogInFront("lineQuantityDialog", "lineQuantityField", editor));
    auto* field = editor->findChild<QLineEdit*>("lineQuantityField");

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-2"));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(field->text(), "1");
    EXPECT_TRUE(editor->findChild<QLabel*>("lineQuantityScanNotice")->isVisible());
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Martillo carpintero", 1}}));

    ASSERT_TRUE(test::sendStampedKey(Qt::Key_Backspace, QString(), test::nextKeyStamp(test::kPauseMs)));
    ASSERT_TRUE(test::typeByHand("3", true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 3000));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Martillo carpintero", 3}, {"Martillo de goma", 1}}));
}

// A scan into the quote's note saves no quote: the dialog stays, and the
// code is rung into the sale once the cashier closes it.
TEST_F(KeyboardSaleTest, AScanIntoTheQuoteNoteSavesNothingAndIsNotLost) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    QTest::mouseClick(screen->findChild<QPushButton*>("posQuote"), Qt::LeftButton);
    QDialog* save = nullptr;
    ASSERT_NO_FATAL_FAILURE(dialogInFront("saveQuoteDialog", "quoteNote", save));
    auto* note = save->findChild<QLineEdit*>("quoteNote");

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-2"));
    EXPECT_TRUE(save->isVisible());
    EXPECT_EQ(note->text(), "");
    EXPECT_TRUE(save->findChild<QLabel*>("quoteScanNotice")->isVisible());
    EXPECT_FALSE(data::quotes(data::database()).query().findFirst());

    QTest::mouseClick(save->findChild<QPushButton*>("quoteCancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 3000));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Martillo carpintero", 1}, {"Martillo de goma", 1}}));
}

// After every road that leaves the sale screen and comes back (the payment
// cancelled and completed, the receipt closed by Enter and by Escape, the
// exchange page, the first-run guide closed by Escape) the next scan lands in
// the cart: the search holds the focus again.
TEST_F(KeyboardSaleTest, AScanLandsInTheCartAfterEveryRoad) {
    showReceiptAfterSale();
    pos::ui::installExchangeOpener();
    logIn("ADMIN");  // takes returns: the receipt offers the exchange
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));
    size_t lines = 0;
    auto scanLands = [&](const char* code, const char* after) {
        SCOPED_TRACE(after);
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
        ASSERT_NO_FATAL_FAILURE(scanAtTheCounter(code));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == lines + 1; }, 3000))
            << "the scan was lost " << after;
        ++lines;
    };
    ASSERT_NO_FATAL_FAILURE(scanLands("MAR-1", "at the start"));

    // The payment cancelled.
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() == nullptr; }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanLands("MAR-2", "the payment cancelled"));

    // A sale by keys: F12, transfer, Enter.
    auto sellByKeys = [&] {
        ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
        ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F4));
        ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().empty(); }, 10000));
        lines = 0;
    };
    // Two sales, their receipts closed by Enter and by Escape.
    for (const Qt::Key close : {Qt::Key_Return, Qt::Key_Escape}) {
        ASSERT_NO_FATAL_FAILURE(sellByKeys());
        QDialog* receipt = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (receipt = screen->findChild<QDialog*>("bkReceiptDialog")) && receipt->isVisible(); }, 5000));
        receipt->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(receipt));
        ASSERT_NO_FATAL_FAILURE(pressKey(close));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QDialog*>("bkReceiptDialog"); }, 3000));
        ASSERT_NO_FATAL_FAILURE(scanLands("CLA-2", close == Qt::Key_Return ? "the receipt closed by Enter"
                                                                           : "the receipt closed by Escape"));
    }

    // The exchange page, opened from the receipt of a sale and left with Escape.
    ASSERT_NO_FATAL_FAILURE(sellByKeys());
    QPushButton* exchange = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (exchange = screen->findChild<QPushButton*>("bkReceiptExchange")) && exchange->isVisible(); }, 5000));
    QTest::mouseClick(exchange, Qt::LeftButton);
    QWidget* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = app::ui::pageOverWindow(screen.get())) != nullptr; }, 5000));
    ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && (page->isAncestorOf(keyboardFocus()) || keyboardFocus() == page); }, 2000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app::ui::pageOverWindow(screen.get()) == nullptr; }, 3000));
    ASSERT_NO_FATAL_FAILURE(scanLands("MAR-1", "the exchange page"));

    // With the focus moved to the ticket's lines or a counter button, a scan
    // still reaches the search.
    for (const auto& [stop, code] : {std::pair{"posLinesHost", "MAR-2"}, std::pair{"posCancel", "CLA-2"}}) {
        for (int i = 0; i < 12 && !(keyboardFocus() && keyboardFocus()->objectName() == stop); ++i)
            ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Tab));
        ASSERT_EQ(keyboardFocus()->objectName(), stop);
        ASSERT_NO_FATAL_FAILURE(scanLands(code, stop));
        EXPECT_EQ(keyboardFocus(), search());
    }
}

TEST_F(KeyboardSaleTest, AScanLandsInTheCartAfterTheFirstRunGuideIsClosedWithEscape) {
    app::ui::GuideService::instance().resetAllGuides();
    screen = std::make_unique<pos::ui::PosScreen>(scope);
    app::ui::setGuideHost(screen.get());
    screen->resize(1366, 768);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->index().products().empty(); }, 5000));
    app::ui::GuideTour* tour = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tour = app::ui::activeGuideTour()) && tour->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == tour; }, 2000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    app::ui::setGuideHost(nullptr);
}

// At 1366 x 768, with cash, the payment dialog shows the total, the cash
// received, the change and the confirmation without scrolling.
TEST_F(KeyboardSaleTest, ThePaymentShowsTotalReceivedChangeAndConfirmWithoutScrolling) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    scan("MAR-1");
    scan("CLA-2");
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
    pos::ui::PaymentDialog* d = dialog();
    QTest::mouseClick(d->findChild<QPushButton*>("payChip10000"), Qt::LeftButton);
    auto* scroll = d->findChild<QScrollArea*>("payScroll");
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->findChild<QLabel*>("payChange")->text() == "Vuelto a entregar: $4550.00"; }, 2000));
    QApplication::processEvents();
    EXPECT_LE(d->frameGeometry().height(), 768);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    const QRect seen = scroll->viewport()->rect();
    for (const char* name : {"payTotal", "payCashReceived", "payChange"}) {
        auto* w = d->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(w->isVisible()) << name;
        const QRect at(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(seen.contains(at)) << name << " lies at " << at.top() << ".." << at.bottom() << " of "
                                       << seen.height();
    }
    auto* confirm = d->findChild<QPushButton*>("payConfirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->isVisible());
    EXPECT_TRUE(d->rect().contains(QRect(confirm->mapTo(d, QPoint(0, 0)), confirm->size())));
    d->reject();
}

// A scan into the open payment is no amount and confirms nothing: "Paga
// con" keeps its amount and the dialog says so; the code is rung once the
// payment is cancelled, or named as not added once the sale is stored. The
// voucher field takes a scanned voucher code as typed.
TEST_F(KeyboardSaleTest, AScanIntoThePaymentConfirmsNothingAndIsNotLost) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    auto openPayment = [&] {
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
        ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && keyboardFocus()->objectName() == "payCashReceived"; }, 2000));
    };

    // Cancelled: the code goes into the sale.
    ASSERT_NO_FATAL_FAILURE(openPayment());
    auto* received = dialog()->findChild<QLineEdit*>("payCashReceived");
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("CLA-2"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(received->text(), "4500.00");
    auto* notice = dialog()->findChild<QLabel*>("payScanNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().startsWith("Se escaneó el código CLA-2: ")) << notice->text().toStdString();
    EXPECT_EQ(data::sales(data::database()).count(), 0u);
    EXPECT_EQ(cart().lines().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 3000));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Clavos 2 pulgadas (caja)", 1}, {"Martillo carpintero", 1}}));

    // A voucher's code scanned into its own field is the voucher's.
    ASSERT_NO_FATAL_FAILURE(openPayment());
    auto* voucher = dialog()->findChild<QLineEdit*>("payVoucherCode");
    ASSERT_NE(voucher, nullptr);
    voucher->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == voucher; }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("VCH-NOPE1234"));
    EXPECT_EQ(voucher->text(), "VCH-NOPE1234");  // looked up and not found: kept to fix
    EXPECT_FALSE(dialog()->findChild<QLabel*>("payScanNotice")->isVisible());

    // Confirmed: the sale is stored without it and the screen names it.
    received = dialog()->findChild<QLineEdit*>("payCashReceived");
    received->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == received; }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-2"));
    EXPECT_EQ(received->text(), "5450.00");
    EXPECT_EQ(data::sales(data::database()).count(), 0u);
    ASSERT_TRUE(test::sendStampedKey(Qt::Key_Return, QStringLiteral("\r"), test::nextKeyStamp(test::kPauseMs)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == 1; }, 10000));
    const auto sale = data::sales(data::database()).query().findFirst();
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->items.size(), 2u);
    EXPECT_DOUBLE_EQ(sale->total, 5450);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().empty(); }, 5000));
    EXPECT_EQ(message(), "El código MAR-2 se escaneó durante el cobro y no se agregó a la venta");
}

// The cashier scanning the next customer's first item while the receipt is
// still open: the receipt closes and the item is in the new sale.
TEST_F(KeyboardSaleTest, AScanIntoTheReceiptClosesItAndLandsInTheNewSale) {
    showReceiptAfterSale();
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F4));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().empty(); }, 5000));
    QDialog* receipt = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (receipt = screen->findChild<QDialog*>("bkReceiptDialog")) && receipt->isVisible(); }, 5000));
    receipt->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(receipt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && receipt->isAncestorOf(keyboardFocus()); }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("CLA-2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QDialog*>("bkReceiptDialog"); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Clavos 2 pulgadas (caja)", 1}}));
    EXPECT_EQ(data::sales(data::database()).count(), 1u);
}

// Scanner or hand, told by the events' own time stamps.
TEST(ScanBurst, TellsAScannerFromAHandByTheKeysTimes) {
    struct Key {
        QString text;  // empty: Enter
        uint64_t at;
    };
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::optional<QString> code;
    };
    const std::vector<Case> cases = {
        {"a scanner", {{"0", 100}, {"7", 104}, {"", 108}}, QString("07")},
        {"a hand", {{"2", 100}, {".", 300}, {"5", 480}, {"", 700}}, std::nullopt},
        {"a quick hand's two keys, then a pause before Enter", {{"1", 100}, {"5", 120}, {"", 400}}, std::nullopt},
        {"one key at speed is no code", {{"7", 100}, {"", 103}}, std::nullopt},
        {"typed by hand, then a scan", {{"1", 100}, {"7", 2000}, {"7", 2004}, {"9", 2008}, {"", 2012}}, QString("779")},
        {"a scan, then a hand ending in Enter", {{"0", 100}, {"7", 104}, {"", 108}, {"3", 900}, {"", 1200}}, std::nullopt},
    };
    for (const Case& c : cases) {
        app::ui::ScanBurst burst;
        std::optional<QString> last;
        for (const Key& k : c.keys) {
            if (k.text.isEmpty()) last = burst.enter(k.at);
            else burst.key(k.text, k.at);
        }
        EXPECT_EQ(last, c.code) << c.what;
    }
}
