#pragma once

// The notice shown when the user tries an action the permission set refuses.

#include <QString>

class QDialog;
class QWidget;

namespace bk::app::ui {

inline constexpr const char* kPermissionDeniedTitle = "Permiso requerido";

// Opens the window-modal notice over `parent`: a red lock and "Permiso
// requerido", `bodyText`, and "Entendido", which closes it. Returns at once;
// the dialog deletes itself when closed.
QDialog* showPermissionDenied(QWidget* parent, const QString& bodyText);

}  // namespace bk::app::ui
