/*
 * Derives dialog widths and panel heights from the window size and tells whether a window counts
 * as compact.
 */
#include "app/layout.h"

#include <algorithm>
#include <cmath>

namespace bk::app {

namespace {
constexpr int kMinDialogWidth = 280;
constexpr int kMinPanelHeight = 320;
constexpr int kMaxPanelHeight = 900;
}  // namespace

int dialogWidthFor(int windowWidth, int wanted) {
    const int margin = windowWidth >= 700 ? 80 : 32;
    // Raised to the minimum so that the clamp's upper bound never falls below its lower one: a 300
    // wide window leaves 268, which becomes 280.
    const int available = std::max(windowWidth - margin, kMinDialogWidth);
    return std::clamp(wanted, kMinDialogWidth, available);
}

int responsiveDialogWidth(QSize window, int wanted) { return dialogWidthFor(window.width(), wanted); }

int scaledPanelHeight(QSize window, double factor) {
    const double height = std::clamp(window.height() * factor, double(kMinPanelHeight), double(kMaxPanelHeight));
    return int(std::lround(height));
}

bool isCompactScreen(QSize window) { return window.width() < 700 || window.height() < 550; }

}  // namespace bk::app
