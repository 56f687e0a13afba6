// What the certificate wizard sets up reaches invoicing only once Ajustes is
// saved: leaving with it unsaved asks, "Guardar" lets the first Factura B
// through at the fake agency, "Descartar" leaves nothing set up, and the
// invoicing check says when what it checks is not stored yet.

#include <QLabel>
#include <QTest>

#include "invoicing/arca_fixture.h"
#include "invoicing/arca_service.h"
#include "invoicing/ui/arca_check_dialog.h"
#include "invoicing/ui/arca_setup_wizard.h"
#include "invoicing/ui/invoicing_install.h"
#include "platform/system/secret_box.h"
#include "pos/pos_records.h"
#include "sales/service/sales_service.h"
#include "settings/settings_fixture.h"
#include "support/await.h"
#include "support/fake_arca_server.h"
#include "support/sales_service_for.h"

namespace bk::test {
namespace {

using invoicing::ArcaOptions;
using invoicing::ui::ArcaCheckDialog;
using invoicing::ui::ArcaSetupWizard;

// Puts the settings screen, the certificate wizard and the sales service to work against one fake
// agency, from a stored profile that has everything but the certificate and the key.
class FiscalSetupSaved : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // Process-wide options, put back in TearDown.
        saved = ArcaOptions::defaults();
        // Clears what earlier tests left in the service's process state, such as logins with
        // another server.
        invoicing::ArcaService::forgetProcessState();
        system::overrideDownloadsFolder(file("Descargas"));
        box = std::make_unique<system::SecretBox>(file("secrets.key"));
        // The agency trusts the certificate it issues below for the wizard's key.
        server = std::make_unique<FakeArcaServer>(certificate().toStdString());
        // The same point of sale that the profile below uses; the wizard's last check needs the
        // agency to know it.
        server->setPointsOfSale(FakeArcaServer::pointOfSale(3));
        ArcaOptions o;
        const QUrl url(QString::fromStdString(server->url()));
        // Testing and production both lead to the fake server, so no choice of environment can
        // reach the real agency.
        o.endpoints.wsaaTesting = o.endpoints.wsaaProduction = url;
        o.endpoints.wsfeTesting = o.endpoints.wsfeProduction = url;
        o.stateFolder = file("arca");
        // Passed as a raw pointer: the fixture keeps ownership, and the box has to live as long as
        // these options are the defaults.
        o.secrets = box.get();
        o.requestTimeout = std::chrono::milliseconds(5'000);
        ArcaOptions::setDefaults(o);
        invoicing::ui::install();
        // Answers each file question with the certificate's path. The file need not exist yet,
        // since runTheWizard() creates it before pressing the browse button.
        files.answer = [this](const FileAnswers::Question&) { return QStringList{certificate()}; };

        data::BusinessProfile p = app::defaultBusinessProfile();
        p.businessName = QStringLiteral("Kiosco Sol");
        p.taxId = QStringLiteral("20-12345678-6");
        p.vatCondition = QStringLiteral("Responsable Inscripto");
        // Already on in the stored profile, so the check button can be used without touching the
        // form, and the wizard's paths are the one unsaved change.
        p.enableArcaBilling = true;
        p.pointOfSale = 3;
        storeProfile(p);
    }
    void TearDown() override {
        // The screens go first, then the server they talk to. The defaults are replaced before the
        // fixture's members are destroyed, so they do not keep a pointer to a box that is gone.
        SettingsFixture::TearDown();
        server.reset();
        invoicing::ArcaService::forgetProcessState();
        system::overrideDownloadsFolder(std::nullopt);
        ArcaOptions::setDefaults(saved);
    }

    QString certificate() const { return file("Descargas/emitido.crt"); }
    // The wizard names the key after the tax id's digits, without dashes; runTheWizard() checks
    // that it really wrote to this path.
    QString key() const { return dir() + "/arca_certs/privada_20123456786.key"; }

    // "Asistente 1 Clic" from the key to "Finalizar Configuración", the
    // certificate issued by the agency for the request in between.
    void runTheWizard(SettingsScreen* screen) {
        QWidget* fiscal = section(screen, "fiscal");
        clickOn(in<QPushButton>(fiscal, "bkSettingsArcaWizard"));
        auto* wizard = waitDialog<ArcaSetupWizard>("arcaSetupWizard");
        ASSERT_NE(wizard, nullptr);
        QTest::mouseClick(wizard->findChild<QPushButton*>("arcaWizardGenerate"), Qt::LeftButton);
        // Step 1 is reached once the key exists, which the certificate command below depends on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->currentStep() == 1; }, 30'000));
        ASSERT_EQ(wizard->keyPath(), key());
        // Signs a certificate with the wizard's own key, so the two match, and gives it the same
        // CUIT as the profile. This has to happen after the key is generated and before the file
        // is chosen.
        ASSERT_TRUE(runOpenssl({"req", "-x509", "-new", "-key", key(), "-out", certificate(), "-days", "2",
                                     "-subj", "/CN=prueba/serialNumber=CUIT 20123456786"}));
        QTest::mouseClick(wizard->findChild<QPushButton*>("arcaWizardHaveCrt"), Qt::LeftButton);
        QTest::mouseClick(wizard->findChild<QPushButton*>("arcaWizardBrowse"), Qt::LeftButton);
        QTest::mouseClick(wizard->findChild<QPushButton*>("arcaWizardVerifyContinue"), Qt::LeftButton);
        // Verification runs while the event loop turns. The result is read after it ends; before
        // that, the point of sale would not be ready yet.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->isVerifying(); }, 20'000));
        ASSERT_TRUE(wizard->isPointOfSaleReady()) << wizard->statusText().value_or("").toStdString();
        auto* finish = wizard->findChild<QPushButton*>("arcaWizardFinish");
        EXPECT_EQ(finish->text(), "Finalizar Configuración");
        QTest::mouseClick(finish, Qt::LeftButton);
        // Finishing hands both paths to the form on screen. Nothing is stored at this point, which
        // the tests check separately.
        EXPECT_EQ(screen->form().certificatePath, certificate());
        EXPECT_EQ(screen->form().privateKeyPath, key());
    }

    // "Verificar facturación" on the Fiscal tab, once its run ended.
    ArcaCheckDialog* verify(SettingsScreen* screen) {
        QWidget* fiscal = section(screen, "fiscal");
        auto* check = in<QPushButton>(fiscal, "bkSettingsBillingCheck");
        // A null result covers a button that is absent or disabled as well as a check that does
        // not finish in time, so callers assert on it before using the dialog.
        if (!check || !check->isEnabled()) return nullptr;
        QTest::mouseClick(check, Qt::LeftButton);
        auto* dialog = waitDialog<ArcaCheckDialog>("arcaCheckDialog");
        // Waits for the report as well as for the end of loading, so callers may read it without
        // testing the optional again.
        if (!dialog || !QTest::qWaitFor([&] { return !dialog->isLoading() && dialog->report(); }, 20'000))
            return nullptr;
        return dialog;
    }

    static QString verdict(ArcaCheckDialog* dialog) {
        auto* label = dialog->findChild<QLabel*>("arcaCheckVerdictText");
        // An empty text if the label is not there, which fails the callers' comparison instead of
        // crashing.
        return label ? label->text() : QString();
    }

    // Keeps the report's order, so one comparison covers which checks ran and in what sequence.
    static QStringList titles(const invoicing::ArcaCheckReport& report) {
        QStringList out;
        for (const auto& i : report.checks) out << i.title;
        return out;
    }

    // Leaves "Ajustes" through the menu's "Punto de Venta": the question, unanswered.
    QDialog* leaveForTheCounter() {
        // Menu entry 1 is the module that the tests expect as current once the question has been
        // answered with save or discard.
        clickOn(login->shell()->menu()->entry(1));
        return waitDialog("settingsDiscardDialog");
    }

    // The options in force before the test, restored at its end.
    ArcaOptions saved;
    std::unique_ptr<system::SecretBox> box;
    std::unique_ptr<FakeArcaServer> server;
};

TEST_F(FiscalSetupSaved, TheWizardsSetUpIsAskedForOnLeavingAndGuardarLetsTheFirstFacturaBThrough) {
    SettingsScreen* screen = openSettings(addUser("Ana", "ana@kiosco.com", "clave", "1234"));
    ASSERT_NE(screen, nullptr);
    // The starting point: the notice is hidden, so its appearance later is due to the wizard.
    ASSERT_FALSE(find<QLabel>("bkSettingsUnsaved")->isVisible());
    runTheWizard(screen);
    // A failed assertion inside runTheWizard() returns from that helper alone; this stops the test
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    // The screen says plainly that the paths are not stored yet.
    EXPECT_TRUE(find<QLabel>("bkSettingsUnsaved")->isVisible());
    EXPECT_EQ(find<QLabel>("bkSettingsUnsaved")->text(), "Cambios sin guardar");
    // The form has the path and the stored profile does not, which is the state the rest of the
    // test is about.
    EXPECT_EQ(storedProfile().certificatePath, std::nullopt);

    // Every agency check passes for the values on screen, and still the
    // check is not ready: invoicing reads what is stored.
    ArcaCheckDialog* dialog = verify(screen);
    ASSERT_NE(dialog, nullptr);
    // A copy, so the report does not depend on the dialog, which is closed further down.
    const invoicing::ArcaCheckReport report = *dialog->report();
    EXPECT_EQ(titles(report), QStringList({"Configuración sin guardar", "Certificado (.crt) y clave (.key)",
                                           "Autenticación con ARCA", "Punto de venta 3 habilitado",
                                           "Numeración de comprobantes"}));
    EXPECT_EQ(report.checks[0].detail,
              "Se verificó lo que está en pantalla, pero para facturar se usa lo guardado. Sin guardar: Certificado "
              "(.crt), Clave Privada (.key).");
    EXPECT_EQ(report.checks[0].fixHint, "Tocá \"Guardar Cambios\" en Ajustes y volvé a verificar.");
    // Starts at 1 because entry 0 is the unsaved notice. With the others all ok, that notice alone
    // keeps the verdict from being ready.
    for (size_t i = 1; i < report.checks.size(); ++i)
        EXPECT_EQ(report.checks[i].status, invoicing::ArcaCheckStatus::ok) << report.checks[i].detail.toStdString();
    EXPECT_EQ(verdict(dialog), "Hay pasos pendientes antes de poder facturar.");
    dialog->close();

    QDialog* ask = leaveForTheCounter();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->findChild<QLabel*>("settingsDiscardDialogTitle")->text(), "¿Descartar los cambios?");
    for (const auto& [name, text] : std::vector<std::pair<QString, QString>>{
             {"settingsDiscardNo", "No"}, {"settingsDiscardConfirm", "Descartar"}, {"settingsDiscardSave", "Guardar"}})
        EXPECT_EQ(ask->findChild<QPushButton*>(name)->text(), text);
    // While the question is open the settings module stays current; the change waits for the
    // answer.
    EXPECT_EQ(login->shell()->currentModule(), settings::ui::kSettingsModuleIndex);
    click("settingsDiscardSave");
    // Saving also completes the move that was asked for, so no second click on the menu is needed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return login->shell()->currentModule() == 1; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QWidget>("fakeModule_1") != nullptr; }));
    // Read back from storage and not from the form, since this profile is what the sale below
    // uses.
    const data::BusinessProfile stored = storedProfile();
    EXPECT_EQ(stored.certificatePath, certificate());
    EXPECT_EQ(stored.privateKeyPath, key());

    // The first Factura B of the shop, with what was stored.
    const data::Product mate = storeProduct(db(), "Mate", 1210, 5);
    // The smallest sale that works: one unit at 1210, so line and total agree.
    sales::SaleRequest request;
    sales::CartLine line;
    line.product = mate;
    line.quantity = 1;
    line.unitPrice = 1210;
    request.lines = {line};
    request.receiptType = "Factura B";
    request.paymentMethod = "Efectivo";
    request.total = 1210;
    // Carries the paths written by the save. With the profile from SetUp there would be no
    // certificate to log in with.
    request.businessProfile = stored;
    const data::Sale sale = await(salesService(db(), {.arca = ArcaOptions::defaults()})->createSale(request));
    EXPECT_FALSE(sale.cae.value_or("").isEmpty());
    // Exactly one voucher: neither the wizard nor the check issued any, and the sale asked for
    // one.
    ASSERT_EQ(server->vouchers().size(), 1u);
    EXPECT_EQ(server->vouchers()[0].voucherType, 6);
    // The sale keeps the agency's own CAE, which ties what was stored to what was authorised.
    EXPECT_EQ(sale.cae, QString::fromStdString(server->vouchers()[0].cae));
}

TEST_F(FiscalSetupSaved, NoStaysAndDescartarLeavesNothingSetUp) {
    SettingsScreen* screen = openSettings(addUser("Ana", "ana@kiosco.com", "clave", "1234"));
    ASSERT_NE(screen, nullptr);
    runTheWizard(screen);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_NE(leaveForTheCounter(), nullptr);
    click("settingsDiscardNo");
    // The dialog's closing is awaited, so that the second attempt below finds a new question and
    // not this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find<QWidget>("settingsDiscardDialog"); }));
    EXPECT_EQ(login->shell()->currentModule(), settings::ui::kSettingsModuleIndex);
    // Refusing to leave keeps the edits: the form still has the certificate.
    EXPECT_EQ(screen->form().certificatePath, certificate());

    // The changes are still unsaved, so leaving asks again.
    ASSERT_NE(leaveForTheCounter(), nullptr);
    click("settingsDiscardConfirm");
    // Discarding destroys the screen, and the screen pointer must not be used from here until it
    // is assigned again below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->findChild<SettingsScreen*>() == nullptr; }));
    EXPECT_EQ(login->shell()->currentModule(), 1);
    EXPECT_EQ(storedProfile().certificatePath, std::nullopt);
    EXPECT_EQ(storedProfile().privateKeyPath, std::nullopt);

    // Back in Ajustes the check finds nothing set up, and nothing unsaved.
    login->shell()->selectModule(settings::ui::kSettingsModuleIndex);
    // Coming back builds a new screen. The wait also covers its view, because the fiscal section
    // can be used once the sections are showing.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        screen = root->findChild<SettingsScreen*>();
        return screen && screen->view() == SettingsScreen::View::sections;
    }));
    ArcaCheckDialog* dialog = verify(screen);
    ASSERT_NE(dialog, nullptr);
    const invoicing::ArcaCheckReport report = *dialog->report();
    // The form was loaded anew from storage and equals it, so there is nothing to warn about.
    EXPECT_FALSE(titles(report).contains("Configuración sin guardar"));
    ASSERT_FALSE(report.checks.empty());
    // Electronic invoicing is still on in the stored profile, so the check runs and reports both
    // files as absent.
    EXPECT_EQ(report.checks[0].detail, "Faltan archivos: certificado .crt y clave .key.");
    EXPECT_EQ(verdict(dialog), "Hay pasos pendientes antes de poder facturar.");
    dialog->close();
}

}  // namespace
}  // namespace bk::test
