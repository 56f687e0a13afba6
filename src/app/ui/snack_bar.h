#pragma once

// Short messages floating at the bottom of the application window. A new
// message replaces the one on screen; each closes by itself.

#include <QColor>
#include <QString>

class QWidget;

namespace bk::app::ui {

enum class SnackKind { info, success, error, warning };

inline constexpr int kSnackBarDefaultMs = 4000;

// Shows `text` (a leading "Exception: " removed) over the main window that
// holds `anyWidgetInWindow`: a widget inside a dialog shows it on the
// dialog's parent window, so the message outlives the dialog.
void showSnackBar(QWidget* anyWidgetInWindow, const QString& text, SnackKind kind = SnackKind::info,
                  int durationMs = kSnackBarDefaultMs);
// The same with a background colour of the caller's choice (white text).
void showSnackBar(QWidget* anyWidgetInWindow, const QString& text, const QColor& background,
                  int durationMs = kSnackBarDefaultMs);

// The background colour of a kind (info follows the applied theme).
QColor snackBarColor(SnackKind kind);

// The message on screen in the window that holds `anyWidgetInWindow`, or null.
QWidget* currentSnackBar(QWidget* anyWidgetInWindow);

}  // namespace bk::app::ui
