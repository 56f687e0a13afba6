/*
 * Ties a database file to one running process through a lock file, and supports replacing its
 * contents. What replaces the data can demand the lock with requireDatabaseLock, pause the sync
 * engine, and hand the answer of stopSyncEngine to resumeSyncEngine afterwards. Restore copies get
 * names that the cleanup recognises, and a mutex-guarded set of held paths spares those still in
 * use. forgetSyncCursor clears the sync position both in the preferences and in the engine.
 */
#include "app/database_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "platform/store/database.h"
#include "platform/system/log_categories.h"

namespace bk::app {

namespace {

// Locks and held copies are compared as path text, so both sides must pass through the same form.
// Symbolic links are not resolved: two routes to one file count as different.
QString absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

// The restore copies this run holds; a check runs on a worker thread.
struct HeldCopies {
    QMutex mutex;
    QSet<QString> paths;
};
HeldCopies& heldCopies() {
    static HeldCopies held;
    return held;
}

}  // namespace

QString databaseLockPath(const QString& databaseFile) { return absolute(databaseFile) + QStringLiteral(".lock"); }

// Defined here because the header only declares QLockFile, and unique_ptr needs the complete type
// to destroy it.
DatabaseLock::DatabaseLock() = default;
DatabaseLock::~DatabaseLock() = default;

DatabaseLock& DatabaseLock::instance() {
    static DatabaseLock lock;
    return lock;
}

DatabaseLock::Outcome DatabaseLock::acquire(const QString& databaseFile) {
    // Whatever was held goes first, so after a failed acquire this object holds no lock at all,
    // not even the earlier one.
    release();
    auto lock = std::make_unique<QLockFile>(databaseLockPath(databaseFile));
    // Never stale by age: the program holds it for days. Only a lock whose
    // process is gone is taken over.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        lock_ = std::move(lock);
        databaseFile_ = absolute(databaseFile);
        return Outcome::taken;
    }
    // LockFailedError means that another holder has the file. Other errors, such as a folder
    // without write permission, give failed.
    return lock->error() == QLockFile::LockFailedError ? Outcome::heldElsewhere : Outcome::failed;
}

bool DatabaseLock::holds(const QString& databaseFile) const {
    if (!lock_ || !lock_->isLocked() || databaseFile_ != absolute(databaseFile)) return false;
    // The file itself decides: it may have been removed and taken by another copy.
    qint64 pid = 0;
    QString host, application;
    if (!lock_->getLockInfo(&pid, &host, &application)) return false;
    // Process numbers repeat between computers, so a number matches only together with this
    // machine's name.
    return pid == QCoreApplication::applicationPid() && host == QSysInfo::machineHostName();
}

void DatabaseLock::release() {
    if (lock_ && !holds(databaseFile_)) {
        // Unlocking (also by its destructor) removes the file, which now is
        // another program's lock: this one is kept, never destroyed.
        static auto* abandoned = new std::vector<QLockFile*>;
        abandoned->push_back(lock_.release());
    }
    // lock_ is still set only if the file on disk is this process's own. The path is cleared last
    // because holds() above needs it.
    if (lock_) lock_->unlock();
    lock_.reset();
    databaseFile_.clear();
}

void requireDatabaseLock(const QString& databaseFile) {
    if (!DatabaseLock::instance().holds(databaseFile)) throw AppError(kLockNotHeldText);
}

SyncEngineHold& SyncEngineHold::instance() {
    static SyncEngineHold hold;
    return hold;
}

QCoro::Task<bool> stopSyncEngine() {
    SyncEngineHold& hold = SyncEngineHold::instance();
    // Without an installed engine the answer is false, so the matching resumeSyncEngine starts
    // nothing.
    if (!hold.stopAndWait) co_return false;
    auto stopping = hold.stopAndWait();
    const bool wasStarted = co_await stopping;
    co_return wasStarted;
}

void resumeSyncEngine(bool wasStarted) {
    SyncEngineHold& hold = SyncEngineHold::instance();
    if (wasStarted && hold.start) hold.start();
}

QString newRestoreCopyPath(const QString& databaseFile) {
    const QFileInfo live(databaseFile);
    // This name must keep matching the pattern in removeLeftoverRestoreCopies; otherwise copies
    // left by an interrupted restore would stay on disk.
    return live.absoluteDir().filePath(live.completeBaseName() + QStringLiteral(".restore-") + newId().left(8) +
                                       store::Database::fileExtension());
}

void holdRestoreCopy(const QString& copy) {
    HeldCopies& held = heldCopies();
    QMutexLocker lock(&held.mutex);
    held.paths.insert(absolute(copy));
}

void releaseRestoreCopy(const QString& copy) {
    HeldCopies& held = heldCopies();
    QMutexLocker lock(&held.mutex);
    held.paths.remove(absolute(copy));
}

int removeLeftoverRestoreCopies(const QString& databaseFile) {
    const QFileInfo live(databaseFile);
    const QDir folder = live.absoluteDir();
    // The folder listing's wildcard is loose, so this pattern decides what may be deleted: exactly
    // eight lowercase hexadecimal digits, the extension and an optional log suffix. Escaping keeps
    // dots or brackets in the database's name literal.
    const QRegularExpression copyName(QStringLiteral("^") +
                                      QRegularExpression::escape(live.completeBaseName() + QStringLiteral(".restore-")) +
                                      QStringLiteral("[0-9a-f]{8}") +
                                      QRegularExpression::escape(store::Database::fileExtension()) +
                                      QStringLiteral("(-journal|-wal|-shm)?$"));
    HeldCopies& held = heldCopies();
    // Held for the whole sweep, so no copy can be registered between the check of the set and the
    // removal.
    QMutexLocker lock(&held.mutex);
    int removed = 0;
    for (const QString& name :
         folder.entryList({live.completeBaseName() + QStringLiteral(".restore-*")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = copyName.match(name);
        if (!m.hasMatch()) continue;
        // Group 1 is the log suffix. For a name ending in "-wal" its length is 4, and cutting that
        // off gives the path of the copy itself, as the set stores it. Without a suffix the length
        // is 0 and the path stays whole.
        const QString path = folder.filePath(name);
        // A held copy keeps its logs too.
        if (held.paths.contains(path.left(path.size() - m.capturedLength(1)))) continue;
        if (QFile::remove(path)) ++removed;
        else qCWarning(lcApp).noquote() << "a restore's leftover copy could not be removed:" << path;
    }
    return removed;
}

void forgetSyncCursor(prefs::Preferences& preferences) {
    preferences.remove(QString::fromLatin1(prefs::keys::syncLastServerTimestamp));
    preferences.remove(QString::fromLatin1(kSyncPullProgressKey));
    // The removals are written out before the engine is told to drop its own progress, and that
    // last step is skipped when no engine is installed.
    preferences.sync();
    if (SyncEngineHold::instance().forgetPulled) SyncEngineHold::instance().forgetPulled();
}

}  // namespace bk::app
