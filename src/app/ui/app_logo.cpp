/*
 * Paints the logo in one pass: a rounded square with a diagonal gradient, then the centred glyph.
 * Colours come from the theme applied at the time of the call, so a pixmap kept across a theme
 * change shows the old ones.
 */
#include "app/ui/app_logo.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/icons.h"
#include "app/ui/theme_style.h"

namespace bk::app::ui {

QPixmap appLogoPixmap(int size, int radius, qreal devicePixelRatio) {
    const ColorScheme& scheme = appliedTheme().scheme;
    // Allocated in device pixels but painted in logical ones: size 40 at ratio 2 gives 80 by 80.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    QLinearGradient fill(0, 0, size, size);
    fill.setColorAt(0, scheme.primary.lighter(115));
    fill.setColorAt(1, scheme.primary.darker(115));
    painter.fillPath(shape, fill);
    // Size 40 gives a glyph of 23, placed at 8.
    const int glyph = size * 58 / 100;
    const QPixmap mark = materialPixmap(QStringLiteral("storefront"), scheme.onPrimary, glyph, devicePixelRatio);
    painter.drawPixmap((size - glyph) / 2, (size - glyph) / 2, mark);
    return pixmap;
}

}  // namespace bk::app::ui
