#pragma once

// The figures the statistics screen derives from the analytics itself: peak
// weekday and hour, weekly bar heights, card widths, growth badges, shares
// of revenue, the rankings' filtered views, and the charts' days, labels,
// scale and pointer picking. No widgets here, so each rule is tested alone.

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "reports/report_analytics.h"

namespace bk::reports {

// ------------------------------------------------------------------ screen

// The window width from which the history tab puts the chart beside the
// indicator cards and the rankings chips beside their tabs.
inline constexpr int kStatisticsWideFrom = 800;
bool isStatisticsWide(int windowWidth);

// Summary cards, 12 apart: four a row when the grid is above 700 wide, else two.
int summaryCardsPerRow(int gridWidth);
int summaryCardWidth(int gridWidth);
// Projection cards: three a row above 700, else two.
int projectionCardsPerRow(int gridWidth);
int projectionCardWidth(int gridWidth);

// "$" and the amount with `decimals` decimals; a negative keeps its sign
// after the "$" ($-80.00).
QString statisticsMoney(double amount, int decimals = 2);
// "-$" before a positive amount: a loss or an outflow.
QString statisticsDeduction(double amount);

// "▲ +0.0%" for growth at or above 0, "▼ -12.5%" below; green (`up`) only
// for a rise of a figure that is not a loss: a loss is never green.
struct GrowthBadge {
    QString text;
    bool up = true;
};
GrowthBadge growthBadge(double growth, bool loss = false);

// The best key of a walk in order where only a strictly greater total
// replaces the best (so ties go to the earlier key); none when no total is
// above 0.
struct Peak {
    int key = 0;
    double total = 0;
    bool found = false;
};
Peak peakWeekday(const ReportAnalytics& analytics);
Peak peakHour(const ReportAnalytics& analytics);

// "Lunes" ... "Domingo" for 1 to 7.
QString weekdayName(int weekday);
// "L", "M", "M", "J", "V", "S", "D".
QString weekdayLetter(int weekday);
// "09:00 - 10:00"; 23 reads "23:00 - 24:00".
QString peakHourText(int hour);

// Height of a weekday's bar in its 36 px track, at least 4; and whether it
// is highlighted (its total equals the peak, the peak above 0).
inline constexpr double kWeeklyTrackHeight = 36;
double weeklyBarHeight(double total, double peakTotal);
bool weeklyBarHighlighted(double total, double peakTotal);

// part / revenue, 0 when revenue is not above 0 (a ratio, not a percent).
double revenueShare(double part, double revenue);
// "$120.00 (12.0%)".
QString paymentLineText(double amount, double revenue);

// The custom button's label: "Personalizado", or "01/03 - 15/03" while the
// period is custom.
QString statisticsCustomLabel(const ReportPeriod& period, const Clock& clock);

// The five kinds of the report-kind dialog, "Rentabilidad y Márgenes" first.
const QStringList& reportKinds();

// ------------------------------------------------------------------ rankings

enum class ProductRankingSort { revenue, profit, margin, unconfiguredCost };

// "Mayor Facturación ($)", "Mayor Ganancia Neta ($)", "Mayor Margen (%)",
// "⚠️ Sin Costo Cargado".
QString productRankingSortLabel(ProductRankingSort sort);

// Indexes into `rows` of the products to list: the names containing the
// search (both folded: no case, no accents), sorted or narrowed to those
// without cost, and the first ten while "Top 10" is chosen without search
// or the cost filter.
std::vector<int> productRankingView(const std::vector<ProductRankingRow>& rows, const QString& search,
                                    ProductRankingSort sort, bool topTen);
// The same for clients and suppliers: by name, in the order received.
std::vector<int> clientRankingView(const std::vector<ClientRankingRow>& rows, const QString& search, bool topTen);
std::vector<int> supplierRankingView(const std::vector<SupplierRankingRow>& rows, const QString& search, bool topTen);

// "Vendidas: 3 un. • Ganancia: $12.00".
QString productRankingSubtitle(const ProductRankingRow& row);

// ------------------------------------------------------------------ charts

// Days of the financial chart: the keys of revenueByDay, ascending.
std::vector<QDate> financialDays(const ReportAnalytics& analytics);

// One dated amount of the agenda.
struct DatedFlow {
    QDate day;
    double amount = 0;
    bool income = false;
};
// The projection chart's days: incomes and outflows summed by day, the days
// of both in ascending order.
struct ProjectionDays {
    std::vector<QDate> days;
    std::vector<double> incomes;   // per day
    std::vector<double> outflows;  // per day
};
ProjectionDays projectionDays(const std::vector<DatedFlow>& flows);

// Indexes of the days that carry a label: all of them up to 15 days; beyond,
// every k-th from the first (k = n / 8 + 1), the last day and `selected`.
std::vector<int> labelledDayIndexes(int dayCount, std::optional<int> selected = std::nullopt);
// "5/3": day and month without leading zeros.
QString chartDayLabel(const QDate& day);

// The financial chart's scale: the largest revenue, cost or profit of its
// days, 100 when none is above 0.
double financialScaleMax(const ReportAnalytics& analytics, const std::vector<QDate>& days);

// The day under the pointer at `x` of a chart `width` wide holding
// `dayCount` days, clamped to the days; none without days or width.
std::optional<int> pickFinancialDay(double x, double width, int dayCount);
// The projection chart measures `x` and `width` with its 16 pt padding; a
// pointer beside the days picks nothing.
std::optional<int> pickProjectionDay(double x, double width, int dayCount);

// The detail line of a financial day.
struct FinancialDayDetail {
    QString date;    // "Fecha: 05/03/2026"
    QString sales;   // "Ventas: $1500.00"
    QString cost;    // "Costo: $800.00"
    QString profit;  // "Ganancia: $700.00 (46.7%)"
};
FinancialDayDetail financialDayDetail(const ReportAnalytics& analytics, const QDate& day);

// "Ingreso: $1501\nEgreso: $0"; shown only when one of them is above 0.
bool projectionTooltipShown(double income, double outflow);
QString projectionTooltip(double income, double outflow);

}  // namespace bk::reports
