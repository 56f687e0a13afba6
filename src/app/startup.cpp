/*
 * Prepares the process for a run: filters messages, opens the log, sets the Spanish locale and
 * translations, and claims and opens the database. openDatabaseForThisRun resolves the folder once
 * and hands it to the lock, the cleanup and the open, in that order. The folder check reports
 * trouble by raising AppError, the lock by returning a text, and both end up as a StartRefusal.
 * The message handler is shared by the whole process, so previousHandler is kept at file level.
 */
#include "app/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtGlobal>

#include "app/argentine_wording.h"
#include "app/database_guard.h"
#include "data/database_service.h"
#include "platform/core/errors.h"
#include "platform/core/private_files.h"
#include "platform/store/database.h"
#include "platform/system/log_file.h"
#include "platform/system/paths.h"

namespace bk::app {

namespace {
QtMessageHandler previousHandler = nullptr;

// The log file takes warnings and the program's own info lines; the console
// only warnings. Debug lines go nowhere.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Passed on whatever its type; the early return below limits the console alone.
    system::writeToLogFile(type, context, message);
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (previousHandler) previousHandler(type, context, message);
}
}  // namespace

void silenceDebugOutput() {
    QtMessageHandler old = qInstallMessageHandler(quietHandler);
    // On a second call Qt gives back quietHandler itself. Storing it would make the handler call
    // itself without end on the next warning.
    if (old != quietHandler) previousHandler = old;
}

bool startLogFile() { return system::openLogFile(system::logFolder()); }

bool useArgentineSpanish() {
    // Set before the application check, so dates follow this locale even when the function returns
    // false.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Argentina));
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    // The application is the parent and frees the translator at exit; installTranslator does not
    // take ownership. A translator that failed to load is deleted at once instead.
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

QString databaseFolder(const QString& directory) {
    const QString dir = directory.isEmpty() ? system::documentsFolder() : directory;
    if (dir.isEmpty())
        throw AppError(QStringLiteral("No se encontró la carpeta Documentos de tu usuario, donde Brenca Korvat guarda "
                                      "sus datos. Iniciá sesión con un usuario que tenga carpeta personal y volvé a "
                                      "abrir el programa."));
    // Also runs for a folder that was passed in, so each caller gets a folder that exists or an
    // AppError.
    if (!makePrivateFolder(dir))
        throw AppError(QStringLiteral("No se pudo crear la carpeta ") + QDir::toNativeSeparators(QDir::cleanPath(dir)) +
                       QStringLiteral(", donde Brenca Korvat guarda sus datos. Revisá que tu usuario pueda escribir "
                                      "ahí (o creá esa carpeta) y volvé a abrir el programa."));
    return dir;
}

// Not a pure name lookup: databaseFolder may create the folder on the way, and its AppError passes
// through.
QString defaultDatabaseFile(const QString& directory) {
    return QDir(databaseFolder(directory)).filePath(QStringLiteral("default") + store::Database::fileExtension());
}

std::optional<QString> lockDatabaseForThisRun(const QString& directory) {
    const QString file = defaultDatabaseFile(directory);
    switch (DatabaseLock::instance().acquire(file)) {
        case DatabaseLock::Outcome::taken: return std::nullopt;
        case DatabaseLock::Outcome::heldElsewhere: return kAlreadyOpenText;
        case DatabaseLock::Outcome::failed: break;
    }
    // Reached by the failed outcome alone. It names the folder, not the file, because the folder's
    // write permission is what the user is asked to check.
    return kLockFailedText + QDir::toNativeSeparators(QFileInfo(file).absolutePath()) +
           QStringLiteral(". Revisá que tu usuario pueda escribir en esa carpeta y volvé a abrir el programa.");
}

std::optional<StartRefusal> openDatabaseForThisRun(const QString& directory) {
    try {
        const QString folder = databaseFolder(directory);
        // alreadyOpen is found by comparing texts, so lockDatabaseForThisRun must return
        // kAlreadyOpenText unchanged. Leaving here also keeps the cleanup below away from a
        // database another copy holds.
        if (std::optional<QString> refusal = lockDatabaseForThisRun(folder))
            return StartRefusal{*refusal, *refusal == kAlreadyOpenText};
        // A restore cut short (the power, the process killed) left its copy:
        // never the store, and as large as it.
        removeLeftoverRestoreCopies(defaultDatabaseFile(folder));
        data::DatabaseService::instance().openDatabase(folder);
    } catch (const std::exception& e) {
        // alreadyOpen keeps its default of false, so the caller shows this as an error.
        return StartRefusal{errorText(e)};
    }
    return std::nullopt;
}

void migrateGuidePreferences(prefs::Preferences& prefs) {
    using namespace prefs::keys;
    if (prefs.getBool(guideMigratedV1, false)) return;
    if (prefs.getBool(hasSeenOnboarding, false))
        prefs.setBool(QString::fromLatin1(guideSeenPrefix) + "dashboard", true);
    if (prefs.getBool(hasSeenPosOnboarding, false))
        prefs.setBool(QString::fromLatin1(guideSeenPrefix) + "pos", true);
    // Written last: a run cut short before this line repeats the migration, which only sets the
    // same keys to true again.
    prefs.setBool(guideMigratedV1, true);
}

}  // namespace bk::app
