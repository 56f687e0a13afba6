#pragma once

// The item lines of an expanded sale card, as the client's sales and the
// receipts show them: quantity and name on the left, cut to fit, and the
// line's amount on the right.

#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cmath>
#include <vector>

#include "data/sale.h"
#include "platform/core/numbers.h"

namespace bk::app::ui {

inline constexpr int kItemLineHeight = 22;

// Paints one line per item from `top` in the painter's font, measured by
// `metrics`, and gives the height below the last one. `quantity` writes an
// item's quantity.
template <class QuantityText>
int paintItemLines(QPainter* p, const QFontMetrics& metrics, const QRect& card, int top,
                   const std::vector<data::SaleItem>& items, QuantityText quantity) {
    for (const data::SaleItem& item : items) {
        const QRect r(card.left() + 16, top, card.width() - 32, kItemLineHeight);
        const QString price = formatMoney(std::fabs(item.subtotal.value_or(0)));
        p->drawText(r, Qt::AlignRight | Qt::AlignVCenter, price);
        const int w = std::max(10, r.width() - metrics.horizontalAdvance(price) - 12);
        p->drawText(QRect(r.left(), r.top(), w, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    metrics.elidedText(quantity(item.quantity) + QStringLiteral("x ") + item.productName.value_or(QString()),
                                       Qt::ElideRight, w));
        top += kItemLineHeight;
    }
    return top;
}

}  // namespace bk::app::ui
