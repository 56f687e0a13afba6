#pragma once

// What the start (or the first sale that finds it) says when the
// preferences of this computer cannot be written: the terminal keeps its
// identity from the database, and the user learns what to fix.

#include <QString>

class QMessageBox;
class QWidget;

namespace bk::sync {
struct StoredTerminal;
}

namespace bk::sync::ui {

// At the start, before the window: the database names a terminal of another
// computer ("bkStartTerminalQuestion"); true when this computer takes its place.
bool askReplacesAtStart(const StoredTerminal& terminal);

// Opens the notice over `window` ("terminalNotice"); it closes itself.
QMessageBox* showTerminalNotice(QWidget* window, const QString& notice);
// From now on the first notice the run finds about this terminal (a sale
// whose number the preferences could not keep) opens over `window`, unless
// the start already showed one.
void showLaterTerminalNoticeOver(QWidget* window, bool startShowedOne);

}  // namespace bk::sync::ui
