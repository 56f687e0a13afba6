#pragma once

// Google sign-in: the OAuth 2.0 authorisation-code flow for installed
// applications with a loopback redirect. A small HTTP server of our own on
// 127.0.0.1 (a port the system picks) receives the browser's redirect on
// "/callback"; the code is exchanged for an access token (with the PKCE
// verifier) and the user-info service gives the e-mail and the name.
//
// The OAuth client identifier and secret are installation settings in the
// preferences, read at every sign-in. Every endpoint is injectable. Nothing of
// the flow outlives one call: server, port, `state`, verifier and token.
//
// A Google account only logs in a user that is already registered with the
// same e-mail and active; it never creates one (users are created in the
// users section).

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/user.h"

namespace bk::state {
class AppScope;
}
namespace bk::store {
class Database;
}

namespace bk::app {

inline const QString kGoogleCancelledPrefix = QStringLiteral("Google canceló la autenticación: ");
inline const QString kGoogleNoCodeText = QStringLiteral("No se recibió código de autorización de Google.");
inline const QString kGoogleTokenErrorPrefix = QStringLiteral("Error al validar credenciales con Google: ");
inline const QString kGoogleProfileErrorPrefix = QStringLiteral("Error al obtener perfil de Google: ");
inline const QString kGoogleFlowErrorPrefix = QStringLiteral("Error en la autenticación de Google: ");
inline const QString kGoogleAbortedText = QStringLiteral("Autenticación con Google cancelada.");
inline const QString kGoogleLoginErrorPrefix = QStringLiteral("Error al ingresar con Google: ");
inline const QString kGoogleNotConfiguredText =
    QStringLiteral("El inicio de sesión con Google no está configurado en esta instalación.");
inline const QString kGoogleBrowserFailedText = QStringLiteral("No se pudo abrir el navegador.");

// Preference keys of the OAuth client of this installation.
inline constexpr const char* kGoogleClientIdKey = "google_oauth_client_id";
inline constexpr const char* kGoogleClientSecretKey = "google_oauth_client_secret";

struct GoogleSignInResult {
    bool success = false;
    std::optional<QString> email;
    std::optional<QString> name;
    // Whether Google vouches that the account owns the e-mail.
    bool emailVerified = false;
    std::optional<QString> message;

    static GoogleSignInResult failure(const QString& message);
};

// Ends a running sign-in from outside ("Cancelar", or the screen going away);
// the flow then ends as when no code arrived.
class GoogleSignInCancel : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return cancelled_; }

signals:
    void cancelled();

private:
    bool cancelled_ = false;
};

struct GoogleSignInOptions {
    QString clientId;
    QString clientSecret;
    QUrl authorizationEndpoint{QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")};
    QUrl tokenEndpoint{QStringLiteral("https://oauth2.googleapis.com/token")};
    QUrl userInfoEndpoint{QStringLiteral("https://www.googleapis.com/oauth2/v2/userinfo")};
    // How long to wait for the browser's redirect.
    std::chrono::milliseconds waitLimit{std::chrono::minutes(5)};
    // How long a connection to the local server may take to send its request.
    std::chrono::milliseconds requestHeadLimit{std::chrono::seconds(5)};
    // Transfer time-out of the token and user-info requests.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
    // Opens the authorisation address in the default browser.
    std::function<bool(const QUrl&)> openBrowser;
    std::shared_ptr<GoogleSignInCancel> cancel;
};

// googleSignIn: never throws; every failure is a failed result with its message.
QCoro::Task<GoogleSignInResult> googleSignIn(GoogleSignInOptions options);

// The sign-in of the screens, from the root scope. Tests replace the
// endpoints, the bounds and the browser before a sign-in starts.
class GoogleSignInService {
public:
    explicit GoogleSignInService(state::AppScope& scope);

    // Endpoints, bounds and browser; the client settings are read from the
    // preferences at every sign-in.
    GoogleSignInOptions defaults;

    QCoro::Task<GoogleSignInResult> signIn(std::shared_ptr<GoogleSignInCancel> cancel = {});
};

// The registered user a successful sign-in logs in. Raises AppError (with
// the text to show behind kGoogleLoginErrorPrefix) for an e-mail Google has
// not verified, an e-mail no user has, and a deactivated user.
data::User googleLoginUser(store::Database& db, const GoogleSignInResult& result);

}  // namespace bk::app
