// A stored record read from a damaged or foreign file: its bytes are refused
// with a store error or decoded into a record that is stored and read back
// as the same bytes.

#include <vector>

#include "data/product.h"
#include "data/sale.h"
#include "fuzz/fuzz_target.h"
#include "platform/store/codec.h"
#include "platform/store/schema.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::stored_records_target {

using namespace bk;

namespace {

void offsetsOf(const store::SchemaBase& schema, store::AllOffsets& all) {
    for (const store::EmbeddedSchemaBase* e : schema.embeddedSchemas()) all.set(e, e->defaultOffsets());
}

template <class T>
std::vector<uint8_t> encode(const T& record, const store::PropertyOffsets& offs, const store::AllOffsets& all) {
    std::vector<uint8_t> buf(T::schema().estimateSize(record, offs, all));
    store::RecordWriter w(buf.data(), buf.size(), offs.staticSize);
    T::schema().serialize(record, w, offs, all);
    buf.resize(w.dynamicPosition());
    return buf;
}

template <class T>
void roundTrip(const uint8_t* data, size_t size) {
    static const store::PropertyOffsets offs = T::schema().defaultOffsets();
    static const store::AllOffsets all = [] {
        store::AllOffsets a;
        offsetsOf(T::schema(), a);
        return a;
    }();
    T record;
    try {
        store::RecordReader r(data, size);
        record = T::schema().deserialize(1, r, offs, all);
    } catch (const store::DatabaseError&) {
        return;  // refused as damaged
    }
    const std::vector<uint8_t> once = encode(record, offs, all);
    store::RecordReader again(once.data(), once.size());
    const T back = T::schema().deserialize(1, again, offs, all);
    BK_FUZZ_CHECK(encode(back, offs, all) == once, T::schema().name().toStdString());
}

}  // namespace

BK_FUZZ_TARGET(stored_records) {
    if (size == 0) return;
    // The first byte picks the record type.
    if (data[0] % 2 == 0) roundTrip<data::Product>(data + 1, size - 1);
    else roundTrip<data::Sale>(data + 1, size - 1);
}

}  // namespace bk::fuzz::stored_records_target
