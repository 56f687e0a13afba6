// Ajustes → Fiscal (ARCA) opens the certificate wizard and the invoicing
// check, and what the wizard hands back shows in the form.

#include <QTest>

#include "invoicing/arca_service.h"
#include "invoicing/ui/arca_check_dialog.h"
#include "invoicing/ui/arca_setup_wizard.h"
#include "invoicing/ui/invoicing_install.h"
#include "settings/settings_fixture.h"

namespace bk::test {
namespace {

using invoicing::ui::ArcaCheckDialog;
using invoicing::ui::ArcaSetupWizard;
using settings::ui::SwitchTile;
using settings::ui::TwoLineLabel;

// Gives each test its own state and downloads folders, so that keys created by the wizard stay
// inside the test's directory.
class FiscalSetup : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // The defaults belong to the whole process, so they are kept here and put back in
        // TearDown; otherwise later tests would inherit this test's folder.
        saved = invoicing::ArcaOptions::defaults();
        invoicing::ArcaOptions o;
        o.stateFolder = file("arca");
        invoicing::ArcaOptions::setDefaults(o);
        system::overrideDownloadsFolder(file("Descargas"));
        invoicing::ui::install();
    }
    void TearDown() override {
        // The base fixture is taken down first, while the folders set for the test still apply.
        SettingsFixture::TearDown();
        system::overrideDownloadsFolder(std::nullopt);
        invoicing::ArcaOptions::setDefaults(saved);
    }
    invoicing::ArcaOptions saved;
};

TEST_F(FiscalSetup, TheFiscalSectionOpensTheWizardAndTheCheck) {
    data::BusinessProfile p = app::defaultBusinessProfile();
    p.businessName = QStringLiteral("Kiosco Sol");
    // Stored with dashes: the wizard shows it this way, while the key's file name further down has
    // the digits alone.
    p.taxId = QStringLiteral("20-12345678-6");
    storeProfile(p);
    SettingsScreen* screen = openSettings(addUser("Ana", "ana@kiosco.com", "clave", "1234"));
    ASSERT_NE(screen, nullptr);
    QWidget* fiscal = section(screen, "fiscal");

    auto* wizardButton = in<QPushButton>(fiscal, "bkSettingsArcaWizard");
    ASSERT_TRUE(wizardButton->isVisible());
    EXPECT_EQ(wizardButton->text(), "Asistente 1 Clic");
    clickOn(wizardButton);
    auto* wizard = waitDialog<ArcaSetupWizard>("arcaSetupWizard");
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->findChild<QLineEdit*>("arcaWizardCuit")->text(), "20-12345678-6");
    EXPECT_EQ(wizard->findChild<QLineEdit*>("arcaWizardName")->text(), "Kiosco Sol");
    QTest::mouseClick(wizard->findChild<QPushButton*>("arcaWizardGenerate"), Qt::LeftButton);
    // The key is generated while the event loop runs, so the test waits for the step to change
    // before it clicks on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->currentStep() == 1; }, 30'000));
    // Goes straight to the last step without choosing a certificate, so the form receives a key
    // path and no certificate path.
    QTest::mouseClick(wizard->findChild<QWidget*>("arcaWizardStep3"), Qt::LeftButton);
    QTest::mouseClick(wizard->findChild<QPushButton*>("arcaWizardFinish"), Qt::LeftButton);
    EXPECT_EQ(screen->form().privateKeyPath, dir() + "/arca_certs/privada_20123456786.key");
    EXPECT_EQ(screen->form().certificatePath, std::nullopt);
    EXPECT_EQ(in<TwoLineLabel>(fiscal, "bkSettingsKeyName")->fullText(), "privada_20123456786.key");

    auto* check = in<QPushButton>(fiscal, "bkSettingsBillingCheck");
    ASSERT_TRUE(check->isVisible());
    // The check cannot be used while electronic invoicing is switched off; the switch clicked next
    // changes the form, with nothing saved.
    EXPECT_FALSE(check->isEnabled());
    clickOn(find<SwitchTile>("bkSettingsArcaBilling"));
    ASSERT_TRUE(check->isEnabled());
    clickOn(check);
    auto* dialog = waitDialog<ArcaCheckDialog>("arcaCheckDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 20'000));
    // The unsaved values were checked, a key and no certificate, and the
    // report says they are not stored yet.
    ASSERT_TRUE(dialog->report().has_value());
    // Guards the two indexed reads below. The unsaved notice comes first and the absent
    // certificate second.
    ASSERT_GE(dialog->report()->checks.size(), 2u);
    EXPECT_EQ(dialog->report()->checks[0].title, "Configuración sin guardar");
    EXPECT_TRUE(dialog->report()->checks[0].detail.endsWith(
        "Sin guardar: Facturación Electrónica ARCA, Clave Privada (.key)."));
    EXPECT_EQ(dialog->report()->checks[1].detail, "Faltan archivos: certificado .crt.");
    dialog->close();
}

}  // namespace
}  // namespace bk::test
