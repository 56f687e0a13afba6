#pragma once

// Taps and long presses on the rows of a list, as the directory screens use
// them: a press held on a row for the given time is a long press; a release
// on the row it was pressed on, before that, is a tap (and is consumed).

#include <QObject>
#include <QPoint>

class QAbstractItemView;
class QTimer;

namespace bk::app::ui {

class RowPressTracker : public QObject {
    Q_OBJECT
public:
    RowPressTracker(QAbstractItemView* view, int longPressMs, QObject* parent);

signals:
    void longPressed(int row);
    void tapped(int row, QPoint pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* view_;
    // Kept apart: the viewport still sends events while the view is destroyed.
    QObject* viewport_;
    QTimer* timer_;
    int pressedRow_ = -1;
    bool longPressed_ = false;
};

}  // namespace bk::app::ui
