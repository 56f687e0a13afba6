#include "app/database_guard.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <vector>

#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"

namespace bk::app {

namespace {

QString absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

}  // namespace

QString databaseLockPath(const QString& databaseFile) { return absolute(databaseFile) + QStringLiteral(".lock"); }

DatabaseLock::DatabaseLock() = default;
DatabaseLock::~DatabaseLock() = default;

DatabaseLock& DatabaseLock::instance() {
    static DatabaseLock lock;
    return lock;
}

DatabaseLock::Outcome DatabaseLock::acquire(const QString& databaseFile) {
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
    return lock->error() == QLockFile::LockFailedError ? Outcome::heldElsewhere : Outcome::failed;
}

bool DatabaseLock::holds(const QString& databaseFile) const {
    if (!lock_ || !lock_->isLocked() || databaseFile_ != absolute(databaseFile)) return false;
    // The file itself decides: it may have been removed and taken by another copy.
    qint64 pid = 0;
    QString host, application;
    if (!lock_->getLockInfo(&pid, &host, &application)) return false;
    return pid == QCoreApplication::applicationPid() && host == QSysInfo::machineHostName();
}

void DatabaseLock::release() {
    if (lock_ && !holds(databaseFile_)) {
        // Unlocking (also by its destructor) removes the file, which now is
        // another program's lock: this one is kept, never destroyed.
        static auto* abandoned = new std::vector<QLockFile*>;
        abandoned->push_back(lock_.release());
    }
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
    if (!hold.stopAndWait) co_return false;
    auto stopping = hold.stopAndWait();
    const bool wasStarted = co_await stopping;
    co_return wasStarted;
}

void resumeSyncEngine(bool wasStarted) {
    SyncEngineHold& hold = SyncEngineHold::instance();
    if (wasStarted && hold.start) hold.start();
}

void forgetSyncCursor(prefs::Preferences& preferences) {
    preferences.remove(QString::fromLatin1(prefs::keys::syncLastServerTimestamp));
    preferences.remove(QString::fromLatin1(kSyncPullProgressKey));
    preferences.sync();
    if (SyncEngineHold::instance().forgetPulled) SyncEngineHold::instance().forgetPulled();
}

}  // namespace bk::app
