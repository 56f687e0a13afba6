#pragma once

// The SQL pieces the store's writes, reads and file work share: the file's
// marks, column names, how a value binds, statement resets, and how a query
// becomes a WHERE clause plus the conditions left for the record buffers.

#include <sqlite3.h>

#include <QString>
#include <vector>

#include "platform/store/database.h"

namespace bk::store::sql {

// 'BKDB': marks the file as ours so a restore can refuse anything else.
inline constexpr int kApplicationId = 0x424B4442;
inline constexpr int kUserVersion = 1;

// The marks of where a type's slots went on in a later version: "<type> <slot>".
inline const QString kSlotBatchMarks = QStringLiteral("slot_batches");
inline QString slotBatchMark(const QString& owner, uint32_t slot) {
    return owner + QLatin1Char(' ') + QString::number(slot);
}

QString columnName(const PropertySchema& p);
QString quoted(const QString& name);
const char* sqlType(StorageType t);
bool hasColumn(StorageType t);

// Case-insensitive text order shared with the in-memory comparison.
int foldCollation(void*, int la, const void* a, int lb, const void* b);

struct Binding {
    enum class Kind { null, integer, real, text } kind = Kind::null;
    int64_t i = 0;
    double d = 0;
    QByteArray text;
};

Binding bindingOf(const StoredForm& s);
Binding realBinding(double d);
void bindOne(sqlite3_stmt* st, int index, const Binding& b);

// Statement reset on scope exit, so a cached statement never stays busy.
struct Reset {
    sqlite3_stmt* st;
    ~Reset() {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

// Reset only, for a statement whose parameters are all bound again before
// its next step.
struct StepReset {
    sqlite3_stmt* st;
    ~StepReset() { sqlite3_reset(st); }
};

// One read transaction over several statements, unless one is already
// open: the ids and the records they fetch come from the same snapshot, and
// the WAL read lock is taken once instead of once per record.
class ReadScope {
public:
    explicit ReadScope(sqlite3* db) : db_(sqlite3_get_autocommit(db) ? db : nullptr) {
        if (db_ && sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) db_ = nullptr;
    }
    ~ReadScope() {
        if (db_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    sqlite3* db_;
};

// Evaluates a filter against one record buffer.
bool evaluate(const Filter& f, const detail::CollectionInfo& c, const RecordReader& r,
              const AllOffsets& all);

// The SQL half and the in-memory half of a query.
struct Plan {
    QString where = "1";
    std::vector<Binding> binds;
    std::vector<Filter> residual;  // all must hold
    bool sqlSort = true;
    QString orderBy;
    // A condition an index can narrow the rows by: a date, a client, an id.
    bool selective = false;
};

// Splits a query into the SQL half and the in-memory half.
Plan plan(const detail::CollectionInfo& c, const detail::QuerySpec& q);

}  // namespace bk::store::sql
