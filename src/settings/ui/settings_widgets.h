#pragma once

// Building blocks of the settings sections: a Material switch and its row,
// headings, cards, choice fields and a wrapping layout.

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "data/business_profile.h"

class QComboBox;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::settings::ui {

using app::ui::Toggle;

// A row with an optional icon, a title, a subtitle and a Toggle at its end;
// a click anywhere on the row flips the switch.
class SwitchTile : public QFrame {
    Q_OBJECT
public:
    SwitchTile(const QString& title, const QString& subtitle, const QString& objectName,
               const QString& iconName = {}, QWidget* parent = nullptr);
    Toggle* toggle() const { return toggle_; }
    bool isOn() const;
    // Sets the state without emitting `changed`.
    void setOn(bool on);

signals:
    void changed(bool on);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    Toggle* toggle_;
};

// A label above a combo box with an optional help line below.
struct ChoiceField {
    QWidget* container = nullptr;
    QComboBox* combo = nullptr;
};
ChoiceField makeChoiceField(const QString& label, const QString& objectName, QWidget* parent,
                            const QString& helper = {});

QLabel* sectionHeading(const QString& text, QWidget* parent, const QString& color = {});
QLabel* mutedText(const QString& text, QWidget* parent);
QFrame* divider(QWidget* parent);
QFrame* card(QWidget* parent);
// Two widgets side by side (with stretches) or stacked.
QLayout* pairLayout(QWidget* a, QWidget* b, bool wide, int stretchA = 1, int stretchB = 1);
// A push button with a Material icon; variants as in the theme ("text", "outlined", "tonal").
QPushButton* iconButton(const QString& text, const QString& icon, const QString& objectName, QWidget* parent,
                        const QString& variant = {});
using app::ui::paintButton;
using app::ui::setOwnStyleSheet;

// A text in at most two lines, cut with an ellipsis; the whole text is its tooltip.
class TwoLineLabel : public QLabel {
public:
    explicit TwoLineLabel(QWidget* parent);
    void setFullText(const QString& text);
    QString fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void relayout();
    QString full_;
};

using app::ui::FlowLayout;

using app::ui::DialogParts;
using app::ui::dialogButton;
using app::ui::errorLine;
using app::ui::makeDialog;
using app::ui::setError;

// A scroll area that shows its parent's background.
void makeTransparent(QScrollArea* area);

// Colours shared by the sections.
QColor successGreen();
QColor warningOrange();
QColor dangerRed();

}  // namespace bk::settings::ui
