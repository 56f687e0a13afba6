#include <gtest/gtest.h>

#include <QAction>

#include "gate_fixture.h"

using namespace bk;
using namespace bk::test;
using Page = LoginScreen::Page;

namespace {

class Gate : public GateFixture {
protected:
    QLineEdit* edit(const char* name) { return find<QLineEdit>(QString::fromLatin1(name)); }
};

TEST_F(Gate, EmptyDatabaseShowsTheProgressThenTheWizard) {
    {
        // The restore runs after the first frame, which shows the progress.
        state::AppScope aside;
        LoginScreen screen(aside);
        EXPECT_EQ(screen.page(), Page::restoring);
        EXPECT_NE(screen.findChild<QWidget*>("bkProgressRing"), nullptr);
    }
    openApp();
    ASSERT_TRUE(waitPage(Page::wizard));
    EXPECT_NE(login->wizard(), nullptr);
    EXPECT_FALSE(find<QWidget>("bkLoginForm")->isVisible());
}

TEST_F(Gate, SessionRestoreFollowsTheStartSetting) {
    const data::User active = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    const data::User inactive = addUser("Beto", "beto@kiosco.com", "clave", "5678", "ADMIN", false);

    struct Case {
        const char* name;
        std::optional<bool> requireLogin;
        qint64 storedId;
        Page expected;
        bool keyKept;
    };
    const Case cases[] = {
        {"setting absent asks for a log-in", std::nullopt, active.id, Page::form, true},
        {"setting true asks for a log-in", true, active.id, Page::form, true},
        {"setting false restores an active user", false, active.id, Page::shell, true},
        {"a deactivated user's session is dropped", false, inactive.id, Page::form, false},
        {"a deleted user's session is dropped", false, 999, Page::form, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs().remove(requireKey());
        if (c.requireLogin) prefs().setBool(requireKey(), *c.requireLogin);
        prefs().setInt(sessionKey(), c.storedId);

        openApp();
        ASSERT_TRUE(waitPage(c.expected));
        EXPECT_EQ(prefs().contains(sessionKey()), c.keyKept);
        if (c.expected == Page::shell) {
            ASSERT_TRUE(currentUser());
            EXPECT_EQ(currentUser()->id, active.id);
        } else {
            EXPECT_FALSE(currentUser());
        }
        root.reset();
        scope.reset();
    }
}

TEST_F(Gate, PinLogIn) {
    const data::User ana = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    openApp();
    ASSERT_TRUE(waitPage(Page::form));
    EXPECT_EQ(login->tab(), LoginScreen::Tab::pin);
    QLineEdit* pin = edit("bkLoginPin");
    ASSERT_TRUE(pin->isVisible());

    // Blanks only count as empty.
    pin->setText("   ");
    click("bkLoginPinButton");
    EXPECT_TRUE(waitSnack("Ingresa tu PIN de acceso"));

    pin->clear();
    QTest::keyClicks(pin, "9999");
    clearSnack();
    click("bkLoginPinButton");
    EXPECT_TRUE(waitSnack("PIN incorrecto o usuario inactivo"));
    EXPECT_EQ(login->page(), Page::form);
    EXPECT_EQ(pin->text(), "9999");  // kept after a failure

    // Only digits go in, at most six.
    pin->clear();
    QTest::keyClicks(pin, "12a34");
    EXPECT_EQ(pin->text(), "1234");
    QTest::keyClick(pin, Qt::Key_Return);
    ASSERT_TRUE(waitPage(Page::shell));
    EXPECT_EQ(currentUser()->id, ana.id);
    EXPECT_EQ(prefs().getInt(sessionKey()), ana.id);
    EXPECT_TRUE(pin->text().isEmpty());
}

TEST_F(Gate, PasswordLogInAndLogOutKeepTheTabAndEmail) {
    const data::User ana = addUser("Ana", "ana@kiosco.com", "clave ", "1234");
    openApp();
    ASSERT_TRUE(waitPage(Page::form));
    click("bkLoginTabEmail");
    EXPECT_EQ(login->tab(), LoginScreen::Tab::password);
    QLineEdit* email = edit("bkLoginEmail");
    QLineEdit* password = edit("bkLoginPassword");
    ASSERT_TRUE(email->isVisible());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    click("bkLoginPasswordButton");
    EXPECT_TRUE(waitSnack("Ingresa tu email y contraseña"));

    // Spaces and letter case around the e-mail do not matter; the password is
    // compared as typed, so its trailing blank counts.
    QTest::keyClicks(email, "  ANA@Kiosco.com ");
    QTest::keyClicks(password, "clave");
    clearSnack();
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_TRUE(waitSnack("Email o contraseña incorrectos"));
    EXPECT_EQ(password->text(), "clave");

    QTest::keyClicks(password, " ");
    click("bkLoginPasswordButton");
    ASSERT_TRUE(waitPage(Page::shell));
    EXPECT_EQ(currentUser()->id, ana.id);
    EXPECT_TRUE(password->text().isEmpty());

    // "Cambiar de usuario" logs out at once; the form comes back as it was left.
    MainShell* shell = login->shell();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->view() == MainShell::View::modules; }));
    click("bkMenuSwitchUser");
    ASSERT_TRUE(waitPage(Page::form));
    EXPECT_FALSE(currentUser());
    EXPECT_FALSE(prefs().contains(sessionKey()));
    EXPECT_EQ(login->tab(), LoginScreen::Tab::password);
    EXPECT_EQ(email->text(), "  ANA@Kiosco.com ");
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_TRUE(edit("bkLoginPin")->text().isEmpty());
    EXPECT_TRUE(email->isVisible());
}

TEST_F(Gate, EyeButtonsShowAndHideTheSecrets) {
    addUser("Ana", "ana@kiosco.com", "clave", "1234");
    openApp();
    ASSERT_TRUE(waitPage(Page::form));
    QLineEdit* pin = edit("bkLoginPin");
    EXPECT_EQ(pin->echoMode(), QLineEdit::Password);
    pin->findChild<QAction*>("bkLoginPinEye")->trigger();
    EXPECT_EQ(pin->echoMode(), QLineEdit::Normal);
    pin->findChild<QAction*>("bkLoginPinEye")->trigger();
    EXPECT_EQ(pin->echoMode(), QLineEdit::Password);
}

TEST_F(Gate, UsersCountFailureShowsRetryNeverTheWizard) {
    detachDatabase();
    openApp();
    ASSERT_TRUE(waitPage(Page::error));
    EXPECT_EQ(login->wizard(), nullptr);
    EXPECT_EQ(find<QLabel>("bkGateErrorText")->text(),
              "No se pudo leer la base de datos: La base de datos no está inicializada.");

    // Still failing: the error stays.
    click("bkGateRetry");
    ASSERT_TRUE(waitPage(Page::error));
    EXPECT_EQ(login->wizard(), nullptr);

    attachDatabase();
    click("bkGateRetry");
    ASSERT_TRUE(waitPage(Page::wizard));
}

TEST_F(Gate, SessionReadFailureShowsRetry) {
    const data::User ana = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    prefs().setBool(requireKey(), false);
    prefs().setInt(sessionKey(), ana.id);
    detachDatabase();
    openApp();
    ASSERT_TRUE(waitPage(Page::error));
    EXPECT_FALSE(currentUser());
    EXPECT_EQ(login->wizard(), nullptr);
    EXPECT_TRUE(prefs().contains(sessionKey()));  // an unreadable session is not forgotten

    attachDatabase();
    click("bkGateRetry");
    ASSERT_TRUE(waitPage(Page::shell));
    EXPECT_EQ(currentUser()->id, ana.id);
}

TEST_F(Gate, ResetOfTheUsersBringsBackTheWizard) {
    const data::User ana = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    openApp();
    ASSERT_TRUE(waitPage(Page::form));
    db().write([&] { data::users(db()).remove(ana.id); });
    scope->get<app::Session>().usersExist.invalidate();
    ASSERT_TRUE(waitPage(Page::wizard));
}

}  // namespace
