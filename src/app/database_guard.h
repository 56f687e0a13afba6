#pragma once

// One program per database, and what goes with replacing or erasing it.
//
// A lock file beside the database file is held for the whole run; a second
// copy started on the same database finds it and stops. A lock left by a
// copy that died is taken over. A restore or a factory reset runs only while
// this copy still holds the lock, with the sync engine stopped and its cycle
// finished, and it forgets the sync cursor and any kept pull progress: they
// describe the data being replaced, and kept, they would make the next pull
// skip what changed in the shop before the restore.

#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QLockFile;

namespace bk::prefs {
class Preferences;
}

namespace bk::app {

inline const QString kAlreadyOpenText = QStringLiteral("Brenca Korvat ya está abierto en esta computadora.");
inline const QString kLockNotHeldText =
    QStringLiteral("Esta copia de Brenca Korvat no tiene la base de datos a su cargo: cerrala y volvé a abrir el "
                   "programa.");
inline const QString kLockFailedText = QStringLiteral("No se pudo reservar la base de datos para este programa en la carpeta ");

// The kept pull sequence of the sync engine (the cursor itself is
// prefs::keys::syncLastServerTimestamp).
inline constexpr const char* kSyncPullProgressKey = "sync_pull_progress";

// The lock file of a database file: beside it, with ".lock" added.
QString databaseLockPath(const QString& databaseFile);

class DatabaseLock {
public:
    enum class Outcome { taken, heldElsewhere, failed };

    DatabaseLock();
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    // The lock of this program's run.
    static DatabaseLock& instance();

    // Takes the lock of `databaseFile` for as long as this object lives (or
    // until release). A lock whose process is gone is taken over; one held
    // by a live process, here or on another computer, never is.
    Outcome acquire(const QString& databaseFile);
    // Whether this process holds the lock of `databaseFile`, as the lock
    // file on disk says now.
    bool holds(const QString& databaseFile) const;
    void release();

private:
    std::unique_ptr<QLockFile> lock_;
    QString databaseFile_;
};

// Raises AppError (kLockNotHeldText) unless this copy holds the lock of
// the database file.
void requireDatabaseLock(const QString& databaseFile);

// The sync engine as the replacers of the database see it; the sync module
// fills it in when it installs its engine.
struct SyncEngineHold {
    static SyncEngineHold& instance();
    // Stops the engine and completes once no cycle runs; gives whether it
    // was started.
    std::function<QCoro::Task<bool>()> stopAndWait;
    std::function<void()> start;
    // Drops the pull progress it holds in memory and in its preferences.
    std::function<void()> forgetPulled;
};

// Stops the sync engine and waits for its running cycle; gives whether it
// was started (false without an engine).
QCoro::Task<bool> stopSyncEngine();
// Starts it again when `wasStarted`.
void resumeSyncEngine(bool wasStarted);

// The copy a restore checks beside the database before it takes the
// database's place: "<name>.restore-<8 hexadecimal digits><extension>", a
// new name each time.
QString newRestoreCopyPath(const QString& databaseFile);
// A copy this run prepared and still holds (its restore waits for the
// user's word): the removal below leaves it alone until it is released.
void holdRestoreCopy(const QString& copy);
void releaseRestoreCopy(const QString& copy);
// Removes what restores cut short left beside `databaseFile` (their copies
// and the logs beside them), except the copies this run holds: a start
// removes them before the database opens, and so does each new restore.
// One that cannot be removed is logged and left for the next. Gives how
// many files went.
int removeLeftoverRestoreCopies(const QString& databaseFile);

// Removes the sync cursor and the kept pull progress, so that the next
// cycle pulls from the start. Raises when the preferences cannot be written.
void forgetSyncCursor(prefs::Preferences& preferences);

}  // namespace bk::app
