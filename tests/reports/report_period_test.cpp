/*
 * Checks how a report period becomes a first and a last instant, how it is written as text, and
 * which sales a user gets to see in it. The date tests use a fake clock, so "today" is fixed and
 * the bounds can be compared to the microsecond. The last test joins the parts: it stores sales
 * around the edges of a range, sets the period and the session's user in an AppScope, and reads
 * the list through ReportPeriodProviders.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app/session.h"
#include "reports/report_period.h"
#include "reports_fixture.h"
#include "support/await.h"

using namespace bk;
using namespace bk::test;
using namespace bk::reports;

namespace {
// Parts left out are zero, so a bare date means local midnight, the first instant of that day.
Instant local(int y, int m, int d, int h = 0, int min = 0, int s = 0, int us = 0) {
    return Instant::fromLocal(y, m, d, h, min, s, us);
}
const Instant kLastMicroOf15May = local(2024, 5, 15, 23, 59, 59, 999999);
}  // namespace

TEST(ReportPeriod, QuickPeriodsRunFromTheirFirstDayToTheEndOfToday) {
    // The time of day matters: the period must end at 23:59:59.999999, not at 14:30. Monday of
    // this week is the 13th.
    FakeClock clock(local(2024, 5, 15, 14, 30));  // a Wednesday
    struct Case {
        AnalyticsPeriod period;
        Instant start;
    } cases[] = {
        {AnalyticsPeriod::today, local(2024, 5, 15)},
        {AnalyticsPeriod::thisWeek, local(2024, 5, 13)},
        {AnalyticsPeriod::thisMonth, local(2024, 5, 1)},
        {AnalyticsPeriod::thisYear, local(2024, 1, 1)},
        {AnalyticsPeriod::custom, local(2024, 5, 1)},  // without days
    };
    for (const Case& c : cases) {
        const ReportPeriod period = ReportPeriod::quick(c.period);
        EXPECT_EQ(periodStart(period, clock), c.start) << analyticsPeriodLabel(c.period).toStdString();
        EXPECT_EQ(periodEnd(period, clock), kLastMicroOf15May) << analyticsPeriodLabel(c.period).toStdString();
    }
    // A default-constructed period means the current month.
    EXPECT_EQ(ReportPeriod{}.period, AnalyticsPeriod::thisMonth);
}

TEST(ReportPeriod, WeekStartsOnMonday) {
    // Sunday is the last day of its week, so the start lies six days back, on the 13th. On Monday
    // itself, even one second after midnight, the start is that same day.
    FakeClock sunday(local(2024, 5, 19, 10));
    EXPECT_EQ(periodStart(ReportPeriod::quick(AnalyticsPeriod::thisWeek), sunday), local(2024, 5, 13));
    FakeClock monday(local(2024, 5, 13, 0, 0, 1));
    EXPECT_EQ(periodStart(ReportPeriod::quick(AnalyticsPeriod::thisWeek), monday), local(2024, 5, 13));
}

TEST(ReportPeriod, CustomRangeEndsAtTheLastMicrosecondOfItsLastDay) {
    // Today lies outside the range, so a bound taken from the clock would show up as May instead
    // of March.
    FakeClock clock(local(2024, 5, 15, 14, 30));
    const ReportPeriod march = ReportPeriod::customRange(QDate(2024, 3, 1), QDate(2024, 3, 15));
    EXPECT_EQ(periodStart(march, clock), local(2024, 3, 1));
    EXPECT_EQ(periodEnd(march, clock), local(2024, 3, 15, 23, 59, 59, 999999));
    EXPECT_EQ(periodText(march, clock), QStringLiteral("01/03/2024 al 15/03/2024"));
}

TEST(ReportPeriod, LabelsPadDaysAndMonths) {
    FakeClock clock(local(2026, 12, 19, 10));
    // The cases cover one-digit and two-digit days and months, and a range that crosses the year.
    const struct {
        QDate from, to;
        const char* label;
    } cases[] = {
        {QDate(2026, 12, 1), QDate(2026, 12, 9), "01/12/2026 al 09/12/2026"},
        {QDate(2026, 1, 5), QDate(2026, 10, 31), "05/01/2026 al 31/10/2026"},
        {QDate(2025, 11, 30), QDate(2026, 2, 1), "30/11/2025 al 01/02/2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(periodText(ReportPeriod::customRange(c.from, c.to), clock), QString::fromUtf8(c.label)) << c.label;
}

TEST(ReportPeriod, SellersSeeTheirOwnSalesAndThoseWithoutSeller) {
    data::Sale own, other, none;
    own.sellerId = 7;
    other.sellerId = 8;
    data::User seller;
    seller.id = 7;
    seller.role = QStringLiteral("VENDEDOR");
    // Copies keep id 7, so only the role differs between these users.
    data::User admin = seller;
    admin.role = QStringLiteral("ADMIN");
    data::User noRole = seller;
    noRole.role.clear();
    struct Case {
        std::optional<data::User> user;
        bool own, other, none;
    } cases[] = {
        {std::nullopt, true, true, true},
        {admin, true, true, true},
        {seller, true, false, true},
        {noRole, true, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saleVisibleToUser(own, c.user), c.own);
        EXPECT_EQ(saleVisibleToUser(other, c.user), c.other);
        EXPECT_EQ(saleVisibleToUser(none, c.user), c.none);
    }
}

// Adds nothing to the fixture; it only gives these tests their own suite name.
class PeriodSales : public ReportsTest {};

TEST_F(PeriodSales, ListsTheVisibleSalesOfTheWholeLastDayNewestFirst) {
    // One microsecond before the range opens; the sale at midnight on the 16th is the first
    // instant after it closes. Both must be absent.
    const auto before = addSale(local(2024, 2, 29, 23, 59, 59, 999999), 1);
    const auto first = addSale(local(2024, 3, 1), 2);
    const auto evening = addSale(local(2024, 3, 15, 21), 3);
    // Falls within the last second of the last day, so an end bound of 23:59:59 sharp would lose
    // it.
    const auto lastHalfSecond = addSale(local(2024, 3, 15, 23, 59, 59, 500000), 4);
    const auto after = addSale(local(2024, 3, 16), 5);
    // Stored after both sales of 15 March yet dated earlier, so the expected order holds only when
    // sorting by date, not by id.
    auto deleted = sale(local(2024, 3, 10), 6);
    deleted.isDeleted = true;
    put(deleted);
    auto ofSeller8 = sale(local(2024, 3, 11), 7);
    ofSeller8.sellerId = 8;
    put(ofSeller8);

    state::AppScope scope;
    auto periods = std::make_shared<ReportPeriodProviders>(scope, clock, db.get());
    scope.put(periods);
    periods->reportPeriod.set(ReportPeriod::customRange(QDate(2024, 3, 1), QDate(2024, 3, 15)));
    // Period and user are both set before the list is first read. Seller 7 still gets the other
    // sales because they carry no sellerId.
    scope.get<app::Session>().currentUser.set(userWith(7, QStringLiteral("VENDEDOR")));

    const std::vector<data::Sale> list = await(periods->periodSales.future());
    std::vector<int64_t> ids;
    for (const auto& s : list) ids.push_back(s.id);
    // Deleted sales stay in the list: each consumer decides what to count.
    EXPECT_EQ(ids, (std::vector<int64_t>{lastHalfSecond.id, evening.id, deleted.id, first.id}));

    // A change of user recomputes the list.
    scope.get<app::Session>().currentUser.set(std::nullopt);
    // Without a user the sale of seller 8 joins the four listed above, giving five.
    EXPECT_EQ(await(periods->periodSales.future()).size(), 5u);
    Q_UNUSED(before);
    Q_UNUSED(after);
}
