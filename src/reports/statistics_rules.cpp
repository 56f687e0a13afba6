/*
 * Derives what the statistics screen shows from analytics that are already computed: layout sizes,
 * texts, peaks, filtered rankings, and chart days and picking. The functions keep no changing
 * state and leave their input alone, so they can be called in any order. The rankings return
 * indexes into the caller's rows, which stay valid only while those rows keep their order. Chart
 * code first gets the list of days, then uses its length and positions for labels, scale and
 * pointer picking. Money texts go through the PDF report's formatters or the common one.
 */
#include "reports/statistics_rules.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/core/numbers.h"
#include "platform/core/text_folding.h"
#include "reports/report_pdf.h"

namespace bk::reports {

namespace {

constexpr int kCardGap = 12;
constexpr int kManyCardsAbove = 700;

// Filters by name and keeps the order received, returning positions instead of copies. An empty
// search lets every row through. The cut to ten applies only without a search, so a search also
// finds rows beyond the tenth.
template <class Row>
std::vector<int> byName(const std::vector<Row>& rows, const QString& search, bool topTen) {
    std::vector<int> out;
    out.reserve(rows.size());
    const QString folded = foldForSearch(search);
    for (int i = 0; i < int(rows.size()); ++i)
        if (search.isEmpty() || foldForSearch(rows[i].name).contains(folded)) out.push_back(i);
    if (topTen && search.isEmpty() && out.size() > 10) out.resize(10);
    return out;
}

// Keys missing from the map count as 0, and the best starts at 0, so negative totals cannot win.
// With 50 on key 1 and 80 on keys 3 and 5, the result is key 3. When nothing is above 0 the key is
// still `first`, so callers must look at `found` before using it.
Peak walk(const OrderedMap<int, double>& totals, int first, int last) {
    Peak best{first, 0, false};
    for (int key = first; key <= last; ++key) {
        const double total = totals.value(key, 0);
        if (total > best.total) best = {key, total, true};
    }
    return best;
}

}  // namespace

bool isStatisticsWide(int windowWidth) { return windowWidth >= kStatisticsWideFrom; }

int summaryCardsPerRow(int gridWidth) { return gridWidth > kManyCardsAbove ? 4 : 2; }

// The gaps lie between the cards only, one fewer than the cards. A grid of 700 holds two cards of
// (700 - 12) / 2 = 344; one of 701 holds four of (701 - 36) / 4 = 166, rounded down so that the
// row never overflows. The lower bound of 0 covers a grid narrower than its gaps.
int summaryCardWidth(int gridWidth) {
    const int perRow = summaryCardsPerRow(gridWidth);
    return std::max(0, (gridWidth - (perRow - 1) * kCardGap) / perRow);
}

int projectionCardsPerRow(int gridWidth) { return gridWidth > kManyCardsAbove ? 3 : 2; }

// Same sum as for the summary cards, with up to three a row: 900 gives (900 - 24) / 3 = 292.
int projectionCardWidth(int gridWidth) {
    const int perRow = projectionCardsPerRow(gridWidth);
    return std::max(0, (gridWidth - (perRow - 1) * kCardGap) / perRow);
}

// Two decimals take the report's own format, so the screen and the PDF show the same text for an
// amount.
QString statisticsMoney(double amount, int decimals) {
    return decimals == 2 ? reportMoney(amount) : formatMoney(amount, decimals);
}

QString statisticsDeduction(double amount) { return reportDeduction(amount); }

GrowthBadge growthBadge(double growth, bool loss) {
    const QString number = fixedText(growth, 1);
    if (growth >= 0) return {QStringLiteral("▲ +") + number + QLatin1Char('%'), !loss};
    // A negative number brings its own minus sign, so only the rising branch adds a sign.
    return {QStringLiteral("▼ ") + number + QLatin1Char('%'), false};
}

Peak peakWeekday(const ReportAnalytics& analytics) { return walk(analytics.revenueByWeekday, 1, 7); }

Peak peakHour(const ReportAnalytics& analytics) { return walk(analytics.revenueByHour, 0, 23); }

QString weekdayName(int weekday) {
    static const QString names[] = {QStringLiteral("Lunes"),   QStringLiteral("Martes"), QStringLiteral("Miércoles"),
                                    QStringLiteral("Jueves"),  QStringLiteral("Viernes"), QStringLiteral("Sábado"),
                                    QStringLiteral("Domingo")};
    // A number outside 1 to 7 gives an empty text instead of reading past the table.
    return weekday >= 1 && weekday <= 7 ? names[weekday - 1] : QString();
}

QString weekdayLetter(int weekday) {
    static const char* letters = "LMMJVSD";
    return weekday >= 1 && weekday <= 7 ? QString(QLatin1Char(letters[weekday - 1])) : QString();
}

QString peakHourText(int hour) {
    return QStringLiteral("%1:00 - %2:00").arg(hour, 2, 10, QLatin1Char('0')).arg(hour + 1, 2, 10, QLatin1Char('0'));
}

// With a peak of 200, a total of 50 gives 0.25 * 36 = 9, while 10 would give 1.8 and is raised to
// 4. Without a peak the ratio is 0, which avoids a division by zero and leaves the minimum height.
double weeklyBarHeight(double total, double peakTotal) {
    const double ratio = peakTotal > 0 ? total / peakTotal : 0;
    return std::max(ratio * kWeeklyTrackHeight, 4.0);
}

// Exact comparison works as long as the peak is one of the compared totals, unrounded. Two days
// tied at the peak are both highlighted, although the peak search names only the earlier one.
bool weeklyBarHighlighted(double total, double peakTotal) { return peakTotal > 0 && total == peakTotal; }

double revenueShare(double part, double revenue) { return revenue > 0 ? part / revenue : 0; }

// The share is a ratio and becomes a percentage here: 250 of 1000 is 0.25, shown as 25.0%.
QString paymentLineText(double amount, double revenue) {
    return statisticsMoney(amount) + QStringLiteral(" (") +
           percentText(revenueShare(amount, revenue) * 100, 1) + QStringLiteral(")");
}

QString statisticsCustomLabel(const ReportPeriod& period, const Clock& clock) {
    if (period.period != AnalyticsPeriod::custom) return analyticsPeriodLabel(AnalyticsPeriod::custom);
    // The days come from the period functions, so a custom period lacking a day shows the same
    // substitute the reports use.
    return periodFirstDay(period, clock).toString(QStringLiteral("dd/MM")) + QStringLiteral(" - ") +
           periodLastDay(period, clock).toString(QStringLiteral("dd/MM"));
}

const QStringList& reportKinds() {
    static const QStringList kinds = {QStringLiteral("Rentabilidad y Márgenes"), QStringLiteral("General"),
                                      QStringLiteral("Ranking de Productos"), QStringLiteral("Ranking de Clientes"),
                                      QStringLiteral("Ranking de Proveedores")};
    return kinds;
}

// ------------------------------------------------------------------ rankings

QString productRankingSortLabel(ProductRankingSort sort) {
    switch (sort) {
        case ProductRankingSort::revenue: return QStringLiteral("Mayor Facturación ($)");
        case ProductRankingSort::profit: return QStringLiteral("Mayor Ganancia Neta ($)");
        case ProductRankingSort::margin: return QStringLiteral("Mayor Margen (%)");
        case ProductRankingSort::unconfiguredCost: return QStringLiteral("⚠️ Sin Costo Cargado");
    }
    return {};
}

std::vector<int> productRankingView(const std::vector<ProductRankingRow>& rows, const QString& search,
                                    ProductRankingSort sort, bool topTen) {
    std::vector<int> out;
    out.reserve(rows.size());
    const QString folded = foldForSearch(search);
    for (int i = 0; i < int(rows.size()); ++i) {
        const ProductRankingRow& r = rows[i];
        if (!search.isEmpty() && !foldForSearch(r.name).contains(folded)) continue;
        // This choice is a filter, not an order: it keeps only products without a cost.
        if (sort == ProductRankingSort::unconfiguredCost && r.hasCost) continue;
        out.push_back(i);
    }
    // The cut is decided after filtering. Requiring more than ten entries also keeps begin() + 10
    // within the list for the partial sort below.
    const bool cut = topTen && search.isEmpty() && sort != ProductRankingSort::unconfiguredCost && out.size() > 10;
    auto by = [&](auto field) {
        // Ties keep the list's order. The ten best of a year's products need
        // no sort of all of them.
        auto before = [&](int a, int b) {
            const double x = rows[a].*field, y = rows[b].*field;
            // Larger values come first, and equal ones are ordered by index. std::sort and
            // std::partial_sort do not keep the order of ties by themselves; with the index the
            // full and the partial sort agree on the first ten.
            return x > y || (!(y > x) && a < b);
        };
        if (cut) std::partial_sort(out.begin(), out.begin() + 10, out.end(), before);
        else std::sort(out.begin(), out.end(), before);
    };
    switch (sort) {
        case ProductRankingSort::revenue: by(&ProductRankingRow::revenue); break;
        case ProductRankingSort::profit: by(&ProductRankingRow::profit); break;
        case ProductRankingSort::margin: by(&ProductRankingRow::margin); break;
        case ProductRankingSort::unconfiguredCost: break;
    }
    // Must follow the sort: only the first ten places are in order by then, and the rest are
    // dropped.
    if (cut) out.resize(10);
    return out;
}

std::vector<int> clientRankingView(const std::vector<ClientRankingRow>& rows, const QString& search, bool topTen) {
    return byName(rows, search, topTen);
}

std::vector<int> supplierRankingView(const std::vector<SupplierRankingRow>& rows, const QString& search,
                                     bool topTen) {
    return byName(rows, search, topTen);
}

QString productRankingSubtitle(const ProductRankingRow& row) {
    return QStringLiteral("Vendidas: ") + reportQuantity(row.qty) + QStringLiteral(" un. • Ganancia: ") +
           statisticsMoney(row.profit);
}

// ------------------------------------------------------------------ charts

std::vector<QDate> financialDays(const ReportAnalytics& analytics) {
    std::vector<QDate> days;
    days.reserve(analytics.revenueByDay.size());
    // Only days with a revenue entry count; a day found only among the costs or profits does not
    // appear in the chart.
    for (const auto& [day, total] : analytics.revenueByDay) days.push_back(day);
    std::sort(days.begin(), days.end());
    return days;
}

ProjectionDays projectionDays(const std::vector<DatedFlow>& flows) {
    // The map sorts the days and merges flows of the same day. A new entry starts at 0 for both
    // sums, so the three resulting lists have equal length. Income 100 and outflow 40 on the 5th
    // plus income 20 on the 7th give incomes 100, 20 and outflows 40, 0.
    std::map<QDate, std::pair<double, double>> byDay;
    for (const DatedFlow& f : flows) {
        auto& [income, outflow] = byDay[f.day];
        (f.income ? income : outflow) += f.amount;
    }
    ProjectionDays out;
    for (const auto& [day, sums] : byDay) {
        out.days.push_back(day);
        out.incomes.push_back(sums.first);
        out.outflows.push_back(sums.second);
    }
    return out;
}

std::vector<int> labelledDayIndexes(int dayCount, std::optional<int> selected) {
    std::vector<int> out;
    if (dayCount <= 0) return out;
    if (dayCount <= 15) {
        for (int i = 0; i < dayCount; ++i) out.push_back(i);
        return out;
    }
    // For 30 days k is 30 / 8 + 1 = 4, which labels 0, 4, 8 and so on to 28, then the last index,
    // 29. One pass tests all three conditions, so the indexes come out ascending and without
    // duplicates.
    const int k = dayCount / 8 + 1;
    for (int i = 0; i < dayCount; ++i)
        if (i % k == 0 || i == dayCount - 1 || (selected && *selected == i)) out.push_back(i);
    return out;
}

QString chartDayLabel(const QDate& day) { return QStringLiteral("%1/%2").arg(day.day()).arg(day.month()); }

double financialScaleMax(const ReportAnalytics& analytics, const std::vector<QDate>& days) {
    double max = 0;
    for (const QDate& d : days)
        max = std::max({max, analytics.revenueByDay.value(d, 0), analytics.costByDay.value(d, 0),
                        analytics.profitByDay.value(d, 0)});
    // A scale above 0 lets heights be divided by it even when no day has a positive figure.
    // Negative profits do not count, since the search starts at 0.
    return max > 0 ? max : 100;
}

std::optional<int> pickFinancialDay(double x, double width, int dayCount) {
    if (dayCount <= 0 || !(width > 0)) return std::nullopt;
    // With 10 days over a width of 300 each slot is 30: x = 95 picks day 3, x = 300 gives 10 and
    // is held to 9, and x = -5 is held to 0.
    const int index = int(std::floor(x / (width / dayCount)));
    return std::clamp(index, 0, dayCount - 1);
}

std::optional<int> pickProjectionDay(double x, double width, int dayCount) {
    if (dayCount <= 0) return std::nullopt;
    // The padding is taken off both sides. A width of 332 with 10 days leaves slots of 30: x = 50
    // gives 34 / 30, day 1, while x = 10 falls before the first day and x = 316 after the last,
    // and both pick nothing.
    const double slot = (width - 32) / dayCount;
    if (!(slot > 0)) return std::nullopt;
    const double index = std::floor((x - 16) / slot);
    // The range is tested while the index is still a double, so a far-off pointer is rejected
    // before the conversion to int.
    if (index < 0 || index > dayCount - 1) return std::nullopt;
    return int(index);
}

FinancialDayDetail financialDayDetail(const ReportAnalytics& analytics, const QDate& day) {
    const double revenue = analytics.revenueByDay.value(day, 0);
    const double cost = analytics.costByDay.value(day, 0);
    const double profit = analytics.profitByDay.value(day, 0);
    // A day without revenue shows a margin of 0, even if it has a cost or a loss.
    const double margin = revenue > 0 ? profit / revenue * 100 : 0;
    return {QStringLiteral("Fecha: ") + day.toString(QStringLiteral("dd/MM/yyyy")),
            QStringLiteral("Ventas: ") + statisticsMoney(revenue), QStringLiteral("Costo: ") + statisticsMoney(cost),
            QStringLiteral("Ganancia: ") + statisticsMoney(profit) + QStringLiteral(" (") +
                percentText(margin, 1) + QStringLiteral(")")};
}

bool projectionTooltipShown(double income, double outflow) { return income > 0 || outflow > 0; }

QString projectionTooltip(double income, double outflow) {
    return QStringLiteral("Ingreso: ") + formatMoney(income) + QStringLiteral("\nEgreso: ") + formatMoney(outflow);
}

}  // namespace bk::reports
