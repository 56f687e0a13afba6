#pragma once

// Backup and restore of the database file. A backup is a consistent copy of
// the open database; a restore checks the chosen file before anything is
// replaced, then puts a copy of it in the place of the database file and
// ends the process, so that the next start opens the restored data.

#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

#include "app/permissions.h"
#include "platform/core/errors.h"

namespace bk::settings {

// Said before a restore: what was done on this computer after the backup and
// does not travel by sync is gone; a terminal synced with the cloud gets back
// what it pushed, not what never left it.
inline const QString kRestoreSyncNote = QStringLiteral(
    "Lo que se cargó en esta computadora después de la fecha del respaldo no vuelve: compras, pagos a proveedores, "
    "cupones de tarjeta, cheques y gastos. Si esta terminal sincroniza con la nube, las ventas, el stock y las "
    "cuentas corrientes sincronizadas después del respaldo vuelven solos con la próxima sincronización; lo que nunca "
    "llegó a sincronizarse se pierde.");

// "backup_brenca_" + milliseconds since the epoch + the database extension.
QString proposedBackupName(qint64 msSinceEpoch);

// The open database's file.
QString databaseFilePath();

// Writes the copy on a worker thread; the database stays open and in use.
// Needs "backup.manage" (raises AppError with the notice text otherwise).
QCoro::Task<void> backupDatabase(QString path, app::PermissionTest allowed);

// Collections a restorable file must hold.
QStringList expectedCollections();

// A restore that failed before the database was touched: the running
// database is as it was.
class RestoreRefused : public AppError {
public:
    using AppError::AppError;
};

// Checks the chosen file (ours, intact, with every collection, openable by
// this version) through a copy beside the database file, on a worker thread.
// A file holding anything this program does not create (a trigger, a view,
// an unknown table) is refused. Needs "backup.manage".
// Gives the path of the checked copy; raises RestoreRefused otherwise.
QCoro::Task<QString> prepareRestore(QString chosenFile, app::PermissionTest allowed);

// Removes a checked copy that will not be used.
void discardPreparedRestore(const QString& preparedCopy);

// Closes the database, puts the checked copy in place of its file in one
// rename and removes `session_user_id`. Runs only while this copy holds the
// database's lock, and only once the sync engine is stopped and its cycle
// over (app::stopSyncEngine); it forgets the sync cursor first, so that the
// restored data is brought level with the shop by a pull from the start. A failure before the close raises
// RestoreRefused (the database stays open); a failure after it raises
// AppError, and the old file is still whole: the caller reports it and ends
// the process. Needs "backup.manage" (a refusal is a RestoreRefused).
void replaceDatabaseFile(const QString& preparedCopy, const app::PermissionTest& allowed);

// Ends the process right after a restore (exit code 0). Tests put their own
// step in place, to reopen the database instead.
void endProcessAfterRestore();
void setEndProcessAfterRestore(std::function<void()> step);

}  // namespace bk::settings
