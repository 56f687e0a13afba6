/*
 * Turns a period choice and a clock into calendar days, local instants and the list of sales a
 * user may see. The first and last day are the base: the instants, the printed text and the sales
 * query are derived from them, so a change to a day rule reaches them too. The providers hold the
 * shared choice, and the sales provider runs the read on a worker thread with the choice and the
 * signed-in user of that moment.
 */
#include "reports/report_period.h"

#include "app/credentials.h"
#include "app/session.h"
#include "data/database_service.h"
#include "platform/state/worker.h"

namespace bk::reports {

QString analyticsPeriodLabel(AnalyticsPeriod period) {
    switch (period) {
        case AnalyticsPeriod::today: return QStringLiteral("Hoy");
        case AnalyticsPeriod::thisWeek: return QStringLiteral("Semana");
        case AnalyticsPeriod::thisMonth: return QStringLiteral("Mes");
        case AnalyticsPeriod::thisYear: return QStringLiteral("Año");
        case AnalyticsPeriod::custom: return QStringLiteral("Personalizado");
    }
    return {};
}

QDate periodFirstDay(const ReportPeriod& period, const Clock& clock) {
    const Instant now = clock.now();
    const QDate today = now.toLocal().date();
    switch (period.period) {
        case AnalyticsPeriod::today: return today;
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Thursday (4) goes back 3 days and
        // a Monday stays where it is.
        case AnalyticsPeriod::thisWeek:
            // Whole days of 24 hours back from now, then that instant's day.
            return now.plusDays(-(today.dayOfWeek() - 1)).toLocal().date();
        case AnalyticsPeriod::thisMonth: return QDate(today.year(), today.month(), 1);
        case AnalyticsPeriod::thisYear: return QDate(today.year(), 1, 1);
        case AnalyticsPeriod::custom:
            // A custom period without a start day begins on the first of the current month.
            return period.customStart ? *period.customStart : QDate(today.year(), today.month(), 1);
    }
    return today;
}

QDate periodLastDay(const ReportPeriod& period, const Clock& clock) {
    // The other periods, and a custom one without an end day, stop at today, not at the end of the
    // week, month or year.
    if (period.period == AnalyticsPeriod::custom && period.customEnd) return *period.customEnd;
    return clock.now().toLocal().date();
}

Instant periodStart(const ReportPeriod& period, const Clock& clock) {
    return Instant::startOfLocalDay(periodFirstDay(period, clock));
}

Instant periodEnd(const ReportPeriod& period, const Clock& clock) {
    return Instant::endOfLocalDay(periodLastDay(period, clock));
}

// Pads day and month to two digits: 5 March 2026 gives 05/03/2026.
QString shortDate(const QDate& day) {
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

QString periodText(const ReportPeriod& period, const Clock& clock) {
    return shortDate(periodFirstDay(period, clock)) + QStringLiteral(" al ") + shortDate(periodLastDay(period, clock));
}

bool saleVisibleToUser(const data::Sale& sale, const std::optional<data::User>& user) {
    if (!user) return true;
    if (app::isAdministrator(*user)) return true;
    if (sale.sellerId && *sale.sellerId != user->id) return false;
    return true;
}

std::vector<data::Sale> readPeriodSales(store::Database& db, const ReportPeriod& period,
                                    const std::optional<data::User>& user, const Clock& clock) {
    std::vector<data::Sale> all =
        data::salesOfPeriod(db, periodFirstDay(period, clock), periodLastDay(period, clock)).findAll();
    // The query selects by day only, so the seller rule is applied to the loaded rows; the order
    // of those kept does not change.
    std::erase_if(all, [&](const data::Sale& s) { return !saleVisibleToUser(s, user); });
    return all;
}

ReportPeriodProviders::ReportPeriodProviders(state::AppScope& scope)
    : ReportPeriodProviders(scope, SystemClock::instance()) {}

// The sales loader uses clock_ and db_, which are declared after it and so initialised later: it
// must not run before construction is over.
ReportPeriodProviders::ReportPeriodProviders(state::AppScope& scope, const Clock& clock, store::Database* db)
    : reportPeriod([] { return ReportPeriod{}; }),
      periodSales([this, &scope]() -> QCoro::Task<std::vector<data::Sale>> {
          // Period and user are copied before the job starts, so a later change cannot alter a
          // read under way. Database and clock go by pointer and must outlive the job.
          const ReportPeriod period = reportPeriod.value();
          const std::optional<data::User> user = scope.get<app::Session>().currentUser.value();
          store::Database* database = &this->db();
          const Clock* time = &clock_;
          auto read = [database, period, user, time] { return readPeriodSales(*database, period, user, *time); };
          auto job = state::onWorkerOwning(std::move(read));
          co_return co_await job;
      }),
      clock_(clock),
      db_(db) {
    periodSales.watch(&reportPeriod);
    periodSales.watch(&scope.get<app::Session>().currentUser);
    periodSales.follow(state::Collection::sales);
}

// Without a given store the app's database is looked up at each call, not at construction.
store::Database& ReportPeriodProviders::db() const { return db_ ? *db_ : data::database(); }

}  // namespace bk::reports
