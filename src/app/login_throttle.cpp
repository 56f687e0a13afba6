#include "app/login_throttle.h"

#include <algorithm>

#include "platform/prefs/preferences.h"

namespace bk::app {

QString tooManyAttemptsText(int seconds) {
    return QStringLiteral("Demasiados intentos. Probá de nuevo en %1 segundos.").arg(seconds);
}

LoginThrottle::LoginThrottle(Form form, const Clock& clock) : form_(form), clock_(clock) {}

QString LoginThrottle::failuresKey() const {
    return QString::fromLatin1(form_ == Form::pin ? kPinFailuresKey : kPasswordFailuresKey);
}

QString LoginThrottle::lockedUntilKey() const {
    return QString::fromLatin1(form_ == Form::pin ? kPinLockedUntilKey : kPasswordLockedUntilKey);
}

int LoginThrottle::waitAfter(int failures) {
    if (failures < kFreeLoginAttempts) return 0;
    int wait = kFirstLoginWaitSeconds;
    for (int extra = failures - kFreeLoginAttempts; extra > 0 && wait < kMaxLoginWaitSeconds; --extra) wait *= 2;
    return std::min(wait, kMaxLoginWaitSeconds);
}

int LoginThrottle::failures() const {
    return int(std::max<qint64>(0, prefs::Preferences::instance().getInt(failuresKey()).value_or(0)));
}

int LoginThrottle::secondsLeft() const {
    const auto until = prefs::Preferences::instance().getInt(lockedUntilKey());
    if (!until) return 0;
    const qint64 leftMicros = *until - clock_.now().micros;
    if (leftMicros <= 0) return 0;
    // A clock set back never makes the wait longer than the longest one.
    const qint64 seconds = (leftMicros + 999'999) / 1'000'000;
    return int(std::min<qint64>(seconds, kMaxLoginWaitSeconds));
}

void LoginThrottle::recordFailure() {
    auto& prefs = prefs::Preferences::instance();
    const int count = failures() + 1;
    prefs.setInt(failuresKey(), count);
    if (const int wait = waitAfter(count); wait > 0)
        prefs.setInt(lockedUntilKey(), clock_.now().plusSeconds(wait).micros);
    prefs.sync();
}

void LoginThrottle::recordSuccess() {
    auto& prefs = prefs::Preferences::instance();
    prefs.remove(failuresKey());
    prefs.remove(lockedUntilKey());
    prefs.sync();
}

}  // namespace bk::app
