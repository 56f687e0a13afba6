/*
 * Answers Gemini generateContent calls on a loopback port from a per-model table, so reading can
 * be tested without the network. The constructor starts the listener on its own thread and then
 * points the application's Gemini endpoint at it; the destructor undoes both. The test fills the
 * table and reads the request log while the server's threads use them, so one mutex guards the
 * two.
 */
#pragma once

// A fake Gemini on 127.0.0.1 for invoice reading: each model answers what the
// test sets (status, body, delay), and every request is recorded.

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ai/gemini_client.h"

namespace bk::test {

class FakeVisionServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};
    };
    struct Request {
        std::string model;
        std::string target;
        std::string keyHeader;
        std::string contentType;
        std::string body;
    };

    FakeVisionServer() {
        server_.Post(R"(/v1beta/models/([^/:]+):generateContent)", [this](const httplib::Request& req, httplib::Response& res) {
            Answer answer;
            {
                // The answer is copied out under the lock and the delay runs after it, so a slow
                // answer does not block answer(), requests() or other calls.
                std::lock_guard lock(mutex_);
                const std::string model = req.matches[1];
                requests_.push_back({model, req.target, req.get_header_value("x-goog-api-key"),
                                     req.get_header_value("Content-Type"), req.body});
                // The request is already recorded here, so a call for a model without an answer
                // gets 404 and still shows in requests().
                const auto found = answers_.find(model);
                answer = found != answers_.end() ? found->second : Answer{404, R"({"error":{"code":404}})", {}};
            }
            if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
            res.status = answer.status;
            res.set_content(answer.body, "application/json");
        });
        // One request per connection: no idle kept-alive connection is left for stop() to wait on.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Set only once the server runs, so no call can reach the port too early.
        ai::setGeminiEndpointOverride(
            ai::GeminiEndpoint{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)), QStringLiteral("unused-model")});
    }

    ~FakeVisionServer() {
        ai::setGeminiEndpointOverride(std::nullopt);
        server_.stop();
        // stop() makes listen_after_bind() return; a thread destroyed without a join would end the
        // process.
        thread_.join();
    }

    void answer(const std::string& model, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[model] = std::move(answer);
    }
    // A 200 answer whose first candidate's text is `text`.
    void answerText(const std::string& model, const QString& text, std::chrono::milliseconds delay = {}) {
        const QJsonObject part{{QStringLiteral("text"), text}};
        const QJsonObject content{{QStringLiteral("parts"), QJsonArray{part}}};
        const QJsonObject candidate{{QStringLiteral("content"), content}};
        const QJsonObject body{{QStringLiteral("candidates"), QJsonArray{candidate}}};
        answer(model, {200, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), delay});
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<Request> requests_;
};

}  // namespace bk::test
