/*
 * Decides what a user may do by resolving a fixed catalogue of codes, the stored roles and the
 * user's own extras and denies into one set. The permissionSet provider caches that set for
 * hasPermission(), while currentUserPermissionsNow() reads user and role from the database again
 * for checks that end in requirePermission(). Both go through resolvePermissions(), which brings
 * the stored built-in roles up to date before it looks a role up. A change to the catalogue or the
 * default codes therefore reaches stored roles without a separate step.
 */
#include "app/permissions.h"

#include "platform/core/errors.h"

#include <algorithm>
#include <mutex>

#include "app/session.h"
#include "data/database_service.h"
#include "data/finance_repository.h"

namespace bk::app {

using store::QueryCondition;

namespace {

const QString kAdminCode = QStringLiteral("ADMIN");

// One catalogue run (or role save) at a time in this process, so a run that
// overlaps another finds the roles the first one stored instead of clashing
// on the unique role code.
std::mutex& roleWriteMutex() {
    // Not recursive: roleCatalog() and storeRolePermissions() both lock it, so neither may be
    // called while it is held.
    static std::mutex m;
    return m;
}

// The same codes as allPermissionKeys(), hashed for lookup. Both iterators come from one static
// list, so they belong together.
const QSet<QString>& knownKeys() {
    static const QSet<QString> keys(allPermissionKeys().begin(), allPermissionKeys().end());
    return keys;
}

// QSet has no fixed order; sorting makes equal sets produce equal stored lists.
QStringList sortedList(const QSet<QString>& codes) {
    QStringList out(codes.begin(), codes.end());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// The source of every known code. Taking a key out makes roleCatalog() strip it from stored system
// roles that are not grants-all, and makes resolvePermissions() ignore it in a user's extras. A
// new key reaches such a role by itself only if it is also listed in that role's defaults. The
// labels appear in the denial texts.
const std::vector<PermissionModule>& permissionCatalog() {
    static const std::vector<PermissionModule> catalog = {
        {"dashboard", "Panel Principal", {{"dashboard.view", "Ver el Dashboard"}}},
        {"pos",
         "Punto de Venta",
         {{"pos.view", "Abrir el Punto de Venta"},
          {"pos.sale", "Registrar ventas y cobrar"},
          {"pos.discount", "Aplicar descuentos manuales"},
          {"pos.void", "Anular o eliminar ventas"},
          {"pos.refund", "Emitir devoluciones"}}},
        {"cash",
         "Caja Diaria",
         {{"cash.view", "Ver la Caja Diaria"}, {"cash.manage", "Abrir, cerrar y retirar fondos"}}},
        {"billing",
         "Facturación",
         {{"billing.blank", "Emitir Comprobante en Blanco (X)"},
          {"billing.arca", "Facturar electrónicamente en ARCA"},
          {"billing.creditNote", "Emitir Notas de Crédito fiscales"}}},
        {"clients",
         "Clientes",
         {{"clients.view", "Ver fichas de clientes"},
          {"clients.manage", "Crear y editar clientes"},
          {"clients.credit", "Operar Cuenta Corriente y saldos"}}},
        {"inventory",
         "Catálogo e Inventario",
         {{"inventory.view", "Ver productos y stock"},
          {"inventory.manage", "Crear, editar y eliminar productos"},
          {"inventory.cost", "Ver costos y márgenes"}}},
        {"promotions",
         "Promociones",
         {{"promotions.view", "Ver promociones"}, {"promotions.manage", "Crear y editar promociones"}}},
        {"suppliers",
         "Proveedores y Compras",
         {{"suppliers.view", "Ver proveedores y compras"},
          {"suppliers.manage", "Crear y editar compras"}}},
        {"shipping",
         "Envíos",
         {{"shipping.view", "Ver repartos y despachos"},
          {"shipping.manage", "Gestionar envíos y carriers"}}},
        {"logistics",
         "Choferes y Logística",
         {{"logistics.view", "Ver choferes y transporte"},
          {"logistics.manage", "Gestionar choferes y pagos"},
          {"logistics.driver", "Usar la vista del Chofer"}}},
        {"tracking",
         "Seguimientos Financieros",
         {{"tracking.view", "Ver cuentas, cheques y gastos"},
          {"tracking.manage", "Registrar movimientos"}}},
        {"reports",
         "Estadísticas e Informes",
         {{"reports.view", "Ver estadísticas"}, {"reports.fiscal", "Ver control impositivo / IVA"}}},
        {"webstore",
         "De Zavuvi",
         {{"webstore.view", "Ver De Zavuvi (sitio web)"},
          {"webstore.manage", "Gestionar sitio, catálogo y pedidos web"}}},
        {"marketplace",
         "Mercado Libre",
         {{"marketplace.view", "Ver consultas y publicaciones de ML"},
          {"marketplace.manage", "Vincular cuentas y gestionar ML"}}},
        {"settings",
         "Configuración y Seguridad",
         {{"settings.view", "Abrir Ajustes"},
          {"settings.manage", "Modificar la configuración"},
          {"users.manage", "Administrar usuarios y roles"},
          {"backup.manage", "Crear y restaurar respaldos"}}},
        {"helpdesk", "Mesa de Ayuda", {{"helpdesk.view", "Usar la Mesa de Ayuda"}}},
    };
    return catalog;
}

const QStringList& allPermissionKeys() {
    static const QStringList keys = [] {
        QStringList out;
        for (const auto& module : permissionCatalog())
            for (const auto& item : module.items) out << item.key;
        return out;
    }();
    return keys;
}

bool isKnownPermission(const QString& code) {
    return knownKeys().contains(code);
}

// ADMIN lists no default codes because its grants-all flag stands for the whole catalogue.
const std::vector<BuiltInRole>& builtInRoles() {
    static const std::vector<BuiltInRole> roles = {
        {"ADMIN", "Administrador", "Acceso total a todos los módulos y configuración.", true, {}},
        {"VENDEDOR",
         "Vendedor",
         "Catálogo y Punto de Venta. Factura en ARCA y en blanco.",
         false,
         {"dashboard.view", "pos.view", "pos.sale", "pos.discount", "pos.refund", "pos.void", "cash.view",
          "billing.blank", "billing.arca", "clients.view", "clients.manage", "inventory.view",
          "promotions.view", "shipping.view", "helpdesk.view"}},
        {"CAJERO",
         "Cajero",
         "Solo ventas y caja, con devoluciones. Sin edición de catálogo.",
         false,
         {"dashboard.view", "pos.view", "pos.sale", "pos.refund", "pos.void", "cash.view", "billing.blank",
          "billing.arca", "clients.view", "inventory.view", "helpdesk.view"}},
        {"CHOFER",
         "Chofer",
         "Acceso a Envíos y a la vista de reparto del chofer.",
         false,
         {"dashboard.view", "shipping.view", "logistics.view", "logistics.driver", "clients.view",
          "helpdesk.view"}},
        {"CONTADOR",
         "Contador",
         "Informes fiscales y facturación electrónica ARCA.",
         false,
         {"dashboard.view", "reports.view", "reports.fiscal", "tracking.view", "tracking.manage",
          "billing.arca", "billing.creditNote", "clients.view", "suppliers.view", "helpdesk.view"}},
        {"DEPOSITO",
         "Depósito",
         "Gestión de inventario, compras y proveedores.",
         false,
         {"dashboard.view", "inventory.view", "inventory.manage", "inventory.cost", "suppliers.view",
          "suppliers.manage", "helpdesk.view"}},
    };
    return roles;
}

// ------------------------------------------------------------------ roles

RoleRepository::RoleRepository(store::Database& db) : db_(db) {}

void RoleRepository::roleCatalog() {
    std::lock_guard lock(roleWriteMutex());
    auto roles = data::roles(db_);

    QHash<QString, data::Role> stored;
    for (auto& role : roles.query().findAll()) stored.insert(role.code, std::move(role));

    std::vector<data::Role> toWrite;
    for (const BuiltInRole& row : builtInRoles()) {
        auto it = stored.find(row.code);
        if (it == stored.end()) {
            data::Role role;
            role.code = row.code;
            role.name = row.name;
            role.description = row.description;
            role.grantsAll = row.grantsAll;
            role.isActive = true;
            role.isSystem = true;
            role.permissions = row.defaultKeys;
            // Recording the defaults as already offered lets the next run recognise one that is
            // missing as removed by hand.
            role.seedSynced = row.defaultKeys;
            toWrite.push_back(std::move(role));
            continue;
        }
        data::Role& role = *it;
        // A role that shares a built-in code but is not marked as a system role is left alone. So
        // is a grants-all role, whose stored list resolvePermissions() does not consult.
        if (!role.isSystem || role.grantsAll) continue;

        QSet<QString> current(role.permissions.begin(), role.permissions.end());
        const QSet<QString> storedSeed(role.seedSynced.begin(), role.seedSynced.end());
        // Offered at the last sync but no longer held, so someone took it away.
        const QSet<QString> removedByHand = storedSeed - current;
        const QSet<QString> defaults(row.defaultKeys.begin(), row.defaultKeys.end());
        bool changed = false;

        // Defaults not offered before are granted once.
        for (const QString& key : row.defaultKeys) {
            if (!isKnownPermission(key)) continue;
            if (!current.contains(key) && !removedByHand.contains(key)) {
                current.insert(key);
                changed = true;
            }
        }
        // Codes that left the catalogue.
        for (auto c = current.begin(); c != current.end();) {
            // Erasing invalidates the iterator, so the loop advances either with the one erase()
            // returns or by itself.
            if (isKnownPermission(*c)) {
                ++c;
            } else {
                c = current.erase(c);
                changed = true;
            }
        }
        // Defaults that were withdrawn go, even when an administrator kept them.
        for (const QString& code : role.seedSynced)
            if (!defaults.contains(code) && current.remove(code)) changed = true;

        QStringList newSeed;
        for (const QString& key : row.defaultKeys)
            if (isKnownPermission(key)) newSeed << key;

        // The seed is saved even when the held codes stay the same. Suppose a code granted by hand
        // becomes a default: without the new seed, removing it later would not count as a removal,
        // and the next run would grant it again. Comparing as sets keeps a mere reordering of the
        // defaults from causing a write.
        if (changed || storedSeed != QSet<QString>(newSeed.begin(), newSeed.end())) {
            role.permissions = sortedList(current);
            role.seedSynced = newSeed;
            toWrite.push_back(role);
        }
    }

    if (!toWrite.empty()) db_.write([&] { roles.putAll(toWrite); });
}

std::vector<data::Role> RoleRepository::listRoles() {
    roleCatalog();
    return data::roles(db_).query().findAll();
}

std::optional<data::Role> RoleRepository::findRoleByCode(const QString& code) {
    return data::roles(db_)
        .query()
        .filter(QueryCondition::equalTo(QStringLiteral("code"), code, true))
        .findFirst();
}

// Changes the caller's role as well as the stored one. It leaves seedSynced alone, which is how
// the next roleCatalog() run tells that a default was removed here.
void RoleRepository::storeRolePermissions(data::Role& role) {
    if (role.grantsAll) role.permissions = sortedList(knownKeys());
    role.permissions.removeIf([](const QString& code) { return !isKnownPermission(code); });
    std::lock_guard lock(roleWriteMutex());
    db_.write([&] { data::roles(db_).put(role); });
}

QSet<QString> resolvePermissions(RoleRepository& roles, const data::User& user) {
    if (!user.isActive) return {};
    // Tested before any role is read, so an active ADMIN user keeps every code even if the role's
    // record is missing or inactive. Extras and denies do not apply here or to a grants-all role.
    if (user.role == kAdminCode) return knownKeys();
    // Ensures that a built-in role exists before the lookup. This can write to the database.
    roles.roleCatalog();
    const auto role = roles.findRoleByCode(user.role);
    if (!role || !role->isActive) return {};
    if (role->grantsAll) return knownKeys();

    QSet<QString> codes(role->permissions.begin(), role->permissions.end());
    if (user.permissionExtras)
        for (const QString& code : *user.permissionExtras)
            if (isKnownPermission(code)) codes.insert(code);
    // Denies come last, so they win over both the role and the extras. A role with pos.view and
    // pos.sale, extras pos.void and pos.refund, and denies pos.sale and pos.void gives pos.view
    // and pos.refund.
    if (user.permissionDenies)
        for (const QString& code : *user.permissionDenies) codes.remove(code);
    return codes;
}

// ------------------------------------------------------------------ providers

PermissionProviders::PermissionProviders(state::AppScope& scope)
    : permissionSet([this]() -> QCoro::Task<QSet<QString>> {
          // session_ is declared after this provider and so initialised later; the function
          // reaches it through `this` and must not run before then.
          const std::optional<data::User> user = session_.currentUser.value();
          if (!user) co_return QSet<QString>{};
          co_return resolvePermissions(repository(), *user);
      }),
      roles([this]() -> QCoro::Task<std::vector<data::Role>> { co_return repository().listRoles(); }),
      rolesByCode([this] {
          QHash<QString, data::Role> byCode;
          const auto& list = roles.value();
          if (list.hasData())
              for (const auto& role : *list.data) byCode.insert(role.code, role);
          return byCode;
      }),
      session_(scope.get<Session>()) {
    // The records layer's services check the acting user's codes through this.
    scope.get<data::ServicePermissions>().demand = [&scope](const QString& code) {
        // Resolves from the database at each demand instead of using permissionSet, which may
        // still be loading. The callback holds a reference to the scope, so it must not be called
        // after the scope is gone.
        requirePermission(currentUserPermissionsNow(scope), code);
    };
    // The link is to the current user, not to `roles`: editing a role's codes does not recompute
    // this set through it.
    permissionSet.watch(&session_.currentUser);
    rolesByCode.watch(&roles);
}

RoleRepository& PermissionProviders::repository() {
    // Created on first use, so constructing the providers does not ask for the database.
    if (!repository_) repository_ = std::make_unique<RoleRepository>(data::database());
    return *repository_;
}

bool hasPermission(state::AppScope& scope, const QString& code) {
    // Reads the cached set; currentUserPermissionsNow() is the variant that goes to the database.
    const auto& set = scope.get<PermissionProviders>().permissionSet.value();
    return set.hasData() && set.data->contains(code);
}

PermissionTest currentUserPermissions(state::AppScope& scope) {
    // Each call of the test repeats the whole resolution, so a test that is kept follows later
    // changes. The scope must outlive it.
    return [&scope](const QString& code) { return currentUserPermissionsNow(scope)(code); };
}

PermissionTest currentUserPermissionsNow(state::AppScope& scope) {
    QSet<QString> held;
    try {
        if (const std::optional<data::User> current = scope.get<Session>().currentUser.value()) {
            store::Database& db = data::database();
            // The session supplies just the id. Role, extras, denies and active flag come from the
            // stored record, so a change made there counts without a new log-in.
            const std::optional<data::User> stored = data::users(db).get(current->id);
            if (stored && stored->isActive) {
                RoleRepository roles(db);
                held = resolvePermissions(roles, *stored);
            }
        }
    } catch (const std::exception&) {
        // A failed read denies everything instead of passing the error on.
        held.clear();
    }
    // The set is captured by value, so the test touches neither the scope nor the database.
    return [held](const QString& code) { return held.contains(code); };
}

void reloadCurrentUser(Session& session) {
    const std::optional<data::User> current = session.currentUser.value();
    if (!current) return;
    // An exception from this read reaches the caller before the session has been changed.
    auto fresh = data::users(data::database()).get(current->id);
    if (!fresh || !fresh->isActive) {
        session.logout();
        return;
    }
    session.currentUser.set(std::move(*fresh));
}

std::optional<QString> permissionDeniedText(const QString& code) {
    // These three codes are in the catalogue too, so they must be tested before the loop or they
    // would get the general text. A code such as pos.refund falls through and has its label,
    // "Emitir devoluciones", put into the sentence.
    if (code == QLatin1String("pos.void")) return kVoidDeniedText;
    if (code == QLatin1String("pos.discount")) return kDiscountDeniedText;
    if (code == QLatin1String("billing.arca")) return kArcaDeniedText;
    for (const auto& module : permissionCatalog())
        for (const auto& item : module.items)
            if (item.key == code)
                return QStringLiteral("Tu usuario no tiene el permiso \"%1\".\n\n"
                                      "Solicitale a un administrador que te lo asigne.")
                    .arg(item.label);
    return std::nullopt;
}

void requirePermission(const PermissionTest& allowed, const QString& code) {
    // An empty test is checked first because calling it would raise std::bad_function_call instead
    // of the AppError. For an unknown code the error carries the notice's title as its text.
    if (allowed && allowed(code)) return;
    throw AppError(permissionDeniedText(code).value_or(kPermissionRequiredTitle));
}

}  // namespace bk::app
