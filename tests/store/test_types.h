/*
 * Declares the record types that store tests read and write, each carrying its own schema. A
 * type's static schema() pairs property name strings with member pointers, so the store can reach
 * fields without knowing the struct. Part is embedded by value in Sample and Unindexed, which draw
 * their fields from one macro and differ in what their schemas list. Item and ItemV2 describe one
 * collection under the same name and number, before and after properties are added.
 */
#pragma once

// Small record types that exercise every storage type and index kind.

#include "platform/store/database.h"

namespace bk::test {

using namespace bk::store;

struct Part {
    std::optional<QString> label;
    int64_t qty = 3;

    // The function-local static is built on the first call, and later calls return the same
    // object, so callers may keep the reference.
    static const EmbeddedSchema<Part>& schema() {
        static const EmbeddedSchema<Part> s("Part", 11, {
            prop("label", &Part::label),
            prop("qty", &Part::qty),
        });
        return s;
    }
    // Defaulted comparison covers new members by itself, and the vector comparisons in Sample rely
    // on it.
    bool operator==(const Part&) const = default;
};

// The schemas below pair blue with 5 although its C++ value is 2, while red and green have the
// same number in both. Only blue can therefore reveal a plain cast used in place of the schema's
// mapping.
enum class Color : uint8_t { red, green, blue };

// The last field line also ends in a backslash, which pulls the following line into the macro, so
// that line must stay blank. A field added here reaches both structs, but each schema and Sample's
// operator== must be extended by hand.
#define BK_SAMPLE_FIELDS \
    bool active = true; \
    Color color = Color::green; \
    int64_t count = 7; \
    std::optional<int64_t> maybeCount; \
    std::optional<std::vector<Part>> maybeParts; \
    std::optional<double> maybePrice; \
    std::optional<QStringList> maybeTags; \
    std::optional<Instant> maybeWhen; \
    QString name = "nuevo"; \
    std::optional<QString> note; \
    std::vector<int64_t> numbers; \
    std::vector<Part> parts; \
    double price = 1.5; \
    QStringList tags; \
    Instant when = Instant(42); \


struct Sample {
    int64_t id = autoIncrementId;
    BK_SAMPLE_FIELDS

    static const RecordSchema<Sample>& schema() {
        static const RecordSchema<Sample> s("Sample", 1001, {
            prop("active", &Sample::active, Queried),
            enumProp("color", &Sample::color, {{"red", 0}, {"green", 1}, {"blue", 5}}, Queried),
            prop("count", &Sample::count, Queried),
            prop("maybeCount", &Sample::maybeCount, Queried),
            prop("maybeParts", &Sample::maybeParts),
            prop("maybePrice", &Sample::maybePrice, Queried),
            prop("maybeTags", &Sample::maybeTags),
            prop("maybeWhen", &Sample::maybeWhen, Queried),
            prop("name", &Sample::name, Queried),
            prop("note", &Sample::note, Queried),
            prop("numbers", &Sample::numbers),
            prop("parts", &Sample::parts),
            prop("price", &Sample::price, Queried),
            prop("tags", &Sample::tags),
            prop("when", &Sample::when, Queried),
        });
        return s;
    }
    // Written out because NaN != NaN: with a defaulted comparison, a record whose price is NaN
    // would differ from its own copy after a round trip.
    bool operator==(const Sample& o) const {
        auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
        // Both empty gives true through !a, before either value is dereferenced; empty against 1.5
        // fails on has_value().
        auto sameOpt = [&](const std::optional<double>& a, const std::optional<double>& b) {
            return a.has_value() == b.has_value() && (!a || same(*a, *b));
        };
        return id == o.id && active == o.active && color == o.color && count == o.count &&
               maybeCount == o.maybeCount && maybeParts == o.maybeParts &&
               sameOpt(maybePrice, o.maybePrice) && maybeTags == o.maybeTags &&
               maybeWhen == o.maybeWhen && name == o.name && note == o.note &&
               numbers == o.numbers && parts == o.parts && same(price, o.price) &&
               tags == o.tags && when == o.when;
    }
};

// The same collection as Sample, but with no query columns: every condition
// and sort is answered from the record buffers.
struct Unindexed {
    int64_t id = autoIncrementId;
    // The macro also brings in the list fields, but the schema below leaves out numbers, parts,
    // tags, maybeParts and maybeTags.
    BK_SAMPLE_FIELDS
    static const RecordSchema<Unindexed>& schema() {
        static const RecordSchema<Unindexed> s("Unindexed", 1002, {
            prop("active", &Unindexed::active),
            enumProp("color", &Unindexed::color, {{"red", 0}, {"green", 1}, {"blue", 5}}),
            prop("count", &Unindexed::count),
            prop("maybeCount", &Unindexed::maybeCount),
            prop("maybePrice", &Unindexed::maybePrice),
            prop("maybeWhen", &Unindexed::maybeWhen),
            prop("name", &Unindexed::name),
            prop("note", &Unindexed::note),
            prop("price", &Unindexed::price),
            prop("when", &Unindexed::when),
        });
        return s;
    }
};

// A synchronised type with a unique hash index and a value index.
struct Item {
    int64_t id = autoIncrementId;
    std::optional<QString> code;
    bool isDeleted = false;
    int64_t ownerId = 0;
    std::optional<QString> syncId;
    QString title;

    static const RecordSchema<Item>& schema() {
        // Index entries name their property by string, so each must match a prop name above it.
        // Both hash indexes pass true for uniqueness, while the value index on ownerId does not,
        // so many items can share an owner.
        static const RecordSchema<Item> s("Item", 1003, {
            prop("code", &Item::code),
            prop("isDeleted", &Item::isDeleted, Queried),
            prop("ownerId", &Item::ownerId),
            prop("syncId", &Item::syncId),
            prop("title", &Item::title),
        }, {
            IndexSchema::hash("code", 2001, true),
            IndexSchema::value("ownerId", 2002),
            IndexSchema::hash("syncId", 2003, true),
        });
        return s;
    }
};

// Item as a later version sees it: one property added between two old names.
struct ItemV2 {
    int64_t id = autoIncrementId;
    std::optional<QString> code;
    bool isDeleted = false;
    int64_t ownerId = 0;
    std::optional<QString> syncId;
    QString title;
    // New members sit at the end of the struct, yet the schema places memo between isDeleted and
    // ownerId: the property list follows name order, not declaration order.
    std::optional<QString> memo;
    // The non-zero default lets a test tell a weight left at its initial value from one set to 0.
    double weight = 9.0;
    static const RecordSchema<ItemV2>& schema() {
        // Name, collection number and index numbers repeat those of Item and must change together
        // with them, or the two types would stop describing the same collection. Only the entries
        // wrapped in addedLater are new: memo falls in the middle of the old names, and weight
        // comes after the last one.
        static const RecordSchema<ItemV2> s("Item", 1003, {
            prop("code", &ItemV2::code),
            prop("isDeleted", &ItemV2::isDeleted, Queried),
            addedLater(1, prop("memo", &ItemV2::memo, Queried)),
            prop("ownerId", &ItemV2::ownerId),
            prop("syncId", &ItemV2::syncId),
            prop("title", &ItemV2::title),
            addedLater(1, prop("weight", &ItemV2::weight, Queried)),
        }, {
            IndexSchema::hash("code", 2001, true),
            IndexSchema::value("ownerId", 2002),
            IndexSchema::hash("syncId", 2003, true),
        });
        return s;
    }
};

}  // namespace bk::test
