#pragma once

// The layout helpers measured on the window that holds `widget` (the primary
// screen's available area when there is no widget).

#include "app/layout.h"

class QWidget;

namespace bk::app {

QSize windowSizeOf(const QWidget* widget);

int responsiveDialogWidth(const QWidget* widget, int wanted);
int scaledPanelHeight(const QWidget* widget, double factor);
bool isCompactScreen(const QWidget* widget);

}  // namespace bk::app
