#pragma once

// Turns an AppTheme into the look of the widgets: a QPalette and a generated
// style sheet on the Fusion style, with Roboto text. Applied to the whole
// application, so every open window follows a theme change at once.
//
// Widgets opt into the themed parts with dynamic properties set before they
// are shown:
//   bkRole  = "titleBar" (QFrame: the bar at the top of a screen; its QLabels
//             and QToolButtons take the bar's colours), "title" (QLabel: the
//             title in a title bar), "card" (QFrame), "page" (QFrame: page
//             background), "heading" (QLabel: a section heading), "muted"
//             (QLabel: secondary grey text)
//   bkVariant (QPushButton) = "text", "outlined" or "tonal"; without it a
//             push button is filled with the primary colour.

#include <QFont>
#include <QPalette>
#include <QString>

#include "app/theme.h"

namespace bk::app::ui {

inline constexpr const char* kRoleProperty = "bkRole";
inline constexpr const char* kVariantProperty = "bkVariant";

// The text font family: Roboto, or the system font when it is not installed.
QString appFontFamily();
// The application's body font (14 px).
QFont appFont();

QPalette paletteFor(const AppTheme& theme);
QString styleSheetFor(const AppTheme& theme);

// Sets style, palette, style sheet and font on the QApplication. With
// `fadeMs` above 0 every visible window cross-fades from its old look.
void applyAppTheme(const AppTheme& theme, int fadeMs = 0);

// The theme last applied (the default theme before any).
const AppTheme& appliedTheme();

}  // namespace bk::app::ui
