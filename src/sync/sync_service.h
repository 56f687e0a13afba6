#pragma once

// The sync engine: one cycle at a time (push, then pull), started by the
// debounced change notes, a 30 s tick, retries with growing waits and the
// "Sincronizar ahora" button. It publishes its status and keeps a short
// activity log in the preferences. Without a network every change stays
// unsynced in the store and goes with a later cycle.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <qcoro/qcorotask.h>

#include "app/database_guard.h"
#include "platform/core/instant.h"
#include "platform/net/http_client.h"
#include "platform/prefs/preferences.h"
#include "platform/state/change_notes.h"
#include "platform/state/scheduler.h"
#include "platform/store/database.h"
#include "data/cloud_account.h"
#include "sync/machine_id.h"
#include "sync/sync_pull.h"
#include "sync/terminal.h"

namespace bk::sync {

inline const QString kLastServerTimestampKey = QStringLiteral("sync_last_server_timestamp");
// A pull sequence that stopped before its end, kept across restarts.
inline const QString kPullProgressKey = QString::fromLatin1(app::kSyncPullProgressKey);
inline const QString kSyncLogKey = QStringLiteral("sync_log_entries");
// Set once the products sold by variants have been sent again for terminals
// that held them from before variants travelled.
inline const QString kVariantsResentKey = QStringLiteral("sync_variants_resent");
// Set once this terminal's suppliers went again with their numbers.
inline const QString kSupplierNumbersResentKey = QStringLiteral("sync_supplier_numbers_resent");
inline constexpr int kSyncLogLimit = 50;
inline constexpr int kSyncTickMs = 30'000;

enum class SyncPhase { idle, syncing, offline };
// "SyncPhase.idle" and so on.
QString syncPhaseText(SyncPhase phase);

struct SyncStatus {
    SyncPhase phase = SyncPhase::idle;
    int pendingCount = 0;
    // Collections with records to send, in push order; none with 0.
    std::vector<std::pair<QString, int>> pendingByCollection;
    std::optional<Instant> lastSyncAt;
    std::optional<Instant> nextRetryAt;
    std::optional<QString> lastError;
    std::optional<QString> currentReason;
    // False while the shop has no cloud server set up: no cycle runs.
    bool serverConfigured = true;
    // The counter number another terminal's pulled sales print too (their
    // receipt numbers would repeat); none once this terminal chose another.
    std::optional<int> sharedCounterNumber;
};

struct SyncLogEntry {
    QString at;  // local ISO date-time
    QString message;
    bool error = false;
};

// What the engine works with; tests give their own.
struct SyncServiceDeps {
    std::function<store::Database&()> database;
    prefs::Preferences* preferences = nullptr;
    const Clock* clock = &SystemClock::instance();
    state::Scheduler* scheduler = &state::QtScheduler::instance();
    state::ChangeNotes* notes = &state::ChangeNotes::instance();
    std::function<data::CloudAccount()> account;
    std::function<QString(const QString& serverUrl)> baseUrl;
    std::function<QString()> machineId;
    // This terminal's counter number; the preferences' when not given (the
    // settled terminal's for the program's own preferences).
    std::function<int()> counterNumber;
    // The terminal the records name (its identity, counter number and
    // preferences); the settled one for the program's own preferences, else
    // `machineId` without a cloud account.
    std::function<TerminalIdentity()> terminal;
    net::HttpClient* client = nullptr;
};

class SyncService : public QObject {
    Q_OBJECT
public:
    explicit SyncService(SyncServiceDeps deps, QObject* parent = nullptr);
    ~SyncService() override;

    // The process-wide engine, once installed; null before.
    static SyncService* instance();
    static void setInstance(SyncService* service);
    // A restore or a factory reset stops the process-wide engine, waits for
    // its cycle and makes it forget what it pulled (app::SyncEngineHold).
    static void holdForDatabaseReplacement();

    // startSyncService / stopSyncService.
    void start();
    void stop();
    bool isStarted() const { return started_; }
    bool isCycleRunning() const { return cycleRunning_; }

    // Through the change notes: debounced 500 ms, or at once.
    void requestSync(const QString& reason, bool immediate = false);
    // A cycle with the reason "manual" at once, started or not.
    QCoro::Task<void> syncNow();
    // One cycle; raises nothing.
    QCoro::Task<void> runSyncCycle(QString reason);
    void countPendingChanges();

    // Stops the engine and completes once no cycle runs (a running one ends
    // on its own first); gives whether it was started.
    QCoro::Task<bool> stopAndWait();
    // Forgets the cursor and the kept pull sequence: the next pull starts
    // from the beginning. For a database that was replaced or erased.
    void forgetPulledState();

    const SyncStatus& status() const { return status_; }
    // The terminal this installation's records name.
    QString terminalId() const { return deps_.terminal().id; }

    // This terminal's counter number, whether the shop chose it (turning sync
    // on asks for it), and the one to propose: its own while no other
    // terminal's known sale uses it, else the lowest no such sale uses.
    int counterNumber() const { return deps_.counterNumber(); }
    bool counterNumberChosen() const;
    int proposedCounterNumber();
    // Refused (AppError) when another terminal's sales use it.
    void chooseCounterNumber(int number);

    void appendSyncLog(const QString& message, bool error);
    // Says once, in the log and on the status, when another terminal's
    // pulled sales print this terminal's counter number: their receipt
    // numbers would repeat.
    void warnOfSharedCounterNumber(const std::map<QString, int64_t>& counterNumbers);
    std::vector<SyncLogEntry> logEntries() const;
    void clearLog();

    // The pull's last_sync: the stored server time minus 120 s.
    static QString lastServerTimestamp(const prefs::Preferences& preferences);

signals:
    // The cloud confirmed or refused this terminal's counter number, or
    // another computer was found ringing under its identity.
    void counterNumberSettled();
    void statusChanged();
    void logChanged();
    // From the event loop, after a cycle has ended.
    void cycleFinished();

private:
    void update(const std::function<void(SyncStatus&)>& change);
    // What a complete pull says of this terminal's counter number and identity.
    void settleCounterNumber(store::Database& db, TerminalIdentity terminal, const SyncPullResult& pulled,
                             bool claimPublished);
    void scheduleSyncRetry(const QString& reason);
    // One log line when the cloud answers again after failures.
    void noteBackOnline();
    void cancelTimer(int& handle);
    // Keeps the unfinished sequence in memory and in the preferences.
    void keepPullProgress(std::optional<PullProgress> progress);
    void armTick();
    bool serverConfigured() const;
    void endCycle();

    SyncServiceDeps deps_;
    SyncStatus status_;
    bool started_ = false;
    bool cycleRunning_ = false;
    bool rerunRequested_ = false;
    int failureCount_ = 0;
    // Since when the cloud has not answered; none while it does.
    std::optional<Instant> offlineSince_;
    int tickTimer_ = 0;
    int retryTimer_ = 0;
    // A pull sequence that stopped before its end; the next cycle goes on with it.
    std::optional<PullProgress> pullProgress_;
    // The waiting counter-number claim (its time) a complete pull has read
    // the whole cloud for: once per claim and run, not at every cycle.
    std::optional<int64_t> claimReadWhole_;
    QMetaObject::Connection syncDue_;
};

}  // namespace bk::sync
