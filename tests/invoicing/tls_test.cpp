// The agency's production hosts offer a 1024-bit Diffie-Hellman group, which
// OpenSSL's default security level refuses. A local TLS server that offers
// only such a group stands in for them.
//
// Some platforms' OpenSSL offers no finite-field DHE at all, or only without
// the system's configuration: there the test runs again in a process that
// sets that configuration aside, and is skipped only when even that lacks it.

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <httplib.h>
#include <iostream>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "invoicing/arca_fixture.h"

using namespace bk;
using namespace bk::invoicing;
using bk::test::await;
using bk::test::failureOf;

namespace {

constexpr const char* kDheSuites = "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";
// Set in the process that runs a test again without the system's OpenSSL configuration.
constexpr const char* kConfigAsideMarker = "BK_TEST_OPENSSL_CONFIG_ASIDE";
constexpr const char* kLackPrefix = "this platform's OpenSSL";

// What this process lacks to build the weak host and reach it; empty when nothing.
std::string dheLack() {
    const std::string version = OpenSSL_version(OPENSSL_VERSION);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    bool serverOffers = false;
    if (ctx) {
        SSL_CTX_set_security_level(ctx, 0);
        serverOffers = SSL_CTX_set_cipher_list(ctx, kDheSuites) == 1;
        SSL_CTX_free(ctx);
    }
    ERR_clear_error();
    if (!serverOffers)
        return std::string(kLackPrefix) + " (" + version + ") offers no finite-field DHE cipher suite to a server";
    // The client side: Qt offers what the system's configuration leaves it.
    for (const QSslCipher& cipher : QSslConfiguration::defaultConfiguration().ciphers())
        if (cipher.keyExchangeMethod() == QStringLiteral("DH")) return {};
    return std::string(kLackPrefix) + " (" + version + ") offers no finite-field DHE cipher suite to a client";
}

class WeakDhHost : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        if (const std::string lack = dheLack(); !lack.empty()) {
            if (qEnvironmentVariableIsSet(kConfigAsideMarker)) GTEST_SKIP() << lack << ", even with its configuration set aside";
            runAgainWithTheConfigurationAside();
            return;
        }
        const QString cert = file("host.crt"), key = file("host.key"), dh = file("dh.pem");
        ASSERT_TRUE(
            test::runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                              "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}));
        ASSERT_TRUE(test::runOpenssl({"dhparam", "-dsaparam", "-out", dh, "1024"}));
        certPath = cert.toStdString();
        keyPath = key.toStdString();
        dhPath = dh.toStdString();

        server = std::make_unique<httplib::SSLServer>([this](SSL_CTX& ctx) {
            SSL_CTX_set_security_level(&ctx, 0);
            SSL_CTX_set_max_proto_version(&ctx, TLS1_2_VERSION);
            if (SSL_CTX_set_cipher_list(&ctx, kDheSuites) != 1) return false;
            if (SSL_CTX_use_certificate_file(&ctx, certPath.c_str(), SSL_FILETYPE_PEM) != 1) return false;
            if (SSL_CTX_use_PrivateKey_file(&ctx, keyPath.c_str(), SSL_FILETYPE_PEM) != 1) return false;
            BIO* bio = BIO_new_file(dhPath.c_str(), "r");
            EVP_PKEY* params = bio ? PEM_read_bio_Parameters(bio, nullptr) : nullptr;
            BIO_free(bio);
            return params && SSL_CTX_set0_tmp_dh_pkey(&ctx, params) == 1;
        });
        ASSERT_TRUE(server->is_valid());
        server->set_keep_alive_max_count(1);
        server->Post("/ws/services/LoginCms",
                     [](const httplib::Request&, httplib::Response& res) { res.set_content("<ok/>", "text/xml"); });
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

        // Trust the stand-in's certificate (this test process only).
        saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = saved;
        trusting.addCaCertificates(cert);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    void TearDown() override {
        if (!server) return;
        QSslConfiguration::setDefaultConfiguration(saved);
        server->stop();
        thread.join();
    }

    // This test once more in a process of its own whose OpenSSL reads an
    // empty configuration; its outcome is this test's.
    void runAgainWithTheConfigurationAside() {
        ranAside = true;
        const QString empty = file(QStringLiteral("openssl-empty.cnf"));
        {
            QFile f(empty);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OPENSSL_CONF"), empty);
        env.insert(QString::fromLatin1(kConfigAsideMarker), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
        ASSERT_TRUE(child.waitForFinished(300'000)) << "the test run again did not finish";
        const QString output = QString::fromUtf8(child.readAll());
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
        if (output.contains(QStringLiteral("[  SKIPPED ]"))) {
            QString reason;
            for (const QString& line : output.split(QLatin1Char('\n')))
                if (line.contains(QLatin1String(kLackPrefix))) reason = line.trimmed();
            GTEST_SKIP() << reason.toStdString();
        }
        std::cout << "[   NOTE   ] passed in a process without the system's OpenSSL configuration\n";
    }
    // The test ran in a process of its own: this one has nothing more to do.
    bool ranAside = false;
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/ws/services/LoginCms").arg(port)); }

    std::string certPath, keyPath, dhPath;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    QSslConfiguration saved;
};

TEST_F(WeakDhHost, RefusedByDefaultAndReachedWithTheLowerLevelForOneRequest) {
    if (ranAside) return;
    // Separate managers: a pooled connection keeps the settings it was opened with.
    QNetworkAccessManager before, lowering, after;
    const QString refused = failureOf(net::HttpClient(&before).post(url(), {}, "x"));
    EXPECT_TRUE(refused.contains("dh key too small")) << refused.toStdString();

    net::RequestOptions lowered;
    lowered.ssl = net::sslConfigurationWithSecurityLevel(1);
    EXPECT_EQ(await(net::HttpClient(&lowering).post(url(), {}, "x", lowered)).status, 200);

    // Nothing global changed: a request without it is refused again.
    EXPECT_TRUE(failureOf(net::HttpClient(&after).post(url(), {}, "x")).contains("dh key too small"));

    // The same on the transport that sends a request exactly once.
    EXPECT_NE(failureOf(net::postOnce(url(), {}, "x")), "<no error>");
    const net::HttpReply once = await(net::postOnce(url(), {}, "x", lowered));
    EXPECT_EQ(once.status, 200);
    EXPECT_EQ(once.body, "<ok/>");
}

TEST_F(WeakDhHost, TheServiceLowersItOnlyForTheAgencysHosts) {
    if (ranAside) return;
    ArcaOptions o;
    o.loginRetryDelay = std::chrono::milliseconds(1);
    // 127.0.0.1 is none of the agency's hosts: the default level holds.
    EXPECT_NE(failureOf(ArcaService(o).postSoapWithRetry(url(), {}, "x")), "<no error>");
    o.endpoints.legacyTlsDomains = {"127.0.0.1"};
    EXPECT_EQ(await(ArcaService(o).postSoapWithRetry(url(), {}, "x")).status, 200);
}

TEST(LegacyTls, OnlyTheAgencysHostsOverHttps) {
    const ArcaEndpoints e;
    EXPECT_TRUE(e.usesLegacyTls(e.wsfeUrl(true)));
    EXPECT_TRUE(e.usesLegacyTls(e.loginCmsUrl(false)));
    EXPECT_TRUE(e.usesLegacyTls(QUrl("https://WSAA.AFIP.GOV.AR/ws")));
    EXPECT_FALSE(e.usesLegacyTls(QUrl("https://notafip.gov.ar/")));
    EXPECT_FALSE(e.usesLegacyTls(QUrl("https://afip.gov.ar.example.com/")));
    EXPECT_FALSE(e.usesLegacyTls(QUrl("https://api.mercadolibre.com/")));
    EXPECT_FALSE(e.usesLegacyTls(QUrl("http://servicios1.afip.gov.ar/")));
}

}  // namespace
