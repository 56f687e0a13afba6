#pragma once

#include <QLabel>
#include <QString>

namespace bk::app::ui {

// A wrapping label that shows its text as typed: names and server messages
// never turn into markup.
QLabel* plainText(const QString& content, QWidget* parent, const QString& objectName = {});

}  // namespace bk::app::ui
