#pragma once

// Declarative record schemas. A type lists its properties once, as member
// pointers with their storage rules; property ids, size estimates,
// serialization and both kinds of reads are derived from that one table.
//
//   const RecordSchema<Voucher>& Voucher::schema() {
//       static const RecordSchema<Voucher> s("Voucher", 123456789, {
//           prop("amount", &Voucher::amount),
//           prop("code", &Voucher::code, Queried),
//           ...
//       }, {IndexSchema::hash("code", 987654321, true)});
//       return s;
//   }
//
// Member types choose the storage type: bool, int64_t, double, Instant,
// QString, QStringList, std::vector<int64_t>, std::vector<Embedded>, an enum
// (with its value map), each optionally inside std::optional for a nullable
// property.

#include <QHash>
#include <algorithm>
#include <any>
#include <cmath>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/store/codec.h"

namespace bk::store {

enum class IndexType : uint8_t { value, hash };

struct IndexPropertySchema {
    QString property;
    IndexType type = IndexType::value;
    bool caseSensitive = false;
};

struct IndexSchema {
    int64_t id = 0;
    QString name;
    bool unique = false;
    bool replace = false;
    std::vector<IndexPropertySchema> properties;

    // A case-sensitive hash index on a text property.
    static IndexSchema hash(const QString& property, int64_t id, bool unique) {
        return IndexSchema{id, property, unique, false, {{property, IndexType::hash, true}}};
    }
    // A value index on a bool or long property.
    static IndexSchema value(const QString& property, int64_t id, bool unique = false) {
        return IndexSchema{id, property, unique, false, {{property, IndexType::value, false}}};
    }
    // A value index over several bool or long properties, in order: a query
    // that fixes the first and sorts by the next reads its first rows straight
    // from it. Every property must be flagged Queried.
    static IndexSchema compound(const QString& name, int64_t id, const QStringList& properties) {
        IndexSchema s{id, name, false, false, {}};
        for (const QString& p : properties) s.properties.push_back({p, IndexType::value, false});
        return s;
    }
};

class EmbeddedSchemaBase;

// What the database needs to know of one property, whatever its model type.
struct PropertySchema {
    int id = 0;
    QString name;
    StorageType type = StorageType::Bool;
    bool nullable = false;
    // Byte properties holding an enumeration: value name to stored byte.
    std::vector<std::pair<QString, uint8_t>> enumValues;
    QString embeddedName;            // object lists only
    const EmbeddedSchemaBase* embedded = nullptr;  // the schema of an object list's elements
    bool queried = false;            // the store keeps a query column for it
    bool computed = false;           // written from the object, never read back into it
    // The layout that added it: 0 for a type's first properties, then 1, 2
    // ... for those added later, in the order they came. A file that had
    // the type before gives them slots after the others (see
    // Database::unprovenSlotTables). Files mark where their slots go on
    // since the store leaves such marks, so a property added from then on
    // needs no number.
    int since = 0;
};

// Flags of a property declaration.
enum PropertyFlag : unsigned {
    NoFlags = 0,
    Queried = 1,  // filtered or sorted on: the store keeps it in a column
};

// The type-independent half of a schema: names, property table, indexes.
class SchemaBase {
public:
    virtual ~SchemaBase() = default;

    int64_t schemaId() const { return id_; }
    const QString& name() const { return name_; }
    const std::vector<PropertySchema>& properties() const { return props_; }
    const PropertySchema* property(const QString& name) const;
    int propertyId(const QString& name) const;  // -1 when unknown

    // Default slot layout: property-id order from byte 2.
    PropertyOffsets defaultOffsets() const;

    // The value of one property by the read rules; raises
    // "Unknown property with id <n>" for an id the type lacks.
    virtual PropertyValue deserializeProperty(const RecordReader& reader, int propertyId,
                                              uint32_t slot, const AllOffsets& all) const = 0;

    // Every embedded schema reachable from this one (object lists, nested).
    std::vector<const EmbeddedSchemaBase*> embeddedSchemas() const;

protected:
    SchemaBase(QString name, int64_t id) : name_(std::move(name)), id_(id) {}
    QString name_;
    int64_t id_;
    std::vector<PropertySchema> props_;
};

// The properties a large read decodes, per record or embedded type; the
// others keep their defaults. A type it does not name is decoded whole.
class Projection {
public:
    // Raises DatabaseError for a name the type lacks.
    Projection& only(const SchemaBase& schema, std::initializer_list<const char*> names);
    const std::vector<bool>* wanted(const SchemaBase* schema) const;

private:
    std::vector<std::pair<const SchemaBase*, std::vector<bool>>> wanted_;
};

namespace detail {

// The projection in force for decodes on this thread while one is alive.
class ProjectionScope {
public:
    explicit ProjectionScope(const Projection* projection);
    ~ProjectionScope();
    ProjectionScope(const ProjectionScope&) = delete;
    ProjectionScope& operator=(const ProjectionScope&) = delete;

private:
    const Projection* previous_;
};

const std::vector<bool>* projectedProperties(const SchemaBase* schema);

}  // namespace detail

class EmbeddedSchemaBase : public SchemaBase {
protected:
    using SchemaBase::SchemaBase;
};

class RecordSchemaBase : public SchemaBase {
public:
    const QString& idName() const { return idName_; }
    const std::vector<IndexSchema>& indexes() const { return indexes_; }
    const IndexSchema* index(const QString& name) const;

protected:
    RecordSchemaBase(QString name, int64_t id, std::vector<IndexSchema> indexes)
        : SchemaBase(std::move(name), id), indexes_(std::move(indexes)) {}
    QString idName_ = QStringLiteral("id");
    std::vector<IndexSchema> indexes_;
};

// ------------------------------------------------------------ property definitions

template <class T>
struct PropertyDef {
    PropertySchema schema;
    // Extra bytes beyond the slot that the value may take.
    std::function<size_t(const T&, const AllOffsets&)> estimate;
    std::function<void(const T&, RecordWriter&, uint32_t, const AllOffsets&)> write;
    // Empty for computed properties.
    std::function<void(T&, const RecordReader&, uint32_t, const AllOffsets&)> read;
    std::function<PropertyValue(const RecordReader&, uint32_t, const AllOffsets&)> readValue;
};

namespace detail {

template <class X>
struct is_optional : std::false_type {};
template <class X>
struct is_optional<std::optional<X>> : std::true_type {
    using inner = X;
};

template <class X>
struct unwrap {
    using type = X;
};
template <class X>
struct unwrap<std::optional<X>> {
    using type = X;
};

template <class X>
struct is_vector : std::false_type {};
template <class X, class A>
struct is_vector<std::vector<X, A>> : std::true_type {
    using element = X;
};

template <class X, class = void>
struct has_schema : std::false_type {};
template <class X>
struct has_schema<X, std::void_t<decltype(X::schema())>> : std::true_type {};

template <class M>
constexpr StorageType storageOf() {
    if constexpr (std::is_same_v<M, bool>) return StorageType::Bool;
    else if constexpr (std::is_enum_v<M>) return StorageType::Byte;
    else if constexpr (std::is_same_v<M, int64_t>) return StorageType::Long;
    else if constexpr (std::is_same_v<M, double>) return StorageType::Double;
    else if constexpr (std::is_same_v<M, Instant>) return StorageType::DateTime;
    else if constexpr (std::is_same_v<M, QString>) return StorageType::String;
    else if constexpr (std::is_same_v<M, QStringList>) return StorageType::StringList;
    else if constexpr (std::is_same_v<M, std::vector<int64_t>>) return StorageType::LongList;
    else if constexpr (is_vector<M>::value && has_schema<typename is_vector<M>::element>::value)
        return StorageType::ObjectList;
    else static_assert(sizeof(M) == 0, "member type has no storage type");
}

inline size_t utf16Estimate(const QString& s) { return 3 * size_t(s.size()); }

// Reads one value of storage type S as the model value type M (not nullable:
// absent or null gives the read default).
template <class M>
struct Codec;

template <>
struct Codec<bool> {
    static size_t estimate(const bool&, const AllOffsets&) { return 0; }
    static void write(const bool& v, RecordWriter& w, uint32_t slot, const AllOffsets&) {
        w.writeBool(slot, v);
    }
    static bool readNullable(const RecordReader& r, uint32_t slot, bool& out, const AllOffsets&) {
        out = r.readBool(slot);
        return true;
    }
};

template <>
struct Codec<int64_t> {
    static size_t estimate(const int64_t&, const AllOffsets&) { return 0; }
    static void write(const int64_t& v, RecordWriter& w, uint32_t slot, const AllOffsets&) {
        w.writeLong(slot, v);
    }
    static void writeNull(RecordWriter& w, uint32_t slot) { w.writeLong(slot, nullLong); }
    // Returns false for the null marker.
    static bool readNullable(const RecordReader& r, uint32_t slot, int64_t& out, const AllOffsets&) {
        out = r.readLong(slot);
        return out != nullLong;
    }
};

template <>
struct Codec<double> {
    static size_t estimate(const double&, const AllOffsets&) { return 0; }
    static void write(const double& v, RecordWriter& w, uint32_t slot, const AllOffsets&) {
        w.writeDouble(slot, v);
    }
    static void writeNull(RecordWriter& w, uint32_t slot) {
        w.writeDouble(slot, std::numeric_limits<double>::quiet_NaN());
    }
    static bool readNullable(const RecordReader& r, uint32_t slot, double& out, const AllOffsets&) {
        out = r.readDouble(slot);
        return !std::isnan(out);
    }
};

template <>
struct Codec<Instant> {
    static size_t estimate(const Instant&, const AllOffsets&) { return 0; }
    static void write(const Instant& v, RecordWriter& w, uint32_t slot, const AllOffsets&) {
        w.writeLong(slot, v.micros);
    }
    static void writeNull(RecordWriter& w, uint32_t slot) { w.writeLong(slot, nullLong); }
    static bool readNullable(const RecordReader& r, uint32_t slot, Instant& out, const AllOffsets&) {
        const int64_t us = r.readLong(slot);
        out = Instant(us == nullLong ? 0 : us);
        return us != nullLong;
    }
};

template <>
struct Codec<QString> {
    static size_t estimate(const QString& v, const AllOffsets&) { return 3 + utf16Estimate(v); }
    static void write(const QString& v, RecordWriter& w, uint32_t slot, const AllOffsets&) {
        w.writeString(slot, v);
    }
    static void writeNull(RecordWriter& w, uint32_t slot) { w.writeNull(slot); }
    static bool readNullable(const RecordReader& r, uint32_t slot, QString& out, const AllOffsets&) {
        if (r.readString(slot, out)) return true;
        out = QString("");
        return false;
    }
};

template <>
struct Codec<QStringList> {
    static size_t estimate(const QStringList& v, const AllOffsets&) {
        size_t n = 3 + 3 * size_t(v.size());
        for (const QString& s : v) n += utf16Estimate(s);
        return n;
    }
    static void write(const QStringList& v, RecordWriter& w, uint32_t slot, const AllOffsets&) {
        w.writeStringList(slot, v);
    }
    static void writeNull(RecordWriter& w, uint32_t slot) { w.writeNull(slot); }
    static bool readNullable(const RecordReader& r, uint32_t slot, QStringList& out,
                             const AllOffsets&) {
        return r.readStringList(slot, out);
    }
};

template <>
struct Codec<std::vector<int64_t>> {
    static size_t estimate(const std::vector<int64_t>& v, const AllOffsets&) {
        return 3 + 8 * v.size();
    }
    static void write(const std::vector<int64_t>& v, RecordWriter& w, uint32_t slot,
                      const AllOffsets&) {
        w.writeLongList(slot, v);
    }
    static void writeNull(RecordWriter& w, uint32_t slot) { w.writeNull(slot); }
    static bool readNullable(const RecordReader& r, uint32_t slot, std::vector<int64_t>& out,
                             const AllOffsets&) {
        return r.readLongList(slot, out);
    }
};

// Object lists of an embedded type E (E::schema() is an EmbeddedSchema<E>).
template <class E>
struct Codec<std::vector<E>> {
    static size_t estimate(const std::vector<E>& v, const AllOffsets& all) {
        const auto& s = E::schema();
        size_t n = 3 + 3 * v.size();
        const PropertyOffsets& offs = all.of(static_cast<const SchemaBase*>(&s));
        for (const E& e : v) n += s.estimateSize(e, offs, all);
        return n;
    }
    static void write(const std::vector<E>& v, RecordWriter& w, uint32_t slot,
                      const AllOffsets& all) {
        const auto& s = E::schema();
        const PropertyOffsets& offs = all.of(static_cast<const SchemaBase*>(&s));
        const uint32_t table = w.beginObjectList(slot, v.size());
        for (size_t i = 0; i < v.size(); ++i) {
            RecordWriter child = w.childAt(offs.staticSize);
            s.serialize(v[i], child, offs, all);
            w.endElement(table, i, child.dynamicPosition());
        }
    }
    static void writeNull(RecordWriter& w, uint32_t slot) { w.writeNull(slot); }
    static bool readNullable(const RecordReader& r, uint32_t slot, std::vector<E>& out,
                             const AllOffsets& all) {
        out.clear();
        std::vector<RecordReader::Element> elems;
        if (!r.readObjectList(slot, elems)) return false;
        const auto& s = E::schema();
        const PropertyOffsets& offs = all.of(static_cast<const SchemaBase*>(&s));
        out.reserve(elems.size());
        for (const auto& e : elems) {
            // A null element reads as its own new default object.
            if (!e.present) {
                out.push_back(E{});
                continue;
            }
            RecordReader child = r.elementReader(e);
            out.push_back(s.deserialize(child, offs, all));
        }
        return true;
    }
};

template <class M>
PropertyValue toValue(const M& v) {
    if constexpr (std::is_same_v<M, bool> || std::is_same_v<M, int64_t> ||
                  std::is_same_v<M, double> || std::is_same_v<M, Instant> ||
                  std::is_same_v<M, QString> || std::is_same_v<M, QStringList> ||
                  std::is_same_v<M, std::vector<int64_t>>)
        return PropertyValue(v);
    else
        return PropertyValue(std::any(v));
}

}  // namespace detail

// A stored property bound to a member. Nullable when the member is std::optional.
template <class T, class Member>
PropertyDef<T> prop(const char* name, Member T::*member, unsigned flags = NoFlags) {
    using detail::Codec;
    PropertyDef<T> d;
    d.schema.name = QString::fromLatin1(name);
    d.schema.queried = (flags & Queried) != 0;
    if constexpr (detail::is_optional<Member>::value) {
        using V = typename detail::is_optional<Member>::inner;
        static_assert(!std::is_same_v<V, bool>, "bool properties are never nullable");
        static_assert(!std::is_enum_v<V>, "byte properties are never nullable");
        d.schema.type = detail::storageOf<V>();
        d.schema.nullable = true;
        d.estimate = [member](const T& o, const AllOffsets& all) -> size_t {
            const auto& v = o.*member;
            return v ? Codec<V>::estimate(*v, all) : 0;
        };
        d.write = [member](const T& o, RecordWriter& w, uint32_t slot, const AllOffsets& all) {
            const auto& v = o.*member;
            if (v) Codec<V>::write(*v, w, slot, all);
            else Codec<V>::writeNull(w, slot);
        };
        d.read = [member](T& o, const RecordReader& r, uint32_t slot, const AllOffsets& all) {
            V v{};
            if (Codec<V>::readNullable(r, slot, v, all)) o.*member = std::move(v);
            else o.*member = std::nullopt;
        };
        d.readValue = [](const RecordReader& r, uint32_t slot, const AllOffsets& all) {
            V v{};
            if (!Codec<V>::readNullable(r, slot, v, all)) return PropertyValue();
            return detail::toValue(v);
        };
    } else {
        static_assert(!std::is_enum_v<Member>, "use enumProp for enumerations");
        d.schema.type = detail::storageOf<Member>();
        d.estimate = [member](const T& o, const AllOffsets& all) {
            return Codec<Member>::estimate(o.*member, all);
        };
        d.write = [member](const T& o, RecordWriter& w, uint32_t slot, const AllOffsets& all) {
            Codec<Member>::write(o.*member, w, slot, all);
        };
        // Non-nullable: a null or absent value reads as the storage type's
        // default (readNullable leaves that default in v).
        d.read = [member](T& o, const RecordReader& r, uint32_t slot, const AllOffsets& all) {
            Member v{};
            if constexpr (std::is_same_v<Member, int64_t>) v = r.readLong(slot);
            else if constexpr (std::is_same_v<Member, double>) v = r.readDouble(slot);
            else Codec<Member>::readNullable(r, slot, v, all);
            o.*member = std::move(v);
        };
        d.readValue = [](const RecordReader& r, uint32_t slot, const AllOffsets& all) {
            Member v{};
            if constexpr (std::is_same_v<Member, int64_t>) v = r.readLong(slot);
            else if constexpr (std::is_same_v<Member, double>) v = r.readDouble(slot);
            else Codec<Member>::readNullable(r, slot, v, all);
            return detail::toValue(v);
        };
    }
    using V = typename detail::unwrap<Member>::type;
    if constexpr (detail::storageOf<V>() == StorageType::ObjectList) {
        using E = typename detail::is_vector<V>::element;
        d.schema.embeddedName = E::schema().name();
        d.schema.embedded = &E::schema();  // converts to the base pointer
    }
    return d;
}

// An enumeration stored as a byte. The model's enum values are the indexes of
// `values` (name, stored byte); a byte the map lacks reads as the first value.
template <class T, class E>
PropertyDef<T> enumProp(const char* name, E T::*member,
                        std::vector<std::pair<QString, uint8_t>> values,
                        unsigned flags = NoFlags) {
    static_assert(std::is_enum_v<E>);
    PropertyDef<T> d;
    d.schema.name = QString::fromLatin1(name);
    d.schema.type = StorageType::Byte;
    d.schema.queried = (flags & Queried) != 0;
    d.schema.enumValues = values;
    // Stored byte -> enum index lookup, 0 (the first value) when missing.
    auto toIndex = [values](uint8_t b) -> int64_t {
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i].second == b) return int64_t(i);
        return 0;
    };
    d.estimate = [](const T&, const AllOffsets&) -> size_t { return 0; };
    d.write = [member, values](const T& o, RecordWriter& w, uint32_t slot, const AllOffsets&) {
        const auto idx = size_t(static_cast<std::underlying_type_t<E>>(o.*member));
        w.writeByte(slot, idx < values.size() ? values[idx].second : values.front().second);
    };
    d.read = [member, toIndex](T& o, const RecordReader& r, uint32_t slot, const AllOffsets&) {
        const int64_t idx = r.has(slot) ? toIndex(r.readByte(slot)) : 0;
        o.*member = static_cast<E>(idx);
    };
    d.readValue = [toIndex](const RecordReader& r, uint32_t slot, const AllOffsets&) {
        return PropertyValue(r.has(slot) ? toIndex(r.readByte(slot)) : int64_t(0));
    };
    return d;
}

// A property that a later layout of its type added (`version` 1, 2 ...).
template <class T>
PropertyDef<T> addedLater(int version, PropertyDef<T> def) {
    def.schema.since = version;
    return def;
}

// A value computed from the object at write time and stored like any other
// property; reading a record never writes it back into the object.
template <class T, class V>
PropertyDef<T> computedProp(const char* name, V (*compute)(const T&), unsigned flags = NoFlags) {
    static_assert(std::is_same_v<V, double> || std::is_same_v<V, int64_t> ||
                  std::is_same_v<V, bool> || std::is_same_v<V, Instant>);
    PropertyDef<T> d;
    d.schema.name = QString::fromLatin1(name);
    d.schema.type = detail::storageOf<V>();
    d.schema.queried = (flags & Queried) != 0;
    d.schema.computed = true;
    d.estimate = [](const T&, const AllOffsets&) -> size_t { return 0; };
    d.write = [compute](const T& o, RecordWriter& w, uint32_t slot, const AllOffsets& all) {
        detail::Codec<V>::write(compute(o), w, slot, all);
    };
    d.readValue = [](const RecordReader& r, uint32_t slot, const AllOffsets& all) {
        V v{};
        if constexpr (std::is_same_v<V, int64_t>) v = r.readLong(slot);
        else if constexpr (std::is_same_v<V, double>) v = r.readDouble(slot);
        else detail::Codec<V>::readNullable(r, slot, v, all);
        return detail::toValue(v);
    };
    return d;
}

// ------------------------------------------------------------ typed schemas

namespace detail {

// The property table and the four codec operations shared by record and
// embedded schemas.
template <class T>
class TypedProperties {
public:
    explicit TypedProperties(std::vector<PropertyDef<T>> defs) : defs_(std::move(defs)) {
        std::sort(defs_.begin(), defs_.end(), [](const auto& a, const auto& b) {
            return a.schema.name < b.schema.name;  // by UTF-16 code unit: character code
        });
        for (size_t i = 0; i < defs_.size(); ++i) defs_[i].schema.id = int(i);
    }

    std::vector<PropertySchema> schemas() const {
        std::vector<PropertySchema> out;
        for (const auto& d : defs_) out.push_back(d.schema);
        return out;
    }

    size_t estimateSize(const T& o, const PropertyOffsets& offs, const AllOffsets& all) const {
        size_t n = offs.staticSize;
        for (const auto& d : defs_) n += d.estimate(o, all);
        return n;
    }

    void serialize(const T& o, RecordWriter& w, const PropertyOffsets& offs,
                   const AllOffsets& all) const {
        for (size_t i = 0; i < defs_.size(); ++i) defs_[i].write(o, w, offs.positions[i], all);
    }

    void readInto(T& o, const RecordReader& r, const PropertyOffsets& offs, const AllOffsets& all,
                  const std::vector<bool>* wanted) const {
        for (size_t i = 0; i < defs_.size(); ++i)
            if (defs_[i].read && (!wanted || (*wanted)[i])) defs_[i].read(o, r, offs.positions[i], all);
    }

    PropertyValue readProperty(const RecordReader& r, int id, uint32_t slot,
                               const AllOffsets& all) const {
        if (id < 0 || size_t(id) >= defs_.size())
            throw DatabaseError(QStringLiteral("Unknown property with id ") + QString::number(id));
        return defs_[size_t(id)].readValue(r, slot, all);
    }

private:
    std::vector<PropertyDef<T>> defs_;
};

}  // namespace detail

template <class E>
class EmbeddedSchema final : public EmbeddedSchemaBase {
public:
    EmbeddedSchema(QString name, int64_t id, std::vector<PropertyDef<E>> defs)
        : EmbeddedSchemaBase(std::move(name), id), table_(std::move(defs)) {
        props_ = table_.schemas();
    }

    size_t estimateSize(const E& o, const PropertyOffsets& offs, const AllOffsets& all) const {
        return table_.estimateSize(o, offs, all);
    }
    void serialize(const E& o, RecordWriter& w, const PropertyOffsets& offs,
                   const AllOffsets& all) const {
        table_.serialize(o, w, offs, all);
    }
    E deserialize(const RecordReader& r, const PropertyOffsets& offs, const AllOffsets& all) const {
        E o{};
        table_.readInto(o, r, offs, all, detail::projectedProperties(this));
        return o;
    }
    PropertyValue deserializeProperty(const RecordReader& r, int propertyId, uint32_t slot,
                                      const AllOffsets& all) const override {
        return table_.readProperty(r, propertyId, slot, all);
    }

private:
    detail::TypedProperties<E> table_;
};

// Record types have a member `int64_t id = autoIncrementId;`.
template <class T>
class RecordSchema final : public RecordSchemaBase {
public:
    RecordSchema(QString name, int64_t id, std::vector<PropertyDef<T>> defs,
                 std::vector<IndexSchema> indexes = {})
        : RecordSchemaBase(std::move(name), id, std::move(indexes)), table_(std::move(defs)) {
        props_ = table_.schemas();
        for (const auto& idx : indexes_)
            for (auto& p : props_)
                if (p.name == idx.properties.front().property) p.queried = true;
    }

    size_t estimateSize(const T& o, const PropertyOffsets& offs, const AllOffsets& all) const {
        return table_.estimateSize(o, offs, all);
    }
    void serialize(const T& o, RecordWriter& w, const PropertyOffsets& offs,
                   const AllOffsets& all) const {
        table_.serialize(o, w, offs, all);
    }
    T deserialize(int64_t id, const RecordReader& r, const PropertyOffsets& offs,
                  const AllOffsets& all) const {
        T o{};
        o.id = id;
        table_.readInto(o, r, offs, all, detail::projectedProperties(this));
        return o;
    }
    PropertyValue deserializeProperty(const RecordReader& r, int propertyId, uint32_t slot,
                                      const AllOffsets& all) const override {
        return table_.readProperty(r, propertyId, slot, all);
    }
    int64_t getId(const T& o) const { return o.id; }
    std::vector<int64_t> getLinks(const T&) const { return {}; }  // records never link
    void attach(T& o, int64_t id) const { o.id = id; }

private:
    detail::TypedProperties<T> table_;
};

}  // namespace bk::store
