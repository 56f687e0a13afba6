// The exchange page: its cards and steppers, the voucher it issues, the
// success dialog's print and close, and errors that keep the choices.

#include "pos/ui/exchange_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/snack_bar.h"
#include "data/database_service.h"
#include "data/product.h"
#include "data/records.h"
#include "data/voucher.h"
#include "platform/core/ids.h"
#include "platform/pdf/print_service.h"
#include "platform/prefs/preferences.h"
#include "platform/state/providers.h"
#include "sales/service/exchange_service.h"
#include "support/await.h"
#include "pos/pos_records.h"
#include "support/store_test.h"
#include "support/snacks.h"
#include "support/recording_prints.h"

using namespace bk;
using pos::ui::ExchangeDialog;

namespace {


// Opens the exchange page on a stored sale of three lines, presses its steppers and confirm
// button, and checks the labels against the vouchers, stock and client balance that result. The
// setup order matters: the user's permission comes first, then the product, then the sale that
// refers to it, and the page last. The three lines cover a price that does not divide evenly, a
// line already returned in full and a weighed quantity. The page is held by a QPointer, which
// turns null when the page is destroyed, and the tests use that to see it end.
class ExchangeDialogTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        db = &data::database();
        data::User admin;
        admin.name = "Ana";
        admin.email = "ana@example.com";
        admin.companyId = "VERAVER_I";
        admin.role = "ADMIN";
        db->write([&] { data::users(*db).put(admin); });
        scope.get<app::Session>().setSessionUser(admin);
        // The permission arrives some time after the session user is set, so it is awaited before
        // the page opens.
        ASSERT_TRUE(QTest::qWaitFor([&] { return app::hasPermission(scope, "pos.refund"); }, 5000));

        mate.name = "Yerba Mate";
        mate.barcode = "779";
        mate.companyId = "VERAVER_I";
        mate.price = 40;
        mate.stock = 10;
        // Stored before the sale is built, because the first line copies the product's id.
        db->write([&] { data::products(*db).put(mate); });
        data::SaleItem bought;
        bought.productId = mate.id;
        bought.productName = mate.name;
        bought.quantity = 3;
        // 100 over 3 units is 33.333..., which makes any rounding of the unit price visible.
        bought.subtotal = 100;
        data::SaleItem returned;  // no name, already back in full
        returned.quantity = 2;
        returned.subtotal = 50;
        returned.returnedQuantity = 2;
        data::SaleItem weighed;
        weighed.productName = "Queso Cremoso";
        // A fractional quantity, worth 200 per unit, to test steps that are not whole.
        weighed.quantity = 1.5;
        weighed.subtotal = 300;
        sale.date = Instant::fromLocal(2024, 6, 1, 10, 0);
        sale.syncId = newId();
        sale.total = 450;
        sale.counterNumber = 3;
        sale.counterSequence = 8;
        sale.paymentMethod = "Efectivo";
        // The order here fixes the index at the end of the widget names: 0, 1 and 2.
        sale.items = {bought, returned, weighed};
        db->write([&] { data::sales(*db).put(sale); });

        host = std::make_unique<QWidget>();
        host->resize(1000, 700);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        page = pos::ui::openExchangePage(scope, host.get(), sale);
    }
    // Deletes the window and runs the event loop briefly, so the widgets are gone before the store
    // is taken down.
    void TearDown() override {
        host.reset();
        QTest::qWait(1);
        StoreTest::TearDown();
    }

    // Gives null once the page is gone as well as when the name is not found.
    template <class T>
    T* child(const QString& name) {
        return page ? page->findChild<T*>(name) : nullptr;
    }
    // A missing label yields a marker text, so a comparison fails with a readable message instead
    // of a crash.
    QString text(const QString& name) {
        auto* l = child<QLabel>(name);
        return l ? l->text() : "<none>";
    }
    void click(const QString& name, int times = 1) {
        auto* b = child<QAbstractButton>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        for (int i = 0; i < times; ++i) QTest::mouseClick(b, Qt::LeftButton);
    }
    QString snackText() {
        return test::lastSnack();
    }

    state::AppScope scope;
    store::Database* db = nullptr;
    data::Product mate;
    data::Sale sale;
    std::unique_ptr<QWidget> host;
    QPointer<ExchangeDialog> page;
};

TEST_F(ExchangeDialogTest, CardsAndSteppersFollowWhatIsStillOut) {
    ASSERT_TRUE(page);
    EXPECT_EQ(page->geometry(), host->rect());
    EXPECT_EQ(text("exchangeTitle"), "Cambio / Devolución Venta Caja 3 · N° 000008");
    EXPECT_EQ(text("exchangeName_0"), "Yerba Mate");
    EXPECT_EQ(text("exchangePrice_0"), "Precio abonado: $33.33");
    EXPECT_EQ(text("exchangeCounts_0"), "Cant. original: 3.0 | Ya devuelto: 0.0");
    EXPECT_EQ(text("exchangeName_1"), "Producto Desconocido");
    EXPECT_EQ(text("exchangeCounts_1"), "Cant. original: 2.0 | Ya devuelto: 2.0");
    EXPECT_EQ(text("exchangeDone_1"), "Devuelto en su totalidad");
    // A line with nothing left to return has no stepper at all, not a disabled one.
    EXPECT_EQ(child<QToolButton>("exchangePlus_1"), nullptr);
    EXPECT_EQ(text("exchangeCounts_2"), "Cant. original: 1.5 | Ya devuelto: 0.0");

    auto* confirm = child<QPushButton>("exchangeConfirm");
    EXPECT_EQ(text("exchangeTotal"), "$0.00");
    EXPECT_FALSE(confirm->isEnabled());
    click("exchangePlus_0", 4);  // stops at 3
    EXPECT_EQ(text("exchangeQty_0"), "3");
    // Returning all three refunds the full subtotal: 3 × 33.33 would lose a cent at 99.99.
    EXPECT_EQ(text("exchangeTotal"), "$100.00");
    EXPECT_TRUE(confirm->isEnabled());
    click("exchangeMinus_0", 2);
    EXPECT_EQ(text("exchangeQty_0"), "1");
    EXPECT_EQ(page->refundTotal(), Money::fromCents(3333));  // what was paid, to the cent
    // The third click has nothing left to add, so the quantity stays at 1.5.
    click("exchangePlus_2", 3);  // weighed: 1, then the last 0.5
    EXPECT_EQ(text("exchangeQty_2"), "1.5");
    // 33.33 for one of the first line plus 300 for the whole weighed line.
    EXPECT_EQ(text("exchangeTotal"), "$333.33");
    // Stepping down from 1.5 removes the odd half first and lands on 1, not 0.5.
    click("exchangeMinus_2");
    EXPECT_EQ(text("exchangeQty_2"), "1");
}

TEST_F(ExchangeDialogTest, GenerateVoucherShowsItPrintsItAndCloseEndsThePage) {
    click("exchangePlus_0");
    click("exchangeConfirm");
    ASSERT_TRUE(page);
    // Checked without waiting: the return is processed and the dialog set by the time the click
    // comes back.
    ASSERT_NE(page->successDialog(), nullptr);
    QDialog* dialog = page->successDialog();
    const auto stored = data::vouchers(*db).query().findAll();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].amount, 33.33);  // money, to the cent
    EXPECT_EQ(dialog->findChild<QLabel*>("exchangeVoucherCode")->text(), stored[0].code);
    EXPECT_EQ(dialog->findChild<QLabel*>("exchangeVoucherAmount")->text(), "Monto: $33.33");
    // One unit goes back on the shelf: 10 + 1.
    EXPECT_EQ(data::products(*db).get(mate.id)->stock, 11);
    EXPECT_EQ(page->chosenQuantity(0), 1);  // not reset

    // Created before the print button is pressed, so that it collects the jobs the loop counts.
    test::RecordingPrints printer;
    for (int i = 0; i < 2; ++i) {  // the dialog stays open: it can print again
        QTest::mouseClick(dialog->findChild<QPushButton*>("exchangePrint"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return printer.printed.size() == size_t(i) + 1; }, 5000));
    }
    EXPECT_EQ(printer.printed.front().name, "Voucher_" + stored[0].code + ".pdf");
    ASSERT_TRUE(page->successDialog());

    QTest::mouseClick(dialog->findChild<QPushButton*>("exchangeClose"), Qt::LeftButton);
    // Closing the dialog destroys the page too, so the raw dialog pointer must not be used after
    // this.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, 5000));
}

TEST_F(ExchangeDialogTest, AReturnOnAnUnpaidAccountSaleLowersTheDebtAndIssuesNoVoucher) {
    // The setup's page was opened on the cash sale. It is closed and awaited so that the page
    // opened below is the one that sees the account sale.
    page->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, 5000));
    const data::Client client = test::storeClient(*db, "Lucía Gómez", 9001);
    sale.clientId = client.id;
    sale.clientName = client.name;
    sale.paymentMethod = "Cuenta Corriente";
    // The sale keeps its id, so this updates the stored record instead of adding another.
    db->write([&] { data::sales(*db).put(sale); });
    page = pos::ui::openExchangePage(scope, host.get(), sale);
    click("exchangePlus_0");
    click("exchangeConfirm");
    ASSERT_TRUE(page);
    QDialog* dialog = page->successDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("exchangeAccountCredit")->text(),
              "Se descontaron $33.33 de la deuda en cuenta corriente del cliente.");
    EXPECT_EQ(dialog->findChild<QLabel*>("exchangeVoucherCode"), nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>("exchangePrint"), nullptr);
    EXPECT_EQ(data::vouchers(*db).count(), 0u);
    // The client owed 9001, and 9001 - 33.33 = 8967.67.
    EXPECT_DOUBLE_EQ(data::clients(*db).get(client.id)->balance, 8967.67);
    QTest::mouseClick(dialog->findChild<QPushButton*>("exchangeClose"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, 5000));
}

TEST_F(ExchangeDialogTest, ErrorsKeepThePageAndItsChoices) {
    // Called directly because the confirm button is disabled while nothing is chosen.
    test::await(page->processReturn());
    EXPECT_EQ(snackText(), "Debes seleccionar al menos un artículo para devolver.");

    // Another page returned two units meanwhile: this one's three are refused.
    click("exchangePlus_0", 3);
    // The quantities follow the order of the sale's lines. The open page still holds the sale as
    // it was, so its choice of 3 looks valid there, and the service has to refuse it against the
    // stored one: 3 - 2 leaves 1.
    sales::exchangeServiceFor(scope)->processReturn(sale.id, {2, 0, 0});
    click("exchangeConfirm");
    EXPECT_EQ(snackText(), "Error al procesar devolución: No se puede devolver más de lo vendido: de \"Yerba "
                           "Mate\" quedan 1 por devolver.");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->successDialog(), nullptr);
    // The choice survives and the button works again, so the user can correct the quantity and
    // retry.
    EXPECT_EQ(page->chosenQuantity(0), 3);
    EXPECT_FALSE(page->isProcessing());
    EXPECT_TRUE(child<QPushButton>("exchangeConfirm")->isEnabled());
    // This voucher and the two units of stock come from the direct call; the refused return added
    // nothing.
    EXPECT_EQ(data::vouchers(*db).count(), 1u);
    EXPECT_EQ(data::products(*db).get(mate.id)->stock, 12);

    // Without the refund permission the service refuses.
    data::User cashier;
    cashier.name = "Beto";
    cashier.email = "beto@example.com";
    cashier.companyId = "VERAVER_I";
    cashier.role = "NOBODY";
    db->write([&] { data::users(*db).put(cashier); });
    scope.get<app::Session>().setSessionUser(cashier);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Also waits for loading to end, so that a missing permission is the settled answer and
        // not a passing state.
        return !scope.get<app::PermissionProviders>().permissionSet.value().isLoading() &&
               !app::hasPermission(scope, "pos.refund");
    }));
    // One unit is exactly what is left, so the quantity is valid and the refusal can come from the
    // permission alone.
    page->setChosenQuantity(0, 1);
    click("exchangeConfirm");
    EXPECT_EQ(snackText(), "Error al procesar devolución: Tu usuario no tiene permiso para emitir devoluciones.");
    EXPECT_EQ(data::vouchers(*db).count(), 1u);
}

}  // namespace
