/*
 * Turns a store query into SQL text with positional parameters, and sets aside the conditions that
 * columns cannot answer. plan drives this: for each part of the filter, SqlBuilder checks that the
 * properties involved have columns, then writes a clause and appends its values to one shared
 * binding list. That list's order matters, because each ? is matched by position when bindOne
 * attaches the values. Conditions left over go to the plan's residual list, in the form evaluate
 * tests against a record buffer. Both halves convert values with storedForm before comparing.
 */
#include "platform/store/database_sql.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace bk::store::sql {

// The p_ prefix keeps property columns apart from the table's own id column: a property called id
// becomes "p_id". The quotes are part of the result, so it goes into SQL text as it is.
QString columnName(const PropertySchema& p) { return QStringLiteral("\"p_") + p.name + '"'; }

// Adds the quotes but does not double any inside the name, so the name must contain none.
QString quoted(const QString& name) { return '"' + name + '"'; }

// Bool, Byte, Long and DateTime all share INTEGER. List types would fall there too, so hasColumn
// has to be asked first.
const char* sqlType(StorageType t) {
    switch (t) {
        case StorageType::Double: return "REAL";
        case StorageType::String: return "TEXT";
        default: return "INTEGER";
    }
}

bool hasColumn(StorageType t) {
    return t != StorageType::StringList && t != StorageType::LongList &&
           t != StorageType::ObjectList;
}

// SQLite passes byte lengths and does not promise terminated text, hence the explicit la and lb.
// Both sides are case folded and compared as UTF-8 bytes; if one is a prefix of the other, the
// shorter sorts first. "Ab" against "abc" compares two equal bytes, then returns 2 - 3 = -1.
int foldCollation(void*, int la, const void* a, int lb, const void* b) {
    const QByteArray fa =
        QString::fromUtf8(static_cast<const char*>(a), la).toCaseFolded().toUtf8();
    const QByteArray fb =
        QString::fromUtf8(static_cast<const char*>(b), lb).toCaseFolded().toUtf8();
    const int n = std::min(fa.size(), fb.size());
    const int c = n ? std::memcmp(fa.constData(), fb.constData(), size_t(n)) : 0;
    if (c != 0) return c;
    return fa.size() - fb.size();
}

// A Binding starts as null, so NaN and the kinds not listed here bind as SQL NULL without a branch
// of their own.
Binding bindingOf(const StoredForm& s) {
    Binding b;
    switch (s.kind) {
        case StoredForm::Kind::integer:
            b.kind = Binding::Kind::integer;
            b.i = s.i;
            break;
        case StoredForm::Kind::real:
            if (!std::isnan(s.d)) {
                b.kind = Binding::Kind::real;
                b.d = s.d;
            }
            break;
        case StoredForm::Kind::text:
            b.kind = Binding::Kind::text;
            b.text = s.text;
            break;
        default: break;
    }
    return b;
}

Binding realBinding(double d) {
    Binding b;
    if (!std::isnan(d)) {
        b.kind = Binding::Kind::real;
        b.d = d;
    }
    return b;
}

// SQLite counts parameters from 1, so the first binding goes to index 1.
void bindOne(sqlite3_stmt* st, int index, const Binding& b) {
    switch (b.kind) {
        case Binding::Kind::null: sqlite3_bind_null(st, index); break;
        case Binding::Kind::integer: sqlite3_bind_int64(st, index, b.i); break;
        case Binding::Kind::real: sqlite3_bind_double(st, index, b.d); break;
        case Binding::Kind::text:
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the Binding may be destroyed before
            // the statement is stepped.
            sqlite3_bind_text(st, index, b.text.constData(), int(b.text.size()), SQLITE_TRANSIENT);
            break;
    }
}

namespace {

// Builds SQL for the part of a filter that columns can answer.
class SqlBuilder {
public:
    explicit SqlBuilder(const detail::CollectionInfo& c) : c_(c) {}

    // False when some condition of f needs the record buffer.
    bool sqlable(const Filter& f) const {
        if (f.op == Filter::Op::condition) {
            const PropertySchema* p = c_.schema->property(f.condition.property);
            // Unknown names have to be caught here: selective and condition dereference the same
            // lookup unchecked, and plan calls them only after this test has passed.
            if (!p)
                throw DatabaseError(QStringLiteral("Unknown property: ") + c_.schema->name() + '.' +
                                    f.condition.property);
            return std::find(c_.columns.begin(), c_.columns.end(), p->id) != c_.columns.end();
        }
        for (const auto& ch : f.children)
            if (!sqlable(ch)) return false;
        return true;
    }

    // `lowKeysAside`: a flag or a byte column is written so that SQLite
    // cannot pick its index. Such an index is worth it alone (the few
    // unsynchronised records) but never beside a date, a client or a sync
    // id, where a lone "not deleted" would otherwise be chosen and every
    // record read.
    QString build(const Filter& f, std::vector<Binding>& binds, bool lowKeysAside = false) const {
        if (f.op == Filter::Op::condition) return condition(f.condition, binds, lowKeysAside);
        // An empty group has no parts to join, and () is not valid SQL. The constants agree with
        // evaluate: an empty "all" holds, an empty "any" does not.
        if (f.children.empty()) return f.op == Filter::Op::all ? "1" : "0";
        QStringList parts;
        for (const auto& ch : f.children) parts << build(ch, binds, lowKeysAside);
        return '(' + parts.join(f.op == Filter::Op::all ? " AND " : " OR ") + ')';
    }

    // Whether an index on the condition's column can narrow the rows to
    // read: a key compared by equality or range, in the column's own order.
    bool selective(const Filter& f) const {
        if (f.op != Filter::Op::condition) return false;
        const QueryCondition& c = f.condition;
        const PropertySchema& p = *c_.schema->property(c.property);
        if (lowCardinality(p.type)) return false;
        switch (p.type) {
            case StorageType::Long:
            case StorageType::DateTime: return true;
            // A case-insensitive comparison uses another collation than the column's own order, so
            // an index in that order cannot serve it.
            case StorageType::String: return c.kind != ConditionKind::isNotNull && c.caseSensitive;
            // Less-than is left out because its clause also accepts NULL rows through an OR, which
            // is no single range.
            case StorageType::Double:
                return c.kind == ConditionKind::equalTo || c.kind == ConditionKind::greaterThan ||
                       c.kind == ConditionKind::between;
            default: return false;
        }
    }

    static bool lowCardinality(StorageType t) { return t == StorageType::Bool || t == StorageType::Byte; }

private:
    QString condition(const QueryCondition& c, std::vector<Binding>& binds, bool lowKeysAside) const {
        const PropertySchema& p = *c_.schema->property(c.property);
        // The unary plus leaves the value unchanged but turns the column into an expression, which
        // SQLite does not match to an index on that column.
        const QString col = (lowKeysAside && lowCardinality(p.type) ? QStringLiteral("+") : QString()) + columnName(p);
        if (c.kind == ConditionKind::isNotNull) {
            switch (p.type) {
                case StorageType::Long:
                case StorageType::DateTime:
                {
                    Binding marker;
                    marker.kind = Binding::Kind::integer;
                    marker.i = nullLong;
                    binds.push_back(marker);
                }
                    // The null marker is the smallest value: "above it" is
                    // the same test, and a range an index can answer.
                    return col + " > ?";
                case StorageType::Double:
                case StorageType::String: return col + " IS NOT NULL";
                default: return "1";
            }
        }
        const StoredForm lo = storedForm(p, c.lower);
        // Only a between condition has an upper bound; for other kinds hi stays a default that
        // must not be read.
        const StoredForm hi = c.kind == ConditionKind::between ? storedForm(p, c.upper) : StoredForm{};
        const double eps = c.epsilon;
        switch (p.type) {
            case StorageType::Double: {
                const double x = lo.d;
                switch (c.kind) {
                    case ConditionKind::equalTo:
                        // NaN is the null of doubles and is bound as NULL, which = never matches.
                        if (std::isnan(x)) return col + " IS NULL";
                        if (std::isinf(x)) {
                            binds.push_back(realBinding(x));
                            return col + " = ?";
                        }
                        // Equality is a range of epsilon on both sides: 2.5 with epsilon 0.01
                        // accepts 2.49 to 2.51.
                        binds.push_back(realBinding(x - eps));
                        binds.push_back(realBinding(x + eps));
                        return '(' + col + " >= ? AND " + col + " <= ?)";
                    case ConditionKind::greaterThan:
                        // Epsilon widens an inclusive bound and tightens an exclusive one, so >=
                        // serves both. With 2 and epsilon 0.5, inclusive starts at 1.5 and
                        // exclusive at 2.5.
                        binds.push_back(realBinding(c.includeLower ? x - eps : x + eps));
                        return col + " >= ?";
                    case ConditionKind::lessThan:
                        // A less-than condition keeps its single bound in lower, so includeLower
                        // decides whether that bound counts.
                        binds.push_back(realBinding(c.includeLower ? x + eps : x - eps));
                        // Null doubles count as below every number, but a SQL comparison with NULL
                        // is not true, so those rows must be let in explicitly.
                        return '(' + col + " IS NULL OR " + col + " <= ?)";
                    case ConditionKind::between:
                        binds.push_back(realBinding(lo.d - eps));
                        binds.push_back(realBinding(hi.d + eps));
                        return '(' + col + " >= ? AND " + col + " <= ?)";
                    default: return "0";
                }
            }
            case StorageType::String: {
                if (c.kind == ConditionKind::equalTo && lo.kind == StoredForm::Kind::nullText)
                    return col + " IS NULL";
                // Returns before anything is bound, since the constant clause has no parameter to
                // take a value.
                if (lo.kind == StoredForm::Kind::nullText) return "0";
                // The collation follows the parameter and governs that one comparison. BK_FOLD
                // must be registered on the connection, or preparing the statement fails.
                const QString coll = c.caseSensitive ? "" : " COLLATE BK_FOLD";
                binds.push_back(bindingOf(lo));
                switch (c.kind) {
                    case ConditionKind::equalTo: return col + " = ?" + coll;
                    case ConditionKind::greaterThan:
                        return col + (c.includeLower ? " >= ?" : " > ?") + coll;
                    case ConditionKind::lessThan:
                        return col + (c.includeLower ? " <= ?" : " < ?") + coll;
                    case ConditionKind::between:
                        if (hi.kind == StoredForm::Kind::nullText) return "0";
                        binds.push_back(bindingOf(hi));
                        return '(' + col + (c.includeLower ? " >= ?" : " > ?") + coll + " AND " +
                               col + (c.includeUpper ? " <= ?" : " < ?") + coll + ')';
                    default: return "0";
                }
            }
            case StorageType::Bool:
            case StorageType::Byte:
            case StorageType::Long:
            // Null dates and longs are stored as the smallest integer, not as NULL, so a plain
            // less-than matches them without an extra test.
            case StorageType::DateTime: {
                binds.push_back(bindingOf(lo));
                switch (c.kind) {
                    case ConditionKind::equalTo: return col + " = ?";
                    case ConditionKind::greaterThan: return col + (c.includeLower ? " >= ?" : " > ?");
                    case ConditionKind::lessThan: return col + (c.includeLower ? " <= ?" : " < ?");
                    case ConditionKind::between:
                        binds.push_back(bindingOf(hi));
                        return '(' + col + (c.includeLower ? " >= ?" : " > ?") + " AND " + col +
                               (c.includeUpper ? " <= ?" : " < ?") + ')';
                    default: return "0";
                }
            }
            default:
                throw DatabaseError(QStringLiteral("Conditions on list properties are not supported: ") +
                                    p.name);
        }
    }

    const detail::CollectionInfo& c_;
};

}  // namespace

bool evaluate(const Filter& f, const detail::CollectionInfo& c, const RecordReader& r,
              const AllOffsets& all) {
    switch (f.op) {
        case Filter::Op::condition: {
            const PropertySchema& p = *c.schema->property(f.condition.property);
            // Reads just the one property at its known offset, not the whole record. The positions
            // are indexed by property id.
            const PropertyValue v =
                c.schema->deserializeProperty(r, p.id, c.offsets.positions[size_t(p.id)], all);
            return matches(p, f.condition, storedForm(p, v));
        }
        case Filter::Op::all:
            for (const auto& ch : f.children)
                if (!evaluate(ch, c, r, all)) return false;
            return true;
        case Filter::Op::any:
            for (const auto& ch : f.children)
                if (evaluate(ch, c, r, all)) return true;
            return false;
    }
    return false;
}

Plan plan(const detail::CollectionInfo& c, const detail::QuerySpec& q) {
    Plan p;
    SqlBuilder b(c);
    QStringList wheres;
    // Only an "all" group can be split, because rows dropped by one half would fail the whole
    // anyway. With "any", a row the SQL half rejects might still match the other half, so such a
    // filter goes to one side whole.
    if (q.filter.op == Filter::Op::all) {
        // Needs its own pass: the flag must be settled before the first clause is built. In "flag
        // = 0 and date > x" the flag comes first, yet its column gets the plus only because the
        // later date is selective.
        for (const auto& ch : q.filter.children)
            if (b.sqlable(ch) && b.selective(ch)) p.selective = true;
        for (const auto& ch : q.filter.children) {
            if (b.sqlable(ch)) wheres << b.build(ch, p.binds, p.selective);
            else p.residual.push_back(ch);
        }
    } else if (b.sqlable(q.filter)) {
        wheres << b.build(q.filter, p.binds);
    } else {
        p.residual.push_back(q.filter);
    }
    // With no clause the default "1" stays and lets every row through to the residual conditions.
    if (!wheres.isEmpty()) p.where = wheres.join(" AND ");
    QStringList order;
    for (const auto& s : q.sorts) {
        const PropertySchema* prop = c.schema->property(s.property);
        if (!prop)
            throw DatabaseError(QStringLiteral("Unknown property: ") + c.schema->name() + '.' +
                                s.property);
        // One sort property without a column rules out sorting in SQL altogether. Its name is
        // still added to the order below, so orderBy is usable only while sqlSort is true.
        if (std::find(c.columns.begin(), c.columns.end(), prop->id) == c.columns.end())
            p.sqlSort = false;
        order << columnName(*prop) + (s.order == SortOrder::asc ? " ASC" : " DESC");
    }
    // The id breaks ties, so records with equal sort values come back in a fixed order; with no
    // sorts it is the whole order.
    order << "id ASC";
    p.orderBy = order.join(", ");
    return p;
}

}  // namespace bk::store::sql
