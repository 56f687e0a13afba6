#pragma once

// The two day-by-day bar charts of the statistics screen, drawn with Qt
// Charts: revenue, cost and profit of the period, and the agenda's expected
// incomes and outflows. Hovering or pressing picks a day; leaving clears it.

#include <QChartView>
#include <QFrame>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/finance_repository.h"
#include "reports/report_analytics.h"
#include "reports/statistics_rules.h"

class QBarSet;
class QBarSeries;
class QLabel;
class QStackedWidget;
class QValueAxis;

namespace bk::app::ui {
class ElidedLabel;
}

namespace bk::reports::ui {

// A bar chart whose days are picked with the pointer over its plot area.
class DayBarChartView : public QChartView {
    Q_OBJECT
public:
    // Takes the chart from the start: a chart set later would leave behind the
    // one the view makes for itself.
    explicit DayBarChartView(QChart* chart, QWidget* parent = nullptr);

    int dayCount() const { return dayCount_; }
    void setDayCount(int count) { dayCount_ = count; }
    // Whether a pointer beside the days picks the nearest one (else nothing).
    void setClampToDays(bool clamp) { clamp_ = clamp; }
    // The day labels under the bars, by day index, and the one drawn bold.
    void setDayLabels(std::vector<std::pair<int, QString>> labels, std::optional<int> bold, int points);
    const std::vector<std::pair<int, QString>>& dayLabels() const { return labels_; }
    // Painting under the bars and over them, in scene coordinates.
    std::function<void(QPainter*)> paintUnder;
    std::function<void(QPainter*)> paintOver;
    // The picked day at a point of the view; none outside the plot's height.
    std::optional<int> dayAt(QPointF viewPoint) const;
    // The slot of day `index` in scene coordinates, over the plot's height.
    QRectF slotRect(int index) const;

signals:
    void dayPicked(int index);
    void left();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    int dayCount_ = 0;
    bool clamp_ = true;
    std::vector<std::pair<int, QString>> labels_;
    std::optional<int> boldLabel_;
    int labelPoints_ = 9;
};

class FinancialEvolutionChart : public QFrame {
    Q_OBJECT
public:
    explicit FinancialEvolutionChart(QWidget* parent = nullptr);

    // New analytics keep the selected index; it shows nothing while it lies
    // outside the days.
    void setAnalytics(std::shared_ptr<const ReportAnalytics> analytics);
    std::optional<int> selected() const { return selected_; }
    void select(std::optional<int> index);

    const std::vector<QDate>& days() const { return days_; }
    double scaleMax() const { return scaleMax_; }
    // The labels under the bars, by day index.
    std::vector<std::pair<int, QString>> dayLabels() const;
    // The bar values of a set: 0 revenue, 1 cost, 2 profit.
    QList<qreal> barValues(int set) const;
    DayBarChartView* view() const { return view_; }
    QWidget* detailLine() const { return detail_; }
    void styleForTheme();

private:
    void rebuild();
    void refreshSelection();
    // New figures' bars are drawn into a picture a set per turn of the event
    // loop, so that a year of them costs no single long paint; the picture
    // is shown once its three sets are in. Whether sets remain.
    bool paintNextBars();
    void scheduleBars();
    QSize barsPictureSize() const;
    std::optional<QRectF> barRect(int set, int day, QSizeF plot) const;
    void startBarsPicture();

    // The faded bars as shown, and those being drawn for the latest figures.
    QImage shownBars_, nextBars_;
    quint64 barsGeneration_ = 0, shownBarsFor_ = 0, nextBarsFor_ = 0;
    int barsDone_ = 0;
    bool barsScheduled_ = false;

    std::shared_ptr<const ReportAnalytics> analytics_;
    std::vector<QDate> days_;
    double scaleMax_ = 100;
    std::optional<int> selected_;
    QStackedWidget* pages_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* chartPage_ = nullptr;
    QWidget* detail_ = nullptr;
    QWidget* detailSpace_ = nullptr;
    app::ui::ElidedLabel* detailTexts_[4] = {};
    DayBarChartView* view_ = nullptr;
    QBarSeries* series_ = nullptr;
    QBarSet* sets_[3] = {};
};

class CashflowProjectionChart : public QWidget {
    Q_OBJECT
public:
    explicit CashflowProjectionChart(QWidget* parent = nullptr);

    void setAgenda(const data::AgendaSummary& agenda);
    std::optional<int> selected() const { return selected_; }
    void select(std::optional<int> index);

    const ProjectionDays& days() const { return days_; }
    std::vector<std::pair<int, QString>> dayLabels() const;
    // The tooltip of the selected day, or empty.
    QString tooltipText() const;
    DayBarChartView* view() const { return view_; }

private:
    void rebuild();
    void relabel();

    ProjectionDays days_;
    std::optional<int> selected_;
    QStackedWidget* pages_ = nullptr;
    DayBarChartView* view_ = nullptr;
    QBarSeries* series_ = nullptr;
    QValueAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
};

// Series colours of both charts.
QColor revenueColor();
QColor costColor();
QColor profitColor();
QColor incomeColor();
QColor outflowColor();

}  // namespace bk::reports::ui
