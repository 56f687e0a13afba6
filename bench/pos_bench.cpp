// Promotion recompute for a 100-line cart with 50 active promotions: the
// engine alone (a realistic mix of scoped promotions, and the worst case of
// 50 unscoped per-line promotions that all apply to every line), and one
// cart change through the providers as the sale screen sees it.
//
//   cmake --build build/release --target pos_bench && build/release/bench/pos_bench

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include "data/database_service.h"
#include "pos/promotion_providers.h"
#include "sales/promotions.h"

using namespace bk;
using namespace bk::pos;
using namespace bk::sales;

namespace {

// Products and promotions are derived from the loop index alone, so every run works on the same
// cart and rules. Two benchmarks pass them straight to applyPromotions through runEngine; the
// third stores the realistic set in a temporary database and reads the discount back through the
// providers after each quantity change. Product ids run from 1 to lineCount, and the ids put into
// promotions stay in that range, so they always name products in the cart.
constexpr int lineCount = 100;
constexpr int promotionCount = 50;

// Both lists are indexed by i modulo their size, so a category always comes with the same brand:
// products 0, 10 and 20 are Almacén and Marca A. A hundred lines give ten per category and twenty
// per brand.
const QStringList categories = {"Almacén",   "Bebidas",    "Limpieza",   "Lácteos", "Fiambrería",
                                "Panadería", "Perfumería", "Verdulería", "Kiosco",  "Mascotas"};
const QStringList brands = {"Marca A", "Marca B", "Marca C", "Marca D", "Marca E"};

data::Product makeProduct(int i) {
    data::Product p;
    p.id = i + 1;
    p.name = QStringLiteral("Producto %1").arg(i + 1);
    p.barcode = QStringLiteral("779%1").arg(i + 1, 8, 10, QLatin1Char('0'));
    p.price = 100 + 7 * i;
    p.category = categories[i % categories.size()];
    p.brand = brands[i % brands.size()];
    // The wholesale price is 80% of the list price, so the first product costs 100 and 80.
    p.customPrices = std::vector<data::PriceTier>{{QStringLiteral("Mayorista"), p.price * 0.8}};
    p.isFractional = i % 10 == 9;
    return p;
}

void fillCart(CartProvider& cart) {
    for (int i = 0; i < lineCount; ++i) {
        // Every tenth line is one of the fractional products and gets 1.25, 2.25 or 3.25 (i = 9,
        // 19, 29); the others get whole quantities from 1 to 8. No line falls below 1, which the
        // unscoped promotions count on.
        const double quantity = i % 10 == 9 ? 1.25 + i % 3 : 1 + i % 8;
        cart.addCartLine(makeProduct(i), quantity);
    }
}

std::vector<int64_t> someIds(int seed, int count) {
    std::vector<int64_t> ids;
    // Steps of 13 modulo 100 don't repeat within 100 ids, so a list has no duplicates. Seed 3 with
    // count 5 gives 22, 35, 48, 61, 74.
    for (int k = 0; k < count; ++k) ids.push_back(1 + (seed * 7 + k * 13) % lineCount);
    return ids;
}

// Every type in turn, scoped to a few products, a category or a brand; some
// limited to the wholesale list or already over.
std::vector<data::Promotion> realisticPromotions() {
    const QStringList types = {promotion_types::nForM,
                               promotion_types::percentageVol,
                               promotion_types::fixedPriceVol,
                               promotion_types::bonusProduct,
                               promotion_types::secondUnitDiscount,
                               promotion_types::combo};
    std::vector<data::Promotion> out;
    for (int i = 0; i < promotionCount; ++i) {
        data::Promotion p;
        p.id = i + 1;
        p.companyId = QStringLiteral("VERAVER_I");
        p.name = QStringLiteral("Promo %1").arg(i + 1);
        p.type = types[i % types.size()];
        // Six types and three scopes turn together, so a type always meets the same scope: types 0
        // and 3 get products, 1 and 4 a category, 2 and 5 a brand. Adding or removing a type
        // changes this pairing.
        switch (i % 3) {
            case 0:
                p.applicableProductIds = someIds(i, 5);
                break;
            case 1:
                p.applicableCategories = QStringList{categories[i % categories.size()]};
                break;
            default:
                p.applicableBrands = QStringList{brands[i % brands.size()]};
                break;
        }
        if (p.type == promotion_types::fixedPriceVol) p.fixedUnitPrice = 90;
        if (p.type == promotion_types::bonusProduct) p.bonusProductId = 1 + i % lineCount;
        // A combo has its own product list beside the brand scope set above; i = 5 gives products
        // 36, 49 and 62.
        if (p.type == promotion_types::combo) p.comboProductIds = someIds(i, 3);
        if (i % 10 == 4) p.applicablePriceTier = QStringLiteral("Mayorista");
        // Five of the fifty (i = 7, 17, 27, 37, 47) ended in 2020 but stay in the list handed to
        // the engine.
        if (i % 10 == 7) p.endsAt = Instant::fromLocal(2020, 1, 1);
        out.push_back(std::move(p));
    }
    return out;
}

// Per-line rules with no scope and low thresholds: every one applies to
// every line, 5000 results in all.
std::vector<data::Promotion> unscopedPromotions() {
    const QStringList types = {promotion_types::percentageVol, promotion_types::fixedPriceVol,
                               promotion_types::nForM};
    std::vector<data::Promotion> out;
    for (int i = 0; i < promotionCount; ++i) {
        data::Promotion p;
        p.id = i + 1;
        p.companyId = QStringLiteral("VERAVER_I");
        p.name = QStringLiteral("Promo %1").arg(i + 1);
        p.type = types[i % types.size()];
        p.minQty = 0;
        p.triggerQty = 1;
        p.payQty = 0;
        // Far below the cheapest list price of 100, so the fixed price is a reduction on every
        // line.
        p.fixedUnitPrice = 1;
        out.push_back(std::move(p));
    }
    return out;
}

void runEngine(benchmark::State& state, const std::vector<data::Promotion>& promotions) {
    CartProvider cart;
    fillCart(cart);
    // Read once before the loop, so the clock call is not timed and every iteration judges the
    // promotions at the same instant.
    const Instant now = SystemClock::instance().now();
    size_t results = 0;
    for (auto _ : state) {
        const auto applied = applyPromotions(cart.lines(), promotions, cart.priceList(), now);
        results = applied.size();
        bk::bench::keep(promoDiscountTotal(applied));
    }
    state.counters["results"] = static_cast<double>(results);
}

void BM_ApplyPromotions_Realistic(benchmark::State& state) {
    runEngine(state, realisticPromotions());
}
BENCHMARK(BM_ApplyPromotions_Realistic)->Unit(benchmark::kMicrosecond);

void BM_ApplyPromotions_AllApplyToEveryLine(benchmark::State& state) {
    runEngine(state, unscopedPromotions());
}
BENCHMARK(BM_ApplyPromotions_AllApplyToEveryLine)->Unit(benchmark::kMicrosecond);

// One quantity change on the cart, then the discount total the sale screen
// reads: the recompute over the stored active promotions.
void BM_CartChangeThroughProviders(benchmark::State& state) {
    QTemporaryDir dir;
    // The test database must be in place before data::database() is called below, since that is
    // where the benchmark gets its store from.
    data::DatabaseService::instance().setForTesting(
        store::Database::open(dir.path(), QStringLiteral("default"), {&data::Promotion::schema()}));
    auto& db = data::database();
    db.write([&] {
        for (auto p : realisticPromotions()) {
            // The ids from realisticPromotions are replaced so that the store numbers the records
            // itself; the loop takes each promotion by value to allow this.
            p.id = store::autoIncrementId;
            data::promotions(db).put(p);
        }
    });
    {
        // The inner block destroys the scope and its providers before the database under them is
        // taken away; the temporary folder goes last.
        state::AppScope scope;
        auto& cart = scope.get<CartProvider>();
        auto& providers = scope.get<PromotionProviders>();
        fillCart(cart);
        bk::bench::keep(providers.promoDiscountTotal.value());  // loads the active list
        double quantity = 1;
        for (auto _ : state) {
            // Runs 2, 3, up to 8, then 1 again, so no two successive iterations set the same
            // quantity and each one is a real change.
            quantity = quantity >= 8 ? 1 : quantity + 1;
            cart.setCartLineQuantity(1, quantity);
            bk::bench::keep(providers.promoDiscountTotal.value());
        }
        state.counters["results"] = static_cast<double>(providers.appliedPromotions.value().size());
    }
    data::DatabaseService::instance().setForTesting(nullptr);
}
BENCHMARK(BM_CartChangeThroughProviders)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so anything left over is a mistyped option and
    // ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
