/*
 * Builds four tables of ten shades at program start and looks a shade up by its level, so that
 * shade400 reads index 4 of a table.
 */
#include "documents/ui/material_colors.h"

namespace bk::documents::ui {

namespace {
MaterialSwatch swatch(std::array<QRgb, 10> rgb) {
    MaterialSwatch s;
    // fromRgb ignores the alpha byte, so literals written without one still give opaque colours.
    for (size_t i = 0; i < rgb.size(); ++i) s.shades[i] = QColor::fromRgb(rgb[i]);
    return s;
}
}  // namespace

// These tables are filled by a function call at start-up, so a static object in another source
// file must not read them while it is being initialised.
const MaterialSwatch kMaterialGreen = swatch({0xE8F5E9, 0xC8E6C9, 0xA5D6A7, 0x81C784, 0x66BB6A, 0x4CAF50, 0x43A047,
                                              0x388E3C, 0x2E7D32, 0x1B5E20});
const MaterialSwatch kMaterialRed = swatch({0xFFEBEE, 0xFFCDD2, 0xEF9A9A, 0xE57373, 0xEF5350, 0xF44336, 0xE53935,
                                            0xD32F2F, 0xC62828, 0xB71C1C});
const MaterialSwatch kMaterialOrange = swatch({0xFFF3E0, 0xFFE0B2, 0xFFCC80, 0xFFB74D, 0xFFA726, 0xFF9800, 0xFB8C00,
                                               0xF57C00, 0xEF6C00, 0xE65100});
const MaterialSwatch kMaterialBlue = swatch({0xE3F2FD, 0xBBDEFB, 0x90CAF9, 0x64B5F6, 0x42A5F5, 0x2196F3, 0x1E88E5,
                                             0x1976D2, 0x1565C0, 0x0D47A1});

// 50 is the first shade; 100 to 900 follow in steps of 100.
QColor shade(const MaterialSwatch& swatch, int level) {
    if (level <= 50) return swatch.shades[0];
    // The division drops the remainder: 700 gives index 7, 250 gives 2, and a level above 900
    // stays at 9.
    return swatch.shades[std::min(9, level / 100)];
}

QColor shade400(const MaterialSwatch& swatch) { return shade(swatch, 400); }

}  // namespace bk::documents::ui
