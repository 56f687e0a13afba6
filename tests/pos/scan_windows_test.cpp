// Every window that can be open over the sale, driven as the counter drives
// it: keys stamped as a scanner or a hand gives them, sent to whatever holds
// the focus at each key. A scan at any scanner's pace, with or without a
// pause inside it, chooses, types and confirms nothing and is rung once; what
// a hand types is taken as typed.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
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
#include "platform/state/providers.h"
#include "platform/system/secret_box.h"
#include "pos/ui/pos_screen.h"
#include "sales/cart.h"
#include "support/keys.h"
#include "support/scan_paces.h"
#include "support/log_in.h"
#include "support/store_test.h"

using namespace bk;

namespace {

using test::kEan13;
using test::kEan8;
using test::kLongSku;
using test::kShortCode;
using Scan = test::ScanPace;
using Hand = test::HandPace;

const std::map<QString, QString> kNames = {{kShortCode, "Arandela 8 mm"},
                                           {kEan8, "Yerba suave 500 g"},
                                           {kEan13, "Fideos tirabuzón"},
                                           {kLongSku, "Taladro percutor 650 W"}};

std::vector<Scan> scans() { return test::scanPaces(); }
std::vector<Hand> hands() { return test::handPaces(); }

QWidget* focus() { return QApplication::focusWidget(); }

bool sendKeys(const QString& text, int gapMs, bool pause, bool enter) {
    return test::sendPacedKeys(text, gapMs, pause, enter);
}
bool scanIn(const Scan& s) { return test::scanAtPace(s); }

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
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == search(); }, 3000));
    }
    QLineEdit* search() { return screen->findChild<QLineEdit*>("posSearch"); }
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
        for (const Scan& s : scans()) {
            ASSERT_TRUE(scanIn(s)) << s.what();
            ASSERT_TRUE(window->isVisible()) << s.what();
            EXPECT_EQ(held(), before) << s.what();
            EXPECT_TRUE(said(window).contains(s.code)) << s.what() << ": " << said(window).toStdString();
            owed[kNames.at(s.code)] += 1;
        }
        EXPECT_EQ(data::sales(data::database()).count(), 0u);
    }
    // Once `close` closes the window, the sale holds every code owed.
    void ringOnceClosed(const std::function<void()>& close, const std::map<QString, double>& owed) {
        close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == owed; }, 5000))
            << "rung " << quantities().size() << " products";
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

}  // namespace

TEST(ScanBurst, TellsAScannerFromAHandByThePaceForTheLength) {
    for (const Scan& s : scans()) {
        app::ui::ScanBurst burst;
        uint64_t at = 1000;
        for (int i = 0; i < s.code.size(); ++i) {
            burst.key(QString(s.code.at(i)), at);
            at += uint64_t(s.gapMs + (s.pause && i == 4 ? 60 : 0));
        }
        EXPECT_EQ(burst.enter(at), s.code) << s.what();
    }
    for (const Hand& h : hands()) {
        app::ui::ScanBurst burst;
        uint64_t at = 1000;
        for (const QChar c : h.text) {
            burst.key(QString(c), at);
            at += uint64_t(h.gapMs);
        }
        EXPECT_EQ(burst.enter(at), std::nullopt) << h.what();
    }
    // The shape of a code in a number field, whatever its pace.
    EXPECT_TRUE(app::ui::ScanBurst::codeShaped("7790001"));
    EXPECT_FALSE(app::ui::ScanBurst::codeShaped("779000"));
    EXPECT_FALSE(app::ui::ScanBurst::codeShaped("1500000,5"));
}

// Into the product search a scan rings at once; into the client search it
// is rung as a product and types nothing there. A hand's Enter looks up what
// it typed.
TEST_F(ScanWindowsTest, TheProductAndClientSearches) {
    std::map<QString, double> expected;
    for (const Scan& s : scans()) {
        ASSERT_TRUE(scanIn(s)) << s.what();
        expected[kNames.at(s.code)] += 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == expected; }, 3000)) << s.what();
        EXPECT_EQ(search()->text(), "") << s.what();
    }
    auto* clients = screen->findChild<QLineEdit*>("posClientSearch");
    for (const Scan& s : scans()) {
        clients->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == clients; }, 3000));
        ASSERT_TRUE(scanIn(s)) << s.what();
        expected[kNames.at(s.code)] += 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == expected; }, 3000)) << s.what();
        EXPECT_EQ(clients->text(), "") << s.what();
        EXPECT_FALSE(screen->selectedClient()) << s.what();
    }
    for (const Hand& h : hands()) {
        search()->setFocus();
        search()->clear();
        ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << h.what();
        EXPECT_TRUE(screen->findChild<QLabel*>("posSearchMessage")->text().endsWith(h.text)) << h.what();
        EXPECT_EQ(quantities(), expected) << h.what();
    }
}

// Codes scanned back to back, the first opening the measure dialog: the
// keys that come while it opens are still the second code, rung once the
// length is typed by hand.
TEST_F(ScanWindowsTest, ASecondCodeWhileTheMeasureDialogOpens) {
    for (const Scan& s : scans()) {
        const std::map<QString, double> before = quantities();
        ASSERT_TRUE(sendKeys("CAB-25", 4, false, true));
        ASSERT_TRUE(scanIn(s)) << s.what();  // no wait: wherever the focus is
        QWidget* dialog = inFront("weightDialog", "weightField");
        ASSERT_NE(dialog, nullptr) << s.what();
        EXPECT_EQ(textOf(dialog, "weightField")(), "") << s.what();
        ASSERT_TRUE(sendKeys("2", 200, false, true)) << s.what();
        std::map<QString, double> expected = before;
        expected["Cable unipolar 2.5 mm"] += 2;
        expected[kNames.at(s.code)] += 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == expected; }, 3000)) << s.what();
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
}

// The same with the variant picker: the second code presses no card (the
// first has the focus) and is rung once a colour is chosen by hand.
TEST_F(ScanWindowsTest, ASecondCodeWhileTheVariantPickerOpens) {
    std::map<QString, double> expected;
    for (const Scan& s : scans()) {
        ASSERT_TRUE(sendKeys("REMERA-LISA", 4, false, true));
        ASSERT_TRUE(scanIn(s)) << s.what();
        QWidget* picker = inFront("variantDialog");
        ASSERT_NE(picker, nullptr) << s.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return said(picker).contains(s.code); }, 3000))
            << s.what() << ": " << said(picker).toStdString();
        EXPECT_EQ(quantities(), expected) << s.what();
        click("variantCard_1");
        expected["Remera lisa"] += 1;
        expected[kNames.at(s.code)] += 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == expected; }, 3000)) << s.what();
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
    for (const auto& line : cart().lines()) {
        if (line.product.name == "Remera lisa") {
            EXPECT_EQ(line.variantSku(), std::optional<QString>("REM-AZUL"));
        }
    }
}

// The weight and the measure dialogs: a scan is no amount; a hand's is.
TEST_F(ScanWindowsTest, TheWeightAndMeasureDialogs) {
    for (const char* code : {"QUESO-1", "CAB-25"}) {
        ASSERT_TRUE(sendKeys(code, 4, false, true));
        QWidget* dialog = inFront("weightDialog", "weightField");
        ASSERT_NE(dialog, nullptr);
        ASSERT_NO_FATAL_FAILURE(scansAreHeld(dialog, textOf(dialog, "weightField"), [&] { click("weightCancel"); }));
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
        const QString name = code == QString("QUESO-1") ? "Queso cremoso" : "Cable unipolar 2.5 mm";
        for (const Hand& h : hands()) {
            const double before = quantities()[name];
            ASSERT_TRUE(sendKeys(code, 4, false, true));
            ASSERT_NE(inFront("weightDialog", "weightField"), nullptr) << h.what();
            ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << h.what();
            const double typed = QString(h.text).replace(',', '.').toDouble();
            ASSERT_TRUE(QTest::qWaitFor([&] { return quantities()[name] == before + typed; }, 3000)) << h.what();
            ASSERT_NO_FATAL_FAILURE(backToTheScreen());
        }
    }
}

// A line's quantity and price editors.
TEST_F(ScanWindowsTest, ALinesQuantityAndPriceEditors) {
    ASSERT_TRUE(sendKeys(kShortCode, 4, false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    for (const Hand& h : hands()) {
        const double typed = QString(h.text).replace(',', '.').toDouble();
        click("lineQuantity");
        ASSERT_NE(inFront("lineQuantityDialog", "lineQuantityField"), nullptr) << h.what();
        screen->findChild<QLineEdit*>("lineQuantityField")->selectAll();
        ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << h.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines()[0].quantity == typed; }, 3000)) << h.what();
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
        click("linePrice");
        ASSERT_NE(inFront("linePriceDialog", "linePriceField"), nullptr) << h.what();
        screen->findChild<QLineEdit*>("linePriceField")->selectAll();
        ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << h.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines()[0].unitPrice == typed; }, 3000)) << h.what();
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
    for (const char* editor : {"lineQuantity", "linePrice"}) {
        click(editor);
        QWidget* dialog = inFront((editor + std::string("Dialog")).c_str(), (editor + std::string("Field")).c_str());
        ASSERT_NE(dialog, nullptr);
        ASSERT_NO_FATAL_FAILURE(scansAreHeld(dialog, textOf(dialog, (editor + std::string("Field")).c_str()),
                                             [&] { click((editor + std::string("Cancel")).c_str()); }));
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
}

// The payment dialog's cash: a code is never the cash received and confirms
// nothing; a hand's amount is taken; cash past 100 times the total asks.
TEST_F(ScanWindowsTest, ThePaymentsCash) {
    ASSERT_TRUE(sendKeys(kShortCode, 4, false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    QTest::keyClick(focus(), Qt::Key_F12);
    QWidget* payment = inFront("paymentDialog", "payCashReceived");
    ASSERT_NE(payment, nullptr);
    auto* cash = payment->findChild<QLineEdit*>("payCashReceived");
    for (const Hand& h : hands()) {
        cash->selectAll();
        ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, false)) << h.what();
        EXPECT_EQ(cash->text(), h.text) << h.what();
        EXPECT_EQ(said(payment), "") << h.what();
    }
    cash->setText("40.00");
    cash->selectAll();
    ASSERT_NO_FATAL_FAILURE(scansAreHeld(payment, textOf(payment, "payCashReceived"), [&] { pressEscape(); }));
    ASSERT_NO_FATAL_FAILURE(backToTheScreen());

    // $50000 for a total of $40 asks first; "Cancelar" leaves the payment.
    cart().resetCart();
    ASSERT_TRUE(sendKeys(kShortCode, 4, false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    QTest::keyClick(focus(), Qt::Key_F12);
    payment = inFront("paymentDialog", "payCashReceived");
    ASSERT_NE(payment, nullptr);
    payment->findChild<QLineEdit*>("payCashReceived")->selectAll();
    ASSERT_TRUE(sendKeys("50000", 200, false, true));
    auto asked = [&] {
        auto* w = screen->findChild<QWidget*>("cashFarBeyondDialog");
        return w && w->isVisible();
    };
    ASSERT_TRUE(QTest::qWaitFor(asked, 3000));
    EXPECT_TRUE(screen->findChild<QLabel*>("cashFarBeyondText")->text().contains("$40.00"));
    click("cashFarBeyondCancel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QWidget*>("cashFarBeyondDialog"); }, 3000));
    EXPECT_EQ(data::sales(data::database()).count(), 0u);
    ASSERT_NE(inFront("paymentDialog", "payCashReceived"), nullptr);
    ASSERT_TRUE(sendKeys("", 0, false, true));
    ASSERT_TRUE(QTest::qWaitFor(asked, 3000));
    click("cashFarBeyondConfirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == 1; }, 10000));
}

// The receipt after a sale gives way to the next customer's first item.
TEST_F(ScanWindowsTest, TheReceipt) {
    app::BusinessProfileRepository profiles(data::database(), system::SecretBox::instance());
    data::BusinessProfile business = profiles.businessProfileOrDefault();
    business.printReceiptAfterSale = true;
    profiles.saveBusinessProfile(business);
    scope.get<app::BusinessProfileProviders>().profile.invalidate();
    ASSERT_TRUE(sendKeys(kShortCode, 4, false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    size_t sold = 0;
    for (const Scan& s : scans()) {
        QTest::keyClick(focus(), Qt::Key_F12);
        ASSERT_NE(inFront("paymentDialog", "payCashReceived"), nullptr) << s.what();
        ASSERT_TRUE(sendKeys("", 0, false, true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == sold + 1; }, 10000));
        ++sold;
        ASSERT_NE(inFront("bkReceiptDialog"), nullptr) << s.what();
        ASSERT_TRUE(scanIn(s)) << s.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == std::map<QString, double>{{kNames.at(s.code), 1}}; },
                                    3000))
            << s.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QWidget*>("bkReceiptDialog"); }, 3000));
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
    // A hand's keys and Enter close it as Enter does, and ring nothing.
    for (const Hand& h : hands()) {
        QTest::keyClick(focus(), Qt::Key_F12);
        ASSERT_NE(inFront("paymentDialog", "payCashReceived"), nullptr) << h.what();
        ASSERT_TRUE(sendKeys("", 0, false, true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == sold + 1; }, 10000));
        ++sold;
        ASSERT_NE(inFront("bkReceiptDialog"), nullptr) << h.what();
        ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << h.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QWidget*>("bkReceiptDialog"); }, 3000))
            << h.what();
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
        EXPECT_TRUE(cart().lines().empty()) << h.what();
        EXPECT_FALSE(screen->findChild<QLabel*>("posSearchMessage")->isVisible()) << h.what();
        ASSERT_TRUE(sendKeys(kShortCode, 4, false, true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    }
}

// Windows without a field: the permission notice, the quotes list and the
// drawer panel. A scan presses none of their buttons; a hand's Enter does.
TEST_F(ScanWindowsTest, TheNoticeTheQuotesListAndTheDrawerPanel) {
    const std::vector<std::pair<const char*, std::function<void()>>> windows = {
        {"bkPermissionDialog", [&] { app::ui::showPermissionDenied(screen.get(), "No podés hacer descuentos."); }},
        {"quotesDialog", [&] { click("posQuotes"); }},
        {"cashDrawerDialog", [&] { click("cashDrawerChip"); }},
    };
    for (const auto& [name, open] : windows) {
        open();
        QWidget* window = inFront(name);
        ASSERT_NE(window, nullptr) << name;
        ASSERT_NO_FATAL_FAILURE(scansAreHeld(window, [] { return QString(); }, [&] { pressEscape(); })) << name;
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
    // A hand's keys and Enter in the notice press its "Entendido"; in the
    // list and the panel they are no scan either: nothing is said or rung.
    for (const Hand& h : hands()) {
        const auto before = quantities();
        QPointer<QDialog> notice = app::ui::showPermissionDenied(screen.get(), "No podés hacer descuentos.");
        ASSERT_NE(inFront("bkPermissionDialog"), nullptr) << h.what();
        ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << h.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return notice.isNull() || !notice->isVisible(); }, 3000)) << h.what();
        EXPECT_EQ(quantities(), before) << h.what();
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
    for (size_t i = 1; i < windows.size(); ++i) {
        const char* name = windows[i].first;
        windows[i].second();
        QPointer<QWidget> window = inFront(name);
        ASSERT_NE(window, nullptr) << name;
        const auto before = quantities();
        for (const Hand& h : hands()) {
            if (!window || !window->isVisible()) break;
            ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << name << " " << h.what();
            if (window) {
                EXPECT_EQ(said(window), "") << name << " " << h.what();
            }
        }
        // Whatever the hand's Enter opened closes too.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (window && window->isVisible() && focus()) QTest::keyClick(focus(), Qt::Key_Escape);
            return !window || !window->isVisible();
        }, 3000)) << name;
        EXPECT_EQ(quantities(), before) << name;
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
}

// The withdrawal and the expense: a code is neither the amount nor the
// detail, and confirms nothing; a hand's amount is typed.
TEST_F(ScanWindowsTest, TheWithdrawalAndExpenseDialogs) {
    for (const char* kind : {"egressWithdrawal", "egressExpense"}) {
        click("cashDrawerChip");
        ASSERT_NE(inFront("cashDrawerDialog"), nullptr);
        click("drawerEgress");
        QWidget* egress = inFront("cashEgressDialog");
        ASSERT_NE(egress, nullptr);
        click(kind);
        for (const Hand& h : hands()) {
            ASSERT_NE(inFront("cashEgressDialog", "egressAmount"), nullptr);
            egress->findChild<QLineEdit*>("egressAmount")->clear();
            ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, false)) << h.what();
            EXPECT_EQ(textOf(egress, "egressAmount")(), h.text) << h.what();
        }
        std::map<QString, double> owed = quantities();
        for (const char* field : {"egressAmount", "egressDescription"}) {
            ASSERT_NE(inFront("cashEgressDialog", field), nullptr);
            ASSERT_NO_FATAL_FAILURE(scansAreHeld(egress, textOf(egress, field), owed));
        }
        ASSERT_NO_FATAL_FAILURE(ringOnceClosed([&] { click("egressCancel"); }, owed));
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
}

// The new client's form over the sale: a code is not its name; once the
// form closes the codes ring and the product search has the keys.
TEST_F(ScanWindowsTest, TheClientForm) {
    click("posNewClient");
    QWidget* form = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (form = screen->findChild<clients::ui::ClientFormDialog*>()) && form->isVisible(); }, 3000));
    auto* name = static_cast<clients::ui::ClientFormDialog*>(form)->nameEdit();
    name->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == name; }, 3000));
    for (const Hand& h : hands()) {
        name->clear();
        ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, false)) << h.what();
        EXPECT_EQ(name->text(), h.text) << h.what();
    }
    name->clear();
    ASSERT_NO_FATAL_FAILURE(scansAreHeld(form, [name] { return name->text(); }, [&] { pressEscape(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == search(); }, 3000));
}

// The product form opened over the sale takes a scanned code as the
// product's barcode or a variant's SKU, and rings nothing.
TEST_F(ScanWindowsTest, TheProductFormTakesACodeAsTheBarcode) {
    catalog::ui::install();
    const std::map<QString, double> before = quantities();
    click("posNewProduct");
    QLineEdit* barcode = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* b = w->findChild<QLineEdit*>("productBarcode"); b && b->isVisible()) barcode = b;
        return barcode != nullptr;
    }, 3000));
    for (const Scan& s : scans()) {
        barcode->clear();
        barcode->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == barcode; }, 3000)) << s.what();
        ASSERT_TRUE(scanIn(s)) << s.what();
        EXPECT_EQ(barcode->text(), s.code) << s.what();
        EXPECT_EQ(said(barcode->window()), QString()) << s.what();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(quantities(), before);
    EXPECT_EQ(data::sales(data::database()).count(), 0u);
}

// The refusal of a client's CUIT at checkout and an open drop-down of the
// payment: a scan presses neither "Entendido" nor an entry, and is rung once
// the payment is left.
TEST_F(ScanWindowsTest, TheCheckoutErrorAndAnOpenDropDown) {
    app::BusinessProfileRepository profiles(data::database(), system::SecretBox::instance());
    data::BusinessProfile business = profiles.businessProfileOrDefault();
    business.enableArcaBilling = true;
    business.vatCondition = "Responsable Inscripto";
    profiles.saveBusinessProfile(business);
    scope.get<app::BusinessProfileProviders>().profile.invalidate();
    data::Client juan;
    juan.name = "Juan Pérez";
    juan.documentNumber = "20-12345678-0";
    juan.accountType = "Responsable Inscripto";
    juan.syncId = newId();
    data::database().write([&] { data::clients(data::database()).put(juan); });
    screen->selectClient(juan);
    ASSERT_TRUE(sendKeys(kShortCode, 4, false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    QTest::keyClick(focus(), Qt::Key_F12);
    QWidget* payment = inFront("paymentDialog", "payCashReceived");
    ASSERT_NE(payment, nullptr);
    auto* receipt = payment->findChild<QComboBox*>("payReceiptType");
    ASSERT_GE(receipt->findText("Factura A"), 0);
    receipt->setCurrentText("Factura A");
    click("payConfirm");
    QWidget* error = inFront("checkoutError");
    ASSERT_NE(error, nullptr);
    std::map<QString, double> owed = quantities();
    ASSERT_NO_FATAL_FAILURE(scansAreHeld(error, [] { return QString(); }, owed));
    click("checkoutUnderstood");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !error->isVisible(); }, 3000));
    EXPECT_TRUE(payment->isVisible());

    QComboBox* method = receipt;
    const QString before = method->currentText();
    method->setFocus();
    method->showPopup();
    QWidget* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = QApplication::activePopupWidget()) && list->isVisible(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() && list->isAncestorOf(focus()); }, 3000));
    for (const Scan& s : scans()) {
        ASSERT_TRUE(scanIn(s)) << s.what();
        EXPECT_EQ(method->currentText(), before) << s.what();
        owed[kNames.at(s.code)] += 1;
    }
    if (QApplication::activePopupWidget()) method->hidePopup();
    EXPECT_EQ(method->currentText(), before);
    EXPECT_EQ(data::sales(data::database()).count(), 0u);
    ASSERT_NO_FATAL_FAILURE(ringOnceClosed([&] { click("payCancel"); }, owed));
}
