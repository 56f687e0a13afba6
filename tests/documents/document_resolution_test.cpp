// Every printed document, printed through a QPrinter at the resolutions of
// real printers (72 to 600 dpi, thermal rolls at 200 and 203) and read back:
// no two text lines overlap, no line leaves the box it is printed in, and
// the page is the same at every resolution.

#include <gtest/gtest.h>

#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

#include "document_fixtures.h"
#include "documents/sale_document_service.h"
#include "platform/pdf/ui/printing.h"
#include "pos/quote_pdf.h"

using namespace bk;
using namespace bk::documents;

namespace {

// The first entry is the reference: the pages printed at the other resolutions are compared with
// the one at 72 dpi.
const int kResolutions[] = {72, 96, 100, 150, 200, 203, 300, 600};

struct Word {
    QString text;
    QRectF box;  // points from the page's top left
};

// Two views of one printed page: size and words are read back from the PDF, while trace is what
// the layout recorded as it printed. expectClean holds one against the other.
struct PrintedPage {
    QSizeF size;
    std::vector<Word> words;
    pdf::PaintTrace trace;
};

// Prints the page to a PDF file through QPrinter at `dpi` and reads it back.
PrintedPage printAt(const pdf::Document& document, int dpi) {
    PrintedPage result;
    // The directory is deleted with its contents when the function returns, so the PDF is read
    // into memory before that.
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(dpi);
    printer.setOutputFileName(dir.filePath(QStringLiteral("page.pdf")));
    // If the printer did not take the resolution, the test would pass for one it never used.
    EXPECT_EQ(printer.logicalDpiY(), dpi);
    EXPECT_TRUE(pdf::print(document, printer, &result.trace));
    QFile file(printer.outputFileName());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::unique_ptr<Poppler::Document> pdfDocument = Poppler::Document::loadFromData(file.readAll());
    // A page that spills onto a second sheet fails here. ADD_FAILURE does not leave the function,
    // and the ASSERT macros cannot be used where a value is returned, so the result goes back with
    // its trace but no words.
    if (!pdfDocument || pdfDocument->numPages() != 1) {
        ADD_FAILURE() << "not a one-page PDF";
        return result;
    }
    std::unique_ptr<Poppler::Page> page = pdfDocument->page(0);
    result.size = page->pageSizeF();
    for (const auto& box : page->textList()) result.words.push_back({box->text(), box->boundingBox()});
    return result;
}

// Left, top – right, bottom, to two decimals, for the failure messages.
QString describe(const QRectF& r) {
    return QStringLiteral("(%1, %2 – %3, %4)")
        .arg(r.left(), 0, 'f', 2)
        .arg(r.top(), 0, 'f', 2)
        .arg(r.right(), 0, 'f', 2)
        .arg(r.bottom(), 0, 'f', 2);
}

// The shared area must exceed the tolerance in both directions, so boxes that only touch count as
// apart. With 0.05, lines spanning 10 to 20 and 19.97 to 30 share a height of 0.03 and pass.
bool overlaps(const QRectF& a, const QRectF& b, qreal tolerance) {
    const QRectF common = a.intersected(b);
    return common.width() > tolerance && common.height() > tolerance;
}

// The outer box is grown by the tolerance on all four sides: with 0.5, a box starting at 10
// accepts a word starting at 9.5.
bool inside(const QRectF& inner, const QRectF& outer, qreal tolerance) {
    return outer.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(inner);
}

// Splits on runs of whitespace and skips empty parts, so a blank line counts as 0 words. The
// result is compared with the number of words the PDF reader finds.
int wordCount(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return static_cast<int>(text.split(blanks, Qt::SkipEmptyParts).size());
}

// The checks every printed page passes.
void expectClean(const PrintedPage& page) {
    const auto& lines = page.trace.lines;
    const auto& frames = page.trace.frames;
    // Without lines the loops below would have nothing to check and the page would pass. A failure
    // here ends only this function; the caller goes on to compare the page.
    ASSERT_FALSE(lines.empty());
    for (size_t i = 0; i < lines.size(); ++i) {
        // The layout's own lines: apart from one another and inside their box.
        for (size_t j = i + 1; j < lines.size(); ++j)
            EXPECT_FALSE(overlaps(lines[i].rect, lines[j].rect, 0.05))
                << "\"" << lines[i].text.toStdString() << "\" " << describe(lines[i].rect).toStdString() << " over \""
                << lines[j].text.toStdString() << "\" " << describe(lines[j].rect).toStdString();
        // frame is an index into frames; a negative one means the line belongs to no box and only
        // has to stay on the page.
        if (lines[i].frame >= 0) {
            EXPECT_TRUE(inside(lines[i].rect, frames[lines[i].frame], 0.01))
                << "\"" << lines[i].text.toStdString() << "\" " << describe(lines[i].rect).toStdString()
                << " leaves its box " << describe(frames[lines[i].frame]).toStdString();
        }
        // The traced rectangles are held directly against the size read from the PDF, so both must
        // be in points from the top left.
        EXPECT_TRUE(inside(lines[i].rect, QRectF(QPointF(0, 0), page.size), 0.01))
            << "\"" << lines[i].text.toStdString() << "\" leaves the page";
    }

    // The words as printed. A PDF reader's word boxes run from the font's
    // ascent to its descent, so neighbouring lines may touch; a word printed
    // over another covers a good part of its height.
    const auto& words = page.words;
    for (size_t i = 0; i < words.size(); ++i)
        for (size_t j = i + 1; j < words.size(); ++j) {
            const QRectF common = words[i].box.intersected(words[j].box);
            // The lower of the two heights sets the limit, so a small word over a large one is
            // measured by its own size. With heights 10 and 8 the limit is 2: a shared height of
            // 1.5 passes, 3 fails.
            const qreal lower = std::min(words[i].box.height(), words[j].box.height());
            EXPECT_FALSE(common.width() > 0.5 && common.height() > lower * 0.25)
                << "\"" << words[i].text.toStdString() << "\" " << describe(words[i].box).toStdString()
                << " printed over \"" << words[j].text.toStdString() << "\" "
                << describe(words[j].box).toStdString();
        }

    // Every word printed in a box lies wholly inside it, and the box holds
    // all the words of its lines.
    for (size_t f = 0; f < frames.size(); ++f) {
        // Counts the words of the lines that name exactly this box, which is why words in nested
        // boxes are left out of found as well.
        int expected = 0;
        for (const auto& line : lines)
            if (line.frame == static_cast<int>(f)) expected += wordCount(line.text);
        int found = 0;
        for (const Word& word : words) {
            // The centre decides which box a word belongs to. One that sticks out over the border
            // is therefore still assigned to the box and caught by the check below.
            if (!frames[f].contains(word.box.center())) continue;
            // Words of boxes nested in this one count there.
            bool nested = false;
            // Looks only at later frames, so an inner box has to be recorded after the one around
            // it; otherwise its words would be counted in the outer box too.
            for (size_t g = f + 1; g < frames.size(); ++g)
                nested = nested || (frames[f].contains(frames[g]) && frames[g].contains(word.box.center()));
            if (nested) continue;
            ++found;
            EXPECT_TRUE(inside(word.box, frames[f], 0.5))
                << "\"" << word.text.toStdString() << "\" " << describe(word.box).toStdString()
                << " crosses the border of " << describe(frames[f]).toStdString();
        }
        // A box that no line names has no count to meet, though the border check above still
        // applied to the words in it.
        if (expected > 0) {
            EXPECT_EQ(found, expected) << "words printed in the box " << describe(frames[f]).toStdString();
        }
    }
}

// Adds the names that strain the layout: a long client, a product name that can wrap at its
// blanks, one without any blank, and a bonus item with promotions.
data::Sale withLongNames(data::Sale s) {
    s.clientName = QStringLiteral("Distribuidora Mayorista del Litoral y Cuyo Hermanos Fernández S.A.");
    s.items.push_back(test::line(
        QStringLiteral("Pack de Gaseosa Cola Sabor Original Retornable 2,25 L x 6 unidades (promoción de temporada)"),
        2, 4350));
    s.items.push_back(test::line(QStringLiteral("ArtículoConUnNombreSinEspaciosQueNoCabeEnNingunaColumna"), 1.5, 120));
    data::SaleItem bonus = test::line(QStringLiteral("Galletitas de Agua Criollitas x3"), 1, 950);
    bonus.isBonus = true;
    // line() has set the subtotal to 1 x 950; a bonus item costs nothing, and the 950 appears as
    // the sale's discount instead.
    bonus.subtotal = 0;
    s.items.push_back(bonus);
    s.totalDiscount = 950;
    s.appliedPromoNames = QStringList{QStringLiteral("Criollitas 2x1"), QStringLiteral("Semana de la Gaseosa")};
    return s;
}

// The letter and the type go together: kinds() pairs A with 1, B with 6 and C with 11.
data::Sale fiscal(const QString& letter, int type) {
    data::Sale s = withLongNames(test::fiscalSale());
    s.invoiceLetter = letter;
    s.invoiceType = type;
    return s;
}

// Works on its own copy and turns the total negative, so 1210 becomes -1210. The invoice type
// stays that of the sale passed in.
data::Sale creditNote(data::Sale s, const QString& letter) {
    s.total = -s.total;
    s.invoiceLetter = letter;
    return s;
}

data::Voucher voucher() {
    data::Voucher v;
    v.code = QStringLiteral("VCH-3F9A1C2B");
    v.amount = 12500;
    v.expiryDate = Instant::fromLocal(2026, 3, 5, 23, 59);
    v.clientName = QStringLiteral("María Gómez");
    return v;
}

// Forty items with long names make a long table, with whole and fractional quantities mixed.
data::Quote quote() {
    data::Quote q;
    q.id = 42;
    q.date = Instant::fromLocal(2026, 12, 12, 11, 30);
    q.clientName = QStringLiteral("Kiosco La Esquina de Villa Crespo");
    q.notes = QStringLiteral("Precios sujetos a disponibilidad de stock; retira el sábado por la mañana");
    for (int i = 0; i < 40; ++i) {
        data::QuoteItem item;
        item.productName = QStringLiteral("Producto de almacén número %1 con descripción larga").arg(i + 1);
        // Cycles through 1, 2 and 3 and adds a quarter to every fifth item: i = 0 gives 1.25 at
        // 1000, a subtotal of 1250, and i = 5 gives 3.25 at 1187.5.
        item.quantity = 1 + i % 3 + (i % 5 == 0 ? 0.25 : 0);
        item.unitPrice = 1000 + 37.5 * i;
        item.subtotal = *item.quantity * *item.unitPrice;
        q.total += *item.subtotal;
        q.items.push_back(item);
    }
    return q;
}

// pages is a function, so the documents are built when their test runs and not when the list is
// made. name becomes part of the test's name, so it must be unique and use only letters, digits
// and underscores.
struct Kind {
    const char* name;
    std::function<std::vector<pdf::Document>()> pages;
};

std::vector<pdf::Document> saleDocument(bool gift, bool roll, const data::Sale& sale) {
    return {SaleDocumentService::buildSaleDocumentPdf(gift, roll, test::shopProfile(), sale)};
}

// Built once, on the first call. The parameter range, the test names and the tests all index this
// one list, so a new entry here becomes a test with no other change.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> list = {
        {"internal_roll", [] { return saleDocument(false, true, withLongNames(test::internalSale())); }},
        {"internal_a4", [] { return saleDocument(false, false, withLongNames(test::internalSale())); }},
        {"factura_a_roll", [] { return saleDocument(false, true, fiscal("A", 1)); }},
        {"factura_a_a4", [] { return saleDocument(false, false, fiscal("A", 1)); }},
        {"factura_b_roll", [] { return saleDocument(false, true, fiscal("B", 6)); }},
        {"factura_b_a4", [] { return saleDocument(false, false, fiscal("B", 6)); }},
        {"factura_c_roll", [] { return saleDocument(false, true, fiscal("C", 11)); }},
        {"factura_c_a4", [] { return saleDocument(false, false, fiscal("C", 11)); }},
        {"credit_note_x_roll", [] { return saleDocument(false, true, creditNote(test::internalSale(), "NC-X")); }},
        {"credit_note_x_a4", [] { return saleDocument(false, false, creditNote(test::internalSale(), "NC-X")); }},
        {"credit_note_b_roll", [] { return saleDocument(false, true, creditNote(fiscal("B", 6), "NC-B")); }},
        {"credit_note_b_a4", [] { return saleDocument(false, false, creditNote(fiscal("B", 6), "NC-B")); }},
        {"gift_roll", [] { return saleDocument(true, true, fiscal("B", 6)); }},
        {"gift_a4", [] { return saleDocument(true, false, fiscal("B", 6)); }},
        {"exchange_ticket_internal_roll", [] { return saleDocument(true, true, test::internalSale()); }},
        {"voucher_ticket",
         [] { return std::vector{SaleDocumentService::buildVoucherTicketPdf(test::shopProfile(), voucher())}; }},
        {"quote", [] { return pos::buildQuotePdf(quote()); }},
    };
    return list;
}

// The parameter is an index into kinds().
class EveryDocument : public testing::TestWithParam<size_t> {};

TEST_P(EveryDocument, PrintsCleanlyAndAlikeAtEveryResolution) {
    const std::vector<pdf::Document> pages = kinds()[GetParam()].pages();
    ASSERT_FALSE(pages.empty());
    for (size_t p = 0; p < pages.size(); ++p) {
        // Starts empty for each page, so a page is compared only with itself at other resolutions.
        std::optional<PrintedPage> first;
        for (const int dpi : kResolutions) {
            SCOPED_TRACE(testing::Message() << "page " << p + 1 << " at " << dpi << " dpi");
            PrintedPage page = printAt(pages[p], dpi);
            // Must come before the move below, which takes the contents out of page.
            expectClean(page);
            if (!first) {
                first = std::move(page);
                continue;
            }
            // The same page at every resolution: its size, and every word in its place.
            EXPECT_NEAR(page.size.height(), first->size.height(), 0.01);
            // The loop indexes both lists by the same w, so it has to stop here when the counts
            // differ.
            ASSERT_EQ(page.words.size(), first->words.size());
            for (size_t w = 0; w < page.words.size(); ++w) {
                EXPECT_EQ(page.words[w].text, first->words[w].text);
                // The tolerance is less than a printer dot even at 600 dpi, where a dot is 72 /
                // 600 = 0.12 points, so shifts from rounding to whole dots can show up.
                EXPECT_NEAR(page.words[w].box.left(), first->words[w].box.left(), 0.05);
                EXPECT_NEAR(page.words[w].box.top(), first->words[w].box.top(), 0.05);
            }
        }
    }
}

// The end of the range is exclusive, so the last index is kinds().size() - 1.
INSTANTIATE_TEST_SUITE_P(Documents, EveryDocument, testing::Range<size_t>(0, kinds().size()),
                         [](const testing::TestParamInfo<size_t>& info) { return kinds()[info.param].name; });

// The titles that wrapped on thermal printers keep to one line in their box.
TEST(RollTitle, StaysOneLineAboveTheDateAt203Dpi) {
    data::Sale credit = creditNote(test::internalSale(), "NC-B");
    // Printed as 0003-00000018, padded to four and eight digits; the internal sale has no such
    // numbers and shows its id, #57.
    credit.pointOfSale = 3;
    credit.invoiceNumber = 18;
    const struct {
        data::Sale sale;
        bool gift;
        QString title, number;
    } cases[] = {
        {test::internalSale(), false, "COMPROBANTE DE VENTA (X)", "Nº #57"},
        {credit, false, "NOTA DE CRÉDITO NC-B", "Nº 0003-00000018"},
        {test::internalSale(), true, "TICKET DE CAMBIO", "Válido para cambios de mercadería"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const PrintedPage page =
            printAt(SaleDocumentService::buildSaleDocumentPdf(c.gift, true, test::shopProfile(), c.sale), 203);
        const auto& lines = page.trace.lines;
        // Looks for a line holding the whole title. A title that wrapped would be spread over
        // several lines and not be found.
        const auto title = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.text == c.title; });
        ASSERT_NE(title, lines.end());
        // Each following line is checked to exist before it is read, since the title could be the
        // last line traced.
        ASSERT_NE(title + 1, lines.end());
        EXPECT_EQ((title + 1)->text, c.number);
        ASSERT_NE(title + 2, lines.end());
        EXPECT_TRUE((title + 2)->text.startsWith(QStringLiteral("Fecha: ")));
        // Guards the index into frames: a title outside any box would have a negative one.
        ASSERT_GE(title->frame, 0);
        const QRectF frame = page.trace.frames[title->frame];
        EXPECT_EQ((title + 1)->frame, title->frame);
        // The date starts at or below the bottom of the title's box, while the number shares that
        // box.
        EXPECT_GE((title + 2)->rect.top(), frame.bottom());
    }
}

// A thermal head dithers light greys into specks: every text of a roll page
// is at least 60 % black.
TEST(RollPages, TextIsDarkEnoughForAThermalHead) {
    data::BusinessProfile p = test::shopProfile();
    const data::Sale sales[] = {withLongNames(test::internalSale()), fiscal("B", 6),
                                creditNote(fiscal("B", 6), "NC-B")};
    std::vector<pdf::Document> rolls;
    // Each sale is printed both as a normal and as a gift ticket, which with the voucher makes
    // seven rolls.
    for (const data::Sale& s : sales)
        for (bool gift : {false, true}) rolls.push_back(SaleDocumentService::buildSaleDocumentPdf(gift, true, p, s));
    rolls.push_back(SaleDocumentService::buildVoucherTicketPdf(p, voucher()));
    for (const pdf::Document& roll : rolls) {
        const PrintedPage page = printAt(roll, 203);
        ASSERT_FALSE(page.trace.lines.empty());
        // qGray runs from 0 for black to 255 for white, and 60 % black leaves at most 0.4 x 255 =
        // 102. #666666 gives exactly 102 and passes; #777777 gives 119 and fails.
        for (const auto& line : page.trace.lines)
            EXPECT_LE(qGray(line.color.rgb()), 102) << line.text.toStdString() << " " << line.color.name().toStdString();
    }
}

}  // namespace
