/*
 * Drives the program from start-up to its modules by working the real widgets. A test first adds
 * users, roles and preferences, then calls openApp, which builds the scope, the window and the
 * log-in screen in that order; from there it clicks, types and waits for a page or a message. The
 * registries, folder overrides and database service are shared by the whole process, so the
 * registries are emptied both before and after each test.
 */
#pragma once

// The whole application window over a real store in a temporary folder:
// the root window with the log-in screen as its home, fake module screens in
// the module registry, preferences and secrets in the same folder.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/credentials.h"
#include "app/periodic_jobs.h"
#include "app/session.h"
#include "app/ui/login_screen.h"
#include "app/ui/main_shell.h"
#include "app/ui/registries.h"
#include "app/ui/root_app.h"
#include "app/ui/setup_wizard.h"
#include "app/ui/snack_bar.h"
#include "app/user_repository.h"
#include "data/database_service.h"
#include "data/records.h"
#include "data/user.h"
#include "platform/prefs/preferences.h"
#include "platform/system/paths.h"
#include "support/store_test.h"
#include "support/snacks.h"

namespace bk::test {

using app::ui::LoginScreen;
using app::ui::MainShell;

class GateFixture : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        system::overrideConfigFolder(dir());
        system::overrideDocumentsFolder(dir());
        app::ui::ModuleRegistry::instance().clear();
        app::PeriodicJobs::instance().clear();
        // Modules 0 (it switches to 11), 1 and 11 exist; the others are not built.
        addFakeModule(0, QStringLiteral("dashboard"), QStringLiteral("Dashboard"), QStringLiteral("dashboard"));
        addFakeModule(1, QStringLiteral("pos"), QStringLiteral("Punto de Venta"), QStringLiteral("point_of_sale"));
        addFakeModule(11, QStringLiteral("settings"), QStringLiteral("Ajustes"), QStringLiteral("settings"));
    }

    void TearDown() override {
        // The window goes before the scope it was built on. The event loop then runs briefly so
        // that postponed deletions finish before the registries are cleared and the store is
        // closed.
        root.reset();
        scope.reset();
        QTest::qWait(1);  // deferred deletions
        app::ui::ModuleRegistry::instance().clear();
        app::PeriodicJobs::instance().clear();
        StoreTest::TearDown();
    }

    // Opens the same folder again, so users added before detachDatabase are still there.
    void attachDatabase() { data::DatabaseService::instance().setForTesting(data::openDatabase(dir())); }
    void detachDatabase() { data::DatabaseService::instance().setForTesting(nullptr); }

    static void addFakeModule(int index, const QString& key, const QString& title, const QString& icon) {
        app::ui::ModuleEntry entry;
        entry.index = index;
        entry.key = key;
        entry.title = title;
        entry.iconName = icon;
        // Uses the program's own permission for that position, so roles open fake modules as they
        // would the real ones. The index must exist in that list.
        entry.viewPermission = app::ui::modulePermissionKeys().at(index);
        // Copies the index, because the screen is created later, when this function has already
        // returned.
        entry.create = [index](state::AppScope&, QWidget* parent) -> QWidget* {
            auto* screen = new QPushButton(QStringLiteral("Módulo %1").arg(index), parent);
            screen->setObjectName(QStringLiteral("fakeModule_%1").arg(index));
            if (index == 0)
                QObject::connect(screen, &QPushButton::clicked, screen,
                                 [screen] { app::ui::selectModule(screen, 11); });
            return screen;
        };
        app::ui::ModuleRegistry::instance().add(std::move(entry));
    }

    // Writes straight to the store and not through the repository, so it cleans the e-mail and
    // hashes both secrets itself. The returned user carries its new id.
    data::User addUser(const QString& name, const QString& email, const QString& password, const QString& pin,
                       const QString& role = QStringLiteral("ADMIN"), bool active = true) {
        data::User u;
        u.name = name;
        u.email = app::normalizedEmail(email);
        u.password = app::hashPassword(password);
        u.pinCode = app::hashPassword(pin);
        u.role = role;
        u.companyId = QStringLiteral("VERAVER_I");
        u.isActive = active;
        db().write([&] { data::users(db()).put(u); });
        return u;
    }

    void addRole(const QString& code, const QStringList& permissions) {
        data::Role r;
        r.code = code;
        r.name = code;
        r.isSystem = false;
        r.permissions = permissions;
        db().write([&] { data::roles(db()).put(r); });
    }

    // To open the program again in one test, reset root and then scope first: assigning the new
    // scope destroys the old one, which an open window still uses.
    void openApp(QSize size = QSize(1280, 800)) {
        scope = std::make_unique<state::AppScope>();
        root = std::make_unique<app::ui::RootApp>(*scope);
        login = new LoginScreen(*scope);
        root->setHome(login);
        root->resize(size);
        root->show();
        // A failure here only leaves openApp; a test that must stop as well wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    }

    bool waitPage(LoginScreen::Page page) {
        return QTest::qWaitFor([&] { return login->page() == page; }, 10000);
    }

    // Logs `user` in the way the form does and waits for the modules.
    MainShell* loginAs(const data::User& user) {
        scope->get<app::Session>().setSessionUser(user);
        if (!waitPage(LoginScreen::Page::shell)) return nullptr;
        MainShell* shell = login->shell();
        // The shell page appears before its modules are ready, so there are two waits of up to 10
        // seconds each; null means that one of them ran out.
        if (!QTest::qWaitFor([&] { return shell->view() != MainShell::View::loading; }, 10000)) return nullptr;
        return shell;
    }

    std::optional<data::User> currentUser() { return scope->get<app::Session>().currentUser.value(); }

    QString snackText() {
        return test::lastSnack();
    }

    bool waitSnack(const QString& text) {
        return QTest::qWaitFor([&] { return snackText() == text; }, 10000);
    }

    // Clears the visible bar and also the record that snackText reads. Otherwise waitSnack would
    // succeed at once on the same text left by an earlier attempt.
    void clearSnack() {
        if (QWidget* bar = app::ui::currentSnackBar(root.get())) delete bar;
        test::forgetSnacks();
    }

    template <class T>
    T* find(const QString& name) {
        return root->findChild<T*>(name);
    }

    // The asserts leave only this function, so a missing or hidden button marks the test as failed
    // but the caller carries on.
    void click(const QString& name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isVisible()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static QString sessionKey() { return QString::fromLatin1(prefs::keys::sessionUserId); }
    static QString requireKey() { return QString::fromLatin1(prefs::keys::requireLoginOnStart); }
    static prefs::Preferences& prefs() { return prefs::Preferences::instance(); }

    std::unique_ptr<state::AppScope> scope;
    std::unique_ptr<app::ui::RootApp> root;
    // Set anew by each openApp and meant for use only while that window exists.
    LoginScreen* login = nullptr;
};

}  // namespace bk::test
