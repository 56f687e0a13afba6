/*
 * Computes a period's analytics and turns them into files: a PDF handed to the share facility, and
 * CSV files written to disk. Heavy steps follow one pattern: the inputs are copied into a closure,
 * the closure runs on a worker thread, and the coroutine awaits its result. Both CSV exports build
 * their bytes first and then go through the same saving routine, which asks for a path and falls
 * back to the documents folder. The providers create the service on first use and recompute the
 * analytics from the shared period and the signed-in user.
 */
#include "reports/report_service.h"

#include <QDir>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <QSaveFile>

#include "app/session.h"
#include "data/business_profile.h"
#include "data/database_service.h"
#include "platform/core/errors.h"
#include "platform/pdf/print_service.h"
#include "platform/pdf/resources.h"
#include "platform/system/paths.h"
#include "reports/iva_sales_book.h"
#include "reports/profitability_csv.h"
#include "reports/report_pdf.h"
#include "platform/state/worker.h"

namespace bk::reports {

namespace {

// QSaveFile writes to a temporary file and replaces the target only at commit. A return before
// that drops the temporary file and leaves an existing file at the path as it was.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) return false;
    return file.commit();
}

// Writing (and syncing) a file of megabytes is no work for the UI thread.
QCoro::Task<bool> writeBytesOnWorker(QString path, QByteArray bytes) {
    // The closure owns copies of path and bytes, so the job does not depend on the caller's
    // variables.
    auto write = [path, bytes] { return writeBytes(path, bytes); };
    auto job = state::onWorkerOwning(std::move(write));
    co_return co_await job;
}

}  // namespace

ReportService::ReportService(store::Database& db, const Clock& clock) : db_(db), clock_(clock) {}

// Period and user are copied into the job, while database and clock are passed by pointer and must
// stay alive until it ends.
QCoro::Task<ReportAnalytics> ReportService::computeReportAnalytics(ReportPeriod period, std::optional<data::User> user) {
    store::Database* db = &db_;
    const Clock* clock = &clock_;
    auto compute = [db, clock, period, user] { return computeAnalytics(*db, period, user, *clock); };
    auto job = state::onWorkerOwning(std::move(compute));
    co_return co_await job;
}

std::pair<QByteArray, QString> ReportService::renderReportPdf(const ReportPeriod& period, const QString& title,
                                                              const ReportAnalytics& analytics) const {
    // One clock reading gives both the issue day and the number in the file name; micros / 1000
    // turns microseconds into milliseconds.
    const Instant now = clock_.now();
    const pdf::FlowDocument document =
        buildReportPdf(title, now.toLocal().date(), periodText(period, clock_), analytics);
    return {pdf::toPdf(document, title), reportPdfFileName(title, now.micros / 1000)};
}

QCoro::Task<void> ReportService::exportReportPdf(ReportPeriod period, QString title, ReportAnalytics analytics,
                                                 QWidget* parent) {
    // The fonts are registered on this thread before the worker paints with them.
    pdf::documentFontFamily();
    // The closure holds this, so the service must outlive the job; the period, title and analytics
    // are its own copies.
    auto render = [this, period, title, analytics] { return renderReportPdf(period, title, analytics); };
    auto job = state::onWorkerOwning(std::move(render));
    const auto [bytes, fileName] = co_await job;

    // The share facility reports through a callback; a promise turns it into
    // something to await.
    auto promise = std::make_shared<QPromise<QString>>();
    // The future is taken before sharing starts, so the result is not lost even if the callback
    // runs at once. QPromise cannot be copied, hence the shared pointer that the callback holds.
    QFuture<QString> shared = promise->future();
    promise->start();
    pdf::PrintService::instance().share(parent, bytes, fileName, [promise](const QString& error) {
        promise->addResult(error);
        promise->finish();
    });
    const QString error = co_await shared;
    // An empty text means success; any other text is the share's failure and is raised to the
    // caller.
    if (!error.isEmpty()) throw AppError(error);
}

QCoro::Task<std::optional<QString>> ReportService::exportProfitabilityCsv(ReportPeriod period, ReportAnalytics analytics) {
    const Clock* clock = &clock_;
    // The analytics can be moved into the job because nothing below needs them, but the period is
    // copied: the suggested file name still uses it.
    auto build = [clock, period, analytics = std::move(analytics)] {
        return csvText(profitabilityCsvRows(period, analytics, *clock)).toUtf8();
    };
    auto job = state::onWorkerOwning(std::move(build));
    const QByteArray bytes = co_await job;
    auto saving = saveCsv(bytes, QStringLiteral("Guardar Reporte de Rentabilidad CSV"), suggestedCsvName(period, clock_),
                          QStringLiteral("Rentabilidad_"));
    co_return co_await saving;
}

QCoro::Task<std::optional<QString>> ReportService::exportIvaSalesBook(ReportPeriod period,
                                                                      std::optional<data::User> user) {
    // The permission is checked before sales are read or a dialog opens. Without a permission test
    // the check is skipped.
    if (allowed_) app::requirePermission(allowed_, QStringLiteral("reports.fiscal"));
    store::Database* db = &db_;
    const Clock* clock = &clock_;
    // Reading a year of sales and writing its rows takes a moment: off the
    // UI thread. A failing read reaches the caller.
    auto build = [db, clock, period, user] {
        const auto profile = data::businessProfiles(*db).query().findFirst();
        // Without a stored business profile the book is built with no VAT condition.
        return ivaSalesBookCsv(*db, period, user, *clock, profile ? profile->vatCondition : std::nullopt);
    };
    auto job = state::onWorkerOwning(std::move(build));
    const QByteArray bytes = co_await job;
    auto saving = saveCsv(bytes, QStringLiteral("Guardar Libro IVA Ventas CSV"), ivaSalesBookFileName(period, clock_),
                          QStringLiteral("LibroIVAVentas_"));
    co_return co_await saving;
}

QCoro::Task<std::optional<QString>> ReportService::saveCsv(QByteArray bytes, QString title, QString suggestedName,
                                                           QString fallbackStem) {
    try {
        CsvSaveDialog* dialog = CsvSaveDialog::instance();
        // Raised inside the try so that a missing dialog leads to the fallback folder, as a failed
        // write does.
        if (!dialog) throw AppError(QStringLiteral("No hay diálogo para guardar archivos."));
        auto asking = dialog->chooseSavePath(title, QStringLiteral("csv"), suggestedName);
        std::optional<QString> chosen = co_await asking;
        // Cancelling is a choice, not a failure: it returns at once and writes no fallback file.
        if (!chosen) co_return std::nullopt;
        QString path = *chosen;
        // The ending is compared without case: "ventas.CSV" stays as it is, while "ventas.txt"
        // becomes "ventas.txt.csv".
        if (!path.toLower().endsWith(QStringLiteral(".csv"))) path += QStringLiteral(".csv");
        auto writing = writeBytesOnWorker(path, bytes);
        if (!co_await writing) throw AppError(QStringLiteral("No se pudo escribir el archivo."));
        co_return path;
    } catch (const std::exception&) {
    }
    // Reached only after a failure in the try block. The second write stands here because co_await
    // is not allowed inside a catch handler. The milliseconds in the name keep exports made at
    // different moments apart.
    const QString folder = system::documentsFolder();
    if (folder.isEmpty()) co_return std::nullopt;
    const QString fallback = folder + QLatin1Char('/') + fallbackStem + QString::number(clock_.now().micros / 1000) +
                             QStringLiteral(".csv");
    auto writing = writeBytesOnWorker(fallback, bytes);
    if (!co_await writing) co_return std::nullopt;
    co_return fallback;
}

ReportProviders::ReportProviders(state::AppScope& scope) : ReportProviders(scope, SystemClock::instance()) {}

// The analytics loader goes through scope_, clock_ and db_, which are initialised after it, so it
// may run only once the constructor is done.
ReportProviders::ReportProviders(state::AppScope& scope, const Clock& clock, store::Database* db)
    : reportAnalytics([this]() -> QCoro::Task<std::shared_ptr<const ReportAnalytics>> {
          // Period and user are read together at the start of each computation, and the job works
          // on these values to its end.
          const ReportPeriod period = scope_.get<ReportPeriodProviders>().reportPeriod.value();
          const std::optional<data::User> user = scope_.get<app::Session>().currentUser.value();
          auto computing = reportService().computeReportAnalytics(period, user);
          co_return std::make_shared<const ReportAnalytics>(co_await computing);
      }),
      scope_(scope),
      clock_(clock),
      db_(db) {
    reportAnalytics.watch(&scope.get<ReportPeriodProviders>().reportPeriod);
    reportAnalytics.watch(&scope.get<app::Session>().currentUser);
    reportAnalytics.follow(state::Collection::sales | state::Collection::products | state::Collection::purchaseOrders);
}

// The first call fixes the database and the permission test for the life of this object; later
// calls return the same service. The test is set before the service is handed out, so callers get
// it with its checks in place.
ReportService& ReportProviders::reportService() {
    if (!service_) {
        service_ = std::make_unique<ReportService>(db_ ? *db_ : data::database(), clock_);
        service_->setPermissionTest(app::currentUserPermissions(scope_));
    }
    return *service_;
}

}  // namespace bk::reports
