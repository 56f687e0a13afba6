#pragma once

// Text fields of the form screens: a label above the line edit, an optional
// helper line below, Material icons inside the field and an eye button for
// hidden texts. Icons are drawn in the applied theme's colours;
// refreshThemedIcons() redraws them after a theme change.

#include <QString>
#include <functional>

class QAction;
class QFrame;
class QScrollArea;
class QObject;
class QLabel;
class QLineEdit;
class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::app::ui {

struct FormField {
    QWidget* container = nullptr;  // label, edit and helper, to place in a layout
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    QLabel* helper = nullptr;  // null unless a helper text was given
};

FormField makeFormField(const QString& label, const QString& editObjectName, QWidget* parent,
                        const QString& helperText = {});

// A decorative icon at the start of the field.
void addLeadingIcon(QLineEdit* edit, const QString& iconName);

// A card centred on a transparent surface inside `scroll` (the log-in form and
// the setup wizard): object names <prefix>Surface and <prefix>Card.
QFrame* addCentredCard(QScrollArea* scroll, const QString& prefix, int maxWidth);

// Hides the text (echo mode Password) and adds the eye button that shows and
// hides it again. The action is named `objectName` for tests.
QAction* addVisibilityToggle(QLineEdit* edit, const QString& objectName);

// Whether the field hides its text.
bool isTextHidden(const QLineEdit* edit);

// A Material icon on a QAction, a button or a label (as its pixmap), drawn in
// a colour role of the applied theme: "onPrimary" (filled buttons),
// "onSurfaceVariant", "primary", "error" or "titleBarIcon".
void setThemedIcon(QObject* target, const QString& iconName, const QString& colorRole, int size = 18);

// Redraws every themed icon below `root` (fields included) in the applied
// theme's colours.
void refreshThemedIcons(QWidget* root);

// Runs `refresh` after each theme change of the scope, once the new theme is
// applied, for as long as `owner` lives.
void followTheme(state::AppScope& scope, QWidget* owner, std::function<void()> refresh);

}  // namespace bk::app::ui
