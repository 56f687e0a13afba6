#pragma once

// The date-range dialog in calendar mode: a first click picks the first day,
// the next one the last (a click before the first day starts again), and
// "Guardar" returns both at midnight.

#include <QDate>
#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

#include "reports/report_period.h"

class QCalendarWidget;
class QLabel;
class QPushButton;

namespace bk::reports::ui {

class DateRangeDialog : public QDialog {
    Q_OBJECT
public:
    DateRangeDialog(QDate firstAllowed, QDate lastAllowed, QDate initialStart, QDate initialEnd,
                    QWidget* parent = nullptr);

    QDate start() const { return start_; }
    // The last day; the first one while only it is chosen.
    QDate end() const { return end_.isValid() ? end_ : start_; }
    QCalendarWidget* calendar() const { return calendar_; }

    // A click on a day, as the calendar reports it.
    void chooseDay(const QDate& day);

private:
    void refresh();

    QDate first_, last_;
    QDate start_, end_;
    QCalendarWidget* calendar_ = nullptr;
    QLabel* rangeText_ = nullptr;
    QPushButton* save_ = nullptr;
};

// Opens the dialog and gives the chosen first and last day, or none when it
// was cancelled.
QCoro::Task<std::optional<std::pair<QDate, QDate>>> pickDateRange(QWidget* parent, QDate firstAllowed,
                                                                  QDate lastAllowed, QDate initialStart,
                                                                  QDate initialEnd);

// The custom-range control of the report screens: days from 1 January 2020
// to 365 days after today, starting at the current period's days; a chosen
// range becomes the custom period, a cancel changes nothing.
QCoro::Task<void> pickReportPeriod(QWidget* parent, ReportPeriodProviders& periods);

// Puts in the system save dialog the CSV export asks.
void installReportsUi();

}  // namespace bk::reports::ui
