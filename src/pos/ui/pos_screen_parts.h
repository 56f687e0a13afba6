#pragma once

// What the sale screen's files share: the theme's colours, the check of a
// typed number and the cart tab's icon with its count of lines.

#include <QColor>
#include <QIcon>
#include <QString>

#include "app/theme.h"
#include "app/ui/theme_style.h"

class QWidget;

namespace bk::pos::ui::screen_parts {

inline const app::ColorScheme& scheme() { return app::ui::appliedTheme().scheme; }

// Text typed into a number field that makes no number, or a price below 0:
// said, and true; the dialog stays.
bool refuseIfNotANumber(QWidget* field, const QString& fieldName, bool money);

// The cart icon of the narrow layout's second tab, with the number of lines
// in a badge (none while the cart is empty).
QIcon cartTabIcon(int lines, const QColor& color);

}  // namespace bk::pos::ui::screen_parts
