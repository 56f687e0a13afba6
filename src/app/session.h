#pragma once

// The logged-in user. Setting it stores the user's id under
// `session_user_id` so the next start can restore the session; logging out
// clears both. The stored value is sealed with the installation's secret box
// (the id and when it was written): an id typed into the preferences file
// does not open and restores nobody.

#include <optional>

#include "data/user.h"
#include "platform/state/providers.h"

namespace bk::app {

class Session {
public:
    explicit Session(state::AppScope& scope);

    // currentUserProvider: the logged-in user or none.
    state::StateProvider<std::optional<data::User>> currentUser;
    // usersExistProvider: whether any user is stored.
    state::FutureProvider<bool> usersExist;

    void setSessionUser(const data::User& user);
    void logout();

    // Writes `session_user_id` for a user (sealed, with the time of writing).
    static void rememberUser(int64_t userId);
    // The user id `session_user_id` names; none when absent or when the
    // value does not open under this installation's key.
    static std::optional<int64_t> rememberedUser();
};

}  // namespace bk::app
