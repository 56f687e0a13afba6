/*
 * Runs an HTTP server on a free loopback port and points the Gemini client at it for as long as
 * the object lives. Each handled request is first recorded, then answered according to the mode
 * and failure count the test has set. The test thread and the server's threads share those
 * settings and the recorded request through one mutex. Set the reply before triggering the call,
 * and read the recorded values after it, since they describe the latest request only.
 */
#pragma once

// A fake Google Gemini service on 127.0.0.1: generateContent and the model
// list, answering the way the test asks, and recording what it received.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ai/gemini_client.h"

namespace bk::test {

class FakeGeminiServer {
public:
    enum class Mode { ok, status, notJson, badUtf8, drop, late };

    FakeGeminiServer() {
        server_.Post(R"(/v1beta/models/(.+):generateContent)", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            answer(res, candidatesBody());
        });
        server_.Get("/v1beta/models", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            answer(res, R"({"models":[{"name":"models/gemini-1.5-flash"}]})");
        });
        // One request per connection, so stopping never waits for an idle one.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Binding comes first, so port_ is already known when the thread starts and url() can be
        // built from it.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ai::setGeminiEndpointOverride(ai::GeminiEndpoint{url(), QStringLiteral("gemini-1.5-flash")});
    }

    ~FakeGeminiServer() {
        // The override goes first, so the client is no longer directed here once the port closes;
        // join() then needs stop() to have ended the listening loop.
        ai::setGeminiEndpointOverride(std::nullopt);
        server_.stop();
        thread_.join();
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)); }

    // What the next answers are.
    void reply(Mode mode, int status = 200) {
        std::lock_guard lock(mutex_);
        mode_ = mode;
        status_ = status;
    }
    // The next `count` requests answer `status` before the mode applies again.
    void failNext(int count, int status) {
        // Both endpoints use up the count: after failNext(2, 503) in mode ok, two requests get 503
        // and the third gets 200.
        std::lock_guard lock(mutex_);
        failCount_ = count;
        failStatus_ = status;
    }
    // The text is pasted between JSON quotes as it stands, so quotes, backslashes and newlines
    // must arrive already escaped.
    void setText(const std::string& text) {
        std::lock_guard lock(mutex_);
        text_ = text;
    }

    int requests() const { return requests_; }
    std::string lastPath() const {
        std::lock_guard lock(mutex_);
        return path_;
    }
    std::string lastTarget() const {
        std::lock_guard lock(mutex_);
        return target_;
    }
    std::string lastKeyHeader() const {
        std::lock_guard lock(mutex_);
        return key_;
    }
    std::string lastBody() const {
        std::lock_guard lock(mutex_);
        return body_;
    }

private:
    // Takes and drops the mutex by itself; it is not recursive, so the handlers call record,
    // candidatesBody and answer without holding it.
    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        ++requests_;
        path_ = req.path;
        target_ = req.target;
        key_ = req.get_header_value("x-goog-api-key");
        body_ = req.body;
    }

    std::string candidatesBody() {
        std::lock_guard lock(mutex_);
        return R"({"candidates":[{"content":{"parts":[{"text":")" + text_ + R"("}]}}]})";
    }

    void answer(httplib::Response& res, const std::string& okBody) {
        Mode mode;
        int status;
        {
            // Settings are copied under the lock and the reply is built after it, so the delay of
            // Mode::late doesn't block setters or other requests.
            std::lock_guard lock(mutex_);
            mode = mode_;
            status = status_;
            if (failCount_ > 0) {
                --failCount_;
                mode = Mode::status;
                status = failStatus_;
            }
        }
        switch (mode) {
            case Mode::ok: res.set_content(okBody, "application/json"); return;
            case Mode::status:
                res.status = status;
                // The body is fixed; only the HTTP status follows the setting.
                res.set_content(R"({"error":{"code":403,"message":"API key not valid"}})", "application/json");
                return;
            case Mode::notJson: res.set_content("<html>Bad gateway</html>", "text/html"); return;
            // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one.
            case Mode::badUtf8: res.set_content(std::string("{\"candidates\":\"\xC3\x28\"}"), "application/json"); return;
            case Mode::drop:
                // Announces a body and closes the connection without it.
                res.set_content_provider(100, "application/json",
                                         [](size_t, size_t, httplib::DataSink&) { return false; });
                return;
            case Mode::late:
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                res.set_content(okBody, "application/json");
                return;
        }
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    Mode mode_ = Mode::ok;
    int status_ = 200;
    int failCount_ = 0;
    int failStatus_ = 503;
    std::string text_ = "Respuesta del modelo";
    std::atomic<int> requests_{0};
    std::string path_, target_, key_, body_;
};

}  // namespace bk::test
