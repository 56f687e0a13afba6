/*
 * Converts between Qt date-times and a signed count of microseconds since the epoch. Values
 * arriving from Qt carry milliseconds and are scaled up by microsOf, which clamps at the ends of
 * int64; values going back to Qt are scaled down by floorDiv. Local days and times follow the
 * computer's time zone.
 */
#include "platform/core/instant.h"

#include <QTimeZone>
#include <chrono>
#include <cstdint>

namespace bk {

namespace {
// C++ division truncates toward zero, so an inexact negative quotient needs one less: -1 / 1000
// gives 0, corrected to -1, the millisecond that contains that instant.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Milliseconds and microseconds into microseconds, saturating: a date far
// beyond the year 292,000 never wraps into another one.
int64_t microsOf(int64_t millis, int64_t micro = 0) {
    int64_t us = 0;
    if (__builtin_mul_overflow(millis, int64_t(1000), &us) || __builtin_add_overflow(us, micro, &us))
        return millis < 0 ? INT64_MIN : INT64_MAX;
    return us;
}

// 1900-01-01 and 2201-01-01 at 00:00 UTC, a day wider on each side.
constexpr int64_t kDayMicros = 86'400'000'000LL;
constexpr int64_t kEarliestReadableMicros = -2'208'988'800LL * 1'000'000 - kDayMicros;
constexpr int64_t kLatestReadableMicros = 7'289'654'400LL * 1'000'000 + kDayMicros;
}  // namespace

Instant Instant::fromDateTime(const QDateTime& dt) {
    return Instant(microsOf(dt.toMSecsSinceEpoch()));
}

Instant Instant::fromLocal(int year, int month, int day, int hour, int minute, int second,
                           int micro) {
    QDateTime dt(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
    return Instant(microsOf(dt.toMSecsSinceEpoch(), micro));
}

std::optional<Instant> Instant::readable(const QDateTime& dt) {
    if (!dt.isValid()) return std::nullopt;
    // The year is read in the date-time's own zone: 2200-12-31 23:00 at UTC-3 passes though it is
    // already 2201 in UTC, which the extra day in isReadable allows for.
    const int year = dt.date().year();
    if (year < kEarliestReadableYear || year > kLatestReadableYear) return std::nullopt;
    return fromDateTime(dt);
}

bool Instant::isReadable() const {
    return micros >= kEarliestReadableMicros && micros < kLatestReadableMicros;
}

Instant Instant::startOfLocalDay(const QDate& day) {
    return Instant(microsOf(day.startOfDay(Qt::LocalTime).toMSecsSinceEpoch()));
}

Instant Instant::endOfLocalDay(const QDate& day) {
    // Steps back from the next day's start instead of adding 24 hours, so days of 23 or 25 hours
    // end correctly. A start saturated at INT64_MIN stays put, since subtracting would overflow.
    const int64_t next = startOfLocalDay(day.addDays(1)).micros;
    return Instant(next == INT64_MIN ? next : next - 1);
}

QDateTime Instant::toLocal() const {
    return QDateTime::fromMSecsSinceEpoch(floorDiv(micros, 1000), Qt::LocalTime);
}

QDateTime Instant::toUtc() const {
    return QDateTime::fromMSecsSinceEpoch(floorDiv(micros, 1000), QTimeZone::utc());
}

Instant SystemClock::now() const {
    using namespace std::chrono;
    return Instant(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

SystemClock& SystemClock::instance() {
    static SystemClock clock;
    return clock;
}

}  // namespace bk
