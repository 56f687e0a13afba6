// Search-as-you-type on the sale screen: the cost of one keystroke over a
// loaded catalog, including the suggestion model's reset.
//   cmake --build build/release --target pos_search_bench && build/release/bench/pos_search_bench

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QCoreApplication>

#include "pos/ui/product_search.h"

using namespace bk;

namespace {

// Measures searching, scanning and loading a product index over a generated catalog whose size
// comes from the benchmark argument. The catalog depends only on the index i: names combine 15
// words, 97 brand numbers and a weight, categories change every seven products, and every tenth
// product has three variants. Barcodes are 13 digits, 779 and i padded to ten, which BM_Scan
// relies on. The search benchmarks share keystrokes, which loads the index once and then times
// search and model reset together.
std::vector<data::Product> catalog(int n) {
    static const char* words[] = {"Yerba", "Galletitas", "Queso", "Leche", "Arroz", "Fideos", "Aceite", "Azucar",
                                  "Cafe", "Harina", "Jabon", "Remera", "Pantalon", "Zapatilla", "Gaseosa"};
    std::vector<data::Product> products;
    products.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        data::Product p;
        p.id = i + 1;
        p.name = QStringLiteral("%1 Marca%2 %3g").arg(words[i % 15]).arg(i % 97).arg(100 + i % 900);
        p.barcode = QStringLiteral("779%1").arg(i, 10, 10, QLatin1Char('0'));
        p.category = QString::fromLatin1(words[(i / 7) % 15]);
        p.price = 100 + i % 5000;
        p.stock = i % 50;
        if (i % 10 == 0) {
            p.hasVariants = true;
            p.variants = std::vector<data::ProductVariant>(3);
            for (int v = 0; v < 3; ++v) {
                (*p.variants)[size_t(v)].name = QStringLiteral("Talle %1").arg(v);
                (*p.variants)[size_t(v)].sku = QStringLiteral("SKU-%1-%2").arg(i).arg(v);
            }
        }
        products.push_back(std::move(p));
    }
    return products;
}

// One keystroke: the whole typed text is searched again and the list model
// is reset with every match.
void keystrokes(benchmark::State& state, const QString& typed) {
    // Declared before the model, which is built on it, so the index is destroyed after the model.
    pos::ui::ProductSearchIndex index;
    index.load(catalog(int(state.range(0))));
    pos::ui::ProductSuggestionModel model(index);
    size_t matches = 0;
    int i = 0;
    for (auto _ : state) {
        // Takes one more letter each time and starts over after the full text: 17 prefixes for
        // "galletitas marca4", while "a" stays the same throughout.
        const QString text = typed.left(1 + i % typed.size());
        ++i;
        auto found = index.search(text);
        // The size is read before the matches are moved into the model.
        matches = found.size();
        model.setMatches(std::move(found));
        bk::bench::keep(matches);
    }
    // Belongs to whichever prefix the last iteration reached, so for longer texts it varies with
    // the number of iterations.
    state.counters["last_matches"] = double(matches);
}

// Every generated name contains "Marca", so the letter occurs in all of them.
void BM_SearchCommonLetter(benchmark::State& state) { keystrokes(state, QStringLiteral("a")); }
void BM_SearchTypingName(benchmark::State& state) { keystrokes(state, QStringLiteral("galletitas marca4")); }
// Only the first prefix, "z", occurs in the data (Arroz, Azucar); from "zz" on no generated text
// contains it.
void BM_SearchTypingBarcodeNoMatch(benchmark::State& state) { keystrokes(state, QStringLiteral("zzz-0000000")); }

void BM_Scan(benchmark::State& state) {
    pos::ui::ProductSearchIndex index;
    index.load(catalog(int(state.range(0))));
    // The code of product i = 4999 with a space on each side. The catalog needs at least 5,000
    // products to hold it.
    for (auto _ : state) bk::bench::keep(index.scan(QStringLiteral(" 7790000004999 ")));
}

void BM_Load(benchmark::State& state) {
    // Generated once outside the loop; each iteration then fills a new index, whose construction
    // and destruction are timed too.
    const auto products = catalog(int(state.range(0)));
    for (auto _ : state) {
        pos::ui::ProductSearchIndex index;
        index.load(products);
        bk::bench::keep(index.products().size());
    }
}

}  // namespace

BENCHMARK(BM_SearchCommonLetter)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTypingName)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTypingBarcodeNoMatch)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan)->Arg(50'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->Arg(50'000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
