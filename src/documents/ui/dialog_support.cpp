/*
 * Runs output coroutines started from button clicks and lays buttons out in lines. runOutput
 * passes its task to reportErrors, which awaits it and turns a thrown std::exception into an error
 * snack bar.
 */
#include "documents/ui/dialog_support.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <memory>
#include <qcoro/qcorofuture.h>

#include "app/ui/snack_bar.h"
#include "platform/core/errors.h"

namespace bk::documents::ui {

namespace {
// The guarded pointer reads as null once the anchor is destroyed, which may happen while the
// output still runs.
QCoro::Task<void> reportErrors(QPointer<QWidget> anchor, QCoro::Task<void> output) {
    try {
        co_await std::move(output);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(anchor.data(), errorText(e), app::ui::SnackKind::error);
    }
}
}  // namespace

void runOutput(QWidget* anchor, QCoro::Task<void> output) {
    // The task runs on by itself; dropping its handle does not stop it.
    auto running = reportErrors(QPointer<QWidget>(anchor), std::move(output));
    Q_UNUSED(running);
}

QVBoxLayout* wrappedButtons(const std::vector<QPushButton*>& buttons, int width) {
    auto* lines = new QVBoxLayout;
    lines->setSpacing(8);
    QHBoxLayout* line = nullptr;
    int used = 0;
    for (QPushButton* button : buttons) {
        // The style sheet's font and padding count in the size hint only after polishing.
        button->ensurePolished();
        const int w = button->sizeHint().width() + 8;
        // With width 300 and buttons taking 120 each, two fill 240 and the third, reaching 360,
        // starts a new line.
        if (!line || used + w > width) {
            if (line) lines->addLayout(line);
            line = new QHBoxLayout;
            line->setSpacing(8);
            line->addStretch(1);
            used = 0;
        }
        line->addWidget(button);
        used += w;
    }
    if (line) lines->addLayout(line);
    return lines;
}

}  // namespace bk::documents::ui
