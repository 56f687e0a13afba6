/*
 * Asks the user where to save an export through Qt's file dialog and hands the path to a waiting
 * coroutine. chooseSavePath opens the dialog without blocking and suspends until it closes.
 * installReportsUi registers the one instance behind the CsvSaveDialog interface.
 */
#include <QDir>
#include <QFileDialog>
#include <QFuture>
#include <QPromise>
#include <memory>
#include <qcoro/qcorofuture.h>

#include "platform/system/paths.h"
#include "reports/profitability_csv.h"
#include "reports/ui/date_range_dialog.h"

namespace bk::reports::ui {

namespace {

// The system's save dialog, opened in the Documents folder.
class SystemCsvSaveDialog final : public CsvSaveDialog {
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString extension,
                                                       QString suggestedName) override {
        // With extension "csv" the filter reads "CSV (*.csv)".
        auto* dialog = new QFileDialog(nullptr, title, QDir(system::documentsFolder()).filePath(suggestedName),
                                       extension.toUpper() + QStringLiteral(" (*.") + extension + QLatin1Char(')'));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // QPromise can't be copied, so the slot holds it through a shared pointer. A cancelled
        // dialog still delivers a result, an empty optional.
        auto promise = std::make_shared<QPromise<std::optional<QString>>>();
        QFuture<std::optional<QString>> chosen = promise->future();
        promise->start();
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, promise](int result) {
            const QStringList files = dialog->selectedFiles();
            std::optional<QString> path;
            if (result == QDialog::Accepted && !files.isEmpty()) path = files.first();
            promise->addResult(path);
            promise->finish();
        });
        dialog->open();
        co_return co_await chosen;
    }
};

}  // namespace

void installReportsUi() {
    // Static, because setInstance is given its address.
    static SystemCsvSaveDialog dialog;
    CsvSaveDialog::setInstance(&dialog);
}

}  // namespace bk::reports::ui
