/*
 * Photographs the synchronisation card and the two questions about a shop's counters. The card
 * runs on a real SyncService with a temporary database, a clock and scheduler set by hand and a
 * fake cloud server, so no outside service is needed. Each state is reached by writing records,
 * moving the clock and running cycles in a fixed order. The event loop has to be turned by hand
 * meanwhile, because both the cycles and the questions depend on it.
 */
#include "gallery.h"

#include <QMessageBox>
#include <QScrollArea>

#include "data/product.h"
#include "data/records.h"
#include "data/sale.h"
#include "platform/prefs/preferences.h"
#include "platform/state/change_notes.h"
#include "platform/state/scheduler.h"
#include "support/fake_cloud_server.h"
#include "sync/terminal.h"
#include "sync/ui/counter_question.h"
#include "sync/ui/sync_card.h"
#include "sync/ui/terminal_notice.h"

namespace gallery {

namespace {

// The card over its own store, preferences and fake cloud service.
struct SyncCardShot {
    // The order of the members matters. They are built from top to bottom, and later ones use
    // earlier ones: the database and preferences live in dir, notes uses the scheduler, baseUrl
    // comes from fake. They are destroyed in reverse, so the frame with its card goes before the
    // service the card refers to, and the database before its folder.
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db = data::openDatabase(dir.path());
    prefs::Preferences preferences{dir.filePath(QStringLiteral("prefs.ini"))};
    FakeClock clock{Instant::fromLocal(2026, 3, 3, 9, 5)};
    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
    bk::test::FakeCloudServer fake;
    QString baseUrl = fake.baseUrl();
    std::unique_ptr<sync::SyncService> service;
    QScrollArea frame;

    SyncCardShot(QSize size) {
        sync::SyncServiceDeps deps;
        deps.database = [this]() -> store::Database& { return *db; };
        deps.preferences = &preferences;
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        deps.notes = &notes;
        deps.account = [] { return data::CloudAccount{QStringLiteral("LIC-GALERIA"), QString()}; };
        // Reads the member on each call, so assigning baseUrl later redirects the running service.
        // Like the database callback it holds this, so the struct must stay where it was built.
        deps.baseUrl = [this](const QString&) { return baseUrl; };
        deps.machineId = [] { return QStringLiteral("WIN-GALERIA"); };
        service = std::make_unique<sync::SyncService>(deps);
        frame.setWidgetResizable(true);
        // The scroll area takes ownership of the card, so nothing else deletes it.
        frame.setWidget(new sync::ui::SyncStatusCard(*service, preferences, clock, nullptr));
        frame.resize(size);
        frame.show();
    }

    // Starts a cycle and turns the event loop until the service says it is done, or for 20 seconds
    // at most. Events are processed once before the first check, and the task lives until the loop
    // ends.
    void runCycle() {
        auto task = service->syncNow();
        QElapsedTimer t;
        t.start();
        do {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        } while (service->isCycleRunning() && t.elapsed() < 20'000);
    }
};

// The start's question over a database another computer named, and the
// counter number asked before the first sale of a shop with a cloud account.
void counterShots(Gallery& g) {
    // Armed before the question is asked, because the question holds up this function until it is
    // answered. The timer fires inside the question's own event loop, saves the box and rejects
    // it, which lets the call return.
    QTimer::singleShot(300, [&g] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == "bkStartTerminalQuestion") {
                g.save(box, QStringLiteral("sync_start_question"));
                box->reject();
            }
    });
    sync::ui::askReplacesAtStart(sync::StoredTerminal{QStringLiteral("T-GALERIA"), 2, {}});

    QTemporaryDir dir;
    std::unique_ptr<store::Database> db = data::openDatabase(dir.path());
    prefs::Preferences preferences{dir.filePath(QStringLiteral("prefs.ini"))};
    sync::TerminalIdentity terminal;
    terminal.id = QStringLiteral("T-GALERIA-2");
    terminal.preferences = &preferences;
    terminal.cloud = true;
    // This question does not block. Its result is kept in a local declared after the database,
    // preferences and terminal, so it is destroyed before them.
    auto asked = sync::ui::askCounterNumberBeforeSale(nullptr, *db, preferences, terminal);
    QDialog* dialog = nullptr;
    // Up to 200 rounds of 10 ms, about two seconds, stopping once the dialog is visible.
    for (int i = 0; i < 200 && !dialog; ++i) {
        g.wait(10);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == "bkCounterQuestion") dialog = qobject_cast<QDialog*>(w);
    }
    if (!dialog) {
        QTextStream(stderr) << "the counter question did not open\n";
        ++g.failures;
        return;
    }
    g.save(dialog, QStringLiteral("sync_counter_question"));
    dialog->reject();
    g.wait(50);
}

}  // namespace

// Shows the card in three states: untouched, with unsent changes, and offline after an earlier
// success. The offline one is taken at two sizes. Each state gets a fresh SyncCardShot, so nothing
// carries over.
void syncShots(Gallery& g) {
    {
        SyncCardShot shot(QSize(760, 560));
        g.save(&shot.frame, QStringLiteral("sync_card_idle"));
    }
    {
        SyncCardShot shot(QSize(760, 560));
        shot.db->write([&] {
            for (int i = 0; i < 3; ++i) {
                data::Product p;
                p.barcode = QStringLiteral("77900%1").arg(i);
                p.name = QStringLiteral("Yerba Mate Playadito 1 kg");
                p.companyId = data::kCompanyId;
                data::products(*shot.db).put(p);
            }
            data::Sale s;
            s.date = shot.clock.now();
            s.paymentMethod = QStringLiteral("Efectivo");
            data::sales(*shot.db).put(s);
        });
        // No cycle runs here, so the count is asked for directly after storing three products and
        // a sale.
        shot.service->countPendingChanges();
        g.save(&shot.frame, QStringLiteral("sync_card_pending"));
    }
    for (QSize size : {QSize(760, 720), QSize(1366, 768)}) {
        SyncCardShot shot(size);
        shot.db->write([&] {
            data::Product p;
            p.barcode = QStringLiteral("779001");
            p.name = QStringLiteral("Fideos");
            p.companyId = data::kCompanyId;
            data::products(*shot.db).put(p);
        });
        shot.runCycle();
        shot.clock.set(Instant::fromLocal(2026, 3, 3, 9, 20));
        // The first cycle ran against the fake server at 9:05. From here the service is sent to an
        // address the fake server is not at, and a second product is written, so the cycles at
        // 9:20 and 9:21 have something to send and cannot reach it. The clock moves first so that
        // these attempts carry later times than the success.
        shot.baseUrl = QStringLiteral("http://127.0.0.1:1/api");
        shot.db->write([&] {
            data::Product p;
            p.barcode = QStringLiteral("779002");
            p.name = QStringLiteral("Aceite de girasol Natura 1,5 l con un nombre bastante largo");
            p.companyId = data::kCompanyId;
            data::products(*shot.db).put(p);
        });
        shot.runCycle();
        shot.clock.set(Instant::fromLocal(2026, 3, 3, 9, 21));
        shot.runCycle();
        g.save(&shot.frame, size.width() > 1000 ? QStringLiteral("sync_card_offline_wide")
                                                 : QStringLiteral("sync_card_offline"));
    }
    counterShots(g);
}

}  // namespace gallery
