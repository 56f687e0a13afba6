/*
 * Turns records into byte buffers and back. A writer fixes the static part on creation and then
 * keeps a cursor, `pos_`, where each text or list is appended while its slot receives the offset;
 * fixed-width values go straight into their slots. A reader does the reverse, taking the static
 * size from the buffer itself and following offsets only after a bounds check. Nested objects are
 * complete buffers of their own, written and read through a child writer or reader. Failures on
 * both sides are raised as DatabaseError.
 */
#include "platform/store/codec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cmath>
#include <cstring>

namespace bk::store {

const char* storageTypeName(StorageType t) {
    switch (t) {
        case StorageType::Bool: return "bool";
        case StorageType::Byte: return "byte";
        case StorageType::Long: return "long";
        case StorageType::Double: return "double";
        case StorageType::DateTime: return "dateTime";
        case StorageType::String: return "string";
        case StorageType::StringList: return "stringList";
        case StorageType::LongList: return "longList";
        case StorageType::ObjectList: return "objectList";
    }
    // Reached when a number that names no enumerator was cast to StorageType.
    return "?";
}

// Replaces the table of a schema already present, so an embedded type shared by several record
// types keeps one entry.
void AllOffsets::set(const SchemaBase* embeddedSchema, PropertyOffsets offsets) {
    for (auto& [key, table] : tables_) {
        if (key == embeddedSchema) {
            table = std::move(offsets);
            return;
        }
    }
    tables_.emplace_back(embeddedSchema, std::move(offsets));
}

// The reference points into `tables_`, so a later set() may invalidate it.
const PropertyOffsets& AllOffsets::of(const SchemaBase* embeddedSchema) const {
    for (const auto& [key, table] : tables_) {
        if (key == embeddedSchema) return table;
    }
    throw DatabaseError(QStringLiteral("Missing offsets of an embedded type"));
}

// ---------------------------------------------------------------- writer

RecordWriter::RecordWriter(uint8_t* base, size_t capacity, uint32_t staticSize)
    : base_(base), capacity_(capacity), staticSize_(staticSize), pos_(staticSize) {
    // The header itself takes 2 bytes and can hold no more than 16 bits. A static size of 300
    // (0x012C) is stored as 2C 01.
    if (staticSize < 2 || staticSize > 0xFFFF)
        throw DatabaseError(QStringLiteral("Static size out of range"));
    ensure(staticSize);
    base_[0] = uint8_t(staticSize & 0xFF);
    base_[1] = uint8_t(staticSize >> 8);
    // Zeroed slots make an unwritten text or list read as null and an unwritten bool as false, but
    // an unwritten long reads as 0, not as nullLong.
    std::memset(base_ + 2, 0, staticSize - 2);
}

void RecordWriter::ensure(size_t end) const {
    if (end > capacity_)
        throw DatabaseError(QStringLiteral("Object larger than its size estimate"));
}

void RecordWriter::checkSlot(uint32_t slot, uint32_t width) const {
    if (slot < 2 || slot + width > staticSize_)
        throw DatabaseError(QStringLiteral("Slot outside the static part"));
}

// Checks the value only: callers must have reserved the three bytes with ensure() or checkSlot().
void RecordWriter::putU24(size_t at, size_t value) {
    if (value > maxU24)
        throw DatabaseError(QStringLiteral("Value beyond the 24-bit limit of the object format"));
    base_[at] = uint8_t(value & 0xFF);
    base_[at + 1] = uint8_t((value >> 8) & 0xFF);
    base_[at + 2] = uint8_t((value >> 16) & 0xFF);
}

void RecordWriter::writeBool(uint32_t slot, bool value) {
    checkSlot(slot, 1);
    // 0 is left for a slot that was never written; readBool takes 2 alone as true.
    base_[slot] = value ? 2 : 1;
}

void RecordWriter::writeByte(uint32_t slot, uint8_t value) {
    checkSlot(slot, 1);
    base_[slot] = value;
}

void RecordWriter::writeLong(uint32_t slot, int64_t value) {
    checkSlot(slot, 8);
    uint64_t u = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) base_[slot + i] = uint8_t((u >> (8 * i)) & 0xFF);
}

void RecordWriter::writeDouble(uint32_t slot, double value) {
    int64_t bits;
    std::memcpy(&bits, &value, 8);
    // Every NaN reads as null; it is written in the one null form of the layout.
    if (std::isnan(value)) bits = static_cast<int64_t>(kNullDoubleBits);
    writeLong(slot, bits);
}

void RecordWriter::writeNull(uint32_t slot) {
    checkSlot(slot, 3);
    base_[slot] = base_[slot + 1] = base_[slot + 2] = 0;
}

void RecordWriter::writeString(uint32_t slot, const QString& value) {
    checkSlot(slot, 3);
    const size_t start = pos_;
    // Three bytes per UTF-16 unit is the worst case, since a surrogate pair is two units and
    // encodes to four bytes. The capacity must cover it even when the text turns out shorter:
    // "año" reserves 9 text bytes and uses 4.
    ensure(start + 3 + size_t(value.size()) * 3);
    QStringEncoder enc(QStringEncoder::Utf8);
    char* out = reinterpret_cast<char*>(base_ + start + 3);
    char* end = enc.appendToBuffer(out, value);
    const size_t len = size_t(end - out);
    putU24(slot, start);
    putU24(start, len);
    pos_ = start + 3 + len;
}

// Layout: the count, one entry per element holding its byte length plus 1, then the texts back to
// back. Entry 0 marks a null element, so ["ab", null, ""] gives entries 3, 0, 1 and two bytes of
// text.
void RecordWriter::writeStringList(uint32_t slot, const QStringList& value) {
    checkSlot(slot, 3);
    const size_t start = pos_;
    const size_t n = size_t(value.size());
    ensure(start + 3 + 3 * n);
    putU24(slot, start);
    putU24(start, n);
    const size_t entries = start + 3;
    pos_ = entries + 3 * n;
    QStringEncoder enc(QStringEncoder::Utf8);
    for (size_t i = 0; i < n; ++i) {
        const QString& s = value[qsizetype(i)];
        if (s.isNull()) {
            putU24(entries + 3 * i, 0);
            continue;
        }
        ensure(pos_ + size_t(s.size()) * 3);
        char* out = reinterpret_cast<char*>(base_ + pos_);
        char* end = enc.appendToBuffer(out, s);
        const size_t len = size_t(end - out);
        putU24(entries + 3 * i, len + 1);
        pos_ += len;
    }
}

void RecordWriter::writeLongList(uint32_t slot, const std::vector<int64_t>& value) {
    checkSlot(slot, 3);
    const size_t start = pos_;
    const size_t n = value.size();
    ensure(start + 3 + 8 * n);
    putU24(slot, start);
    putU24(start, n);
    size_t at = start + 3;
    for (int64_t v : value) {
        uint64_t u = static_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i) base_[at + i] = uint8_t((u >> (8 * i)) & 0xFF);
        at += 8;
    }
    pos_ = at;
}

// Returns where the entry table starts. The table isn't filled here, so each of the `count`
// entries must then get endElement or nullElement, in index order, because the reader finds an
// element by adding up the lengths before it.
uint32_t RecordWriter::beginObjectList(uint32_t slot, size_t count) {
    checkSlot(slot, 3);
    const size_t start = pos_;
    ensure(start + 3 + 3 * count);
    putU24(slot, start);
    putU24(start, count);
    pos_ = start + 3 + 3 * count;
    return uint32_t(start + 3);
}

// The child's window opens at the parent's cursor, which stays put until endElement; finish one
// child before starting the next or appending anything else to the parent.
RecordWriter RecordWriter::childAt(uint32_t staticSize) {
    return RecordWriter(base_ + pos_, capacity_ - pos_, staticSize);
}

// `length` is the child's whole size, its static part included; a smaller figure would let the
// next element overwrite its tail.
void RecordWriter::endElement(uint32_t entryTable, size_t index, size_t length) {
    putU24(entryTable + 3 * index, length + 1);
    pos_ += length;
}

void RecordWriter::nullElement(uint32_t entryTable, size_t index) {
    putU24(entryTable + 3 * index, 0);
}

// ---------------------------------------------------------------- reader

RecordReader::RecordReader(const uint8_t* data, size_t length)
    : data_(data), length_(length), staticSize_(0) {
    if (length < 2) corrupt("buffer shorter than its header");
    // Taken from the buffer and not from the schema, so a record stored before a property was
    // added still reads, with that property absent.
    staticSize_ = uint32_t(data[0]) | (uint32_t(data[1]) << 8);
    if (staticSize_ < 2 || staticSize_ > length) corrupt("static size outside the buffer");
}

void RecordReader::corrupt(const char* what) const {
    throw DatabaseError(QStringLiteral("Corrupt object buffer: ") + QString::fromLatin1(what));
}

void RecordReader::checkSlot(uint32_t slot, uint32_t width) const {
    if (slot < 2 || size_t(slot) + width > staticSize_) corrupt("slot crosses the static part");
}

uint32_t RecordReader::u24(size_t at) const {
    if (at + 3 > length_) corrupt("position beyond the buffer");
    return uint32_t(data_[at]) | (uint32_t(data_[at + 1]) << 8) | (uint32_t(data_[at + 2]) << 16);
}

uint32_t RecordReader::offsetAt(uint32_t slot) const {
    checkSlot(slot, 3);
    const uint32_t p = u24(slot);
    // 0 means null; any other offset must lie past the static part, where the writer places
    // values.
    if (p != 0 && p < staticSize_) corrupt("dynamic offset inside the static part");
    return p;
}

bool RecordReader::readBool(uint32_t slot) const {
    if (!has(slot)) return false;
    checkSlot(slot, 1);
    return data_[slot] == 2;
}

uint8_t RecordReader::readByte(uint32_t slot) const {
    if (!has(slot)) return 0;
    checkSlot(slot, 1);
    return data_[slot];
}

int64_t RecordReader::readLong(uint32_t slot) const {
    if (!has(slot)) return nullLong;
    checkSlot(slot, 8);
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | data_[slot + i];
    return static_cast<int64_t>(u);
}

double RecordReader::readDouble(uint32_t slot) const {
    if (!has(slot)) return std::numeric_limits<double>::quiet_NaN();
    int64_t bits = readLong(slot);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// `bytes` points into the record's buffer, without a terminator, and lasts only as long as that
// buffer. Both outputs are left untouched on false.
bool RecordReader::readStringBytes(uint32_t slot, const char*& bytes, size_t& length) const {
    if (!has(slot)) return false;
    const uint32_t p = offsetAt(slot);
    if (p == 0) return false;
    const uint32_t len = u24(p);
    if (size_t(p) + 3 + len > length_) corrupt("text beyond the buffer");
    bytes = reinterpret_cast<const char*>(data_ + p + 3);
    length = len;
    return true;
}

bool RecordReader::readString(uint32_t slot, QString& out) const {
    const char* bytes;
    size_t len;
    if (!readStringBytes(slot, bytes, len)) return false;
    out = decodeUtf8Strict(bytes, len);
    return true;
}

bool RecordReader::readStringList(uint32_t slot, QStringList& out) const {
    out.clear();
    if (!has(slot)) return false;
    const uint32_t p = offsetAt(slot);
    if (p == 0) return false;
    const size_t n = u24(p);
    const size_t entries = size_t(p) + 3;
    // Checked before reserve, so a damaged count can't ask for more memory than the buffer's size
    // justifies.
    if (entries + 3 * n > length_) corrupt("list entries beyond the buffer");
    size_t start = entries + 3 * n;
    out.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i) {
        const uint32_t e = u24(entries + 3 * i);
        if (e == 0) {
            out.append(QString(""));
            continue;
        }
        const size_t len = e - 1;
        if (start + len > length_) corrupt("list element beyond the buffer");
        out.append(decodeUtf8Strict(reinterpret_cast<const char*>(data_ + start), len));
        // Positions aren't stored: an element begins where the previous one's bytes end, and null
        // elements take none.
        start += len;
    }
    return true;
}

bool RecordReader::readLongList(uint32_t slot, std::vector<int64_t>& out) const {
    out.clear();
    if (!has(slot)) return false;
    const uint32_t p = offsetAt(slot);
    if (p == 0) return false;
    const size_t n = u24(p);
    const size_t start = size_t(p) + 3;
    if (start + 8 * n > length_) corrupt("list beyond the buffer");
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        uint64_t u = 0;
        const uint8_t* at = data_ + start + 8 * i;
        for (int b = 7; b >= 0; --b) u = (u << 8) | at[b];
        out[i] = static_cast<int64_t>(u);
    }
    return true;
}

bool RecordReader::readObjectList(uint32_t slot, std::vector<Element>& out) const {
    out.clear();
    if (!has(slot)) return false;
    const uint32_t p = offsetAt(slot);
    if (p == 0) return false;
    const size_t n = u24(p);
    const size_t entries = size_t(p) + 3;
    if (entries + 3 * n > length_) corrupt("list entries beyond the buffer");
    size_t start = entries + 3 * n;
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t e = u24(entries + 3 * i);
        // Keeps the default Element, whose `present` is false; elementReader must not be given it,
        // as its zero length is refused as corrupt.
        if (e == 0) continue;
        const size_t len = e - 1;
        if (start + len > length_) corrupt("list element beyond the buffer");
        out[i] = Element{true, start, len};
        start += len;
    }
    return true;
}

RecordReader RecordReader::elementReader(const Element& e) const {
    return RecordReader(data_ + e.offset, e.length);
}

QString decodeUtf8Strict(const char* bytes, size_t length) {
    bool ascii = true;
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Below 0x80 Latin-1 and UTF-8 agree, so plain ASCII skips the decoder.
    if (ascii) return QString::fromLatin1(bytes, qsizetype(length));
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder dec(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString s = dec(QByteArrayView(bytes, qsizetype(length)));
    if (dec.hasError())
        throw DatabaseError(QStringLiteral("Invalid UTF-8 in a stored text"));
    return s;
}

}  // namespace bk::store
