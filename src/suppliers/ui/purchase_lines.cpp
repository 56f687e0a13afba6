/*
 * Holds the arithmetic and merging rules of a purchase being put together. Rows read from an
 * invoice go through handOverLines, which either stops at the first unacceptable row with a
 * message or yields a complete result; PurchaseDraft::merge then folds that result into the lines
 * already entered. Products picked by hand enter the same lines through addProduct. New products
 * travel beside the lines and are tied to them by name alone, so pendingNewProducts must be asked
 * which of them still count. The remaining functions derive titles, cost changes and prices from
 * single values.
 */
#include "suppliers/ui/purchase_lines.h"

#include <algorithm>
#include <cmath>

#include "platform/core/numbers.h"

namespace bk::suppliers::ui {

// Qt file dialogs expect the patterns inside the parentheses to be separated by spaces.
QString invoiceFileFilter() {
    QStringList globs;
    for (const auto& e : kInvoiceFileExtensions) globs << QStringLiteral("*.") + e;
    return QStringLiteral("Facturas (%1)").arg(globs.join(QLatin1Char(' ')));
}

// Sums the stored subtotals rather than quantity × cost, so an amount read from an invoice counts
// as it was read. A line without a subtotal adds 0.
double PurchaseDraft::total() const {
    double sum = 0;
    for (const auto& l : lines) sum += l.subtotal.value_or(0);
    return sum;
}

// The same product and variant share one line; two absent SKUs compare equal, so products without
// variants also group. A repeat keeps the cost already on the line, not the catalogue's: 2 units
// at 150 become 3 with subtotal 450, replacing any subtotal the line had.
void PurchaseDraft::addProduct(const data::Product& product, const std::optional<data::ProductVariant>& variant) {
    const std::optional<QString> sku = variant ? std::optional<QString>(variant->sku) : std::nullopt;
    for (auto& l : lines) {
        if (l.productId && *l.productId == product.id && l.variantSku == sku) {
            l.quantity = l.quantity.value_or(0) + 1;
            l.subtotal = double(*l.quantity) * l.costPrice.value_or(0);
            return;
        }
    }
    data::PurchaseItem item;
    item.productId = product.id;
    item.productName = product.name;
    item.costPrice = product.costPrice.value_or(0);
    item.quantity = 1;
    item.subtotal = *item.costPrice;
    if (variant) {
        item.variantSku = variant->sku;
        item.variantName = variant->name;
    }
    lines.push_back(item);
}

// An index past the end is ignored. Entries in newProducts stay behind; pendingNewProducts filters
// them out.
void PurchaseDraft::removeLine(size_t index) {
    if (index < lines.size()) lines.erase(lines.begin() + std::ptrdiff_t(index));
}

// A blank invoice number leaves the one already in the draft, while the attachment path is always
// replaced. Returns the number of read items, whether they updated a line or were appended.
int PurchaseDraft::merge(const ScannedInvoiceResult& result) {
    if (result.invoiceNumber && !result.invoiceNumber->trimmed().isEmpty()) invoiceNumber = *result.invoiceNumber;
    attachmentPath = result.filePath;
    // A read line takes the place of a line that was on the page before this
    // reading, each such line once; it never lands on a line this reading
    // added, so two read lines of one product both count.
    const size_t before = lines.size();
    std::vector<bool> taken(before, false);
    int landed = 0;
    for (const auto& item : result.items) {
        std::optional<size_t> match;
        for (size_t i = 0; i < before && !match; ++i) {
            const auto& l = lines[i];
            // The id match requires a positive id and the same variant; the name match covers
            // items that have no product id yet.
            const bool byId = item.productId && *item.productId > 0 && l.productId == item.productId &&
                              l.variantSku == item.variantSku;
            const bool byName = item.productName && l.productName == item.productName;
            if (!taken[i] && (byId || byName)) match = i;
        }
        if (match) {
            taken[*match] = true;
            // Only the amounts are replaced; the line keeps its own product, name and variant. The
            // reference is taken anew for each item because push_back below may move the vector's
            // storage.
            auto& l = lines[*match];
            l.quantity = item.quantity;
            l.costPrice = item.costPrice;
            l.subtotal = item.subtotal;
        } else {
            lines.push_back(item);
        }
        ++landed;
    }
    // A later reading overwrites the price of the same product id and leaves the others alone.
    for (const auto& [id, price] : result.priceOverrides) priceOverrides[id] = price;
    for (const auto& p : result.newProducts) {
        auto same = std::find_if(newProducts.begin(), newProducts.end(),
                                 [&](const data::Product& q) { return q.name == p.name; });
        if (same != newProducts.end())
            *same = p;
        else
            newProducts.push_back(p);
    }
    return landed;
}

// A new product is pending only while a line without a positive product id carries its exact name.
// Renaming either side alone would break that link.
std::vector<data::Product> PurchaseDraft::pendingNewProducts() const {
    std::vector<data::Product> out;
    for (const auto& p : newProducts) {
        const bool onPage = std::any_of(lines.begin(), lines.end(), [&](const data::PurchaseItem& l) {
            return (!l.productId || *l.productId <= 0) && l.productName == p.name;
        });
        if (onPage) out.push_back(p);
    }
    return out;
}

QString lineTitle(const data::PurchaseItem& line) {
    const QString name = line.productName.value_or(QString());
    // A variant without a name shows its SKU in the parentheses instead.
    if (!line.variantSku) return name;
    return name + QStringLiteral(" (") + line.variantName.value_or(*line.variantSku) + QLatin1Char(')');
}

// Accepts both separators. With neither present, cut is -1 and the whole text is returned.
QString fileNameOf(const QString& path) {
    const auto cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// From 100 to 125 gives 25, from 100 to 80 gives -20. Equal costs, or either one not above zero,
// give nothing; the negated comparisons reject NaN as well.
std::optional<double> costChangePercent(double previousCost, double typedCost) {
    if (!(previousCost > 0) || !(typedCost > 0) || typedCost == previousCost) return std::nullopt;
    return (typedCost - previousCost) / previousCost * 100;
}

std::optional<CostVariation> costVariation(double previousCost, double typedCost) {
    const auto percent = costChangePercent(previousCost, typedCost);
    if (!percent) return std::nullopt;
    const double change = *percent;
    if (change > 0)
        return CostVariation{QStringLiteral("↗ Aumento del +") + fixedText(change, 1) + QStringLiteral("%"),
                             true};
    return CostVariation{QStringLiteral("↘ Disminución del ") + fixedText(change, 1) + QStringLiteral("%"),
                         false};
}

// Keeps the ratio of price to cost: cost 100 and price 150 give a margin of 0.5, so a new cost of
// 120 yields 180. Without a positive catalogue cost there is nothing to divide by.
std::optional<double> priceKeepingMargin(const data::Product& product, double cost) {
    const double productCost = product.costPrice.value_or(0);
    if (!(productCost > 0)) return std::nullopt;
    return cost * (1 + (product.price - productCost) / productCost);
}

// Rows are collected in r and moved to out.result only at the end, so an error never comes with a
// partial result. Empty input returns neither error nor result.
HandOver handOverLines(const std::vector<reading::InvoiceLine>& lines, const QString& invoiceNumber,
                       const QString& filePath, const data::Supplier& supplier, Instant now) {
    HandOver out;
    if (lines.empty()) return out;
    ScannedInvoiceResult r;
    const qint64 millis = now.micros / 1000;
    for (const auto& line : lines) {
        if (const auto problem = reading::lineOutOfBounds(line)) {
            out.error = *problem;
            return out;
        }
        // Rows with neither a positive cost nor a positive subtotal are dropped. The bounds check
        // runs before this, so it can still stop on such a row, whereas a doubt on one is ignored.
        if (!(line.unitCost > 0) && !(line.subtotal > 0)) continue;
        if (!line.doubt.isEmpty()) {
            out.error = QStringLiteral("La fila \"%1\" tiene un importe que no coincide con cantidad × costo: "
                                       "corregí la cantidad o el costo, o confirmá la fila.")
                            .arg(line.name);
            return out;
        }
        // Item quantities are integers, so a quantity that doesn't convert exactly stops the
        // hand-over instead of being rounded.
        const std::optional<int64_t> units = checkedInt64(line.quantity);
        if (!units) {
            out.error = QStringLiteral("La fila \"%1\" tiene una cantidad con decimales: las compras se cargan en "
                                       "unidades enteras. Corregí la cantidad.")
                            .arg(line.name);
            return out;
        }
        data::PurchaseItem item;
        item.costPrice = line.unitCost;
        item.quantity = *units;
        item.subtotal = line.subtotal;
        if (line.matchedProduct) {
            const auto& p = *line.matchedProduct;
            // Without a variant the item would carry no SKU, and the code below reads
            // matchedVariant for these products.
            if (p.sellsByVariants() && !line.matchedVariant) {
                out.error = QStringLiteral("La fila \"%1\" está vinculada a \"%2\", que se vende por variantes: "
                                           "tocá el vínculo de la fila y elegí la variante.")
                                .arg(line.name, p.name);
                return out;
            }
            item.productId = p.id;
            item.productName = p.name;
            if (p.sellsByVariants()) {
                item.variantSku = line.matchedVariant->sku;
                item.variantName = line.matchedVariant->name;
            }
            // Overrides are keyed by product id, so if several rows of one product suggest a
            // different price, the last one stands.
            if (line.suggestedSalePrice && *line.suggestedSalePrice > 0 && *line.suggestedSalePrice != p.price)
                r.priceOverrides[p.id] = *line.suggestedSalePrice;
        } else {
            item.productName = line.name;
            data::Product p;
            p.name = line.name;
            // The suffix is the count of items kept so far, matched ones included, which keeps
            // codes distinct within one call: the third kept row ends in 2.
            p.barcode = QStringLiteral("AUTO-%1-%2").arg(millis).arg(r.items.size());
            const double suggested = line.suggestedSalePrice.value_or(0);
            // A suggested price that is absent or not positive falls back to the cost times the
            // default markup, so the range check has to follow this choice.
            p.price = suggested > 0 ? suggested : line.unitCost * kDefaultMarkup;
            if (!amountInRange(p.price)) {
                out.error = QStringLiteral("La fila \"%1\" daría un precio de venta fuera de rango: corregí el "
                                           "costo o el precio sugerido.")
                                .arg(line.name);
                return out;
            }
            p.costPrice = line.unitCost;
            p.stock = 0;
            p.vatRate = 21;
            p.unitOfMeasure = QStringLiteral("Unidad");
            p.companyId = QStringLiteral("VERAVER_I");
            p.supplierName = supplier.name;
            p.lastUpdated = now;
            r.newProducts.push_back(p);
        }
        r.items.push_back(item);
    }
    const QString number = invoiceNumber.trimmed();
    if (!number.isEmpty()) r.invoiceNumber = number;
    r.filePath = filePath;
    out.result = std::move(r);
    return out;
}

}  // namespace bk::suppliers::ui
