// The SKU check of a product save in a shop of 50,000 products, all sold
// by 4 colours, for a product of 30 and of 100 variants.
//   cmake --build build/release --target product_save_bench && build/release/bench/product_save_bench
// Figures wanted: the check itself, on the UI thread, under 16 ms; the
// catalogue's index it asks, made once per product list on a worker thread.

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QCoreApplication>
#include <memory>
#include <vector>

#include "bench/bench_main.h"
#include "catalog/product_form.h"
#include "data/product.h"

using namespace bk;

namespace {

constexpr int kProducts = 50000;
const char* const kColours[] = {"Rojo", "Azul", "Verde", "Negro"};

data::ProductVariant colour(const QString& sku, const QString& name) {
    data::ProductVariant v;
    v.sku = sku;
    v.name = name;
    v.stock = 5;
    return v;
}

std::shared_ptr<const std::vector<data::Product>> catalogue() {
    static const auto list = [] {
        auto products = std::make_shared<std::vector<data::Product>>();
        products->reserve(kProducts);
        for (int i = 0; i < kProducts; ++i) {
            data::Product p;
            p.id = i + 1;
            p.name = QStringLiteral("Producto %1").arg(i);
            p.barcode = QStringLiteral("779%1").arg(i, 10, 10, QLatin1Char('0'));
            p.hasVariants = true;
            std::vector<data::ProductVariant> variants;
            for (const char* c : kColours)
                variants.push_back(colour(p.barcode + QLatin1Char('-') + QLatin1String(c), QLatin1String(c)));
            p.variants = std::move(variants);
            products->push_back(std::move(p));
        }
        return std::shared_ptr<const std::vector<data::Product>>(std::move(products));
    }();
    return list;
}

// A new product with `count` variants whose SKUs no other product holds.
data::Product newProduct(int count) {
    data::Product p;
    p.name = QStringLiteral("Remera nueva");
    p.barcode = QStringLiteral("REM-NUEVA");
    p.hasVariants = true;
    std::vector<data::ProductVariant> variants;
    for (int i = 0; i < count; ++i)
        variants.push_back(colour(QStringLiteral("REM-NUEVA-%1").arg(i), QStringLiteral("Talle %1").arg(i)));
    p.variants = std::move(variants);
    return p;
}

// On the UI thread at Guardar: the check against the catalogue's index.
void BM_SkuCheckOfASave(benchmark::State& state) {
    const auto index = catalog::variantSkuIndexOf(catalogue());
    const data::Product record = newProduct(int(state.range(0)));
    for (auto _ : state) {
        auto taken = catalog::takenVariantSku(record, data::Product(), index.get());
        bk::bench::keep(taken);
    }
}
BENCHMARK(BM_SkuCheckOfASave)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

// On a worker, once per product list: the index of 200,000 variant SKUs.
void BM_IndexOfTheCatalogue(benchmark::State& state) {
    const auto list = catalogue();
    for (auto _ : state) {
        catalog::VariantSkuIndex index(*list);
        bk::bench::keep(index);
    }
}
BENCHMARK(BM_IndexOfTheCatalogue)->Unit(benchmark::kMillisecond);

}  // namespace

BK_BENCHMARK_MAIN(QCoreApplication)
