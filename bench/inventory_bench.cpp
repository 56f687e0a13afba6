// UI-thread work of the inventory screen over 50,000 products (three
// variants, two price tiers and three tags each): a search keystroke and a
// filter change (the model's filter, then layout and paint of the visible
// cards), what a list load derives (filter
// options, taxonomy counts, the badge and the search index; the list itself
// is the product provider's shared snapshot), and the
// taxonomy cards' counts for 1,000 items; and the shared list a screen asks
// for after a sale patched one product.

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QApplication>
#include <QEventLoop>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "bench/bench_main.h"
#include "bench/probes.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_repository.h"
#include "platform/prefs/preferences.h"
#include "data/taxonomy_item.h"
#include "inventory/inventory_list.h"
#include "inventory/ui/inventory_screen.h"

using namespace bk;
using namespace bk::inventory;

namespace {

const std::vector<data::Product>& catalogue() {
    static const std::vector<data::Product> products = [] {
        std::vector<data::Product> out(50000);
        for (int i = 0; i < int(out.size()); ++i) {
            auto& p = out[size_t(i)];
            p.id = i + 1;
            p.name = QStringLiteral("Producto Número %1 Lácteo Sabor %2").arg(i).arg(i % 97);
            p.barcode = QString::number(7790000000000LL + i * 13);
            p.price = 1000 + i % 500;
            p.stock = i % 40;
            p.minStock = 5;
            p.category = QStringLiteral("Categoría %1").arg(i % 300);
            p.brand = QStringLiteral("Marca %1").arg(i % 400);
            p.tags = QStringList{QStringLiteral("Etiqueta %1").arg(i % 100), QStringLiteral("Oferta"),
                                 QStringLiteral("Temporada %1").arg(i % 4)};
            p.hasVariants = true;
            p.variants.emplace();
            for (int v = 0; v < 3; ++v) {
                data::ProductVariant variant;
                variant.name = QStringLiteral("Talle %1").arg(v);
                variant.sku = p.barcode + QStringLiteral("-%1").arg(v);
                variant.stock = (i + v) % 9;
                p.variants->push_back(variant);
            }
            data::PriceTier a, b;
            a.name = QStringLiteral("Mayorista");
            a.price = p.price * 0.9;
            b.name = QStringLiteral("Distribuidor");
            b.price = p.price * 0.8;
            p.customPrices = std::vector<data::PriceTier>{a, b};
        }
        return out;
    }();
    return products;
}

struct ListFixture {
    ui::ProductListModel model;
    QListView view;
    QSet<int64_t> selected;

    ListFixture() {
        model.setProducts(std::make_shared<const std::vector<data::Product>>(catalogue()));
        model.setView(&selected, false, true, true);
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.setItemDelegate(new ui::ProductCardDelegate(nullptr, &view));
        view.resize(1200, 700);
        view.show();
        QApplication::processEvents();
    }
};

void BM_InventorySearchKeystroke(benchmark::State& state) {
    ListFixture f;
    const QStringList texts = {"p", "pr", "produ", "número 4", "número 49", "lácteo", "7790000001", "sabor 9"};
    InventoryFilters filters;
    int i = 0;
    for (auto _ : state) {
        filters.searchQuery = texts[i++ % texts.size()];
        f.model.setFilters(filters);
        f.view.viewport()->repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_InventorySearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_InventoryFilterChange(benchmark::State& state) {
    ListFixture f;
    const std::vector<InventoryFilters> steps = {
        {"", "Categoría 7", kAllFilter, kAllFilter},
        {"", "Categoría 7", "Marca 7", kAllFilter},
        {"", kAllFilter, kAllFilter, "oferta"},
        {"", kAllFilter, "Marca 12", "Temporada 1"},
        {"", kAllFilter, kAllFilter, kAllFilter},
    };
    int i = 0;
    for (auto _ : state) {
        f.model.setFilters(steps[size_t(i++) % steps.size()]);
        f.view.viewport()->repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_InventoryFilterChange)->Unit(benchmark::kMillisecond);

// What the screen derives once a list load arrives.
void BM_InventoryLoadDerived(benchmark::State& state) {
    ui::ProductListModel model;
    QStringList categories, brands, tags;
    for (int i = 0; i < 300; ++i) categories << QStringLiteral("Categoría %1").arg(i);
    for (int i = 0; i < 400; ++i) brands << QStringLiteral("Marca %1").arg(i);
    for (int i = 0; i < 100; ++i) tags << QStringLiteral("Etiqueta %1").arg(i);
    // The screen keeps the provider's snapshot; the load made it.
    const auto kept = std::make_shared<const std::vector<data::Product>>(catalogue());
    for (auto _ : state) {
        model.setProducts(kept);
        const FilterOptions texts = model.listIndex().filterTexts();
        const TaxonomyCounts counts(model.listIndex());
        bk::bench::keep(lowStockBadgeCount(*kept));
        bk::bench::keep(mergeFilterOptions(texts, categories, brands, tags));
        bk::bench::keep(counts.count(QStringLiteral("category"), QStringLiteral("categoria 1")));
    }
}
BENCHMARK(BM_InventoryLoadDerived)->Unit(benchmark::kMillisecond);

// The taxonomy cards' counts: one pass over the list, then one look-up per item.
// The screen counts from the index its list load built, then the tab's
// model takes the items and each card reads its count.
void BM_TaxonomyCounts1000Items(benchmark::State& state) {
    InventoryIndex index;
    index.reset(&catalogue());
    std::vector<data::TaxonomyItem> items(1000);
    for (int i = 0; i < 1000; ++i) {
        items[size_t(i)].id = i + 1;
        items[size_t(i)].type = QStringLiteral("brand");
        items[size_t(i)].name = QStringLiteral("Marca %1").arg(i);
        items[size_t(i)].normalized = data::normalizeTaxonomyName(items[size_t(i)].name);
    }
    ui::TaxonomyListModel model;
    for (auto _ : state) {
        const TaxonomyCounts counts(index);
        model.setItems(QStringLiteral("brand"), items, &counts, true);
        int total = 0;
        for (int r = 0; r < model.rowCount(); ++r) total += model.countAt(r);
        bk::bench::keep(total);
    }
}
BENCHMARK(BM_TaxonomyCounts1000Items)->Unit(benchmark::kMillisecond);

// Turns the event loop until `done`, idle in between: the UI thread's CPU
// time then counts only the work it was given.
template <class Done>
void turnUntil(Done done) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start();
    if (!done()) loop.exec();
}

// The catalogue above in a store, its product list loaded by the providers.
struct StoredCatalogue {
    QTemporaryDir dir;
    std::unique_ptr<state::AppScope> scope;

    StoredCatalogue() {
        prefs::Preferences::setInstancePath(dir.filePath(QStringLiteral("prefs.ini")));
        data::DatabaseService::instance().setForTesting(data::openDatabase(dir.path()));
        store::Database& db = data::database();
        std::vector<data::Product> products = catalogue();
        for (auto& p : products) {
            p.id = store::autoIncrementId;
            p.companyId = data::kCompanyId;
        }
        db.write([&] { data::products(db).putAll(products); });
        scope = std::make_unique<state::AppScope>();
        auto& providers = scope->get<ProductProviders>();
        turnUntil([&] { return providers.products.value().hasData() && providers.productsSnapshot(); });
    }

    static StoredCatalogue& instance() {
        static StoredCatalogue shop;
        return shop;
    }
};

// A sale's stock patched into the loaded list of 50,000 products, then the
// shared list a screen asks for: ui_ms is the UI thread's work from the
// write's change note until the screen has the list with the new stock
// (the write itself not counted). held:1, a screen keeps the previous list
// meanwhile, as the inventory screen does.
void BM_SnapshotAfterPatch(benchmark::State& state) {
    auto& shop = StoredCatalogue::instance();
    auto& providers = shop.scope->get<ProductProviders>();
    const bool held = state.range(0) != 0;
    const data::Product first = providers.products.value().data->front();
    const QString sku = first.variants->front().sku;
    double stock = first.variants->front().stock;
    ProductRepository writer(data::database());
    std::shared_ptr<const std::vector<data::Product>> kept;
    double uiMs = 0;
    bool right = true;
    for (auto _ : state) {
        if (held) kept = providers.productsSnapshot();
        writer.adjustStock(first.id, QStringLiteral("Venta"), -1, sku);
        stock -= 1;
        bench::ThreadCpu ui;
        std::shared_ptr<const std::vector<data::Product>> shown;
        turnUntil([&] {
            auto asked = providers.productsSnapshot();
            if (!asked || asked->front().variants->front().stock != stock) return false;
            shown = std::move(asked);
            return true;
        });
        uiMs += ui.ms();
        right = right && shown->size() == catalogue().size();
    }
    kept.reset();
    if (!right) state.SkipWithError("the shared list lost products");
    state.counters["ui_ms"] = uiMs / double(state.iterations());
}
BENCHMARK(BM_SnapshotAfterPatch)->ArgName("held")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BK_BENCHMARK_MAIN(QApplication)
