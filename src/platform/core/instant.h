#pragma once

#include <QDateTime>
#include <compare>
#include <cstdint>
#include <optional>

namespace bk {

// The years a date read from text or from a file may name; one outside them
// is unreadable, so no wrapped or far-off instant is ever stored.
inline constexpr int kEarliestReadableYear = 1900;
inline constexpr int kLatestReadableYear = 2200;

// A point in time: microseconds since the Unix epoch in UTC. QDateTime only
// keeps milliseconds, so stored instants never pass through it; local time is
// for display.
struct Instant {
    int64_t micros = 0;

    constexpr Instant() = default;
    constexpr explicit Instant(int64_t us) : micros(us) {}

    static constexpr Instant fromMicros(int64_t us) { return Instant(us); }
    // A date beyond what microseconds hold saturates at the nearest end;
    // readers of outside text use `readable` instead.
    static Instant fromDateTime(const QDateTime& dt);
    // Local date and time of day with a microsecond part, as a user picks it.
    static Instant fromLocal(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0, int micro = 0);
    // The instant of a date-time read from outside or from a file: none when
    // it is invalid or its year is outside the readable years.
    static std::optional<Instant> readable(const QDateTime& dt);
    // Whether the instant falls within the readable years (a day of slack on
    // each side for the time zones).
    bool isReadable() const;

    // First and last microsecond of a local calendar day: a period of whole
    // days ends at 23:59:59.999999, so nothing late in the last second is lost.
    static Instant startOfLocalDay(const QDate& day);
    static Instant endOfLocalDay(const QDate& day);

    // The instant in the computer's time zone, truncated to milliseconds.
    QDateTime toLocal() const;
    QDateTime toUtc() const;

    constexpr Instant plusMicros(int64_t us) const { return Instant(micros + us); }
    constexpr Instant plusSeconds(int64_t s) const { return Instant(micros + s * 1'000'000); }
    constexpr Instant plusDays(int64_t d) const { return Instant(micros + d * 86'400'000'000LL); }

    constexpr auto operator<=>(const Instant&) const = default;
};

// Where "now" comes from, so tests can hold time still.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override;
    static SystemClock& instance();
};

class FakeClock final : public Clock {
public:
    explicit FakeClock(Instant start = Instant()) : current_(start) {}
    Instant now() const override { return current_; }
    void set(Instant t) { current_ = t; }
    void advanceMicros(int64_t us) { current_ = current_.plusMicros(us); }

private:
    Instant current_;
};

}  // namespace bk
