/*
 * Watches the left button on a list's viewport and turns it into two signals. A press notes the
 * row and starts the timer; if that runs out first, the long press is sent and the release that
 * follows is no tap. Presses pass on to the view, while a tap's release is kept from it.
 */
#include "app/ui/row_press.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QTimer>

namespace bk::app::ui {

RowPressTracker::RowPressTracker(QAbstractItemView* view, int longPressMs, QObject* parent)
    : QObject(parent), view_(view), viewport_(view->viewport()), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(longPressMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (pressedRow_ < 0) return;
        longPressed_ = true;
        emit longPressed(pressedRow_);
    });
    viewport_->installEventFilter(this);
}

bool RowPressTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched != viewport_) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton) return false;
        const QModelIndex index = view_->indexAt(me->position().toPoint());
        pressedRow_ = index.isValid() ? index.row() : -1;
        longPressed_ = false;
        if (pressedRow_ >= 0) timer_->start();
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        timer_->stop();
        const QModelIndex index = view_->indexAt(me->position().toPoint());
        const int row = pressedRow_;
        pressedRow_ = -1;
        // Pressed on row 3 and let go on row 4 is no tap; a press on empty space left -1, which no
        // valid row equals.
        if (longPressed_ || me->button() != Qt::LeftButton || !index.isValid() || index.row() != row) return false;
        emit tapped(row, me->position().toPoint());
        return true;
    }
    return false;
}

}  // namespace bk::app::ui
