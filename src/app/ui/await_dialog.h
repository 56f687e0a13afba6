#pragma once

#include <qcoro/qcorotask.h>

class QDialog;

namespace bk::app::ui {

// Opens the dialog (window-modal) unless it is already shown, and gives its
// result code once it has closed; QDialog::Rejected when it is destroyed
// without closing.
QCoro::Task<int> awaitDialog(QDialog* dialog);

}  // namespace bk::app::ui
