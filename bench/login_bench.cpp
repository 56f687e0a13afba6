// PIN log-in cost with 1, 10 and 50 active users (one PBKDF2 derivation per
// user), and how late a 16 ms UI timer fires while a log-in runs.
//
//   cmake --build build/release --target login_bench && build/release/bench/login_bench

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <map>
#include <qcoro/qcorotask.h>

#include "app/credentials.h"
#include "app/user_repository.h"
#include "data/database_service.h"

using namespace bk;

namespace {

// One database per user count, filled once.
struct Shop {
    // Members are destroyed in reverse order: the repository goes before the database it refers
    // to, and the folder is removed last.
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<app::UserRepository> repo;
    QString lastPin;
};

// Keeps each shop for the whole process, because the library may call a benchmark several times
// while it settles the iteration count, and both benchmarks use the same sizes. Needs at least one
// user, as the last PIN is read from the list.
Shop& shop(int users) {
    static std::map<int, std::unique_ptr<Shop>> shops;
    auto& slot = shops[users];
    if (slot) return *slot;
    slot = std::make_unique<Shop>();
    slot->db = store::Database::open(slot->dir.path(), QStringLiteral("default"),
                                     {&data::User::schema(), &data::Role::schema()});
    QStringList pins;
    for (int i = 0; i < users; ++i) pins << QString::number(1000 + i);
    // Hashes on the thread pool and waits for all of them. Results keep the order of the input, so
    // hashed[i] belongs to user i.
    const QStringList hashed = QtConcurrent::blockingMapped(pins, &app::hashPassword);
    std::vector<data::User> rows;
    for (int i = 0; i < users; ++i) {
        data::User u;
        u.name = QStringLiteral("Usuario %1").arg(i);
        u.email = QStringLiteral("u%1@kiosco.com").arg(i);
        u.companyId = QStringLiteral("VERAVER_I");
        u.role = QStringLiteral("CAJERO");
        u.pinCode = hashed[i];
        rows.push_back(u);
    }
    slot->db->write([&] { data::users(*slot->db).putAll(rows); });
    slot->repo = std::make_unique<app::UserRepository>(*slot->db);
    // With 50 users this is 1049. A log-in that tries users in the order they were stored matches
    // only at the last one.
    slot->lastPin = pins.last();
    return *slot;
}

void BM_PinLogin(benchmark::State& state) {
    Shop& s = shop(int(state.range(0)));
    for (auto _ : state) {
        // Runs an event loop until the task ends, which is also what lets the timer tick in the
        // benchmark below.
        auto result = QCoro::waitFor(s.repo->authenticatePin(s.lastPin));
        if (!result.user) state.SkipWithError("no match");
        bk::bench::keep(result);
    }
}
// Wall time is used because the waiting thread's CPU time leaves out work done on other threads.
BENCHMARK(BM_PinLogin)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 16 ms precise timer on the calling (UI) thread while the log-in runs;
// worst_late_ms is the largest delay of a tick past its 16 ms.
void BM_UiTimerDuringPinLogin(benchmark::State& state) {
    Shop& s = shop(int(state.range(0)));
    double worstLate = 0;
    int64_t ticks = 0;
    for (auto _ : state) {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(16);
        QElapsedTimer clock;
        qint64 last = 0;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            // Ticks at 16 and 40 ms are 24 ms apart, so the second is 8 ms late. An early tick
            // gives a negative figure, which the starting zero discards.
            worstLate = std::max(worstLate, double(now - last) / 1e6 - 16.0);
            last = now;
            ++ticks;
        });
        clock.start();
        timer.start();
        auto result = QCoro::waitFor(s.repo->authenticatePin(s.lastPin));
        timer.stop();
        bk::bench::keep(result);
    }
    state.counters["worst_late_ms"] = worstLate;
    // Summed over all iterations. With no ticks, a worst_late_ms of 0 says nothing about the
    // delay.
    state.counters["ticks"] = double(ticks);
}
BENCHMARK(BM_UiTimerDuringPinLogin)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Written out because timers and event loops need an application object that exists before the
// benchmarks run.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
