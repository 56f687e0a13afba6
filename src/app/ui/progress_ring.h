#pragma once

// Busy indicators: a spinning ring for pages that wait, and a spinning icon
// that takes the place of a button's own icon while its action runs.

#include <QIcon>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QTimer;

namespace bk::app::ui {

class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(int diameter = 40, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int diameter_;
    int angle_ = 0;
    QTimer* timer_;
};

// A page holding only a centred ProgressRing.
QWidget* progressPage(QWidget* parent = nullptr);

class ButtonBusyIcon : public QObject {
    Q_OBJECT
public:
    explicit ButtonBusyIcon(QAbstractButton* button);
    // Disables the button and spins in place of its icon; stop() restores both.
    void start();
    void stop();
    bool isBusy() const { return busy_; }

private:
    void paintFrame();

    QPointer<QAbstractButton> button_;
    QIcon saved_;
    QTimer* timer_;
    int angle_ = 0;
    bool busy_ = false;
};

}  // namespace bk::app::ui
