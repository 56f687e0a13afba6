#pragma once

// The object-buffer layout every record is stored in: a 2-byte static size,
// one fixed slot per property, then the variable-size values. All offsets,
// lengths and counts are 24-bit little-endian and count from the buffer's own
// byte 0. The reader checks every position it follows, so a damaged buffer
// raises DatabaseError instead of reading out of bounds.

#include <QString>
#include <QStringList>
#include <any>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/instant.h"

namespace bk::store {

class SchemaBase;

// The id a record holds until its first put gives it one.
inline constexpr int64_t autoIncrementId = std::numeric_limits<int64_t>::min();
// The null marker of long and dateTime positions and of longList elements.
inline constexpr int64_t nullLong = std::numeric_limits<int64_t>::min();
inline constexpr uint32_t maxU24 = 0xFFFFFF;
// The bits a null double is stored with.
inline constexpr uint64_t kNullDoubleBits = 0xfff8000000000000ULL;

class DatabaseError : public AppError {
public:
    using AppError::AppError;
};

enum class StorageType : uint8_t {
    Bool,
    Byte,
    Long,
    Double,
    DateTime,
    String,
    StringList,
    LongList,
    ObjectList,
};

constexpr uint32_t slotWidth(StorageType t) {
    switch (t) {
        case StorageType::Bool:
        case StorageType::Byte: return 1;
        case StorageType::Long:
        case StorageType::Double:
        case StorageType::DateTime: return 8;
        default: return 3;
    }
}

const char* storageTypeName(StorageType t);

// The value of one property read on its own (deserializeProperty) or compared
// by a query condition. A byte property reads as its enumeration index; an
// object list as std::vector<Element> inside std::any.
struct PropertyValue {
    using Variant = std::variant<std::monostate, bool, int64_t, double, Instant, QString,
                                 QStringList, std::vector<int64_t>, std::any>;
    Variant v;

    PropertyValue() = default;
    PropertyValue(std::monostate) {}
    PropertyValue(bool b) : v(b) {}
    PropertyValue(int i) : v(int64_t(i)) {}
    PropertyValue(long long i) : v(int64_t(i)) {}
    PropertyValue(long i) : v(int64_t(i)) {}
    PropertyValue(double d) : v(d) {}
    PropertyValue(Instant t) : v(t) {}
    PropertyValue(const QString& s) : v(s) {}
    PropertyValue(const char* s) : v(QString::fromUtf8(s)) {}
    PropertyValue(const QStringList& l) : v(l) {}
    PropertyValue(const std::vector<int64_t>& l) : v(l) {}
    PropertyValue(std::any a) : v(std::move(a)) {}
    template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
    PropertyValue(E e) : v(int64_t(static_cast<std::underlying_type_t<E>>(e))) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v); }
    template <class X>
    bool is() const { return std::holds_alternative<X>(v); }
    template <class X>
    const X& get() const { return std::get<X>(v); }
};

// Slot position of every property in property-id order, then the static size.
struct PropertyOffsets {
    std::vector<uint32_t> positions;
    uint32_t staticSize = 2;
};

// The offsets table of every embedded type, keyed by the embedded schema.
class AllOffsets {
public:
    void set(const SchemaBase* embeddedSchema, PropertyOffsets offsets);
    const PropertyOffsets& of(const SchemaBase* embeddedSchema) const;

private:
    std::vector<std::pair<const SchemaBase*, PropertyOffsets>> tables_;
};

// Writes one object into its window of a preallocated buffer. On creation it
// writes the static size and zeroes the static part.
class RecordWriter {
public:
    RecordWriter(uint8_t* base, size_t capacity, uint32_t staticSize);

    void writeBool(uint32_t slot, bool value);
    void writeByte(uint32_t slot, uint8_t value);
    void writeLong(uint32_t slot, int64_t value);
    void writeDouble(uint32_t slot, double value);
    void writeNull(uint32_t slot);  // 0 offset for a null text or list
    void writeString(uint32_t slot, const QString& value);
    void writeStringList(uint32_t slot, const QStringList& value);
    void writeLongList(uint32_t slot, const std::vector<int64_t>& value);

    // Object lists: begin reserves the count and entry table; each element is
    // written by a child writer at dynamicPosition() and then recorded.
    uint32_t beginObjectList(uint32_t slot, size_t count);
    RecordWriter childAt(uint32_t staticSize);
    void endElement(uint32_t entryTable, size_t index, size_t length);
    void nullElement(uint32_t entryTable, size_t index);

    size_t dynamicPosition() const { return pos_; }
    uint8_t* data() const { return base_; }

private:
    void ensure(size_t end) const;
    void putU24(size_t at, size_t value);
    void checkSlot(uint32_t slot, uint32_t width) const;

    uint8_t* base_;
    size_t capacity_;
    uint32_t staticSize_;
    size_t pos_;
};

// Reads one object buffer. Every position is checked against the buffer.
class RecordReader {
public:
    RecordReader(const uint8_t* data, size_t length);

    uint32_t staticSize() const { return staticSize_; }
    size_t length() const { return length_; }
    const uint8_t* data() const { return data_; }
    // A slot at or beyond the static size reads as absent.
    bool has(uint32_t slot) const { return slot < staticSize_; }

    bool readBool(uint32_t slot) const;
    // The raw byte, or 0 when absent.
    uint8_t readByte(uint32_t slot) const;
    // nullLong when absent.
    int64_t readLong(uint32_t slot) const;
    // NaN when absent.
    double readDouble(uint32_t slot) const;
    // Null (std::nullopt semantics via the bool) when the offset is 0 or absent.
    bool readString(uint32_t slot, QString& out) const;
    bool readStringList(uint32_t slot, QStringList& out) const;
    bool readLongList(uint32_t slot, std::vector<int64_t>& out) const;

    // Object lists: the element readers in order; an empty optional stands for
    // a null element. Returns false when the list itself is null.
    struct Element {
        bool present = false;
        size_t offset = 0;
        size_t length = 0;
    };
    bool readObjectList(uint32_t slot, std::vector<Element>& out) const;
    RecordReader elementReader(const Element& e) const;

    // Raw UTF-8 bytes of a text, for binding without a conversion round trip.
    bool readStringBytes(uint32_t slot, const char*& bytes, size_t& length) const;

private:
    void checkSlot(uint32_t slot, uint32_t width) const;
    uint32_t u24(size_t at) const;
    uint32_t offsetAt(uint32_t slot) const;
    [[noreturn]] void corrupt(const char* what) const;

    const uint8_t* data_;
    size_t length_;
    uint32_t staticSize_;
};

// Strict UTF-8: malformed bytes raise DatabaseError.
QString decodeUtf8Strict(const char* bytes, size_t length);

}  // namespace bk::store
