#include "app/login_throttle.h"

#include <QDebug>
#include <algorithm>
#include <map>
#include <optional>

#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/system/log_categories.h"

namespace bk::app {

// A count whose write did not reach the disk, kept for the rest of the run:
// a full disk or a read-only config folder never hands a guesser free tries.
struct HeldCount {
    qint64 failures = 0;
    std::optional<qint64> lockedUntil;
};

namespace {

// Keyed by the preferences file and the count's key.
std::map<QString, HeldCount>& heldCounts() {
    static std::map<QString, HeldCount> held;
    return held;
}

QString heldKey(const QString& key) { return prefs::Preferences::instance().path() + QLatin1Char('#') + key; }

const HeldCount* heldCount(const QString& key) {
    const auto found = heldCounts().find(heldKey(key));
    return found == heldCounts().end() ? nullptr : &found->second;
}

}  // namespace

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
    const qint64 count = [&] {
        if (const HeldCount* held = heldCount(failuresKey())) return held->failures;
        return prefs::Preferences::instance().getInt(failuresKey()).value_or(0);
    }();
    // Past the count whose wait is the longest, more counts nothing.
    return int(std::clamp<qint64>(count, 0, kMaxCountedLoginFailures));
}

std::optional<qint64> LoginThrottle::lockedUntil() const {
    const HeldCount* held = heldCount(failuresKey());
    const auto until = held ? held->lockedUntil : prefs::Preferences::instance().getInt(lockedUntilKey());
    if (!until) return std::nullopt;
    // No wait this program starts ends further off than the longest one:
    // an end beyond it (a clock set back, a file changed by hand) becomes
    // the longest wait from now, stored so, and never lasts for ever.
    const qint64 now = clock_.now().micros;
    const qint64 latest = clock_.now().plusSeconds(kMaxLoginWaitSeconds).micros;
    if (*until <= now) return std::nullopt;
    if (*until > latest) {
        store(HeldCount{failures(), latest});
        return latest;
    }
    return until;
}

int LoginThrottle::secondsLeft() const {
    const auto until = lockedUntil();
    if (!until) return 0;
    const qint64 leftMicros = *until - clock_.now().micros;
    if (leftMicros <= 0) return 0;
    const qint64 seconds = (leftMicros + 999'999) / 1'000'000;
    return int(std::min<qint64>(seconds, kMaxLoginWaitSeconds));
}

void LoginThrottle::recordFailure() {
    HeldCount next;
    next.failures = std::min(failures() + 1, kMaxCountedLoginFailures);
    if (const int wait = waitAfter(int(next.failures)); wait > 0)
        next.lockedUntil = clock_.now().plusSeconds(wait).micros;
    else
        next.lockedUntil = lockedUntil();
    store(next);
}

void LoginThrottle::recordSuccess() { store(HeldCount{}); }

void LoginThrottle::store(const HeldCount& count) const {
    auto& prefs = prefs::Preferences::instance();
    try {
        if (count.failures > 0) prefs.setInt(failuresKey(), count.failures);
        else prefs.remove(failuresKey());
        if (count.lockedUntil) prefs.setInt(lockedUntilKey(), *count.lockedUntil);
        else prefs.remove(lockedUntilKey());
        prefs.sync();
        heldCounts().erase(heldKey(failuresKey()));
    } catch (const std::exception& e) {
        // Kept in memory: it still holds for this run, and the next write tries the disk again.
        heldCounts()[heldKey(failuresKey())] = count;
        qCWarning(lcApp).noquote() << "login throttle:" << errorText(e);
    }
}

}  // namespace bk::app
