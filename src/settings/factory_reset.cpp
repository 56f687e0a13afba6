#include "settings/factory_reset.h"

#include "app/credentials.h"
#include "app/user_repository.h"
#include "data/query_steps.h"
#include "data/records.h"
#include "platform/prefs/preferences.h"
#include "settings/users_admin.h"
#include "settings/worker.h"

namespace bk::settings {

std::optional<QString> defaultAdminEmail() {
    const auto value = prefs::Preferences::instance().getString(QString::fromLatin1(kDefaultAdminEmailKey));
    if (!value) return std::nullopt;
    const QString email = app::normalizedEmail(*value);
    const qsizetype at = email.indexOf('@');
    if (at <= 0 || at == email.size() - 1 || email.contains(' ')) return std::nullopt;
    return email;
}

std::optional<QString> defaultAdminPassword() {
    const auto value = prefs::Preferences::instance().getString(QString::fromLatin1(kDefaultAdminPasswordKey));
    if (!value || value->size() < 8) return std::nullopt;
    return value;
}

std::optional<DefaultAdminSettings> defaultAdminSettings() {
    auto email = defaultAdminEmail();
    auto password = defaultAdminPassword();
    auto pin = app::defaultAdminPin();
    if (!email || !password || !pin) return std::nullopt;
    return DefaultAdminSettings{*email, *password, *pin};
}

data::BusinessProfile resetBusinessProfile() {
    data::BusinessProfile p;
    p.id = 1;
    p.businessName = QStringLiteral("Mi Negocio");
    p.vatCondition = QStringLiteral("Monotributo");
    return p;
}

QCoro::Task<data::User> factoryReset(store::Database& db, int64_t currentUserId, QString typedPassword) {
    const auto current = data::users(db).get(currentUserId);
    const std::optional<QString> stored = current ? current->password : std::nullopt;
    auto verify = [typedPassword, stored] { return app::verifyPassword(typedPassword, stored); };
    auto verifying = onWorker(std::move(verify));
    const bool passed = co_await verifying;
    if (!passed) throw AppError(kResetWrongPasswordText);

    const auto settings = defaultAdminSettings();
    if (!settings) throw AppError(kResetNoDefaultAdminText);
    auto hash = [password = settings->password, pin = settings->pin] {
        return std::make_pair(app::hashPassword(password), app::hashPassword(pin));
    };
    auto hashing = onWorker(std::move(hash));
    const auto hashes = co_await hashing;

    data::User admin;
    admin.name = QStringLiteral("Administrador");
    admin.email = settings->email;
    admin.password = hashes.first;
    admin.pinCode = hashes.second;
    admin.role = QStringLiteral("ADMIN");
    admin.companyId = data::kCompanyId;
    admin.isActive = true;
    data::BusinessProfile profile = resetBusinessProfile();

    db.write([&] {
        for (const auto* schema : data::allSchemas()) db.removeWhere(db.info(schema), store::detail::QuerySpec{});
        data::users(db).put(admin);
        data::businessProfiles(db).put(profile);
    });
    co_return admin;
}

}  // namespace bk::settings
