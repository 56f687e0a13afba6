// What the cloud clients need of the HTTP client: PUT, PATCH and DELETE,
// bodies decoded by their charset, and failures told apart by cause without
// the query of the request in their text.

#include <gtest/gtest.h>

#include <httplib.h>

#include <QTcpServer>
#include <thread>

#include "platform/net/http_client.h"
#include "support/await.h"
#include "sync/sync_errors.h"

using namespace bk;
using bk::test::await;

namespace {

// Runs the HTTP client against a real server on the loopback interface to check request bodies,
// charset decoding and the explanation of failures. EchoServer answers /recurso with the method,
// path and body it received, and /cuerpo with the body and type last given to serve(). The test's
// thread writes that pair and a server thread reads it, so both take mutex_. failureOf() awaits a
// request and turns its network error into the text the sync shows.
class EchoServer {
public:
    EchoServer() {
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + " " + req.path + " " + req.body, "text/plain; charset=utf-8");
        };
        server_.Put("/recurso", echo);
        server_.Patch("/recurso", echo);
        server_.Delete("/recurso", echo);
        server_.Get("/cuerpo", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.set_content(body_, type_);
        });
        // Each connection serves a single request, so no idle one keeps a server thread busy.
        server_.set_keep_alive_max_count(1);
        // Binding happens before the thread starts, so port_ is settled by the time url() reads
        // it. The loop after the thread waits until the server is running, so no test sends a
        // request too early.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~EchoServer() {
        server_.stop();
        // stop() makes the listening call return. Without the join, destroying a thread that is
        // still joinable would end the whole test program.
        thread_.join();
    }
    // The scheme can be changed so that a test can speak https to this plain http port.
    QUrl url(const QString& path, const char* scheme = "http") const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(QLatin1String(scheme)).arg(port_).arg(path));
    }
    void serve(std::string body, std::string type) {
        std::lock_guard lock(mutex_);
        body_ = std::move(body);
        type_ = std::move(type);
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::string body_, type_;
};

TEST(CloudHttp, PutPatchAndDeleteCarryTheirBodies) {
    EchoServer server;
    net::HttpClient client;
    const net::Headers json{{"Content-Type", "application/json"}};
    EXPECT_EQ(await(client.put(server.url("/recurso"), json, R"({"a":1})")).text(), R"(PUT /recurso {"a":1})");
    EXPECT_EQ(await(client.patch(server.url("/recurso"), json, R"({"b":2})")).text(), R"(PATCH /recurso {"b":2})");
    // The trailing space is the echo's separator followed by an empty body.
    EXPECT_EQ(await(client.deleteResource(server.url("/recurso"))).text(), "DELETE /recurso ");
    EXPECT_EQ(await(client.deleteResource(server.url("/recurso"), json, R"({"force":true})")).text(),
              R"(DELETE /recurso {"force":true})");
}

// A charset in the header wins, in upper or lower case and with or without quotes. Without one,
// JSON is read as UTF-8 and text types as Latin-1, where é is the single byte E9 instead of C3 A9.
TEST(CloudHttp, BodiesAreReadInTheirCharset) {
    const std::string utf8 = "Jos\xC3\xA9";
    const std::string latin1 = "Jos\xE9";
    const struct {
        std::string body;
        std::string type;
    } cases[] = {
        {utf8, "application/json"},
        {utf8, "application/json; charset=UTF-8"},
        {utf8, "text/html; charset=\"utf-8\""},
        {latin1, "text/plain"},
        {latin1, "text/html"},
        {latin1, "application/json; charset=ISO-8859-1"},
        {"Jos\xE9", "text/plain; charset=windows-1252"},
    };
    EchoServer server;
    net::HttpClient client;
    for (const auto& c : cases) {
        server.serve(c.body, c.type);
        const net::HttpReply reply = await(client.get(server.url("/cuerpo")));
        EXPECT_EQ(reply.text(), QStringLiteral("José")) << c.type;
    }
    EXPECT_EQ(net::decodeBody("{\"n\":\"\xC3\xB1\"}", "application/json"), QStringLiteral("{\"n\":\"ñ\"}"));
    // With no content type at all the bytes are read as Latin-1, so F1 is ñ.
    EXPECT_EQ(net::decodeBody("\xF1", ""), QStringLiteral("ñ"));
}

// The cause of a failure, as the sync explains it.
QString failureOf(QCoro::Task<net::HttpReply> request, net::NetworkError::Cause* cause = nullptr,
                  QString* message = nullptr) {
    try {
        await(std::move(request));
    } catch (const net::NetworkError& e) {
        if (cause) *cause = e.cause();
        if (message) *message = e.message();
        return sync::describeSyncError(e);
    }
    // A request that unexpectedly succeeds gives a text no failure check expects, so the
    // comparison fails. The cause and message then keep their earlier values.
    return QStringLiteral("sin error");
}

TEST(CloudHttp, FailuresAreToldApartByCause) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    // Listening and then closing yields a port that was free a moment ago and now has nobody
    // behind it, so connecting is refused.
    closed.close();
    net::HttpClient client;
    net::NetworkError::Cause cause{};
    QString message;
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/api/shipping/providers?license_key=SECRETA&machine_id=WIN").arg(port));
    EXPECT_EQ(failureOf(client.get(refused), &cause, &message), "sin red");
    EXPECT_EQ(cause, net::NetworkError::Cause::socket);
    EXPECT_FALSE(message.contains(QStringLiteral("SECRETA"))) << message.toStdString();
    EXPECT_EQ(failureOf(net::postOnce(refused, {}, "{}"), &cause, &message), "sin red");
    EXPECT_FALSE(message.contains(QStringLiteral("SECRETA")));

    // TLS spoken to a server that does not speak it.
    EchoServer plain;
    EXPECT_EQ(failureOf(client.get(plain.url("/cuerpo?license_key=SECRETA", "https")), &cause, &message), "error TLS");
    EXPECT_EQ(cause, net::NetworkError::Cause::tls);
    EXPECT_FALSE(message.contains(QStringLiteral("SECRETA")));

    // The kinds other callers test keep their meaning.
    EXPECT_EQ(net::NetworkError(net::NetworkError::Kind::connection, "x").cause(), net::NetworkError::Cause::other);
    // Without a more specific cause, even an oversized reply is described by the general
    // connection text.
    EXPECT_EQ(sync::describeSyncError(net::NetworkError(net::NetworkError::Kind::tooLarge, "x")), "error de conexión");
    EXPECT_EQ(sync::describeSyncError(AppError("pull sin respuesta")), "pull sin respuesta");
    EXPECT_EQ(sync::describeSyncError(QStringLiteral("Exception: primera\nsegunda")), "Exception: primera");
    // The exception form drops the "Exception: " prefix as well as the later lines, whereas the
    // plain text form above keeps the prefix.
    EXPECT_EQ(sync::describeSyncError(std::make_exception_ptr(std::runtime_error("Exception: uno\ndos"))), "uno");
}

}  // namespace
