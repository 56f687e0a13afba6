/*
 * Runs the range dialog through the coroutine that opens it, then checks its bounds, the range it
 * starts with and the period left in the provider. Each test gives a lambda to `pick`, which
 * starts the coroutine, turns the Qt event loop until a visible dialog is found, and runs the
 * lambda on it. The lambda has to press Save or Cancel, because `pick` then waits for the
 * coroutine to finish. `periods` outlives a single pick, so one test can save a range and look at
 * how the next dialog opens.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QPushButton>
#include <QTest>

#include "reports/ui/date_range_dialog.h"
#include "reports_fixture.h"
#include "support/await.h"

using namespace bk;
using namespace bk::test;
using namespace bk::reports;
using bk::reports::ui::DateRangeDialog;

namespace {

class DateRangePick : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        periods = std::make_shared<ReportPeriodProviders>(scope, clock, db.get());
        scope.put(periods);
    }

    // Starts the pick, lets `act` work the dialog, and waits for the end.
    void pick(const std::function<void(DateRangeDialog*)>& act) {
        bool done = false;
        // The lambda needs a name: a coroutine reaches its captures through the lambda object,
        // which must still be alive when it resumes after the dialog closes.
        auto run = [&]() -> QCoro::Task<void> {
            auto picking = ui::pickReportPeriod(nullptr, *periods);
            co_await picking;
            done = true;
        };
        auto task = run();
        DateRangeDialog* dialog = nullptr;
        auto shown = [&] {
            // A dialog is a window of its own, so it is searched for among the top-level widgets;
            // the visibility test passes over one already closed by an earlier pick.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<DateRangeDialog*>(w); d && d->isVisible()) dialog = d;
            return dialog != nullptr;
        };
        // `qWaitFor` handles events while it polls. A failed ASSERT here leaves `pick` alone, not
        // the test that called it.
        ASSERT_TRUE(QTest::qWaitFor(shown, 2000));
        act(dialog);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    }

    // The button is found by its object name; no match gives a null widget, so the name must be
    // that of a real child.
    static void click(DateRangeDialog* dialog, const char* button) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    }

    state::AppScope scope;
    std::shared_ptr<ReportPeriodProviders> periods;
};

}  // namespace

TEST_F(DateRangePick, OffersItsBoundsAndStartsAtTheCurrentPeriod) {
    pick([](DateRangeDialog* dialog) {
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->calendar()->minimumDate(), QDate(2020, 1, 1));
        EXPECT_EQ(dialog->calendar()->maximumDate(), QDate(2025, 5, 15));
        EXPECT_EQ(dialog->start(), QDate(2024, 5, 1));  // this month
        EXPECT_EQ(dialog->end(), QDate(2024, 5, 15));
        dialog->chooseDay(QDate(2019, 12, 31));  // out of bounds: ignored
        EXPECT_EQ(dialog->start(), QDate(2024, 5, 1));
        click(dialog, "dateRangeCancel");
    });
    // Cancelling leaves the provider at its default period.
    EXPECT_EQ(periods->reportPeriod.value(), ReportPeriod{});
}

TEST_F(DateRangePick, SavedRangeBecomesTheCustomPeriod) {
    pick([](DateRangeDialog* dialog) {
        // The signal is emitted directly, so no cell position is needed. The 15th opens a new
        // range, the earlier 1st replaces that start, and the second 15th closes it: 1 to 15
        // March.
        emit dialog->calendar()->clicked(QDate(2024, 3, 15));
        emit dialog->calendar()->clicked(QDate(2024, 3, 1));  // before the start: starts again
        emit dialog->calendar()->clicked(QDate(2024, 3, 15));
        click(dialog, "dateRangeSave");
    });
    EXPECT_EQ(periods->reportPeriod.value(), ReportPeriod::customRange(QDate(2024, 3, 1), QDate(2024, 3, 15)));

    // A single day, and a quick period afterwards opens at today's day.
    pick([](DateRangeDialog* dialog) {
        EXPECT_EQ(dialog->start(), QDate(2024, 3, 1));
        // One click followed by Save gives a range whose start and end are the same day.
        emit dialog->calendar()->clicked(QDate(2024, 4, 2));
        click(dialog, "dateRangeSave");
    });
    EXPECT_EQ(periods->reportPeriod.value(), ReportPeriod::customRange(QDate(2024, 4, 2), QDate(2024, 4, 2)));
    periods->reportPeriod.set(ReportPeriod::quick(AnalyticsPeriod::today));
    pick([](DateRangeDialog* dialog) {
        EXPECT_EQ(dialog->start(), QDate(2024, 5, 15));
        EXPECT_EQ(dialog->end(), QDate(2024, 5, 15));
        click(dialog, "dateRangeCancel");
    });
}
