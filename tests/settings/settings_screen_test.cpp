/*
 * Drives the settings screen as a user would and checks three places against each other: the
 * widgets, the form held in memory and the profile row or preference file on disk. Most flows log
 * in, pick a section by key, edit, save, wait for the snack message and then read the store again.
 * Profile fields wait for the save button, while theme previews and preference switches act at
 * once. Tests that need an external screen register its opener before opening the settings, since
 * the matching buttons are hidden without one.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>

#include "app/ui/screen_guides.h"
#include "settings/settings_form.h"
#include "settings/ui/sections.h"
#include "settings_fixture.h"

using namespace bk;
using namespace bk::test;
using settings::ui::SwitchTile;
using settings::ui::TwoLineLabel;

namespace {

class Settings : public SettingsFixture {
protected:
    // The sections of later subsystems, as they will register.
    static void registerLaterSections() {
        // Order 11 is added before order 10 on purpose: the tabs must come out by order, so
        // "Integraciones" is expected ahead of "Sincronización" although it registers second.
        auto add = [](int order, const QString& key, const QString& title, const QString& permission) {
            app::ui::SettingsSectionEntry e;
            e.order = order;
            e.key = key;
            e.title = title;
            e.permission = permission;
            // The title is captured by value because the factory runs long after this call has
            // returned.
            e.create = [title](state::AppScope&, QWidget* parent, bool) { return new QLabel(title, parent); };
            app::ui::SettingsSectionRegistry::instance().add(std::move(e));
        };
        add(11, "sync", "Sincronización", "settings.view");
        add(10, "integrations", "Integraciones", "settings.manage");
    }

    // Without a role argument addUser makes an administrator. Each call adds another account, so a
    // test calls it once and keeps the result.
    data::User admin() { return addUser("Ana", "ana@kiosco.com", "clave", "1234"); }

    QPushButton* saveButton() { return find<QPushButton>("bkSettingsSaveButton"); }
    QToolButton* saveIcon() { return find<QToolButton>("bkSettingsSaveIcon"); }
    void save() {
        // The width decides which of the two save controls is shown. A click on the hidden one
        // would prove nothing, so the visible one is picked at the time of the call.
        QAbstractButton* b = saveButton()->isVisible() ? static_cast<QAbstractButton*>(saveButton()) : saveIcon();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    SwitchTile* tile(const QString& name) { return find<SwitchTile>(name); }
};

// Opens the screen once for each permission set and compares the exact tab titles and their order.
// The save button is expected for the administrator alone; the other three roles can look but not
// store.
TEST_F(Settings, TabsFollowThePermissionSet) {
    registerLaterSections();
    struct Case {
        QStringList codes;  // empty: the administrator
        QStringList tabs;
        bool save;
    };
    const QStringList all = {"Negocio",   "Apariencia",    "Ventas & POS",            "Usuarios",
                             "Roles y Permisos", "Seguridad", "Fiscal (ARCA)", "Impresión",
                             "Inteligencia Artificial", "Integraciones", "Sincronización", "Respaldo"};
    // "settings.view" alone gives the business tab and the sync tab registered above.
    // "users.manage" adds three tabs and "backup.manage" adds one. "Integraciones" asks for
    // "settings.manage", which none of the three roles has, so it shows up just in the
    // administrator's twelve.
    const Case cases[] = {
        {{"settings.view"}, {"Negocio", "Sincronización"}, false},
        {{"settings.view", "users.manage"},
         {"Negocio", "Usuarios", "Roles y Permisos", "Seguridad", "Sincronización"},
         false},
        {{"settings.view", "backup.manage"}, {"Negocio", "Sincronización", "Respaldo"}, false},
        {{}, all, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes.join(',').toStdString());
        data::User user;
        if (c.codes.isEmpty()) {
            // The store lives through the whole loop, so email and PIN carry the case number to
            // stay unique: the first case gets ana or lu with 0 and PIN 5000, the next 5001, and
            // so on.
            user = addUser("Ana", QStringLiteral("ana%1@kiosco.com").arg(n), "clave", QString::number(5000 + n));
        } else {
            const QString role = QStringLiteral("R%1").arg(n);
            addRole(role, c.codes);
            user = addUser("Lu", QStringLiteral("lu%1@kiosco.com").arg(n), "clave", QString::number(5000 + n), role);
        }
        ++n;
        SettingsScreen* screen = openSettings(user);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->visibleTitles(), c.tabs);
        EXPECT_NE(screen->findChild<app::ui::ScreenGuideButton*>(), nullptr);  // the tour on request
        EXPECT_EQ(screen->tabBar()->count(), c.tabs.size());
        EXPECT_EQ(saveButton()->isVisible(), c.save);
        EXPECT_FALSE(saveIcon()->isVisible());
        // The window goes before the scope because its widgets still use the scope. openSettings
        // builds both again for the next case.
        root.reset();
        scope.reset();
        QTest::qWait(1);
    }
}

// A role with no settings code gets a message in place of tabs, with the screen title still shown.
TEST_F(Settings, ARoleWithoutSettingsCodesSeesTheNotice) {
    addRole("SOLO_POS", {"pos.view"});
    const data::User user = addUser("Lu", "lu@kiosco.com", "clave", "2222", "SOLO_POS");
    openApp();
    ASSERT_TRUE(waitPage(LoginScreen::Page::form));
    // The session is set by hand and the screen built directly on the scope, so the test reaches
    // the notice without depending on what the shell's menu offers to such a role.
    scope->get<app::Session>().setSessionUser(user);
    auto* screen = new SettingsScreen(*scope);
    screen->resize(1000, 700);
    screen->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->view() == SettingsScreen::View::noSections; }));
    EXPECT_EQ(screen->findChild<QLabel*>("bkSettingsMessage")->text(),
              "Tu rol no tiene permisos para ver la configuración.");
    EXPECT_TRUE(screen->findChild<QLabel*>("bkSettingsTitle")->isVisible());
    // The screen has no parent to delete it, and it has to be gone before TearDown takes the scope
    // it refers to.
    delete screen;
}

// Pins the width limit from both sides: at 899 pixels the fields are stacked and the save control
// is an icon, at 900 the fields sit side by side and the full button appears.
TEST_F(Settings, NarrowWindowShowsTheIconSaveAndStackedFields) {
    SettingsScreen* screen = openSettings(admin(), QSize(899, 700));
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->isWide());
    EXPECT_TRUE(saveIcon()->isVisible());
    EXPECT_EQ(saveIcon()->toolTip(), "Guardar Cambios");
    EXPECT_FALSE(saveButton()->isVisible());
    QWidget* page = section(screen, "negocio");
    auto* phone = in<QLineEdit>(page, "bkSettingsPhone");
    auto* email = in<QLineEdit>(page, "bkSettingsEmail");
    // Both positions are mapped to the page, since coordinates relative to different parent
    // widgets could not be compared. Stacked means the phone field lies above the email field.
    EXPECT_LT(phone->mapTo(page, QPoint()).y(), email->mapTo(page, QPoint()).y());

    root->resize(900, 550);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isWide(); }));
    EXPECT_TRUE(saveButton()->isVisible());
    EXPECT_EQ(saveButton()->text(), "Guardar Cambios");
    EXPECT_FALSE(saveIcon()->isVisible());
    // Page and fields are looked up again after the width change, so the checks do not rest on
    // pointers taken from the narrow layout.
    page = screen->currentSection();
    phone = in<QLineEdit>(page, "bkSettingsPhone");
    email = in<QLineEdit>(page, "bkSettingsEmail");
    // The new layout needs a turn of the event loop before the positions mean anything.
    QTest::qWait(1);
    EXPECT_EQ(phone->mapTo(page, QPoint()).y(), email->mapTo(page, QPoint()).y());
    EXPECT_LT(phone->mapTo(page, QPoint()).x(), email->mapTo(page, QPoint()).x());
}

// Covers two rules of saving: values the form cannot offer or that were left blank turn into
// defaults, and fields the form does not edit keep what the row holds at the moment of saving, not
// what it held when the screen was opened.
TEST_F(Settings, SaveAppliesTheDefaultsAndKeepsWhatOthersStored) {
    data::BusinessProfile p = app::defaultBusinessProfile();
    p.businessName = "Kiosco Sol";
    p.legalName = QString("Sol S.A.");
    // These three values are not among the form's choices. On load 100mm becomes 80mm, a rate of 5
    // becomes 21 and "Consumidor Final" becomes "Monotributo", and the save then stores the
    // replacements.
    p.paperWidth = "100mm";
    p.defaultVatRate = 5;
    p.vatCondition = QString("Consumidor Final");
    p.appTheme = "Azul & Oro";
    p.pointOfSale = 3;
    storeProfile(p);
    SettingsScreen* screen = openSettings(admin());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->form().paperWidth, "80mm");
    EXPECT_EQ(screen->form().defaultVatRate, 21.0);
    EXPECT_EQ(screen->form().vatCondition, "Monotributo");

    // What the template editor and the web store store meanwhile stays.
    data::BusinessProfile other = storedProfile();
    other.returnPolicyNotes = QString("Cambios en 30 días");
    other.defaultPrintFormat = "a4";
    other.builderSyncCatalog = true;
    // Written while the form is already open. A save that put back the whole row read at opening
    // would lose these three fields.
    storeProfile(other);

    QWidget* business = section(screen, "negocio");
    in<QLineEdit>(business, "bkSettingsBusinessName")->clear();
    // Blanks count as empty. An empty optional text is stored as no value, while an empty business
    // name falls back to "Mi Negocio" and an empty point of sale to 1.
    in<QLineEdit>(business, "bkSettingsLegalName")->setText("   ");
    QWidget* fiscal = section(screen, "fiscal");
    in<QLineEdit>(fiscal, "bkSettingsPointOfSale")->clear();
    EXPECT_EQ(in<QComboBox>(fiscal, "bkSettingsVatCondition")->currentText(), "Monotributo");
    QWidget* sales = section(screen, "ventas");
    EXPECT_EQ(in<QComboBox>(sales, "bkSettingsVatRate")->currentText(), "21% (Tasa General)");
    save();
    ASSERT_TRUE(waitSnack("¡Configuración guardada con éxito!"));

    const data::BusinessProfile stored = storedProfile();
    EXPECT_EQ(stored.businessName, "Mi Negocio");
    EXPECT_EQ(stored.legalName, std::nullopt);
    EXPECT_EQ(stored.pointOfSale, 1);
    EXPECT_EQ(stored.paperWidth, "80mm");
    EXPECT_EQ(stored.defaultVatRate, 21.0);
    EXPECT_EQ(stored.vatCondition, QString("Monotributo"));
    // The theme was not touched, so its stored name stays as it is, even though the matching card
    // carries another name.
    EXPECT_EQ(stored.appTheme, "Azul & Oro");
    EXPECT_EQ(stored.returnPolicyNotes, QString("Cambios en 30 días"));
    EXPECT_EQ(stored.defaultPrintFormat, "a4");
    EXPECT_TRUE(stored.builderSyncCatalog);
    // Saving updates the one profile row and does not add a second.
    EXPECT_EQ(data::businessProfiles(db()).count(), 1u);

    // A point of sale of letters is saved as 1; a chosen rate is kept.
    in<QLineEdit>(fiscal, "bkSettingsPointOfSale")->setText("abc");
    auto* rate = in<QComboBox>(sales, "bkSettingsVatRate");
    rate->setCurrentIndex(1);
    // Qt emits activated for a user's choice but not for setCurrentIndex, so the test emits it to
    // make the change count as a choice.
    emit rate->activated(1);
    // The first save left the same message on screen; without clearing it the next wait would
    // succeed before the second save had finished.
    clearSnack();
    save();
    ASSERT_TRUE(waitSnack("¡Configuración guardada con éxito!"));
    EXPECT_EQ(storedProfile().pointOfSale, 1);
    EXPECT_EQ(storedProfile().defaultVatRate, 10.5);
}

// The editor writes to the same profile row while the settings form still holds older values. Once
// it closes, the form has to take over what was stored, or the next save would write the old paper
// width and footer back.
TEST_F(Settings, PrintTemplateEditorValuesAreNotOverwrittenByALaterSave) {
    // A stand-in editor that stores its values and closes, as the real one does.
    app::ui::setPrintTemplateEditorOpener([](state::AppScope& scope, QWidget* parent) -> QWidget* {
        auto* page = new QPushButton("Guardar plantilla", parent);
        page->setObjectName("fakeTemplateEditor");
        QObject::connect(page, &QPushButton::clicked, page, [&scope, page] {
            auto& repo = scope.get<app::BusinessProfileProviders>().repository();
            // Reads the current row and changes three fields of it, leaving the rest as stored.
            data::BusinessProfile p = repo.businessProfileOrDefault();
            p.paperWidth = "58mm";
            p.receiptFooter = QString("Vuelva pronto");
            p.receiptShowTaxes = false;
            repo.saveBusinessProfile(p);
            // Deleted later because this runs inside the page's own clicked signal; deleting it
            // here would destroy the sender during its emission.
            page->deleteLater();
        });
        return page;
    });
    SettingsScreen* screen = openSettings(admin());
    ASSERT_NE(screen, nullptr);
    QWidget* printing = section(screen, "impresion");
    auto* open = in<QPushButton>(printing, "bkSettingsTemplateEditor");
    ASSERT_TRUE(open->isVisible());
    QTest::mouseClick(open, Qt::LeftButton);
    auto* editor = find<QPushButton>("fakeTemplateEditor");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    QTest::mouseClick(editor, Qt::LeftButton);
    // The editor's disappearance is the sign to go on: the printing section is then visible again,
    // with the new values in its widgets.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("fakeTemplateEditor") == nullptr; }));
    EXPECT_TRUE(printing->isVisible());
    EXPECT_EQ(in<QComboBox>(printing, "bkSettingsPaperWidth")->currentText(), "58 mm (Chica)");
    EXPECT_EQ(in<QPlainTextEdit>(printing, "bkSettingsFooter")->toPlainText(), "Vuelva pronto");

    save();
    // Nothing was typed in the form, so the values checked below can only survive if the form had
    // reloaded them.
    ASSERT_TRUE(waitSnack("¡Configuración guardada con éxito!"));
    const data::BusinessProfile stored = storedProfile();
    EXPECT_EQ(stored.paperWidth, "58mm");
    EXPECT_EQ(stored.receiptFooter, QString("Vuelva pronto"));
    EXPECT_FALSE(stored.receiptShowTaxes);
}

// Follows a theme through preview, discard, return and save. The name in the theme provider is
// what the program shows, the one in the form is the pending choice and the one in the row is what
// was saved; the three differ along the way.
TEST_F(Settings, ThemePreviewIsImmediateAndTheStoredThemeComesBack) {
    data::BusinessProfile p = app::defaultBusinessProfile();
    p.appTheme = "Azul & Oro";
    storeProfile(p);
    SettingsScreen* screen = openSettings(admin());
    ASSERT_NE(screen, nullptr);
    QWidget* look = section(screen, "apariencia");
    // The stored name "Azul & Oro" marks the card of "Dorado & Azul". The name alone changes when
    // that card is clicked and saved, as the end of the test shows.
    auto* gold = in<QFrame>(look, "bkThemeCard_Dorado_Azul");
    ASSERT_NE(gold, nullptr);
    EXPECT_TRUE(in<QLabel>(gold, "bkThemeCard_Dorado_AzulCheck")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return themeName() == "Azul & Oro"; }));

    clickOn(in<QFrame>(look, "bkThemeCard_Bosque"));
    // Checked without waiting: the click itself has to switch the theme.
    EXPECT_EQ(themeName(), "Bosque");
    EXPECT_EQ(screen->form().theme, "Bosque");
    EXPECT_TRUE(in<QLabel>(look, "bkThemeCard_BosqueCheck")->isVisible());
    EXPECT_FALSE(in<QLabel>(look, "bkThemeCard_Dorado_AzulCheck")->isVisible());
    EXPECT_EQ(storedProfile().appTheme, "Azul & Oro");

    // Elsewhere the preview stays; back in "Ajustes" the stored theme returns.
    login->shell()->selectModule(1);
    // A previewed theme counts as an unsaved change, so leaving raises the discard question.
    ASSERT_NE(waitDialog("settingsDiscardDialog"), nullptr);
    click("settingsDiscardConfirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->findChild<SettingsScreen*>() == nullptr; }));
    EXPECT_EQ(themeName(), "Bosque");
    login->shell()->selectModule(11);
    ASSERT_TRUE(QTest::qWaitFor([&] { return themeName() == "Azul & Oro"; }));

    // Tapping the gold card stores its own name.
    screen = root->findChild<SettingsScreen*>();
    // The earlier screen was destroyed on leaving, so the section must be taken from the new one.
    look = section(screen, "apariencia");
    clickOn(in<QFrame>(look, "bkThemeCard_Dorado_Azul"));
    save();
    ASSERT_TRUE(waitSnack("¡Configuración guardada con éxito!"));
    EXPECT_EQ(storedProfile().appTheme, "Dorado & Azul");
}

// Goes through the ways out of the screen in turn: another module, closing the window and logging
// out, with each of the three answers. The steps build on each other, as the typed name stays in
// the field until "Guardar" stores it.
TEST_F(Settings, LeavingWithUnsavedChangesAsksWhereverTheOwnerGoes) {
    data::BusinessProfile p = app::defaultBusinessProfile();
    p.businessName = "Kiosco Sol";
    storeProfile(p);
    SettingsScreen* screen = openSettings(admin());
    ASSERT_NE(screen, nullptr);
    auto* mark = find<QLabel>("bkSettingsUnsaved");
    ASSERT_NE(mark, nullptr);
    auto discardQuestion = [&] { return find<QDialog>("settingsDiscardDialog"); };

    // Nothing changed: another module opens at once.
    clickOn(login->shell()->menu()->entry(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->findChild<SettingsScreen*>() == nullptr; }));
    EXPECT_EQ(discardQuestion(), nullptr);
    // Leaving destroys the screen, so this also renews the outer screen pointer. Other widget
    // pointers, such as the mark, have to be looked up again by the caller.
    auto reopen = [&] {
        login->shell()->selectModule(settings::ui::kSettingsModuleIndex);
        return QTest::qWaitFor([&] {
            screen = root->findChild<SettingsScreen*>();
            return screen && screen->view() == SettingsScreen::View::sections;
        });
    };
    ASSERT_TRUE(reopen());
    mark = find<QLabel>("bkSettingsUnsaved");

    // The mark follows what saving would store: blanks it trims are no change,
    // and typing back what was loaded is none either.
    auto* name = in<QLineEdit>(section(screen, "negocio"), "bkSettingsBusinessName");
    ASSERT_NE(name, nullptr);
    name->setFocus();
    // Moves the cursor to the end without selecting, so the keys append to "Kiosco Sol" and do not
    // replace it.
    name->end(false);
    QTest::keyClicks(name, "  ");
    QTest::qWait(1);
    EXPECT_FALSE(mark->isVisible());
    QTest::keyClicks(name, "Centro");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mark->isVisible(); }));
    // Eight backspaces take back the two blanks and the six letters of "Centro", which leaves
    // exactly the loaded name.
    for (int i = 0; i < 8; ++i) QTest::keyClick(name, Qt::Key_Backspace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mark->isVisible(); }));
    QTest::keyClicks(name, " Centro");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mark->isVisible(); }));

    // Closing the program asks; "No" keeps the window and the typing.
    EXPECT_FALSE(root->close());
    ASSERT_NE(waitDialog("settingsDiscardDialog"), nullptr);
    EXPECT_EQ(find<QLabel>("settingsDiscardText")->text(),
              "Hay cambios en Ajustes que no guardaste. Si salís sin guardarlos, se pierden.");
    click("settingsDiscardNo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return discardQuestion() == nullptr; }));
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(name->text(), "Kiosco Sol Centro");
    // "Descartar" lets it close with nothing stored.
    root->close();
    ASSERT_NE(waitDialog("settingsDiscardDialog"), nullptr);
    click("settingsDiscardConfirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !root->isVisible(); }));
    // Discarding stores nothing, but the window is merely hidden here. The screen and its typed
    // text live on, which is why the logout below asks again and can still save "Kiosco Sol
    // Centro".
    EXPECT_EQ(storedProfile().businessName, "Kiosco Sol");

    // Logging out asks after its own question; "Guardar" stores, then logs out.
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    click("bkMenuLogout");
    ASSERT_NE(waitDialog("bkLogoutDialog"), nullptr);
    click("bkLogoutConfirm");
    ASSERT_NE(waitDialog("settingsDiscardDialog"), nullptr);
    // The session has to last until the question is answered, because saving still needs the user.
    EXPECT_TRUE(currentUser());
    click("settingsDiscardSave");
    ASSERT_TRUE(waitPage(LoginScreen::Page::form));
    EXPECT_FALSE(currentUser());
    EXPECT_EQ(storedProfile().businessName, "Kiosco Sol Centro");
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->findChild<SettingsScreen*>() == nullptr; }));

    // Who may not save is not asked: there is nothing to keep.
    addRole("MIRA", {"settings.view", "dashboard.view", "pos.view"});
    MainShell* shell = loginAs(addUser("Lu", "lu@kiosco.com", "clave", "5678", "MIRA"));
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(reopen());
    in<QLineEdit>(section(screen, "negocio"), "bkSettingsBusinessName")->setText("Otro");
    shell->selectModule(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->findChild<SettingsScreen*>() == nullptr; }));
    EXPECT_EQ(discardQuestion(), nullptr);
}

// Preferences are written by the click itself, with no save. One switch is clicked on its tile and
// the other on its toggle, so both ways are covered.
TEST_F(Settings, PreferenceSwitchesActAtOnce) {
    SettingsScreen* screen = openSettings(admin());
    ASSERT_NE(screen, nullptr);
    section(screen, "apariencia");
    SwitchTile* guide = tile("bkSettingsGuideMode");
    // The tile may show its stored state a little later than the section opens; clicking earlier
    // could flip the wrong value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return guide->isOn(); }));
    clickOn(guide);
    EXPECT_EQ(prefs().getBool(QString::fromLatin1(prefs::keys::guideModeEnabled)), std::optional<bool>(false));
    section(screen, "seguridad");
    SwitchTile* pin = tile("bkSettingsLoginOnStart");
    EXPECT_TRUE(pin->isOn());
    clickOn(pin->toggle());
    EXPECT_EQ(prefs().getBool(requireKey()), std::optional<bool>(false));
    EXPECT_FALSE(screen->form().loginOnStart);
    // Nothing else was stored.
    EXPECT_EQ(storedProfile().appTheme, "Claro");
}

// A switch whose state cannot be written goes back, says what was not kept,
// and the program goes on.
TEST_F(Settings, APreferenceSwitchThatCannotBeWrittenGoesBackAndSaysSo) {
    struct Case {
        const char* section;
        const char* tile;
        const char* key;
        QString message;
        // A pointer to member lets one loop check a different flag of the form for each case.
        bool settings::SettingsForm::*field;
    };
    const Case cases[] = {
        {"apariencia", "bkSettingsGuideMode", prefs::keys::guideModeEnabled, "No se pudo guardar el Modo Guía: ",
         &settings::SettingsForm::guideMode},
        {"seguridad", "bkSettingsLoginOnStart", prefs::keys::requireLoginOnStart,
         "No se pudo guardar \"Pedir PIN al iniciar la aplicación\": ", &settings::SettingsForm::loginOnStart},
    };
    SettingsScreen* screen = openSettings(admin());
    ASSERT_NE(screen, nullptr);
    // Writes a value first so that the preference file exists and removing it can be asserted.
    prefs().setBool(requireKey(), true);
    const QString ini = prefs().path();
    ASSERT_TRUE(QFile::remove(ini));
    // A folder now stands at the file's path, so writing the preferences fails whatever rights the
    // test runs with.
    ASSERT_TRUE(QDir().mkpath(ini));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile);
        section(screen, c.section);
        // Qualified with this because the local variable hides the method of the same name.
        SwitchTile* tile = this->tile(c.tile);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tile->isOn(); }));
        // The message of the previous case would otherwise still be on screen during the wait.
        clearSnack();
        clickOn(tile->toggle());
        ASSERT_TRUE(QTest::qWaitFor([&] { return snackText().startsWith(c.message); })) << snackText().toStdString();
        EXPECT_TRUE(snackText().contains("no se puede escribir")) << snackText().toStdString();
        EXPECT_TRUE(tile->isOn());
        EXPECT_TRUE(screen->form().*c.field);
        // Compared with false and not with true: having no value at all is fine too, as long as
        // the refused state was not kept in memory.
        EXPECT_NE(prefs().getBool(QString::fromLatin1(c.key)), std::optional<bool>(false));
    }
    // Writable again: the same switch now keeps its state.
    ASSERT_TRUE(QDir(ini).removeRecursively());
    clickOn(tile("bkSettingsLoginOnStart")->toggle());
    // A fresh object reads the file from disk, which proves the state was written and not just
    // held in memory by the first one.
    EXPECT_EQ(prefs::Preferences(ini).getBool(requireKey()), std::optional<bool>(false));
    EXPECT_FALSE(screen->form().loginOnStart);
}

// The frame reports through its bkShows property which of three states it is in: "placeholder"
// with no path, "image" for a readable picture and "broken" for a path that cannot be loaded.
TEST_F(Settings, LogoBlockShowsThePictureOrAnIcon) {
    const QString logo = file("logo.png");
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(logo));
    QString picked;
    // The answer reads picked at the moment of each click, so assigning it changes what the next
    // file dialog returns.
    files.answer = [&](const test::FileAnswers::Question&) { return QStringList{picked}; };

    SettingsScreen* screen = openSettings(admin());
    ASSERT_NE(screen, nullptr);
    QWidget* page = section(screen, "negocio");
    auto* remove = in<QPushButton>(page, "bkSettingsRemoveLogo");
    auto shows = [&] { return in<QWidget>(page, "bkSettingsLogoFrame")->property("bkShows").toString(); };
    EXPECT_FALSE(remove->isVisible());
    EXPECT_EQ(shows(), "placeholder");
    QTest::mouseClick(in<QPushButton>(page, "bkSettingsUploadLogo"), Qt::LeftButton);  // cancelled
    EXPECT_FALSE(screen->form().logoPath.has_value());
    picked = logo;
    QTest::mouseClick(in<QPushButton>(page, "bkSettingsUploadLogo"), Qt::LeftButton);
    EXPECT_EQ(screen->form().logoPath, logo);
    EXPECT_TRUE(remove->isVisible());
    EXPECT_EQ(shows(), "image");
    picked = file("borrado.png");  // a file that is gone
    QTest::mouseClick(in<QPushButton>(page, "bkSettingsUploadLogo"), Qt::LeftButton);
    // The missing file is still taken as the chosen path, so the remove button stays usable and is
    // what clears it.
    EXPECT_EQ(shows(), "broken");
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_FALSE(remove->isVisible());
    save();
    ASSERT_TRUE(waitSnack("¡Configuración guardada con éxito!"));
    // The removal reaches the store as no value, not as an empty path.
    EXPECT_EQ(storedProfile().logoPath, std::nullopt);
}

// Replaces the wizard and the billing check with openers that record what they are given. Both
// have to receive the form as a save would clean it, although nothing has been saved yet.
TEST_F(Settings, FiscalSectionShowsFileNamesAndTheChecks) {
    std::optional<app::ui::ArcaWizardInput> wizardInput;
    std::optional<data::BusinessProfile> checked;
    app::ui::setArcaSetupWizardOpener(
        [&](QWidget*, const app::ui::ArcaWizardInput& in, app::ui::ArcaWizardDone done) {
            wizardInput = in;
            // The wizard returns a key path and no certificate. A missing value means no change,
            // so the certificate already in the form must stay.
            done("/certs/clave.key", std::nullopt);
        });
    app::ui::setBillingCheckOpener(
        [&](QWidget*, const data::BusinessProfile& p, const data::BusinessProfile&) { checked = p; });
    data::BusinessProfile p = app::defaultBusinessProfile();
    p.certificatePath = QString("C:\\certs\\kiosco.crt");
    storeProfile(p);

    SettingsScreen* screen = openSettings(admin());
    ASSERT_NE(screen, nullptr);
    QWidget* fiscal = section(screen, "fiscal");
    auto* certName = in<TwoLineLabel>(fiscal, "bkSettingsCertName");
    auto* keyName = in<TwoLineLabel>(fiscal, "bkSettingsKeyName");
    EXPECT_EQ(certName->fullText(), "kiosco.crt");
    EXPECT_EQ(keyName->fullText(), "No seleccionada");
    // Both kinds of slash separate folders, even mixed in one path, because a profile may hold a
    // Windows path read elsewhere. In "C:\\x/y\\b.crt" the last separator of either kind comes
    // before b.crt.
    for (const auto& [path, name] : std::vector<std::pair<QString, QString>>{
             {"/home/ana/a.crt", "a.crt"}, {"C:\\x/y\\b.crt", "b.crt"}, {"C:/x\\y/c.pem", "c.pem"}})
        EXPECT_EQ(settings::fileNameOf(path), name);

    auto* check = in<QPushButton>(fiscal, "bkSettingsBillingCheck");
    // The check follows the billing switch in the form, with no save in between.
    EXPECT_FALSE(check->isEnabled());
    clickOn(find<SwitchTile>("bkSettingsArcaBilling"));
    EXPECT_TRUE(check->isEnabled());

    in<QLineEdit>(fiscal, "bkSettingsPointOfSale")->setText("abc");
    in<QLineEdit>(fiscal, "bkSettingsTaxId")->setText(" 20123456789 ");
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_TRUE(checked.has_value());
    // The typed letters become 1 and the blanks around the tax id are gone, the same cleaning a
    // save applies.
    EXPECT_EQ(checked->pointOfSale, 1);
    EXPECT_EQ(checked->taxId, QString("20123456789"));
    EXPECT_TRUE(checked->enableArcaBilling);
    EXPECT_EQ(checked->businessName, "Mi Negocio");

    QTest::mouseClick(in<QPushButton>(fiscal, "bkSettingsArcaWizard"), Qt::LeftButton);
    ASSERT_TRUE(wizardInput.has_value());
    EXPECT_EQ(wizardInput->pointOfSale, 1);
    EXPECT_EQ(wizardInput->taxId, "20123456789");
    // The wizard's result lands in the form alone, so the snack below reminds the user to save.
    EXPECT_EQ(screen->form().privateKeyPath, QString("/certs/clave.key"));
    EXPECT_EQ(screen->form().certificatePath, QString("C:\\certs\\kiosco.crt"));
    EXPECT_EQ(keyName->fullText(), "clave.key");
    EXPECT_TRUE(waitSnack("¡Certificados vinculados! Recuerda presionar \"Guardar Cambios\"."));
    // The fiscal tour's targets are registered once the section exists.
    EXPECT_TRUE(screen->form().fiscalGuideScheduled);
    EXPECT_TRUE(app::ui::GuideTargetRegistry::instance().hasTarget("arca", settings::ui::kAnchorArcaWizard));

    // The switch names only the classes the shop's condition issues.
    auto* classes = in<QLabel>(fiscal, "bkSettingsArcaBillingSubtitle");
    EXPECT_EQ(classes->text(), "Facturas C con CAE y QR.");
    auto* condition = in<QComboBox>(fiscal, "bkSettingsVatCondition");
    // Looked up by the item's data, since the text shown may be worded differently. A result of -1
    // would mean the condition is not offered.
    const int registered = condition->findData(QStringLiteral("Responsable Inscripto"));
    ASSERT_GE(registered, 0);
    condition->setCurrentIndex(registered);
    emit condition->activated(registered);
    EXPECT_EQ(classes->text(), "Facturas A, B y M con CAE y QR.");
}

// With no opener set, the buttons exist but stay hidden. TearDown clears the openers, so this
// holds whichever test ran before.
TEST_F(Settings, ScreensOfLaterSubsystemsStayHiddenUntilInstalled) {
    SettingsScreen* screen = openSettings(admin());
    ASSERT_NE(screen, nullptr);
    QWidget* fiscal = section(screen, "fiscal");
    EXPECT_FALSE(in<QPushButton>(fiscal, "bkSettingsBillingCheck")->isVisible());
    EXPECT_FALSE(in<QPushButton>(fiscal, "bkSettingsArcaWizard")->isVisible());
    EXPECT_EQ(in<TwoLineLabel>(fiscal, "bkSettingsCertName")->fullText(), "No seleccionado");
    QWidget* printing = section(screen, "impresion");
    EXPECT_FALSE(in<QPushButton>(printing, "bkSettingsTemplateEditor")->isVisible());
}

}  // namespace
