/*
 * Checks which stored record types turn into change notes, and that writes committed on a worker
 * thread come back as a single note on the application's thread. The first test only walks the
 * schema list, while the second opens a store in a temporary folder, writes from a std::thread and
 * runs the Qt event loop until the connected lambda has been called.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>
#include <QTest>
#include <QThread>
#include <thread>

#include "data/client.h"
#include "data/records.h"
#include "data/user.h"
#include "platform/state/change_notes.h"
#include "platform/state/scheduler.h"
#include "support/temp_dir.h"

using namespace bk;

namespace {

class ChangeFeedTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir(), "default");
    }
    std::unique_ptr<store::Database> db;
};

}  // namespace

// A record type added to the store either reaches the screens or is left
// out on purpose, never by forgetting it.
TEST(ChangeFeed, EveryStoredRecordTypeIsNamedOrLeftOutOnPurpose) {
    const QSet<QString> leftOut = {"BusinessProfile", "User", "Role", "Warehouse"};
    QSet<state::Collection> named;
    for (const store::RecordSchemaBase* schema : data::allSchemas()) {
        const auto collection = state::ChangeNotes::collectionOf(schema->name());
        // Works as an exclusive or: a type must have a collection or stand in leftOut, and one
        // that does both fails just like one that does neither.
        EXPECT_NE(collection.has_value(), leftOut.contains(schema->name())) << schema->name().toStdString();
        if (collection) named << *collection;
    }
    EXPECT_EQ(named.size(), 19);  // every collection a note can name has its record type
}

TEST_F(ChangeFeedTest, AWriteOnAWorkerIsHeardOnTheFeedsThreadWithWhatItWrote) {
    state::FakeScheduler clock;
    state::ChangeNotes notes(clock);
    notes.follow(*db);
    notes.follow(*db);  // twice is once
    std::vector<state::DataChange> heard;
    QThread* heardOn = nullptr;
    QObject::connect(&notes, &state::ChangeNotes::dataChanged, [&](const state::DataChange& c) {
        heard.push_back(c);
        heardOn = QThread::currentThread();
    });

    data::Client client;
    client.name = QStringLiteral("Ñandú");
    std::thread worker([&] {
        db->write([&] { data::clients(*db).put(client); });
        data::User user;
        user.email = QStringLiteral("caja@example.com");
        db->write([&] { db->collection<data::User>().put(user); });  // not for the screens
    });
    // The lambda captures client by reference, so the join must come before client.id is read
    // below.
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }));
    // One more pass over the event loop lets a second note, such as one for the User write, arrive
    // before the count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heardOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(heard[0].collections, state::Collections(state::Collection::clients));
    EXPECT_EQ(heard[0].idsOf(state::Collection::clients), QList<qint64>{client.id});
    EXPECT_EQ(heard[0].reason, "cliente");
}
