/*
 * Draws the same turning three-quarter arc for two uses: a widget that paints itself and a series
 * of icons put on a button. Each has its own timer and angle, and every tick moves the angle on
 * and asks for a new picture. The widget's timer follows show and hide, while the button's runs
 * from start() to stop().
 */
#include "app/ui/progress_ring.h"

#include <QAbstractButton>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace bk::app::ui {

namespace {

constexpr int kFrameMs = 33;
// 360 / 12 gives 30 frames a turn, and at 33 ms each a turn takes about one second.
constexpr int kStepDegrees = 12;

void drawArc(QPainter& painter, const QRectF& box, int angle, const QColor& color, qreal width) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Half of the pen's width falls outside the arc's path, so the box shrinks by that plus one
    // pixel. A ring of 40 has a pen of 4, an inset of 3 and an arc box of 34.
    const qreal inset = width / 2 + 1;
    // Qt measures arcs in sixteenths of a degree, counter-clockwise, so the minus sign makes a
    // growing angle turn clockwise.
    painter.drawArc(box.adjusted(inset, inset, -inset, -inset), -angle * 16, 270 * 16);
}

}  // namespace

ProgressRing::ProgressRing(int diameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("bkProgressRing"));
    setFixedSize(diameter, diameter);
    timer_->setInterval(kFrameMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + kStepDegrees) % 360;
        update();
    });
}

QSize ProgressRing::sizeHint() const { return {diameter_, diameter_}; }

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawArc(painter, rect(), angle_, palette().color(QPalette::Highlight), qMax(3.0, diameter_ / 10.0));
}

void ProgressRing::showEvent(QShowEvent*) { timer_->start(); }

void ProgressRing::hideEvent(QHideEvent*) { timer_->stop(); }

QWidget* progressPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(new ProgressRing(40, page), 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

ButtonBusyIcon::ButtonBusyIcon(QAbstractButton* button)
    : QObject(button), button_(button), timer_(new QTimer(this)) {
    timer_->setInterval(kFrameMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + kStepDegrees) % 360;
        paintFrame();
    });
}

void ButtonBusyIcon::start() {
    // A second start() would save a spinning frame as the button's own icon.
    if (busy_ || !button_) return;
    busy_ = true;
    saved_ = button_->icon();
    button_->setEnabled(false);
    paintFrame();
    timer_->start();
}

void ButtonBusyIcon::stop() {
    if (!busy_) return;
    busy_ = false;
    timer_->stop();
    if (!button_) return;
    button_->setIcon(saved_);
    button_->setEnabled(true);
}

void ButtonBusyIcon::paintFrame() {
    if (!button_) return;
    const QSize size = button_->iconSize().isValid() ? button_->iconSize() : QSize(16, 16);
    const qreal ratio = button_->devicePixelRatioF();
    // The pixmap is sized in device pixels but painted in logical ones: a 16 pixel icon at ratio
    // 1.5 gets 24 real pixels and stays sharp.
    QPixmap frame(size * ratio);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    const QColor color = button_->palette().color(QPalette::Disabled, QPalette::ButtonText);
    drawArc(painter, QRectF(QPointF(0, 0), QSizeF(size)), angle_, color, 2);
    painter.end();
    QIcon icon;
    icon.addPixmap(frame, QIcon::Normal);
    // The button is disabled while it spins; without a frame for that state Qt would derive a
    // greyed one from the normal frame.
    icon.addPixmap(frame, QIcon::Disabled);
    button_->setIcon(icon);
}

}  // namespace bk::app::ui
