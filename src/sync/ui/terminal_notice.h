#pragma once

// What the start says when the preferences of this computer cannot be
// written: the terminal keeps its identity from the database, and the user
// learns what to fix.

#include <QString>

class QMessageBox;
class QWidget;

namespace bk::sync::ui {

// Opens the notice over `window` ("terminalNotice"); it closes itself.
QMessageBox* showTerminalNotice(QWidget* window, const QString& notice);

}  // namespace bk::sync::ui
