/*
 * Shows the two messages about a terminal's identity: a blocking question at the start, whose
 * answer is returned directly, and a warning that opens over the window without blocking. The last
 * function registers a handler that shows the warning later and carries it to the main thread,
 * since it may be found on a worker.
 */
#include "sync/ui/terminal_notice.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "sync/terminal.h"

namespace bk::sync::ui {

bool askReplacesAtStart(const StoredTerminal& terminal) {
    const QString counter = counterName(terminal.counterNumber);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Brenca Korvat"),
                    QStringLiteral("¿Esta computadora reemplaza a la %1?").arg(counter), QMessageBox::NoButton);
    box.setObjectName(QStringLiteral("bkStartTerminalQuestion"));
    box.setTextFormat(Qt::PlainText);
    // One arg() call fills both places, as it replaces every occurrence of the lowest numbered
    // marker.
    box.setInformativeText(
        QStringLiteral("La base de datos la usaba otra computadora del comercio, la %1.\n\nSi esta computadora toma "
                       "su lugar (por ejemplo, porque se cambió de computadora), sigue como la %1: con su turno "
                       "abierto y su numeración, que la nube del comercio confirma en la primera sincronización.\n\n"
                       "Si es otra caja del comercio, es una caja nueva y elegís su número antes de la primera venta.")
            .arg(counter));
    QPushButton* takes = box.addButton(QStringLiteral("Sí, la reemplaza"), QMessageBox::YesRole);
    takes->setObjectName(QStringLiteral("bkStartTerminalTakes"));
    QPushButton* own = box.addButton(QStringLiteral("No, es otra caja"), QMessageBox::NoRole);
    own->setObjectName(QStringLiteral("bkStartTerminalOwn"));
    // Closing it answers the safe way: another counter.
    box.setDefaultButton(own);
    box.setEscapeButton(own);
    box.exec();
    // Only an explicit click on the first button gives true; Enter on the default button, Escape
    // and closing the box all give false.
    return box.clickedButton() == takes;
}

QMessageBox* showTerminalNotice(QWidget* window, const QString& notice) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Brenca Korvat"), notice, QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("terminalNotice"));
    // Keeps Qt from guessing rich text, so angle brackets in the notice are shown as written.
    box->setTextFormat(Qt::PlainText);
    // The box deletes itself when closed, so the returned pointer is valid only until then.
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
            // The application object lives in the main thread, so the queued call runs there
            // whichever thread found the notice. The window is tested inside that call, just
            // before its use, because it may close while the call waits.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [over, notice] { if (over) showTerminalNotice(over, notice); },
                Qt::QueuedConnection);
        },
        startShowedOne);
}

}  // namespace bk::sync::ui
