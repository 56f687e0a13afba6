/*
 * Drives the main shell through its real widgets: the fixture tests store users, roles or a
 * business profile, open the login screen, sign a user in and then check which modules, menu
 * entries, dialogs and messages appear. Some effects arrive through the event loop, so those are
 * polled with qWaitFor, while state that must change at once is checked straight after the action.
 * Periodic jobs are tested twice, against a fake clock with a job held open by a signal, and in
 * real time with the shell starting and stopping them. The moc include at the end is needed
 * because a QObject class is declared in this source.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QImage>
#include <qcoro/qcorosignal.h>

#include "app/permissions.h"
#include "gate_fixture.h"
#include "support/hostile_text.h"
#include "platform/state/scheduler.h"
#include "app/business_profile_repository.h"

using namespace bk;
using namespace bk::test;
using app::ui::ModuleMenu;
using Page = LoginScreen::Page;
using View = MainShell::View;

namespace {

class Shell : public GateFixture {
protected:
    // Signs in only after the login form is up, so a null result means that the form never came or
    // that loginAs failed; callers assert on it before going on. The default size is above the 950
    // by 550 limit, so the menu is visible without opening the drawer.
    MainShell* openAs(const data::User& user, QSize size = QSize(1280, 800)) {
        openApp(size);
        if (!waitPage(Page::form)) return nullptr;
        return loginAs(user);
    }

    // Looks the menu up afresh through the login screen and dereferences the shell unchecked, so
    // call it only after openAs has returned a shell.
    ModuleMenu* menu() { return login->shell()->menu(); }

    // Null means that no fake screen with this number is in the widget tree. The tests rely on
    // that to see that a screen left behind has really gone.
    QWidget* moduleScreen(int index) { return find<QWidget>(QStringLiteral("fakeModule_%1").arg(index)); }

    // Starts from the default profile, so a test changes nothing but the name and the logo. Call
    // it before openAs when the first header shown matters.
    void setProfile(const QString& name, const std::optional<QString>& logo = std::nullopt) {
        data::BusinessProfile p = app::defaultBusinessProfile();
        p.businessName = name;
        p.logoPath = logo;
        db().write([&] { data::businessProfiles(db()).put(p); });
    }
};

TEST_F(Shell, MenuListsTheModulesTheUserMayOpen) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    MainShell* shell = openAs(admin);
    ASSERT_NE(shell, nullptr);
    ASSERT_EQ(shell->view(), View::modules);
    EXPECT_EQ(shell->currentModule(), 0);
    ASSERT_NE(moduleScreen(0), nullptr);
    // Registered modules only: 0, 1 and 11 of the fifteen.
    for (int i = 0; i < app::ui::kModuleCount; ++i)
        EXPECT_EQ(menu()->entry(i) != nullptr, i == 0 || i == 1 || i == 11) << i;
    // A group header exists only if it has an entry to hold: 1 and 11 bring these two, while the
    // group checked below has no registered module and so gets no header.
    EXPECT_NE(menu()->group("Ventas y Caja"), nullptr);
    EXPECT_NE(menu()->group("Configuración"), nullptr);
    EXPECT_EQ(menu()->group("Catálogo"), nullptr);
    // Groups start open only around the selected module.
    EXPECT_FALSE(menu()->isGroupExpanded("Ventas y Caja"));
    // Entry 0 shows although no group has been opened, so it does not sit inside a collapsed one.
    EXPECT_TRUE(menu()->entry(0)->isVisible());

    // The entry exists while its group is closed but is hidden, so the group has to be opened
    // before the entry can take a click.
    QTest::mouseClick(menu()->group("Ventas y Caja"), Qt::LeftButton);
    ASSERT_TRUE(menu()->entry(1)->isVisible());
    QTest::mouseClick(menu()->entry(1), Qt::LeftButton);
    EXPECT_EQ(shell->currentModule(), 1);
    EXPECT_EQ(menu()->selectedIndex(), 1);
    // The selection changes within the click, but the old screen goes away later from the event
    // loop, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return moduleScreen(0) == nullptr; }));
    EXPECT_NE(moduleScreen(1), nullptr);
}

TEST_F(Shell, SettingsOnlyUserSeesOneGroupAndOpensOnIt) {
    // The second permission belongs to the sales module but is not the one to view it, so it must
    // not bring entry 1 into the menu.
    addRole("AJUSTES", {"settings.view", "pos.refund"});
    const data::User user = addUser("Lu", "lu@kiosco.com", "clave", "2222", "AJUSTES");
    MainShell* shell = openAs(user);
    ASSERT_NE(shell, nullptr);
    ASSERT_EQ(shell->view(), View::modules);
    // With 0 and 1 not allowed, 11 is the lowest module left and becomes the opening one.
    EXPECT_EQ(shell->currentModule(), 11);
    EXPECT_NE(moduleScreen(11), nullptr);
    EXPECT_EQ(menu()->entry(0), nullptr);
    EXPECT_EQ(menu()->entry(1), nullptr);
    EXPECT_NE(menu()->group("Configuración"), nullptr);
    EXPECT_TRUE(menu()->isGroupExpanded("Configuración"));
    EXPECT_EQ(menu()->group("Ventas y Caja"), nullptr);

    // A module without its permission, out of range or not built: ignored.
    for (int index : {1, 0, -1, 15, 99}) {
        // Valid indexes run from 0 to 14, so 15 is the first one past the end; 1 and 0 exist but
        // this role cannot view them.
        shell->selectModule(index);
        EXPECT_EQ(shell->currentModule(), 11) << index;
    }
    // The refusals are silent: no message is shown to the user either.
    EXPECT_TRUE(snackText().isEmpty());
}

TEST_F(Shell, SelectModuleFromAModuleScreen) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    MainShell* shell = openAs(admin);
    ASSERT_NE(shell, nullptr);
    shell->selectModule(5);  // allowed, but not built
    EXPECT_EQ(shell->currentModule(), 0);
    // The fake dashboard switches to module 11 from inside its own click.
    QTest::mouseClick(static_cast<QPushButton*>(moduleScreen(0)), Qt::LeftButton);
    EXPECT_EQ(shell->currentModule(), 11);
    EXPECT_TRUE(menu()->isGroupExpanded("Configuración"));
    // The clicked button is itself the screen being replaced, so it has to outlive its own click
    // handler. The selection is therefore checked at once and the exchange of screens is awaited.
    EXPECT_TRUE(QTest::qWaitFor([&] { return moduleScreen(0) == nullptr && moduleScreen(11) != nullptr; }));
}

TEST_F(Shell, LosingTheCurrentModulesPermissionMovesToTheLowestAllowed) {
    addRole("MIXTO", {"pos.view", "settings.view"});
    const data::User user = addUser("Lu", "lu@kiosco.com", "clave", "2222", "MIXTO");
    MainShell* shell = openAs(user);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->currentModule(), 1);
    // The shell opened on 1, so it is moved to 11 first; otherwise losing that permission would
    // leave the current module untouched.
    shell->selectModule(11);
    EXPECT_EQ(shell->currentModule(), 11);

    auto role = scope->get<app::PermissionProviders>().repository().findRoleByCode("MIXTO");
    ASSERT_TRUE(role);
    // Replaces the whole list, which leaves module 1 as the only one allowed. The role has to be
    // stored before the reload below, or the reload would find the old permissions.
    role->permissions = {"pos.view"};
    db().write([&] { data::roles(db()).put(*role); });
    app::reloadCurrentUser(scope->get<app::Session>());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->currentModule() == 1 && shell->view() == View::modules; }));
    EXPECT_EQ(menu()->entry(11), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return moduleScreen(1) != nullptr && moduleScreen(11) == nullptr; }));
}

TEST_F(Shell, NoViewPermissionShowsTheLockAndLogsOutWithoutAsking) {
    addRole("NADA", {"pos.refund"});
    const data::User user = addUser("Lu", "lu@kiosco.com", "clave", "2222", "NADA");
    MainShell* shell = openAs(user);
    ASSERT_NE(shell, nullptr);
    ASSERT_EQ(shell->view(), View::noPermission);
    // The role exists and holds a permission, but none that opens a module, so the shell shows
    // this text in place of a menu and a screen.
    EXPECT_EQ(find<QLabel>("bkNoPermissionText")->text(),
              "Tu usuario no tiene permisos para acceder a ningún módulo.\nContactá al administrador.");
    click("bkNoPermissionLogout");
    ASSERT_TRUE(waitPage(Page::form));
    // Unlike the menu's log out, this button leads straight to the form with no confirmation
    // dialog.
    EXPECT_EQ(find<QDialog>("bkLogoutDialog"), nullptr);
    EXPECT_FALSE(currentUser());
}

TEST_F(Shell, PermissionResolutionFailureShowsOnlyTheError) {
    addRole("CAJA", {"pos.view"});
    const data::User user = addUser("Lu", "lu@kiosco.com", "clave", "2222", "CAJA");
    openApp();
    ASSERT_TRUE(waitPage(Page::form));
    // The user is stored while the database is still there. It is then detached and the session
    // user set directly, without the form, so that resolving the permissions is the step that
    // fails.
    detachDatabase();
    scope->get<app::Session>().setSessionUser(user);
    ASSERT_TRUE(waitPage(Page::shell));
    MainShell* shell = login->shell();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->view() == View::error; }));
    EXPECT_EQ(find<QLabel>("bkShellError")->text(),
              "No se pudieron resolver los permisos: La base de datos no está inicializada.");
    EXPECT_FALSE(menu()->isVisible());

    attachDatabase();
    // Asks for the permissions to be resolved again. It has to follow the reattachment, since a
    // new attempt without a database would fail the same way.
    scope->get<app::PermissionProviders>().permissionSet.invalidate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->view() == View::modules; }));
    EXPECT_EQ(shell->currentModule(), 1);
}

TEST_F(Shell, WideAndNarrowLayoutsSwitchAt950By550) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    MainShell* shell = openAs(admin);
    ASSERT_NE(shell, nullptr);
    struct Case {
        QSize window;
        bool wide;
    };
    // Both limits are inclusive and both must be met: 950 by 550 is wide, 949 fails by width alone
    // and 549 by height alone, even at a width of 1600.
    for (const Case& c : {Case{{1280, 800}, true}, Case{{949, 800}, false}, Case{{950, 550}, true},
                          Case{{950, 549}, false}, Case{{1600, 549}, false}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.window.width()).arg(c.window.height()).toStdString());
        // Checks the rule by itself first and then the shell after a real resize, so a failure
        // tells a wrong limit from a layout that did not follow it.
        EXPECT_EQ(app::ui::isWideLayout(c.window), c.wide);
        root->resize(c.window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->isWide() == c.wide; }));
        EXPECT_EQ(find<QWidget>("bkShellTitleBar")->isVisible(), !c.wide);
        EXPECT_EQ(find<QWidget>("bkMenuPanel")->isVisible(), c.wide);
        EXPECT_EQ(menu()->isVisible(), c.wide);  // in the closed drawer when narrow
        if (c.wide) {
            EXPECT_EQ(menu()->width(), app::ui::kModuleMenuWidth);
        }
        // Changing the layout must keep the current module's screen alive and on view.
        EXPECT_TRUE(moduleScreen(shell->currentModule())->isVisible());
    }

    // Narrow: choosing an entry closes the drawer, then switches.
    click("bkDrawerButton");
    // The last size of the loop, 1600 by 549, left the shell narrow, so the menu can be reached
    // only through the drawer here.
    ASSERT_TRUE(shell->isDrawerOpen());
    ASSERT_TRUE(menu()->isVisible());
    // The current module is still 0, so the group of entry 11 is closed and has to be opened
    // first.
    QTest::mouseClick(menu()->group("Configuración"), Qt::LeftButton);
    QTest::mouseClick(menu()->entry(11), Qt::LeftButton);
    EXPECT_FALSE(shell->isDrawerOpen());
    EXPECT_EQ(shell->currentModule(), 11);

    root->resize(1280, 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->isWide(); }));
    EXPECT_TRUE(menu()->isVisible());
    // The choice made in the drawer must survive the menu's return to the side panel.
    EXPECT_EQ(menu()->selectedIndex(), 11);
}

TEST_F(Shell, MenuHeaderShowsTheBusinessOrItsInitial) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    const QString logo = file("logo.png");
    // The logo has to be a real image on disk, because the header loads it from the path stored in
    // the profile.
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(logo));

    struct Case {
        const char* label;
        QString name;
        std::optional<QString> logo;
        QString shownName;
        QString letter;  // empty: the image is shown
    };
    // The initial comes from the name shown, not the one stored: an empty name shows the default
    // and gives M. It is upper-cased for the box only, so a name starting with a small letter
    // keeps it in the text. A path whose file is missing falls back to the letter, here K.
    const Case cases[] = {
        {"empty name", "", std::nullopt, "Mi Negocio", "M"},
        {"lower-case name", "almacén Don Pepe", std::nullopt, "almacén Don Pepe", "A"},
        {"a logo file", "Kiosco", logo, "Kiosco", ""},
        {"a deleted logo file", "Kiosco", file("gone.png"), "Kiosco", "K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        setProfile(c.name, c.logo);
        MainShell* shell = openAs(admin);
        ASSERT_NE(shell, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu()->businessName() == c.shownName; }));
        QLabel* box = menu()->logoBox();
        EXPECT_EQ(box->text(), c.letter);
        // Letter and image exclude each other: an empty expected letter demands a pixmap, and a
        // letter demands that there is none.
        EXPECT_EQ(box->pixmap().isNull(), !c.letter.isEmpty());
        // The window goes before the scope it works with. The next case opens the app afresh on
        // the same database, so the user added above can sign in again.
        root.reset();
        scope.reset();
    }
}

// A business or user name with markup (from the cloud copy) shows as typed in
// the menu and the shell.
TEST_F(Shell, NamesWithMarkupShowAsTyped) {
    HostileText hostile;
    const data::User admin = addUser(hostile.name("Ana"), "ana@kiosco.com", "clave", "1234");
    setProfile(hostile.name("Kiosco"));
    MainShell* shell = openAs(admin);
    ASSERT_NE(shell, nullptr);
    // The profile may reach the menu after the shell opens, so the name is awaited; checking
    // earlier could pass without the marked-up name being on screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu()->businessName() == hostile.name("Kiosco"); }));
    everyShownAsPlainText(hostile);
}

TEST_F(Shell, LogOutAsksFirstAndOnlyConfirmationLogsOut) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    MainShell* shell = openAs(admin);
    ASSERT_NE(shell, nullptr);

    // Clicks the menu's log out and returns the dialog once it is visible, or null if it does not
    // appear in time. The search is repeated on each poll because the dialog may not exist yet
    // right after the click.
    auto openDialog = [&]() -> QDialog* {
        click("bkMenuLogout");
        QDialog* dialog = nullptr;
        const bool shown =
            QTest::qWaitFor([&] { return (dialog = find<QDialog>("bkLogoutDialog")) && dialog->isVisible(); });
        return shown ? dialog : nullptr;
    };
    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("bkLogoutText")->text(),
              "Se cerrará la sesión actual y volverá la pantalla de acceso. Otro operador podrá ingresar con su PIN.");
    QTest::mouseClick(dialog->findChild<QPushButton*>("bkLogoutCancel"), Qt::LeftButton);
    // Waits until the dialog is gone from the tree, not merely hidden, so the next openDialog
    // cannot find this one by name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QDialog>("bkLogoutDialog") == nullptr; }));
    EXPECT_TRUE(currentUser());

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();  // dismissed (Escape or closed)
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QDialog>("bkLogoutDialog") == nullptr; }));
    EXPECT_TRUE(currentUser());
    EXPECT_EQ(login->page(), Page::shell);

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>("bkLogoutConfirm"), Qt::LeftButton);
    ASSERT_TRUE(waitPage(Page::form));
    EXPECT_FALSE(currentUser());
    // Confirming also removes the session entry kept in the preferences, not just the user in
    // memory.
    EXPECT_FALSE(prefs().contains(sessionKey()));
}

// ------------------------------------------------------------------ periodic jobs

// A job whose runs stay open until released.
struct GatedJob : QObject {
    Q_OBJECT
public:
    int started = 0;
    // Raised before the throw below, so it counts failed runs too and started minus finished is
    // the number of runs still open.
    int finished = 0;
    // Read after the run resumes, so setting it while a run is suspended decides how that same run
    // ends.
    bool fail = false;

    // Counts the start before suspending, so a test sees it as soon as the clock has ticked. The
    // job must outlive its open runs, since they use its counters on resuming.
    QCoro::Task<void> run() {
        ++started;
        co_await qCoro(this, &GatedJob::released);
        ++finished;
        if (fail) throw AppError("sin conexión");
    }
signals:
    // Ends the runs waiting at that moment. A release with no run waiting is lost, and a later run
    // waits for the next one.
    void released();
};

TEST(PeriodicJobRunner, SkipsATickWhileThePreviousRunIsGoing) {
    state::FakeScheduler clock;
    GatedJob job;
    std::vector<QString> calls;
    // A job has a name, a period in milliseconds and a function to run; a service has a name, a
    // start and a stop. The service records its calls so that their order can be checked.
    app::PeriodicJobRunner runner({{"site sync", 30000, [&] { return job.run(); }}},
                                  {{"sync", [&] { calls.push_back("start"); }, [&] { calls.push_back("stop"); }}},
                                  clock);
    runner.start();
    // Services start at once with the runner, while jobs wait for their first period.
    EXPECT_EQ(calls, std::vector<QString>{"start"});
    clock.advance(29999);
    EXPECT_EQ(job.started, 0);  // the first run comes one period after the start
    clock.advance(1);
    EXPECT_EQ(job.started, 1);
    EXPECT_TRUE(runner.isRunning("site sync"));

    // These ticks fall at 60000 and 90000 on the fake clock. They are dropped, not queued, so the
    // next run begins at 120000, after the release, and not as soon as the first one ends.
    clock.advance(30000);
    clock.advance(30000);
    EXPECT_EQ(job.started, 1);  // still going: both ticks skipped

    emit job.released();  // the awaiting run resumes from the event loop
    EXPECT_TRUE(QTest::qWaitFor([&] { return !runner.isRunning("site sync"); }));
    clock.advance(30000);
    EXPECT_EQ(job.started, 2);

    // A failing run is swallowed and the timer keeps going.
    job.fail = true;
    emit job.released();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !runner.isRunning("site sync"); }));
    // The failing run did get to its end, and isRunning was cleared although it threw.
    EXPECT_EQ(job.finished, 2);
    job.fail = false;
    clock.advance(30000);
    EXPECT_EQ(job.started, 3);

    runner.stop();
    EXPECT_EQ(calls, (std::vector<QString>{"start", "stop"}));
    emit job.released();  // the run in flight ends on its own
    // Stopping does not cancel an open run. Waiting for it also keeps the job alive until its last
    // run is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return job.finished == 3; }));
    // Ten more periods pass without a new start, so the timer is really off.
    clock.advance(300000);
    EXPECT_EQ(job.started, 3);
}

TEST_F(Shell, JobsRunWhileTheShellIsOpenAndStopAtLogOut) {
    int runs = 0;
    int servicesRunning = 0;
    // The period is 20 ms because this test waits in real time.
    app::PeriodicJobs::instance().add({"background sync", 20, [&]() -> QCoro::Task<void> {
                                           ++runs;
                                           co_return;
                                       }});
    // Counts up and down, so starting the service twice or missing its stop would show as a value
    // other than 1 or 0.
    app::PeriodicJobs::instance().addService({"sync", [&] { ++servicesRunning; }, [&] { --servicesRunning; }});
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    openApp();
    ASSERT_TRUE(waitPage(Page::form));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(servicesRunning, 0);

    ASSERT_NE(loginAs(admin), nullptr);
    EXPECT_EQ(servicesRunning, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs >= 2; }));

    // Switching user reaches the form without a confirmation, and the services must already be
    // stopped by then.
    click("bkMenuSwitchUser");
    ASSERT_TRUE(waitPage(Page::form));
    EXPECT_EQ(servicesRunning, 0);
    const int atLogout = runs;
    // More than seven periods of 20 ms, enough for a timer left running to show.
    QTest::qWait(150);
    EXPECT_EQ(runs, atLogout);
}

}  // namespace

#include "shell_test.moc"
