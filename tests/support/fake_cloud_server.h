#pragma once

// A stand-in for the cloud sync service on 127.0.0.1, on its own threads.
// /api/sync/push stores every row it accepts opaquely, per account key,
// collection and local_id, giving each accepted row a new sequence number
// (unchanged rows too). /api/sync/pull hands back, in sequence order, the
// rows other terminals pushed after the cursor the request carries. Replies
// can be switched: a refusal per collection, the whole push refused with
// {"success":false}, a 500 with an HTML body, a reply that never comes, a
// reply held until the test releases it, or a raw reply. It reads requests
// as JSON, so the order of their keys does not matter to it.

#include <httplib.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback_server.h"

namespace bk::test {

class FakeCloudServer {
public:
    enum class PushReply {
        results,       // {"status":"success","results":{...}} with "ok" or the refusal per collection
        successOnly,   // {"success":true}
        unsuccessful,  // {"success":false}
        serverError,   // 500 with an HTML body
        raw,           // the status, body and type set with setRawReply
    };

    struct StoredRow {
        QJsonObject row;
        QString machineId;
        long long sequence = 0;
    };

    FakeCloudServer() {
        server_.Post("/api/sync/push", [this](const httplib::Request& req, httplib::Response& res) { push(req, res); });
        server_.Post("/api/sync/pull", [this](const httplib::Request& req, httplib::Response& res) { pull(req, res); });
        port_ = serveOnLoopback(server_, thread_);
    }

    ~FakeCloudServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        stopServing(server_, thread_);
    }

    // The server address as the account setting would hold it, and the sync API base.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    QString baseUrl() const { return url() + QStringLiteral("/api"); }

    // --- Switches ----------------------------------------------------------------

    void setPushReply(PushReply reply) {
        std::lock_guard lock(mutex_);
        pushReply_ = reply;
    }
    void setRawReply(int status, std::string body, std::string contentType) {
        std::lock_guard lock(mutex_);
        pushReply_ = PushReply::raw;
        rawStatus_ = status;
        rawBody_ = std::move(body);
        rawType_ = std::move(contentType);
    }
    // The collection is refused with this text in "results"; its rows are not stored.
    void refuseCollection(const QString& collection, const QString& text) {
        std::lock_guard lock(mutex_);
        refusals_[collection] = text;
    }
    // Requests get no answer until the server stops (past any deadline).
    void hang(bool on = true) {
        std::lock_guard lock(mutex_);
        hang_ = on;
    }
    // Pushes are stored, then their reply waits until release().
    void holdReplies(bool on = true) {
        std::lock_guard lock(mutex_);
        hold_ = on;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            hold_ = false;
        }
        wake_.notify_all();
    }

    // --- Pull switches ------------------------------------------------------------

    // The page with this index in a sequence (0: the request without cursors)
    // is answered 500, once.
    void refusePullPage(int page) {
        std::lock_guard lock(mutex_);
        pull_.refusePage = page;
    }
    // The page with this index in the next sequence is held, once, until
    // release() (heldCount() says it waits): a cut of the terminal between
    // the pages it stored and the rest of its cycle.
    void holdPullPage(int page) {
        std::lock_guard lock(mutex_);
        pull_.holdPage = page;
    }
    // Pull replies are 200 with an HTML body.
    void pullNonJson(bool on = true) {
        std::lock_guard lock(mutex_);
        pull_.nonJson = on;
    }
    // The rows travel under "changes" instead of "data".
    void pullAsChanges(bool on = true) {
        std::lock_guard lock(mutex_);
        pull_.asChanges = on;
    }
    // "has_more" comes with this raw JSON value when there is more (default true).
    void pullHasMoreValue(QJsonValue value) {
        std::lock_guard lock(mutex_);
        pull_.hasMore = std::move(value);
    }
    // "has_more" true without any cursors.
    void pullWithoutCursors(bool on = true) {
        std::lock_guard lock(mutex_);
        pull_.noCursors = on;
    }
    // Pages hold at most this many rows, whatever the request's limit.
    void pullPageSize(int rows) {
        std::lock_guard lock(mutex_);
        pull_.pageSize = rows;
    }
    // The requester's own rows come back too.
    void pullEchoOwnRows(bool on = true) {
        std::lock_guard lock(mutex_);
        pull_.echoOwn = on;
    }
    // The server's clock follows its store: the first page's server_timestamp
    // is one hour past 2026-01-01T00:00Z per row accepted so far, and a pull
    // hands out only the rows accepted after its last_sync, as a service that
    // honours the terminal's cursor does.
    void pullSinceLastSync(bool on = true) {
        std::lock_guard lock(mutex_);
        pull_.sinceLastSync = on;
    }
    void setServerTimestamp(QString text) {
        std::lock_guard lock(mutex_);
        pull_.serverTimestamp = std::move(text);
    }
    // Rows handed out as they are, ahead of the stored ones, on the next pull only.
    void queuePullRows(const QString& collection, QJsonArray rows) {
        std::lock_guard lock(mutex_);
        pull_.queued.insert(collection, rows);
    }
    // Every pull request body so far.
    std::vector<std::string> pullBodies() const {
        std::lock_guard lock(mutex_);
        return pull_.bodies;
    }

    // --- What happened --------------------------------------------------------------

    int pushCount() const { return pushes_; }
    int pullCount() const { return pulls_; }
    // Requests waiting for release().
    int heldCount() const { return held_; }
    std::string lastPushBody() const {
        std::lock_guard lock(mutex_);
        return lastPushBody_;
    }
    std::string lastPullBody() const {
        std::lock_guard lock(mutex_);
        return lastPullBody_;
    }
    // The rows stored for an account and collection, in local_id order.
    std::vector<StoredRow> rows(const QString& licenseKey, const QString& collection) const {
        std::lock_guard lock(mutex_);
        std::vector<StoredRow> out;
        const auto account = store_.find(licenseKey);
        if (account == store_.end()) return out;
        const auto rows = account->second.find(collection);
        if (rows == account->second.end()) return out;
        for (const auto& [id, row] : rows->second) out.push_back(row);
        return out;
    }
    std::optional<StoredRow> row(const QString& licenseKey, const QString& collection, const QString& localId) const {
        for (const StoredRow& r : rows(licenseKey, collection))
            if (r.row.value(QStringLiteral("local_id")).toString() == localId) return r;
        return std::nullopt;
    }

private:
    static QJsonObject parse(const std::string& body) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    }
    static std::string encode(const QJsonObject& object) {
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    }

    // Blocks while a hang is on or a hold applies; false when the server stops.
    bool waitForTurn(std::unique_lock<std::mutex>& lock, bool held) {
        if (hang_) {
            wake_.wait(lock, [this] { return stopping_; });
            return false;
        }
        if (held) {
            ++held_;
            wake_.wait(lock, [this] { return stopping_ || !hold_; });
            --held_;
        }
        return !stopping_;
    }

    void push(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        ++pushes_;
        lastPushBody_ = req.body;
        if (hang_) {
            waitForTurn(lock, false);
            return;
        }
        const QJsonObject request = parse(req.body);
        const QString key = request.value(QStringLiteral("license_key")).toString();
        const QString machine = request.value(QStringLiteral("machine_id")).toString();
        const QJsonObject data = request.value(QStringLiteral("data")).toObject();
        const PushReply reply = pushReply_;
        const bool accepting = reply == PushReply::results || reply == PushReply::successOnly;
        QJsonObject results;
        for (auto it = data.begin(); it != data.end(); ++it) {
            const auto refusal = refusals_.find(it.key());
            if (refusal != refusals_.end()) {
                results.insert(it.key(), refusal->second);
                continue;
            }
            results.insert(it.key(), QStringLiteral("ok"));
            if (!accepting) continue;
            for (const QJsonValue& value : it.value().toArray()) {
                const QJsonObject row = value.toObject();
                StoredRow& stored = store_[key][it.key()][row.value(QStringLiteral("local_id")).toString()];
                stored.row = row;
                stored.machineId = machine;
                stored.sequence = ++sequence_;
            }
        }
        if (!waitForTurn(lock, hold_)) return;
        switch (reply) {
            case PushReply::results:
                res.set_content(encode({{"status", "success"}, {"results", results}}), "application/json");
                return;
            case PushReply::successOnly: res.set_content(R"({"success":true})", "application/json"); return;
            case PushReply::unsuccessful: res.set_content(R"({"success":false})", "application/json"); return;
            case PushReply::serverError:
                res.status = 500;
                res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
                return;
            case PushReply::raw:
                res.status = rawStatus_;
                res.set_content(rawBody_, rawType_);
                return;
        }
    }

    // Rows pushed by other terminals after the cursor, per collection in
    // sequence order, at most `limit` in all; cursors hold the last sequence sent.
    void pull(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        ++pulls_;
        lastPullBody_ = req.body;
        pull_.bodies.push_back(req.body);
        if (!waitForTurn(lock, hold_)) return;
        const QJsonObject request = parse(req.body);
        const QString key = request.value(QStringLiteral("license_key")).toString();
        const QString machine = request.value(QStringLiteral("machine_id")).toString();
        const QJsonObject cursors = request.value(QStringLiteral("cursors")).toObject();
        pull_.pageInSequence = cursors.isEmpty() ? 0 : pull_.pageInSequence + 1;
        if (pull_.holdPage == pull_.pageInSequence) {
            pull_.holdPage = -1;
            hold_ = true;
            if (!waitForTurn(lock, true)) return;
        }
        const QDateTime since =
            QDateTime::fromString(request.value(QStringLiteral("last_sync")).toString(), Qt::ISODateWithMs);
        if (pullSwitchedReply(res)) return;
        int limit = request.value(QStringLiteral("limit")).toInt(500);
        if (pull_.pageSize > 0) limit = std::min(limit, pull_.pageSize);
        std::vector<std::pair<QString, const StoredRow*>> pending;
        if (const auto account = store_.find(key); account != store_.end())
            for (const auto& [collection, rows] : account->second)
                for (const auto& [id, row] : rows)
                    if ((pull_.echoOwn || row.machineId != machine) &&
                        row.sequence > cursors.value(collection).toInteger(0) &&
                        (!pull_.sinceLastSync || !since.isValid() || clockAt(row.sequence) > since))
                        pending.emplace_back(collection, &row);
        std::sort(pending.begin(), pending.end(),
                  [](const auto& a, const auto& b) { return a.second->sequence < b.second->sequence; });
        const bool more = int(pending.size()) > limit;
        if (more) pending.resize(size_t(limit));
        QJsonObject data = std::exchange(pull_.queued, QJsonObject());
        QJsonObject next = cursors;
        for (const auto& [collection, row] : pending) {
            QJsonArray list = data.value(collection).toArray();
            list.append(row->row);
            data.insert(collection, list);
            next.insert(collection, row->sequence);
        }
        res.set_content(encode(pullReplyBody(data, more, next)), "application/json");
    }

    static QDateTime clockAt(long long sequence) {
        return QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(sequence * 3600);
    }

    // --- Pull replies as the switches shape them ----------------------------------

    struct PullSwitches {
        int refusePage = -1;
        int holdPage = -1;
        bool nonJson = false;
        bool asChanges = false;
        QJsonValue hasMore = true;
        bool noCursors = false;
        int pageSize = 0;
        bool echoOwn = false;
        bool sinceLastSync = false;
        QString serverTimestamp = QStringLiteral("2026-01-01T00:00:00.000Z");
        QJsonObject queued;
        int pageInSequence = 0;
        std::vector<std::string> bodies;
    };

    bool pullSwitchedReply(httplib::Response& res) {
        if (pull_.refusePage == pull_.pageInSequence) {
            pull_.refusePage = -1;
            res.status = 500;
            res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
            return true;
        }
        if (pull_.nonJson) {
            res.set_content("<html><body>mantenimiento</body></html>", "text/html");
            return true;
        }
        return false;
    }

    QJsonObject pullReplyBody(const QJsonObject& data, bool more, const QJsonObject& next) const {
        QJsonObject reply{{"status", "success"}};
        if (pull_.pageInSequence == 0 && pull_.sinceLastSync)
            reply.insert("server_timestamp", clockAt(sequence_).toString(Qt::ISODateWithMs));
        else if (pull_.pageInSequence == 0 && !pull_.serverTimestamp.isEmpty())
            reply.insert("server_timestamp", pull_.serverTimestamp);
        reply.insert(pull_.asChanges ? "changes" : "data", data);
        reply.insert("has_more", more ? pull_.hasMore : QJsonValue(false));
        if (!pull_.noCursors) reply.insert("cursors", next);
        return reply;
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    PushReply pushReply_ = PushReply::results;
    int rawStatus_ = 200;
    std::string rawBody_, rawType_;
    std::map<QString, QString> refusals_;
    bool hang_ = false;
    bool hold_ = false;
    std::atomic<int> pushes_{0}, pulls_{0}, held_{0};
    std::string lastPushBody_, lastPullBody_;
    long long sequence_ = 0;
    std::map<QString, std::map<QString, std::map<QString, StoredRow>>> store_;
    PullSwitches pull_;
};

}  // namespace bk::test
