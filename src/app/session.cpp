#include "app/session.h"

#include "data/database_service.h"
#include "platform/prefs/preferences.h"

namespace bk::app {

Session::Session(state::AppScope&)
    : currentUser([] { return std::optional<data::User>(); }),
      usersExist([]() -> QCoro::Task<bool> { co_return data::users(data::database()).count() > 0; }) {}

void Session::setSessionUser(const data::User& user) {
    prefs::Preferences::instance().setInt(QString::fromLatin1(prefs::keys::sessionUserId), user.id);
    currentUser.set(user);
}

void Session::logout() {
    prefs::Preferences::instance().remove(QString::fromLatin1(prefs::keys::sessionUserId));
    currentUser.set(std::nullopt);
}

}  // namespace bk::app
