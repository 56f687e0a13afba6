// What the inventory's printed outputs cost: 1,000 labels (QR and Code 128)
// to PDF, a catalogue of 500 products with pictures from a loopback server
// in both designs (peak memory reported), the whole catalogue of a big shop
// (50,000 products, a hundred shared pictures, some with variants) with the
// peak memory it takes over what the products hold, and a valuation filter
// change over 50,000 products.

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <thread>

#ifdef BK_BENCH_HTTPLIB
#include <httplib.h>
#endif

#include "bench/bench_main.h"
#include "bench/probes.h"
#include "inventory/catalogue_pdf.h"
#include "inventory/product_labels.h"
#include "inventory/valuation.h"

using namespace bk;
using namespace bk::inventory;

namespace {

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void labels(benchmark::State& state, LabelCode code) {
    data::Product p;
    p.name = QStringLiteral("Yerba Mate Playadito 1kg");
    p.barcode = QStringLiteral("7790387000133");
    for (auto _ : state) {
        const auto document = buildProductLabels(p, 1000, code);
        bk::bench::keep(pdf::toPdf(*document).size());
    }
}
void BM_LabelsQr(benchmark::State& state) { labels(state, LabelCode::qr); }
void BM_LabelsClassic(benchmark::State& state) { labels(state, LabelCode::classic); }

template <class T>
T wait(QCoro::Task<T> task) {
    std::optional<T> out;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<void> {
        out = co_await task;
        loop.quit();
    };
    auto running = runner();
    if (!out) loop.exec();
    return *out;
}

void catalogue(benchmark::State& state, const QString& design) {
    QImage picture(1600, 1200, QImage::Format_RGB32);
    picture.fill(QColor(0x8d, 0x6e, 0x63));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    std::vector<data::Product> products(500);
#ifdef BK_BENCH_HTTPLIB
    httplib::Server server;
    const std::string body = bytes.toStdString();
    server.Get(R"(/p/(\d+)\.jpg)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "image/jpeg");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
#endif
    for (int i = 0; i < 500; ++i) {
        auto& p = products[size_t(i)];
        p.name = QStringLiteral("Producto %1 de la casa").arg(i);
        p.barcode = QString::number(7790000000000LL + i);
        p.price = 1000 + i;
        p.stock = i % 7;
        p.category = QStringLiteral("Almacén");
#ifdef BK_BENCH_HTTPLIB
        // A hundred distinct pictures, each shared by five products.
        p.mainImage = QStringLiteral("http://127.0.0.1:%1/p/%2.jpg").arg(port).arg(i % 100);
#endif
    }
    CatalogOptions o;
    o.design = design;
    o.showStock = true;
    for (auto _ : state) {
        std::vector<const data::Product*> selected = selectCatalogProducts(products, o);
        const auto pictures = wait(loadCatalogPictures(catalogPicturePaths(selected, o)));
        bk::bench::keep(pdf::toPdf(buildCatalogPdf(selected, o, pictures, QStringLiteral("Almacén"), {})).size());
    }
    state.counters["peak_MB"] = peakMegabytes();
#ifdef BK_BENCH_HTTPLIB
    server.stop();
    serving.join();
#endif
}
void BM_CatalogueGrid(benchmark::State& state) { catalogue(state, QStringLiteral("grid")); }
void BM_CatalogueList(benchmark::State& state) { catalogue(state, QStringLiteral("list")); }

// The catalogue of every product of a big shop, without pictures (argument
// 0) or with a hundred pictures each shared by 500 products (1): peak memory
// growth while the document is laid out and written, over the products and
// pictures already held, checked against the pages a list of that length
// must fill. Memory a case freed stays with the process, so a case's peak
// reads true when it runs alone (--benchmark_filter=BigCatalogueList/0).
void bigCatalogue(benchmark::State& state, const QString& design) {
    const bool withPictures = state.range(0) != 0;
    constexpr int kProducts = 50000;
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 100; ++i) {
        QImage picture(800, 600, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 3, 120, 200));
        files << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        picture.save(files.back(), "JPG");
    }
    std::vector<data::Product> products(kProducts);
    for (int i = 0; i < kProducts; ++i) {
        auto& p = products[size_t(i)];
        p.name = QStringLiteral("Producto %1 de la casa").arg(i);
        p.barcode = QString::number(7790000000000LL + i);
        p.price = 1000 + i % 900;
        p.stock = i % 7;
        p.category = QStringLiteral("Categoría %1").arg(i % 40);
        if (withPictures) p.mainImage = files[i % 100];
        if (i % 10 == 0) {
            p.hasVariants = true;
            std::vector<data::ProductVariant> variants(3);
            for (int v = 0; v < 3; ++v) {
                variants[size_t(v)].name = QStringLiteral("Talle %1").arg(v + 1);
                variants[size_t(v)].sku = p.barcode + QStringLiteral("-%1").arg(v);
                variants[size_t(v)].stock = v;
                variants[size_t(v)].price = p.price + 100 * v;
            }
            p.variants = std::move(variants);
        }
    }
    CatalogOptions o;
    o.design = design;
    o.showStock = true;
    o.showSku = true;
    o.includePhotos = withPictures;
    qint64 bytes = 0;
    double peak = 0;
    for (auto _ : state) {
        const std::vector<const data::Product*> selected = selectCatalogProducts(products, o);
        const auto pictures = wait(loadCatalogPictures(catalogPicturePaths(selected, o)));
        const bench::PeakGrowth growth;
        const QByteArray pdf = pdf::toPdf(buildCatalogPdf(selected, o, pictures, QStringLiteral("Almacén"), {}));
        peak = std::max(peak, growth.mib());
        bytes = pdf.size();
        // Every product is on a page: the list fills over a thousand, the grid more.
        const qsizetype pages = pdf.count("/Type /Page\n");
        if (pdf.isEmpty() || pages < 1000) state.SkipWithError("the catalogue lost pages");
        state.counters["pages"] = double(pages);
    }
    state.counters["peak_growth_MB"] = peak;
    state.counters["process_peak_MB"] = peakMegabytes();
    state.counters["pdf_MB"] = double(bytes) / (1024.0 * 1024.0);
}
void BM_BigCatalogueList(benchmark::State& state) { bigCatalogue(state, QStringLiteral("list")); }
void BM_BigCatalogueGrid(benchmark::State& state) { bigCatalogue(state, QStringLiteral("grid")); }

void BM_ValuationFilterChange(benchmark::State& state) {
    std::vector<data::Product> products(50000);
    for (int i = 0; i < 50000; ++i) {
        auto& p = products[size_t(i)];
        p.name = QStringLiteral("Producto %1").arg(i);
        p.category = QStringLiteral("Categoría %1").arg(i % 40);
        p.brand = QStringLiteral("Marca %1").arg(i % 25);
        p.stock = i % 9 - 2;
        p.costPrice = 500 + i % 300;
        p.price = 900 + i % 400;
        p.customPrices = std::vector<data::PriceTier>(2);
        (*p.customPrices)[0].name = QStringLiteral("Mayorista");
        (*p.customPrices)[0].price = 800;
        (*p.customPrices)[1].name = QStringLiteral("Revendedor");
        (*p.customPrices)[1].price = 850;
    }
    ValuationFilter filter;
    int turn = 0;
    for (auto _ : state) {
        filter.category = (++turn % 2) ? QStringLiteral("Todas") : QStringLiteral("Categoría 3");
        filter.priceList = (turn % 3) ? QStringLiteral("Mayorista") : kBasePriceList;
        const auto lines = valuationLines(selectForValuation(products, filter), filter.priceList);
        bk::bench::keep(valuationTotals(lines).value);
    }
}

}  // namespace

BENCHMARK(BM_LabelsQr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelsClassic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueGrid)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CatalogueList)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BigCatalogueList)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);
BENCHMARK(BM_BigCatalogueGrid)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);
BENCHMARK(BM_ValuationFilterChange)->Unit(benchmark::kMillisecond);
BK_BENCHMARK_MAIN(QApplication)
