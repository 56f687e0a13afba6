// The WhatsApp receipt: the message text, the click-to-chat link and the
// dialog's actions.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/ui/snack_bar.h"
#include "document_fixtures.h"
#include "documents/sale_document_service.h"
#include "platform/system/url_launcher.h"
#include "documents/whatsapp_receipt.h"
#include "support/await.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::documents;

namespace {

const QString kSeparator = QStringLiteral("----------------------------------------");

// The dialog tests use this text as their reference, so they check what the dialog shows without
// repeating the wording pinned down here.
QString message(bool gift, const data::BusinessProfile& p, const data::Sale& s) {
    return SaleDocumentService::buildWhatsAppReceiptText(gift, p, s);
}

}  // namespace

TEST(WhatsAppText, FiscalInvoiceWholeText) {
    // The whole text is compared, so order, separators and blank lines count as well. join puts
    // line breaks only between the entries, and the one added at the end closes the last line.
    const QString expected = QStringList{
        "🧾 *ALMACÉN DON PEPE*",
        "CUIT: 30-71234567-9",
        "📍 Av. Corrientes 1234",
        kSeparator,
        "📄 *FACTURA A*",
        "Nº 0003-00000125",
        "📅 Fecha: 05/03/2025 09:07",
        "👤 Cliente: Ferretería El Tornillo SA",
        "💳 Doc/CUIT: 30-70987654-3",
        "💰 Pago: Tarjeta Débito",
        kSeparator,
        "*DETALLE DE COMPRA:*",
        "• 2x Yerba Mate 1kg - $1000.00 (IVA 21%)",
        "• 1x Azúcar 1kg - $210.00 (IVA 21%)",
        kSeparator,
        "Base Neta: $1000.00 | IVA: $210.00",
        "*TOTAL A PAGAR: $1210.00*",
        kSeparator,
        "🏛️ *CAE:* 75112345678901",
        "⏳ *Vto. CAE:* 15/03/2025",
        "Comprobante Autorizado por AFIP/ARCA",
        kSeparator,
        "Gracias por elegirnos",
    }.join('\n') + '\n';
    EXPECT_EQ(message(false, test::shopProfile(), test::fiscalSale()), expected);
}

TEST(WhatsAppText, CreditNoteInternalAndExchangeVariants) {
    data::BusinessProfile p = test::shopProfile();
    // An empty tax id and a missing address each drop their line. A missing footer is replaced by
    // a default thank-you line.
    p.taxId = QString();
    p.address.reset();
    p.receiptFooter.reset();

    // A credit note without voucher number, with net falling back to total / 1.21.
    data::Sale credit = test::internalSale();
    credit.total = 121;
    credit.invoiceLetter = QStringLiteral("NC-B");
    // -2.5 x 48.4 = -121: the quantity keeps its sign and two decimals and the amount turns
    // positive. The rate is shown in whole percent, so 10.5 reads as 11 %.
    credit.items = {test::line(QStringLiteral("Queso"), -2.5, 48.4, 10.5)};
    QString text = message(false, p, credit);
    EXPECT_TRUE(text.startsWith("🧾 *ALMACÉN DON PEPE*\n" + kSeparator + "\n🔄 *NOTA DE CRÉDITO NC-B*\nComprobante Nº #57\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("*ÍTEMS ANULADOS/DEVUELTOS:*\n• -2.50x Queso - $121.00 (IVA 11%)\n"));
    // Stored without net and VAT: its line at its own rate (10.5 %).
    EXPECT_TRUE(text.contains("Base Neta: $109.50 | IVA: $11.50\n*TOTAL ACREDITADO: $121.00*\n"));
    EXPECT_TRUE(text.endsWith(kSeparator + "\n¡Muchas gracias por su confianza!\n"));
    EXPECT_FALSE(text.contains("CUIT"));

    // An internal receipt: one kind line, no net line, no CAE.
    data::Sale internal = test::internalSale();
    // A CAE is stored on purpose: the internal receipt must leave it out, since the sale is not
    // fiscal.
    internal.cae = QStringLiteral("123");
    text = message(false, p, internal);
    EXPECT_TRUE(text.contains("📄 *COMPROBANTE DE VENTA (X)* Nº #57\n📅 Fecha: 05/03/2025 09:07\n"));
    EXPECT_TRUE(text.contains("👤 Cliente: Consumidor Final\n💰 Pago: Efectivo\n"));
    EXPECT_TRUE(text.contains("*TOTAL A PAGAR: $1210.00*"));
    EXPECT_FALSE(text.contains("Base Neta"));
    EXPECT_FALSE(text.contains("CAE"));

    // The exchange ticket: names and quantities only, no totals, no CAE.
    text = message(true, p, test::fiscalSale());
    EXPECT_TRUE(text.contains("🎁 *TICKET DE CAMBIO*\nVálido para cambios de mercadería\n📅"));
    // The two separators follow each other because the totals and CAE blocks between them are
    // empty.
    EXPECT_TRUE(text.contains("• 2x Yerba Mate 1kg\n• 1x Azúcar 1kg\n" + kSeparator + "\n" + kSeparator +
                              "\n¡Muchas gracias por su confianza!\n"));
    for (const char* absent : {"$", "CAE", "TOTAL", "Nº 0003"}) EXPECT_FALSE(text.contains(absent)) << absent;
}

TEST(WhatsAppLink, DigitsAndUriComponentEncoding) {
    EXPECT_EQ(whatsAppDigits("+54 9 11 2233-4455"), "5491122334455");
    // Letters, digits and "~", "_", ".", "-" stay as they are. Anything else becomes its UTF-8
    // bytes: a space is %20 and not "+", "ñ" takes two bytes and the emoji four.
    EXPECT_EQ(whatsAppLink("+54 9 11 2233-4455", "Hola *Juan* ñ & 100% ~ok_.-\n🧾"),
              "https://wa.me/5491122334455?text=Hola%20%2AJuan%2A%20%C3%B1%20%26%20100%25%20~ok_.-%0A%F0%9F%A7%BE");
    // Without a number WhatsApp asks for the recipient.
    EXPECT_EQ(whatsAppLink("", "a b"), "https://wa.me/?text=a%20b");
    // A text without a single digit is treated like an empty number.
    EXPECT_EQ(whatsAppLink("sin número", "x"), "https://wa.me/?text=x");
}

namespace {

// The dialog runs as a coroutine. open() starts it and keeps the task, the test then works the
// widgets, and finish() waits for the task after a click that closes the dialog. The URL opener is
// replaced by a recorder, so no browser starts.
class WhatsAppDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(1000, 800);
        window.show();
        system::setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return openerWorks;
        });
        // The clipboard outlives a single test, so it is emptied for the check that nothing was
        // copied.
        QGuiApplication::clipboard()->clear();
    }
    // The opener captured this fixture, so it must be taken out before the fixture is destroyed.
    void TearDown() override { system::setUrlOpener({}); }

    QDialog* open(std::optional<QString> number, bool gift = false) {
        // The task is stored before the dialog is looked up, because it has to stay alive while
        // the test clicks.
        showing.emplace(SaleDocumentService::shareReceiptOnWhatsApp(&window, std::move(number), test::shopProfile(),
                                                                    test::fiscalSale(), gift));
        return test::shownDialog("bkWhatsAppDialog");
    }

    QString snackText() {
        return test::lastSnack();
    }

    void finish() {
        test::await(std::move(*showing));
        showing.reset();
    }

    QMainWindow window;
    test::RecordingPrints printer;
    std::vector<QUrl> opened;
    bool openerWorks = true;
    // Declared last and so destroyed first: a task left over by a failed assertion goes before the
    // window it was given.
    std::optional<QCoro::Task<void>> showing;
};

}  // namespace

TEST_F(WhatsAppDialogTest, OpensTheLinkWithTheEditedNumberAndMessage) {
    QDialog* dialog = open(std::nullopt);
    ASSERT_NE(dialog, nullptr);
    auto* number = dialog->findChild<QLineEdit*>("bkWhatsAppNumber");
    auto* text = dialog->findChild<QPlainTextEdit*>("bkWhatsAppMessage");
    EXPECT_TRUE(number->text().isEmpty());
    EXPECT_EQ(text->toPlainText(), message(false, test::shopProfile(), test::fiscalSale()));
    EXPECT_EQ(dialog->findChild<QLabel*>("bkWhatsAppTitle")->text(), "Compartir Comprobante por WhatsApp");

    // The number is typed with sign, spaces and dash, and the link must hold its digits only. The
    // replaced message shows that the link is built from the edited box.
    QTest::keyClicks(number, "+54 9 11 2233-4455");
    text->setPlainText("Hola, te paso tu factura ✔");
    QTest::mouseClick(dialog->findChild<QPushButton*>("bkWhatsAppOpen"), Qt::LeftButton);
    finish();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
              "https://wa.me/5491122334455?text=Hola%2C%20te%20paso%20tu%20factura%20%E2%9C%94");
    EXPECT_EQ(snackText(), "Abriendo WhatsApp...");
    // The clipboard is only the fallback for a failed opener, so it stays empty here.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST_F(WhatsAppDialogTest, WithoutAHandlerTheMessageGoesToTheClipboard) {
    // The opener is still called once but reports failure, and the message then has to reach the
    // user through the clipboard.
    openerWorks = false;
    QDialog* dialog = open(QStringLiteral("1122334455"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>("bkWhatsAppOpen"), Qt::LeftButton);
    finish();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), message(false, test::shopProfile(), test::fiscalSale()));
    EXPECT_EQ(snackText(), "Abriendo WhatsApp...");
}

TEST_F(WhatsAppDialogTest, CopyKeepsTheDialogAndPdfSharesTheNormalDocument) {
    QDialog* dialog = open(QStringLiteral("30-70987654-3"), true);
    ASSERT_NE(dialog, nullptr);
    auto* text = dialog->findChild<QPlainTextEdit*>("bkWhatsAppMessage");
    EXPECT_TRUE(text->toPlainText().contains("🎁 *TICKET DE CAMBIO*"));
    // Edited before copying, so the clipboard shows whether the button takes the text in the box
    // or a newly built message.
    text->setPlainText("editado");
    QTest::mouseClick(dialog->findChild<QPushButton*>("bkWhatsAppCopy"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "editado");
    EXPECT_EQ(snackText(), "Mensaje copiado al portapapeles.");
    // Copying must leave the dialog open: the PDF button is pressed in the same dialog next.
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(dialog->findChild<QPushButton*>("bkWhatsAppPdf"), Qt::LeftButton);
    finish();
    ASSERT_EQ(printer.shared.size(), 1u);
    EXPECT_EQ(printer.shared[0].name, "Comprobante_88.pdf");
    const QString pdfText = test::readPdf(printer.shared[0].pdf).text;
    // The dialog was opened for an exchange ticket, yet the PDF it shares is the invoice with its
    // own title.
    EXPECT_TRUE(pdfText.contains("FACTURA A"));
    EXPECT_FALSE(pdfText.contains("TICKET DE CAMBIO"));
    EXPECT_TRUE(opened.empty());
}

TEST_F(WhatsAppDialogTest, CreditNoteTitle) {
    data::Sale credit = test::fiscalSale();
    // The total stays positive, so the letter alone has to switch the title.
    credit.invoiceLetter = QStringLiteral("NC-A");
    showing.emplace(SaleDocumentService::shareReceiptOnWhatsApp(&window, std::nullopt, test::shopProfile(), credit));
    QDialog* dialog = test::shownDialog("bkWhatsAppDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("bkWhatsAppTitle")->text(), "Compartir Nota de Crédito por WhatsApp");
    QTest::mouseClick(dialog->findChild<QPushButton*>("bkWhatsAppClose"), Qt::LeftButton);
    // Closing must also complete the task, with no link opened and no PDF shared.
    finish();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(printer.shared.empty());
}
