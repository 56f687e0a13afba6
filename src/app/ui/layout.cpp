/*
 * Lets the size-based layout helpers be called with a widget, by passing windowSizeOf() to the
 * overload that takes a size.
 */
#include "app/ui/layout.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace bk::app {

QSize windowSizeOf(const QWidget* widget) {
    // window() climbs to the top-level ancestor, so a nested widget is measured by its whole
    // window.
    if (widget) return widget->window()->size();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableSize();
    // With no screen either, the size is invalid (-1 x -1).
    return {};
}

int responsiveDialogWidth(const QWidget* widget, int wanted) {
    return responsiveDialogWidth(windowSizeOf(widget), wanted);
}

int scaledPanelHeight(const QWidget* widget, double factor) { return scaledPanelHeight(windowSizeOf(widget), factor); }

bool isCompactScreen(const QWidget* widget) { return isCompactScreen(windowSizeOf(widget)); }

}  // namespace bk::app
