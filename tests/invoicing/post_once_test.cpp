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
#include "platform/net/http_response_reader.h"
#include "support/local_http_server.h"

using namespace bk;
using bk::test::await;
using bk::test::failureOf;

namespace {

// Runs the transport against live loopback servers and feeds the response reader byte strings
// directly, so the same framing rules are checked with a socket and without one. This fixture
// serves one route per kind of framing from an httplib server on its own thread, and later tests
// start their own servers to stall, cut the connection, hang or trickle. Each server thread must
// be stopped and joined before the locals or members its handlers use go away. Counters on the
// server side, not only the client's result, show how often a request really went out.
class PostOnce : public ::testing::Test {
protected:
    // Routes are registered first, then the port is bound so that it is known before the thread
    // starts. The closing loop waits for the accept loop, so that neither a test's request nor
    // TearDown's stop() comes too early.
    void SetUp() override {
        server.Post("/length", [this](const httplib::Request& req, httplib::Response& res) {
            received = req.body;
            contentType = req.get_header_value("Content-Type");
            // An error status with a body must still come back as a reply: the test reads status
            // 500 and the fault text instead of catching a NetworkError.
            res.status = 500;
            res.set_content("<fault/>", "text/xml; charset=ISO-8859-1");
        });
        server.Post("/chunked", [](const httplib::Request&, httplib::Response& res) {
            // Each sink.write goes out as a chunk of its own, here 6 and 7 bytes, so the client
            // has to join two chunks into the 13 bytes of "<a>unodos</a>". Everything is written
            // on the first call, at offset 0, and done() ends the stream.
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
    // stop() makes listen_after_bind return, and only then can join() finish. Destroying a
    // std::thread that is still joinable would terminate the process.
    void TearDown() override {
        server.stop();
        thread.join();
    }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Written on the server's thread by the /length handler and read by the test without a lock.
    // That holds only because the test reads them after the reply has arrived, when the handler
    // has already returned.
    std::string received, contentType;
};

TEST_F(PostOnce, RepliesOfEveryFramingAreRead) {
    net::HttpReply r = await(net::postOnce(url("/length"), {{"Content-Type", "text/xml; charset=utf-8"}}, "<pedido/>"));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "<fault/>");
    // The charset parameter must survive: the content type is handed over as the server wrote it,
    // not cut down to the media type.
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
    // Only the start is compared, so the test does not depend on the wording of the reason after
    // the colon.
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
    // The handler sleeps 800 ms, so a 200 ms limit runs out well before any byte of the answer
    // exists.
    o.timeout = std::chrono::milliseconds(200);
    try {
        await(net::postOnce(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), {}, "x", o));
        ADD_FAILURE() << "no time-out";
    } catch (const net::NetworkError& e) {
        EXPECT_EQ(e.kind(), net::NetworkError::Kind::timeout);
        EXPECT_EQ(e.message(), "El servidor 127.0.0.1 no respondió a tiempo.");
    }
    silent.stop();
    // The handler may still be asleep here. Joining before the scope ends keeps the server, which
    // the thread holds by reference, alive until it is done.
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
        // A fresh manager for each fault starts with no pooled connection, so the previous round
        // cannot influence this one.
        QNetworkAccessManager manager;
        // The queued fault is used up by one request: the first copy is cut and the next one gets
        // a normal answer, which is why the shared manager ends with status 200.
        agency.queueFault("FECAESolicitar", fault);
        int before = agency.count("FECAESolicitar");
        const net::HttpReply again = await(net::HttpClient(&manager).post(url, headers, "x"));
        EXPECT_EQ(again.status, 200);  // the copy was answered
        // A lower bound, because how many times the manager repeats the request is its own affair.
        // Starting from 0, a count of 2 already proves a second copy.
        EXPECT_GE(agency.count("FECAESolicitar"), before + 2);

        agency.queueFault("FECAESolicitar", fault);
        // Read again because the manager's copies have raised the count. From here the comparison
        // is exact: one arrival and no more, even though the caller is told the answer was lost.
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
    // Success and NetworkError both end up as text in outcome, and ended is set last, so whoever
    // sees it true can read outcome. Both pointers must stay valid until then; the test ensures
    // this by waiting for the worker before its locals go.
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
    // Guards patches and release, which the server's handler threads share with the test.
    std::mutex mutex;
    std::condition_variable wake;
    int patches = 0;
    bool release = false;
    server.Patch("/pedido", [&](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex);
        ++patches;
        // The count goes up before this wait, so patches == 2 tells the test that the second
        // request has arrived and is being held. Waiting gives up the mutex, which lets the test
        // read the count meanwhile.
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
        // The coroutine runs until its first suspension and then returns here. The event loop
        // below is what lets its network events be delivered, since a thread made from a function
        // has no loop of its own.
        patchAndRecord(url, &ended, &outcome);
        QEventLoop loop;
        loop.exec();  // until quit()
    });
    worker->start();
    // The first PATCH counted 1, so 2 means the "colgado" request is at the server with no answer
    // sent. Quitting earlier could end the exchange before it was truly waiting for a reply.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(mutex);
        return patches == 2;
    }));
    worker->quit();
    // Once the thread has finished, nothing else touches ended or outcome. The server is still
    // holding its answer at this point, so the outcome can only come from the cancellation.
    worker->wait();
    delete worker;
    EXPECT_TRUE(ended);
    EXPECT_EQ(outcome, "Solicitud cancelada.");
    {
        std::lock_guard lock(mutex);
        // Set under the mutex so that the handler cannot miss the wake-up between testing the flag
        // and going to sleep. Without the release the handler would wait for good and the join
        // below would never return.
        release = true;
    }
    wake.notify_all();
    server.stop();
    listening.join();
}

}  // namespace

namespace {

// The pieces a response may arrive in: whole, a byte at a time, and in runs
// of odd lengths that cut lines, header names, chunk sizes and line ends.
std::vector<std::vector<QByteArray>> cuts(const QByteArray& response) {
    // Gives six cuttings of the same bytes: the whole, then one for each list of sizes, which is
    // repeated until the response runs out.
    std::vector<std::vector<QByteArray>> out;
    out.push_back({response});
    for (const std::vector<int>& sizes : {std::vector<int>{1}, {2, 3}, {5, 7, 1}, {13}, {3, 1, 4, 1, 5, 9, 2, 6}}) {
        std::vector<QByteArray> pieces;
        // The piece and the step use the same size, because i advances only after both. With sizes
        // {2, 3} and 7 bytes, the pieces start at 0, 2 and 5 and hold 2, 3 and 2 bytes; mid()
        // shortens the last one.
        for (qsizetype at = 0, i = 0; at < response.size(); at += sizes[i++ % sizes.size()])
            pieces.push_back(response.mid(at, sizes[i % sizes.size()]));
        out.push_back(pieces);
    }
    return out;
}

TEST(HttpResponseReader, EveryFramingReadsTheSameHoweverItIsCut) {
    struct Case {
        const char* name;
        QByteArray response;
        bool needsClose;  // complete only once the connection ends
        int status;
        QByteArray contentType;
        QByteArray body;
    };
    // Several bodies contain a blank line, so the end must come from the declared size and not
    // from a search for "\r\n\r\n". Chunk sizes are hexadecimal: 1a is the 26 bytes of
    // "<soap:Fault>0123456789abcd". A 204 has no body even when it announces a length of 9.
    const Case cases[] = {
        {"length after an interim answer",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
         "Content-Length: 11\r\n\r\n<a>\r\n\r\n</a>",
         false, 200, "text/xml; charset=utf-8", "<a>\r\n\r\n</a>"},
        {"chunks with an extension and trailers",
         "HTTP/1.1 500 Internal Server Error\r\ncontent-type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n"
         "1a;nombre=valor\r\n<soap:Fault>0123456789abcd\r\n4\r\n\r\n\r\n\r\n0\r\nX-Fin: si\r\n\r\n",
         false, 500, "text/xml", "<soap:Fault>0123456789abcd\r\n\r\n"},
        {"chunks without trailers", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nuno \r\n3\r\ndos\r\n0\r\n\r\n",
         false, 200, "", "uno dos"},
        {"last chunk then the close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n", true, 200,
         "", "ok"},
        {"no length: up to the close", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhasta\r\n\r\nel final", true,
         200, "text/plain", "hasta\r\n\r\nel final"},
        {"no content", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", false, 204, "", ""},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, 200, "", ""},
    };
    for (const Case& c : cases) {
        for (const auto& pieces : cuts(c.response)) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << pieces.size() << " pieces");
            net::HttpResponseReader reader;
            for (const QByteArray& piece : pieces) {
                EXPECT_FALSE(reader.complete());  // never before its last byte
                reader.feed(piece);
            }
            // Answers with a definite end are complete at their last byte. The others, with no
            // length or with the blank line after the last chunk missing, become complete only at
            // close().
            EXPECT_EQ(reader.complete(), !c.needsClose);
            // Bytes after the end of the answer are not part of it.
            if (reader.complete()) reader.feed("HTTP/1.1 200 OK\r\n\r\nsobra");
            reader.close();
            ASSERT_TRUE(reader.complete());
            EXPECT_FALSE(reader.malformed());
            EXPECT_EQ(reader.reply().status, c.status);
            EXPECT_EQ(reader.reply().contentType, c.contentType);
            EXPECT_EQ(reader.reply().body, c.body);
        }
    }
}

TEST(HttpResponseReader, BrokenAndShortAnswersAreNeverComplete) {
    struct Case {
        const char* name;
        QByteArray response;
        // Separates bytes that break the syntax from an answer that merely stops early. Both stay
        // incomplete, but only the first kind is reported as malformed.
        bool malformed;
    };
    // In the cut chunk, 10 is hexadecimal for 16 bytes and only the 5 of "corto" arrive; the
    // Content-Length case is decimal and lacks 5 of its 10.
    const Case cases[] = {
        {"no status line", "<html>hola</html>\r\n\r\n", true},
        {"a status that is no number", "HTTP/1.1 OK\r\n\r\n", true},
        {"a chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhola\r\n0\r\n\r\n",
         true},
        {"a body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\ncorto", false},
        {"a chunk cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\ncorto", false},
        {"a head without its end", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", false},
    };
    for (const Case& c : cases) {
        for (const auto& pieces : cuts(c.response)) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << pieces.size() << " pieces");
            net::HttpResponseReader reader;
            // Feeding goes on after the faulty bytes, so the reader must keep its verdict whatever
            // follows them.
            for (const QByteArray& piece : pieces) reader.feed(piece);
            reader.close();
            EXPECT_FALSE(reader.complete());
            EXPECT_EQ(reader.malformed(), c.malformed);
        }
    }
}

// A server that writes its answer in small pieces, each once the previous
// one left.
test::LocalServer trickling(QByteArray response, qsizetype piece) {
    return test::LocalServer([response, piece](QTcpSocket* s, const QByteArray&) {
        // Turns off the joining of small writes, so that the pieces tend to travel separately.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // One position per request, shared because the lambda is copied into the signal connection
        // while the first call uses the local one.
        auto at = std::make_shared<qsizetype>(0);
        auto next = [s, response, piece, at] {
            // bytesWritten can fire while part of a piece is still queued; the next piece waits
            // for an empty buffer. The first test also stops later signals from writing past the
            // end.
            if (*at >= response.size() || s->bytesToWrite() > 0) return;
            s->write(response.mid(*at, piece));
            *at += piece;
            // Closing this way lets the queued last piece go out before the connection ends.
            if (*at >= response.size()) s->disconnectFromHost();
        };
        QObject::connect(s, &QTcpSocket::bytesWritten, s, next);
        // The first piece is sent by hand, since bytesWritten comes only after something was
        // written.
        next();
    });
}

TEST(PostOnceOnTheWire, AnAnswerInPiecesIsReadAndAnOverLongHeadOrBodyRefused) {
    // The sizes are hexadecimal and count the line feeds inside the data: b is 11 bytes and 10 is
    // 16, which makes a body of 27.
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "b\r\n<a>uno</a>\n\r\n10\r\n<b>dos</b>\n<c/>\n\r\n0\r\n\r\n";
    for (qsizetype piece : {1, 3, 7}) {
        SCOPED_TRACE(piece);
        auto server = trickling(chunked, piece);
        const net::HttpReply r = await(net::postOnce(server.url("/pedido"), {}, "x"));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, "text/xml");
        EXPECT_EQ(r.body, "<a>uno</a>\n<b>dos</b>\n<c/>\n");
    }

    // With a body cap of 1 MB, the whole answer may take 64 KB more, and no more.
    constexpr qint64 kMegabyte = 1024 * 1024;
    net::RequestOptions small;
    small.maxBodyBytes = kMegabyte;
    // The whole answer may take 1024 + 64 = 1088 KB. This header alone has 1094 KB, so the answer
    // is refused although its body is 2 bytes long.
    const QByteArray longHeader = "X-Relleno: " + QByteArray(kMegabyte + 70 * 1024, 'r') + "\r\n";
    QByteArray chunks;
    // 400 is hexadecimal for 1024, so the chunks carry 1100 KB against a cap of 1024 KB. No length
    // announces this, so the excess shows only as the data arrives.
    for (int i = 0; i < 1100; ++i) chunks += "400\r\n" + QByteArray(1024, 'c') + "\r\n";
    const QByteArray refused[] = {
        "HTTP/1.1 200 OK\r\n" + longHeader + "Content-Length: 2\r\n\r\nok",
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kMegabyte + 1) + "\r\n\r\n" +
            QByteArray(kMegabyte + 1, 'b'),
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n",
    };
    for (const QByteArray& response : refused) {
        SCOPED_TRACE(response.left(40).toStdString());
        auto server = trickling(response, 16 * 1024);
        try {
            await(net::postOnce(server.url("/pedido"), {}, "x", small));
            ADD_FAILURE() << "the answer was taken";
        } catch (const net::NetworkError& e) {
            EXPECT_EQ(e.kind(), net::NetworkError::Kind::tooLarge);
            EXPECT_EQ(e.message(), "La respuesta de 127.0.0.1 es demasiado grande (más de 1 MB); se descartó.");
        }
    }
    // Just within both bounds, it is taken.
    auto server = trickling("HTTP/1.1 200 OK\r\n" + QByteArray("X-Relleno: ") + QByteArray(60 * 1024, 'r') +
                                "\r\nContent-Length: " + QByteArray::number(kMegabyte) + "\r\n\r\n" +
                                QByteArray(kMegabyte, 'b'),
                            16 * 1024);
    // The body is exactly at the cap and the head adds a little over 60 KB, about 1084 KB of the
    // 1088 allowed, so the cap itself is still accepted.
    EXPECT_EQ(await(net::postOnce(server.url("/pedido"), {}, "x", small)).body.size(), kMegabyte);
}

}  // namespace
