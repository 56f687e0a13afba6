/*
 * Creates, edits and deletes user accounts and replaces the permission codes of a role. These
 * operations take the acting user's id and pass through actor(), which reads that user from the
 * database and checks the right to manage users before anything is written. Creating and saving
 * are coroutines: the input and permission checks come first, then the PIN comparison and the
 * hashing on worker threads, then the write. Other writes can land during those waits, so saveUser
 * reads the row again inside its write and applies just the fields that were changed.
 */
#include "settings/users_admin.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <qcoro/qcorofuture.h>

#include "app/credentials.h"
#include "app/permissions.h"
#include "app/user_repository.h"
#include "data/query_steps.h"
#include "platform/state/worker.h"

namespace bk::settings {

using store::QueryCondition;

namespace {

const QString kUsersManage = QStringLiteral("users.manage");

// An empty set becomes an absent list, not an empty one. The sort matters because a QSet has no
// fixed order, so equal sets would otherwise give differently ordered lists.
std::optional<QStringList> sortedOrNone(const QSet<QString>& codes) {
    if (codes.isEmpty()) return std::nullopt;
    QStringList list(codes.begin(), codes.end());
    std::sort(list.begin(), list.end());
    return list;
}

// Reads absent and empty lists alike as an empty set, so comparing permissions as sets ignores
// both that difference and the order of the codes.
QSet<QString> setOf(const std::optional<QStringList>& list) {
    if (!list) return {};
    return QSet<QString>(list->begin(), list->end());
}

}  // namespace

QString pinInUseText(const QString& pin) {
    return QStringLiteral("El PIN ") + pin + QStringLiteral(" ya está en uso por otro usuario activo.");
}

UsersAdmin::UsersAdmin(store::Database& db, app::UserRepository& users, app::RoleRepository& roles)
    : db_(db), users_(users), roles_(roles) {}

bool UsersAdmin::isAdministratorAccount(const data::User& user) {
    if (app::isAdministrator(user)) return true;
    const auto role = roles_.findRoleByCode(user.role);
    return role && role->grantsAll;
}

// A missing user, an inactive one and one without the permission get the same refusal text. The
// `refusal` argument is used only when `needsAdmin` is set, which is why callers passing false
// hand over an empty string.
data::User UsersAdmin::actor(int64_t actorId, bool needsAdmin, const QString& refusal) {
    const auto user = data::users(db_).get(actorId);
    if (!user || !user->isActive || !app::resolvePermissions(roles_, *user).contains(kUsersManage))
        throw AppError(kNoUsersManageText);
    if (needsAdmin && !app::isAdministrator(*user)) throw AppError(refusal);
    return *user;
}

void UsersAdmin::store(data::User& user) {
    try {
        users_.putUser(user);
    } catch (const store::DatabaseError& e) {
        // The clash is recognised by the column name inside the error text; other database errors
        // go on unchanged.
        if (QString::fromUtf8(e.what()).contains(QStringLiteral("User.email"))) throw AppError(kEmailTakenText);
        throw;
    }
}

QCoro::Task<std::optional<QString>> UsersAdmin::checkPinUnique(QString pin, std::optional<int64_t> skipUserId) {
    pin = pin.trimmed();
    const std::vector<data::User> active =
        data::users(db_).query().filter(QueryCondition::equalTo(QStringLiteral("isActive"), true)).findAll();
    // All checks are started before the first is awaited, so they can overlap instead of running
    // one after another.
    std::vector<QFuture<bool>> checks;
    for (const auto& user : active) {
        if (skipUserId && user.id == *skipUserId) continue;
        // The lambda holds its own copies of the PIN and the stored value, since it runs on
        // another thread.
        auto verify = [pin, stored = user.pinCode] { return app::verifyPassword(pin, stored); };
        checks.push_back(QtConcurrent::run(std::move(verify)));
    }
    int matches = 0;
    for (auto& check : checks) {
        const bool match = co_await check;
        if (match) ++matches;
    }
    if (matches > 0) co_return pinInUseText(pin);
    co_return std::nullopt;
}

QCoro::Task<data::User> UsersAdmin::createUser(int64_t actorId, NewUserRequest request) {
    const QString name = request.name.trimmed();
    const QString email = request.email.trimmed();
    if (name.isEmpty() || email.isEmpty() || request.password.isEmpty()) throw AppError(kNewUserRequiredText);
    if (request.roleCode.isEmpty()) throw AppError(kChooseRoleText);
    const QString pin = request.pin.trimmed();
    // The length is taken after trimming, so " 123 " counts as 3 characters and is refused.
    if (pin.size() < 4) throw AppError(kPinTooShortText);

    const data::User acting = actor(actorId, false, {});
    const auto role = roles_.findRoleByCode(request.roleCode);
    // The code "ADMIN" counts as full access even when the repository finds no role for it; other
    // codes count through the role's grantsAll flag.
    const bool fullAccess = request.roleCode == QLatin1String("ADMIN") || (role && role->grantsAll);
    if (fullAccess && !app::isAdministrator(acting)) throw AppError(kOnlyAdminFullAccessText);
    if (request.password.size() < app::kMinPasswordLength) throw AppError(app::kPasswordTooShortText);

    auto pinCheck = checkPinUnique(pin, std::nullopt);
    const std::optional<QString> taken = co_await pinCheck;
    if (taken) throw AppError(*taken);

    const QString password = request.password;
    // One job computes both hashes: the password's comes first in the pair, the PIN's second.
    auto hash = [password, pin] { return std::make_pair(app::hashPassword(password), app::hashPassword(pin)); };
    auto hashing = state::onWorkerOwning(std::move(hash));
    const auto hashes = co_await hashing;
    data::User user;
    user.isActive = true;
    user.name = name;
    user.email = email;
    user.password = hashes.first;
    user.pinCode = hashes.second;
    user.role = request.roleCode;
    user.companyId = data::kCompanyId;
    store(user);
    co_return user;
}

QCoro::Task<data::User> UsersAdmin::saveUser(int64_t actorId, int64_t userId, UserChanges changes) {
    const QString name = changes.name.trimmed();
    const QString email = changes.email.trimmed();
    if (name.isEmpty() || email.isEmpty()) throw AppError(kNameEmailEmptyText);
    const QString pin = changes.pin.trimmed();
    if (!pin.isEmpty() && pin.size() < 4) throw AppError(kPinTooShortText);

    auto stored = data::users(db_).get(userId);
    if (!stored) throw AppError(kUserGoneText);
    data::User user = *stored;
    // An empty PIN means "keep the current one", which is possible only if the account already has
    // one.
    if (pin.isEmpty() && user.pinCode.isEmpty()) throw AppError(kDefinePinText);

    const data::User acting = actor(actorId, false, {});
    const bool ownAccount = acting.id == user.id;
    const bool admin = app::isAdministrator(acting);
    if (!admin) {
        if (!ownAccount && isAdministratorAccount(user)) throw AppError(kOnlyAdminEditAdminText);
        // A role code sent for the acting user's own account is not treated as a change here and
        // is not written below either.
        const bool roleChanged = !ownAccount && changes.roleCode != user.role;
        // Extras and denies are compared for the own account too, so a user who is not an
        // administrator cannot change their own permissions.
        if (roleChanged || changes.extras != setOf(user.permissionExtras) ||
            changes.denies != setOf(user.permissionDenies))
            throw AppError(kOnlyAdminRolesText);
    }
    if (!changes.newPassword.isEmpty() && changes.newPassword.size() < app::kMinPasswordLength)
        throw AppError(app::kPasswordTooShortText);

    if (!pin.isEmpty()) {
        // The user's own row is skipped; otherwise retyping the current PIN would be reported as a
        // clash.
        auto pinCheck = checkPinUnique(pin, user.id);
        const std::optional<QString> taken = co_await pinCheck;
        if (taken) throw AppError(*taken);
    }

    const QString newPassword = changes.newPassword;
    // Holds the stored PIN only when no new one was typed and the stored one is not hashed yet, so
    // that an ordinary save also replaces a plain PIN with its hash.
    const QString legacyPin = (!pin.isEmpty() || app::isHashedSecret(user.pinCode)) ? QString() : user.pinCode;
    auto hash = [newPassword, pin, legacyPin] {
        // Slot 0 is the password hash and slot 1 the PIN hash; a slot left empty means there is
        // nothing to write for it.
        std::array<QString, 2> out;
        if (!newPassword.isEmpty()) out[0] = app::hashPassword(newPassword);
        if (!pin.isEmpty()) out[1] = app::hashPassword(pin);
        else if (!legacyPin.isEmpty()) out[1] = app::hashPassword(legacyPin);
        return out;
    };
    auto hashing = state::onWorkerOwning(std::move(hash));
    const auto hashes = co_await hashing;

    // What this save changes, over the user as stored now: the hashing let
    // other writes in (a deactivation, a recovered password, a log-in that
    // hashed a legacy PIN), and they stay.
    const std::optional<QStringList> extras = sortedOrNone(changes.extras);
    const std::optional<QStringList> denies = sortedOrNone(changes.denies);
    // The user as it was before the write. Comparing the request with this copy, not with the
    // fresh row, shows which fields this save really changes.
    const data::User read = user;
    try {
        db_.write([&] {
            std::optional<data::User> now = data::users(db_).get(userId);
            if (!now) throw AppError(kUserGoneText);
            if (name != read.name) now->name = name;
            if (app::normalizedEmail(email) != read.email) now->email = app::normalizedEmail(email);
            if (!hashes[0].isEmpty()) now->password = hashes[0];
            if (!pin.isEmpty()) now->pinCode = hashes[1];
            else if (!hashes[1].isEmpty() && now->pinCode == legacyPin) now->pinCode = hashes[1];
            if (!ownAccount && changes.roleCode != read.role) now->role = changes.roleCode;
            if (changes.extras != setOf(read.permissionExtras)) now->permissionExtras = extras;
            if (changes.denies != setOf(read.permissionDenies)) now->permissionDenies = denies;
            data::users(db_).put(*now);
            // The caller gets the row as written, including changes by others that this save kept.
            user = *now;
        });
    } catch (const store::DatabaseError& e) {
        if (QString::fromUtf8(e.what()).contains(QStringLiteral("User.email"))) throw AppError(kEmailTakenText);
        throw;
    }
    co_return user;
}

void UsersAdmin::deleteUser(int64_t actorId, int64_t userId) {
    if (actorId == userId) throw AppError(kDeleteSelfText);
    const auto user = data::users(db_).get(userId);
    if (!user) throw AppError(kUserGoneText);
    if (app::isAdministrator(*user)) {
        const auto activeAdmins = data::users(db_)
                                      .query()
                                      .filter(QueryCondition::equalTo(QStringLiteral("isActive"), true))
                                      .filter(QueryCondition::equalTo(QStringLiteral("role"), QStringLiteral("ADMIN")))
                                      .count();
        // Counts active accounts whose role is "ADMIN": with two the deletion may go on, with one
        // it is refused.
        if (activeAdmins <= 1) throw AppError(kDeleteLastAdminText);
    }
    const data::User acting = actor(actorId, false, {});
    if (isAdministratorAccount(*user) && !app::isAdministrator(acting)) throw AppError(kOnlyAdminDeleteAdminText);
    db_.write([&] { data::users(db_).remove(userId); });
}

void UsersAdmin::saveRolePermissions(int64_t actorId, data::Role& role, const QSet<QString>& codes) {
    actor(actorId, true, kOnlyAdminRolesText);
    QStringList list(codes.begin(), codes.end());
    std::sort(list.begin(), list.end());
    // The caller's role object is changed only after actor() has accepted the user, so a refusal
    // leaves it as it was.
    role.permissions = list;
    roles_.storeRolePermissions(role);
}

}  // namespace bk::settings
