#include "sync/ui/terminal_notice.h"

#include <QMessageBox>

namespace bk::sync::ui {

QMessageBox* showTerminalNotice(QWidget* window, const QString& notice) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Brenca Korvat"), notice, QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("terminalNotice"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

}  // namespace bk::sync::ui
