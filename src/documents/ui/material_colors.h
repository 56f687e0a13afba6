#pragma once

// Material colour swatches and the shades the dialogs tint with.

#include <QColor>
#include <array>

namespace bk::documents::ui {

// Shades 50, 100, 200, ..., 900 of one Material colour.
struct MaterialSwatch {
    std::array<QColor, 10> shades;
};

extern const MaterialSwatch kMaterialGreen;
extern const MaterialSwatch kMaterialRed;
extern const MaterialSwatch kMaterialOrange;
extern const MaterialSwatch kMaterialBlue;

QColor shade(const MaterialSwatch& swatch, int level);
QColor shade400(const MaterialSwatch& swatch);

}  // namespace bk::documents::ui
