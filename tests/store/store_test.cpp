/*
 * Runs the store against a real database file in a temporary directory, through the typed
 * collections and, where a test needs a damaged or foreign file, through SQLite directly. The
 * fixture opens the file before each test, and reopen closes and opens it again, with other
 * schemas if wanted. Records are written inside db->write, which commits when its function returns
 * and rolls back when it throws. Two sets of tests compare the same records stored as Sample and
 * as Unindexed, so both collections must be filled alike. The last part checks the slot table that
 * ties properties to their places in a record.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <csignal>
#include <random>
#include <sqlite3.h>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "store/test_types.h"
#include "support/record_roundtrip.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::store;
using namespace bk::test;

namespace {

// The collections a test file normally has. Tests of a changed type pass a list of their own to
// reopen, with another version of Item in it.
std::vector<const RecordSchemaBase*> testSchemas() {
    return {&Sample::schema(), &Unindexed::schema(), &Item::schema()};
}

class StoreTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = Database::open(dir(), "default", testSchemas());
    }
    // Collections taken from the old database belong to it, so tests fetch them again after this
    // call.
    void reopen(std::vector<const RecordSchemaBase*> schemas = testSchemas()) {
        // The assignment below would open the new database before destroying the old one.
        // Resetting first makes sure the file is closed before it is opened again.
        db.reset();
        db = Database::open(dir(), "default", schemas);
    }
    // A null pointer leaves the property null instead of empty. This matters because code and
    // syncId are unique: many records may have null there, but two empty texts would clash.
    Item item(const char* code, const char* syncId = nullptr, int64_t owner = 0) {
        Item i;
        if (code) i.code = QString(code);
        if (syncId) i.syncId = QString(syncId);
        i.ownerId = owner;
        return i;
    }
    std::unique_ptr<Database> db;
};

}  // namespace

TEST_F(StoreTest, RandomRecordsRoundTripThroughTheFile) {
    expectRandomRoundTrips<Sample>(*db, 11);
    expectRandomRoundTrips<Item>(*db, 12);
}

TEST_F(StoreTest, NewIdsIncreaseAndAreNeverReused) {
    auto items = db->collection<Item>();
    Item a = item("a"), b = item("b");
    db->write([&] { items.put(a); items.put(b); });
    EXPECT_GT(b.id, a.id);
    // b has the highest id at this point. If new ids were taken from the largest one still stored,
    // c would get b's id.
    db->write([&] { items.remove(b.id); });
    Item c = item("c");
    db->write([&] { items.put(c); });
    EXPECT_GT(c.id, b.id);
    reopen();
    Item d = item("d");
    db->write([&] { db->collection<Item>().put(d); });
    EXPECT_GT(d.id, c.id);
}

// The put must also replace the index entry. The last two queries show it: the new code finds the
// record and the old code no longer does.
TEST_F(StoreTest, PutWithAnExistingIdReplacesThatRecord) {
    auto items = db->collection<Item>();
    Item a = item("a");
    db->write([&] { items.put(a); });
    a.title = "cambiado";
    a.code = QString("z");
    db->write([&] { items.put(a); });
    EXPECT_EQ(items.count(), 1u);
    EXPECT_EQ(items.get(a.id)->title, "cambiado");
    EXPECT_EQ(items.query().filter(QueryCondition::equalTo("code", "z")).count(), 1u);
    EXPECT_EQ(items.query().filter(QueryCondition::equalTo("code", "a")).count(), 0u);
}

TEST_F(StoreTest, ACommitTellsItsFollowersWhatItWroteAndNothingElse) {
    auto items = db->collection<Item>();
    std::vector<CommittedChange> heard;
    bool txnClosed = false;
    // Following lasts as long as the token lives, so the result has to be kept.
    auto token = db->followCommits([&](const CommittedChange& c) {
        heard.push_back(c);
        // Called once the transaction is over: the follower may write itself.
        txnClosed = !db->inWriteTransaction();
    });
    // This follower throws on each commit. The write must neither fail nor be undone because of
    // it, and the first follower must still hear its news.
    auto failing = db->followCommits([](const CommittedChange&) { throw DatabaseError(QStringLiteral("roto")); });

    Item a = item("a"), b = item("b"), gone = item("g");
    db->write([&] { items.put(gone); });
    // Forget the commit that stored gone, so that the count below covers only the write under
    // test.
    heard.clear();
    Sample s;
    db->write(WriteNote{QStringLiteral("alta"), WriteNote::Origin::peer}, [&] {
        items.put(a);
        db->collection<Sample>().put(s);
        items.put(b);
        items.put(a);  // written twice, named once
        items.remove(gone.id);
        items.remove(424242);  // nothing there: not named
    });
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(txnClosed);
    EXPECT_EQ(heard[0].note.reason, "alta");
    EXPECT_EQ(heard[0].note.origin, WriteNote::Origin::peer);
    ASSERT_EQ(heard[0].written.size(), 2u);
    EXPECT_EQ(heard[0].written[0].collection, "Item");
    // The ids come in the order of first writing, not sorted: gone was stored before the others
    // and has the lowest id, yet it is last. A removal is listed together with the puts.
    EXPECT_EQ(heard[0].written[0].ids, (std::vector<int64_t>{a.id, b.id, gone.id}));
    EXPECT_EQ(heard[0].written[1].collection, "Sample");
    EXPECT_EQ(heard[0].written[1].ids, (std::vector<int64_t>{s.id}));

    // A removal by query names what it removed.
    heard.clear();
    db->write([&] { items.query().filter(QueryCondition::equalTo("code", QStringLiteral("b"))).deleteAll(); });
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].written[0].ids, (std::vector<int64_t>{b.id}));
    // A write without a note of its own is reported with the origin here.
    EXPECT_EQ(heard[0].note.origin, WriteNote::Origin::here);

    // Rolled back, or writing nothing: no word.
    heard.clear();
    Item clash = item("a");
    // The code "a" is still held by the first item, so the unique index refuses this put and the
    // transaction rolls back.
    EXPECT_THROW(db->write([&] { items.put(clash); }), DatabaseError);
    // An exception thrown by the function itself also rolls back, and it reaches the caller with
    // its own type.
    EXPECT_THROW(db->write([&] {
        Item c = item("c");
        items.put(c);
        throw std::runtime_error("after the put");
    }), std::runtime_error);
    db->write([&] { items.count(); });
    EXPECT_TRUE(heard.empty());

    // A follower whose token is gone hears nothing more.
    token.reset();
    Item d = item("d");
    db->write([&] { items.put(d); });
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(items.get(d.id)->code, "d");  // the failing follower did not undo the write
}

TEST_F(StoreTest, UniqueClashRefusesTheWholeTransaction) {
    auto items = db->collection<Item>();
    Item first = item("X1", "s1");
    db->write([&] { items.put(first); });

    Item other = item("Y"), clash = item("X1");
    try {
        db->write([&] {
            items.put(other);
            items.put(clash);
        });
        FAIL() << "expected a unique clash";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(), "Unique index violated: Item.code");
        // The message names the index but must not show the value, which may be a user's data.
        EXPECT_FALSE(e.message().contains("X1"));
    }
    EXPECT_EQ(items.count(), 1u);
    EXPECT_EQ(items.get(first.id)->code, QString("X1"));
    // The id is set in the object only when its put succeeds, so a refused record still counts as
    // new.
    EXPECT_EQ(clash.id, autoIncrementId);  // the failing put gave it no id

    // Two new records of one batch clashing with each other.
    std::vector<Item> batch{item("N", "dup"), item("M", "dup")};
    EXPECT_THROW(db->write([&] { items.putAll(batch); }), DatabaseError);
    // The first record did go in before the second clashed, but putAll hands out the ids only when
    // the whole batch is stored.
    EXPECT_EQ(batch[0].id, autoIncrementId);
    EXPECT_EQ(batch[1].id, autoIncrementId);
    EXPECT_EQ(items.count(), 1u);
    // `other` and the batch's first record each held an id in a rolled-back
    // transaction: the next record gets neither.
    Item next = item("P");
    db->write([&] { items.put(next); });
    // Counting from first: other took +1, the refused clash took none, the batch's first record
    // took +2 and its second none, which leaves +3 for this one.
    EXPECT_EQ(next.id, first.id + 3);
}

TEST_F(StoreTest, AFailedDeleteSaysWhyAndKeepsTheRecord) {
    auto items = db->collection<Item>();
    Item a = item("a");
    db->write([&] { items.put(a); });
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db->path().toUtf8().constData(), &other), SQLITE_OK);
    // The failure comes from a trigger set up through a second connection. Triggers are part of
    // the database file, so the store's own connection runs into it on the delete.
    ASSERT_EQ(sqlite3_exec(other,
                           "CREATE TRIGGER keep BEFORE DELETE ON \"Item\" BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    try {
        db->write([&] { items.remove(a.id); });
        FAIL() << "expected the delete to fail";
    } catch (const DatabaseError& e) {
        // The text given to RAISE must reach the caller, since it is the only hint at the cause.
        EXPECT_EQ(e.message(), "Database error: disco lleno");
    }
    EXPECT_EQ(items.count(), 1u);
}

TEST_F(StoreTest, IdsOfARolledBackTransactionAreNotGivenToOthers) {
    auto items = db->collection<Item>();
    Item kept = item("k");
    try {
        db->write([&] {
            // The put fills in kept.id in memory. The rollback removes the record but does not
            // touch the object, so the caller is left with an id that is not stored.
            items.put(kept);
            throw std::runtime_error("fallo");
        });
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(items.count(), 0u);
    Item next = item("n");
    db->write([&] { items.put(next); });
    EXPECT_NE(next.id, kept.id);
    // A retry with the stale id stores the record without touching another.
    db->write([&] { items.put(kept); });
    EXPECT_EQ(items.count(), 2u);
    EXPECT_EQ(items.get(next.id)->code, QString("n"));
}

TEST_F(StoreTest, AnyNumberOfNullsInAUniqueIndex) {
    auto items = db->collection<Item>();
    std::vector<Item> batch{item(nullptr), item(nullptr), item(nullptr)};
    db->write([&] { items.putAll(batch); });
    EXPECT_EQ(items.count(), 3u);
    // In SQL a comparison with NULL is never true, so a condition on a null value has to be turned
    // into a test for null to find these three.
    EXPECT_EQ(items.query().filter(QueryCondition::equalTo("syncId", PropertyValue())).count(), 3u);
}

TEST_F(StoreTest, ReadsInsideAWriteSeeItsOwnPuts) {
    auto items = db->collection<Item>();
    db->write([&] {
        Item a = item("a", nullptr, 5);
        items.put(a);
        EXPECT_EQ(items.count(), 1u);
        EXPECT_TRUE(items.get(a.id).has_value());
        // The index has to be up to date before the commit as well, not only the record itself.
        EXPECT_EQ(items.whereIndexEqualTo("ownerId", int64_t(5)).count(), 1u);
    });
}

TEST_F(StoreTest, WritesOutsideATransactionAreRefused) {
    Item a = item("a");
    // A put never opens a transaction by itself; the caller has to decide what belongs together.
    EXPECT_THROW(db->collection<Item>().put(a), DatabaseError);
    std::thread other([&] {
        // Another thread cannot write into this thread's transaction.
        EXPECT_FALSE(db->inWriteTransaction());
    });
    other.join();
}

TEST_F(StoreTest, OtherThreadsWaitForTheWriter) {
    auto items = db->collection<Item>();
    // 99 is neither the count before the write nor the one after it, so it would show that the
    // reader stored nothing.
    std::atomic<size_t> seen{99};
    std::thread reader;
    db->write([&] {
        Item a = item("a");
        items.put(a);
        reader = std::thread([&] { seen = items.count(); });
        // Gives the reader time to ask for its count while the transaction is open. It has to wait
        // for the commit and answer 1; a 0 would mean that it read past the writer.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    // The join stands outside the write. Inside it, the writer would wait for a reader that is
    // itself waiting for the writer.
    reader.join();
    EXPECT_EQ(seen.load(), 1u);  // never the uncommitted state from outside
}

// A long read on a worker goes through a connection of its own: the
// application's thread reads meanwhile instead of waiting for it, and a
// worker inside its own write transaction still reads its own puts.
TEST_F(StoreTest, AWorkersLongReadNeverHoldsUpTheApplicationThread) {
    auto items = db->collection<Item>();
    db->write([&] {
        for (const char* code : {"a", "b", "c"}) {
            Item i = item(code);
            items.put(i);
        }
    });
    std::mutex m;
    std::condition_variable changed;
    bool inside = false, appRead = false, gaveUp = false;
    // Written only by the worker and read here after the join, so it needs no lock.
    size_t workerRows = 0;
    std::thread worker([&] {
        db->select(db->info(&Item::schema()), {}, [&](int64_t, const uint8_t*, size_t) {
            // Only the first row stops the read. Its callback then holds the worker in the middle
            // of the select until the application's thread is done or a minute has passed.
            if (workerRows++ == 0) {
                std::unique_lock lock(m);
                inside = true;
                changed.notify_all();
                // The read stays open until the application's thread has read.
                gaveUp = !changed.wait_for(lock, std::chrono::seconds(60), [&] { return appRead; });
            }
            // Returning true asks for the next row.
            return true;
        });
    });
    {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return inside; });
    }
    // The worker is inside its read now. If this read had to wait for it, the worker would run
    // into its time limit and set gaveUp, so the test would fail instead of hanging.
    const size_t seen = items.query().findAll().size();
    {
        // The flag changes under the lock so that the worker cannot check it, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(m);
        appRead = true;
    }
    changed.notify_all();
    worker.join();
    EXPECT_EQ(seen, 3u);
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(workerRows, 3u);

    size_t ownWrite = 0;
    std::thread writer([&] {
        db->write([&] {
            Item d = item("d");
            items.put(d);
            // Three committed items and the one just put. A separate reading connection would not
            // see the uncommitted fourth.
            ownWrite = items.query().findAll().size();
        });
    });
    writer.join();
    EXPECT_EQ(ownWrite, 4u);
}

// Workers' reads run side by side, each on a connection of its own: four
// are inside their reads at once, and a fifth waits for one of them to end
// instead of failing or sharing a connection mid-read.
TEST_F(StoreTest, WorkersReadSideBySide) {
    auto items = db->collection<Item>();
    db->write([&] {
        for (const char* code : {"a", "b", "c"}) {
            Item i = item(code);
            items.put(i);
        }
    });
    constexpr int kSideBySide = 4;
    std::mutex m;
    std::condition_variable changed;
    int inside = 0;
    bool gaveUp = false;
    // One counter for each thread, so the threads never write to the same element and need no lock
    // for it.
    std::vector<size_t> rows(kSideBySide + 1, 0);
    // With meet set, the reader stops at its first row until four readers have got that far. This
    // can only happen if none of them has to finish before another may start.
    const auto read = [&](int n, bool meet) {
        db->select(db->info(&Item::schema()), {}, [&, n, meet](int64_t, const uint8_t*, size_t) {
            if (rows[size_t(n)]++ == 0 && meet) {
                std::unique_lock lock(m);
                ++inside;
                changed.notify_all();
                // Waiting releases the mutex, which lets the other readers come in and count
                // themselves.
                if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return inside >= kSideBySide; }))
                    gaveUp = true;
            }
            return true;
        });
    };
    std::vector<std::thread> workers;
    for (int n = 0; n < kSideBySide; ++n) workers.emplace_back(read, n, true);
    // The fifth reader does not take part in the meeting. It may get a connection before one of
    // the four, and if it then waited as well, the reader left outside could never arrive.
    workers.emplace_back(read, kSideBySide, false);
    for (std::thread& t : workers) t.join();
    EXPECT_FALSE(gaveUp);
    // The fifth reader does not count itself, so the number is exactly four.
    EXPECT_EQ(inside, kSideBySide);
    for (size_t seen : rows) EXPECT_EQ(seen, 3u);
}

TEST_F(StoreTest, PropertyAddedLaterReadsByTheAbsentRule) {
    auto items = db->collection<Item>();
    Item old = item("a", "s", 3);
    old.title = "viejo";
    db->write([&] { items.put(old); });
    reopen({&ItemV2::schema()});
    auto v2 = db->collection<ItemV2>();
    auto back = v2.get(old.id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, "viejo");
    EXPECT_EQ(back->ownerId, 3);
    EXPECT_FALSE(back->memo.has_value());
    EXPECT_TRUE(std::isnan(back->weight));  // not the creation default 9.0
    // The new query columns were filled from the old records.
    EXPECT_EQ(v2.query().filter(QueryCondition::equalTo("memo", PropertyValue())).count(), 1u);
    // NaN counts as lower than any number in a condition, so the old record without a weight is
    // found below 0.0.
    EXPECT_EQ(v2.query().filter(QueryCondition::lessThan("weight", 0.0)).count(), 1u);

    ItemV2 fresh;
    fresh.code = QString("b");
    fresh.memo = QString("nota");
    db->write([&] { v2.put(fresh); });
    reopen({&ItemV2::schema()});
    EXPECT_EQ(db->collection<ItemV2>().get(fresh.id)->memo, QString("nota"));
    // The old version still reads what it knows.
    reopen();
    // This record was written with the slots of ItemV2. Item can still read it because the
    // properties it knows have kept their places.
    EXPECT_EQ(db->collection<Item>().get(fresh.id)->code, QString("b"));
}

TEST_F(StoreTest, InjectionTextIsJustAValue) {
    auto items = db->collection<Item>();
    Item a = item("a", "s1");
    db->write([&] { items.put(a); });
    // Pasted into the SQL text, the quote would close the value and the OR would match the stored
    // item, so the counts below would be 1 instead of 0.
    const QString evil = "x' OR 1=1 --";
    EXPECT_EQ(items.query().filter(QueryCondition::equalTo("syncId", evil)).count(), 0u);
    EXPECT_EQ(items.query().filter(QueryCondition::equalTo("title", evil)).count(), 0u);
    Item b = item(nullptr);
    b.code = evil;
    db->write([&] { items.put(b); });
    EXPECT_EQ(items.query().filter(QueryCondition::equalTo("code", evil)).findFirst()->id, b.id);
}

TEST_F(StoreTest, SyncIdsCompareCaseSensitively) {
    auto items = db->collection<Item>();
    Item a = item("a", "AbC");
    db->write([&] { items.put(a); });
    EXPECT_EQ(items.query().filter(QueryCondition::equalTo("syncId", "AbC")).count(), 1u);
    EXPECT_EQ(items.query().filter(QueryCondition::equalTo("syncId", "abc")).count(), 0u);
    // The third argument turns off case sensitivity for this condition; the default compares
    // exactly.
    EXPECT_EQ(items.query().filter(QueryCondition::equalTo("syncId", "abc", false)).count(), 1u);
    EXPECT_TRUE(items.query().filter(QueryCondition::equalTo("syncId", "nadie")).findAll().empty());
}

TEST_F(StoreTest, DeleteAllRemovesOnlyTheMatches) {
    auto items = db->collection<Item>();
    std::vector<Item> batch{item("a", nullptr, 1), item("b", nullptr, 2), item("c", nullptr, 1)};
    db->write([&] { items.putAll(batch); });
    // deleteAll returns the number of removed records, and write passes on what its function
    // returns.
    EXPECT_EQ(db->write([&] { return items.whereIndexEqualTo("ownerId", int64_t(1)).deleteAll(); }), 2u);
    EXPECT_EQ(items.count(), 1u);
    // getAll answers by position: the removed first id keeps its place in the result, so b is
    // still at index 1.
    EXPECT_EQ(items.getAll({batch[0].id, batch[1].id})[1]->code, QString("b"));
}

// The same filters answered from columns and from record buffers agree.
TEST_F(StoreTest, ColumnAndBufferEvaluationAgree) {
    std::mt19937 rng(7);
    std::vector<Sample> samples;
    std::vector<Unindexed> plain;
    // Few names, repeated often: two that differ only in case, with and without letters outside
    // ASCII, and the empty text, which must not be taken for null.
    const QString names[] = {"alfa", "Alfa", "beta", "", "ñandú", "ÑANDÚ"};
    for (int i = 0; i < 200; ++i) {
        Sample s;
        s.active = rng() % 2;
        s.color = Color(rng() % 3);
        s.count = rng() % 5 == 0 ? nullLong : int64_t(rng() % 21) - 10;
        if (rng() % 3) s.maybeCount = int64_t(rng() % 7);
        // Half of the prices lie 0.000004 above a multiple of an eighth. A value such as 2.500004
        // makes the two ways disagree if they treat nearly equal numbers differently.
        if (rng() % 3) s.maybePrice = double(rng() % 40) / 8.0 + (rng() % 2 ? 0.000004 : 0.0);
        // The cast to int comes before the subtraction because rng() is unsigned and would wrap
        // around below 10. The prices run from -2.5 to 2.5 in quarters, with about one in seven
        // NaN.
        s.price = rng() % 7 == 0 ? std::nan("") : double(int(rng() % 21) - 10) / 4.0;
        s.when = Instant(int64_t(rng() % 10));
        if (rng() % 2) s.maybeWhen = Instant(int64_t(rng() % 10));
        s.name = names[rng() % 6];
        if (rng() % 2) s.note = names[rng() % 6];
        samples.push_back(s);
        // The same values go into the second collection in the same order. The test compares ids,
        // and these only match because both collections start empty and are filled alike.
        Unindexed u;
        u.active = s.active; u.color = s.color; u.count = s.count; u.maybeCount = s.maybeCount;
        u.maybePrice = s.maybePrice; u.price = s.price; u.when = s.when; u.maybeWhen = s.maybeWhen;
        u.name = s.name; u.note = s.note;
        plain.push_back(u);
    }
    db->write([&] {
        db->collection<Sample>().putAll(samples);
        db->collection<Unindexed>().putAll(plain);
    });
    using C = QueryCondition;
    const std::vector<std::vector<C>> cases = {
        {C::equalTo("active", false)},
        {C::equalTo("color", int64_t(2))},
        {C::equalTo("count", nullLong)},
        {C::lessThan("count", int64_t(0))},
        {C::lessThan("count", int64_t(-3), true), C::isNotNull("count")},
        {C::greaterThan("maybeCount", int64_t(3))},
        {C::between("maybeCount", int64_t(2), int64_t(4), false, true)},
        {C::isNotNull("maybeCount")},
        {C::equalTo("maybePrice", 2.5)},
        {C::lessThan("maybePrice", 1.0)},
        {C::lessThan("maybePrice", 1.0, true)},
        {C::greaterThan("maybePrice", 2.0, true)},
        {C::between("price", -1.0, 1.0)},
        {C::equalTo("price", std::nan(""))},
        {C::equalTo("price", 0.5), C::equalTo("active", true)},
        {C::between("when", Instant(3), Instant(5))},
        {C::lessThan("maybeWhen", Instant(4))},
        {C::equalTo("maybeWhen", PropertyValue())},
        {C::equalTo("name", "alfa")},
        {C::equalTo("name", "ñandú", false)},
        {C::equalTo("note", PropertyValue())},
        {C::isNotNull("note")},
        {C::greaterThan("name", "b")},
    };
    auto sampleIds = [&](const Query<Sample>& q) { return q.findIds(); };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto qs = db->collection<Sample>().query();
        auto qu = db->collection<Unindexed>().query();
        for (const auto& c : cases[i]) {
            // filter returns the extended query, so the result must be assigned. Conditions added
            // one after another must hold together.
            qs = qs.filter(c);
            qu = qu.filter(c);
        }
        EXPECT_EQ(sampleIds(qs), qu.findIds()) << "case " << i;
        EXPECT_EQ(qs.count(), qu.count()) << "case " << i;
    }
    // OR groups, sorts with ties by id, offsets and limits.
    auto qs = db->collection<Sample>().query()
                  .anyOf({C::equalTo("name", "beta"), C::lessThan("maybePrice", 1.0)})
                  .sortBy("price", SortOrder::desc).sortBy("name").offset(3).limit(20);
    auto qu = db->collection<Unindexed>().query()
                  .anyOf({C::equalTo("name", "beta"), C::lessThan("maybePrice", 1.0)})
                  .sortBy("price", SortOrder::desc).sortBy("name").offset(3).limit(20);
    EXPECT_EQ(qs.findIds(), qu.findIds());
    // A full page shows that at least 23 records matched, so the two sides did not merely agree on
    // an empty or short answer.
    EXPECT_EQ(qs.findIds().size(), 20u);
    // The 200 records share ten values of when, so the order depends largely on how ties are
    // broken.
    EXPECT_EQ(db->collection<Sample>().query().sortBy("when", SortOrder::desc).findIds(),
              db->collection<Unindexed>().query().sortBy("when", SortOrder::desc).findIds());
}

TEST_F(StoreTest, BetweenIncludesBothEndsToTheMicrosecond) {
    auto samples = db->collection<Sample>();
    std::vector<Sample> batch(3);
    batch[0].when = Instant(999);
    batch[1].when = Instant(1000);
    batch[2].when = Instant(1001);
    db->write([&] { samples.putAll(batch); });
    // Both bounds are given in microseconds. The stored values lie one apart, so a bound that is
    // rounded or left out changes the result.
    auto in = [&](int64_t lo, int64_t hi) {
        return samples.query().filter(QueryCondition::between("when", Instant(lo), Instant(hi))).findIds();
    };
    EXPECT_EQ(in(1000, 1000), std::vector<int64_t>{batch[1].id});
    EXPECT_EQ(in(1000, 1001).size(), 2u);
    EXPECT_TRUE(in(1002, 2000).empty());
}

TEST_F(StoreTest, RefusesAFileThatIsNotOurs) {
    db.reset();
    const QString path = file("otro.bkdb");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    // This makes the file a valid SQLite database with the store's file extension. It must still
    // be refused, because neither the format nor the name shows that the store made it.
    sqlite3_exec(raw, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    EXPECT_FALSE(Database::isStoreFile(path));
    EXPECT_THROW(Database::open(dir(), "otro", testSchemas()), DatabaseError);
    // The refusal of one file must not affect the others in the same directory.
    auto ours = Database::open(dir(), "default", testSchemas());
    EXPECT_TRUE(Database::isStoreFile(ours->path()));
}

TEST_F(StoreTest, KilledWriterLeavesACommittedConsistentFile) {
    // Closes this process's connection so that the writer alone has the file open when it is
    // killed.
    db.reset();
    QProcess writer;
    writer.start(CRASH_WRITER, {dir()});
    ASSERT_TRUE(writer.waitForStarted());
    int64_t committed = 0;
    // Let it commit a few hundred transactions, then kill it mid-loop.
    while (committed < 300 && writer.waitForReadyRead(10000)) {
        while (writer.canReadLine()) committed = writer.readLine().trimmed().toLongLong();
    }
    ::kill(pid_t(writer.processId()), SIGKILL);
    // Wait until the process is really gone before opening its file, so that it holds no locks any
    // more.
    writer.waitForFinished();
    // The loop above also ends when no output comes for ten seconds; this check tells the two
    // endings apart.
    ASSERT_GE(committed, 300);

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir() + "/default.bkdb").toUtf8().constData(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // SQLite answers with a single row "ok" when it finds no damage. This looks at the file
    // itself, before the store opens it.
    sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(raw);

    reopen();
    auto items = db->collection<Item>();
    // The writer prints a number only after its commit, so the numbers read are a lower bound: it
    // may have committed more before it was killed.
    EXPECT_GE(int64_t(items.count()), committed);
    // The count alone could hide a lost record behind a later one, so each reported transaction is
    // looked up by its code.
    for (int64_t n = 1; n <= committed; ++n)
        ASSERT_TRUE(items.query().filter(QueryCondition::equalTo("code", QString("c%1").arg(n))).findFirst())
            << n;
}

TEST_F(StoreTest, LargeReadsKeepTheirOrderAndACorruptRecordFailsTheRead) {
    auto items = db->collection<Item>();
    std::vector<Item> batch;
    // ownerId repeats the position in the batch, so sorting by it in descending order must return
    // the batch exactly reversed.
    for (int i = 0; i < 20'000; ++i) batch.push_back(item(QByteArray::number(i).constData(), nullptr, i));
    db->write([&] { items.putAll(batch); });

    const std::vector<Item> all = items.query().sortBy("ownerId", SortOrder::desc).findAll();
    ASSERT_EQ(all.size(), batch.size());
    for (size_t i = 0; i < all.size(); ++i) {
        const Item& expected = batch[batch.size() - 1 - i];
        ASSERT_EQ(all[i].id, expected.id);
        ASSERT_EQ(all[i].code, expected.code);
        ASSERT_EQ(all[i].ownerId, expected.ownerId);
    }

    // A record the decoder cannot read, deep inside the part another thread decodes.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db->path().toUtf8().constData(), &other), SQLITE_OK);
    // The first two bytes are the static size, here 65535 in a record of four bytes, so the
    // decoder has to refuse it.
    const QByteArray corrupt = "UPDATE \"Item\" SET obj = x'ffffffff' WHERE id = " + QByteArray::number(batch[15'000].id);
    ASSERT_EQ(sqlite3_exec(other, corrupt.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // One unreadable record fails the whole read. Leaving it out would give a shorter list that
    // looks complete.
    EXPECT_THROW(items.query().findAll(), DatabaseError);
    // Counting does not decode the records, so the damaged one is still included.
    EXPECT_EQ(items.count(), batch.size());
}

TEST_F(StoreTest, AProjectionDecodesOnlyTheNamedProperties) {
    auto samples = db->collection<Sample>();
    Sample s;
    s.name = "Yerba";
    s.note = QString("nota");
    s.price = 99.5;
    s.parts = {Part{QString("a"), 10}, Part{QString("b"), 20}};
    db->write([&] { samples.put(s); });

    // The choice is made for each type separately: naming parts loads the list, and the second
    // call limits what is read of each Part in it.
    const Projection projection = Projection().only(Sample::schema(), {"name", "parts"}).only(Part::schema(), {"label"});
    const std::vector<Sample> light = samples.query().findAll(projection);
    ASSERT_EQ(light.size(), 1u);
    EXPECT_EQ(light[0].id, s.id);
    EXPECT_EQ(light[0].name, "Yerba");
    EXPECT_EQ(light[0].note, std::nullopt);
    // A property left out has the value of a newly created object, not the one used for an absent
    // slot. Putting such a partial object back would therefore overwrite stored data.
    EXPECT_EQ(light[0].price, Sample{}.price);
    ASSERT_EQ(light[0].parts.size(), 2u);
    EXPECT_EQ(light[0].parts[1].label, QString("b"));
    EXPECT_EQ(light[0].parts[1].qty, Part{}.qty);

    // The projection ends with its read.
    EXPECT_EQ(samples.query().findAll().front(), s);
    // An unknown name is refused when the projection is built, before any read.
    EXPECT_THROW(Projection().only(Sample::schema(), {"nombre"}), DatabaseError);
}

// A period's records mostly stand one after the other: an indexed read of
// such a run walks the id range instead of looking up each id. The run has
// gaps (records of other days) and the read must skip them and still honour
// order, offset and limit.
TEST_F(StoreTest, ADenseRunOfMatchesReadsLikeAnyOtherRead) {
    std::vector<Sample> samples;
    std::vector<Unindexed> plain;
    for (int i = 0; i < 2000; ++i) {
        Sample s;
        // Of the first 1600 records every ninth one, starting at 4, gets 9 instead of 5. That
        // makes 178 gaps and 1422 matches; the 400 records at the end have 9 as well.
        s.when = Instant(i < 1600 && i % 9 != 4 ? 5 : 9);
        s.count = i % 13;
        s.name = QString::number(i);
        samples.push_back(s);
        Unindexed u;
        u.when = s.when;
        u.count = s.count;
        u.name = s.name;
        plain.push_back(u);
    }
    db->write([&] {
        db->collection<Sample>().putAll(samples);
        db->collection<Unindexed>().putAll(plain);
    });
    using C = QueryCondition;
    struct Case {
        std::vector<C> conditions;
        // 0 and -1 mean that the case sets no offset and no limit.
        int64_t offset = 0, limit = -1;
    };
    // The third case runs past the end: after skipping 1400 of the 1422 matches only 22 are left
    // for a limit of 500. The last case asks for the gaps and the tail, which are scattered at
    // first and dense at the end.
    const std::vector<Case> cases = {
        {{C::equalTo("when", Instant(5))}},
        {{C::equalTo("when", Instant(5))}, 100, 250},
        {{C::equalTo("when", Instant(5))}, 1400, 500},
        {{C::equalTo("when", Instant(5)), C::lessThan("count", int64_t(6))}, 7, 300},
        {{C::equalTo("when", Instant(9))}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto qs = db->collection<Sample>().query();
        auto qu = db->collection<Unindexed>().query();
        for (const C& c : cases[i].conditions) {
            qs = qs.filter(c);
            qu = qu.filter(c);
        }
        if (cases[i].offset) {
            qs = qs.offset(cases[i].offset);
            qu = qu.offset(cases[i].offset);
        }
        if (cases[i].limit >= 0) {
            qs = qs.limit(cases[i].limit);
            qu = qu.limit(cases[i].limit);
        }
        const std::vector<Sample> read = qs.findAll();
        const std::vector<Unindexed> expected = qu.findAll();
        ASSERT_EQ(read.size(), expected.size()) << "case " << i;
        // The names hold the position at creation, so equal names in equal order mean that the
        // same records were read.
        for (size_t r = 0; r < read.size(); ++r) ASSERT_EQ(read[r].name, expected[r].name) << "case " << i;
    }
}

// The statement cache is bounded. A put that fetches its statements while
// the cache fills must not lose the first one to the second: whatever the
// cache held when the put came, the item is stored.
TEST_F(StoreTest, APutWhileTheStatementCacheFillsStoresTheItem) {
    // Each round leaves a different number of statements in the cache, so the puts meet it at a
    // different fill level each time.
    for (int before = 500; before <= 530; ++before) {
        SCOPED_TRACE(before);
        // Opening the database again starts with a new cache. The items of earlier rounds stay in
        // the file, which is why each round uses its own syncId.
        reopen();
        auto items = db->collection<Item>();
        // Each limit is a statement of its own.
        for (int k = 1; k <= before; ++k) items.query().limit(k).findIds();
        const QString syncId = QString("s-%1").arg(before);
        Item fresh = item(nullptr, nullptr);
        fresh.code = syncId;
        fresh.syncId = syncId;
        db->write([&] { items.put(fresh); });
        Item again = fresh;
        again.code = syncId + " otra vez";
        // The first put stores a new record and this one replaces it, so both kinds of put are
        // tried. The new code must arrive on the one record that has this syncId.
        db->write([&] { items.put(again); });
        const auto stored = items.query().filter(QueryCondition::equalTo("syncId", syncId)).findAll();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.front().code, syncId + " otra vez");
    }
}

// A list of marks names one thing at a time once replaced, lives through a
// reopen and through erasing every record.
TEST_F(StoreTest, MarksAreListedReplacedAndOutliveTheRecords) {
    db->write([&] {
        db->addMark("lista", "b");
        db->addMark("lista", "a");
        db->addMark("otra", "x");
    });
    // The marks come back sorted, not in the order in which they were added.
    EXPECT_EQ(db->marks("lista"), (QStringList{"a", "b"}));
    EXPECT_THROW(db->replaceMarks("lista", "c"), DatabaseError);  // outside a write transaction
    // Replacing removes both earlier marks of this list and leaves "c" alone; the other list is
    // not touched.
    db->write([&] { db->replaceMarks("lista", "c"); });
    reopen();
    db->write([&] { db->collection<Item>().clear(); });
    EXPECT_EQ(db->marks("lista"), QStringList{"c"});
    EXPECT_EQ(db->marks("otra"), QStringList{"x"});
    // A list that was never written is empty and not an error.
    EXPECT_TRUE(db->marks("ninguna").isEmpty());
}

namespace {
// Item with a property added later whose schema does not say so.
struct ItemWithNote {
    int64_t id = autoIncrementId;
    std::optional<QString> code;
    bool isDeleted = false;
    std::optional<QString> note;
    int64_t ownerId = 0;
    std::optional<QString> syncId;
    QString title;
    static const RecordSchema<ItemWithNote>& schema() {
        static const RecordSchema<ItemWithNote> s("Item", 1003, {
            prop("code", &ItemWithNote::code),
            prop("isDeleted", &ItemWithNote::isDeleted, Queried),
            prop("note", &ItemWithNote::note),
            prop("ownerId", &ItemWithNote::ownerId),
            prop("syncId", &ItemWithNote::syncId),
            prop("title", &ItemWithNote::title),
        }, {
            IndexSchema::hash("code", 2001, true),
            IndexSchema::value("ownerId", 2002),
            IndexSchema::hash("syncId", 2003, true),
        });
        return s;
    }
};
}  // namespace

// A slot table out of name order is sound only where a later layout's
// properties begin: as the type's history, a mark of the store or a record
// written before them says. Two slots of one width swapped are not, once
// records are stored.
TEST_F(StoreTest, ASlotTableOutOfNameOrderIsSoundOnlyWhereALaterLayoutBegins) {
    // Changes the file behind the store's back. The store is closed first and opened afterwards
    // with the given schemas, so it meets the change as it would find it at a start.
    const auto edit = [&](const std::vector<const RecordSchemaBase*>& schemas, const char* sql) {
        db.reset();
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dir() + "/default.bkdb").constData(), &raw), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(raw);
        db = Database::open(dir(), "default", schemas);
    };
    const std::vector<const RecordSchemaBase*> v2{&Sample::schema(), &Unindexed::schema(), &ItemV2::schema()},
        noted{&Sample::schema(), &Unindexed::schema(), &ItemWithNote::schema()};
    // Reads the records and puts them back, which writes them in the current layout. Afterwards no
    // record is left that shows where the older layout ended.
    const auto rewriteAll = [&](auto collection) {
        db->write([&] {
            for (auto record : collection.query().findAll()) collection.put(record);
        });
    };
    // Removes the store's own note of where later slots begin, so that a case has to rely on the
    // other evidence.
    const char* forgetMarks = "DELETE FROM _marks WHERE list = 'slot_batches';";
    // Each case changes the file in play and names the collections whose slot table should then be
    // reported.
    const struct {
        const char* name;
        std::function<void()> play;
        QStringList unproven;
    } cases[] = {
        {"the history says so",
         [&] {
             // The records are rewritten and the marks deleted, which leaves only the history
             // given in the schema of ItemV2.
             reopen(v2);
             rewriteAll(db->collection<ItemV2>());
             edit(v2, forgetMarks);
         },
         {}},
        {"an older record says so",
         [&] {
             // Nothing is rewritten here, so the two items stored before the change still have the
             // shorter layout and show where note begins.
             reopen(noted);
             edit(noted, forgetMarks);
         },
         {}},
        {"the store's mark says so",
         [&] {
             // The records no longer show the older layout, but the mark made when note was added
             // is still there.
             reopen(noted);
             rewriteAll(db->collection<ItemWithNote>());
         },
         {}},
        {"nothing says so",
         [&] {
             // With the records rewritten, the marks deleted and a schema that is silent about
             // note, nothing explains the order, and Item is reported.
             reopen(noted);
             rewriteAll(db->collection<ItemWithNote>());
             edit(noted, forgetMarks);
         },
         {"Item"}},
        {"two texts swapped",
         [&] {
             // Both properties are texts with three-byte slots, so their widths do not give the
             // change away. The stored items would be read with the wrong texts.
             edit(testSchemas(),
                  "UPDATE _schema SET slot = CASE property WHEN 'code' THEN (SELECT slot FROM _schema WHERE owner = "
                  "'Item' AND property = 'title') ELSE (SELECT slot FROM _schema WHERE owner = 'Item' AND property = "
                  "'code') END WHERE owner = 'Item' AND property IN ('code', 'title');");
         },
         {"Item"}},
        {"two texts swapped with nothing stored",
         [&] {
             // Without stored records there is nothing to misread, so the same edit is accepted.
             db->write([&] { db->collection<Item>().clear(); });
             edit(testSchemas(),
                  "UPDATE _schema SET slot = CASE property WHEN 'code' THEN (SELECT slot FROM _schema WHERE owner = "
                  "'Item' AND property = 'title') ELSE (SELECT slot FROM _schema WHERE owner = 'Item' AND property = "
                  "'code') END WHERE owner = 'Item' AND property IN ('code', 'title');");
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.reset();
        // The companion files must go too, or SQLite could find the log of the deleted database
        // beside the new one. Each case then starts from a file of its own.
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(dir() + "/default.bkdb" + suffix);
        reopen();
        // A new file has its slots in name order and needs no proof, so anything reported later
        // comes from the case.
        EXPECT_TRUE(db->unprovenSlotTables().isEmpty());
        db->write([&] {
            // These two items are written in the original layout before the case runs; some cases
            // rely on them as the older records.
            for (const char* code : {"a", "b"}) {
                Item i = item(code);
                db->collection<Item>().put(i);
            }
        });
        c.play();
        EXPECT_EQ(db->unprovenSlotTables(), c.unproven);
    }
}
