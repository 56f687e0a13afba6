#pragma once

// The sale screen over a real store, as its tests open it: the fixture, and
// the keyboard sale with the products, the cashier and the open shift.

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


namespace bk::test::sale_screen {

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

// Keys go where a keyboard sends them: to the widget that has the focus.
inline QWidget* keyboardFocus() { return QApplication::focusWidget(); }
// A key goes where the cashier's focus is, in the window it belongs to: a
// window's shortcuts answer only while it is the active one, which the
// offscreen platform may make it a moment later than a desktop does.
inline void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = keyboardFocus();
    ASSERT_NE(focus, nullptr);
    QWidget* window = focus->window();
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    QTest::keyClick(focus, key, modifiers);
}
inline void typeKeysIntoFocus(const QString& text) {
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


// A scanner at the counter: the code's keys in quick succession, then Enter,
// into whatever holds the focus.
inline void scanAtTheCounter(const QString& code) { ASSERT_TRUE(test::scanIntoFocus(code)) << "nothing holds the focus"; }


}  // namespace bk::test::sale_screen
