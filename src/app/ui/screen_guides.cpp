/*
 * Runs guided tours over a module screen: a dimmed overlay with a hole around one widget and a
 * text bubble beside it. A screen hands its anchors to GuideService, which checks the stored
 * flags, keeps the anchors whose widgets are on screen and builds a GuideTour over the host's
 * window. The tour then drives itself by clicks, keys and event filters, and deletes itself when
 * it finishes. Targets are looked up again at each step and repaint, so a widget that has gone
 * gets skipped or loses its hole. Without a host nothing starts.
 */
#include "app/ui/screen_guides.h"

#include <QChildEvent>
#include <QDebug>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>

#include "app/ui/form_field.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/system/log_categories.h"

namespace bk::app::ui {

namespace {

// The QPointer turns null by itself when the host widget is destroyed, so guideHost() never
// returns a dangling pointer.
QPointer<QWidget>& hostPointer() {
    static QPointer<QWidget> host;
    return host;
}

QString seenKey(const QString& screenId) { return QString::fromLatin1(prefs::keys::guideSeenPrefix) + screenId; }

constexpr int kHoleMargin = 6;
constexpr int kBubbleMaxWidth = 340;
constexpr int kBubblePadding = 14;

// Runs once after the screen's first show, when its layout is in place.
class FirstFrameWatcher : public QObject {
public:
    // The screen is the watcher's parent, so a screen destroyed before its first show takes the
    // watcher with it.
    FirstFrameWatcher(QWidget* screen, std::function<void()> run) : QObject(screen), run_(std::move(run)) {
        screen->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Paint) {
            // The filter comes off first, so a second Show or Paint cannot start the run again.
            // The zero timer lets the current event finish, and with the screen as its context the
            // call is dropped if the screen dies meanwhile. The timer holds its own copy of run_,
            // as the watcher may be gone by then.
            watched->removeEventFilter(this);
            QTimer::singleShot(0, parent(), run_);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> run_;
};

}  // namespace

void setGuideHost(QWidget* host) { hostPointer() = host; }

QString guideModeNotSavedText(const std::exception& e) {
    return QStringLiteral("No se pudo guardar el Modo Guía: ") + errorText(e);
}

QWidget* guideHost() { return hostPointer().data(); }

// Goes on past an entry that is hidden or in another window, so a later entry with the same anchor
// can still serve.
QWidget* presentGuideTarget(const QString& screenId, const QString& anchor) {
    QWidget* host = guideHost();
    if (!host) return nullptr;
    for (const auto& target : GuideTargetRegistry::instance().targets(screenId)) {
        if (target.anchor != anchor || !target.widget) continue;
        QWidget* w = target.widget();
        if (w && w->isVisible() && w->window() == host->window()) return w;
    }
    return nullptr;
}

// ------------------------------------------------------------------ tour

GuideTour::GuideTour(QWidget* host, QString screenId, QStringList anchors)
    : QWidget(host), screenId_(std::move(screenId)), anchors_(std::move(anchors)) {
    setObjectName(QStringLiteral("bkGuideTour"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The tour starts at (0, 0) of its parent, so both share coordinates; holeRect() relies on
    // this.
    setGeometry(host->rect());
    host->installEventFilter(this);
    // Noted before setFocus() below moves the keyboard to the tour. A widget of another window is
    // not kept, so finish() gives the focus back within this window only.
    before_ = QApplication::focusWidget();
    if (before_ && before_->window() != host->window()) before_ = nullptr;
    // Nothing focused yet (a screen still opening): its first field comes next.
    if (!before_) before_ = host->window()->focusWidget();
    raise();
    show();
    setFocus(Qt::OtherFocusReason);
    showStep(0);
}

QString GuideTour::currentAnchor() const {
    return step_ >= 0 && step_ < anchors_.size() ? anchors_.at(step_) : QString();
}

QString GuideTour::currentText() const {
    for (const auto& target : GuideTargetRegistry::instance().targets(screenId_))
        if (target.anchor == currentAnchor()) return target.description;
    return {};
}

// Shows the first present target at or after `index`. With anchors A, B, C and B hidden, advancing
// from step 0 asks for 1, moves on to 2 and shows C; advancing again asks for 3, the list's size,
// and ends the tour.
void GuideTour::showStep(int index) {
    // A target may have gone since the tour started: skip it.
    while (index < anchors_.size() && !presentGuideTarget(screenId_, anchors_.at(index))) ++index;
    if (index >= anchors_.size()) {
        finish();
        return;
    }
    step_ = index;
    QWidget* target = presentGuideTarget(screenId_, anchors_.at(index));
    // Following starts before the scrolling below, so the moves that scrolling causes repaint the
    // hole too.
    follow(target);
    // Walks outward through every enclosing scroll area, as a target in nested ones may be cut off
    // by each of them.
    for (QWidget* w = target->parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            if (scroll->widget() && scroll->widget()->isAncestorOf(target)) scroll->ensureWidgetVisible(target, 24, 24);
        }
    }
    update();
}

// Drops the old filters, then follows `target`; null only drops them. The walk stops short of the
// parent, which has its own filter from the constructor: were it in this list, the next step would
// remove that filter and the tour would no longer resize with the window.
void GuideTour::follow(QWidget* target) {
    for (const auto& w : followed_)
        if (w) w->removeEventFilter(this);
    followed_.clear();
    // The layout may still settle after the tour starts (a shop name that
    // wraps pushes the tiles down): the tour follows the target's moves.
    for (QWidget* w = target; w && w != parentWidget(); w = w->parentWidget()) {
        w->installEventFilter(this);
        followed_.emplace_back(w);
        if (w->isWindow()) break;
    }
}

void GuideTour::advance() { showStep(step_ + 1); }

void GuideTour::finish() {
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    follow(nullptr);
    // Copied to a local, and the tour hidden, before the focus goes back. WA_DeleteOnClose makes
    // close() delete the tour later, not at once, so the rest of this method may still use it.
    const QPointer<QWidget> back = before_;
    hide();
    close();
    // The field the screen was showing takes the keys again, as before.
    if (back && back != this && back->isVisible() && back->isEnabled()) back->setFocus(Qt::OtherFocusReason);
}

// A 100x40 target at (50, 30) gives a 112x52 hole at (44, 24). At the window's edge the part of
// the margin outside is cut off. Empty when the target is not present.
QRect GuideTour::holeRect() const {
    QWidget* target = presentGuideTarget(screenId_, currentAnchor());
    if (!target) return {};
    const QPoint topLeft = target->mapTo(parentWidget(), QPoint(0, 0));
    QRect hole(topLeft, target->size());
    return hole.adjusted(-kHoleMargin, -kHoleMargin, kHoleMargin, kHoleMargin).intersected(rect());
}

// Places the bubble below the hole, else above it, else over its middle. In a window 600 high,
// with a hole from 500 to 560 and a bubble 80 high, below would be y = 572 and end at 652, past
// 592; so it goes above, at 500 - 12 - 80 = 408.
QRect GuideTour::bubbleRect() const {
    const QRect hole = holeRect();
    // 340 at most, and 16 free at each side in a narrower window: 300 wide gives 268. It does not
    // go under 160.
    const int width = std::min(kBubbleMaxWidth, std::max(160, this->width() - 32));
    QFont f = font();
    f.setPixelSize(14);
    const QFontMetrics metrics(f);
    const QRect textBox = metrics.boundingRect(QRect(0, 0, width - 2 * kBubblePadding, 1000),
                                               Qt::TextWordWrap, currentText());
    const int height = textBox.height() + 2 * kBubblePadding;
    int x = hole.center().x() - width / 2;
    // The inner max keeps the upper bound from falling below 16 in a very narrow window, since
    // std::clamp needs its bounds in order. The same holds for the height below.
    x = std::clamp(x, 16, std::max(16, this->width() - width - 16));
    int y = hole.bottom() + 12;
    if (y + height > this->height() - 8) y = hole.top() - 12 - height;
    if (y < 8) y = std::clamp(hole.center().y() - height / 2, 8, std::max(8, this->height() - height - 8));
    return QRect(x, y, width, height);
}

void GuideTour::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect hole = holeRect();
    QPainterPath dim;
    dim.addRect(rect());
    if (!hole.isEmpty()) {
        QPainterPath cut;
        cut.addRoundedRect(hole, 10, 10);
        dim = dim.subtracted(cut);
    }
    // The hole is cut out of the path instead of painted over, so the live widget under the tour
    // shows through undimmed.
    painter.fillPath(dim, QColor(0, 0, 0, 170));
    if (hole.isEmpty()) return;
    painter.setPen(QPen(QColor(255, 255, 255, 220), 2));
    painter.drawRoundedRect(hole, 10, 10);

    const QRect bubble = bubbleRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(bubble, 12, 12);
    QFont f = font();
    f.setPixelSize(14);
    painter.setFont(f);
    painter.setPen(Qt::black);
    // Font size, padding and wrap flag must match those in bubbleRect(), which measured the text;
    // otherwise it could outgrow the bubble.
    painter.drawText(bubble.adjusted(kBubblePadding, kBubblePadding, -kBubblePadding, -kBubblePadding),
                     Qt::TextWordWrap, currentText());
}

void GuideTour::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    advance();
}

void GuideTour::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape: finish(); return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: advance(); return;
        // Accepting the other keys keeps them from passing on to the parent window while the tour
        // has the focus.
        default: event->accept();
    }
}

bool GuideTour::eventFilter(QObject* watched, QEvent* event) {
    // Anything but the parent is a widget from followed_: its changes only need a repaint, as
    // holeRect() works out the place anew.
    if (watched != parentWidget()) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide: update(); break;
            default: break;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        update();
    }
    // A page the window adds after the tour started (the first start's
    // screens arrive while it opens) would cover it: the tour stays on top.
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded &&
        static_cast<QChildEvent*>(event)->child() != this && static_cast<QChildEvent*>(event)->child()->isWidgetType())
        QTimer::singleShot(0, this, [this] { raise(); });
    return QWidget::eventFilter(watched, event);
}

// The visibility test leaves out a tour that has finished but still waits for its deletion.
GuideTour* activeGuideTour() {
    QWidget* host = guideHost();
    if (!host) return nullptr;
    for (auto* tour : host->window()->findChildren<GuideTour*>(Qt::FindDirectChildrenOnly))
        if (tour->isVisible()) return tour;
    return nullptr;
}

// ------------------------------------------------------------------ service

GuideService& GuideService::instance() {
    static GuideService service;
    return service;
}

void GuideService::scheduleScreenGuide(QWidget* screen, const QString& screenId, const QStringList& anchors) {
    QPointer<QWidget> mounted(screen);
    auto run = [this, mounted, screenId, anchors] {
        if (mounted) runScreenGuideIfDue(mounted, screenId, anchors);
    };
    // A visible screen still waits one turn of the event loop; a hidden one waits for its first
    // show, however late.
    if (screen->isVisible()) QTimer::singleShot(0, screen, run);
    else new FirstFrameWatcher(screen, run);
}

void GuideService::runScreenGuideIfDue(QWidget* screen, const QString& screenId, const QStringList& anchors) {
    QPointer<QWidget> mounted(screen);
    if (!mounted) return;
    if (!shouldShowGuide(screenId)) return;
    if (!mounted) return;
    // The flag is written only after a tour has really started, so a screen with no target present
    // yet gets another chance on its next visit.
    if (!startScreenGuide(screenId, anchors)) return;
    // Seen once started: a tour closed early still counts.
    try {
        markGuideSeen(screenId);
    } catch (const std::exception& e) {
        // Not kept: the tour simply runs again on the next visit.
        qCWarning(lcApp).noquote() << "screen guides:" << errorText(e);
    }
}

// A pending module outranks guide mode and the seen flags. With "a" pending, screen "a" shows its
// tour even if seen, and screen "b" shows none until the pending key is gone.
bool GuideService::shouldShowGuide(const QString& screenId) {
    const auto pending = peekPendingGuideModule();
    if (!pending) return isGuideModeEnabled() && !isGuideSeen(screenId);
    if (*pending == screenId) {
        try {
            takePendingGuideModule();
        } catch (const std::exception& e) {
            // Still pending: asked again on the next visit.
            qCWarning(lcApp).noquote() << "screen guides:" << errorText(e);
        }
        return true;
    }
    return false;
}

void GuideService::markGuideSeen(const QString& screenId) {
    prefs::Preferences::instance().setBool(seenKey(screenId), true);
}

bool GuideService::isGuideSeen(const QString& screenId) const {
    return prefs::Preferences::instance().getBool(seenKey(screenId), false);
}

bool GuideService::isGuideModeEnabled() const {
    // Guide mode counts as on until a value is stored.
    return prefs::Preferences::instance().getBool(QString::fromLatin1(prefs::keys::guideModeEnabled), true);
}

void GuideService::setGuideModeEnabled(bool enabled) {
    prefs::Preferences::instance().setBool(QString::fromLatin1(prefs::keys::guideModeEnabled), enabled);
}

std::optional<QString> GuideService::peekPendingGuideModule() const {
    return prefs::Preferences::instance().getString(QString::fromLatin1(prefs::keys::guidePendingModule));
}

std::optional<QString> GuideService::takePendingGuideModule() {
    auto pending = peekPendingGuideModule();
    if (pending) prefs::Preferences::instance().remove(QString::fromLatin1(prefs::keys::guidePendingModule));
    return pending;
}

void GuideService::setPendingGuideModule(const QString& screenId) {
    prefs::Preferences::instance().setString(QString::fromLatin1(prefs::keys::guidePendingModule), screenId);
}

void GuideService::resetAllGuides() {
    auto& store = prefs::Preferences::instance();
    const QString prefix = QString::fromLatin1(prefs::keys::guideSeenPrefix);
    // Goes by the prefix, so flags of screens not open now are removed as well.
    for (const QString& key : store.allKeys())
        if (key.startsWith(prefix)) store.remove(key);
}

bool GuideService::startScreenGuide(const QString& screenId, const QStringList& anchors) {
    QWidget* host = guideHost();
    if (!host) return false;
    QStringList present;
    for (const QString& anchor : anchors)
        if (presentGuideTarget(screenId, anchor)) present << anchor;
    if (present.isEmpty()) return false;
    // Ended only once the new tour is sure to have a step. Finishing first also hands the focus
    // back to the screen's field, which the new tour then notes as its own place to return to.
    if (GuideTour* running = activeGuideTour()) running->finish();
    // Over the whole window: full-page editors opened from a module sit above
    // the module area.
    new GuideTour(host->window(), screenId, present);
    return true;
}

// Skips shouldShowGuide() and markGuideSeen(), so a tour asked for by hand leaves the stored flags
// as they are.
void GuideService::showScreenGuide(QWidget* context, const QString& screenId, const QStringList& anchors) {
    if (!startScreenGuide(screenId, anchors)) showSnackBar(context, kNoGuideStepsText, SnackKind::info, kNoGuideStepsMs);
}

// ------------------------------------------------------------------ button

ScreenGuideButton::ScreenGuideButton(QString screenId, QStringList anchors, QWidget* parent)
    : QToolButton(parent), screenId_(std::move(screenId)), anchors_(std::move(anchors)) {
    setObjectName(QStringLiteral("bkScreenGuideButton"));
    setToolTip(kScreenGuideTooltip);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(24, 24));
    setThemedIcon(this, QStringLiteral("help_outline"), QStringLiteral("titleBarIcon"), 24);
    connect(this, &QToolButton::clicked, this,
            [this] { GuideService::instance().showScreenGuide(this, screenId_, anchors_); });
}

}  // namespace bk::app::ui
