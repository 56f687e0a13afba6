/*
 * Turns store commits into signals. follow() subscribes hear() to a database; hear() looks up each
 * written record type in the kinds() table, merges what one commit wrote, and from the flags found
 * there starts the catalog and sync debouncers before sending a single dataChanged. A commit heard
 * on another thread is posted to the feed's own thread first, so its handling touches the timers
 * and lastReason_ there; following_ is guarded by a mutex instead.
 */
#include "platform/state/change_notes.h"

#include <QCoreApplication>
#include <QThread>
#include <unordered_map>

namespace bk::state {

namespace {

// How the feed treats each stored record type.
struct Kind {
    Collection collection;
    bool synced = true;    // a write here asks for a sync
    bool catalog = false;  // and restarts the web store's catalog timer
    const char* label;     // the reason when the writer gives none
};

// Built on the first call and constant afterwards, so lookups need no lock. A record type without
// a row here is skipped by hear() and reaches no provider.
const std::unordered_map<QString, Kind>& kinds() {
    static const std::unordered_map<QString, Kind> table{
        {QStringLiteral("Product"), {Collection::products, true, true, "producto"}},
        {QStringLiteral("StockMovement"), {Collection::stockMovements, true, true, "movimiento de stock"}},
        {QStringLiteral("Sale"), {Collection::sales, true, true, "venta"}},
        {QStringLiteral("Quote"), {Collection::quotes, true, true, "presupuesto"}},
        {QStringLiteral("Voucher"), {Collection::vouchers, true, false, "vale"}},
        {QStringLiteral("Promotion"), {Collection::promotions, true, false, "promoción"}},
        {QStringLiteral("TaxonomyItem"), {Collection::taxonomy, true, false, "categorías"}},
        {QStringLiteral("Client"), {Collection::clients, true, false, "cliente"}},
        {QStringLiteral("PaymentRecord"), {Collection::clientPayments, true, false, "pago de cliente"}},
        {QStringLiteral("Supplier"), {Collection::suppliers, true, false, "proveedor"}},
        {QStringLiteral("SupplierPayment"), {Collection::supplierPayments, true, false, "pago a proveedor"}},
        {QStringLiteral("PurchaseOrder"), {Collection::purchaseOrders, true, false, "orden de compra"}},
        {QStringLiteral("DeliveryRoute"), {Collection::deliveryRoutes, true, false, "hoja de ruta"}},
        {QStringLiteral("LogisticsProvider"), {Collection::logisticsProviders, true, false, "proveedor de logística"}},
        {QStringLiteral("LogisticsPayment"), {Collection::logisticsPayments, true, false, "pago de logística"}},
        // Kept only on this terminal.
        {QStringLiteral("CashRegister"), {Collection::cashRegisters, false, false, "caja"}},
        {QStringLiteral("OperatingExpense"), {Collection::expenses, false, false, "gasto"}},
        {QStringLiteral("CheckRecord"), {Collection::cheques, false, false, "cheque"}},
        {QStringLiteral("CardTransaction"), {Collection::cardTransactions, false, false, "cupón"}},
    };
    return table;
}

}  // namespace

// The sync callback reads lastReason_ when it fires, not when it was armed: two requests within
// 500 ms end in one syncDue carrying the second reason.
ChangeNotes::ChangeNotes(Scheduler& scheduler, QObject* parent)
    : QObject(parent),
      catalog_(scheduler, catalogDelayMs, [this] { emit catalogSyncDue(); }),
      sync_(scheduler, syncDelayMs, [this] { emit syncDue(lastReason_); }) {}

std::optional<Collection> ChangeNotes::collectionOf(const QString& recordType) {
    const auto it = kinds().find(recordType);
    if (it == kinds().end()) return std::nullopt;
    return it->second.collection;
}

// Keyed by the store's serial, and checked under the same lock as the insertion, so two
// simultaneous calls cannot subscribe twice and have every commit announced double.
void ChangeNotes::follow(store::Database& db) {
    std::lock_guard lock(followMutex_);
    if (following_.contains(db.serial())) return;
    following_.emplace(db.serial(), db.followCommits([this](const store::CommittedChange& c) { hear(c); }));
}

void ChangeNotes::hear(const store::CommittedChange& change) {
    using Origin = store::WriteNote::Origin;
    if (change.note.origin == Origin::bookkeeping) return;
    // The timers and the providers live on the feed's thread.
    if (QThread::currentThread() != thread()) {
        // The lambda holds its own copy of the change, since the reference need not outlive this
        // call. The second pass runs on the feed's thread and goes on past this check.
        QMetaObject::invokeMethod(this, [this, change] { hear(change); }, Qt::QueuedConnection);
        return;
    }
    Collections touched;
    bool synced = false, catalog = false;
    std::map<Collection, QList<qint64>> ids;
    QString reason = change.note.reason;
    for (const auto& written : change.written) {
        const auto it = kinds().find(written.collection);
        if (it == kinds().end()) continue;
        const Kind& kind = it->second;
        touched |= kind.collection;
        synced = synced || kind.synced;
        catalog = catalog || kind.catalog;
        // Entries of the same collection within one commit add to one list; repeated ids stay, and
        // Provider::hear() drops them.
        QList<qint64>& named = ids[kind.collection];
        named.reserve(named.size() + qsizetype(written.ids.size()));
        for (int64_t id : written.ids) named << id;
        // Only the first recognised entry fills an empty reason: Sale followed by StockMovement is
        // announced as "venta".
        if (reason.isEmpty()) reason = QString::fromUtf8(kind.label);
    }
    if (!touched) return;
    // Changes of any other origin skip both timers, so records a sync brought in do not ask for
    // another sync. One synced type is enough: a commit of CashRegister and Sale still requests
    // it.
    if (change.note.origin == Origin::here) {
        if (catalog) catalog_.trigger();
        if (synced) requestSync(reason);
    }
    announce(reason, touched, std::move(ids));
}

void ChangeNotes::requestSync(const QString& reason, bool immediate) {
    // Set before the debouncer is touched, because its callback sends this text. Unlike hear(),
    // nothing here changes thread, so call it on the feed's thread.
    lastReason_ = reason;
    emit noted(reason);
    if (immediate) sync_.fireNow();
    else sync_.trigger();
}

void ChangeNotes::announce(const QString& reason, Collections touched, std::map<Collection, QList<qint64>> ids) {
    if (!touched) return;
    emit dataChanged(DataChange{reason, touched, std::move(ids)});
}

ChangeNotes& ChangeNotes::instance() {
    static ChangeNotes notes;
    // Whoever asks first (a service built on a worker), the feed's timers
    // and signals belong to the application's thread.
    static const bool onAppThread = [] {
        const QCoreApplication* app = QCoreApplication::instance();
        // Tried only once, on the first call: without an application object by then, the feed
        // stays on the thread that created it.
        if (app && notes.thread() != app->thread()) notes.moveToThread(app->thread());
        return true;
    }();
    (void)onAppThread;
    return notes;
}

}  // namespace bk::state
