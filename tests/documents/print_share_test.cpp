// Printing and sharing sale documents and voucher tickets: job and file
// names, the kind question, errors, and the page painted on a real printer.

#include <gtest/gtest.h>

#include <QPrinter>
#include <QPushButton>

#include "document_fixtures.h"
#include "documents/sale_document_service.h"
#include "platform/core/errors.h"
#include "platform/pdf/ui/printing.h"
#include "support/await.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::documents;
using bk::test::readPdf;

namespace {

// Runs the print and share calls of SaleDocumentService against a recording printer, then reads
// the resulting PDFs back to check job names, page text and page size. The calls receive no
// printer argument, yet their jobs land in the `printed` and `shared` lists of the RecordingPrints
// alive at that moment, so it has to be created first. Tasks are run to their end with await,
// except where a dialog must be answered in between. The last test leaves the recorder out and
// paints on a QPrinter that writes to a temporary folder.
data::Sale creditNote() {
    data::Sale s = test::internalSale();
    s.total = -1210;
    s.invoiceLetter = QStringLiteral("NC-X");
    return s;
}

}  // namespace

TEST(PrintSaleDocument, JobNamesAndPagesFollowTheOptions) {
    struct Case {
        const char* what;
        data::Sale sale;
        PrintOptions options;
        QString job;
        QString title;
        bool a4;
    };
    const std::vector<Case> cases = {
        {"normal roll", test::internalSale(), {}, "Comprobante_57.pdf", "COMPROBANTE DE VENTA (X)", false},
        {"normal A4", test::internalSale(), {.roll = false}, "Comprobante_57.pdf", "COMPROBANTE DE VENTA (X)", true},
        {"exchange ticket", test::fiscalSale(), {.gift = true}, "Ticket_Cambio_88.pdf", "TICKET DE CAMBIO", false},
        {"exchange of a credit note", creditNote(), {.gift = true}, "Ticket_Cambio_57.pdf", "TICKET DE CAMBIO", false},
        {"credit note", creditNote(), {}, "Nota_de_Credito_57.pdf", "NOTA DE CRÉDITO NC-X", false},
        // Asking is skipped when the exchange ticket is already chosen.
        {"ask with gift", test::internalSale(), {.askKind = true, .gift = true}, "Ticket_Cambio_57.pdf",
         "TICKET DE CAMBIO", false},
    };
    for (const Case& c : cases) {
        // A new recorder for each case starts with empty lists, so the count of one below belongs
        // to this case alone.
        test::RecordingPrints printer;
        test::await(SaleDocumentService::printSaleDocument(nullptr, test::shopProfile(), c.sale, c.options));
        ASSERT_EQ(printer.printed.size(), 1u) << c.what;
        EXPECT_EQ(printer.printed[0].name, c.job) << c.what;
        const test::PdfPage page = readPdf(printer.printed[0].pdf);
        EXPECT_TRUE(page.text.contains(c.title)) << c.what;
        // Widths are in points, 72 to the inch: 204.09 is 72 mm of roll and 595.28 is the 210 mm
        // of A4. The tolerance of 1 absorbs rounding in the PDF.
        EXPECT_NEAR(page.size.width(), c.a4 ? 595.28 : 204.09, 1) << c.what;
    }
}

TEST(PrintSaleDocument, KindQuestionDecidesOrDismissesThePrint) {
    struct Case {
        const char* button;  // null: Escape
        std::optional<QString> job;
        QString title;
    };
    const std::vector<Case> cases = {
        {"bkPrintKindNormal", QStringLiteral("Nota_de_Credito_57.pdf"), "NOTA DE CRÉDITO NC-X"},
        {"bkPrintKindExchange", QStringLiteral("Ticket_Cambio_57.pdf"), "TICKET DE CAMBIO"},
        {nullptr, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        test::RecordingPrints printer;
        // The task is kept instead of awaited at once, because it cannot finish until the dialog
        // below has been answered.
        auto printing = SaleDocumentService::printSaleDocument(nullptr, test::shopProfile(), creditNote(),
                                                               {.askKind = true});
        QDialog* question = test::shownDialog("bkPrintKindDialog");
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->windowTitle(), QStringLiteral("Opciones de Impresión"));
        EXPECT_TRUE(printer.printed.empty());  // nothing before the answer
        if (c.button)
            QTest::mouseClick(question->findChild<QPushButton*>(c.button), Qt::LeftButton);
        else
            QTest::keyClick(question, Qt::Key_Escape);
        test::await(std::move(printing));
        // An empty job stands for a dismissed question: the task still ends normally, without an
        // error, and nothing has been printed. The remaining checks need a job, so they are
        // skipped.
        if (!c.job) {
            EXPECT_TRUE(printer.printed.empty());
            continue;
        }
        ASSERT_EQ(printer.printed.size(), 1u);
        EXPECT_EQ(printer.printed[0].name, *c.job);
        EXPECT_TRUE(readPdf(printer.printed[0].pdf).text.contains(c.title));
    }
}

TEST(ShareSaleDocument, AlwaysTheRollUnderTheNormalName) {
    test::RecordingPrints service;
    // The last argument asks for the exchange ticket. It changes the page but not the file name,
    // which stays Comprobante_57.pdf, unlike printing, where the same sale becomes
    // Ticket_Cambio_57.pdf.
    test::await(SaleDocumentService::shareSaleDocumentPdf(test::shopProfile(), test::internalSale(), true));
    test::await(SaleDocumentService::shareSaleDocumentPdf(test::shopProfile(), creditNote()));
    ASSERT_EQ(service.shared.size(), 2u);
    EXPECT_EQ(service.shared[0].name, QStringLiteral("Comprobante_57.pdf"));
    const test::PdfPage gift = readPdf(service.shared[0].pdf);
    EXPECT_TRUE(gift.text.contains(QStringLiteral("TICKET DE CAMBIO")));
    EXPECT_NEAR(gift.size.width(), 204.09, 1);
    EXPECT_EQ(service.shared[1].name, QStringLiteral("Nota_de_Credito_57.pdf"));
    EXPECT_TRUE(service.printed.empty());
}

TEST(PrintVoucherTicket, PrintsTheTicketAsVoucherCode) {
    test::RecordingPrints printer;
    data::Voucher v;
    v.code = QStringLiteral("VCH-0A1B2C3D");
    v.amount = 350.5;
    v.expiryDate = Instant::fromLocal(2026, 11, 20);
    test::await(SaleDocumentService::printVoucherTicket(test::shopProfile(), v));
    ASSERT_EQ(printer.printed.size(), 1u);
    EXPECT_EQ(printer.printed[0].name, QStringLiteral("Voucher_VCH-0A1B2C3D.pdf"));
    const QString text = readPdf(printer.printed[0].pdf).text;
    EXPECT_TRUE(text.contains(QStringLiteral("$350.50")));
    EXPECT_TRUE(text.contains(QStringLiteral("Válido hasta: 20/11/2026")));
}

TEST(PrintSaleDocument, ServiceFailureReachesTheCaller) {
    test::RecordingPrints printer;
    printer.failure = QStringLiteral("No se pudo imprimir en la impresora elegida.");
    try {
        test::await(SaleDocumentService::printSaleDocument(nullptr, test::shopProfile(), test::internalSale()));
        // Reached only if no error was thrown; without it the test would pass when the failure is
        // swallowed.
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), printer.failure);
    }
    // `failure` is still set on the recorder, so sharing has to report the error through its task
    // as well.
    EXPECT_THROW(test::await(SaleDocumentService::shareSaleDocumentPdf(test::shopProfile(), test::internalSale())),
                 AppError);
}

class PrinterOutput : public test::TempDirTest {};

// What the print dialog's printer receives: the page at its own size, not
// the printer's default paper.
TEST_F(PrinterOutput, RollKeepsItsWidthAndLengthOnAPrinter) {
    const pdf::Document document =
        SaleDocumentService::buildSaleDocumentPdf(false, true, test::shopProfile(), test::fiscalSale());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file("printed.pdf"));
    // A4 is set on purpose: if print kept the printer's own paper, the width read back would be
    // about 595 points instead of 204.
    printer.setPageSize(QPageSize(QPageSize::A4));
    ASSERT_TRUE(pdf::print(document, printer));

    QFile printed(file("printed.pdf"));
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    const test::PdfPage onPaper = readPdf(printed.readAll());
    const test::PdfPage inMemory = readPdf(pdf::toPdf(document));
    EXPECT_EQ(onPaper.pages, 1);
    EXPECT_NEAR(onPaper.size.width(), 204.09, 1);
    // The length of a roll depends on its content, so it is compared with the same document
    // rendered in memory and not with a fixed number.
    EXPECT_NEAR(onPaper.size.height(), inMemory.size.height(), 2);
    EXPECT_EQ(onPaper.text, inMemory.text);
}
