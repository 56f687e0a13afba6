#pragma once

// "Olvidé mis accesos (Reiniciar y Asistente Inicial)": the "Restablecer
// Sistema" dialog asks for the credentials of an administrator; only
// "Restablecer" goes on to the erase of the whole database, after which the
// start gate opens the setup wizard.

#include <qcoro/qcorotask.h>

class QDialog;
class QString;
class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::app::ui {

// Opens the dialog window-modal over `screen` and returns it (it deletes
// itself when closed, taking the typed credentials with it).
QDialog* resetFromLogin(QWidget* screen, state::AppScope& scope);

// The erase behind "Restablecer" with the typed credentials, and its notice.
QCoro::Task<void> runResetFromLogin(QWidget* screen, state::AppScope& scope, QString email, QString password);

}  // namespace bk::app::ui
