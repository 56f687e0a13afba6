/*
 * Turns the shared report period into a row of buttons and turns clicks back into a new period.
 * The provider's value is the single source of truth: a click on a segment sets it, the custom
 * button opens the picker, and the provider's change signal brings control back to `refresh`. From
 * there the checked segment, the custom label and the "highlighted" property are set first, and
 * `styleForTheme` then derives colours and icons from them. A theme change enters at
 * `styleForTheme` directly and relies on the state the last refresh left in the buttons.
 */
#include "reports/ui/report_period_bar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>

#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/theme_style.h"
#include "reports/ui/date_range_dialog.h"

namespace bk::reports::ui {

namespace {

// The order here is the order on screen, and `styleForTheme` rounds the first and last of these,
// so a period added at either end takes over the rounded corner.
constexpr AnalyticsPeriod kSegments[] = {AnalyticsPeriod::today, AnalyticsPeriod::thisWeek, AnalyticsPeriod::thisMonth,
                                         AnalyticsPeriod::thisYear};

QString dayMonth(const QDate& day) { return day.toString(QStringLiteral("dd/MM")); }

// These keys end up in object names such as "periodSegment_week", so they stay fixed whatever the
// visible label says.
QString segmentName(AnalyticsPeriod period) {
    switch (period) {
        case AnalyticsPeriod::today: return QStringLiteral("today");
        case AnalyticsPeriod::thisWeek: return QStringLiteral("week");
        case AnalyticsPeriod::thisMonth: return QStringLiteral("month");
        case AnalyticsPeriod::thisYear: return QStringLiteral("year");
        case AnalyticsPeriod::custom: break;
    }
    return QStringLiteral("custom");
}

// Nothing the picker raises is worth more than leaving the period as it was.
QCoro::Task<void> pickQuietly(QWidget* parent, ReportPeriodProviders* periods) {
    try {
        // No result is handed back: the bar learns of a new period through the provider's change
        // signal, as it does for a segment click.
        auto picking = pickReportPeriod(parent, *periods);
        co_await picking;
    } catch (const std::exception&) {
    }
}

}  // namespace

QString customPeriodLabel(const ReportPeriod& period, const Clock& clock) {
    // Without a custom period there are no dates worth naming, so the plain label is returned and
    // the clock is not consulted.
    if (period.period != AnalyticsPeriod::custom) return analyticsPeriodLabel(AnalyticsPeriod::custom);
    return QStringLiteral("Personalizado (") + dayMonth(periodFirstDay(period, clock)) + QStringLiteral(" - ") +
           dayMonth(periodLastDay(period, clock)) + QLatin1Char(')');
}

// The buttons must exist before the styling and refresh calls at the end, since both walk
// `segments_` and use `custom_`.
ReportPeriodBar::ReportPeriodBar(state::AppScope& scope, QWidget* parent) : QScrollArea(parent), scope_(scope) {
    setObjectName(QStringLiteral("reportPeriodBar"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("reportPeriodBarInner"));
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (AnalyticsPeriod p : kSegments) {
        auto* b = new QPushButton(analyticsPeriodLabel(p), inner);
        b->setObjectName(QStringLiteral("periodSegment_") + segmentName(p));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(40);
        // Qt has already toggled the checkable button when this runs, so what it shows may
        // disagree with the period until `refresh` sets it again.
        connect(b, &QPushButton::clicked, this, [this, p] { choose(p); });
        row->addWidget(b);
        segments_.emplace_back(p, b);
    }
    row->addSpacing(12);
    custom_ = new QPushButton(inner);
    custom_->setObjectName(QStringLiteral("periodCustom"));
    custom_->setCursor(Qt::PointingHandCursor);
    custom_->setMinimumHeight(40);
    row->addWidget(custom_);
    row->addStretch(1);
    setWidget(inner);
    connect(custom_, &QPushButton::clicked, this,
            [this] { pickQuietly(window(), &scope_.get<ReportPeriodProviders>()); });

    // Changes made anywhere over the same provider arrive here too, so several screens can share
    // one period.
    connect(&scope_.get<ReportPeriodProviders>().reportPeriod, &state::Provider::changed, this,
            &ReportPeriodBar::refresh);
    styleForTheme();
    app::ui::followTheme(scope_, this, [this] { styleForTheme(); });
    // The first refresh gives the custom button its text, and it has to precede the height below,
    // which is measured from the finished buttons.
    refresh();
    // Room for the buttons and, when narrow, the sideways scroll bar below them.
    setFixedHeight(inner->sizeHint().height() + horizontalScrollBar()->sizeHint().height() + 2);
}

// Gives nullptr for `custom`, which has a button of its own and is not among the segments.
QPushButton* ReportPeriodBar::segment(AnalyticsPeriod period) const {
    for (const auto& [p, b] : segments_)
        if (p == period) return b;
    return nullptr;
}

// The function is called at once and again on each refresh, so it must not be empty.
void ReportPeriodBar::setCustomLabel(std::function<QString(const ReportPeriod&, const Clock&)> label) {
    customLabel_ = std::move(label);
    refresh();
}

void ReportPeriodBar::choose(AnalyticsPeriod period) {
    auto& periods = scope_.get<ReportPeriodProviders>();
    // Tapping the selected segment leaves the period (and its figures) alone.
    if (periods.reportPeriod.value().period == period) {
        // The click unchecked the segment that is still current; refreshing checks it again
        // without touching the provider.
        refresh();
        return;
    }
    periods.reportPeriod.set(ReportPeriod::quick(period));
}

// Reads the period afresh from the provider, so it can be called at any time and repeating it
// changes nothing.
void ReportPeriodBar::refresh() {
    auto& periods = scope_.get<ReportPeriodProviders>();
    const ReportPeriod period = periods.reportPeriod.value();
    for (const auto& [p, b] : segments_) b->setChecked(p == period.period);
    custom_->setText(customLabel_(period, periods.clock()));
    // Kept as a property so that a theme change can restyle the button without asking for the
    // period again.
    custom_->setProperty("highlighted", period.period == AnalyticsPeriod::custom);
    // Needed on period changes too, because the check icon and the custom button's frame depend on
    // the state just set.
    styleForTheme();
}

void ReportPeriodBar::styleForTheme() {
    const auto& sc = app::ui::appliedTheme().scheme;
    const int last = int(segments_.size()) - 1;
    // With four segments, the first gets radii 8 and 0, the middle two 0 and 0, and the last 0 and
    // 8. Every segment but the first drops its left border, as its neighbour's right border
    // already draws that line.
    for (int i = 0; i <= last; ++i) {
        QPushButton* b = segments_[i].second;
        // One outlined strip: only the outer ends are rounded, and inner
        // borders are drawn once.
        const QString radius = QStringLiteral("border-top-left-radius:%1px;border-bottom-left-radius:%1px;"
                                              "border-top-right-radius:%2px;border-bottom-right-radius:%2px;")
                                   .arg(i == 0 ? 8 : 0)
                                   .arg(i == last ? 8 : 0);
        app::ui::setOwnStyleSheet(
            b, QStringLiteral("SELF{background:transparent;color:%1;border:1px solid %2;%3%4padding:6px 16px;}"
                              "SELF:checked{background:%5;color:%6;font-weight:bold;}")
                   .arg(sc.onSurface.name(), sc.outline.name(), radius,
                        i == 0 ? QString() : QStringLiteral("border-left:none;"), sc.secondaryContainer.name(),
                        sc.onSecondaryContainer.name()));
        // The style sheet handles the checked colours by itself, but the icon does not follow it
        // and must be chosen from the current state.
        b->setIcon(b->isChecked() ? app::ui::materialIcon(QStringLiteral("check"), sc.onSecondaryContainer, 18)
                                  : QIcon());
    }
    const bool custom = custom_->property("highlighted").toBool();
    QColor tint = sc.primary;
    // An alpha of 28 out of 255 leaves about a ninth of the primary colour as the button's
    // background.
    tint.setAlpha(28);
    app::ui::setOwnStyleSheet(
        custom_, QStringLiteral("SELF{background:%1;color:%2;border:%3px solid %4;border-radius:8px;padding:6px 16px;}")
                     .arg(custom ? QStringLiteral("rgba(%1,%2,%3,%4)")
                                       .arg(tint.red())
                                       .arg(tint.green())
                                       .arg(tint.blue())
                                       .arg(tint.alpha())
                                 : QStringLiteral("transparent"),
                          custom ? sc.primary.name() : sc.onSurface.name(), custom ? QStringLiteral("2") : QStringLiteral("1"),
                          custom ? sc.primary.name() : sc.outline.name()));
    custom_->setIcon(app::ui::materialIcon(QStringLiteral("calendar_month"), sc.primary, 18));
}

}  // namespace bk::reports::ui
