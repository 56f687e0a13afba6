#pragma once

// People who may log in, and the roles they hold. A user names its role by
// the role's code; the two collections are not linked.

#include <optional>

#include "platform/store/database.h"

namespace bk::data {

struct User {
    int64_t id = store::autoIncrementId;

    std::optional<QStringList> allowedPointsOfSale;
    QString companyId;  // every writer sets it ("VERAVER_I")
    // Unique. Writers store it trimmed and in lower case; the index itself
    // compares case-sensitively.
    QString email;  // every writer sets it
    bool isActive = true;
    QString name;  // every writer sets it
    // Hashed secret ("pbkdf2$100000$salt$key"), or a legacy plain one; null
    // for users without a password (Google sign-in).
    std::optional<QString> password;
    std::optional<QStringList> permissionDenies;
    std::optional<QStringList> permissionExtras;
    QString pinCode;  // every writer sets it; hashed like password
    QString role;     // every writer sets it: the code of a Role

    static const store::RecordSchema<User>& schema();
};

struct Role {
    int64_t id = store::autoIncrementId;

    QString code;  // every writer sets it; unique
    std::optional<QString> description;
    bool grantsAll = false;
    bool isActive = true;
    bool isSystem = true;
    QString name;  // every writer sets it
    QStringList permissions;
    // The built-in defaults last applied, so a default that an administrator
    // removed is not granted again by a later upgrade.
    QStringList seedSynced;

    static const store::RecordSchema<Role>& schema();
};

inline store::Collection<User> users(store::Database& db) { return db.collection<User>(); }
inline store::Collection<Role> roles(store::Database& db) { return db.collection<Role>(); }

}  // namespace bk::data
