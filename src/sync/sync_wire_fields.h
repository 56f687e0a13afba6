#pragma once

// The pieces of a record's wire table (sync_wire_tables.h): one entry per key
// of a row, naming the key once, the type it travels as, how the push writes
// it from the record and how the pull reads it back into one. The push writes
// a row by taking the table from top to bottom; the pull fills a record from
// the entries it reads plainly and hands the others (references, guards,
// keys that merge with others) to the collection's own merge.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <cmath>
#include <optional>
#include <span>
#include <type_traits>

#include "platform/core/numbers.h"
#include "sync/sync_pull.h"
#include "sync/wire_json.h"

namespace bk::sync {

class SyncLookups;

// How a value is encoded on the wire.
enum class WireType {
    Text,          // string, null for none
    Number,        // 10.0 for ten, null for none
    NumberOrZero,  // a number, 0.0 for none or not a number
    Integer,       // null for none
    Flag,          // 1 or 0
    DateTime,      // local ISO text, null for none
    JsonText,      // a list's JSON text carried as a string, null for none
    Array,         // a JSON array
    Null,          // always null
};

// What the pull does with a key.
enum class WireRead {
    Set,       // the record takes the row's value, none included
    Keep,      // the record takes the row's value when it has one
    OnCreate,  // as Keep, only for the record the row creates
    Merge,     // read by the collection's merge: references, guards, fallbacks
    No,        // written for peers only; this program does not read it
};

// What a row's writer needs besides the record.
struct WireContext {
    SyncLookups& lookups;
    const QString& machineId;
    // The sync id of the record that owns the one written (a sale's lines).
    const std::optional<QString>* ownerSyncId = nullptr;
};

template <class R>
struct WireField {
    const char* key;
    WireType type;
    // None: written by the row's writer itself (a variant's base stock).
    void (*write)(WireContext&, JsonWriter&, const R&) = nullptr;
    WireRead read = WireRead::Merge;
    // The plain read of Set, Keep and OnCreate; `creating` for a new record.
    void (*fill)(const QJsonValue&, R&, bool creating) = nullptr;
    // A text's bound where it enters (characters); 0 for none.
    int maxChars = 0;

    QLatin1StringView name() const { return QLatin1StringView(key); }
    QJsonValue in(const QJsonObject& row) const { return row.value(name()); }
    bool absentIn(const QJsonObject& row) const {
        const QJsonValue v = in(row);
        return v.isUndefined() || v.isNull();
    }
    // The text the row holds, bounded; none when absent.
    std::optional<QString> textIn(const QJsonObject& row) const {
        std::optional<QString> t = readSyncText(in(row));
        if (t && maxChars > 0) t = t->left(maxChars);
        return t;
    }
    // A key the row holds (a number, an identifier), bounded, then trimmed:
    // one longer than its bound is none, as a cut could make two keys one
    // or leave a blank at its end.
    QString trimmedIn(const QJsonObject& row) const {
        const QString t = readSyncText(in(row)).value_or(QString());
        if (maxChars > 0 && t.size() > maxChars) return QString();
        return t.trimmed();
    }
    std::optional<double> numberIn(const QJsonObject& row) const { return readSyncDouble(in(row)); }
    std::optional<int64_t> integerIn(const QJsonObject& row) const { return readSyncInt(in(row)); }
    std::optional<Instant> dateIn(const QJsonObject& row) const { return readSyncDate(in(row)); }
    bool flagIn(const QJsonObject& row) const { return readSyncFlag(in(row)); }
};

template <class R>
using WireTable = std::span<const WireField<R>* const>;

namespace wire_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <auto M>
struct MemberOf;
template <class R, class T, T R::*M>
struct MemberOf<M> {
    using Record = R;
    using Value = T;
};

// A list of texts as a row carries it; none for an empty or unreadable one.
inline std::optional<QStringList> textsOf(const QJsonValue& v) {
    const QJsonArray list = readSyncList(v);
    if (list.isEmpty()) return std::nullopt;
    QStringList out;
    for (const QJsonValue& e : list) out << readSyncText(e).value_or(QString());
    return out;
}

template <WireType Type, class V>
void put(JsonWriter& w, const V& v) {
    if constexpr (Type == WireType::Text) w.string(v);
    else if constexpr (Type == WireType::Number) w.number(v);
    else if constexpr (Type == WireType::NumberOrZero) w.numberOrZero(v);
    else if constexpr (Type == WireType::Integer) w.integer(v);
    else if constexpr (Type == WireType::Flag) w.flag(v);
    else if constexpr (Type == WireType::DateTime) w.dateTime(v);
    else if constexpr (Type == WireType::JsonText) w.string(jsonTextOfStrings(v));
    else if constexpr (Type == WireType::Array) {
        // A list of texts, null for none.
        if (!v) {
            w.null();
            return;
        }
        w.beginArray();
        for (const QString& t : *v) w.string(t);
        w.endArray();
    } else static_assert(Type == WireType::Text, "no plain writer for this type");
}

template <WireType Type>
auto readAs(const QJsonValue& v) {
    if constexpr (Type == WireType::Text) return readSyncText(v);
    else if constexpr (Type == WireType::Number || Type == WireType::NumberOrZero) return readSyncDouble(v);
    else if constexpr (Type == WireType::Integer) return readSyncInt(v);
    else if constexpr (Type == WireType::DateTime) return readSyncDate(v);
    else if constexpr (Type == WireType::JsonText) return textsOf(v);
    else static_assert(Type == WireType::Text, "no plain reader for this type");
}

template <WireType Type, auto M>
void writeMember(WireContext&, JsonWriter& w, const typename MemberOf<M>::Record& r) {
    put<Type>(w, r.*M);
}

template <WireType Type, auto M, WireRead Read>
void fillMember(const QJsonValue& v, typename MemberOf<M>::Record& r, bool creating) {
    if constexpr (Read == WireRead::OnCreate)
        if (!creating) return;
    auto& property = r.*M;
    using V = typename MemberOf<M>::Value;
    if constexpr (Type == WireType::Flag) {
        property = readSyncFlag(v);
    } else {
        auto value = readAs<Type>(v);
        if constexpr (Read == WireRead::Set) {
            if constexpr (IsOptional<V>::value) property = value;
            else property = value.value_or(V{});
        } else if (value) {
            property = *value;
        }
    }
}

}  // namespace wire_detail

// An entry written from and read into property M as it is.
template <WireType Type, auto M, WireRead Read = WireRead::Set>
constexpr WireField<typename wire_detail::MemberOf<M>::Record> plain(const char* key) {
    using R = typename wire_detail::MemberOf<M>::Record;
    WireField<R> f{key, Type, &wire_detail::writeMember<Type, M>, Read};
    if constexpr (Read == WireRead::Set || Read == WireRead::Keep || Read == WireRead::OnCreate)
        f.fill = &wire_detail::fillMember<Type, M, Read>;
    return f;
}

// An entry written from property M and read by the merge.
template <WireType Type, auto M>
constexpr WireField<typename wire_detail::MemberOf<M>::Record> merged(const char* key) {
    return plain<Type, M, WireRead::Merge>(key);
}

// An entry whose write is its own.
template <class R>
constexpr WireField<R> computed(const char* key, WireType type, void (*write)(WireContext&, JsonWriter&, const R&),
                                WireRead read = WireRead::Merge) {
    return WireField<R>{key, type, write, read};
}

// A computed entry read plainly into property M.
template <WireType Type, auto M, WireRead Read>
constexpr WireField<typename wire_detail::MemberOf<M>::Record> readsInto(
    WireField<typename wire_detail::MemberOf<M>::Record> f) {
    static_assert(Read == WireRead::Set || Read == WireRead::Keep || Read == WireRead::OnCreate);
    f.read = Read;
    f.fill = &wire_detail::fillMember<Type, M, Read>;
    return f;
}

template <class R>
constexpr WireField<R> bounded(WireField<R> f, int maxChars) {
    f.maxChars = maxChars;
    return f;
}

// The row of one record, members in table order.
template <class R>
void writeWireRow(std::type_identity_t<WireTable<R>> table, WireContext& c, JsonWriter& w, const R& r) {
    w.beginObject();
    for (const WireField<R>* f : table) {
        if (!f->write) continue;
        w.key(f->key);
        f->write(c, w, r);
    }
    w.endObject();
}

// The plain reads of a row into a record (Set, Keep and OnCreate entries).
template <class R>
void fillFromWireRow(std::type_identity_t<WireTable<R>> table, const QJsonObject& row, R& r, bool creating) {
    for (const WireField<R>* f : table)
        if (f->fill) f->fill(f->in(row), r, creating);
}

// False for a row holding a number the pull reads that is not finite or
// beyond what the program keeps.
template <class R>
bool wireNumbersInBounds(std::type_identity_t<WireTable<R>> table, const QJsonObject& row) {
    for (const WireField<R>* f : table) {
        if (f->read == WireRead::No) continue;
        if (f->type != WireType::Number && f->type != WireType::NumberOrZero) continue;
        const QJsonValue v = f->in(row);
        if (v.isDouble() && !std::isfinite(v.toDouble())) return false;
        if (const auto d = readSyncDouble(v); d && !quantityInRange(*d)) return false;
    }
    return true;
}

}  // namespace bk::sync
