#pragma once

// The one business profile (record id 1): read, created with its defaults
// when missing, and stored whole. Its key and secret texts are sealed with
// the installation's secret box on the way in and opened on the way out, so
// they never sit in the database or its backups in the clear.

#include "data/business_profile.h"
#include "platform/state/providers.h"
#include "platform/system/secret_box.h"

namespace bk::settings {

// The profile written when none exists.
data::BusinessProfile defaultBusinessProfile();

class BusinessProfileRepository {
public:
    BusinessProfileRepository(store::Database& db, const system::SecretBox& secrets);

    // The stored profile, created with its defaults on the first read.
    data::BusinessProfile businessProfileOrDefault();
    // Stores the profile as id 1 (whatever id it had), replacing the record.
    void saveBusinessProfile(data::BusinessProfile& profile);

private:
    store::Database& db_;
    const system::SecretBox& secrets_;
};

// businessProfileRepositoryProvider and businessProfileProvider.
class BusinessProfileProviders {
public:
    explicit BusinessProfileProviders(state::AppScope& scope);
    BusinessProfileRepository& repository();
    state::FutureProvider<data::BusinessProfile> profile;

private:
    std::unique_ptr<BusinessProfileRepository> repository_;
};

}  // namespace bk::settings
