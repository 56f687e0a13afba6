/*
 * Turns the closing of a dialog into something a coroutine can await. Two signal handlers share a
 * promise and a result code, and whichever runs first ends the wait.
 */
#include "app/ui/await_dialog.h"

#include <QDialog>
#include <QFuture>
#include <QPromise>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace bk::app::ui {

QCoro::Task<int> awaitDialog(QDialog* dialog) {
    auto promise = std::make_shared<QPromise<void>>();
    auto result = std::make_shared<int>(QDialog::Rejected);
    QFuture<void> closed = promise->future();
    promise->start();
    QObject::connect(dialog, &QDialog::finished, dialog, [promise, result](int code) {
        // A dialog shown again can finish again; the first result stands, and the promise is not
        // finished twice.
        if (promise->future().isFinished()) return;
        *result = code;
        promise->finish();
    });
    QObject::connect(dialog, &QObject::destroyed, [promise] {
        if (!promise->future().isFinished()) promise->finish();
    });
    // Shown here so that no caller can await a dialog nobody sees.
    if (!dialog->isVisible()) dialog->open();
    co_await closed;
    co_return *result;
}

}  // namespace bk::app::ui
