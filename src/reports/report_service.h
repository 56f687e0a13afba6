#pragma once

// The report service: the analytics of a period computed on a worker thread,
// the report PDF handed to the share facility and the profitability CSV;
// and the report providers of the root scope.

#include <QDateTime>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/permissions.h"
#include "reports/report_analytics.h"
#include "reports/report_period.h"

class QWidget;

namespace bk::reports {

class ReportService {
public:
    explicit ReportService(store::Database& db, const Clock& clock = SystemClock::instance());

    // Reads only; runs on a worker thread, so the screens stay responsive.
    QCoro::Task<ReportAnalytics> computeReportAnalytics(ReportPeriod period, std::optional<data::User> user);

    // Builds the PDF off the UI thread and hands it to the share facility
    // under "Informe_<title>_<ms>.pdf"; raises the share's failure.
    QCoro::Task<void> exportReportPdf(ReportPeriod period, QString title, ReportAnalytics analytics,
                                      QWidget* parent = nullptr);
    // The bytes and file name of the report PDF, built on the calling thread.
    std::pair<QByteArray, QString> renderReportPdf(const ReportPeriod& period, const QString& title,
                                                   const ReportAnalytics& analytics) const;

    // Asks where to save the CSV and writes it; a failing dialog or write
    // falls back to <Documents>/Rentabilidad_<ms>.csv. The written path, or
    // none when cancelled or nothing could be written. Never raises.
    QCoro::Task<std::optional<QString>> exportProfitabilityCsv(ReportPeriod period, ReportAnalytics analytics);

    // The IVA sales book of the period as the user (or nobody) may see it,
    // built on a worker thread and saved as the profitability CSV is, with
    // <Documents>/LibroIVAVentas_<ms>.csv as the fallback. The written path,
    // or none; a failing read of the sales raises.
    // Needs "reports.fiscal".
    QCoro::Task<std::optional<QString>> exportIvaSalesBook(ReportPeriod period, std::optional<data::User> user);
    // The acting user's permission test, given by the providers to the
    // app's own instance: its writes that need a code check it here too, not
    // only on the screens. Unset (a worker's reading copy, a test) checks nothing.
    void setPermissionTest(app::PermissionTest test) { allowed_ = std::move(test); }


    store::Database& database() const { return db_; }
    const Clock& clock() const { return clock_; }

private:
    // Asks where to save the file's bytes and writes them there on a worker
    // thread; <Documents>/<stem><ms>.csv when the dialog or the write fails.
    // Never raises.
    QCoro::Task<std::optional<QString>> saveCsv(QByteArray bytes, QString title, QString suggestedName,
                                                QString fallbackStem);

    store::Database& db_;
    const Clock& clock_;
    app::PermissionTest allowed_;
};

// The report providers of the root scope.
class ReportProviders {
public:
    explicit ReportProviders(state::AppScope& scope);
    // Tests give a clock and their own store.
    ReportProviders(state::AppScope& scope, const Clock& clock, store::Database* db = nullptr);

    // reportServiceProvider: built on first read and kept.
    ReportService& reportService();
    // reportAnalyticsProvider: recomputed when the period or the user changes
    // and whenever a screen invalidates it. Shared, so that a screen showing
    // a year of figures over several turns holds them without a copy.
    state::FutureProvider<std::shared_ptr<const ReportAnalytics>> reportAnalytics;

private:
    state::AppScope& scope_;
    const Clock& clock_;
    store::Database* db_ = nullptr;
    std::unique_ptr<ReportService> service_;
};

}  // namespace bk::reports
