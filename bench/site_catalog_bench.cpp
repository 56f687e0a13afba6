// The web store's catalog push on a shop of 20,000 products: the run that
// finds nothing changed (2 s after every change note and every 30 s), a run
// that sends 1,000 changed products to a fake store service on 127.0.0.1 in
// five batches, and one write of the remembered state of all 20,000.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

#include "bench/bench_main.h"
#include "data/business_profile.h"
#include "data/records.h"
#include "data/taxonomy_item.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "support/await.h"
#include "support/fake_store_server.h"
#include "webstore/site_catalog_sync.h"

using namespace bk;
using namespace bk::webstore;

namespace {

// Times the catalog push against one shop that is built on first use and kept until the program
// ends, so the benchmarks see the changes earlier ones made. The remembered state maps each
// product's syncId to the text of its lastUpdated, and seeding writes it to agree with the
// products, which leaves a first run nothing to send. Moving lastUpdated forward is what makes a
// product count as changed. Member order matters: push is built on service and reaches db and fake
// through callbacks, so it is declared after them and destroyed before them.
struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;
    test::FakeStoreServer fake;
    std::unique_ptr<SiteCatalogSyncService> service;
    std::unique_ptr<SiteCatalogSync> push;
    std::vector<int64_t> ids;
    // In microseconds. Seeding gives product i the time stamp + i, and BM_ThousandChanged moves it
    // on for every product it touches, so it keeps rising across iterations.
    int64_t stamp = 1'750'000'000'000'000;
};

Shop& shop() {
    static std::unique_ptr<Shop> s = [] {
        auto shop = std::make_unique<Shop>();
        // Points the preferences at the temporary folder before anything below can use them.
        prefs::Preferences::setInstancePath(shop->dir.filePath(QStringLiteral("prefs.ini")));
        shop->db = data::openDatabase(shop->dir.path());
        store::Database& db = *shop->db;
        db.write([&] {
            data::BusinessProfile profile;
            profile.builderSyncCatalog = true;
            data::businessProfiles(db).put(profile);
            // These 20 names are the ones the products use through i % 20, so every product's
            // category exists, with 1,000 products in each.
            for (int i = 0; i < 20; ++i) {
                data::TaxonomyItem c;
                c.type = QStringLiteral("category");
                c.name = QStringLiteral("Categoría %1").arg(i);
                c.normalized = data::normalizeTaxonomyName(c.name);
                c.companyId = data::kCompanyId;
                c.syncId = newId();
                data::taxonomyItems(db).put(c);
            }
            std::vector<data::Product> products(20'000);
            for (int i = 0; i < int(products.size()); ++i) {
                data::Product& p = products[size_t(i)];
                p.barcode = QStringLiteral("779%1").arg(i, 8, 10, QLatin1Char('0'));
                p.name = QStringLiteral("Producto de prueba %1").arg(i);
                p.description = QStringLiteral("<p>Descripción del producto <b>%1</b> &amp; más</p>").arg(i);
                p.companyId = data::kCompanyId;
                p.price = 100 + i % 900;
                p.costPrice = 60 + i % 500;
                p.stock = i % 50;
                p.category = QStringLiteral("Categoría %1").arg(i % 20);
                p.syncId = newId();
                p.lastUpdated = Instant::fromMicros(shop->stamp + i);
            }
            data::products(db).putAll(products);
            TextMap state;
            // Runs after putAll, since the ids are given out by the store and BM_ThousandChanged
            // looks products up by them.
            for (const auto& p : products) {
                shop->ids.push_back(p.id);
                state[*p.syncId] = utcText(p.lastUpdated);
            }
            writeTextMap(kCatalogStateKey, state);
        });
        // Must be the same machine id that the access callback returns below.
        shop->fake.registerMachine("WIN-BENCH");
        // The callbacks outlive this lambda and its local pointer. The Shop itself stays at the
        // same address when the unique_ptr is returned, so they capture that.
        Shop* raw = shop.get();
        shop->service = std::make_unique<SiteCatalogSyncService>([raw] {
            StoreAccess a;
            a.apiBase = raw->fake.storeApiBase();
            a.accountKey = QStringLiteral("LIC-BENCH");
            a.machineId = QStringLiteral("WIN-BENCH");
            return a;
        });
        shop->push = std::make_unique<SiteCatalogSync>(*shop->service,
                                                       [raw]() -> store::Database& { return *raw->db; });
        return shop;
    }();
    return *s;
}

void BM_NothingChanged(benchmark::State& state) {
    Shop& s = shop();
    for (auto _ : state) {
        const StoreActionResult r = test::await(s.push->runSiteCatalogSync());
        // A run that sent something gives another message, and its time would not be that of an
        // idle check.
        if (r.message != kCatalogUpToDateText) state.SkipWithError(r.message.toStdString().c_str());
    }
}
BENCHMARK(BM_NothingChanged)->Unit(benchmark::kMillisecond);

void BM_ThousandChanged(benchmark::State& state) {
    Shop& s = shop();
    // Start of the block of products to change. Five iterations cover positions 0 to 4,999, each
    // block being one the previous iterations did not touch; the remainder below wraps it at the
    // end of the list.
    size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.db->write([&] {
            for (int i = 0; i < 1000; ++i) {
                auto p = data::products(*s.db).get(s.ids[(next + size_t(i)) % s.ids.size()]);
                // Steps of 1,000 microseconds put each product past its seeded time: product 0
                // goes from stamp + 0 to stamp + 1,000, and product 999 from stamp + 999 to stamp
                // + 1,000,000.
                p->lastUpdated = Instant::fromMicros(s.stamp += 1000);
                data::products(*s.db).put(*p);
            }
        });
        next += 1000;
        state.ResumeTiming();
        const StoreActionResult r = test::await(s.push->runSiteCatalogSync());
        // The count must match exactly: fewer means a change was missed, more that unchanged
        // products were sent too.
        if (!r.ok || r.count != 1000) state.SkipWithError(r.message.toStdString().c_str());
    }
}
BENCHMARK(BM_ThousandChanged)->Unit(benchmark::kMillisecond)->Iterations(5);

// One write of the state after a batch: 20,000 products remembered.
void BM_StateWrite(benchmark::State& state) {
    // Called only for its seeding, which writes the state read on the next line.
    shop();
    const TextMap remembered = readTextMap(kCatalogStateKey);
    // Writes the same entries each time, so the state is left as it was found.
    for (auto _ : state) writeTextMap(kCatalogStateKey, remembered);
    state.counters["entries"] = double(remembered.size());
}
BENCHMARK(BM_StateWrite)->Unit(benchmark::kMillisecond);

}  // namespace

// Nothing here draws, so the core application is enough to give the awaited runs an event loop.
BK_BENCHMARK_MAIN(QCoreApplication)
