/*
 * Sends HTTP requests from coroutines and turns the answers into an HttpReply or a NetworkError.
 * HttpClient goes through a QNetworkAccessManager shared per thread; sendOnce writes one request
 * on a socket of its own and feeds the arriving bytes to HttpResponseReader, an incremental
 * parser. Both paths limit the size of the answer, the silence between bytes and the total time,
 * and both stop waiting when the manager that owns the request is destroyed. An HTTP error status
 * is a normal reply; exceptions stand for failed, timed-out or oversized exchanges.
 */
#include "platform/net/http_client.h"
#include "platform/net/http_response_reader.h"
#include "platform/core/signal_wait.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslSocket>
#include <QStringDecoder>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace bk::net {

bool isHttpsOrLoopback(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

// Returns nullopt when the address is acceptable, else the Spanish text to show. An invalid URL
// gets its own wording without the address; otherwise urlForMessages strips the query and user
// info before the URL is quoted.
std::optional<QString> insecureEndpointText(const QUrl& url, const QString& whose) {
    if (isHttpsOrLoopback(url)) return std::nullopt;
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("La dirección %1 no es válida: tiene que empezar con https://.").arg(whose);
    return QStringLiteral("La dirección %1 (%2) no es segura: tiene que empezar con https:// "
                          "(http solo se acepta hacia esta misma computadora).")
        .arg(whose, urlForMessages(url));
}

void requireSecureEndpoint(const QUrl& url, const QString& whose) {
    if (const auto text = insecureEndpointText(url, whose))
        throw NetworkError(NetworkError::Kind::connection, *text, NetworkError::Cause::other);
}

// Matches by substring after the exact names, so unfamiliar headers are covered too:
// "X-Shop-Token" counts through "token". A false match only makes carriesCredentials stricter
// about redirects.
bool isSecretHeader(const QByteArray& name) {
    const QByteArray lower = name.trimmed().toLower();
    static const char* const known[] = {"authorization", "proxy-authorization", "cookie", "x-goog-api-key"};
    for (const char* k : known)
        if (lower == k) return true;
    static const char* const words[] = {"key", "token", "secret", "password", "auth", "cookie", "session"};
    for (const char* w : words)
        if (lower.contains(w)) return true;
    return false;
}

namespace {

// A QPointer, because the manager is also a child of the application: once it is deleted by either
// route this reads null, so deleting again does nothing and threadManager can make a new one.
QPointer<QNetworkAccessManager> applicationManager;

void deleteApplicationManager() { delete applicationManager.data(); }

QNetworkAccessManager* threadManager() {
    // The application thread's manager goes at the start of the application's
    // destruction, while the application is still there: its HTTP thread may
    // be handling an event, and one handled as the application vanishes
    // crashes. Being a child of the application would end it too late.
    // Other threads' managers go with their thread.
    auto* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        if (!applicationManager) {
            applicationManager = new QNetworkAccessManager(app);
            qAddPostRoutine(deleteApplicationManager);
        }
        return applicationManager;
    }
    // QThreadStorage deletes a thread's manager when that thread ends. Managers must be used on
    // the thread they live on, hence one for each thread instead of one for the process.
    static QThreadStorage<QNetworkAccessManager*> managers;
    if (!managers.hasLocalData()) managers.setLocalData(new QNetworkAccessManager());
    return managers.localData();
}

// Deletion waits for the event loop because the coroutine in send is usually resumed from inside
// the reply's own finished signal; deleting the reply there would destroy it while it is still
// emitting.
struct DeleteLater {
    void operator()(QNetworkReply* r) const {
        if (r) r->deleteLater();
    }
};

// Decides whether send throws or returns: a 404 is reported by Qt as ContentNotFoundError (203),
// so it is not a transport error and reaches the caller as a reply with status 404.
bool isTransportError(QNetworkReply::NetworkError e) {
    // Codes below 200 are connection and proxy failures; the rest name an
    // HTTP status the server did send.
    return (e > QNetworkReply::NoError && e < 200) || e == QNetworkReply::ProtocolUnknownError ||
           e == QNetworkReply::ProtocolFailure;
}

// Gives nullopt for text that is not a number, for a negative one and for one too large for 64
// bits, so callers never see a negative length or status.
std::optional<qint64> numberOf(const QByteArray& text) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < 0) return std::nullopt;
    return v;
}

// Any verb but GET counts as carrying credentials, since its body may hold some. For a GET the
// headers decide: the names isSecretHeader recognizes plus those the caller marked, compared
// without regard to case or outer spaces.
bool carriesCredentials(const QByteArray& verb, const Headers& headers, const QList<QByteArray>& marked) {
    if (verb != "GET") return true;
    for (const auto& [name, value] : headers) {
        if (isSecretHeader(name)) return true;
        for (const QByteArray& secret : marked)
            if (name.trimmed().compare(secret.trimmed(), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// Sorts reply errors for NetworkError: socket when no connection came about, tls for a failed
// handshake, other for the rest. The overload below does the same for the raw socket of sendOnce,
// so both paths report alike.
NetworkError::Cause causeOf(QNetworkReply::NetworkError e) {
    switch (e) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
            return NetworkError::Cause::socket;
        case QNetworkReply::SslHandshakeFailedError:
            return NetworkError::Cause::tls;
        default:
            return NetworkError::Cause::other;
    }
}

NetworkError::Cause causeOf(QAbstractSocket::SocketError e) {
    switch (e) {
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::HostNotFoundError:
        case QAbstractSocket::NetworkError:
        case QAbstractSocket::ProxyConnectionRefusedError:
        case QAbstractSocket::ProxyNotFoundError:
            return NetworkError::Cause::socket;
        case QAbstractSocket::SslHandshakeFailedError:
            return NetworkError::Cause::tls;
        default:
            return NetworkError::Cause::other;
    }
}

// Qt names the whole URL in some error texts; its query may hold a key.
QString withoutQuery(QString text, const QUrl& url) {
    if (!url.hasQuery() && url.userInfo().isEmpty()) return text;
    const QString safe = urlForMessages(url);
    // The same URL can be spelled in several ways in an error text, so each form is replaced by
    // the stripped one. The bare query is removed afterwards, encoded and decoded, in case the
    // text quotes it without the rest.
    for (const QString& form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        if (!form.isEmpty()) text.replace(form, safe);
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) text.replace(query, QString());
    const QString decoded = url.query(QUrl::FullyDecoded);
    if (!decoded.isEmpty()) text.replace(decoded, QString());
    return text;
}

// The cap is shown in units of 1024 * 1024 bytes with three significant digits: 1572864 bytes read
// as "1.5".
QString tooLargeText(const QString& host, qint64 cap) {
    return QStringLiteral("La respuesta de %1 es demasiado grande (más de %2 MB); se descartó.")
        .arg(host, QString::number(double(cap) / (1024.0 * 1024.0), 'g', 3));
}

}  // namespace

// Takes pieces of any size, cut anywhere. Once the answer is done or malformed, further bytes are
// ignored.
void HttpResponseReader::feed(QByteArrayView bytes) {
    if (state_ == State::done || state_ == State::malformed || bytes.isEmpty()) return;
    pending_.append(bytes);
    parse();
}

// Tells the reader that the connection has ended. That completes a body without a length, and also
// a chunked one whose last chunk was read but whose trailers did not finish. In any other state
// the answer stays incomplete, since bytes it promised are missing.
void HttpResponseReader::close() {
    if (state_ == State::untilClose || state_ == State::trailers) {
        state_ = State::done;
        pending_.clear();
        at_ = searched_ = 0;
    }
}

// Continues where the last search stopped instead of rescanning, but steps back by the
// terminator's length less one, as it may be split between two pieces: after 100 bytes searched
// for the four-byte head end, the next search starts at 97. A hit resets searched_ for the next
// terminator.
qsizetype HttpResponseReader::find(QByteArrayView terminator) {
    const qsizetype from = std::max(at_, searched_ - (terminator.size() - 1));
    const qsizetype found = pending_.indexOf(terminator, from);
    searched_ = found < 0 ? pending_.size() : 0;
    return found;
}

void HttpResponseReader::readHead(qsizetype headEnd) {
    const QList<QByteArray> lines = pending_.mid(at_, headEnd - at_).split('\n');
    // Moves past the empty line before anything can return, so after an interim 1xx answer parse,
    // still in the head state, looks for the next head right behind it.
    at_ = headEnd + 4;
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    const auto status =
        statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/") ? numberOf(statusLine[1]) : std::nullopt;
    if (!status) {
        state_ = State::malformed;
        return;
    }
    if (*status >= 100 && *status < 200) return;  // an interim answer; the real one follows
    std::optional<qint64> length;
    bool chunked = false;
    QByteArray contentType;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-length") length = numberOf(value);
        if (name == "transfer-encoding") chunked = value.toLower().contains("chunked");
        if (name == "content-type") contentType = value;
    }
    reply_.status = static_cast<int>(*status);
    reply_.contentType = contentType;
    announcedLength_ = length;
    // The order matters: 204 and 304 have no body whatever their headers say, and chunked framing
    // takes precedence over a Content-Length.
    if (*status == 204 || *status == 304) {
        state_ = State::done;
    } else if (chunked) {
        state_ = State::chunkSize;
    } else if (length) {
        bodyLeft_ = *length;
        state_ = bodyLeft_ == 0 ? State::done : State::sizedBody;
    } else {
        state_ = State::untilClose;  // the body runs to the end of the connection
    }
}

// Reads a hexadecimal size and drops any extension after the semicolon: "1a;x=y" means 26 bytes.
// False means the line is no valid size, and parse then marks the answer malformed.
bool HttpResponseReader::readChunkSize(qsizetype lineEnd) {
    QByteArray sizeText = pending_.mid(at_, lineEnd - at_);
    if (const qsizetype semi = sizeText.indexOf(';'); semi >= 0) sizeText.truncate(semi);
    bool ok = false;
    const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
    if (!ok || size < 0) return false;
    if (size == 0) {
        // Trailers, if any, end with an empty line: the size line's own end
        // is where that search starts.
        at_ = lineEnd;
        state_ = State::trailers;
    } else {
        at_ = lineEnd + 2;
        bodyLeft_ = size;
        // The data is followed by its own CRLF, which may arrive in a later piece; this counts how
        // much of it is still to be skipped.
        chunkCrlfLeft_ = 2;
        state_ = State::chunkData;
    }
    return true;
}

// The count must not exceed the bytes available after at_; parse ensures that with std::min.
void HttpResponseReader::take(qint64 count) {
    reply_.body.append(pending_.constData() + at_, count);
    at_ += count;
}

// Runs the state machine until a state lacks the bytes to go on, which clears `more`. Each case
// consumes input by advancing at_, and a finished state falls through to the next one in the same
// call, so one piece may hold the head, several chunks and the end.
void HttpResponseReader::parse() {
    for (bool more = true; more;) {
        const qint64 available = pending_.size() - at_;
        switch (state_) {
            case State::head: {
                const qsizetype end = find("\r\n\r\n");
                if (end < 0) more = false;
                else readHead(end);
                break;
            }
            case State::sizedBody: {
                const qint64 n = std::min(bodyLeft_, available);
                take(n);
                bodyLeft_ -= n;
                if (bodyLeft_ == 0) state_ = State::done;
                else more = false;
                break;
            }
            case State::untilClose:
                take(available);
                more = false;
                break;
            case State::chunkSize: {
                const qsizetype lineEnd = find("\r\n");
                if (lineEnd < 0) more = false;
                else if (!readChunkSize(lineEnd)) state_ = State::malformed;
                break;
            }
            case State::chunkData: {
                const qint64 n = std::min(bodyLeft_, available);
                take(n);
                bodyLeft_ -= n;
                // The line end after the data is skipped as it comes, unread.
                const qint64 skipped = std::min(chunkCrlfLeft_, available - n);
                at_ += skipped;
                chunkCrlfLeft_ -= skipped;
                // Both counters must reach zero before the next size line. With 6 bytes available
                // for a 5-byte chunk, 5 are body and 1 is half of the line end; the state stays
                // until the other byte comes.
                if (bodyLeft_ == 0 && chunkCrlfLeft_ == 0) state_ = State::chunkSize;
                else more = false;
                break;
            }
            case State::trailers:
                if (find("\r\n\r\n") < 0) more = false;
                else state_ = State::done;
                break;
            // Whatever follows the end of the answer is dropped, and the offsets are reset with
            // the buffer they index.
            case State::done:
            case State::malformed:
                pending_.clear();
                at_ = searched_ = 0;
                return;
        }
    }
    // What was consumed goes; only an unfinished line or head is kept.
    if (at_ > 0) {
        // searched_ is an offset into the same buffer, so it shifts with the removed bytes;
        // otherwise the next find would skip unsearched input.
        pending_.remove(0, at_);
        searched_ = std::max<qsizetype>(0, searched_ - at_);
        at_ = 0;
    }
}

// Without a given manager the client uses the shared one of the thread that constructs it.
HttpClient::HttpClient(QNetworkAccessManager* manager) : manager_(manager ? manager : threadManager()) {}

// This and the other verbs are plain forwarders, not coroutines. The arguments are moved on by
// value into send, whose frame keeps them alive while it is suspended; references could dangle by
// then.
QCoro::Task<HttpReply> HttpClient::post(QUrl url, Headers headers, QByteArray body, RequestOptions options) {
    return send(QByteArrayLiteral("POST"), std::move(url), std::move(headers), std::move(body), std::move(options));
}

QCoro::Task<HttpReply> HttpClient::get(QUrl url, Headers headers, RequestOptions options) {
    return send(QByteArrayLiteral("GET"), std::move(url), std::move(headers), {}, std::move(options));
}

QCoro::Task<HttpReply> HttpClient::put(QUrl url, Headers headers, QByteArray body, RequestOptions options) {
    return send(QByteArrayLiteral("PUT"), std::move(url), std::move(headers), std::move(body), std::move(options));
}

QCoro::Task<HttpReply> HttpClient::patch(QUrl url, Headers headers, QByteArray body, RequestOptions options) {
    return send(QByteArrayLiteral("PATCH"), std::move(url), std::move(headers), std::move(body), std::move(options));
}

QCoro::Task<HttpReply> HttpClient::deleteResource(QUrl url, Headers headers, QByteArray body,
                                                  RequestOptions options) {
    return send(QByteArrayLiteral("DELETE"), std::move(url), std::move(headers), std::move(body),
                std::move(options));
}

QCoro::Task<HttpReply> HttpClient::send(QByteArray verb, QUrl url, Headers headers, QByteArray body,
                                        RequestOptions options) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // This limit is on inactivity and starts over as bytes move; the deadline timer further down
    // bounds the whole exchange.
    request.setTransferTimeout(static_cast<int>(options.timeout.count()));
    if (options.ssl) request.setSslConfiguration(*options.ssl);
    // Credentials never travel to another place by a redirect (a 307 or 308
    // would send the body again, secrets and all).
    if (carriesCredentials(verb, headers, options.secretHeaders))
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             options.sameOriginRedirects ? QNetworkRequest::SameOriginRedirectPolicy
                                                         : QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply* started = nullptr;
    // DELETE with a body and PATCH go out as custom requests, because deleteResource takes no body
    // and the manager has no call for PATCH.
    if (verb == "GET") started = manager_->get(request);
    else if (verb == "POST") started = manager_->post(request, body);
    else if (verb == "PUT") started = manager_->put(request, body);
    else if (verb == "DELETE" && body.isEmpty()) started = manager_->deleteResource(request);
    else started = manager_->sendCustomRequest(request, verb, body);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(started);
    QNetworkReply* raw = reply.get();
    const qint64 cap = options.maxBodyBytes;
    QByteArray received;
    bool tooLarge = false;
    bool pastDeadline = false;
    auto overCap = [&] {
        // Set before abort(), which leads to the finished signal and so to the code after the
        // wait. There the flag is what tells this cancellation from a time-out.
        tooLarge = true;
        raw->abort();
    };
    // The body is taken as it arrives, so the cap bounds what is held.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&] {
        // An announced length over the cap ends the transfer before its body is fetched. Answers
        // without a length are caught by the count in readyRead.
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap) overCap();
    });
    QObject::connect(raw, &QIODevice::readyRead, raw, [&] {
        if (tooLarge) return;
        // One byte beyond the cap is enough to prove the excess: with a cap of 1000 and 900 held,
        // at most 101 more are read.
        received += raw->read(cap + 1 - received.size());
        if (received.size() > cap) overCap();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, [&] {
        pastDeadline = true;
        raw->abort();
    });
    // The total limit is never shorter than the inactivity limit: a deadline of 10 s with a
    // timeout of 30 s becomes 30 s.
    deadline.start(std::max(options.deadline, options.timeout));
    // A reply that has already finished will not signal again, so waiting for it would hang; hence
    // the check first.
    if (!raw->isFinished() && !co_await signalOrGone(raw, &QNetworkReply::finished)) {
        // The manager went away with the request (its owner is closing): the
        // reply is deleted already, and nobody waits for its answer.
        (void)reply.release();
        throw NetworkError(NetworkError::Kind::connection, QStringLiteral("Solicitud cancelada."));
    }
    deadline.stop();

    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString host = url.host();
    if (!tooLarge && !pastDeadline && error == QNetworkReply::NoError) {
        // Picks up bytes still buffered when the reply finished, under the same cap.
        received += raw->read(cap + 1 - received.size());
        if (received.size() > cap) tooLarge = true;
    }
    // Must come before the time-out test: the abort in overCap also leaves OperationCanceledError
    // and would be reported as a server that did not answer.
    if (tooLarge) throw NetworkError(NetworkError::Kind::tooLarge, tooLargeText(host, cap));
    if (pastDeadline || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        // The transfer time-out and the deadline abort the reply; nothing else here cancels one.
        throw NetworkError(NetworkError::Kind::timeout,
                           QStringLiteral("El servidor %1 no respondió a tiempo.").arg(host));
    }
    // No status means no HTTP answer was received, whatever the error code says. Past this point
    // error statuses such as 500 are returned, with their body, for the caller to judge.
    if (isTransportError(error) || !status.isValid()) {
        throw NetworkError(NetworkError::Kind::connection,
                           QStringLiteral("No se pudo comunicar con %1: %2").arg(host, withoutQuery(reply->errorString(), url)),
                           causeOf(error));
    }
    HttpReply out;
    out.status = status.toInt();
    out.body = std::move(received);
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    co_return out;
}

QCoro::Task<HttpReply> postOnce(QUrl url, Headers headers, QByteArray body, RequestOptions options) {
    return sendOnce("POST", std::move(url), std::move(headers), std::move(body), std::move(options));
}

// Performs one exchange on a new connection with a hand-built HTTP/1.1 message. Nothing here
// resends it or follows a redirect: a 3xx answer is returned as it is. Signal handlers only record
// what happened and call finish; the outcome is decided in one place, after the wait.
QCoro::Task<HttpReply> sendOnce(QByteArray verb, QUrl url, Headers headers, QByteArray body, RequestOptions options) {
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString host = url.host();
    const quint16 port = static_cast<quint16>(url.port(tls ? 443 : 80));

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray hostHeader = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 host needs brackets to keep its colons apart from the port: host ::1 with port 8080
    // gives "[::1]:8080". The port is named only when the URL states one.
    if (hostHeader.contains(':')) hostHeader = '[' + hostHeader + ']';
    if (url.port() != -1) hostHeader += ':' + QByteArray::number(url.port());
    QByteArray message = verb + ' ' + target + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n";
    for (const auto& [name, value] : headers) message += name + ": " + value + "\r\n";
    // With "Connection: close" the server ends the connection after its answer, which is also what
    // marks the end of a body sent without a length.
    message += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;

    // Everything below lives in this frame until the exchange is over; the
    // socket goes first, taking its connections with it.
    HttpResponseReader reader;
    qint64 receivedBytes = 0;
    QString failure;
    NetworkError::Cause cause = NetworkError::Cause::other;
    bool timedOut = false;
    bool over = false;
    // The end of the exchange is signalled by `done`, which lives under the
    // thread's manager: when that goes (the application is closing), the wait
    // ends at once instead of leaving this frame suspended for good. The
    // socket lives under it too, so it goes with it.
    QPointer<QTimer> done = new QTimer(threadManager());
    done->setSingleShot(true);
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(options.timeout);
    std::unique_ptr<QSslSocket, void (*)(QSslSocket*)> socket(new QSslSocket(done), [](QSslSocket* s) {
        // Signals are cut first because abort() can emit disconnected, and the handlers refer to
        // locals of a frame that is being torn down.
        s->disconnect();
        s->abort();
        s->deleteLater();
    });
    QSslSocket* raw = socket.get();

    // Only the first end counts. The zero timer fires from the event loop, so the coroutine
    // resumes after the socket's handler has returned, and an end that comes before the wait is
    // set up is not lost.
    auto finish = [&] {
        if (over) return;
        over = true;
        idle.stop();
        if (done) done->start(0);
    };
    auto progress = [&] {
        if (!over) idle.start();
    };
    // What the answer may hold: the body cap plus room for its head.
    const qint64 cap = options.maxBodyBytes + 64 * 1024;
    bool tooLarge = false;
    // Each piece is parsed once, as it arrives.
    auto takeAvailable = [&] {
        // Once cap + 1 bytes have been counted this reads nothing, and feed ignores an empty
        // piece, so late signals do no harm to the count.
        const QByteArray bytes = raw->read(cap + 1 - receivedBytes);
        receivedBytes += bytes.size();
        reader.feed(bytes);
    };
    QObject::connect(raw, &QIODevice::readyRead, raw, [&] {
        takeAvailable();
        progress();
        const auto announced = reader.announcedLength();
        // The raw bytes are held against the larger cap, the announced body length against the
        // caller's own limit. Both are tested before completeness, so an oversized answer is
        // refused even if it is whole.
        if (receivedBytes > cap || (announced && *announced > options.maxBodyBytes)) {
            tooLarge = true;
            finish();
            return;
        }
        // A complete answer ends the exchange without waiting for the server to close.
        if (reader.complete()) finish();
    });
    QObject::connect(raw, &QIODevice::bytesWritten, raw, progress);
    QObject::connect(raw, &QAbstractSocket::connected, raw, progress);
    QObject::connect(raw, &QSslSocket::encrypted, raw, progress);
    QObject::connect(raw, &QAbstractSocket::disconnected, raw, [&] {
        // Bytes that arrived just before the close may still be unread, and they can be what
        // completes the answer.
        takeAvailable();
        finish();
    });
    QObject::connect(raw, &QAbstractSocket::errorOccurred, raw, [&](QAbstractSocket::SocketError error) {
        takeAvailable();
        // A close is judged by what arrived before it.
        if (error != QAbstractSocket::RemoteHostClosedError) {
            failure = raw->errorString();
            cause = causeOf(error);
        }
        finish();
    });
    QObject::connect(&idle, &QTimer::timeout, raw, [&] {
        timedOut = true;
        finish();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, [&] {
        timedOut = true;
        finish();
    });

    // Started before connecting, so the host lookup, the connection and the handshake are under
    // the time limits too.
    idle.start();
    deadline.start(std::max(options.deadline, options.timeout));
    if (tls) {
        raw->setSslConfiguration(options.ssl.value_or(QSslConfiguration::defaultConfiguration()));
        raw->connectToHostEncrypted(host, port);
    } else {
        raw->connectToHost(host, port);
    }
    // Kept until the connection (and, over TLS, the handshake) is up; written once.
    raw->write(message);
    const bool ended = co_await signalOrGone(done.data(), &QTimer::timeout);
    deadline.stop();
    if (!ended) {
        // The socket, quietened by its deleter, goes with `done`.
        throw NetworkError(NetworkError::Kind::connection, QStringLiteral("Solicitud cancelada."));
    }
    // Deferred because this code runs inside the timer's own timeout signal.
    done->deleteLater();

    if (tooLarge) throw NetworkError(NetworkError::Kind::tooLarge, tooLargeText(host, options.maxBodyBytes));
    // After a time-out the reader is not closed: a body that runs to the end of the connection
    // would pass for whole though more was due. An answer that was already complete is still
    // returned.
    if (!timedOut) reader.close();
    if (reader.complete()) co_return reader.reply();
    if (timedOut)
        throw NetworkError(NetworkError::Kind::timeout,
                           QStringLiteral("El servidor %1 no respondió a tiempo.").arg(host));
    // No recorded failure means the server closed the connection; the count tells silence from an
    // answer cut short.
    if (failure.isEmpty())
        failure = receivedBytes == 0 ? QStringLiteral("el servidor cerró la conexión sin responder")
                                     : QStringLiteral("la respuesta llegó incompleta");
    throw NetworkError(NetworkError::Kind::connection,
                       QStringLiteral("No se pudo comunicar con %1: %2").arg(host, withoutQuery(failure, url)), cause);
}

// Gives each name its own manager on each thread, so its connections are not shared with other
// names. The same name yields the same manager until it is destroyed; the QPointer then reads null
// and the next call makes another.
QNetworkAccessManager* separateManager(const QString& name) {
    static QThreadStorage<std::map<QString, QPointer<QNetworkAccessManager>>*> pools;
    if (!pools.hasLocalData()) pools.setLocalData(new std::map<QString, QPointer<QNetworkAccessManager>>());
    auto& slot = (*pools.localData())[name];
    if (!slot) {
        // Owned like the thread's shared manager: by the application on its
        // thread, by the caller's thread storage elsewhere.
        QObject* owner = threadManager();
        slot = new QNetworkAccessManager(owner);
    }
    return slot;
}

// Changes a copy, so the default configuration keeps its level; the result takes effect where it
// is passed as RequestOptions::ssl. Level 1 gives the string "DEFAULT:@SECLEVEL=1".
QSslConfiguration sslConfigurationWithSecurityLevel(int level) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Handed to OpenSSL's SSL_CONF_cmd for this configuration's context only.
    config.setBackendConfigurationOption(QByteArrayLiteral("CipherString"),
                                         QByteArray("DEFAULT:@SECLEVEL=") + QByteArray::number(level));
    return config;
}

// Returns the charset in lower case without quotes, or empty when none is named: `text/html;
// Charset="UTF-8"` gives "utf-8".
QByteArray charsetOf(const QByteArray& contentType) {
    for (QByteArray part : contentType.split(';')) {
        part = part.trimmed();
        if (part.toLower().startsWith("charset=")) {
            QByteArray value = part.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value.toLower();
        }
    }
    return {};
}

// Without a charset, exactly application/json is read as UTF-8 and any other type as Latin-1. A
// charset that QStringDecoder does not know falls back to UTF-8.
QString decodeBody(const QByteArray& body, const QByteArray& contentType) {
    const QByteArray charset = charsetOf(contentType);
    if (charset.isEmpty()) {
        const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
        if (type == "application/json") return QString::fromUtf8(body);
        return QString::fromLatin1(body);
    }
    if (charset == "utf-8" || charset == "utf8") return QString::fromUtf8(body);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1" || charset == "us-ascii" ||
        charset == "ascii")
        return QString::fromLatin1(body);
    auto decoder = QStringDecoder(charset.constData());
    if (!decoder.isValid()) return QString::fromUtf8(body);
    return decoder.decode(body);
}

QString HttpReply::text() const { return decodeBody(body, contentType); }

QString urlForMessages(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

}  // namespace bk::net
