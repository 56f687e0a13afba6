#pragma once

// Pieces the follow-ups tabs share beyond the cards of tracking_parts.h:
// fields with their check line, scrolling lists, chip rows, the add button,
// the spinner, write errors, typed payments and the balance cards.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/form_field.h"
#include "clients/ui/tracking_parts.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace bk::clients::ui::parts {

// A labelled field with its red check line below.
struct CheckedField {
    app::ui::FormField field;
    QLabel* error = nullptr;
};

CheckedField addField(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& name,
                      const QString& initial = {});
// Shows `message` under the field; true when there is none.
bool check(const CheckedField& f, const QString& message);
QScrollArea* scrolling(QWidget* inner);
QWidget* chipRow(const std::vector<QPushButton*>& chips);
QPushButton* fabButton(QWidget* parent, const QString& label, const QString& icon, const QString& name);
// A list inside a scroll area: the column the cards go into.
QVBoxLayout* scrollingList(QVBoxLayout* column, const QString& name);
QWidget* spinner();
// A spinner while `value` loads, its error when it failed: true when one
// was shown and the tab has nothing more to build.
template <class Value>
bool showsLoadState(QVBoxLayout* column, const Value& value) {
    if (value.isLoading()) {
        column->addWidget(spinner(), 1, Qt::AlignCenter);
        return true;
    }
    if (value.hasError()) {
        column->addWidget(errorText(value.error), 1);
        return true;
    }
    return false;
}
// Shows a failed write on the window and keeps its dialog open.
void showWriteError(QWidget* over, const std::exception& e);
// The typed payment on a balance, or none after saying why.
std::optional<double> payableAmount(QWidget* over, const QString& field, const QString& text, double balance);
QString initialOf(const QString& name, const QString& fallback);
// The dialog that settles a balance, a supplier's or a client's: its figure,
// the amount (the whole balance to start with) and a note. Its widgets are
// named `name` + "Dialog", "Balance", "Amount", "Note", "Cancel", "Save".
struct BalancePayment {
    QString name;
    QString title;
    QString balanceCaption;  // before the balance: "Saldo a Pagar: "
    QColor balanceTone;
    QString amountLabel;
    QString noteLabel;
    QString saveLabel;
    QColor saveTone;
    double balance = 0;
    // Asked again on the click: the user may have lost the right meanwhile.
    std::function<bool()> allowed;
    // Writes the payment; what it raises is shown and keeps the dialog open.
    std::function<void(double amount, std::optional<QString> note)> record;
    // After the dialog closed on a stored payment, while its parent lives.
    std::function<void(double amount)> done;
};
void openBalancePayment(QWidget* parent, BalancePayment payment);

// A counterparty card: badge, name and detail lines, the balance and buttons.
QFrame* balanceCard(const QString& objectName, const QString& letter, const QColor& tone, const QString& name,
                    const QStringList& lines, const QString& caption, double balance,
                    const std::vector<QPushButton*>& buttons, bool isWide);

}  // namespace bk::clients::ui::parts
