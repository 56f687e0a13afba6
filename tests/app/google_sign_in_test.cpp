/*
 * Runs the Google sign-in end to end on loopback, with a fake provider and a fake browser in place
 * of the real ones. The sign-in hands an authorisation address to the browser callback. The fake
 * browser fetches it, gets a redirect and follows it to the sign-in's own loopback server, after
 * which the sign-in asks the provider for a token and then for the profile. Some tests call
 * app::googleSignIn directly with options they can adjust, others press the buttons of the login
 * form or the setup wizard. The provider's answers are plain fields that a test sets under its
 * mutex before a run, and the browser thread must be joined before its results are read or another
 * run starts.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <QCryptographicHash>
#include <QUrlQuery>
#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "app/google_sign_in.h"
#include "gate_fixture.h"
#include "support/await.h"

using namespace bk;
using namespace bk::test;
using app::GoogleSignInOptions;
using app::GoogleSignInResult;
using Page = LoginScreen::Page;

namespace {

// The slash matters: it travels percent-encoded in the redirect, so the token check only passes if
// the sign-in decodes the code from the callback and form-encodes it again correctly.
const std::string kCode = "4/0Adeu5BW-code";
const std::string kAccessToken = "ya29.test-access-token";

// A stand-in for Google's authorisation, token and user-info endpoints on
// 127.0.0.1. The authorisation page redirects at once (as after the user
// picked an account); the token endpoint checks the code, the client and the
// PKCE verifier against the challenge of the authorisation request.
class FakeGoogle {
public:
    // Picks how the authorisation page redirects: with the code and the caller's state, with an
    // error and that state, or with the real code under a state the caller never issued.
    enum class Authorize { grant, deny, wrongState };

    FakeGoogle() {
        // Handlers run on the server's own threads, so each takes the mutex. This one also
        // remembers the challenge and the redirect address, which the token handler compares
        // later. A token request without a preceding visit here is therefore refused.
        server_.Get("/o/oauth2/v2/auth", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            authTarget = req.target;
            challenge_ = req.get_param_value("code_challenge");
            redirectUri = req.get_param_value("redirect_uri");
            const std::string state = req.get_param_value("state");
            std::string location = redirectUri;
            switch (authorize) {
                case Authorize::grant: location += "?code=" + encode(kCode) + "&state=" + encode(state); break;
                case Authorize::deny: location += "?error=access_denied&state=" + encode(state); break;
                case Authorize::wrongState: location += "?code=" + encode(kCode) + "&state=forged"; break;
            }
            res.status = 302;
            res.set_header("Location", location);
        });
        // The call is counted before anything is checked, so refused exchanges show up in
        // tokenCalls too. A tokenStatus other than 200 answers at once with tokenBody and skips
        // the checks.
        server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ++tokenCalls;
            tokenContentType = req.get_header_value("Content-Type");
            // Copied field by field into a map that is not cleared between calls: a later request
            // overwrites equal keys, and keys it does not send keep their old values.
            for (const auto& [k, v] : req.params) tokenForm[k] = v;
            if (tokenStatus != 200) {
                res.status = tokenStatus;
                res.set_content(tokenBody, "application/json; charset=utf-8");
                return;
            }
            const QByteArray verifier = QByteArray::fromStdString(req.get_param_value("code_verifier"));
            // This is the S256 transform of PKCE: SHA-256 of the verifier in URL-safe base64
            // without padding. The 32-byte digest gives 43 characters, and leaving the trailing
            // "=" in place would make the comparison with the challenge fail.
            const std::string expected =
                QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                    .toStdString();
            // The redirect address must be the same text as in the authorisation request, and 43
            // characters is the shortest verifier that PKCE allows.
            const bool ok = req.get_param_value("grant_type") == "authorization_code" &&
                            req.get_param_value("code") == kCode && req.get_param_value("client_id") == clientId &&
                            req.get_param_value("client_secret") == clientSecret &&
                            req.get_param_value("redirect_uri") == redirectUri && verifier.size() >= 43 &&
                            expected == challenge_;
            if (!ok) {
                res.status = 400;
                res.set_content(R"({"error":"invalid_grant"})", "application/json; charset=utf-8");
                return;
            }
            // An empty tokenBody means the normal answer with kAccessToken. A test that sets a
            // body with status 200 still gets it only after the checks above have passed.
            res.set_content(tokenBody.empty() ? R"({"access_token":")" + kAccessToken +
                                                    R"(","expires_in":3599,"token_type":"Bearer"})"
                                              : tokenBody,
                            "application/json; charset=utf-8");
        });
        server_.Get("/oauth2/v2/userinfo", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ++userInfoCalls;
            if (req.get_header_value("Authorization") != "Bearer " + kAccessToken) {
                res.status = 401;
                res.set_content(R"({"error":"unauthenticated"})", "application/json");
                return;
            }
            // The profile is sent whatever the status is, so a run with status 503 carries the
            // default profile as its error body, and the test expects to find that text in the
            // message.
            res.status = userInfoStatus;
            res.set_content(profile, "application/json; charset=utf-8");
        });
        // One request per connection: nothing idles in keep-alive when the server stops.
        server_.set_keep_alive_max_count(1);
        // The port is bound before the thread starts, so port_ is already set when the constructor
        // returns. listen_after_bind() blocks, hence the thread, and the loop below waits until
        // the server really runs so that the first request cannot come too early.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~FakeGoogle() {
        // stop() makes listen_after_bind() return; without it the join would wait forever.
        server_.stop();
        thread_.join();
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    int port() const { return port_; }

    // Replaces the endpoints and both time limits, and leaves the client data and the browser
    // callback alone. A test that wants a shorter wait has to set it after this call, or it is
    // overwritten with 20 seconds.
    void pointAt(GoogleSignInOptions& o) const {
        o.authorizationEndpoint = QUrl(base() + "/o/oauth2/v2/auth");
        o.tokenEndpoint = QUrl(base() + "/token");
        o.userInfoEndpoint = QUrl(base() + "/oauth2/v2/userinfo");
        o.requestTimeout = std::chrono::seconds(5);
        o.waitLimit = std::chrono::seconds(20);
    }

    // Escapes everything but unreserved characters, so "4/0Adeu5BW-code" becomes
    // "4%2F0Adeu5BW-code".
    static std::string encode(const std::string& s) {
        return QUrl::toPercentEncoding(QString::fromStdString(s)).toStdString();
    }

    // Handlers hold it for their whole run. A test takes it to change the answers and must let go
    // before waiting for a sign-in, because the handlers would block on it.
    std::mutex mutex_;
    Authorize authorize = Authorize::grant;
    std::string clientId = "cliente-123.apps.googleusercontent.com";
    std::string clientSecret = "secreto-de-prueba";
    int tokenStatus = 200;
    std::string tokenBody;
    int userInfoStatus = 200;
    std::string profile = R"({"email":"Ana@Kiosco.com","verified_email":true,"name":"Ana Pérez"})";
    // Seen by the server.
    std::string authTarget, redirectUri, tokenContentType;
    std::map<std::string, std::string> tokenForm;
    int tokenCalls = 0, userInfoCalls = 0;

private:
    httplib::Server server_;
    std::thread thread_;
    // Challenge of the latest authorisation request; empty until one arrives.
    std::string challenge_;
    int port_ = 0;
};

// Plays the browser on its own thread: opens the authorisation address and
// follows the provider's redirect to our loopback server.
class FakeBrowser {
public:
    // Destroying a std::thread that is still joinable ends the process, so the visit is always
    // waited for here.
    ~FakeBrowser() { join(); }

    // The callback only starts the visit and returns true at once, because the sign-in has to be
    // free to answer the redirect that the visit will follow. It captures this object, which must
    // outlive the options holding it. Call join() between two runs: assigning to a thread_ that is
    // still joinable terminates the program.
    std::function<bool(const QUrl&)> opener() {
        return [this](const QUrl& url) {
            opened = url;
            thread_ = std::thread([this, url] { visit(url); });
            return true;
        };
    }

    // Can be called repeatedly, or when no visit was started. After it returns, the page fields
    // are no longer being written and can be read.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

    QUrl opened;
    // Filled at the end of a visit and left as they were if the visit stops early, so they may
    // still describe the previous run.
    int pageStatus = 0;
    std::string pageType, page;

private:
    // The HTTP client does not follow redirects by itself, which lets the visit read the Location
    // header and make the second request to the other server. Each request needs just path and
    // query, for example "/callback?code=...&state=...", so scheme and authority are stripped.
    void visit(const QUrl& url) {
        httplib::Client provider(url.host().toStdString(), url.port());
        const auto auth = provider.Get(url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString());
        if (!auth || auth->status != 302) return;
        const QUrl back(QString::fromStdString(auth->get_header_value("Location")));
        httplib::Client loopback(back.host().toStdString(), back.port());
        // FullyEncoded keeps the escapes of the redirect, so the loopback server receives the code
        // and state as a real browser would send them.
        const auto res = loopback.Get(back.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded).toStdString());
        if (!res) return;
        pageStatus = res->status;
        pageType = res->get_header_value("Content-Type");
        page = res->body;
    }

    std::thread thread_;
};

// Tells whether something still listens on the loopback port: a connection to a closed port is
// refused. The tests use it to see that the sign-in shut its server down.
bool portAccepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

class GoogleSignIn : public GateFixture {
protected:
    // Stores the client data that the fake provider expects under the app's preference keys. Tests
    // that go through the app set no client data anywhere else; those that call the sign-in
    // directly use options() instead.
    void SetUp() override {
        GateFixture::SetUp();
        prefs().setString(QString::fromLatin1(app::kGoogleClientIdKey), QString::fromStdString(google.clientId));
        prefs().setString(QString::fromLatin1(app::kGoogleClientSecretKey), QString::fromStdString(google.clientSecret));
    }

    // Builds a complete, working set of options; tests then spoil or shorten single fields in
    // their copy.
    GoogleSignInOptions options() {
        GoogleSignInOptions o;
        o.clientId = QString::fromStdString(google.clientId);
        o.clientSecret = QString::fromStdString(google.clientSecret);
        google.pointAt(o);
        o.openBrowser = browser.opener();
        return o;
    }

    // Joining after the result makes the browser's page fields complete and leaves its thread free
    // for the next run.
    GoogleSignInResult signIn(GoogleSignInOptions o) {
        GoogleSignInResult r = await(app::googleSignIn(std::move(o)));
        browser.join();
        return r;
    }

    // The app with the fake provider and browser behind its Google buttons.
    void openAppWithGoogle() {
        openApp();
        auto& service = scope->get<app::GoogleSignInService>();
        // Only the service's defaults change, and this happens before any button is pressed, so
        // the sign-ins started from the screens use the fakes.
        google.pointAt(service.defaults);
        service.defaults.openBrowser = browser.opener();
    }

    // The order matters: members are destroyed in reverse, so the browser joins its visit while
    // the provider is still there to answer it.
    FakeGoogle google;
    FakeBrowser browser;
};

TEST_F(GoogleSignIn, RegisteredUserLogsInThroughTheWholeFlow) {
    addUser("Ana", "ana@kiosco.com", "clave", "1234", "CAJERO");
    addUser("Beto", "beto@kiosco.com", "clave", "5678");
    openAppWithGoogle();
    ASSERT_TRUE(waitPage(Page::form));
    auto* button = find<QPushButton>("bkLoginGoogle");
    EXPECT_EQ(button->text(), "Continuar con Google");
    EXPECT_FALSE(find<QPushButton>("bkLoginGoogleCancel")->isVisible());

    click("bkLoginGoogle");
    // While it runs: no label, disabled, and a way to cancel.
    EXPECT_TRUE(login->isGoogleRunning());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_TRUE(find<QPushButton>("bkLoginGoogleCancel")->isVisible());

    ASSERT_TRUE(waitPage(Page::shell));
    ASSERT_TRUE(currentUser());
    EXPECT_EQ(currentUser()->email, "ana@kiosco.com");  // Google's "Ana@Kiosco.com"
    EXPECT_EQ(currentUser()->name, "Ana");              // the stored user, unchanged
    EXPECT_EQ(app::Session::rememberedUser(), currentUser()->id);
    EXPECT_EQ(data::users(db()).count(), 2u);  // nobody created
    // The shell can appear before the browser thread has finished storing the page it received,
    // and the checks at the end of the test read that page.
    browser.join();

    // The authorisation request: parameters in order, the loopback redirect, PKCE S256.
    const QUrl opened = browser.opened;
    QStringList names;
    for (const auto& [name, value] : QUrlQuery(opened).queryItems()) names << name;
    // Comparing the whole list checks the order and also that no ninth parameter slipped in.
    EXPECT_EQ(names, QStringList({"client_id", "response_type", "redirect_uri", "scope", "prompt", "state",
                                  "code_challenge", "code_challenge_method"}));
    const QUrlQuery query(opened);
    EXPECT_EQ(query.queryItemValue("client_id"), QString::fromStdString(google.clientId));
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "openid email profile");
    // No refresh token is asked for: nothing is kept after the sign-in.
    EXPECT_FALSE(query.hasQueryItem("access_type"));
    EXPECT_EQ(query.queryItemValue("prompt"), "select_account");
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");
    EXPECT_GE(query.queryItemValue("state").size(), 32);
    // The address is escaped inside the query, so it is fully decoded before being parsed as a URL
    // of its own.
    const QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(redirect.scheme(), "http");
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_EQ(redirect.path(), "/callback");
    EXPECT_GT(redirect.port(), 0);
    EXPECT_FALSE(portAccepts(redirect.port()));  // the server is gone

    // The token exchange (the fake refuses a wrong verifier) and the page the browser got.
    EXPECT_EQ(google.tokenContentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(google.tokenForm["client_secret"], google.clientSecret);
    EXPECT_EQ(browser.pageStatus, 200);
    EXPECT_EQ(browser.pageType, "text/html; charset=utf-8");
    EXPECT_NE(browser.page.find("<html lang=\"es\">"), std::string::npos);
    EXPECT_NE(browser.page.find("<title>Brenca - Autenticación</title>"), std::string::npos);
    EXPECT_NE(browser.page.find("¡Inicio de Sesión Exitoso!"), std::string::npos);
    EXPECT_NE(browser.page.find("Ya puedes cerrar esta pestaña y volver a la aplicación Brenca."), std::string::npos);
}

// Goes through the login form with profiles that must not open a session. After each one the form
// has to be usable again, with its message shown and nobody logged in.
TEST_F(GoogleSignIn, AccountsThatAreNotARegisteredActiveUserAreRefused) {
    addUser("Ana", "ana@kiosco.com", "clave", "1234");
    // The last argument makes this user inactive. Being the second one added, he is looked up by
    // id 2 at the end.
    addUser("Ciro", "ciro@kiosco.com", "clave", "4321", "CAJERO", false);
    struct Case {
        const char* name;
        std::string profile;
        QString message;
    };
    // The unverified cases use Ana's registered address, so only the flag can be the reason for
    // the refusal, and a missing flag counts as not verified. The deactivated case spells the flag
    // "email_verified": getting as far as the deactivated message shows that this spelling is
    // accepted as well as "verified_email".
    const Case cases[] = {
        {"unknown e-mail", R"({"email":"nadie@kiosco.com","verified_email":true,"name":"Nadie"})",
         "Error al ingresar con Google: El correo nadie@kiosco.com no está registrado. Pedile a un administrador "
         "que te dé de alta en Usuarios."},
        {"e-mail Google did not verify", R"({"email":"ana@kiosco.com","verified_email":false,"name":"Ana"})",
         "Error al ingresar con Google: Google no confirmó que el correo ana@kiosco.com sea de esa cuenta. "
         "Verificalo en Google e intentá de nuevo."},
        {"verification flag missing", R"({"email":"ana@kiosco.com","name":"Ana"})",
         "Error al ingresar con Google: Google no confirmó que el correo ana@kiosco.com sea de esa cuenta. "
         "Verificalo en Google e intentá de nuevo."},
        {"deactivated user", R"({"email":"ciro@kiosco.com","email_verified":true})",
         "Error al ingresar con Google: El usuario ciro@kiosco.com está desactivado. Pedile a un administrador que "
         "lo reactive."},
        {"account without e-mail", R"({"name":"Sin Correo"})", "Autenticación con Google cancelada."},
    };
    openAppWithGoogle();
    ASSERT_TRUE(waitPage(Page::form));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Held only for the change, since the profile request of the coming sign-in needs the
            // same mutex.
            std::lock_guard lock(google.mutex_);
            google.profile = c.profile;
        }
        // Two neighbouring cases expect the same text, so a message left from the previous one
        // would satisfy the wait too early.
        clearSnack();
        click("bkLoginGoogle");
        EXPECT_TRUE(waitSnack(c.message)) << snackText().toStdString();
        browser.join();
        EXPECT_FALSE(login->isGoogleRunning());
        EXPECT_TRUE(find<QPushButton>("bkLoginGoogle")->isEnabled());
        EXPECT_EQ(find<QPushButton>("bkLoginGoogle")->text(), "Continuar con Google");
        EXPECT_EQ(login->page(), Page::form);
        EXPECT_FALSE(currentUser());
    }
    // Still the two users from the start: a refused account is neither created nor, as checked
    // next, reactivated.
    EXPECT_EQ(data::users(db()).count(), 2u);
    std::optional<data::User> ciro = data::users(db()).get(2);
    ASSERT_TRUE(ciro);
    EXPECT_FALSE(ciro->isActive);
}

// Calls the sign-in without the app's screens and checks its result for each way the provider can
// answer. The token call count shows how far a run got, and the page shows what the browser was
// told.
TEST_F(GoogleSignIn, ProviderAnswersEndTheFlowWithTheirMessage) {
    using Authorize = FakeGoogle::Authorize;
    struct Case {
        const char* name;
        Authorize authorize;
        int tokenStatus;
        std::string tokenBody;
        int userInfoStatus;
        QString message;
        // The page depends on the callback alone. Once a code with the right state arrives, the
        // browser gets the success page, even if the token or profile request fails afterwards.
        bool successPage;
        int tokenCalls;
    };
    // An empty token body selects the fake's normal answer, which is how the 503 case gets past
    // the token step and fails at the profile.
    const Case cases[] = {
        {"the user refused access", Authorize::deny, 200, "", 200,
         "Google canceló la autenticación: access_denied", false, 0},
        // Not our redirect: refused, and the wait goes on to its limit.
        {"a code with another state", Authorize::wrongState, 200, "", 200,
         "No se recibió código de autorización de Google.", false, 0},
        {"the token endpoint refuses", Authorize::grant, 400, R"({"error":"invalid_grant","error_description":"Bad Request"})",
         200, R"(Error al validar credenciales con Google: {"error":"invalid_grant","error_description":"Bad Request"})",
         true, 1},
        {"the token answer has no token", Authorize::grant, 200, R"({"token_type":"Bearer"})", 200,
         "Error en la autenticación de Google: Google no entregó un token de acceso.", true, 1},
        {"the token answer is not JSON", Authorize::grant, 200, "<html>oops</html>", 200,
         "Error en la autenticación de Google: Google respondió algo que no es JSON válido.", true, 1},
        {"the profile cannot be read", Authorize::grant, 200, "", 503,
         "Error al obtener perfil de Google: {\"email\":\"Ana@Kiosco.com\",\"verified_email\":true,\"name\":\"Ana "
         "Pérez\"}",
         true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(google.mutex_);
            google.authorize = c.authorize;
            google.tokenStatus = c.tokenStatus;
            google.tokenBody = c.tokenBody;
            google.userInfoStatus = c.userInfoStatus;
            // Reset so that the expected count is per case and not a running total.
            google.tokenCalls = 0;
        }
        GoogleSignInOptions o = options();
        const bool foreign = c.authorize == Authorize::wrongState;
        // The forged callback does not end the wait, so this case always lasts until the limit;
        // 1.5 seconds replaces the 20 set by pointAt().
        if (foreign) o.waitLimit = std::chrono::milliseconds(1500);
        const GoogleSignInResult r = signIn(o);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(r.email);
        EXPECT_EQ(google.tokenCalls, c.tokenCalls);
        EXPECT_EQ(browser.pageStatus, foreign ? 400 : 200);
        // The refused callback has been checked by its 400; the success and error texts below
        // concern callbacks that were accepted.
        if (foreign) continue;
        const bool errorPage = browser.page.find("Error de Autenticación") != std::string::npos &&
                               browser.page.find("Hubo un inconveniente al validar con Google.") != std::string::npos;
        EXPECT_EQ(errorPage, !c.successPage);
    }

    // A good run hands back e-mail, name and verification.
    {
        // The last case leaves status 503 behind, so the answers are put back to normal before the
        // good run.
        std::lock_guard lock(google.mutex_);
        google.authorize = Authorize::grant;
        google.tokenStatus = 200;
        google.tokenBody.clear();
        google.userInfoStatus = 200;
    }
    const GoogleSignInResult ok = signIn(options());
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.email, "Ana@Kiosco.com");
    EXPECT_EQ(ok.name, "Ana Pérez");
    EXPECT_TRUE(ok.emailVerified);

    // Without a client identifier nothing starts.
    GoogleSignInOptions unconfigured = options();
    unconfigured.clientId.clear();
    // Earlier runs left their address here. Clearing it lets the check below prove that the
    // browser callback was not called.
    browser.opened = QUrl();
    const GoogleSignInResult none = signIn(unconfigured);
    EXPECT_EQ(none.message, "Error en la autenticación de Google: El inicio de sesión con Google no está "
                            "configurado en esta instalación.");
    EXPECT_TRUE(browser.opened.isEmpty());

    // A browser that cannot be opened.
    GoogleSignInOptions noBrowser = options();
    // Returning false reports that no browser opened, and the sign-in must then end with its own
    // message and not wait for a callback.
    noBrowser.openBrowser = [](const QUrl&) { return false; };
    EXPECT_EQ(signIn(noBrowser).message, "Error en la autenticación de Google: No se pudo abrir el navegador.");
}

// Raw requests to the loopback server: a flood of silent connections,
// callbacks that are not ours, an idle connection, a request for the page
// icon and a callback that arrives in pieces.
TEST_F(GoogleSignIn, LoopbackServerWaitsThroughOtherRequestsAndPartialReads) {
    std::thread client;
    std::string faviconReply, callbackReply;
    std::vector<std::string> foreignReplies;
    GoogleSignInOptions o = options();
    // Time a connection gets to send its request head. It has to be shorter than the 1200 ms pause
    // after the flood, so held connections have expired by then, and longer than the two 100 ms
    // gaps in the split callback.
    o.requestHeadLimit = std::chrono::milliseconds(600);
    o.openBrowser = [&](const QUrl& url) {
        const QUrlQuery q(url);
        const QUrl redirect(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        const std::string state = q.queryItemValue("state").toStdString();
        const int port = redirect.port();
        // Port and state are copied because they are locals of the callback, which returns while
        // this thread is still working. The reply variables are captured by reference and belong
        // to the test, which joins the thread before reading them.
        client = std::thread([&, port, state] {
            auto connectTo = [port] {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_port = htons(static_cast<uint16_t>(port));
                addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
                return fd;
            };
            auto send = [](int fd, const std::string& s) { EXPECT_EQ(::send(fd, s.data(), s.size(), 0), ssize_t(s.size())); };
            // Reads until the peer closes, so it relies on the server ending the connection after
            // its answer; it would block on one that is kept open.
            auto readAll = [](int fd) {
                std::string out;
                char buf[4096];
                ssize_t n;
                while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, size_t(n));
                return out;
            };
            // A flood of connections that never speak: a few are held, the
            // rest refused, and each held one is closed after its short while.
            std::vector<int> flood;
            for (int i = 0; i < 100; ++i) flood.push_back(connectTo());
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            // Callbacks that are not ours: refused, the wait goes on.
            const std::vector<std::string> targets = {"/callback?code=robado&state=otro", "/callback?code=robado",
                                                      "/callback?error=" + FakeGoogle::encode("<b>texto ajeno</b>")};
            // A wrong state, no state, and an error without state: each must get a 400 without
            // ending the sign-in.
            for (const std::string& target : targets) {
                const int foreign = connectTo();
                send(foreign, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                foreignReplies.push_back(readAll(foreign));
                ::close(foreign);
            }
            // Closed only now, so the requests above were answered while the client ends of the
            // flood were still open.
            for (int fd : flood) ::close(fd);
            // Opened first and kept silent until the callback is answered, so a server that
            // handled one connection at a time would be held up by it.
            const int idle = connectTo();  // a browser's pre-connection that never speaks
            const int icon = connectTo();
            send(icon, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            faviconReply = readAll(icon);
            ::close(icon);
            const int cb = connectTo();
            // The first cut falls inside the name "state". The second piece completes the request
            // line but not the blank line that ends the head, so the server has to collect all
            // three pieces before it can judge the callback.
            send(cb, "GET /callback?code=" + FakeGoogle::encode(kCode) + "&st");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            send(cb, "ate=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            send(cb, "User-Agent: prueba\r\n\r\n");
            callbackReply = readAll(cb);
            ::close(cb);
            ::close(idle);
        });
        return true;
    };
    {
        std::lock_guard lock(google.mutex_);
        google.redirectUri.clear();  // set by the authorisation page, which this browser skips
    }
    const GoogleSignInResult r = await(app::googleSignIn(o));
    // Joined before the first ASSERT, which may leave the test early while the thread is joinable.
    client.join();
    ASSERT_EQ(foreignReplies.size(), 3u);
    for (const std::string& reply : foreignReplies) EXPECT_NE(reply.find("HTTP/1.1 400"), std::string::npos) << reply;
    EXPECT_NE(faviconReply.find("HTTP/1.1 404"), std::string::npos);
    EXPECT_NE(callbackReply.find("HTTP/1.1 200 OK"), std::string::npos);
    EXPECT_NE(callbackReply.find("¡Inicio de Sesión Exitoso!"), std::string::npos);
    // The code reached the token exchange (refused here: the fake never saw the challenge).
    EXPECT_EQ(google.tokenCalls, 1);
    EXPECT_EQ(r.message, R"(Error al validar credenciales con Google: {"error":"invalid_grant"})");
}

// Covers the two ways a wait ends without a callback, the time limit and the user's cancel, which
// share the same message.
TEST_F(GoogleSignIn, TheWaitEndsAtItsLimitOrOnCancel) {
    int port = 0;
    GoogleSignInOptions o = options();
    o.waitLimit = std::chrono::milliseconds(300);
    o.openBrowser = [&](const QUrl& url) {  // a browser tab closed without choosing an account
        // Keeps the port so the test can check afterwards that the loopback server no longer
        // listens.
        port = QUrl(QUrlQuery(url).queryItemValue("redirect_uri", QUrl::FullyDecoded)).port();
        return true;
    };
    EXPECT_EQ(signIn(o).message, "No se recibió código de autorización de Google.");
    EXPECT_FALSE(portAccepts(port));
    EXPECT_EQ(google.tokenCalls, 0);

    // "Cancelar" on the form ends it the same way and gives the button back.
    addUser("Ana", "ana@kiosco.com", "clave", "1234");
    openAppWithGoogle();
    // Replaces the fake browser with the one that never visits. The limit in these defaults is
    // still 20 seconds, not the 300 ms above, so here it is the cancel button that is meant to end
    // the run.
    scope->get<app::GoogleSignInService>().defaults.openBrowser = o.openBrowser;
    ASSERT_TRUE(waitPage(Page::form));
    click("bkLoginGoogle");
    ASSERT_TRUE(login->isGoogleRunning());
    click("bkLoginGoogleCancel");
    EXPECT_TRUE(waitSnack("No se recibió código de autorización de Google."));
    EXPECT_FALSE(login->isGoogleRunning());
    EXPECT_TRUE(find<QPushButton>("bkLoginGoogle")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("bkLoginGoogleCancel")->isVisible());
    EXPECT_EQ(login->page(), Page::form);
}

// With no users stored the app opens on the setup wizard. There the Google button may only copy
// name and e-mail into the fields; it must not create a user or log anyone in.
TEST_F(GoogleSignIn, WizardAutofillOnlyFillsTheFields) {
    openAppWithGoogle();
    ASSERT_TRUE(waitPage(Page::wizard));
    click("bkWizardContinue");
    app::ui::SetupWizard* wizard = login->wizard();
    ASSERT_EQ(wizard->currentStep(), 2);
    auto* name = find<QLineEdit>("bkWizardAdminName");
    auto* email = find<QLineEdit>("bkWizardAdminEmail");
    auto* button = find<QPushButton>("bkWizardGoogle");
    EXPECT_EQ(button->text(), "Autocompletar Nombre y Email con Google");

    // A failure is silent and leaves the fields as typed.
    {
        std::lock_guard lock(google.mutex_);
        google.authorize = FakeGoogle::Authorize::deny;
    }
    name->setText("Escrito a mano");
    click("bkWizardGoogle");
    EXPECT_TRUE(wizard->isGoogleBusy());
    EXPECT_FALSE(button->isEnabled());
    // A failed autofill shows no message to wait for, so the busy flag is the only sign that it
    // has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->isGoogleBusy(); }, 10000));
    browser.join();
    EXPECT_EQ(name->text(), "Escrito a mano");
    EXPECT_TRUE(email->text().isEmpty());
    EXPECT_TRUE(snackText().isEmpty());

    {
        std::lock_guard lock(google.mutex_);
        google.authorize = FakeGoogle::Authorize::grant;
        // The address is deliberately unverified: the login would refuse it, but the wizard
        // accepts it because it only prefills fields.
        google.profile = R"({"email":"ana@kiosco.com","verified_email":false,"name":"Ana Pérez"})";
    }
    click("bkWizardGoogle");
    EXPECT_TRUE(waitSnack("Datos autocompletados desde Google: ana@kiosco.com"));
    browser.join();
    EXPECT_EQ(name->text(), "Ana Pérez");
    EXPECT_EQ(email->text(), "ana@kiosco.com");
    // The password is left for the administrator to type, and the wizard stays open with nothing
    // saved.
    EXPECT_TRUE(find<QLineEdit>("bkWizardPassword")->text().isEmpty());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(login->page(), Page::wizard);
    EXPECT_FALSE(currentUser());
    EXPECT_EQ(data::users(db()).count(), 0u);
}

}  // namespace
