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

// The stock an imported sale lowers: product id and summed quantity, in the
// order the products were first seen.
using ImportedStock = std::vector<std::pair<int64_t, double>>;
void addImportedStock(ImportedStock& stock, int64_t productId, double quantity);

}  // namespace bk::sales
