#pragma once

// The round "G" badge of the Google buttons (log-in form, setup wizard).

#include <QIcon>
#include <QString>

class QPushButton;
class QWidget;

namespace bk::app::ui {

// A white disc with a thin grey ring and a bold blue "G", `size` wide.
QIcon googleBadgeIcon(int size = 20);

// A button with the badge in front of `text` (outlined).
QPushButton* makeGoogleButton(const QString& text, const QString& objectName, QWidget* parent);

}  // namespace bk::app::ui
