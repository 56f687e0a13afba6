#include "platform/core/instant.h"

#include <QTimeZone>
#include <chrono>

namespace bk {

namespace {
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
}  // namespace

Instant Instant::fromDateTime(const QDateTime& dt) {
    return Instant(dt.toMSecsSinceEpoch() * 1000);
}

Instant Instant::fromLocal(int year, int month, int day, int hour, int minute, int second,
                           int micro) {
    QDateTime dt(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
    return Instant(dt.toMSecsSinceEpoch() * 1000 + micro);
}

Instant Instant::startOfLocalDay(const QDate& day) {
    return Instant(day.startOfDay(Qt::LocalTime).toMSecsSinceEpoch() * 1000);
}

Instant Instant::endOfLocalDay(const QDate& day) {
    return Instant(startOfLocalDay(day.addDays(1)).micros - 1);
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
