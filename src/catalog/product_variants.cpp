/*
 * Builds and checks the variant rows of the product form. Rows come from addManualVariant one at a
 * time or from generateVariantCombinations all at once, and both pass through newRow, so they
 * start with the same fields. The stock functions read two different sources: the total uses the
 * text typed in the rows, while storedVariantStock and removeVariantQuestion follow a row's
 * loadedIndex back to the product as it was loaded. variantBoundsRefusal works on a finished
 * product instead of the form and returns the first reason against saving it.
 */
#include "catalog/product_variants.h"

#include <algorithm>
#include <QRegularExpression>
#include <cmath>

#include "platform/core/ids.h"
#include "inventory/stock_reasons.h"
#include "platform/core/numbers.h"

namespace bk::catalog {

namespace {

// Name and SKU are set twice, as the row's values and as the text of its input fields. loadedIndex
// is left alone, so storedVariantStock finds no stored variant behind the row and answers 0.
VariantRow newRow(const QString& name, const QString& sku, QStringList pairs) {
    VariantRow row;
    row.name = name;
    row.sku = sku;
    row.attributePairs = std::move(pairs);
    row.nameField = name;
    row.skuField = sku;
    row.stockField = QStringLiteral("0");
    row.syncId = newId();
    return row;
}

}  // namespace

namespace {

// A part drawn here, so that two counters proposing for the same product
// never hand two variants one SKU.
QString drawnSkuPart() { return QLatin1Char('-') + newId().left(4).toUpper(); }

}  // namespace

// With base "REM" and n "2" the result is "REM-V2-" plus the drawn characters; without a base it
// is "VAR-2-" plus them.
QString proposedVariantSku(const QString& base, const QString& n) {
    return (base.isEmpty() ? QStringLiteral("VAR-") + n : base + QStringLiteral("-V") + n) + drawnSkuPart();
}

void addManualVariant(ProductFormState& form, const QString& productSkuField) {
    // Counts the rows present now. With three rows, removing one and adding another gives "3"
    // again, and then only the drawn part tells the two SKUs apart.
    const QString n = QString::number(form.variantRows.size() + 1);
    const QString sku = proposedVariantSku(productSkuField.trimmed(), n);
    form.variantRows.push_back(newRow(QStringLiteral("Variante ") + n, sku, {}));
}

void generateVariantCombinations(ProductFormState& form, const QString& productSkuField, int64_t epochMs) {
    // Cleared before the axes are looked at, so a form whose axes have no values ends with no
    // rows. Loaded rows go too, and with them their link to the stored variants.
    form.variantRows.clear();
    std::vector<QStringList> combinations;
    bool any = false;
    for (const auto& axis : form.variantAttributeRows) {
        if (axis.values.isEmpty()) continue;
        // One empty combination is the seed the first axis extends; without it the loops below
        // would have nothing to multiply.
        if (!any) combinations.push_back({});
        any = true;
        std::vector<QStringList> next;
        // Each pass multiplies the list by the axis. Color with Rojo and Azul gives 2 entries;
        // Talle with S and M then gives 4: Rojo/S, Rojo/M, Azul/S, Azul/M.
        for (const auto& combination : combinations)
            for (const auto& value : axis.values) next.push_back(combination + QStringList{axis.name + QLatin1Char(':') + value});
        combinations = std::move(next);
    }
    if (!any) return;
    QString base = productSkuField.trimmed();
    if (base.isEmpty()) base = QString::number(epochMs);
    for (const auto& combination : combinations) {
        QStringList parts;
        // Drops the axis name from the pair: "Color:Rojo" becomes "Rojo". Joined with "S" the row
        // is named "Rojo / S", and its SKU on base "REM" starts "REM-ROJO/S-".
        for (const auto& pair : combination) parts << pair.mid(pair.lastIndexOf(QLatin1Char(':')) + 1);
        const QString name = parts.join(QStringLiteral(" / "));
        QString compact = name;
        compact.remove(QRegularExpression(QStringLiteral("\\s")));
        form.variantRows.push_back(newRow(name, base + QLatin1Char('-') + compact.toUpper() + drawnSkuPart(), combination));
    }
}

QStringList splitAxisValues(const QString& text) {
    QStringList out;
    for (const auto& part : text.split(QLatin1Char(','))) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

double variantStockTotal(const ProductFormState& form) {
    double total = 0;
    for (const auto& row : form.variantRows) total += typedQuantity(row.stockField).value_or(0.0);
    return total;
}

QString variantFooterText(const ProductFormState& form) {
    return QString::number(form.variantRows.size()) + QStringLiteral(" variantes • Stock total: ") +
           fixedText(variantStockTotal(form), 0) + QStringLiteral(" unidades");
}

// An index out of range, a product not loaded yet, or a row without a stored variant all give 0,
// so callers may ask about any row.
double storedVariantStock(const ProductFormState& form, int index) {
    if (index < 0 || size_t(index) >= form.variantRows.size() || !form.product || !form.product->variants) return 0;
    const std::optional<size_t> loaded = form.variantRows[size_t(index)].loadedIndex;
    if (!loaded || *loaded >= form.product->variants->size()) return 0;
    return (*form.product->variants)[*loaded].stock;
}

// Unlike storedVariantStock this does not check index: it must name an existing row.
QString removeVariantQuestion(const ProductFormState& form, int index, double units) {
    // The stored variant's name: the one its stock movement carries.
    const VariantRow& row = form.variantRows[size_t(index)];
    // The row's own name serves when no stored variant stands behind it.
    QString name = row.name;
    if (form.product && form.product->variants && row.loadedIndex && *row.loadedIndex < form.product->variants->size())
        name = (*form.product->variants)[*row.loadedIndex].name;
    const QString count = wholeOrShortest(units) + (units == 1 ? QStringLiteral(" unidad") : QStringLiteral(" unidades"));
    // The three texts go into one arg() call, which replaces in a single pass: a variant name that
    // itself contains "%2" stays as typed. "%2" appears twice in the sentence and gets the same
    // count both times.
    return QStringLiteral("«%1» todavía tiene %2 en stock. Si la eliminás, al guardar el producto su stock baja en %2 "
                          "con el motivo «%3».")
        .arg(name, count, inventory::reasons::variantRemoved(name));
}

// Clamped so that a variant already holding more than the limit gives 0: held 5 would otherwise
// give -2.
int variantPhotosRoom(int held) { return std::max(0, kMaxVariantExtraPhotos - held); }

// Checks axes first, then variants, and stops at the first problem, so the user is told one thing
// at a time. A product with hasVariants off passes without a look at its lists.
std::optional<QString> variantBoundsRefusal(const data::Product& product) {
    if (!product.hasVariants) return std::nullopt;
    const QString tooLong = QStringLiteral("«%1…» es demasiado largo: un nombre, un SKU o un valor de variante tiene "
                                           "hasta %2 caracteres, para que llegue igual a las demás cajas.");
    // A text of exactly the limit passes. The message quotes its first 30 characters, enough to
    // find it in the form.
    const auto longText = [&](const QString& text) -> std::optional<QString> {
        if (text.size() <= data::kMaxVariantText) return std::nullopt;
        return tooLong.arg(text.left(30)).arg(data::kMaxVariantText);
    };
    if (product.variantAttributes) {
        const auto& axes = *product.variantAttributes;
        if (axes.size() > size_t(data::kMaxVariantAttributes))
            return QStringLiteral("Un producto tiene hasta %1 atributos de variantes: este tiene %2. Quitá algunos "
                                  "antes de guardar.")
                .arg(data::kMaxVariantAttributes)
                .arg(axes.size());
        for (const data::ProductAttributeDefinition& axis : axes) {
            if (auto refusal = longText(axis.name)) return refusal;
            // A missing list counts as an empty one and passes.
            const QStringList values = axis.values.value_or(QStringList());
            if (values.size() > data::kMaxVariantAttributes)
                return QStringLiteral("El atributo «%1» tiene hasta %2 valores: tiene %3. Quitá algunos antes de "
                                      "guardar, para que el producto llegue a las demás cajas.")
                    .arg(axis.name)
                    .arg(data::kMaxVariantAttributes)
                    .arg(values.size());
            for (const QString& value : values)
                if (auto refusal = longText(value)) return refusal;
        }
    }
    if (product.variants) {
        const auto& variants = *product.variants;
        if (variants.size() > size_t(data::kMaxProductVariants))
            return QStringLiteral("Un producto tiene hasta %1 variantes: este tiene %2. Quitá algunas antes de "
                                  "guardar, para que el producto llegue a las demás cajas.")
                .arg(data::kMaxProductVariants)
                .arg(variants.size());
        for (const data::ProductVariant& v : variants) {
            if (auto refusal = longText(v.name)) return refusal;
            if (auto refusal = longText(v.sku)) return refusal;
            const QStringList pairs = v.attributePairs.value_or(QStringList());
            if (pairs.size() > data::kMaxVariantAttributes)
                return QStringLiteral("Una variante combina hasta %1 atributos.").arg(data::kMaxVariantAttributes);
            // A pair holds axis name, colon and value together, so it can be too long although
            // both parts passed above: two texts at the limit make a pair of twice the limit plus
            // one.
            for (const QString& pair : pairs)
                if (auto refusal = longText(pair)) return refusal;
        }
    }
    return std::nullopt;
}

}  // namespace bk::catalog
