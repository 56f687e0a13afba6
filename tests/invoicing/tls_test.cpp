// The agency's production hosts offer a 1024-bit Diffie-Hellman group, which
// OpenSSL's default security level refuses. A local TLS server that offers
// only such a group stands in for them.

#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "invoicing/arca_fixture.h"

using namespace bk;
using namespace bk::invoicing;
using bk::test::await;
using bk::test::failureOf;

namespace {

class WeakDhHost : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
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
            if (SSL_CTX_set_cipher_list(&ctx, "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384") != 1) return false;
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
        QSslConfiguration::setDefaultConfiguration(saved);
        server->stop();
        thread.join();
    }
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/ws/services/LoginCms").arg(port)); }

    std::string certPath, keyPath, dhPath;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    QSslConfiguration saved;
};

TEST_F(WeakDhHost, RefusedByDefaultAndReachedWithTheLowerLevelForOneRequest) {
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
