#pragma once

// Factory reset: after the acting user's password is checked, one write
// transaction empties every collection. With no user left the start gate
// shows the first-run wizard, which creates the administrator and the
// business again, as the reset from the log-in screen does.

#include <QString>
#include <qcoro/qcorotask.h>

namespace bk::store {
class Database;
}

namespace bk::settings {

inline const QString kResetWrongPasswordText = QStringLiteral("Contraseña incorrecta. No se realizó ningún cambio.");
inline const QString kResetNeedsAdminText =
    QStringLiteral("Solo un administrador activo puede restablecer de fábrica. No se realizó ningún cambio.");

// The user with `currentUserId` must be stored, active and an administrator
// (kResetNeedsAdminText otherwise), and `typedPassword` must match their
// stored password (kResetWrongPasswordText; a user without one never
// passes); then every record is erased as app::eraseAllRecords does (only
// while this copy holds the database's lock, the sync engine stopped for it
// and its cursor forgotten); gives true. A store failure leaves the records
// as they were. (A task with a value: QCoro 0.8 loses the error of a void task.)
QCoro::Task<bool> factoryReset(store::Database& db, int64_t currentUserId, QString typedPassword);

}  // namespace bk::settings
