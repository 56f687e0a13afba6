#pragma once

// Query conditions and their comparison rules. A condition compares the
// stored form of a property (bool as the byte 1 or 2, dates as UTC
// microseconds, texts as UTF-8) the same way whether the store answers it
// from a column in SQL or by reading the property out of the record buffer.

#include <QString>
#include <vector>

#include "platform/store/codec.h"

namespace bk::store {

enum class ConditionKind { equalTo, greaterThan, lessThan, between, isNotNull };
enum class SortOrder { asc, desc };

inline constexpr double defaultEpsilon = 0.00001;

struct QueryCondition {
    ConditionKind kind = ConditionKind::equalTo;
    QString property;
    PropertyValue lower;
    bool includeLower = true;
    PropertyValue upper;
    bool includeUpper = false;
    bool caseSensitive = true;
    double epsilon = defaultEpsilon;

    static QueryCondition equalTo(const QString& property, PropertyValue value,
                                  bool caseSensitive = true);
    static QueryCondition greaterThan(const QString& property, PropertyValue value,
                                      bool include = false);
    static QueryCondition lessThan(const QString& property, PropertyValue value,
                                   bool include = false);
    static QueryCondition between(const QString& property, PropertyValue lower, PropertyValue upper,
                                  bool includeLower = true, bool includeUpper = true);
    static QueryCondition isNotNull(const QString& property);
};

// A filter is a tree of conditions joined by AND or OR.
struct Filter {
    enum class Op { condition, all, any };
    Op op = Op::all;
    QueryCondition condition;
    std::vector<Filter> children;

    static Filter of(QueryCondition c) {
        Filter f;
        f.op = Op::condition;
        f.condition = std::move(c);
        return f;
    }
    static Filter allOf(std::vector<Filter> children) {
        Filter f;
        f.op = Op::all;
        f.children = std::move(children);
        return f;
    }
    static Filter anyOf(std::vector<Filter> children) {
        Filter f;
        f.op = Op::any;
        f.children = std::move(children);
        return f;
    }
    static Filter anyOf(std::vector<QueryCondition> conditions);
};

struct SortBy {
    QString property;
    SortOrder order = SortOrder::asc;
};

// The stored form of a value, as conditions and sorts compare it.
struct StoredForm {
    enum class Kind { integer, real, text, nullText, list };
    Kind kind = Kind::integer;
    int64_t i = 0;
    double d = 0;
    QByteArray text;  // UTF-8
};

struct PropertySchema;

// Converts a property's read value (or a condition's value) to its stored form.
StoredForm storedForm(const PropertySchema& p, const PropertyValue& v);

// Whether a stored value satisfies a condition on property p.
bool matches(const PropertySchema& p, const QueryCondition& c, const StoredForm& stored);

// Orders two stored values as a sort does (null markers and NaN first).
int compareStored(const StoredForm& a, const StoredForm& b);

}  // namespace bk::store
