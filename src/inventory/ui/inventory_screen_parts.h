#pragma once

// What the inventory screen's files share: its red and the scope's products.

#include <QColor>

#include "inventory/product_repository.h"
#include "platform/state/providers.h"

namespace bk::inventory::ui::screen_parts {

inline const QColor kRed(0xe5, 0x39, 0x35);
inline ProductProviders& productProviders(state::AppScope& scope) { return scope.get<ProductProviders>(); }

}  // namespace bk::inventory::ui::screen_parts
