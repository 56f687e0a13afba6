/*
 * Runs one browser sign-in as a coroutine and matches its outcome to a registered user.
 * GoogleSignInService::signIn fills in the client settings and calls googleSignIn, which turns the
 * exceptions of runFlow into failed results. runFlow starts a LoopbackServer, opens the browser,
 * waits for the server's `finished` signal, then trades the code for a token and the token for a
 * profile. State, verifier and redirect address are made once at the start, because later steps
 * must match what the browser was sent with. googleLoginUser is a separate step that takes the
 * finished result.
 */
#include "app/google_sign_in.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <openssl/rand.h>
#include <qcoro/qcorosignal.h>

#include "app/user_repository.h"
#include "data/database_service.h"
#include "platform/core/errors.h"
#include "platform/net/http_client.h"
#include "platform/prefs/preferences.h"
#include "platform/system/secret_box.h"
#include "platform/system/url_launcher.h"
#include "platform/state/providers.h"

namespace bk::app {

namespace {

const QByteArray kCallbackPath = QByteArrayLiteral("/callback");
// A request head larger than this is not a browser redirect.
constexpr qsizetype kMaxRequestHead = 16 * 1024;
// How long the answer to the browser may take to leave before we go on.
constexpr int kFlushGraceMs = 2000;

// An absent parameter stays distinct from an empty one; read() later folds an empty code into an
// absent one.
struct Callback {
    std::optional<QString> code;
    std::optional<QString> error;
    std::optional<QString> state;
};

// Leaves the deletion to the event loop, since the flow may let go of the server while the
// server's own signal is still being delivered.
struct DeleteLater {
    void operator()(QObject* o) const {
        if (o) o->deleteLater();
    }
};

// The URL-safe alphabet without padding needs no escaping in a query. Three bytes give four
// characters, so 24 bytes become 32.
QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray randomBytes(int count) {
    QByteArray out(count, '\0');
    // RAND_bytes returns 1 only on success; without this check a failure would hand out the
    // zero-filled buffer as if it were random.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw AppError(QStringLiteral("No se pudo generar un valor aleatorio seguro."));
    return out;
}

// Names and values are escaped before the bare '=' and '&' are added, so a '&' inside a value
// becomes %26 and cannot split the field. A space becomes %20, as in "openid%20email%20profile".
QByteArray formEncode(const QList<QPair<QString, QString>>& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// Uses the charset the reply declares; with none, or one Qt has no decoder for, the body is read
// as UTF-8. Error replies pass through here too, as their text ends up in the failure message.
QString decodeBody(const net::HttpReply& reply) {
    const QByteArray charset = net::charsetOf(reply.contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) return decoder.decode(reply.body);
    }
    return QString::fromUtf8(reply.body);
}

QJsonObject jsonObject(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON that is not an object, such as an array, is refused as well, so callers can look
    // up keys straight away.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw AppError(QStringLiteral("Google respondió algo que no es JSON válido."));
    return doc.object();
}

// A missing key and a JSON null both mean "no value", but any other type, such as a number, throws
// rather than passing for a missing value.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    if (v.isString()) return v.toString();
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    throw AppError(QStringLiteral("Google respondió un valor inesperado en \"%1\".").arg(key));
}

// Accepts the boolean and the exact string "true". Everything else counts as false, including a
// missing key, the number 1 and "True", so doubt leaves the e-mail unverified.
bool isTrue(const QJsonValue& v) {
    return v.isBool() ? v.toBool() : (v.isString() && v.toString() == QLatin1String("true"));
}

// The page the browser shows after the redirect. It repeats nothing of the request.
QByteArray resultPage(bool success) {
    const QString icon = success ? QStringLiteral("✅") : QStringLiteral("⚠️");
    const QString heading = success ? QStringLiteral("¡Inicio de Sesión Exitoso!") : QStringLiteral("Error de Autenticación");
    const QString text = success ? QStringLiteral("Ya puedes cerrar esta pestaña y volver a la aplicación Brenca.")
                                 : QStringLiteral("Hubo un inconveniente al validar con Google.");
    // The three-argument arg() below fills %1 to %3 in one pass. The "100%" in the styles is left
    // alone because no digit follows the percent sign; keep it so when editing the page.
    return QStringLiteral(
               "<!DOCTYPE html>\n"
               "<html lang=\"es\">\n"
               "<head>\n"
               "<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<title>Brenca - Autenticación</title>\n"
               "<style>\n"
               "body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;"
               " background: #0f172a; color: #f8fafc; font-family: system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif; }\n"
               ".card { background: #1e293b; border-radius: 16px; padding: 32px; max-width: 400px; width: 100%;"
               " box-sizing: border-box; text-align: center; }\n"
               ".icon { font-size: 48px; }\n"
               "h1 { color: #38bdf8; font-size: 22px; margin: 16px 0 8px; }\n"
               "p { color: #94a3b8; font-size: 14px; margin: 0; }\n"
               "</style>\n"
               "</head>\n"
               "<body>\n"
               "<div class=\"card\">\n"
               "<div class=\"icon\">%1</div>\n"
               "<h1>%2</h1>\n"
               "<p>%3</p>\n"
               "</div>\n"
               "</body>\n"
               "</html>\n")
        .arg(icon, heading, text)
        .toUtf8();
}

// Content-Length counts the bytes of the encoded body, so text must already be UTF-8 here: an
// accented letter takes two bytes. Each response closes its connection, so no second request is
// read from it.
QByteArray httpResponse(int status, const QByteArray& reason, const QByteArray& contentType, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\n"
           "Content-Type: " +
           contentType +
           "\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) +
           "\r\n"
           "Cache-Control: no-store\r\n"
           "Connection: close\r\n"
           "\r\n" +
           body;
}

// The redirect's receiver: listens on 127.0.0.1 only, reads each connection
// until its request head is complete (a head may come in pieces, several
// connections may be open, and a browser asks for other paths such as the
// page icon, which get a 404 and do not end the wait). The first request for
// "/callback" is answered with the result page; then the server stops
// listening and reports `finished`. A stop (time-out or cancel) reports
// `finished` without a callback.
class LoopbackServer : public QTcpServer {
    Q_OBJECT
public:
    LoopbackServer(QString expectedState, std::chrono::milliseconds headLimit)
        : expectedState_(std::move(expectedState)), headLimit_(headLimit) {
        connect(this, &QTcpServer::newConnection, this, &LoopbackServer::accept);
    }

    // Port 0 lets the system pick a free one, so serverPort() is meaningful only after this has
    // returned true.
    bool start() { return listen(QHostAddress(QHostAddress::LocalHost), 0); }

    void stopAfter(std::chrono::milliseconds limit) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        // The timer is a child of the server and goes with it. If it fires after a callback was
        // accepted, stop() returns at once.
        connect(timer, &QTimer::timeout, this, &LoopbackServer::stop);
        timer->start(limit);
    }

    // Ends the wait without a callback (nothing happens once one came).
    void stop() {
        if (stopped_) return;
        // Set before closing, so that a read or a new connection handled from here on is turned
        // away.
        stopped_ = true;
        close();
        finishSoon();
    }

    bool hasFinished() const { return finishedEmitted_; }
    const std::optional<Callback>& callback() const { return callback_; }

signals:
    void finished();

private:
    void accept() {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket* socket = nextPendingConnection()) {
            // Any local process can connect: only a few connections at a
            // time, each with a short while to send its request.
            if (stopped_ || heads_.size() >= kMaxConnections) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // The entry in heads_ marks a connection as still sending its head. read() and the
            // time limit below act only while it exists.
            heads_.insert(socket, {});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] { heads_.remove(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // With the socket as context, the timer is dropped if the socket is destroyed first. A
            // connection whose head came in time has left heads_, so its answer is not cut off.
            QTimer::singleShot(headLimit_, socket, [this, socket] {
                if (!heads_.contains(socket)) return;
                heads_.remove(socket);
                socket->abort();
                socket->deleteLater();
            });
        }
    }

    void read(QTcpSocket* socket) {
        if (stopped_ || !heads_.contains(socket)) return;
        QByteArray& buffer = heads_[socket];
        buffer += socket->readAll();
        // The whole buffer is searched each time because the blank line may be split between two
        // pieces, for example "\r\n\r" and then "\n".
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // Bounds the memory a connection can take without finishing its head: 16384 bytes
            // still wait for more, 16385 get the 431 answer.
            if (buffer.size() > kMaxRequestHead) reply(socket, 431, "Request Header Fields Too Large");
            return;
        }
        // Copied out before the entry is removed, because `buffer` refers into heads_ and dangles
        // after the next line.
        const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
        heads_.remove(socket);
        // A request line such as "GET /callback?code=x HTTP/1.1" gives exactly three parts; the
        // target is the middle one.
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() != 3 || !parts[1].startsWith('/')) return reply(socket, 400, "Bad Request");
        if (parts[0] != "GET") return reply(socket, 405, "Method Not Allowed");
        const QByteArray& target = parts[1];
        const qsizetype q = target.indexOf('?');
        // The path is compared without its query, so "/callback?state=x" matches while
        // "/callback/x" gets the 404.
        const QByteArray path = q < 0 ? target : target.left(q);
        if (path != kCallbackPath) return reply(socket, 404, "Not Found");

        const QUrlQuery query(QString::fromUtf8(q < 0 ? QByteArray() : target.mid(q + 1)));
        // Values are percent-decoded here, so "4%2Fab" becomes "4/ab". tokenForm escapes the code
        // again; leaving it encoded would send it escaped twice.
        auto item = [&query](const QString& name) -> std::optional<QString> {
            if (!query.hasQueryItem(name)) return std::nullopt;
            return query.queryItemValue(name, QUrl::FullyDecoded);
        };
        Callback cb;
        cb.error = item(QStringLiteral("error"));
        cb.state = item(QStringLiteral("state"));
        cb.code = item(QStringLiteral("code"));
        // Only the redirect of our own request ends the wait: another
        // `state` (or none) was not asked for by us, whatever it carries.
        if (cb.state != expectedState_) return reply(socket, 400, "Bad Request");
        // An empty code counts as none, so both the page and runFlow treat it as a failed
        // authorisation.
        if (cb.code && cb.code->isEmpty()) cb.code.reset();
        callback_ = cb;

        // From here on later callbacks, the wait limit and a cancel have no effect: the first
        // accepted callback stands.
        stopped_ = true;
        close();
        // The wait ends when the browser has its answer or after the grace time, whichever comes
        // first, so a browser that keeps the connection open cannot hold up the flow. finishSoon()
        // ignores the second of the two.
        connect(socket, &QTcpSocket::disconnected, this, &LoopbackServer::finishSoon);
        QTimer::singleShot(kFlushGraceMs, this, &LoopbackServer::finishSoon);
        // The page reflects only whether a code arrived; the token exchange starts after the wait
        // is over.
        socket->write(httpResponse(200, "OK", "text/html; charset=utf-8", resultPage(cb.code.has_value())));
        // Closes only after the pending bytes are written, whereas abort() would discard the page.
        socket->disconnectFromHost();
    }

    // Answers a request that does not end the wait; the server goes on listening. Removing the
    // entry matters for the 431 case, where the head is still incomplete and more data would
    // otherwise be appended.
    void reply(QTcpSocket* socket, int status, const QByteArray& reason) {
        heads_.remove(socket);
        socket->write(httpResponse(status, reason, "text/plain; charset=utf-8", reason));
        socket->disconnectFromHost();
    }

    // Reported from the event loop, never from inside a socket's signal:
    // the waiting flow may end and let go of this server at once.
    void finishSoon() {
        if (finishQueued_) return;
        finishQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            // Set before the signal, so whoever checks hasFinished() during or after the emission
            // sees that it has passed.
            finishedEmitted_ = true;
            emit finished();
        });
    }

    static constexpr qsizetype kMaxConnections = 16;

    QString expectedState_;
    std::chrono::milliseconds headLimit_;
    // Open connections whose request head is not complete yet.
    QHash<QTcpSocket*, QByteArray> heads_;
    // Stays empty after a time-out or a cancel, which is how runFlow tells these from a redirect.
    std::optional<Callback> callback_;
    bool stopped_ = false;
    bool finishQueued_ = false;
    bool finishedEmitted_ = false;
};

QUrl authorizationUrl(const GoogleSignInOptions& o, const QString& redirect, const QString& state,
                      const QString& challenge) {
    const QList<QPair<QString, QString>> params = {
        {QStringLiteral("client_id"), o.clientId},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("redirect_uri"), redirect},
        {QStringLiteral("scope"), QStringLiteral("openid email profile")},
        {QStringLiteral("prompt"), QStringLiteral("select_account")},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    QUrl url = o.authorizationEndpoint;
    // A query already present in the configured endpoint is kept and the parameters are appended
    // after '&'. The text is fully encoded, hence plain ASCII, and StrictMode below takes it as
    // already escaped.
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    if (!query.isEmpty()) query += '&';
    query += formEncode(params);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

// The redirect must be the same text that went into the authorisation address, and the verifier
// the one whose hash was sent as the challenge; otherwise the exchange is refused.
QByteArray tokenForm(const GoogleSignInOptions& o, const QString& code, const QString& redirect,
                     const QString& verifier) {
    return formEncode({
        {QStringLiteral("code"), code},
        {QStringLiteral("client_id"), o.clientId},
        {QStringLiteral("redirect_uri"), redirect},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("client_secret"), o.clientSecret},
        {QStringLiteral("code_verifier"), verifier},
    });
}

net::Headers tokenHeaders() {
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")},
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
}

net::Headers bearerHeaders(const QString& accessToken) {
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken.toUtf8()},
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
}

// Takes the options by value so that the coroutine owns them across its suspensions. Outcomes with
// a message of their own are returned as failures; what is thrown gets the general prefix in
// googleSignIn.
QCoro::Task<GoogleSignInResult> runFlow(GoogleSignInOptions o) {
    if (o.clientId.trimmed().isEmpty()) throw AppError(kGoogleNotConfiguredText);

    const QString state = base64Url(randomBytes(24));
    const QString verifier = base64Url(randomBytes(32));  // 43 characters
    // The hash is taken over the verifier's 43 characters, not over the 32 random bytes behind
    // them, as the S256 method requires.
    const QString challenge = base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));

    std::unique_ptr<LoopbackServer, DeleteLater> server(new LoopbackServer(state, o.requestHeadLimit));
    if (!server->start())
        throw AppError(QStringLiteral("No se pudo abrir el puerto local: %1").arg(server->errorString()));
    const QString redirect = QStringLiteral("http://127.0.0.1:%1/callback").arg(server->serverPort());

    server->stopAfter(o.waitLimit);
    if (o.cancel) {
        // The server is the receiver, so the connection disappears with it. The check below covers
        // a cancel() made before this line, whose signal nobody here received.
        QObject::connect(o.cancel.get(), &GoogleSignInCancel::cancelled, server.get(), &LoopbackServer::stop);
        if (o.cancel->isCancelled()) server->stop();
    }

    const QUrl url = authorizationUrl(o, redirect, state, challenge);
    const bool opened = o.openBrowser ? o.openBrowser(url) : system::openUrl(url);
    if (!opened) throw AppError(kGoogleBrowserFailedText);

    // If opening the browser ran the event loop, `finished` may already have been emitted, and
    // awaiting a past signal would never resume.
    if (!server->hasFinished()) {
        auto waiting = qCoro(server.get(), &LoopbackServer::finished);
        co_await std::move(waiting);
    }
    // Copied, because callback() returns a reference into the server released on the next line.
    const std::optional<Callback> cb = server->callback();
    server.reset();

    // An error from the redirect is checked first, so its text is shown rather than the general
    // one about a missing code.
    if (cb && cb->error) co_return GoogleSignInResult::failure(kGoogleCancelledPrefix + *cb->error);
    // A time-out, a cancel and a redirect without a usable code all end here with the same
    // message.
    if (!cb || !cb->code) co_return GoogleSignInResult::failure(kGoogleNoCodeText);

    net::HttpClient http;
    net::RequestOptions requestOptions;
    requestOptions.timeout = o.requestTimeout;
    const QByteArray form = tokenForm(o, *cb->code, redirect, verifier);
    const net::Headers formHeaders = tokenHeaders();
    const net::HttpReply token = co_await http.post(o.tokenEndpoint, formHeaders, form, requestOptions);
    if (token.status != 200) co_return GoogleSignInResult::failure(kGoogleTokenErrorPrefix + decodeBody(token));
    const std::optional<QString> accessToken = optionalText(jsonObject(decodeBody(token)), QStringLiteral("access_token"));
    // Covers a missing, null or empty token; a token of another type has already thrown in
    // optionalText().
    if (!accessToken || accessToken->isEmpty())
        throw AppError(QStringLiteral("Google no entregó un token de acceso."));

    const net::Headers bearer = bearerHeaders(*accessToken);
    const net::HttpReply profile = co_await http.get(o.userInfoEndpoint, bearer, requestOptions);
    if (profile.status != 200)
        co_return GoogleSignInResult::failure(kGoogleProfileErrorPrefix + decodeBody(profile));
    const QJsonObject info = jsonObject(decodeBody(profile));

    GoogleSignInResult result;
    result.success = true;
    // The e-mail may be absent even in a successful result; googleLoginUser refuses such a result.
    result.email = optionalText(info, QStringLiteral("email"));
    result.name = optionalText(info, QStringLiteral("name"));
    // The user-info service of v2 says "verified_email"; OpenID Connect says "email_verified".
    result.emailVerified =
        isTrue(info.value(QStringLiteral("email_verified"))) || isTrue(info.value(QStringLiteral("verified_email")));
    co_return result;
}

}  // namespace

GoogleSignInResult GoogleSignInResult::failure(const QString& message) {
    GoogleSignInResult r;
    r.message = message;
    return r;
}

void GoogleSignInCancel::cancel() {
    // Set before the signal so that a sign-in started later with the same object sees it. Nothing
    // resets the flag, so each attempt needs a fresh object.
    cancelled_ = true;
    emit cancelled();
}

QCoro::Task<GoogleSignInResult> googleSignIn(GoogleSignInOptions options) {
    try {
        // Awaited inside the try block because exceptions of the flow surface at co_await;
        // returning the task itself would let them pass this handler.
        co_return co_await runFlow(std::move(options));
    } catch (const std::exception& e) {
        co_return GoogleSignInResult::failure(kGoogleFlowErrorPrefix + errorText(e));
    }
}

GoogleSignInService::GoogleSignInService(state::AppScope&) {}

QCoro::Task<GoogleSignInResult> GoogleSignInService::signIn(std::shared_ptr<GoogleSignInCancel> cancel) {
    // A copy, so the cancel object and the client settings of this call do not stay in `defaults`.
    GoogleSignInOptions options = defaults;
    options.cancel = std::move(cancel);
    try {
        auto& prefs = prefs::Preferences::instance();
        // A preference that was never set becomes an empty text, which runFlow rejects as not
        // configured.
        options.clientId = prefs.getString(QString::fromLatin1(kGoogleClientIdKey)).value_or(QString()).trimmed();
        // The secret may be kept sealed.
        options.clientSecret = system::SecretBox::instance().open(
            prefs.getString(QString::fromLatin1(kGoogleClientSecretKey)).value_or(QString()).trimmed());
    } catch (const std::exception& e) {
        // Reading the settings happens before googleSignIn and its handler, so a failure here is
        // turned into the same kind of result.
        co_return GoogleSignInResult::failure(kGoogleFlowErrorPrefix + errorText(e));
    }
    co_return co_await googleSignIn(std::move(options));
}

// The checks run in order: outcome and e-mail, verification, registration, active state.
// Verification comes before the lookup because the e-mail is the only link between the account and
// a user.
data::User googleLoginUser(store::Database& db, const GoogleSignInResult& result) {
    const QString email = result.email.value_or(QString()).trimmed();
    if (!result.success || email.isEmpty()) throw AppError(kGoogleAbortedText);
    if (!result.emailVerified)
        throw AppError(QStringLiteral("Google no confirmó que el correo %1 sea de esa cuenta. Verificalo en Google "
                                      "e intentá de nuevo.")
                           .arg(email));
    const std::optional<data::User> user =
        data::users(db)
            .query()
            .filter(store::QueryCondition::equalTo(QStringLiteral("email"), normalizedEmail(email)))
            .findFirst();
    if (!user)
        throw AppError(QStringLiteral("El correo %1 no está registrado. Pedile a un administrador que te dé de alta "
                                      "en Usuarios.")
                           .arg(email));
    if (!user->isActive)
        throw AppError(QStringLiteral("El usuario %1 está desactivado. Pedile a un administrador que lo reactive.")
                           .arg(email));
    return *user;
}

}  // namespace bk::app

#include "google_sign_in.moc"
