#pragma once

// One purchase of goods from a supplier, written once at registration with
// its bought lines. Local only: it never travels to other terminals.

#include <optional>
#include <vector>

#include "data/query_steps.h"

namespace bk::data {

// One bought line; every property may be missing (a line read from a scanned
// invoice need not be linked to a product).
struct PurchaseItem {
    std::optional<double> costPrice;
    // Values below 1 count as "not linked" for the purchase registration.
    std::optional<int64_t> productId;
    std::optional<QString> productName;
    // Whole units, unlike a quote line.
    std::optional<int64_t> quantity;
    std::optional<double> subtotal;
    // The variant bought, for a product sold by variants: its stock is what
    // the line raises. The name is kept as it read at the purchase.
    std::optional<QString> variantName;
    std::optional<QString> variantSku;

    static const store::EmbeddedSchema<PurchaseItem>& schema();
};

struct PurchaseOrder {
    int64_t id = store::autoIncrementId;
    Instant date;  // every writer sets it
    // Set only for "Cuenta Corriente".
    std::optional<Instant> dueDate;
    std::optional<QString> invoiceNumber;
    std::vector<PurchaseItem> items;  // every writer sets it
    // "Contado", "Transferencia" or "Cuenta Corriente"; every writer sets it.
    QString paymentMethod;
    std::optional<QString> receiptAttachmentPath;
    int64_t supplierId = 0;  // every writer sets it
    QString supplierName;    // every writer sets it
    double total = 0;        // every writer sets it

    static const store::RecordSchema<PurchaseOrder>& schema();
};

inline store::Collection<PurchaseOrder> purchaseOrders(store::Database& db) { return db.collection<PurchaseOrder>(); }

// Earliest due date first; its users keep only orders that have one.
store::Query<PurchaseOrder> sortPurchaseOrdersByDueDate(store::Query<PurchaseOrder> q);

}  // namespace bk::data
