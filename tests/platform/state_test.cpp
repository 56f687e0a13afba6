#include <gtest/gtest.h>

#include <QSignalSpy>
#include <qcoro/qcorotask.h>

#include "support/await.h"

#include "platform/state/change_notes.h"
#include "platform/state/providers.h"

using namespace bk;
using namespace bk::state;

TEST(ChangeNotes, BurstsLeadToOneCatalogPushAndOneSync) {
    FakeScheduler clock;
    ChangeNotes notes(clock);
    int catalog = 0, syncs = 0;
    int64_t catalogAt = -1, syncAt = -1;
    QString reason;
    QObject::connect(&notes, &ChangeNotes::catalogSyncDue, [&] { ++catalog; catalogAt = clock.now(); });
    QObject::connect(&notes, &ChangeNotes::syncDue, [&](const QString& r) {
        ++syncs;
        syncAt = clock.now();
        reason = r;
    });
    // Ten product saves 100 ms apart.
    for (int i = 0; i < 10; ++i) {
        notes.notifyDataChanged("producto");
        clock.advance(100);
    }
    const int64_t lastSave = 900;
    clock.advance(5000);
    EXPECT_EQ(catalog, 1);
    EXPECT_EQ(catalogAt, lastSave + 2000);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(syncAt, lastSave + 500);
    EXPECT_EQ(reason, "producto");

    // A sync request alone leaves the catalog timer alone; a forced one skips the wait.
    notes.requestSync("cliente");
    clock.advance(499);
    EXPECT_EQ(syncs, 1);
    notes.requestSync("vale emitido", true);
    EXPECT_EQ(syncs, 2);
    clock.advance(5000);
    EXPECT_EQ(syncs, 2);
    EXPECT_EQ(catalog, 1);
}

TEST(Providers, StateProviderNotifiesAndResets) {
    int built = 0;
    StateProvider<QString> p([&] {
        ++built;
        return QString("Claro");
    });
    QSignalSpy spy(&p, &Provider::changed);
    EXPECT_EQ(p.value(), "Claro");
    p.set("Oscuro");
    EXPECT_EQ(p.value(), "Oscuro");
    p.invalidate();
    EXPECT_EQ(p.value(), "Claro");
    EXPECT_EQ(built, 2);
    EXPECT_EQ(spy.count(), 2);
}

TEST(Providers, FutureProviderLoadsFailsAndDropsStaleResults) {
    int calls = 0;
    bool failNext = false;
    FutureProvider<int> p([&]() -> QCoro::Task<int> {
        const int mine = ++calls;
        if (failNext) throw AppError("Exception: sin conexión");
        co_return mine * 10;
    });
    EXPECT_EQ(test::await(p.future()), 10);
    EXPECT_TRUE(p.value().hasData());

    failNext = true;
    p.invalidate();
    EXPECT_THROW(test::await(p.future()), AppError);
    EXPECT_TRUE(p.value().hasError());
    EXPECT_EQ(p.value().error, "sin conexión");

    // A provider that watches another recomputes when it changes.
    failNext = false;
    StateProvider<int> source([] { return 1; });
    p.watch(&source);
    source.set(2);
    EXPECT_EQ(test::await(p.future()), calls * 10);
}

namespace {
struct Counter {
    explicit Counter(AppScope&) { ++made; }
    static inline int made = 0;
    int value = 0;
};
}  // namespace

TEST(Providers, ScopeCreatesEachGroupOnceAndTakesOverrides) {
    AppScope scope;
    scope.get<Counter>().value = 5;
    EXPECT_EQ(scope.get<Counter>().value, 5);
    EXPECT_EQ(Counter::made, 1);
    AppScope test;
    auto fake = std::make_shared<Counter>(test);
    fake->value = 9;
    test.put(fake);
    EXPECT_EQ(test.get<Counter>().value, 9);
}

// A wait whose sender goes away ends instead of staying suspended for good;
// so does a reader of a provider destroyed while it computes.
TEST(Providers, WaitsEndWhenTheSenderIsDestroyed) {
    auto* sender = new QObject;
    std::optional<bool> fired;
    auto wait = [&]() -> QCoro::Task<void> { fired = co_await signalOrGone(sender, &QObject::objectNameChanged); };
    auto first = wait();
    sender->setObjectName("uno");
    EXPECT_EQ(fired, std::optional<bool>(true));

    fired.reset();
    auto second = wait();
    EXPECT_FALSE(fired.has_value());
    delete sender;
    EXPECT_EQ(fired, std::optional<bool>(false));

    auto* gate = new QObject;
    auto* never = new FutureProvider<int>([gate]() -> QCoro::Task<int> {
        co_await signalOrGone(gate, &QObject::objectNameChanged);
        co_return 1;
    });
    std::optional<QString> failure;
    auto reader = [&]() -> QCoro::Task<void> {
        try {
            co_await never->future();
        } catch (const AppError& e) {
            failure = e.message();
        }
    };
    auto reading = reader();
    EXPECT_FALSE(failure.has_value());
    delete never;
    EXPECT_EQ(failure, std::optional<QString>("Proveedor descartado"));
    delete gate;  // the computation ends too, and its result goes nowhere
}
