#pragma once

// The sale screen with every window that can be open over it, driven as the
// counter drives it: keys stamped as a scanner or a hand gives them, sent to
// whatever holds the focus at each key. The shop carries the four codes of
// the pace table, a cheese sold by weight, a cable sold by measure and a
// shirt sold by variants; an administrator is logged in with a shift open.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/business_profile_repository.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/scan_burst.h"
#include "cash/cash_register_service.h"
#include "catalog/ui/product_form_screen.h"
#include "clients/client_form_opener.h"
#include "clients/ui/client_form.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/core/ids.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"
#include "platform/state/providers.h"
#include "platform/system/secret_box.h"
#include "pos/ui/pos_screen.h"
#include "sales/cart.h"
#include "sync/terminal.h"
#include "support/keys.h"
#include "support/scan_paces.h"
#include "support/log_in.h"
#include "support/own_preferences.h"
#include "support/store_test.h"

namespace bk::test::scan_windows {

using test::kEan13;
using test::kEan8;
using test::kLongSku;
using test::kShortCode;
using Scan = test::ScanPace;
using Hand = test::HandPace;

inline const std::map<QString, QString> kNames = {{kShortCode, "Arandela 8 mm"},
                                           {kEan8, "Yerba suave 500 g"},
                                           {kEan13, "Fideos tirabuzón"},
                                           {kLongSku, "Taladro percutor 650 W"}};

// A client the client search finds by the DNI a hand types.
inline const QString kClientDni = QStringLiteral("28.765.432");

inline std::vector<Scan> scans() { return test::scanPaces(); }
inline std::vector<Hand> hands() { return test::handPaces(); }

inline QWidget* focus() { return QApplication::focusWidget(); }

inline bool sendKeys(const QString& text, int gapMs, bool pause, bool enter) {
    return test::sendPacedKeys(text, gapMs, pause, enter);
}
inline bool scanIn(const Scan& s) { return test::scanAtPace(s); }

class ScanWindowsTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        for (const auto& [code, name] : kNames) put(product(name, code, code == kLongSku ? 65000 : 40));
        data::Product cheese = product("Queso cremoso", "QUESO-1", 9000);
        cheese.unitOfMeasure = "Kg";
        cheese.isFractional = true;
        put(cheese);
        data::Product cable = product("Cable unipolar 2.5 mm", "CAB-25", 890);
        cable.unitOfMeasure = "Mts";
        cable.isFractional = true;
        put(cable);
        data::Product shirt = product("Remera lisa", "REMERA-LISA", 5000);
        shirt.hasVariants = true;
        shirt.variants = std::vector<data::ProductVariant>(2);
        (*shirt.variants)[0].name = "Rojo";
        (*shirt.variants)[0].sku = "REM-ROJO";
        (*shirt.variants)[0].stock = 3;
        (*shirt.variants)[1].name = "Azul";
        (*shirt.variants)[1].sku = "REM-AZUL";
        (*shirt.variants)[1].stock = 3;
        put(shirt);
        data::Client marta;
        marta.name = "Marta Gómez";
        marta.documentNumber = kClientDni;
        marta.accountType = "Consumidor Final";
        marta.syncId = newId();
        data::database().write([&] { data::clients(data::database()).put(marta); });
        test::logInAs(scope, "ADMIN");
        scope.get<cash::CashProviders>().currentCashRegister.service()->openShift("Ana", 1000);
        clients::setClientFormOpener([](state::AppScope& s, QWidget* from, std::optional<data::Client> client,
                                        std::function<void()> closed) {
            auto* form = clients::ui::openClientForm(s, from, std::move(client));
            QObject::connect(form, &QObject::destroyed, [closed] {
                if (closed) closed();
            });
        });
        screen = std::make_unique<pos::ui::PosScreen>(scope);
        screen->resize(1366, 768);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->index().scan(kLongSku).has_value(); }, 5000));
        backToTheScreen();
    }
    void TearDown() override {
        clients::setClientFormOpener({});
        screen.reset();
        QTest::qWait(1);
        StoreTest::TearDown();
    }
    static data::Product product(const QString& name, const QString& code, double price) {
        data::Product p;
        p.name = name;
        p.barcode = code;
        p.price = price;
        p.stock = 50;
        return p;
    }
    void put(data::Product p) {
        p.companyId = "VERAVER_I";
        p.syncId = newId();
        data::database().write([&] { data::products(data::database()).put(p); });
    }
    void backToTheScreen() {
        screen->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == search(); }, 3000))
            << "the keys are at " << (focus() ? focus()->objectName().toStdString() : std::string("nothing"));
    }
    QLineEdit* search() { return screen->findChild<QLineEdit*>("posSearch"); }
    // What the sale screen says under its search (codes not found).
    QString notice() { return screen->findChild<QLabel*>("posSearchMessage")->text(); }
    sales::CartProvider& cart() { return scope.get<sales::CartProvider>(); }
    std::map<QString, double> quantities() {
        std::map<QString, double> out;
        for (const auto& l : cart().lines()) out[l.product.name] += l.quantity;
        return out;
    }
    // The window `name` in front with the keys in it (at `field` when named).
    QWidget* inFront(const char* name, const char* field = nullptr) {
        QWidget* w = nullptr;
        if (!QTest::qWaitFor([&] { return (w = screen->findChild<QWidget*>(name)) && w->isVisible(); }, 3000))
            return nullptr;
        if (w->isWindow()) {
            w->activateWindow();
            if (!QTest::qWaitForWindowActive(w)) return nullptr;
        }
        if (field) {
            auto* f = w->findChild<QWidget*>(field);
            if (!f) return nullptr;
            f->setFocus();
            if (!QTest::qWaitFor([&] { return focus() == f; }, 3000)) return nullptr;
        } else if (!QTest::qWaitFor([&] { return focus() && w->isAncestorOf(focus()); }, 3000)) {
            return nullptr;
        }
        return w;
    }
    static std::string said(const std::map<QString, double>& quantities) {
        std::string out;
        for (const auto& [name, quantity] : quantities) out += name.toStdString() + " " + std::to_string(quantity) + "; ";
        return out;
    }
    static QString said(QWidget* window) {
        QStringList texts;
        for (auto* l : window->findChildren<QLabel*>())
            if (l->isVisible() && l->text().startsWith("Se escaneó el código")) texts << l->text();
        return texts.join(" | ");
    }
    // Every scan into the window in front: it stays, shows what it held and
    // says the code was scanned; each code is owed to the sale once.
    void scansAreHeld(QWidget* window, const std::function<QString()>& held, std::map<QString, double>& owed) {
        const QString before = held();
        const size_t sold = data::sales(data::database()).count();
        for (const Scan& s : scans()) {
            ASSERT_TRUE(scanIn(s)) << s.what();
            ASSERT_TRUE(window->isVisible()) << s.what();
            EXPECT_EQ(held(), before) << s.what();
            EXPECT_TRUE(said(window).contains(s.code)) << s.what() << ": " << said(window).toStdString();
            owed[kNames.at(s.code)] += 1;
        }
        // A code the shop does not carry is refused the same, and rings nothing.
        for (const Scan& s : test::unknownScanPaces()) {
            ASSERT_TRUE(scanIn(s)) << s.what();
            ASSERT_TRUE(window->isVisible()) << s.what();
            EXPECT_EQ(held(), before) << s.what();
            EXPECT_TRUE(said(window).contains(s.code)) << s.what() << ": " << said(window).toStdString();
        }
        EXPECT_EQ(data::sales(data::database()).count(), sold);
    }
    // Once `close` closes the window, the sale holds every code owed.
    void ringOnceClosed(const std::function<void()>& close, const std::map<QString, double>& owed) {
        close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == owed; }, 5000))
            << "rung " << said(quantities()) << " for " << said(owed);
    }
    void scansAreHeld(QWidget* window, const std::function<QString()>& held, const std::function<void()>& close) {
        std::map<QString, double> owed = quantities();
        ASSERT_NO_FATAL_FAILURE(scansAreHeld(window, held, owed));
        ASSERT_NO_FATAL_FAILURE(ringOnceClosed(close, owed));
    }
    static std::function<QString()> textOf(QWidget* window, const char* field) {
        QPointer<QLineEdit> edit = window->findChild<QLineEdit*>(field);
        return [edit] { return edit ? edit->text() : QStringLiteral("(gone)"); };
    }
    static void pressEscape() {
        ASSERT_NE(focus(), nullptr);
        QTest::keyClick(focus(), Qt::Key_Escape);
    }
    void click(const char* name) {
        QAbstractButton* b = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (auto* w : QApplication::topLevelWidgets())
                if (w->isVisible() && (b = w->findChild<QAbstractButton*>(name)) && b->isVisible()) return true;
            return false;
        }, 3000)) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    state::AppScope scope;
    std::unique_ptr<pos::ui::PosScreen> screen;
};

// Suites of their own, run side by side: the dialogs a scanned product asks
// for, and the payment with what opens over it.
class DialogsAfterAScanTest : public ScanWindowsTest {};
class PaymentWindowsTest : public ScanWindowsTest {};

}  // namespace bk::test::scan_windows
