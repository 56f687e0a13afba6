// Answers from the network are bounded: in size, in total time however they
// trickle, and credentials never follow a redirect to another place. The
// SOAP reader keeps memory in step with the text, not with its nesting.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "invoicing/xml_document.h"
#include "platform/net/http_client.h"
#include "support/await.h"
#include "support/local_http_server.h"

using namespace bk;
using bk::test::await;
using bk::test::LocalServer;

namespace {

QByteArray okHead(qint64 length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(length) +
           "\r\n\r\n";
}

using Send = std::function<QCoro::Task<net::HttpReply>(QUrl, net::RequestOptions)>;

// Both transports: the pooled client and the send-once POST.
std::vector<std::pair<const char*, Send>> transports() {
    return {
        {"HttpClient::get", [](QUrl url, net::RequestOptions o) { return net::HttpClient().get(url, {}, o); }},
        {"postOnce", [](QUrl url, net::RequestOptions o) { return net::postOnce(url, {}, "x=1", o); }},
    };
}

net::NetworkError failureOf(const Send& send, QUrl url, net::RequestOptions options) {
    try {
        await(send(url, options));
    } catch (const net::NetworkError& e) {
        return e;
    }
    ADD_FAILURE() << "the request succeeded";
    return net::NetworkError(net::NetworkError::Kind::connection, {});
}

TEST(HttpLimits, ABodyOverTheCapFailsWhileItIsStillArriving) {
    // 100 MB announced by length, and a stream with no length at all.
    LocalServer announced([](QTcpSocket* s, const QByteArray&) {
        s->write(okHead(100LL * 1024 * 1024));
        s->write(QByteArray(64 * 1024, 'a'));
    });
    auto sent = std::make_shared<qint64>(0);
    LocalServer streamed([sent](QTcpSocket* s, const QByteArray&) {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
        auto more = [s, sent] {
            if (s->state() != QAbstractSocket::ConnectedState || *sent >= 100LL * 1024 * 1024) return;
            if (s->bytesToWrite() > 2 * 1024 * 1024) return;
            s->write(QByteArray(1024 * 1024, 'b'));
            *sent += 1024 * 1024;
        };
        QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
        more();
    });
    for (const auto& [name, send] : transports()) {
        for (LocalServer* server : {&announced, &streamed}) {
            SCOPED_TRACE(name);
            *sent = 0;
            net::RequestOptions options;
            options.timeout = std::chrono::seconds(10);
            const net::NetworkError e = failureOf(send, server->url("/grande"), options);
            EXPECT_EQ(e.kind(), net::NetworkError::Kind::tooLarge);
            EXPECT_EQ(e.message(), "La respuesta de 127.0.0.1 es demasiado grande (más de 8 MB); se descartó.");
            // Abandoned near the cap, not read to the end.
            EXPECT_LT(*sent, 40LL * 1024 * 1024);
        }
    }

    // A caller that expects more raises the cap for its request.
    LocalServer image([](QTcpSocket* s, const QByteArray&) {
        s->write(okHead(9 * 1024 * 1024));
        s->write(QByteArray(9 * 1024 * 1024, 'c'));
    });
    net::RequestOptions larger;
    larger.maxBodyBytes = 16 * 1024 * 1024;
    EXPECT_EQ(await(net::HttpClient().get(image.url("/foto"), {}, larger)).body.size(), 9 * 1024 * 1024);
}

TEST(HttpLimits, AReplyTricklingInFailsAtTheOverallDeadline) {
    LocalServer trickle([](QTcpSocket* s, const QByteArray&) {
        s->write(okHead(1000));
        auto* timer = new QTimer(s);
        QObject::connect(timer, &QTimer::timeout, s, [s] { s->write("x"); });
        timer->start(50);  // always some progress: the inactivity time-out never fires
    });
    for (const auto& [name, send] : transports()) {
        SCOPED_TRACE(name);
        net::RequestOptions options;
        options.timeout = std::chrono::milliseconds(300);
        options.deadline = std::chrono::milliseconds(1200);
        QElapsedTimer clock;
        clock.start();
        const net::NetworkError e = failureOf(send, trickle.url("/lento"), options);
        EXPECT_EQ(e.kind(), net::NetworkError::Kind::timeout);
        EXPECT_EQ(e.message(), "El servidor 127.0.0.1 no respondió a tiempo.");
        EXPECT_GE(clock.elapsed(), 1100);
        EXPECT_LT(clock.elapsed(), 10000);
    }
}

TEST(HttpLimits, CredentialsNeverFollowARedirectToAnotherOrigin) {
    LocalServer elsewhere([](QTcpSocket* s, const QByteArray&) {
        s->write(okHead(4) + "otro");
    });
    const QUrl target = elsewhere.url("/robar");
    LocalServer origin([&target](QTcpSocket* s, const QByteArray& head) {
        if (head.startsWith("GET /propio ")) {
            s->write(okHead(6) + "propio");
            return;
        }
        const QByteArray to = head.contains("/mismo ") ? QByteArray("/propio") : target.toEncoded();
        s->write("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n");
    });

    const net::Headers bearer{{"Authorization", "Bearer secreto"}};
    const net::HttpReply get = await(net::HttpClient().get(origin.url("/perfil"), bearer));
    EXPECT_EQ(get.status, 307);
    const net::HttpReply post = await(net::HttpClient().post(
        origin.url("/token"), {{"Content-Type", "application/x-www-form-urlencoded"}}, "client_secret=s3cr3t"));
    EXPECT_EQ(post.status, 307);
    // Even when same-origin redirects are allowed, another origin gets nothing.
    net::RequestOptions sameOrigin;
    sameOrigin.sameOriginRedirects = true;
    EXPECT_THROW(await(net::HttpClient().get(origin.url("/perfil"), bearer, sameOrigin)), net::NetworkError);
    QTest::qWait(50);
    EXPECT_TRUE(elsewhere.heads.isEmpty()) << elsewhere.heads.value(0).toStdString();
    EXPECT_FALSE(elsewhere.bodies.contains("s3cr3t"));

    // Within the same origin, a caller that allows it is taken along.
    const net::HttpReply followed = await(net::HttpClient().get(origin.url("/mismo"), bearer, sameOrigin));
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "propio");
    // A plain request without credentials still follows redirects.
    EXPECT_EQ(await(net::HttpClient().get(origin.url("/libre"))).body, "otro");
}

TEST(XmlReader, DeepNestingParsesInStepWithTheText) {
    // About 1 MB of text spread over 250 levels: every element's text is the
    // stretch beneath it, kept once.
    const int depth = 250;
    const QString chunk(4000, QLatin1Char('t'));
    QString xml;
    for (int i = 0; i < depth; ++i) xml += QStringLiteral("<n%1>").arg(i) + chunk;
    for (int i = depth - 1; i >= 0; --i) xml += QStringLiteral("</n%1>").arg(i);
    const auto doc = invoicing::XmlDocument::parse(xml);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->text(0).size(), qsizetype(depth) * chunk.size());
    EXPECT_EQ(doc->firstText(QStringLiteral("n249"))->size(), chunk.size());
    EXPECT_EQ(doc->firstText(QStringLiteral("n200"))->size(), 50 * chunk.size());
    EXPECT_EQ(doc->all(QStringLiteral("n3"), doc->first(QStringLiteral("n1"))).size(), 1u);

    // Mixed content keeps document order.
    const auto mixed = invoicing::XmlDocument::parse("<a>1<b>2<c>3</c>4</b>5<![CDATA[6]]></a>");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->text(0), "123456");
    EXPECT_EQ(*mixed->firstText("b"), "234");

    // Deeper than the cap: refused, not expanded.
    QString tooDeep;
    for (int i = 0; i <= invoicing::XmlDocument::kMaxDepth; ++i) tooDeep += QStringLiteral("<d>");
    for (int i = 0; i <= invoicing::XmlDocument::kMaxDepth; ++i) tooDeep += QStringLiteral("</d>");
    EXPECT_FALSE(invoicing::XmlDocument::parse(tooDeep));
}

}  // namespace
