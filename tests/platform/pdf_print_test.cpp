// Printing a PDF that came from elsewhere: its pages land on A4 with 2 cm
// margins, and bytes that are no PDF are refused with a reason.

#include <gtest/gtest.h>

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QBuffer>
#include <poppler-qt6.h>

#include "platform/pdf/print_service.h"
#include "platform/pdf/ui/printing.h"

using namespace bk;

namespace {

// Each page carries a black square at its top left corner, so none is blank.
QByteArray pdfOfPages(int pages, QSizeF sizeMm) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(sizeMm, QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // Starting the painter already opens page one, so newPage() runs from the second on: pages
        // = 2 calls it once, and a call for i = 0 would leave three pages.
        if (i > 0) writer.newPage();
        painter.fillRect(QRect(0, 0, 400, 400), Qt::black);
    }
    // Ending the painter writes the rest of the PDF to the buffer, which has to happen before the
    // bytes are returned.
    painter.end();
    return bytes;
}

// Prints into a temporary file and reads that file back, so tests judge the finished pages. The
// error is empty when printing worked; the document is null when no readable PDF came out, so
// check it before use.
std::unique_ptr<Poppler::Document> printed(const QByteArray& pdf, QString* error) {
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
    pdf::useA4WithMargins(printer);
    *error = pdf::printPdfPages(pdf, printer);
    return Poppler::Document::load(dir.filePath(QStringLiteral("out.pdf")));
}

TEST(PdfPrint, PagesOfAnOutsidePdfLandOnA4WithTwoCentimetreMargins) {
    QPrinter printer(QPrinter::HighResolution);
    pdf::useA4WithMargins(printer);
    const QPageLayout layout = printer.pageLayout();
    EXPECT_EQ(layout.pageSize().id(), QPageSize::A4);
    EXPECT_EQ(layout.margins(QPageLayout::Millimeter), QMarginsF(20, 20, 20, 20));

    for (const QSizeF size : {QSizeF(100, 150), QSizeF(420, 594)}) {  // a label, and a page larger than A4
        QString error;
        const auto out = printed(pdfOfPages(2, size), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(out);
        // Two pages in, two out: an oversized page is not spread over several sheets. The margins
        // are not read back here; only the layout check above covers them.
        ASSERT_EQ(out->numPages(), 2);
        const QSizeF a4 = out->page(0)->pageSizeF();  // points
        // A4 is 210 x 297 mm; at 72 points to 25.4 mm that is 595.28 x 841.89, and the tolerance
        // of 2 takes in rounding.
        EXPECT_NEAR(a4.width(), 595, 2);
        EXPECT_NEAR(a4.height(), 842, 2);
    }
}

// A service that records what reaches it; printPdf its own only with `ownPdf`.
struct NamedService final : pdf::PrintService {
    // Shared by both services of the test and owned by it, so one list shows the order of calls
    // across them.
    QStringList* calls;
    QString name;
    bool ownPdf;
    NamedService(QStringList* c, QString n, bool pdf) : calls(c), name(std::move(n)), ownPdf(pdf) {}
    void print(QWidget*, const QString&, const pdf::Document&, Done done) override { record("print", done); }
    void printPages(QWidget*, const QString&, const pdf::FlowDocument&, Done done) override {
        record("printPages", done);
    }
    void share(QWidget*, const QByteArray&, const QString&, Done done) override { record("share", done); }
    void printPdf(QWidget* parent, const QString& job, const QByteArray& pdf, Done done) override {
        if (ownPdf) return record("printPdf", done);
        PrintService::printPdf(parent, job, pdf, std::move(done));
    }
    void record(const char* what, const Done& done) {
        *calls << name + QLatin1Char(' ') + QLatin1String(what);
        // Runs within the call being recorded; the empty text means success.
        done({});
    }
};

// Before the screens install the system's service every output says why
// nothing happened; once installed it serves, a test's replacement goes
// first, and a replacement's printPdf left to the base goes to the system's.
TEST(PdfPrint, OutputsGoToTheReplacementElseTheInstalledSystemService) {
    // Both registrations are static and outlive a test, so they are cleared before relying on
    // there being no service.
    pdf::PrintService::setInstance(nullptr);
    pdf::PrintService::setSystem(nullptr);
    std::vector<QString> errors;
    const auto keep = [&](const QString& error) { errors.push_back(error); };
    pdf::PrintService::instance().print(nullptr, "job", pdf::Document{}, keep);
    pdf::PrintService::instance().printPages(nullptr, "job", pdf::FlowDocument{}, keep);
    pdf::PrintService::instance().share(nullptr, "%PDF", "a.pdf", keep);
    pdf::PrintService::instance().printPdf(nullptr, "job", "%PDF", keep);
    EXPECT_EQ(errors, std::vector<QString>(4, pdf::kNoPrinterText));

    errors.clear();
    QStringList calls;
    NamedService system(&calls, "system", true);
    NamedService replacement(&calls, "replacement", false);
    pdf::PrintService::setSystem(&system);
    pdf::PrintService::instance().share(nullptr, "%PDF", "a.pdf", keep);
    pdf::PrintService::setInstance(&replacement);
    pdf::PrintService::instance().print(nullptr, "job", pdf::Document{}, keep);
    // With ownPdf false the replacement hands this to the base class, which passes it to the
    // system service; hence "system printPdf" in the list and no entry from the replacement.
    pdf::PrintService::instance().printPdf(nullptr, "job", "%PDF", keep);
    pdf::PrintService::setInstance(nullptr);
    pdf::PrintService::instance().printPages(nullptr, "job", pdf::FlowDocument{}, keep);
    // The services live on this test's stack, so both registrations are cleared before they go out
    // of scope.
    pdf::PrintService::setSystem(nullptr);
    EXPECT_EQ(calls, (QStringList{"system share", "replacement print", "system printPdf", "system printPages"}));
    EXPECT_EQ(errors, std::vector<QString>(4, QString()));
}

TEST(PdfPrint, BytesThatAreNoPdfAreRefused) {
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\x89PNG\r\n\x1a\n not a pdf")}) {
        QString error;
        printed(bytes, &error);
        EXPECT_EQ(error, pdf::kUnreadablePdfText);
    }
}

}  // namespace
