#pragma once

// A catalogue item of the shop with its price lists, variants, variant
// attribute definitions and per-warehouse stock. Synchronised: deletion is a
// soft delete, so a deleted product keeps holding its barcode.

#include <optional>
#include <vector>

#include "data/query_steps.h"
#include "platform/store/database.h"

namespace bk::data {

// One named alternative price of a product.
struct PriceTier {
    std::optional<QString> name;
    std::optional<double> price;

    static const store::EmbeddedSchema<PriceTier>& schema();
};

// What a product's variants may hold, alike on every counter: the editor
// refuses more, and the sync carries this much whole.
inline constexpr int kMaxProductVariants = 1000;
// Attributes a product's variants combine, values of one attribute, and
// attribute pairs of one variant.
inline constexpr int kMaxVariantAttributes = 200;
// The longest text a variant keeps: a name, a SKU, a value, an identity.
inline constexpr int kMaxVariantText = 500;
// The identities of removed variants a product keeps, apart from the bound
// on its variants: two whole charts of the largest size. Beyond it the
// oldest go first; a variant removed that long ago may only come back from
// a counter that has been offline since.
inline constexpr int kMaxRemovedVariantIds = 2 * kMaxProductVariants;

// One sellable variant.
struct ProductVariant {
    std::optional<QStringList> additionalImagePaths;
    std::optional<QStringList> attributePairs;
    std::optional<double> costPrice;
    std::optional<QString> imagePath;
    std::optional<double> minStock;
    QString name;  // no creation default: every writer sets it
    std::optional<double> price;  // null: the product's price applies
    QString sku;   // no creation default: every writer sets it
    double stock = 0.0;
    // The variant's own identity on every counter, drawn where it is made;
    // none on variants stored before they had one (see variantIdentity).
    std::optional<QString> syncId;

    static const store::EmbeddedSchema<ProductVariant>& schema();
};

// An attribute from which variants are combined.
struct ProductAttributeDefinition {
    QString name;  // no creation default: every writer sets it
    std::optional<QStringList> values;

    static const store::EmbeddedSchema<ProductAttributeDefinition>& schema();
};

// Stock held in one warehouse, named by the warehouse's name.
struct WarehouseStock {
    std::optional<double> quantity;
    std::optional<QString> warehouseName;

    static const store::EmbeddedSchema<WarehouseStock>& schema();
};

struct Product {
    int64_t id = store::autoIncrementId;
    std::optional<QStringList> attributes;
    QString barcode;  // no creation default: every writer sets it
    std::optional<QString> brand;
    // When the catalogue fields last changed, kept by writes that change
    // only the stock (those leave `lastUpdated` equal to `stockStampedAt`).
    std::optional<Instant> catalogUpdatedAt;
    std::optional<QString> category;
    QString companyId;  // no creation default: every writer sets it
    std::optional<double> costPrice;
    std::optional<std::vector<PriceTier>> customPrices;
    std::optional<QString> description;
    std::optional<QString> dimensions;
    // effectiveStock is stored at every put but is no field: see effectiveStock().
    std::optional<QStringList> galleryImages;
    bool hasVariants = false;
    bool isDeleted = false;
    bool isFractional = false;
    bool isSynced = false;
    Instant lastUpdated = SystemClock::instance().now();
    std::optional<QString> mainImage;
    std::optional<double> minStock;
    QString name;  // no creation default: every writer sets it
    double price = 0.0;  // no creation default: every writer sets it
    std::optional<QString> shortDescription;
    double stock = 0.0;  // no creation default: every writer sets it
    std::optional<Instant> stockStampedAt;
    std::optional<QString> supplierName;
    std::optional<QString> syncId;
    std::optional<QStringList> tags;
    QString unitOfMeasure = QStringLiteral("Unidad");
    std::optional<std::vector<ProductAttributeDefinition>> variantAttributes;
    std::optional<std::vector<ProductVariant>> variants;
    double vatRate = 21.0;
    std::optional<std::vector<WarehouseStock>> warehouseStocks;
    std::optional<double> weight;
    std::optional<QString> wooCommerceId;
    // The identities of the variants removed from it, so that the removal
    // reaches the other counters and a variant never comes back by a merge.
    std::optional<QStringList> removedVariantIds;

    // The stock that counts for sale: the sum of the variants' stock when the
    // product is sold by variants and has any, else `stock`. Always computed
    // from the fields, so it never goes stale after an edit.
    double effectiveStock() const;
    // Sold by variants and has any: its stock lives in the variants.
    bool sellsByVariants() const { return hasVariants && variants && !variants->empty(); }

    // When the catalogue fields (price, name and the rest) last changed; a
    // sale or other stock-only write does not move it. Newest-wins between
    // terminals compares this, so a sale elsewhere never undoes a price.
    Instant catalogChangedAt() const;
    // Stamps a write that changes only the stock.
    void stampStockOnly(Instant now);

    static const store::RecordSchema<Product>& schema();
};

// The identity a variant is known by between counters: its own, or for one
// stored before variants had one, one made from its SKU, the same on every
// counter that holds it.
QString variantIdentity(const ProductVariant& v);
QString legacyVariantIdentity(const QString& sku);
// Adds to the product's removed identities those of `ids` it lacks, in
// their order, dropping the oldest beyond kMaxRemovedVariantIds.
void noteRemovedVariantIds(Product& p, const QStringList& ids);
// The variant with that identity, else, when no identity or only one made
// from a SKU is given, the first with that SKU (rows and lines from counters
// not yet upgraded name only the SKU); none when neither matches, or when the
// identity is of a variant removed from it.
ProductVariant* findVariant(Product& p, const std::optional<QString>& identity, const std::optional<QString>& sku);
const ProductVariant* findVariant(const Product& p, const std::optional<QString>& identity,
                                  const std::optional<QString>& sku);

inline store::Collection<Product> products(store::Database& db) { return db.collection<Product>(); }

Query<Product> productNotDeleted(Query<Product> q);
Query<Product> productNotSynced(Query<Product> q);
Query<Product> productWithSyncId(Query<Product> q, const QString& syncId);
// Whole text, case-sensitive.
Query<Product> productWithBarcode(Query<Product> q, const QString& barcode);
// Whole text, case-sensitive.
Query<Product> productWithWooCommerceId(Query<Product> q, const QString& wooCommerceId);

}  // namespace bk::data
