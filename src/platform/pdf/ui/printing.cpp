/*
 * Sends documents to a printer or a file through the system dialogs. Each request opens its dialog
 * and returns; the work runs later, in the handler of the dialog's finished signal, which then
 * calls `done`. Handlers therefore hold their own copies of what they need. Built documents are
 * painted straight on the printer, while the pages of a foreign PDF are first rendered to images.
 */
#include "platform/pdf/ui/printing.h"

#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardPaths>
#include <functional>
#include <memory>
#include <poppler-qt6.h>

#include "platform/pdf/print_service.h"

namespace bk::pdf {

namespace {

const QString kPrinterFailedText = QStringLiteral("No se pudo imprimir en la impresora elegida.");

std::shared_ptr<QPrinter> newPrinter(const QString& jobName) {
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    return printer;
}

// The system print dialog for `printer`; on acceptance `job` prints and
// gives the error text. A cancelled dialog is not an error.
void printThroughDialog(QWidget* parent, std::shared_ptr<QPrinter> printer, std::function<QString(QPrinter&)> job,
                        PrintService::Done done) {
    auto* dialog = new QPrintDialog(printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog holds only a raw pointer to the printer; the copy captured here keeps the printer
    // alive until the dialog is deleted and the connection goes with it.
    QObject::connect(dialog, &QDialog::finished, dialog, [printer, job, done](int result) {
        if (result != QDialog::Accepted) return done({});
        done(job(*printer));
    });
    dialog->open();
}

class SystemPrintService final : public PrintService {
public:
    void print(QWidget* parent, const QString& jobName, const Document& document, Done done) override {
        // The document is captured by value because the caller's reference may be gone by the time
        // the user accepts.
        printThroughDialog(parent, newPrinter(jobName), [document](QPrinter& printer) {
            // The qualified name is needed: a plain print would find this class's own method
            // first.
            return pdf::print(document, printer) ? QString() : kPrinterFailedText;
        }, std::move(done));
    }

    void printPages(QWidget* parent, const QString& jobName, const FlowDocument& document, Done done) override {
        printThroughDialog(parent, newPrinter(jobName), [document](QPrinter& printer) {
            return pdf::print(document, printer) ? QString() : kPrinterFailedText;
        }, std::move(done));
    }

    void share(QWidget* parent, const QByteArray& pdf, const QString& fileName, Done done) override {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        auto* dialog = new QFileDialog(parent, QStringLiteral("Guardar PDF"), QDir(folder).filePath(fileName),
                                       QStringLiteral("PDF (*.pdf)"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setDefaultSuffix(QStringLiteral("pdf"));
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, pdf, done](int result) {
            const QStringList chosen = dialog->selectedFiles();
            if (result != QDialog::Accepted || chosen.isEmpty()) return done({});
            // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
            // failed or short write leaves an existing file of that name intact.
            QSaveFile file(chosen.first());
            if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
                return done(QStringLiteral("No se pudo guardar el PDF: ") + file.errorString());
            done({});
        });
        dialog->open();
    }

    void printPdf(QWidget* parent, const QString& jobName, const QByteArray& pdf, Done done) override {
        std::shared_ptr<QPrinter> printer = newPrinter(jobName);
        // Set before the dialog opens, so A4 is the starting choice. printPdfPages reads the
        // layout again afterwards and follows what the user changed.
        useA4WithMargins(*printer);
        printThroughDialog(
            parent, std::move(printer), [pdf](QPrinter& p) { return printPdfPages(pdf, p); }, std::move(done));
    }
};

// Enough for barcodes on a label to scan after scaling.
constexpr double kPdfRenderDpi = 300.0;

}  // namespace

bool print(const Document& document, QPrinter& printer, PaintTrace* trace) {
    // Puts the painter's origin at the corner of the paper instead of the printable area, so it
    // must be set before painting begins.
    printer.setFullPage(true);
    return paintOn(document, printer, trace);
}

bool print(const FlowDocument& document, QPrinter& printer) {
    printer.setFullPage(true);
    return paintOn(document, printer);
}

void useA4WithMargins(QPrinter& printer) {
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                      QPageLayout::Millimeter));
}

QString printPdfPages(const QByteArray& pdf, QPrinter& printer) {
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    // A PDF that still needs a password counts as unreadable, like a damaged or empty one.
    if (!document || document->isLocked() || document->numPages() < 1) return kUnreadablePdfText;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    QPainter painter;
    if (!painter.begin(&printer)) return kPrinterFailedText;
    // In printer pixels: A4 with 20 mm margins leaves 170 x 257 mm, about 4016 x 6071 at 600 dpi.
    const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
    for (int i = 0; i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page(document->page(i));
        if (!page) continue;
        const QImage image = page->renderToImage(kPdfRenderDpi, kPdfRenderDpi);
        if (image.isNull()) continue;
        if (i > 0) printer.newPage();
        // At its own size when it fits (a label stays label-sized), else
        // shrunk into the printable area.
        const QSizeF points = page->pageSizeF();
        // Points to printer pixels: at 600 dpi a 288 x 432 pt label becomes 2400 x 3600 and fits
        // as it is. A 595 x 842 pt page becomes about 4958 x 7017, too large, and shrinks to about
        // 4016 x 5684.
        QSize size = (points * (printer.resolution() / 72.0)).toSize();
        // A page that states no usable size falls back to the pixel size of its rendered image.
        if (size.isEmpty()) size = image.size();
        if (size.width() > area.width() || size.height() > area.height()) size.scale(area.size(), Qt::KeepAspectRatio);
        // The page rectangle is relative to the paint rectangle's origin.
        painter.drawImage(QRect(QPoint(0, 0), size), image);
    }
    painter.end();
    return {};
}

void installSystemPrintService() {
    // Static because setSystem keeps only the pointer; calling this again installs the same
    // object.
    static SystemPrintService system;
    PrintService::setSystem(&system);
}

}  // namespace bk::pdf
