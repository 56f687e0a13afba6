#pragma once

// Awaiting dialogs and running outputs from buttons.

#include <qcoro/qcorotask.h>

#include "app/ui/await_dialog.h"
#include <vector>

class QDialog;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace bk::documents::ui {

using app::ui::awaitDialog;

// Starts `output` without waiting for it; an error it raises is shown in a red
// snack bar over the window of `anchor` (the main window once it is gone).
void runOutput(QWidget* anchor, QCoro::Task<void> output);

// The buttons in their order, right-aligned, a new line started when the
// next one would not fit `width`.
QVBoxLayout* wrappedButtons(const std::vector<QPushButton*>& buttons, int width);

}  // namespace bk::documents::ui
