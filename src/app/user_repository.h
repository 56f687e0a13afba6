#pragma once

// The user data service: log-in by cashier PIN or by e-mail and password, and
// storing users. E-mails are kept trimmed and in lower case, and looked up the
// same way.
//
// The PBKDF2 derivations run on worker threads (the derivations of several
// users in parallel); reads and writes of the database stay on the calling
// thread.

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/user.h"
#include "platform/state/providers.h"

namespace bk::app {

inline const QString kPinNoMatchText = QStringLiteral("PIN incorrecto o usuario inactivo");
inline const QString kPinDuplicateText = QStringLiteral(
    "Este PIN está asignado a más de un usuario. Solicitá al administrador que lo regenere.");

// The e-mail as it is stored and looked up: trimmed, lower case.
QString normalizedEmail(const QString& email);

struct PinAuthResult {
    std::optional<data::User> user;
    std::optional<QString> message;
};

class UserRepository {
public:
    explicit UserRepository(store::Database& db);

    // The one active user whose PIN matches. No match or several matches give
    // no user and the message to show. A legacy plain PIN is stored hashed
    // after it matched.
    QCoro::Task<PinAuthResult> authenticatePin(QString pin);

    // The active user with this e-mail when the password matches; the
    // password is compared as typed. A legacy plain password is stored hashed
    // after it matched.
    QCoro::Task<std::optional<data::User>> authenticatePassword(QString email, QString password);

    // Stores the user (insert or replace by id) with its e-mail normalised.
    void putUser(data::User& user);

private:
    store::Database& db_;
};

// userRepositoryProvider and usersListProvider.
class UserProviders {
public:
    explicit UserProviders(state::AppScope& scope);
    UserRepository& repository();
    // Every user, active or not, in id order.
    state::FutureProvider<std::vector<data::User>> usersList;

private:
    std::unique_ptr<UserRepository> repository_;
};

}  // namespace bk::app
