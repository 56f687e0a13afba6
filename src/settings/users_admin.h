#pragma once

// Writes of the users and roles administration, checked against the acting
// user and not only hidden on screen: only an administrator may change roles
// and per-user permissions, give a role with full access, or touch an
// administrator's account (so nobody else can set an administrator's
// password, PIN or e-mail and take the account over). The acting user is read
// again from the store on every call.
//
// Every refusal and validation failure raises AppError with the text to show.

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/user.h"

namespace bk::app {
class RoleRepository;
class UserRepository;
}  // namespace bk::app

namespace bk::settings {

inline const QString kNewUserRequiredText = QStringLiteral("Nombre, email y contraseña son obligatorios.");
inline const QString kChooseRoleText = QStringLiteral("Seleccioná un rol.");
inline const QString kPinTooShortText = QStringLiteral("El PIN debe tener al menos 4 dígitos.");
inline const QString kNameEmailEmptyText = QStringLiteral("Nombre y email no pueden estar vacíos.");
inline const QString kDefinePinText = QStringLiteral("Definí un PIN de caja.");
inline const QString kDeleteSelfText = QStringLiteral("No podés eliminar tu propia cuenta.");
inline const QString kDeleteLastAdminText = QStringLiteral(
    "No es posible eliminar al único Administrador activo. Crea o asigna otro Administrador primero.");
inline const QString kEmailTakenText = QStringLiteral("Ya existe otro usuario con ese email.");
inline const QString kNoUsersManageText = QStringLiteral("Tu usuario no tiene permiso para administrar usuarios.");
inline const QString kOnlyAdminRolesText = QStringLiteral("Solo un administrador puede cambiar roles y permisos.");
inline const QString kOnlyAdminFullAccessText =
    QStringLiteral("Solo un administrador puede crear usuarios con acceso total.");
inline const QString kOnlyAdminEditAdminText =
    QStringLiteral("Solo un administrador puede modificar la cuenta de un administrador.");
inline const QString kOnlyAdminDeleteAdminText =
    QStringLiteral("Solo un administrador puede eliminar la cuenta de un administrador.");
inline const QString kUserGoneText = QStringLiteral("El usuario ya no existe.");

// The clash of a typed PIN with another active user's; it names no PIN.
QString pinInUseText();

struct NewUserRequest {
    QString name;
    QString email;
    QString password;  // as typed
    QString pin;
    QString roleCode;  // empty: none chosen
};

struct UserChanges {
    QString name;
    QString email;
    QString newPassword;  // empty: unchanged
    QString pin;          // empty: unchanged
    QString roleCode;     // ignored for the acting user's own account
    QSet<QString> extras;
    QSet<QString> denies;
};

class UsersAdmin {
public:
    UsersAdmin(store::Database& db, app::UserRepository& users, app::RoleRepository& roles);

    // The message when another active user (not `skipUserId`) has this PIN,
    // hashed or plain; none otherwise. The checks run on worker threads.
    QCoro::Task<std::optional<QString>> checkPinUnique(QString pin, std::optional<int64_t> skipUserId);

    QCoro::Task<data::User> createUser(int64_t actorId, NewUserRequest request);
    QCoro::Task<data::User> saveUser(int64_t actorId, int64_t userId, UserChanges changes);
    void deleteUser(int64_t actorId, int64_t userId);
    // Stores the codes sorted ascending (grants-all roles keep every code).
    void saveRolePermissions(int64_t actorId, data::Role& role, const QSet<QString>& codes);

    // An account with the role "ADMIN" or a role that grants everything.
    bool isAdministratorAccount(const data::User& user);

private:
    data::User actor(int64_t actorId, bool needsAdmin, const QString& refusal);
    void store(data::User& user);

    store::Database& db_;
    app::UserRepository& users_;
    app::RoleRepository& roles_;
};

}  // namespace bk::settings
