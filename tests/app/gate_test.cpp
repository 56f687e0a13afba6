#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>

#include "app/login_throttle.h"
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
    const data::User active = addUser("Caro", "caro@kiosco.com", "clave", "1234", "CAJERO");
    const data::User inactive = addUser("Beto", "beto@kiosco.com", "clave", "5678", "CAJERO", false);
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "4321");
    addRole("ENCARGADO", {"pos.sale", "settings.manage"});
    const data::User manager = addUser("Eva", "eva@kiosco.com", "clave", "8765", "ENCARGADO");

    struct Case {
        const char* name;
        std::optional<bool> requireLogin;
        qint64 storedId;
        bool sealed;
        Page expected;
        bool keyKept;
    };
    const Case cases[] = {
        {"setting absent asks for a log-in", std::nullopt, active.id, true, Page::form, true},
        {"setting true asks for a log-in", true, active.id, true, Page::form, true},
        {"setting false restores an active cashier", false, active.id, true, Page::shell, true},
        {"a deactivated user's session is dropped", false, inactive.id, true, Page::form, false},
        {"a deleted user's session is dropped", false, 999, true, Page::form, false},
        // Who can change users, settings or the database always logs in.
        {"an administrator is never restored", false, admin.id, true, Page::form, true},
        {"nor a user who may change the settings", false, manager.id, true, Page::form, true},
        // An id typed into the preferences file opens nothing.
        {"a plain id written by hand is ignored", false, active.id, false, Page::form, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs().remove(requireKey());
        if (c.requireLogin) prefs().setBool(requireKey(), *c.requireLogin);
        if (c.sealed) app::Session::rememberUser(c.storedId);
        else prefs().setInt(sessionKey(), c.storedId);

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
    // Kept after a failure, but selected: the next PIN typed replaces it.
    EXPECT_EQ(pin->text(), "9999");
    EXPECT_EQ(pin->selectedText(), "9999");

    // Only digits go in, at most six.
    QTest::keyClicks(pin, "12a34");
    EXPECT_EQ(pin->text(), "1234");
    QTest::keyClick(pin, Qt::Key_Return);
    ASSERT_TRUE(waitPage(Page::shell));
    EXPECT_EQ(currentUser()->id, ana.id);
    EXPECT_EQ(app::Session::rememberedUser(), ana.id);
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

TEST(LoginWait, DoublesFromThirtySecondsToFiveMinutes) {
    const std::pair<int, int> table[] = {{0, 0}, {4, 0}, {5, 30}, {6, 60}, {7, 120}, {8, 240}, {9, 300}, {40, 300}};
    for (const auto& [failures, wait] : table) EXPECT_EQ(app::LoginThrottle::waitAfter(failures), wait) << failures;
}

// The count and the wait read back from the preferences hold only what a
// run could have written: the count between none and the one with the
// longest wait (never cut to a smaller one), and a wait that ends within
// the longest one from now, whatever the file says.
TEST_F(Gate, StoredCountsAndWaitsBeyondTheirMeaningAreClamped) {
    FakeClock clock(Instant::fromLocal(2026, 3, 2, 10));
    const QString failures = QString::fromLatin1(app::kPinFailuresKey);
    const QString until = QString::fromLatin1(app::kPinLockedUntilKey);
    const struct {
        const char* what;
        qint64 count;
        std::optional<qint64> lockedUntil;
        int failures;
        int secondsLeft;
    } cases[] = {
        {"huge count", INT64_MAX, std::nullopt, app::kMaxCountedLoginFailures, 0},
        {"count past 32 bits", (qint64(1) << 32) + 3, std::nullopt, app::kMaxCountedLoginFailures, 0},
        {"negative count", INT64_MIN, std::nullopt, 0, 0},
        {"wait ended at the start of time", 6, INT64_MIN, 6, 0},
        {"wait to the end of time", 6, INT64_MAX, 6, app::kMaxLoginWaitSeconds},
        {"wait a day ahead", 6, clock.now().plusDays(1).micros, 6, app::kMaxLoginWaitSeconds},
        {"wait ten seconds ahead", 6, clock.now().plusSeconds(10).micros, 6, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prefs().setInt(failures, c.count);
        if (c.lockedUntil) prefs().setInt(until, *c.lockedUntil);
        else prefs().remove(until);
        app::LoginThrottle throttle(app::LoginThrottle::Form::pin, clock);
        EXPECT_EQ(throttle.failures(), c.failures);
        EXPECT_EQ(throttle.secondsLeft(), c.secondsLeft);
        // Whatever was stored, the wait is over once the longest one has passed.
        FakeClock later(clock.now().plusSeconds(app::kMaxLoginWaitSeconds + 1));
        EXPECT_EQ(app::LoginThrottle(app::LoginThrottle::Form::pin, later).secondsLeft(), 0);
        // A wrong attempt counts from there, within bounds, and waits at most the longest wait.
        throttle.recordFailure();
        EXPECT_GE(throttle.failures(), 1);
        EXPECT_LE(throttle.failures(), app::kMaxCountedLoginFailures);
        EXPECT_LE(throttle.secondsLeft(), app::kMaxLoginWaitSeconds);
        throttle.recordSuccess();
    }
}

// Five wrong attempts in a row make each form wait: the right secret is not
// even checked during the wait, the wait survives a restart, and once it is
// over the right secret logs in and clears the count.
TEST_F(Gate, FiveWrongAttemptsMakeTheFormWait) {
    struct Form {
        LoginScreen::Tab tab;
        const char* field;
        const char* button;
        const char* wait;
        const char* wrong;
        const char* right;
        QString wrongText;
        const char* failuresKey;
    };
    const Form forms[] = {
        {LoginScreen::Tab::pin, "bkLoginPin", "bkLoginPinButton", "bkLoginPinWait", "9999", "1234",
         "PIN incorrecto o usuario inactivo", app::kPinFailuresKey},
        {LoginScreen::Tab::password, "bkLoginPassword", "bkLoginPasswordButton", "bkLoginPasswordWait", "mala",
         "clave", "Email o contraseña incorrectos", app::kPasswordFailuresKey},
    };
    const data::User ana = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    for (const Form& f : forms) {
        SCOPED_TRACE(f.field);
        ASSERT_NO_FATAL_FAILURE(openApp());
        ASSERT_TRUE(waitPage(Page::form));
        // Time stands still while the wrong tries are made, however slow the
        // machine writes the count: the wait read back is the whole one.
        FakeClock now(SystemClock::instance().now());
        login->setClock(now);
        login->selectTab(f.tab);
        edit("bkLoginEmail")->setText("ana@kiosco.com");
        auto attempt = [&](const char* secret) {
            clearSnack();
            edit(f.field)->setText(QString::fromLatin1(secret));
            click(QString::fromLatin1(f.button));
        };
        for (int i = 0; i < 5; ++i) {
            attempt(f.wrong);
            ASSERT_TRUE(waitSnack(f.wrongText)) << i;
        }
        attempt(f.right);
        ASSERT_TRUE(waitSnack("Demasiados intentos. Probá de nuevo en 30 segundos."));
        EXPECT_EQ(login->page(), Page::form);
        EXPECT_FALSE(currentUser());
        EXPECT_TRUE(find<QLabel>(QString::fromLatin1(f.wait))->isVisible());

        // Closing the program does not skip the wait.
        root.reset();
        scope.reset();
        ASSERT_NO_FATAL_FAILURE(openApp());
        ASSERT_TRUE(waitPage(Page::form));
        login->selectTab(f.tab);
        edit("bkLoginEmail")->setText("ana@kiosco.com");
        attempt(f.right);
        EXPECT_TRUE(QTest::qWaitFor([&] { return snackText().startsWith("Demasiados intentos. Probá de nuevo en"); }));
        EXPECT_FALSE(currentUser());

        // Once the wait is over the right secret logs in and clears the count.
        FakeClock later(SystemClock::instance().now().plusSeconds(31));
        login->setClock(later);
        EXPECT_FALSE(find<QLabel>(QString::fromLatin1(f.wait))->isVisible());
        attempt(f.right);
        ASSERT_TRUE(waitPage(Page::shell));
        EXPECT_EQ(currentUser()->id, ana.id);
        EXPECT_FALSE(prefs().contains(QString::fromLatin1(f.failuresKey)));
        scope->get<app::Session>().logout();
        ASSERT_TRUE(waitPage(Page::form));
        root.reset();
        scope.reset();
    }
}

// With a config folder that cannot be written the count is kept in memory:
// the wrong attempts still earn the wait, a right one clears it, and a log-out
// that cannot forget the session still logs out.
TEST_F(Gate, TheWaitHoldsWhenTheCountCannotBeWritten) {
    struct Form {
        LoginScreen::Tab tab;
        const char* field;
        const char* button;
        const char* wrong;
        const char* right;
        QString wrongText;
        app::LoginThrottle::Form throttle;
    };
    const Form forms[] = {
        {LoginScreen::Tab::pin, "bkLoginPin", "bkLoginPinButton", "9999", "1234", "PIN incorrecto o usuario inactivo",
         app::LoginThrottle::Form::pin},
        {LoginScreen::Tab::password, "bkLoginPassword", "bkLoginPasswordButton", "mala", "clave",
         "Email o contraseña incorrectos", app::LoginThrottle::Form::password},
    };
    const data::User ana = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    prefs().setBool(QString::fromLatin1(prefs::keys::requireLoginOnStart), true);
    // A folder where the file is: root ignores permissions.
    const QString ini = prefs().path();
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(QDir().mkpath(ini));
    for (const Form& f : forms) {
        SCOPED_TRACE(f.field);
        ASSERT_NO_FATAL_FAILURE(openApp());
        ASSERT_TRUE(waitPage(Page::form));
        FakeClock now(SystemClock::instance().now());  // the whole wait is read back
        login->setClock(now);
        login->selectTab(f.tab);
        edit("bkLoginEmail")->setText("ana@kiosco.com");
        auto attempt = [&](const char* secret) {
            clearSnack();
            edit(f.field)->setText(QString::fromLatin1(secret));
            click(QString::fromLatin1(f.button));
        };
        for (int i = 0; i < 5; ++i) {
            attempt(f.wrong);
            ASSERT_TRUE(waitSnack(f.wrongText)) << i;
        }
        attempt(f.right);
        ASSERT_TRUE(waitSnack("Demasiados intentos. Probá de nuevo en 30 segundos."));
        EXPECT_FALSE(currentUser());
        EXPECT_EQ(app::LoginThrottle(f.throttle).failures(), 5);
        EXPECT_GT(app::LoginThrottle(f.throttle).secondsLeft(), 0);

        FakeClock later(SystemClock::instance().now().plusSeconds(31));
        login->setClock(later);
        attempt(f.right);
        ASSERT_TRUE(waitPage(Page::shell));
        EXPECT_EQ(currentUser()->id, ana.id);
        EXPECT_EQ(app::LoginThrottle(f.throttle).failures(), 0);
        scope->get<app::Session>().logout();
        ASSERT_TRUE(waitPage(Page::form));
        EXPECT_FALSE(currentUser());
        root.reset();
        scope.reset();
    }
    EXPECT_TRUE(QFileInfo(ini).isDir());
}

// A password typed on the e-mail tab does not wait in the hidden field while
// someone logs in with a PIN and out again.
TEST_F(Gate, LogInAndOutEmptyBothSecrets) {
    addUser("Ana", "ana@kiosco.com", "clave", "1234");
    openApp();
    ASSERT_TRUE(waitPage(Page::form));
    click("bkLoginTabEmail");
    QTest::keyClicks(edit("bkLoginPassword"), "otra-clave");
    click("bkLoginTabPin");
    QTest::keyClicks(edit("bkLoginPin"), "1234");
    click("bkLoginPinButton");
    ASSERT_TRUE(waitPage(Page::shell));
    EXPECT_TRUE(edit("bkLoginPassword")->text().isEmpty());
    scope->get<app::Session>().logout();
    ASSERT_TRUE(waitPage(Page::form));
    EXPECT_TRUE(edit("bkLoginPassword")->text().isEmpty());
    EXPECT_TRUE(edit("bkLoginPin")->text().isEmpty());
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
    const data::User ana = addUser("Ana", "ana@kiosco.com", "clave", "1234", "CAJERO");
    prefs().setBool(requireKey(), false);
    app::Session::rememberUser(ana.id);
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
