#pragma once

// The rules behind the stock adjustment dialog and the product's purchase
// history, apart from the widgets.

#include <QString>
#include <vector>

#include "data/purchase_order.h"

namespace bk::inventory {

inline const QString kAdjustExit = QStringLiteral("Baja");
inline const QString kAdjustEntry = QStringLiteral("Alta");

// The typed quantity, read with the quantity reader; text that is not a
// quantity reads as 0.
double adjustmentQuantity(const QString& text);

// The reason kept when the kind changes: the same one when the kind offers
// it, else the kind's first.
QString reasonForKind(const QString& kind, const QString& reason);

// The purchase orders with a line of the product, newest first.
std::vector<data::PurchaseOrder> productPurchaseHistory(store::Database& db, int64_t productId);

// The line an order shows for the product: its first line of the product,
// else its first line; null for an order without lines.
const data::PurchaseItem* purchaseLineFor(const data::PurchaseOrder& order, int64_t productId);

}  // namespace bk::inventory
