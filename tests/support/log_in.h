#pragma once

// Logs a new stored user of a role in, as the log-in form would, and waits
// until their permissions are resolved.

#include <QStringList>

#include "app/permissions.h"
#include "app/session.h"
#include "data/database_service.h"
#include "data/records.h"
#include "support/await.h"

namespace bk::test {

inline data::User logInAs(state::AppScope& scope, const QString& role, const QString& name = QStringLiteral("Marta"),
                          const QStringList& extras = {}, const QStringList& denies = {}) {
    static int made = 0;
    data::User user;
    user.name = name;
    user.email = role.toLower() + QString::number(++made) + QStringLiteral("@kiosco.com");
    user.pinCode = QStringLiteral("x");
    user.role = role;
    user.companyId = QStringLiteral("VERAVER_I");
    if (!extras.isEmpty()) user.permissionExtras = extras;
    if (!denies.isEmpty()) user.permissionDenies = denies;
    data::database().write([&] { data::users(data::database()).put(user); });
    scope.get<app::Session>().setSessionUser(user);
    await(scope.get<app::PermissionProviders>().permissionSet.future());
    return user;
}

}  // namespace bk::test
