#include "app/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtGlobal>

#include "app/argentine_wording.h"
#include "app/database_guard.h"
#include "platform/store/database.h"
#include "platform/system/log_file.h"
#include "platform/system/paths.h"

namespace bk::app {

namespace {
QtMessageHandler previousHandler = nullptr;

// The log file takes warnings and the program's own info lines; the console
// only warnings. Debug lines go nowhere.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    system::writeToLogFile(type, context, message);
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (previousHandler) previousHandler(type, context, message);
}
}  // namespace

void silenceDebugOutput() {
    QtMessageHandler old = qInstallMessageHandler(quietHandler);
    if (old != quietHandler) previousHandler = old;
}

bool startLogFile() { return system::openLogFile(system::logFolder()); }

bool useArgentineSpanish() {
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Argentina));
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    auto* translator = new ArgentineWording(app);
    // qtbase_es covers the dialogs, buttons and calendars of the widgets.
    if (!translator->load(QLocale(QLocale::Spanish, QLocale::Argentina), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

QString defaultDatabaseFile(const QString& directory) {
    const QString dir = directory.isEmpty() ? system::documentsFolder() : directory;
    if (dir.isEmpty()) return {};
    return QDir(dir).filePath(QStringLiteral("default") + store::Database::fileExtension());
}

std::optional<QString> lockDatabaseForThisRun(const QString& directory) {
    const QString file = defaultDatabaseFile(directory);
    // No folder: the open says so.
    if (file.isEmpty()) return std::nullopt;
    switch (DatabaseLock::instance().acquire(file)) {
        case DatabaseLock::Outcome::taken: return std::nullopt;
        case DatabaseLock::Outcome::heldElsewhere: return kAlreadyOpenText;
        case DatabaseLock::Outcome::failed: break;
    }
    return kLockFailedText + QDir::toNativeSeparators(databaseLockPath(file));
}

void migrateGuidePreferences(prefs::Preferences& prefs) {
    using namespace prefs::keys;
    if (prefs.getBool(guideMigratedV1, false)) return;
    if (prefs.getBool(hasSeenOnboarding, false))
        prefs.setBool(QString::fromLatin1(guideSeenPrefix) + "dashboard", true);
    if (prefs.getBool(hasSeenPosOnboarding, false))
        prefs.setBool(QString::fromLatin1(guideSeenPrefix) + "pos", true);
    prefs.setBool(guideMigratedV1, true);
}

}  // namespace bk::app
