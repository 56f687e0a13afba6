/*
 * Checks how commits become change notes and how providers hold, reload and drop their values. The
 * first tests hand commits to ChangeNotes::hear and count the signals that follow, on a
 * FakeScheduler moved by hand, so each delay is an exact number. The provider tests then cover
 * cached values, asynchronous loads, overrides in a scope and waits whose other side is destroyed.
 * The last test joins both halves: notes make a FutureProvider read again or patch its rows, and
 * there the event loop has to turn, not the fake clock.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>

#include "support/await.h"

#include "platform/state/change_notes.h"
#include "platform/state/providers.h"

using namespace bk;
using namespace bk::state;

namespace {

// What the store tells the feed after a commit that wrote `ids` of one record type.
store::CommittedChange committed(const char* recordType, std::vector<int64_t> ids, QString reason = {},
                                 store::WriteNote::Origin origin = store::WriteNote::Origin::here) {
    // The first braces fill the note, reason before origin; the second hold one entry, the record
    // type with its ids. With an empty reason the feed supplies its own, such as "producto" for
    // Product.
    return {{std::move(reason), origin}, {{QString::fromLatin1(recordType), std::move(ids)}}};
}

}  // namespace

// Each save restarts both waits, 500 ms for the sync and 2000 ms for the catalog, so only the last
// save of a burst counts.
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
        notes.hear(committed("Product", {7}));
        clock.advance(100);
    }
    // The tenth save is heard at 9 x 100 = 900, though the clock already reads 1000 after the
    // loop. The sync is therefore due at 1400 and the catalog at 2900.
    const int64_t lastSave = 900;
    clock.advance(5000);
    EXPECT_EQ(catalog, 1);
    EXPECT_EQ(catalogAt, lastSave + 2000);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(syncAt, lastSave + 500);
    EXPECT_EQ(reason, "producto");

    // A sync request alone leaves the catalog timer alone; a forced one skips the wait.
    notes.requestSync("cliente");
    // One millisecond short of the 500 ms wait, so the request is still pending when the forced
    // one arrives. The forced one fires inside its own call and takes the pending one with it: the
    // count stays at 2 afterwards.
    clock.advance(499);
    EXPECT_EQ(syncs, 1);
    notes.requestSync("vale emitido", true);
    EXPECT_EQ(syncs, 2);
    clock.advance(5000);
    EXPECT_EQ(syncs, 2);
    EXPECT_EQ(catalog, 1);
}

TEST(ChangeNotes, EachRecordTypeReachesTheFeedItsWay) {
    using Origin = store::WriteNote::Origin;
    // Record type and origin together decide the outcome: a peer's commit is announced but starts
    // neither wait, and a bookkeeping commit is silent altogether.
    const struct {
        const char* what;
        store::CommittedChange change;
        bool catalog, sync, announced;
        QString reason;
        Collections collections;
    } cases[] = {
        {"a product made here", committed("Product", {4}), true, true, true, "producto", Collection::products},
        {"a client made here, with its reason", committed("Client", {5}, "cobro"), false, true, true, "cobro",
         Collection::clients},
        {"a shift, kept on this terminal", committed("CashRegister", {6}), false, false, true, "caja",
         Collection::cashRegisters},
        {"a product from another terminal", committed("Product", {4}, "sincronización", Origin::peer), false, false,
         true, "sincronización", Collection::products},
        {"the sync's own marks", committed("Sale", {7}, {}, Origin::bookkeeping), false, false, false, {}, {}},
        {"a record the feed does not name", committed("User", {1}), false, false, false, {}, {}},
        {"a sale and its stock in one write",
         {{QStringLiteral("venta"), Origin::here}, {{"Sale", {9}}, {"StockMovement", {10, 11}}}}, true, true, true,
         "venta", Collection::sales | Collection::stockMovements},
    };
    for (const auto& c : cases) {
        FakeScheduler clock;
        ChangeNotes notes(clock);
        QSignalSpy catalog(&notes, &ChangeNotes::catalogSyncDue);
        QSignalSpy sync(&notes, &ChangeNotes::syncDue);
        std::vector<DataChange> announced;
        QObject::connect(&notes, &ChangeNotes::dataChanged, [&](const DataChange& d) { announced.push_back(d); });
        notes.hear(c.change);
        // Outlasts both waits, so a signal that has not come by now is not coming.
        clock.advance(5000);
        EXPECT_EQ(catalog.size(), c.catalog ? 1 : 0) << c.what;
        EXPECT_EQ(sync.size(), c.sync ? 1 : 0) << c.what;
        ASSERT_EQ(announced.size(), c.announced ? 1u : 0u) << c.what;
        // Silent cases have no announcement to read. This also keeps "User", which the feed does
        // not name, away from the dereference of collectionOf below.
        if (!c.announced) continue;
        EXPECT_EQ(announced[0].reason, c.reason) << c.what;
        EXPECT_EQ(announced[0].collections, c.collections) << c.what;
        // One announcement covers the whole commit but keeps ids apart by collection: the sale
        // case must give {9} for sales and {10, 11} for stock movements.
        for (const auto& written : c.change.written) {
            const auto named = announced[0].idsOf(*ChangeNotes::collectionOf(written.collection));
            ASSERT_TRUE(named) << c.what;
            EXPECT_EQ(std::vector<int64_t>(named->begin(), named->end()), written.ids) << c.what;
        }
    }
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
    // The factory ran for the first value and again after invalidate(); set() replaced the value
    // without it.
    EXPECT_EQ(built, 2);
    EXPECT_EQ(spy.count(), 2);
}

TEST(Providers, FutureProviderLoadsFailsAndDropsStaleResults) {
    int calls = 0;
    bool failNext = false;
    FutureProvider<int> p([&]() -> QCoro::Task<int> {
        // The run's number goes into its result, 10 for the first and 20 for the second, so a test
        // can tell which run it was given.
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
    // The stored text comes without the "Exception: " the error was thrown with.
    EXPECT_EQ(p.value().error, "sin conexión");

    // A provider that watches another recomputes when it changes.
    failNext = false;
    StateProvider<int> source([] { return 1; });
    p.watch(&source);
    source.set(2);
    // Only the newest run's result matches, since calls holds the number of the last run.
    EXPECT_EQ(test::await(p.future()), calls * 10);
}

namespace {
struct Counter {
    explicit Counter(AppScope&) { ++made; }
    // Counts across all scopes, so the check for 1 has to come before the test builds its fake by
    // hand, which raises it to 2.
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
    // Put in before the first get, so the scope hands out this object instead of building its own.
    test.put(fake);
    EXPECT_EQ(test.get<Counter>().value, 9);
}

// A wait whose sender goes away ends instead of staying suspended for good;
// so does a reader of a provider destroyed while it computes.
TEST(Providers, WaitsEndWhenTheSenderIsDestroyed) {
    auto* sender = new QObject;
    std::optional<bool> fired;
    // The lambda is a named variable because the coroutine reads its captures through it after
    // suspending; a temporary would be gone by then.
    auto wait = [&]() -> QCoro::Task<void> { fired = co_await signalOrGone(sender, &QObject::objectNameChanged); };
    auto first = wait();
    // QCoro tasks start at once, so the wait is already listening when the name changes.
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
    // The gate is still alive here, so the computation is suspended and the reader can only be
    // woken by the provider's end.
    delete never;
    EXPECT_EQ(failure, std::optional<QString>("Proveedor descartado"));
    delete gate;  // the computation ends too, and its result goes nowhere
}

namespace {

struct Row {
    int64_t id = 0;
    int value = 0;
    // A gone row stays in the stored list, so a lookup by id still finds it and the patcher can
    // take it out.
    bool gone = false;
};

}  // namespace

// A provider that follows a collection: a burst of notes in one turn reads
// once, notes elsewhere or already covered read nothing, and named ids of
// held rows are patched in place instead of read again.
TEST(Providers, FollowedCollectionsRefreshOncePerTurnAndPatchNamedRows) {
    FakeScheduler clock;
    ChangeNotes notes(clock);
    std::vector<Row> stored = {{1, 10}, {2, 20}, {3, 30}};
    int reads = 0;
    FutureProvider<std::vector<Row>> rows([&]() -> QCoro::Task<std::vector<Row>> {
        ++reads;
        std::vector<Row> live;
        for (const Row& r : stored)
            if (!r.gone) live.push_back(r);
        co_return live;
    });
    // The first set is what the provider listens to, the second what it may patch by id: a Product
    // note leads to a full read, a Client note goes to the patcher first.
    rows.follow(Collection::clients | Collection::products, Collection::clients,
                recordPatcher<Row>(
                    rows,
                    [&](const std::vector<int64_t>& ids) {
                        // Leaves reads untouched, so a patch counts as no read in the cases below.
                        std::vector<Row> found;
                        for (const Row& r : stored)
                            if (std::find(ids.begin(), ids.end(), r.id) != ids.end()) found.push_back(r);
                        return found;
                    },
                    [](const Row& r) { return !r.gone; }),
                notes);
    // The loader never suspends, so its data is there without a turn of the event loop.
    ASSERT_TRUE(rows.value().hasData());
    ASSERT_EQ(reads, 1);
    const auto values = [&] {
        std::vector<int> out;
        for (const Row& r : *rows.value().data) out.push_back(r.value);
        return out;
    };
    const auto note = [&](const char* recordType, std::vector<int64_t> ids) { notes.hear(committed(recordType, ids)); };

    // The cases run in order on the same rows and provider, each starting from what the last one
    // left; moving one changes the expected values of others.
    const struct {
        const char* what;
        std::function<void()> write;
        int reads;
        std::vector<int> values;
    } cases[] = {
        {"a burst of three notes about other followed records reads once",
         [&] {
             stored[0].value = 11;
             for (int i = 0; i < 3; ++i) note("Product", {1});
         },
         1, {11, 20, 30}},
        {"a note about other records reads nothing",
         [&] {
             // Stored but not seen: the held list keeps 11 until the new row forces a full read,
             // which is why 12 first appears there.
             stored[0].value = 12;
             note("Sale", {1});
         },
         0, {11, 20, 30}},
        {"a held row named by id is patched",
         [&] {
             stored[1].value = 21;
             note("Client", {2});
         },
         0, {11, 21, 30}},
        {"a row gone is taken out",
         [&] {
             stored[2].gone = true;
             note("Client", {3});
         },
         0, {11, 21}},
        {"a new row reads the list again",
         [&] {
             // Id 4 is not among the held rows, so there is nothing to patch and the list is read
             // whole.
             stored.push_back({4, 40});
             note("Client", {4});
         },
         1, {12, 21, 40}},
        {"a refresh after the note is enough",
         [&] {
             stored[0].value = 13;
             note("Product", {1});
             // This read already covers the note, so the refresh the note had scheduled must not
             // add a second one.
             rows.invalidate();
         },
         1, {13, 21, 40}},
    };
    for (const auto& c : cases) {
        const int before = reads;
        c.write();
        // The refresh runs on the next turn of the event loop; two turns
        // show that nothing more follows.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(reads - before, c.reads) << c.what;
        EXPECT_EQ(values(), c.values) << c.what;
    }
}
