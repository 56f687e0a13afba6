#include "sync/ui/terminal_notice.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

#include "sync/terminal.h"

namespace bk::sync::ui {

QMessageBox* showTerminalNotice(QWidget* window, const QString& notice) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Brenca Korvat"), notice, QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("terminalNotice"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

void showLaterTerminalNoticeOver(QWidget* window, bool startShowedOne) {
    QPointer<QWidget> over(window);
    // Found inside a sale's write, maybe on a worker: shown from the event
    // loop, over the window if it is still there.
    setTerminalNoticeShown(
        [over](const QString& notice) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [over, notice] { if (over) showTerminalNotice(over, notice); },
                Qt::QueuedConnection);
        },
        startShowedOne);
}

}  // namespace bk::sync::ui
