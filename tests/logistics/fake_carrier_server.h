/*
 * Routes the list call and the four changing calls to one handler, which records the request and
 * answers with the current settings. Those settings and records are shared between the test's
 * thread and the server's threads, so a mutex guards them. The constructor returns once the server
 * is running, and a setting lasts until it is changed.
 */
#pragma once

// A stand-in for the cloud service's carrier-account calls on 127.0.0.1, on
// its own threads: every call answers the status, body and delay the test
// set, and the last request of each path is kept for inspection.

#include <httplib.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace bk::test {

class FakeCarrierServer {
public:
    // count adds up over all requests of a path, while the other fields describe the latest one.
    struct Seen {
        QByteArray body;
        std::map<std::string, std::string> query;
        std::string contentType, accept, accountKey;
        int count = 0;
    };

    FakeCarrierServer() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
        server_.Get("/api/shipping/providers", handler);
        for (const char* p : {"add", "update", "toggle", "delete"})
            server_.Post(std::string("/api/shipping/providers/") + p, handler);
        // One request per connection, so no worker is left waiting on an idle one at shutdown.
        server_.set_keep_alive_max_count(1);
        // Bound before the thread starts, so the free port the system picked is already known to
        // apiBase.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeCarrierServer() {
        // Makes the listening call return, without which the join would wait forever.
        server_.stop();
        thread_.join();
    }

    QString apiBase() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(port_); }

    void reply(int status, const std::string& body, const std::string& type = "application/json") {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = body;
        type_ = type;
    }
    void delay(std::chrono::milliseconds d) {
        std::lock_guard lock(mutex_);
        delay_ = d;
    }
    Seen seen(const std::string& path) {
        std::lock_guard lock(mutex_);
        // Returns a copy, which later requests do not change; an unknown path gets an empty
        // record.
        return seen_[path];
    }
    QJsonObject body(const std::string& path) { return QJsonDocument::fromJson(seen(path).body).object(); }

private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        std::chrono::milliseconds wait{};
        {
            std::lock_guard lock(mutex_);
            Seen& s = seen_[req.path];
            s.body = QByteArray::fromStdString(req.body);
            s.query.clear();
            // For a repeated parameter the last value remains.
            for (const auto& [k, v] : req.params) s.query[k] = v;
            s.contentType = req.get_header_value("Content-Type");
            s.accept = req.get_header_value("Accept");
            s.accountKey = req.get_header_value("X-License-Key");
            ++s.count;
            res.status = status_;
            res.set_content(body_, type_);
            wait = delay_;
        }
        // Sleeps after the lock is released, so a test can still read records or change settings
        // while a reply is held back.
        if (wait.count() > 0) std::this_thread::sleep_for(wait);
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_ = R"({"success":true})";
    std::string type_ = "application/json";
    std::chrono::milliseconds delay_{};
    std::map<std::string, Seen> seen_;
};

}  // namespace bk::test
