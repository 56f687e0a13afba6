/*
 * Stores products with their embedded price tiers, variants and warehouse stock, and holds the
 * rules that go beyond plain storage. Variants are matched by identity first and by SKU only as a
 * fallback, and the list of removed identities keeps that fallback from reaching a removed
 * variant. Three timestamps work together so that a stock-only write can be told from a catalogue
 * edit. The sellable stock is computed from the fields and written along with them, and the query
 * functions each add one condition to a query.
 */
#include "data/product.h"

#include <QSet>

namespace bk::data {

using store::EmbeddedSchema;
using store::IndexSchema;
using store::Queried;
using store::RecordSchema;
using store::computedProp;
using store::prop;

const EmbeddedSchema<PriceTier>& PriceTier::schema() {
    static const EmbeddedSchema<PriceTier> s("PriceTier", -8237604971914816739LL, {
        prop("name", &PriceTier::name),
        prop("price", &PriceTier::price),
    });
    return s;
}

// syncId was added after the other properties, so a variant stored earlier has none and is known
// by its SKU through variantIdentity.
const EmbeddedSchema<ProductVariant>& ProductVariant::schema() {
    static const EmbeddedSchema<ProductVariant> s("ProductVariant", -478147785467965283LL, {
        prop("additionalImagePaths", &ProductVariant::additionalImagePaths),
        prop("attributePairs", &ProductVariant::attributePairs),
        prop("costPrice", &ProductVariant::costPrice),
        prop("imagePath", &ProductVariant::imagePath),
        prop("minStock", &ProductVariant::minStock),
        prop("name", &ProductVariant::name),
        prop("price", &ProductVariant::price),
        prop("sku", &ProductVariant::sku),
        prop("stock", &ProductVariant::stock),
        addedLater(1, prop("syncId", &ProductVariant::syncId)),
    });
    return s;
}

const EmbeddedSchema<ProductAttributeDefinition>& ProductAttributeDefinition::schema() {
    static const EmbeddedSchema<ProductAttributeDefinition> s(
        "ProductAttributeDefinition", 2796260756880107649LL, {
            prop("name", &ProductAttributeDefinition::name),
            prop("values", &ProductAttributeDefinition::values),
        });
    return s;
}

const EmbeddedSchema<WarehouseStock>& WarehouseStock::schema() {
    static const EmbeddedSchema<WarehouseStock> s("WarehouseStock", -7303936884961187855LL, {
        prop("quantity", &WarehouseStock::quantity),
        prop("warehouseName", &WarehouseStock::warehouseName),
    });
    return s;
}

// Nothing is clamped, so variants with 5 and -2 give 3. A product marked hasVariants whose list is
// absent or empty falls back to its own stock. sellsByVariants has already checked that the list
// is present, so the loop can dereference it.
double Product::effectiveStock() const {
    if (sellsByVariants()) {
        double sum = 0.0;
        for (const ProductVariant& v : *variants) sum += v.stock;
        return sum;
    }
    return stock;
}

// findVariant recognises SKU-made identities by this same prefix, and removed lists may hold names
// built with it, so changing the text would break matches with stored data.
QString legacyVariantIdentity(const QString& sku) { return QStringLiteral("sku:") + sku; }

// An empty syncId counts as none.
QString variantIdentity(const ProductVariant& v) {
    return v.syncId && !v.syncId->isEmpty() ? *v.syncId : legacyVariantIdentity(v.sku);
}

// An identity already listed keeps its old place, and one repeated within ids is added once,
// because held grows along with the list.
void noteRemovedVariantIds(Product& p, const QStringList& ids) {
    QStringList removed = p.removedVariantIds.value_or(QStringList());
    QSet<QString> held(removed.begin(), removed.end());
    for (const QString& id : ids)
        if (!id.isEmpty() && !held.contains(id)) {
            removed << id;
            held.insert(id);
        }
    // New identities go at the end, so the front holds the oldest. With the limit at 2000, 1999
    // held and 3 new ones make 2002, and the first 2 are dropped.
    if (removed.size() > kMaxRemovedVariantIds) removed.erase(removed.begin(), removed.end() - kMaxRemovedVariantIds);
    // Leaves an absent list absent rather than storing an empty one.
    if (removed.isEmpty()) return;
    p.removedVariantIds = std::move(removed);
}

// The result points into the product's own variants, so adding or removing variants may leave it
// dangling. A variant still present is matched before the removed list is consulted.
const ProductVariant* findVariant(const Product& p, const std::optional<QString>& identity,
                                  const std::optional<QString>& sku) {
    if (!p.variants) return nullptr;
    if (identity && !identity->isEmpty()) {
        for (const ProductVariant& v : *p.variants)
            if (variantIdentity(v) == *identity) return &v;
        // A drawn identity this product lacks names another variant (one not
        // here yet, or removed), even when one here holds its SKU: only a
        // name made from the SKU is looked up by it.
        if (!identity->startsWith(legacyVariantIdentity(QString()))) return nullptr;
        // Without this check, "sku:A1" of a removed variant would go on to the SKU search and
        // could hit a different variant that now holds A1.
        if (p.removedVariantIds && p.removedVariantIds->contains(*identity)) return nullptr;
    }
    // Also finds a variant that has gained its own syncId since the caller noted "sku:A1", as long
    // as the caller passes A1 in sku; the SKU is not cut out of the identity. Where variants share
    // a SKU, the first wins.
    if (sku && !sku->isEmpty())
        for (const ProductVariant& v : *p.variants)
            if (v.sku == *sku) return &v;
    return nullptr;
}

// std::as_const selects the const overload; without it this function would call itself without
// end. Casting the const away is allowed because the caller's product is not const.
ProductVariant* findVariant(Product& p, const std::optional<QString>& identity, const std::optional<QString>& sku) {
    return const_cast<ProductVariant*>(findVariant(std::as_const(p), identity, sku));
}

// Equal stamps mean the last write touched only the stock. After a catalogue edit at 10:00 and a
// sale at 11:00, lastUpdated and stockStampedAt are both 11:00 and the answer is 10:00. A price
// edit at 13:00 moves only lastUpdated, so the stamps differ and the answer is 13:00.
Instant Product::catalogChangedAt() const {
    if (stockStampedAt && *stockStampedAt == lastUpdated) return catalogUpdatedAt.value_or(lastUpdated);
    return lastUpdated;
}

// The catalogue time must be read first: once lastUpdated has moved, catalogChangedAt would return
// the new time and the sale would pass for a catalogue edit. A second sale in a row carries the
// same catalogue time forward.
void Product::stampStockOnly(Instant now) {
    catalogUpdatedAt = catalogChangedAt();
    lastUpdated = now;
    stockStampedAt = now;
}

namespace {
// Gives computedProp a plain function to call, so the stored value follows the same rule as the
// method.
double storedEffectiveStock(const Product& p) { return p.effectiveStock(); }
}  // namespace

const RecordSchema<Product>& Product::schema() {
    static const RecordSchema<Product> s("Product", -6222113721139403729LL, {
        prop("attributes", &Product::attributes),
        prop("barcode", &Product::barcode, Queried),
        prop("brand", &Product::brand, Queried),
        prop("category", &Product::category, Queried),
        prop("companyId", &Product::companyId, Queried),
        prop("costPrice", &Product::costPrice),
        prop("customPrices", &Product::customPrices),
        prop("description", &Product::description),
        prop("dimensions", &Product::dimensions),
        computedProp("effectiveStock", &storedEffectiveStock),
        prop("galleryImages", &Product::galleryImages),
        prop("hasVariants", &Product::hasVariants),
        prop("isDeleted", &Product::isDeleted, Queried),
        prop("isFractional", &Product::isFractional),
        prop("isSynced", &Product::isSynced, Queried),
        prop("lastUpdated", &Product::lastUpdated),
        prop("mainImage", &Product::mainImage),
        prop("minStock", &Product::minStock),
        prop("name", &Product::name),
        prop("price", &Product::price),
        prop("shortDescription", &Product::shortDescription),
        prop("stock", &Product::stock),
        prop("supplierName", &Product::supplierName),
        prop("syncId", &Product::syncId, Queried),
        prop("tags", &Product::tags),
        prop("unitOfMeasure", &Product::unitOfMeasure),
        prop("variantAttributes", &Product::variantAttributes),
        prop("variants", &Product::variants),
        prop("vatRate", &Product::vatRate),
        prop("warehouseStocks", &Product::warehouseStocks),
        prop("weight", &Product::weight),
        prop("wooCommerceId", &Product::wooCommerceId, Queried),
        // Added after the others: a file from before holds them after their slots.
        addedLater(1, prop("catalogUpdatedAt", &Product::catalogUpdatedAt)),
        addedLater(1, prop("stockStampedAt", &Product::stockStampedAt)),
        addedLater(2, prop("removedVariantIds", &Product::removedVariantIds)),
    }, {
        IndexSchema::hash("barcode", 1156800733621869998LL, true),
        IndexSchema::hash("companyId", 482756417767355356LL, false),
        IndexSchema::hash("category", -7560358558326323820LL, false),
        IndexSchema::hash("brand", 6145529221080171523LL, false),
        IndexSchema::hash("syncId", 7538593479801827566LL, true),
        IndexSchema::hash("wooCommerceId", 6689351410213254190LL, false),
        IndexSchema::value("isSynced", -39763503327887510LL),
        IndexSchema::value("isDeleted", -786475870904832312LL),
    });
    return s;
}

Query<Product> productNotDeleted(Query<Product> q) { return q.filter(isDeletedFalseCondition()); }

Query<Product> productNotSynced(Query<Product> q) { return q.filter(isSyncedFalseCondition()); }

Query<Product> productWithSyncId(Query<Product> q, const QString& syncId) {
    return q.filter(syncIdEqualsCondition(syncId));
}

// Only the barcode is compared, so a soft-deleted product that still holds it matches too unless
// productNotDeleted is chained.
Query<Product> productWithBarcode(Query<Product> q, const QString& barcode) {
    return q.filter(QueryCondition::equalTo(QStringLiteral("barcode"), barcode, true));
}

Query<Product> productWithWooCommerceId(Query<Product> q, const QString& wooCommerceId) {
    return q.filter(QueryCondition::equalTo(QStringLiteral("wooCommerceId"), wooCommerceId, true));
}

}  // namespace bk::data
