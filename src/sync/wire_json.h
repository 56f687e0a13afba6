#pragma once

// The cloud's wire forms: a JSON writer that keeps members in the order they
// are written and writes whole numbers as 10.0 (peers tell integers from
// decimals by that point), and the ISO 8601 date-time text of the rows.

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/instant.h"
#include "platform/net/http_client.h"

namespace bk::sync {

// A JSON reply as text: UTF-8, as JSON is, whatever content type a server
// puts on it; only a charset the reply names overrides that.
QString jsonReplyText(const net::HttpReply& reply);

// A decimal as JSON: shortest text that reads back the same double, with
// ".0" on whole values below 1e21 (10 gives "10.0", 0.1 gives "0.1", 1e21
// gives "1e+21"). NaN and infinities have no JSON form: "null".
QByteArray jsonNumber(double value);

// A text as a JSON string, quotes included; non-ASCII characters as UTF-8.
QByteArray jsonString(const QString& text);

// Writes one JSON value. Members and elements come out in call order.
//
//   JsonWriter w;
//   w.beginObject().key("local_id").string(id).key("price").number(10).endObject();
//   w.bytes() == R"({"local_id":"…","price":10.0})"
class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(const char* name);
    JsonWriter& key(const QString& name);

    JsonWriter& null();
    JsonWriter& string(const QString& text);
    JsonWriter& string(const std::optional<QString>& text);  // null when none
    JsonWriter& number(double value);                        // NaN and infinities: null
    JsonWriter& number(const std::optional<double>& value);  // null when none
    // A number that is 0.0 when none, NaN or infinite.
    JsonWriter& numberOrZero(const std::optional<double>& value);
    JsonWriter& integer(int64_t value);
    JsonWriter& integer(const std::optional<int64_t>& value);  // null when none
    JsonWriter& flag(bool value);                               // 1 or 0
    JsonWriter& boolean(bool value);                            // true or false
    // ISO date-time text (see isoDateTimeText), null when none.
    JsonWriter& dateTime(Instant value);
    JsonWriter& dateTime(const std::optional<Instant>& value);
    // A value already encoded as JSON, written as it is.
    JsonWriter& raw(const QByteArray& json);

    const QByteArray& bytes() const { return out_; }
    QByteArray take() { return std::move(out_); }
    void reserve(qsizetype size) { out_.reserve(size); }

private:
    void beforeValue();
    QByteArray out_;
    std::vector<bool> first_;  // per open container: nothing written in it yet
    bool afterKey_ = false;
};

// A list of texts as JSON text ("[\"a\",\"b\"]"), null-free; none gives none.
std::optional<QString> jsonTextOfStrings(const std::optional<QStringList>& list);

// The text form of a JSON value as error and result texts use it: a string
// as it is, a number in its shortest form (integers without a point), true
// and false, "null", and objects and arrays as compact JSON.
QString jsonTextForm(const QJsonValue& value);

// The wire's date-time: the local date and time (UTC with `utc`) as
// 2024-05-10T09:05:00.250, three more digits when the microseconds are not
// zero (2024-05-10T09:05:00.250123), and a trailing "Z" in UTC.
QString isoDateTimeText(Instant value, bool utc = false);

// An ISO 8601 date-time read back: a calendar date, optionally a time of day
// (hours and minutes, optionally seconds and a fraction) joined by "T" or a
// space, and optionally a zone ("Z" or an offset such as +03:00, +0300 or
// +03). A time without a zone is local time. Blanks around are ignored. A
// year outside the readable years (platform/core/instant.h) is unreadable.
struct IsoDateTime {
    Instant at;
    bool zoned = false;
};
std::optional<IsoDateTime> parseIsoDateTime(const QString& text);

}  // namespace bk::sync
