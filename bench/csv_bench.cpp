// The product CSV and bulk edit over a real store.
//
// Importing 10,000 rows (half new): goal under 3 s. A 50 MB file: under
// 60 s and 400 MB more memory. A
// backup of 50,000 products: under 2 s. Opening bulk edit with 10,000
// products: under 300 ms. Saving 1,000 bulk changes: under 1 s. Also timed
// at a busy shop's size: a catalogue of 50,000 rows imported into an empty
// store and over the same 50,000 products, and a price raise of all 50,000
// in bulk edit (the raise on the screen's state, then the save).
//
//   cmake --build build/rel --target csv_bench && build/rel/bench/csv_bench

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "bench/probes.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/bulk_edit.h"
#include "inventory/product_csv.h"
#include "inventory/product_repository.h"
#include "inventory/ui/bulk_edit_screen.h"
#include "platform/core/csv.h"
#include "platform/core/ids.h"
#include "platform/state/change_notes.h"
#include "platform/state/providers.h"
#include "platform/state/scheduler.h"

using namespace bk;
using namespace bk::inventory;

namespace {

void seedProducts(store::Database& db, int count) {
    std::vector<data::Product> list(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto& p = list[size_t(i)];
        p.name = QStringLiteral("Producto de prueba número %1").arg(i);
        p.barcode = QStringLiteral("SKU-%1").arg(i);
        p.companyId = QStringLiteral("VERAVER_I");
        p.price = 100 + i % 500;
        p.costPrice = 60;
        p.stock = i % 40;
        p.category = QStringLiteral("Categoría %1").arg(i % 30);
        p.brand = QStringLiteral("Marca %1").arg(i % 50);
        p.syncId = newId();
    }
    db.write([&] { data::products(db).putAll(list); });
}

void BM_ImportTenThousandRowsHalfNew(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = data::openDatabase(dir.path());
        seedProducts(*db, 5000);
        std::vector<QStringList> rows{{"Nombre", "Precio Venta", "Precio Costo", "Stock", "Stock Minimo", "SKU",
                                       "Categoria", "Marca", "Proveedor", "Unidad Medida"}};
        for (int i = 0; i < 10000; ++i)
            rows.push_back({QStringLiteral("Producto importado %1").arg(i), "1.234,50", "600", QString::number(i % 7),
                            "2", QStringLiteral("SKU-%1").arg(i * 2 % 10000 < 5000 ? i : i + 5000), "General",
                            "Mi Marca", "Mi Proveedor", "Unidad"});
        const QString path = dir.filePath("in.csv");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(csvText(rows, ';', true).toUtf8());
        f.close();
        const auto analysis = analyzeCsvFile(path);
        state.ResumeTiming();
        const int n = importProductsCsvFile(*db, SystemClock::instance(), path, analysis).count();
        bk::bench::keep(n);
        if (n != 10000) state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ImportTenThousandRowsHalfNew)->Unit(benchmark::kMillisecond)->Iterations(2);

// A catalogue of 50,000 rows: argument 0 into an empty store (all new), 1
// over a store that holds those 50,000 products (all updated by SKU).
void BM_ImportFiftyThousandRows(benchmark::State& state) {
    constexpr int kRows = 50000;
    const bool existing = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = data::openDatabase(dir.path());
        if (existing) seedProducts(*db, kRows);
        std::vector<QStringList> rows{{"Nombre", "Precio Venta", "Precio Costo", "Stock", "Stock Minimo", "SKU",
                                       "Categoria", "Marca", "Proveedor", "Unidad Medida"}};
        for (int i = 0; i < kRows; ++i)
            rows.push_back({QStringLiteral("Producto importado %1").arg(i), "1.234,50", "600", QString::number(i % 7),
                            "2", QStringLiteral("SKU-%1").arg(i), QStringLiteral("Categoría %1").arg(i % 30),
                            QStringLiteral("Marca %1").arg(i % 50), "Mi Proveedor", "Unidad"});
        const QString path = dir.filePath("in.csv");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(csvText(rows, ';', true).toUtf8());
        f.close();
        state.ResumeTiming();
        // As the screen runs it: the analysis, then the import with its progress.
        const auto analysis = analyzeCsvFile(path);
        CsvImportProgress progress;
        const CsvImportSummary summary = importProductsCsvFile(*db, SystemClock::instance(), path, analysis, &progress);
        state.PauseTiming();
        if (summary.count() != kRows || !summary.error.isEmpty()) state.SkipWithError("wrong count");
        if (existing && summary.updated != kRows) state.SkipWithError("rows not matched by SKU");
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportFiftyThousandRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 50 MB spreadsheet (about 890,000 rows, one in ten an existing product)
// into a shop of 90,000 products. Goal: under 60 s and under 400 MB more
// memory than before the import (counter extra_MB).
void BM_ImportFiftyMegabytes(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = data::openDatabase(dir.path());
        seedProducts(*db, 90000);
        const QString path = dir.filePath("big.csv");
        {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("\xEF\xBB\xBFNombre;Precio Venta;Precio Costo;Stock;Stock Minimo;SKU;Categoria;Marca;Proveedor;"
                    "Unidad Medida\r\n");
            QByteArray chunk;
            for (int i = 0; f.size() + chunk.size() < 50LL * 1024 * 1024; ++i) {
                const QByteArray sku = i % 10 == 0 ? "SKU-" + QByteArray::number(i / 10) : "NUEVO-" + QByteArray::number(i);
                chunk += "Producto importado n\xC3\xBAmero " + QByteArray::number(i) + ";1.234,50;600;" +
                         QByteArray::number(i % 7) + ";2;" + sku + ";General;Mi Marca;Mi Proveedor;Unidad\r\n";
                if (chunk.size() > (1 << 20)) {
                    f.write(chunk);
                    chunk.clear();
                }
            }
            f.write(chunk);
        }
        const auto analysis = analyzeCsvFile(path);
        const bench::PeakGrowth peak;
        state.ResumeTiming();
        const CsvImportSummary summary = importProductsCsvFile(*db, SystemClock::instance(), path, analysis);
        state.PauseTiming();
        state.counters["rows"] = analysis.dataRowCount;
        state.counters["extra_MB"] = peak.mib();
        if (summary.count() < analysis.dataRowCount || !summary.error.isEmpty()) state.SkipWithError("wrong count");
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportFiftyMegabytes)->Unit(benchmark::kSecond)->Iterations(1);

void BM_BackupFiftyThousand(benchmark::State& state) {
    QTemporaryDir dir;
    auto db = data::openDatabase(dir.path());
    seedProducts(*db, 50000);
    state::FakeScheduler scheduler;
    state::ChangeNotes notes(scheduler);
    ProductRepository repo(*db, SystemClock::instance(), notes);
    for (auto _ : state) writeCsvFile(dir.filePath("backup.csv"), buildInventoryCsv(repo, true));
}
BENCHMARK(BM_BackupFiftyThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenBulkEditTenThousand(benchmark::State& state) {
    QTemporaryDir dir;
    data::DatabaseService::instance().setForTesting(data::openDatabase(dir.path()));
    seedProducts(data::database(), 10000);
    auto products = std::make_shared<const std::vector<data::Product>>(
        ProductRepository(data::database()).getAllProducts());
    state::AppScope scope;
    for (auto _ : state) {
        // The screen with its model, laid out and painted once.
        auto* screen = new ui::BulkEditScreen(scope, products, nullptr);
        screen->resize(1280, 800);
        screen->show();
        screen->grab();
        bk::bench::keep(screen->state().filtered().size());
        delete screen;
    }
}
BENCHMARK(BM_OpenBulkEditTenThousand)->Unit(benchmark::kMillisecond);

void BM_SaveThousandBulkChanges(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = data::openDatabase(dir.path());
        seedProducts(*db, 10000);
        BulkEditState edit(std::make_shared<const std::vector<data::Product>>(ProductRepository(*db).getAllProducts()));
        for (int i = 0; i < 1000; ++i) {
            edit.setPriceText(i * 10, "999");
            edit.setStockText(i * 10, "3");
        }
        const auto changes = edit.changes();
        state.ResumeTiming();
        saveBulkChanges(*db, changes, [](const QString&) { return true; });
    }
}
BENCHMARK(BM_SaveThousandBulkChanges)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every one of 50,000 products raised 10% on the bulk edit screen: the
// state built from the list, the raise and the changes it makes (the
// screen's own thread), counted apart as ui_ms; then the save of the 50,000
// changes, which the screen hands to a worker.
void BM_RaiseFiftyThousandPrices(benchmark::State& state) {
    double uiMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = data::openDatabase(dir.path());
        seedProducts(*db, 50000);
        auto products =
            std::make_shared<const std::vector<data::Product>>(ProductRepository(*db).getAllProducts());
        state.ResumeTiming();
        QElapsedTimer ui;
        ui.start();
        BulkEditState edit(products);
        edit.applyPercentage(QStringLiteral("10"));
        const auto changes = edit.changes();
        uiMs += double(ui.nsecsElapsed()) / 1e6;
        saveBulkChanges(*db, changes, [](const QString&) { return true; });
        state.PauseTiming();
        if (changes.size() != 50000) state.SkipWithError("not every price changed");
        db.reset();
        state.ResumeTiming();
    }
    state.counters["ui_ms"] = uiMs / double(state.iterations());
}
BENCHMARK(BM_RaiseFiftyThousandPrices)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
