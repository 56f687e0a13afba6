#pragma once

// The one business profile (record id 1): read, created with its defaults
// when missing, and stored whole. Its key and secret texts are sealed with
// the installation's secret box on the way in and opened on the way out, so
// they never sit in the database or its backups in the clear.

#include <QStringList>

#include "app/permissions.h"
#include "data/business_profile.h"
#include "platform/state/providers.h"
#include "platform/system/secret_box.h"

namespace bk::app {

// Shown under a key field whose stored value was sealed on another computer
// (a backup restored on a new PC): the field reads empty and can be typed again.
inline const QString kSecretFromOtherComputerText =
    QStringLiteral("Volvé a cargar esta clave: se guardó en otra computadora.");

// The profile written when none exists.
data::BusinessProfile defaultBusinessProfile();

class BusinessProfileRepository {
public:
    BusinessProfileRepository(store::Database& db, const system::SecretBox& secrets);

    // The stored profile, created with its defaults on the first read. A
    // sealed key that does not open under this installation's key reads as
    // empty; everything else loads as stored.
    data::BusinessProfile businessProfileOrDefault();
    // The properties ("geminiApiKey", "wooConsumerKey", "wooConsumerSecret")
    // whose stored sealed value does not open here.
    QStringList unreadableSecrets();
    // Stores the profile as id 1 (whatever id it had), replacing the record.
    // Needs `permission`: "settings.manage", or the manage code of the module
    // whose screen stores its own fields (the online store's).
    void saveBusinessProfile(data::BusinessProfile& profile,
                             const QString& permission = QStringLiteral("settings.manage"));
    // The acting user's permission test, given by the providers to the
    // app's own instance: its writes that need a code check it here too, not
    // only on the screens. Unset (a worker's reading copy, a test) checks nothing.
    void setPermissionTest(PermissionTest test) { allowed_ = std::move(test); }


private:
    store::Database& db_;
    const system::SecretBox& secrets_;
    PermissionTest allowed_;
};

// businessProfileRepositoryProvider and businessProfileProvider.
class BusinessProfileProviders {
public:
    explicit BusinessProfileProviders(state::AppScope& scope);
    // Checks the current user's permissions on its guarded writes.
    BusinessProfileRepository& repository();
    state::FutureProvider<data::BusinessProfile> profile;

private:
    state::AppScope& scope_;
    std::unique_ptr<BusinessProfileRepository> repository_;
};

}  // namespace bk::app
