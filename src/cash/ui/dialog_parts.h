#pragma once

// The frame the cash register's dialogs share: sized from the window, a
// title with its icon, right-aligned actions, and awaiting the answer.

#include <QColor>
#include <QString>
#include <qcoro/qcorotask.h>
#include <vector>

class QDialog;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace bk::cash::ui {

// A window-modal dialog over `parent`, `wanted` wide as the window allows,
// deleted once closed.
QDialog* newCashDialog(QWidget* parent, const QString& objectName, int wanted);
// The dialog's main column.
QVBoxLayout* dialogColumn(QDialog* dialog);
// An icon and a bold title; `title` receives the text label when given.
QHBoxLayout* dialogTitle(const QString& icon, const QColor& colour, const QString& text, QLabel** title = nullptr);
QHBoxLayout* dialogActions(const std::vector<QPushButton*>& buttons);

// The rows one under the other with thin dividers, in a scroll area without a
// frame or a sideways scroll bar; its height is left to the caller.
QScrollArea* dividedRows(const QString& objectName, const std::vector<QWidget*>& rows);

}  // namespace bk::cash::ui
