// A sale charged by a seller who may issue no receipt at all: "COBRAR" says
// so in its own dialog, no payment dialog opens and nothing is sold.

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "cash/cash_register_service.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/prefs/preferences.h"
#include "sales/cart.h"
#include "pos/ui/payment_dialog.h"
#include "pos/ui/pos_screen.h"
#include "pos_records.h"
#include "support/log_in.h"
#include "support/store_test.h"

using namespace bk;

namespace {

// The screen is built on the scope, so it has to go first. TearDown drops it while the store is
// still there, and the member order gives the same sequence if the fixture is destroyed without
// that.
class PosRoads : public test::StoreTest {
protected:
    void TearDown() override {
        screen.reset();
        // One short turn of the event loop lets work queued by the closing screen run before the
        // base fixture tears down.
        QTest::qWait(1);
        StoreTest::TearDown();
    }

    state::AppScope scope;
    std::unique_ptr<pos::ui::PosScreen> screen;
};

}  // namespace

TEST_F(PosRoads, CobrarWithoutAnyReceiptPermissionSaysSoAndSellsNothing) {
    const data::Product yerba = test::storeProduct(data::database(), "Yerba", 1500, 9);
    test::logInAs(scope, "CAJERO", "Marta", {}, {"billing.blank", "billing.arca"});
    // With a shift already open, COBRAR cannot stop at the register opening, so the refusal is
    // what the click has to bring up.
    scope.get<cash::CashProviders>().currentCashRegister.service()->openShift("Marta", 1000);
    screen = std::make_unique<pos::ui::PosScreen>(scope);
    screen->resize(1366, 768);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    // A code scanned before the index holds products would have nothing to match.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->index().products().empty(); }, 5000));
    auto* search = screen->findChild<QLineEdit*>("posSearch");
    QTest::keyClicks(search, yerba.barcode);
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope.get<sales::CartProvider>().lines().size() == 1; }, 5000));

    auto* charge = screen->findChild<QPushButton*>("posCharge");
    // A click on a disabled button is ignored, and the test would then wait for a dialog that
    // cannot come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return charge->isEnabled(); }));
    QTest::mouseClick(charge, Qt::LeftButton);
    QDialog* denied = nullptr;
    // The predicate also assigns: denied keeps the dialog found on the last poll, and is safe to
    // use only because the assertion requires it to be non-null and visible.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (denied = screen->findChild<QDialog*>("billingDeniedDialog")) && denied->isVisible(); }, 5000));
    bool says = false;
    for (auto* l : denied->findChildren<QLabel*>())
        says = says || l->text().startsWith("Tu usuario no tiene permisos para emitir facturas ni comprobantes.");
    EXPECT_TRUE(says);
    EXPECT_EQ(screen->findChild<pos::ui::PaymentDialog*>(), nullptr);
    // Closing may delete the dialog, which would leave denied dangling. The guard turns null in
    // that case, so hidden and deleted both count as closed.
    QPointer<QDialog> guard(denied);
    QTest::mouseClick(denied->findChild<QPushButton*>("billingDeniedOk"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull() || !guard->isVisible(); }));
    // Checked again because dismissing the refusal must not lead on to the payment either.
    EXPECT_EQ(screen->findChild<pos::ui::PaymentDialog*>(), nullptr);
    EXPECT_EQ(data::sales(data::database()).count(), 0u);
    EXPECT_EQ(scope.get<sales::CartProvider>().lines().size(), 1u);  // the cart waits for someone who may charge it
}
