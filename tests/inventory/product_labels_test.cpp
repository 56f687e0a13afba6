// Product labels: the quantity read from the dialog, the label sheet read
// back from the PDF (lines, spacing, pages, a long name), codes the classic
// barcode cannot carry, every printed code read back by a scanner's decoder,
// and the dialog sending one print job or saying why it cannot.

#include <gtest/gtest.h>

#include <poppler/qt6/poppler-qt6.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <map>
#include <set>

#include "app/ui/snack_bar.h"
#include "inventory/product_labels.h"
#include "inventory/ui/product_label_dialog.h"
#include "platform/codes/codes.h"
#include "platform/pdf/print_service.h"
#include "support/code_reader.h"
#include "support/recording_prints.h"

using namespace bk;
using namespace bk::inventory;

namespace {

data::Product product(const QString& name, const QString& barcode) {
    data::Product p;
    p.name = name;
    p.barcode = barcode;
    return p;
}

// Where each label's name stands: page -> line top -> the lefts of the line.
using Sheet = std::vector<std::map<int, std::vector<qreal>>>;

Sheet sheetOf(const QByteArray& bytes, const QString& word) {
    Sheet sheet;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document) return sheet;
    for (int i = 0; i < document->numPages(); ++i) {
        sheet.emplace_back();
        for (const auto& box : document->page(i)->textList())
            if (box->text() == word) sheet.back()[qRound(box->boundingBox().top())].push_back(box->boundingBox().left());
    }
    return sheet;
}

std::vector<int> lineSizes(const std::map<int, std::vector<qreal>>& page) {
    std::vector<int> sizes;
    for (const auto& [top, lefts] : page) sizes.push_back(int(lefts.size()));
    return sizes;
}

TEST(ProductLabels, QuantityReadsAsAWholeNumber) {
    const std::pair<const char*, int> cases[] = {{"10", 10}, {" 7 ", 7}, {"abc", 1}, {"0", 1},   {"-3", 1},
                                                 {"2.5", 1}, {"", 1},    {"5000", 1000}, {"99999999999", 1000},
                                                 {"1000", 1000}, {"007", 7}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(labelQuantity(text), expected) << text;
}

TEST(ProductLabels, LinesAndPagesByCode) {
    struct Case {
        LabelCode code;
        int quantity;
        std::vector<std::vector<int>> pages;  // labels per line, by page
        qreal step;                           // label width + 15
        qreal lineStep;                       // label height + 15
    };
    const Case cases[] = {
        {LabelCode::qr, 10, {{4, 4, 2}}, 115, 115},
        {LabelCode::classic, 7, {{3, 3, 1}}, 155, 95},
        {LabelCode::classic, 30, {{3, 3, 3, 3, 3, 3, 3, 3}, {3, 3}}, 155, 95},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.quantity);
        const auto document = buildProductLabels(product("Yerba", "779123"), k.quantity, k.code);
        ASSERT_TRUE(document);
        const Sheet sheet = sheetOf(pdf::toPdf(*document), "Yerba");
        ASSERT_EQ(sheet.size(), k.pages.size());
        for (size_t p = 0; p < sheet.size(); ++p) EXPECT_EQ(lineSizes(sheet[p]), k.pages[p]);
        const auto& first = sheet[0].begin()->second;
        EXPECT_NEAR(first[1] - first[0], k.step, 0.5);
        EXPECT_NEAR(std::next(sheet[0].begin())->first - sheet[0].begin()->first, k.lineStep, 1);
        // The first label starts at the 20 pt margin plus its 6 pt inner space.
        EXPECT_GE(first[0], 26);
    }
}

TEST(ProductLabels, LongNameIsCutOnOneLine) {
    const QString name = "Galletitas Dulces Rellenas Sabor Chocolate Extra Grande Familiar";
    const auto document = buildProductLabels(product(name, "779123"), 1, LabelCode::qr);
    ASSERT_TRUE(document);
    std::unique_ptr<Poppler::Document> pdfDoc = Poppler::Document::loadFromData(pdf::toPdf(*document));
    ASSERT_TRUE(pdfDoc);
    QString shown;
    std::set<int> tops;
    for (const auto& box : pdfDoc->page(0)->textList()) {
        if (box->text() == "779123") continue;
        shown += box->text() + (box->hasSpaceAfter() ? " " : "");
        tops.insert(qRound(box->boundingBox().top()));
        EXPECT_LE(box->boundingBox().right(), 20 + 100 - 6 + 0.5);
    }
    EXPECT_EQ(tops.size(), 1u);
    EXPECT_TRUE(name.startsWith(shown.trimmed())) << shown.toStdString();
    EXPECT_LT(shown.trimmed().size(), name.size());
}

TEST(ProductLabels, ClassicCodeRefusesWhatCode128CannotCarry) {
    for (const QString barcode : {"PROMO€1", "", "Café-01"}) {
        EXPECT_FALSE(buildProductLabels(product("Promo", barcode), 3, LabelCode::classic)) << barcode.toStdString();
    }
    EXPECT_TRUE(buildProductLabels(product("Promo", "PROMO€1"), 3, LabelCode::qr));
    EXPECT_TRUE(buildProductLabels(product("Café", "Café-01"), 3, LabelCode::qr));
    EXPECT_FALSE(buildProductLabels(product("Promo", ""), 3, LabelCode::qr));
}

// Every label printed for a table of barcodes, on a 203 dpi label printer
// and at 300 dpi, read back by a scanner's decoder: what is printed reads
// exactly as typed, three labels out of three, at both; what is refused is
// refused before printing and says why.
TEST(ProductLabels, EveryPrintedCodeReadsBackExactlyAndEveryRefusalSaysWhy) {
    if (const QString missing = test::codeReaderMissing(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    struct Case {
        QString barcode;
        std::optional<QString> classic;  // the refusal; none: printed
        std::optional<QString> qr = std::nullopt;
    };
    const Case cases[] = {
        {"X", {}},  // 1: the shortest codes take the widest modules
        {"07", {}},
        {"779123", {}},
        {"yerba-1kg", {}},
        {"Mate-Grande", {}},
        {"Tor-M8x40/In", {}},                          // 12: the longest text at two dots a module
        {"77912345678901", {}},                        // 14 digits: they go in pairs
        {"TOR-M8X40-INOX", kLabelCodeTooLong},         // 14
        {"yerba-mate-500g", kLabelCodeTooLong},
        {"00012345678901234567", {}},                  // 20 digits
        {"SKU-2024-000123-ARGX", kLabelCodeTooLong},   // 20
        {"123456789012345678901234", {}},              // 24 digits
        {"Ab-1234567890123456789012", kLabelCodeTooLong},  // 24 with letters
        {"12345678901234567890123456", kLabelCodeTooLong},  // 26 digits
        {"PROD-ALMACEN-00012345678", kLabelCodeTooLong},
        {"galletitas-de-agua-sin-sal-x3", kLabelCodeTooLong},  // 30
        {"Ñoquis-de-papá-caseros-x1kg", kLabelCodeNotAscii},
        {"CAFÉ-500", kLabelCodeNotAscii},
        {"VALE-5€", kLabelCodeNotAscii},
        {"", kLabelWithoutCode, kLabelWithoutCode},
        {QString(700, QLatin1Char('x')), kLabelCodeTooLong, kLabelQrTooLong},
    };
    for (const Case& k : cases) {
        for (const LabelCode code : {LabelCode::classic, LabelCode::qr}) {
            const std::optional<QString>& refusal = code == LabelCode::classic ? k.classic : k.qr;
            SCOPED_TRACE(k.barcode.toStdString() + (code == LabelCode::classic ? " classic" : " QR"));
            EXPECT_EQ(labelCodeRefusal(k.barcode, code), refusal);
            const auto document = buildProductLabels(product("Artículo", k.barcode), 3, code);
            ASSERT_EQ(document.has_value(), !refusal);
            if (!document) continue;
            if (code == LabelCode::classic) {
                // Whole dots of 203 dpi a module, two at least, the most at
                // which the bars and their quiet zones of 10 modules fit
                // across the label.
                const qreal width = classicCodeWidth(k.barcode).value_or(0);
                const codes::Symbol bars = codes::encode(codes::Symbology::code128, k.barcode);
                const qreal dots = width / bars.modules / (72.0 / 203.0);
                EXPECT_NEAR(dots, std::round(dots), 1e-6);
                EXPECT_GE(std::round(dots), 2);
                EXPECT_LE((bars.modules + 20) * width / bars.modules, 140 + 1e-6);
                EXPECT_GT((bars.modules + 20) * (std::round(dots) + 1) * 72.0 / 203.0, 140);
            }
            const QByteArray bytes = pdf::toPdf(*document);
            const QSizeF label = labelGeometry(code).label;
            for (const int dpi : {203, 300}) {
                const QImage page = test::renderPage(bytes, 0, dpi);
                // Each of the first line's labels on its own: each stands
                // differently on the printer's dots.
                for (int i = 0; i < 3; ++i) {
                    SCOPED_TRACE(QString("%1 dpi, label %2").arg(dpi).arg(i + 1).toStdString());
                    const qreal dot = dpi / 72.0;
                    const QRect area(qRound((20 + i * (label.width() + 15)) * dot), qRound(20 * dot),
                                     qRound(label.width() * dot), qRound(label.height() * dot));
                    EXPECT_EQ(test::readCodes(page.copy(area)).join(" | ").toStdString(), k.barcode.toStdString());
                }
            }
        }
    }
}


TEST(ProductLabelDialog, PrintsOneJobOrRefusesTheCode) {
    test::RecordingPrints printer;
    QWidget host;
    host.resize(900, 700);
    host.show();

    QDialog* dialog = ui::showProductLabelDialog(&host, product("Yerba", "779123"));
    EXPECT_EQ(dialog->findChild<QLabel*>("productLabelHeading")->text(), "Generar etiquetas para:\nYerba");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("productLabelQuantity")->text(), "10");
    auto* type = dialog->findChild<QComboBox*>("productLabelCodeType");
    EXPECT_EQ(type->currentText(), "Código Clásico");
    type->setCurrentIndex(1);
    dialog->findChild<QLineEdit*>("productLabelQuantity")->setText("abc");
    QTest::mouseClick(dialog->findChild<QPushButton*>("productLabelGenerate"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(printer.printedNames(), QStringList{"Etiquetas_779123"});
    const Sheet sheet = sheetOf(printer.printed[0].pdf, "Yerba");
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_EQ(lineSizes(sheet[0]), std::vector<int>{1});

    // A code no scanner would read is refused in the dialog, which stays
    // open for the QR label.
    dialog = ui::showProductLabelDialog(&host, product("Promo", "PROMO€1"));
    auto* refusal = dialog->findChild<QLabel*>("productLabelRefusal");
    ASSERT_TRUE(refusal);
    EXPECT_FALSE(refusal->isVisibleTo(dialog));
    QTest::mouseClick(dialog->findChild<QPushButton*>("productLabelGenerate"), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(refusal->isVisibleTo(dialog));
    EXPECT_EQ(refusal->text(), kLabelCodeNotAscii);
    EXPECT_EQ(printer.printed.size(), 1);
    dialog->findChild<QComboBox*>("productLabelCodeType")->setCurrentIndex(1);
    EXPECT_FALSE(refusal->isVisibleTo(dialog));
    QTest::mouseClick(dialog->findChild<QPushButton*>("productLabelGenerate"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(printer.printedNames(), QStringList({"Etiquetas_779123", "Etiquetas_PROMO€1"}));
    QTest::qWait(1);
}

}  // namespace
