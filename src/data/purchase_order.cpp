/*
 * Describes how a purchase and its lines are stored and offers one ordering by due date. The lines
 * are embedded in the order's items property, so they are read and written with the order and have
 * no collection of their own.
 */
#include "data/purchase_order.h"

namespace bk::data {

using namespace store;

// variantName and variantSku were added together after the other properties, so lines stored
// earlier have neither.
const EmbeddedSchema<PurchaseItem>& PurchaseItem::schema() {
    static const EmbeddedSchema<PurchaseItem> s("PurchaseItem", 5460643161202212317LL, {
        prop("costPrice", &PurchaseItem::costPrice),
        prop("productId", &PurchaseItem::productId),
        prop("productName", &PurchaseItem::productName),
        prop("quantity", &PurchaseItem::quantity),
        prop("subtotal", &PurchaseItem::subtotal),
        addedLater(1, prop("variantName", &PurchaseItem::variantName)),
        addedLater(1, prop("variantSku", &PurchaseItem::variantSku)),
    });
    return s;
}

const RecordSchema<PurchaseOrder>& PurchaseOrder::schema() {
    static const RecordSchema<PurchaseOrder> s("PurchaseOrder", 555555671752890081LL, {
        prop("date", &PurchaseOrder::date, Queried),
        prop("dueDate", &PurchaseOrder::dueDate, Queried),
        prop("invoiceNumber", &PurchaseOrder::invoiceNumber),
        prop("items", &PurchaseOrder::items),
        prop("paymentMethod", &PurchaseOrder::paymentMethod),
        prop("receiptAttachmentPath", &PurchaseOrder::receiptAttachmentPath),
        prop("supplierId", &PurchaseOrder::supplierId),
        prop("supplierName", &PurchaseOrder::supplierName),
        prop("total", &PurchaseOrder::total),
    });
    return s;
}

// Only orders the query and filters nothing: purchases without a due date stay in unless the
// caller removes them.
Query<PurchaseOrder> sortPurchaseOrdersByDueDate(Query<PurchaseOrder> q) {
    return q.sortBy(QStringLiteral("dueDate"), SortOrder::asc);
}

}  // namespace bk::data
