#pragma once

// The one frame of every dialog: 24 px margins, an optional Material icon and
// the title in bold 20 px, a body column, and a row of actions at the right
// where "Cancelar" is a text button and the main action is filled.

#include <QColor>
#include <qcoro/qcorotask.h>
#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace bk::app::ui {

// Colours of state that the screens share (Material red 700, green 800,
// orange 800).
QColor dangerColor();
QColor successColor();
QColor warningColor();

struct DialogParts {
    QDialog* dialog = nullptr;
    QLabel* icon = nullptr;  // null without an icon
    QLabel* title = nullptr;
    QHBoxLayout* header = nullptr;  // icon and title; room for a close button at the right
    QVBoxLayout* body = nullptr;
    QHBoxLayout* actions = nullptr;
};

// A window-modal dialog `responsiveDialogWidth(wantedWidth)` wide that
// deletes itself when closed. `iconColor` defaults to the danger red.
DialogParts makeDialog(QWidget* parent, const QString& objectName, const QString& title, int wantedWidth,
                       const QString& icon = {}, const QColor& iconColor = {});

// The same frame laid into a dialog of the caller (a QDialog subclass); sets
// its width but neither its modality nor its deletion.
DialogParts buildDialogFrame(QDialog* dialog, const QString& title, int wantedWidth, const QString& icon = {},
                             const QColor& iconColor = {});

// A button of the action row: the "text" variant, or filled in `fill`.
QPushButton* dialogButton(const DialogParts& parts, const QString& text, const QString& objectName,
                          const QColor& fill = {});
// The main action: filled in `fill` (the theme's primary colour when
// invalid), with an optional white Material icon.
QPushButton* primaryButton(const DialogParts& parts, const QString& text, const QString& objectName,
                           const QString& icon = {}, const QColor& fill = {});

// Makes `confirm` the window's default: Enter in any of its fields, or on
// any other of its buttons, confirms the window as it stands. No other
// button of the window takes Enter (a segment, a chip or "Cancelar" keeps
// Space and the mouse). Call once the button is in its dialog.
void confirmWithEnter(QPushButton* confirm);

// Puts a scroll area into the body and gives the column inside it; the dialog
// then grows with its content up to the height of the window it opens over,
// and scrolls beyond.
QVBoxLayout* scrollingBody(DialogParts& parts, const QString& objectName);
// Sizes a dialog with a scrolling body to its content, at most the height
// available over its parent window and the dialog's maximum height. Call
// after the content changed.
void fitDialogHeight(QDialog* dialog);

// A filled button of a fixed colour (white text by default).
void paintButton(QPushButton* button, const QColor& background, const QColor& text = Qt::white);
// The outlined red button of destructive-but-harmless actions ("Cancelar"
// on the sale screen): transparent, red text and border, pill corners.
void makeOutlinedDanger(QPushButton* button);

// A red centred line for a dialog's error text (hidden while empty).
QLabel* errorLine(QWidget* parent, const QString& objectName);
void setError(QLabel* line, const QString& text);

// Sets a style sheet that applies to `widget` alone: `rules` are declarations
// ("color: red;") or whole rules where "SELF" stands for the widget's
// selector ("SELF:hover { ... }"). A plain style sheet would cascade into
// every child, dialogs opened over the widget included. Gives the widget an
// object name when it has none.
void setOwnStyleSheet(QWidget* widget, const QString& rules);

// Asks before something is removed: `title`, `text` (label `<prefix>Text`),
// a text "Cancelar" (`<prefix>Cancel`) and a red `confirmText`
// (`<prefix>Confirm`). True only for the red button.
QCoro::Task<bool> confirmDanger(QWidget* parent, QString dialogName, QString prefix, QString title, QString text,
                                QString confirmText, int wantedWidth);

}  // namespace bk::app::ui
