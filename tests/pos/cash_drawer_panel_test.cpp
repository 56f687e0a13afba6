// The drawer chip and its dialogs over a real store: opening a shift,
// withdrawals above the drawer total, expenses without description.

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QAbstractButton>
#include <QDialog>
#include <QTest>

#include "cash/cash_register_service.h"
#include "data/database_service.h"
#include "data/operating_expense.h"
#include "data/records.h"
#include "platform/prefs/preferences.h"
#include "platform/state/providers.h"
#include "platform/core/numbers.h"
#include "pos/ui/cash_drawer_panel.h"
#include "support/keys.h"
#include "support/store_test.h"

using namespace bk;

namespace {

// Drives the drawer chip and the dialogs it opens with simulated mouse and keyboard input, then
// compares the text on screen with the rows left in the database. The tests start from a closed
// register and must open it before an egress can be entered. Widgets are looked up by object name
// under the shared host window, so the dialogs are reached as its descendants. Results are polled
// with a timeout, and a row count or chip text is awaited before the next step relies on it.
class CashDrawerPanelTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(1000, 700);
        chip = new pos::ui::CashDrawerChip(scope, host.get());
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    // The host goes first, taking its widgets with it while the store still stands. The short wait
    // then runs the event loop, so pending deletions finish before the base class tears down.
    void TearDown() override {
        host.reset();
        QTest::qWait(1);
        StoreTest::TearDown();
    }
    // Polls for up to 5 seconds until a descendant of the host has this type and object name and
    // is visible. A widget that exists but stays hidden also gives null, so a caller that
    // dereferences the result directly relies on the widget appearing.
    template <class T>
    T* waitFor(const char* name) {
        T* w = nullptr;
        if (!QTest::qWaitFor([&] { return (w = host->findChild<T*>(QString::fromLatin1(name))) && w->isVisible(); },
                             5000))
            return nullptr;
        return w;
    }
    // The lookup is by QAbstractButton, so push buttons and other button types both match. The
    // assertion leaves just this helper: the calling test is marked failed but runs on.
    void click(const char* name) {
        auto* b = waitFor<QAbstractButton>(name);
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Waits for an exact match and returns false on timeout, so the caller can assert on it and
    // print the text the chip really had.
    bool chipReads(const QString& text) {
        return QTest::qWaitFor([&] { return chip->isVisible() && chip->text() == text; }, 5000);
    }

    // Declared before the host, so it is destroyed after it, and the chip was built on it.
    state::AppScope scope;
    std::unique_ptr<QWidget> host;
    pos::ui::CashDrawerChip* chip = nullptr;
};

TEST_F(CashDrawerPanelTest, OpenWithdrawAndRefuseExpenseWithoutDescription) {
    ASSERT_TRUE(chipReads("Caja Cerrada"));
    EXPECT_EQ(chip->toolTip(), "Click para abrir caja");
    QTest::mouseClick(chip, Qt::LeftButton);
    // The comma is typed as the decimal mark, while the chip shows the same amount with a point.
    QTest::keyClicks(waitFor<QLineEdit>("openFloat"), "1000,49");
    click("openConfirm");
    ASSERT_TRUE(chipReads("Gaveta: $1000.49")) << chip->text().toStdString();
    EXPECT_EQ(data::cashRegisters(data::database()).query().findFirst()->initialAmount, 1000.49);

    // A withdrawal above the drawer total warns, and is stored all the same
    // with the reason as description.
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(waitFor<QLabel>("drawerTotal")->text(), "$1000.49");
    // The chip's green stays on the chip; the dialog's buttons keep their own look.
    auto* close = waitFor<QPushButton>("drawerClose");
    ASSERT_NE(close, nullptr);
    // Polishing applies the style to the button now. Without it the palette could be read before
    // any style sheet had reached it, and the check would prove nothing.
    close->ensurePolished();
    EXPECT_NE(close->palette().color(QPalette::ButtonText), QColor(0x1B, 0x5E, 0x20));
    click("drawerEgress");
    auto* amount = waitFor<QLineEdit>("egressAmount");
    ASSERT_NE(amount, nullptr);
    // 1200.50 against 1000.49 in the drawer is enough to raise the warning, yet the confirm below
    // still goes through.
    QTest::keyClicks(amount, "1200,5");
    auto* warning = waitFor<QLabel>("egressWarning");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->text(), "⚠️ Atención: supera el efectivo disponible en gaveta ($1000.49).");
    click("egressConfirm");
    ASSERT_TRUE(QTest::qWaitFor([] { return data::operatingExpenses(data::database()).count() == 1; }, 5000));
    const auto withdrawal = data::operatingExpenses(data::database()).query().findFirst();
    EXPECT_DOUBLE_EQ(withdrawal->amount, 1200.5);
    EXPECT_EQ(withdrawal->category, "Retiro de Recaudación / Dueño");
    // No description was typed, so the category text is stored in its place.
    EXPECT_EQ(withdrawal->description, "Retiro de Recaudación / Dueño");
    EXPECT_EQ(withdrawal->notes.value_or(""), "Retiro de efectivo de gaveta (Cajero POS)");
    // The expected cash never goes below 0.
    ASSERT_TRUE(chipReads("Gaveta: $0.00")) << chip->text().toStdString();

    // An expense needs its description; an empty amount is refused too.
    QTest::mouseClick(chip, Qt::LeftButton);
    click("drawerEgress");
    auto* expense = waitFor<QAbstractButton>("egressExpense");
    ASSERT_NE(expense, nullptr);
    expense->click();
    // The title shows that the form has switched to an expense before it is confirmed, since the
    // description is required for that kind.
    ASSERT_EQ(waitFor<QLabel>("egressTitle")->text(), "Pagar Gasto con Dinero de Caja");
    // Both fields are still empty, so a single confirm has to show both errors.
    click("egressConfirm");
    EXPECT_TRUE(waitFor<QLabel>("egressDescriptionError") != nullptr);
    EXPECT_EQ(waitFor<QLabel>("egressAmountError")->text(), "Ingrese un importe mayor a $0");
    // With a valid amount the missing description is the one reason left to refuse. The count
    // stays at 1, the withdrawal stored earlier.
    QTest::keyClicks(waitFor<QLineEdit>("egressAmount"), "100");
    click("egressConfirm");
    EXPECT_TRUE(waitFor<QLabel>("egressDescriptionError")->isVisible());
    EXPECT_EQ(data::operatingExpenses(data::database()).count(), 1u);
}

// The register opens from the keyboard alone: the float typed where the
// focus is, then Enter.
TEST_F(CashDrawerPanelTest, EnterOpensTheRegister) {
    ASSERT_TRUE(chipReads("Caja Cerrada"));
    // Keyboard focus needs an active window, so activation is awaited before the dialog is opened.
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    QTest::mouseClick(chip, Qt::LeftButton);
    auto* floatField = waitFor<QLineEdit>("openFloat");
    ASSERT_NE(floatField, nullptr);
    // The test never sets the focus itself: the dialog has to put it in the float field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == floatField; }, 2000));
    // No widget is passed, so the text goes wherever the focus is. The true asks for Enter after
    // it.
    ASSERT_TRUE(test::typeByHand("500", true));
    ASSERT_TRUE(chipReads("Gaveta: $500.00")) << chip->text().toStdString();
    EXPECT_EQ(data::cashRegisters(data::database()).query().findFirst()->initialAmount, 500);
}

// "Retiro / Gasto" from the keyboard: Enter in a field, or on the segment
// the mouse chose, confirms the kind chosen with what was typed, and stores
// one egress of that kind; the segments never take Enter themselves.
TEST_F(CashDrawerPanelTest, EnterStoresTheEgressOfTheKindChosen) {
    ASSERT_TRUE(chipReads("Caja Cerrada"));
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    QTest::mouseClick(chip, Qt::LeftButton);
    // Large enough that no case exceeds the drawer: the three egresses add up to 13200.50.
    QTest::keyClicks(waitFor<QLineEdit>("openFloat"), "50000");
    click("openConfirm");
    ASSERT_TRUE(chipReads("Gaveta: $50000.00")) << chip->text().toStdString();

    struct Case {
        const char* what;
        const char* segment;
        const char* amount;
        const char* description;  // Enter after it; none: Enter after the amount
        // When set, Enter is held back from the text fields and sent once the focus is on the
        // segment button.
        bool enterOnTheSegment;
        const char* category;
        const char* notesStart;
    };
    // No category is picked in the dialog, so both expenses expect the one it starts with,
    // whatever their description says.
    const Case cases[] = {
        {"an expense, Enter in its description", "egressExpense", "10000", "Flete Andreani", false,
         "Fletes / Logística", "Gasto operativo"},
        {"a withdrawal, Enter in its amount", "egressWithdrawal", "2500", nullptr, false,
         "Retiro de Recaudación / Dueño", "Retiro de efectivo"},
        {"an expense, Enter on its segment", "egressExpense", "700,50", "Lavandina", true, "Fletes / Logística",
         "Gasto operativo"},
    };
    size_t stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTest::mouseClick(chip, Qt::LeftButton);
        click("drawerEgress");
        auto* dialog = waitFor<QDialog>("cashEgressDialog");
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        auto* segment = waitFor<QPushButton>(c.segment);
        ASSERT_NE(segment, nullptr);
        QTest::mouseClick(segment, Qt::LeftButton);
        auto* amount = waitFor<QLineEdit>("egressAmount");
        amount->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == amount; }, 2000));
        // Enter follows the amount when it is the last input, which holds for the withdrawal
        // alone. In the expense cases it would submit the form before the description is typed.
        ASSERT_TRUE(test::typeByHand(QString::fromUtf8(c.amount), !c.description && !c.enterOnTheSegment));
        if (c.description) {
            auto* description = waitFor<QLineEdit>("egressDescription");
            description->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == description; }, 2000));
            ASSERT_TRUE(test::typeByHand(QString::fromUtf8(c.description), !c.enterOnTheSegment));
        }
        if (c.enterOnTheSegment) {
            segment->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == segment; }, 2000));
            // An empty text with Enter presses the key alone, with the focus on the segment.
            ASSERT_TRUE(test::typeByHand(QString(), true));
        }
        ++stored;
        ASSERT_TRUE(QTest::qWaitFor([&] { return data::operatingExpenses(data::database()).count() == stored; }, 5000))
            << "the form is " << (host->findChild<QDialog*>("cashEgressDialog") ? "still open" : "gone");
        const auto all = data::operatingExpenses(data::database()).query().findAll();
        // Takes the last row as the one just stored, so it depends on findAll returning rows in
        // insertion order.
        const data::OperatingExpense& egress = all.back();
        // The expected value comes from the parser itself, so each amount in the table must be one
        // it accepts: "700,50" gives 700.5.
        EXPECT_DOUBLE_EQ(egress.amount, *tryParseAmount(QString::fromUtf8(c.amount)));
        EXPECT_EQ(egress.category.toStdString(), c.category);
        EXPECT_EQ(egress.description.toStdString(), c.description ? c.description : c.category);
        EXPECT_TRUE(egress.notes.value_or("").startsWith(QString::fromUtf8(c.notesStart)))
            << egress.notes.value_or("").toStdString();
        // The old dialog must be gone before the next pass, or the lookup by name could find it
        // again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !host->findChild<QDialog*>("cashEgressDialog"); }, 5000));
    }
    // One of each kind in the drawer's figures.
    const cash::ShiftTotals totals =
        scope.get<cash::CashProviders>().currentCashRegister.service()->getActiveSessionSales();
    // 10000 + 700.50 from the two expenses; the withdrawal is counted apart.
    EXPECT_EQ(totals.value(cash::keys::drawerExpenses), Money::fromAmount(10700.5));
    EXPECT_EQ(totals.value(cash::keys::drawerWithdrawals), Money::fromAmount(2500));
}

// Amounts typed as a shop in Argentina types them keep their cents, and text
// that is no amount is refused by name instead of reading as 0.
TEST_F(CashDrawerPanelTest, ArgentineAmountsKeepTheirCents) {
    ASSERT_TRUE(chipReads("Caja Cerrada"));
    QTest::mouseClick(chip, Qt::LeftButton);
    // A negative or endless float is refused and opens nothing.
    for (const char* bad : {"-5", "inf", "1e308"}) {
        auto* floatField = waitFor<QLineEdit>("openFloat");
        floatField->setText(bad);
        click("openConfirm");
        EXPECT_TRUE(waitFor<QDialog>("openRegisterDialog")->isVisible()) << bad;
        EXPECT_EQ(data::cashRegisters(data::database()).count(), 0u) << bad;
    }
    // The last refused text is still in the field, and keyClicks would add to it.
    waitFor<QLineEdit>("openFloat")->clear();
    // With both marks present the point groups thousands and the comma starts the cents: 1500.50.
    QTest::keyClicks(waitFor<QLineEdit>("openFloat"), "1.500,50");
    click("openConfirm");
    ASSERT_TRUE(chipReads("Gaveta: $1500.50")) << chip->text().toStdString();  // cents, as everywhere
    EXPECT_EQ(chip->toolTip(), "Fondo: $1500.50 | Ventas Ef.: $0.00 | Gaveta: $1500.50 (Click para ver detalle)");
    EXPECT_EQ(data::cashRegisters(data::database()).query().findFirst()->initialAmount, 1500.5);

    QTest::mouseClick(chip, Qt::LeftButton);
    click("drawerEgress");
    QTest::keyClicks(waitFor<QLineEdit>("egressAmount"), "cien");
    click("egressConfirm");
    auto* error = waitFor<QLabel>("egressAmountError");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text().contains("\"Importe ($)\"")) << error->text().toStdString();
    EXPECT_EQ(data::operatingExpenses(data::database()).count(), 0u);
    auto* amount = waitFor<QLineEdit>("egressAmount");
    amount->clear();
    QTest::keyClicks(amount, "100,25");
    // No kind was chosen and no description typed, yet this is stored: the form opens on the
    // withdrawal.
    click("egressConfirm");
    ASSERT_TRUE(QTest::qWaitFor([] { return data::operatingExpenses(data::database()).count() == 1; }, 5000));
    EXPECT_EQ(data::operatingExpenses(data::database()).query().findFirst()->amount, 100.25);
    // 1500.50 - 100.25 = 1400.25.
    ASSERT_TRUE(chipReads("Gaveta: $1400.25")) << chip->text().toStdString();

    QTest::mouseClick(chip, Qt::LeftButton);
    auto* total = waitFor<QLabel>("drawerTotal");
    ASSERT_NE(total, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return total->text() == "$1400.25"; }, 5000)) << total->text().toStdString();

    // Thousands typed with a point: eight thousand nine hundred, not 8.90;
    // amounts beyond any drawer are refused by name.
    click("drawerEgress");
    // Looked up again because the dialog was reopened, and the earlier pointer belonged to the
    // previous form.
    amount = waitFor<QLineEdit>("egressAmount");
    // The two texts fail differently: the first is no amount at all, the second reads as a number
    // but is over the limit, so each has its own message.
    const std::pair<const char*, QString> refused[] = {
        {"inf", invalidAmountMessage("Importe ($)")}, {"1000000000", tooLargeAmountMessage("Importe ($)")}};
    for (const auto& [typed, message] : refused) {
        amount->setText(typed);
        click("egressConfirm");
        EXPECT_EQ(waitFor<QLabel>("egressAmountError")->text(), message) << typed;
    }
    EXPECT_EQ(data::operatingExpenses(data::database()).count(), 1u);
    // A lone point followed by three digits is read as grouping. The 8900 is also more than the
    // drawer holds, which again does not stop it.
    amount->setText("8.900");
    click("egressConfirm");
    ASSERT_TRUE(QTest::qWaitFor([] { return data::operatingExpenses(data::database()).count() == 2; }, 5000));
    double stored = 0;
    // The largest amount is taken so that row order does not matter. Had the text been read as
    // 8.90, the maximum would be the earlier 100.25.
    for (const auto& e : data::operatingExpenses(data::database()).query().findAll()) stored = std::max(stored, e.amount);
    EXPECT_EQ(stored, 8900);
}

}  // namespace
