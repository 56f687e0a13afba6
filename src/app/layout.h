#pragma once

// Sizing of dialogs and panels from the window they open over. Sizes are
// logical pixels. The widget overloads live in app/ui/layout.h.

#include <QSize>

namespace bk::app {

// Dialog width for a window `windowWidth` wide: the wanted width, never
// narrower than 280 and never wider than the window less its margin (80 from
// 700 wide up, 32 below).
int dialogWidthFor(int windowWidth, int wanted);
int responsiveDialogWidth(QSize window, int wanted);

// `factor` of the window height, kept within 320..900.
int scaledPanelHeight(QSize window, double factor);

// A window narrower than 700 or lower than 550.
bool isCompactScreen(QSize window);

}  // namespace bk::app
