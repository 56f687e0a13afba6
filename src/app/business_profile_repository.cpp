/*
 * Keeps the one profile record with its secret texts sealed in the database and open in memory.
 * Loading, saving and the check for unreadable keys walk the same table of member pointers, so a
 * secret field left out of that table would be stored as typed. The providers build a single
 * repository on first use and give it the current user's permission test, which saving consults
 * before it writes.
 */
#include "app/business_profile_repository.h"

#include "data/database_service.h"
#include "platform/core/errors.h"

namespace bk::app {

namespace {

// Every key or secret text the profile holds.
struct SecretField {
    std::optional<QString> data::BusinessProfile::* member;
    const char* name;
};
constexpr SecretField kSecrets[] = {
    {&data::BusinessProfile::geminiApiKey, "geminiApiKey"},
    {&data::BusinessProfile::wooConsumerKey, "wooConsumerKey"},
    {&data::BusinessProfile::wooConsumerSecret, "wooConsumerSecret"},
};

}  // namespace

data::BusinessProfile defaultBusinessProfile() {
    data::BusinessProfile p;
    p.id = 1;
    p.businessName = QStringLiteral("Mi Negocio");
    p.vatCondition = QStringLiteral("Monotributo");
    p.receiptFooter = QStringLiteral("¡Gracias por su compra!");
    return p;
}

BusinessProfileRepository::BusinessProfileRepository(store::Database& db,
                                                     const system::SecretBox& secrets)
    : db_(db), secrets_(secrets) {}

data::BusinessProfile BusinessProfileRepository::businessProfileOrDefault() {
    auto profiles = data::businessProfiles(db_);
    if (auto stored = profiles.get(1)) {
        for (const SecretField& secret : kSecrets) {
            // Opening changes only the loaded copy. The record keeps its sealed text, which is how
            // unreadableSecrets can still find the keys that do not open here.
            auto& field = (*stored).*secret.member;
            // Sealed under another installation's key: empty, to be typed again.
            if (field) field = secrets_.tryOpen(*field);
        }
        return *stored;
    }
    data::BusinessProfile fresh = defaultBusinessProfile();
    db_.write([&] { profiles.put(fresh); });
    return fresh;
}

void BusinessProfileRepository::saveBusinessProfile(data::BusinessProfile& profile, const QString& permission) {
    // Comes first, so the check runs before the caller's profile is given its id.
    if (allowed_) requirePermission(allowed_, permission);
    profile.id = 1;
    // Sealing works on a copy: the caller's profile keeps its readable texts and only its id
    // changes.
    data::BusinessProfile sealed = profile;
    for (const SecretField& secret : kSecrets) {
        auto& field = sealed.*secret.member;
        if (field && !field->isEmpty()) field = secrets_.seal(*field);
    }
    db_.write([&] { data::businessProfiles(db_).put(sealed); });
}

QStringList BusinessProfileRepository::unreadableSecrets() {
    QStringList names;
    const auto stored = data::businessProfiles(db_).get(1);
    if (!stored) return names;
    for (const SecretField& secret : kSecrets) {
        const auto& field = (*stored).*secret.member;
        if (field && !secrets_.tryOpen(*field)) names << QString::fromLatin1(secret.name);
    }
    return names;
}

// The provider is declared before scope_ and so is built before it. The lambda captures only
// `this` and reaches scope_ through repository() when it runs, not while the object is being
// constructed.
BusinessProfileProviders::BusinessProfileProviders(state::AppScope& scope)
    : profile([this]() -> QCoro::Task<data::BusinessProfile> {
          co_return repository().businessProfileOrDefault();
      }),
      scope_(scope) {}

BusinessProfileRepository& BusinessProfileProviders::repository() {
    if (!repository_)
    {
        repository_ = std::make_unique<BusinessProfileRepository>(data::database(),
                                                                  system::SecretBox::instance());
        repository_->setPermissionTest(currentUserPermissions(scope_));
    }
    return *repository_;
}

}  // namespace bk::app
