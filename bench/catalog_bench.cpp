// The product editor over a busy shop: 50,000 products with three tags and
// two price lists each.
//   cmake --build build/release --target catalog_bench && build/release/bench/catalog_bench
// Figures wanted: opening the editor until its six suggestion lists are in
// under 50 ms of UI-thread work; a keystroke in a suggestion field under 16 ms; the backfill with
// nothing new under 1 s (on its worker thread); findSimilarTaxonomyItem among
// 5,000 items under 20 ms.

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app/session.h"
#include "bench/probes.h"
#include "bench/program_look.h"
#include "catalog/product_form.h"
#include "inventory/taxonomy_repository.h"
#include "catalog/ui/product_form_screen.h"
#include "catalog/ui/suggestion_text_field.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_repository.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"

using namespace bk;

namespace {

// The moduli in Shop decide how many distinct names these products yield: 400 categories, 900
// brands, 120 suppliers and 301 tags.
constexpr int kProducts = 50000;

// One store for every benchmark: filled once, its lists loaded once.
struct Shop {
    // Declared before the scope, so it is destroyed after it: the directory outlives the providers
    // that work on its files.
    QTemporaryDir dir;
    std::unique_ptr<state::AppScope> scope;

    // The order matters: the store is installed and filled, the backfill derives the taxonomy from
    // the products, and only then are the lists awaited. The benchmarks so start with lists that
    // are already loaded.
    Shop() {
        prefs::Preferences::setInstancePath(dir.filePath(QStringLiteral("prefs.ini")));
        data::DatabaseService::instance().setForTesting(data::openDatabase(dir.path()));
        store::Database& db = data::database();
        std::vector<data::Product> products;
        products.reserve(kProducts);
        for (int i = 0; i < kProducts; ++i) {
            data::Product p;
            p.name = QStringLiteral("Producto %1").arg(i);
            // Pads the index to ten digits after the 779 prefix, so each barcode is unique and 13
            // digits long: product 42 gets 7790000000042.
            p.barcode = QStringLiteral("779%1").arg(i, 10, 10, QLatin1Char('0'));
            p.companyId = data::kCompanyId;
            p.price = 100 + i % 5000;
            p.stock = i % 50;
            p.category = QStringLiteral("Categoría %1").arg(i % 400);
            p.brand = QStringLiteral("Marca %1").arg(i % 900);
            p.supplierName = QStringLiteral("Proveedor %1").arg(i % 120);
            p.attributes = QStringList{QStringLiteral("Color"), QStringLiteral("Talle")};
            // i and i + 7 differ modulo 300, so the two numbered tags of a product are never the
            // same; with the shared one it has three distinct tags.
            p.tags = QStringList{QStringLiteral("Etiqueta %1").arg(i % 300), QStringLiteral("Etiqueta %1").arg((i + 7) % 300),
                                 QStringLiteral("Oferta")};
            data::PriceTier a, b;
            a.name = QStringLiteral("Mayorista");
            // The tiers follow the product's own price: product 0 costs 100 and gets 90 and 80.
            a.price = p.price * 0.9;
            b.name = QStringLiteral("Distribuidor %1").arg(i % 20);
            b.price = p.price * 0.8;
            p.customPrices = std::vector<data::PriceTier>{a, b};
            p.syncId = newId();
            products.push_back(std::move(p));
        }
        db.write([&] { data::products(db).putAll(products); });
        scope = std::make_unique<state::AppScope>();
        auto& taxonomy = scope->get<inventory::TaxonomyProviders>();
        taxonomy.repository().backfillFromProducts();
        settle(scope->get<inventory::ProductProviders>().products);
        settle(taxonomy.categories);
        settle(taxonomy.brands);
        settle(taxonomy.attributes);
        settle(taxonomy.tags);
        settle(scope->get<catalog::StoredSupplierProviders>().suppliers);
    }

    // Runs the event loop in passes of at most 10 ms, so that results can reach the UI thread.
    // Only isLoading() is tested: the wait does not tell whether the load brought data.
    template <class P>
    static void settle(P& provider) {
        while (provider.value().isLoading()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Built on the first call, which comes from a benchmark and so after main has created the
    // QApplication. Each caller fetches it before its timed loop, which keeps the seeding out of
    // the figures.
    static Shop& instance() {
        static Shop shop;
        return shop;
    }
};

// From the editor's construction until its suggestion lists are in, in the
// program's look; ui_ms is the UI thread's work (the figure wanted: under
// 50 ms), the time also counts the workers' share.
void BM_OpenEditorWithSuggestionLists(benchmark::State& state) {
    Shop& shop = Shop::instance();
    bench::useProgramLook();
    size_t categories = 0;
    double uiMs = 0, builtMs = 0;
    for (auto _ : state) {
        // Both readings below count from this one start, so built_ms is a part of ui_ms and not an
        // addition to it.
        bench::ThreadCpu ui;
        catalog::ui::ProductFormScreen screen(*shop.scope, std::nullopt);
        builtMs += ui.ms();
        // Idle until the lists are in: the UI thread's time counts only its work.
        QEventLoop loop;
        QObject::connect(&screen, &catalog::ui::ProductFormScreen::suggestionsIn, &loop, &QEventLoop::quit);
        // The loop is entered only while the categories are missing. With the lists already in,
        // the signal could have been sent before the connection, and exec() would wait for a quit
        // that does not come.
        if (screen.suggestionLists().categories.isEmpty()) loop.exec();
        uiMs += ui.ms();
        categories = size_t(screen.suggestionLists().categories.size());
        bk::bench::keep(categories);
    }
    // Products take their category from i % 400, so any other count means the editor was timed
    // with the wrong lists. Only the last iteration's count is checked.
    if (categories != 400) state.SkipWithError("the category suggestions are not the 400 stored");
    state.counters["categories"] = double(categories);
    state.counters["ui_ms"] = uiMs / double(state.iterations());
    state.counters["built_ms"] = builtMs / double(state.iterations());
}
BENCHMARK(BM_OpenEditorWithSuggestionLists)->Unit(benchmark::kMillisecond);

void BM_KeystrokeInSuggestionField(benchmark::State& state) {
    Shop& shop = Shop::instance();
    catalog::ui::ProductFormScreen screen(*shop.scope, std::nullopt);
    screen.resize(1280, 800);
    screen.show();
    // Found by object name, so this string has to stay equal to the name the editor gives its
    // brand field.
    auto* field = screen.findChild<catalog::ui::SuggestionTextField*>(QStringLiteral("productBrandBox"));
    field->edit()->setFocus();
    const QString typed = QStringLiteral("marca 1");
    int i = 0;
    for (auto _ : state) {
        // Types the seven characters one per iteration and then starts again: at i = 7 the index
        // is back at 0, the field is cleared and "m" is typed. One iteration in seven therefore
        // also pays for the clear.
        const int at = i++ % int(typed.size());
        if (at == 0) field->edit()->clear();
        QTest::keyClick(field->edit(), typed[at].toLatin1());
    }
    // Read after the loop, so it belongs to whichever prefix the last iteration left in the field.
    state.counters["suggestions"] = double(field->suggestions().size());
}
BENCHMARK(BM_KeystrokeInSuggestionField)->Unit(benchmark::kMillisecond);

void BM_BackfillWithNothingNew(benchmark::State& state) {
    Shop& shop = Shop::instance();
    auto& repo = shop.scope->get<inventory::TaxonomyProviders>().repository();
    // Shop's constructor has already run the backfill over the same products, which is why no pass
    // here has names to add.
    for (auto _ : state) repo.backfillFromProducts();
}
BENCHMARK(BM_BackfillWithNothingNew)->Unit(benchmark::kMillisecond);

void BM_FindSimilarAmong5000(benchmark::State& state) {
    // A store of its own, apart from Shop's, so the 400 categories there do not mix with these
    // 5,000 items.
    QTemporaryDir dir;
    auto db = data::openDatabase(dir.path());
    std::vector<data::TaxonomyItem> items;
    for (int i = 0; i < 5000; ++i) {
        data::TaxonomyItem item;
        item.companyId = data::kCompanyId;
        item.type = inventory::taxonomy_kinds::category;
        item.name = QStringLiteral("Rubro %1 de la tienda").arg(i);
        // The items are put straight into the table, so the normalized name has to be filled in
        // here.
        item.normalized = data::normalizeTaxonomyName(item.name);
        items.push_back(std::move(item));
    }
    db->write([&] { data::taxonomyItems(*db).putAll(items); });
    inventory::TaxonomyRepository repo(*db);
    for (auto _ : state) {
        // No stored item has this name, as all are of the form "Rubro n de la tienda", so an equal
        // name cannot end the search early.
        auto found = repo.findSimilarTaxonomyItem(inventory::taxonomy_kinds::category, QStringLiteral("Bebidas sin alcohol"));
        bk::bench::keep(found);
    }
}
BENCHMARK(BM_FindSimilarAmong5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to precede the QApplication, which reads the variable when it starts; it lets the
    // screens run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
