// The key and certificate request made with the real OpenSSL, and the
// certificate wizard's road up to the point-of-sale check at the fake agency.

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "invoicing/arca_messages.h"
#include "invoicing/arca_setup.h"
#include "invoicing/ui/arca_setup_wizard.h"
#include "invoicing/arca_fixture.h"
#include "platform/prefs/preferences.h"
#include "support/file_answers.h"

namespace bk::test {
namespace {

using invoicing::ArcaOptions;
using invoicing::CsrGenerationResult;
using invoicing::ui::ArcaSetupWizard;

// Holds one run of the real openssl. An exit code of -1 means that it never started, crashed or
// ran out of time, so none of these can pass for the 0 of a success.
struct OpensslRun {
    int exitCode = -1;
    QString output;
};

OpensslRun opensslRun(const QStringList& arguments) {
    QProcess p;
    // Errors go to standard error and subjects to standard output; merged, a failed check can
    // print both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    // With its input closed, an openssl that asks a question reads end of file instead of hanging
    // until the 60 seconds are over.
    p.closeWriteChannel();
    OpensslRun r;
    if (p.waitForFinished(60'000) && p.exitStatus() == QProcess::NormalExit) r.exitCode = p.exitCode();
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// Mode 0600, or 0700 with the execute bit, which a script needs to run and a folder needs to be
// entered.
QFileDevice::Permissions ownerOnly(bool executable) {
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable) p |= QFileDevice::ExeOwner;
    return p;
}

// The result compares by equality with ownerOnly(), so one stray bit fails the check: a key with
// mode 0644 keeps ReadGroup and ReadOther and differs from 0600.
QFileDevice::Permissions modeOf(const QString& path) {
    // Owner, group and others only (Qt also reports the "user" bits).
    return QFileInfo(path).permissions() &
           (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
            QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
            QFileDevice::ExeOther);
}

// Runs the key and request generation with the documents, downloads, configuration and state
// folders all inside the test's temporary folder. Both the folders and the ArcaOptions defaults
// are shared by the whole process, so whatever a test changes in them has to be undone in
// TearDown.
class KeyGeneration : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Taken before setDefaults() below, so that TearDown also undoes what useOpenssl() changes
        // later in a test.
        saved = ArcaOptions::defaults();
        QDir().mkpath(file("docs"));
        QDir().mkpath(file("downloads"));
        system::overrideDocumentsFolder(file("docs"));
        system::overrideDownloadsFolder(file("downloads"));
        system::overrideConfigFolder(file("config"));
        ArcaOptions o;
        o.stateFolder = file("arca");
        ArcaOptions::setDefaults(o);
    }
    void TearDown() override {
        ArcaOptions::setDefaults(saved);
        system::overrideDocumentsFolder({});
        // Lifting this override takes nullopt, because an empty QString is a value of its own
        // here: it stands for a computer with no Downloads folder.
        system::overrideDownloadsFolder(std::nullopt);
        system::overrideConfigFolder({});
    }

    // Waits for the coroutine to end, so the files and the message can be checked as soon as it
    // returns.
    CsrGenerationResult generate(const QString& name, const QString& cuit) {
        return await(invoicing::generateKeyAndCsr(name, cuit));
    }

    // Writes a shell script that plays the part of openssl. The file is closed before anyone runs
    // it, since Linux refuses to execute a file that is still open for writing.
    QString script(const QString& name, const QByteArray& body) {
        const QString path = file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(ownerOnly(true));
        return path;
    }

    // Copies the current defaults and changes only the path, which keeps the temporary state
    // folder. An empty path leaves the program to be looked up in PATH.
    void useOpenssl(const QString& path) {
        ArcaOptions o = ArcaOptions::defaults();
        o.opensslPath = path;
        ArcaOptions::setDefaults(o);
    }

    // SetUp does not create this folder; the generation does. The test of refusals relies on that
    // to show that nothing was made.
    QString certs() const { return file("docs/arca_certs"); }
    ArcaOptions saved;
};

// Follows one good run from the raw input to the files: the spaces around the name are trimmed,
// and "20-12345678-6" becomes 20123456786 in both file names and in the subject.
TEST_F(KeyGeneration, MakesAnOwnerOnlyKeyAndAVerifiedRequest) {
    const auto r = generate(" Kiosco Ñandú ", "20-12345678-6");
    ASSERT_TRUE(r.generated) << r.message.toStdString();
    EXPECT_EQ(r.keyPath, certs() + "/privada_20123456786.key");
    EXPECT_EQ(r.csrPath, file("downloads/pedido_arca_20123456786.csr"));
    EXPECT_EQ(r.folder, file("downloads"));
    EXPECT_EQ(modeOf(certs()), ownerOnly(true));
    EXPECT_EQ(modeOf(r.keyPath), ownerOnly(false));
    const OpensslRun key = opensslRun({"rsa", "-in", r.keyPath, "-noout", "-text"});
    EXPECT_EQ(key.exitCode, 0);
    EXPECT_TRUE(key.output.contains("2048 bit")) << key.output.toStdString();
    // -verify checks the request's signature against the public key inside it. RFC2253 prints the
    // fields in reverse, so C, which is written first, comes out last; -esc_msb leaves "Ñ" as
    // plain UTF-8 instead of escaped bytes.
    const OpensslRun csr = opensslRun({"req", "-in", r.csrPath, "-verify", "-noout", "-subject", "-nameopt", "RFC2253,-esc_msb"});
    EXPECT_EQ(csr.exitCode, 0) << csr.output.toStdString();
    EXPECT_TRUE(csr.output.contains("subject=serialNumber=CUIT 20123456786,CN=Kiosco Ñandú POS,O=Kiosco Ñandú,C=AR"))
        << csr.output.toStdString();
}

// Checks the subject twice, as the text given to OpenSSL and as OpenSSL reads it back, because a
// wrong escape shows only in the second.
TEST_F(KeyGeneration, SubjectsOfEveryName) {
    struct Case {
        QString name;
        QString subject;  // what -subj receives
        QString parsed;   // what OpenSSL reads back (RFC 2253, last field first)
    };
    // A blank name becomes "Comercio POS", and since CN adds " POS" to the name, it reads
    // "Comercio POS POS". Slash, equals, plus and backslash get a backslash in front and a line
    // break is dropped: A+B\C, a line break and D give A\+B\\CD.
    const std::vector<Case> cases = {
        {"", "/C=AR/O=Comercio POS/CN=Comercio POS POS/serialNumber=CUIT 20123456786",
         "serialNumber=CUIT 20123456786,CN=Comercio POS POS,O=Comercio POS,C=AR"},
        {"  \t ", "/C=AR/O=Comercio POS/CN=Comercio POS POS/serialNumber=CUIT 20123456786",
         "serialNumber=CUIT 20123456786,CN=Comercio POS POS,O=Comercio POS,C=AR"},
        // A name cannot add a field of its own, nor a second value to one.
        {"Evil/serialNumber=CUIT 99999999999",
         "/C=AR/O=Evil\\/serialNumber\\=CUIT 99999999999/CN=Evil\\/serialNumber\\=CUIT 99999999999 "
         "POS/serialNumber=CUIT 20123456786",
         "serialNumber=CUIT 20123456786,CN=Evil/serialNumber=CUIT 99999999999 POS,O=Evil/serialNumber=CUIT "
         "99999999999,C=AR"},
        {"A+B\\C\nD", "/C=AR/O=A\\+B\\\\CD/CN=A\\+B\\\\CD POS/serialNumber=CUIT 20123456786",
         "serialNumber=CUIT 20123456786,CN=A\\+B\\\\CD POS,O=A\\+B\\\\CD,C=AR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(invoicing::csrSubject(c.name, "20123456786"), c.subject);
        // The CUIT is the same in each pass and the earlier keys stay in the folder, so the file
        // names can change from pass to pass. The request is therefore found through r.csrPath and
        // not by a fixed name.
        const auto r = generate(c.name, "20123456786");
        ASSERT_TRUE(r.generated) << r.message.toStdString();
        const OpensslRun csr = opensslRun({"req", "-in", r.csrPath, "-noout", "-subject", "-nameopt", "RFC2253,-esc_msb"});
        EXPECT_EQ(csr.output.trimmed(), "subject=" + c.parsed);
        const OpensslRun fields = opensslRun({"req", "-in", r.csrPath, "-noout", "-subject", "-nameopt", "multiline"});
        // The multiline format puts each field on its own line, and the pattern matches only at
        // the start of one. The "serialNumber=" typed into the name sits inside the O and CN
        // values, so the count stays at 1.
        EXPECT_EQ(fields.output.count(QRegularExpression("\\n\\s*serialNumber\\s+=")), 1) << fields.output.toStdString();
        EXPECT_EQ(fields.output.count(QRegularExpression("\\n\\s*organizationName\\s+=")), 1);
    }
}

// Makes the generation fail at each stage in turn: the CUIT check, the key, the request and the
// search for the program.
TEST_F(KeyGeneration, RefusalsAndFailuresRunNothingOrSayWhy) {
    // Ten digits: nothing runs, nothing is made.
    auto r = generate("Kiosco", "20-1234567-6");
    EXPECT_FALSE(r.generated);
    EXPECT_EQ(r.message, "El CUIT debe contener exactamente 11 dígitos numéricos.");
    EXPECT_FALSE(QFileInfo::exists(certs()));

    // OpenSSL refusing the key, then the request.
    useOpenssl(script("no-key.sh", "echo 'genrsa: sin entropía' >&2\nexit 3\n"));
    // The script fails whatever it is asked, so the run stops at its first step, the key. The line
    // it wrote to standard error ends the message, without its line break.
    r = generate("Kiosco", "20123456786");
    EXPECT_FALSE(r.generated);
    EXPECT_EQ(r.message, "Error al generar la clave privada: genrsa: sin entropía");
    // Succeeds for genrsa, leaving an empty file at its third argument, and fails for any other
    // command. It counts on the key's path being that third argument; with another order of
    // arguments the script would create a different file.
    useOpenssl(script("no-req.sh", "if [ \"$1\" = genrsa ]; then : > \"$3\"; exit 0; fi\n"
                                   "echo 'req: problema con el sujeto' >&2\nexit 1\n"));
    r = generate("Kiosco", "20123456786");
    EXPECT_FALSE(r.generated);
    EXPECT_EQ(r.message, "Error al generar la solicitud CSR: req: problema con el sujeto");
    // The key made for the refused request is not left behind.
    EXPECT_FALSE(QFileInfo::exists(certs() + "/privada_20123456786.key"));

    // No OpenSSL anywhere.
    useOpenssl({});
    const QByteArray path = qgetenv("PATH");
    QDir().mkpath(file("empty-bin"));
    // With an empty folder as the whole PATH and no path in the options, the search has nowhere to
    // find openssl.
    qputenv("PATH", file("empty-bin").toLocal8Bit());
    r = generate("Kiosco", "20123456786");
    // Put back before the checks, because the helpers of the other tests start openssl by its bare
    // name.
    qputenv("PATH", path);
    EXPECT_FALSE(r.generated);
    EXPECT_EQ(r.message, "No se encontró OpenSSL en el equipo para la firma criptográfica.\n"
                         "Instalá el paquete openssl del sistema.");
    // The literal above pins the wording; this ties it to the function that other code can call
    // for the same text.
    EXPECT_EQ(r.message, invoicing::opensslMissingMessage());
}

TEST_F(KeyGeneration, ASecondRunKeepsTheFirstKeyAndNoDownloadsPutsTheRequestBesideIt) {
    // Empty, not nullopt: there is no Downloads folder, so the request has to go beside the key.
    system::overrideDownloadsFolder(QString());
    const auto first = generate("Kiosco", "20123456786");
    ASSERT_TRUE(first.generated) << first.message.toStdString();
    EXPECT_EQ(first.csrPath, certs() + "/pedido_arca_20123456786.csr");
    EXPECT_EQ(first.folder, certs());
    QFile key(first.keyPath);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray firstKey = key.readAll();
    key.close();

    // Same CUIT again. The key and the request both take the suffix _2, so a pair can be told by
    // its names.
    const auto second = generate("Kiosco", "20123456786");
    ASSERT_TRUE(second.generated) << second.message.toStdString();
    EXPECT_EQ(second.keyPath, certs() + "/privada_20123456786_2.key");
    EXPECT_EQ(second.csrPath, certs() + "/pedido_arca_20123456786_2.csr");
    // Read again from the disk, after the second run. A certificate works only with the key its
    // request was made from, so overwriting the first key would make a certificate issued for it
    // useless.
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), firstKey);
    // Each request belongs to its own key.
    const OpensslRun modulus1 = opensslRun({"req", "-in", first.csrPath, "-noout", "-modulus"});
    // A request carries the modulus of its RSA key, and both commands print it in the same form,
    // so equal output means the same key. The second request must match the second key and differ
    // from the first request.
    const OpensslRun modulus2 = opensslRun({"rsa", "-in", second.keyPath, "-noout", "-modulus"});
    const OpensslRun modulus3 = opensslRun({"req", "-in", second.csrPath, "-noout", "-modulus"});
    EXPECT_NE(modulus1.output, modulus3.output);
    EXPECT_EQ(modulus2.output, modulus3.output);
}

TEST_F(KeyGeneration, TheInstalledOpensslPathIsHandedToTheClient) {
    // Moves the system-wide settings into the temporary folder, so the test neither reads nor
    // writes the computer's own. It has to come before the QSettings that will read them is
    // created.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, file("etc"));
    const QString conf = file("etc/BrencaKorvat/BrencaKorvat.conf");
    QDir().mkpath(QFileInfo(conf).path());
    // The bare name "openssl" says no more than a search in PATH would, so it arrives as an empty
    // path; a full path arrives unchanged.
    for (const auto& [value, expected] : std::vector<std::pair<QString, QString>>{
             {"openssl", ""}, {"/opt/ssl/bin/openssl", "/opt/ssl/bin/openssl"}}) {
        {
            // The inner block destroys the QSettings, which writes the value to the file before
            // useInstalledOpenssl() looks for it.
            QSettings s(conf, QSettings::IniFormat);
            s.setValue("openssl_path", value);
        }
        // Clears what an earlier pass left, so that it cannot be taken for the result of this one.
        useOpenssl({});
        invoicing::useInstalledOpenssl();
        EXPECT_EQ(ArcaOptions::defaults().opensslPath, expected) << value.toStdString();
    }
}

// --- The wizard ------------------------------------------------------------------

class CertificateWizard : public KeyGeneration {
protected:
    void SetUp() override {
        KeyGeneration::SetUp();
        parent = std::make_unique<QWidget>();
        parent->resize(1280, 800);
        // A child widget counts as visible only while its parents are shown, and the tests check
        // isVisible() on parts of the wizard.
        parent->show();
        box = std::make_unique<system::SecretBox>(file("secrets.key"));
        invoicing::ArcaService::forgetProcessState();
        // Reads `picked` when the wizard asks and not now, so agencyFor() can choose the
        // certificate after the wizard is open.
        files.answer = [this](const test::FileAnswers::Question& q) {
            lastFilter = q.filter;
            return QStringList{picked};
        };
    }
    // The parent goes first and takes with it a wizard that a failed test left open, while the
    // server and the box still exist. The default options may hold a bare pointer to the box,
    // which outlives them because the base class restores the saved options here and the members
    // are destroyed later.
    void TearDown() override {
        parent.reset();
        QTest::qWait(1);
        server.reset();
        invoicing::ArcaService::forgetProcessState();
        KeyGeneration::TearDown();
    }

    // The wizard deletes itself when it closes, so callers keep it in a QPointer and wait for that
    // to become null.
    ArcaSetupWizard* open(int64_t pointOfSale) {
        auto* w = new ArcaSetupWizard(parent.get(), "20-12345678-6", "Kiosco Don Pepe", pointOfSale, false,
                                      [this](const QString& key, const std::optional<QString>& cert) {
                                          finished = std::make_pair(key, cert);
                                      });
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        return w;
    }

    // Finds a widget by its type and object name; renaming one in the wizard breaks the tests that
    // look for it.
    template <class T>
    static T* in(QWidget* w, const char* name) {
        return w->findChild<T*>(QString::fromLatin1(name));
    }

    // Pass false for `runs` when the input will be refused: no generation starts then, and there
    // is no busy state to check.
    static void generateIn(ArcaSetupWizard* w, bool runs = true) {
        QTest::mouseClick(in<QPushButton>(w, "arcaWizardGenerate"), Qt::LeftButton);
        if (runs) {
            // Checked straight after the click, before the event loop runs again, so the
            // generation cannot have ended yet.
            EXPECT_TRUE(w->isGenerating());
            EXPECT_FALSE(in<QPushButton>(w, "arcaWizardGenerate")->isEnabled());
            EXPECT_EQ(in<QPushButton>(w, "arcaWizardGenerate")->text(), "Generando archivos criptográficos...");
        }
        // Waiting also runs the event loop, which the generation needs in order to finish.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isGenerating(); }, 30'000));
    }

    // A certificate for the wizard's key that the fake agency trusts.
    void agencyFor(const QString& keyPath) {
        // Signed with the wizard's own key, so it can be called only after generateIn() has made
        // one.
        const QString cert = file("emitido.crt");
        ASSERT_TRUE(runOpenssl({"req", "-x509", "-new", "-key", keyPath, "-out", cert, "-days", "2", "-subj",
                                "/CN=prueba/serialNumber=CUIT 20123456786"}));
        server = std::make_unique<FakeArcaServer>(cert.toStdString());
        // Starts from the current defaults to keep the temporary state folder. The testing and
        // production addresses both lead to the fake agency, so no request can reach the real one.
        ArcaOptions o = ArcaOptions::defaults();
        const QUrl url(QString::fromStdString(server->url()));
        o.endpoints.wsaaTesting = o.endpoints.wsaaProduction = url;
        o.endpoints.wsfeTesting = o.endpoints.wsfeProduction = url;
        o.secrets = box.get();
        o.requestTimeout = std::chrono::milliseconds(5'000);
        ArcaOptions::setDefaults(o);
        picked = cert;
    }

    std::unique_ptr<QWidget> parent;
    std::unique_ptr<system::SecretBox> box;
    std::unique_ptr<FakeArcaServer> server;
    test::FileAnswers files;
    QString picked;
    QString lastFilter;
    // Empty until the wizard calls back. The inner optional is empty when the user finished
    // without a certificate, so the two cases stay apart.
    std::optional<std::pair<QString, std::optional<QString>>> finished;
};

// Walks the wizard with no agency at all: locked steps, a refused CUIT, a good one, and an end
// without a certificate.
TEST_F(CertificateWizard, StepsOpenOnlyOnceAKeyExistsAndFinishingWithoutACertificateHandsTheKey) {
    QPointer<ArcaSetupWizard> w = open(1);
    EXPECT_EQ(in<QLineEdit>(w, "arcaWizardCuit")->text(), "20-12345678-6");
    EXPECT_EQ(in<QLineEdit>(w, "arcaWizardName")->text(), "Kiosco Don Pepe");
    // Steps are counted from 0, and clicks on the later ones must do nothing until there is a key.
    for (const char* step : {"arcaWizardStep1", "arcaWizardStep3"}) {
        QTest::mouseClick(in<QWidget>(w, step), Qt::LeftButton);
        EXPECT_EQ(w->currentStep(), 0);
    }

    // A refusal shows in the banner and stays on the first step.
    in<QLineEdit>(w, "arcaWizardCuit")->setText("2012345678");
    generateIn(w, false);
    EXPECT_EQ(w->currentStep(), 0);
    EXPECT_TRUE(in<QWidget>(w, "arcaWizardError")->isVisible());
    EXPECT_EQ(in<QLabel>(w, "arcaWizardErrorText")->text(), "El CUIT debe contener exactamente 11 dígitos numéricos.");

    in<QLineEdit>(w, "arcaWizardCuit")->setText("20-12345678-6");
    generateIn(w);
    ASSERT_EQ(w->currentStep(), 1);
    EXPECT_FALSE(in<QWidget>(w, "arcaWizardError")->isVisible());
    EXPECT_EQ(w->keyPath(), certs() + "/privada_20123456786.key");
    EXPECT_EQ(in<QLabel>(w, "arcaWizardSuccessText")->text(),
              "¡Archivos generados con éxito!\nGuardamos \"pedido_arca_20123456786.csr\" en tu carpeta: " +
                  file("downloads"));
    EXPECT_EQ(in<QLabel>(w, "arcaWizardUploadLine4")->text(),
              "En el campo \"Examinar / Subir CSR\", selecciona el archivo \"pedido_arca_20123456786.csr\".");

    // Any step once there is a key; the last one without a certificate.
    QTest::mouseClick(in<QWidget>(w, "arcaWizardStep3"), Qt::LeftButton);
    EXPECT_EQ(w->currentStep(), 3);
    auto* finish = in<QPushButton>(w, "arcaWizardFinish");
    EXPECT_TRUE(finish->isVisible());
    EXPECT_EQ(finish->text(), "Finalizar (verificar después)");
    // No certificate has been chosen, so the wizard answers with a request for one instead of a
    // result from the agency.
    QTest::mouseClick(in<QPushButton>(w, "arcaWizardVerifyAgain"), Qt::LeftButton);
    EXPECT_EQ(w->statusText(), "Cargá el certificado (.crt) descargado de ARCA para poder verificar.");
    QTest::mouseClick(finish, Qt::LeftButton);
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->first, certs() + "/privada_20123456786.key");
    EXPECT_EQ(finished->second, std::nullopt);
    // Closing only schedules the deletion; the event loop carries it out, hence the wait. `finish`
    // is a child of the wizard and must not be used after this.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 2'000));
}

// Goes through the whole wizard once for each answer of the agency, with point of sale 2
// configured.
TEST_F(CertificateWizard, ThePointOfSaleCheckAtTheAgency) {
    struct Case {
        std::string points;
        QString status;
        bool ready;
    };
    using S = FakeArcaServer;
    // The agency lists 3 before 1 and the message shows "1, 3", so the numbers are sorted for the
    // user. With an empty list there is nothing to name, and a different text is used.
    const std::vector<Case> cases = {
        {S::pointOfSale(3) + S::pointOfSale(1), "El punto de venta 2 no está habilitado. En ARCA tenés: 1, 3.", false},
        {S::pointOfSale(2, true), "El punto de venta 2 está bloqueado en ARCA.", false},
        // A drop date alone does not count.
        {S::pointOfSale(1) + S::pointOfSale(2, false, "20240131"), "El punto de venta 2 está habilitado y activo.",
         true},
        {"", "No hay ningún punto de venta de Web Services habilitado para este CUIT.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        QPointer<ArcaSetupWizard> w = open(2);
        generateIn(w);
        ASSERT_EQ(w->currentStep(), 1);
        // Each pass makes a new key, so it also needs a new certificate and a new agency that
        // trusts it. Both must be in place before the step that verifies.
        agencyFor(*w->keyPath());
        server->setPointsOfSale(c.points);
        QTest::mouseClick(in<QPushButton>(w, "arcaWizardHaveCrt"), Qt::LeftButton);
        EXPECT_EQ(w->currentStep(), 2);
        auto* next = in<QPushButton>(w, "arcaWizardVerifyContinue");
        EXPECT_FALSE(next->isEnabled());
        EXPECT_EQ(in<QLabel>(w, "arcaWizardCertName")->text(), "Ningún archivo .crt seleccionado");
        QTest::mouseClick(in<QPushButton>(w, "arcaWizardBrowse"), Qt::LeftButton);
        EXPECT_EQ(lastFilter, "Certificados (*.crt *.cert *.pem)");
        EXPECT_EQ(in<QLabel>(w, "arcaWizardCertName")->text(), "emitido.crt");
        EXPECT_EQ(in<QPushButton>(w, "arcaWizardBrowse")->text(), "Cambiar");
        ASSERT_TRUE(next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_EQ(w->currentStep(), 3);
        // Nobody pressed a verify button: entering the last step with a certificate starts the
        // check by itself.
        EXPECT_TRUE(w->isVerifying());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVerifying(); }, 20'000));
        EXPECT_EQ(w->statusText(), c.status);
        EXPECT_EQ(w->isPointOfSaleReady(), c.ready);
        EXPECT_EQ(in<QWidget>(w, "arcaWizardHowTo")->isVisible(), !c.ready);
        auto* finish = in<QPushButton>(w, "arcaWizardFinish");
        EXPECT_EQ(finish->text(), c.ready ? "Finalizar Configuración" : "Finalizar (verificar después)");
        // Drops the result of the previous pass, which would otherwise satisfy the check below
        // even if this wizard never called back.
        finished.reset();
        QTest::mouseClick(finish, Qt::LeftButton);
        ASSERT_TRUE(finished.has_value());
        EXPECT_EQ(finished->second, picked);
        // The wizard must be gone before its server is destroyed and the process state is cleared
        // for the next certificate.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 2'000));
        server.reset();
        invoicing::ArcaService::forgetProcessState();
    }
}

// Closes the wizard while openssl is still at work. The run goes on without its window and still
// writes the request, but the callback must not be called.
TEST_F(CertificateWizard, ClosingWhileGeneratingChangesNothingAfterwards) {
    QPointer<ArcaSetupWizard> w = open(1);
    QTest::mouseClick(in<QPushButton>(w, "arcaWizardGenerate"), Qt::LeftButton);
    QTest::mouseClick(in<QWidget>(w, "arcaWizardClose"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 2'000));
    // The generation ends by itself; nothing is handed over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(file("downloads/pedido_arca_20123456786.csr")); },
                                30'000));
    // The request can appear on the disk before the generation has finished its last steps. These
    // 200 ms let them run, so that a late callback would be caught.
    QTest::qWait(200);
    EXPECT_FALSE(finished.has_value());
}

}  // namespace
}  // namespace bk::test
