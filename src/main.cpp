#include <QApplication>
#include <QMessageBox>
#include <QThreadPool>
#include <memory>
#include <optional>

#include "app/credentials.h"
#include "app/module_list.h"
#include "app/startup.h"
#include "app/ui/login_screen.h"
#include "app/ui/root_app.h"
#include "app/ui/startup_error.h"
#include "data/database_service.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/state/providers.h"
#include "platform/system/log_categories.h"
#include "sync/terminal.h"
#include "sync/ui/terminal_notice.h"

int main(int argc, char* argv[]) {
    bk::app::silenceDebugOutput();
    QApplication app(argc, argv);
    // Work still running on the pool at exit (a preview being drawn) ends
    // before the application takes its fonts and screens away.
    struct PoolDrainedFirst {
        ~PoolDrainedFirst() { QThreadPool::globalInstance()->waitForDone(); }
    } poolDrainedFirst;
    QApplication::setApplicationName(QStringLiteral("Brenca Korvat"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brenca Korvat"));
    bk::app::useArgentineSpanish();
    bk::app::startLogFile();

    // One program per database, in a folder a new account may not have yet.
    // Without its database the program cannot do anything: say why and stop.
    if (const std::optional<bk::app::StartRefusal> refusal = bk::app::openDatabaseForThisRun()) {
        if (refusal->alreadyOpen) {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Brenca Korvat"), refusal->text, QMessageBox::Ok);
            box.setObjectName(QStringLiteral("alreadyOpen"));
            box.setTextFormat(Qt::PlainText);
            box.exec();
        } else {
            std::unique_ptr<QMessageBox> box(bk::app::ui::startupErrorBox(refusal->text));
            box->exec();
        }
        return 1;
    }
    // Which terminal this is, before anything names it: from the preferences,
    // or from the database when they were lost or cannot be written.
    // A database another computer used is that computer's terminal only when told so.
    const std::optional<QString> terminalNotice =
        bk::sync::settleThisTerminal(bk::data::database(), bk::sync::ui::askReplacesAtStart);
    // The guides' flags are moved again at the next start if this write fails.
    try {
        bk::app::migrateGuidePreferences(bk::prefs::Preferences::instance());
    } catch (const std::exception& e) {
        qCWarning(bk::lcApp).noquote() << "guide preferences not migrated:" << bk::errorText(e);
    }

    // Plain-text passwords and PINs from before hashing must not stay in the
    // file (nor in its backups) until their users log in again. A failure
    // here leaves them to be rewritten on their next use.
    try {
        bk::app::hashLegacySecrets(bk::data::database());
    } catch (const std::exception& e) {
        qCWarning(bk::lcApp).noquote() << "legacy secrets not hashed:" << bk::errorText(e);
    }

    // Each module puts its services in place and its screens into the shell's
    // menu, lowest module first: the table the modules' CMake calls declare.
    bk::state::AppScope scope;
    bk::app::installModules(bk::app::programModules(), scope);
    bk::app::ui::RootApp window(scope);
    // The log-in screen is the start gate and stays the home for the whole run.
    window.setHome(new bk::app::ui::LoginScreen(scope));
    bk::app::ui::showOnScreen(&window);
    if (terminalNotice) bk::sync::ui::showTerminalNotice(&window, *terminalNotice);
    bk::sync::ui::showLaterTerminalNoticeOver(&window, terminalNotice.has_value());
    return app.exec();
}
