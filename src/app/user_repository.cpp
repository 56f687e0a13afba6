/*
 * Checks sign-ins against the stored users and writes users back. Both sign-in coroutines read the
 * active users, run the slow secret checks on the thread pool and suspend until the results are
 * in. When a matching secret is not yet hashed, they hash it and replace the stored value in a
 * write that first checks that it is unchanged. Emails are normalized on saving as well as on
 * lookup, so the two forms agree.
 */
#include "app/user_repository.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/credentials.h"
#include "data/database_service.h"

namespace bk::app {

using store::QueryCondition;

// Trims the ends only and lowers the case: " Ana B " becomes "ana b".
QString normalizedEmail(const QString& email) {
    return email.trimmed().toLower();
}

UserRepository::UserRepository(store::Database& db) : db_(db) {}

QCoro::Task<PinAuthResult> UserRepository::authenticatePin(QString pin) {
    const std::vector<data::User> active =
        data::users(db_).query().filter(QueryCondition::equalTo(QStringLiteral("isActive"), true)).findAll();

    // Every active user is tried, also after a first match, so a PIN shared by
    // two users is caught. The derivations run side by side.
    std::vector<QFuture<bool>> checks;
    checks.reserve(active.size());
    // Each worker gets its own copies of the PIN and the stored value, and checks[i] stays paired
    // with active[i].
    for (const auto& user : active)
        checks.push_back(QtConcurrent::run(
            [pin, stored = user.pinCode] { return verifyPassword(pin, stored); }));
    std::vector<size_t> matches;
    for (size_t i = 0; i < checks.size(); ++i)
        if (co_await checks[i]) matches.push_back(i);

    if (matches.empty()) co_return PinAuthResult{std::nullopt, kPinNoMatchText};
    // Matches at 0 and 3, for instance, sign nobody in, as the PIN does not say which user is
    // meant.
    if (matches.size() > 1) co_return PinAuthResult{std::nullopt, kPinDuplicateText};

    data::User user = active[matches.front()];
    if (!isHashedSecret(user.pinCode)) {
        const QString legacy = user.pinCode;
        // (A named future: GCC 12 mishandles temporaries inside a co_await expression.)
        QFuture<QString> rehash = QtConcurrent::run([pin] { return hashPassword(pin); });
        const QString hashed = co_await rehash;
        // Rewrite only the PIN, on the record as it stands now.
        db_.write([&] {
            auto users = data::users(db_);
            auto fresh = users.get(user.id);
            // The record may have been deleted or given another PIN while the hash was computed;
            // then nothing is written and the sign-in still succeeds with the user as first read.
            if (!fresh || fresh->pinCode != legacy) return;
            fresh->pinCode = hashed;
            users.put(*fresh);
            user = *fresh;
        });
    }
    co_return PinAuthResult{std::move(user), std::nullopt};
}

QCoro::Task<std::optional<data::User>> UserRepository::authenticatePassword(QString email,
                                                                           QString password) {
    std::optional<data::User> found =
        data::users(db_)
            .query()
            .filter(QueryCondition::equalTo(QStringLiteral("email"), normalizedEmail(email)))
            .filter(QueryCondition::equalTo(QStringLiteral("isActive"), true))
            .findFirst();
    // An unknown email, an inactive user and a wrong password all give the same empty result.
    if (!found) co_return std::nullopt;

    // Kept apart from `found` as the value that was verified, to compare with the record inside
    // the write.
    const std::optional<QString> stored = found->password;
    QFuture<bool> check =
        QtConcurrent::run([password, stored] { return verifyPassword(password, stored); });
    if (!co_await check) co_return std::nullopt;

    if (!isHashedSecret(stored)) {
        QFuture<QString> rehash = QtConcurrent::run([password] { return hashPassword(password); });
        const QString hashed = co_await rehash;
        db_.write([&] {
            auto users = data::users(db_);
            auto fresh = users.get(found->id);
            if (!fresh || fresh->password != stored) return;
            fresh->password = hashed;
            users.put(*fresh);
            // The caller gets the record as just written, including other fields changed in the
            // meantime.
            found = std::move(fresh);
        });
    }
    co_return found;
}

void UserRepository::putUser(data::User& user) {
    // Changes the caller's object too, so it matches what is stored.
    user.email = normalizedEmail(user.email);
    db_.write([&] { data::users(db_).put(user); });
}

UserProviders::UserProviders(state::AppScope&)
    : usersList([]() -> QCoro::Task<std::vector<data::User>> {
          co_return data::users(data::database()).query().findAll();
      }) {}

UserRepository& UserProviders::repository() {
    // Created at the first call and kept, so later calls return the same object.
    if (!repository_) repository_ = std::make_unique<UserRepository>(data::database());
    return *repository_;
}

}  // namespace bk::app
