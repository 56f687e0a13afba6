/*
 * Supplies the stock adjustment's quantity and reason, and finds the purchase orders and lines
 * that mention a product.
 */
#include "inventory/stock_adjustment.h"

#include <algorithm>
#include <cmath>

#include "inventory/stock_reasons.h"
#include "platform/core/numbers.h"

namespace bk::inventory {

double adjustmentQuantity(const QString& text) { return tryParseQuantity(text).value_or(0.0); }

QString reasonForKind(const QString& kind, const QString& reason) {
    // Any kind other than kAdjustEntry gets the exit reasons.
    const QStringList& list = kind == kAdjustEntry ? reasons::stockEntryReasons() : reasons::stockExitReasons();
    return list.contains(reason) ? reason : list.front();
}

std::vector<data::PurchaseOrder> productPurchaseHistory(store::Database& db, int64_t productId) {
    auto orders = data::purchaseOrders(db).query().sortBy(QStringLiteral("date"), store::SortOrder::desc).findAll();
    std::vector<data::PurchaseOrder> kept;
    // An order with several lines of the product is kept once, and the date order of the query
    // carries over.
    for (auto& o : orders)
        if (std::any_of(o.items.begin(), o.items.end(),
                        [&](const data::PurchaseItem& i) { return i.productId && *i.productId == productId; }))
            kept.push_back(std::move(o));
    return kept;
}

const data::PurchaseItem* purchaseLineFor(const data::PurchaseOrder& order, int64_t productId) {
    for (const auto& i : order.items)
        if (i.productId && *i.productId == productId) return &i;
    // The pointer leads into the caller's order, so it is valid only while that order and its
    // items stay unchanged.
    return order.items.empty() ? nullptr : &order.items.front();
}

}  // namespace bk::inventory
