#pragma once

// The product editor's state without its widgets: how a product is loaded
// into the form, the VAT split of the typed price, the checks and the record
// a save builds, the similar-name step, the store and the pushes after it,
// and the suggestion lists the page offers.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/product.h"
#include "data/supplier.h"
#include "data/taxonomy_item.h"
#include "inventory/product_repository.h"
#include "platform/core/instant.h"
#include "platform/state/providers.h"

namespace bk::inventory {
class TaxonomyRepository;
}

namespace bk::catalog {

inline const QString kManageProductsPermission = QStringLiteral("inventory.manage");
inline const QString kCostPermission = QStringLiteral("inventory.cost");

inline const QString kNoProductPermissionText =
    QStringLiteral("Tu usuario no tiene permiso para crear o editar productos.");
inline const QString kProductNameRequiredText = QStringLiteral("Por favor ingrese el nombre del producto.");
inline const QString kInvalidSalePriceText = QStringLiteral("Por favor ingrese un precio de venta válido.");
inline const QString kDuplicateBarcodeText =
    QStringLiteral("Ya existe otro producto con el mismo Código de Barras / SKU.");
// A variant's SKU is what the scanner and the other counters find it by.
QString variantSkuTakenText(const QString& sku);
inline const QString kProductSaveErrorPrefix = QStringLiteral("Error al guardar el producto: ");
inline const QString kProductSavedText = QStringLiteral("¡Producto guardado con éxito!");
inline const QString kProductUpdatedText = QStringLiteral("¡Producto actualizado con éxito!");


struct PriceTierRow {
    QString name;
    QString price;
    bool operator==(const PriceTierRow&) const = default;
};

// A variant axis of the form: its name and values.
struct VariantAxisRow {
    QString name;
    QStringList values;
    bool operator==(const VariantAxisRow&) const = default;
};

// A variant of the form: what it was created with, and the texts of its five
// fields (name, SKU, stock, minimum, price).
struct VariantRow {
    QString name;
    QString sku;
    QStringList attributePairs;
    std::optional<QString> imagePath;
    QStringList additionalImagePaths;
    std::optional<double> costPrice;
    QString nameField;
    QString skuField;
    QString stockField;
    QString minStockField;
    QString priceField;
    // The position of the stored variant this row was loaded from; none for
    // a row added or generated in the editor.
    std::optional<size_t> loadedIndex;
    // The variant's identity: the stored one, or drawn when the row is made.
    std::optional<QString> syncId;
    bool operator==(const VariantRow&) const = default;
};

inline const QStringList kDefaultUnitChoices = {QStringLiteral("Unidad"), QStringLiteral("Kg"),
                                                QStringLiteral("Litro"), QStringLiteral("Mts")};
inline const std::vector<double> kDefaultVatRateChoices = {21.0, 10.5, 27.0, 5.0, 2.5, 0.0};

struct ProductFormState {
    // The product the editor was opened with; none for a new product.
    std::optional<data::Product> product;

    QString name, shortDescription, description;
    QString price, cost, stock, minStock;
    QString barcode;
    QString supplier, category, brand, attributes;
    QString weight, dimensions;

    std::optional<QString> mainImage;
    QStringList galleryImages;
    std::vector<PriceTierRow> priceTierRows;
    QString unit = QStringLiteral("Unidad");
    QStringList unitChoices = kDefaultUnitChoices;
    double vatRate = 21.0;
    std::vector<double> vatRateChoices = kDefaultVatRateChoices;
    QStringList tags;
    bool hasVariants = false;
    std::vector<VariantAxisRow> variantAttributeRows;
    std::vector<VariantRow> variantRows;

    bool editing() const { return product.has_value(); }
};

// The form for a product, or the empty form for a new one.
ProductFormState loadProductForm(const std::optional<data::Product>& product);

// Whether the form holds anything the user put in since `loaded`: a text
// (blanks around it aside), a pick, a photo, a tag, a price list or a
// variant. A price-list line left blank is nothing.
bool formHasTypedData(const ProductFormState& now, const ProductFormState& loaded);

struct VatSplit {
    double finalPrice = 0;
    double netPrice = 0;
    double vatAmount = 0;
};
// The typed price (0 when it is no number) split into net and VAT at the rate.
VatSplit splitVatFromPrice(const QString& priceText, double vatRate);

// "21% — Tasa General (Default)" and the other known rates; another rate as
// its plain number text and "%" (12 -> "12.0%").
QString vatRateLabel(double rate);
// "IVA 21%", "IVA 10.5%", or "IVA (Exento)" for 0.
QString vatLineLabel(double rate);

// The permission, name and price checks in this order, then every other typed
// number (cost, stock, minimum stock, weight, price lists, variants): the
// first refusal's text, none when the save may go on.
std::optional<QString> checkProductForm(const ProductFormState& form, bool canManage);

// The record the save stores, built on a copy of the product the editor was
// opened with (a new product with the record defaults), so a refused write
// leaves that product as it was. `now` names a new product's barcode when its
// field is empty (milliseconds since 1970).
data::Product buildProductRecord(const ProductFormState& form, Instant now);

// The red message for an error of the write: the duplicate-barcode text for
// a unique clash, otherwise the error text after "Error al guardar el producto: ".
QString productSaveErrorMessage(const QString& errorText);

// The pushes that follow a save, held by the app scope and filled there by
// the web-store and marketplace modules at install. Empty hooks push
// nothing. Each gets the saved record; their failures are only logged.
struct ProductPushHooks {
    explicit ProductPushHooks(state::AppScope&) {}
    std::function<QCoro::Task<void>(data::Product)> pushProductToWoo;
    std::function<QCoro::Task<void>(data::Product)> pushMarketplaceListing;
};

// What saving an edited product stores: the form as loaded and as it is now,
// so that only the user's changes are written over the stored record.
inventory::ProductEdit productEditOf(const ProductFormState& form, Instant now);

// The variant SKUs of a catalogue, each with the live products sold by
// variants that hold it: the save's check asks it instead of going over
// every product.
class VariantSkuIndex {
public:
    explicit VariantSkuIndex(const std::vector<data::Product>& catalogue);
    // Whether a product other than `productId` holds a variant with `sku`.
    bool heldElsewhere(const QString& sku, int64_t productId) const;

private:
    std::unordered_multimap<QString, int64_t> holders_;
};

// The index of a catalogue list, made once per list and then shared; safe
// to call from a worker thread (a save builds it there for a big shop).
std::shared_ptr<const VariantSkuIndex> variantSkuIndexOf(
    const std::shared_ptr<const std::vector<data::Product>>& catalogue);

// The refusal of a SKU typed or proposed for a variant (new, or retyped)
// that another variant of the shop holds, in this product or in
// `catalogue` (the catalogue read for the screens, through its index);
// none when it is free.
std::optional<QString> takenVariantSku(const data::Product& record, const data::Product& opened,
                                       const VariantSkuIndex* catalogue);
std::optional<QString> takenVariantSku(const data::Product& record, const data::Product& opened,
                                       const std::vector<data::Product>* catalogue);

// Stores the form through the product repository: a new product as built, an
// edited one as the user's changes over the stored record (a sale or a pull
// made while the form was open stays). Invalidates the product and taxonomy
// lists and starts both pushes without waiting; returns the stored record. A
// failed write raises its error and changes nothing. Without `skus` the
// index of the shared product list is made here.
data::Product commitProductSave(state::AppScope& scope, const ProductFormState& form, Instant now,
                                const VariantSkuIndex* skus = nullptr);

// Starts the marketplace push when the product has a sync id; returns at once.
void pushMarketplaceAfterSave(state::AppScope& scope, const data::Product& product);

// The answer of the similar-name dialog.
enum class SimilarNameChoice { useExisting, keepNew, cancel };
using AskSimilarName =
    std::function<QCoro::Task<SimilarNameChoice>(QString typed, data::TaxonomyItem found)>;

struct ResolvedName {
    QString name;
    bool usedExisting = false;  // the found item's name replaces the typed text
};

// Resolves a typed category, brand or tag against the taxonomy: a blank text
// goes on at once; a similar item under another name (not a mere change of
// letter case) is offered through `ask`; otherwise the item is ensured. None
// when the user went back to editing.
QCoro::Task<std::optional<ResolvedName>> resolveTaxonomyField(inventory::TaxonomyRepository& repository, QString kind,
                                                             QString text, AskSimilarName ask);

// The six suggestion lists of the page: distinct trimmed texts, blanks
// dropped, sorted by character codes.
struct SuggestionLists {
    QStringList categories, brands, suppliers, attributes, tags, priceLists;
};
SuggestionLists buildSuggestionLists(const std::vector<data::Product>& products,
                                     const std::vector<data::TaxonomyItem>& categories,
                                     const std::vector<data::TaxonomyItem>& brands,
                                     const std::vector<data::TaxonomyItem>& attributes,
                                     const std::vector<data::TaxonomyItem>& tags,
                                     const std::vector<data::Supplier>& suppliers);
// The same from the names of the taxonomy items and the suppliers.
struct SuggestionNames {
    QStringList categories, brands, attributes, tags, suppliers;
};
SuggestionLists buildSuggestionLists(const std::vector<data::Product>& products, const SuggestionNames& names);

// The stored suppliers that are not deleted, for the supplier suggestions.
class StoredSupplierProviders {
public:
    explicit StoredSupplierProviders(state::AppScope& scope);
    state::FutureProvider<std::vector<data::Supplier>> suppliers;
};

}  // namespace bk::catalog
