// The catalog push against the fake store service: rows as the service reads
// them, batches and the remembered state, images and their cache, the
// service's refusals, single flight and the 2 s wait, and the 30 s job.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include "catalog/product_images.h"
#include "data/business_profile.h"
#include "data/database_service.h"
#include "data/records.h"
#include "data/taxonomy_item.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "platform/system/paths.h"
#include "platform/state/change_notes.h"
#include "platform/state/scheduler.h"
#include "sales/service/sales_service.h"
#include "support/await.h"
#include "support/fake_store_server.h"
#include "support/store_test.h"
#include "sync/wire_json.h"
#include "webstore/site_catalog_sync.h"
#include "webstore/web_orders.h"
#include "support/sales_service_for.h"

using namespace bk;
using namespace bk::webstore;
using bk::test::await;
using bk::test::FakeStoreServer;

namespace {

// Tests write records straight into the database, run the push against a fake store on a local
// server, and then read back three things: the rows the store received, the remembered state in
// the preferences, and the result the caller gets. Every test starts with the machine registered
// and catalog sync switched on.
class SiteCatalogSyncTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        db = &data::database();
        system::overrideDocumentsFolder(dir());
        // The id has to match the machineId that the service's access lambda hands out below.
        store.registerMachine("maquina-1");
        setSyncOn(true);
    }
    void TearDown() override {
        // Cleared before the base class tears down, so the override does not outlive the test.
        system::overrideDocumentsFolder({});
        StoreTest::TearDown();
    }

    // The first call inserts a profile and keeps the id that put assigned. Later calls reuse that
    // id, so they replace the same row instead of adding a second profile. The profile is built
    // afresh each time, so its other fields return to their defaults.
    void setSyncOn(bool on) {
        db->write([&] {
            data::BusinessProfile p;
            p.id = profileId ? profileId : store::autoIncrementId;
            p.builderSyncCatalog = on;
            data::businessProfiles(*db).put(p);
            profileId = p.id;
        });
    }
    // The edit runs after the defaults and before the write, so it can override any of them. The
    // returned copy carries the id the database assigned, which touch and remove rely on.
    data::Product product(const QString& name, std::function<void(data::Product&)> edit = {}) {
        data::Product p;
        p.name = name;
        p.barcode = newId();
        p.companyId = data::kCompanyId;
        p.price = 100;
        p.syncId = newId();
        // The shared counter moves the time on by one millisecond per call, so the first product
        // gets 1'700'000'000'001'000 and no two products or touches share a time.
        p.lastUpdated = Instant::fromMicros(1'700'000'000'000'000 + int64_t(++stamp) * 1000);
        if (edit) edit(p);
        db->write([&] { data::products(*db).put(p); });
        return p;
    }
    // A later lastUpdated no longer equals the time remembered for this product, which is what
    // makes the next run send it again.
    void touch(data::Product& p) {
        p.lastUpdated = Instant::fromMicros(1'700'000'000'000'000 + int64_t(++stamp) * 1000);
        db->write([&] { data::products(*db).put(p); });
    }
    // The name is stored as given while the sync id uses the trimmed text, so " Almacén " keeps
    // its spaces but is known as cat-Almacén.
    void category(const QString& name, bool deleted = false) {
        data::TaxonomyItem t;
        t.companyId = data::kCompanyId;
        t.type = QStringLiteral("category");
        t.name = name;
        t.normalized = data::normalizeTaxonomyName(name);
        t.syncId = QStringLiteral("cat-") + name.trimmed();
        t.isDeleted = deleted;
        db->write([&] { data::taxonomyItems(*db).put(t); });
    }
    // A PNG file of exactly `bytes` bytes (or other bytes of that length), in
    // the pictures folder unless `outside`.
    QString image(const QString& name, qint64 bytes, bool picture = true, bool outside = false) {
        const QString path = outside ? file(name) : QDir(catalog::productImagesFolder()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray data(bytes, 'x');
        // The PNG signature takes the place of the first eight filler bytes. Without it the file
        // is filler only, which lets a test pair a picture's extension with contents that are no
        // picture.
        if (picture) data.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
        f.write(data);
        return path;
    }
    // Waits for the cycle to end, so what follows sees its requests and its saved state.
    StoreActionResult run() { return await(push.runSiteCatalogSync()); }
    int pushes() const { return int(store.requestsTo("/tiendas/sync/push").size()); }
    // Searches every push received so far and keeps the last match, so after a second run it gives
    // the newest version of the row. The object is empty if the product was never sent.
    QJsonObject row(const QString& syncId) const {
        QJsonObject last;
        for (const QJsonObject& r : store.pushedProducts())
            if (r.value("local_id").toString() == syncId) last = r;
        return last;
    }

    // Declared ahead of the service and the push because members are built from top to bottom and
    // destroyed in reverse: the push takes the service, and the service's lambda reads the
    // server's address.
    FakeStoreServer store;
    SiteCatalogSyncService service{[this] {
        StoreAccess a;
        a.apiBase = store.storeApiBase();
        a.accountKey = QStringLiteral("clave");
        a.machineId = QStringLiteral("maquina-1");
        return a;
    }};
    int runs = 0;
    // The push asks for its database once per cycle, even when sync is switched off, so runs
    // counts cycles. The lambda reads db only when called, by which time SetUp has filled it in.
    SiteCatalogSync push{service, [this]() -> store::Database& {
                             ++runs;
                             return *db;
                         }};
    store::Database* db = nullptr;
    int64_t profileId = 0;
    int stamp = 0;
};

// Script and style blocks vanish with their contents, in any letter case, and leave a space so the
// words around them stay apart. Runs of whitespace then shrink to one space and the ends are
// trimmed.
TEST(HtmlToPlainText, TagsEntitiesAndReferences) {
    // Hex references need a lowercase x, so &#X42; stays as written. Zero, a lone surrogate,
    // 1114112 (one past the last code point, 0x10FFFF) and a number too long for an integer all
    // become U+FFFD, while 0x1F600 is valid and needs two UTF-16 units.
    const std::vector<std::pair<QString, QString>> cases = {
        {"<b><p>a&nbsp;b</p></b>", "a b"},
        {"&lt;b&gt;negrita&lt;/b&gt;", "<b>negrita</b>"},  // tags go before entities
        {"&amp;lt;", "<"},                                // decoded twice, in order
        {"uno<SCRIPT type=x>alert(1)\n</script>dos<style>p{}</STYLE>tres", "uno dos tres"},
        {"&#x41;&#X42;&#67;", QStringLiteral("A&#X42;C")},
        {"&#39;&apos;&quot;", "''\""},
        {"&ndash;&mdash;&hellip;&copy;&reg;&deg;", QStringLiteral("\u2013\u2014\u2026\u00A9\u00AE\u00B0")},
        {"  a \n\t b  ", "a b"},
        {"&#0;|&#xD800;|&#1114112;|&#99999999999999999999;", QStringLiteral("\uFFFD|\uFFFD|\uFFFD|\uFFFD")},
        {"&#x1F600;", QStringLiteral("\U0001F600")},
    };
    for (const auto& [html, plain] : cases) EXPECT_EQ(htmlToPlainText(html), plain) << html.toStdString();
}

// Each product covers a different group of edge cases: values below, between and above what the
// row can hold, the ways a category can match or fail to, and variants with unusable parts.
TEST_F(SiteCatalogSyncTest, RowsCarryHeldStocksCategoriesAndVariants) {
    category("Bebidas");
    category(" Almacén ");
    category("Vieja", true);
    // A negative stock is sent as 0 and a minimum of 2.5 as 3. The category matches although its
    // case and outer spaces differ from the stored name.
    const data::Product low = product("Bajo", [](data::Product& p) {
        p.stock = -3;
        p.minStock = 2.5;
        p.category = QStringLiteral("  BEBIDAS ");
        p.description = QStringLiteral("<p>Rico &amp; fresco</p>");
    });
    const data::Product half = product("Medio", [](data::Product& p) {
        p.stock = 2.5;
        p.category = QStringLiteral("almacen");  // the normalized text
        p.shortDescription = QStringLiteral("<i>corta</i>");
    });
    // A stock of 1500000 is held at 999999, the product ceiling.
    const data::Product big = product("Mucho", [](data::Product& p) {
        p.stock = 1500000;
        p.category = QStringLiteral("Vieja");  // deleted: matches nothing
        p.costPrice = 40;
        p.brand = QStringLiteral("  Marca ");
    });
    const data::Product none = product("Sin categoría");
    const data::Product shirt = product("Remera", [](data::Product& p) {
        p.hasVariants = true;
        data::ProductVariant a;
        a.name = QStringLiteral("Talle S");
        a.sku = QStringLiteral("REM-S");
        a.stock = 120000;
        a.price = 1500;
        // Each entry is split at the colon and trimmed. Only the first gives both a name and a
        // value, so the ones with no name, no colon or no value are dropped.
        a.attributePairs = QStringList{" Talle : S ", ":sin nombre", "sin dos puntos", "Color:"};
        // A variant whose name is blank is left out of the row, even though it has a SKU.
        data::ProductVariant blank;
        blank.name = QStringLiteral("   ");
        blank.sku = QStringLiteral("REM-X");
        p.variants = std::vector<data::ProductVariant>{a, blank};
    });

    const StoreActionResult result = run();
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    // Counts products only; the three categories sent along are not included.
    EXPECT_EQ(result.count, 5);
    EXPECT_EQ(result.message, "Catálogo sincronizado");

    const QJsonObject lowRow = row(*low.syncId);
    EXPECT_EQ(lowRow.value("stock_quantity").toInt(), 0);
    EXPECT_EQ(lowRow.value("min_stock").toInt(), 3);
    EXPECT_EQ(lowRow.value("category_local_id").toString(), "cat-Bebidas");
    EXPECT_EQ(lowRow.value("description").toString(), "Rico & fresco");
    // The short text is not filled from the long one; the fallback works only in the other
    // direction, as the second product shows.
    EXPECT_EQ(lowRow.value("short_description").toString(), "");
    EXPECT_EQ(lowRow.value("cost_price").toDouble(), 0);
    EXPECT_TRUE(lowRow.value("supplier_local_id").isNull());
    EXPECT_EQ(lowRow.value("is_deleted"), QJsonValue(false));
    EXPECT_EQ(lowRow.value("updated_at").toString(), utcText(low.lastUpdated));
    EXPECT_TRUE(lowRow.value("updated_at").toString().endsWith('Z'));
    EXPECT_FALSE(lowRow.contains("variants"));
    EXPECT_FALSE(lowRow.contains("image_url"));

    const QJsonObject halfRow = row(*half.syncId);
    EXPECT_EQ(halfRow.value("stock_quantity").toInt(), 3);
    EXPECT_EQ(halfRow.value("category_local_id").toString(), "cat-Almacén");
    EXPECT_EQ(halfRow.value("description").toString(), "corta");  // from the short one

    const QJsonObject bigRow = row(*big.syncId);
    EXPECT_EQ(bigRow.value("stock_quantity").toInt(), 999999);
    // A category text that matches nothing is sent as null, whereas a product with no category at
    // all, checked below, sends an empty string. The two must stay distinct.
    EXPECT_TRUE(bigRow.value("category_local_id").isNull());
    EXPECT_EQ(bigRow.value("cost_price").toDouble(), 40);
    EXPECT_EQ(bigRow.value("brand").toString(), "Marca");

    EXPECT_EQ(row(*none.syncId).value("category_local_id"), QJsonValue(QString()));

    const QJsonArray variants = row(*shirt.syncId).value("variants").toArray();
    ASSERT_EQ(variants.size(), 1);
    const QJsonObject s = variants[0].toObject();
    // Variants have a lower ceiling than products: 120000 becomes 99999.
    EXPECT_EQ(s.value("stock").toInt(), 99999);
    EXPECT_EQ(s.value("price").toDouble(), 1500);
    EXPECT_EQ(s.value("attributes").toArray(), (QJsonArray{QJsonObject{{"name", "Talle"}, {"value", "S"}}}));

    // Deleted categories travel too.
    EXPECT_EQ(store.pushedCategories().size(), 3u);
}

// The state maps each sync id to the lastUpdated text that was sent. A product travels when the
// two differ, and an entry lasts only as long as its record.
TEST_F(SiteCatalogSyncTest, OnlyChangesTravelAndTheStateFollowsTheRecords) {
    data::Product kept = product("Yerba");
    data::Product gone = product("Azúcar");
    EXPECT_EQ(run().count, 2);

    store.clearRequests();
    EXPECT_EQ(run().message, "Catálogo al día.");
    // With nothing changed, no request is made at all, not even an empty one.
    EXPECT_EQ(pushes(), 0);

    // A product marked deleted still exists as a record, so it travels as a row with is_deleted
    // set. One removed outright has nothing left to send and only loses its state entry.
    kept.isDeleted = true;
    touch(kept);
    db->write([&] { data::products(*db).remove(gone.id); });
    const StoreActionResult again = run();
    EXPECT_EQ(again.count, 1);
    EXPECT_EQ(row(*kept.syncId).value("is_deleted"), QJsonValue(true));
    const auto state = readTextMap(kCatalogStateKey);
    EXPECT_EQ(state.size(), 1u);
    EXPECT_EQ(state.count(*gone.syncId), 0u);
    EXPECT_EQ(state.at(*kept.syncId), utcText(kept.lastUpdated));

    // An unreadable state pushes everything again.
    prefs::Preferences::instance().setString(kCatalogStateKey, QStringLiteral("no es json"));
    // One row, because only the product marked deleted is still in the database; being deleted
    // does not keep it from being sent again.
    EXPECT_EQ(run().count, 1);
}

// What was sent but cannot be written down is held for the run: no run says
// it is done, nothing goes twice, and the first run that can write it does.
TEST_F(SiteCatalogSyncTest, AStateThatCannotBeWrittenIsNeverReportedDoneAndIsWrittenLater) {
    product("Yerba");
    product("Azúcar");
    const QString ini = prefs::Preferences::instance().path();
    QFile::remove(ini);
    // A folder standing where the settings file belongs makes saving fail.
    ASSERT_TRUE(QDir().mkpath(ini));
    const QString notKept = "No se pudo guardar qué productos ya están en la tienda: ";
    // Pushes are counted over the whole test. The first run sends both products in one request.
    // The second sends nothing, since the unsaved state is held in memory, yet still reports
    // failure because saving failed again.
    const struct Step {
        const char* what;
        int count;
        int pushes;
    } steps[] = {{"sent", 2, 1}, {"nothing new", 0, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const StoreActionResult result = run();
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.message.startsWith(notKept)) << result.message.toStdString();
        EXPECT_EQ(result.count, step.count);
        EXPECT_EQ(pushes(), step.pushes);
    }
    ASSERT_TRUE(QDir(ini).removeRecursively());
    const StoreActionResult result = run();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Catálogo al día.");
    // Still the single push from the first run: the last run saved the held state without sending
    // anything again.
    EXPECT_EQ(pushes(), 1);
    EXPECT_EQ(readTextMap(kCatalogStateKey).size(), 2u);
}

TEST_F(SiteCatalogSyncTest, AThousandPerRunInBatchesOfTwoHundredOldestFirst) {
    std::vector<data::Product> all;
    for (int i = 0; i < 1001; ++i) {
        data::Product p;
        p.name = QStringLiteral("Producto %1").arg(i);
        p.barcode = QString::number(i);
        p.companyId = data::kCompanyId;
        p.syncId = newId();
        // Stored newest first, so database order is not the order sent.
        p.lastUpdated = Instant::fromMicros(1'700'000'000'000'000 + int64_t(1001 - i) * 1000);
        all.push_back(p);
    }
    db->write([&] { data::products(*db).putAll(all); });

    const StoreActionResult first = run();
    EXPECT_TRUE(first.ok);
    // Of 1001 products the run takes the 1000 oldest, as five requests of 200, and leaves one for
    // the next cycle.
    EXPECT_EQ(first.count, 1000);
    EXPECT_EQ(first.message, "Catálogo sincronizado (quedan 1 para el próximo ciclo)");
    EXPECT_EQ(pushes(), 5);
    for (const auto& r : store.requestsTo("/tiendas/sync/push"))
        EXPECT_EQ(FakeStoreServer::parse(r.body).value("data").toObject().value("products").toArray().size(), 200);

    // Cleared so that the first request found below belongs to the second run.
    store.clearRequests();
    const StoreActionResult second = run();
    EXPECT_EQ(second.count, 1);
    EXPECT_EQ(second.message, "Catálogo sincronizado");
    const auto rows = FakeStoreServer::parse(store.requestsTo("/tiendas/sync/push").at(0).body)
                          .value("data").toObject().value("products").toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toObject().value("local_id").toString(), *all[0].syncId);  // the newest
}

// The same product is tried in every case: since no failure records it as sent, it stays pending
// for the next one.
TEST_F(SiteCatalogSyncTest, RefusedOrInvalidRepliesRecordNothing) {
    product("Yerba");
    struct Case {
        std::optional<FakeStoreServer::RawReply> raw;
        std::string productsResult;
        QString message;
    };
    // In turn: an error status without a reason, one with a reason, a success whose results are
    // not an object, a server error with a nested message, and an accepted request whose product
    // result is anything but ok. The last shows that a success status alone does not mean the rows
    // were taken.
    const std::vector<Case> cases = {
        {FakeStoreServer::RawReply{200, R"({"status":"error"})"}, "ok", "Respuesta inválida del Builder"},
        {FakeStoreServer::RawReply{200, R"({"status":"error","error":"cupo"})"}, "ok", "cupo"},
        {FakeStoreServer::RawReply{200, R"({"status":"success","results":"ok"})"}, "ok",
         "Sin conexión. Revisá tu internet e intentá de nuevo."},
        {FakeStoreServer::RawReply{500, R"({"error":{"message":"caído"}})"}, "ok", "No se pudo completar: caído"},
        {std::nullopt, "fila 3: precio", "El Builder rechazó filas: fila 3: precio"},
    };
    for (const Case& c : cases) {
        // The canned reply has to go first, so that the last case, which sets none, is answered by
        // the fake store itself.
        store.clearRaw();
        if (c.raw) store.setRaw("/tiendas/sync/push", *c.raw);
        store.setPushProductsResult(c.productsResult);
        const StoreActionResult result = run();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.count, 0);
        EXPECT_TRUE(readTextMap(kCatalogStateKey).empty()) << c.message.toStdString();
    }
    // The failed batch goes again in the next run.
    store.clearRaw();
    store.setPushProductsResult("ok");
    EXPECT_EQ(run().count, 1);
    EXPECT_EQ(readTextMap(kCatalogStateKey).size(), 1u);
}

// The fixture mixes pictures that must be sent with ones that must be skipped without failing the
// run: one byte over the limit, blank, missing, not a picture, or outside the folder.
TEST_F(SiteCatalogSyncTest, ImagesUpToThreeMebibytesUploadedOnce) {
    const QString exact = image("exacta.png", kMaxImageBytes);
    const QString over = image("grande.jpg", kMaxImageBytes + 1);
    QStringList gallery{exact, "  ", file("no-existe.gif"), image("clave.png", 100, false)};
    // A picture outside the pictures folder (a path an import brought) is never sent.
    const QString outside = image("privada.png", 21, true, true);
    gallery << outside;
    // Twelve are more than a gallery may hold, so the cut at the limit is exercised.
    for (int i = 0; i < 12; ++i) gallery << image(QStringLiteral("g%1.webp").arg(i), 10);
    data::Product p = product("Con fotos", [&](data::Product& p) {
        // Padded with spaces to show that the path is trimmed before the file is looked up.
        p.mainImage = QStringLiteral(" %1 ").arg(exact);
        p.galleryImages = gallery;
    });
    data::Product big = product("Foto grande", [&](data::Product& p) { p.mainImage = over; });
    data::Product shirt = product("Remera", [&](data::Product& p) {
        p.hasVariants = true;
        p.mainImage = exact;
        data::ProductVariant v;
        v.name = QStringLiteral("S");
        v.sku = QStringLiteral("REM-S");
        v.imagePath = exact;  // same as the main one: left out
        v.additionalImagePaths = QStringList{image("v1.png", 5), exact};
        p.variants = std::vector<data::ProductVariant>{v};
    });

    EXPECT_TRUE(run().ok);
    const QJsonObject withPhotos = row(*p.syncId);
    const QString first = withPhotos.value("image_url").toString();
    EXPECT_TRUE(first.startsWith(store.url() + "/media/"));
    EXPECT_EQ(withPhotos.value("gallery_urls").toArray().size(), kMaxImageUrls);
    // The product itself is still sent when its picture is too large; only the address is left
    // out.
    EXPECT_FALSE(row(*big.syncId).contains("image_url"));
    const QJsonObject variant = row(*shirt.syncId).value("variants").toArray().at(0).toObject();
    EXPECT_FALSE(variant.contains("image_url"));
    EXPECT_EQ(variant.value("image_urls").toArray().size(), 1);
    const int uploaded = store.uploads();
    // One for the main picture, eight for the gallery and one for the variant's extra. The main
    // picture is named in several places but uploaded once. The gallery files hold identical bytes
    // and still count separately, so reuse goes by file and not by content.
    EXPECT_EQ(uploaded, 1 + 8 + 1);

    // A file that is no picture is never published, whatever its name says.
    QFile outsideFile(outside);
    ASSERT_TRUE(outsideFile.open(QIODevice::ReadOnly));
    const QString outsideData = QString::fromLatin1(outsideFile.readAll().toBase64());
    for (const auto& r : store.requestsTo("/tiendas/media/upload")) {
        // The first check covers the file with a picture's name but filler contents. The second
        // covers the one outside the folder: its 21 bytes match the size of no other picture here,
        // so its encoding cannot be mistaken for another's.
        const QString dataUrl = FakeStoreServer::parse(r.body).value("dataUrl").toString();
        EXPECT_FALSE(dataUrl.contains(";base64,eHh4"));
        EXPECT_FALSE(dataUrl.endsWith(outsideData));
    }
    const auto body = FakeStoreServer::parse(store.requestsTo("/tiendas/media/upload").at(0).body);
    // The prefix is 22 characters long, up to and including the comma.
    EXPECT_EQ(body.value("dataUrl").toString().left(22), "data:image/png;base64,");
    EXPECT_EQ(body.value("license_key").toString(), "clave");

    // Sent again with the same files: nothing is uploaded again.
    touch(p);
    touch(shirt);
    EXPECT_TRUE(run().ok);
    EXPECT_EQ(store.uploads(), uploaded);
    EXPECT_EQ(row(*p.syncId).value("image_url").toString(), first);
}

TEST(UtcText, MatchesTheWireDateTimeInUtc) {
    // The values cover both sides of the epoch (-1 falls in the last second of 1969), a leap day,
    // whole milliseconds against leftover microseconds, year 1 and the last microsecond of 2099.
    // The expected text comes from the sync format itself, so the two formatters cannot drift
    // apart.
    for (const int64_t micros : {int64_t(0), int64_t(1), int64_t(-1), int64_t(951'782'400'000'000) /* 2000-02-29 */,
                                 int64_t(1'700'000'000'123'000), int64_t(1'700'000'000'123'456),
                                 int64_t(-62'135'596'800'000'000) /* year 1 */, int64_t(4'102'444'799'999'999)}) {
        const Instant at = Instant::fromMicros(micros);
        EXPECT_EQ(utcText(at), sync::isoDateTimeText(at, true)) << micros;
    }
}

// Letter case is ignored, and a name without an extension counts as JPEG.
TEST(ImageMimeType, ByExtension) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"a.PNG", "image/png"}, {"a.webp", "image/webp"}, {"a.gif", "image/gif"},
        {"a.jpeg", "image/jpeg"}, {"sin-extension", "image/jpeg"},
    };
    for (const auto& [path, mime] : cases) EXPECT_EQ(imageMimeType(path), mime);
}

// Being switched off counts as success, so a caller does not show it as an error, even with a
// product waiting.
TEST_F(SiteCatalogSyncTest, SwitchedOffSendsNothing) {
    product("Yerba");
    setSyncOn(false);
    const StoreActionResult result = run();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Sincronización de catálogo desactivada.");
    EXPECT_EQ(pushes(), 0);
}

TEST_F(SiteCatalogSyncTest, RequestsDuringARunCollapseIntoOneRerun) {
    product("Yerba");
    // Not awaited yet, so the cycle is still in flight when the next requests arrive.
    auto first = push.runSiteCatalogSync();
    EXPECT_TRUE(push.isRunning());
    for (int i = 0; i < 3; ++i) {
        const StoreActionResult busy = await(push.runSiteCatalogSync());
        EXPECT_TRUE(busy.ok);
        EXPECT_EQ(busy.message, "Ciclo en curso, se repetirá al terminar.");
        EXPECT_EQ(busy.count, 0);
    }
    // The first caller gets the rerun's result.
    const StoreActionResult result = await(std::move(first));
    // The rerun finds the product already recorded by the first cycle, so it has nothing to send.
    EXPECT_EQ(result.message, "Catálogo al día.");
    // The original cycle plus one rerun, however many requests came in between; one rerun per
    // request would give four.
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(push.isRunning());
}

// Every note restarts the two-second wait. The fake clock moves only through advance, so the limit
// can be checked to the millisecond.
TEST_F(SiteCatalogSyncTest, ABurstOfNotesRunsOnceTwoSecondsAfterTheLast) {
    state::FakeScheduler clock;
    state::ChangeNotes notes(clock);
    push.follow(notes);
    setSyncOn(false);  // the runs end at once
    for (int i = 0; i < 10; ++i) {
        notes.hear({{QStringLiteral("producto")}, {{QStringLiteral("Product"), {1}}}});
        clock.advance(100);
    }
    // The last note came at 900 ms and the loop ended at 1000, so the run is due at 2900. This
    // step stops at 2899, one millisecond short.
    clock.advance(1999 - 100);
    EXPECT_EQ(runs, 0);
    clock.advance(1);
    EXPECT_EQ(runs, 1);
    // A finished wait does not repeat without a new note.
    clock.advance(10000);
    EXPECT_EQ(runs, 1);
}

// Following must end when the push is destroyed, since the notes outlive it and would otherwise
// call into a dead object.
TEST_F(SiteCatalogSyncTest, APushThatIsGoneHearsNoMoreNotes) {
    state::FakeScheduler clock;
    state::ChangeNotes notes(clock);
    int goneRuns = 0;
    {
        SiteCatalogSync gone(service, [&]() -> store::Database& {
            ++goneRuns;
            return *db;
        });
        gone.follow(notes);
    }
    // A second, living follower shows that the note really was delivered, so the zero for the
    // other one means something.
    push.follow(notes);
    setSyncOn(false);
    notes.hear({{QStringLiteral("producto")}, {{QStringLiteral("Product"), {1}}}});
    clock.advance(2000);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(goneRuns, 0);
}

TEST_F(SiteCatalogSyncTest, TheSiteJobPushesThenImports) {
    product("Yerba");
    store.addWebOrder({{"id", 7}, {"total", 10}, {"items", QJsonArray{}}});
    WebOrderImporter importer(service);
    auto sales = test::salesService(*db);
    await(runSiteSyncJob(push, importer, sales));
    std::vector<std::string> order;
    // Other requests the job makes are ignored; only the order of the push and the fetching of
    // orders matters.
    for (const auto& r : store.requests())
        if (r.path == "/tiendas/sync/push" || r.path == "/tiendas/erp/orders") order.push_back(r.path);
    EXPECT_EQ(order, (std::vector<std::string>{"/tiendas/sync/push", "/tiendas/erp/orders"}));
    // The order was added with a numeric id and is looked up by its text. Confirmed shows that the
    // import ran to its end and reported back to the store, not just that the orders were fetched.
    EXPECT_EQ(store.webOrderStatus("7"), "confirmed");
}

}  // namespace
