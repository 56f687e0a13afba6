// Backup and restore of the whole database file of a busy shop's year
// (bench/big_shop_fixture.h: 50,000 products, 300,000 sales, 1,050,000
// stock movements): the backup copies the open database on a worker; the
// restore checks a copy of the chosen file on a worker (copy, integrity,
// schema, a test open), then closes the database and puts the copy in its
// place. The reopening that follows is the next start's, not timed here.
//
//   cmake --build build/rel --target database_file_bench && build/rel/bench/database_file_bench

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <qcoro/qcorotask.h>

#include "app/database_guard.h"
#include "bench/bench_main.h"
#include "bench/big_shop_fixture.h"
#include "data/database_service.h"
#include "platform/prefs/preferences.h"
#include "settings/database_file.h"

using namespace bk;

namespace {

app::PermissionTest allowAll() {
    return [](const QString&) { return true; };
}

struct BigStore {
    std::unique_ptr<bench::SeededShop> shop = bench::seedShop(bench::bigShop());
    QString backup;

    BigStore() {
        prefs::Preferences::setInstancePath(shop->dir.filePath(QStringLiteral("prefs.ini")));
        bench::useShop(*shop);
        app::DatabaseLock::instance().acquire(data::database().path());
        settings::setEndProcessAfterRestore([] {});
        backup = shop->dir.filePath(QStringLiteral("respaldo") + store::Database::fileExtension());
    }

    static BigStore& instance() {
        static BigStore store;
        return store;
    }
};

void BM_BackupWholeStore(benchmark::State& state) {
    BigStore& s = BigStore::instance();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(s.backup);
        state.ResumeTiming();
        QCoro::waitFor(settings::backupDatabase(s.backup, allowAll()));
    }
    state.counters["file_MB"] = double(QFileInfo(s.backup).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_BackupWholeStore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The backup restored over the open store; check_ms is the worker's check of
// the chosen file, replace_ms the close and the rename on the screen's thread.
void BM_RestoreWholeStore(benchmark::State& state) {
    BigStore& s = BigStore::instance();
    if (!QFileInfo::exists(s.backup)) QCoro::waitFor(settings::backupDatabase(s.backup, allowAll()));
    double checkMs = 0, replaceMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QString prepared = QCoro::waitFor(settings::prepareRestore(s.backup, allowAll()));
        checkMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        settings::replaceDatabaseFile(prepared, allowAll());
        replaceMs += double(t.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        data::DatabaseService::instance().openDatabase(s.shop->dir.path());
        state.ResumeTiming();
    }
    state.counters["check_ms"] = checkMs / double(state.iterations());
    state.counters["replace_ms"] = replaceMs / double(state.iterations());
}
BENCHMARK(BM_RestoreWholeStore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BK_BENCHMARK_MAIN(QGuiApplication)
