/*
 * Keeps one profile under id 1, with its secret texts sealed in the record and readable in memory.
 * Reading opens them after the get and saving seals them before the put; both walk kSecrets, so a
 * new secret field must be added there or it is stored as it is. A read that finds no record also
 * writes one.
 */
#include "settings/business_profile_repository.h"

#include "data/database_service.h"

namespace bk::settings {

namespace {

// Every key or secret text the profile holds.
constexpr std::optional<QString> data::BusinessProfile::* kSecrets[] = {
    &data::BusinessProfile::geminiApiKey,
    &data::BusinessProfile::wooConsumerKey,
    &data::BusinessProfile::wooConsumerSecret,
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
        for (auto member : kSecrets) {
            auto& field = (*stored).*member;
            // Changes the copy in memory; the record stays sealed.
            if (field) field = secrets_.open(*field);
        }
        return *stored;
    }
    data::BusinessProfile fresh = defaultBusinessProfile();
    // Put without sealing, as the defaults set none of the kSecrets fields.
    db_.write([&] { profiles.put(fresh); });
    return fresh;
}

void BusinessProfileRepository::saveBusinessProfile(data::BusinessProfile& profile) {
    profile.id = 1;
    // Sealing a copy leaves the caller's profile with its readable texts; only its id changes.
    data::BusinessProfile sealed = profile;
    for (auto member : kSecrets) {
        auto& field = sealed.*member;
        if (field && !field->isEmpty()) field = secrets_.seal(*field);
    }
    db_.write([&] { data::businessProfiles(db_).put(sealed); });
}

// The lambda keeps `this`, so this object must outlive its runs.
BusinessProfileProviders::BusinessProfileProviders(state::AppScope&)
    : profile([this]() -> QCoro::Task<data::BusinessProfile> {
          co_return repository().businessProfileOrDefault();
      }) {}

BusinessProfileRepository& BusinessProfileProviders::repository() {
    if (!repository_)
        repository_ = std::make_unique<BusinessProfileRepository>(data::database(),
                                                                  system::SecretBox::instance());
    return *repository_;
}

}  // namespace bk::settings
