/*
 * Test base that installs the settings module into an emptied section registry and gives the tests
 * helpers to log in, select a tab and find widgets or dialogs by object name. openSettings comes
 * first: section and in work on the screen and page it leads to. Profile helpers go straight to
 * the store, so a test can compare what the form holds with what was saved.
 */
#pragma once

// The whole application over a real store in a temporary folder with the
// settings module installed: log in as a user and open "Ajustes".

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include "app/gate_fixture.h"
#include "app/permissions.h"
#include "app/theme.h"
#include "app/business_profile_repository.h"
#include "settings/ui/settings_screen.h"
#include "settings/ui/settings_widgets.h"
#include "support/file_answers.h"
#include "support/readable_text.h"

namespace bk::test {

using settings::ui::SettingsScreen;

class SettingsFixture : public GateFixture {
protected:
    void SetUp() override {
        GateFixture::SetUp();
        // Emptied before the install so that sections registered by an earlier test do not appear
        // as extra tabs.
        app::ui::SettingsSectionRegistry::instance().clear();
        settings::ui::install();
    }

    void TearDown() override {
        GateFixture::TearDown();
        app::ui::SettingsSectionRegistry::instance().clear();
        // Openers may capture a test's locals by reference, so they are dropped before the next
        // test runs.
        app::ui::setPrintTemplateEditorOpener({});
        app::ui::setArcaSetupWizardOpener({});
        app::ui::setBillingCheckOpener({});
    }

    // Every file dialog of the screen asks here; cancelled unless a test answers.
    FileAnswers files;

    // Logs `user` in and opens the settings module; null when it cannot.
    SettingsScreen* openSettings(const data::User& user, QSize size = QSize(1280, 800)) {
        openApp(size);
        if (!waitPage(LoginScreen::Page::form)) return nullptr;
        MainShell* shell = loginAs(user);
        if (!shell) return nullptr;
        shell->selectModule(settings::ui::kSettingsModuleIndex);
        SettingsScreen* screen = nullptr;
        (void)QTest::qWaitFor([&] {
            screen = root->findChild<SettingsScreen*>();
            return screen && screen->view() == SettingsScreen::View::sections;
        }, 10000);
        // Checked again because a wait that timed out can leave a screen found in another view.
        return screen && screen->view() == SettingsScreen::View::sections ? screen : nullptr;
    }

    // Selects a tab and gives its content.
    QWidget* section(SettingsScreen* screen, const QString& key) {
        if (!screen->selectSection(key)) return nullptr;
        // One turn of the event loop lets work posted by the tab change run first.
        QTest::qWait(1);
        return screen->currentSection();
    }

    template <class T>
    T* in(QWidget* parent, const QString& name) {
        return parent ? parent->findChild<T*>(name) : nullptr;
    }

    template <class T = QDialog>
    T* waitDialog(const QString& name) {
        T* dialog = nullptr;
        (void)QTest::qWaitFor([&] {
            // Reset on each poll so a dialog closed meanwhile is not returned through an old
            // pointer.
            dialog = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == name && w->isVisible()) dialog = qobject_cast<T*>(w);
            if (!dialog) dialog = root->findChild<T*>(name);
            return dialog && dialog->isVisible();
        }, 10000);
        return dialog;
    }

    static void clickOn(QWidget* widget) {
        // A null widget ends just this helper; the test records the failure and goes on.
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    data::BusinessProfile storedProfile() { return *data::businessProfiles(db()).get(1); }

    void storeProfile(data::BusinessProfile p) {
        // The profile is a single row with id 1, whatever id the caller's copy carries.
        p.id = 1;
        db().write([&] { data::businessProfiles(db()).put(p); });
    }

    QString themeName() { return scope->get<app::ThemeProviders>().themeNameProvider.value(); }
};

}  // namespace bk::test
