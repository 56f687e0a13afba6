#pragma once

// Installations of the program for the counter-number tests, each with its
// own settings folder and database as a start of the program opens them,
// over the fake cloud service.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <set>

#include "app/admin_recovery.h"
#include "app/database_guard.h"
#include "cash/cash_register_service.h"
#include "cash/shift_totals.h"
#include "data/records.h"
#include "data/sale.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "sales/service/sales_service.h"
#include "support/await.h"
#include "support/fake_cloud_server.h"
#include "support/fake_computer.h"
#include "support/sales_service_for.h"
#include "support/temp_dir.h"
#include "sync/machine_id.h"
#include "sync/sync_pull.h"
#include "sync/sync_push.h"
#include "sync/terminal.h"
#include "sync/ui/terminal_notice.h"

// Named, not anonymous: this folder's files share unity batches.
namespace bk::counters_test {

using bk::test::await;

inline const QString kKey = QStringLiteral("LIC-SHOP");

using Computer = test::FakeComputer;

// One installation of the program: its settings file and its database
// folder, opened afresh by every start.
struct Installation {
    Installation(QString folder, QString uuid, QString settingsFile = {})
        : folder(folder), computer(std::move(uuid)),
          settingsFile(settingsFile.isEmpty() ? folder + "/settings/prefs.ini" : settingsFile) {
        QDir().mkpath(folder + "/db");
    }
    QString folder;
    Computer computer;
    QString settingsFile;
    std::unique_ptr<prefs::Preferences> prefs;
    std::unique_ptr<store::Database> db;
    sync::TerminalIdentity terminal;
    std::optional<QString> notice;
    state::ChangeNotes notes;
    std::shared_ptr<sales::SalesService> sales;
    // The shop has a cloud account; what the start question is answered
    // ("Sí, la reemplaza": true) and the terminal it asked about.
    bool cloudAccount = false;
    bool replaces = false;
    std::optional<sync::StoredTerminal> askedAbout;
    // What the syncs said over the window, in order.
    QStringList toldOverWindow;

    QString databaseFile() const { return folder + "/db/default" + store::Database::fileExtension(); }

    void start() {
        stop();
        prefs = std::make_unique<prefs::Preferences>(settingsFile);
        db = data::openDatabase(folder + "/db");
        askedAbout.reset();
        sync::TerminalStart started =
            sync::settleTerminal(*prefs, *db, computer, cloudAccount, [this](const sync::StoredTerminal& t) {
                askedAbout = t;
                return replaces;
            });
        terminal = started.identity;
        notice = started.notice;
        sales = test::salesService(*db, {.environment = {.notes = &notes}});
        sales->setTerminal([this] { return terminal; });
    }
    void stop() {
        sales.reset();
        db.reset();
        prefs.reset();
    }
    std::unique_ptr<cash::CashRegisterService> drawer() {
        auto service = std::make_unique<cash::CashRegisterService>(*db);
        service->setTerminalId(terminal.id);
        return service;
    }
    // The shift open on this terminal, as the drawer reads it.
    std::optional<data::CashRegister> openShift() {
        const auto service = drawer();
        service->checkCurrentStatus();
        return service->state().hasData() ? *service->state().data : std::nullopt;
    }
    void choose(int number) {
        sync::chooseCounterNumber(*db, *prefs, terminal.id, number, cloudAccount);
        terminal.counterNumber = number;
    }
    // The number the question before the first sale proposes, taken.
    int takeOffered() {
        const int offered = sync::freeCounterNumber(*db, terminal.id);
        choose(offered);
        return offered;
    }

    // A sale of $100 rung at the counter; its receipt number.
    data::Sale ring() {
        sales::SaleRequest request;
        request.paymentMethod = QStringLiteral("Efectivo");
        request.total = 100;
        data::Sale sale;
        sale.syncId = newId();
        sale.date = SystemClock::instance().now();
        sale.paymentMethod = request.paymentMethod;
        sale.total = 100;
        sale.invoiceLetter = QStringLiteral("X");
        sales->commitSale(sale, request);
        return sale;
    }
    QString rung() { return data::receiptNumberText(ring()); }

    // Everything out, then a pull from the start, as the engine does; then
    // what the cloud says of this terminal's number and identity.
    void sync(test::FakeCloudServer& cloud) {
        bool published = false;
        for (bool more = true; more;) {
            sync::SyncPushBuilder push(*db, cloud.baseUrl(), terminal.installation(), kKey);
            const std::optional<sync::CounterClaim> claim = sync::counterClaimToPublish(terminal);
            if (claim) push.counterClaim = sync::counterClaimRow(*claim);
            const sync::SyncPushResult pushed = await(push.pushChanges());
            more = pushed.morePending;
            published = published || (claim && pushed.resultOf("sales") == "ok");
        }
        std::optional<sync::PullProgress> progress;
        std::vector<sync::PulledReceipt> receipts;
        for (int pulls = 0; pulls < 50; ++pulls) {
            sync::SyncPullApplier pull(*db, cloud.baseUrl(), terminal.installation(), kKey);
            pull.terminalId = terminal.id;
            sync::SyncPullResult r = await(pull.pullChanges(sync::kPullFromTheStart, progress));
            receipts.insert(receipts.end(), r.pulledReceipts.begin(), r.pulledReceipts.end());
            if (r.complete) {
                if (!cloudAccount) return;
                const sync::CounterSettlement settled = sync::settleCounterAfterPull(*db, terminal, receipts, published);
                if (settled.notice) toldOverWindow << *settled.notice;
                return;
            }
            progress = r.progress;
        }
        FAIL() << "the pull sequence never ended";
    }

    // A backup, as the backup button writes it.
    QString backup(const QString& path) {
        db->backupTo(path);
        return path;
    }
    // The checked copy a restore puts beside the database.
    QString preparedCopyOf(const QString& backupFile) {
        const QString copy = folder + "/db/default.restore-1" + store::Database::fileExtension();
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(backupFile, copy));
        return copy;
    }
    // The terminal a prepared copy names, when it is not this one.
    std::optional<sync::BackupTerminal> otherTerminalIn(const QString& preparedCopy) const {
        return sync::backupOfAnotherTerminal(preparedCopy, terminal.id, db.get());
    }
    // The copy takes the database's place; the program starts again.
    void restoreAndStart(const QString& preparedCopy) {
        stop();
        QFile::remove(databaseFile());
        ASSERT_TRUE(QFile::rename(preparedCopy, databaseFile()));
        start();
    }
};

// No two sales of the store share a receipt number, confirmed or provisional.
inline void expectEveryNumberOnce(store::Database& db) {
    std::set<QString> seen;
    for (const data::Sale& s : data::sales(db).query().findAll()) {
        if (!s.counterSequence) continue;
        EXPECT_TRUE(seen.insert(data::receiptNumberText(s)).second) << data::receiptNumberText(s).toStdString();
    }
}

class CounterNumbers : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // What the program's own preferences would take (the sync cursor).
        prefs::Preferences::setInstancePath(file("program.ini"));
    }
    test::FakeCloudServer cloud;
};

}  // namespace bk::counters_test
