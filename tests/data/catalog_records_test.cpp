/*
 * Tests the catalog record types (products, taxonomy items, stock movements and warehouses)
 * against a real database in a temporary directory. The fixture opens that database before each
 * test; the helpers then put records, read them back whole or pull a single property out of the
 * raw bytes. One group of tests pins the schemas, index tables, creation defaults and the values
 * read for absent properties. The rest store small hand-made data sets and compare query results,
 * as exact id lists, with what each filter should return. Records must go through put() before
 * their ids are used, since an unsaved record carries autoIncrementId.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "data/product.h"
#include "data/stock_movement.h"
#include "data/taxonomy_item.h"
#include "data/warehouse.h"
#include "support/record_roundtrip.h"
#include "support/temp_dir.h"
#include "support/xxh3.h"

using namespace bk;
using namespace bk::data;
using namespace bk::store;

namespace {

using test::xxh3;

// "name type" per property in id order, with "?" for nullable.
QStringList describe(const SchemaBase& s) {
    // Builds one string per property, so a whole schema can be compared with a plain list and a
    // mismatch shows the exact entry. A nullable string property named brand becomes "brand
    // string?", a required one named barcode becomes "barcode string".
    QStringList out;
    for (const auto& p : s.properties())
        out << p.name + " " + storageTypeName(p.type) + (p.nullable ? "?" : "");
    return out;
}

// "name hash|value unique?" per index in schema order.
QStringList describeIndexes(const RecordSchemaBase& s) {
    // Flags are appended in a fixed order: kind, then unique, then cs. A unique, case-sensitive
    // hash index on barcode therefore reads "barcode hash unique cs", and expected strings must
    // keep that order.
    QStringList out;
    for (const auto& i : s.indexes()) {
        // Only the first property is described, which is enough while every index has exactly one.
        // SchemaIdsAreTheHashesOfTheNames asserts that; an index over several properties would
        // need more than this text, and one with none would make front() undefined.
        const auto& p = i.properties.front();
        out << i.name + " " + (p.type == IndexType::hash ? "hash" : "value") +
                   (i.unique ? " unique" : "") + (p.caseSensitive ? " cs" : "");
    }
    return out;
}

// Runs the query and hands back the ids in the order the query yields them. Comparisons with the
// result are order-sensitive, so the same helper checks both filtering and sorting.
template <class T>
std::vector<int64_t> ids(const Query<T>& q) {
    return q.findIds();
}

// Fixture that gives each test its own database with the four record schemas registered. The
// embedded types are not listed in the open call; their offsets are looked up through
// allOffsets().
class CatalogRecords : public test::TempDirTest {
protected:
    // The base class goes first because reopen() asks it for dir().
    void SetUp() override {
        TempDirTest::SetUp();
        reopen();
    }
    void reopen() {
        // The old database is destroyed before the new one is opened on the same directory.
        // Assigning the result of open() directly would have both alive at once, as the right-hand
        // side is evaluated before the old pointer is released.
        db.reset();
        db = Database::open(dir(), "default",
                            {&Product::schema(), &TaxonomyItem::schema(), &StockMovement::schema(),
                             &Warehouse::schema()});
    }

    // A record read from a buffer that holds only the header: every property
    // is beyond the stored static size, as in a record written before it existed.
    template <class T>
    T readHeaderOnly() {
        const uint8_t header[] = {0x02, 0x00};
        RecordReader r(header, sizeof header);
        // The id does not come from the buffer: the 7 passed here is what ends up in the record,
        // and the absent-read test checks for it. Offsets come from the open database, so db must
        // be set before this is called.
        return T::schema().deserialize(7, r, db->info(&T::schema()).offsets, db->allOffsets());
    }
    // Counterpart of readHeaderOnly() for types that live inside another record. They have no id
    // and no info() entry of their own here, so the offsets are fetched by schema from
    // allOffsets().
    template <class E>
    E readHeaderOnlyEmbedded() {
        const uint8_t header[] = {0x02, 0x00};
        RecordReader r(header, sizeof header);
        return E::schema().deserialize(r, db->allOffsets().of(&E::schema()), db->allOffsets());
    }

    // One property of a stored record, read from its bytes.
    template <class T>
    PropertyValue storedProperty(int64_t id, const QString& name) {
        // Bypasses the normal object read, so a test can see what put() really wrote. That matters
        // for effectiveStock, which Product offers as a computed method and whose stored value
        // would otherwise stay hidden.
        auto& info = db->info(&T::schema());
        const int pid = T::schema().propertyId(name);
        PropertyValue out;
        // Decoding happens inside the callback, where the data pointer is handed over; only the
        // decoded value leaves it. If the callback does not run, out stays default-constructed, so
        // callers check the type before relying on the value.
        db->getRaw(info, {id}, [&](size_t, const uint8_t* data, size_t len) {
            RecordReader r(data, len);
            // The property id doubles as the index into the offset positions, so both must come
            // from the same schema T.
            out = T::schema().deserializeProperty(r, pid, info.offsets.positions[size_t(pid)],
                                                  db->allOffsets());
        });
        return out;
    }

    // Stores one record in its own write transaction. The parameter is a non-const reference
    // because a new record receives its id here, and the tests read record.id right afterwards.
    // When the put throws, the id is expected to remain autoIncrementId.
    template <class T>
    void put(T& record) {
        db->write([&] { db->collection<T>().put(record); });
    }

    // Fills the required fields and leaves the nullable ones null. Barcode has a unique index, so
    // each product stored within one test needs a different barcode unless a clash is wanted.
    static Product newProduct(const QString& barcode) {
        Product p;
        p.barcode = barcode;
        p.name = "Producto " + barcode;
        p.companyId = "VERAVER_I";
        p.price = 100;
        p.stock = 5;
        return p;
    }

    // Owned by the fixture and replaced by reopen(). References obtained from the database, such
    // as the result of info(), must not be kept across a reopen.
    std::unique_ptr<Database> db;
};

// Leaves price null, which EmbeddedElementsRoundTrip relies on to check that a variant without a
// price comes back without one.
ProductVariant variant(const QString& sku, double stock) {
    ProductVariant v;
    v.name = "Var " + sku;
    v.sku = sku;
    v.stock = stock;
    return v;
}

}  // namespace

// ------------------------------------------------------------------ schemas

TEST_F(CatalogRecords, SchemaIdsAreTheHashesOfTheNames) {
    // Covers embedded types as well as records, since both carry a schema id. Because the id is
    // the hash of the name, renaming a type changes its id.
    const std::vector<const SchemaBase*> schemas = {
        &Product::schema(),        &TaxonomyItem::schema(),
        &StockMovement::schema(),  &Warehouse::schema(),
        &PriceTier::schema(),      &ProductVariant::schema(),
        &ProductAttributeDefinition::schema(), &WarehouseStock::schema()};
    for (const SchemaBase* s : schemas)
        EXPECT_EQ(s->schemaId(), xxh3(s->name())) << s->name().toStdString();

    // Only the four record schemas have indexes to check, hence the second, narrower list.
    const std::vector<const RecordSchemaBase*> records = {
        &Product::schema(), &TaxonomyItem::schema(), &StockMovement::schema(),
        &Warehouse::schema()};
    for (const RecordSchemaBase* s : records)
        for (const auto& i : s->indexes()) {
            // An index shares its name with the one property it covers, and its id is the hash of
            // that name. Renaming an indexed property therefore changes the index id too.
            EXPECT_EQ(i.id, xxh3(i.name)) << s->name().toStdString() << "." << i.name.toStdString();
            EXPECT_FALSE(i.replace);
            // A fatal assertion, so that front() on the next line is not reached with an empty
            // list.
            ASSERT_EQ(i.properties.size(), 1u);
            EXPECT_EQ(i.properties.front().property, i.name);
        }
}

// Pins every property name, type, nullability and position. Positions are ids, starting at 0, so a
// property inserted in the middle shifts the ids of those after it. Adding or removing one also
// changes the first unknown id, which UnknownPropertyIdsRaise spells out per schema.
TEST_F(CatalogRecords, PropertyTablesAndIndexes) {
    struct Case {
        const SchemaBase* schema;
        QStringList properties;
    };
    // effectiveStock appears among the Product properties although the class exposes it as a
    // method: it is written to the record but computed on read.
    const std::vector<Case> cases = {
        {&Product::schema(),
         {"attributes stringList?", "barcode string", "brand string?", "catalogUpdatedAt dateTime?",
          "category string?", "companyId string", "costPrice double?", "customPrices objectList?",
          "description string?", "dimensions string?", "effectiveStock double",
          "galleryImages stringList?", "hasVariants bool", "isDeleted bool", "isFractional bool",
          "isSynced bool", "lastUpdated dateTime", "mainImage string?", "minStock double?",
          "name string", "price double", "removedVariantIds stringList?", "shortDescription string?", "stock double",
          "stockStampedAt dateTime?", "supplierName string?", "syncId string?", "tags stringList?",
          "unitOfMeasure string", "variantAttributes objectList?", "variants objectList?", "vatRate double",
          "warehouseStocks objectList?", "weight double?", "wooCommerceId string?"}},
        {&PriceTier::schema(), {"name string?", "price double?"}},
        {&ProductVariant::schema(),
         {"additionalImagePaths stringList?", "attributePairs stringList?", "costPrice double?",
          "imagePath string?", "minStock double?", "name string", "price double?", "sku string",
          "stock double", "syncId string?"}},
        {&ProductAttributeDefinition::schema(), {"name string", "values stringList?"}},
        {&WarehouseStock::schema(), {"quantity double?", "warehouseName string?"}},
        {&Warehouse::schema(),
         {"address string?", "companyId string", "description string?", "isMain bool",
          "name string"}},
        {&StockMovement::schema(),
         {"date dateTime", "description string", "isDeleted bool", "isSynced bool",
          "lastUpdated dateTime", "originSaleSyncId string?", "productId long",
          "productName string", "productSyncId string?", "quantityChange double",
          "resultingStock double", "sourceMachineId string?", "syncId string?",
          "variantSku string?", "variantSyncId string?"}},
        {&TaxonomyItem::schema(),
         {"companyId string", "description string?", "isDeleted bool", "isSynced bool",
          "lastUpdated dateTime", "name string", "normalized string", "syncId string?",
          "type string", "values stringList?"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(*c.schema), c.properties) << c.schema->name().toStdString();

    // describe() prints just "objectList" for these properties, so the element type has to be
    // checked separately.
    EXPECT_EQ(Product::schema().property("customPrices")->embeddedName, "PriceTier");
    EXPECT_EQ(Product::schema().property("variants")->embeddedName, "ProductVariant");
    EXPECT_EQ(Product::schema().property("variantAttributes")->embeddedName,
              "ProductAttributeDefinition");
    EXPECT_EQ(Product::schema().property("warehouseStocks")->embeddedName, "WarehouseStock");

    // Indexes are compared in schema order, which differs from the alphabetical order of the
    // property tables above. The two unique ones, barcode and syncId, are what the clash tests
    // below depend on.
    EXPECT_EQ(describeIndexes(Product::schema()),
              (QStringList{"barcode hash unique cs", "companyId hash cs", "category hash cs",
                           "brand hash cs", "syncId hash unique cs", "wooCommerceId hash cs",
                           "isSynced value", "isDeleted value"}));
    EXPECT_EQ(describeIndexes(Warehouse::schema()),
              (QStringList{"name hash unique cs", "companyId hash cs"}));
    EXPECT_EQ(describeIndexes(StockMovement::schema()),
              (QStringList{"productId value", "syncId hash unique cs", "isSynced value",
                           "isDeleted value", "sourceMachineId hash cs", "productSyncId hash cs"}));
    EXPECT_EQ(describeIndexes(TaxonomyItem::schema()),
              (QStringList{"companyId hash cs", "type hash cs", "name hash cs",
                           "normalized hash cs", "syncId hash unique cs", "isSynced value",
                           "isDeleted value"}));
}

TEST_F(CatalogRecords, SeededRandomRoundTrips) {
    test::expectRandomRoundTrips<Product>(*db, 1103, 40);
    test::expectRandomRoundTrips<Warehouse>(*db, 1104);
    test::expectRandomRoundTrips<StockMovement>(*db, 1108);
    test::expectRandomRoundTrips<TaxonomyItem>(*db, 1109);
}

// ------------------------------------------------------------------ defaults and absent reads

TEST_F(CatalogRecords, CreationDefaults) {
    // Reading the clock on both sides of the constructors gives bounds for lastUpdated without a
    // fixed time. The records must be built between the two readings, or the checks below lose
    // their meaning.
    const Instant before = SystemClock::instance().now();
    const Product p;
    const StockMovement m;
    const TaxonomyItem t;
    const Instant after = SystemClock::instance().now();

    // Marks a record that has not been stored yet; put() replaces it with a real id.
    EXPECT_EQ(p.id, autoIncrementId);
    EXPECT_EQ(p.vatRate, 21.0);
    EXPECT_EQ(p.unitOfMeasure, "Unidad");
    EXPECT_FALSE(p.isFractional || p.hasVariants || p.isSynced || p.isDeleted);
    EXPECT_FALSE(p.attributes || p.tags || p.galleryImages || p.customPrices || p.variants ||
                 p.variantAttributes || p.warehouseStocks || p.syncId || p.costPrice ||
                 p.minStock || p.wooCommerceId || p.brand || p.category);
    EXPECT_EQ(ProductVariant{}.stock, 0.0);
    EXPECT_FALSE(ProductVariant{}.price);
    EXPECT_FALSE(PriceTier{}.name || PriceTier{}.price);
    EXPECT_FALSE(WarehouseStock{}.quantity || WarehouseStock{}.warehouseName);

    EXPECT_EQ(m.id, autoIncrementId);
    EXPECT_FALSE(m.isSynced || m.isDeleted);
    EXPECT_FALSE(m.syncId || m.productSyncId || m.originSaleSyncId || m.sourceMachineId ||
                 m.variantSku);

    EXPECT_EQ(t.id, autoIncrementId);
    EXPECT_FALSE(t.isSynced || t.isDeleted);
    EXPECT_FALSE(t.description || t.values || t.syncId);

    // Both bounds are inclusive, because the clock may return the same instant for successive
    // readings.
    for (Instant i : {p.lastUpdated, m.lastUpdated, t.lastUpdated}) {
        EXPECT_GE(i, before);
        EXPECT_LE(i, after);
    }
    // Built outside the timed section, as a warehouse has no lastUpdated property to compare.
    const Warehouse w;
    EXPECT_EQ(w.id, autoIncrementId);
    EXPECT_FALSE(w.isMain || w.address || w.description);
}

// Fixes what a reader gets for properties the stored bytes do not reach: null for nullable ones,
// and for required ones an empty string, NaN, false, Instant(0) or the smallest 64-bit integer.
// Creation defaults must not leak in, or a product stored without vatRate would seem to have been
// saved with 21.
TEST_F(CatalogRecords, OldRecordsReadMissingPropertiesByTheAbsentRule) {
    const Product p = readHeaderOnly<Product>();
    EXPECT_EQ(p.id, 7);
    EXPECT_EQ(p.barcode, "");
    // Needed next to the comparison above, because a null QString also compares equal to "". The
    // absent value has to be empty but not null.
    EXPECT_FALSE(p.barcode.isNull());
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.companyId, "");
    EXPECT_EQ(p.unitOfMeasure, "");  // not the creation default "Unidad"
    // NaN is unequal to everything, itself included, so the doubles need isnan() rather than
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(p.price));
    EXPECT_TRUE(std::isnan(p.stock));
    EXPECT_TRUE(std::isnan(p.vatRate));  // not the creation default 21
    EXPECT_EQ(p.lastUpdated, Instant(0));
    EXPECT_FALSE(p.hasVariants || p.isDeleted || p.isSynced || p.isFractional);
    EXPECT_FALSE(p.attributes || p.tags || p.galleryImages || p.customPrices || p.variants ||
                 p.variantAttributes || p.warehouseStocks || p.costPrice || p.syncId);

    const ProductVariant v = readHeaderOnlyEmbedded<ProductVariant>();
    EXPECT_EQ(v.name, "");
    EXPECT_EQ(v.sku, "");
    EXPECT_TRUE(std::isnan(v.stock));  // not the creation default 0.0
    EXPECT_FALSE(v.price || v.costPrice || v.imagePath || v.attributePairs);
    EXPECT_EQ(readHeaderOnlyEmbedded<ProductAttributeDefinition>().name, "");
    EXPECT_FALSE(readHeaderOnlyEmbedded<ProductAttributeDefinition>().values);
    EXPECT_FALSE(readHeaderOnlyEmbedded<PriceTier>().price);
    EXPECT_FALSE(readHeaderOnlyEmbedded<WarehouseStock>().quantity);

    const Warehouse w = readHeaderOnly<Warehouse>();
    EXPECT_EQ(w.name, "");
    EXPECT_EQ(w.companyId, "");
    EXPECT_FALSE(w.address || w.description || w.isMain);

    const StockMovement m = readHeaderOnly<StockMovement>();
    // The absent value of a required long is the lowest int64_t, not 0, so a missing productId
    // cannot be mistaken for a reference to product 0.
    EXPECT_EQ(m.productId, std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(std::isnan(m.quantityChange));
    EXPECT_TRUE(std::isnan(m.resultingStock));
    EXPECT_EQ(m.description, "");
    EXPECT_EQ(m.productName, "");
    EXPECT_EQ(m.date, Instant(0));
    EXPECT_EQ(m.lastUpdated, Instant(0));
    EXPECT_FALSE(m.isDeleted || m.isSynced);
    EXPECT_FALSE(m.originSaleSyncId || m.productSyncId || m.sourceMachineId || m.syncId ||
                 m.variantSku);

    const TaxonomyItem t = readHeaderOnly<TaxonomyItem>();
    EXPECT_EQ(t.companyId, "");
    EXPECT_EQ(t.name, "");
    EXPECT_EQ(t.normalized, "");
    EXPECT_EQ(t.type, "");
    EXPECT_EQ(t.lastUpdated, Instant(0));
    EXPECT_FALSE(t.isDeleted || t.isSynced);
    EXPECT_FALSE(t.description || t.syncId || t.values);

    // effectiveStock of a record stored without it reads as NaN.
    const uint8_t header[] = {0x02, 0x00};
    RecordReader r(header, sizeof header);
    const auto& offs = db->info(&Product::schema()).offsets;
    const int esId = Product::schema().property("effectiveStock")->id;
    // Reads the property directly, since a deserialized Product would only offer the value
    // computed from its fields.
    const PropertyValue es = Product::schema().deserializeProperty(r, esId, offs.positions[size_t(esId)],
                                                                   db->allOffsets());
    // Fatal, so that get<double>() does not run on a value of another type.
    ASSERT_TRUE(es.is<double>());
    EXPECT_TRUE(std::isnan(es.get<double>()));
}

TEST_F(CatalogRecords, UnknownPropertyIdsRaise) {
    const uint8_t header[] = {0x02, 0x00};
    RecordReader r(header, sizeof header);
    struct Case {
        const SchemaBase* schema;
        int id;
    };
    // Each id equals the number of properties in its schema. Product has 35 with ids 0 to 34, so
    // 35 is the first one past the end; the same holds for 15, 10 and 5.
    for (const Case& c : {Case{&Product::schema(), 35}, Case{&StockMovement::schema(), 15},
                          Case{&TaxonomyItem::schema(), 10}, Case{&Warehouse::schema(), 5}}) {
        try {
            c.schema->deserializeProperty(r, c.id, 2, db->allOffsets());
            // Reached only if no exception was thrown. The failure is non-fatal, so the remaining
            // schemas are still tried.
            ADD_FAILURE() << c.schema->name().toStdString();
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.message(), "Unknown property with id " + QString::number(c.id));
        }
    }
}

// ------------------------------------------------------------------ Product

TEST_F(CatalogRecords, EffectiveStockIsStoredAtPutAndNeverStale) {
    struct Case {
        const char* name;
        bool hasVariants;
        std::optional<std::vector<double>> variantStocks;
        double stock;
        double expected;
    };
    // Variant stocks count only when hasVariants is set and the list has elements; otherwise the
    // product's own stock is used. With {2.5, 1.5} and the flag set, the result is 4.0 and the
    // 99.0 is ignored; without the flag it is the stock of 7.0. A negative sum is kept: -3.0 + 1.0
    // gives -2.0, not 0. All these values are exact in binary, so plain equality is enough.
    const std::vector<Case> cases = {
        {"no variants", false, std::nullopt, 7.0, 7.0},
        {"by variants, null list", true, std::nullopt, 7.0, 7.0},
        {"by variants, empty list", true, std::vector<double>{}, 7.0, 7.0},
        {"by variants", true, std::vector<double>{2.5, 1.5}, 99.0, 4.0},
        {"variants but not sold by them", false, std::vector<double>{2.5, 1.5}, 7.0, 7.0},
        {"variants summing below zero", true, std::vector<double>{-3.0, 1.0}, 0.0, -2.0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter keeps barcodes distinct, as all cases are stored in the same database.
        Product p = newProduct("EFF-" + QString::number(n++));
        p.hasVariants = c.hasVariants;
        p.stock = c.stock;
        // Leaves the list null when the case has none. emplace() creates a present but empty list
        // first, which is what separates the empty-list case from the null one.
        if (c.variantStocks) {
            p.variants.emplace();
            int i = 0;
            for (double s : *c.variantStocks)
                p.variants->push_back(variant("S" + QString::number(i++), s));
        }
        // The same number is checked three ways: computed on the object, stored in the bytes, and
        // computed again after a normal read.
        EXPECT_EQ(p.effectiveStock(), c.expected);
        put(p);
        const PropertyValue stored = storedProperty<Product>(p.id, "effectiveStock");
        ASSERT_TRUE(stored.is<double>());
        EXPECT_EQ(stored.get<double>(), c.expected);
        EXPECT_EQ(products(*db).get(p.id)->effectiveStock(), c.expected);
    }

    // The stored value follows the last put; a read computes from the fields.
    Product p = newProduct("EFF-CHANGE");
    // Traced through: 2.5 + 1.5 stores 4.0. Raising the first variant to 10.0 makes the object
    // answer 10.0 + 1.5 = 11.5 at once, while the record keeps 4.0 until put(back) overwrites it
    // under the same id.
    p.hasVariants = true;
    p.variants = std::vector<ProductVariant>{variant("A", 2.5), variant("B", 1.5)};
    put(p);
    Product back = *products(*db).get(p.id);
    (*back.variants)[0].stock = 10.0;
    EXPECT_EQ(back.effectiveStock(), 11.5);
    EXPECT_EQ(storedProperty<Product>(p.id, "effectiveStock").get<double>(), 4.0);
    put(back);
    EXPECT_EQ(storedProperty<Product>(p.id, "effectiveStock").get<double>(), 11.5);
}

// Null and empty are different values for all seven list properties, and both must survive
// storage. Null means the list was not set; an empty list was set with no elements.
TEST_F(CatalogRecords, ProductListsKeepNullApartFromEmpty) {
    Product nulls = newProduct("NULLS");
    put(nulls);
    const Product a = *products(*db).get(nulls.id);
    EXPECT_FALSE(a.attributes || a.tags || a.galleryImages || a.customPrices || a.variants ||
                 a.variantAttributes || a.warehouseStocks);

    Product empties = newProduct("EMPTIES");
    empties.attributes = QStringList{};
    empties.tags = QStringList{};
    empties.galleryImages = QStringList{};
    empties.customPrices = std::vector<PriceTier>{};
    empties.variants = std::vector<ProductVariant>{};
    empties.variantAttributes = std::vector<ProductAttributeDefinition>{};
    empties.warehouseStocks = std::vector<WarehouseStock>{};
    put(empties);
    const Product b = *products(*db).get(empties.id);
    // Each entry tests presence before dereferencing, so a list that came back null yields false
    // and fails the check instead of causing an undefined access.
    for (bool emptyList : {b.attributes && b.attributes->isEmpty(), b.tags && b.tags->isEmpty(),
                           b.galleryImages && b.galleryImages->isEmpty(),
                           b.customPrices && b.customPrices->empty(),
                           b.variants && b.variants->empty(),
                           b.variantAttributes && b.variantAttributes->empty(),
                           b.warehouseStocks && b.warehouseStocks->empty()})
        EXPECT_TRUE(emptyList);
}

TEST_F(CatalogRecords, EmbeddedElementsRoundTrip) {
    Product p = newProduct("EMB");
    PriceTier tier;
    tier.name = "Mayorista";
    tier.price = 80.5;
    // The second tier has both fields null, which checks that an element with nothing set still
    // keeps its place in the list.
    p.customPrices = std::vector<PriceTier>{tier, PriceTier{}};
    ProductVariant v = variant("EMB-R-M", 3);
    v.attributePairs = QStringList{"Color: Rojo", "Talle: M"};
    v.price = 120.0;
    p.variants = std::vector<ProductVariant>{v, variant("EMB-A-S", 0)};
    ProductAttributeDefinition def;
    def.name = "Color";
    def.values = QStringList{"Rojo", "Azul"};
    p.variantAttributes = std::vector<ProductAttributeDefinition>{def};
    WarehouseStock ws;
    // Mixes accented letters with an emoji that needs two UTF-16 units in a QString, so a
    // conversion that handles only the basic plane would show up here.
    ws.warehouseName = "Depósito Ñuñoa 😀";
    ws.quantity = 2;
    p.warehouseStocks = std::vector<WarehouseStock>{ws};
    const Product back = test::expectStoreRoundTrip(*db, p);

    ASSERT_EQ(back.customPrices->size(), 2u);
    EXPECT_EQ((*back.customPrices)[0].name, "Mayorista");
    EXPECT_EQ((*back.customPrices)[0].price, 80.5);
    EXPECT_FALSE((*back.customPrices)[1].name || (*back.customPrices)[1].price);
    ASSERT_EQ(back.variants->size(), 2u);
    EXPECT_EQ((*back.variants)[0].attributePairs, v.attributePairs);
    EXPECT_EQ((*back.variants)[0].price, 120.0);
    EXPECT_FALSE((*back.variants)[1].price);  // null price: the product's price
    EXPECT_EQ((*back.variants)[1].sku, "EMB-A-S");
    EXPECT_EQ((*back.variantAttributes)[0].values, def.values);
    EXPECT_EQ((*back.warehouseStocks)[0].warehouseName, ws.warehouseName);
}

// Soft deletion sets a flag and leaves the record in the collection, so its entry in the unique
// index stays. Reusing the barcode of a deleted product must therefore fail until that product
// gives it up.
TEST_F(CatalogRecords, BarcodeIsUniqueAcrossSoftDeletedProducts) {
    Product deleted = newProduct("7790001");
    deleted.isDeleted = true;
    put(deleted);

    // Expects put() to fail with a message that names the index involved, then checks that the
    // record still looks unsaved. That last point is what allows the same object to be put again
    // later.
    auto expectClash = [&](Product& p, const char* property) {
        try {
            put(p);
            ADD_FAILURE() << "stored a duplicate " << property;
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.message().contains("Unique")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(property)) << e.message().toStdString();
        }
        EXPECT_EQ(p.id, autoIncrementId);
    };

    Product again = newProduct("7790001");
    expectClash(again, "barcode");
    // Only the soft-deleted product is there: the rejected put left nothing behind.
    EXPECT_EQ(products(*db).count(), 1u);

    // Case-sensitive: a barcode differing in letter case is another barcode.
    Product lower = newProduct("abc-1");
    Product upper = newProduct("ABC-1");
    put(lower);
    put(upper);

    // Changing the holder's barcode frees the old text.
    deleted.barcode = "7790002";
    put(deleted);
    put(again);
    EXPECT_NE(again.id, autoIncrementId);
    // The four are the renamed deleted product, the two barcodes differing in case, and the one
    // that was first rejected.
    EXPECT_EQ(products(*db).count(), 4u);

    Product s1 = newProduct("SYNC-1");
    s1.syncId = "uuid-1";
    put(s1);
    // The barcodes differ, so the syncId index is the only one that can reject this product.
    Product s2 = newProduct("SYNC-2");
    s2.syncId = "uuid-1";
    expectClash(s2, "syncId");
}

TEST_F(CatalogRecords, ProductSteps) {
    // Stores one product and returns its id. A null pointer for sync or woo leaves the property
    // null, which is distinct from an empty text.
    auto make = [&](const char* barcode, bool deleted, bool synced, const char* sync,
                    const char* woo) {
        Product p = newProduct(barcode);
        p.isDeleted = deleted;
        p.isSynced = synced;
        if (sync) p.syncId = QString(sync);
        if (woo) p.wooCommerceId = QString(woo);
        put(p);
        return p.id;
    };
    // The values are near misses on purpose. "ABC-1" is a prefix of "ABC-10", "55" is a prefix of
    // "550", and "s-A" and "S-a" differ only in case, so a prefix or case-blind match would return
    // extra ids.
    const int64_t a = make("ABC-1", false, false, "s-A", "55");
    const int64_t b = make("abc-2", true, true, "s-B", "550");
    const int64_t c = make("X 3", false, true, nullptr, nullptr);
    const int64_t d = make("ABC-10", true, false, "S-a", "56");

    // Supplies a fresh query for each case, so the filters of one do not carry over into another.
    auto q = [&] { return products(*db).query(); };
    struct Case {
        const char* name;
        Query<Product> query;
        std::vector<int64_t> expected;
    };
    // Lookups by barcode do not filter on isDeleted: "ABC-10" finds the deleted d. Callers that
    // want live products must add productNotDeleted(). Product b is both deleted and synced, so it
    // belongs in none of the expected lists.
    const std::vector<Case> cases = {
        {"not deleted", productNotDeleted(q()), {a, c}},
        {"not synced", productNotSynced(q()), {a, d}},
        {"not deleted and not synced", productNotSynced(productNotDeleted(q())), {a}},
        {"sync id", productWithSyncId(q(), "s-A"), {a}},
        {"sync id other case", productWithSyncId(q(), "S-A"), {}},
        {"sync id unknown", productWithSyncId(q(), "nope"), {}},
        {"barcode", productWithBarcode(q(), "ABC-1"), {a}},
        {"barcode of a deleted product", productWithBarcode(q(), "ABC-10"), {d}},
        {"barcode other case", productWithBarcode(q(), "abc-1"), {}},
        {"barcode prefix", productWithBarcode(q(), "ABC"), {}},
        {"barcode with a blank", productWithBarcode(q(), "X 3"), {c}},
        {"woo id", productWithWooCommerceId(q(), "55"), {a}},
        {"woo id whole text", productWithWooCommerceId(q(), "5"), {}},
    };
    for (const Case& cs : cases) EXPECT_EQ(ids(cs.query), cs.expected) << cs.name;
    (void)b;
}

// ------------------------------------------------------------------ Warehouse

TEST_F(CatalogRecords, WarehouseCollection) {
    EXPECT_EQ(db->collection<Warehouse>().count(), 0u);
    // Closing and reopening a database whose warehouse collection is still empty must leave it
    // usable and empty.
    reopen();
    EXPECT_EQ(db->collection<Warehouse>().count(), 0u);

    Warehouse w;
    w.companyId = "VERAVER_I";
    w.name = "Central";
    w.isMain = true;
    put(w);
    const Warehouse back = *db->collection<Warehouse>().get(w.id);
    EXPECT_FALSE(back.address || back.description);
    EXPECT_TRUE(back.isMain);

    Warehouse twin;
    twin.companyId = "VERAVER_I";
    twin.name = "Central";
    // The unique index covers the name alone, without companyId, so a warehouse of another company
    // could not reuse "Central" either. It is case-sensitive, which is why "central" is accepted
    // next.
    EXPECT_THROW(put(twin), DatabaseError);
    twin.name = "central";
    put(twin);
    EXPECT_EQ(db->collection<Warehouse>().count(), 2u);
}

// ------------------------------------------------------------------ StockMovement

TEST_F(CatalogRecords, StockMovementSteps) {
    // Base time for all movements; each one is placed a number of minutes after it, and the range
    // cases below count seconds from the same point.
    const Instant t0 = Instant::fromLocal(2024, 3, 10, 9, 0);
    auto make = [&](int64_t product, int64_t minutes, const char* sync, const char* productSync,
                    bool synced = false, bool deleted = false) {
        StockMovement m;
        m.productId = product;
        m.productName = "P" + QString::number(product);
        // The date is derived from the minutes, so 20 becomes t0 plus 1200 seconds. Fixed dates
        // make the expected order independent of when the test runs.
        m.date = t0.plusSeconds(minutes * 60);
        m.lastUpdated = m.date;
        m.description = "Venta";
        m.quantityChange = -1;
        m.resultingStock = 4;
        if (sync) m.syncId = QString(sync);
        if (productSync) m.productSyncId = QString(productSync);
        m.isSynced = synced;
        m.isDeleted = deleted;
        put(m);
        return m.id;
    };
    // Stored out of date order, so id order and date order differ.
    const int64_t m1 = make(1, 30, nullptr, "ps-A");
    const int64_t m2 = make(1, 10, nullptr, "ps-A");
    const int64_t m3 = make(2, 20, "u-3", "ps-B", true);
    const int64_t m4 = make(1, 50, "u-4", nullptr, true, true);
    const int64_t m5 = make(1, 40, nullptr, "ps-A");
    // Chosen to be nearly right: product 10 shares its first digit with product 1, and "U-3" and
    // "PS-A" match earlier ids except for case. It must not appear in the results for those.
    const int64_t m6 = make(10, 0, "U-3", "PS-A");

    // Several movements without syncId live side by side and keep it null.
    for (int64_t id : {m1, m2, m5}) EXPECT_FALSE(stockMovements(*db).get(id)->syncId);
    EXPECT_FALSE(stockMovements(*db).get(m1)->variantSku);
    EXPECT_FALSE(stockMovements(*db).get(m1)->originSaleSyncId);

    auto q = [&] { return stockMovements(*db).query(); };
    struct Case {
        const char* name;
        Query<StockMovement> query;
        std::vector<int64_t> expected;
    };
    // By minutes the movements run m6 (0), m2 (10), m3 (20), m1 (30), m5 (40), m4 (50). Product 1
    // newest first is thus m4, m5, m1, m2. The range from 600 to 1800 seconds takes in m2, m3 and
    // m1; moving each bound inwards by one microsecond drops m2 and m1 and leaves m3.
    const std::vector<Case> cases = {
        {"of product 1, newest first, deleted included", stockMovementsOfProduct(*db, 1),
         {m4, m5, m1, m2}},
        {"of product 1 sorted again", sortByDateDesc(stockMovementsOfProduct(*db, 1)),
         {m4, m5, m1, m2}},
        {"of product 2", stockMovementsOfProduct(*db, 2), {m3}},
        {"of a product without movements", stockMovementsOfProduct(*db, 3), {}},
        {"not deleted", stockMovementNotDeleted(q()), {m1, m2, m3, m5, m6}},
        {"not synced", stockMovementNotSynced(q()), {m1, m2, m5, m6}},
        {"waiting to push", stockMovementNotSynced(stockMovementNotDeleted(q())),
         {m1, m2, m5, m6}},
        {"sync id", stockMovementWithSyncId(q(), "u-3"), {m3}},
        {"sync id other case", stockMovementWithSyncId(q(), "U-3"), {m6}},
        {"product sync id", stockMovementProductSyncIdEquals(q(), "ps-A"), {m1, m2, m5}},
        {"product sync id other case", stockMovementProductSyncIdEquals(q(), "PS-B"), {}},
        {"product sync id unknown", stockMovementProductSyncIdEquals(q(), "ps-Z"), {}},
        {"date at one instant", dateBetween(q(), t0.plusSeconds(1200), t0.plusSeconds(1200)),
         {m3}},
        {"date range, both bounds included",
         sortByDateDesc(dateBetween(q(), t0.plusSeconds(600), t0.plusSeconds(1800))),
         {m1, m3, m2}},
        {"date range one microsecond short",
         dateBetween(q(), t0.plusSeconds(600).plusMicros(1), t0.plusSeconds(1800).plusMicros(-1)),
         {m3}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(c.query), c.expected) << c.name;
}

// ------------------------------------------------------------------ TaxonomyItem

TEST_F(CatalogRecords, TaxonomyNameFolding) {
    struct Case {
        QString name;
        QString expected;
    };
    // Folding trims the ends, lower-cases, and strips the acute accents and the diaeresis of
    // Spanish vowels. The ñ is kept as a letter of its own, so "Ñandú" becomes "ñandu", and blanks
    // inside the name stay. Text made only of blanks folds to an empty string.
    const std::vector<Case> cases = {
        {"  Electrónica  ", "electronica"},
        {"ÁÉÍÓÚÜ áéíóúü", "aeiouu aeiouu"},
        {"Pingüino", "pinguino"},
        {"Ñandú", "ñandu"},
        {"NIÑO", "niño"},
        {"\tCafé con Leche\n", "cafe con leche"},
        {"àèç", "àèç"},  // only the Spanish accents fold
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizeTaxonomyName(c.name), c.expected) << c.name.toStdString();
    // This equality is the purpose of folding: spellings that differ in case, accents or outer
    // blanks can be found under one key.
    EXPECT_EQ(normalizeTaxonomyName("Lácteos"), normalizeTaxonomyName(" LACTEOS "));
}

TEST_F(CatalogRecords, TaxonomySteps) {
    // name keeps the accents and case and loses only the outer blanks, while normalized holds the
    // folded key. They are separate fields, so code that changes a name has to set normalized
    // again.
    auto make = [&](const char* type, const QString& name, bool deleted, bool synced,
                    const char* sync) {
        TaxonomyItem t;
        t.companyId = "VERAVER_I";
        t.type = type;
        t.name = name.trimmed();
        t.normalized = normalizeTaxonomyName(name);
        t.isDeleted = deleted;
        t.isSynced = synced;
        if (sync) t.syncId = QString(sync);
        put(t);
        return t.id;
    };
    // The category and the brand fold to the same "lacteos" and are both stored, because the
    // normalized index is not unique. Telling them apart takes a type filter as well.
    const int64_t cat = make("category", " Lácteos ", false, true, "t-1");
    const int64_t brand = make("brand", "LACTEOS", false, false, "t-2");
    const int64_t oldCat = make("category", "Bebidas", true, false, "t-3");
    const int64_t tag = make("tag", "Oferta", false, false, "T-1");

    EXPECT_EQ(taxonomyItems(*db).get(cat)->name, "Lácteos");
    EXPECT_EQ(taxonomyItems(*db).get(cat)->normalized, "lacteos");

    auto q = [&] { return taxonomyItems(*db).query(); };
    struct Case {
        const char* name;
        Query<TaxonomyItem> query;
        std::vector<int64_t> expected;
    };
    // The normalized filter compares its argument as given: "lacteos" finds two items and
    // "Lácteos" none, so callers must fold the text first. The categories to push are empty
    // because cat is already synced and oldCat is deleted.
    const std::vector<Case> cases = {
        {"not deleted", taxonomyItemNotDeleted(q()), {cat, brand, tag}},
        {"not synced", taxonomyItemNotSynced(q()), {brand, oldCat, tag}},
        {"categories to push",
         taxonomyItemTypeEquals(taxonomyItemNotSynced(taxonomyItemNotDeleted(q())), "category"),
         {}},
        {"type", taxonomyItemTypeEquals(q(), "category"), {cat, oldCat}},
        {"type other case", taxonomyItemTypeEquals(q(), "Category"), {}},
        {"normalized, every kind", taxonomyItemNormalizedEquals(q(), "lacteos"), {cat, brand}},
        {"normalized by kind",
         taxonomyItemTypeEquals(taxonomyItemNormalizedEquals(q(), "lacteos"), "brand"), {brand}},
        {"normalized of a deleted item", taxonomyItemNormalizedEquals(q(), "bebidas"), {oldCat}},
        {"unfolded name", taxonomyItemNormalizedEquals(q(), "Lácteos"), {}},
        {"sync id", taxonomyItemWithSyncId(q(), "t-1"), {cat}},
        {"sync id other case", taxonomyItemWithSyncId(q(), "T-1"), {tag}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(c.query), c.expected) << c.name;

    // An attribute without values keeps null; with an empty list, the empty list.
    TaxonomyItem none;
    none.companyId = "VERAVER_I";
    none.type = "attribute";
    none.name = none.normalized = "talle";
    put(none);
    TaxonomyItem empty = none;
    // The copy carries the id that put() gave to none. Without this reset, storing it would
    // overwrite that record instead of adding a second one. Both have a null syncId, which the
    // unique index allows.
    empty.id = autoIncrementId;
    empty.values = QStringList{};
    put(empty);
    EXPECT_FALSE(taxonomyItems(*db).get(none.id)->values);
    // Fatal, because the next line dereferences the list.
    ASSERT_TRUE(taxonomyItems(*db).get(empty.id)->values);
    EXPECT_TRUE(taxonomyItems(*db).get(empty.id)->values->isEmpty());
}
