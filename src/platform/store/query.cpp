/*
 * Builds query conditions and decides whether a stored value satisfies one. Values read from a
 * record and the bounds inside a condition both go through storedForm, so matches compares like
 * with like: integers as integers, doubles within a tolerance, texts as UTF-8 bytes. A bound whose
 * type does not fit the property raises DatabaseError during that conversion. compareStored orders
 * two values already in stored form and shares the byte comparison with matches.
 */
#include "platform/store/query.h"

#include <cmath>
#include <cstring>

#include "platform/store/schema.h"

namespace bk::store {

QueryCondition QueryCondition::equalTo(const QString& property, PropertyValue value,
                                       bool caseSensitive) {
    QueryCondition c;
    c.kind = ConditionKind::equalTo;
    c.property = property;
    c.lower = std::move(value);
    c.includeLower = true;
    c.includeUpper = false;
    c.caseSensitive = caseSensitive;
    return c;
}

QueryCondition QueryCondition::greaterThan(const QString& property, PropertyValue value,
                                           bool include) {
    QueryCondition c;
    c.kind = ConditionKind::greaterThan;
    c.property = property;
    c.lower = std::move(value);
    c.includeLower = include;
    c.includeUpper = false;
    return c;
}

QueryCondition QueryCondition::lessThan(const QString& property, PropertyValue value, bool include) {
    // A single bound sits in lower and includeLower for both directions, so just the kind differs;
    // matches reads includeLower for lessThan as well.
    QueryCondition c = greaterThan(property, std::move(value), include);
    c.kind = ConditionKind::lessThan;
    return c;
}

QueryCondition QueryCondition::between(const QString& property, PropertyValue lower,
                                       PropertyValue upper, bool includeLower, bool includeUpper) {
    QueryCondition c;
    c.kind = ConditionKind::between;
    c.property = property;
    c.lower = std::move(lower);
    c.upper = std::move(upper);
    c.includeLower = includeLower;
    c.includeUpper = includeUpper;
    return c;
}

QueryCondition QueryCondition::isNotNull(const QString& property) {
    QueryCondition c;
    c.kind = ConditionKind::isNotNull;
    c.property = property;
    c.includeLower = false;
    c.includeUpper = false;
    c.caseSensitive = false;
    return c;
}

Filter Filter::anyOf(std::vector<QueryCondition> conditions) {
    std::vector<Filter> children;
    for (auto& c : conditions) children.push_back(Filter::of(std::move(c)));
    return anyOf(std::move(children));
}

namespace {

[[noreturn]] void badValue(const PropertySchema& p) {
    throw DatabaseError(QStringLiteral("Value of the wrong type for a condition on ") + p.name);
}

int64_t integerOf(const PropertySchema& p, const PropertyValue& v) {
    // A bool has no null marker, so null takes the byte of false, 1; the other integer types take
    // nullLong.
    if (v.isNull()) return p.type == StorageType::Bool ? 1 : nullLong;
    if (v.is<bool>()) {
        if (p.type != StorageType::Bool) badValue(p);
        return v.get<bool>() ? 2 : 1;
    }
    if (v.is<int64_t>()) return v.get<int64_t>();
    if (v.is<Instant>()) return v.get<Instant>().micros;
    badValue(p);
}

}  // namespace

StoredForm storedForm(const PropertySchema& p, const PropertyValue& v) {
    StoredForm s;
    switch (p.type) {
        case StorageType::Bool:
        case StorageType::Byte:
        case StorageType::Long:
        case StorageType::DateTime:
            s.kind = StoredForm::Kind::integer;
            s.i = integerOf(p, v);
            return s;
        case StorageType::Double:
            s.kind = StoredForm::Kind::real;
            // NaN is the null marker of doubles, the same one the codec writes. An integer bound
            // is widened, so 5 compares as 5.0.
            if (v.isNull()) s.d = std::numeric_limits<double>::quiet_NaN();
            else if (v.is<double>()) s.d = v.get<double>();
            else if (v.is<int64_t>()) s.d = double(v.get<int64_t>());
            else badValue(p);
            return s;
        case StorageType::String:
            if (v.isNull()) {
                s.kind = StoredForm::Kind::nullText;
            } else if (v.is<QString>()) {
                s.kind = StoredForm::Kind::text;
                s.text = v.get<QString>().toUtf8();
            } else {
                badValue(p);
            }
            return s;
        default:
            s.kind = StoredForm::Kind::list;
            return s;
    }
}

namespace {

int compareBytes(const QByteArray& a, const QByteArray& b) {
    const size_t n = size_t(std::min(a.size(), b.size()));
    const int c = n ? std::memcmp(a.constData(), b.constData(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    // The common prefix is equal here, so the shorter text comes first: "ab" before "abc".
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int compareText(const QByteArray& a, const QByteArray& b, bool caseSensitive) {
    if (caseSensitive) return compareBytes(a, b);
    // Both sides are folded and encoded again before the byte comparison, so "ABC" and "abc" give
    // 0.
    return compareBytes(QString::fromUtf8(a).toCaseFolded().toUtf8(),
                        QString::fromUtf8(b).toCaseFolded().toUtf8());
}

bool inRange(int c, bool include) { return include ? c <= 0 : c < 0; }

}  // namespace

bool matches(const PropertySchema& p, const QueryCondition& c, const StoredForm& s) {
    // Comes before the kinds of condition are told apart, so even isNotNull raises on a list.
    if (s.kind == StoredForm::Kind::list)
        throw DatabaseError(QStringLiteral("Conditions on list properties are not supported: ") +
                            p.name);
    if (c.kind == ConditionKind::isNotNull) {
        switch (s.kind) {
            case StoredForm::Kind::integer:
                // Bool and Byte slots have no null marker to look for, so they count as not null.
                return (p.type == StorageType::Long || p.type == StorageType::DateTime)
                           ? s.i != nullLong
                           : true;
            case StoredForm::Kind::real: return !std::isnan(s.d);
            case StoredForm::Kind::text: return true;
            default: return false;
        }
    }
    // isNotNull has returned by now, as it carries no bound to convert. The upper bound is
    // converted for between alone; otherwise hi is an unused default.
    const StoredForm lo = storedForm(p, c.lower);
    const StoredForm hi = c.kind == ConditionKind::between ? storedForm(p, c.upper) : StoredForm{};
    const double eps = c.epsilon;

    if (s.kind == StoredForm::Kind::integer) {
        const int64_t v = s.i;
        switch (c.kind) {
            case ConditionKind::equalTo: return v == lo.i;
            case ConditionKind::greaterThan: return c.includeLower ? v >= lo.i : v > lo.i;
            case ConditionKind::lessThan: return c.includeLower ? v <= lo.i : v < lo.i;
            case ConditionKind::between:
                return (c.includeLower ? v >= lo.i : v > lo.i) &&
                       (c.includeUpper ? v <= hi.i : v < hi.i);
            default: return false;
        }
    }
    if (s.kind == StoredForm::Kind::real) {
        const double d = s.d;
        const double x = lo.d;
        switch (c.kind) {
            case ConditionKind::equalTo:
                // NaN equals nothing, itself included, so a null bound needs its own test to find
                // null values.
                if (std::isnan(x)) return std::isnan(d);
                if (std::isinf(x)) return d == x;
                // With the default epsilon, a bound of 2.5 takes values from about 2.49999 to
                // 2.50001.
                return x - eps <= d && d <= x + eps;
            // The tolerance widens an inclusive bound and narrows an exclusive one: for a bound of
            // 10, inclusive accepts 9.999995 and exclusive rejects 10.000005.
            case ConditionKind::greaterThan: return c.includeLower ? d >= x - eps : d >= x + eps;
            case ConditionKind::lessThan:
                // NaN counts as below a bound, in line with compareStored, which puts it first;
                // the comparisons alone would reject it.
                return std::isnan(d) || (c.includeLower ? d <= x + eps : d <= x - eps);
            case ConditionKind::between: return lo.d - eps <= d && d <= hi.d + eps;
            default: return false;
        }
    }
    // Texts.
    if (c.kind == ConditionKind::equalTo && lo.kind == StoredForm::Kind::nullText)
        return s.kind == StoredForm::Kind::nullText;
    // From here null is no match on either side: a null text is not less than a text, unlike a NaN
    // among doubles.
    if (s.kind == StoredForm::Kind::nullText || lo.kind == StoredForm::Kind::nullText) return false;
    const int cl = compareText(s.text, lo.text, c.caseSensitive);
    switch (c.kind) {
        case ConditionKind::equalTo: return cl == 0;
        case ConditionKind::greaterThan: return c.includeLower ? cl >= 0 : cl > 0;
        case ConditionKind::lessThan: return inRange(cl, c.includeLower);
        case ConditionKind::between: {
            if (hi.kind == StoredForm::Kind::nullText) return false;
            const int ch = compareText(s.text, hi.text, c.caseSensitive);
            return (c.includeLower ? cl >= 0 : cl > 0) && inRange(ch, c.includeUpper);
        }
        default: return false;
    }
}

int compareStored(const StoredForm& a, const StoredForm& b) {
    // The kind of a alone picks the branch, so both values must come from the same property.
    switch (a.kind) {
        case StoredForm::Kind::integer: return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
        case StoredForm::Kind::real: {
            const bool an = std::isnan(a.d), bn = std::isnan(b.d);
            // Two NaN values tie and a single one goes first. Plain < and > are false for NaN,
            // which would make it tie with every number and break the ordering a sort needs.
            if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
            return a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
        }
        default: {
            // Text and nullText meet here, so a null text goes before a present one, the empty
            // text included.
            const bool an = a.kind != StoredForm::Kind::text, bn = b.kind != StoredForm::Kind::text;
            if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
            return compareBytes(a.text, b.text);
        }
    }
}

}  // namespace bk::store
