#pragma once

// Pieces the follow-ups tabs share beyond the cards of tracking_parts.h:
// fields with their check line, scrolling lists, chip rows, the add button,
// the spinner, write errors, typed payments and the balance cards.

#include <QColor>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <vector>

#include "app/ui/form_field.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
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
// Shows a failed write on the window and keeps its dialog open.
void showWriteError(QWidget* over, const std::exception& e);
// The typed payment on a balance, or none after saying why.
std::optional<double> payableAmount(QWidget* over, const QString& field, const QString& text, double balance);
QString initialOf(const QString& name, const QString& fallback);
// A counterparty card: badge, name and detail lines, the balance and buttons.
QFrame* balanceCard(const QString& objectName, const QString& letter, const QColor& tone, const QString& name,
                    const QStringList& lines, const QString& caption, double balance,
                    const std::vector<QPushButton*>& buttons, bool isWide);

}  // namespace bk::clients::ui::parts
