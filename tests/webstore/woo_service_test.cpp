// The WooCommerce service against a fake shop on 127.0.0.1: the request
// base and keys, the value helpers, the connection test, the import with its
// barcode, taxonomy, stock and picture rules, the pushes, the reconciliation
// and the switch that silences all of it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <functional>

#include "catalog/product_images.h"
#include "data/records.h"
#include "data/stock_movement.h"
#include "data/taxonomy_item.h"
#include "platform/core/errors.h"
#include "platform/system/paths.h"
#include "platform/system/secret_box.h"
#include "pos/pos_records.h"
#include "app/business_profile_repository.h"
#include "support/await.h"
#include "support/fake_woo_server.h"
#include "support/temp_dir.h"
#include "webstore/woo_commerce.h"

using namespace bk;
using namespace bk::webstore;
using bk::test::await;
using bk::test::FakeWooServer;

namespace {

// Drives the real service against a fake shop, with a real database and sealed keys in a temporary
// folder. SetUp stores a profile that points at the fake, then builds the service over two
// callbacks that hand it the database and the current profile. The cases queue products or
// failures in the shop, run an import, push or job to its end, and compare the stored records with
// the requests the shop saw. The value helpers and the picture address check are tested without
// the fixture, as they need neither shop nor database.
class WooServiceTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        system::overrideDocumentsFolder(file("docs"));
        db = data::openDatabase(dir());
        box = std::make_unique<system::SecretBox>(file("k.key"));
        repository = std::make_unique<app::BusinessProfileRepository>(*db, *box);
        setProfile(true);
        // The profile is handed over by a callback, so a later setProfile takes effect on this
        // same service without building it again.
        service = std::make_unique<WooCommerceService>(
            [this]() -> store::Database& { return *db; },
            [this] { return std::optional<data::BusinessProfile>(repository->businessProfileOrDefault()); });
        // Bounds the wait on a shop that doesn't answer. The case with a hanging shop lowers it
        // further.
        service->setRequestDeadline(std::chrono::milliseconds(2000));
    }
    void TearDown() override { system::overrideDocumentsFolder(QString()); }

    // Stored sealed, read back open: the service must send the open keys.
    void setProfile(bool on, std::optional<QString> url = std::nullopt) {
        // Starts from the stored profile, so the fields not set here keep their values. Without an
        // address the fake shop's own is used.
        data::BusinessProfile p = repository->businessProfileOrDefault();
        p.wooEnableSync = on;
        p.wooStoreUrl = url ? *url : shop.url();
        p.wooConsumerKey = QStringLiteral("ck_prueba");
        p.wooConsumerSecret = QStringLiteral("cs_prueba");
        // Not a round value, so the import test can tell that a new product's rate comes from the
        // profile.
        p.defaultVatRate = 10.5;
        repository->saveBusinessProfile(p);
    }

    std::vector<data::Product> products() { return data::products(*db).query().findAll(); }
    // A missing product fails the test but returns an empty record, so the checks after it still
    // run and no empty optional is read.
    data::Product byWooId(const QString& id) {
        auto p = data::productWithWooCommerceId(data::products(*db).query(), id).findFirst();
        EXPECT_TRUE(p.has_value()) << id.toStdString();
        return p.value_or(data::Product{});
    }
    std::vector<data::StockMovement> movements() { return data::stockMovements(*db).query().findAll(); }
    // Returns the number of products imported or updated, and lets the error of a failed import
    // through to the caller.
    int import() { return await(service->importWooProducts()); }

    // Members are destroyed from the last to the first: the service goes before the repository and
    // database its callbacks use, and the shop goes last.
    FakeWooServer shop;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<system::SecretBox> box;
    std::unique_ptr<app::BusinessProfileRepository> repository;
    std::unique_ptr<WooCommerceService> service;
};

// An empty sku leaves the key out altogether. The stock is a raw JSON value so that a case can
// pass null for unmanaged stock, or a number written as text.
QJsonObject shopProduct(int id, const QString& name, const QString& sku = {}, QJsonValue stock = 5) {
    QJsonObject p{{"id", id}, {"name", name}, {"regular_price", "100"}, {"stock_quantity", stock}};
    if (!sku.isEmpty()) p.insert("sku", sku);
    return p;
}

// The message of the error an import raises.
QString importError(const std::function<int()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return errorText(e);
    }
    // An import that ends well gives this text, so a comparison with an expected message fails
    // legibly.
    return QStringLiteral("(no error)");
}

TEST(WooValues, BaseHeadersAndAllowedAddresses) {
    EXPECT_EQ(wooApiBase(QStringLiteral("https://tienda.com.ar")), "https://tienda.com.ar/wp-json/wc/v3");
    EXPECT_EQ(wooApiBase(QStringLiteral("https://tienda.com.ar/")), "https://tienda.com.ar/wp-json/wc/v3");
    EXPECT_EQ(wooApiBase(QStringLiteral("https://tienda.com.ar/shop")), "https://tienda.com.ar/shop/wp-json/wc/v3");
    // An empty profile gives a base with no scheme or host, which the address check below refuses.
    EXPECT_EQ(wooApiBase(data::BusinessProfile{}), "/wp-json/wc/v3");

    const auto headers = wooAuthHeaders(QStringLiteral("ck_1"), QStringLiteral("cs_ñ"));
    ASSERT_EQ(headers.size(), 2);
    // The keys are turned into UTF-8 before base64: the ñ goes in as the two bytes c3 b1.
    EXPECT_EQ(headers[0].second, "Basic " + QByteArray("ck_1:cs_\xc3\xb1").toBase64());
    EXPECT_EQ(headers[1].second, "application/json");
    data::BusinessProfile noKey;
    noKey.wooConsumerSecret = QStringLiteral("cs_1");
    // A missing key leaves its side of the colon empty, and the header is still built.
    EXPECT_EQ(wooAuthHeaders(noKey)[0].second, "Basic " + QByteArray(":cs_1").toBase64());

    const std::vector<std::pair<const char*, bool>> addresses = {
        {"https://tienda.com.ar/wp-json/wc/v3", true}, {"http://127.0.0.1:8080/x", true},
        {"http://localhost/x", true},                  {"http://[::1]:81/x", true},
        {"http://tienda.com.ar/wp-json/wc/v3", false}, {"http://10.0.0.5/x", false},
        {"ftp://tienda.com.ar/x", false},               {"/wp-json/wc/v3", false},
    };
    for (const auto& [address, allowed] : addresses)
        EXPECT_EQ(wooAddressAllowed(QUrl(QString::fromLatin1(address))), allowed) << address;
}

TEST(WooValues, PriceEntitiesAndDimensions) {
    struct PriceCase {
        QJsonObject product;
        double fallback, expected;
    };
    // A decimal comma is read, so "12,50" gives 12.5. An empty regular price and a price of "0"
    // are passed over until the sale price gives 999. "1.234,56", with both separators, isn't read
    // as a number and yields the fallback 7, as text and null yield 4.5.
    const std::vector<PriceCase> prices = {
        {{{"regular_price", "12,50"}}, 0, 12.5},
        {{{"regular_price", ""}, {"price", "0"}, {"sale_price", "999"}}, 0, 999},
        {{{"regular_price", "1.234,56"}}, 7, 7},
        {{{"regular_price", 30}}, 0, 30},
        {{{"regular_price", "abc"}, {"price", QJsonValue()}}, 4.5, 4.5},
        {{}, 0, 0},
    };
    for (const auto& c : prices) EXPECT_DOUBLE_EQ(wooProductPrice(c.product, c.fallback), c.expected);

    // The ampersand is decoded before the others, so text escaped twice opens fully: "&amp;lt;"
    // becomes "&lt;" and then "<". Entities outside the handled set, such as "&nbsp;", stay as
    // they are.
    EXPECT_EQ(decodeWooEntities(QStringLiteral("&amp;lt;")), "<");
    EXPECT_EQ(decodeWooEntities(QStringLiteral("Tom &amp; Jerry &quot;x&quot; &#039;y&#039; &gt; &nbsp;")),
              "Tom & Jerry \"x\" 'y' > &nbsp;");

    // Joins the three sides with slashes, or gives "none" when the text yields no measures.
    auto dims = [](const char* text) {
        const auto d = wooDimensions(QString::fromUtf8(text));
        return d ? (*d)["length"].toString() + "/" + (*d)["width"].toString() + "/" + (*d)["height"].toString()
                 : QStringLiteral("none");
    };
    EXPECT_EQ(dims("20 x 10 x 5 cm"), "20/10/5");
    // Units are dropped and a missing third side becomes 0. At least two numbers are needed, so
    // "15 cm" gives none, and a fourth number is ignored.
    EXPECT_EQ(dims("1.2m x 0.5m"), "1.2/0.5/0");
    EXPECT_EQ(dims("30*20*10*5"), "30/20/10");
    EXPECT_EQ(dims("15 cm"), "none");
    EXPECT_EQ(dims("  "), "none");

    // A whole number keeps one decimal. The push test finds this same form in the price it sends,
    // "12.0".
    EXPECT_EQ(wooDecimalText(12), "12.0");
    EXPECT_EQ(wooDecimalText(12.5), "12.5");
}

TEST_F(WooServiceTest, ConnectionTestNeedsTwoHundredAndASafeAddress) {
    // The slash at the end must not double the one of the API path.
    EXPECT_TRUE(await(testWooConnection(shop.url() + "/", "ck_prueba", "cs_prueba")));
    EXPECT_EQ(shop.lastAuthorization(), "Basic " + QByteArray("ck_prueba:cs_prueba").toBase64().toStdString());
    EXPECT_TRUE(await(testWooConnection(shop.url() + "/tienda", "ck_prueba", "cs_prueba")));
    // A shop in a subfolder keeps that folder in front of the API path.
    EXPECT_EQ(shop.requests().back().path, "/tienda/wp-json/wc/v3/system_status");
    EXPECT_FALSE(await(testWooConnection(shop.url(), "ck_prueba", "cs_otra")));  // 401

    // Both a plain http host and a text that is no address give false and not an exception, and
    // the shop's request count stays the same.
    const size_t before = shop.requests().size();
    EXPECT_FALSE(await(testWooConnection("http://tienda.example.com.ar", "ck_prueba", "cs_prueba")));
    EXPECT_FALSE(await(testWooConnection("no es una dirección", "ck_prueba", "cs_prueba")));
    EXPECT_EQ(shop.requests().size(), before);
}

TEST_F(WooServiceTest, ImportReadsEveryPageUntilAnEmptyOne) {
    // With 100 to a page, 250 products fill pages 1 and 2 and half of page 3. A short page doesn't
    // end the import, so page 4 is asked for and its empty answer ends it.
    for (int i = 0; i < 250; ++i) shop.addProduct(shopProduct(1 + i, QStringLiteral("Producto %1").arg(i)));
    EXPECT_EQ(import(), 250);
    const auto gets = shop.requests("GET");
    ASSERT_EQ(gets.size(), 4u);
    EXPECT_EQ(gets[3].path, "/wp-json/wc/v3/products?page=4&per_page=100");
    EXPECT_EQ(products().size(), 250u);
    const data::Product p = byWooId("1");
    // Without a sku the barcode is made from the shop's id.
    EXPECT_EQ(p.barcode, "WOO-1");
    EXPECT_DOUBLE_EQ(p.price, 100);
    EXPECT_DOUBLE_EQ(p.stock, 5);
    EXPECT_DOUBLE_EQ(p.vatRate, 10.5);
    EXPECT_FALSE(p.isSynced);
    // A new product's stock gets no movement.
    EXPECT_TRUE(movements().empty());

    // A second run updates the same 250 and creates nothing.
    EXPECT_EQ(import(), 250);
    EXPECT_EQ(products().size(), 250u);
}

TEST_F(WooServiceTest, ImportsRunOneAfterTheOther) {
    for (int i = 0; i < 120; ++i) shop.addProduct(shopProduct(1 + i, QStringLiteral("P%1").arg(i)));
    int first = -1, second = -1;
    auto both = [&]() -> QCoro::Task<void> {
        // The two lambdas are named locals because a coroutine reaches its captures through the
        // lambda object, which must live until the coroutine ends.
        auto a = [&]() -> QCoro::Task<void> { first = co_await service->importWooProducts(); };
        auto b = [&]() -> QCoro::Task<void> { second = co_await service->importWooProducts(); };
        // A QCoro task starts when it is called, so both imports are under way before the first is
        // awaited. Awaiting a() directly would run them in turn and prove nothing.
        auto runningA = a();
        auto runningB = b();
        co_await runningA;
        co_await runningB;
    };
    await(both());
    EXPECT_EQ(first, 120);
    EXPECT_EQ(second, 120);
    EXPECT_EQ(products().size(), 120u);
    std::vector<std::string> pages;
    // Takes the single digit after the first "page=". This works because page comes before
    // per_page in the query and the run stays below page 10.
    for (const auto& r : shop.requests("GET")) pages.push_back(r.path.substr(r.path.find("page=") + 5, 1));
    // 120 products take pages 1 and 2 and an empty page 3. Overlapping imports would mix the two
    // sequences.
    EXPECT_EQ(pages, (std::vector<std::string>{"1", "2", "3", "1", "2", "3"}));
}

TEST_F(WooServiceTest, ImportStopsAtItsPageBoundAndSaysSo) {
    // A shop that keeps answering new products.
    for (int i = 0; i < 350; ++i) shop.addProduct(shopProduct(1 + i, QStringLiteral("P%1").arg(i)));
    // The 350 products would need four pages and an empty fifth, so the bound of 3 cuts the run at
    // 300. The import raises an error that carries the count, and what it wrote stays.
    service->setImportMaxPages(3);
    EXPECT_EQ(importError([&] { return import(); }),
              "Se importaron/actualizaron 300 productos. La importación se detuvo después de 3 páginas: la tienda "
              "seguía enviando productos.");
    EXPECT_EQ(shop.requests("GET").size(), 3u);
    EXPECT_EQ(products().size(), 300u);
}

TEST_F(WooServiceTest, ProductsBeyondTheBoundsAreLeftOutAndNamed) {
    // Linked to shop id 3, whose stock below is out of range, so the case also covers a refused
    // update and not just refused new products.
    const data::Product kept = [&] {
        data::Product p;
        p.name = "Local";
        p.barcode = "L1";
        p.companyId = data::kCompanyId;
        p.price = 10;
        p.stock = 4;
        p.wooCommerceId = "3";
        db->write([&] { data::products(*db).put(p); });
        return p;
    }();
    // The price is a finite number but far beyond the accepted range. The picture is there to show
    // that a refused product has nothing downloaded.
    QJsonObject huge = shopProduct(1, "Caro", "CARO");
    huge.insert("regular_price", "1e308");
    huge.insert("images", QJsonArray{QJsonObject{{"src", shop.image("caro.png")}}});
    shop.addProduct(huge);
    shop.addProduct(shopProduct(2, "Infinito", {}, 1e308));
    shop.addProduct(shopProduct(3, "Local", "L1", "1e300"));
    shop.addProduct(shopProduct(4, "Bien"));
    // Only "Bien" counts. The refused ones are listed after the rest is written, each by its id,
    // with the sku in brackets when the shop sent one.
    EXPECT_EQ(importError([&] { return import(); }),
              "Se importaron/actualizaron 1 productos. Sin importar por precio o stock fuera de rango: id 1 (CARO), "
              "id 2, id 3 (L1).");
    // The local product and "Bien"; ids 1 and 2 left no record.
    EXPECT_EQ(products().size(), 2u);
    EXPECT_EQ(byWooId("4").name, "Bien");
    EXPECT_EQ(data::products(*db).get(kept.id)->stock, 4);
    EXPECT_TRUE(movements().empty());
    EXPECT_EQ(shop.imageRequests(), 0);  // nothing of a refused product, not even its picture
}

TEST_F(WooServiceTest, PicturesComeOnlyFromWebAddresses) {
    // A real, readable picture, so an import that treated the address as a local path would
    // succeed in copying it and the checks below would notice.
    const QString secret = file("privada.png");
    QImage(2, 2, QImage::Format_RGB32).save(secret);
    QJsonObject p = shopProduct(1, "Fotos");
    p.insert("images", QJsonArray{QJsonObject{{"src", secret}}, QJsonObject{{"src", "file://" + secret}},
                                  QJsonObject{{"src", "/etc/passwd"}}, QJsonObject{{"src", shop.image("web.png")}}});
    shop.addProduct(p);
    EXPECT_EQ(import(), 1);
    const data::Product stored = byWooId("1");
    // The first picture of the list is the main one. When it is refused, a later picture doesn't
    // take its place: the web picture, fourth in the list, goes to the gallery.
    EXPECT_EQ(stored.mainImage, std::nullopt);
    const QStringList gallery = stored.galleryImages.value_or(QStringList());
    ASSERT_EQ(gallery.size(), 1);
    EXPECT_TRUE(gallery[0].endsWith("_web.png"));
    // Counts the files on disk as well, so a local picture copied but not linked to the product
    // would also be found.
    EXPECT_EQ(QDir(QDir(file("docs")).filePath("product_images")).entryList(QDir::Files).size(), 1);
}

TEST(RemotePictureSources, OnlyHttpAndHttpsWithAHost) {
    const std::vector<std::pair<const char*, bool>> sources = {
        {"https://tienda.com.ar/wp-content/foto.jpg", true},
        {"http://127.0.0.1:8080/img/a.png", true},
        {"HTTPS://Tienda.com.ar/a.png", true},
        {"/etc/passwd", false},
        {"file:///etc/passwd", false},
        {"fotos/a.png", false},
        {"../a.png", false},
        {"C:\\Users\\ana\\foto.jpg", false},
        {"data:image/png;base64,iVBORw0KGgo=", false},
        {"ftp://tienda.com.ar/a.png", false},
        {"http:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& [source, accepted] : sources)
        EXPECT_EQ(catalog::isRemoteImageUrl(QString::fromUtf8(source)), accepted) << source;
    // Whatever the source, a refused one is never read.
    EXPECT_FALSE(test::await(catalog::saveRemoteImage(QStringLiteral("/etc/passwd"), "woo")));
}

// The shop answers the same three products whatever the page. Page 2 brings no id that wasn't
// already seen, so the import ends there, with a count of 3 and not 6.
TEST_F(WooServiceTest, ImportStopsAtAShopThatIgnoresThePage) {
    for (int i = 0; i < 3; ++i) shop.addProduct(shopProduct(1 + i, QStringLiteral("P%1").arg(i)));
    shop.ignorePage();
    EXPECT_EQ(import(), 3);
    EXPECT_EQ(shop.requests("GET").size(), 2u);
}

TEST_F(WooServiceTest, ImportKeepsBarcodesApart) {
    test::storeProduct(*db, QStringLiteral("Ya guardado"), 10, 1);
    // Holds the very barcode that would be made for shop id 30, which comes without a sku.
    data::Product taken = test::storeProduct(*db, QStringLiteral("Con WOO"), 10, 1);
    db->write([&] {
        taken.barcode = QStringLiteral("WOO-30");
        data::products(*db).put(taken);
    });
    // Holds the barcode that the shop sends as the sku of id 40, a product linked to another
    // record.
    data::Product other = test::storeProduct(*db, QStringLiteral("Otro"), 10, 1);
    db->write([&] {
        other.barcode = QStringLiteral("779-OTRO");
        data::products(*db).put(other);
    });
    data::Product linked = test::storeProduct(*db, QStringLiteral("Vinculado"), 10, 4);
    db->write([&] {
        linked.wooCommerceId = QStringLiteral("40");
        linked.barcode = QStringLiteral("779-VINC");
        data::products(*db).put(linked);
    });

    data::Product sixty = test::storeProduct(*db, QStringLiteral("Sesenta"), 10, 1);
    db->write([&] {
        sixty.wooCommerceId = QStringLiteral("60");
        sixty.barcode = QStringLiteral("779-SESENTA");
        data::products(*db).put(sixty);
    });

    shop.addProduct(shopProduct(10, "Primero", "SKU-A"));
    shop.addProduct(shopProduct(10, "Repetido", "SKU-Z"));  // same id: skipped
    shop.addProduct(shopProduct(20, "Segundo", "SKU-A"));
    shop.addProduct(shopProduct(30, "Sin sku"));
    // Its sku is another stored product's barcode: it keeps its own.
    shop.addProduct(shopProduct(40, "Vinculado nuevo nombre", "779-OTRO", 9));
    // Its sku is the barcode of a new product of the same page.
    shop.addProduct(shopProduct(60, "Sesenta", "SKU-A"));
    // Six entries were sent and the repeated id 10 counts once.
    EXPECT_EQ(import(), 5);
    EXPECT_EQ(byWooId("60").barcode, "779-SESENTA");

    EXPECT_EQ(byWooId("10").barcode, "SKU-A");
    EXPECT_EQ(byWooId("10").name, "Primero");
    // The sku was already taken by id 10 in this same import, so the new product gets "-dup-" and
    // six more characters. Only the length of that ending is checked.
    EXPECT_TRUE(byWooId("20").barcode.startsWith("SKU-A-dup-"));
    EXPECT_EQ(byWooId("20").barcode.size(), QStringLiteral("SKU-A-dup-").size() + 6);
    // Here the clash is with a product already in the database, which is marked "-db-" instead.
    EXPECT_TRUE(byWooId("30").barcode.startsWith("WOO-30-db-"));
    EXPECT_EQ(byWooId("30").barcode.size(), QStringLiteral("WOO-30-db-").size() + 6);
    const data::Product updated = byWooId("40");
    // The link by shop id finds the existing record: name and stock are updated in place, while
    // the clashing sku leaves its barcode alone.
    EXPECT_EQ(updated.id, linked.id);
    EXPECT_EQ(updated.barcode, "779-VINC");
    EXPECT_EQ(updated.name, "Vinculado nuevo nombre");
    EXPECT_DOUBLE_EQ(updated.stock, 9);
}

TEST_F(WooServiceTest, ImportReadsTaxonomyAttributesAndMeasures) {
    QJsonObject p = shopProduct(1, "Zapatilla &amp; media", "ZAP-1");
    p.insert("categories", QJsonArray{QJsonObject{{"name", " Calzado "}}, QJsonObject{{"name", "Ofertas"}}});
    p.insert("tags", QJsonArray{QJsonObject{{"name", "verano"}}});
    // An attribute called "MARCA" is read as the brand and its first option is the product's
    // brand. The other attributes are kept as text, name and options together.
    p.insert("attributes", QJsonArray{QJsonObject{{"name", "MARCA"}, {"options", QJsonArray{"Topper", "Ñandú"}}},
                                      QJsonObject{{"name", "Color"}, {"options", QJsonArray{"Rojo", "Azul"}}}});
    p.insert("dimensions", QJsonObject{{"length", "20"}, {"width", "10"}, {"height", ""}});
    p.insert("weight", "0,75");
    p.insert("description", "<p>Linda</p>");
    shop.addProduct(p);
    QJsonObject q = shopProduct(2, "Sin medidas");
    // Three empty sides mean no measures at all, whereas one empty side among filled ones, as in
    // the first product, is written as 0.
    q.insert("dimensions", QJsonObject{{"length", ""}, {"width", ""}, {"height", ""}});
    // The brands list wins over the single brand field, whose value reaches neither the product
    // nor the taxonomy.
    q.insert("brands", QJsonArray{QJsonObject{{"name", "Acme"}}});
    q.insert("brand", "Ignorada");
    shop.addProduct(q);
    EXPECT_EQ(import(), 2);

    const data::Product z = byWooId("1");
    EXPECT_EQ(z.name, "Zapatilla & media");
    EXPECT_EQ(z.category.value_or(""), "Calzado");
    EXPECT_EQ(z.tags.value_or(QStringList()), QStringList{"verano"});
    EXPECT_EQ(z.brand.value_or(""), "Topper");
    EXPECT_EQ(z.attributes.value_or(QStringList()), QStringList{"Color: Rojo, Azul"});
    EXPECT_EQ(z.dimensions.value_or(""), "20x10x0 cm");
    EXPECT_DOUBLE_EQ(z.weight.value_or(0), 0.75);
    EXPECT_EQ(z.description.value_or(""), "<p>Linda</p>");
    EXPECT_FALSE(byWooId("2").dimensions.has_value());
    EXPECT_EQ(byWooId("2").brand.value_or(""), "Acme");

    QStringList items;
    for (const auto& t : data::taxonomyItems(*db).query().findAll()) items << t.type + ":" + t.normalized;
    items.sort();
    // The product keeps only its first category and brand, but each value is registered, so
    // "Ofertas" and "Ñandú" are here too. Normalizing lowers the case and drops the accent of the
    // ú but keeps the ñ. "MARCA" doesn't appear as an attribute.
    EXPECT_EQ(items, (QStringList{"attribute:color", "brand:acme", "brand:topper", "brand:ñandu", "category:calzado",
                                  "category:ofertas", "tag:verano"}));

    // Registered once: a second import adds no item.
    EXPECT_EQ(import(), 2);
    EXPECT_EQ(data::taxonomyItems(*db).query().findAll().size(), 7u);
}

TEST_F(WooServiceTest, ImportRecordsStockChangesAndLeavesUnmanagedStock) {
    data::Product counted = test::storeProduct(*db, QStringLiteral("Contado"), 10, 5);
    data::Product unmanaged = test::storeProduct(*db, QStringLiteral("No gestionado"), 10, 7);
    db->write([&] {
        // No link by id yet: this product can only be matched by its barcode against the sku.
        counted.barcode = QStringLiteral("SKU-C");
        unmanaged.wooCommerceId = QStringLiteral("2");
        data::products(*db).put(counted);
        data::products(*db).put(unmanaged);
    });
    shop.addProduct(shopProduct(1, "Contado", "SKU-C", 8));
    // A null quantity means the shop doesn't manage this stock, so the stored 7 must stay. A new
    // product in the same state starts at 0.
    shop.addProduct(shopProduct(2, "No gestionado", {}, QJsonValue()));
    shop.addProduct(shopProduct(3, "Nuevo no gestionado", {}, QJsonValue()));
    EXPECT_EQ(import(), 3);

    const data::Product c = byWooId("1");  // found by sku, now linked by id
    EXPECT_EQ(c.id, counted.id);
    EXPECT_DOUBLE_EQ(c.stock, 8);
    EXPECT_DOUBLE_EQ(byWooId("2").stock, 7);
    EXPECT_DOUBLE_EQ(byWooId("3").stock, 0);
    std::vector<std::pair<QString, double>> seen;
    for (const auto& m : movements()) seen.emplace_back(m.description, m.quantityChange);
    // Both belong to the counted product: 5 to begin with, then 8 - 5 = 3. The unmanaged one was
    // stored in the same way and has no movement.
    ASSERT_EQ(seen.size(), 2u);  // the opening stock, then the change
    EXPECT_DOUBLE_EQ(seen[0].second, 5);
    EXPECT_EQ(seen[1], (std::pair<QString, double>{kWooStockReason, 3}));

    // Unchanged stock: no movement.
    EXPECT_EQ(import(), 3);
    EXPECT_EQ(movements().size(), 2u);
}

TEST_F(WooServiceTest, ImportCopiesPicturesApartByAddress) {
    QJsonObject a = shopProduct(1, "A");
    // Products A and B each have a file named foto.png in a different folder, so copies named by
    // the file name alone would overwrite each other.
    a.insert("images", QJsonArray{QJsonObject{{"src", shop.image("a/foto.png")}},
                                  QJsonObject{{"src", shop.image("a/otra.png")}}});
    QJsonObject b = shopProduct(2, "B");
    b.insert("images", QJsonArray{QJsonObject{{"src", shop.image("b/foto.png")}}});
    shop.addProduct(a);
    shop.addProduct(b);
    EXPECT_EQ(import(), 2);
    const QString mainA = byWooId("1").mainImage.value_or("");
    const QString mainB = byWooId("2").mainImage.value_or("");
    EXPECT_NE(mainA, mainB);
    for (const QString& path : {mainA, mainB}) {
        EXPECT_TRUE(path.startsWith(QDir(file("docs")).filePath("product_images"))) << path.toStdString();
        EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
    }
    EXPECT_EQ(byWooId("1").galleryImages.value_or(QStringList()).size(), 1);
    // Present pictures are not downloaded again.
    const int downloads = shop.imageRequests();
    EXPECT_EQ(import(), 2);
    EXPECT_EQ(shop.imageRequests(), downloads);
}

TEST_F(WooServiceTest, ImportFailuresKeepWhatWasWritten) {
    // Refused keys on the first page: an error, not a finished import of 0.
    shop.setCredentials("otra", "clave");
    shop.addProduct(shopProduct(999, "Primero"));
    EXPECT_EQ(importError([&] { return import(); }), "WooCommerce respondió con el error 401 en la página 1.");
    EXPECT_TRUE(products().empty());
    // The right keys return and product 999 is removed, so it can't enter the counts that follow.
    shop.setCredentials("ck_prueba", "cs_prueba");
    shop.clearProducts();

    for (int i = 0; i < 150; ++i) shop.addProduct(shopProduct(1 + i, QStringLiteral("P%1").arg(i)));
    shop.failPage(2, 500, R"({"message":"error"})");
    // Page 1 was written before page 2 failed, so the message adds the 100 that stayed. The
    // failure on the first page above had nothing to add.
    EXPECT_EQ(importError([&] { return import(); }),
              "WooCommerce respondió con el error 500 en la página 2. Se importaron/actualizaron 100 productos.");
    EXPECT_EQ(products().size(), 100u);

    // A body that is no JSON list says so in Spanish.
    shop.failPage(1, 200, "<html>no es JSON</html>");
    EXPECT_EQ(importError([&] { return import(); }), "La respuesta de WooCommerce no se puede leer (no es JSON válido).");

    // Pages are counted from 1, so a failure set on page 0 is never met, which leaves the hanging
    // shop as the only fault.
    shop.failPage(0, 0, {});
    shop.hang();
    service->setRequestDeadline(std::chrono::milliseconds(300));
    EXPECT_THROW(import(), std::exception);
    EXPECT_EQ(products().size(), 100u);
}

TEST_F(WooServiceTest, PushCreatesThenUpdatesWithResolvedTerms) {
    // Differs from the product's category only in letter case, and must be matched without
    // creating a second term.
    shop.addTerm("categories", "BEBIDAS");
    data::Product p = test::storeProduct(*db, QStringLiteral("Agua"), 12, 2.5);
    db->write([&] {
        p.category = QStringLiteral("bebidas");
        p.tags = QStringList{"nuevo", "frio"};
        p.dimensions = QStringLiteral("20 x 10 x 5 cm");
        p.weight = 1.5;
        p.isSynced = true;
        data::products(*db).put(p);
    });
    // Read back after the write, so it is the stamp as stored that the push is compared with.
    const Instant stamped = data::products(*db).get(p.id)->lastUpdated;
    await(service->pushProductToWoo(p));

    const auto posts = shop.requests("POST");
    ASSERT_EQ(posts.size(), 3u);  // two tags, then the product
    const auto& body = posts.back().body;
    // Looks at the raw text because it also fixes the order of the keys and the price being sent
    // as a string.
    EXPECT_TRUE(posts.back().rawBody.rfind(R"({"name":"Agua","type":"simple","regular_price":"12.0",)", 0) == 0)
        << posts.back().rawBody;
    // The local 2.5 is sent as the whole number 2. Qt's toInt gives 0 for a JSON number with a
    // fraction, so this would also fail if 2.5 were sent.
    EXPECT_EQ(body["stock_quantity"].toInt(), 2);
    EXPECT_EQ(body["manage_stock"].toBool(), true);
    EXPECT_EQ(body["status"].toString(), "publish");
    EXPECT_EQ(body["weight"].toString(), "1.5");
    EXPECT_EQ(body["categories"].toArray().size(), 1);
    EXPECT_EQ(body["tags"].toArray().size(), 2);
    EXPECT_EQ(body["dimensions"].toObject()["height"].toString(), "5");

    const data::Product stored = *data::products(*db).get(p.id);
    ASSERT_TRUE(stored.wooCommerceId.has_value());
    // Saving the shop's id is no edit by the user: neither the synced mark nor the time of the
    // last change may move.
    EXPECT_TRUE(stored.isSynced);
    EXPECT_EQ(stored.lastUpdated, stamped);

    shop.clearRequests();
    // This copy was read after the push and carries the link, which turns the second push into an
    // update.
    await(service->pushProductToWoo(stored));
    const auto puts = shop.requests("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].path, "/wp-json/wc/v3/products/" + stored.wooCommerceId->toStdString());
    EXPECT_TRUE(shop.requests("POST").empty());  // the terms exist now
}

TEST_F(WooServiceTest, ACreationWhoseAnswerWasLostIsFoundBySkuAndNeverMadeTwice) {
    data::Product p = test::storeProduct(*db, QStringLiteral("Agua"), 12, 2.5);
    // The shop made it, but the answer never came back: no link here.
    shop.addProduct(QJsonObject{{"id", 77}, {"sku", p.barcode}, {"name", "Agua"}});
    await(service->pushProductToWoo(p));
    EXPECT_EQ(shop.productCount(), 1);
    EXPECT_TRUE(shop.requests("POST").empty());
    ASSERT_EQ(shop.requests("PUT").size(), 1u);
    EXPECT_EQ(shop.requests("PUT")[0].path, "/wp-json/wc/v3/products/77");
    EXPECT_EQ(data::products(*db).get(p.id)->wooCommerceId, "77");
}

TEST_F(WooServiceTest, PushLeavesOutARefusedCategoryAndReportsARefusedProduct) {
    shop.refuseTermCreation();
    data::Product p = test::storeProduct(*db, QStringLiteral("Yerba"), 10, 3);
    p.category = QStringLiteral("Almacén");
    // A category that can't be created doesn't stop the push: the product is sent without it.
    await(service->pushProductToWoo(p));
    ASSERT_EQ(shop.productCount(), 1);
    EXPECT_FALSE(shop.requests("POST").back().body.contains("categories"));

    shop.refuseWrites(400, R"({"message":"SKU duplicado"})");
    data::Product q = test::storeProduct(*db, QStringLiteral("Mate"), 10, 3);
    try {
        await(service->pushProductToWoo(q));
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf("Failed to create product on WooCommerce: "), -1);
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf("SKU duplicado"), -1);
    }
    // No link is kept for a product the shop refused, so a later push will still try to create it.
    EXPECT_FALSE(data::products(*db).get(q.id)->wooCommerceId.has_value());
    // Product p did get its link above, so this stock update reaches the shop, is refused, and the
    // error is passed on.
    EXPECT_THROW(await(service->updateWooStock(*data::products(*db).get(p.id))), std::exception);
}

TEST_F(WooServiceTest, ReconcilePushesFiftyAtATimeAndSkipsVariants) {
    // Each of the 80 has 3 here and 1 in the shop, so all of them need a push.
    for (int i = 0; i < 80; ++i) {
        shop.addProduct(shopProduct(1 + i, QStringLiteral("P%1").arg(i), {}, 1));
        data::Product p = test::storeProduct(*db, QStringLiteral("P%1").arg(i), 10, 3);
        p.wooCommerceId = QString::number(1 + i);
        db->write([&] { data::products(*db).put(p); });
    }
    // A product with variants, whose shop stock is also made different, so only the rule for
    // variants can keep it out.
    data::Product shirt = test::storeShirt(*db, QStringLiteral("Remera"), 10);
    shirt.wooCommerceId = QStringLiteral("90");
    db->write([&] { data::products(*db).put(shirt); });
    shop.addProduct(shopProduct(90, "Remera", {}, 1));
    // 2.5 here is compared as the whole number that would be sent. The shop already has 2, so
    // there is nothing to push.
    data::Product half = test::storeProduct(*db, QStringLiteral("Medio"), 10, 2.5);
    half.wooCommerceId = QStringLiteral("91");
    db->write([&] { data::products(*db).put(half); });
    shop.addProduct(shopProduct(91, "Medio", {}, 2));

    // 82 linked products, less the shirt and the half one, leave 80: 50 in the first run and 30 in
    // the second. The third finds the shop's stock equal and sends nothing.
    EXPECT_EQ(await(service->reconcileWooStock()), 50);
    EXPECT_EQ(await(service->reconcileWooStock()), 30);
    EXPECT_EQ(await(service->reconcileWooStock()), 0);
    for (const auto& put : shop.requests("PUT")) {
        EXPECT_NE(put.path, "/wp-json/wc/v3/products/90");
        EXPECT_EQ(put.body["stock_quantity"].toInt(), 3);
    }
    // Exactly one update for each product, so no run repeated the work of the one before.
    EXPECT_EQ(shop.requests("PUT").size(), 80u);
}

TEST_F(WooServiceTest, DeletionIsSentAndItsFailureSwallowed) {
    shop.addProduct(shopProduct(7, "Borrar"));
    await(service->deleteWooProduct("7"));
    EXPECT_EQ(shop.productCount(), 0);
    // The product is already gone, so the shop refuses, but a failed deletion must not reach the
    // caller.
    EXPECT_NO_THROW(await(service->deleteWooProduct("7")));  // 404: logged only
}

TEST_F(WooServiceTest, SwitchedOffOrUnsafeNothingIsSent) {
    shop.addProduct(shopProduct(1, "Uno"));
    // Linked and with a stock unlike the shop's, so the stock calls would have something to send
    // if they ignored the switch.
    data::Product p = test::storeProduct(*db, QStringLiteral("Local"), 10, 3);
    p.wooCommerceId = QStringLiteral("1");
    db->write([&] { data::products(*db).put(p); });

    // Switched off, every entry point returns quietly: the counted ones give 0 and none raises an
    // error.
    setProfile(false);
    EXPECT_EQ(import(), 0);
    EXPECT_EQ(await(service->reconcileWooStock()), 0);
    await(service->pushProductToWoo(p));
    await(service->updateWooStock(p));
    await(service->deleteWooProduct("1"));
    await(service->runWooStockJob());
    await(service->runWooImportJob());
    EXPECT_TRUE(shop.requests().empty());

    // An http shop that is not this computer: the keys are never sent.
    setProfile(true, QStringLiteral("http://tienda.example.com.ar"));
    // Switched on with a refused address is an error and not a silent stop: the direct calls raise
    // it, and only the job keeps it to itself.
    EXPECT_THROW(import(), std::exception);
    EXPECT_THROW(await(service->pushProductToWoo(p)), std::exception);
    await(service->runWooImportJob());  // swallowed
    EXPECT_TRUE(shop.requests().empty());
}

}  // namespace
