// The sync engine on fake timers against the fake cloud service: debounce,
// single flight with one follow-up, retries and the activity log.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "data/product.h"
#include "data/supplier.h"
#include "data/records.h"
#include "platform/core/ids.h"
#include "platform/system/log_file.h"
#include "support/await.h"
#include "support/fake_cloud_server.h"
#include "support/own_preferences.h"
#include "support/temp_dir.h"
#include "sync/sync_push.h"
#include "sync/sync_service.h"

using namespace bk;
using namespace bk::sync;
using bk::test::await;
using bk::test::FakeCloudServer;

namespace {

// A real sync service runs here over a temporary database and preferences file, talking over HTTP
// to an in-process server, while its timers and its clock move only when a test moves them. A test
// usually fills the database or the server, calls start(), lets settle() run the event loop until
// the cycle ends, and then reads the service's status, its log, the stored preferences or what the
// server received. Debounce and retry waits pass through scheduler.advance(), so settle() has to
// follow each advance for the resulting requests to complete. The account key is shared, so rows
// pushed under it by another terminal can reach this one.
const QString kKey = QStringLiteral("LIC-ENGINE");

class Engine : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
        prefs = std::make_unique<prefs::Preferences>(file("prefs.ini"));
        notes = std::make_unique<state::ChangeNotes>(scheduler);
        SyncServiceDeps deps;
        // The database and the base URL are passed as lambdas that read the fixture's fields at
        // call time, so a test can point a running service at another address just by assigning
        // baseUrl.
        deps.database = [this]() -> store::Database& { return *db; };
        deps.preferences = prefs.get();
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        deps.notes = notes.get();
        deps.account = [] { return data::CloudAccount{kKey, QString()}; };
        deps.baseUrl = [this](const QString&) { return baseUrl; };
        deps.machineId = [] { return QStringLiteral("WIN-ENGINE"); };
        service = std::make_unique<SyncService>(deps);
        baseUrl = fake.baseUrl();
        // The local variable hides the field of the same name, hence this->. The copy lets a test
        // build a second service over the same database and preferences, as a program restart
        // would.
        this->deps = deps;
    }

    // Runs the event loop until no cycle runs (a started one included).
    void settle() {
        // This timer measures real time, because replies travel through real sockets that the fake
        // clock does not govern. The 30 s limit turns a cycle that never ends into a failed
        // expectation instead of a hung run.
        QElapsedTimer t;
        t.start();
        // The body runs before the condition is tested, so a cycle that is only queued gets a
        // chance to start; testing first could return at once with nothing done.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } while (service->isCycleRunning() && t.elapsed() < 30'000);
        // One more pass delivers what the end of the cycle itself left in the event queue.
        QCoreApplication::processEvents();
    }

    // Stores n products in one write, each with a fresh barcode so that they stay distinct.
    // isSynced is left at its default, so they count as pending and the next cycle pushes them.
    void addProducts(int n) {
        db->write([&] {
            for (int i = 0; i < n; ++i) {
                data::Product p;
                p.barcode = newId();
                p.name = "P";
                p.companyId = data::kCompanyId;
                data::products(*db).put(p);
            }
        });
    }

    // Returns only the texts, in the service's own order, which is newest first: index 0 is the
    // latest entry.
    std::vector<QString> logMessages() {
        std::vector<QString> out;
        for (const SyncLogEntry& e : service->logEntries()) out.push_back(e.message);
        return out;
    }

    // What the services read of the installation stays in the test's folder.
    test::OwnPreferences programPreferences{file("program.ini")};
    test::OwnTerminal terminal;
    FakeCloudServer fake;
    QString baseUrl;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<prefs::Preferences> prefs;
    // The clock and the scheduler are independent: advancing one does not move the other. A test
    // that cares about both due timers and elapsed time must advance the two.
    FakeClock clock{Instant::fromLocal(2026, 3, 3, 9, 5)};
    state::FakeScheduler scheduler;
    std::unique_ptr<state::ChangeNotes> notes;
    // Declared after the database, preferences, clock, scheduler and notes because it holds
    // pointers to them: members are destroyed in reverse order, so the service goes first.
    std::unique_ptr<SyncService> service;
    SyncServiceDeps deps;
};

// Requests arrive at 0, 30, ... 270 ms and each restarts a 500 ms wait, so the single cycle is due
// at 770 ms, carrying the reason of the last request.
TEST_F(Engine, BurstOfRequestsGivesOneCycleWithTheLastReason) {
    service->start();
    settle();
    // The cycle run by start() has already pulled, so the expectations compare against this count
    // rather than zero.
    const int pulls = fake.pullCount();
    for (int i = 0; i < 10; ++i) {
        if (i > 0) scheduler.advance(30);
        service->requestSync(QStringLiteral("venta %1").arg(i));
    }
    // One millisecond short of the wait since the last request: a wait counted from the first
    // request would already have fired here.
    scheduler.advance(499);
    settle();
    EXPECT_EQ(fake.pullCount(), pulls);
    scheduler.advance(1);
    settle();
    EXPECT_EQ(fake.pullCount(), pulls + 1);
    EXPECT_EQ(service->status().currentReason, QStringLiteral("venta 9"));
    EXPECT_EQ(service->status().phase, SyncPhase::idle);
}

// start() is never called, and the 1000 ms advance goes well past the 500 ms debounce, so a pull
// here could only come from a request accepted while stopped.
TEST_F(Engine, StoppedEngineIgnoresRequests) {
    service->requestSync(QStringLiteral("venta"));
    scheduler.advance(1000);
    settle();
    EXPECT_EQ(fake.pullCount(), 0);
}

TEST_F(Engine, RequestDuringACycleGivesOneFollowUpAndBatchesGoInTwoHundreds) {
    addProducts(250);
    // Holding the replies keeps the first cycle in flight, so the two requests below are sure to
    // arrive while it runs.
    fake.holdReplies();
    service->start();  // "inicio" at once
    QElapsedTimer t;
    t.start();
    while (fake.heldCount() == 0 && t.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The second argument skips the debounce: the request acts at once, with no scheduler advance.
    // Both requests fall within the running cycle and merge into one follow-up, whose reason
    // replaces theirs.
    service->requestSync(QStringLiteral("cliente"), true);
    service->requestSync(QStringLiteral("venta"), true);
    fake.release();
    settle();
    // The follow-up may start only after settle() has seen the first cycle end, so settling
    // repeats until two pushes have arrived, at most 20 times.
    for (int i = 0; i < 20 && (service->isCycleRunning() || fake.pushCount() < 2); ++i) settle();
    settle();
    EXPECT_EQ(fake.pushCount(), 2);
    EXPECT_EQ(service->status().currentReason, QStringLiteral("continuación"));
    EXPECT_EQ(fake.rows(kKey, "products").size(), 250u);
    const auto log = logMessages();
    ASSERT_EQ(log.size(), 2u);
    // A cycle pushes at most 200 rows, so 250 products split into 200 and then 50. The newest
    // entry comes first, which puts the 50 at index 0.
    EXPECT_EQ(log[0], "OK · enviados 50 · recibidos 0");
    EXPECT_EQ(log[1], "OK · enviados 200 · recibidos 0");
    EXPECT_EQ(service->status().pendingCount, 0);
}

TEST_F(Engine, FailuresWaitLongerEachTimeAndASuccessResets) {
    baseUrl = QStringLiteral("http://127.0.0.1:1/api");  // nothing listens there
    addProducts(1);
    service->start();
    settle();
    // Each advance equals the wait announced by the previous failure. The failure at start
    // announces 5 s, the following ones 10, 30 and 60, and the fifth repeats 60 because the wait
    // stops growing there.
    for (int delay : {5, 10, 30, 60}) {
        scheduler.advance(delay * 1000);
        settle();
    }
    const auto log = logMessages();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[4], "Sin conexión (sin red). Reintento en 5s");
    EXPECT_EQ(log[3], "Sin conexión (sin red). Reintento en 10s");
    EXPECT_EQ(log[2], "Sin conexión (sin red). Reintento en 30s");
    EXPECT_EQ(log[1], "Sin conexión (sin red). Reintento en 60s");
    EXPECT_EQ(log[0], "Sin conexión (sin red). Reintento en 60s");
    EXPECT_EQ(service->status().phase, SyncPhase::offline);
    EXPECT_EQ(service->status().lastError, QStringLiteral("sin red"));
    // The clock has not moved since the last failure, so now plus the 60 s wait is the exact time
    // of the next retry.
    EXPECT_EQ(service->status().nextRetryAt, clock.now().plusSeconds(60));
    EXPECT_TRUE(service->logEntries()[0].error);

    baseUrl = fake.baseUrl();
    // The pending 60 s retry fires against the reachable server and sends the product that the
    // five failures left waiting.
    scheduler.advance(60'000);
    settle();
    EXPECT_EQ(service->status().phase, SyncPhase::idle);
    EXPECT_FALSE(service->status().lastError);
    EXPECT_EQ(logMessages()[0], "OK · enviados 1 · recibidos 0");
    baseUrl = QStringLiteral("http://127.0.0.1:1/api");
    service->requestSync(QStringLiteral("venta"), true);
    settle();
    // After the success the waits begin again at 5 s; without the reset this failure would
    // announce 60 s.
    EXPECT_EQ(logMessages()[0], "Sin conexión (sin red). Reintento en 5s");
}

// Support reads an outage in the log file as two lines, whatever the retries
// in between: when the cloud stopped answering and when it answered again.
TEST_F(Engine, AnOutageAndItsRecoveryAreOneLogLineEach) {
    ASSERT_TRUE(system::openLogFile(file("logs")));
    // The message handler is global to the process, so the previous one is kept and put back
    // before the log file closes.
    const QtMessageHandler old = qInstallMessageHandler(system::writeToLogFile);
    baseUrl = QStringLiteral("http://127.0.0.1:1/api");  // nothing listens there
    service->start();
    settle();
    // The failure at start plus these six retries make the 7 failed attempts, and the waits add up
    // to 225 s on the clock.
    for (int delay : {5, 10, 30, 60, 60, 60}) {
        clock.advanceMicros(delay * 1'000'000LL);
        scheduler.advance(delay * 1000);
        settle();
    }
    baseUrl = fake.baseUrl();
    // The clock moves 45 s while the scheduler moves the full 60 s needed to fire the retry. The
    // reported outage follows the clock: 225 + 45 = 270 s, that is 4 min 30 s.
    clock.advanceMicros(45'000'000);
    scheduler.advance(60'000);
    settle();
    ASSERT_EQ(service->status().phase, SyncPhase::idle);
    // A second cycle after the recovery writes nothing more.
    service->requestSync(QStringLiteral("venta"), true);
    settle();
    qInstallMessageHandler(old);
    system::closeLogFile();

    QFile log(file("logs/brenca-korvat.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList lines;
    // Lines of other categories are dropped, and whatever stands before the category is cut off,
    // so the comparison does not depend on the prefix of a line.
    for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.contains(QStringLiteral(" bk.sync: "))) lines << line.mid(line.indexOf(QStringLiteral(" bk.sync: ")));
    EXPECT_EQ(lines, (QStringList{QStringLiteral(" bk.sync: sin conexión con la nube (sin red); se reintenta solo"),
                                  QStringLiteral(" bk.sync: conexión con la nube recuperada tras 4 min 30 s sin "
                                                 "conexión (7 intentos fallidos)")}));
}

TEST_F(Engine, RefusedPullRetriesWithItsReasonAndKeepsTheTimestamp) {
    prefs->setString(kLastServerTimestampKey, "2026-01-01T00:00:00.000Z");
    // Pages count from 0, so the pull fails on its very first page.
    fake.refusePullPage(0);
    service->start();
    settle();
    // A refused pull takes the same path as a missing network, with a first wait of 5 s, but
    // reports its own reason.
    EXPECT_EQ(service->status().lastError, QStringLiteral("pull sin respuesta"));
    EXPECT_EQ(logMessages()[0], "Sin conexión (pull sin respuesta). Reintento en 5s");
    EXPECT_EQ(prefs->getString(kLastServerTimestampKey), QStringLiteral("2026-01-01T00:00:00.000Z"));
}

TEST_F(Engine, APullCutByARestartKeepsWhatWaitsForTheSequenceEnd) {
    // Another terminal's products, stocked before the shop synced: their
    // stock travels only in the rows, as the opening stock of a new product.
    std::unique_ptr<store::Database> other = data::openDatabase(file("otra"));
    other->write([&] {
        for (const auto& [name, stock] : {std::pair{"Yerba", 10.0}, std::pair{"Mate", 5.0}}) {
            data::Product p;
            p.barcode = newId();
            p.name = name;
            p.stock = stock;
            p.companyId = data::kCompanyId;
            data::products(*other).put(p);
        }
    });
    // The second terminal pushes under the same account key with a different machine id, so the
    // server offers its rows to this one.
    SyncPushBuilder push(*other, fake.baseUrl(), QStringLiteral("WIN-OTRA"), kKey);
    ASSERT_TRUE(await(push.pushChanges()).totalSent() > 0);

    // With one row per page the two products need two pages. Page 0 is applied and page 1 refused,
    // which leaves the sequence half done and its progress stored in the preferences.
    fake.pullPageSize(1);
    fake.refusePullPage(1);
    service->start();
    settle();
    ASSERT_TRUE(service->status().lastError);
    ASSERT_TRUE(prefs->contains(kPullProgressKey));

    // The program closes and opens again before the sequence ends.
    service.reset();
    // No page has the number -1, so this lifts the refusal.
    fake.refusePullPage(-1);
    // The new service shares only the database and the preferences with the old one, so whatever
    // the first page left waiting must come from there.
    service = std::make_unique<SyncService>(deps);
    service->start();
    settle();
    // Both stocks are checked because the products arrive on different sides of the restart: one
    // was read before it and the other after.
    for (const auto& [name, stock] : {std::pair{"Yerba", 10.0}, std::pair{"Mate", 5.0}}) {
        std::optional<data::Product> p;
        for (const data::Product& candidate : data::products(*db).query().findAll())
            if (candidate.name == name) p = candidate;
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(p->stock, stock) << name;
    }
    // The progress is removed once the sequence completes; left behind, it would make a later pull
    // look like a continuation.
    EXPECT_FALSE(prefs->contains(kPullProgressKey));
}

TEST_F(Engine, IdleCycleLogsNothingAndTheLogKeepsFifty) {
    service->start();
    settle();
    EXPECT_TRUE(service->logEntries().empty());
    // Nothing stored this value beforehand: it comes from the server's reply, so a cycle that
    // moves no rows still saves the timestamp.
    EXPECT_EQ(prefs->getString(kLastServerTimestampKey), QStringLiteral("2026-01-01T00:00:00.000Z"));
    // Entries m0 to m50 are 51, one over the limit, so the oldest, m0, is dropped and m1 becomes
    // the last.
    for (int i = 0; i < 51; ++i) service->appendSyncLog(QStringLiteral("m%1").arg(i), false);
    const auto log = logMessages();
    ASSERT_EQ(log.size(), 50u);
    EXPECT_EQ(log.front(), "m50");
    EXPECT_EQ(log.back(), "m1");
    service->clearLog();
    EXPECT_TRUE(service->logEntries().empty());
}

// An unreadable stored log does not refuse the entries after it, and an entry
// the preferences cannot keep reaches the log file instead of vanishing.
TEST_F(Engine, TheSyncLogStartsAgainWhenUnreadableAndItsOwnFailureReachesTheLogFile) {
    prefs->setString(kSyncLogKey, QStringLiteral("{roto"));
    service->appendSyncLog(QStringLiteral("después del daño"), false);
    EXPECT_EQ(logMessages(), std::vector<QString>{QStringLiteral("después del daño")});

    ASSERT_TRUE(system::openLogFile(file("logs")));
    const QtMessageHandler old = qInstallMessageHandler(system::writeToLogFile);
    // A folder where the preferences file is: root ignores permissions.
    ASSERT_TRUE(QFile::remove(prefs->path()));
    ASSERT_TRUE(QDir().mkpath(prefs->path()));
    service->appendSyncLog(QStringLiteral("Error de sincronización: sin red"), true);
    qInstallMessageHandler(old);
    system::closeLogFile();

    QFile log(file("logs/brenca-korvat.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The warning has to carry the text of the lost entry as well as the failure, since the log
    // file is the only place left where it can be read.
    EXPECT_TRUE(text.contains(QStringLiteral(" WARNING bk.sync: sync log not written: ")) &&
                text.contains(QStringLiteral("Error de sincronización: sin red")))
        << text.toStdString();
}

// What a pull wrote reaches the screens, naming its collections, without
// asking for another sync; a pull that brings nothing says nothing.
TEST_F(Engine, APullAnnouncesWhatItWroteAndAsksNoSync) {
    std::vector<state::DataChange> heard;
    // Both listeners connect before start(), so they also hear the signals of the first cycle.
    QObject::connect(notes.get(), &state::ChangeNotes::dataChanged,
                     [&](const state::DataChange& c) { heard.push_back(c); });
    QStringList asked;
    QObject::connect(notes.get(), &state::ChangeNotes::noted, [&](const QString& r) { asked << r; });
    const QString updated = QStringLiteral("2026-03-03T08:00:00.000");
    fake.queuePullRows("clients", QJsonArray{QJsonObject{
                                      {"local_id", "c1"}, {"document_number", "20111"}, {"name", "Cliente"},
                                      {"updated_at", updated}}});
    fake.queuePullRows("products", QJsonArray{QJsonObject{{"local_id", "p1"},
                                                          {"barcode", "779"},
                                                          {"name", "Yerba"},
                                                          {"sale_price", 1500.0},
                                                          {"stock_quantity", 4.0},
                                                          {"updated_at", updated},
                                                          {"is_deleted", 0}}});
    service->start();
    settle();
    ASSERT_FALSE(heard.empty());
    // The collections are merged because a pull may announce its writes in one signal or in
    // several.
    state::Collections pulled;
    for (const auto& c : heard) {
        pulled |= c.collections;
        EXPECT_EQ(c.reason, "sincronización");
    }
    // The mask limits the check to three collections. Sales is among them to show that a
    // collection without pulled rows is not named.
    EXPECT_EQ(pulled & (state::Collection::clients | state::Collection::products | state::Collection::sales),
              state::Collection::clients | state::Collection::products);
    EXPECT_EQ(asked, QStringList{"inicio"});  // the start's own request, none from the pull

    const size_t afterFirst = heard.size();
    // The queued rows were delivered by the first cycle, so this pull comes back empty and must
    // add no announcement.
    service->requestSync(QStringLiteral("timer"), true);
    settle();
    EXPECT_EQ(heard.size(), afterFirst);
}

// With nothing stored, the pull starts from the year 2000. A stored time goes back two minutes,
// from 12:00 to 11:58, so consecutive pulls overlap, and a text that is not a date is returned
// unchanged.
TEST_F(Engine, LastServerTimestampGoesBackTwoMinutes) {
    EXPECT_EQ(SyncService::lastServerTimestamp(*prefs), "2000-01-01T00:00:00.000");
    prefs->setString(kLastServerTimestampKey, "2026-03-03T12:00:00.000Z");
    EXPECT_EQ(SyncService::lastServerTimestamp(*prefs), "2026-03-03T11:58:00.000Z");
    prefs->setString(kLastServerTimestampKey, "ayer");
    EXPECT_EQ(SyncService::lastServerTimestamp(*prefs), "ayer");
}

// After the upgrade the first cycle sends the products sold by variants once
// more, for terminals that hold them without their variants.
TEST_F(Engine, TheFirstCycleSendsProductsSoldByVariantsOnce) {
    addProducts(1);
    data::Product bag;
    bag.barcode = "MOCH";
    bag.name = "Mochila escolar";
    bag.companyId = data::kCompanyId;
    bag.syncId = "p-moch";
    bag.hasVariants = true;
    data::ProductVariant red;
    red.name = "Rojo";
    red.sku = "MOCH-R";
    red.stock = 2;
    bag.variants = std::vector<data::ProductVariant>{red};
    bag.isSynced = true;
    db->write([&] {
        data::products(*db).put(bag);
        // Both products get a sync id and are marked as synced, so an ordinary cycle would push
        // neither. Only the resend can explain a row on the server.
        for (data::Product p : data::products(*db).query().findAll()) {
            p.syncId = p.syncId.value_or(newId());
            p.isSynced = true;
            data::products(*db).put(p);
        }
    });
    service->start();
    settle();
    // The single row is the bag; the plain product, equally marked as synced, is not sent again.
    ASSERT_EQ(fake.rows(kKey, "products").size(), 1u);
    // The variants travel as JSON text inside a JSON string, so their quotes appear in the body
    // with backslashes, which the raw literal matches as they stand.
    EXPECT_NE(fake.lastPushBody().find(R"(\"sku\":\"MOCH-R\")"), std::string::npos) << fake.lastPushBody();
    EXPECT_TRUE(data::products(*db).get(bag.id)->isSynced);
    EXPECT_TRUE(prefs->contains(kVariantsResentKey));

    // The pull count must rise to prove that the second cycle really ran; otherwise an unchanged
    // push count would prove nothing.
    const int pushes = fake.pushCount(), pulls = fake.pullCount();
    service->requestSync(QStringLiteral("timer"), true);
    settle();
    EXPECT_GT(fake.pullCount(), pulls);
    EXPECT_EQ(fake.pushCount(), pushes);  // nothing was waiting
}

// Suppliers pushed before their rows carried the number go once more with
// it; one holding only its sync id as the number (from an old pull) stays.
TEST_F(Engine, TheFirstCycleSendsSuppliersWithTheirNumbersOnce) {
    data::Supplier own, pulled;
    own.name = "Distribuidora Sur";
    own.documentNumber = "30-71234567-9";
    own.syncId = "s-sur";
    own.isSynced = true;
    // Here the document number equals the sync id, which marks it as a filler rather than a real
    // number, so this supplier is left out of the resend.
    pulled.name = "Lácteos del Oeste";
    pulled.syncId = "s-oeste";
    pulled.documentNumber = "s-oeste";
    pulled.isSynced = true;
    db->write([&] {
        data::suppliers(*db).put(own);
        data::suppliers(*db).put(pulled);
    });
    service->start();
    settle();
    ASSERT_EQ(fake.rows(kKey, "suppliers").size(), 1u);
    EXPECT_EQ(fake.rows(kKey, "suppliers")[0].row.value("document_number").toString(), "30-71234567-9");
    // The stored key is what keeps the resend from happening again in the next cycle.
    EXPECT_TRUE(prefs->contains(kSupplierNumbersResentKey));
    const int pushes = fake.pushCount();
    service->requestSync(QStringLiteral("timer"), true);
    settle();
    EXPECT_EQ(fake.pushCount(), pushes);  // once only
}

TEST_F(Engine, PendingCountSkipsDeletedRecords) {
    addProducts(2);
    // An edited copy is put back over the same record, so the database still holds two products,
    // one of them marked as deleted.
    data::Product gone = *data::products(*db).query().findFirst();
    gone.isDeleted = true;
    db->write([&] { data::products(*db).put(gone); });
    // Counting works on a service that was never started, as it reads only the local database.
    service->countPendingChanges();
    EXPECT_EQ(service->status().pendingCount, 1);
    // Collections with nothing pending are left out of the list, so products is its only entry.
    ASSERT_EQ(service->status().pendingByCollection.size(), 1u);
    EXPECT_EQ(service->status().pendingByCollection[0].first, "products");
}

}  // namespace
