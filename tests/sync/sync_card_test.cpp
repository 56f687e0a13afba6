// The sync status card: state line, chips, offline lines, log and buttons.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "app/sync_status.h"
#include "data/product.h"
#include "data/records.h"
#include "data/sale.h"
#include "platform/core/ids.h"
#include "support/fake_cloud_server.h"
#include "support/own_preferences.h"
#include "support/temp_dir.h"
#include "sync/terminal.h"
#include "sync/ui/sync_card.h"

using namespace bk;
using namespace bk::sync;
using bk::test::FakeCloudServer;

namespace {

// Drives a real sync service and its status card against the fake cloud service, with a fake clock
// and scheduler, and reads the outcome from the card's labels by object name. The service gets its
// surroundings as callbacks and pointers into the fixture, so a test can change the cloud's
// address between two cycles by assigning baseUrl. The card is built on first use, which lets a
// test prepare data or preferences before it exists. A test starts a cycle with syncNow, a button
// or a scheduler advance, calls settle to run the event loop until the cycle is over, and then
// reads text, chips or the log.
class Card : public test::TempDirTest {
protected:
    // The service keeps pointers to the preferences, the scheduler and the notes, so these are
    // built before it and must outlive it.
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
        prefs = std::make_unique<prefs::Preferences>(file("prefs.ini"));
        notes = std::make_unique<state::ChangeNotes>(scheduler);
        SyncServiceDeps deps;
        deps.database = [this]() -> store::Database& { return *db; };
        deps.preferences = prefs.get();
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        deps.notes = notes.get();
        deps.account = [] { return data::CloudAccount{QStringLiteral("LIC-CARD"), QString()}; };
        // The address is read from the member at each call rather than copied, which is how a test
        // takes the cloud away or brings it back while the service lives.
        deps.baseUrl = [this](const QString&) { return baseUrl; };
        deps.machineId = [] { return QStringLiteral("WIN-CARD"); };
        service = std::make_unique<SyncService>(deps);
        baseUrl = fake.baseUrl();
    }

    // Builds the card on the first call and hands out the same one afterwards. After card_.reset()
    // the next call builds a fresh card that knows just what the service and the preferences hold.
    ui::SyncStatusCard* card() {
        if (!card_) card_ = std::make_unique<ui::SyncStatusCard>(*service, *prefs, clock, nullptr);
        return card_.get();
    }
    QString text(const char* name) {
        auto* label = card()->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Keeps the order in which findChildren returns the labels, as the test on push order compares
    // the list position by position.
    QStringList chips() {
        QStringList out;
        for (QLabel* l : card()->findChildren<QLabel*>(QStringLiteral("bkSyncChip"))) out << l->text();
        return out;
    }
    // Call it after whatever starts or changes something and before reading the card. The loop
    // body runs once before the first check, so work still queued can begin, and the wait gives up
    // after 30 seconds instead of hanging the run.
    void settle() {
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } while (service->isCycleRunning() && t.elapsed() < 30'000);
        QCoreApplication::processEvents();
        // Widgets dropped with deleteLater stay children of the card until their deferred deletion
        // is delivered, which processEvents does not do at this level. Without this line findChild
        // could still return a replaced label.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // What the services read of the installation stays in the test's folder.
    test::OwnPreferences programPreferences{file("program.ini")};
    test::OwnTerminal terminal;
    FakeCloudServer fake;
    QString baseUrl;
    // Members are destroyed from the bottom up: the card goes before the service it shows, and the
    // service before the notes, preferences and database it uses. Keep anything that depends on
    // another member below it.
    std::unique_ptr<store::Database> db;
    std::unique_ptr<prefs::Preferences> prefs;
    FakeClock clock{Instant::fromLocal(2026, 3, 3, 9, 5)};
    state::FakeScheduler scheduler;
    std::unique_ptr<state::ChangeNotes> notes;
    std::unique_ptr<SyncService> service;
    std::unique_ptr<ui::SyncStatusCard> card_;
};

TEST(SyncCardTexts, TimeAndLogReading) {
    EXPECT_EQ(ui::formatSyncTime(Instant::fromLocal(2026, 3, 3, 9, 5)), "03/03 09:05");
    QTemporaryDir dir;
    prefs::Preferences p(dir.filePath("p.ini"));
    EXPECT_TRUE(ui::readSyncLog(p).isEmpty());
    // Text that does not parse as JSON reads as an empty log instead of failing.
    p.setString(kSyncLogKey, "{no es json");
    EXPECT_TRUE(ui::readSyncLog(p).isEmpty());
    // Of the three elements the bare 3 is dropped because it is no object, while the one with just
    // a message is kept, so two entries remain.
    p.setString(kSyncLogKey, R"([{"t":"x","m":"a","e":"true"}, 3, {"m":"b"}])");
    EXPECT_EQ(ui::readSyncLog(p).size(), 2);
}

TEST_F(Card, FreshInstall) {
    EXPECT_EQ(text("bkSyncState"), "Al día");
    EXPECT_EQ(text("bkSyncTerminal"), "WIN-CARD");
    // Syncing with the shop, it is asked for its counter number, 1 proposed
    // while no sale of another terminal uses it.
    auto* counter = card()->findChild<QSpinBox*>("bkSyncCounterNumber");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->text(), "Caja 1");
    EXPECT_NE(text("bkSyncCounterAsk"), "<none>");
    // Chosen from the keyboard, it is this terminal's from then on, and no
    // longer asked.
    counter->setFocus();
    // One step up from the proposed 1 gives 2. The number is stored by the save button below, not
    // by the key.
    QTest::keyClick(counter, Qt::Key_Up);
    EXPECT_EQ(counter->text(), "Caja 2");
    card()->findChild<QPushButton*>("bkSyncCounterSave")->click();
    settle();
    EXPECT_EQ(counterNumber(*prefs), 2);
    // A second Preferences opened on the same file shows that the choice was written to disk and
    // not just held in memory.
    EXPECT_EQ(counterNumber(prefs::Preferences(file("prefs.ini"))), 2);
    EXPECT_EQ(text("bkSyncCounterAsk"), "<none>");
    EXPECT_EQ(text("bkSyncPending"), "0");
    EXPECT_TRUE(chips().isEmpty());
    EXPECT_EQ(text("bkSyncLast"), "nunca");
    EXPECT_EQ(text("bkSyncLogEmpty"), "Todavía no hay eventos registrados.");
    EXPECT_EQ(ui::syncStateColor(service->status()), QColor(0x43, 0xA0, 0x47));
}

TEST_F(Card, PendingChangesShowAmberWithChipsInPushOrder) {
    data::Product p;
    p.barcode = "1";
    p.name = "P";
    p.companyId = data::kCompanyId;
    data::Sale s;
    s.date = clock.now();
    s.paymentMethod = "Efectivo";
    // The sale is stored before the product, yet the chips below are expected with products first:
    // their order follows the push, not the order of writing.
    db->write([&] {
        data::sales(*db).put(s);
        data::products(*db).put(p);
    });
    service->countPendingChanges();
    settle();
    EXPECT_EQ(text("bkSyncState"), "Con cambios pendientes");
    EXPECT_EQ(ui::syncStateColor(service->status()), QColor(0xFF, 0xB3, 0x00));
    EXPECT_EQ(text("bkSyncPending"), "2");
    EXPECT_EQ(chips(), (QStringList{"products: 1", "sales: 1"}));
    EXPECT_EQ(app::SyncStatusSource::instance().current().pendingCount, 0);  // not installed here
}

TEST_F(Card, OfflineShowsRetryAndErrorAndARedLogRow) {
    // Nothing is expected to listen at this local address, so the request fails as it would
    // without a network.
    baseUrl = QStringLiteral("http://127.0.0.1:1/api");
    card();
    auto task = service->syncNow();
    settle();
    EXPECT_EQ(text("bkSyncState"), "Sin conexión");
    EXPECT_EQ(ui::syncStateColor(service->status()), QColor(0xFB, 0x8C, 0x00));
    EXPECT_EQ(text("bkSyncNext"), "03/03 09:05");  // the fake clock stands still: now + 5 s
    EXPECT_EQ(text("bkSyncError"), "sin red");
    EXPECT_TRUE(card()->findChild<QLabel*>("bkSyncLogError"));
}

// What waits to be sent is counted whenever the card shows it: a card shown
// after a sale, and a sale rung while the cloud is out of reach.
TEST_F(Card, PendingChangesCountDuringAnOutage) {
    // Puts a sale straight into the database, without telling the service. Two calls leave two
    // separate records to send.
    const auto sell = [&] {
        data::Sale s;
        s.date = clock.now();
        s.paymentMethod = "Efectivo";
        db->write([&] { data::sales(*db).put(s); });
    };
    sell();
    // Showing the card must be enough to count what waits; unlike the test on chips, this one does
    // not call countPendingChanges.
    card()->show();
    settle();
    EXPECT_EQ(text("bkSyncPending"), "1");
    baseUrl = QStringLiteral("http://127.0.0.1:1/api");
    // Rung after the address went dead: the cycle fails, yet the count must rise from 1 to 2.
    sell();
    auto task = service->syncNow();
    settle();
    EXPECT_EQ(text("bkSyncState"), "Sin conexión");
    EXPECT_EQ(text("bkSyncPending"), "2");
    EXPECT_EQ(chips(), (QStringList{"sales: 2"}));
}

TEST_F(Card, NoServerConfiguredIsQuietAndNeverCycles) {
    // The service takes this address to mean that no server is configured, so it must neither sync
    // nor report a failure: no error line, no log row and no stored log.
    baseUrl = QStringLiteral("https://example.com/brenca/api");
    service->start();
    settle();
    scheduler.advance(5 * 60'000);  // ticks and what a failure would retry
    settle();
    auto task = service->syncNow();
    settle();
    EXPECT_EQ(text("bkSyncState"), "No hay un servidor de la nube configurado.");
    const QColor colour = ui::syncStateColor(service->status());
    // This orange is the one the offline test expects. A shop that never set up a server must not
    // look as if its connection had dropped.
    EXPECT_NE(colour, QColor(0xFB, 0x8C, 0x00));
    EXPECT_NE(colour, QColor(0xE5, 0x39, 0x35));
    EXPECT_FALSE(card()->findChild<QLabel*>("bkSyncError"));
    EXPECT_EQ(text("bkSyncLogEmpty"), "Todavía no hay eventos registrados.");
    EXPECT_FALSE(prefs->contains(kSyncLogKey));
    // Built by hand to check that the text made from an app::SyncStatus says the same as the card.
    app::SyncStatus forHelpDesk;
    forHelpDesk.serverConfigured = false;
    EXPECT_EQ(app::syncStatusText(forHelpDesk), "No hay un servidor de la nube configurado.");

    // Once a server is set up, the next tick syncs.
    baseUrl = fake.baseUrl();
    scheduler.advance(30'000);
    settle();
    // The tick may start its cycle after settle has returned, so both are awaited: a pull has
    // reached the service and the cycle that made it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.pullCount() > 0 && !service->isCycleRunning(); }));
    EXPECT_EQ(text("bkSyncState"), "Al día");
}

// Two terminals that print the same counter number would repeat receipt
// numbers: the log says so when the other one's sales arrive.
TEST_F(Card, AnotherTerminalWithTheSameCounterNumberIsSaidInTheLog) {
    // One sale of 100 with the terminal that made it and the counter number it printed, the two
    // fields the clash is found by.
    const auto saleRow = [](const char* id, const char* terminal, int counter) {
        return QJsonObject{{"local_id", id},         {"total_amount", 100.0},      {"payment_method", "Efectivo"},
                           {"sale_date", "2026-03-03T09:00:00.000"}, {"terminal_id", terminal},
                           {"counter_number", counter}, {"counter_sequence", 1},
                           {"updated_at", "2026-03-03T09:00:00.000"}};
    };
    // Neither row clashes: the other computer prints counter 2, and the row with counter 1 carries
    // this terminal's own id.
    fake.queuePullRows("sales", QJsonArray{saleRow("v1", "WIN-OTRA", 2), saleRow("v2", "WIN-CARD", 1)});
    auto quiet = service->syncNow();
    settle();
    for (const SyncLogEntry& e : service->logEntries()) EXPECT_FALSE(e.message.contains("también usa")) << e.message.toStdString();

    // Now the other computer prints counter 1, the number this terminal has.
    fake.queuePullRows("sales", QJsonArray{saleRow("v3", "WIN-OTRA", 1)});
    auto warned = service->syncNow();
    settle();
    QStringList warnings;
    for (const SyncLogEntry& e : service->logEntries())
        if (e.message.contains("también usa") && e.error) warnings << e.message;
    EXPECT_EQ(warnings, QStringList{"Otra computadora del comercio también usa el número de Caja 1: elegí otro "
                                    "número de caja en esta terminal para que los comprobantes no se repitan."});
    // The card says it too, naming the counter; later cycles say it no more.
    EXPECT_EQ(text("bkSyncCounterClash"), "La Caja 1 también la usa otra computadora del comercio: elegí otro número "
                                          "de caja para que los comprobantes no se repitan.");
    fake.queuePullRows("sales", QJsonArray{saleRow("v4", "WIN-OTRA", 1)});
    auto again = service->syncNow();
    settle();
    // The count runs over the whole log, so 1 means the earlier warning is still there and the
    // third sale added none.
    int said = 0;
    for (const SyncLogEntry& e : service->logEntries()) said += e.message.contains("también usa") ? 1 : 0;
    EXPECT_EQ(said, 1);

    // The card refuses the number the other terminal uses, and takes a free one.
    auto* counter = card()->findChild<QSpinBox*>("bkSyncCounterNumber");
    // Counter 2 is taken because sale v1 from the other computer printed it, in the first pull of
    // this test.
    counter->setValue(2);
    card()->findChild<QPushButton*>("bkSyncCounterSave")->click();
    settle();
    EXPECT_EQ(text("bkSyncCounterRefused"), "La Caja 2 ya la usa otra computadora del comercio");
    EXPECT_EQ(counterNumber(*prefs), 1);
    // Looked up again because the card may have replaced its widgets while settling, which would
    // leave the earlier pointer dangling.
    counter = card()->findChild<QSpinBox*>("bkSyncCounterNumber");
    counter->setValue(3);
    card()->findChild<QPushButton*>("bkSyncCounterSave")->click();
    settle();
    EXPECT_EQ(counterNumber(*prefs), 3);
    EXPECT_EQ(text("bkSyncCounterClash"), "<none>");
    EXPECT_EQ(text("bkSyncCounterRefused"), "<none>");
}

// A terminal upgraded with sync already on, whose Caja 1 another computer's
// sales print, is asked once for its number, a free one proposed.
TEST_F(Card, AnUpgradedTerminalIsAskedOnceForAFreeNumber) {
    // Stored before the card exists, as on a terminal that already had a number. It is still
    // asked, because the pulled sale shows counter 1 in use elsewhere.
    prefs->setInt(QString::fromLatin1(kCounterNumberKey), 1);
    fake.queuePullRows("sales", QJsonArray{QJsonObject{{"local_id", "o1"},
                                                       {"total_amount", 100.0},
                                                       {"payment_method", "Efectivo"},
                                                       {"sale_date", "2026-03-03T09:00:00.000"},
                                                       {"terminal_id", "WIN-OTRA"},
                                                       {"counter_number", 1},
                                                       {"counter_sequence", 1},
                                                       {"updated_at", "2026-03-03T09:00:00.000"}}});
    auto pulled = service->syncNow();
    settle();
    EXPECT_NE(text("bkSyncCounterAsk"), "<none>");
    EXPECT_EQ(card()->findChild<QSpinBox*>("bkSyncCounterNumber")->text(), "Caja 2");
    card()->findChild<QPushButton*>("bkSyncCounterSave")->click();
    settle();
    EXPECT_EQ(counterNumber(*prefs), 2);
    // A new card has to decide from what is stored, so this shows that the question stays answered
    // and was not merely hidden in the old card.
    card_.reset();
    EXPECT_EQ(text("bkSyncCounterAsk"), "<none>");
    EXPECT_EQ(card()->findChild<QSpinBox*>("bkSyncCounterNumber")->text(), "Caja 2");
}

TEST_F(Card, ButtonsSyncAndClear) {
    data::Product p;
    p.barcode = "1";
    p.name = "P";
    p.companyId = data::kCompanyId;
    db->write([&] { data::products(*db).put(p); });
    auto* now = card()->findChild<QPushButton*>("bkSyncNow");
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->isEnabled());
    // With the replies held back the cycle stays in flight, long enough to see the busy state and
    // the disabled button.
    fake.holdReplies();
    now->click();
    // settle would not do here: it waits for the cycle to end, which cannot happen while the
    // replies are held. This loop stops as soon as a request is waiting.
    QElapsedTimer t;
    t.start();
    while (fake.heldCount() == 0 && t.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(text("bkSyncState"), "Sincronizando…");
    EXPECT_FALSE(card()->findChild<QPushButton*>("bkSyncNow")->isEnabled());
    fake.release();
    settle();
    EXPECT_EQ(text("bkSyncState"), "Al día");
    EXPECT_TRUE(card()->findChild<QPushButton*>("bkSyncNow")->isEnabled());
    EXPECT_TRUE(card()->findChild<QLabel*>("bkSyncLogOk"));
    // The message is looked for among all widgets of the application, as it need not be a child of
    // the card.
    bool snack = false;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == "Sincronización finalizada.") snack = true;
    EXPECT_TRUE(snack);
    card()->findChild<QPushButton*>("bkSyncClearLog")->click();
    settle();
    EXPECT_EQ(text("bkSyncLogEmpty"), "Todavía no hay eventos registrados.");
    // Clearing removes the key itself instead of storing an empty list.
    EXPECT_FALSE(prefs->contains(kSyncLogKey));
}

}  // namespace
