/*
 * Small widgets and helper functions for the program's screens: a switch, labels and buttons that
 * cope with long text, a wrapping layout, styled labels and cards, and pages laid over a window.
 * The text widgets measure with their current font and feed the result to the layout through size
 * hints and heightForWidth. Painting reads the applied theme each time, so a repaint picks up a
 * new one. showOverWindow marks a page with a property, and pageOverWindow finds it again by that
 * mark.
 */
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/plain_text.h"
#include "app/ui/window_page.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include "app/ui/theme_style.h"

namespace bk::app::ui {

namespace {

// A fixed red, the same in light and dark themes.
QColor dangerRed() { return QColor(0xD3, 0x2F, 0x2F); }

}  // namespace

// ------------------------------------------------------------------ Toggle

Toggle::Toggle(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Strong focus takes both Tab and clicks, so the switch can be worked from the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Toggle::sizeHint() const { return QSize(52, 32); }

void Toggle::setDanger(bool danger) {
    danger_ = danger;
    update();
}

// The state shows by thumb size and side as well as by colour. At 52 by 32 the track is 50 by 30:
// switched on, the thumb is 22 wide and centred at x = 36; off, it is 16 wide and centred at x =
// 16.
void Toggle::paintEvent(QPaintEvent*) {
    const auto& s = appliedTheme().scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const bool on = isChecked();
    QColor trackColor = on ? (danger_ ? dangerRed() : s.primary) : s.surfaceVariant;
    QColor border = on ? trackColor : s.outline;
    QColor thumb = on ? (danger_ ? QColor(Qt::white) : s.onPrimary) : s.outline;
    // Replaces the colours but not the geometry, so a disabled switch still shows whether it is
    // on.
    if (!isEnabled()) {
        trackColor.setAlphaF(on ? 0.12 : 0.12);
        border = s.onSurface;
        border.setAlphaF(0.12);
        thumb = s.onSurface;
        thumb.setAlphaF(0.38);
    }
    p.setPen(QPen(border, 2));
    p.setBrush(trackColor);
    // Drawn 1 further in because the 2 wide pen is centred on the outline; its outer edge then
    // meets the track's edge.
    p.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    const qreal d = on ? track.height() - 8 : track.height() - 14;
    const qreal cx = on ? track.right() - 4 - d / 2 : track.left() + 7 + d / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(thumb);
    p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
    if (hasFocus()) {
        QColor ring = s.primary;
        ring.setAlphaF(0.3);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track, radius, radius);
    }
}

// ------------------------------------------------------------------ ElidedLabel

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setWordWrap(false);
    // Markup in a value shows as typed, and shortening cannot cut through a tag.
    setTextFormat(Qt::PlainText);
    // Ignored lets a layout make the label narrower than its text, so a long value is shortened
    // instead of widening the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

// Change the text through here, not through setText: relayout works from full_ and would put the
// old text back. The tooltip keeps the whole text readable once it is shortened.
void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    fullWidth_ = -1;
    setPlainToolTip(this, text);
    relayout();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("Mm…")), fontMetrics().height()};
}

QSize ElidedLabel::sizeHint() const {
    // The 2 extra pixels cover rounding: a width of 100.4 rounds to 100, which alone would be too
    // narrow and shorten the text.
    return {qRound(fullWidth()) + 2, fontMetrics().height()};
}

qreal ElidedLabel::fullWidth() const {
    // A negative width means not measured yet. An empty text measures 0, which counts as measured.
    if (fullWidth_ < 0) fullWidth_ = QFontMetricsF(font()).horizontalAdvance(full_);
    return fullWidth_;
}

void ElidedLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    relayout();
}

void ElidedLabel::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        // The stored width belongs to the old font and must go before relayout compares with it.
        fullWidth_ = -1;
        relayout();
    }
}

void ElidedLabel::relayout() {
    const int room = std::max(0, contentsRect().width());
    // A text that fits is shown whole without shaping it again.
    const QString shown = fullWidth() <= room ? full_ : fontMetrics().elidedText(full_, Qt::ElideRight, room);
    // Skipped when nothing changes, because setText asks the layout for a new pass and this also
    // runs on each resize.
    if (shown != text()) QLabel::setText(shown);
}

// ------------------------------------------------------------------ WrappingButton

namespace {
constexpr int kWrapPadding = 12;  // left and right, as the text buttons
constexpr int kWrapGap = 8;       // between the icon and the text
}  // namespace

WrappingButton::WrappingButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth, and wrapped lines would be cut off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The width left for text, used for both measuring and painting so they wrap alike. A 200 wide
// button with a 20 wide icon leaves 200 - 24 - 28 = 148; the result never drops below 40.
int WrappingButton::textWidthFor(int width) const {
    const int iconPart = icon().isNull() ? 0 : iconSize().width() + kWrapGap;
    return std::max(40, width - 2 * kWrapPadding - iconPart);
}

QSize WrappingButton::sizeHint() const {
    const int iconPart = icon().isNull() ? 0 : iconSize().width() + kWrapGap;
    // Wide enough for the text on one line; the last 2 pixels keep rounding from wrapping it.
    const int w = fontMetrics().horizontalAdvance(text()) + iconPart + 2 * kWrapPadding + 2;
    return {w, heightForWidth(w)};
}

// Smaller than a long text needs, which lets a layout narrow the button until it wraps.
QSize WrappingButton::minimumSizeHint() const { return {120, 40}; }

int WrappingButton::heightForWidth(int width) const {
    // The box is 10000 high so that its height does not limit the wrapped text. With 16 of
    // padding, a 20 high line gives 36, raised to 40, and two such lines give 56.
    const QRect r = fontMetrics().boundingRect(QRect(0, 0, textWidthFor(width), 10000),
                                               Qt::AlignCenter | Qt::TextWordWrap, text());
    return std::max(40, r.height() + 16);
}

void WrappingButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws just the button's background and frame; left in, the text would also be
    // drawn by the style, on one line.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    const QRect inner = rect().adjusted(kWrapPadding, 4, -kWrapPadding, -4);
    const int textWidth = textWidthFor(width());
    const QRect textBox = fontMetrics().boundingRect(QRect(0, 0, textWidth, 10000), Qt::AlignCenter | Qt::TextWordWrap,
                                                     text());
    const int iconPart = icon().isNull() ? 0 : iconSize().width() + kWrapGap;
    const int blockWidth = iconPart + textBox.width();
    // A block wider than the inner area starts at its left edge, because the offset stops at 0.
    int x = inner.left() + std::max(0, (inner.width() - blockWidth) / 2);
    if (!icon().isNull()) {
        const QPixmap pm = icon().pixmap(iconSize(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
        painter.drawPixmap(x, inner.center().y() - iconSize().height() / 2 + 1, pm);
        x += iconPart;
    }
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(QRect(x, inner.top(), std::min(textWidth, inner.right() - x + 1), inner.height()),
                     Qt::AlignCenter | Qt::TextWordWrap, text());
}

// ------------------------------------------------------------------ FlowLayout

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // The layout owns its items, but deleting a widget's item leaves the widget to its parent.
    for (QLayoutItem* item : items_) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }
int FlowLayout::count() const { return int(items_.size()); }
// Null past the end is part of the QLayout contract: callers walk the items until they get it.
QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[size_t(index)] : nullptr;
}
// Ownership passes to the caller, since the destructor no longer sees the item.
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// A trial run that moves nothing; the height of 0 is not read by arrange.
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// The largest single item, so the layout may shrink to one item per row.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    return size;
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Measures and places with the same steps, so the reported height matches the result. Three 40 by
// 20 items with spacing 8 in a width of 100: two fit, ending at 88, the third would reach 136 and
// wraps to y = 28, and the height is 48.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
    int x = rect.x(), y = rect.y(), rowHeight = 0;
    for (QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        // The first item of a row never wraps, so one that is too wide gets its own row instead of
        // leaving an empty one. QRect::right() is x + width - 1, hence the + 1.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += rowHeight + spacing_;
            rowHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + spacing_;
        rowHeight = std::max(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y();
}

}  // namespace bk::app::ui

namespace bk::app::ui {

QCalendarWidget* newCalendar(QWidget* parent) {
    auto* calendar = new QCalendarWidget(parent);
    // Set on the calendar itself, so month and day names do not depend on the default locale.
    calendar->setLocale(QLocale(QLocale::Spanish, QLocale::Argentina));
    calendar->setFirstDayOfWeek(Qt::Monday);
    return calendar;
}

QString cssRgba(const QColor& color, int alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

QLabel* styledLabel(const QString& value, const QString& css, const QString& objectName, QWidget* parent) {
    auto* l = plainLabel(value, parent);
    l->setTextFormat(Qt::PlainText);
    // An empty style is skipped, leaving the label with what it inherits.
    if (!css.isEmpty()) l->setStyleSheet(css);
    if (!objectName.isEmpty()) l->setObjectName(objectName);
    return l;
}

QLabel* filledTag(const QString& text, const QColor& background, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    // name() gives "#rrggbb", so any transparency in the background colour is dropped.
    setOwnStyleSheet(label, QStringLiteral("color: white; background: %1; border-radius: 4px;"
                                           " padding: 1px 6px; font-size: 11px; font-weight: bold;")
                                .arg(background.name()));
    return label;
}

QLabel* voucherCodeLabel(const QString& code, const QString& objectName, QWidget* parent) {
    auto* label = plainLabel(code, parent, objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setPointSize(24);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    label->setFont(font);
    return label;
}

ElidedLabel* styledElided(const QString& value, const QString& css, const QString& objectName, QWidget* parent) {
    auto* l = new ElidedLabel(value, parent);
    // Applied after the text is set; if the style changes the font, changeEvent measures the text
    // again.
    l->setStyleSheet(css);
    if (!objectName.isEmpty()) l->setObjectName(objectName);
    return l;
}

QLabel* mutedMessage(const QString& objectName, const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // No colour is set here; the label is only tagged with its role.
    label->setProperty(kRoleProperty, QStringLiteral("muted"));
    return label;
}

// Returns the frame and hands its layout back through column, which must not be null. The frame
// owns the layout.
QFrame* columnCard(const QString& objectName, QVBoxLayout** column, int spacing, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setProperty(kRoleProperty, QStringLiteral("card"));
    auto* c = new QVBoxLayout(frame);
    c->setContentsMargins(16, 14, 16, 14);
    c->setSpacing(spacing);
    *column = c;
    return frame;
}

QLabel* cardTitle(const QString& value, QWidget* parent) {
    auto* l = styledLabel(value, QStringLiteral("font-size:15px;font-weight:bold;"), {}, parent);
    l->setWordWrap(true);
    return l;
}

// Covers the window that holds `from`; with no `from`, the page is just given the fallback size.
void showOverWindow(QWidget* page, QWidget* from, QSize fallback) {
    QWidget* host = from ? from->window() : nullptr;
    if (host) {
        // Reparenting hides a widget and resets its window flags, so it is skipped when the page
        // already belongs to the host.
        if (page->parentWidget() != host) page->setParent(host);
        // Lets the page see the host's events, its resizes among them. Showing the page again is
        // harmless: Qt keeps one entry per filter object.
        host->installEventFilter(page);
        page->setGeometry(host->rect());
    } else {
        page->resize(fallback);
    }
    page->setProperty(kOverWindowProperty, true);
    page->show();
    // Puts the page above its siblings; the focus call then takes the keyboard from the widgets it
    // covers.
    page->raise();
    page->setFocus();
}

// Looks at direct children only, which is where showOverWindow places pages. A hidden page keeps
// its mark, so visibility is tested too; with several visible, the first in child order is
// returned.
QWidget* pageOverWindow(const QWidget* window) {
    if (!window) return nullptr;
    for (QObject* child : window->children()) {
        auto* page = qobject_cast<QWidget*>(child);
        if (page && page->isVisible() && page->property(kOverWindowProperty).toBool()) return page;
    }
    return nullptr;
}

}  // namespace bk::app::ui
