#pragma once

// What the statistics screen's files share: its colours and the tint that
// reads on a dark page too.

#include <QColor>

#include "app/ui/theme_style.h"

namespace bk::reports::ui::statistics_parts {

inline const QColor kBlue(0x1E, 0x88, 0xE5);
inline const QColor kOrange(0xFB, 0x8C, 0x00);
inline const QColor kRed(0xE5, 0x39, 0x35);
inline const QColor kGreen(0x43, 0xA0, 0x47);

// Tints that read on a dark page too.
inline QColor ink(const QColor& color) { return app::ui::appliedTheme().isDark() ? color.lighter(150) : color; }

}  // namespace bk::reports::ui::statistics_parts
