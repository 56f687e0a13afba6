/*
 * Moves products in and out as CSV files: a template to fill in, a backup of the inventory, and an
 * import. The import analyses the chosen file on a worker, shows how its columns will be read, and
 * after confirmation runs a second worker while a timer on the UI thread polls its row count. Both
 * workers report by return value, so messages and widgets stay on the UI thread. File dialogs and
 * waits give the view time to disappear, so it is held in a QPointer and tested before a message
 * is shown on it afterwards.
 */
#include "inventory/ui/csv_tools.h"

#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "app/permissions.h"
#include "app/ui/await_dialog.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/icons.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "platform/state/change_notes.h"
#include "platform/state/providers.h"
#include "platform/state/worker.h"
#include "platform/system/paths.h"

namespace bk::inventory::ui {

namespace {

// Decides whether a backup contains costs. It doesn't prevent the backup itself.
const QString kCostPermission = QStringLiteral("inventory.cost");
const QString kManage = QStringLiteral("inventory.manage");

// An empty result means that no file was chosen, and the callers stop there without a message. The
// same goes for chooseCsvToSave().
QString chooseCsvToOpen(QWidget* parent) {
    return app::ui::askFileToOpen(parent, QString(), system::documentsFolder(), QStringLiteral("CSV (*.csv)"));
}

QString chooseCsvToSave(QWidget* parent, const QString& title, const QString& suggested) {
    return app::ui::askFileToSave(parent, title, QDir(system::documentsFolder()).filePath(suggested),
                                  QStringLiteral("CSV (*.csv)"));
}

QLabel* wrapped(const QString& text, const QString& name) {
    auto* l = app::ui::plainLabel(text);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

QLabel* caption(const QString& text, const QString& name) {
    auto* l = wrapped(text, name);
    // The colour is read from the theme when the label is made, so a later change of theme doesn't
    // reach it.
    l->setStyleSheet(QStringLiteral("font-size:12px;color:%1;")
                         .arg(app::ui::appliedTheme().scheme.onSurfaceVariant.name()));
    return l;
}

// What the import worker and the UI thread share. db, path and analysis are set before the worker
// starts and left alone afterwards. progress is the part both sides use during the run. db isn't
// owned.
struct ImportJob {
    store::Database* db = nullptr;
    QString path;
    // Empty when the headers were not recognised, in which case the columns go by position.
    std::optional<CsvColumnAnalysis> analysis;
    CsvImportProgress progress;
};

}  // namespace

// Builds the dialog without showing it. The body takes the first case that fits: an error, no data
// rows, recognised headers, or columns read by position. Only the last two can lead to an import.
QDialog* buildCsvMappingDialog(QWidget* parent, const CsvColumnAnalysis& a) {
    // Missing required columns count only when headers were recognised. A file with 12 rows and no
    // known headers can be imported by position, while one with headers but without a required
    // column can't.
    const bool canImport =
        a.error.isEmpty() && a.dataRowCount >= 1 && (!a.headersRecognized || a.missingRequired.isEmpty());
    auto parts = a.headersRecognized
                     ? app::ui::makeDialog(parent, QStringLiteral("csvMappingDialog"),
                                           QStringLiteral("Mapeo de columnas detectado"), 520, QStringLiteral("map"),
                                           app::ui::successColor())
                     : app::ui::makeDialog(parent, QStringLiteral("csvMappingDialog"),
                                           QStringLiteral("Sin encabezados reconocibles"), 520,
                                           QStringLiteral("warning"), app::ui::warningColor());
    parts.title->setWordWrap(true);
    // Room for two lines of the wrapped title: with a line spacing of 20 the limit is 44 pixels.
    parts.title->setMaximumHeight(parts.title->fontMetrics().lineSpacing() * 2 + 4);
    QVBoxLayout* body = app::ui::scrollingBody(parts, QStringLiteral("csvMappingScroll"));
    body->setSpacing(8);
    if (!a.error.isEmpty()) {
        auto* l = wrapped(a.error, QStringLiteral("csvMappingError"));
        l->setTextFormat(Qt::PlainText);
        l->setStyleSheet(QStringLiteral("font-weight:bold;color:%1;").arg(app::ui::dangerColor().name()));
        body->addWidget(l);
    } else if (a.dataRowCount == 0) {
        body->addWidget(wrapped(QStringLiteral("El archivo no tiene filas de datos para importar."),
                                QStringLiteral("csvMappingEmpty")));
    } else if (a.headersRecognized) {
        body->addWidget(wrapped(QString::number(a.dataRowCount) +
                                    QStringLiteral(" filas de datos. Así se leerán las columnas:"),
                                QStringLiteral("csvMappingIntro")));
        // fieldColumns is ordered by field, but the user compares with the file, so the pairs are
        // turned round and sorted by column. If sku is in column 3 and another field in column 0,
        // the other field is listed first.
        std::vector<std::pair<int, QString>> byColumn;
        for (const auto& [key, col] : a.fieldColumns) byColumn.emplace_back(col, key);
        std::sort(byColumn.begin(), byColumn.end());
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setColumnStretch(1, 1);
        int r = 0;
        for (const auto& [col, key] : byColumn) {
            auto* check = new QLabel;
            check->setPixmap(app::ui::materialIcon(QStringLiteral("check_circle"), app::ui::successColor(), 16)
                                 .pixmap(16, 16));
            // value() gives an empty text for a column that has no header, where an index access
            // would be out of range.
            auto* line = app::ui::plainLabel(a.headers.value(col) + QStringLiteral("  →  ") + csvFieldLabel(key));
            line->setObjectName(QStringLiteral("csvMappingLine%1").arg(r));
            // The header comes from the user's file: text in it that looks like HTML has to appear
            // as written.
            line->setTextFormat(Qt::PlainText);
            // Lets the label become narrower than its text, so a very long header doesn't force
            // the whole grid wider.
            line->setMinimumWidth(40);
            // Columns are counted from 0 in the analysis and from 1 on screen: column 0 reads "col
            // 1".
            auto* where = caption(QStringLiteral("col ") + QString::number(col + 1), QStringLiteral("csvMappingCol"));
            where->setWordWrap(false);
            grid->addWidget(check, r, 0);
            grid->addWidget(line, r, 1);
            grid->addWidget(where, r, 2);
            ++r;
        }
        body->addLayout(grid);
        QStringList notFound;
        for (const auto& key : csvFieldKeys())
            if (!a.fieldColumns.count(key)) notFound << csvFieldLabel(key);
        // notFound may hold required fields too. They are dealt with in this branch, so by the
        // time the list is shown as optional no required field is left in it.
        if (!a.missingRequired.isEmpty()) {
            QStringList labels;
            for (const auto& key : a.missingRequired) labels << csvFieldLabel(key);
            auto* l = wrapped(QStringLiteral("Falta la columna obligatoria: ") + labels.join(QStringLiteral(", ")) +
                                  QStringLiteral(". Agregala al archivo para poder importar."),
                              QStringLiteral("csvMappingMissing"));
            l->setStyleSheet(QStringLiteral("font-weight:bold;color:%1;").arg(app::ui::dangerColor().name()));
            body->addWidget(l);
        } else if (!notFound.isEmpty()) {
            body->addWidget(caption(QStringLiteral("No detectadas (opcionales): ") +
                                        notFound.join(QStringLiteral(", ")) + QLatin1Char('.'),
                                    QStringLiteral("csvMappingOptional")));
        }
        // Independent of the messages above: it also appears when a required column is missing.
        if (!a.fieldColumns.count(QStringLiteral("sku")))
            body->addWidget(caption(QStringLiteral("Sin columna de SKU: cada producto que no tenga código recibirá "
                                                   "uno nuevo y no cruzará con el existente."),
                                    QStringLiteral("csvMappingNoSku")));
    } else {
        body->addWidget(wrapped(QStringLiteral("No se reconoció la fila de encabezados, así que las columnas se "
                                               "leerán por posición en este orden:"),
                                QStringLiteral("csvMappingIntro")));
        // The order of csvFieldKeys() is the order shown to the user as the reading order, so this
        // list changes with it.
        for (int i = 0; i < int(csvFieldKeys().size()); ++i)
            body->addWidget(app::ui::plainLabel(QString::number(i + 1) + QStringLiteral(". ") + csvFieldLabel(csvFieldKeys()[i])));
        body->addWidget(caption(QStringLiteral("Si tu archivo tiene otro orden o nombres distintos, descargá la "
                                               "plantilla y armá el archivo con ella."),
                                QStringLiteral("csvMappingHint")));
    }
    body->addStretch(1);

    auto* templateButton = app::ui::dialogButton(parts, QStringLiteral("Plantilla"), QStringLiteral("csvMappingTemplate"));
    templateButton->setIcon(app::ui::materialIcon(QStringLiteral("download"),
                                                  app::ui::appliedTheme().scheme.primary, 18));
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("csvMappingCancel"));
    // The row count appears only with recognised headers and an import that is allowed, as in
    // "Importar (120)". A file read by position gets the plain "Importar", even though the button
    // is enabled.
    auto* import = app::ui::primaryButton(
        parts,
        a.headersRecognized && canImport ? QStringLiteral("Importar (") + QString::number(a.dataRowCount) +
                                               QLatin1Char(')')
                                         : QStringLiteral("Importar"),
        QStringLiteral("csvMappingImport"));
    import->setEnabled(canImport);
    QDialog* dialog = parts.dialog;
    // Saving the template leaves this dialog open, and the result is shown on top of it.
    QObject::connect(templateButton, &QPushButton::clicked, dialog, [dialog] { saveCsvTemplate(dialog); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(import, &QPushButton::clicked, dialog, &QDialog::accept);
    app::ui::fitDialogHeight(dialog);
    return dialog;
}

// True only if the import button closed the dialog. Cancelling it in any way gives false.
QCoro::Task<bool> showCsvMappingDialog(QWidget* parent, CsvColumnAnalysis analysis) {
    QDialog* dialog = buildCsvMappingDialog(parent, analysis);
    const int result = co_await app::ui::awaitDialog(dialog);
    co_return result == QDialog::Accepted;
}

// Has no co_await, so the file is chosen and written before the call returns. The view is guarded
// because it may go away while the file dialog is open.
QCoro::Task<void> saveCsvTemplate(QWidget* view) {
    QPointer<QWidget> self(view);
    const QString path = chooseCsvToSave(view, QStringLiteral("Guardar plantilla de productos"),
                                 QStringLiteral("plantilla_productos_korvat.csv"));
    if (path.isEmpty()) co_return;
    try {
        writeCsvFile(path, buildCsvTemplate());
        if (self)
            app::ui::showSnackBar(self, QStringLiteral("Plantilla guardada: abrila en Excel y pegá tus productos ahí."),
                                  app::ui::SnackKind::success);
    } catch (const std::exception& e) {
        if (self)
            app::ui::showSnackBar(self, QStringLiteral("Error al guardar la plantilla: ") + QString::fromUtf8(e.what()),
                                  app::ui::SnackKind::error);
    }
    co_return;
}

// Checks that there are products, asks for a path, then reads and writes on a worker. The list
// held by the provider serves only for the check: the contents come from the database.
QCoro::Task<void> exportInventoryBackup(state::AppScope& scope, QWidget* view) {
    QPointer<QWidget> self(view);
    auto& providers = scope.get<ProductProviders>();
    const auto& value = providers.products.value();
    // A list not loaded yet and an empty one get the same message.
    if (!value.hasData() || value.data->empty()) {
        app::ui::showSnackBar(view, QStringLiteral("No hay productos para exportar."));
        co_return;
    }
    // Microseconds divided by 1000 give milliseconds, so backups made at different moments get
    // different suggested names.
    const QString suggested = QStringLiteral("Backup_Inventario_") +
                              QString::number(SystemClock::instance().now().micros / 1000) + QStringLiteral(".csv");
    const QString path = chooseCsvToSave(view, QStringLiteral("Guardar Copia de Seguridad (Backup)"), suggested);
    if (path.isEmpty() || !self) co_return;
    // Asked here, on the UI thread, and passed on as a plain bool, so the worker doesn't need the
    // scope.
    const bool includeCost = app::hasPermission(scope, kCostPermission);
    // A big catalogue takes a good part of a second to read and write: a
    // worker does it and gives back the error text, empty on success.
    store::Database* db = &providers.repository().database();
    // Ownership passes to the worker, whose first line puts the string in a unique_ptr. The lambda
    // therefore has to run exactly once, since a second run would use a deleted string.
    auto* target = new QString(path);
    const QString failure = co_await state::onWorker([db, target, includeCost] {
        std::unique_ptr<QString> own(target);
        try {
            // The worker makes a repository of its own over the same database and doesn't use the
            // provider's.
            ProductRepository repository(*db);
            writeCsvFile(*own, buildInventoryCsv(repository, includeCost));
            return QString();
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            // An empty text means success to the code below, so an exception without a message
            // must still return something.
            return text.isEmpty() ? QStringLiteral("Error") : text;
        }
    });
    // The backup is already written or has failed by now. Without the view, only the message is
    // lost.
    if (!self) co_return;
    if (failure.isEmpty())
        app::ui::showSnackBar(self, QStringLiteral("¡Backup guardado con éxito!"), app::ui::SnackKind::success);
    else
        app::ui::showSnackBar(self, QStringLiteral("Error al guardar: ") + failure, app::ui::SnackKind::error);
}

// Goes from permission to file, analysis, confirmation and import. Nothing is imported before the
// user accepts the mapping dialog, and each wait is followed by a test that the view still exists.
QCoro::Task<void> importProductsCsv(state::AppScope& scope, QWidget* view) {
    if (!app::hasPermission(scope, kManage)) co_return;
    QPointer<QWidget> self(view);
    const QString path = chooseCsvToOpen(view);
    if (path.isEmpty()) co_return;
    // A big file takes seconds to read through: a worker does it.
    auto* target = new QString(path);
    // The worker takes over the path as in the backup: target is deleted when the lambda ends, so
    // it must run only once.
    const CsvColumnAnalysis analysis = co_await state::onWorker([target] {
        std::unique_ptr<QString> own(target);
        return analyzeCsvFile(*own);
    });
    if (!self) co_return;
    const bool confirmed = co_await showCsvMappingDialog(view, analysis);
    if (!confirmed || !self) co_return;
    app::ui::showSnackBar(view, QStringLiteral("Importando productos... por favor espera."));

    auto job = std::make_shared<ImportJob>();
    job->db = &scope.get<ProductProviders>().repository().database();
    job->path = path;
    // Left empty for a file without known headers, which tells the import to read by position, as
    // the mapping dialog announced.
    if (analysis.headersRecognized) job->analysis = analysis;

    // dataRowCount is the estimate from the analysis, and the maximum is kept at 1 or more so the
    // bar doesn't turn into a busy indicator.
    auto* progress = new QProgressDialog(QStringLiteral("Importando productos..."), QStringLiteral("Cancelar"), 0,
                                         std::max(1, analysis.dataRowCount), view);
    progress->setObjectName(QStringLiteral("csvImportProgress"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    // The dialog has to stay when the count reaches the maximum, because the import ends only when
    // the worker returns its summary. It is closed explicitly below.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QProgressDialog> shown(progress);
    // Cancelling stops the import before its next batch of rows.
    QObject::connect(progress, &QProgressDialog::canceled, progress, [progress, job] {
        job->progress.cancel.store(true);
        progress->setLabelText(QStringLiteral("Cancelando..."));
    });
    // A child of the progress dialog, so the polling stops when the dialog is deleted.
    auto* timer = new QTimer(progress);
    QObject::connect(timer, &QTimer::timeout, progress, [progress, job] {
        // After a cancel the label keeps saying "Cancelando..." while the worker finishes its
        // current batch.
        if (job->progress.cancel.load()) return;
        const int done = job->progress.rowsDone.load();
        // The bar stops at its maximum while the label shows the real count: with a maximum of 200
        // and 210 rows done, the bar stays at 200 and the text says 210.
        progress->setValue(std::min(progress->maximum(), done));
        progress->setLabelText(QStringLiteral("Importando productos... ") + QString::number(done) +
                               QStringLiteral(" filas"));
    });
    timer->start(100);
    progress->show();

    // The worker owns its copy of the job, so it may outlive this screen.
    auto* held = new std::shared_ptr<ImportJob>(job);
    const CsvImportSummary summary = co_await state::onWorker([held] {
        // held is a shared_ptr on the heap, taken over here. It keeps the job, and with it
        // j.progress, alive until the import returns, even if the view and the progress dialog are
        // gone.
        std::unique_ptr<std::shared_ptr<ImportJob>> own(held);
        ImportJob& j = **own;
        return importProductsCsvFile(*j.db, SystemClock::instance(), j.path, j.analysis, &j.progress);
    });
    // Closing a QProgressDialog emits canceled, which raises the cancel flag even after a normal
    // end. That is why the code below asks summary.cancelled and not the flag.
    if (shown) shown->close();
    if (!self) co_return;
    // Also done after a cancel or an error: rows imported before it have made the loaded list out
    // of date.
    if (summary.count() > 0) scope.get<ProductProviders>().products.invalidate();
    // Importing nothing is a failure unless the user cancelled. So 40 imported and 0 skipped is a
    // success, 40 imported and 3 skipped a warning, 0 imported after a cancel a warning, and 0
    // imported without one an error.
    const bool failed = !summary.error.isEmpty() || (summary.count() < 1 && !summary.cancelled);
    const bool clean = !failed && !summary.cancelled && summary.skippedCount == 0;
    const auto kind = failed ? app::ui::SnackKind::error
                      : clean ? app::ui::SnackKind::success
                              : app::ui::SnackKind::warning;
    // A longer text stays longer on screen.
    const QString text = csvImportSummaryText(summary);
    app::ui::showSnackBar(self, text, kind, text.size() > 80 ? 10000 : app::ui::kSnackBarDefaultMs);
}

}  // namespace bk::inventory::ui
