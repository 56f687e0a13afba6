/*
 * Turns the products a WooCommerce shop sends into local records, one page at a time, in two
 * steps. Collecting reads the stored products and puts its results in a shared WooImportPage,
 * which also remembers shop ids, barcodes and earlier versions, so that later objects of the same
 * page are checked against the earlier ones. Writing then stores the collected page in one
 * transaction and must come after the collecting, because until then neither products nor taxonomy
 * nor stock movements reach the database. Pictures are the exception: they are handed to the image
 * saver while collecting.
 */
#include "webstore/woo_import.h"

#include <cmath>

#include "catalog/product_images.h"
#include "data/query_steps.h"
#include "inventory/stock_movement_recorder.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/core/numbers.h"
#include "platform/store/database.h"
#include "sync/wire_json.h"
#include "webstore/woo_commerce.h"

namespace bk::webstore {

namespace {

// Entries must be lower case: the attribute's name is lower-cased before it is looked up here, and
// the lookup is case-sensitive.
const QStringList kBrandAttributeNames = {QStringLiteral("marca"), QStringLiteral("marcas"), QStringLiteral("brand"),
                                          QStringLiteral("pwb-brand"), QStringLiteral("product_brand")};

// Six characters of a new identifier, to keep a barcode apart.
QString shortId() { return newId().left(6); }

// An empty text still counts as present, so a description emptied in the shop also empties the
// local one.
bool present(const QJsonObject& object, const char* key) {
    const QJsonValue v = object.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

// A decimal read in the C locale, a comma taken for a point; none when unreadable.
std::optional<double> readDecimal(const QString& text) {
    QString t = text.trimmed();
    // "1,5" reads as 1.5, but "1.234,5" becomes "1.234.5" and is unreadable: thousands separators
    // are not understood.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The shop's stock: none when the shop does not manage it (null or missing),
// and an unreadable text also none, flagged apart.
struct ShopStock {
    // True with an empty value means that the shop sent something that is not a number; both cases
    // without a value leave a matched product's stock alone.
    bool managed = false;
    std::optional<double> value;
};
ShopStock shopStock(const QJsonObject& object) {
    const QJsonValue v = object.value(QLatin1String("stock_quantity"));
    if (v.isUndefined() || v.isNull()) return {};
    if (v.isDouble()) return {true, std::isfinite(v.toDouble()) ? std::optional<double>(v.toDouble()) : std::nullopt};
    return {true, readDecimal(wooValueText(v))};
}

// The key is queued once but its item is replaced each time, so the last spelling on the page wins
// while the first position stays. The queue and the map must change together: the write step looks
// up each queued key with at(), which throws on a missing one.
void addTaxonomy(WooImportPage& page, const QString& key, const QString& type, const QString& name,
                 const QString& normalized) {
    data::TaxonomyItem item;
    item.companyId = data::kCompanyId;
    item.syncId = newId();
    item.type = type;
    item.name = name;
    item.normalized = normalized;
    item.isSynced = false;
    item.isDeleted = false;
    item.lastUpdated = SystemClock::instance().now();
    if (!page.taxonomy.count(key)) page.taxonomyOrder.push_back(key);
    page.taxonomy[key] = std::move(item);
}

// The prefix keeps kinds apart: a category and a tag of the same name get two keys, while two
// names that fold to the same text share one.
void addFolded(WooImportPage& page, const QString& prefix, const QString& type, const QString& name) {
    const QString folded = data::normalizeTaxonomyName(name);
    addTaxonomy(page, prefix + folded, type, name, folded);
}

QString nameOf(const QJsonValue& element) { return wooValueText(element.toObject().value(QLatin1String("name"))).trimmed(); }

// Reads all holders of the barcode instead of the first, since the first could be the excepted
// product itself and hide another one.
bool barcodeTakenInDb(store::Database& db, const QString& barcode, int64_t exceptId) {
    const std::vector<data::Product> found = data::productWithBarcode(data::products(db).query(), barcode).findAll();
    for (const auto& p : found)
        if (p.id != exceptId) return true;
    return false;
}

}  // namespace

QString wooValueText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String: return value.toString();
        case QJsonValue::Null:
        case QJsonValue::Undefined: return {};
        default: return sync::jsonTextForm(value);
    }
}

std::optional<QString> wooImportedDimensions(const QJsonValue& value) {
    if (value.isObject()) {
        // One filled side is enough: length "20" with the other two blank gives "20x0x0 cm". With
        // all three blank there is no value, so an update keeps the local dimensions.
        const QJsonObject o = value.toObject();
        const QString l = wooValueText(o.value(QLatin1String("length"))).trimmed();
        const QString w = wooValueText(o.value(QLatin1String("width"))).trimmed();
        const QString h = wooValueText(o.value(QLatin1String("height"))).trimmed();
        if (l.isEmpty() && w.isEmpty() && h.isEmpty()) return std::nullopt;
        auto part = [](const QString& s) { return s.isEmpty() ? QStringLiteral("0") : s; };
        return part(l) + QLatin1Char('x') + part(w) + QLatin1Char('x') + part(h) + QStringLiteral(" cm");
    }
    if (value.isString()) {
        // A plain text is kept as sent, without adding the unit.
        const QString t = value.toString().trimmed();
        if (!t.isEmpty()) return t;
    }
    return std::nullopt;
}

// The object and the saver are taken by value so that they live in the coroutine across the
// picture waits. The database and the page are references, and the caller must keep both alive
// until the task ends.
QCoro::Task<void> collectWooProduct(store::Database& db, WooImportPage& page, QJsonObject object,
                                    double defaultVatRate, WooImageSaver saveImage) {
    // P1: a shop id seen before on this page is skipped.
    const QString id = wooValueText(object.value(QLatin1String("id")));
    if (page.handledIds.contains(id)) co_return;
    // Marked before the bounds check, so a refused product that appears again on the page is not
    // named twice.
    page.handledIds.insert(id);

    // Numbers beyond what the program keeps leave the product out whole.
    {
        const ShopStock stock = shopStock(object);
        const double price = wooProductPrice(object, 0);
        // An unreadable stock has no value and is not refused here; only a number that was read
        // can be out of bounds.
        if (!amountInBounds(price) || (stock.value && !quantityInBounds(*stock.value))) {
            const QString sku = wooValueText(object.value(QLatin1String("sku"))).trimmed();
            page.refused << QStringLiteral("id ") + id + (sku.isEmpty() ? QString() : QStringLiteral(" (") + sku + QLatin1Char(')'));
            co_return;
        }
    }

    // P2: pictures, before matching.
    std::optional<QString> mainImage;
    QStringList gallery;
    const QJsonArray images = object.value(QLatin1String("images")).toArray();
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QString src = wooValueText(images.at(i).toObject().value(QLatin1String("src")));
        // Only a picture on the web: a path would copy a file of this computer.
        if (!catalog::isRemoteImageUrl(src)) continue;
        auto saving = saveImage(src, QStringLiteral("woo"));
        std::optional<QString> path = co_await saving;
        // The position in the shop's list decides: when the first picture is skipped or cannot be
        // saved, the product gets no main picture from this import, and the later ones still go to
        // the gallery.
        if (i == 0)
            mainImage = path;
        else if (path)
            gallery << *path;
    }

    // P3: category and tags.
    std::optional<QString> category;
    const QJsonValue categoriesValue = object.value(QLatin1String("categories"));
    const bool hasCategories = categoriesValue.isArray();
    if (hasCategories) {
        const QJsonArray list = categoriesValue.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString name = nameOf(list.at(i));
            addFolded(page, QStringLiteral("cat_"), QStringLiteral("category"), name);
            // A product keeps one category, the first listed; the others only become taxonomy
            // items.
            if (i == 0) category = name;
        }
    }
    QStringList tags;
    const QJsonValue tagsValue = object.value(QLatin1String("tags"));
    const bool hasTags = tagsValue.isArray();
    if (hasTags)
        for (const QJsonValue& t : tagsValue.toArray()) {
            const QString name = nameOf(t);
            tags << name;
            addFolded(page, QStringLiteral("tag_"), QStringLiteral("tag"), name);
        }

    // P4: brand, first guess.
    std::optional<QString> brand;
    const QJsonArray brands = object.value(QLatin1String("brands")).toArray();
    // The plain "brand" text is looked at only when the "brands" list is missing or empty. If
    // neither names a brand, the attributes below may still do so.
    if (!brands.isEmpty()) {
        const QJsonValue first = brands.at(0);
        if (first.isObject() && first.toObject().contains(QLatin1String("name"))) brand = nameOf(first);
    } else if (object.value(QLatin1String("brand")).isString()) {
        brand = object.value(QLatin1String("brand")).toString().trimmed();
    }

    // P5: attributes; brand attributes only name brands.
    QStringList attributes;
    const QJsonValue attributesValue = object.value(QLatin1String("attributes"));
    if (attributesValue.isArray())
        for (const QJsonValue& a : attributesValue.toArray()) {
            const QJsonObject attribute = a.toObject();
            const QString name = wooValueText(attribute.value(QLatin1String("name"))).trimmed();
            const QJsonValue options = attribute.value(QLatin1String("options"));
            if (kBrandAttributeNames.contains(name.toLower())) {
                if (options.isArray() && !options.toArray().isEmpty()) {
                    const QJsonArray list = options.toArray();
                    // The first option names the product's brand only if none was found above, but
                    // each option becomes a brand item.
                    if (!brand) brand = wooValueText(list.at(0)).trimmed();
                    for (const QJsonValue& o : list)
                        addFolded(page, QStringLiteral("brand_"), QStringLiteral("brand"), wooValueText(o).trimmed());
                } else if (options.isString()) {
                    const QString option = options.toString().trimmed();
                    addFolded(page, QStringLiteral("brand_"), QStringLiteral("brand"), option);
                    if (!brand) brand = option;
                }
                // Leaves before the general case, so a brand attribute does not also appear among
                // the product's attributes.
                continue;
            }
            QString optionsText;
            if (options.isArray()) {
                QStringList parts;
                for (const QJsonValue& o : options.toArray()) parts << wooValueText(o);
                optionsText = parts.join(QStringLiteral(", "));
            } else {
                optionsText = wooValueText(options);
            }
            // An attribute "Color" with options "Rojo" and "Azul" is kept as "Color: Rojo, Azul";
            // only the name "Color" becomes a taxonomy item.
            attributes << name + QStringLiteral(": ") + optionsText;
            addFolded(page, QStringLiteral("attr_"), QStringLiteral("attribute"), name);
        }

    // P6: the brand under its lower-case key.
    if (brand && !brand->isEmpty())
        addTaxonomy(page, QStringLiteral("brand_") + brand->toLower(), QStringLiteral("brand"), *brand, brand->toLower());

    // P7: weight and dimensions.
    std::optional<double> weight;
    // An empty or unreadable weight gives none, which leaves a matched product's weight unchanged.
    if (object.contains(QLatin1String("weight"))) weight = readDecimal(wooValueText(object.value(QLatin1String("weight"))));
    const std::optional<QString> dimensions = wooImportedDimensions(object.value(QLatin1String("dimensions")));

    // P8: matching by shop id, then by sku; deleted products too.
    const QString sku = wooValueText(object.value(QLatin1String("sku"))).trimmed().isEmpty()
                            ? QString()
                            : wooValueText(object.value(QLatin1String("sku")));
    // The shop id goes first because it survives a changed SKU. The SKU then catches products that
    // exist locally but are not linked yet.
    std::optional<data::Product> found =
        id.isEmpty() ? std::nullopt : data::productWithWooCommerceId(data::products(db).query(), id).findFirst();
    if (!found && !sku.isEmpty()) found = data::productWithBarcode(data::products(db).query(), sku).findFirst();
    // A product matched twice on the page keeps the first page version.
    if (found)
        for (const auto& p : page.products)
            if (p.id == found->id) found = p;

    const QString name = wooValueText(object.value(QLatin1String("name")));
    const ShopStock stock = shopStock(object);

    if (!found) {
        // Without a SKU, shop id 12 gives "WOO-12". If two new products of the page share the SKU
        // "A1", the second becomes "A1-dup-" plus six characters, because the first is not stored
        // yet and the search above cannot find it.
        QString barcode = sku.isEmpty() ? QStringLiteral("WOO-") + id : sku;
        if (page.pageBarcodes.contains(barcode)) barcode += QStringLiteral("-dup-") + shortId();
        page.pageBarcodes.insert(barcode);
        // A stored holder of the SKU would already have been matched above, so this mainly
        // concerns the "WOO-" form, held by a stored product that is not linked to this shop id.
        if (barcodeTakenInDb(db, barcode, store::autoIncrementId)) {
            barcode += QStringLiteral("-db-") + shortId();
            page.pageBarcodes.insert(barcode);
        }
        data::Product p;
        p.name = object.contains(QLatin1String("name")) && !object.value(QLatin1String("name")).isNull()
                     ? decodeWooEntities(name)
                     : QStringLiteral("Producto importado");
        p.barcode = barcode;
        p.price = wooProductPrice(object, 0);
        if (present(object, "description")) p.description = wooValueText(object.value(QLatin1String("description")));
        if (present(object, "short_description"))
            p.shortDescription = wooValueText(object.value(QLatin1String("short_description")));
        // A shop that does not manage the stock says nothing about it.
        p.stock = stock.value.value_or(0.0);
        p.vatRate = defaultVatRate;
        p.unitOfMeasure = QStringLiteral("Unidad");
        p.companyId = data::kCompanyId;
        p.syncId = newId();
        p.wooCommerceId = id;
        p.mainImage = mainImage;
        if (!gallery.isEmpty()) p.galleryImages = gallery;
        p.category = category;
        if (!tags.isEmpty()) p.tags = tags;
        p.brand = brand;
        if (!attributes.isEmpty()) p.attributes = attributes;
        p.weight = weight;
        p.dimensions = dimensions;
        p.hasVariants = false;
        p.isFractional = false;
        p.isSynced = false;
        p.isDeleted = false;
        p.lastUpdated = SystemClock::instance().now();
        // No entry goes into stockChanges for a new product, so the write step stores its opening
        // stock without recording a movement.
        page.products.push_back(std::move(p));
        ++page.count;
        co_return;
    }

    data::Product p = *found;
    if (!name.isEmpty()) p.name = decodeWooEntities(name);
    // The local price is the fallback: a shop product without any price above 0 does not reset it
    // to 0.
    p.price = wooProductPrice(object, p.price);
    if (present(object, "description")) p.description = wooValueText(object.value(QLatin1String("description")));
    if (present(object, "short_description"))
        p.shortDescription = wooValueText(object.value(QLatin1String("short_description")));
    // Unmanaged or unreadable: the local stock stays as it is.
    if (stock.value && *stock.value != p.stock) {
        // Changes add up over repeated matches: local stock 5, then 8 and later 6 from the shop,
        // gives +3 and -2, so one movement of +1. This works because the second match starts from
        // the page's version, whose stock is already 8.
        page.stockChanges[p.id] += *stock.value - p.stock;
        p.stock = *stock.value;
    }
    if (!sku.isEmpty() && sku != p.barcode) {
        // Another product's barcode would fail the whole page: this one keeps its own.
        const bool clash = page.pageBarcodes.contains(sku) || barcodeTakenInDb(db, sku, p.id);
        if (!clash) {
            p.barcode = sku;
            page.pageBarcodes.insert(sku);
        }
    }
    // Links a product that was matched by its SKU, so that the next import finds it by shop id.
    p.wooCommerceId = id;
    // From here on, what the shop leaves out or sends empty does not erase local data: pictures,
    // category, tags and the rest change only when there is something to put in their place.
    if (mainImage) p.mainImage = mainImage;
    if (!gallery.isEmpty()) p.galleryImages = gallery;
    if (hasCategories && !categoriesValue.toArray().isEmpty()) p.category = category;
    if (hasTags && !tags.isEmpty()) p.tags = tags;
    if (brand) p.brand = brand;
    if (!attributes.isEmpty()) p.attributes = attributes;
    if (weight) p.weight = weight;
    if (dimensions) p.dimensions = dimensions;
    bool replaced = false;
    for (auto& earlier : page.products)
        if (earlier.id == p.id) {
            // Replaced in its place, so the page holds one version of each matched product and the
            // write step does not store an outdated one.
            earlier = p;
            replaced = true;
        }
    if (!replaced) page.products.push_back(std::move(p));
    // Counts shop products taken in, so two that match the same local product count twice.
    ++page.count;
}

void writeWooImportPage(store::Database& db, WooImportPage& page) {
    db.write([&] {
        auto items = data::taxonomyItems(db);
        for (const QString& key : page.taxonomyOrder) {
            data::TaxonomyItem& item = page.taxonomy.at(key);
            const auto found = data::taxonomyItemNormalizedEquals(
                                   data::taxonomyItemTypeEquals(items.query(), item.type), item.normalized)
                                   .findFirst();
            // An item of the same type and normalized name stays as stored, including its spelling
            // and syncId.
            if (!found) items.put(item);
        }
        auto products = data::products(db);
        for (data::Product& p : page.products) products.put(p);
        for (const auto& [id, change] : page.stockChanges) {
            // Opposite changes can cancel out on one page, such as +3 and -3; then there is
            // nothing to record.
            if (change == 0.0) continue;
            // Read again after the products were put, so the recorder receives the record as this
            // transaction has just stored it.
            std::optional<data::Product> product = products.get(id);
            if (product) inventory::recordStockMovement(db, change, kWooStockReason, *product);
        }
    });
}

}  // namespace bk::webstore
