#pragma once

// What the payment dialog's files share: the cash method and its plain,
// wrapping labels.

#include <QLabel>
#include <QString>

#include "app/ui/plain_text.h"
#include "sales/payment_means.h"

namespace bk::pos::ui::payment_parts {

inline const QString& kCash = sales::kCashMethod;

inline QLabel* text(const QString& t, const QString& name = {}) {
    auto* l = app::ui::plainLabel(t);
    l->setWordWrap(true);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

}  // namespace bk::pos::ui::payment_parts
