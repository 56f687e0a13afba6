/*
 * Checks the byte layout of stored records by writing and reading them in memory, with no database
 * involved. A record starts with its static size in two bytes, followed by slots at fixed
 * positions; texts, lists and nested records lie after the slots and are reached through
 * three-byte offsets. The Codec helper supplies the slot positions, which must be the same for
 * estimating, writing and reading. Several tests encode a sample, inspect or change bytes found
 * through a slot, and decode the result.
 */
#include <gtest/gtest.h>

#include <xxhash.h>

#include <random>

#include "store/test_types.h"

using namespace bk;
using namespace bk::store;
using namespace bk::test;

namespace {

// Sample's own slot positions are in offs, while all holds those of the type nested in it. Both
// must be filled before the first encode or decode.
struct Codec {
    AllOffsets all;
    PropertyOffsets offs = Sample::schema().defaultOffsets();
    // Sample carries lists of Part, and the layout of a nested element is looked up by its schema,
    // so Part has to be registered here.
    Codec() { all.set(&Part::schema(), Part::schema().defaultOffsets()); }

    std::vector<uint8_t> encode(const Sample& s) const {
        // The writer works in a buffer of fixed size, so the estimate has to be an upper bound on
        // what serialize writes.
        const size_t est = Sample::schema().estimateSize(s, offs, all);
        std::vector<uint8_t> buf(est);
        RecordWriter w(buf.data(), buf.size(), offs.staticSize);
        Sample::schema().serialize(s, w, offs, all);
        // The dynamic position ends after the last byte written. Without this cut the spare bytes
        // of the estimate would stay in the record, and the test that shortens records would
        // partly shorten padding.
        buf.resize(w.dynamicPosition());
        return buf;
    }
    // The id is not among the record's bytes: the caller passes it in and it appears unchanged in
    // the result.
    Sample decode(const std::vector<uint8_t>& buf, int64_t id = 1) const {
        RecordReader r(buf.data(), buf.size());
        return Sample::schema().deserialize(id, r, offs, all);
    }
};

// The values sit where a codec could lose something: an empty text as well as a null one, nullLong
// inside a list, a negative instant, a price with no exact binary form, and characters of two and
// four UTF-8 bytes.
Sample fullSample() {
    Sample s;
    s.id = 1;
    s.active = false;
    s.color = Color::blue;
    s.count = -5;
    s.maybeCount = 123456789012345LL;
    s.maybeParts = std::vector<Part>{Part{QString("a"), 1}};
    s.maybePrice = 0.1;
    s.maybeTags = QStringList{"x", ""};
    s.maybeWhen = Instant(-1);
    s.name = "Pañuelo \U0001F600";
    s.note = QString("");
    s.numbers = {1, nullLong, -3};
    s.parts = {Part{std::nullopt, 9}, Part{QString("ñandú"), -1}};
    s.price = -2.5;
    s.tags = {"uno", "dos", "tres"};
    s.when = Instant(1'700'000'000'123'456LL);
    return s;
}

}  // namespace

// The properties are declared in the opposite order and the schema sorts them. Z (0x5A) comes
// before i (0x69), and isUsed before issueDate because U (0x55) is below s (0x73). The id is the
// index in that order, so a case-blind sort would renumber the properties.
TEST(Schema, PropertyIdsFollowCharacterCodeOrder) {
    struct T {
        int64_t id = autoIncrementId;
        bool isUsed = false;
        bool issueDate = false;
        bool Zeta = false;
        static const RecordSchema<T>& schema() {
            static const RecordSchema<T> s("T", 1, {prop("issueDate", &T::issueDate),
                                                    prop("isUsed", &T::isUsed), prop("Zeta", &T::Zeta)});
            return s;
        }
    };
    const auto& p = T::schema().properties();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].name, "Zeta");
    EXPECT_EQ(p[1].name, "isUsed");
    EXPECT_EQ(p[2].name, "issueDate");
    EXPECT_EQ(T::schema().propertyId("issueDate"), 2);
}

TEST(Schema, IdsAreTheXxh3OfTheNames) {
    // The hash covers the characters without the closing zero. It is unsigned, and the cast to
    // int64_t makes it negative when its top bit is set, as for "Product".
    auto h = [](const char* s) { return int64_t(XXH3_64bits(s, std::strlen(s))); };
    EXPECT_EQ(h("Product"), -6222113721139403729LL);
    EXPECT_EQ(h("Sale"), 2760258395233294300LL);
    EXPECT_EQ(h("syncId"), 7538593479801827566LL);
}

TEST(Codec, EveryStorageTypeRoundTrips) {
    Codec c;
    const Sample s = fullSample();
    const auto buf = c.encode(s);
    EXPECT_EQ(c.decode(buf), s);
    EXPECT_LE(buf.size(), Sample::schema().estimateSize(s, c.offs, c.all));

    Sample nulls;  // nullable properties left null, non-nullable at their defaults
    nulls.id = 1;
    EXPECT_EQ(c.decode(c.encode(nulls)), nulls);
}

// A round trip still passes when writer and reader change together, so this test fixes the bytes
// themselves. The slots take 1 + 3 + 3 + 3 bytes after the two-byte header, which gives 12. The
// label then fills bytes 12 to 17, the numbers 18 to 28 and the parts 29 to 47.
TEST(Codec, GoldenBytesOfASmallType) {
    struct Mini {
        int64_t id = autoIncrementId;
        bool flag = false;
        std::optional<QString> label;
        std::vector<int64_t> nums;
        std::vector<Part> parts;
        static const RecordSchema<Mini>& schema() {
            static const RecordSchema<Mini> s("Mini", 7, {
                prop("flag", &Mini::flag), prop("label", &Mini::label),
                prop("nums", &Mini::nums), prop("parts", &Mini::parts)});
            return s;
        }
    };
    Mini m;
    m.flag = true;
    m.label = QString::fromUtf8("añ");
    m.nums = {1};
    m.parts = {Part{std::nullopt, 2}};
    AllOffsets all;
    all.set(&Part::schema(), Part::schema().defaultOffsets());  // label@2, qty@5, size 13
    const auto offs = Mini::schema().defaultOffsets();       // flag@2 label@3 nums@6 parts@9, size 12
    std::vector<uint8_t> buf(Mini::schema().estimateSize(m, offs, all));
    RecordWriter w(buf.data(), buf.size(), offs.staticSize);
    Mini::schema().serialize(m, w, offs, all);
    buf.resize(w.dynamicPosition());
    // Numbers are stored with the low byte first. A list entry holds the element's length plus
    // one, here 14 for 13 bytes, which leaves 0 free to mark a null element.
    const std::vector<uint8_t> expected = {
        0x0C, 0x00,                          // static size 12
        0x02,                                // flag true
        0x0C, 0x00, 0x00,                    // label at 12
        0x12, 0x00, 0x00,                    // nums at 18
        0x1D, 0x00, 0x00,                    // parts at 29
        0x03, 0x00, 0x00, 0x61, 0xC3, 0xB1,  // "añ": length 3, UTF-8
        0x01, 0x00, 0x00,                    // one long
        0x01, 0, 0, 0, 0, 0, 0, 0,           // 1
        0x01, 0x00, 0x00,                    // one element
        0x0E, 0x00, 0x00,                    // entry: element length 13 + 1
        0x0D, 0x00,                          // element: static size 13
        0x00, 0x00, 0x00,                    // label null
        0x02, 0, 0, 0, 0, 0, 0, 0,           // qty 2
    };
    EXPECT_EQ(buf, expected);
}

TEST(Codec, AbsentSlotsReadByTheStorageTypeRule) {
    Codec c;
    // A static size of 2 ends the record right after its header, so the slot positions of the
    // current layout all lie beyond it and count as absent.
    const std::vector<uint8_t> headerOnly = {0x02, 0x00};  // written before any property existed
    const Sample s = c.decode(headerOnly, 5);
    EXPECT_EQ(s.id, 5);
    EXPECT_FALSE(s.active);                 // creation default true is not used
    EXPECT_EQ(s.color, Color::red);         // first enumeration value
    EXPECT_EQ(s.count, nullLong);
    EXPECT_FALSE(s.maybeCount.has_value());
    EXPECT_FALSE(s.maybeParts.has_value());
    EXPECT_FALSE(s.maybePrice.has_value());
    EXPECT_FALSE(s.maybeTags.has_value());
    EXPECT_FALSE(s.maybeWhen.has_value());
    EXPECT_EQ(s.name, "");
    EXPECT_FALSE(s.note.has_value());
    EXPECT_TRUE(s.numbers.empty());
    EXPECT_TRUE(s.parts.empty());
    EXPECT_TRUE(std::isnan(s.price));
    EXPECT_TRUE(s.tags.isEmpty());
    EXPECT_EQ(s.when, Instant(0));

    // The same rules through deserializeProperty.
    RecordReader r(headerOnly.data(), headerOnly.size());
    const auto& schema = Sample::schema();
    // Reads one property by id and slot position, without building a Sample.
    auto value = [&](const char* name) {
        const int id = schema.propertyId(name);
        return schema.deserializeProperty(r, id, c.offs.positions[size_t(id)], c.all);
    };
    EXPECT_EQ(value("count").get<int64_t>(), nullLong);
    EXPECT_TRUE(value("maybeCount").isNull());
    EXPECT_EQ(value("name").get<QString>(), "");
    // An enumeration read this way comes back as a number, not as a Color; 0 stands for red.
    EXPECT_EQ(value("color").get<int64_t>(), 0);
    EXPECT_EQ(value("when").get<Instant>(), Instant(0));
}

// Longs and doubles have no room beside the value for a null flag, so nullLong and NaN serve as
// null. Texts and lists use offset 0 for null, which is why they can tell empty from null.
TEST(Codec, NullMarkersAndEmptyValues) {
    Codec c;
    Sample s;
    s.id = 1;
    s.maybePrice = std::nan("");  // a NaN reads back as null
    s.count = nullLong;           // non-nullable long holding the marker
    s.maybeCount = std::nullopt;
    s.note = QString("");         // empty, not null
    s.maybeTags = QStringList{};  // empty, not null
    s.maybeParts = std::vector<Part>{};
    const auto buf = c.encode(s);
    const Sample back = c.decode(buf);
    EXPECT_FALSE(back.maybePrice.has_value());
    EXPECT_EQ(back.count, nullLong);
    ASSERT_TRUE(back.note.has_value());
    EXPECT_EQ(*back.note, "");
    ASSERT_TRUE(back.maybeTags.has_value());
    EXPECT_TRUE(back.maybeTags->isEmpty());
    ASSERT_TRUE(back.maybeParts.has_value());

    // The marker is stored alike for the non-nullable long and the null one.
    const auto& o = c.offs.positions;
    const auto id = [&](const char* n) { return size_t(Sample::schema().propertyId(n)); };
    EXPECT_TRUE(std::equal(buf.begin() + o[id("count")], buf.begin() + o[id("count")] + 8,
                           buf.begin() + o[id("maybeCount")]));
    // An empty text has an offset and a zero length.
    const uint32_t at = buf[o[id("note")]] | (buf[o[id("note")] + 1] << 8) | (buf[o[id("note")] + 2] << 16);
    // At offset 0 the note would read as null. The three bytes checked below are the length in
    // front of the text.
    ASSERT_NE(at, 0u);
    EXPECT_EQ(buf[at], 0);
    EXPECT_EQ(buf[at + 1], 0);
    EXPECT_EQ(buf[at + 2], 0);
}

TEST(Codec, EnumerationBytesOutsideTheMapReadAsTheFirstValue) {
    Codec c;
    Sample s;
    s.id = 1;
    s.color = Color::blue;
    auto buf = c.encode(s);
    const size_t slot = c.offs.positions[size_t(Sample::schema().propertyId("color"))];
    EXPECT_EQ(buf[slot], 5);  // blue's stored byte
    // 7 is not the stored byte of any colour. The read falls back instead of throwing, so one odd
    // byte does not make the whole record unreadable.
    buf[slot] = 7;
    EXPECT_EQ(c.decode(buf).color, Color::red);
}

TEST(Codec, NonBmpTextEstimatesSixBytesAndStoresFourByteUtf8) {
    Codec c;
    Sample s;
    s.name = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
    // Both samples have a non-null name, so the length prefix cancels out and the difference is
    // the estimate for the text alone: two UTF-16 units at three bytes each.
    Sample bare;
    bare.name = "";
    const size_t base = Sample::schema().estimateSize(bare, c.offs, c.all);
    EXPECT_EQ(Sample::schema().estimateSize(s, c.offs, c.all) - base, 6u);
    const auto buf = c.encode(s);
    const size_t slot = c.offs.positions[size_t(Sample::schema().propertyId("name"))];
    const uint32_t at = buf[slot] | (buf[slot + 1] << 8) | (buf[slot + 2] << 16);
    EXPECT_EQ(buf[at], 4);
    // The text starts three bytes after the offset, behind its length.
    EXPECT_EQ(buf[at + 3], 0xF0);
    EXPECT_EQ(c.decode(buf).name, s.name);
}

TEST(Codec, NestedElementsReadOutOfTheirRecordAlone) {
    Codec c;
    Sample s = fullSample();
    const auto buf = c.encode(s);
    RecordReader r(buf.data(), buf.size());
    std::vector<RecordReader::Element> elems;
    const uint32_t slot = c.offs.positions[size_t(Sample::schema().propertyId("parts"))];
    // Offsets and lengths of the elements are given relative to the outer buffer, which is what
    // lets the bytes be cut out below.
    ASSERT_TRUE(r.readObjectList(slot, elems));
    ASSERT_EQ(elems.size(), 2u);
    // Copy the second element out of its record: its offsets count from its own byte 0.
    std::vector<uint8_t> alone(buf.begin() + long(elems[1].offset),
                               buf.begin() + long(elems[1].offset + elems[1].length));
    RecordReader er(alone.data(), alone.size());
    EXPECT_EQ(Part::schema().deserialize(er, c.all.of(&Part::schema()), c.all), s.parts[1]);
}

TEST(Codec, NullElementsReadAsSeparateDefaultObjects) {
    Codec c;
    Sample s;
    s.parts = {Part{QString("a"), 1}, Part{}, Part{}};
    auto buf = c.encode(s);
    RecordReader r(buf.data(), buf.size());
    std::vector<RecordReader::Element> elems;
    const uint32_t slot = c.offs.positions[size_t(Sample::schema().propertyId("parts"))];
    ASSERT_TRUE(r.readObjectList(slot, elems));
    // Null out the entries of the last two elements.
    const uint32_t list = buf[slot] | (buf[slot + 1] << 8) | (buf[slot + 2] << 16);
    // Entry i lies three bytes of count plus 3 * i after the start of the list, so the loop clears
    // bytes 6 to 8 and 9 to 11 of it. The elements' own bytes stay in the buffer, but nothing
    // points to them now.
    for (int i = 1; i < 3; ++i) std::fill_n(buf.begin() + list + 3 + 3 * i, 3, 0);
    Sample back = c.decode(buf);
    ASSERT_EQ(back.parts.size(), 3u);
    EXPECT_EQ(back.parts[1], Part{});
    // Changing one default object must not show in the other, which still has the 3 that a default
    // Part carries.
    back.parts[1].qty = 99;
    EXPECT_EQ(back.parts[2].qty, 3);
}

TEST(Codec, UnknownPropertyIdIsRefused) {
    Codec c;
    const auto buf = c.encode(Sample{});
    RecordReader r(buf.data(), buf.size());
    const int last = int(Sample::schema().properties().size()) - 1;
    try {
        // Position 2 is the first slot and lies inside the record, so the id is the only thing to
        // refuse.
        Sample::schema().deserializeProperty(r, last + 1, 2, c.all);
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(), QString("Unknown property with id %1").arg(last + 1));
    }
}

// Malformed text raises an error instead of coming back with replacement characters, so damage
// does not pass for a name.
TEST(Codec, InvalidUtf8FailsTheRead) {
    Codec c;
    Sample s;
    s.name = "abc";
    auto buf = c.encode(s);
    const size_t slot = c.offs.positions[size_t(Sample::schema().propertyId("name"))];
    const uint32_t at = buf[slot] | (buf[slot + 1] << 8) | (buf[slot + 2] << 16);
    buf[at + 3] = 0xC3;  // a lead byte without its continuation
    buf[at + 4] = 0x28;
    EXPECT_THROW(c.decode(buf), DatabaseError);
}

TEST(Codec, RandomAndTruncatedBuffersRaiseErrorsNotCrashes) {
    Codec c;
    const auto good = c.encode(fullSample());
    // The fixed seed gives the same buffers on each run, so a failing one can be produced again.
    std::mt19937 rng(1234);
    int errors = 0;
    // Only DatabaseError counts as an expected refusal. Another exception type would leave the
    // lambda and fail the test.
    auto attempt = [&](const std::vector<uint8_t>& buf) {
        try {
            RecordReader r(buf.data(), buf.size());
            (void)Sample::schema().deserialize(1, r, c.offs, c.all);
        } catch (const DatabaseError&) {
            ++errors;
        }
    };
    for (size_t n = 0; n < good.size(); ++n) attempt(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
    for (int i = 0; i < 3000; ++i) {
        auto buf = good;
        const int flips = 1 + int(rng() % 4);
        // A replaced byte may get its old value or be hit twice, so some of these records still
        // decode.
        for (int f = 0; f < flips; ++f) buf[rng() % buf.size()] = uint8_t(rng());
        attempt(buf);
    }
    for (int i = 0; i < 500; ++i) {
        std::vector<uint8_t> buf(rng() % 200);
        for (auto& b : buf) b = uint8_t(rng());
        attempt(buf);
    }
    // How many buffers fail depends on the random bytes; the check only makes sure that the error
    // path was taken at all.
    EXPECT_GT(errors, 0);
}

TEST(Codec, NullDoubleHasTheLayoutsBitPattern) {
    struct D {
        int64_t id = autoIncrementId;
        std::optional<double> price;
        double plain = 0;
        static const RecordSchema<D>& schema() {
            static const RecordSchema<D> s("D", 3, {prop("plain", &D::plain), prop("price", &D::price)});
            return s;
        }
    };
    D d;
    d.plain = std::nan("");  // any NaN is stored as the null form
    AllOffsets all;
    const auto offs = D::schema().defaultOffsets();  // plain@2 price@10
    std::vector<uint8_t> buf(D::schema().estimateSize(d, offs, all));
    RecordWriter w(buf.data(), buf.size(), offs.staticSize);
    D::schema().serialize(d, w, offs, all);
    const std::vector<uint8_t> nullBits = {0, 0, 0, 0, 0, 0, 0xF8, 0xFF};
    // The last byte is 0xFF because the sign bit is set. std::nan commonly gives 0x7F there, so
    // copying the double's bits unchanged would not produce this pattern.
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 2, buf.begin() + 10), nullBits);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 10, buf.begin() + 18), nullBits);
    RecordReader r(buf.data(), buf.size());
    EXPECT_FALSE(D::schema().deserialize(1, r, offs, all).price.has_value());
}
