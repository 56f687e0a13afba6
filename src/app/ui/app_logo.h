#pragma once

// The application's mark: a shop-front glyph on the theme's primary colour.

#include <QPixmap>

namespace bk::app::ui {

// A `size` square with corners of `radius` (size / 2 gives a circle).
QPixmap appLogoPixmap(int size, int radius, qreal devicePixelRatio = 2.0);

}  // namespace bk::app::ui
