// The receipt dialog driven with clicks: what it shows and the outputs each
// button produces, with and without the exchange-ticket copy.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "app/ui/snack_bar.h"
#include "document_fixtures.h"
#include "documents/sale_document_service.h"
#include "support/await.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::documents;
using bk::test::readPdf;

namespace {

// Opens the receipt dialog over a real window, presses its buttons by object name and checks the
// labels shown and the jobs that reach the recorder. showReceiptDialog returns a task that lasts
// as long as the dialog; `open` keeps it in `showing` and hands back the dialog. Each test has to
// close the dialog, await that task and reset `showing` before it opens another one, which
// closeAndFinish does in one step. Tests that close the dialog by key or through an action button
// do the last two steps themselves.
class ReceiptDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(1100, 900);
        window.show();
    }

    // Opens the dialog and returns it; the running task is kept in `showing`.
    QDialog* open(const data::Sale& sale, SaleDocumentService::Callback onExchange = {},
                  SaleDocumentService::Callback onCancel = {},
                  const data::BusinessProfile& profile = test::shopProfile()) {
        // The task runs up to the open dialog and is then stored, since awaiting it here would
        // block until someone closes the dialog.
        showing.emplace(SaleDocumentService::showReceiptDialog(&window, profile, sale, std::move(onExchange),
                                                               std::move(onCancel)));
        return test::shownDialog("bkReceiptDialog");
    }

    // Looks for QAbstractButton so that the exchange-ticket option can be clicked like the push
    // buttons. The assertion leaves only this helper, so after a missing button the test itself
    // goes on with its next line.
    static void click(QDialog* dialog, const char* name) {
        auto* button = dialog->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Returns the texts in full, so `contains` on the list needs the whole label to match; a
    // search for part of a label has to use `filter`.
    static QStringList labels(QDialog* dialog) {
        QStringList texts;
        for (QLabel* l : dialog->findChildren<QLabel*>()) texts << l->text();
        return texts;
    }

    // The click must come first, because the task cannot end while the dialog is open. The reset
    // then drops the moved-from task, leaving `showing` empty for the next `open`.
    void closeAndFinish(QDialog* dialog) {
        click(dialog, "bkReceiptClose");
        test::await(std::move(*showing));
        showing.reset();
    }

    QMainWindow window;
    test::RecordingPrints printer;
    // Empty while no dialog is open. Being the last member it is destroyed first, before the
    // recorder and the window that the task works with.
    std::optional<QCoro::Task<void>> showing;
};

}  // namespace

TEST_F(ReceiptDialogTest, FiscalInvoiceShowsItsAuthorisationItemsAndTotals) {
    data::Sale sale = test::fiscalSale();
    // The extra line is worth 2.5 x 100 = 250.00, but the totals stored in the sale are left as
    // they were. The dialog must still show 1000.00, 210.00 and 1210.00, so it takes them from the
    // sale and does not add up the lines.
    sale.items.push_back(test::line(QStringLiteral("Queso"), 2.5, 100, 10.5));
    // Empty callbacks are enough to make the exchange and cancel buttons appear; they are not
    // pressed in this test.
    QDialog* dialog = open(sale, [] {}, [] {});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("bkReceiptTitle")->text(), QStringLiteral("FACTURA A Nº 0003-00000125"));
    const QStringList texts = labels(dialog);
    for (const char* expected :
         {"📅 Fecha: 05/03/2025 09:07", "💰 Pago: Tarjeta Débito", "👤 Cliente: Ferretería El Tornillo SA",
          "💳 CUIT/DNI: 30-70987654-3", "🏛️ Condición IVA: Responsable Inscripto",
          "COMPROBANTE AUTORIZADO POR AFIP / ARCA", "CAE: 75112345678901", "Vencimiento CAE: 15/03/2025",
          "Detalle de Ítems:", "Producto", "IVA %", "Cant.", "P. Unit", "Subtotal", "Queso", "10.5%", "2.50",
          "$100.00", "$250.00", "Base Imponible Neta:", "$1000.00", "IVA Débito Fiscal:", "$210.00",
          "TOTAL DEL COMPROBANTE:", "$1210.00", "Imprimir Ticket de Cambio"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(texts.contains(QStringLiteral("Exento / No Gravado:")));
    EXPECT_NE(dialog->findChild<QPushButton*>("bkReceiptExchange"), nullptr);
    EXPECT_NE(dialog->findChild<QPushButton*>("bkReceiptCancel"), nullptr);
    // Escape and Enter close it, as "Cerrar" does; Enter on a focused output
    // presses that output and leaves it open.
    QTest::keyClick(dialog, Qt::Key_Escape);
    test::await(std::move(*showing));
    showing.reset();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        dialog = open(test::fiscalSale());
        ASSERT_NE(dialog, nullptr);
        // Closing may hide the dialog or destroy it, so the wait below accepts either, and the
        // QPointer makes the check valid in both cases.
        QPointer<QDialog> alive(dialog);
        QTest::keyClick(dialog, key);
        test::await(std::move(*showing));
        showing.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alive || !alive->isVisible(); }, 2000));
    }
    dialog = open(test::fiscalSale());
    auto* roll = dialog->findChild<QPushButton*>("bkReceiptRoll");
    roll->setFocus();
    QTest::keyClick(roll, Qt::Key_Return);
    // Exactly one job also shows that the Enter presses sent to the dialog itself printed nothing,
    // since the recorder has been collecting since the start of the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.printed.size() == 1; }, 5000));
    EXPECT_TRUE(dialog->isVisible());
    closeAndFinish(dialog);
}

// With a promotion each line shows its discount under it, as the roll
// prints it: the subtotals less the discounts add up to the total.
TEST_F(ReceiptDialogTest, LinesWithAPromotionShowTheirDiscountAndAddUpToTheTotal) {
    data::Sale sale = test::internalSale();
    // The subtotals are 10, 10 and 20, so 40 before the promotion.
    sale.items = {test::line(QStringLiteral("Mate"), 1, 10), test::line(QStringLiteral("Bombilla"), 1, 10),
                  test::line(QStringLiteral("Termo"), 2, 10)};
    // One eighth of each subtotal gives 1.25, 1.25 and 2.50, together the 5 stored as total
    // discount: 40 - 5 = 35. These amounts are exact in binary, so no rounding blurs the
    // comparison.
    for (data::SaleItem& item : sale.items) item.discountAmount = *item.subtotal * 0.125;
    sale.appliedPromoNames = QStringList{QStringLiteral("Combo matero")};
    sale.totalDiscount = 5;
    sale.total = 35;
    QDialog* dialog = open(sale);
    ASSERT_NE(dialog, nullptr);
    const auto discounts = dialog->findChildren<QLabel*>("bkReceiptLineDiscount");
    QStringList shown;
    for (QLabel* l : discounts) shown << l->text();
    EXPECT_EQ(shown, (QStringList{"-$1.25", "-$1.25", "-$2.50"}));
    EXPECT_EQ(labels(dialog).count(QStringLiteral("Descuento")), 3);
    // Each line's subtotal as shown, less the discount shown under it.
    Money lines;
    for (const data::SaleItem& item : sale.items) lines = lines + Money::fromAmount(*item.subtotal);
    // `mid(2)` cuts off the leading "-$", so "-$1.25" becomes 1.25. The sum is kept in Money and
    // compared in cents: 4000 - 125 - 125 - 250 = 3500.
    for (const QString& t : shown) lines = lines - Money::fromAmount(t.mid(2).toDouble());
    EXPECT_EQ(lines.cents(), 3500);
    EXPECT_TRUE(labels(dialog).contains(QStringLiteral("$35.00")));
    closeAndFinish(dialog);
}

TEST_F(ReceiptDialogTest, InternalReceiptAndCreditNote) {
    QDialog* dialog = open(test::internalSale(), [] {}, [] {});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("bkReceiptTitle")->text(), QStringLiteral("COMPROBANTE DE VENTA (X) #57"));
    EXPECT_EQ(dialog->findChild<QWidget*>("bkReceiptAuthorisation"), nullptr);
    QStringList texts = labels(dialog);
    EXPECT_TRUE(texts.contains(QStringLiteral("Base Imponible Neta:")));
    EXPECT_TRUE(texts.contains(QStringLiteral("👤 Cliente: Consumidor Final")));
    // Searches for the caption inside the labels, because a full match would miss a row that shows
    // it together with some number.
    EXPECT_FALSE(texts.filter(QStringLiteral("CUIT/DNI")).size());
    closeAndFinish(dialog);

    // A credit note: its own title and total, and no exchange or cancellation.
    data::Sale credit = test::internalSale();
    credit.total = -1210;
    credit.invoiceLetter = QStringLiteral("NC-X");
    credit.vatAmount = 0;
    credit.netAmount = -1210;
    // Both callbacks are passed again, so the missing buttons checked below come from the sale
    // being a credit note and not from a lack of callbacks.
    dialog = open(credit, [] {}, [] {});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("bkReceiptTitle")->text(), QStringLiteral("NOTA DE CRÉDITO NC-X #57"));
    EXPECT_EQ(dialog->findChild<QLabel*>("bkReceiptTotalLabel")->text(), QStringLiteral("TOTAL ACREDITADO / DEVUELTO:"));
    // The stored total is -1210, but the amount is shown without its sign; the label next to it
    // already says that the money is given back.
    EXPECT_EQ(dialog->findChild<QLabel*>("bkReceiptTotalValue")->text(), QStringLiteral("$1210.00"));
    texts = labels(dialog);
    EXPECT_FALSE(texts.contains(QStringLiteral("IVA Débito Fiscal:")));  // VAT 0
    EXPECT_EQ(dialog->findChild<QPushButton*>("bkReceiptExchange"), nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>("bkReceiptCancel"), nullptr);
    closeAndFinish(dialog);
}

// A Factura C, and any receipt of a shop that charges no VAT, shows neither
// a rate column nor a net or VAT line, whatever an older record stored; the
// same receipt of a Responsable Inscripto shows them.
TEST_F(ReceiptDialogTest, ReceiptsWithoutVatShowNoRatesNorVat) {
    data::Sale facturaC = test::fiscalSale();
    facturaC.invoiceLetter = QStringLiteral("C");
    facturaC.invoiceType = 11;
    // Stands for a record that carries a net of 1000 and a VAT of 210 whatever the shop's
    // condition is, so that hiding them has to come from the profile and not from empty amounts.
    data::Sale olderReceipt = test::internalSale();
    olderReceipt.netAmount = 1000;
    olderReceipt.vatAmount = 210;
    data::BusinessProfile monotributo = test::shopProfile();
    monotributo.vatCondition = QStringLiteral("Monotributo");
    data::BusinessProfile exento = test::shopProfile();
    exento.vatCondition = QStringLiteral("Exento");
    // The Factura C is paired with the ordinary shop profile, so there the document alone must
    // hide the VAT. For the receipts it is the profile that decides: the same olderReceipt hides
    // it for Monotributo and Exento and shows it for the last shop.
    const struct {
        const char* name;
        data::Sale sale;
        data::BusinessProfile profile;
        bool showsVat;
    } cases[] = {{"Factura C", facturaC, test::shopProfile(), false},
                 {"Monotributo receipt", test::internalSale(), monotributo, false},
                 {"Monotributo receipt stored with VAT", olderReceipt, monotributo, false},
                 {"Exento receipt", olderReceipt, exento, false},
                 {"Responsable Inscripto receipt", olderReceipt, test::shopProfile(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog* dialog = open(c.sale, {}, {}, c.profile);
        ASSERT_NE(dialog, nullptr);
        const QStringList texts = labels(dialog);
        EXPECT_EQ(texts.contains(QStringLiteral("IVA %")), c.showsVat);
        EXPECT_EQ(texts.contains(QStringLiteral("21%")), c.showsVat);
        EXPECT_EQ(texts.contains(QStringLiteral("Base Imponible Neta:")), c.showsVat);
        EXPECT_EQ(texts.contains(QStringLiteral("IVA Débito Fiscal:")), c.showsVat);
        EXPECT_EQ(dialog->findChild<QLabel*>("bkReceiptTotalLabel")->text(), QStringLiteral("TOTAL DEL COMPROBANTE:"));
        // The total is the same in all the cases: only the breakdown disappears, and no VAT is
        // taken off the amount.
        EXPECT_EQ(dialog->findChild<QLabel*>("bkReceiptTotalValue")->text(), QStringLiteral("$1210.00"));
        closeAndFinish(dialog);
    }
}

TEST_F(ReceiptDialogTest, OutputsWithoutAndWithTheExchangeTicketCopy) {
    QDialog* dialog = open(test::internalSale());
    ASSERT_NE(dialog, nullptr);
    // Without callbacks there is no exchange or cancellation.
    EXPECT_EQ(dialog->findChild<QPushButton*>("bkReceiptExchange"), nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>("bkReceiptCancel"), nullptr);

    click(dialog, "bkReceiptRoll");
    click(dialog, "bkReceiptA4");
    click(dialog, "bkReceiptShare");
    // The lists are checked right after the clicks without any wait, so each output has to finish
    // within its click when it goes to the recorder.
    ASSERT_EQ(printer.printed.size(), 2u);
    EXPECT_EQ(printer.printed[0].name, QStringLiteral("Comprobante_57.pdf"));
    EXPECT_NEAR(readPdf(printer.printed[0].pdf).size.width(), 204.09, 1);
    EXPECT_EQ(printer.printed[1].name, QStringLiteral("Comprobante_57.pdf"));
    EXPECT_NEAR(readPdf(printer.printed[1].pdf).size.width(), 595.28, 1);
    ASSERT_EQ(printer.shared.size(), 1u);
    EXPECT_TRUE(dialog->isVisible());

    // Cleared so that the indexes below count only the outputs made with the exchange-ticket
    // option on.
    printer.printed.clear();
    printer.shared.clear();
    click(dialog, "bkExchangeTicket");
    click(dialog, "bkReceiptRoll");
    click(dialog, "bkReceiptA4");
    click(dialog, "bkReceiptShare");
    ASSERT_EQ(printer.printed.size(), 4u);
    // Each print button now yields two jobs on the same paper, the receipt first and its exchange
    // ticket second: 0 and 1 on the roll, 2 and 3 on A4. That is why the odd indexes must carry
    // the exchange title.
    const std::vector<std::pair<QString, qreal>> jobs = {{"Comprobante_57.pdf", 204.09},
                                                         {"Ticket_Cambio_57.pdf", 204.09},
                                                         {"Comprobante_57.pdf", 595.28},
                                                         {"Ticket_Cambio_57.pdf", 595.28}};
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(printer.printed[i].name, jobs[i].first) << i;
        const test::PdfPage page = readPdf(printer.printed[i].pdf);
        EXPECT_NEAR(page.size.width(), jobs[i].second, 1) << i;
        EXPECT_EQ(page.text.contains(QStringLiteral("TICKET DE CAMBIO")), i % 2 == 1) << i;
    }
    ASSERT_EQ(printer.shared.size(), 2u);
    // Both shared files have the same name, so only their order and their text tell the receipt
    // from the exchange ticket.
    EXPECT_EQ(printer.shared[0].name, QStringLiteral("Comprobante_57.pdf"));
    EXPECT_EQ(printer.shared[1].name, QStringLiteral("Comprobante_57.pdf"));
    EXPECT_FALSE(readPdf(printer.shared[0].pdf).text.contains(QStringLiteral("TICKET DE CAMBIO")));
    EXPECT_TRUE(readPdf(printer.shared[1].pdf).text.contains(QStringLiteral("TICKET DE CAMBIO")));
    closeAndFinish(dialog);
}

TEST_F(ReceiptDialogTest, WhatsAppStartsFromTheClientDocumentAndFollowsWithTheExchangeTicket) {
    QDialog* dialog = open(test::fiscalSale());
    ASSERT_NE(dialog, nullptr);
    click(dialog, "bkExchangeTicket");
    click(dialog, "bkReceiptWhatsApp");

    QDialog* first = test::shownDialog("bkWhatsAppDialog");
    ASSERT_NE(first, nullptr);
    // The number field starts with the client's document, here the CUIT of the fiscal sale, and
    // not with a phone number.
    EXPECT_EQ(first->findChild<QLineEdit*>("bkWhatsAppNumber")->text(), QStringLiteral("30-70987654-3"));
    EXPECT_TRUE(first->findChild<QPlainTextEdit*>("bkWhatsAppMessage")->toPlainText().contains("*FACTURA A*"));
    // The first message is closed without being sent, and the second must still follow.
    QTest::mouseClick(first->findChild<QPushButton*>("bkWhatsAppClose"), Qt::LeftButton);

    // The exchange-ticket message follows once the first one is done.
    QDialog* second = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        second = test::shownDialog("bkWhatsAppDialog");
        // The first dialog may still be found for a moment while it closes, so the wait goes on
        // until a different one is shown.
        return second && second != first;
    }));
    EXPECT_TRUE(
        second->findChild<QPlainTextEdit*>("bkWhatsAppMessage")->toPlainText().contains("🎁 *TICKET DE CAMBIO*"));
    QTest::mouseClick(second->findChild<QPushButton*>("bkWhatsAppClose"), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    closeAndFinish(dialog);
}

TEST_F(ReceiptDialogTest, ExchangeAndCancelCloseTheDialogFirst) {
    for (const char* action : {"bkReceiptExchange", "bkReceiptCancel"}) {
        // Declared before the callbacks because they capture it by reference. They run only after
        // the click, when `open` has already assigned the dialog to it.
        QPointer<QDialog> dialog;
        bool exchanged = false, cancelled = false, closedFirst = false;
        dialog = open(
            test::fiscalSale(),
            [&] {
                exchanged = true;
                // Evaluated inside the callback, as this is the only moment that tells the order:
                // a check after the task would find the dialog closed in either order.
                closedFirst = !dialog || !dialog->isVisible();
            },
            [&] {
                cancelled = true;
                closedFirst = !dialog || !dialog->isVisible();
            });
        ASSERT_TRUE(dialog);
        click(dialog, action);
        // The callbacks write to locals of this loop pass, so the task has to end before the pass
        // does. The action closes the dialog itself, which is why closeAndFinish is not used here.
        test::await(std::move(*showing));
        showing.reset();
        EXPECT_EQ(exchanged, std::string(action) == "bkReceiptExchange");
        EXPECT_EQ(cancelled, std::string(action) == "bkReceiptCancel");
        EXPECT_TRUE(closedFirst) << action;
        EXPECT_TRUE(printer.printed.empty());
    }
}

TEST_F(ReceiptDialogTest, FailedOutputShowsItsErrorAndKeepsTheDialog) {
    printer.failure = QStringLiteral("No se pudo guardar el PDF: disco lleno");
    QDialog* dialog = open(test::internalSale());
    ASSERT_NE(dialog, nullptr);
    click(dialog, "bkExchangeTicket");
    click(dialog, "bkReceiptShare");
    // The failed share stops there: no exchange-ticket copy after it.
    EXPECT_EQ(printer.shared.size(), 1u);
    EXPECT_EQ(test::lastSnack(), printer.failure);
    EXPECT_TRUE(dialog->isVisible());
    closeAndFinish(dialog);
}
