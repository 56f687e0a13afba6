/*
 * Builds the parts of a sale from an imported order: it checks the numbers, prices a line with its
 * VAT split, finds the variant sold, sums the units to take off stock and derives repeatable ids.
 * No state is kept here; the caller owns the running SaleSums and the ImportedStock list and
 * passes them in line after line. Order data that cannot be used raises an AppError instead of
 * being corrected.
 */
#include "sales/service/imported_sales.h"

#include <QCryptographicHash>

#include "platform/core/numbers.h"
#include "platform/core/money.h"

namespace bk::sales {

double checkedOrderQuantity(double value, const QString& reference) {
    // Written as !(value > 0) because a comparison with NaN is false: value <= 0 would not catch
    // it.
    if (!quantityInBounds(value) || !(value > 0))
        throw AppError(QStringLiteral("El pedido %1 trae una cantidad que no es válida.").arg(reference));
    return value;
}

double checkedOrderAmount(double value, const QString& reference, const QString& field) {
    // Zero passes, unlike in a quantity: a line or a charge may be free.
    if (!amountInBounds(value) || value < 0)
        throw AppError(QStringLiteral("El pedido %1 trae un importe que no es válido en \"%2\".").arg(reference, field));
    return value;
}

QString failedReferencesText(const QStringList& references) {
    constexpr qsizetype kShown = 5;
    QString text = references.mid(0, kShown).join(QStringLiteral(", "));
    // Seven references give the first five and " y 2 más"; exactly five add nothing, and an empty
    // list gives an empty text.
    if (references.size() > kShown) text += QStringLiteral(" y %1 más").arg(references.size() - kShown);
    return text;
}

QString derivedSyncId(const QString& seed) {
    QByteArray bytes = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256).left(16);
    // The high half of byte 6 becomes the UUID version: 0xab turns into 0x4b.
    bytes[6] = char((uchar(bytes[6]) & 0x0f) | 0x40);
    // The top two bits of byte 8 become 10, the UUID variant: 0x12 turns into 0x92.
    bytes[8] = char((uchar(bytes[8]) & 0x3f) | 0x80);
    const QByteArray hex = bytes.toHex();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) +
                               '-' + hex.mid(20, 12));
}

// The prefix keeps the kinds of record apart: "sale|A1" and "line|A1|0" hash to different ids.
// Changing a prefix or separator would stop new imports from matching records already stored.
QString importedSaleSyncId(const QString& reference) { return derivedSyncId(QStringLiteral("sale|") + reference); }

// The index is part of the id, so the order's lines must be numbered the same way at each import.
QString importedLineSyncId(const QString& reference, int index) {
    return derivedSyncId(QStringLiteral("line|") + reference + QLatin1Char('|') + QString::number(index));
}

QString importedMovementSyncId(const QString& reference, const QString& productKey) {
    return derivedSyncId(QStringLiteral("movement|") + reference + QLatin1Char('|') + productKey);
}

data::SaleItem importedSaleLine(std::optional<int64_t> productId, const QString& name, double unitPrice,
                                double quantity, double vatRate, SaleSums& sums, Instant now) {
    data::SaleItem line;
    line.productId = productId;
    line.productName = name;
    line.unitPrice = unitPrice;
    line.quantity = quantity;
    // Rounded before the split, so the line and the running sums start from the same amount.
    const double subtotal = roundMoney(unitPrice * quantity);
    // Each factor is within bounds; their product may not be.
    if (!amountInRange(subtotal))
        throw AppError(QStringLiteral("El pedido trae una línea de \"%1\" cuyo importe supera el máximo de "
                                      "$999.999.999,99.")
                           .arg(name));
    line.subtotal = subtotal;
    line.vatRate = vatRate;
    if (vatRate > 0 && subtotal > 0) {
        // The split divides the subtotal into base and VAT; line.subtotal itself does not change.
        const RateParts parts = splitAtRate(vatRate, Money::fromAmount(subtotal));
        line.netAmount = parts.base.amount();
        line.vatAmount = parts.vat.amount();
        sums.net += parts.base;
        sums.vat += parts.vat;
    } else {
        // The line shows neither net nor VAT here; its amount appears only in its subtotal and in
        // sums.exempt.
        line.netAmount = 0;
        line.vatAmount = 0;
        sums.exempt += Money::fromAmount(subtotal);
    }
    line.isBonus = false;
    line.isDeleted = false;
    line.returnedQuantity = 0;
    line.lastUpdated = now;
    return line;
}

void addImportedStock(ImportedStock& stock, int64_t productId, double quantity, const data::ProductVariant* variant) {
    // Without a variant the id is empty, and two empty ids compare equal: 2 units and then 3 of a
    // plain product make one entry of 5, apart from any entry for a variant.
    const std::optional<QString> id = variant ? std::optional(data::variantIdentity(*variant)) : std::nullopt;
    for (auto& entry : stock)
        if (entry.productId == productId && entry.variantId == id) {
            entry.quantity += quantity;
            return;
        }
    stock.push_back({productId, id, variant ? std::optional(variant->sku) : std::nullopt, quantity});
}

const data::ProductVariant* importedLineVariant(const data::Product& product, const QString& sku,
                                                const QString& reference) {
    // Null means only that the product is not sold by variants; a SKU without a match throws
    // below.
    if (!product.sellsByVariants()) return nullptr;
    const QString wanted = sku.trimmed();
    if (const data::ProductVariant* v = data::findVariant(product, std::nullopt, wanted)) return v;
    throw AppError(wanted.isEmpty()
                       ? QStringLiteral("El pedido %1 trae \"%2\" sin su variante: quedó en espera hasta que el "
                                        "pedido diga cuál es (SKU de la variante).")
                             .arg(reference, product.name)
                       : QStringLiteral("El pedido %1 trae \"%2\" con el SKU \"%3\", que no es de ninguna de sus "
                                        "variantes: quedó en espera hasta que corrijas ese SKU.")
                             .arg(reference, product.name, wanted));
}

// Accepts the null importedLineVariant may return and leaves the line untouched. The identity is
// the one addImportedStock groups by, so line and stock entry name the same variant.
void setImportedLineVariant(data::SaleItem& item, const data::ProductVariant* variant) {
    if (!variant) return;
    item.selectedVariantSku = variant->sku;
    item.selectedVariantName = variant->name;
    item.selectedVariantSyncId = data::variantIdentity(*variant);
}

}  // namespace bk::sales
