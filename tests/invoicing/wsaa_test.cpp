#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "invoicing/arca_state.h"
#include "invoicing/arca_fixture.h"
#include "platform/core/durable_file.h"

using namespace bk;
using namespace bk::invoicing;
using bk::test::await;
using bk::test::failureOf;
using bk::test::FakeArcaServer;

namespace {

class WsaaLogin : public test::ArcaTest {
protected:

    // An executable standing in for openssl: a shell script.
    QString fakeOpenssl(const QString& name, const QString& script) {
        const QString path = file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + script + "\n").toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
};

TEST_F(WsaaLogin, GrantsATicketAndKeepsItSealedOnDiskForTheOwnerOnly) {
    ArcaService arca(options());
    const WsaaTicket t = await(arca.getLoginTicket(profile));
    EXPECT_EQ(t.token, "TOKEN-1");
    EXPECT_EQ(t.sign, "SIGN&+/=1");
    // The fake agency writes the expiration in Argentine time (-03:00).
    EXPECT_NEAR(double(t.expirationTime.micros - clock.now().micros), 12 * 3600e6, 5e6);

    // The request: a CMS-signed TRA for wsfe, verified against the certificate.
    // Signed as text, so its lines end in CR LF inside the signature.
    const QString tra = QString::fromStdString(server->lastTra()).remove(QLatin1Char('\r'));
    EXPECT_TRUE(
        tra.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<loginTicketRequest version=\"1.0\">\n  <header>\n "
                       "   <uniqueId>"));
    EXPECT_TRUE(tra.contains("<service>wsfe</service>"));
    EXPECT_NE(server->lastRequest("LoginCms").find("<wsaa:in0>"), std::string::npos);

    const QString path = detail::loginFilePath(file("arca"), loginKey());
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray stored = f.readAll();
    EXPECT_FALSE(stored.contains("TOKEN-1"));
    EXPECT_FALSE(stored.contains("SIGN&"));
}

// An ordinary restart with its ticket on disk uses it at once, and removes
// what a cut left of a write into the state folder.
TEST_F(WsaaLogin, TheTicketIsReusedAcrossServicesAndAcrossARestart) {
    const WsaaTicket first = await(ArcaService(options()).getLoginTicket(profile));
    EXPECT_EQ(await(ArcaService(options()).getLoginTicket(profile)).token, first.token);
    const QString leftover = durable::temporaryPathFor(file("arca/pending_vouchers.json"));
    {
        QFile f(leftover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[]");
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-120), QFileDevice::FileModificationTime));
    }
    ArcaService::forgetProcessState();  // a restart: only the file is left
    EXPECT_EQ(await(ArcaService(options()).getLoginTicket(profile)).token, first.token);
    EXPECT_EQ(server->count("LoginCms"), 1);
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_FALSE(detail::loadLogin(file("arca"), loginKey(), *box).loginSentAt);
}

// A login file that cannot be written (a folder where it goes: root ignores
// permissions) is said at once and no login is sent, since a cut would then
// leave a granted ticket unknown; a ticket granted whose file then fails is
// still held for this run. A damaged file is set aside rather than written over.
TEST_F(WsaaLogin, ATicketFileThatCannotBeWrittenIsSaidAtOnceAndADamagedOneIsSetAside) {
    const QString key = loginKey();
    const QString path = detail::loginFilePath(file("arca"), key);
    ASSERT_TRUE(QDir().mkpath(path));
    const QString refused = failureOf(ArcaService(options()).getLoginTicket(profile));
    EXPECT_TRUE(refused.startsWith("No se pidió el ticket de acceso a ARCA: no se pudo guardar en " + path))
        << refused.toStdString();
    EXPECT_EQ(server->count("LoginCms"), 0);

    // The trace goes in, the ticket's own write fails.
    ASSERT_TRUE(QDir(path).removeRecursively());
    int writes = 0;
    durable::setStepHook([&writes, path](const durable::Step& step) {
        return !(step.kind == durable::Step::Kind::rename && step.target == path && ++writes > 1);
    });
    const QString error = failureOf(ArcaService(options()).getLoginTicket(profile));
    durable::setStepHook(nullptr);
    EXPECT_TRUE(error.startsWith("ARCA entregó el ticket de acceso, pero no se pudo guardar en " + path))
        << error.toStdString();
    EXPECT_EQ(await(ArcaService(options()).getLoginTicket(profile)).token, "TOKEN-1");
    EXPECT_EQ(server->grantedTickets(), 1);

    ASSERT_TRUE(QDir(path).removeRecursively());
    {
        QFile damaged(path);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"key\": ");
    }
    ArcaService::forgetProcessState();
    server->forgetGrantedTicket();
    EXPECT_EQ(await(ArcaService(options()).getLoginTicket(profile)).token, "TOKEN-2");
    QFile setAside(path + ".damaged");
    ASSERT_TRUE(setAside.open(QIODevice::ReadOnly));
    EXPECT_EQ(setAside.readAll(), "{\"key\": ");
    EXPECT_EQ(ArcaService(options()).setAsideFiles(), QStringList{path + ".damaged"});
}

// Numbers in the login file that no run of the program writes (a ticket
// expiring at the far ends of time or centuries away, a lost login or a
// login on its way years ahead) are not obeyed: the next login asks WSAA.
TEST_F(WsaaLogin, ALoginFileWithNumbersNoRunWritesIsNotObeyed) {
    const QString key = loginKey();
    const QString farAhead = QString::number(Instant::fromLocal(2199, 1, 1).micros);
    const struct {
        const char* what;
        const char* member;
        QString value;
    } cases[] = {
        {"expiry near the start of time", "expirationTime", QString::number(INT64_MIN + 5)},
        {"expiry at the end of time", "expirationTime", QString::number(INT64_MAX)},
        {"expiry in 2199", "expirationTime", farAhead},
        {"lost login until 2199", "lostLoginUntil", farAhead},
        {"lost login until the end of time", "lostLoginUntil", QString::number(INT64_MAX)},
        {"login sent in 2199", "loginSentAt", farAhead},
    };
    int granted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArcaService::forgetProcessState();
        server->forgetGrantedTicket();
        QJsonObject o{{"key", key}, {"token", box->seal("VIEJO")}, {"sign", box->seal("FIRMA")},
                      {"expirationTime", QString::number(clock.now().micros - 1)}};
        o.insert(QString::fromLatin1(c.member), c.value);
        ASSERT_TRUE(detail::writePrivateFile(detail::loginFilePath(file("arca"), key),
                                             QJsonDocument(o).toJson(QJsonDocument::Compact)));
        const WsaaTicket t = await(ArcaService(options()).getLoginTicket(profile));
        EXPECT_EQ(t.token, QStringLiteral("TOKEN-%1").arg(++granted));
        EXPECT_TRUE(ArcaService(options()).isTicketValid(t));
    }
    // The ticket a hostile reader would hand over is never valid.
    EXPECT_FALSE(ArcaService(options()).isTicketValid({"T", "S", Instant(INT64_MIN + 5)}));

    // Nor is a ticket said to last for ages taken for the one WSAA still holds
    // when it refuses a new login ("ya posee un TA válido").
    ArcaService::forgetProcessState();
    const QJsonObject far{{"key", key}, {"token", box->seal("VIEJO")}, {"sign", box->seal("FIRMA")},
                          {"expirationTime", farAhead}};
    ASSERT_TRUE(detail::writePrivateFile(detail::loginFilePath(file("arca"), key),
                                         QJsonDocument(far).toJson(QJsonDocument::Compact)));
    const QString refused = failureOf(ArcaService(options()).getLoginTicket(profile));
    EXPECT_TRUE(refused.startsWith("ARCA ya entregó un ticket de acceso vigente para este certificado"))
        << refused.toStdString();
    EXPECT_EQ(server->grantedTickets(), granted);
}

TEST_F(WsaaLogin, ReusedUntilTenMinutesBeforeExpiryThenRenewed) {
    ArcaService arca(options());
    await(arca.getLoginTicket(profile));
    advance(std::chrono::seconds(12 * 3600 - 10 * 60 - 1));  // 10 min 1 s left
    EXPECT_EQ(await(arca.getLoginTicket(profile)).token, "TOKEN-1");
    EXPECT_EQ(server->count("LoginCms"), 1);

    advance(std::chrono::seconds(61));  // 9 min left: renewed
    server->forgetGrantedTicket();      // an agency that grants early renewals
    EXPECT_EQ(await(arca.getLoginTicket(profile)).token, "TOKEN-2");
    EXPECT_EQ(server->count("LoginCms"), 2);
}

TEST_F(WsaaLogin, AnEarlyRenewalRefusedByWsaaKeepsTheTicketInHandUntilItExpires) {
    ArcaService arca(options());
    await(arca.getLoginTicket(profile));
    advance(std::chrono::seconds(12 * 3600 - 9 * 60));
    // WSAA: "ya posee un TA valido" — the ticket still works for 9 minutes.
    EXPECT_EQ(await(arca.getLoginTicket(profile)).token, "TOKEN-1");
    EXPECT_EQ(await(arca.getLoginTicket(profile)).token, "TOKEN-1");
    EXPECT_EQ(server->count("LoginCms"), 3);  // one login (a 5xx fault is retried once), not one per call

    advance(std::chrono::seconds(9 * 60 + 2));  // expired (the ticket carries whole seconds)
    EXPECT_EQ(await(arca.getLoginTicket(profile)).token, "TOKEN-2");
}

TEST_F(WsaaLogin, TicketsAreKeptPerCuitEnvironmentAndCertificate) {
    ArcaService arca(options());
    await(arca.getLoginTicket(profile));

    auto other = profile;
    other.taxId = QStringLiteral("30-22222222-3");
    server->forgetGrantedTicket();
    EXPECT_EQ(await(arca.getLoginTicket(other)).token, "TOKEN-2");

    auto production = profile;
    production.isProduction = true;
    server->forgetGrantedTicket();
    EXPECT_EQ(await(arca.getLoginTicket(production)).token, "TOKEN-3");

    // A new certificate (same path, new content) is another key.
    ASSERT_TRUE(test::runOpenssl({"req", "-x509", "-new", "-key", privateKey, "-out", certificate, "-days", "2",
                                  "-subj", "/CN=otra/serialNumber=CUIT 20111111112"}));
    server.reset();
    server = std::make_unique<FakeArcaServer>(certificate.toStdString());
    EXPECT_EQ(await(ArcaService(options()).getLoginTicket(profile)).token, "TOKEN-1");
    EXPECT_EQ(server->count("LoginCms"), 1);
}

TEST_F(WsaaLogin, RefusedBecauseATicketExistsElsewhereSaysWhenToRetry) {
    await(ArcaService(options()).getLoginTicket(profile));
    // Another installation (its own folder, nothing in memory) with the same certificate.
    ArcaService::forgetProcessState();
    auto elsewhere = options();
    elsewhere.stateFolder = file("otra");
    const QString text = failureOf(ArcaService(elsewhere).getLoginTicket(profile));
    EXPECT_TRUE(text.startsWith("ARCA ya entregó un ticket de acceso vigente para este certificado"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Volvé a intentar")) << text.toStdString();

    // One that asked a ticket itself and lost the answer, past the hour it
    // gave it (WSAA's clock ahead): the ticket may be its own, never said
    // to be another's.
    auto mine = options();
    mine.stateFolder = file("mia");
    detail::StoredLogin lost;
    const Instant asked = clock.now().plusSeconds(-13 * 3600);
    lost.lostLoginAskedAt = asked;
    lost.lostLoginUntil = asked.plusSeconds(12 * 3600 + 10 * 60);
    ASSERT_TRUE(detail::saveLogin(mine.stateFolder, loginKey(), lost, *box));
    const QString own = failureOf(ArcaService(mine).getLoginTicket(profile));
    EXPECT_TRUE(own.contains("esta computadora le pidió a las " + asked.toLocal().toString("HH:mm"))) << own.toStdString();
    EXPECT_FALSE(own.contains("otra sesión") || own.contains("otra computadora")) << own.toStdString();
}

TEST_F(WsaaLogin, ALoginCutBeforeItsReplyIsSentOnceAndSaidSo) {
    // The connection closes before any byte of the answer, WSAA having done nothing.
    server->queueFault("LoginCms", FakeArcaServer::Fault::closeBeforeReply);
    const Instant asked = clock.now();
    const QDateTime until = asked.plusSeconds(12 * 3600).toLocal();
    const QString cut = QStringLiteral("Se cortó la conexión con ARCA antes de recibir el ticket de acceso (WSAA). "
                                       "Volvé a intentar; si ARCA llegó a entregarlo, no da otro hasta las %1 del %2.")
                            .arg(until.toString("HH:mm"), until.toString("dd/MM/yyyy"));
    EXPECT_EQ(failureOf(ArcaService(options()).getLoginTicket(profile)), cut);
    EXPECT_EQ(server->count("LoginCms"), 1);  // nothing sent it again
    // Nothing was granted: the next login gets its ticket.
    EXPECT_EQ(await(ArcaService(options()).getLoginTicket(profile)).token, "TOKEN-1");
    EXPECT_EQ(server->count("LoginCms"), 2);
}

TEST_F(WsaaLogin, ALoginWhoseReplyWasLostGivesTheTimeToRetry) {
    // WSAA grants, the connection drops: said as a cut, sent once.
    server->queueFault("LoginCms", FakeArcaServer::Fault::dropAfterProcessing);
    const Instant asked = clock.now();
    const QDateTime until = asked.plusSeconds(12 * 3600).toLocal();
    EXPECT_TRUE(failureOf(ArcaService(options()).getLoginTicket(profile))
                    .startsWith("Se cortó la conexión con ARCA antes de recibir el ticket de acceso (WSAA)."));
    EXPECT_EQ(server->count("LoginCms"), 1);
    // The next login is refused because of that grant, and says until when.
    const QString text = failureOf(ArcaService(options()).getLoginTicket(profile));
    EXPECT_EQ(text, QStringLiteral("ARCA ya entregó un ticket de acceso para este certificado que todavía está vigente "
                                   "(su respuesta no llegó) y no da otro hasta que venza. Volvé a intentar después "
                                   "de las %1 del %2.")
                        .arg(until.toString("HH:mm"), until.toString("dd/MM/yyyy")));
    // Remembered across a restart.
    ArcaService::forgetProcessState();
    EXPECT_EQ(failureOf(ArcaService(options()).getLoginTicket(profile)), text);
}

// Two logins of unknown outcome, each cut before its answer was kept: the
// lockout is told by the later, whose hour no ticket of either outlasts,
// whichever of them WSAA granted; after the one login that finds the ticket
// in force, none leaves before that hour, restarts included, and at it one
// login gets its ticket.
TEST_F(WsaaLogin, ALockoutIsToldByTheLaterOfTwoLostLoginsAndSendsNoLoginBeforeItsHour) {
    const struct {
        const char* name;
        bool firstGranted;  // else the second
        std::chrono::hours between;
    } cases[] = {
        {"the first granted, the second cut while out", true, std::chrono::hours(3)},
        {"the first cut before it left, the second granted", false, std::chrono::hours(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever WSAA granted before has expired.
        advance(std::chrono::hours(13));
        ArcaService::forgetProcessState();
        const QString folder = file(QString::fromLatin1(c.name));
        const Instant first = clock.now();
        if (c.firstGranted) {
            ASSERT_NO_FATAL_FAILURE(loseATicketInACut(folder));
        } else {
            detail::StoredLogin trace;
            trace.loginSentAt = first;
            ASSERT_TRUE(detail::saveLogin(folder, loginKey(), trace, *box));
        }
        advance(c.between);
        // The second run: the first one's trace taken in, its own written
        // before its request left; cut before the answer was kept.
        const Instant second = clock.now();
        if (!c.firstGranted) {
            ASSERT_NO_FATAL_FAILURE(loseATicketInACut(file("otra-carpeta")));
        }
        detail::StoredLogin cutAgain;
        cutAgain.lostLoginUntil = first.plusSeconds(12 * 3600 + 10 * 60);
        cutAgain.lostLoginAskedAt = first;
        cutAgain.loginSentAt = second;
        ASSERT_TRUE(detail::saveLogin(folder, loginKey(), cutAgain, *box));

        advance(std::chrono::hours(1));
        ArcaService::forgetProcessState();
        auto here = options();
        here.stateFolder = folder;
        // A login finds WSAA's ticket in force.
        const int before = server->count("LoginCms");
        EXPECT_EQ(failureOf(ArcaService(here).getLoginTicket(profile)), lostTicketText(second));
        const int sent = server->count("LoginCms");
        EXPECT_GT(sent, before);
        // The rest of the locked-out hours: the same words, no login.
        for (int hour = 0; hour < 11; ++hour) {
            SCOPED_TRACE(hour);
            if (hour % 2) ArcaService::forgetProcessState();
            const QString text = failureOf(ArcaService(here).getLoginTicket(profile));
            EXPECT_EQ(text, lostTicketText(second));
            EXPECT_FALSE(text.contains("otra sesión") || text.contains("otra computadora"));
            advance(std::chrono::minutes(59));
        }
        EXPECT_EQ(server->count("LoginCms"), sent);
        // At the hour said, a login goes out and gets its ticket.
        advance(std::chrono::seconds(second.plusSeconds(12 * 3600 + 10 * 60).micros / 1'000'000 -
                                     clock.now().micros / 1'000'000 + 1));
        EXPECT_FALSE(await(ArcaService(here).getLoginTicket(profile)).token.isEmpty());
        EXPECT_EQ(server->count("LoginCms"), sent + 1);
    }
}

TEST_F(WsaaLogin, SigningFailuresBecomeInstructions) {
    // A key with a pass phrase.
    const QString encrypted = file("enc.key");
    ASSERT_TRUE(test::runOpenssl({"rsa", "-in", privateKey, "-aes256", "-passout", "pass:secreta", "-out", encrypted}));
    auto p = profile;
    p.privateKeyPath = encrypted;
    EXPECT_EQ(failureOf(ArcaService(options()).getLoginTicket(p)),
              "La clave fiscal (.key) tiene contraseña y el POS no puede usarla. Quitale la contraseña o generá una "
              "clave nueva con el Asistente de Facturación.");

    // A key of another certificate.
    const QString otherKey = file("otra.key");
    ASSERT_TRUE(test::runOpenssl({"genrsa", "-out", otherKey, "2048"}));
    p.privateKeyPath = otherKey;
    EXPECT_EQ(failureOf(ArcaService(options()).getLoginTicket(p)),
              "El certificado (.crt) y la clave (.key) no son de la misma clave fiscal. Volvé a cargar los dos "
              "archivos que corresponden juntos.");

    // Files not configured or missing.
    p = profile;
    p.certificatePath.reset();
    const QString missing = "Los archivos de Certificado (.crt) o Clave (.key) no están configurados.";
    EXPECT_EQ(failureOf(ArcaService(options()).getLoginTicket(p)), missing);
    p.certificatePath = file("no-existe.crt");
    EXPECT_EQ(failureOf(ArcaService(options()).getLoginTicket(p)), missing);
    EXPECT_EQ(server->count("LoginCms"), 0);
}

TEST_F(WsaaLogin, WhatTheSigningProgramLeavesIsChecked) {
    struct Case {
        const char* script;
        const char* expected;  // nullptr: the login goes through
    };
    // $6 is the -out path in the fixed argument list.
    const Case cases[] = {
        {"exec openssl \"$@\" && echo 'warning: algo' >&2", nullptr},
        {": > \"$6\"",
         "La firma del comprobante quedó vacía. Revisá que el certificado (.crt) y la clave (.key) "
         "estén bien cargados en Facturación."},
        {"printf 'MIIB' > \"$6\"",
         "La firma del comprobante tiene un formato inválido. Actualizá el POS a la última versión."},
        {"exit 0",
         "No se pudo firmar el comprobante: no se generó la firma. Revisá que el certificado (.crt) y la "
         "clave (.key) estén bien cargados en Facturación."},
        {"echo 'unable to load: No such file or directory' >&2; exit 1",
         "No se pudieron leer los archivos del certificado fiscal. Volvé a cargarlos en Facturación."},
        {"echo 'algo raro' >&2; exit 3",
         "No se pudo firmar el comprobante con el certificado fiscal. Detalle: algo raro"},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto o = options();
        o.opensslPath = fakeOpenssl(QStringLiteral("openssl%1").arg(n), QString::fromUtf8(c.script));
        o.stateFolder = file(QStringLiteral("estado%1").arg(n++));
        ArcaService::forgetProcessState();
        server->forgetGrantedTicket();
        if (c.expected) {
            EXPECT_EQ(failureOf(ArcaService(o).getLoginTicket(profile)), QString::fromUtf8(c.expected)) << c.script;
        } else {
            EXPECT_NO_THROW(await(ArcaService(o).getLoginTicket(profile))) << c.script;
        }
    }
}

TEST(OpensslMessages, ExitCodeAndStandardErrorDecide) {
    EXPECT_FALSE(opensslErrorMessage(0, "Error: everything").has_value());
    EXPECT_TRUE(opensslErrorMessage(1, "  unable to load key: ENCRYPTED private key\n")
                    ->startsWith("La clave fiscal (.key) tiene contraseña"));
    EXPECT_TRUE(opensslErrorMessage(1, "Enter PassPhrase:")->startsWith("La clave fiscal (.key) tiene contraseña"));
    EXPECT_TRUE(opensslErrorMessage(1, "x509: Key values mismatch")
                    ->startsWith("El certificado (.crt) y la clave (.key) no son"));
    EXPECT_TRUE(opensslErrorMessage(2, "problems opening file")->startsWith("No se pudieron leer"));
    EXPECT_EQ(*checkCmsSignature(QByteArray()),
              "La firma del comprobante quedó vacía. Revisá que el certificado (.crt) y la clave (.key) estén bien "
              "cargados en Facturación.");
    EXPECT_FALSE(checkCmsSignature(QByteArray("\x30\x82", 2)).has_value());
    EXPECT_TRUE(
        checkCmsSignature("-----BEGIN CMS-----")->startsWith("La firma del comprobante tiene un formato inválido"));
}

TEST(WsaaFaults, FaultCodesAndTextsGiveTheMessageOfTheEnvironment) {
    const auto fault = [](const char* code, const char* text) {
        return QString::fromStdString(FakeArcaServer::soapFault(code, text));
    };
    struct Case {
        QString body;
        bool production;
        QString startsWith;
    };
    const Case cases[] = {
        {fault("ns1:coe.NotAuthorized", "Computador no autorizado a acceder a los Servicios de ARCA"), true,
         "ARCA no reconoce el certificado: estás en Producción con un certificado de Prueba."},
        {fault("ns1:coe.notAuthorized", "Computador no autorizado a acceder a los SERVICIOS DE ARCA"), false,
         "ARCA no reconoce el certificado: estás en Prueba con un certificado que no es de homologación."},
        {fault("ns1:COE.notAuthorized", "Computador no autorizado"), true,
         "El certificado fiscal no está autorizado para emitir facturas."},
        {fault("ns1:coe.notAuthorized", "Computador no autorizado"), false,
         "ARCA no autorizó este certificado en Prueba"},
        {fault("ns1:cms.cert.untrusted", "Certificado no emitido por AC de confianza"), true,
         "ARCA no confía en el certificado cargado: estás en Producción"},
        {fault("ns1:other", "Certificado no emitido por AC de confianza"), false,
         "ARCA no confía en el certificado cargado: estás en Prueba"},
        {fault("ns1:wsn.unavailable", "Servicio no disponible"), false,
         "El servicio de ARCA está fuera de servicio momentáneamente."},
        {fault("ns1:wsn.notFound", "Servicio inexistente"), true,
         "ARCA no encuentra el servicio WSFE para este punto de venta."},
        {fault("ns1:cms.bad", "Firma inválida"), false, "ARCA rechazó la firma del comprobante."},
        {fault("ns1:xml.bad", "  No se pudo interpretar el XML  "), false,
         "Error en WSAA (500): No se pudo interpretar el XML"},
        {fault("ns1:xml.bad", "   "), false, "Error en WSAA (500): respuesta inesperada del servicio de ARCA."},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(wsaaFaultMessage(500, c.body, c.production).startsWith(c.startsWith)) << c.body.toStdString();

    const QString page = QString(1000, QLatin1Char('x'));
    EXPECT_EQ(wsaaFaultMessage(502, "  " + page + "  ", false),
              "Error en WSAA (502): " + QString(300, QLatin1Char('x')) + "...");
}

TEST_F(WsaaLogin, RepliesOtherThanAGrantGoThroughTheFaultTable) {
    // Status 200 with a fault in it, in any letter case, is no grant.
    server->queueFault("LoginCms", FakeArcaServer::Fault::reply, 200,
                       "<Envelope><Body><Fault><FaultCode>x</FaultCode><faultstring>Firma inválida</faultstring>"
                       "</Fault></Body></Envelope>");
    EXPECT_EQ(failureOf(ArcaService(options()).getLoginTicket(profile)), "Error en WSAA (200): Firma inválida");

    // A grant without loginCmsReturn.
    server->queueFault("LoginCms", FakeArcaServer::Fault::reply, 200, "<ok/>");
    EXPECT_EQ(failureOf(ArcaService(options()).getLoginTicket(profile)), "Respuesta inválida de WSAA.");

    // 503, then a dropped connection: the 503 is what is reported.
    server->queueFault("LoginCms", FakeArcaServer::Fault::reply, 503, "Service Unavailable");
    server->queueFault("LoginCms", FakeArcaServer::Fault::drop);
    EXPECT_EQ(failureOf(ArcaService(options()).getLoginTicket(profile)), "Error en WSAA (503): Service Unavailable");

    // Nothing was granted on the way.
    EXPECT_EQ(server->grantedTickets(), 0);
    EXPECT_EQ(await(ArcaService(options()).getLoginTicket(profile)).token, "TOKEN-1");
}

// A grant whose expiry is no readable date (a far year, which would wrap
// into a ticket valid for ever) is refused; WSAA holds that ticket, so the
// next login says until when none is given, rather than blaming another one.
TEST_F(WsaaLogin, AGrantExpiringInAFarYearIsRefusedAndItsTicketCountedAsLost) {
    const std::string ticket =
        "<loginTicketResponse><header><expirationTime>300000-01-01T00:00:00.000-03:00</expirationTime></header>"
        "<credentials><token>T</token><sign>S</sign></credentials></loginTicketResponse>";
    server->queueFault("LoginCms", FakeArcaServer::Fault::replyAfterProcessing, 200,
                       "<Envelope><Body><loginCmsResponse><loginCmsReturn><![CDATA[" + ticket +
                           "]]></loginCmsReturn></loginCmsResponse></Body></Envelope>");
    EXPECT_EQ(failureOf(ArcaService(options()).getLoginTicket(profile)),
              "WSAA devolvió un vencimiento ilegible: 300000-01-01T00:00:00.000-03:00");
    EXPECT_EQ(server->grantedTickets(), 1);
    const QDateTime until = clock.now().plusSeconds(12 * 3600).toLocal();
    EXPECT_EQ(failureOf(ArcaService(options()).getLoginTicket(profile)),
              QStringLiteral("ARCA ya entregó un ticket de acceso para este certificado que todavía está vigente "
                             "(su respuesta no llegó) y no da otro hasta que venza. Volvé a intentar después "
                             "de las %1 del %2.")
                  .arg(until.toString("HH:mm"), until.toString("dd/MM/yyyy")));
}

TEST(Tra, TimesAreUtcWithMillisecondsAndMicrosecondsOnlyWhenPresent) {
    const Instant t = Instant::fromDateTime(QDateTime(QDate(2025, 1, 31), QTime(15, 4, 5, 120), QTimeZone::utc()));
    EXPECT_EQ(ArcaService::buildTra(t), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                       "<loginTicketRequest version=\"1.0\">\n"
                                                       "  <header>\n"
                                                       "    <uniqueId>%1</uniqueId>\n"
                                                       "    <generationTime>2025-01-31T14:59:05.120Z</generationTime>\n"
                                                       "    <expirationTime>2025-02-01T03:04:05.120Z</expirationTime>\n"
                                                       "  </header>\n"
                                                       "  <service>wsfe</service>\n"
                                                       "</loginTicketRequest>")
                                            .arg(t.micros / 1'000'000));
    EXPECT_TRUE(ArcaService::buildTra(t.plusMicros(7)).contains("<generationTime>2025-01-31T14:59:05.120007Z<"));
}

}  // namespace
