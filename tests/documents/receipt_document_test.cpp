// Receipt documents: made from a stored sale, laid out on the roll, A4 and
// voucher pages and read back from the PDF.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "document_fixtures.h"
#include "documents/receipt_document.h"
#include "documents/receipt_document_pdf.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::documents;
using bk::test::readPdf;

namespace {

// The amounts are typed in so that they agree: 1000 net + 210 VAT + 15 exempt - 100 discount =
// 1125. The layout tests look for these values as printed text, so a value changed here must
// change in their expected strings too.
ReceiptDocument sample(ExportFormat format = ExportFormat::thermal80) {
    ReceiptDocument d;
    d.number = QStringLiteral("57");
    d.date = Instant::fromLocal(2025, 3, 5, 14, 7);
    d.title = QStringLiteral("COMPROBANTE DE VENTA (X) #57");
    d.businessName = QStringLiteral("Almacén Don Pepe");
    d.businessTaxId = QStringLiteral("30-71234567-9");
    d.clientName = QStringLiteral("Juana Díaz");
    d.clientDocument = QStringLiteral("27123456");
    // Each line gives description, quantity, unit price, discount and subtotal, in that order. The
    // half unit, 0.5 x 200 = 100, makes the pages write "0.50" where a whole quantity is written
    // "2".
    d.lines = {{QStringLiteral("Yerba"), 2, 500, 0, 1000}, {QStringLiteral("Queso"), 0.5, 200, 0, 100}};
    d.netAmount = 1000;
    d.vatAmount = 210;
    d.exemptAmount = 15;
    d.discountAmount = 100;
    d.total = 1125;
    d.paymentMethod = QStringLiteral("Efectivo");
    d.format = format;
    return d;
}

// Goes through the real PDF bytes and back, so sizes are in points and the text is what a reader
// of the file would extract.
test::PdfPage render(const ReceiptDocument& d) { return readPdf(pdf::toPdf(receiptDocumentPage(d))); }

// EXPECT rather than ASSERT, so one run reports each missing part and not just the first.
void expectAll(const QString& text, const QStringList& parts) {
    for (const QString& part : parts)
        EXPECT_TRUE(text.contains(part)) << "missing \"" << part.toStdString() << "\" in\n" << text.toStdString();
}

// Matches substrings: a short part such as "Neto" also rules out "Neto Gravado:".
void expectNone(const QString& text, const QStringList& parts) {
    for (const QString& part : parts)
        EXPECT_FALSE(text.contains(part)) << "unexpected \"" << part.toStdString() << "\" in\n" << text.toStdString();
}

// The side of the square a pure red logo fills on the page drawn at 72 dpi
// (one pixel a point).
int logoSide(const ReceiptDocument& d) {
    const QImage page = pdf::toImage(receiptDocumentPage(d), 72);
    // Both start outside the page, so the first red pixel found sets the two of them, and a bottom
    // still at -1 means no red at all.
    int top = page.height(), bottom = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // A range and not pure red, because JPEG compression and scaling shift the colour
            // slightly.
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    // Both rows count, hence the + 1: red from row 10 to row 47 is 38 high.
    return bottom < 0 ? 0 : bottom - top + 1;
}

}  // namespace

// The base class provides dir(), where the logo files of the test are written.
class ReceiptLogo : public test::TempDirTest {};

TEST_F(ReceiptLogo, RollWidthsDifferOnlyInPageAndLogoSquare) {
    QImage red(300, 300, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString logo = QDir(dir()).filePath(QStringLiteral("logo.jpg"));
    // Without the file on disk the logo would be left out and the sizes below would mean nothing,
    // so the test stops here.
    ASSERT_TRUE(red.save(logo, "JPG"));
    ReceiptDocument d = sample(ExportFormat::thermal58);
    d.logoPath = logo;
    const test::PdfPage narrow = render(d);
    EXPECT_NEAR(logoSide(d), 38, 1);
    d.format = ExportFormat::thermal80;
    const test::PdfPage wide = render(d);
    EXPECT_NEAR(logoSide(d), 60, 1);
    // Roll widths in points, at 72 to the inch: 58 / 25.4 * 72 = 164.41 and 80 / 25.4 * 72 =
    // 226.77.
    EXPECT_NEAR(narrow.size.width(), 164.41, 0.5);
    EXPECT_NEAR(wide.size.width(), 226.77, 0.5);
    // The narrow roll may not drop, shorten or reorder anything: the text read back has to be
    // identical.
    EXPECT_EQ(narrow.text, wide.text);

    // A file that is not an image, or none at all, leaves the logo out and
    // nothing else.
    QFile junk(QDir(dir()).filePath(QStringLiteral("logo.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    // Closed before rendering so that the bytes are on disk when the logo is read.
    junk.close();
    // The first path exists but holds no image; the second is never created. The document is still
    // the 80 mm one, which is why its text is compared with the wide page.
    for (const QString& path : {junk.fileName(), QDir(dir()).filePath(QStringLiteral("missing.png"))}) {
        d.logoPath = path;
        EXPECT_EQ(logoSide(d), 0);
        EXPECT_EQ(render(d).text, wide.text);
    }
}

TEST(ReceiptLayouts, RollGrowsWithItsLinesWhileFixedPagesStayOnePage) {
    ReceiptDocument d = sample(ExportFormat::thermal80);
    const test::PdfPage two = render(d);
    // With the two sample lines this makes ten, named "Línea 0" to "Línea 7".
    for (int i = 0; i < 8; ++i) d.lines.push_back({QStringLiteral("Línea %1").arg(i), 1, 10, 0, 10});
    const test::PdfPage ten = render(d);
    EXPECT_EQ(ten.pages, 1);
    // Asks for at least 10 points of extra height for each of the 8 added lines, so the roll must
    // be more than 80 points longer.
    EXPECT_GT(ten.size.height(), two.size.height() + 8 * 10);
    EXPECT_TRUE(ten.text.contains(QStringLiteral("Línea 7")));

    // Goes on from 8 to 79, which brings the document to 82 lines, more than the fixed pages can
    // hold.
    for (int i = 8; i < 80; ++i) d.lines.push_back({QStringLiteral("Línea %1").arg(i), 1, 10, 0, 10});
    d.footerText = QStringLiteral("Pie");
    // Page sizes in points: A4 is 210 x 297 mm, and the voucher's 283.46 x 425.20 is 100 x 150 mm.
    const struct {
        ExportFormat format;
        QSizeF size;
    } fixed[] = {{ExportFormat::a4Invoice, {595.28, 841.89}}, {ExportFormat::digitalVoucher, {283.46, 425.20}}};
    for (const auto& f : fixed) {
        d.format = f.format;
        const test::PdfPage page = render(d);
        EXPECT_EQ(page.pages, 1);
        EXPECT_NEAR(page.size.width(), f.size.width(), 0.5);
        EXPECT_NEAR(page.size.height(), f.size.height(), 0.5);
        // The lines that do not fit are cut; the total stays on the page.
        EXPECT_TRUE(page.text.contains(QStringLiteral("TOTAL"))) << page.text.toStdString();
    }
}

TEST(ReceiptLayouts, TextsByFormatAndSwitches) {
    // One row per layout variant: the change is applied to a fresh sample, then the page text must
    // contain all of `present` and nothing of `absent`. An empty change leaves the sample as it
    // is.
    struct Case {
        const char* name;
        ExportFormat format;
        std::function<void(ReceiptDocument&)> change;
        QStringList present;
        QStringList absent;
    };
    const Case cases[] = {
        {"roll, everything", ExportFormat::thermal80, {},
         {"ALMACÉN DON PEPE", "CUIT/NIT: 30-71234567-9", "COMPROBANTE DE VENTA (X) #57", "Fecha: 05/03/2025 14:07",
          "Pago: Efectivo", "Cliente: Juana Díaz", "Doc: 27123456", "DESCRIPCIÓN CANT SUBTOTAL",
          "Yerba 2 $1000.00", "Queso 0.50 $100.00", "Descuentos: -$100.00", "Neto Gravado: $1000.00",
          "Impuestos/IVA: $210.00", "Exento/No Grav: $15.00", "TOTAL: $1125.00", "*** GRACIAS POR SU COMPRA ***"},
         {"Atendió", "Dir:", "Tel:", "ACREDITADO"}},
        {"roll without taxes or discounts", ExportFormat::thermal58,
         [](ReceiptDocument& d) {
             // The switches alone hide the lines. The amounts are still in the document, and the
             // total stays 1125 without being worked out again.
             d.showTaxes = false;
             d.showDiscounts = false;
         },
         {"TOTAL: $1125.00"},
         {"Neto Gravado:", "Impuestos/IVA:", "Exento/No Grav:", "Descuentos:"}},
        {"roll, VAT 0 and no client", ExportFormat::thermal80,
         [](ReceiptDocument& d) {
             // On the roll a VAT of 0 drops the tax line but keeps the net one; the A4 page, in a
             // later case, prints "Impuestos: $0.00" instead.
             d.vatAmount = 0;
             d.clientName.clear();
             d.clientDocument.clear();
         },
         {"Neto Gravado: $1000.00"},
         {"Impuestos/IVA:", "Cliente:", "Doc:"}},
        {"refund roll", ExportFormat::thermal80,
         [](ReceiptDocument& d) {
             // A refund carries a positive total, and the label alone marks it as credited; a
             // minus sign on either side of the $ would be wrong.
             d.type = DocumentType::refund;
             d.total = 1210;
         },
         {"TOTAL ACREDITADO: $1210.00"},
         {"-$1210", "$-1210"}},
        {"A4, everything", ExportFormat::a4Invoice,
         [](ReceiptDocument& d) {
             // Fills the fields the sample leaves empty, so the seller, address and notes get
             // printed. The exempt amount of 15 is set as well, yet the A4 page has no line for
             // it.
             d.sellerName = QStringLiteral("Vendedor 1");
             d.clientAddress = QStringLiteral("Calle 1");
             d.policyNotes = QStringLiteral("Cambios en 30 días");
         },
         {"Almacén Don Pepe", "NIT/CUIT: 30-71234567-9", "Fecha: 05/03/2025", "Hora: 14:07", "Señor(es):",
          "Juana Díaz", "Doc/NIT: 27123456", "Dirección: Calle 1", "Condición de Pago:", "Efectivo", "Vendedor:",
          "Vendedor 1", "Descripción Cantidad Precio Unit. Desc. Subtotal", "Yerba 2 $500.00 $0.00 $1000.00",
          "Queso 0.50 $200.00 $0.00 $100.00", "Subtotal: $1000.00", "Impuestos: $210.00", "Descuentos: -$100.00",
          "TOTAL: $1125.00", "Cambios en 30 días"},
         {"Exento", "Consumidor Final", "Contado"}},
        {"A4 without taxes, VAT 0, no client, no payment", ExportFormat::a4Invoice,
         [](ReceiptDocument& d) {
             // With the fields empty the A4 page writes "Consumidor Final" and "Contado" in their
             // place, whereas the roll leaves out the client line.
             d.showTaxes = false;
             d.clientName.clear();
             d.paymentMethod.clear();
         },
         {"Señor(es):", "Consumidor Final", "Contado", "TOTAL: $1125.00"},
         {"Subtotal:", "Impuestos:"}},
        {"A4, VAT 0", ExportFormat::a4Invoice, [](ReceiptDocument& d) { d.vatAmount = 0; }, {"Impuestos: $0.00"}, {}},
        {"voucher", ExportFormat::digitalVoucher, [](ReceiptDocument& d) { d.footerText = QStringLiteral("Pie"); },
         {"Almacén Don Pepe", "COMPROBANTE DE VENTA (X) #57", "Hola, Juana Díaz!", "2 x Yerba $1000.00",
          "0.50 x Queso $100.00", "TOTAL $1125.00", "Pie"},
         {"Fecha", "27123456", "Efectivo", "Neto", "Descuentos", "Impuestos"}},
        {"voucher without client", ExportFormat::digitalVoucher, [](ReceiptDocument& d) { d.clientName.clear(); },
         {"TOTAL $1125.00"}, {"Hola"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiptDocument d = sample(c.format);
        // Calling an empty std::function throws, so rows with no change have to be skipped.
        if (c.change) c.change(d);
        const QString text = render(d).text;
        expectAll(text, c.present);
        expectNone(text, c.absent);
    }
}

TEST(ReceiptFromSale, FieldsComeFromTheSaleTheDialogAndTheProfile) {
    data::BusinessProfile p = test::shopProfile();
    p.logoPath = QStringLiteral("/tmp/logo.png");
    p.returnPolicyNotes = QStringLiteral("Cambios en 30 días");
    // Set against the default so that the showTaxes check below proves the value comes from the
    // profile.
    p.receiptShowTaxes = false;
    data::Sale s = test::internalSale();
    s.items.push_back(data::SaleItem{});  // no name, quantity nor subtotal
    data::SaleItem doubled = test::line(QStringLiteral("Queso"), 2, 999);
    // The unit price is worked out from the subtotal and the quantity: 900 / 2 = 450, as checked
    // on d.lines[3].
    doubled.subtotal = 900;
    s.items.push_back(doubled);
    s.totalDiscount = 50;

    // The braces hold what the receipt dialog hands over: the refund flag, the title and the
    // amounts, the total first.
    const ReceiptDocument d = receiptDocumentFromSale(p, s, {false, QStringLiteral("COMPROBANTE DE VENTA (X) #57"),
                                                             1210, 1000, 210, 0});
    EXPECT_EQ(d.number, "57");
    EXPECT_EQ(d.date, s.date);
    EXPECT_EQ(d.type, DocumentType::saleTicket);
    EXPECT_EQ(d.title, "COMPROBANTE DE VENTA (X) #57");
    EXPECT_TRUE(d.subtitle.isEmpty());
    EXPECT_EQ(d.businessName, "Almacén Don Pepe");
    EXPECT_EQ(d.businessTaxId, "30-71234567-9");
    EXPECT_EQ(d.logoPath, std::optional<QString>(QStringLiteral("/tmp/logo.png")));
    // The name is already filled in here, before any layout is chosen, while the document, address
    // and seller stay empty.
    EXPECT_EQ(d.clientName, "Consumidor Final");
    EXPECT_TRUE(d.clientDocument.isEmpty());
    EXPECT_TRUE(d.clientAddress.isEmpty());
    EXPECT_TRUE(d.sellerName.isEmpty());
    // Stops the test if the count is wrong, since the checks below index up to 3. The sale brings
    // two items and two were added.
    ASSERT_EQ(d.lines.size(), 4u);
    // An item with nothing set becomes one unit of "Ítem" at price 0, so its line still has
    // something to print.
    EXPECT_EQ(d.lines[2].description, "Ítem");
    EXPECT_EQ(d.lines[2].quantity, 1);
    EXPECT_EQ(d.lines[2].unitPrice, 0);
    EXPECT_EQ(d.lines[2].subtotal, 0);
    EXPECT_EQ(d.lines[3].unitPrice, 450);
    EXPECT_EQ(d.lines[3].discount, 0);
    EXPECT_EQ(d.discountAmount, 50);
    EXPECT_EQ(d.total, 1210);
    EXPECT_FALSE(d.showTaxes);
    EXPECT_TRUE(d.showDiscounts);
    EXPECT_EQ(d.paymentMethod, "Efectivo");
    EXPECT_EQ(d.policyNotes, "Cambios en 30 días");
    EXPECT_EQ(d.footerText, "Gracias por elegirnos");

    // The sale's own total is negative here while the dialog's amounts stay positive; the document
    // must end up with 1210, without the sign.
    s.total = -1210;
    s.items = {test::line(QStringLiteral("Yerba"), 0, 100)};  // a quantity of 0 gives no price
    const ReceiptDocument refund = receiptDocumentFromSale(p, s, {true, QStringLiteral("NOTA DE CRÉDITO NC-X #57"),
                                                                  1210, 1000, 210, 0});
    EXPECT_EQ(refund.type, DocumentType::refund);
    EXPECT_EQ(refund.total, 1210);
    // Dividing the subtotal by a quantity of 0 has no result, so the price falls back to 0.
    EXPECT_EQ(refund.lines[0].unitPrice, 0);
    EXPECT_EQ(documentTypeText(refund.type), "DocumentType.refund");
    EXPECT_EQ(exportFormatText(ExportFormat::thermal58), "ExportFormat.thermal58");
}

TEST(ReceiptFromSale, FormatFromTheProfile) {
    // The paper width matters just for tickets: "80mm" gives the wide roll, and another or empty
    // width gives the 58 mm one. "a4" gives the invoice at both widths.
    const struct {
        const char* format;
        const char* width;
        ExportFormat expected;
    } cases[] = {
        {"ticket", "58mm", ExportFormat::thermal58}, {"ticket", "80mm", ExportFormat::thermal80},
        {"ticket", "72mm", ExportFormat::thermal58}, {"", "", ExportFormat::thermal58},
        {"a4", "80mm", ExportFormat::a4Invoice},     {"a4", "58mm", ExportFormat::a4Invoice},
        {"digital", "80mm", ExportFormat::digitalVoucher},
    };
    for (const auto& c : cases) {
        data::BusinessProfile p = test::shopProfile();
        p.defaultPrintFormat = QString::fromLatin1(c.format);
        p.paperWidth = QString::fromLatin1(c.width);
        EXPECT_EQ(receiptDocumentFromSale(p, test::internalSale(), {}).format, c.expected) << c.format << " " << c.width;
    }
}

TEST(PdfKit, BoxShadowFallsBelowTheCard) {
    pdf::BoxStyle card;
    // The card has to be filled: the white covers the shadow beneath it, which keeps the inside at
    // 255.
    card.fill = Qt::white;
    card.shadow = QColor(0, 0, 0);
    card.shadowOffset = QPointF(0, 6);
    card.shadowBlur = 2;
    pdf::Document page;
    page.page.width = 100;
    page.page.height = 100;
    // Margins of 20 on a page of 100 leave the rows from 20 to 80 for the content. Row 83 is just
    // below that area and within the 6 points the shadow is moved down; row 17 is just above it,
    // where the small blur must not reach.
    page.page.margins = pdf::Insets::all(20);
    page.content = pdf::box(pdf::gap(40), card);
    const QImage image = pdf::toImage(page, 72);
    // Under the card's foot, not above its top nor inside it.
    EXPECT_LT(qGray(image.pixel(50, 83)), 250);
    EXPECT_EQ(qGray(image.pixel(50, 17)), 255);
    EXPECT_EQ(qGray(image.pixel(50, 40)), 255);
}
