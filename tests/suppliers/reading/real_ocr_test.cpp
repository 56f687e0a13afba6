/*
 * Runs the reading against the OCR program itself: pictures and PDFs are drawn from a known
 * invoice line, read back as text and handed to the parser. The figures that come out can then be
 * compared with those drawn. No API key is given, so the text cannot come from Gemini.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "reading_fixtures.h"
#include "suppliers/reading/invoice_ocr_service.h"
#include "suppliers/reading/invoice_text_parser.h"
#include "support/await.h"
#include "support/temp_dir.h"

// The OCR program built beside the application, with the real tesseract.

using namespace bk;
using namespace bk::suppliers::reading;

namespace {

class InvoiceRealOcr : public test::TempDirTest {
protected:
    InvoiceOcrService service() const {
        InvoiceOcrOptions options;
        // Fixed at compile time, so the program is looked for in the build's own folder.
        options.applicationFolder = QStringLiteral(BK_APP_BUILD_FOLDER);
        return InvoiceOcrService(options);
    }
    // 2 x 1250 = 2500, so the parser can confirm the figures it gets from the OCR.
    const QStringList kInvoiceLines = {"2 ACEITE GIRASOL 900ML 1.250,00 2.500,00"};
};

}  // namespace

TEST_F(InvoiceRealOcr, APictureOfAnInvoiceLineIsRead) {
    // Checked first, so a missing program is reported as such and not as a failed reading.
    ASSERT_TRUE(service().findOcrExecutable()) << "win_ocr is built into assets/bin beside the application";
    const QString path = file("factura.png");
    ASSERT_TRUE(test::textImage(kInvoiceLines).save(path));
    const InvoiceTextResult text = test::await(service().readInvoiceText(path, std::nullopt));
    ASSERT_TRUE(text.success) << text.errorMessage.value_or("").toStdString();
    const ParsedInvoice invoice = InvoiceTextParser::parseInvoiceText({}, text.lines);
    ASSERT_EQ(invoice.lines.size(), 1u) << text.lines.join('\n').toStdString();
    EXPECT_DOUBLE_EQ(invoice.lines[0].quantity, 2);
    EXPECT_DOUBLE_EQ(invoice.lines[0].subtotal, 2500);
    // The figures must be exact, but of the name only one word is required, which leaves room for
    // a misread letter elsewhere.
    EXPECT_TRUE(invoice.lines[0].name.contains("ACEITE")) << invoice.lines[0].name.toStdString();
}

TEST_F(InvoiceRealOcr, AScannedPdfGoesOnToTheOcr) {
    const QString path = file("escaneo.pdf");
    test::writeImagePdf(path, test::textImage(kInvoiceLines));
    // Shows that the PDF has no text layer, so the lines read next can only come from the OCR.
    const InvoiceTextResult layer = test::await(service().extractPdfText(path));
    EXPECT_EQ(layer.errorMessage, QString("El PDF no contiene texto plano editable embebido."));
    const InvoiceTextResult text = test::await(service().readInvoiceText(path, std::nullopt));
    ASSERT_TRUE(text.success) << text.errorMessage.value_or("").toStdString();
    const ParsedInvoice invoice = InvoiceTextParser::parseInvoiceText({}, text.lines);
    ASSERT_EQ(invoice.lines.size(), 1u) << text.lines.join('\n').toStdString();
    EXPECT_DOUBLE_EQ(invoice.lines[0].subtotal, 2500);
}

TEST_F(InvoiceRealOcr, RandomBytesGiveTheProgramsReason) {
    const QString path = file("foto.png");
    QByteArray bytes(4096, '\0');
    // The upper bound is exclusive, so each byte is between 0 and 255.
    for (char& byte : bytes) byte = char(QRandomGenerator::global()->bounded(256));
    test::writeBytes(path, bytes);
    const InvoiceTextResult result = test::await(service().runWindowsOcr(path));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.errorMessage, QString("El archivo no es una imagen ni un PDF que se pueda leer."));
}
