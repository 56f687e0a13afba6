#pragma once

#include <QString>

class QMessageBox;

namespace bk::app::ui {

// The box shown when the program cannot start (its database will not open).
QMessageBox* startupErrorBox(const QString& errorText);

}  // namespace bk::app::ui
