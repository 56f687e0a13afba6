#pragma once

// Screens are measured in the program's own look (Fusion, its palette and its
// style sheet): polishing and painting a screen cost what they cost in the
// shop only with it.

#include "app/theme.h"
#include "app/ui/theme_style.h"

namespace bk::bench {

inline void useProgramLook() {
    app::ui::applyAppTheme(app::buildAppTheme(QString::fromLatin1(app::kDefaultThemeName)));
}

}  // namespace bk::bench
