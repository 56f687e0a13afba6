#pragma once

// The logged-in user. Setting it stores the user's id under
// `session_user_id` so the next start can restore the session; logging out
// clears both.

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
};

}  // namespace bk::app
