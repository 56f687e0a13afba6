// The A4 invoice page, the roll ticket and the voucher ticket, produced as
// PDF and read back as text.

#include <gtest/gtest.h>

#include <QImage>

#include "document_fixtures.h"
#include "sales/sale_amounts.h"
#include "documents/sale_document_service.h"
#include "invoicing/arca_types.h"
#include "support/code_reader.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::documents;
using bk::test::readPdf;

namespace {

// The second argument of the builder chooses the page: false gives A4, true the roll. The two
// helpers differ only there, so a test can compare both layouts of one sale.
QByteArray a4(const data::BusinessProfile& p, const data::Sale& s, bool gift = false) {
    return pdf::toPdf(SaleDocumentService::buildSaleDocumentPdf(gift, false, p, s));
}

QByteArray roll(const data::BusinessProfile& p, const data::Sale& s, bool gift = false) {
    return pdf::toPdf(SaleDocumentService::buildSaleDocumentPdf(gift, true, p, s));
}

// Each part is looked up on its own, so the order between parts is not checked. The expectations
// are non-fatal, and one run reports all the missing parts with the text they were sought in.
void expectAll(const QString& text, const QStringList& parts) {
    for (const QString& part : parts) EXPECT_TRUE(text.contains(part)) << "missing \"" << part.toStdString() << "\" in\n" << text.toStdString();
}

// A short part such as "$" or "CAE" rules out whatever contains it, which makes it a stronger
// check than a full line.
void expectNone(const QString& text, const QStringList& parts) {
    for (const QString& part : parts) EXPECT_FALSE(text.contains(part)) << "unexpected \"" << part.toStdString() << "\" in\n" << text.toStdString();
}

// The text of every page, whitespace collapsed.
QStringList pageTexts(const QByteArray& bytes) {
    QStringList texts;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    // Bytes that do not load give an empty list, which the callers' check for at least two pages
    // turns into a failure.
    if (!document) return texts;
    // A null rectangle asks Poppler for the text of the whole page. Collapsing the whitespace lets
    // a table row be expected as cells parted by single spaces.
    for (int i = 0; i < document->numPages(); ++i) texts << document->page(i)->text(QRectF()).simplified();
    return texts;
}

// Dark pixels of the first page drawn at 72 dpi.
int darkPixels(const QByteArray& bytes) {
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    // At 72 dpi a pixel is one square point, so the count can be read as an inked area whatever
    // the page size.
    const QImage page = document->page(0)->renderToImage(72, 72);
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 100) ++dark;
    return dark;
}

// How much of a page's usable height its content takes, from the top margin
// down to its lowest ink, drawn at 203 dpi.
double filledShare(const QImage& page) {
    // Page measures are in points, 72 to the inch, while the image is in dots: one point is about
    // 2.82 dots.
    const double dotsPerPoint = 203.0 / 72.0;
    const int top = int(kA4Margin * dotsPerPoint);
    const double usable = (pdf::kA4Height - 2 * kA4Margin) * dotsPerPoint;
    int lowest = top;
    // The scan climbs from the bottom edge and stops at the first row with ink. The break leaves
    // only the inner loop; the outer one ends because lowest has moved off top. A page without ink
    // keeps lowest at top and yields 0.
    for (int y = page.height() - 1; y >= top && lowest == top; --y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 200) {
                lowest = y;
                break;
            }
    return (lowest - top) / usable;
}

}  // namespace

TEST(A4InvoicePage, FiscalInvoiceCarriesHeaderClientItemsTotalsAndCaeAtTheFoot) {
    const QByteArray bytes = a4(test::shopProfile(), test::fiscalSale());
    const test::PdfPage page = readPdf(bytes);
    ASSERT_EQ(page.pages, 1);
    // A4 in points: 210 mm / 25.4 * 72 = 595.28 wide and 297 mm = 841.89 high.
    EXPECT_NEAR(page.size.width(), 595.28, 1);
    EXPECT_NEAR(page.size.height(), 841.89, 1);
    expectAll(page.text, {"Almacén Don Pepe", "Razón Social: José Pérez SRL", "CUIT: 30-71234567-9",
                          "Condición IVA: Responsable Inscripto", "Dirección: Av. Corrientes 1234", "FACTURA A",
                          "Nº 0003-00000125", "Fecha: 05/03/2025 09:07", "Cliente: Ferretería El Tornillo SA",
                          "Doc/CUIT: 30-70987654-3", "Cond. IVA: Responsable Inscripto", "Pago: Tarjeta Débito",
                          "Descripción Alícuota IVA Cantidad Precio Unit. Subtotal",
                          "Yerba Mate 1kg 21.0% 2 $500.00 $1000.00", "Azúcar 1kg 21.0% 1 $210.00 $210.00",
                          "Neto Gravado: $1000.00", "IVA Débito: $210.00", "TOTAL FINAL: $1210.00",
                          "Comprobante Autorizado por AFIP / ARCA", "CAE: 75112345678901",
                          "Fecha de Vencimiento de CAE: 15/03/2025"});
    // No footer, no exempt line at 0; fonts embedded.
    expectNone(page.text, {"Gracias por elegirnos", "Exento", "Descuento"});
    EXPECT_TRUE(bytes.contains("Roboto"));

    // The CAE box sits at the foot of the page area, below the totals.
    const QRectF cae = test::wordBox(bytes, "75112345678901");
    const QRectF total = test::wordBox(bytes, "FINAL:");
    ASSERT_FALSE(cae.isEmpty());
    ASSERT_FALSE(total.isEmpty());
    // The number must end below 749.89 points while the total ends above 400. The gap shows that
    // the box is held at the foot and does not simply follow the totals of a short invoice.
    EXPECT_GT(cae.bottom(), 841.89 - 32 - 60);
    EXPECT_LT(total.bottom(), 400);
    // The totals box stands at the right edge.
    EXPECT_GT(total.left(), 595.28 / 2);
}

TEST(A4InvoicePage, ReceiptOptionsAndItemForms) {
    data::BusinessProfile p = test::shopProfile();
    p.legalName = QString();  // present but empty: the label alone
    data::Sale s = test::internalSale();
    s.items.push_back(test::line(QStringLiteral("Queso por kg"), 1.5, 100, 10.5));
    // A line with no stored rate prints the fallback "21%", whereas a stored 21 prints as "21.0%";
    // the row expected below tells them apart.
    s.items.push_back(test::line(QStringLiteral("Pan"), 2, 50, std::nullopt));
    data::SaleItem bonus = test::line(QStringLiteral("Galletitas"), 3, 500);
    // A bonus line keeps its quantity but prints a price and subtotal of $0.00, and its value of 3
    // x 500 reappears as the promotion discount of 1500.
    bonus.isBonus = true;
    s.items.push_back(bonus);
    s.totalDiscount = 1500;
    s.appliedPromoNames = QStringList{QStringLiteral("3x2 Galletitas"), QStringLiteral("Finde")};
    s.exemptAmount = 35;
    // The total less the exempt 35 leaves 1425 to split by the weight of the lines, the bonus
    // included: 1210 + 150 + 100 + 1500 = 2960. The 10.5 % line takes 1425 * 150 / 2960 = 72.21,
    // or 65.35 net. The other 1352.79 at 21 % is 1118.01 net. Together that is 1183.36, with
    // 241.64 of VAT.
    s.total = 1460;

    QString text = readPdf(a4(p, s)).text;
    expectAll(text, {"Razón Social:", "COMPROBANTE DE VENTA (X)", "Nº #57", "Cliente: Consumidor Final",
                     "Cond. IVA: CF", "Pago: Efectivo", "Queso por kg 10.5% 1.50 $100.00 $150.00",
                     "Pan 21% 2 $50.00 $100.00", "Galletitas [BONIFICADO] 21.0% 3 $0.00 $0.00",
                     "Descuento Promociones: -$1500.00", "(3x2 Galletitas, Finde)",
                     // An internal receipt prints its taxes on A4 too; stored without
                     // them, its lines' rates split the total less its exempt.
                     "Neto Gravado: $1183.36", "IVA Débito: $241.64", "Exento: $35.00", "TOTAL FINAL: $1460.00"});
    // "José" occurs in the fixture's legal name, so its absence shows that the empty name did not
    // fall back to another value.
    expectNone(text, {"José", "Doc/CUIT", "CAE"});

    // The options hide columns and lines but do not touch the amounts: the sale is the same and
    // its total stays at $1460.00.
    p.receiptShowTaxes = false;
    p.receiptShowDiscounts = false;
    text = readPdf(a4(p, s)).text;
    expectNone(text, {"Alícuota IVA", "Neto Gravado", "IVA Débito", "Exento", "Descuento", "3x2"});
    expectAll(text, {"Descripción Cantidad Precio Unit. Subtotal", "TOTAL FINAL: $1460.00"});
}

TEST(A4InvoicePage, CreditNoteShowsAbsoluteAmountsUnderItsOwnLabels) {
    data::Sale s = test::fiscalSale();
    s.total = -1210;
    s.netAmount = -1000;
    s.vatAmount = -210;
    s.invoiceLetter = QStringLiteral("NC-A");
    // Quantity and subtotal change sign together while the unit price stays positive, as -2 x 500
    // = -1000. On the page the quantity keeps its minus and the amounts lose theirs. Both
    // optionals are dereferenced, so the fixture has to fill them.
    for (data::SaleItem& item : s.items) {
        *item.quantity = -*item.quantity;
        *item.subtotal = -*item.subtotal;
    }
    const QString text = readPdf(a4(test::shopProfile(), s)).text;
    expectAll(text, {"NOTA DE CRÉDITO NC-A", "Nº 0003-00000125", "Yerba Mate 1kg 21.0% -2 $500.00 $1000.00",
                     "Neto Gravado: $1000.00", "IVA Débito: $210.00", "TOTAL ACREDITADO: $1210.00"});
    // Both places where a minus could stand, before and after the currency sign, are ruled out.
    expectNone(text, {"-$", "$-", "TOTAL FINAL"});
}

TEST(A4InvoicePage, ExchangeTicketHasNoPricesButKeepsTheCae) {
    const QString text = readPdf(a4(test::shopProfile(), test::fiscalSale(), true)).text;
    expectAll(text, {"TICKET DE CAMBIO", "Válido para cambios de mercadería", "Descripción Cantidad",
                     "Yerba Mate 1kg 2", "CAE: 75112345678901"});
    // "$" excludes amounts in any column. The voucher number goes too, so the CAE is what still
    // ties the ticket to its invoice.
    expectNone(text, {"$", "Alícuota", "Subtotal", "TOTAL", "Nº 0003", "FACTURA"});
}

TEST(A4InvoicePage, ASaleOfTwentyFiveItemsIsShrunkOntoOnePage) {
    data::Sale s = test::fiscalSale();
    s.items.clear();
    for (int i = 1; i <= 25; ++i) s.items.push_back(test::line(QStringLiteral("Producto %1").arg(i), 1, 10));
    const test::PdfPage page = readPdf(a4(test::shopProfile(), s));
    EXPECT_EQ(page.pages, 1);
    // The space after the number matters: "Producto 1" alone would also match Producto 10 to 19.
    expectAll(page.text, {"Producto 1 ", "Producto 25 ", "TOTAL FINAL:", "CAE: 75112345678901"});
    // The page counter belongs to documents of several pages, so it must not appear on a single
    // one.
    expectNone(page.text, {"Página"});
}

// A Factura A of 45 items at two rates: every item once, in order, over
// pages that each carry the issuer, the voucher and "Página k de n", each
// at least two thirds full but the last; the client opens the first page,
// and the totals with the VAT of each rate, the CAE and the QR close the
// last, on a page of their own when they do not fit beside the last items.
TEST(A4InvoicePage, ALongInvoiceListsEveryItemOverAsManyPagesAsItNeeds) {
    data::Sale s = test::fiscalSale();
    s.items.clear();
    // Odd items carry 21 % and even ones 10.5 %, with quantities from 1 to 3. Whole quantities and
    // prices give whole subtotals, which the row pattern below relies on when it appends ".00":
    // item 1 is 2 x 101 = 202.
    for (int i = 1; i <= 45; ++i)
        s.items.push_back(test::line(QStringLiteral("Tornillo M%1").arg(i), 1 + i % 3, 100 + i, i % 2 ? 21 : 10.5));
    // The totals as the sale stores them: what its lines carry at each rate.
    QStringList perRate;
    int64_t net = 0, vat = 0;
    // Net and VAT are summed in whole cents, so no rounding error builds up over the rates and the
    // total is exactly their sum. Each rate's VAT is also kept as the line the invoice should
    // print for it.
    for (const auto& [rate, parts] : sales::saleRateTable(s)) {
        net += parts.base.cents();
        vat += parts.vat.cents();
        perRate << QStringLiteral("IVA %1%: $%2").arg(rate, 0, 'f', 1).arg(parts.vat.amount(), 0, 'f', 2);
    }
    // Fatal, because the list of totals below reads entries 0 and 1.
    ASSERT_EQ(perRate.size(), 2);
    s.netAmount = double(net) / 100;
    s.vatAmount = double(vat) / 100;
    s.total = double(net + vat) / 100;
    const QString totals[] = {QStringLiteral("Neto Gravado: $%1").arg(*s.netAmount, 0, 'f', 2),
                              QStringLiteral("IVA Débito: $%1").arg(*s.vatAmount, 0, 'f', 2),
                              perRate[0], perRate[1],
                              QStringLiteral("TOTAL FINAL: $%1").arg(s.total, 0, 'f', 2)};
    const QByteArray bytes = a4(test::shopProfile(), s);
    const QStringList pages = pageTexts(bytes);
    ASSERT_GE(pages.size(), 2);
    const int count = int(pages.size());
    // The cursor runs on across the pages and stops at the first row a page does not hold. If item
    // 20 were lost, it would stay at 20 on the later pages and the final check for 46 would fail.
    int item = 1;
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE("page " + std::to_string(k + 1));
        const QString& text = pages[k];
        expectAll(text, {"Almacén Don Pepe", "CUIT: 30-71234567-9", "FACTURA A", "Nº 0003-00000125",
                         QStringLiteral("Página %1 de %2").arg(k + 1).arg(count)});
        // The items of this page, in order, none twice.
        int onPage = 0;
        while (item <= 45) {
            const data::SaleItem& line = s.items[size_t(item - 1)];
            // The whole row is matched, with its rate right after the name, so M1 cannot be taken
            // for M10 and a wrong amount counts as a missing item.
            const QString row = QStringLiteral("Tornillo M%1 %2% %3 $%4.00 $%5.00")
                                    .arg(item)
                                    .arg(*line.vatRate, 0, 'f', 1)
                                    .arg(*line.quantity)
                                    .arg(*line.unitPrice)
                                    .arg(*line.subtotal);
            if (!text.contains(row)) break;
            ++item;
            ++onPage;
        }
        const bool last = k == count - 1;
        // The column headings go with the items: a last page that holds only totals must not
        // repeat them.
        EXPECT_EQ(text.contains("Descripción Alícuota IVA Cantidad Precio Unit. Subtotal"), onPage > 0);
        // Each page filled before the next starts; the totals may stand alone.
        if (!last) {
            // A page before the last without items would mean that the layout broke off early. The
            // last page is exempt, since it takes whatever is left.
            EXPECT_GT(onPage, 0);
            EXPECT_GE(filledShare(test::renderPage(bytes, k, 203)), 2.0 / 3);
        }
        EXPECT_EQ(text.contains("Cliente: Ferretería El Tornillo SA"), k == 0);
        // Comparing with last checks both sides at once: the totals are on the closing page and on
        // no earlier one.
        for (const QString& line : totals) EXPECT_EQ(text.contains(line), last) << line.toStdString();
        EXPECT_EQ(text.contains("CAE: 75112345678901"), last);
        // The page is drawn at 203 dpi and scanned, so the code must be legible and hold the exact
        // link. The other pages must yield an empty list.
        EXPECT_EQ(test::readCodes(test::renderPage(bytes, k, 203)),
                  last ? QStringList{*s.qrDataUrl} : QStringList()) << "the fiscal QR closes the last page";
        expectNone(text, {"ítems más"});
    }
    EXPECT_EQ(item, 46) << "every item, once and in order";
    // Its exchange ticket too: every item over its pages, no amounts, the CAE last.
    const QStringList gift = pageTexts(a4(test::shopProfile(), s, true));
    ASSERT_GE(gift.size(), 2);
    // Each page's text has lost its trailing space, so joining with one keeps a name at the end of
    // a page matchable by the pattern that ends in a space.
    const QString all = gift.join(' ');
    // Counting over the joined pages catches an item that is repeated at a page break as well as
    // one that is lost.
    for (int i = 1; i <= 45; ++i) EXPECT_EQ(all.count(QStringLiteral("Tornillo M%1 ").arg(i)), 1) << i;
    EXPECT_TRUE(gift.back().contains("CAE: 75112345678901"));
    EXPECT_FALSE(all.contains("$"));
    // The roll ticket stays one long page.
    const QByteArray ticket = roll(test::shopProfile(), s);
    EXPECT_EQ(readPdf(ticket).pages, 1);
    expectAll(readPdf(ticket).text,
              {"Tornillo M1 ", "Tornillo M45 ", QStringLiteral("TOTAL: $%1").arg(s.total, 0, 'f', 2)});
}

TEST(RollTicketPage, FiscalTicketFromHeaderToFooter) {
    const QByteArray bytes = roll(test::shopProfile(), test::fiscalSale());
    const test::PdfPage page = readPdf(bytes);
    ASSERT_EQ(page.pages, 1);
    // 204.09 points are 72 mm. The height is left unchecked here because it depends on the
    // content.
    EXPECT_NEAR(page.size.width(), 204.09, 1);
    expectAll(page.text,
              {"ALMACÉN DON PEPE", "José Pérez SRL", "CUIT: 30-71234567-9", "IVA: Responsable Inscripto",
               "IIBB: 901-123456-7", "Av. Corrientes 1234", "Tel: 11 4567-8901", "FACTURA A", "Nº 0003-00000125",
               "Fecha: 05/03/2025 09:07", "Pago: Tarjeta Débito", "Cliente: Ferretería El Tornillo SA",
               "Doc/CUIT: 30-70987654-3", "Cond. IVA: Responsable Inscripto", "DESCRIPCIÓN CANT SUBTOTAL",
               "Yerba Mate 1kg 2 $1000.00", "Neto Gravado: $1000.00", "IVA Débito: $210.00", "TOTAL: $1210.00",
               "COMPROBANTE AUTORIZADO AFIP/ARCA", "CAE: 75112345678901", "Vencimiento CAE: 15/03/2025",
               "Gracias por elegirnos", "Sistema Brenca"});
    // Nothing may follow the closing line, not even a page counter.
    EXPECT_TRUE(page.text.endsWith(QStringLiteral("Sistema Brenca")));
}

TEST(RollTicketPage, ClientBlockTaxesAndVariants) {
    data::BusinessProfile p = test::shopProfile();
    // With both names equal, the name is printed once, in the capitals of the heading. That is why
    // the mixed-case form is expected to be absent below.
    p.legalName = p.businessName;
    p.receiptFooter = QString();
    data::Sale s = test::internalSale();

    // Walk-in internal sale: no client block, no tax lines even with taxes on.
    QString text = readPdf(roll(p, s)).text;
    expectAll(text, {"ALMACÉN DON PEPE", "COMPROBANTE DE VENTA (X)", "Nº #57", "TOTAL: $1210.00"});
    expectNone(text, {"Almacén Don Pepe", "Cliente:", "Neto Gravado", "IVA Débito", "CAE", "Gracias"});

    // A document number is enough to bring up the client block, even though the name is still that
    // of a walk-in customer.
    s.clientDocument = QStringLiteral("20-12345678-9");
    data::SaleItem bonus = test::line(QStringLiteral("Galletitas"), 1, 500);
    bonus.isBonus = true;
    s.items.push_back(bonus);
    s.totalDiscount = 500;
    s.appliedPromoNames = QStringList{QStringLiteral("2x1")};
    text = readPdf(roll(p, s)).text;
    expectAll(text, {"Cliente: Consumidor Final Doc/CUIT: 20-12345678-9", "Galletitas [BONIFICADO] 1 $0.00",
                     "Descuento Promos: -$500.00", "(2x1)"});

    // A fiscal sale without VAT: only the net line among the taxes.
    data::Sale exempt = test::fiscalSale();
    // Zero is a stored value and not a missing one, so no VAT is worked out from the total; the
    // line is left out because its amount is 0.
    exempt.vatAmount = 0;
    exempt.netAmount = 1210;
    text = readPdf(roll(p, exempt)).text;
    expectAll(text, {"Neto Gravado: $1210.00", "TOTAL: $1210.00"});
    expectNone(text, {"IVA Débito", "Exento"});

    // A credit note prints its taxes and its own total label.
    data::Sale credit = test::internalSale();
    // The items stay positive, so the negative total and the letter make this a credit note.
    // Nothing is stored for net and VAT, and 1210 / 1.21 gives 1000 and 210.
    credit.total = -1210;
    credit.invoiceLetter = QStringLiteral("NC-X");
    text = readPdf(roll(p, credit)).text;
    expectAll(text, {"NOTA DE CRÉDITO NC-X", "Comprobante Nº #57", "Neto Gravado: $1000.00", "IVA Débito: $210.00",
                     "TOTAL ACREDITADO: $1210.00"});
    expectNone(text, {"-$", "$-"});
}

// The CAE survives while the amounts and the voucher number go, just as on the A4 exchange ticket.
TEST(RollTicketPage, ExchangeTicketKeepsNamesQuantitiesAndCaeOnly) {
    const QString text = readPdf(roll(test::shopProfile(), test::fiscalSale(), true)).text;
    expectAll(text, {"TICKET DE CAMBIO", "Válido para cambios de mercadería", "DESCRIPCIÓN CANT", "Yerba Mate 1kg 2",
                     "CAE: 75112345678901"});
    expectNone(text, {"$", "SUBTOTAL", "TOTAL", "Neto", "Descuento", "Nº 0003"});
}

TEST(RollTicketPage, EveryMeansIsListedWithItsAmountAndTheVoucherCode) {
    // $1210 paid with a $1000 voucher and $210 in cash.
    data::Sale s = test::internalSale();
    s.paymentMethod = QStringLiteral("Efectivo");
    s.appliedVoucherCodes = QStringList{QStringLiteral("VCH-1A2B3C4D")};
    s.appliedVouchersAmount = 1000;
    // Both layouts must list the same means: 1210 - 1000 leaves 210 in cash beside the voucher.
    for (const bool onRoll : {true, false}) {
        SCOPED_TRACE(onRoll ? "roll" : "A4");
        const QString text = readPdf(onRoll ? roll(test::shopProfile(), s) : a4(test::shopProfile(), s)).text;
        expectAll(text, {"Pago: Efectivo: $210.00", "Voucher VCH-1A2B3C4D: $1000.00"});
    }
    // The exchange ticket names the means without their amounts.
    const QString gift = readPdf(roll(test::shopProfile(), s, true)).text;
    // Here the means stand on one line joined by " + ", since amounts would give away the price.
    expectAll(gift, {"Pago: Efectivo + Voucher VCH-1A2B3C4D"});
    expectNone(gift, {"$"});
}

TEST(RollTicketPage, LengthFollowsTheContent) {
    data::Sale s = test::internalSale();
    // The lambda refills the captured sale on each call, so the sale holds the lines of the last
    // call when it returns.
    auto heightWith = [&](int lines) {
        s.items.clear();
        for (int i = 0; i < lines; ++i) s.items.push_back(test::line(QStringLiteral("Producto %1").arg(i), 1, 10));
        return readPdf(roll(test::shopProfile(), s)).size.height();
    };
    // The three are evaluated from left to right, which leaves the sale with 100 lines for the
    // page count at the end.
    const qreal ten = heightWith(10), twenty = heightWith(20), hundred = heightWith(100);
    EXPECT_GT(twenty, ten);
    // Every line adds the same height.
    EXPECT_NEAR((hundred - ten) / 90, (twenty - ten) / 10, 0.5);
    EXPECT_EQ(readPdf(roll(test::shopProfile(), s)).pages, 1);
}

TEST(SaleDocumentPdf, FiscalQrCodeBesideTheCaeButNotOnInternalOrExchangeTickets) {
    const data::BusinessProfile p = test::shopProfile();
    data::Sale withQr = test::fiscalSale();
    // The two sales differ only in the QR link, so any difference in dark pixels between their
    // pages comes from the code.
    data::Sale withoutQr = withQr;
    withoutQr.qrDataUrl.reset();
    for (bool rollPage : {true, false}) {
        const auto render = [&](const data::Sale& s, bool gift) {
            return darkPixels(pdf::toPdf(SaleDocumentService::buildSaleDocumentPdf(gift, rollPage, p, s)));
        };
        // A QR code of this link covers well over 500 points at 72 dpi.
        EXPECT_GT(render(withQr, false), render(withoutQr, false) + 500) << rollPage;
        // Exact equality: the exchange ticket ignores the link, so both sales must draw the same
        // number of dark pixels.
        EXPECT_EQ(render(withQr, true), render(withoutQr, true)) << rollPage;
    }
    data::Sale internal = test::internalSale();
    internal.qrDataUrl = withQr.qrDataUrl;  // never printed without a CAE
    data::Sale plain = test::internalSale();
    // An identical count shows that the link alone changes nothing on an internal receipt.
    EXPECT_EQ(darkPixels(roll(p, internal)), darkPixels(roll(p, plain)));
}

// A 90-line invoice shrinks on its one A4 page and leaves lines out; its
// fiscal QR keeps its full size and a scanner reads it from a 203 dpi print,
// as from a short invoice. The roll ticket carries every line and its QR.
TEST(SaleDocumentPdf, TheFiscalQrOfALongInvoiceKeepsItsSizeAndReadsAt203Dpi) {
    invoicing::FiscalQrData qr;
    qr.date = QDate(2025, 3, 5);
    qr.cuit = QStringLiteral("20111111112");
    qr.pointOfSale = 3;
    qr.voucherType = 1;
    qr.voucherNumber = 125;
    qr.total = 987654.32;
    qr.documentType = 80;
    qr.documentNumber = QStringLiteral("30709876543");
    qr.cae = QStringLiteral("75112345678901");
    data::Sale shortSale = test::fiscalSale();
    // The code's figures are independent of the fixture's total. What counts is that the scanner
    // returns this link character for character, whichever sale carries it.
    shortSale.qrDataUrl = invoicing::fiscalQrUrl(QStringLiteral("https://www.afip.gob.ar"), qr);
    data::Sale longSale = shortSale;
    // Only the items change, so the long and the short sale share one link and one expected scan
    // result.
    longSale.items.clear();
    for (int i = 1; i <= 90; ++i)
        longSale.items.push_back(test::line(QStringLiteral("Artículo de almacén %1").arg(i), 1 + i % 3, 10.5 * i));

    const QByteArray longA4 = a4(test::shopProfile(), longSale);
    const QStringList pages = pageTexts(longA4);
    ASSERT_GE(pages.size(), 2);
    expectAll(pages.back(), {"Artículo de almacén 90 ", "CAE: 75112345678901"});
    const QStringList read = {*shortSale.qrDataUrl};
    // On a document of several pages the code is on the last one, hence the index size - 1. The
    // short invoice and the roll have it on page 0.
    EXPECT_EQ(test::readCodes(test::renderPage(longA4, int(pages.size()) - 1, 203)), read);
    EXPECT_EQ(test::readCodes(test::renderPage(a4(test::shopProfile(), shortSale), 0, 203)), read);

    const QByteArray longRoll = roll(test::shopProfile(), longSale);
    expectAll(readPdf(longRoll).text, {"Artículo de almacén 1 ", "Artículo de almacén 90 "});
    EXPECT_EQ(test::readCodes(test::renderPage(longRoll, 0, 203)), read);
}

// The temporary directory gives file() for the images, so the logo paths point to real files
// without touching the source tree.
class SaleDocumentLogo : public test::TempDirTest {};

TEST_F(SaleDocumentLogo, LogoIsDrawnWhenItLoadsAndLeftOutSilentlyOtherwise) {
    data::BusinessProfile p = test::shopProfile();
    // Counts nearly pure red only. Pixels blended with white at the logo's edge fall outside the
    // limits, so the expected areas below need a tolerance.
    const auto redPixels = [&](const QByteArray& bytes) {
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
        const QImage page = document->page(0)->renderToImage(72, 72);
        int red = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
            }
        return red;
    };
    QImage logo(200, 100, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(file("logo.png")));
    // A file that exists but does not decode is a different failure from a missing one, and both
    // are tried below.
    QFile notAnImage(file("logo.jpg"));
    ASSERT_TRUE(notAnImage.open(QIODevice::WriteOnly));
    notAnImage.write("not an image");
    // Closing writes the buffered text out before the renderer opens the file.
    notAnImage.close();

    p.logoPath = file("logo.png");
    // 80 x 80 pt box, the 2:1 logo fits as 80 x 40.
    EXPECT_NEAR(redPixels(a4(p, test::fiscalSale())), 80 * 40, 200);
    // The roll has a smaller box: the same 2:1 logo is fitted to a width of 60 points and so
    // stands 30 high.
    EXPECT_NEAR(redPixels(roll(p, test::fiscalSale())), 60 * 30, 150);
    // Missing file, undecodable file and empty path must all end the same way: no red at all and
    // the rest of the invoice still printed.
    for (const QString& path : {file("missing.png"), file("logo.jpg"), QString()}) {
        p.logoPath = path;
        const QByteArray bytes = a4(p, test::fiscalSale());
        EXPECT_EQ(redPixels(bytes), 0);
        EXPECT_TRUE(readPdf(bytes).text.contains(QStringLiteral("FACTURA A")));
    }
}

TEST(VoucherTicketPage, AmountCodeBarcodeAndExpiry) {
    data::Voucher v;
    v.code = QStringLiteral("VCH-3F9A1C2B");
    v.amount = 12500;
    // The remaining amount differs from the face amount on purpose, so the test can tell which of
    // the two the ticket prints.
    v.remainingAmount = 100;
    v.expiryDate = Instant::fromLocal(2026, 3, 5, 23, 59);
    v.clientName = QStringLiteral("María Gómez");
    const QByteArray bytes = pdf::toPdf(SaleDocumentService::buildVoucherTicketPdf(test::shopProfile(), v));
    const test::PdfPage page = readPdf(bytes);
    ASSERT_EQ(page.pages, 1);
    // 226.77 points are 80 mm, wider than the sale's roll ticket.
    EXPECT_NEAR(page.size.width(), 226.77, 1);
    // The code occurs twice in a row in the page text, hence the doubled value. The expiry is
    // printed as a day, without its 23:59.
    expectAll(page.text, {"Almacén Don Pepe", "TICKET DE CAMBIO / VOUCHER", "Monto a Favor: $12500.00",
                          "Código del Voucher: VCH-3F9A1C2B VCH-3F9A1C2B", "Válido hasta: 05/03/2026",
                          "Cliente: María Gómez", "Conserve este ticket para futuras compras."});
    EXPECT_FALSE(page.text.contains(QStringLiteral("$100.00")));
    // The bars are drawn.
    EXPECT_GT(darkPixels(bytes), 1500);

    // Without a client name the whole line goes, label included.
    v.clientName.reset();
    EXPECT_FALSE(readPdf(pdf::toPdf(SaleDocumentService::buildVoucherTicketPdf(test::shopProfile(), v)))
                     .text.contains(QStringLiteral("Cliente")));
}
