/*
 * Holds the logged-in user as a value others can watch and keeps that user's id, sealed, in the
 * preferences for the next start. setSessionUser() and logout() update the preference first and
 * the watched value second, and a failure of the first is logged without stopping the second.
 * rememberedUser() yields just an id: it neither loads the user nor sets currentUser.
 */
#include "app/session.h"

#include "data/database_service.h"
#include <QDateTime>
#include <QDebug>
#include <QStringList>

#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/system/log_categories.h"
#include "platform/system/secret_box.h"

namespace bk::app {

Session::Session(state::AppScope&)
    : currentUser([] { return std::optional<data::User>(); }),
      usersExist([]() -> QCoro::Task<bool> { co_return data::users(data::database()).count() > 0; }) {}

namespace {
const QString kSessionTag = QStringLiteral("session:");
}

void Session::rememberUser(int64_t userId) {
    // User 42 gives "session:42:" followed by the current time in seconds since the epoch.
    const QString value = kSessionTag + QString::number(userId) + QLatin1Char(':') +
                          QString::number(QDateTime::currentSecsSinceEpoch());
    prefs::Preferences::instance().setString(QString::fromLatin1(prefs::keys::sessionUserId),
                                             system::SecretBox::instance().seal(value));
}

std::optional<int64_t> Session::rememberedUser() {
    const std::optional<QString> stored =
        prefs::Preferences::instance().getString(QString::fromLatin1(prefs::keys::sessionUserId));
    // A value that is absent, unsealed, unopenable or malformed counts as no remembered user, not
    // as an error.
    if (!stored || !system::SecretBox::isSealed(*stored)) return std::nullopt;
    const std::optional<QString> value = system::SecretBox::instance().tryOpen(*stored);
    if (!value || !value->startsWith(kSessionTag)) return std::nullopt;
    const QStringList parts = value->mid(kSessionTag.size()).split(QLatin1Char(':'));
    // Both id and time must be present, but the time is not parsed or checked for age.
    if (parts.size() != 2) return std::nullopt;
    bool ok = false;
    const qint64 id = parts[0].toLongLong(&ok);
    if (!ok) return std::nullopt;
    return id;
}

void Session::setSessionUser(const data::User& user) {
    try {
        rememberUser(user.id);
    } catch (const std::exception& e) {
        // The session is set all the same; the next start asks for a log-in.
        qCWarning(lcApp).noquote() << "session:" << errorText(e);
    }
    currentUser.set(user);
}

void Session::logout() {
    try {
        prefs::Preferences::instance().remove(QString::fromLatin1(prefs::keys::sessionUserId));
    } catch (const std::exception& e) {
        // Logged out all the same; the next log-in or log-out writes it again.
        qCWarning(lcApp).noquote() << "session:" << errorText(e);
    }
    currentUser.set(std::nullopt);
}

}  // namespace bk::app
