#pragma once

// The change feed. The store tells it what every write transaction changed
// when it commits (ChangeNotes::follow), so no writer announces its own
// writes. A change to sales, quotes, products or stock made here restarts
// the 2 s web-store catalog timer and asks for a sync; other synchronised
// records only ask for a sync; records kept only on this terminal, and
// records that came from another one, are only announced. The sync request
// is debounced by 500 ms (a forced one skips the wait). The cloud sync and
// the web store connect to the signals.
//
// Every change names the collections written and the ids put or removed
// there, and is sent as `dataChanged` at once, on the feed's thread: the
// providers that hold records of those collections follow it and refresh,
// whichever screen, dialog, background job or sync pull wrote.

#include <QFlags>
#include <QList>
#include <QObject>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/state/scheduler.h"
#include "platform/store/database.h"

namespace bk::state {

// The stored collections a note can name.
enum class Collection : quint32 {
    products = 1u << 0,
    stockMovements = 1u << 1,
    sales = 1u << 2,
    quotes = 1u << 3,
    vouchers = 1u << 4,
    promotions = 1u << 5,
    taxonomy = 1u << 6,
    clients = 1u << 7,
    clientPayments = 1u << 8,
    suppliers = 1u << 9,
    supplierPayments = 1u << 10,
    purchaseOrders = 1u << 11,
    cashRegisters = 1u << 12,
    expenses = 1u << 13,
    cheques = 1u << 14,
    cardTransactions = 1u << 15,
    deliveryRoutes = 1u << 16,
    logisticsProviders = 1u << 17,
    logisticsPayments = 1u << 18,
};
Q_DECLARE_FLAGS(Collections, Collection)
Q_DECLARE_OPERATORS_FOR_FLAGS(Collections)

// What one write changed.
struct DataChange {
    QString reason;
    Collections collections;
    // Ids of the records written, per collection, where the writer named
    // them; a named collection without ids may have changed anywhere.
    std::map<Collection, QList<qint64>> ids;

    // The ids written in `c`, or none when they are not known.
    std::optional<QList<qint64>> idsOf(Collection c) const {
        const auto it = ids.find(c);
        if (it == ids.end()) return std::nullopt;
        return it->second;
    }
};

class ChangeNotes : public QObject {
    Q_OBJECT
public:
    static constexpr int catalogDelayMs = 2000;
    static constexpr int syncDelayMs = 500;

    explicit ChangeNotes(Scheduler& scheduler = QtScheduler::instance(), QObject* parent = nullptr);

    // Hears every commit of `db` from now on; following it twice is once.
    void follow(store::Database& db);
    // What the store calls after a commit, on the committing thread.
    void hear(const store::CommittedChange& change);

    // A sync asked for without a write (start, timer, a follow-up cycle).
    void requestSync(const QString& reason, bool immediate = false);

    // The collection a stored record type belongs to, if the feed names it.
    static std::optional<Collection> collectionOf(const QString& recordType);

    QString lastReason() const { return lastReason_; }

    static ChangeNotes& instance();

signals:
    // The catalog push to the web store is due (2 s after the last change).
    void catalogSyncDue();
    // A sync cycle is due (500 ms after the last request, or at once).
    void syncDue(const QString& reason);
    // Every sync request as it is made, before any debounce.
    void noted(const QString& reason);
    // Every write, at once, with what it touched.
    void dataChanged(const bk::state::DataChange& change);

private:
    void announce(const QString& reason, Collections touched, std::map<Collection, QList<qint64>> ids);

    Debouncer catalog_;
    Debouncer sync_;
    QString lastReason_;
    std::mutex followMutex_;
    std::map<uint64_t, std::shared_ptr<void>> following_;  // by store serial
};

}  // namespace bk::state
