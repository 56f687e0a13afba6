#pragma once

// Wrong log-in attempts in a row, per form (cashier PIN, e-mail and
// password). After five, each further try waits: 30 s, doubling with every
// further wrong attempt, at most 5 minutes. The count and the end of the wait
// live in the preferences, so closing the program does not skip the wait; a
// right PIN or password clears them. A count that cannot be written is
// kept in memory for the rest of the run.

#include <QString>
#include <optional>

#include "platform/core/instant.h"

namespace bk::app {

struct HeldCount;

inline constexpr const char* kPinFailuresKey = "login_pin_failures";
inline constexpr const char* kPinLockedUntilKey = "login_pin_locked_until";
inline constexpr const char* kPasswordFailuresKey = "login_password_failures";
inline constexpr const char* kPasswordLockedUntilKey = "login_password_locked_until";

inline constexpr int kFreeLoginAttempts = 5;
inline constexpr int kFirstLoginWaitSeconds = 30;
inline constexpr int kMaxLoginWaitSeconds = 300;
// The count is kept up to here: from the tenth wrong attempt on, the wait is the longest.
inline constexpr int kMaxCountedLoginFailures = 10;

// "Demasiados intentos. Probá de nuevo en <n> segundos."
QString tooManyAttemptsText(int seconds);

class LoginThrottle {
public:
    enum class Form { pin, password };

    explicit LoginThrottle(Form form, const Clock& clock = SystemClock::instance());

    // Whole seconds until the next try is allowed; 0 when it is.
    int secondsLeft() const;
    int failures() const;
    // Counts a wrong attempt and starts the wait it earns.
    void recordFailure();
    // A right attempt: the count and any wait are cleared.
    void recordSuccess();

    // The wait that follows the `failures`-th wrong attempt in a row.
    static int waitAfter(int failures);

private:
    // The end of the wait in microseconds, none when there is none; never
    // further off than the longest wait.
    std::optional<qint64> lockedUntil() const;
    QString failuresKey() const;
    QString lockedUntilKey() const;
    void store(const HeldCount& count) const;

    Form form_;
    const Clock& clock_;
};

}  // namespace bk::app
