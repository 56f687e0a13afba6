#pragma once

// The one report period shared by the statistics, receipts and VAT screens:
// its kinds, first and last instants, the seller filter of the reports and
// the provider of the period's sales.

#include <QDate>
#include <optional>
#include <vector>

#include "data/sale.h"
#include "data/user.h"
#include "platform/core/instant.h"
#include "platform/state/providers.h"

namespace bk::reports {

enum class AnalyticsPeriod { today, thisWeek, thisMonth, thisYear, custom };

// "Hoy", "Semana", "Mes", "Año" and "Personalizado".
QString analyticsPeriodLabel(AnalyticsPeriod period);

// Immutable: a new choice makes a new value. Only a custom period carries
// its days.
struct ReportPeriod {
    AnalyticsPeriod period = AnalyticsPeriod::thisMonth;
    std::optional<QDate> customStart;
    std::optional<QDate> customEnd;

    static ReportPeriod quick(AnalyticsPeriod period) { return {period, std::nullopt, std::nullopt}; }
    static ReportPeriod customRange(const QDate& first, const QDate& last) {
        return {AnalyticsPeriod::custom, first, last};
    }
    bool operator==(const ReportPeriod&) const = default;
};

// First instant of the period: 00:00 of its first day. "Today" is read from
// the clock at each call.
Instant periodStart(const ReportPeriod& period, const Clock& clock = SystemClock::instance());
// Last instant of the period: the last microsecond of its last day, the
// store's rule for whole days (a sale at 23:59:59.5 of that day is inside).
Instant periodEnd(const ReportPeriod& period, const Clock& clock = SystemClock::instance());
// Calendar days of the two ends.
QDate periodFirstDay(const ReportPeriod& period, const Clock& clock = SystemClock::instance());
QDate periodLastDay(const ReportPeriod& period, const Clock& clock = SystemClock::instance());
// "5/3/2026 al 9/3/2026": day and month without leading zeros.
QString periodText(const ReportPeriod& period, const Clock& clock = SystemClock::instance());
// A day as "5/3/2026".
QString shortDate(const QDate& day);

// Whether the signed-in user (or nobody) sees the sale in reports: everyone
// sees all without a user or as administrator; others see their own sales
// and those without a seller.
bool saleVisibleToUser(const data::Sale& sale, const std::optional<data::User>& user);

// The sales of the period the user may see, newest first; deleted sales,
// cancellations and credit notes included.
std::vector<data::Sale> readPeriodSales(store::Database& db, const ReportPeriod& period,
                                    const std::optional<data::User>& user, const Clock& clock = SystemClock::instance());

// The period providers of the root scope.
class ReportPeriodProviders {
public:
    explicit ReportPeriodProviders(state::AppScope& scope);
    // Tests give a clock and their own store.
    ReportPeriodProviders(state::AppScope& scope, const Clock& clock, store::Database* db = nullptr);

    const Clock& clock() const { return clock_; }

    // reportPeriodProvider: the current month at every start; never stored.
    state::StateProvider<ReportPeriod> reportPeriod;
    // periodSalesProvider: recomputed when the period or the user changes.
    state::FutureProvider<std::vector<data::Sale>> periodSales;

private:
    store::Database& db() const;

    const Clock& clock_;
    store::Database* db_ = nullptr;
};

}  // namespace bk::reports
