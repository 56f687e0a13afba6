/*
 * Keeps this terminal's records level with the cloud by running cycles that first push local
 * changes and then pull remote ones, one cycle at a time. Timer ticks and local requests go
 * through ChangeNotes and come back as syncDue, which starts a cycle; failed cycles arm a retry
 * timer, and syncNow starts one directly. Cycles share the status, the failure count, the rerun
 * flag and the pull progress, the last of which is also kept in preferences so that a cut pull
 * resumes after a restart. The server timestamp moves on only when a whole page sequence has been
 * read. A cycle that has set its running flag must end in endCycle, or later cycles are turned
 * away and stopAndWait never returns.
 */
#include "sync/sync_service.h"

#include "sync/terminal.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <array>
#include <qcoro/qcorosignal.h>

#include "data/client.h"
#include "data/delivery_route.h"
#include "data/logistics_payment.h"
#include "data/logistics_provider.h"
#include "data/payment_records.h"
#include "data/product.h"
#include "data/promotion.h"
#include "data/quote.h"
#include "data/sale.h"
#include "data/stock_movement.h"
#include "data/supplier.h"
#include "platform/state/worker.h"
#include "data/taxonomy_item.h"
#include "data/voucher.h"
#include "platform/core/errors.h"
#include "platform/system/log_categories.h"
#include "sync/sync_errors.h"
#include "sync/sync_push.h"
#include "sync/sync_rows.h"
#include "sync/wire_json.h"

namespace bk::sync {

namespace {


// Not owned: setInstance only stores the pointer, and the destructor of that same service clears
// it.
SyncService* g_instance = nullptr;

// Indexed by the number of earlier failures, held to 0..3 in scheduleSyncRetry; a change in the
// length needs that bound changed too.
constexpr std::array<int, 4> kRetryDelaysSeconds{5, 10, 30, 60};

// Suppliers with a number of their own go once more, now that their rows
// carry it: the counters that stored their sync id as the CUIT mend it.
int markSuppliersForResend(store::Database& db) {
    int marked = 0;
    db.write(store::WriteNote{QString(), store::WriteNote::Origin::bookkeeping}, [&] {
        const auto collection = data::suppliers(db);
        std::vector<data::Supplier> resend;
        // Taken by non-const reference so that a match can be changed and moved out. Suppliers
        // still unsynced are passed over, since they wait to be sent anyway, and so are those
        // whose number is blank or equal to their sync id.
        for (data::Supplier& s : collection.query().findAll())
            if (s.isSynced && s.syncId && !s.syncId->isEmpty() && !s.documentNumber.trimmed().isEmpty() &&
                s.documentNumber != *s.syncId) {
                s.isSynced = false;
                resend.push_back(std::move(s));
            }
        collection.putAll(resend);
        marked = int(resend.size());
    });
    return marked;
}

}  // namespace

// Idle has no return of its own in the switch, so a value outside the enum also reads as idle.
QString syncPhaseText(SyncPhase phase) {
    switch (phase) {
        case SyncPhase::syncing: return QStringLiteral("SyncPhase.syncing");
        case SyncPhase::offline: return QStringLiteral("SyncPhase.offline");
        case SyncPhase::idle: break;
    }
    return QStringLiteral("SyncPhase.idle");
}

// Fills in only the dependencies that have a sensible default. The database, notes, scheduler and
// clock get none and are used later without a check, so the caller must supply them.
SyncService::SyncService(SyncServiceDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
    if (!deps_.baseUrl) deps_.baseUrl = [](const QString& url) { return data::syncBaseUrl(url); };
    if (!deps_.account) deps_.account = [] { return data::readCloudAccount(); };
    if (!deps_.machineId) deps_.machineId = [] { return getMachineId(); };
    if (!deps_.preferences) deps_.preferences = &prefs::Preferences::instance();
    // The preferences are compared when the function is called, not here. With the process-wide
    // preferences the number comes from thisTerminal(); with a separate set, it is read from that
    // set, so two services can stand for different counters in one process.
    if (!deps_.counterNumber)
        deps_.counterNumber = [this] {
            return deps_.preferences == &prefs::Preferences::instance() ? thisTerminal().counterNumber
                                                                       : sync::counterNumber(*deps_.preferences);
        };
    // For a separate set of preferences the identity is put together from the other dependencies;
    // the fields not assigned here keep their defaults.
    if (!deps_.terminal)
        deps_.terminal = [this] {
            if (deps_.preferences == &prefs::Preferences::instance()) return thisTerminal();
            TerminalIdentity t;
            t.id = deps_.machineId();
            t.counterNumber = deps_.counterNumber();
            t.preferences = deps_.preferences;
            return t;
        };
    // What a sequence cut by a restart left waiting (lines, movements, the
    // opening stock of the products it created) goes on in the first cycle.
    if (const auto kept = deps_.preferences->getString(kPullProgressKey))
        pullProgress_ = PullProgress::fromJson(kept->toUtf8());
}

// Memory and preferences are changed together, and no progress clears both. The stored key is
// removed even when memory held nothing, so that a leftover text is not picked up at the next
// start.
void SyncService::keepPullProgress(std::optional<PullProgress> progress) {
    // Held for this run first: a write that fails still resumes the pull here.
    const bool wasKept = pullProgress_.has_value();
    pullProgress_ = progress;
    if (progress) deps_.preferences->setString(kPullProgressKey, QString::fromUtf8(progress->toJson()));
    else if (wasKept || deps_.preferences->contains(kPullProgressKey)) deps_.preferences->remove(kPullProgressKey);
}

// Stopping cancels the timers, whose callbacks hold this object. The shared pointer is cleared
// only if it still points here, so a service installed since then stays in place.
SyncService::~SyncService() {
    stop();
    if (g_instance == this) g_instance = nullptr;
}

SyncService* SyncService::instance() { return g_instance; }
void SyncService::setInstance(SyncService* service) { g_instance = service; }

// The three callbacks look up the current instance on each call instead of capturing one, so they
// go on working when the service is replaced and do little or nothing when there is none.
void SyncService::holdForDatabaseReplacement() {
    auto& hold = app::SyncEngineHold::instance();
    hold.stopAndWait = []() -> QCoro::Task<bool> {
        SyncService* s = instance();
        if (!s) co_return false;
        auto stopping = s->stopAndWait();
        const bool wasStarted = co_await stopping;
        co_return wasStarted;
    };
    hold.start = [] {
        if (SyncService* s = instance()) s->start();
    };
    hold.forgetPulled = [] {
        if (SyncService* s = instance()) s->forgetPulledState();
    };
}

// A handle of 0 means no timer. It is taken by reference and zeroed, so cancelling twice does
// nothing the second time.
void SyncService::cancelTimer(int& handle) {
    if (handle) deps_.scheduler->cancel(handle);
    handle = 0;
}

// A second call does nothing. The flag and the connection come before the first request, because
// requestSync ignores a stopped service and the request comes back through syncDue.
void SyncService::start() {
    if (started_) return;
    started_ = true;
    syncDue_ = connect(deps_.notes, &state::ChangeNotes::syncDue, this, [this](const QString& reason) {
        if (started_) runSyncCycle(reason);
    });
    armTick();
    requestSync(QStringLiteral("inicio"), true);
    countPendingChanges();
}

// Each tick arms the next one before asking for a sync, so tickTimer_ already holds the new handle
// if the request leads to stop().
void SyncService::armTick() {
    tickTimer_ = deps_.scheduler->start(kSyncTickMs, [this] {
        armTick();
        requestSync(QStringLiteral("timer"));
    });
}

// Prevents new cycles from timers and notes but does not interrupt one under way; stopAndWait is
// for callers that need it finished.
void SyncService::stop() {
    cancelTimer(tickTimer_);
    cancelTimer(retryTimer_);
    if (syncDue_) disconnect(syncDue_);
    syncDue_ = {};
    started_ = false;
}

void SyncService::requestSync(const QString& reason, bool immediate) {
    if (!started_) return;
    deps_.notes->requestSync(reason, immediate);
}

// Works on a stopped service too. If a cycle is already running this only asks for another and
// returns at once, so awaiting it does not prove that a sync has finished.
QCoro::Task<void> SyncService::syncNow() { co_await runSyncCycle(QStringLiteral("manual")); }

// Status changes go through here so that each is followed by one signal; group related fields in a
// single call, or listeners see them half changed.
void SyncService::update(const std::function<void(SyncStatus&)>& change) {
    change(status_);
    emit statusChanged();
}

// Matches the placeholder host itself or a subdomain of it. The dot in the suffix keeps out a host
// whose name merely ends in the same letters.
bool SyncService::serverConfigured() const {
    try {
        const QUrl base(deps_.baseUrl(deps_.account().serverUrl));
        const QString host = base.host().toLower();
        return !(host == data::kPlaceholderHost || host.endsWith(QLatin1Char('.') + data::kPlaceholderHost));
    } catch (...) {
        return true;  // the cycle reports what is wrong with the settings
    }
}

// The reason is taken by value because the coroutine outlives its caller's string once it
// suspends. Everything after the try block is the failure path; a successful cycle returns from
// inside it.
QCoro::Task<void> SyncService::runSyncCycle(QString reason) {
    // Several requests during one cycle fold into a single flag. A successful cycle turns it into
    // a follow-up request, and a failed one drops it in favour of the retry.
    if (cycleRunning_) {
        rerunRequested_ = true;
        co_return;
    }
    // A shop that does not use the cloud: nothing to retry and nothing to log.
    if (!serverConfigured()) {
        cancelTimer(retryTimer_);
        failureCount_ = 0;
        offlineSince_.reset();
        rerunRequested_ = false;
        // Already shown as unconfigured and idle: returning here spares listeners a signal on
        // every tick.
        if (!status_.serverConfigured && status_.phase == SyncPhase::idle) co_return;
        update([&](SyncStatus& s) {
            s.phase = SyncPhase::idle;
            s.serverConfigured = false;
            s.nextRetryAt.reset();
            s.lastError.reset();
        });
        co_return;
    }
    // Set before the first suspension, so a call that arrives while this cycle awaits finds it
    // taken.
    cycleRunning_ = true;
    update([&](SyncStatus& s) {
        s.serverConfigured = true;
        s.phase = SyncPhase::syncing;
        s.currentReason = reason;
        s.nextRetryAt.reset();
    });
    // Both live outside the try: the failure text is needed for the retry, and the applier is
    // asked for its interrupted progress after an exception.
    std::optional<QString> failure;
    std::unique_ptr<SyncPullApplier> pull;
    try {
        const data::CloudAccount account = deps_.account();
        const QString machineId = deps_.machineId();
        const QString baseUrl = deps_.baseUrl(account.serverUrl);
        store::Database& db = deps_.database();
        deps_.notes->follow(db);

        // Runs once per set of preferences. The key is written only after the marking has
        // finished, so an exception leaves it to be done again in the next cycle.
        if (!deps_.preferences->contains(kVariantsResentKey)) {
            store::Database* on = &db;
            auto marking = state::onWorker([on] { return markProductsWithVariantsForResend(*on); });
            co_await marking;
            deps_.preferences->setString(kVariantsResentKey, QStringLiteral("1"));
        }
        // Done before the push, so that suppliers set back to unsynced here are already waiting
        // when it runs.
        if (!deps_.preferences->contains(kSupplierNumbersResentKey)) {
            store::Database* on = &db;
            auto marking = state::onWorker([on] { return markSuppliersForResend(*on); });
            co_await marking;
            deps_.preferences->setString(kSupplierNumbersResentKey, QStringLiteral("1"));
        }

        TerminalIdentity terminal = deps_.terminal();
        SyncPushBuilder push(db, baseUrl, machineId, account.accountKey, deps_.client);
        // The claim is attached before pushChanges and kept until the end, where the result of the
        // sales push decides whether it counts as published.
        const std::optional<CounterClaim> claim = counterClaimToPublish(terminal);
        if (claim) push.counterClaim = counterClaimRow(*claim);
        const SyncPushResult pushed = co_await push.pushChanges();

        pull = std::make_unique<SyncPullApplier>(db, baseUrl, machineId, account.accountKey, deps_.client,
                                                 *deps_.clock);
        pull->terminalId = terminal.id;
        // A copy, because it is moved into the pull; pullProgress_ keeps its value until the
        // outcome is known.
        std::optional<PullProgress> resume = pullProgress_;
        // A number waiting for the cloud is confirmed against all it knows of
        // it, not only what came after this computer's sync position.
        const bool readWhole = claim && !counterNumberConfirmed(*deps_.preferences) && !resume &&
                               claimReadWhole_ != claim->at.micros;
        // The whole cloud is read once for each claim, told apart by its time in claimReadWhole_.
        // A claim with another time is read from the start again, unless a cut pull is waiting to
        // be resumed.
        const QString since = readWhole ? kPullFromTheStart : lastServerTimestamp(*deps_.preferences);
        // Its later pages go on from the progress kept; a failed one reads it all again.
        if (readWhole) claimReadWhole_ = claim->at.micros;
        auto pulling = pull->pullChanges(since, std::move(resume));
        const SyncPullResult pulled = co_await pulling;
        // Stored before the result is looked at, so that the progress of an unsuccessful pull is
        // kept as well.
        keepPullProgress(pulled.progress);
        if (!pulled.ok) {
            failure = QStringLiteral("pull sin respuesta");
        } else {
            // Only a complete sequence moves the position. If pages remain, the old timestamp
            // stays and the kept progress carries the reading on; moving it now could skip what
            // those pages hold.
            if (pulled.complete && pulled.serverTimestamp)
                deps_.preferences->setString(kLastServerTimestampKey, *pulled.serverTimestamp);
            // Must come before the failure count is zeroed, since its log line reports that count.
            noteBackOnline();
            failureCount_ = 0;
            cancelTimer(retryTimer_);
            countPendingChanges();
            const int sent = pushed.totalSent();
            const int received = pulled.totalApplied();
            // Errors on single collections do not make the cycle a failure: the phase returns to
            // idle with the errors in lastError, and no retry is armed.
            QStringList errors = pushed.errors();
            errors << pulled.errors();
            update([&](SyncStatus& s) {
                s.phase = SyncPhase::idle;
                s.lastSyncAt = deps_.clock->now();
                s.nextRetryAt.reset();
                if (errors.isEmpty()) s.lastError.reset();
                else s.lastError = errors.join(QStringLiteral("; "));
            });
            // A cycle that moved nothing and met no error leaves no entry, so routine ticks do not
            // push useful ones out of the limited log.
            if (sent > 0 || received > 0 || !errors.isEmpty()) {
                QString message = QStringLiteral("OK · enviados %1 · recibidos %2").arg(sent).arg(received);
                if (!errors.isEmpty()) message += QStringLiteral(" · errores: ") + errors.join(QStringLiteral(", "));
                appendSyncLog(message, !errors.isEmpty());
            }
            // With the cloud, who holds the number is settled below, and only the one that moves is told.
            if (!terminal.cloud) warnOfSharedCounterNumber(pulled.counterNumbers);
            if (terminal.cloud) {
                const bool published = claim && pushed.resultOf(wire::sales) == QLatin1String("ok");
                settleCounterNumber(db, terminal, pulled, published);
            }
            // Read before the flag is cleared. The cycle is ended before the follow-up is
            // requested, because a cycle started while the running flag is up would only set the
            // rerun flag.
            const bool followUp = pushed.morePending || rerunRequested_ || pullProgress_.has_value();
            rerunRequested_ = false;
            endCycle();
            if (followUp) requestSync(QStringLiteral("continuación"), true);
            co_return;
        }
    } catch (const std::exception& e) {
        failure = describeSyncError(e);
    } catch (...) {
        failure = describeSyncError(std::current_exception());
    }
    // A failed page sequence starts again from the stored timestamp, keeping
    // what still waits for its end.
    if (pull)
        if (auto again = pull->takeInterrupted()) {
            // Has its own try: an exception escaping here would skip endCycle and leave the
            // running flag set.
            try {
                keepPullProgress(std::move(again));
            } catch (const std::exception& e) {
                *failure += QStringLiteral("; ") + errorText(e);
            }
        }
    // A claim's reading of the whole cloud that failed is made again.
    claimReadWhole_.reset();
    // What waits to be sent keeps growing while the cloud is out of reach.
    countPendingChanges();
    // The failure text is set on each path that leads here: a pull that was not ok, a standard
    // exception, or any other one.
    scheduleSyncRetry(*failure);
    endCycle();
}

void SyncService::endCycle() {
    // The flag drops at once but the signal comes later through the event loop, so another cycle
    // may already be running when it arrives.
    cycleRunning_ = false;
    // Queued: whoever waits for the end goes on once this cycle's frame is gone.
    QMetaObject::invokeMethod(this, [this] { emit cycleFinished(); }, Qt::QueuedConnection);
}

// The started state is read before stop() clears it, and returned so that the caller knows whether
// there was a running service to start again.
QCoro::Task<bool> SyncService::stopAndWait() {
    const bool wasStarted = started_;
    stop();
    // Checked again after each signal, because a cycle may have begun between the flag's fall and
    // the queued signal, for instance through syncNow.
    while (cycleRunning_) {
        auto ended = qCoro(this, &SyncService::cycleFinished);
        co_await ended;
    }
    co_return wasStarted;
}

// With neither timestamp nor progress, the next pull reads from the start. Call it with no cycle
// running, or the one under way could write its position back at its end.
void SyncService::forgetPulledState() {
    pullProgress_.reset();
    deps_.preferences->remove(kLastServerTimestampKey);
    deps_.preferences->remove(kPullProgressKey);
    deps_.preferences->sync();
}

void SyncService::scheduleSyncRetry(const QString& reason) {
    rerunRequested_ = false;
    // The count is read before it is raised: the first failure waits 5 s, the next ones 10, 30 and
    // 60, and from then on 60 each time until a pull succeeds.
    const int delay = kRetryDelaysSeconds[size_t(std::clamp(failureCount_, 0, 3))];
    ++failureCount_;
    update([&](SyncStatus& s) {
        s.phase = SyncPhase::offline;
        s.lastError = reason;
        s.nextRetryAt = deps_.clock->now().plusSeconds(delay);
    });
    appendSyncLog(QStringLiteral("Sin conexión (%1). Reintento en %2s").arg(reason).arg(delay), true);
    // The file says it once per outage; the retries only on the screen's log.
    if (!offlineSince_) {
        offlineSince_ = deps_.clock->now();
        qCWarning(lcSync).noquote() << QStringLiteral("sin conexión con la nube (%1); se reintenta solo").arg(reason);
    }
    // A tick or a manual sync can fail while an earlier retry is still waiting; cancelling that
    // one keeps a single retry pending.
    cancelTimer(retryTimer_);
    // The handle is zeroed first because this timer has already fired. The started check matters
    // because a cycle that fails after stop() still arms this timer.
    retryTimer_ = deps_.scheduler->start(delay * 1000, [this] {
        retryTimer_ = 0;
        if (started_) runSyncCycle(QStringLiteral("reintento"));
    });
}

void SyncService::noteBackOnline() {
    if (!offlineSince_) return;
    // Held at zero in case the clock was set back during the outage. An outage of 754 s is
    // reported as 12 min 34 s.
    const int64_t seconds = std::max<int64_t>(0, (deps_.clock->now().micros - offlineSince_->micros) / 1'000'000);
    qCInfo(lcSync).noquote() << QStringLiteral("conexión con la nube recuperada tras %1 min %2 s sin conexión (%3 intentos fallidos)")
                                    .arg(seconds / 60)
                                    .arg(seconds % 60)
                                    .arg(failureCount_);
    offlineSince_.reset();
}

// Counts records that are neither synced nor deleted, by wire name. An exception is only logged
// and leaves the previous counts on show, since the status is updated last.
void SyncService::countPendingChanges() {
    using namespace data;
    try {
        store::Database& db = deps_.database();
        deps_.notes->follow(db);
        std::vector<std::pair<QString, int>> counts;
        auto add = [&](const QString& key, int n) {
            // Collections with nothing waiting are left out of the list.
            if (n > 0) counts.emplace_back(key, n);
        };
        add(wire::categories,
            int(taxonomyItemNotDeleted(taxonomyItemNotSynced(
                    taxonomyItemTypeEquals(taxonomyItems(db).query(), QStringLiteral("category"))))
                    .count()));
        add(wire::suppliers, int(supplierNotDeleted(supplierNotSynced(suppliers(db).query())).count()));
        add(wire::products, int(productNotDeleted(productNotSynced(products(db).query())).count()));
        add(wire::clients, int(clientNotDeleted(clientNotSynced(clients(db).query())).count()));
        add(wire::paymentRecords, int(paymentRecordNotDeleted(paymentRecordNotSynced(paymentRecords(db).query())).count()));
        add(wire::sales, int(saleNotDeleted(saleNotSynced(data::sales(db).query())).count()));
        add(wire::vouchers, int(voucherNotDeleted(voucherNotSynced(vouchers(db).query())).count()));
        add(wire::quotes, int(quoteNotDeleted(quoteNotSynced(quotes(db).query())).count()));
        add(wire::promotions, int(promotionNotDeleted(promotionNotSynced(promotions(db).query())).count()));
        add(wire::stockMovements,
            int(stockMovementNotDeleted(stockMovementNotSynced(stockMovements(db).query())).count()));
        add(wire::logisticsProviders, int(logisticsProviderNotDeleted(logisticsProviderNotSynced(logisticsProviders(db).query())).count()));
        add(wire::deliveryRoutes, int(deliveryRouteNotDeleted(deliveryRouteNotSynced(deliveryRoutes(db).query())).count()));
        add(wire::logisticsPayments, int(logisticsPaymentNotDeleted(logisticsPaymentNotSynced(logisticsPayments(db).query())).count()));
        // Summed before the update, which moves the list away.
        int total = 0;
        for (const auto& entry : counts) total += entry.second;
        update([&](SyncStatus& s) {
            s.pendingByCollection = std::move(counts);
            s.pendingCount = total;
        });
    } catch (const std::exception& e) {
        qCWarning(lcSync).noquote() << "pending count failed:" << errorText(e);
    }
}

// Warns once per number: the number warned of is remembered in the status, so later cycles stay
// quiet. With this terminal on 2 and another on 2, one entry is logged, and no more until the mark
// is cleared or the number changes.
void SyncService::warnOfSharedCounterNumber(const std::map<QString, int64_t>& counterNumbers) {
    const QString here = terminalId();
    const int mine = counterNumber();
    bool shared = false;
    for (const auto& [terminal, number] : counterNumbers)
        if (terminal != here && number == mine) shared = true;
    if (!shared || status_.sharedCounterNumber == mine) return;
    appendSyncLog(QStringLiteral("Otra computadora del comercio también usa el número de %1: elegí otro número de "
                                 "caja en esta terminal para que los comprobantes no se repitan.")
                      .arg(counterName(mine)),
                  true);
    update([&](SyncStatus& s) { s.sharedCounterNumber = mine; });
}

// Handles its own exceptions, so trouble here does not turn a finished pull into a failed cycle
// with a retry.
void SyncService::settleCounterNumber(store::Database& db, TerminalIdentity terminal, const SyncPullResult& pulled,
                                      bool claimPublished) {
    try {
        // What every page kept, this cycle's and a cut one's alike.
        const PulledForSettlement found = pulledForSettlement(db);
        // A claim counts as published only if the pull was also complete, because rival claims
        // might be on pages not yet read.
        const CounterSettlement settled = settleCounterAfterPull(db, terminal, found.receipts,
                                                                 claimPublished && pulled.complete, pulled.complete,
                                                                 found.claims);
        // Dropped only after settling has succeeded; if that throws, what the pages kept is still
        // there for the next cycle.
        forgetPulledForSettlement(db);
        if (settled.notice) {
            appendSyncLog(*settled.notice, true);
            sayOverWindow(*settled.notice);
        }
        // A refusal is signalled too but leaves the shared-number warning up, as only a changed or
        // confirmed number clears it.
        if (settled.identityChanged || settled.confirmed || settled.refused) {
            if (settled.identityChanged || settled.confirmed)
                update([](SyncStatus& s) { s.sharedCounterNumber.reset(); });
            emit counterNumberSettled();
        }
    } catch (const std::exception& e) {
        // Kept as it was: the next cycle settles it.
        qCWarning(lcSync).noquote() << "counter number not settled:" << errorText(e);
    }
}

bool SyncService::counterNumberChosen() const { return sync::counterNumberChosen(*deps_.preferences); }

int SyncService::proposedCounterNumber() {
    // A terminal that already prints a number no other one uses keeps it.
    const int current = counterNumber();
    const QString here = terminalId();
    if (!counterNumberTaken(deps_.database(), current, here, publishedCounterNumbers(deps_.database())))
        return current;
    const int free = freeCounterNumber(deps_.database(), here);
    // With no free number left, the current one is proposed even though another terminal uses it.
    return free > 0 ? free : current;
}

void SyncService::chooseCounterNumber(int number) {
    const TerminalIdentity terminal = deps_.terminal();
    sync::chooseCounterNumber(deps_.database(), *deps_.preferences, terminal.id, number, terminal.cloud);
    emit counterNumberSettled();
    // Choosing the very number that was warned about keeps the warning.
    if (status_.sharedCounterNumber && *status_.sharedCounterNumber != number)
        update([](SyncStatus& s) { s.sharedCounterNumber.reset(); });
}

// Does not let standard exceptions out, so a log that cannot be written does not disturb the cycle
// that reports to it.
void SyncService::appendSyncLog(const QString& message, bool error) {
    try {
        QJsonArray list;
        if (const auto stored = deps_.preferences->getString(kSyncLogKey)) {
            const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
            // An unreadable log would refuse every later entry: it starts again.
            if (doc.isArray())
                list = doc.array();
            else
                qCWarning(lcSync) << "stored sync log unreadable, started again";
        }
        // The newest entry goes first, so trimming from the end drops the oldest. logEntries reads
        // these same three keys.
        list.prepend(QJsonObject{{"t", isoDateTimeText(deps_.clock->now())}, {"m", message}, {"e", error}});
        while (list.size() > kSyncLogLimit) list.removeLast();
        deps_.preferences->setString(kSyncLogKey,
                                     QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        emit logChanged();
    } catch (const std::exception& e) {
        // The entry is lost from the screen's log; the file keeps it.
        qCWarning(lcSync).noquote() << "sync log not written:" << errorText(e) << "| entry:" << message;
    }
}

// Entries come newest first. Text that is not a JSON array gives an empty list, and a missing key
// gives an empty text or false.
std::vector<SyncLogEntry> SyncService::logEntries() const {
    std::vector<SyncLogEntry> out;
    const auto stored = deps_.preferences->getString(kSyncLogKey);
    if (!stored) return out;
    for (const QJsonValue& v : QJsonDocument::fromJson(stored->toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        out.push_back({o.value("t").toString(), o.value("m").toString(), o.value("e").toBool()});
    }
    return out;
}

void SyncService::clearLog() {
    deps_.preferences->remove(kSyncLogKey);
    emit logChanged();
}

// Steps back 120 s from the stored position so that consecutive pulls overlap: a stored 10:05:00
// is asked for as 10:03:00. The stored value itself is untouched, so the step does not add up. A
// text that cannot be parsed is sent as it is, and an empty or absent one means from the start.
QString SyncService::lastServerTimestamp(const prefs::Preferences& preferences) {
    const QString stored = preferences.getString(kLastServerTimestampKey).value_or(QString());
    if (stored.isEmpty()) return kPullFromTheStart;
    const auto parsed = parseIsoDateTime(stored);
    if (!parsed) return stored;
    return isoDateTimeText(parsed->at.plusSeconds(-120), parsed->zoned);
}

}  // namespace bk::sync
