#pragma once

// The pull half of a sync cycle: every row other terminals changed since the
// last pull, page by page, merged into the local collections. Pages are
// applied one write transaction each; payments, sale lines and stock
// movements wait for the last page, when every record they point to is
// stored. Products the pull creates get their opening stock last.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>
#include <qcoro/qcorotask.h>

#include "platform/core/instant.h"
#include "platform/net/http_client.h"
#include "platform/store/database.h"
#include "sync/terminal.h"

namespace bk::sync {

inline constexpr int kPullPageLimit = 500;
inline constexpr int kPullMaxPages = 100;
inline constexpr std::chrono::milliseconds kPullTimeout{20'000};
inline const QString kPullFromTheStart = QStringLiteral("2000-01-01T00:00:00.000");

// --- Readers of one row member (absent: missing or JSON null) ------------------

std::optional<QString> readSyncText(const QJsonValue& value);
std::optional<int64_t> readSyncInt(const QJsonValue& value);
std::optional<double> readSyncDouble(const QJsonValue& value);
std::optional<Instant> readSyncDate(const QJsonValue& value);
QJsonArray readSyncList(const QJsonValue& value);
// True exactly when readSyncInt gives 1 (JSON true is no flag).
bool readSyncFlag(const QJsonValue& value);

// The object elements of a page member, or nothing when it is no array.
std::vector<QJsonObject> rowsOf(const QJsonObject& page, const QString& key);

// The opening stock a pull sequence owes a product, given at its end, once
// every movement of it has been seen: the stock its row carried when the
// sequence created it, or, for one the sequence matched by its barcode to a
// product of another counter, only what its variants hold that no movement
// explains. The opening movement keeps the id of the product the sequence
// met, so a product renamed meanwhile keeps the opening it was brought.
struct StockOpening {
    QString productSyncId;  // the product's sync id now
    double quantity = 0;
    QString movementId;
    bool matched = false;
    friend bool operator==(const StockOpening&, const StockOpening&) = default;
};

// What the pull carries from page to page and, when it stops early, into
// the cycle that goes on with it.
struct PullProgress {
    QJsonObject cursors;
    int pagesDone = 0;
    QString lastSync;
    std::optional<QString> serverTimestamp;  // of the first page
    // Dependent rows whose sale or product was not stored yet.
    std::vector<QJsonObject> saleItems;
    std::vector<QJsonObject> stockMovements;
    // Opening stock of the products the sequence created, and the products
    // pulled movements changed: the snapshot waits for the sequence's end,
    // when every movement of those products has been seen.
    std::vector<StockOpening> stockSnapshot;
    QSet<QString> productsWithPulledMovements;
    // Clients the sequence created: their debt is worked out at its end.
    QSet<int64_t> createdClients;

    // What a sequence that has to start over keeps: the rows and snapshot
    // still waiting, not the paging.
    PullProgress restarted() const;

    // The whole state as JSON, so a restart goes on where the sequence was;
    // none when the text is not such a state.
    QByteArray toJson() const;
    static std::optional<PullProgress> fromJson(const QByteArray& text);
};

struct SyncPullResult {
    bool ok = false;
    // The server's clock of the sequence's first page; only with `complete`.
    std::optional<QString> serverTimestamp;
    std::map<QString, int> appliedCounts;
    // Rows left out because they could not make their record, per collection.
    std::map<QString, int> skippedRows;
    // Paging ended because the service had nothing more.
    bool complete = false;
    // Where a follow-up pull goes on when the sequence is not complete.
    std::optional<PullProgress> progress;
    // The counter number each terminal's pulled sales print, by terminal.
    std::map<QString, int64_t> counterNumbers;
    // Pulled sales that name this terminal and were new here, or that print
    // a number a sale of this terminal prints.
    std::vector<PulledReceipt> pulledReceipts;
    // Claims of this terminal's identity the pull brought.
    std::vector<IdentityClaim> identityClaims;

    int totalApplied() const;
    // "<collection>: <n> fila(s) omitida(s)" per collection with skipped rows.
    QStringList errors() const;
};

// Working state of one pull; the appliers below fill it.
struct PullState {
    std::map<QString, int> appliedCounts;
    std::map<QString, int> skippedRows;
    std::vector<QJsonObject> paymentRecords, saleItems, stockMovements;
    // In the order the sequence met the products.
    std::vector<StockOpening> stockSnapshot;
    QSet<QString> productsWithPulledMovements;
    QSet<int64_t> createdClients;
    std::map<QString, int64_t> counterNumbers;
    // This terminal (the identity its records name) and what the pull found about it.
    QString ownTerminal;
    std::vector<PulledReceipt> pulledReceipts;
    std::vector<IdentityClaim> identityClaims;
};

class SyncPullApplier {
public:
    // `client` defaults to an own client.
    SyncPullApplier(store::Database& db, QString baseUrl, QString machineId, QString accountKey,
                    net::HttpClient* client = nullptr, const Clock& clock = SystemClock::instance());

    std::chrono::milliseconds timeout = kPullTimeout;
    int maxPages = kPullMaxPages;
    // The terminal this installation's records name, when it is not `machineId`.
    QString terminalId;

    // Raises NetworkError when the service cannot be reached, AppError when a
    // reply is no JSON object, DatabaseError on a store failure. With
    // `resume` the sequence goes on from where an earlier pull left it.
    QCoro::Task<SyncPullResult> pullChanges(QString lastSync, std::optional<PullProgress> resume = std::nullopt);
    // After pullChanges raised: what the sequence had gathered, for the pull
    // that starts it over.
    std::optional<PullProgress> takeInterrupted() { return std::exchange(interrupted_, std::nullopt); }

    // One page in one write transaction.
    void applyPulledPage(const QJsonObject& page, PullState& state);
    // The dependent steps, one write transaction each. Given `waiting`, rows
    // whose sale or product (lines and movements) is not stored go there.
    int applyPulledPaymentRecords(const std::vector<QJsonObject>& rows);
    int applyPulledSaleItems(const std::vector<QJsonObject>& rows, std::vector<QJsonObject>* waiting = nullptr);
    int applyPulledStockMovements(const std::vector<QJsonObject>& rows, QSet<QString>& productsWithPulledMovements,
                                  std::vector<QJsonObject>* waiting = nullptr);
    void applyStockSnapshot(const std::vector<StockOpening>& snapshot,
                            const QSet<QString>& productsWithPulledMovements);
    // The debt of clients a pull created: what their on-account sales, credit
    // notes and payments held here say; the row's balance when they have none.
    void settleCreatedClientBalances(const QSet<int64_t>& clientIds);

    // The steps after the last page, in slices of their own write transaction
    // run on a worker thread, so the event loop turns meanwhile. Given `keep`
    // (the sequence goes on), rows still missing their sale or product and
    // the opening stock wait there.
    QCoro::Task<void> applyDeferred(PullState& state, PullProgress* keep);

private:

    store::Database& db_;
    QString baseUrl_;
    QString machineId_;
    QString accountKey_;
    net::HttpClient ownClient_;
    net::HttpClient* client_;
    const Clock& clock_;
    std::optional<PullProgress> interrupted_;
    // Per product id, the variants its removal movements here name: read
    // once a pull, kept up as its slices store more.
    std::map<int64_t, QSet<QString>> removedHereByMovements_;
};

}  // namespace bk::sync
