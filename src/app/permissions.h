#pragma once

// Permission codes ("pos.refund"), the built-in roles, and the current
// user's effective permission set.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/user.h"
#include "platform/state/providers.h"

namespace bk::app {

class Session;

struct PermissionItem {
    QString key;
    QString label;
};

struct PermissionModule {
    QString id;  // groups the rows in the editors; never compared with a code
    QString title;
    std::vector<PermissionItem> items;
};

// The 16 modules, in the order the editors show them.
const std::vector<PermissionModule>& permissionCatalog();
// The 39 known codes, in catalogue order.
const QStringList& allPermissionKeys();
bool isKnownPermission(const QString& code);

struct BuiltInRole {
    QString code;
    QString name;
    QString description;
    bool grantsAll = false;
    QStringList defaultKeys;
};

// ADMIN, VENDEDOR, CAJERO, CHOFER, CONTADOR, DEPOSITO.
const std::vector<BuiltInRole>& builtInRoles();

class RoleRepository {
public:
    explicit RoleRepository(store::Database& db);

    // Stores the built-in roles that are missing and brings the stored
    // system roles up to the current default codes, keeping what an
    // administrator removed. Writes nothing when all is up to date. Runs are
    // serialised, so an overlapping run finds the roles already stored.
    void roleCatalog();
    // roleCatalog, then every role in id order.
    std::vector<data::Role> listRoles();
    // Exact code, letter case included.
    std::optional<data::Role> findRoleByCode(const QString& code);
    // Drops unknown codes (a grants-all role gets every code) and stores the role.
    void storeRolePermissions(data::Role& role);

private:
    store::Database& db_;
};

// The effective codes of a user: none when inactive, every code for "ADMIN"
// or a grants-all role, otherwise the role's codes plus the user's known
// extras minus the user's denies. An unknown or inactive role gives none.
QSet<QString> resolvePermissions(RoleRepository& roles, const data::User& user);

// roleRepositoryProvider, permissionSetProvider, rolesProvider and
// rolesByCodeProvider.
class PermissionProviders {
public:
    explicit PermissionProviders(state::AppScope& scope);
    RoleRepository& repository();

    // The current user's codes; recomputed when the current user changes.
    state::FutureProvider<QSet<QString>> permissionSet;
    state::FutureProvider<std::vector<data::Role>> roles;
    // From the current value of `roles`; empty while it loads.
    state::StateProvider<QHash<QString, data::Role>> rolesByCode;

private:
    Session& session_;
    std::unique_ptr<RoleRepository> repository_;
};

// Whether the current user holds the code. False while the set is being
// computed or failed to resolve.
bool hasPermission(state::AppScope& scope, const QString& code);

// Reads the current user again: logs out a user that is gone or inactive,
// otherwise sets the fresh record so every watcher recomputes.
void reloadCurrentUser(Session& session);

// Bodies of the "Permiso requerido" notice.
inline const QString kPermissionRequiredTitle = QStringLiteral("Permiso requerido");
inline const QString kRefundDeniedText = QStringLiteral(
    "Tu usuario no tiene el permiso \"Emitir devoluciones\".\n\n"
    "Solicitale a un administrador que te lo asigne.");
inline const QString kVoidDeniedText = QStringLiteral(
    "Tu usuario no tiene el permiso \"Anular o eliminar ventas\".\n\n"
    "Solicitale a un administrador que te lo asigne para poder anular ventas.");
inline const QString kDiscountDeniedText = QStringLiteral(
    "Tu usuario no tiene el permiso \"Aplicar descuentos manuales\".\n\n"
    "Solicitale a un administrador que te lo asigne para vender por debajo del precio de lista.");
inline const QString kArcaDeniedText = QStringLiteral(
    "Tu usuario no tiene el permiso \"Facturación en ARCA\".\n\n"
    "Solicitale a un administrador que te lo asigne para poder emitir facturas fiscales.");
inline const QString kCashManageDeniedText = QStringLiteral(
    "Tu usuario no tiene el permiso \"Abrir, cerrar y retirar fondos\".\n\n"
    "Solicitale a un administrador que te lo asigne.");

inline const QString kSettingsManageDeniedText = QStringLiteral(
    "Tu usuario no tiene el permiso \"Modificar la configuración\".\n\n"
    "Solicitale a un administrador que te lo asigne.");
inline const QString kBackupManageDeniedText = QStringLiteral(
    "Tu usuario no tiene el permiso \"Crear y restaurar respaldos\".\n\n"
    "Solicitale a un administrador que te lo asigne.");

// A service's own permission check: whether the acting user holds a code.
using PermissionTest = std::function<bool(const QString& code)>;

// The test of the current user, resolved from the stored user and roles at
// each call (never from a value that may still be loading): no user, an
// inactive one or a missing code answer false.
PermissionTest currentUserPermissions(state::AppScope& scope);

// The current user's codes resolved once, now, on the calling thread: a test
// a worker may call while the session changes on the UI thread.
PermissionTest currentUserPermissionsNow(state::AppScope& scope);

// The "Permiso requerido" body for a code: made from its label, with the
// longer texts of "billing.arca", "pos.void" and "pos.discount"; none for
// unknown codes.
std::optional<QString> permissionDeniedText(const QString& code);

// A service's own guard: raises AppError with the code's notice body unless
// the test grants the code (no test grants nothing).
void requirePermission(const PermissionTest& allowed, const QString& code);

}  // namespace bk::app
