#pragma once

#include <qcoro/qcorotask.h>

class QDialog;

namespace bk::app::ui {

// The dialog's result code once it has closed; QDialog::Rejected when it is
// destroyed without closing.
QCoro::Task<int> awaitDialog(QDialog* dialog);

}  // namespace bk::app::ui
