#pragma once

// Material icons drawn from the MaterialIcons font of the system
// (fonts-material-design-icons-iconfont).

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace bk::app::ui {

// The font family of the icon font, or empty when the font is missing.
QString materialIconFamily();

// Codepoint of an icon by its Material name ("lock", "check_circle"); 0 when unknown.
char32_t materialCodepoint(const QString& name);

// The glyph drawn in `color` on a transparent square `size` logical pixels wide.
// An unknown name or a missing font gives an empty pixmap or icon.
QPixmap materialPixmap(char32_t codepoint, const QColor& color, int size, qreal devicePixelRatio = 0);
QPixmap materialPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 0);
QIcon materialIcon(char32_t codepoint, const QColor& color, int size = 24);
QIcon materialIcon(const QString& name, const QColor& color, int size = 24);

}  // namespace bk::app::ui

namespace bk::app::ui {

// A PNG file of the glyph (drawn at twice `size` for sharpness), for style
// sheets that need an image url. Files live in a folder removed at exit;
// empty when the font is missing.
QString materialIconFile(const QString& name, const QColor& color, int size);

}  // namespace bk::app::ui
