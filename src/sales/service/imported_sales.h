#pragma once

// What the imports of web-store and Mercado Libre orders share: the amounts
// of their lines, and sync ids derived from the order's reference so that two
// terminals importing the same order store the same records (the sync then
// merges them) instead of two sales and a double stock drop.

#include <QJsonObject>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "data/product.h"
#include "data/sale.h"
#include "sales/sale_amounts.h"
#include "platform/core/errors.h"

namespace bk::sales {

inline const QString kWebStorePaymentMethod = QStringLiteral("Tienda web");
inline const QString kWebStoreShippingProvider = QStringLiteral("Tienda web");

// The sale creation refused by the permission set, told apart from other
// failures of an import.
class ImportPermissionError : public AppError {
public:
    using AppError::AppError;
};

// The numbers of an imported order that make sense, else an AppError that
// names the order by its reference: a quantity above 0, an amount not
// negative, both finite and within the bounds of the money and quantity readers.
double checkedOrderQuantity(double value, const QString& reference);
double checkedOrderAmount(double value, const QString& reference, const QString& field);

// The references of the orders that failed, for the import's message: up
// to five of them, then how many more.
QString failedReferencesText(const QStringList& references);

// A version-4 UUID text made of the first 16 bytes of SHA-256 of `seed`.
QString derivedSyncId(const QString& seed);
QString importedSaleSyncId(const QString& reference);
QString importedLineSyncId(const QString& reference, int index);
QString importedMovementSyncId(const QString& reference, const QString& productKey);

// One line of an imported order with its VAT split, added to the running
// sums (net and VAT when the rate and the subtotal are above 0, else the
// subtotal as exempt).
data::SaleItem importedSaleLine(std::optional<int64_t> productId, const QString& name, double unitPrice,
                                double quantity, double vatRate, SaleSums& sums, Instant now);

// The units an imported sale takes off one product, or off one of its
// variants (by identity, the SKU kept for the message).
struct ImportedUnits {
    int64_t productId = 0;
    std::optional<QString> variantId;
    std::optional<QString> variantSku;
    double quantity = 0;
};
// The stock an imported sale lowers, summed per product and variant, in the
// order they were first seen.
using ImportedStock = std::vector<ImportedUnits>;
void addImportedStock(ImportedStock& stock, int64_t productId, double quantity,
                      const data::ProductVariant* variant = nullptr);

// The variant an order line sells, matched by the SKU the line names: none
// for a product not sold by variants. A product sold by variants whose line
// names no SKU of it raises an AppError naming the order, which is then held
// (never stored against the product alone) for the shop to set it right.
const data::ProductVariant* importedLineVariant(const data::Product& product, const QString& sku,
                                                const QString& reference);
// Names the line's variant on the sale line.
void setImportedLineVariant(data::SaleItem& item, const data::ProductVariant* variant);

}  // namespace bk::sales
