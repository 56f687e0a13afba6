#pragma once

// The push half of a sync cycle: the records not yet synced (at most 200 per
// collection, the oldest first) go to the cloud in one request; the service
// answers per collection, and exactly the accepted records that nobody
// changed meanwhile are marked synced. Records without a sync id get one
// first. Refused or changed records stay unsynced and travel again.

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>
#include <qcoro/qcorotask.h>

#include "platform/core/instant.h"
#include "platform/net/http_client.h"
#include "data/sale.h"
#include "platform/store/database.h"

namespace bk::sync {

inline constexpr int kPushBatchSize = 200;
inline constexpr std::chrono::milliseconds kPushTimeout{15'000};
inline const QString kRefusedByServerText = QStringLiteral("rechazado por el servidor");

// A sent record as it was when it was read.
struct PushedRowStamp {
    int64_t id = 0;
    QString syncId;
    Instant lastUpdated;
};

struct SyncPushResult {
    bool ok = true;
    // Per key of the sent data, in data order ("sale_items" included): "ok"
    // or "error: " and the reason.
    std::vector<std::pair<QString, QString>> results;
    // Rows sent per collection ("sale_items" not counted).
    std::vector<std::pair<QString, int>> sentCounts;
    bool morePending = false;

    // The result of one key, empty when it was not sent.
    QString resultOf(const QString& wireName) const;
    int sentCount(const QString& wireName) const;
    int totalSent() const;
    // The results that are not "ok", in data order.
    QStringList errors() const;
};

class SyncPushBuilder {
public:
    // `client` defaults to the shared client of the calling thread.
    SyncPushBuilder(store::Database& db, QString baseUrl, QString machineId, QString accountKey,
                    net::HttpClient* client = nullptr);

    // The whole exchange ends by then (request and reply together).
    std::chrono::milliseconds timeout = kPushTimeout;
    // A sales row that publishes this terminal's counter number
    // (counterClaimRow), sent with the sales.
    std::optional<data::Sale> counterClaim;

    // Raises NetworkError when the service cannot be reached or does not
    // answer in time, AppError when a 200 reply is no JSON object, and
    // DatabaseError on a store failure. Nothing waiting: no request at all.
    QCoro::Task<SyncPushResult> pushChanges();

    // Marks synced the records of a collection whose sync id and last change
    // are still those of the stamps, read in one go inside one write
    // transaction. A wire name
    // that is none of the synchronised collections does nothing.
    void markPushed(const QString& wireName, const std::vector<PushedRowStamp>& stamps);

private:
    store::Database& db_;
    QString baseUrl_;
    QString machineId_;
    QString accountKey_;
    net::HttpClient ownClient_;
    net::HttpClient* client_;
};

// Marks for the next push every product sold by variants, so that terminals
// that held it from before variants travelled receive them. The rows keep
// their catalogue time: on a terminal that knows the variants they change
// nothing. Gives how many were marked.
int markProductsWithVariantsForResend(store::Database& db);

}  // namespace bk::sync
