#include "app/ui/startup_error.h"

#include <QMessageBox>

namespace bk::app::ui {

QMessageBox* startupErrorBox(const QString& errorText) {
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Brenca Korvat"),
                                QStringLiteral("No se pudo abrir la base de datos.\n\n") + errorText,
                                QMessageBox::Ok);
    box->setObjectName(QStringLiteral("startupError"));
    // The error may quote a file name or a server's words.
    box->setTextFormat(Qt::PlainText);
    return box;
}

}  // namespace bk::app::ui
