#include "app/ui/number_fields.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>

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

class WheelGuard : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        const bool valueControl = qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                                  (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w));
        if (!valueControl || w->hasFocus()) return false;
        // Ignored and swallowed: the application passes it on to the parent,
        // so the form around the control scrolls instead.
        event->ignore();
        return true;
    }
};

}  // namespace

void makeMoneyField(QLineEdit* edit) {
    if (edit) new ShowReadValue(edit, true);
}

void makeQuantityField(QLineEdit* edit) {
    if (edit) new ShowReadValue(edit, false);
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
