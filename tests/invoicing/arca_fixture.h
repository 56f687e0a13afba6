#pragma once

// A throw-away key and self-signed certificate, the fake agency on
// 127.0.0.1 and an ArcaService pointed at it with its state in a temporary
// folder, beside the real store and preferences of StoreTest.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

#include "invoicing/arca_service.h"
#include "invoicing/arca_state.h"
#include "platform/system/paths.h"
#include "platform/system/secret_box.h"
#include "support/await.h"
#include "support/fake_arca_server.h"
#include "support/readable_text.h"
#include "support/store_test.h"

namespace bk::test {

// Runs openssl with the arguments; true when it exits with 0.
inline bool runOpenssl(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("openssl"), arguments);
    p.closeWriteChannel();
    return p.waitForFinished(60'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class ArcaTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        system::overrideConfigFolder(file(QStringLiteral("config")));
        invoicing::ArcaService::forgetProcessState();
        certificate = file(QStringLiteral("cert.crt"));
        privateKey = file(QStringLiteral("key.key"));
        ASSERT_TRUE(runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", privateKey, "-out",
                                certificate, "-days", "2", "-subj", "/CN=prueba/serialNumber=CUIT 20111111112"}));
        server = std::make_unique<FakeArcaServer>(certificate.toStdString());
        box = std::make_unique<system::SecretBox>(file(QStringLiteral("secrets.key")));
        clock.set(SystemClock::instance().now());

        profile.taxId = QStringLiteral("20-11111111-2");
        profile.certificatePath = certificate;
        profile.privateKeyPath = privateKey;
        profile.pointOfSale = 3;
        profile.isProduction = false;
        // Issues A and B; tests of class C shops say so.
        profile.vatCondition = QStringLiteral("Responsable Inscripto");
    }

    void TearDown() override {
        server.reset();
        invoicing::ArcaService::forgetProcessState();
        system::overrideConfigFolder(QString());
        StoreTest::TearDown();
    }

    invoicing::ArcaOptions options() {
        invoicing::ArcaOptions o;
        const QUrl url(QString::fromStdString(server->url()));
        o.endpoints.wsaaTesting = o.endpoints.wsaaProduction = url;
        o.endpoints.wsfeTesting = o.endpoints.wsfeProduction = url;
        o.stateFolder = file(QStringLiteral("arca"));
        o.secrets = box.get();
        o.clock = &clock;
        o.requestTimeout = std::chrono::milliseconds(3'000);
        o.authorizationTimeout = std::chrono::milliseconds(1'000);
        o.loginRetryDelay = std::chrono::milliseconds(10);
        return o;
    }

    // The key the tickets of the test certificate are kept under.
    QString loginKey() {
        QFile c(certificate);
        EXPECT_TRUE(c.open(QIODevice::ReadOnly));
        return QStringLiteral("20111111112|homologacion|") +
               QString::fromLatin1(QCryptographicHash::hash(c.readAll(), QCryptographicHash::Sha256).toHex());
    }

    // A login cut after WSAA granted its ticket: the agency holds the ticket
    // (one per certificate while it is valid), the state folder only what the
    // login wrote before its request left.
    void loseATicketInACut(const QString& stateFolder) {
        invoicing::ArcaOptions elsewhere = options();
        elsewhere.stateFolder = file(QStringLiteral("carpeta-del-corte"));
        await(invoicing::ArcaService(elsewhere).getLoginTicket(profile));
        invoicing::ArcaService::forgetProcessState();
        invoicing::detail::StoredLogin trace;
        trace.loginSentAt = clock.now();
        ASSERT_TRUE(invoicing::detail::saveLogin(stateFolder, loginKey(), trace, *box));
    }

    // What the cashier is told of a ticket asked at `asked` and lost in a cut.
    static QString lostTicketText(Instant asked) {
        const QDateTime at = asked.toLocal();
        // The ticket's 12 hours and the program's margin of 10 minutes for WSAA's clock.
        const QDateTime back = asked.plusSeconds(12 * 3600 + 10 * 60).toLocal();
        return QStringLiteral(
                   "El ticket de acceso que esta computadora le pidió a ARCA a las %1 del %2 se perdió con el "
                   "corte (el programa se cerró antes de guardarlo), y ARCA no da otro hasta que venza. Vas a "
                   "poder emitir facturas fiscales de nuevo desde las %3 del %4. Mientras tanto, guardá la venta "
                   "como Comprobante X y facturala después desde la Caja con \"Facturar ARCA\".")
            .arg(at.toString(QStringLiteral("HH:mm")), at.toString(QStringLiteral("dd/MM/yyyy")),
                 back.toString(QStringLiteral("HH:mm")), back.toString(QStringLiteral("dd/MM/yyyy")));
    }

    // Moves the program's clock and the agency's together.
    void advance(std::chrono::seconds by) {
        elapsed += by;
        clock.advanceMicros(by.count() * 1'000'000);
        server->setClockOffset(elapsed);
    }

    QString certificate;
    QString privateKey;
    std::unique_ptr<FakeArcaServer> server;
    std::unique_ptr<system::SecretBox> box;
    FakeClock clock;
    std::chrono::seconds elapsed{0};
    data::BusinessProfile profile;
};

// The error text of a coroutine that is expected to fail.
template <class T>
QString failureOf(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return QStringLiteral("<no error>");
}

}  // namespace bk::test
