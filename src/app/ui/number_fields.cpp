#include "app/ui/number_fields.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/ui/snack_bar.h"
#include "platform/core/numbers.h"

namespace bk::app::ui {

namespace {

class ShowReadValue : public QObject {
public:
    ShowReadValue(QLineEdit* edit, bool money) : QObject(edit), money_(money) { edit->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            auto* edit = static_cast<QLineEdit*>(watched);
            const QString text = edit->text();
            const auto v = money_ ? typedAmount(text) : typedQuantity(text);
            if (v) {
                const QString shown = money_ ? typedAmountText(*v) : typedQuantityText(*v);
                if (shown != text) edit->setText(shown);
            }
        }
        return false;
    }

private:
    bool money_;
};

bool isValueControl(const QWidget* w) {
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w));
}

// The value control `w` is, or is part of (a spin box's line edit), if any.
QWidget* valueControlOf(QWidget* w) {
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (isValueControl(w)) return w;
    return nullptr;
}

// A value control takes the wheel only after the user clicked into it and
// while it keeps the focus; otherwise the wheel goes on to the page around it.
class WheelGuard : public QObject {
public:
    explicit WheelGuard(QObject* parent) : QObject(parent) {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            // A popup (a drop-down's list) is a window of its own and does
            // not end the engagement; focus elsewhere in the window does.
            if (clicked_ && now && now->window() == clicked_->window() && now != clicked_ &&
                !clicked_->isAncestorOf(now))
                clicked_ = nullptr;
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Polish:
            // Qt gives a wheel-focus control the focus before it delivers the
            // wheel: without that bit a turn over it leaves the focus alone.
            if (isValueControl(w) && (w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
                w->setFocusPolicy(Qt::FocusPolicy(w->focusPolicy() & ~(Qt::WheelFocus & ~Qt::StrongFocus)));
            return false;
        case QEvent::MouseButtonPress:
            if (QWidget* control = valueControlOf(w)) clicked_ = control;
            return false;
        case QEvent::Wheel: break;
        default: return false;
        }
        if (!isValueControl(w) || (w == clicked_ && w->hasFocus())) return false;
        passToPage(w, static_cast<QWheelEvent*>(event));
        return true;
    }

private:
    // Offers the turn to the widgets around `control`, nearest first, as Qt
    // does with a wheel nobody took, and swallows it for the control.
    static void passToPage(QWidget* control, QWheelEvent* wheel) {
        wheel->accept();
        const QPointF global = wheel->globalPosition();
        for (QWidget* p = control->isWindow() ? nullptr : control->parentWidget(); p;
             p = p->isWindow() ? nullptr : p->parentWidget()) {
            if (p->testAttribute(Qt::WA_NoMousePropagation)) return;
            QWheelEvent e(p->mapFromGlobal(global), global, wheel->pixelDelta(), wheel->angleDelta(),
                          wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                          wheel->source(), wheel->pointingDevice());
            e.ignore();
            QApplication::sendEvent(p, &e);
            if (e.isAccepted()) return;
        }
    }

    QPointer<QWidget> clicked_;
};

}  // namespace

void makeMoneyField(QLineEdit* edit) {
    if (!edit) return;
    new ShowReadValue(edit, true);
    edit->setProperty(kNumberFieldProperty, true);
}

void makeQuantityField(QLineEdit* edit) {
    if (!edit) return;
    new ShowReadValue(edit, false);
    edit->setProperty(kNumberFieldProperty, true);
}

bool sayIfRefused(QWidget* over, const FieldNumber& read) {
    if (read.error.isEmpty()) return false;
    showSnackBar(over, read.error, SnackKind::error);
    return true;
}

void installWheelGuard() {
    static QPointer<QObject> installed;
    if (!qApp || installed) return;
    installed = new WheelGuard(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace bk::app::ui
