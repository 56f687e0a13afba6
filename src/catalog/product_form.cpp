/*
 * Turns a product into the editor's text fields and turns the edited fields back into a record
 * that can be stored. A form goes from loadProductForm through checkProductForm to
 * commitProductSave, which builds the record, refuses taken variant SKUs, writes, invalidates the
 * lists and then starts the pushes. The check has to come first, because building a record reports
 * no unreadable number: it becomes 0, absent or the stored value. Loading and building must format
 * money alike, since a text equal to the one shown at load keeps the stored amount. SKU lookups
 * share one cached index behind a mutex.
 */
#include "catalog/product_form.h"

#include <QDebug>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "inventory/taxonomy_repository.h"
#include "data/database_service.h"
#include "inventory/product_repository.h"
#include "catalog/product_variants.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/system/log_categories.h"

namespace bk::catalog {

namespace {

QString textOr(const std::optional<QString>& v) { return v.value_or(QString()); }

std::optional<QString> trimmedOrAbsent(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

// NaN and infinity are refused first. The 1e15 bound stays below 2^53 (about 9.0e15), up to which
// a double holds each integer exactly.
bool isWhole(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15; }

// A money field's text: the given form when the money reader reads it back
// as the same amount, otherwise the field's own typed form ("12.345" would
// read as twelve thousand; "12,345" is twelve and a bit).
QString moneyFieldText(double v, const QString& form) {
    // A form that cannot be read gives an empty optional, which never equals a number, so it also
    // falls back to typedAmountText.
    return typedAmount(form) == v ? form : typedAmountText(v);
}

// A variant's price: whole as an integer, otherwise with exactly two decimals.
QString variantPriceText(double v) {
    // 1500 takes the integer form and 1500.5 the formatAmount one. A price with more than two
    // decimals does not read back equal from two, so moneyFieldText replaces that text.
    return moneyFieldText(v, isWhole(v) ? fixedText(v, 0) : formatAmount(v));
}

// The comparison is exact and case-sensitive: "Kg" counts as fractional, "kg" does not.
bool isFractionalUnit(const QString& unit) {
    return unit == QStringLiteral("Kg") || unit == QStringLiteral("Litro") || unit == QStringLiteral("Mts");
}

// Hook and product are taken by value so that they live in the coroutine frame until the push
// ends: callers drop the returned task, and a hook's captures must outlast its suspensions.
// Exceptions end in the log here because nobody awaits the result.
QCoro::Task<void> runPush(std::function<QCoro::Task<void>(data::Product)> hook, data::Product product,
                          QString failurePrefix) {
    try {
        auto push = hook(std::move(product));
        co_await push;
    } catch (const std::exception& e) {
        qCWarning(lcCatalog).noquote() << failurePrefix + errorText(e);
    }
}

// A QSet iterates in no fixed order, so the sort is what makes the list stable. It compares code
// units, which puts "Z" before "a".
QStringList sortedDistinct(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

// Only surrounding blanks are folded: " Rojo" and "Rojo" become one entry, while "rojo" stays a
// second one.
void addTrimmed(QSet<QString>& set, const QString& text) {
    const QString t = text.trimmed();
    if (!t.isEmpty()) set.insert(t);
}

}  // namespace


// Absent optional texts and numbers become empty fields, which buildProductRecord mostly turns
// back into absent values. Without a product the defaults of ProductFormState stand, and editing()
// is false.
ProductFormState loadProductForm(const std::optional<data::Product>& product) {
    ProductFormState f;
    f.product = product;
    if (!product) return f;
    const data::Product& p = *product;
    f.name = p.name;
    f.shortDescription = textOr(p.shortDescription);
    f.description = textOr(p.description);
    f.supplier = textOr(p.supplierName);
    f.category = textOr(p.category);
    f.brand = textOr(p.brand);
    f.dimensions = textOr(p.dimensions);
    // Money as plain numbers (1500.0), as long as reading them back gives
    // the same amount.
    f.price = moneyFieldText(p.price, shortestDecimal(p.price));
    // An absent cost leaves the field empty, so it stays distinct from a cost of 0.
    if (p.costPrice) f.cost = moneyFieldText(*p.costPrice, shortestDecimal(*p.costPrice));
    if (p.weight) f.weight = shortestDecimal(*p.weight);
    f.stock = wholeOrShortest(p.stock);
    if (p.minStock) f.minStock = wholeOrShortest(*p.minStock);
    f.barcode = p.barcode;
    // The comma is the separator that buildProductRecord splits this text on.
    if (p.attributes) f.attributes = p.attributes->join(QStringLiteral(", "));
    f.mainImage = p.mainImage;
    f.galleryImages = p.galleryImages.value_or(QStringList());
    f.tags = p.tags.value_or(QStringList());
    f.unit = p.unitOfMeasure;
    // A stored unit outside the default choices is added, so that the form can show it selected
    // instead of changing it.
    if (!f.unitChoices.contains(f.unit)) f.unitChoices.append(f.unit);
    f.vatRate = p.vatRate;
    // The same for the rate: a stored 12 is appended after the six defaults. The match is on the
    // exact double.
    if (std::find(f.vatRateChoices.begin(), f.vatRateChoices.end(), f.vatRate) == f.vatRateChoices.end())
        f.vatRateChoices.push_back(f.vatRate);
    // Each stored tier gives one row, even a nameless one, so row positions equal stored
    // positions. buildProductRecord relies on that to find the stored price of a row.
    if (p.customPrices)
        for (const auto& tier : *p.customPrices)
            f.priceTierRows.push_back({tier.name.value_or(QString()), tier.price ? moneyFieldText(*tier.price, shortestDecimal(*tier.price)) : QString()});
    f.hasVariants = p.hasVariants;
    // Axes and variants are read only when the flag is set; lists stored beside a cleared flag do
    // not reach the form.
    if (p.hasVariants) {
        if (p.variantAttributes)
            for (const auto& axis : *p.variantAttributes)
                f.variantAttributeRows.push_back({axis.name, axis.values.value_or(QStringList())});
        if (p.variants)
            for (const auto& v : *p.variants) {
                VariantRow row;
                // Taken before the push, the size is the variant's position in the stored list: 0
                // for the first. It stays with the row when others are deleted, and productEditOf
                // hands it on.
                row.loadedIndex = f.variantRows.size();
                row.name = v.name;
                row.sku = v.sku;
                row.attributePairs = v.attributePairs.value_or(QStringList());
                row.imagePath = v.imagePath;
                row.additionalImagePaths = v.additionalImagePaths.value_or(QStringList());
                row.costPrice = v.costPrice;
                row.syncId = v.syncId;
                // The editable copies start equal to the stored values. The row's own name stays
                // as the fallback for a name field the user clears.
                row.nameField = v.name;
                row.skuField = v.sku;
                row.stockField = wholeOrShortest(v.stock);
                if (v.minStock) row.minStockField = wholeOrShortest(*v.minStock);
                // A variant without its own price gets an empty field, which is built back as no
                // price rather than 0.
                if (v.price) row.priceField = variantPriceText(*v.price);
                f.variantRows.push_back(std::move(row));
            }
    }
    return f;
}

// The choice lists and the opened product are left out, as they are not user input. Variant rows
// and axes compare through their defaulted equality, so there a changed order or an added blank
// counts as a change.
bool formHasTypedData(const ProductFormState& now, const ProductFormState& loaded) {
    const auto texts = [](const ProductFormState& f) {
        QStringList out{f.name,     f.shortDescription, f.description, f.price,    f.cost,
                        f.stock,    f.minStock,         f.barcode,     f.supplier, f.category,
                        f.brand,    f.attributes,       f.weight,      f.dimensions};
        for (QString& t : out) t = t.trimmed();
        return out;
    };
    const auto tiers = [](const ProductFormState& f) {
        std::vector<PriceTierRow> out;
        for (const auto& row : f.priceTierRows)
            if (!row.name.trimmed().isEmpty() || !row.price.trimmed().isEmpty())
                out.push_back({row.name.trimmed(), row.price.trimmed()});
        return out;
    };
    return texts(now) != texts(loaded) || tiers(now) != tiers(loaded) || now.mainImage != loaded.mainImage ||
           now.galleryImages != loaded.galleryImages || now.unit != loaded.unit || now.vatRate != loaded.vatRate ||
           now.tags != loaded.tags || now.hasVariants != loaded.hasVariants ||
           now.variantAttributeRows != loaded.variantAttributeRows || now.variantRows != loaded.variantRows;
}

// The typed price already includes VAT, so the net is found by division: 121 at 21% gives 121 /
// 1.21 = 100 net and 21 VAT. Taking the VAT as the difference keeps both parts adding up to the
// price, up to double precision. A rate of 0 or below leaves the whole price as net.
VatSplit splitVatFromPrice(const QString& priceText, double vatRate) {
    const double p = typedAmount(priceText).value_or(0.0);
    VatSplit s;
    if (vatRate > 0) {
        s.netPrice = p / (1 + vatRate / 100);
        s.vatAmount = p - s.netPrice;
    } else {
        s.netPrice = p;
        s.vatAmount = 0;
    }
    s.finalPrice = p;
    return s;
}

// Comparing doubles exactly works here because 10.5 and 2.5, like the whole rates, have exact
// binary forms. A rate that is even slightly off gets the plain label.
QString vatRateLabel(double rate) {
    if (rate == 0) return QStringLiteral("0% — Exento / No Gravado");
    if (rate == 21) return QStringLiteral("21% — Tasa General (Default)");
    if (rate == 10.5) return QStringLiteral("10.5% — Tasa Reducida");
    if (rate == 27) return QStringLiteral("27% — Servicios / Energía");
    if (rate == 5) return QStringLiteral("5% — Tasa Especial");
    if (rate == 2.5) return QStringLiteral("2.5% — Tasa Especial Reducida");
    return shortestDecimal(rate) + QStringLiteral("%");
}

QString vatLineLabel(double rate) {
    if (rate == 0) return QStringLiteral("IVA (Exento)");
    return QStringLiteral("IVA ") + rateText(rate);
}

// The order of the checks decides which message the user sees, as only the first refusal is
// returned. With variants, a trial record is built at the end just to test its bounds and is then
// discarded.
std::optional<QString> checkProductForm(const ProductFormState& form, bool canManage) {
    if (!canManage) return kNoProductPermissionText;
    if (form.name.trimmed().isEmpty()) return kProductNameRequiredText;
    const FieldNumber price = readAmountField(QStringLiteral("Precio Venta"), form.price, Sign::notNegative);
    // For the sale price a missing value is enough to refuse, whereas the fields below are refused
    // only when their reader reports an error.
    if (!price.value) {
        // The too-large case is recognised by its message text, so the label here must be the same
        // as the one given to readAmountField above.
        if (price.error == tooLargeAmountMessage(QStringLiteral("Precio Venta"))) return price.error;
        return kInvalidSalePriceText;
    }
    // A number that was typed and cannot be read is refused by name, never
    // dropped or stored as 0.
    std::vector<FieldNumber> checks{
        readAmountField(QStringLiteral("Precio Costo"), form.cost, Sign::notNegative),
        readQuantityField(QStringLiteral("Stock Actual"), form.stock, Sign::notNegative),
        readQuantityField(QStringLiteral("Stock Mínimo (Alerta)"), form.minStock, Sign::notNegative),
        readQuantityField(QStringLiteral("Peso de Envío en Kg (Logística)"), form.weight, Sign::notNegative),
    };
    // A row without a name is not checked, because buildProductRecord drops it whatever its price
    // says.
    for (const auto& row : form.priceTierRows)
        if (!row.name.trimmed().isEmpty())
            checks.push_back(readAmountField(QStringLiteral("Precio $"), row.price, Sign::notNegative));
    if (form.hasVariants)
        for (size_t i = 0; i < form.variantRows.size(); ++i) {
            const VariantRow& row = form.variantRows[i];
            // Rows are counted from 1 for the user: the row at index 0 is reported as " (variante
            // 1)".
            const QString n = QStringLiteral(" (variante %1)").arg(i + 1);
            checks.push_back(readQuantityField(QStringLiteral("Stock") + n, row.stockField, Sign::notNegative));
            checks.push_back(readQuantityField(QStringLiteral("Mín.") + n, row.minStockField, Sign::notNegative));
            checks.push_back(readAmountField(QStringLiteral("Precio") + n, row.priceField, Sign::notNegative));
        }
    for (const auto& c : checks)
        if (!c.error.isEmpty()) return c.error;
    // What one counter saves, every counter takes from the sync.
    if (form.hasVariants) return variantBoundsRefusal(buildProductRecord(form, SystemClock::instance().now()));
    return std::nullopt;
}

namespace {
// A field left as the form filled it keeps the stored amount to its last
// digit: the field shows money to the cent, and an older price may hold more.
std::optional<double> amountOrKept(const QString& text, const std::optional<double>& stored, const QString& shown) {
    // The texts are compared untrimmed, so even an added blank makes the field be read afresh.
    // That reading can lose digits the shown text did not carry.
    if (stored && text == shown) return stored;
    return typedAmount(text);
}
// Rebuilds the text that loadProductForm put in the field. If the loader's format changes, this
// one has to change with it, or untouched amounts are read from their text instead of kept.
std::optional<double> amountOrKept(const QString& text, const std::optional<double>& stored) {
    return amountOrKept(text, stored, stored ? moneyFieldText(*stored, shortestDecimal(*stored)) : QString());
}
}  // namespace

// Starting from a copy of the opened product carries over whatever the form has no field for. The
// form itself is not modified, so building twice with the same time gives the same record.
data::Product buildProductRecord(const ProductFormState& form, Instant now) {
    data::Product p = form.product.value_or(data::Product());
    const std::optional<data::Product>& before = form.product;
    p.name = form.name.trimmed();
    p.shortDescription = trimmedOrAbsent(form.shortDescription);
    p.description = trimmedOrAbsent(form.description);
    // A sale price that cannot be read becomes 0 here, while an unreadable or empty cost becomes
    // absent; checkProductForm is what keeps bad text from getting this far.
    p.price = amountOrKept(form.price, before ? std::optional<double>(before->price) : std::nullopt).value_or(0.0);
    p.costPrice = amountOrKept(form.cost, before ? before->costPrice : std::nullopt);

    std::vector<data::PriceTier> tiers;
    for (size_t i = 0; i < form.priceTierRows.size(); ++i) {
        const auto& row = form.priceTierRows[i];
        const QString name = row.name.trimmed();
        std::optional<double> storedTier;
        // The stored price is used only if position and name both still match. When the first of
        // two differently named rows is deleted, the second moves to index 0, its name no longer
        // matches, and its text is read instead.
        if (before && before->customPrices && i < before->customPrices->size() &&
            (*before->customPrices)[i].name.value_or(QString()) == name)
            storedTier = (*before->customPrices)[i].price;
        const auto price = amountOrKept(row.price, storedTier);
        // A tier needs both a name and a readable price; otherwise the row is left out.
        if (name.isEmpty() || !price) continue;
        data::PriceTier tier;
        tier.name = name;
        tier.price = *price;
        tiers.push_back(std::move(tier));
    }
    // No tiers is stored as an absent value, not as an empty list.
    if (tiers.empty()) p.customPrices.reset();
    else p.customPrices = std::move(tiers);

    // A cleared stock keeps the stored one; a new product starts at 0.
    if (const auto stock = typedQuantity(form.stock)) p.stock = *stock;
    else if (!form.editing()) p.stock = 0;
    // Unlike the stock, a cleared minimum becomes absent even on an edited product.
    p.minStock = typedQuantity(form.minStock);
    p.unitOfMeasure = form.unit;
    // Derived from the unit on each build, so a differing stored flag is overwritten.
    p.isFractional = isFractionalUnit(form.unit);
    // An emptied barcode keeps the stored one when editing. A new product gets the time in
    // milliseconds: 1700000000123456 microseconds give "1700000000123". This is settled before the
    // variants because their proposed SKUs start from it.
    if (const auto barcode = trimmedOrAbsent(form.barcode)) p.barcode = *barcode;
    else if (!form.editing()) p.barcode = QString::number(now.micros / 1000);
    p.category = trimmedOrAbsent(form.category);
    p.brand = trimmedOrAbsent(form.brand);
    p.supplierName = trimmedOrAbsent(form.supplier);
    p.dimensions = trimmedOrAbsent(form.dimensions);
    p.mainImage = form.mainImage;
    if (form.galleryImages.isEmpty()) p.galleryImages.reset();
    else p.galleryImages = form.galleryImages;
    p.weight = typedQuantity(form.weight);

    // Only an entirely empty text makes the attributes absent. Otherwise blank pieces are skipped:
    // "a, ,b" gives a and b, and a lone comma gives a present but empty list.
    if (form.attributes.isEmpty()) {
        p.attributes.reset();
    } else {
        QStringList list;
        for (const auto& piece : form.attributes.split(QLatin1Char(',')))
            if (const auto t = trimmedOrAbsent(piece)) list.append(*t);
        p.attributes = list;
    }
    if (form.tags.isEmpty()) p.tags.reset();
    else p.tags = form.tags;
    p.vatRate = form.vatRate;
    p.hasVariants = form.hasVariants;
    p.companyId = data::kCompanyId;

    // Switching variants off drops both the axes and the variants from the record, and the typed
    // stock stands.
    if (!form.hasVariants) {
        p.variantAttributes.reset();
        p.variants.reset();
    } else if (!form.variantRows.empty()) {
        std::vector<data::ProductAttributeDefinition> axes;
        for (const auto& axis : form.variantAttributeRows) {
            data::ProductAttributeDefinition d;
            d.name = axis.name;
            d.values = axis.values;
            axes.push_back(std::move(d));
        }
        p.variantAttributes = std::move(axes);
        std::vector<data::ProductVariant> variants;
        // The sum of the variants replaces the typed product stock: rows of 3, 4.5 and an empty
        // field, which counts as 0, give 7.5.
        double total = 0;
        for (size_t i = 0; i < form.variantRows.size(); ++i) {
            const VariantRow& row = form.variantRows[i];
            const QString position = QString::number(i + 1);
            data::ProductVariant v;
            v.name = row.nameField.trimmed();
            // A cleared name falls back to the name the row was made with, then to its position:
            // "Variante 1" for the first row.
            if (v.name.isEmpty()) v.name = row.name.isEmpty() ? QStringLiteral("Variante ") + position : row.name;
            v.sku = row.skuField.trimmed();
            // The proposal fills only an empty field, and must come before the stored price is
            // looked up, since that lookup compares the final SKU.
            if (v.sku.isEmpty()) v.sku = proposedVariantSku(p.barcode, position);
            v.syncId = row.syncId;
            v.stock = typedQuantity(row.stockField).value_or(0.0);
            v.minStock = typedQuantity(row.minStockField);
            std::optional<double> storedPrice;
            // Position and SKU must both match the stored variant before its exact price may be
            // kept. A moved or relabelled row has its price read from the text.
            if (before && before->variants && i < before->variants->size() && (*before->variants)[i].sku == v.sku)
                storedPrice = (*before->variants)[i].price;
            v.price = amountOrKept(row.priceField, storedPrice,
                                   storedPrice ? variantPriceText(*storedPrice) : QString());
            v.attributePairs = row.attributePairs;
            v.imagePath = row.imagePath;
            v.additionalImagePaths = row.additionalImagePaths;
            v.costPrice = row.costPrice;
            total += v.stock;
            variants.push_back(std::move(v));
        }
        p.variants = std::move(variants);
        p.stock = total;
    } else {
        // Every row deleted: the product goes on without variants, with the typed
        // stock, rather than bringing the deleted ones back.
        p.hasVariants = false;
        p.variantAttributes.reset();
        p.variants.reset();
    }
    return p;
}

// The cause is told from the error's wording alone, case-sensitively. An error that mentions
// "barcode" for another reason also gets the duplicate text.
QString productSaveErrorMessage(const QString& errorText) {
    if (errorText.contains(QStringLiteral("Unique")) || errorText.contains(QStringLiteral("unique")) ||
        errorText.contains(QStringLiteral("barcode")))
        return kDuplicateBarcodeText;
    return kProductSaveErrorPrefix + errorText;
}

// The user's changes are what differs between unedited and edited. A short description stored as
// an empty text, for example, becomes absent in both and so is no change.
inventory::ProductEdit productEditOf(const ProductFormState& form, Instant now) {
    inventory::ProductEdit edit;
    edit.opened = form.product.value_or(data::Product());
    // Built through the same rules as the edited record, so a field the user
    // left alone compares equal whatever the form made of its text.
    edit.unedited = buildProductRecord(loadProductForm(edit.opened), now);
    edit.edited = buildProductRecord(form, now);
    // Runs parallel to the edited variants, one entry per row in the same order. With stored rows
    // 0, 1 and 2, deleting the first and adding a new one gives 1, 2 and none. It stays empty when
    // the record has no variants.
    if (edit.edited.variants)
        for (const auto& row : form.variantRows) edit.variantOrigins.push_back(row.loadedIndex);
    return edit;
}

QString variantSkuTakenText(const QString& sku) {
    return QStringLiteral("El SKU \"%1\" ya lo tiene otra variante. Elegí otro para esta variante.").arg(sku);
}

VariantSkuIndex::VariantSkuIndex(const std::vector<data::Product>& catalogue) {
    for (const data::Product& p : catalogue) {
        // Deleted products and those without variants in use do not reserve their SKUs.
        if (p.isDeleted || !p.hasVariants || !p.variants) continue;
        for (const data::ProductVariant& v : *p.variants) holders_.emplace(v.sku, p.id);
    }
}

// One SKU can have several holders, so finding the product itself does not end the search; only
// another product's id answers yes.
bool VariantSkuIndex::heldElsewhere(const QString& sku, int64_t productId) const {
    const auto [first, last] = holders_.equal_range(sku);
    for (auto it = first; it != last; ++it)
        if (it->second != productId) return true;
    return false;
}

std::shared_ptr<const VariantSkuIndex> variantSkuIndexOf(
    const std::shared_ptr<const std::vector<data::Product>>& catalogue) {
    if (!catalogue) return nullptr;
    // The last list's index: the list is shared and only replaced, never changed.
    static std::mutex lock;
    // A weak pointer lets the old list be freed. It also rules out a mix-up when a new list lands
    // at the same address: an expired pointer locks to null, which never equals the non-null
    // catalogue.
    static std::weak_ptr<const std::vector<data::Product>> indexedList;
    static std::shared_ptr<const VariantSkuIndex> index;
    {
        const std::lock_guard<std::mutex> held(lock);
        if (index && indexedList.lock() == catalogue) return index;
    }
    // Built outside the lock so that other callers need not wait for a big catalogue. Two threads
    // may build at once; each returns an index of its own list, and the last one to finish stays
    // cached.
    auto made = std::make_shared<const VariantSkuIndex>(*catalogue);
    const std::lock_guard<std::mutex> held(lock);
    // List and index are replaced under one lock, so a reader never sees the index of one list
    // paired with another.
    indexedList = catalogue;
    index = made;
    return made;
}

std::optional<QString> takenVariantSku(const data::Product& record, const data::Product& opened,
                                       const std::vector<data::Product>* catalogue) {
    // The cast selects the index overload; a bare nullptr would fit both pointer types and be
    // ambiguous.
    if (!catalogue) return takenVariantSku(record, opened, static_cast<const VariantSkuIndex*>(nullptr));
    // Made anew on each call, without the cache; callers with a shared list can go through
    // variantSkuIndexOf.
    const VariantSkuIndex index(*catalogue);
    return takenVariantSku(record, opened, &index);
}

std::optional<QString> takenVariantSku(const data::Product& record, const data::Product& opened,
                                       const VariantSkuIndex* catalogue) {
    if (!record.hasVariants || !record.variants) return std::nullopt;
    const auto& variants = *record.variants;
    for (size_t i = 0; i < variants.size(); ++i) {
        const data::ProductVariant& v = variants[i];
        // A row loaded from a variant stored before variants had an identity has none.
        const data::ProductVariant* before =
            data::findVariant(opened, v.syncId, v.syncId ? std::nullopt : std::optional(v.sku));
        // An unchanged SKU is not questioned, so a clash already in the stored data does not block
        // an unrelated edit. A variant without a sync id is looked up by SKU, so retyping that SKU
        // makes it count as new.
        if (before && before->sku == v.sku) continue;
        // Compared with the SKUs as they will be after the save, so two variants of one product
        // can swap theirs.
        for (size_t k = 0; k < variants.size(); ++k)
            if (k != i && variants[k].sku == v.sku) return variantSkuTakenText(v.sku);
        // The product's own entries are excluded because the index still holds its SKUs from
        // before this edit. Without an index only the check within the product applies.
        if (catalogue && catalogue->heldElsewhere(v.sku, opened.id)) return variantSkuTakenText(v.sku);
    }
    return std::nullopt;
}

// Does not run checkProductForm, so the caller has to do that first. A taken SKU throws before the
// write, and a throwing write skips the invalidation and the pushes.
data::Product commitProductSave(state::AppScope& scope, const ProductFormState& form, Instant now,
                                const VariantSkuIndex* skus) {
    auto& products = scope.get<inventory::ProductProviders>();
    // Owns the index for the rest of the function, since skus is only a raw pointer into it.
    std::shared_ptr<const VariantSkuIndex> made;
    // A form without variants needs no index. If there is no product snapshot yet, the result is
    // null and the catalogue check is skipped.
    if (!skus && form.hasVariants) {
        made = variantSkuIndexOf(products.productsSnapshot());
        skus = made.get();
    }
    data::Product record;
    if (form.editing()) {
        const inventory::ProductEdit edit = productEditOf(form, now);
        if (auto taken = takenVariantSku(edit.edited, edit.opened, skus)) throw AppError(*taken);
        // The repository's result replaces the built record, so the pushes and the caller get what
        // was stored.
        record = products.repository().saveProductEdit(edit);
    } else {
        record = buildProductRecord(form, now);
        if (auto taken = takenVariantSku(record, data::Product(), skus)) throw AppError(*taken);
        products.repository().saveProduct(record);
    }
    products.products.invalidate();
    scope.get<inventory::TaxonomyProviders>().invalidateAll();
    // The hook is copied out of the scope, so moving it empties only the copy and the next save
    // still finds it. The returned task is dropped on purpose: QCoro tasks start at once and need
    // no awaiting to run.
    if (auto hook = scope.get<ProductPushHooks>().pushProductToWoo)
        runPush(std::move(hook), record, QStringLiteral("Background sync to Woo failed: "));
    pushMarketplaceAfterSave(scope, record);
    return record;
}

void pushMarketplaceAfterSave(state::AppScope& scope, const data::Product& product) {
    if (!product.syncId || product.syncId->isEmpty()) return;
    if (auto hook = scope.get<ProductPushHooks>().pushMarketplaceListing)
        runPush(std::move(hook), product, QStringLiteral("Background push to MELI failed: "));
}

// The texts and the callback are taken by value because the coroutine outlives the call while the
// dialog is open. The repository is a reference and must stay alive until the task ends.
QCoro::Task<std::optional<ResolvedName>> resolveTaxonomyField(inventory::TaxonomyRepository& repository, QString kind,
                                                             QString text, AskSimilarName ask) {
    const QString typed = text.trimmed();
    // A blank text resolves to an empty name without touching the taxonomy. That is not the empty
    // optional, which means the user cancelled.
    if (typed.isEmpty()) co_return ResolvedName{typed, false};
    const std::optional<data::TaxonomyItem> found = repository.findSimilarTaxonomyItem(kind, typed);
    // With "Ropa" stored and "ropa" typed no question is asked; the code goes on to the ensure
    // step and returns the text as typed.
    if (found && found->name.toLower() != typed.toLower()) {
        auto asking = ask(typed, *found);
        const SimilarNameChoice choice = co_await asking;
        switch (choice) {
            case SimilarNameChoice::useExisting:
                co_return ResolvedName{found->name, true};
            case SimilarNameChoice::keepNew:
                repository.ensureTaxonomyItem(kind, typed);
                co_return ResolvedName{typed, false};
            case SimilarNameChoice::cancel:
                co_return std::nullopt;
        }
    }
    // Reached when nothing similar exists or when only the letter case differs.
    repository.ensureTaxonomyItem(kind, typed);
    co_return ResolvedName{typed, false};
}

SuggestionLists buildSuggestionLists(const std::vector<data::Product>& products,
                                     const std::vector<data::TaxonomyItem>& categories,
                                     const std::vector<data::TaxonomyItem>& brands,
                                     const std::vector<data::TaxonomyItem>& attributes,
                                     const std::vector<data::TaxonomyItem>& tags,
                                     const std::vector<data::Supplier>& suppliers) {
    SuggestionNames names;
    for (const auto& i : categories) names.categories << i.name;
    for (const auto& i : brands) names.brands << i.name;
    for (const auto& i : attributes) names.attributes << i.name;
    for (const auto& i : tags) names.tags << i.name;
    for (const auto& i : suppliers) names.suppliers << i.name;
    return buildSuggestionLists(products, names);
}

// Joins the taxonomy and supplier names with the texts found on the products, so a category used
// by a product is offered even if the taxonomy lacks it. Price-list names come from the products'
// tiers alone.
SuggestionLists buildSuggestionLists(const std::vector<data::Product>& products, const SuggestionNames& names) {
    QSet<QString> c, b, s, a, t, l;
    for (const auto& n : names.categories) addTrimmed(c, n);
    for (const auto& n : names.brands) addTrimmed(b, n);
    for (const auto& n : names.attributes) addTrimmed(a, n);
    for (const auto& n : names.tags) addTrimmed(t, n);
    for (const auto& n : names.suppliers) addTrimmed(s, n);
    for (const auto& p : products) {
        if (p.category) addTrimmed(c, *p.category);
        if (p.brand) addTrimmed(b, *p.brand);
        if (p.supplierName) addTrimmed(s, *p.supplierName);
        if (p.attributes)
            for (const auto& x : *p.attributes) addTrimmed(a, x);
        if (p.tags)
            for (const auto& x : *p.tags) addTrimmed(t, x);
        if (p.customPrices)
            for (const auto& tier : *p.customPrices)
                if (tier.name) addTrimmed(l, *tier.name);
    }
    // The values are matched by position, so their order must follow the declaration of
    // SuggestionLists, where suppliers come third; SuggestionNames has them last.
    return {sortedDistinct(c), sortedDistinct(b), sortedDistinct(s),
            sortedDistinct(a), sortedDistinct(t), sortedDistinct(l)};
}

// The loader captures nothing and asks for the database when it runs, not when the provider is
// constructed.
StoredSupplierProviders::StoredSupplierProviders(state::AppScope&)
    : suppliers([]() -> QCoro::Task<std::vector<data::Supplier>> {
          co_return data::supplierNotDeleted(data::suppliers(data::database()).query()).findAll();
      }) {
    suppliers.follow(state::Collection::suppliers);
}

}  // namespace bk::catalog
