// The figures the statistics screen derives itself: card widths, badges,
// peaks, weekly bars, the rankings' views and the charts' days, labels,
// scale and picking.

#include "reports/statistics_rules.h"

#include <gtest/gtest.h>

#include "platform/core/instant.h"

using namespace bk;
using namespace bk::reports;

namespace {

// Builds a ranking row from the few fields the view and subtitle rules are tested with. Cost
// present and one unit sold are the defaults, so a test spells them out just where they matter.
ProductRankingRow product(int position, const QString& name, double revenue, double profit, double margin,
                          bool hasCost = true, double qty = 1) {
    ProductRankingRow r;
    r.position = position;
    r.name = name;
    r.revenue = revenue;
    r.profit = profit;
    r.margin = margin;
    r.hasCost = hasCost;
    r.qty = qty;
    return r;
}

// Turns a view, which holds indexes into the rows and not the rows themselves, into ranking
// positions. The view must come from this same vector, as the indexes are used without a range
// check.
std::vector<int> positions(const std::vector<ProductRankingRow>& rows, const std::vector<int>& view) {
    std::vector<int> out;
    for (int i : view) out.push_back(rows[i].position);
    return out;
}

}  // namespace

TEST(StatisticsRules, CardWidthsAndTheWideLayout) {
    struct Case {
        int grid, perRow, width, projectionPerRow, projectionWidth;
    };
    // The widths fit a gap of 12 between cards, with fractions dropped: (1000 - 3 * 12) / 4 = 241
    // and (1000 - 2 * 12) / 3 = 325. The pair 700 and 701 pins the step from two cards per row to
    // more.
    for (const Case& c : {Case{1000, 4, 241, 3, 325}, Case{700, 2, 344, 2, 344}, Case{701, 4, 166, 3, 225},
                          Case{360, 2, 174, 2, 174}}) {
        SCOPED_TRACE(c.grid);
        EXPECT_EQ(summaryCardsPerRow(c.grid), c.perRow);
        EXPECT_EQ(summaryCardWidth(c.grid), c.width);
        EXPECT_EQ(projectionCardsPerRow(c.grid), c.projectionPerRow);
        EXPECT_EQ(projectionCardWidth(c.grid), c.projectionWidth);
    }
    EXPECT_FALSE(isStatisticsWide(799));
    EXPECT_TRUE(isStatisticsWide(800));
}

TEST(StatisticsRules, MoneyBadgesAndTexts) {
    EXPECT_EQ(statisticsMoney(-80), "-$80.00");
    EXPECT_EQ(statisticsMoney(0), "$0.00");
    EXPECT_EQ(statisticsMoney(7887.84, 1), "$7887.8");
    EXPECT_EQ(statisticsMoney(-1100, 1), "-$1100.0");
    // Rounding to one decimal leaves zero here, and the minus sign must go with it rather than
    // show "-$0.0".
    EXPECT_EQ(statisticsMoney(-0.04, 1), "$0.0");
    EXPECT_EQ(statisticsDeduction(12.5), "-$12.50");

    struct Case {
        double growth;
        const char* text;
        bool up;
    };
    // No growth counts as up. The percentage is rounded to one decimal, so -12.46 reads 12.5 and
    // 3.26 reads 3.3.
    for (const Case& c : {Case{0, "▲ +0.0%", true}, Case{-12.46, "▼ -12.5%", false}, Case{250, "▲ +250.0%", true},
                          Case{3.26, "▲ +3.3%", true}}) {
        const GrowthBadge badge = growthBadge(c.growth);
        EXPECT_EQ(badge.text, QString::fromUtf8(c.text));
        EXPECT_EQ(badge.up, c.up);
        // A loss is never green, whatever its growth.
        const GrowthBadge loss = growthBadge(c.growth, true);
        // The loss flag changes the colour side of the badge alone: arrow, sign and percentage
        // still tell the growth.
        EXPECT_EQ(loss.text, QString::fromUtf8(c.text));
        EXPECT_FALSE(loss.up);
    }

    EXPECT_EQ(peakHourText(9), "09:00 - 10:00");
    // The last hour ends at 24:00; it does not wrap round to 00:00.
    EXPECT_EQ(peakHourText(23), "23:00 - 24:00");
    EXPECT_EQ(peakHourText(0), "00:00 - 01:00");
    EXPECT_EQ(paymentLineText(0, 0), "$0.00 (0.0%)");
    EXPECT_EQ(paymentLineText(250, 1000), "$250.00 (25.0%)");
    // A plain division would give 50 % here. A total that is zero or negative yields a share of 0
    // instead, which also avoids dividing by zero.
    EXPECT_EQ(paymentLineText(-50, -100), "-$50.00 (0.0%)");
    EXPECT_DOUBLE_EQ(revenueShare(30, 0), 0);

    // The order counts as much as the names: the report dialog lists these kinds, and the screen's
    // test picks one by its index.
    EXPECT_EQ(reportKinds(), QStringList({"Rentabilidad y Márgenes", "General", "Ranking de Productos",
                                          "Ranking de Clientes", "Ranking de Proveedores"}));
}

TEST(StatisticsRules, TheCustomButtonNamesItsDaysWithTwoDigits) {
    FakeClock clock;
    clock.set(Instant::fromLocal(2024, 5, 15, 14, 30));
    EXPECT_EQ(statisticsCustomLabel(ReportPeriod::customRange(QDate(2024, 3, 1), QDate(2024, 3, 15)), clock),
              "01/03 - 15/03");
    // A quick period has no chosen days to name, so the button falls back to its general text.
    EXPECT_EQ(statisticsCustomLabel(ReportPeriod::quick(AnalyticsPeriod::today), clock), "Personalizado");
}

TEST(StatisticsRules, PeaksTieToTheEarlierKeyAndWeeklyBarsKeepFourPixels) {
    ReportAnalytics a;
    // Weekdays are keyed 1 to 7 from Monday and hours 0 to 23. The keys are filled with zeros on
    // purpose: entries without revenue must not count as a peak.
    for (int d = 1; d <= 7; ++d) a.revenueByWeekday[d] = 0;
    for (int h = 0; h < 24; ++h) a.revenueByHour[h] = 0;
    EXPECT_FALSE(peakWeekday(a).found);
    EXPECT_FALSE(peakHour(a).found);
    for (int d = 1; d <= 7; ++d) {
        // With a peak total of 0 there is nothing to scale by, and the bar takes its least height
        // of 4 instead of dividing by zero.
        EXPECT_DOUBLE_EQ(weeklyBarHeight(a.revenueByWeekday.value(d), 0), 4);
        // The bar equals the largest total here, yet a zero must not be highlighted.
        EXPECT_FALSE(weeklyBarHighlighted(0, 0));
    }

    a.revenueByWeekday[2] = 300;  // Tuesday
    a.revenueByWeekday[5] = 300;  // Friday, same total
    a.revenueByWeekday[6] = 30;
    a.revenueByWeekday[7] = -20;
    // Two equal hours, so that the tie between 9 and 18 goes to the earlier one as it does for the
    // weekdays.
    a.revenueByHour[9] = 500;
    a.revenueByHour[18] = 500;
    const Peak day = peakWeekday(a);
    EXPECT_TRUE(day.found);
    EXPECT_EQ(day.key, 2);
    EXPECT_EQ(weekdayName(day.key), "Martes");
    EXPECT_EQ(peakHour(a).key, 9);
    // The peak fills 36 px and the others scale to it: 150 / 300 * 36 = 18. What falls below 4 px,
    // negative totals included, is raised to 4.
    EXPECT_DOUBLE_EQ(weeklyBarHeight(300, day.total), 36);
    EXPECT_DOUBLE_EQ(weeklyBarHeight(30, day.total), 4);  // 3.6 px
    EXPECT_DOUBLE_EQ(weeklyBarHeight(150, day.total), 18);
    EXPECT_DOUBLE_EQ(weeklyBarHeight(-20, day.total), 4);
    EXPECT_TRUE(weeklyBarHighlighted(300, day.total));
    EXPECT_FALSE(weeklyBarHighlighted(30, day.total));
    EXPECT_EQ(weekdayLetter(1) + weekdayLetter(3) + weekdayLetter(7), "LMD");
}

TEST(StatisticsRules, ProductViewsSearchSortAndCut) {
    std::vector<ProductRankingRow> rows;
    // Twelve names with "Yerba Mate" and thirteen with "Azúcar", revenue falling from 999 to 975
    // so that position and revenue order agree. Positions 5, 10, 15, 20 and 25 have no cost.
    for (int i = 1; i <= 25; ++i)
        rows.push_back(product(i, i <= 12 ? QStringLiteral("Yerba Mate %1").arg(i) : QStringLiteral("Azúcar %1").arg(i),
                               1000 - i, 10, 1, i % 5 != 0));
    std::vector<int> first10;
    for (int i = 1; i <= 10; ++i) first10.push_back(i);
    EXPECT_EQ(positions(rows, productRankingView(rows, {}, ProductRankingSort::revenue, true)), first10);
    EXPECT_EQ(productRankingView(rows, {}, ProductRankingSort::revenue, false).size(), 25u);
    // A search lists every match, whatever the case of the names.
    EXPECT_EQ(productRankingView(rows, QStringLiteral("yerba"), ProductRankingSort::revenue, true).size(), 12u);
    // Matches the names numbered 20 to 25, which gives six rows.
    EXPECT_EQ(productRankingView(rows, QStringLiteral("azúcar 2"), ProductRankingSort::revenue, true).size(), 6u);
    // Without cost: all of them, "Top 10" or not, in the order received.
    EXPECT_EQ(positions(rows, productRankingView(rows, {}, ProductRankingSort::unconfiguredCost, true)),
              (std::vector<int>{5, 10, 15, 20, 25}));

    // The third by revenue has the largest profit: it comes first and keeps #3.
    std::vector<ProductRankingRow> three = {product(1, "A", 900, 100, 11.1), product(2, "B", 800, 50, 6.25),
                                            product(3, "C", 700, 400, 57.1)};
    EXPECT_EQ(positions(three, productRankingView(three, {}, ProductRankingSort::profit, true)),
              (std::vector<int>{3, 1, 2}));
    // Margins of 57.1, 11.1 and 6.25 put the rows in the same order as the profits do.
    EXPECT_EQ(positions(three, productRankingView(three, {}, ProductRankingSort::margin, true)),
              (std::vector<int>{3, 1, 2}));

    EXPECT_EQ(productRankingSortLabel(ProductRankingSort::unconfiguredCost), "⚠️ Sin Costo Cargado");
    // A fractional quantity shows two decimals, a whole one none, and a negative quantity keeps
    // its sign.
    EXPECT_EQ(productRankingSubtitle(product(1, "x", 10, 12, 1, true, 2.5)), "Vendidas: 2.50 un. • Ganancia: $12.00");
    EXPECT_EQ(productRankingSubtitle(product(1, "x", 10, -3, 1, true, 3)), "Vendidas: 3 un. • Ganancia: -$3.00");
    EXPECT_EQ(productRankingSubtitle(product(1, "x", 10, 0, 1, true, -2)), "Vendidas: -2 un. • Ganancia: $0.00");
}

TEST(StatisticsRules, ClientAndSupplierViewsCutOnlyWithoutSearch) {
    std::vector<ClientRankingRow> clients;
    for (int i = 1; i <= 14; ++i) clients.push_back({i, QStringLiteral("Cliente %1").arg(i), 1, 100.0 - i});
    EXPECT_EQ(clientRankingView(clients, {}, true).size(), 10u);
    EXPECT_EQ(clientRankingView(clients, {}, false).size(), 14u);
    EXPECT_EQ(clientRankingView(clients, QStringLiteral("cliente"), true).size(), 14u);
    // The text matches inside the name, so "cliente 1" finds 1 and 10 to 14. The view returns
    // indexes from 0, one less than the positions.
    EXPECT_EQ(clientRankingView(clients, QStringLiteral("cliente 1"), true), (std::vector<int>{0, 9, 10, 11, 12, 13}));
    EXPECT_TRUE(supplierRankingView({}, {}, true).empty());
}

TEST(StatisticsRules, ChartDaysLabelsAndScale) {
    struct Case {
        int days;
        std::optional<int> selected;
        std::vector<int> labelled;
    };
    // Up to 15 days get a label each. Beyond that the labels are spaced out, by 3 for 16 days and
    // by 4 for 30, and the last day is added if the step misses it, as 29 is here. A selected day
    // is slotted in by order, and a day that qualifies twice, such as 15 of 16, appears once.
    for (const Case& c : {Case{30, std::nullopt, {0, 4, 8, 12, 16, 20, 24, 28, 29}},
                          Case{30, 13, {0, 4, 8, 12, 13, 16, 20, 24, 28, 29}},
                          Case{15, std::nullopt, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
                          Case{16, std::nullopt, {0, 3, 6, 9, 12, 15}}, Case{1, std::nullopt, {0}},
                          Case{0, std::nullopt, {}}}) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(labelledDayIndexes(c.days, c.selected), c.labelled);
    }
    EXPECT_EQ(chartDayLabel(QDate(2026, 3, 5)), "5/3");

    ReportAnalytics a;
    // Entered out of order and with a gap: the days must come back sorted, with 5 March once
    // although two maps hold it, and 6 March must not be filled in.
    a.revenueByDay[QDate(2026, 3, 7)] = 0;
    a.revenueByDay[QDate(2026, 3, 5)] = 0;
    a.costByDay[QDate(2026, 3, 5)] = 0;
    const std::vector<QDate> days = financialDays(a);
    EXPECT_EQ(days, (std::vector<QDate>{QDate(2026, 3, 5), QDate(2026, 3, 7)}));
    // Figures that are all zero still need a scale to draw against, so the maximum falls back to
    // 100.
    EXPECT_DOUBLE_EQ(financialScaleMax(a, days), 100);
    a.revenueByDay[QDate(2026, 3, 5)] = 200;
    a.costByDay[QDate(2026, 3, 5)] = 250;
    a.profitByDay[QDate(2026, 3, 5)] = -50;
    // The cost of 250 exceeds the revenue of 200, so the scale has to look beyond the revenue.
    EXPECT_DOUBLE_EQ(financialScaleMax(a, days), 250);

    const FinancialDayDetail d = financialDayDetail(a, QDate(2026, 3, 5));
    EXPECT_EQ(d.date, "Fecha: 05/03/2026");
    EXPECT_EQ(d.sales, "Ventas: $200.00");
    EXPECT_EQ(d.cost, "Costo: $250.00");
    // The percentage is profit over revenue, -50 / 200. The next day has no revenue, and no cost
    // or profit entry either, and must read as zeros.
    EXPECT_EQ(d.profit, "Ganancia: -$50.00 (-25.0%)");
    EXPECT_EQ(financialDayDetail(a, QDate(2026, 3, 7)).profit, "Ganancia: $0.00 (0.0%)");
}

TEST(StatisticsRules, PickingADayAndTheProjection) {
    // Thirty days over 300 make slots of 10, so 45 falls in slot 4. Positions outside stick to the
    // first or last day, while no days or no width give no day at all.
    EXPECT_EQ(pickFinancialDay(0, 300, 30), 0);
    EXPECT_EQ(pickFinancialDay(45, 300, 30), 4);
    EXPECT_EQ(pickFinancialDay(-5, 300, 30), 0);    // clamped
    EXPECT_EQ(pickFinancialDay(400, 300, 30), 29);  // clamped
    EXPECT_EQ(pickFinancialDay(10, 300, 0), std::nullopt);
    EXPECT_EQ(pickFinancialDay(10, 0, 3), std::nullopt);
    // The projection measures from its 16 pt padding and ignores the sides.
    EXPECT_EQ(pickProjectionDay(16, 332, 3), 0);
    // Taking 16 off both sides of 332 leaves 300, or 100 per day: 215 - 16 = 199 is still the
    // second slot. 10 and 330 lie in the padding and pick nothing.
    EXPECT_EQ(pickProjectionDay(215, 332, 3), 1);
    EXPECT_EQ(pickProjectionDay(10, 332, 3), std::nullopt);
    EXPECT_EQ(pickProjectionDay(330, 332, 3), std::nullopt);

    const QDate d1(2026, 12, 20), d2(2026, 12, 18);
    // An entry is a date, an amount and whether it is income. Entries of one day add up per side,
    // 100 + 50 = 150 of income against 30 going out, and the days are sorted, so index 0 is the
    // 18th.
    const ProjectionDays p = projectionDays({{d1, 100, true}, {d2, 40, false}, {d1, 30, false}, {d1, 50, true}});
    EXPECT_EQ(p.days, (std::vector<QDate>{d2, d1}));
    EXPECT_EQ(p.incomes, (std::vector<double>{0, 150}));
    EXPECT_EQ(p.outflows, (std::vector<double>{40, 30}));

    EXPECT_EQ(projectionTooltip(1500.6, 0), "Ingreso: $1500.60\nEgreso: $0.00");
    EXPECT_EQ(projectionTooltip(0.5, 2.49), "Ingreso: $0.50\nEgreso: $2.49");
    // An amount on either side is enough for the tooltip to show.
    EXPECT_TRUE(projectionTooltipShown(0, 0.01));
    EXPECT_FALSE(projectionTooltipShown(0, 0));
}
