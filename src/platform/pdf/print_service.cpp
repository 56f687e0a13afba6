#include "platform/pdf/print_service.h"

#include <QDir>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardPaths>
#include <memory>

namespace bk::pdf {

namespace {

class SystemPrintService final : public PrintService {
public:
    void print(QWidget* parent, const QString& jobName, const Document& document, Done done) override {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(jobName);
        auto* dialog = new QPrintDialog(printer.get(), parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::finished, dialog, [printer, document, done](int result) {
            if (result != QDialog::Accepted) return done({});
            done(pdf::print(document, *printer) ? QString() : QStringLiteral("No se pudo imprimir en la impresora elegida."));
        });
        dialog->open();
    }

    void printPages(QWidget* parent, const QString& jobName, const FlowDocument& document, Done done) override {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(jobName);
        auto* dialog = new QPrintDialog(printer.get(), parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::finished, dialog, [printer, document, done](int result) {
            if (result != QDialog::Accepted) return done({});
            done(pdf::print(document, *printer) ? QString() : QStringLiteral("No se pudo imprimir en la impresora elegida."));
        });
        dialog->open();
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
            QSaveFile file(chosen.first());
            if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
                return done(QStringLiteral("No se pudo guardar el PDF: ") + file.errorString());
            done({});
        });
        dialog->open();
    }
};

PrintService* replacement = nullptr;

}  // namespace

PrintService& PrintService::instance() {
    static SystemPrintService system;
    return replacement ? *replacement : system;
}

void PrintService::setInstance(PrintService* service) { replacement = service; }

}  // namespace bk::pdf
