/*
 * Checks the shared query conditions, the date range and the date sort against a database holding
 * three notes. SetUp opens it with Note's schema and stores a, b and c with rising dates and
 * different flags, so that each condition leaves out at least one of them. The tests start from a
 * new query through q() and compare the ids it finds, in order, with the ids SetUp kept.
 */
#include <gtest/gtest.h>

#include "data/query_steps.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::data;
using namespace bk::store;

namespace {

// A minimal synchronised type with a date.
struct Note {
    int64_t id = autoIncrementId;
    Instant date;
    bool isDeleted = false;
    bool isSynced = false;
    Instant lastUpdated;
    std::optional<QString> syncId;
    static const RecordSchema<Note>& schema() {
        // The date and the two flags, which the tested steps filter or sort by, are marked
        // Queried; syncId has a hash index instead.
        static const RecordSchema<Note> s("Note", 77, {
            prop("date", &Note::date, Queried),
            prop("isDeleted", &Note::isDeleted, Queried),
            prop("isSynced", &Note::isSynced, Queried),
            prop("lastUpdated", &Note::lastUpdated),
            prop("syncId", &Note::syncId),
        }, {IndexSchema::hash("syncId", 7538593479801827566LL, true)});
        return s;
    }
};

class SharedSteps : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = Database::open(dir(), "default", {&Note::schema()});
        auto put = [&](int64_t date, bool deleted, bool synced, const char* sync) {
            Note n;
            n.date = Instant(date);
            n.isDeleted = deleted;
            n.isSynced = synced;
            if (sync) n.syncId = QString(sync);
            // put writes the new id back into n, which is what the lambda returns next.
            db->write([&] { db->collection<Note>().put(n); });
            return n.id;
        };
        a = put(1000, false, false, "Abc");
        b = put(2000, true, true, "def");
        c = put(3000, false, true, nullptr);
    }
    Query<Note> q() { return db->collection<Note>().query(); }
    std::unique_ptr<Database> db;
    int64_t a = 0, b = 0, c = 0;
};

}  // namespace

TEST_F(SharedSteps, ConditionsSelectExactlyTheirRecords) {
    EXPECT_EQ(q().filter(isDeletedFalseCondition()).findIds(), (std::vector<int64_t>{a, c}));
    EXPECT_EQ(q().filter(isSyncedFalseCondition()).findIds(), (std::vector<int64_t>{a}));
    EXPECT_EQ(q().filter(syncIdEqualsCondition("Abc")).findIds(), (std::vector<int64_t>{a}));
    // The stored value is "Abc", so the match has to be case-sensitive.
    EXPECT_TRUE(q().filter(syncIdEqualsCondition("abc")).findIds().empty());
    EXPECT_TRUE(q().filter(syncIdEqualsCondition("zzz")).findIds().empty());

    // Storing isSynced true takes a record out of the not-synced result.
    auto n = *db->collection<Note>().get(a);
    // n still carries a's id, so put replaces that record; a second copy would leave a in the
    // result.
    n.isSynced = true;
    db->write([&] { db->collection<Note>().put(n); });
    EXPECT_TRUE(q().filter(isSyncedFalseCondition()).findIds().empty());
}

TEST_F(SharedSteps, DateRangeAndSort) {
    // Both ends belong to the range: 2000 to 2000 still finds b.
    EXPECT_EQ(dateBetween(q(), Instant(2000), Instant(2000)).findIds(), (std::vector<int64_t>{b}));
    EXPECT_TRUE(dateBetween(q(), Instant(2001), Instant(2999)).findIds().empty());
    EXPECT_TRUE(dateBetween(q(), Instant(1001), Instant(1999)).findIds().empty());
    EXPECT_EQ(dateBetween(q(), Instant(999), Instant(3000)).count(), 3u);
    EXPECT_EQ(sortByDateDesc(q()).findIds(), (std::vector<int64_t>{c, b, a}));
}
