// The transport that sends a request exactly once reads every way an HTTP/1.1
// server may frame its answer, and reports what it cannot read as lost.

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QThread>
#include <QtTest/QTest>
#include <atomic>
#include <condition_variable>
#include <httplib.h>

#include "invoicing/arca_fixture.h"

using namespace bk;
using bk::test::await;
using bk::test::failureOf;

namespace {

class PostOnce : public ::testing::Test {
protected:
    void SetUp() override {
        server.Post("/length", [this](const httplib::Request& req, httplib::Response& res) {
            received = req.body;
            contentType = req.get_header_value("Content-Type");
            res.status = 500;
            res.set_content("<fault/>", "text/xml; charset=ISO-8859-1");
        });
        server.Post("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/xml", [](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write("<a>uno", 6);
                    sink.write("dos</a>", 7);
                }
                sink.done();
                return true;
            });
        });
        server.Post("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        server.stop();
        thread.join();
    }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string received, contentType;
};

TEST_F(PostOnce, RepliesOfEveryFramingAreRead) {
    net::HttpReply r = await(net::postOnce(url("/length"), {{"Content-Type", "text/xml; charset=utf-8"}}, "<pedido/>"));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "<fault/>");
    EXPECT_EQ(r.contentType, "text/xml; charset=ISO-8859-1");
    EXPECT_EQ(received, "<pedido/>");
    EXPECT_EQ(contentType, "text/xml; charset=utf-8");

    r = await(net::postOnce(url("/chunked"), {}, "x"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<a>unodos</a>");

    r = await(net::postOnce(url("/empty"), {}, "x"));
    EXPECT_EQ(r.status, 204);
    EXPECT_TRUE(r.body.isEmpty());
}

TEST(PostOnceFailures, NoServerIsAConnectionErrorAndSilenceATimeOut) {
    // A port nobody listens on.
    const QString refused = failureOf(net::postOnce(QUrl("http://127.0.0.1:9/x"), {}, "x"));
    EXPECT_TRUE(refused.startsWith("No se pudo comunicar con 127.0.0.1: ")) << refused.toStdString();

    // A server that accepts and never answers.
    httplib::Server silent;
    silent.Post("/x", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        res.set_content("tarde", "text/plain");
    });
    const int port = silent.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { silent.listen_after_bind(); });
    while (!silent.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    net::RequestOptions o;
    o.timeout = std::chrono::milliseconds(200);
    try {
        await(net::postOnce(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), {}, "x", o));
        ADD_FAILURE() << "no time-out";
    } catch (const net::NetworkError& e) {
        EXPECT_EQ(e.kind(), net::NetworkError::Kind::timeout);
        EXPECT_EQ(e.message(), "El servidor 127.0.0.1 no respondió a tiempo.");
    }
    silent.stop();
    thread.join();
}

}  // namespace

namespace {

// The fault the shared manager cannot live with: a POST whose connection is
// closed or reset before any byte of the answer goes out a second time.
TEST(PostOnceOnTheWire, AConnectionCutBeforeTheAnswerIsNeverSentAgain) {
    using Fault = test::FakeArcaServer::Fault;
    test::FakeArcaServer agency("sin-certificado.crt");
    const QUrl url(QString::fromStdString(agency.url() + "/wsfev1/service.asmx"));
    const net::Headers headers{{"Content-Type", "text/xml; charset=utf-8"},
                               {"SOAPAction", "http://ar.gov.afip.dif.FEV1/FECAESolicitar"}};
    for (Fault fault : {Fault::closeBeforeReply, Fault::resetBeforeReply}) {
        SCOPED_TRACE(fault == Fault::closeBeforeReply ? "closed" : "reset");
        QNetworkAccessManager manager;
        agency.queueFault("FECAESolicitar", fault);
        int before = agency.count("FECAESolicitar");
        const net::HttpReply again = await(net::HttpClient(&manager).post(url, headers, "x"));
        EXPECT_EQ(again.status, 200);  // the copy was answered
        EXPECT_GE(agency.count("FECAESolicitar"), before + 2);

        agency.queueFault("FECAESolicitar", fault);
        before = agency.count("FECAESolicitar");
        const QString lost = failureOf(net::postOnce(url, headers, "x"));
        EXPECT_EQ(lost, "No se pudo comunicar con 127.0.0.1: el servidor cerró la conexión sin responder");
        EXPECT_EQ(agency.count("FECAESolicitar"), before + 1);
    }
}

}  // namespace

namespace {

// Parameters by value: the frame outlives the caller's scope.
QCoro::Task<void> patchAndRecord(QUrl url, std::atomic<bool>* ended, QString* outcome) {
    try {
        co_await net::sendOnce("PATCH", url, {}, "colgado");
        *outcome = QStringLiteral("answered");
    } catch (const net::NetworkError& e) {
        *outcome = e.message();
    }
    *ended = true;
}

// A PATCH goes out once too; and an exchange still waiting for its answer
// ends when its thread's network manager goes (the application closing),
// instead of staying suspended for good.
TEST(SendOnce, APatchIsSentOnceAndAWaitEndsWithItsThread) {
    httplib::Server server;
    std::mutex mutex;
    std::condition_variable wake;
    int patches = 0;
    bool release = false;
    server.Patch("/pedido", [&](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex);
        ++patches;
        if (req.body == "colgado") wake.wait(lock, [&] { return release; });
        res.set_content(R"({"success":true})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listening([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/pedido").arg(port));

    EXPECT_EQ(await(net::sendOnce("PATCH", url, {{"Content-Type", "application/json"}}, "ok")).status, 200);
    EXPECT_EQ(patches, 1);

    std::atomic<bool> ended = false;
    QString outcome;
    QThread* worker = QThread::create([&] {
        patchAndRecord(url, &ended, &outcome);
        QEventLoop loop;
        loop.exec();  // until quit()
    });
    worker->start();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(mutex);
        return patches == 2;
    }));
    worker->quit();
    worker->wait();
    delete worker;
    EXPECT_TRUE(ended);
    EXPECT_EQ(outcome, "Solicitud cancelada.");
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    wake.notify_all();
    server.stop();
    listening.join();
}

}  // namespace
