#pragma once

// A small HTTP client over QNetworkAccessManager, awaited with QCoro (GET,
// POST, PUT, PATCH and DELETE). Every
// request carries a transfer time-out (no progress for that long) and an
// overall deadline, and its answer a size cap. A reply with any HTTP status
// is returned as a reply; a failure to connect, a dropped connection, a
// time-out or an answer over the cap is raised as NetworkError.
//
// Redirects: a request that carries credentials (a body, or a header that
// isSecretHeader names or the caller marks secret) follows none, unless its
// caller allows redirects within the same origin; the 3xx answer is returned
// as it came. Other requests follow redirects that do not go from HTTPS to
// HTTP.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/core/errors.h"

class QNetworkAccessManager;

namespace bk::net {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct HttpReply {
    int status = 0;
    QByteArray body;
    QByteArray contentType;  // the Content-Type header as received

    // The body as text in the charset its Content-Type names; without one,
    // UTF-8 for application/json and Latin-1 for any other type.
    QString text() const;
};

// No reply came back: the connection failed, dropped or timed out. A request
// that timed out or dropped may still have reached the server.
//
// `cause` tells connection failures apart for callers that explain them:
// `socket` when the network or the host could not be reached at all (no
// network, unknown host, connection refused), `tls` when the secure
// handshake failed, `other` for the rest (a dropped connection, a broken or
// over-sized answer, an address refused before sending). A time-out has no
// cause of its own.
class NetworkError : public AppError {
public:
    enum class Kind { timeout, connection, tooLarge };
    enum class Cause { none, socket, tls, other };
    NetworkError(Kind kind, const QString& message, Cause cause = Cause::none)
        : AppError(message), kind_(kind), cause_(cause == Cause::none && kind != Kind::timeout ? Cause::other : cause) {}
    Kind kind() const { return kind_; }
    Cause cause() const { return cause_; }

private:
    Kind kind_;
    Cause cause_;
};

inline constexpr qint64 kDefaultMaxBodyBytes = 8 * 1024 * 1024;

// Where credentials and a shop's data may travel: https anywhere, http only to
// this computer (a loopback host).
bool isHttpsOrLoopback(const QUrl& url);

// The one check of an address a setting gives (Gemini, address search, cloud,
// web store, WooCommerce): nothing when it may be used, else the Spanish
// reason. `whose` completes "La dirección ..." ("de Gemini", "del servicio en
// la nube"); the address is named without its query.
std::optional<QString> insecureEndpointText(const QUrl& url, const QString& whose);
// Raises NetworkError (Kind::connection) with that text; sends nothing.
void requireSecureEndpoint(const QUrl& url, const QString& whose);

// A header that carries a credential: Authorization, cookies, API and
// licence keys, and any header whose name speaks of a key, token, secret or
// password.
bool isSecretHeader(const QByteArray& name);

struct RequestOptions {
    // Without progress for this long the request is abandoned.
    std::chrono::milliseconds timeout{30'000};
    // However the answer trickles in, the whole exchange ends by then (never
    // before `timeout`).
    std::chrono::milliseconds deadline{90'000};
    // Larger answers are abandoned; raised per call where more is expected
    // (images).
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;
    // A request with credentials may follow redirects within its own origin.
    bool sameOriginRedirects = false;
    // Further headers of this request that carry a secret (by name); they
    // count as credentials like those isSecretHeader knows.
    QList<QByteArray> secretHeaders;
    // TLS settings for this request only; the defaults otherwise.
    std::optional<QSslConfiguration> ssl;
};

class HttpClient {
public:
    // Uses the given manager, or one shared manager of the calling thread.
    explicit HttpClient(QNetworkAccessManager* manager = nullptr);

    QCoro::Task<HttpReply> post(QUrl url, Headers headers, QByteArray body, RequestOptions options = {});
    QCoro::Task<HttpReply> get(QUrl url, Headers headers = {}, RequestOptions options = {});
    QCoro::Task<HttpReply> put(QUrl url, Headers headers, QByteArray body, RequestOptions options = {});
    QCoro::Task<HttpReply> patch(QUrl url, Headers headers, QByteArray body, RequestOptions options = {});
    // DELETE, with a body when one is given.
    QCoro::Task<HttpReply> deleteResource(QUrl url, Headers headers = {}, QByteArray body = {},
                                          RequestOptions options = {});

private:
    QCoro::Task<HttpReply> send(QByteArray verb, QUrl url, Headers headers, QByteArray body, RequestOptions options);
    QNetworkAccessManager* manager_;
};

// POST on a connection of its own, sent exactly once. QNetworkAccessManager
// sends a POST again by itself when the server closes or resets the
// connection before any byte of the answer; a request that must never run
// twice (a fiscal authorisation, a payment) goes through here instead, and
// its caller still looks the outcome up after any NetworkError: the request
// may have been carried out. Same replies and errors as HttpClient::post.
QCoro::Task<HttpReply> postOnce(QUrl url, Headers headers, QByteArray body, RequestOptions options = {});
// The same for another method (a PATCH that moves an order on, for one).
QCoro::Task<HttpReply> sendOnce(QByteArray verb, QUrl url, Headers headers, QByteArray body,
                                RequestOptions options = {});

// The default TLS settings with OpenSSL's security level set to `level`, for
// the rare server that still offers keys the current level refuses (small
// Diffie-Hellman groups). Meant for one request, never as the default.
QSslConfiguration sslConfigurationWithSecurityLevel(int level);

// A manager of the calling thread with its own connection pool, for requests
// with TLS settings of their own: a pooled connection keeps the settings it
// was opened with, so such requests must not share a pool with others.
QNetworkAccessManager* separateManager(const QString& name);

// The charset a Content-Type names ("text/xml; charset=utf-8" gives "utf-8"),
// lower-cased and without quotes; empty when it names none.
QByteArray charsetOf(const QByteArray& contentType);

// A body as text by the rule of HttpReply::text.
QString decodeBody(const QByteArray& body, const QByteArray& contentType);

// The URL as it may appear in an error or a log line: no query, no user
// information (keys travel in queries).
QString urlForMessages(const QUrl& url);

}  // namespace bk::net
