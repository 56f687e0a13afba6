#pragma once

// Text that users and remote parties wrote (names, descriptions, server
// messages) is shown as typed, never as markup: a name holding "<img src=...>"
// must not make a label read a file, nor "<b>" restyle a dialog. Qt takes a
// label in its automatic format and any tooltip that looks like markup as
// rich text, so the shared pieces here are plain by default and rich text is
// an explicit choice for the program's own fixed texts.

#include <QLabel>
#include <QString>

class QWidget;

namespace bk::app::ui {

// A wrapping label that shows its text as typed: names and server messages
// never turn into markup.
QLabel* plainText(const QString& content, QWidget* parent, const QString& objectName = {});
// The same without wrapping.
QLabel* plainLabel(const QString& content = {}, QWidget* parent = nullptr, const QString& objectName = {});

// A tooltip text that shows as typed: a text Qt would take as markup is
// escaped into a paragraph; any other comes back unchanged.
QString plainToolTip(const QString& text);
void setPlainToolTip(QWidget* widget, const QString& text);
// True when Qt would show `tip` as typed (no markup, or written by plainToolTip).
bool isPlainToolTip(const QString& tip);

// The program's own rich text (fixed texts with markup, data escaped into
// them): the label keeps Qt::RichText and the guard below leaves it alone.
void allowRichText(QLabel* label);
// The same for a widget whose tooltip is the program's own markup.
void allowRichToolTip(QWidget* widget);

// Installed once on the application by the theme: a label still in Qt's
// automatic format becomes plain text when it is first polished, and a
// tooltip (a widget's, an item's, a tab's) that Qt would take as markup shows
// as typed. A new screen is safe without thinking of it; the pieces above
// stay plain without the guard too.
void installPlainTextGuard();

}  // namespace bk::app::ui
