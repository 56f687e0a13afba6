/*
 * Fills records of a schema with pseudo-random values and checks that they come back from the
 * store unchanged. Each record starts as bytes: property values are written straight into a
 * buffer, which the schema then deserializes, so no record type needs a generator of its own. The
 * record is put, fetched by its id, and both copies are serialized again and compared. Checks are
 * EXPECTs, so a failing record does not stop the ones after it.
 */
#pragma once

// Seeded random records for any schema, and a store round trip that compares
// records by their encoded bytes (null-aware: NaN, null and "" all compare
// exactly as stored).

#include <gtest/gtest.h>

#include <random>

#include "platform/store/database.h"

namespace bk::test {

namespace detail {

inline QString randomText(std::mt19937& rng) {
    static const QString pool[] = {"", "a", "Ñandú", "Pérez & Cía.", "x' OR 1=1 --", "😀 ok",
                                   "línea\nnueva", "VERAVER_I"};
    // The number is appended whichever entry is drawn, so the "" entry gives bare digits and never
    // an empty text.
    return pool[rng() % (sizeof(pool) / sizeof(pool[0]))] + QString::number(rng());
}

inline void writeRandom(const store::SchemaBase& s, store::RecordWriter& w,
                        const store::PropertyOffsets& offs, const store::AllOffsets& all,
                        std::mt19937& rng, int depth = 0) {
    using store::StorageType;
    for (const auto& p : s.properties()) {
        // Slots are looked up by property id, not by the property's place in the list.
        const uint32_t slot = offs.positions[size_t(p.id)];
        // About one nullable property in four becomes null; the Bool and Byte cases write a value
        // regardless.
        const bool null = p.nullable && rng() % 4 == 0;
        switch (p.type) {
            case StorageType::Bool: w.writeBool(slot, rng() % 2); break;
            case StorageType::Byte:
                // An enum takes one of its declared values; any other byte property may hold
                // anything from 0 to 255.
                w.writeByte(slot, p.enumValues.empty() ? uint8_t(rng())
                                                       : p.enumValues[rng() % p.enumValues.size()].second);
                break;
            case StorageType::Long:
            case StorageType::DateTime:
                w.writeLong(slot, null ? store::nullLong
                                       : int64_t(rng() % 2'000'000'000'000'000ULL) - 100'000'000'000'000LL);
                break;
            case StorageType::Double:
                // Two-decimal values from -10000.00 to 9999.99: a draw of 1234567 gives 234567,
                // then 2345.67. Null is written as NaN.
                w.writeDouble(slot, null ? std::nan("") : double(int64_t(rng() % 2'000'000) - 1'000'000) / 100.0);
                break;
            case StorageType::String:
                if (null) w.writeNull(slot);
                else w.writeString(slot, randomText(rng));
                break;
            case StorageType::StringList: {
                if (null) { w.writeNull(slot); break; }
                QStringList l;
                for (unsigned i = rng() % 4; i > 0; --i) l << randomText(rng);
                w.writeStringList(slot, l);
                break;
            }
            case StorageType::LongList: {
                if (null) { w.writeNull(slot); break; }
                std::vector<int64_t> l;
                // The draw is made signed before subtracting, so a small one turns negative: 10
                // becomes -990.
                for (unsigned i = rng() % 4; i > 0; --i) l.push_back(int64_t(rng()) - 1000);
                w.writeLongList(slot, l);
                break;
            }
            case StorageType::ObjectList: {
                // The outer record has depth 0, so records at depth 3 get null lists. This ends
                // the recursion for a schema that embeds itself.
                if (null || depth > 2) { w.writeNull(slot); break; }
                const size_t n = rng() % 4;
                const store::PropertyOffsets& eo = all.of(p.embedded);
                const uint32_t table = w.beginObjectList(slot, n);
                for (size_t i = 0; i < n; ++i) {
                    store::RecordWriter child = w.childAt(eo.staticSize);
                    writeRandom(*p.embedded, child, eo, all, rng, depth + 1);
                    // Tells the parent where this child stopped, before the next childAt asks for
                    // room for another element.
                    w.endElement(table, i, child.dynamicPosition());
                }
                break;
            }
        }
    }
}

}  // namespace detail

// A record of type T with every stored property set from the seed.
template <class T>
T randomRecord(store::Database& db, std::mt19937& rng) {
    const auto& info = db.info(&T::schema());
    // A random record, nested lists included, has to fit in these 64 KiB.
    std::vector<uint8_t> buf(1 << 16);
    store::RecordWriter w(buf.data(), buf.size(), info.offsets.staticSize);
    detail::writeRandom(T::schema(), w, info.offsets, db.allOffsets(), rng);
    store::RecordReader r(buf.data(), w.dynamicPosition());
    // The record carries autoIncrementId instead of an id of its own, leaving the numbering to the
    // store.
    T out = T::schema().deserialize(store::autoIncrementId, r, info.offsets, db.allOffsets());
    return out;
}

// The bytes a record is stored as.
template <class T>
std::vector<uint8_t> encodeRecord(store::Database& db, const T& record) {
    const auto& info = db.info(&T::schema());
    const size_t est = T::schema().estimateSize(record, info.offsets, db.allOffsets());
    std::vector<uint8_t> buf(est);
    store::RecordWriter w(buf.data(), buf.size(), info.offsets.staticSize);
    T::schema().serialize(record, w, info.offsets, db.allOffsets());
    // Cuts the unused tail of the estimate, so that only written bytes are compared.
    buf.resize(w.dynamicPosition());
    EXPECT_GE(est, buf.size());
    return buf;
}

// Puts the record, reads it back and expects the same stored bytes.
template <class T>
T expectStoreRoundTrip(store::Database& db, T record) {
    db.write([&] { db.collection<T>().put(record); });
    auto back = db.collection<T>().get(record.id);
    EXPECT_TRUE(back.has_value());
    // EXPECT_TRUE does not leave the function, and ASSERT cannot be used where a value is
    // returned, so this guards the dereferences below.
    if (!back) return record;
    EXPECT_EQ(back->id, record.id);
    EXPECT_EQ(encodeRecord(db, *back), encodeRecord(db, record));
    return *back;
}

// Seeded random round trips of a type.
template <class T>
void expectRandomRoundTrips(store::Database& db, unsigned seed, int count = 20) {
    // One generator serves all the records, so each differs from the last and a failing seed can
    // be run again.
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i) {
        T r = randomRecord<T>(db, rng);
        expectStoreRoundTrip(db, r);
    }
}

}  // namespace bk::test
