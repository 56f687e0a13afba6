// The statistics screen's own widgets: the grid its cards flow in and the
// weekly bars of the shopping habits.

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QPaintEvent>
#include <QPainter>
#include <QRectF>
#include <QResizeEvent>
#include <QSizePolicy>
#include <algorithm>

#include "app/ui/theme_style.h"
#include "reports/statistics_rules.h"
#include "reports/ui/statistics_parts.h"
#include "reports/ui/statistics_screen.h"

namespace bk::reports::ui {

namespace {

using statistics_parts::ink;
using statistics_parts::kGreen;

}  // namespace

// Both functions are asked again on each layout pass, with the width at hand. perRow has to give
// at least 1, because arrange steps through the cards by that number.
CardGrid::CardGrid(int (*perRow)(int), int (*cardWidth)(int), QWidget* parent)
    : QWidget(parent), perRow_(perRow), cardWidth_(cardWidth) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth, and the height of wrapped
    // rows would not follow the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Replaces the whole set. Old cards are deleted through the event loop, so a card's own handler
// may lead here; a card already in the grid must not be passed again, as its deletion is
// scheduled.
void CardGrid::setCards(std::vector<QWidget*> cards) {
    for (QWidget* c : cards_) {
        c->hide();
        c->deleteLater();
    }
    cards_ = std::move(cards);
    for (QWidget* c : cards_) {
        if (c->parentWidget() != this) c->setParent(this);
        // setParent hides a widget, and a child added to a visible parent stays hidden until it is
        // shown.
        c->show();
    }
    arrange(width(), true);
    updateGeometry();
}

// Measures the rows and, with `apply`, also moves the cards; each row is as tall as its tallest
// size hint. With two per row and hints 100, 120, 80, 90 and 70, the rows start at 0, 132 and 234,
// and the result is 304: the gap after the last row is taken off.
int CardGrid::arrange(int width, bool apply) const {
    const int cardWidth = cardWidth_(width);
    const int perRow = perRow_(width);
    int y = 0;
    for (size_t first = 0; first < cards_.size(); first += perRow) {
        const size_t last = std::min(cards_.size(), first + perRow);
        int rowHeight = 0;
        for (size_t i = first; i < last; ++i) rowHeight = std::max(rowHeight, cards_[i]->sizeHint().height());
        if (apply)
            for (size_t i = first; i < last; ++i)
                cards_[i]->setGeometry(int(i - first) * (cardWidth + 12), y, cardWidth, rowHeight);
        y += rowHeight + 12;
    }
    return cards_.empty() ? 0 : y - 12;
}

int CardGrid::heightForWidth(int width) const { return arrange(width, false); }

bool CardGrid::event(QEvent* event) {
    // A card whose content changed its height asks its grid to lay out again.
    if (event->type() == QEvent::LayoutRequest) {
        arrange(width(), true);
        updateGeometry();
    }
    return QWidget::event(event);
}

QSize CardGrid::sizeHint() const { return {800, heightForWidth(800)}; }

QSize CardGrid::minimumSizeHint() const { return {200, heightForWidth(200)}; }

void CardGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

// ------------------------------------------------------------------ weekly bars

WeeklyBars::WeeklyBars(const ReportAnalytics& analytics, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statsWeeklyBars"));
    setAnalytics(analytics);
    setMinimumHeight(36 + 22);
}

// Puts seven entries in each vector, weekday 1 at index 0; a weekday missing from the map counts
// as 0. paintEvent indexes both without a check, so the constructor calls this before the first
// paint.
void WeeklyBars::setAnalytics(const ReportAnalytics& analytics) {
    const double peak = peakWeekday(analytics).total;
    heights_.clear();
    highlighted_.clear();
    for (int d = 1; d <= 7; ++d) {
        const double total = analytics.revenueByWeekday.value(d, 0);
        heights_.push_back(weeklyBarHeight(total, peak));
        highlighted_.push_back(weeklyBarHighlighted(total, peak));
    }
    update();
}

void WeeklyBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& sc = app::ui::appliedTheme().scheme;
    const QColor green = ink(kGreen);
    QColor primary = sc.primary;
    primary.setAlphaF(0.7);
    const double slot = width() / 7.0;
    QFont plain = font();
    plain.setPixelSize(12);
    QFont bold = plain;
    bold.setBold(true);
    for (int i = 0; i < 7; ++i) {
        const double cx = slot * i + slot / 2;
        const QRectF track(cx - 11, 0, 22, 36);
        p.setPen(Qt::NoPen);
        p.setBrush(sc.surfaceVariant);
        p.drawRoundedRect(track, 4, 4);
        p.setBrush(highlighted_[i] ? green : primary);
        // The bottom of a QRectF is its top plus its height, here 36, so a bar of height 9 starts
        // at 27 and stands on the track's floor.
        p.drawRoundedRect(QRectF(track.left(), track.bottom() - heights_[i], 22, heights_[i]), 4, 4);
        p.setFont(highlighted_[i] ? bold : plain);
        p.setPen(highlighted_[i] ? green : sc.onSurface);
        p.drawText(QRectF(cx - 15, 38, 30, 18), Qt::AlignCenter, weekdayLetter(i + 1));
    }
}

}  // namespace bk::reports::ui
