/*
 * Draws two bar charts by day: revenue, cost and profit over a period, and projected income
 * against outflow. Both use a view that turns the pointer's position into a day index, signals it,
 * and calls back to its owner to paint under or over the chart. New data enters through
 * setAnalytics or setAgenda and passes to rebuild, which refills what the bars, labels and
 * selection index into. The financial chart paints its bars into an image in steps; the projection
 * leaves them to Qt Charts. A selected index survives a rebuild, so it is checked against the
 * current days.
 */
#include "reports/ui/financial_charts.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"

namespace bk::reports::ui {

using app::ui::kRoleProperty;

// The first three colours serve the financial chart, the last two the projection. Legends, bars
// and detail texts take them from here, so a change stays consistent across them.
QColor revenueColor() { return QColor(0x1E, 0x88, 0xE5); }
QColor costColor() { return QColor(0xFB, 0x8C, 0x00); }
QColor profitColor() { return QColor(0x43, 0xA0, 0x47); }
QColor incomeColor() { return QColor(0x43, 0xA0, 0x47); }
QColor outflowColor() { return QColor(0xE5, 0x39, 0x35); }

namespace {

// Works on its own copy, so the theme colour passed in keeps its alpha.
QColor withAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

// The chart comes back without a parent; the QChartView it is given to takes ownership.
QChart* bareChart() {
    auto* chart = new QChart;
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->legend()->hide();
    // Room below the bars for the day labels, and beside them for the first
    // and last, centred on their bars.
    chart->setMargins(QMargins(14, 0, 14, 24));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

// Bare axes: the view writes the day labels and draws the grid it wants.
void setUpAxes(QChart* chart, QValueAxis* x, QValueAxis* y) {
    x->setLabelsVisible(false);
    x->setGridLineVisible(false);
    x->setMinorGridLineVisible(false);
    x->setLineVisible(false);
    y->setLabelsVisible(false);
    y->setLineVisible(false);
    y->setGridLineVisible(false);
    y->setMinorGridLineVisible(false);
    // The chart takes ownership of both axes here. A series can be attached to an axis just when
    // both belong to the same chart, so this comes before any attachAxis.
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
}

QWidget* legendItem(const QString& text, const QColor& color, int dot, int points, bool square, QWidget* parent) {
    auto* item = new QWidget(parent);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* mark = new QLabel(item);
    mark->setFixedSize(dot, dot);
    // Half the dot's size as radius makes a circle, 4 for a dot of 8; the square form has its
    // corners rounded by 2.
    mark->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;").arg(color.name()).arg(square ? 2 : dot / 2));
    row->addWidget(mark);
    auto* label = app::ui::plainLabel(text, item);
    label->setStyleSheet(QStringLiteral("font-size:%1pt;").arg(points));
    row->addWidget(label);
    return item;
}

}  // namespace

// ------------------------------------------------------------------ view

DayBarChartView::DayBarChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    // Square bars need no smoothing, and a year of them paints in a fraction
    // of the time without it.
    setRenderHint(QPainter::Antialiasing, false);
    // New figures move every bar of a year at once: the whole view is
    // painted again in one pass, without gathering a region of a thousand
    // rectangles first, and the scene keeps no index of items that all move.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
    // Without tracking, move events arrive just while a button is held down, and hovering would
    // pick no day.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    // Lets the card behind the view show through.
    setStyleSheet(QStringLiteral("background:transparent;"));
    setBackgroundBrush(Qt::NoBrush);
    setRubberBand(QChartView::NoRubberBand);
}

// Gives the day under a point of the view, measured from the plot's left edge. In the clamped mode
// the plot itself is divided among the days. Otherwise the strip reaches 16 pixels past the plot
// on both sides: a point on the plot's left edge counts as 16 in a strip 32 wider than the plot.
std::optional<int> DayBarChartView::dayAt(QPointF viewPoint) const {
    if (!chart()) return std::nullopt;
    const QRectF plot = chart()->plotArea();
    const QPointF p = mapToScene(viewPoint.toPoint());
    const double x = p.x() - plot.left();
    if (clamp_) return pickFinancialDay(x, plot.width(), dayCount_);
    return pickProjectionDay(x + 16, plot.width() + 32, dayCount_);
}

// The full-height column of one day, used for highlights and for centring labels. A plot 300 wide
// with 30 days has slots of 10, so index 2 covers 20 to 30 from the plot's left edge. Without days
// or width it is an empty rectangle, which also avoids the division by zero. The index itself
// isn't checked here.
QRectF DayBarChartView::slotRect(int index) const {
    const QRectF plot = chart() ? chart()->plotArea() : QRectF();
    if (dayCount_ <= 0 || plot.width() <= 0) return {};
    const double slot = plot.width() / dayCount_;
    return QRectF(plot.left() + index * slot, plot.top(), slot, plot.height());
}

// Emits on each move over a day, even when the day is unchanged; the charts compare with their
// selection before they repaint. The base class still gets the event afterwards.
void DayBarChartView::mouseMoveEvent(QMouseEvent* event) {
    if (auto index = dayAt(event->position())) emit dayPicked(*index);
    QChartView::mouseMoveEvent(event);
}

// A press picks a day as well, so a tap that comes without a preceding move selects too.
void DayBarChartView::mousePressEvent(QMouseEvent* event) {
    if (auto index = dayAt(event->position())) emit dayPicked(*index);
    QChartView::mousePressEvent(event);
}

void DayBarChartView::leaveEvent(QEvent* event) {
    emit left();
    QChartView::leaveEvent(event);
}

// Painted in scene coordinates beneath the chart's items. The save and restore keep the callback's
// pen, brush and render hints from reaching what is drawn next.
void DayBarChartView::drawBackground(QPainter* painter, const QRectF& rect) {
    QChartView::drawBackground(painter, rect);
    if (paintUnder) {
        painter->save();
        paintUnder(painter);
        painter->restore();
    }
}

// Each label is a day index with its text; bold names the index to emphasise, if there is one. The
// labels are drawn in drawForeground, so storing them needs a repaint to show.
void DayBarChartView::setDayLabels(std::vector<std::pair<int, QString>> labels, std::optional<int> bold, int points) {
    labels_ = std::move(labels);
    boldLabel_ = bold;
    labelPoints_ = points;
    if (scene()) scene()->update();
    viewport()->update();
}

void DayBarChartView::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    if (!labels_.empty() && chart()) {
        painter->save();
        QFont font = app::ui::appFont();
        font.setPointSize(labelPoints_);
        QFont bold = font;
        bold.setBold(true);
        painter->setPen(app::ui::appliedTheme().scheme.onSurface);
        // The labels start 6 below the plot and are 16 high. That takes 22 of the 24 pixels that
        // bareChart leaves as bottom margin, so those numbers belong together.
        const double top = chart()->plotArea().bottom() + 6;
        for (const auto& [index, label] : labels_) {
            const QRectF slot = slotRect(index);
            // An empty optional equals no index, so without a selection all labels use the regular
            // font.
            painter->setFont(boldLabel_ == index ? bold : font);
            // The box is 80 wide whatever the slot's width, since a slot may be far narrower than
            // its text.
            painter->drawText(QRectF(slot.center().x() - 40, top, 80, 16), Qt::AlignHCenter | Qt::AlignTop, label);
        }
        painter->restore();
    }
    if (paintOver) {
        painter->save();
        paintOver(painter);
        painter->restore();
    }
}

// ------------------------------------------------------------------ financial

FinancialEvolutionChart::FinancialEvolutionChart(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("financialChart"));
    setProperty(kRoleProperty, QStringLiteral("card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    // Each part is made in its place: a built tree moved to a new parent is
    // polished again, all of it.
    // The header wraps below the title when narrow.
    auto* header = new QWidget(this);
    column->addWidget(header);
    column->addSpacing(16);
    auto* flow = new app::ui::FlowLayout(header, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* titleBox = new QWidget(header);
    flow->addWidget(titleBox);
    auto* titleRow = new QHBoxLayout(titleBox);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    auto* icon = new QLabel(titleBox);
    icon->setObjectName(QStringLiteral("financialChartIcon"));
    titleRow->addWidget(icon);
    auto* title = app::ui::plainLabel(QStringLiteral("Evolución Financiera en el Tiempo"), titleBox);
    title->setStyleSheet(QStringLiteral("font-size:15px;font-weight:bold;"));
    titleRow->addWidget(title);
    auto* legend = new QWidget(header);
    legend->setObjectName(QStringLiteral("financialChartLegend"));
    flow->addWidget(legend);
    auto* legendRow = new QHBoxLayout(legend);
    legendRow->setContentsMargins(0, 0, 0, 0);
    legendRow->setSpacing(12);
    legendRow->addWidget(legendItem(QStringLiteral("Facturación"), revenueColor(), 8, 8, false, legend));
    legendRow->addWidget(legendItem(QStringLiteral("Costo CMV"), costColor(), 8, 8, false, legend));
    legendRow->addWidget(legendItem(QStringLiteral("Ganancia Neta"), profitColor(), 8, 8, false, legend));

    pages_ = new QStackedWidget(this);
    column->addWidget(pages_);
    empty_ = new QWidget(pages_);
    empty_->setObjectName(QStringLiteral("financialChartEmpty"));
    empty_->setFixedHeight(220);
    pages_->addWidget(empty_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->addStretch(1);
    auto* emptyIcon = new QLabel(empty_);
    emptyIcon->setObjectName(QStringLiteral("financialChartEmptyIcon"));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    auto* emptyText = app::ui::plainLabel(QStringLiteral("Sin datos de ventas en este período para graficar."), empty_);
    emptyText->setObjectName(QStringLiteral("financialChartEmptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyText->setStyleSheet(QStringLiteral("font-size:12px;color:#9e9e9e;"));
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);

    chartPage_ = new QWidget(pages_);
    pages_->addWidget(chartPage_);
    auto* chartColumn = new QVBoxLayout(chartPage_);
    chartColumn->setContentsMargins(0, 0, 0, 0);
    chartColumn->setSpacing(0);
    detail_ = new QFrame(chartPage_);
    detail_->setObjectName(QStringLiteral("financialChartDetail"));
    chartColumn->addWidget(detail_);
    auto* detailRow = new QHBoxLayout(detail_);
    detailRow->setContentsMargins(12, 6, 12, 6);
    // Text 0 is the date, and 1 to 3 follow the order of the bar sets: revenue, cost, profit.
    // styleForTheme and refreshSelection rely on this order.
    for (int i = 0; i < 4; ++i) {
        detailTexts_[i] = new app::ui::ElidedLabel({}, detail_);
        detailTexts_[i]->setObjectName(QStringLiteral("financialChartDetail%1").arg(i));
        detailTexts_[i]->setAlignment(Qt::AlignCenter);
        detailRow->addWidget(detailTexts_[i], 1);
    }
    detail_->setFixedHeight(32);
    detailSpace_ = new QWidget(chartPage_);
    detailSpace_->setFixedHeight(32);
    chartColumn->addWidget(detailSpace_);
    chartColumn->addSpacing(8);
    auto* chart = bareChart();
    view_ = new DayBarChartView(chart, chartPage_);
    view_->setObjectName(QStringLiteral("financialChartView"));
    view_->setFixedHeight(200);
    view_->setMinimumWidth(120);
    chartColumn->addWidget(view_);

    // No axes: the view draws the grid and the day labels, and hidden axes
    // still laid out their labels on every resize.
    // The sets hold the bars' values and the selection; the view paints the
    // bars itself in one pass (below). As chart items, a year's thousand bars
    // took tens of milliseconds to lay out and paint whenever they changed.
    const QString names[3] = {QStringLiteral("Facturación"), QStringLiteral("Costo CMV"), QStringLiteral("Ganancia Neta")};
    // Owned by this widget, as they are added to no series.
    for (int i = 0; i < 3; ++i) sets_[i] = new QBarSet(names[i], this);

    // The pointer moving within one day changes nothing, so it causes no repaint.
    connect(view_, &DayBarChartView::dayPicked, this, [this](int index) {
        if (selected_ != index) select(index);
    });
    connect(view_, &DayBarChartView::left, this, [this] { select(std::nullopt); });
    // Paints everything but the day labels: grid, highlight band, faded bars, then the selected
    // day's bars. The order matters, as each step covers the one before.
    view_->paintUnder = [this](QPainter* p) {
        if (days_.empty()) return;
        // Three grid lines at one, two and three thirds of the scale; none on
        // the baseline.
        const QRectF plot = view_->chart()->plotArea();
        // As one-row fills: a drawn line is a span per pixel, which Qt hands
        // to its thread pool, at a cost far above the line's.
        const QColor grid = withAlpha(app::ui::appliedTheme().scheme.outline, 102);
        // The fractions count from the top. In a plot 150 high the lines lie at 100, 50 and 0, and
        // the floor puts each on a whole pixel row.
        for (double f : {2.0 / 3, 1.0 / 3, 0.0})
            p->fillRect(QRectF(plot.left(), std::floor(plot.top() + plot.height() * f), plot.width(), 1), grid);
        // rebuild leaves selected_ as it was, so after a change to a shorter period it may point
        // past the last day.
        const bool hasSelection = selected_ && *selected_ >= 0 && *selected_ < int(days_.size());
        if (hasSelection) {
            QPainterPath band;
            band.addRoundedRect(view_->slotRect(*selected_), 4, 4);
            // Smoothing is on for the rounded corners alone and goes off again before the square
            // bars.
            p->setRenderHint(QPainter::Antialiasing);
            p->fillPath(band, withAlpha(app::ui::appliedTheme().scheme.primary, 20));
            p->setRenderHint(QPainter::Antialiasing, false);
        }
        // The faded bars come from their picture. New figures show the
        // previous picture for the few turns their own takes; only a size no
        // picture was made for draws them here, at once.
        if (shownBars_.size() != barsPictureSize()) {
            // Runs all the passes inside this paint: the three calls give true, true and false.
            // The picture then has the right size, so later paints go straight to drawImage.
            startBarsPicture();
            while (paintNextBars()) {
            }
        }
        p->drawImage(plot.topLeft(), shownBars_);
        if (hasSelection) {
            // The picked day's bars fully opaque, over their faded selves.
            p->setPen(Qt::NoPen);
            for (int set = 0; set < 3; ++set) {
                p->setBrush(sets_[set]->color());
                // A day whose value is zero has no rectangle for that set.
                if (auto r = barRect(set, *selected_, plot.size())) p->drawRect(r->translated(plot.topLeft()));
            }
        }
    };
    // Both calls touch widgets, sets and the view made above, so they have to come last.
    styleForTheme();
    rebuild();
}

// Refreshes the colours that are baked into pixmaps and style sheets. The painting code reads the
// theme each time it runs and needs nothing from here beyond a repaint.
void FinancialEvolutionChart::styleForTheme() {
    const auto& sc = app::ui::appliedTheme().scheme;
    if (auto* icon = findChild<QLabel*>(QStringLiteral("financialChartIcon")))
        icon->setPixmap(app::ui::materialPixmap(QStringLiteral("show_chart"), sc.primary, 22));
    if (auto* icon = findChild<QLabel*>(QStringLiteral("financialChartEmptyIcon")))
        icon->setPixmap(app::ui::materialPixmap(QStringLiteral("bar_chart"), QColor(0x9e, 0x9e, 0x9e), 40));
    // HexArgb keeps the alpha of 160; the plain colour name would drop it.
    app::ui::setOwnStyleSheet(detail_, QStringLiteral("SELF{background:%1;border-radius:8px;}")
                                           .arg(withAlpha(sc.surfaceVariant, 160).name(QColor::HexArgb)));
    detailTexts_[0]->setStyleSheet(QStringLiteral("font-size:12px;font-weight:bold;"));
    const QColor colors[3] = {revenueColor(), costColor(), profitColor()};
    for (int i = 1; i < 4; ++i)
        detailTexts_[i]->setStyleSheet(QStringLiteral("font-size:12px;font-weight:bold;color:%1;").arg(colors[i - 1].name()));
}

// The figures are kept, not just read once, because refreshSelection takes a picked day's details
// from them later. A null pointer shows the empty page.
void FinancialEvolutionChart::setAnalytics(std::shared_ptr<const ReportAnalytics> analytics) {
    analytics_ = std::move(analytics);
    rebuild();
}

// Rounded up to whole pixels, so a plot of 599.4 by 150 gets a picture of 600 by 150. The minimum
// of 1 keeps the image valid while the plot has no size yet.
QSize FinancialEvolutionChart::barsPictureSize() const {
    const QRectF plot = view_->chart()->plotArea();
    return QSize(std::max(1, int(std::ceil(plot.width()))), std::max(1, int(std::ceil(plot.height()))));
}

// Three bars a day side by side on the baseline, each value / M of the bar
// area high, in plot coordinates; none for a value not above 0.
std::optional<QRectF> FinancialEvolutionChart::barRect(int set, int day, QSizeF plot) const {
    const int n = int(days_.size());
    if (n == 0 || day >= sets_[set]->count()) return std::nullopt;
    const double value = sets_[set]->at(day);
    // Written as a negation so that NaN is turned away too.
    if (!(value > 0)) return std::nullopt;
    const double slot = plot.width() / n;
    // The three bars share what the slot leaves after a gap of 8, held between 2 and 10 pixels
    // each. A plot 600 wide with 30 days has slots of 20, so bars of 4. With 365 days the slot is
    // about 1.6 and the minimum of 2 applies.
    const double bar = std::clamp((slot - 8) / 3, 2.0, 10.0);
    // scaleMax_ is the value that fills the whole plot: 50 on a scale of 200 is 37.5 high in a
    // plot of 150.
    const double height = value / scaleMax_ * plot.height();
    const double centre = day * slot + slot / 2;
    // The 1.5 centres the trio on the slot. For day 2 in slots of 20 the centre is 50, and bars of
    // 4 start at 44, 48 and 52.
    return QRectF(centre + (set - 1.5) * bar, plot.height() - height, bar, height);
}

// The picture is drawn lying on its side, baseline at the left: each bar is
// then two or three long rows instead of a tall column of short ones. (Qt
// hands every fill of more than a hundred rows to its thread pool; a year of
// tall, thin bars spent tens of milliseconds in those hand-overs.)
void FinancialEvolutionChart::startBarsPicture() {
    const QSize size = barsPictureSize();
    // Height and width are swapped on purpose: a plot of 600 by 150 gets an image of 150 by 600.
    nextBars_ = QImage(size.height(), size.width(), QImage::Format_ARGB32_Premultiplied);
    nextBars_.fill(Qt::transparent);
    // Records which figures this picture is for, so paintNextBars can tell when newer ones have
    // arrived.
    nextBarsFor_ = barsGeneration_;
    barsDone_ = 0;
}

// Paints the picture one set per turn of the event loop, so input is handled in between. The flag
// keeps a single timer pending however many rebuilds come in a row.
void FinancialEvolutionChart::scheduleBars() {
    if (barsScheduled_) return;
    barsScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before painting, or the call on the next line would return at once and the
        // picture would stay unfinished.
        barsScheduled_ = false;
        if (paintNextBars()) scheduleBars();
    });
}

// Paints the next set and tells whether more remain. The picture on show is replaced after the
// third set, so a half-painted one is never displayed.
bool FinancialEvolutionChart::paintNextBars() {
    if (days_.empty()) return false;
    // New figures or a resize make a half-done picture useless, so it starts over from the first
    // set. This also covers a timer that was set before the change.
    if (nextBarsFor_ != barsGeneration_ || nextBars_.size() != barsPictureSize().transposed()) startBarsPicture();
    // Already complete, for instance when a paint finished the picture before the timer fired.
    if (barsDone_ == 3) return false;
    // A set of bars a call: a year of them is a thousand rectangles.
    const int set = barsDone_++;
    QPainter p(&nextBars_);
    p.setPen(Qt::NoPen);
    // An alpha of 217 is about 85 percent, which lets the opaque bars of the selected day stand
    // out.
    p.setBrush(withAlpha(sets_[set]->color(), 217));
    // Swapped back to the upright size, because barRect works in plot coordinates. The rectangles
    // are laid on their side below: a bar at x 44, 4 wide and 37.5 high, becomes one at x 0, y 44,
    // 37.5 wide and 4 high.
    const QSizeF plot = QSizeF(nextBars_.size()).transposed();
    QList<QRectF> bars;
    bars.reserve(int(days_.size()));
    for (int i = 0; i < int(days_.size()); ++i)
        if (auto r = barRect(set, i, plot)) bars.append(QRectF(plot.height() - r->bottom(), r->left(), r->height(), r->width()));
    p.drawRects(bars);
    // Painting has to end before the image is read for the rotation.
    p.end();
    if (barsDone_ < 3) return true;
    // Stood up: the left edge becomes the baseline.
    shownBars_ = nextBars_.transformed(QTransform().rotate(-90));
    shownBarsFor_ = nextBarsFor_;
    view_->viewport()->update();
    return false;
}

// Refills everything derived from the figures. The days come first, since the scale, the values,
// the labels and the selection depend on them.
void FinancialEvolutionChart::rebuild() {
    days_ = analytics_ ? financialDays(*analytics_) : std::vector<QDate>{};
    const int n = int(days_.size());
    pages_->setCurrentWidget(n == 0 ? empty_ : chartPage_);
    view_->setDayCount(n);
    scaleMax_ = analytics_ ? financialScaleMax(*analytics_, days_) : 100;
    QList<qreal> values[3];
    for (auto& v : values) v.reserve(n);
    for (const QDate& d : days_) {
        // A day missing from a map counts as 0 rather than being skipped, so position i in each
        // set stays the day days_[i]. The loop runs just when there are days, which implies
        // analytics_ is set.
        values[0].append(analytics_->revenueByDay.value(d, 0));
        values[1].append(analytics_->costByDay.value(d, 0));
        // A loss has no bar.
        values[2].append(std::max(0.0, analytics_->profitByDay.value(d, 0)));
    }
    const QColor colors[3] = {revenueColor(), costColor(), profitColor()};
    for (int i = 0; i < 3; ++i) {
        // The sets live as long as the widget, so the old values are removed before the new ones
        // go in.
        sets_[i]->remove(0, sets_[i]->count());
        sets_[i]->append(values[i]);
        sets_[i]->setColor(colors[i]);
    }
    // Marks any picture in progress as outdated. It follows the filling of the sets, which the
    // painting reads.
    ++barsGeneration_;
    if (n > 0) scheduleBars();
    refreshSelection();
}

void FinancialEvolutionChart::select(std::optional<int> index) {
    selected_ = index;
    refreshSelection();
}

// Brings the sets, the labels, the detail strip and the view in line with selected_. An index
// outside the current days is treated as no selection, though selected_ itself is left alone.
void FinancialEvolutionChart::refreshSelection() {
    const bool valid = selected_ && *selected_ >= 0 && *selected_ < int(days_.size());
    for (QBarSet* set : sets_) {
        set->deselectAllBars();
        if (valid) set->selectBar(*selected_);
    }
    std::vector<std::pair<int, QString>> labels;
    for (int i : labelledDayIndexes(int(days_.size()))) labels.emplace_back(i, chartDayLabel(days_[i]));
    view_->setDayLabels(std::move(labels), valid ? selected_ : std::nullopt, 9);
    detail_->setVisible(valid);
    detailSpace_->setVisible(!valid);
    // The texts keep their old content when nothing is selected; the strip is hidden then.
    if (valid && analytics_) {
        const FinancialDayDetail d = financialDayDetail(*analytics_, days_[*selected_]);
        detailTexts_[0]->setFullText(d.date);
        detailTexts_[1]->setFullText(d.sales);
        detailTexts_[2]->setFullText(d.cost);
        detailTexts_[3]->setFullText(d.profit);
    }
    view_->scene()->update();
    view_->viewport()->update();
}

std::vector<std::pair<int, QString>> FinancialEvolutionChart::dayLabels() const { return view_->dayLabels(); }

// Gives the values as charted, so a day with a loss reads as 0 in the profit set.
QList<qreal> FinancialEvolutionChart::barValues(int set) const {
    QList<qreal> out;
    for (int i = 0; i < sets_[set]->count(); ++i) out.append(sets_[set]->at(i));
    return out;
}

// ------------------------------------------------------------------ projection

CashflowProjectionChart::CashflowProjectionChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("projectionChart"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    pages_ = new QStackedWidget;

    auto* empty = new QFrame;
    empty->setObjectName(QStringLiteral("projectionChartEmpty"));
    empty->setProperty(kRoleProperty, QStringLiteral("card"));
    empty->setFixedHeight(250);
    auto* emptyColumn = new QVBoxLayout(empty);
    auto* emptyText = new QLabel(QStringLiteral("No hay movimientos proyectados a futuro."));
    emptyText->setObjectName(QStringLiteral("projectionChartEmptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyText->setStyleSheet(QStringLiteral("color:#9e9e9e;"));
    emptyColumn->addWidget(emptyText);
    // The empty card must be page 0 and the chart page 1, as rebuild switches between them by
    // index.
    pages_->addWidget(empty);

    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(12);
    legend->addStretch(1);
    legend->addWidget(legendItem(QStringLiteral("Ingresos"), incomeColor(), 10, 9, true, page));
    legend->addWidget(legendItem(QStringLiteral("Egresos"), outflowColor(), 10, 9, true, page));
    pageColumn->addLayout(legend);
    pageColumn->addSpacing(12);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("projectionChartCard"));
    card->setProperty(kRoleProperty, QStringLiteral("card"));
    card->setFixedHeight(250);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 16, 16, 16);
    auto* chart = bareChart();
    view_ = new DayBarChartView(chart);
    view_->setObjectName(QStringLiteral("projectionChartView"));
    // Uses the wider picking strip of dayAt.
    view_->setClampToDays(false);
    cardColumn->addWidget(view_);
    pageColumn->addWidget(card);
    pages_->addWidget(page);
    column->addWidget(pages_);

    axisX_ = new QValueAxis;
    axisY_ = new QValueAxis;
    // The axes join the chart here and are attached to the series in rebuild, once it has its
    // bars.
    setUpAxes(chart, axisX_, axisY_);
    axisY_->setGridLineVisible(false);
    series_ = new QBarSeries;
    series_->setBarWidth(0.8);
    // The chart takes ownership of the series.
    chart->addSeries(series_);

    connect(view_, &DayBarChartView::dayPicked, this, [this](int index) {
        if (selected_ != index) select(index);
    });
    connect(view_, &DayBarChartView::left, this, [this] { select(std::nullopt); });
    // A faint band behind the selected day, at an alpha of 13, about 5 percent.
    view_->paintUnder = [this](QPainter* p) {
        if (!selected_ || *selected_ >= int(days_.days.size())) return;
        p->fillRect(view_->slotRect(*selected_), withAlpha(app::ui::appliedTheme().scheme.onSurface, 13));
    };
    // Draws the tooltip last, above bars and labels.
    view_->paintOver = [this](QPainter* p) {
        const QString text = tooltipText();
        if (text.isEmpty()) return;
        // Dereferencing is fine here, since tooltipText gives an empty text unless the selection
        // is a valid day.
        const int i = *selected_;
        const QRectF slot = view_->slotRect(i);
        const double tallest = std::max(days_.incomes[i], days_.outflows[i]);
        // Days lie at whole numbers on the x axis, so (i, tallest) is the top of the higher bar of
        // day i, in chart coordinates.
        const QPointF top = view_->chart()->mapToPosition(QPointF(i, tallest), series_);
        QFont font = app::ui::appFont();
        font.setPointSize(11);
        p->setFont(font);
        const QFontMetricsF metrics(font);
        const QStringList lines = text.split(QLatin1Char('\n'));
        double width = 0;
        for (const QString& l : lines) width = std::max(width, metrics.horizontalAdvance(l));
        const double height = metrics.lineSpacing() * lines.size();
        // Padding of 8 at the sides and 4 above and below, taken off again when the text is drawn.
        QRectF box(0, 0, width + 16, height + 8);
        box.moveCenter(QPointF(slot.center().x(), 0));
        // The box sits 8 above the taller bar. On a very tall bar the limit below pushes it down
        // over the bar.
        box.moveBottom(top.y() - 8);
        // Kept inside the view.
        if (box.top() < 0) box.moveTop(0);
        if (box.left() < 0) box.moveLeft(0);
        // A box 100 wide centred at 20 would start at -30 and is moved to 0. The right edge is
        // checked last, so it wins if the box is wider than the view.
        if (box.right() > view_->width()) box.moveRight(view_->width());
        QPainterPath path;
        path.addRoundedRect(box, 4, 4);
        p->setRenderHint(QPainter::Antialiasing);
        p->fillPath(path, QColor(0, 0, 0, 221));
        p->setPen(Qt::white);
        p->drawText(box.adjusted(8, 4, -8, -4), Qt::AlignCenter, text);
    };
    rebuild();
}

void CashflowProjectionChart::setAgenda(const data::AgendaSummary& agenda) {
    std::vector<DatedFlow> flows;
    flows.reserve(agenda.entries.size());
    // The day is taken after the change to local time, so an entry near midnight lands on the
    // user's calendar day: 01:00 UTC on the 5th is still the 4th at UTC-3.
    for (const data::AgendaEntry& e : agenda.entries) flows.push_back({e.date.toLocal().date(), e.amount, e.isIncome});
    days_ = projectionDays(flows);
    rebuild();
}

// Replaces the bars with those of days_, whose days, incomes and outflows are read by the same
// index.
void CashflowProjectionChart::rebuild() {
    const int n = int(days_.days.size());
    pages_->setCurrentIndex(n == 0 ? 0 : 1);
    view_->setDayCount(n);
    // attachedAxes returns a list of its own, so detaching inside the loop doesn't disturb it. The
    // axes themselves stay with the chart and are attached again below.
    for (QAbstractAxis* axis : series_->attachedAxes()) series_->detachAxis(axis);
    // This deletes the old bar sets, so new ones are made on each rebuild and no pointer to them
    // may be kept.
    series_->clear();
    auto* incomes = new QBarSet(QStringLiteral("Ingresos"));
    auto* outflows = new QBarSet(QStringLiteral("Egresos"));
    incomes->setColor(incomeColor());
    outflows->setColor(outflowColor());
    incomes->setPen(Qt::NoPen);
    outflows->setPen(Qt::NoPen);
    QList<qreal> in, out;
    double max = 0;
    for (int i = 0; i < n; ++i) {
        // A negative amount is charted as no bar.
        in.append(std::max(0.0, days_.incomes[i]));
        out.append(std::max(0.0, days_.outflows[i]));
        // Starting from 0, the maximum can't go below it even if all amounts are negative.
        max = std::max({max, days_.incomes[i], days_.outflows[i]});
    }
    incomes->append(in);
    outflows->append(out);
    series_->append(incomes);
    series_->append(outflows);
    series_->attachAxis(axisX_);
    series_->attachAxis(axisY_);
    // The tallest bar stops below the top, leaving room for the tooltip.
    axisY_->setRange(0, max > 0 ? max * 1.25 : 1);
    // Half a unit on either side gives each day a full unit: 3 days run from -0.5 to 2.5. The bars
    // then line up with the equal slots of slotRect.
    axisX_->setRange(-0.5, std::max(0, n) - 0.5);
    relabel();
}

// The index is stored unchecked; relabel and tooltipText test it against the current days. The
// repaint brings the band and the tooltip up to date.
void CashflowProjectionChart::select(std::optional<int> index) {
    selected_ = index;
    relabel();
    view_->scene()->update();
    view_->viewport()->update();
}

// Unlike in the financial chart, the selection takes part in choosing which days get a label, so
// the list is made anew on each change of selection. An outdated index is passed on as none.
void CashflowProjectionChart::relabel() {
    const int n = int(days_.days.size());
    std::optional<int> selected;
    if (selected_ && *selected_ >= 0 && *selected_ < n) selected = selected_;
    std::vector<std::pair<int, QString>> labels;
    for (int i : labelledDayIndexes(n, selected)) labels.emplace_back(i, chartDayLabel(days_.days[i]));
    view_->setDayLabels(std::move(labels), selected, 10);
}

std::vector<std::pair<int, QString>> CashflowProjectionChart::dayLabels() const { return view_->dayLabels(); }

// Empty when no current day is selected or when projectionTooltipShown turns the amounts down; the
// painting takes an empty text as no tooltip.
QString CashflowProjectionChart::tooltipText() const {
    if (!selected_ || *selected_ < 0 || *selected_ >= int(days_.days.size())) return {};
    const double income = days_.incomes[*selected_];
    const double outflow = days_.outflows[*selected_];
    if (!projectionTooltipShown(income, outflow)) return {};
    return projectionTooltip(income, outflow);
}

}  // namespace bk::reports::ui
