// The WooCommerce import on a shop of real size: 1,000 shop products in 10
// pages against a fake shop on 127.0.0.1, into a store of 20,000 products,
// every picture already in the picture folder. Half the shop products are
// stored products found by their sku (stock changed), half are new on the
// first run. BM_WooImport times a whole import; BM_WooPageWrite times only
// the write transaction of one page of 100.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <memory>

#include "bench/bench_main.h"
#include "catalog/product_images.h"
#include "data/records.h"
#include "platform/core/ids.h"
#include "platform/system/paths.h"
#include "support/await.h"
#include "support/fake_woo_server.h"
#include "webstore/woo_commerce.h"
#include "webstore/woo_import.h"

using namespace bk;

namespace {

struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;
    test::FakeWooServer woo;
    std::unique_ptr<webstore::WooCommerceService> service;
    std::vector<QJsonObject> firstPage;
};

// Product 7 gets id 50007, sku SKU-7, a stock of 7 + 7 % 5 = 9 and category Rubro 7. The sku is
// what ties a shop product to a stored one, so its format must stay the same as that of the
// barcodes seeded in shop().
QJsonObject shopProduct(int i, const QString& picture) {
    return QJsonObject{{"id", 50'000 + i},
                       {"name", QStringLiteral("Producto de la tienda %1").arg(i)},
                       {"sku", QStringLiteral("SKU-%1").arg(i)},
                       {"regular_price", "1500,50"},
                       {"stock_quantity", 7 + i % 5},
                       {"categories", QJsonArray{QJsonObject{{"name", QStringLiteral("Rubro %1").arg(i % 30)}}}},
                       {"tags", QJsonArray{QJsonObject{{"name", "oferta"}}}},
                       {"attributes", QJsonArray{QJsonObject{{"name", "Color"}, {"options", QJsonArray{"Rojo"}}}}},
                       {"images", QJsonArray{QJsonObject{{"src", picture}}}}};
}

// Built on the first call and shared by both benchmarks, so whatever one of them writes to the
// store is there for the next.
Shop& shop() {
    static std::unique_ptr<Shop> s = [] {
        auto shop = std::make_unique<Shop>();
        system::overrideDocumentsFolder(shop->dir.path());
        shop->db = data::openDatabase(shop->dir.path());
        store::Database& db = *shop->db;
        // One write holds all 20,000 products, so the seeding pays for one transaction instead of
        // one per product.
        db.write([&] {
            // From 500 on the barcode is 779 and ten digits, as in 7790000000500, which cannot
            // equal a SKU- text.
            for (int i = 0; i < 20'000; ++i) {
                data::Product p;
                p.name = QStringLiteral("Producto local %1").arg(i);
                // The first 500 are the shop's first 500 by sku.
                p.barcode = i < 500 ? QStringLiteral("SKU-%1").arg(i) : QStringLiteral("779%1").arg(i, 10, 10, QChar('0'));
                p.companyId = data::kCompanyId;
                p.price = 1000;
                p.stock = 3;
                p.syncId = newId();
                p.isSynced = true;
                data::products(db).put(p);
            }
        });
        const QString folder = catalog::productImagesFolder();
        for (int i = 0; i < 1000; ++i) {
            const QString picture = shop->woo.image(QStringLiteral("p%1/foto.png").arg(i));
            // The file must carry the name the import derives from the same picture address. With
            // another name the picture would be fetched, and the downloads counter of BM_WooImport
            // would show it.
            QFile file(QDir(folder).filePath(catalog::downloadCopyName(QStringLiteral("woo"), 0, picture)));
            if (file.open(QIODevice::WriteOnly)) file.write(test::FakeWooServer::pngBytes());
            shop->woo.addProduct(shopProduct(i, picture));
            // These 100 all lie below 500, so BM_WooPageWrite measures changes to stored products
            // and no insertions.
            if (i < 100) shop->firstPage.push_back(shopProduct(i, picture));
        }
        // The first callback keeps a raw pointer to the Shop. Returning the unique_ptr moves only
        // the pointer, so the object stays at its address and the callback remains valid.
        shop->service = std::make_unique<webstore::WooCommerceService>(
            [raw = shop.get()]() -> store::Database& { return *raw->db; },
            [url = shop->woo.url()] {
                data::BusinessProfile p;
                p.wooEnableSync = true;
                p.wooStoreUrl = url;
                p.wooConsumerKey = QStringLiteral("ck_prueba");
                p.wooConsumerSecret = QStringLiteral("cs_prueba");
                return std::optional<data::BusinessProfile>(p);
            });
        return shop;
    }();
    return *s;
}

// Only the first of the three runs can insert the 500 new products; later runs find them stored.
// The products counter is the result of the last run, while downloads is read once from the shared
// server after all of them.
void BM_WooImport(benchmark::State& state) {
    Shop& s = shop();
    int count = 0;
    for (auto _ : state) count = test::await(s.service->importWooProducts());
    state.counters["products"] = count;
    state.counters["downloads"] = s.woo.imageRequests();
}
BENCHMARK(BM_WooImport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WooPageWrite(benchmark::State& state) {
    Shop& s = shop();
    int round = 0;
    for (auto _ : state) {
        // Collecting the page is kept out of the measured time, which covers the write alone.
        state.PauseTiming();
        webstore::WooImportPage page;
        // Copied by value, because insert below changes the object and firstPage has to serve the
        // next round unchanged.
        for (QJsonObject object : s.firstPage) {
            // Every round changes the stock, so each write records 100 movements.
            object.insert("stock_quantity", 20 + round);
            test::await(webstore::collectWooProduct(*s.db, page, object, 21, catalog::saveImageLocally));
        }
        ++round;
        state.ResumeTiming();
        webstore::writeWooImportPage(*s.db, page);
    }
}
BENCHMARK(BM_WooPageWrite)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BK_BENCHMARK_MAIN(QGuiApplication)
