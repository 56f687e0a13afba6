// Keys stay where they were meant to go: a header that carries one never
// follows a redirect to another origin, whichever request carries it, and
// every address a setting gives is https or this computer, refused with a
// Spanish reason before anything is sent.

#include <gtest/gtest.h>

#include <QTcpSocket>

#include "clients/address_search.h"
#include "platform/ai/gemini_client.h"
#include "platform/net/http_client.h"
#include "support/await.h"
#include "support/local_http_server.h"
#include "data/cloud_account.h"
#include "webstore/woo_commerce.h"

using namespace bk;
using bk::test::await;
using bk::test::LocalServer;

namespace {

// An origin that sends every request to `elsewhere` (another port: another
// origin), and the elsewhere that records what reached it.
struct RedirectingPair {
    // Declared before origin because origin's handler asks it for its address; members are
    // destroyed in reverse order, so it also outlives that handler. It answers with a complete
    // 200, so a client that did follow the redirect would finish normally and leave its request in
    // heads.
    LocalServer elsewhere{[](QTcpSocket* s, const QByteArray&) {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    }};
    // The handler keeps this pointer, so a pair has to stay where it was built and must not be
    // copied or moved.
    LocalServer origin{[this](QTcpSocket* s, const QByteArray& head) {
        // The request line "GET /datos HTTP/1.1" split at blanks gives "/datos" at index 1, and
        // value() yields an empty array if the line is shorter.
        const QByteArray path = head.split(' ').value(1);
        // A 307 asks the client to repeat the same method and body, so a followed POST would carry
        // its content along too. The zero length lets the client finish this reply without waiting
        // for the connection to close.
        s->write("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + elsewhere.url(QString::fromLatin1(path)).toEncoded() +
                 "\r\nContent-Length: 0\r\n\r\n");
    }};
    QUrl base() const { return origin.url(QString()); }
    bool reachedElsewhere() const { return !elsewhere.heads.isEmpty(); }
};

TEST(KeyRedirects, EveryKeyHeaderStaysWithItsOrigin) {
    struct Case {
        QByteArray header;
        QList<QByteArray> marked;  // headers the caller declares secret
    };
    // X-Firma is the row that relies on the caller's mark. It is marked in lower case but sent
    // with capitals, so the match has to ignore case.
    const Case cases[] = {
        {"Authorization", {}},  {"Cookie", {}},       {"x-goog-api-key", {}},
        {"X-License-Key", {}},  {"X-Api-Token", {}},  {"X-Firma", {"x-firma"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        EXPECT_TRUE(net::isSecretHeader(c.header) || !c.marked.isEmpty());
        // A new pair for each header keeps an earlier case's requests out of heads.
        RedirectingPair pair;
        net::RequestOptions options;
        options.secretHeaders = c.marked;
        const net::HttpReply reply =
            await(net::HttpClient().get(pair.origin.url("/datos"), {{c.header, "clave-secreta"}}, options));
        // Getting the 307 itself back means the client stopped there; following it would have
        // ended in the 200 of elsewhere.
        EXPECT_EQ(reply.status, 307);
        EXPECT_FALSE(pair.reachedElsewhere()) << pair.elsewhere.heads.value(0).toStdString();
    }
    // Headers that carry no key do not stop a redirect.
    EXPECT_FALSE(net::isSecretHeader("User-Agent"));
    EXPECT_FALSE(net::isSecretHeader("Content-Type"));
    RedirectingPair pair;
    // The control for the loop above: the same pair does deliver a request when nothing secret is
    // in it, so an empty heads there is not a broken redirect.
    EXPECT_EQ(await(net::HttpClient().get(pair.origin.url("/libre"), {{"User-Agent", "Brenca_App/1.0"}})).status, 200);
    EXPECT_TRUE(pair.reachedElsewhere());
}

// Each request that carries a key, against an origin that redirects it.
TEST(KeyRedirects, GeminiAndWooCommerceKeysAreNotRedirected) {
    {
        RedirectingPair pair;
        ai::setGeminiEndpointOverride(ai::GeminiEndpoint{pair.base(), QStringLiteral("modelo")});
        EXPECT_EQ(await(ai::listModels(QStringLiteral("AIza-clave"))), 307);
        EXPECT_EQ(await(ai::generateContent(QStringLiteral("AIza-clave"), QStringLiteral("Hola"), 0.2)).status, 307);
        // The override lasts until it is cleared, and this pair's port dies with the block. The
        // checks above are EXPECT, which do not return early, so this line is reached after a
        // failed one.
        ai::setGeminiEndpointOverride(std::nullopt);
        EXPECT_FALSE(pair.reachedElsewhere()) << pair.elsewhere.heads.value(0).toStdString();
    }
    {
        RedirectingPair pair;
        EXPECT_FALSE(await(webstore::testWooConnection(pair.base().toString(), QStringLiteral("ck_1"),
                                                       QStringLiteral("cs_1"), std::chrono::milliseconds(10'000))));
        // One request at the origin shows that the key was really sent there, so the false result
        // is not a refusal made beforehand.
        EXPECT_EQ(pair.origin.heads.size(), 1);
        EXPECT_FALSE(pair.reachedElsewhere()) << pair.elsewhere.heads.value(0).toStdString();
    }
}

TEST(ConfiguredEndpoints, HttpsOrThisComputerOnly) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://generativelanguage.googleapis.com", true},
        {"https://nominatim.openstreetmap.org/search", true},
        {"http://127.0.0.1:8080/api", true},
        {"http://localhost/search", true},
        {"http://[::1]:81/x", true},
        {"http://proxy.negocio.com.ar/gemini", false},
        {"http://192.168.0.10/search", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"nube.negocio.com.ar/api", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The second argument completes the sentence: "de Gemini" gives "La dirección de Gemini
        // ...". No value back means the address is accepted.
        const auto refusal = net::insecureEndpointText(QUrl(QString::fromLatin1(c.url)), QStringLiteral("de Gemini"));
        EXPECT_EQ(!refusal.has_value(), c.allowed);
        if (refusal) {
            EXPECT_TRUE(refusal->startsWith(QStringLiteral("La dirección de Gemini "))) << refusal->toStdString();
        }
    }
    // The reason quotes the address without its query, so the key in "?key=AIza-clave" does not
    // end up on screen.
    EXPECT_EQ(*net::insecureEndpointText(QUrl("http://proxy.negocio.com.ar/v1?key=AIza-clave"), "de Gemini"),
              "La dirección de Gemini (http://proxy.negocio.com.ar/v1) no es segura: tiene que empezar con https:// "
              "(http solo se acepta hacia esta misma computadora).");
}

// Each configurable service refuses such an address itself, with the reason,
// and sends nothing.
TEST(ConfiguredEndpoints, EachServiceRefusesAPlainAddressElsewhere) {
    const QUrl plain(QStringLiteral("http://proxy.negocio.com.ar/x"));
    // Generic because the tasks return different types. The catch surrounds the await, so the
    // refusal has to come out of the task; the call that makes the task runs before this lambda is
    // entered.
    auto refusalOf = [](auto task) -> QString {
        try {
            (void)await(std::move(task));
        } catch (const net::NetworkError& e) {
            return e.message();
        }
        return QStringLiteral("(sin rechazo)");
    };
    ai::setGeminiEndpointOverride(ai::GeminiEndpoint{plain, QStringLiteral("modelo")});
    EXPECT_TRUE(refusalOf(ai::listModels(QStringLiteral("AIza-clave"))).startsWith("La dirección de Gemini"));
    EXPECT_TRUE(refusalOf(ai::generateContent(QStringLiteral("AIza-clave"), QStringLiteral("Hola"), 0.2))
                    .startsWith("La dirección de Gemini"));
    ai::setGeminiEndpointOverride(std::nullopt);

    try {
        data::requireAllowedCloudUrl(QUrl(QStringLiteral("http://nube.negocio.com.ar/api/sync/pull?license_key=LIC")));
        ADD_FAILURE() << "the cloud took a plain address";
    } catch (const net::NetworkError& e) {
        EXPECT_EQ(e.message(), "La dirección del servicio en la nube (http://nube.negocio.com.ar/api/sync/pull) no es "
                               "segura: tiene que empezar con https:// (http solo se acepta hacia esta misma computadora).");
    }

    // This service does not throw: the reason is read from endpointRefusal() and the search just
    // comes back empty.
    const clients::AddressSearchService search(plain);
    ASSERT_TRUE(search.endpointRefusal().has_value());
    EXPECT_TRUE(search.endpointRefusal()->startsWith("La dirección de búsqueda de direcciones"));
    EXPECT_TRUE(await(search.searchAddress(QStringLiteral("Av. Mitre 100"))).isEmpty());
    EXPECT_FALSE(clients::AddressSearchService(QUrl(clients::kDefaultAddressSearchUrl)).endpointRefusal());
}

}  // namespace
