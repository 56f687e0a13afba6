/*
 * Formats amounts, dates and hours for the cash screens, and lays a fixed prefix inside an input
 * field.
 */
#include "cash/ui/cash_format.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

#include "platform/core/numbers.h"
#include "app/ui/plain_text.h"

namespace bk::cash::ui {

QString cashMoney(double amount) { return formatMoney(amount); }
QString cashMoney(Money amount) { return formatMoney(amount); }

// Taken in local time, so a moment near midnight falls on the day the shop's clock shows; day 5 of
// month 3 starts "05/03/".
QString paddedDate(Instant when) {
    const QDate d = when.toLocal().date();
    return QStringLiteral("%1/%2/%3")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year(), 4, 10, QLatin1Char('0'));
}

QString clockTime(Instant when) {
    const QTime t = when.toLocal().time();
    return QStringLiteral("%1:%2").arg(t.hour(), 2, 10, QLatin1Char('0')).arg(t.minute(), 2, 10, QLatin1Char('0'));
}

namespace {
// Keeps the prefix as tall as its field, so it stays centred on the text.
class PrefixFollower : public QObject {
public:
    // Owned by the field, so it goes when the field does and needs no pointer kept.
    PrefixFollower(QLineEdit* edit, QLabel* label) : QObject(edit), label_(label) { edit->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) label_->setFixedHeight(static_cast<QWidget*>(watched)->height());
        // The event is only observed; true would stop the field from handling its own resize.
        return false;
    }

private:
    QLabel* label_;
};
}  // namespace

void addPrefix(QLineEdit* edit, const QString& prefix) {
    auto* label = app::ui::plainLabel(prefix, edit);
    label->setObjectName(edit->objectName() + QStringLiteral("Prefix"));
    // Clicks on the prefix must reach the field, or they would not place the cursor.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral("background:transparent;border:none;padding:0;"));
    label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    label->move(11, 0);  // where the field's border and padding end
    // A starting height, until the field's first resize event sets the real one.
    label->setFixedHeight(edit->sizeHint().height());
    new PrefixFollower(edit, label);
    const QMargins m = edit->textMargins();
    // Typed text starts after the prefix; the left margin is replaced, the other three stay as
    // they were.
    edit->setTextMargins(label->fontMetrics().horizontalAdvance(prefix), m.top(), m.right(), m.bottom());
}

}  // namespace bk::cash::ui
