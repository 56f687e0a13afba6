/*
 * Turns values into JSON text and converts date-times between Instant and ISO 8601 text.
 * JsonWriter appends to one byte array: its scalar methods end in raw(), which, like the openers
 * and key(), first calls beforeValue() to place a comma where one is due. A stack with one flag
 * per open container, and the flag a key leaves behind, decide this, so begin and end calls must
 * pair up. parseIsoDateTime() sends text without a zone through a small per-thread table of local
 * offsets, and text with a zone through plain UTC arithmetic.
 */
#include "sync/wire_json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

namespace bk::sync {

namespace {

// Rounds towards minus infinity, where plain division cuts towards zero. -1 / 1000 gives -1 here,
// so the remainder a caller works out is 999 and not -1.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// jsonNumber() asks for the fixed form just from 1e-6 to below 1e21, so 64 bytes hold the text. A
// failed conversion would still yield valid JSON.
QByteArray charsOf(double value, std::chars_format format) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    if (ec != std::errc()) return QByteArrayLiteral("null");
    return QByteArray(buffer, int(end - buffer));
}

// A pulled page holds hundreds of local wire times, and each local conversion
// through the C library re-checks the zone file. Zones change their offset on
// the hour, so the offset of each local (day, hour) is remembered for a short
// while, per thread, and forgotten when TZ changes.
class LocalHourOffsets {
public:
    Instant at(const QDate& date, int hour, int minute, int second, int micro) {
        const auto now = std::chrono::steady_clock::now();
        const char* tz = std::getenv("TZ");
        // An unset TZ gets a marker of its own, so that going from unset to an empty TZ also
        // counts as a change.
        const std::string zone = tz ? std::string(tz) : std::string("\x01");
        // The 30 seconds run from the last clearing, not from the last use, so steady traffic
        // cannot keep an old offset alive.
        if (zone != zone_ || now - filled_ > std::chrono::seconds(30)) {
            zone_ = zone;
            filled_ = now;
            used_ = 0;
            next_ = 0;
        }
        // The local hour counted as if it were UTC, which makes it a plain number to search for.
        // 1970-01-02 05h gives 1 * 86400 + 18000 = 104400.
        const int64_t utcHour = (date.toJulianDay() - kEpochJulianDay) * 86400 + int64_t(hour) * 3600;
        int64_t offset = 0;
        bool found = false;
        for (size_t i = 0; i < used_; ++i) {
            if (entries_[i].utcHour == utcHour) {
                offset = entries_[i].offset;
                found = true;
                break;
            }
        }
        if (!found) {
            // What must be added to the local reading to get real UTC seconds. Where local time is
            // two hours ahead, 09:00 is 07:00 UTC and the offset is -7200.
            offset = Instant::fromLocal(date.year(), date.month(), date.day(), hour).micros / 1'000'000 - utcHour;
            // The table is a ring: once its 16 places are taken, the oldest entry is overwritten.
            entries_[next_] = {utcHour, offset};
            next_ = (next_ + 1) % entries_.size();
            used_ = std::min(used_ + 1, entries_.size());
        }
        return Instant((utcHour + offset + int64_t(minute) * 60 + second) * 1'000'000 + micro);
    }

private:
    static constexpr int64_t kEpochJulianDay = 2440588;
    struct Entry {
        int64_t utcHour;
        int64_t offset;
    };
    std::array<Entry, 16> entries_{};
    size_t used_ = 0;
    size_t next_ = 0;
    std::string zone_;
    std::chrono::steady_clock::time_point filled_{};
};

}  // namespace

QString jsonReplyText(const net::HttpReply& reply) {
    return net::charsetOf(reply.contentType).isEmpty() ? QString::fromUtf8(reply.body) : reply.text();
}

QByteArray jsonNumber(double value) {
    if (!std::isfinite(value)) return QByteArrayLiteral("null");
    const double magnitude = std::fabs(value);
    // Zero needs its own test, since it lies below 1e-6 and would otherwise come out in scientific
    // form.
    if (magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
        QByteArray text = charsOf(value, std::chars_format::fixed);
        if (!text.contains('.')) text += ".0";
        return text;
    }
    return charsOf(value, std::chars_format::scientific);
}

QByteArray jsonString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    static const char hex[] = "0123456789abcdef";
    const char* data = utf8.constData();
    const qsizetype size = utf8.size();
    qsizetype plainFrom = 0;  // plain characters are copied in runs
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        // Unsigned, because the bytes of non-ASCII characters are 0x80 and up. As a signed char
        // they would be negative and pass for control characters below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && c != '"' && c != '\\') continue;
        // Copies the run before the special byte and restarts after it. For a"b the run is "a",
        // then the escape follows, and the append after the loop adds "b".
        out.append(data + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xF];
        }
    }
    out.append(data + plainFrom, size - plainFrom);
    out += '"';
    return out;
}

// Places the comma between members or elements. A key takes the comma itself and sets afterKey_,
// so the value behind it gets none. Outside any container there is no separator at all.
void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::beginObject() {
    beforeValue();
    out_ += '{';
    // Pushed after beforeValue(), which has to mark the parent container as used before this one
    // becomes the innermost.
    first_.push_back(true);
    return *this;
}

// Needs a container still open, as popping an empty vector is undefined. No beforeValue() here: a
// closing brace takes no comma.
JsonWriter& JsonWriter::endObject() {
    out_ += '}';
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    beforeValue();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    out_ += ']';
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(const char* name) { return key(QString::fromUtf8(name)); }

JsonWriter& JsonWriter::key(const QString& name) {
    beforeValue();
    out_ += jsonString(name);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::null() { return raw(QByteArrayLiteral("null")); }

JsonWriter& JsonWriter::string(const QString& text) { return raw(jsonString(text)); }

JsonWriter& JsonWriter::string(const std::optional<QString>& text) { return text ? string(*text) : null(); }

JsonWriter& JsonWriter::number(double value) { return raw(jsonNumber(value)); }

JsonWriter& JsonWriter::number(const std::optional<double>& value) { return value ? number(*value) : null(); }

JsonWriter& JsonWriter::numberOrZero(const std::optional<double>& value) {
    return number(value && std::isfinite(*value) ? *value : 0.0);
}

JsonWriter& JsonWriter::integer(int64_t value) {
    // The longest int64_t, -9223372036854775808, has 20 characters, so the conversion cannot run
    // out of room and ec needs no test.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return raw(QByteArray(buffer, int(end - buffer)));
}

JsonWriter& JsonWriter::integer(const std::optional<int64_t>& value) { return value ? integer(*value) : null(); }

JsonWriter& JsonWriter::flag(bool value) { return raw(value ? QByteArrayLiteral("1") : QByteArrayLiteral("0")); }

JsonWriter& JsonWriter::boolean(bool value) {
    return raw(value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

JsonWriter& JsonWriter::dateTime(Instant value) { return string(isoDateTimeText(value)); }

JsonWriter& JsonWriter::dateTime(const std::optional<Instant>& value) { return value ? dateTime(*value) : null(); }

JsonWriter& JsonWriter::raw(const QByteArray& json) {
    beforeValue();
    out_ += json;
    return *this;
}

std::optional<QString> jsonTextOfStrings(const std::optional<QStringList>& list) {
    // No list and an empty list stay apart: the first gives none, the second the text "[]".
    if (!list) return std::nullopt;
    JsonWriter w;
    w.beginArray();
    for (const QString& s : *list) w.string(s);
    w.endArray();
    return QString::fromUtf8(w.bytes());
}

QString jsonTextForm(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String: return value.toString();
        case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Null:
        case QJsonValue::Undefined: return QStringLiteral("null");
        case QJsonValue::Double: {
            const QVariant v = value.toVariant();
            // A number held as a 64-bit integer is printed from that integer, as a double cannot
            // hold every whole number above 2^53.
            if (v.typeId() == QMetaType::LongLong) return QString::number(v.toLongLong());
            return QString::fromLatin1(jsonNumber(value.toDouble()));
        }
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

QString isoDateTimeText(Instant value, bool utc) {
    // Floored, so the microseconds left over are 0 to 999 before 1970 too: -1 microsecond is
    // millisecond -1 plus 999.
    const int64_t millis = floorDiv(value.micros, 1000);
    const int micros = int(value.micros - millis * 1000);
    const QDateTime dt = utc ? QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC)
                             : QDateTime::fromMSecsSinceEpoch(millis);
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(),
                                     t.minute(), t.second(), t.msec());
    if (micros != 0) text += QString::asprintf("%03d", micros);
    if (utc) text += QLatin1Char('Z');
    return text;
}

std::optional<IsoDateTime> parseIsoDateTime(const QString& input) {
    // Groups 1 to 3 are the date, 4 to 7 the time, 8 a "Z", and 9 to 11 the sign, hours and
    // minutes of an offset. Time and zone are optional independently, so a date alone may carry a
    // zone.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?\s*)"
        R"((?:([zZ])|([+-])(\d{2})(?::?(\d{2}))?)?$)"));
    const QRegularExpressionMatch m = pattern.match(input.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const int year = m.captured(1).toInt();
    if (year < kEarliestReadableYear || year > kLatestReadableYear) return std::nullopt;
    const QDate date(year, m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // Brought to exactly six digits to read as microseconds: "25" becomes 250000, and "123456789"
    // is cut to 123456, not rounded.
    QString fraction = m.captured(7);
    if (fraction.size() > 6) fraction.truncate(6);
    while (!fraction.isEmpty() && fraction.size() < 6) fraction += QLatin1Char('0');
    const int micro = fraction.isEmpty() ? 0 : fraction.toInt();
    const QTime time(hour, minute, second);
    // The pattern checks just the digit counts. Dates such as February 30 and times such as 24:00
    // or second 60 are turned away here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;

    IsoDateTime out;
    if (m.captured(8).isEmpty() && m.captured(9).isEmpty()) {
        // One table per thread, so lookups need no lock.
        thread_local LocalHourOffsets offsets;
        out.at = offsets.at(date, hour, minute, second, micro);
        return out;
    }
    int64_t offsetSeconds = 0;
    if (!m.captured(9).isEmpty()) {
        const int oh = m.captured(10).toInt();
        const int om = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
        if (oh > 23 || om > 59) return std::nullopt;
        // An offset ahead of UTC is positive and is subtracted below: 09:05+03:00 gives 10800
        // seconds and so 06:05 UTC.
        offsetSeconds = (oh * 3600 + om * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime utc(date, time, Qt::UTC);
    // The time was built without milliseconds, so the division by 1000 is exact, before 1970 as
    // well.
    out.at = Instant((utc.toMSecsSinceEpoch() / 1000 - offsetSeconds) * 1'000'000 + micro);
    out.zoned = true;
    return out;
}

}  // namespace bk::sync
