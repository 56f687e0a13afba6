/*
 * Runs the first-start wizard inside the login screen, from its first page to the opened shell.
 * The fixture starts the application on a store without users, and the tests then fill fields
 * found by name, press the buttons and read back the messages, the current step and the stored
 * records. The first step must be accepted before the second can be reached, and finishing the
 * second stores the profile and the administrator and logs that user in. Records a test needs
 * beforehand are written to the store before the wizard opens, unless the test is about a change
 * made behind its back.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHideEvent>
#include <QShowEvent>
#include <QtTest/qtestspontaneevent.h>

#include "gate_fixture.h"
#include "support/keys.h"
#include "app/business_profile_repository.h"

using namespace bk;
using namespace bk::test;
using app::ui::SetupWizard;
using Page = LoginScreen::Page;

namespace {

class Wizard : public GateFixture {
protected:
    // Gives null when the wizard page does not come up, so callers assert on the result before
    // using it. The wizard belongs to the login screen and is gone some time after setup succeeds,
    // so the pointer must not be used past that point.
    SetupWizard* openWizard(QSize size = QSize(1280, 800)) {
        openApp(size);
        if (!waitPage(Page::wizard)) return nullptr;
        return login->wizard();
    }
    QLineEdit* edit(const char* name) { return find<QLineEdit>(QString::fromLatin1(name)); }
    QString subtitle() { return find<QLabel>("bkWizardSubtitle")->text(); }

    // Replaces all four fields, so it can be called repeatedly on the same form. The PIN alone is
    // typed key by key and so passes the field's input rules; as typing adds to what is there, the
    // clearing loop matters most for it.
    void fillAdmin(const QString& name, const QString& email, const QString& password, const QString& pin) {
        for (const char* field : {"bkWizardAdminName", "bkWizardAdminEmail", "bkWizardPassword", "bkWizardPin"})
            edit(field)->clear();
        // (keyClicks takes ASCII only.)
        edit("bkWizardAdminName")->setText(name);
        edit("bkWizardAdminEmail")->setText(email);
        edit("bkWizardPassword")->setText(password);
        QTest::keyClicks(edit("bkWizardPin"), pin);
    }

    size_t userCount() { return data::users(db()).count(); }
};

TEST_F(Wizard, BusinessStepChecksTheNameAndStepsKeepTheirFields) {
    SetupWizard* wizard = openWizard();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->currentStep(), 1);
    EXPECT_EQ(subtitle(), "Asistente de configuración inicial del comercio (Paso 1 de 2)");
    QLineEdit* name = edit("bkWizardBusinessName");
    EXPECT_EQ(name->text(), "Mi Negocio");
    EXPECT_EQ(name->placeholderText(), "Ej. Minimarket Velaro");
    auto* currency = find<QComboBox>("bkWizardCurrency");
    EXPECT_EQ(currency->currentText(), "$");
    QStringList choices;
    // The currencies are compared as a list, so their order counts too; the test below picks "USD"
    // by its index 2.
    for (int i = 0; i < currency->count(); ++i) choices << currency->itemText(i);
    EXPECT_EQ(choices, QStringList({"$", "ARS", "USD", "EUR", "CLP", "MXN", "COP", "PEN"}));
    EXPECT_FALSE(find<QPushButton>("bkWizardChip2")->isEnabled());  // a later step cannot be opened

    // Blanks alone count as no name, so the step does not advance.
    name->setText("   ");
    click("bkWizardContinue");
    EXPECT_TRUE(waitSnack("Ingresa el nombre de tu negocio."));
    EXPECT_EQ(wizard->currentStep(), 1);

    name->setText("Kiosco Sol");
    QTest::keyClicks(edit("bkWizardTaxId"), "20-1234");
    currency->setCurrentIndex(2);
    // textActivated fires when a user picks an entry, not when the index is set from code, so the
    // test emits it to stand for the user's choice.
    emit currency->textActivated(currency->currentText());
    click("bkWizardContinue");
    ASSERT_EQ(wizard->currentStep(), 2);
    EXPECT_EQ(subtitle(), "Asistente de configuración inicial del comercio (Paso 2 de 2)");
    QTest::keyClicks(edit("bkWizardAdminName"), "Ana");

    // Back by "Atrás", forward again, back by the completed chip: all kept.
    click("bkWizardBack");
    ASSERT_EQ(wizard->currentStep(), 1);
    EXPECT_EQ(name->text(), "Kiosco Sol");
    EXPECT_EQ(edit("bkWizardTaxId")->text(), "20-1234");
    EXPECT_EQ(wizard->currencySymbol(), "USD");
    name->clear();
    // The same message was shown earlier in this test; without clearing it, the wait below could
    // be met by the old one.
    clearSnack();
    click("bkWizardContinue");
    EXPECT_TRUE(waitSnack("Ingresa el nombre de tu negocio."));
    EXPECT_EQ(wizard->currentStep(), 1);
    name->setText("Kiosco Sol");
    click("bkWizardContinue");
    ASSERT_EQ(wizard->currentStep(), 2);
    click("bkWizardChip1");
    ASSERT_EQ(wizard->currentStep(), 1);
    click("bkWizardContinue");
    EXPECT_EQ(edit("bkWizardAdminName")->text(), "Ana");
}

// At 420 pixels the currency goes below the tax id and the label loses its "(Opcional)". Widening
// the same window must bring the long label back, so the arrangement has to follow each resize and
// not just the size at opening.
TEST_F(Wizard, NarrowCardStacksTheTaxIdAndCurrency) {
    SetupWizard* wizard = openWizard(QSize(420, 800));
    ASSERT_NE(wizard, nullptr);
    QLabel* taxLabel = find<QLabel>("bkWizardTaxIdLabel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return taxLabel->text() == "CUIT / Identificación Fiscal"; }));
    // Both positions are mapped to the root window, as coordinates relative to different parents
    // could not be compared.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return find<QWidget>("bkWizardCurrency")->mapTo(root.get(), QPoint()).y() >
               edit("bkWizardTaxId")->mapTo(root.get(), QPoint()).y();
    }));
    root->resize(1280, 800);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return taxLabel->text() == "CUIT / Identificación Fiscal (Opcional)"; }));
}

TEST_F(Wizard, AdministratorStepRefusesIncompleteData) {
    SetupWizard* wizard = openWizard();
    ASSERT_NE(wizard, nullptr);
    // Goes on without typing because the business name starts out as "Mi Negocio".
    click("bkWizardContinue");
    ASSERT_EQ(wizard->currentStep(), 2);

    // Letters are refused and a seventh digit does not go in.
    QTest::keyClicks(edit("bkWizardPin"), "12a34567");
    EXPECT_EQ(edit("bkWizardPin")->text(), "123456");

    struct Case {
        const char* name;
        const char* email;
        const char* password;
        const char* pin;
        const char* message;
    };
    // The rows also fix the order of the checks: missing data, then PIN length, then password
    // length. "clave" has only five characters, yet the rows using it expect the message about
    // missing data or the PIN. "1234567" is one short of the minimum of eight.
    const Case cases[] = {
        {"", "ana@kiosco.com", "clave", "1234", "Completa todos los datos del Administrador."},
        {"   ", "ana@kiosco.com", "clave", "1234", "Completa todos los datos del Administrador."},
        {"Ana", "", "clave", "1234", "Completa todos los datos del Administrador."},
        {"Ana", "ana@kiosco.com", "", "1234", "Completa todos los datos del Administrador."},
        {"Ana", "ana@kiosco.com", "clave", "", "Completa todos los datos del Administrador."},
        {"Ana", "ana@kiosco.com", "clave", "123", "El PIN de caja debe tener al menos 4 dígitos."},
        {"Ana", "ana@kiosco.com", "1234567", "1234", "La contraseña debe tener al menos 8 caracteres."},
        {"Ana", "ana@kiosco.com", "x", "1234", "La contraseña debe tener al menos 8 caracteres."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + std::string(" / ") + c.name + "," + c.email + "," + c.password + "," + c.pin);
        fillAdmin(c.name, c.email, c.password, c.pin);
        // Neighbouring rows expect the same message, so the old one has to go or it would satisfy
        // the next wait.
        clearSnack();
        click("bkWizardFinish");
        EXPECT_TRUE(waitSnack(QString::fromUtf8(c.message)));
        EXPECT_FALSE(wizard->isSaving());
    }
    // Checked once after all the rows: not one refused attempt may have left a user behind.
    EXPECT_EQ(userCount(), 0u);
    EXPECT_EQ(login->page(), Page::wizard);
}

TEST_F(Wizard, FinishingStoresProfileAndAdministratorAndOpensTheShell) {
    // A profile left from before a reset is replaced whole.
    data::BusinessProfile old = app::defaultBusinessProfile();
    // Each value here differs from the one expected after setup, so a field carried over from the
    // old profile shows up: "Oscuro" must become "Claro", 10.5 must become 21 and the logo must
    // go.
    old.businessName = "Viejo";
    old.appTheme = "Oscuro";
    old.logoPath = "/tmp/logo.png";
    old.taxId = "30-1";
    old.enableArcaBilling = true;
    old.defaultVatRate = 10.5;
    db().write([&] { data::businessProfiles(db()).put(old); });

    SetupWizard* wizard = openWizard();
    ASSERT_NE(wizard, nullptr);
    edit("bkWizardBusinessName")->setText("  Kiosco Sol ");
    click("bkWizardContinue");
    ASSERT_EQ(wizard->currentStep(), 2);
    // A password of blanks is a password; the PIN is the one typed.
    fillAdmin(" Ana Pérez ", " Ana@Kiosco.COM ", "        ", "4321");
    click("bkWizardFinish");
    ASSERT_TRUE(waitPage(Page::shell));

    const auto profile = data::businessProfiles(db()).get(1);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->businessName, "Kiosco Sol");
    // A tax id left blank is stored as no value at all, not as an empty string.
    EXPECT_FALSE(profile->taxId);
    EXPECT_EQ(profile->currencySymbol, "$");
    EXPECT_FALSE(profile->legalName);
    EXPECT_EQ(profile->vatCondition, "Monotributo");
    EXPECT_FALSE(profile->enableArcaBilling);
    EXPECT_FALSE(profile->isProduction);
    EXPECT_TRUE(profile->printReceiptAfterSale);
    EXPECT_EQ(profile->paperWidth, "80mm");
    EXPECT_EQ(profile->defaultPrintFormat, "ticket");
    EXPECT_TRUE(profile->receiptShowTaxes);
    EXPECT_TRUE(profile->receiptShowDiscounts);
    EXPECT_EQ(profile->appTheme, "Claro");
    EXPECT_TRUE(profile->allowNegativeStock);
    EXPECT_TRUE(profile->alertLowStockOnSale);
    EXPECT_EQ(profile->defaultVatRate, 21);
    EXPECT_FALSE(profile->wooEnableSync);
    EXPECT_FALSE(profile->builderSyncCatalog);
    EXPECT_FALSE(profile->logoPath);
    EXPECT_FALSE(profile->receiptFooter);
    EXPECT_FALSE(profile->address);

    const auto users = data::users(db()).query().findAll();
    ASSERT_EQ(users.size(), 1u);
    const data::User& admin = users.front();
    EXPECT_EQ(admin.name, "Ana Pérez");
    EXPECT_EQ(admin.email, "ana@kiosco.com");
    EXPECT_TRUE(app::verifyPassword("        ", admin.password));
    EXPECT_TRUE(app::isHashedSecret(admin.password));
    EXPECT_TRUE(app::verifyPassword("4321", admin.pinCode));
    EXPECT_EQ(admin.role, "ADMIN");
    EXPECT_EQ(admin.companyId, "VERAVER_I");
    EXPECT_TRUE(admin.isActive);
    // Passes both for a missing list and for an empty one.
    EXPECT_FALSE(admin.permissionExtras.value_or(QStringList()).size());

    // Logged in as the new administrator, on the dashboard, the business in the menu.
    ASSERT_TRUE(currentUser());
    EXPECT_EQ(currentUser()->id, admin.id);
    EXPECT_EQ(app::Session::rememberedUser(), admin.id);
    MainShell* shell = login->shell();
    // The shell page can be up before its module view, its menu and the wizard's removal are
    // finished, so these are waited for and not read at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->view() == MainShell::View::modules; }));
    EXPECT_EQ(shell->currentModule(), 0);
    EXPECT_NE(find<QWidget>("fakeModule_0"), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell->menu()->businessName() == "Kiosco Sol"; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return login->wizard() == nullptr; }));

    // Logging out shows the form, not the wizard, and the new PIN opens the shell.
    click("bkMenuSwitchUser");
    ASSERT_TRUE(waitPage(Page::form));
    QTest::keyClicks(edit("bkLoginPin"), "4321");
    click("bkLoginPinButton");
    ASSERT_TRUE(waitPage(Page::shell));
}

// The first start takes typing at once: the business name has the keys, its
// start text selected; Enter goes on field by field, the CUIT and the PIN
// confirming their steps.
TEST_F(Wizard, TheKeysAloneFillBothStepsAndFinish) {
    SetupWizard* wizard = openWizard();
    ASSERT_NE(wizard, nullptr);
    // QApplication reports no focus widget while none of its windows is active, so every focus
    // check below depends on this.
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    // Polls for up to three seconds, because the next field may get the focus only after the key
    // that confirmed the last one has been handled.
    auto focused = [&](const char* name) {
        return QTest::qWaitFor([&] { return QApplication::focusWidget() == edit(name); }, 3000);
    };
    ASSERT_TRUE(focused("bkWizardBusinessName"));
    // Each pair is the text to type and the field that must have the focus once it is confirmed.
    // The tax id closes the first step, so its successor is already a field of the second.
    const std::vector<std::pair<QString, const char*>> steps = {
        {"Ferretería Sur", "bkWizardTaxId"},   {"20304050607", "bkWizardAdminName"},
        {"Ana Pérez", "bkWizardAdminEmail"},   {"ana@ferreteria.com", "bkWizardPassword"},
        {"clave-segura-1", "bkWizardPin"},
    };
    for (const auto& [typed, next] : steps) {
        ASSERT_TRUE(test::typeByHand(typed, true)) << typed.toStdString();
        ASSERT_TRUE(focused(next)) << typed.toStdString() << " then " << next;
    }
    EXPECT_EQ(wizard->currentStep(), 2);
    // The window minimised and brought back halfway through the PIN: the
    // rest of it goes on into the PIN.
    ASSERT_TRUE(test::typeByHand("43", false));
    // (Sent as the window system sends it: sendEvent would make it the program's.)
    QHideEvent hidden;
    QSpontaneKeyEvent::setSpontaneous(&hidden);
    qApp->notify(wizard, &hidden);
    QShowEvent shown;
    QSpontaneKeyEvent::setSpontaneous(&shown);
    qApp->notify(wizard, &shown);
    // The two digits typed before must survive the hide and show, and must not come back selected:
    // "21" would then replace "43" and leave a PIN too short to finish with, where 4321 is
    // expected.
    ASSERT_TRUE(focused("bkWizardPin"));
    ASSERT_TRUE(test::typeByHand("21", true));
    ASSERT_TRUE(waitPage(Page::shell));
    const auto profile = data::businessProfiles(db()).get(1);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->businessName.toStdString(), "Ferretería Sur");
    EXPECT_EQ(profile->taxId.value_or("").toStdString(), "20304050607");
    const auto users = data::users(db()).query().findAll();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users.front().name.toStdString(), "Ana Pérez");
    EXPECT_EQ(users.front().email.toStdString(), "ana@ferreteria.com");
    EXPECT_TRUE(app::verifyPassword("clave-segura-1", users.front().password));
    EXPECT_TRUE(app::verifyPassword("4321", users.front().pinCode));
}

TEST_F(Wizard, WriteFailureStoresNothingAndTheWizardStaysUsable) {
    data::BusinessProfile old = app::defaultBusinessProfile();
    old.businessName = "Viejo";
    db().write([&] { data::businessProfiles(db()).put(old); });

    // Opened while the store still has no users; a user added earlier would bring up the login
    // form in place of the wizard.
    SetupWizard* wizard = openWizard();
    ASSERT_NE(wizard, nullptr);
    // Another terminal's user appears after the gate counted none: its e-mail
    // clashes with the administrator's.
    addUser("Otro", "ana@kiosco.com", "x", "9999");
    edit("bkWizardBusinessName")->setText("Kiosco Sol");
    click("bkWizardContinue");
    // The capitals do not avoid the clash: the address is put in lower case before it is stored
    // and then equals the other user's.
    fillAdmin("Ana", "ANA@kiosco.com", "clave-segura", "4321");
    click("bkWizardFinish");
    // Waits for the prefix alone, so that an error of another kind is printed in full by the exact
    // comparison below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText().startsWith("Error al inicializar el sistema: "); }, 10000));
    EXPECT_EQ(snackText(), "Error al inicializar el sistema: Unique index violated: User.email");
    EXPECT_FALSE(wizard->isSaving());
    EXPECT_TRUE(find<QPushButton>("bkWizardFinish")->isEnabled());
    EXPECT_EQ(login->page(), Page::wizard);
    EXPECT_FALSE(currentUser());
    // The old name shows that the profile and the administrator stand or fall together: when the
    // user is refused, the new profile must not stay behind.
    EXPECT_EQ(data::businessProfiles(db()).get(1)->businessName, "Viejo");
    EXPECT_EQ(userCount(), 1u);
    EXPECT_EQ(edit("bkWizardAdminName")->text(), "Ana");

    // Fixed and tried again.
    fillAdmin("Ana", "ana.perez@kiosco.com", "clave-segura", "4321");
    click("bkWizardFinish");
    ASSERT_TRUE(waitPage(Page::shell));
    EXPECT_EQ(data::businessProfiles(db()).get(1)->businessName, "Kiosco Sol");
    // The other terminal's user and the new administrator. The wizard may finish although a user
    // exists by now, since the gate counted them when it opened.
    EXPECT_EQ(userCount(), 2u);
}

}  // namespace
