/*
 * Copies, checks and compares whole store files, and keeps small sets of text marks inside the
 * store. Work on a file given by path runs on short-lived connections from openOwn, which close
 * themselves on every exit, so it never touches the handle's own connection. The checkpoint, the
 * slot proof, the column comparison and the marks run on the open store instead and take mutex_
 * first. The checks report what they find as lists or a report and leave the decision to the
 * caller. A read that SQLite breaks off mostly surfaces as DatabaseError; inspectFile puts it into
 * its report as text.
 */
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <limits>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "platform/core/private_files.h"
#include "platform/store/database.h"
#include "platform/store/database_sql.h"

// The store's work on whole files: the online backup, the checkpoint, what
// a file about to be restored holds, and the marks kept beside the records.

namespace bk::store {

using namespace sql;

namespace {

// A connection of its own, closed on every path.
struct OwnConnection {
    sqlite3* db = nullptr;
    ~OwnConnection() {
        // sqlite3_open_v2 usually leaves a handle even when it fails, and that handle has to be
        // closed too. It is null only before an open or when SQLite had no memory for it.
        if (db) sqlite3_close_v2(db);
    }
    // A null handle after an open means that memory ran out, so there is no connection to ask for
    // a message.
    QString error() const { return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("sin memoria"); }
};

// Opens into the caller's OwnConnection instead of returning a handle, so the destructor there
// closes it even when this throws. With NOMUTEX SQLite does no locking for the connection, so two
// threads must not use it at the same time.
void openOwn(OwnConnection& c, const QString& path, int flags) {
    const QByteArray file = QFile::encodeName(path);
    if (sqlite3_open_v2(file.constData(), &c.db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        throw DatabaseError(QStringLiteral("No se pudo abrir ") + path + QStringLiteral(": ") + c.error());
    // A lock held by another connection is waited for up to five seconds before SQLite answers
    // SQLITE_BUSY.
    sqlite3_busy_timeout(c.db, 5000);
    // Files read through here may come from outside.
    sqlite3_exec(c.db, "PRAGMA trusted_schema=OFF", nullptr, nullptr, nullptr);
}

// One row of sqlite_master. The sql is empty for the indexes SQLite makes by itself for UNIQUE and
// PRIMARY KEY constraints, as their sql column is NULL.
struct SchemaObject {
    QString type, name, table, sql;
};

std::vector<SchemaObject> schemaObjects(OwnConnection& c) {
    std::vector<SchemaObject> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.db, "SELECT type, name, tbl_name, sql FROM sqlite_master", -1, &st, nullptr) != SQLITE_OK)
        throw DatabaseError(QStringLiteral("No se pudo leer el esquema: ") + c.error());
    // A NULL column gives a null pointer, which fromUtf8 turns into an empty string.
    auto text = [st](int i) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); };
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.push_back({text(0), text(1), text(2), text(3)});
    sqlite3_finalize(st);
    // The loop also ends on an error, so a list cut short must not pass for the whole schema.
    if (rc != SQLITE_DONE) throw DatabaseError(QStringLiteral("No se pudo leer el esquema: ") + c.error());
    return out;
}

// The empty suffix stands for the file itself. Files that do not exist are passed over, so this
// can run before anything was created.
void removeWithSidecars(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
}

// Each row of `st` ("... WHERE id > ? ORDER BY id LIMIT n", the id first),
// a page at a time, so no read holds a whole table; a read that fails ends
// the check as an error, never as a table read whole.
template <class Row>
void eachRowByPages(sqlite3_stmt* st, Row&& row) {
    // Starting from the lowest value brings negative ids into the first page.
    int64_t after = std::numeric_limits<int64_t>::min();
    // Goes on until a page comes back empty. With 4500 records and a limit of 2000 the statement
    // runs four times: 2000, 2000, 500 and no rows. The limit itself need not be known here.
    for (bool more = true; more;) {
        more = false;
        // SQLite refuses to bind a value to a statement that is still running, so each page needs
        // the statement reset before the next one binds its start.
        Reset r{st};
        sqlite3_bind_int64(st, 1, after);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            more = true;
            after = sqlite3_column_int64(st, 0);
            // Called while the statement stands on the row, so the callback may read the other
            // columns from it but must not step or reset it. Pointers to column data end with the
            // next step.
            row(after);
        }
        if (rc != SQLITE_DONE) throw DatabaseError(QStringLiteral("No se pudo leer la base de datos"));
    }
}

}  // namespace

void Database::backupTo(const QString& path) const {
    const QString target = QFileInfo(path).absoluteFilePath();
    // canonicalFilePath resolves links, so the live database is recognised under another path too.
    // It gives an empty string for a missing file, and the exists test keeps such a result from
    // counting as a match.
    if (QFileInfo(target).canonicalFilePath() == QFileInfo(path_).canonicalFilePath() &&
        QFileInfo::exists(target))
        throw DatabaseError(QStringLiteral("La copia no puede reemplazar a la base de datos en uso."));
    // Beside the target, so the rename stays within one file system. The handle's address and the
    // time in milliseconds keep backups of different handles from sharing a name.
    QString temp = target + QStringLiteral(".tmp-") + QString::number(quintptr(this), 16) + '-' +
                   QString::number(QDateTime::currentMSecsSinceEpoch());
    removeWithSidecars(temp);
    try {
        // The file is made before SQLite opens it; SQLite takes an empty file as an empty database
        // and the backup fills it.
        if (!makePrivateFile(temp)) throw DatabaseError(QStringLiteral("No se pudo crear ") + temp);
        {
            // This block closes both connections before the rename, since some platforms do not
            // rename a file that is still open.
            OwnConnection source, dest;
            openOwn(source, path_, SQLITE_OPEN_READWRITE);
            openOwn(dest, temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            sqlite3_backup* backup = sqlite3_backup_init(dest.db, "main", source.db, "main");
            // SQLite leaves the errors of a backup on the destination connection, so the messages
            // come from dest, not from source.
            if (!backup) throw DatabaseError(QStringLiteral("No se pudo iniciar la copia: ") + dest.error());
            // Busy and locked are passing states and are tried again after 50 ms, with no limit on
            // the tries. Any other result ends the loop and is judged after the backup is
            // finished.
            int rc;
            // One step copies every page inside one read transaction of the
            // source: a snapshot of the committed data.
            while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED)
                sqlite3_sleep(50);
            // Has to run on failure too: it frees the backup and releases both connections. The
            // step's own result stays in rc for the test below.
            sqlite3_backup_finish(backup);
            if (rc != SQLITE_DONE) throw DatabaseError(QStringLiteral("No se pudo copiar: ") + dest.error());
            // The copy must not need a log beside it.
            char* err = nullptr;
            // Write-ahead logging is recorded in the database header, which the backup copies with
            // the other pages. Without this switch the copy would open in that mode again and want
            // its log files.
            if (sqlite3_exec(dest.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, &err) != SQLITE_OK) {
                const QString msg = QString::fromUtf8(err ? err : "error");
                sqlite3_free(err);
                throw DatabaseError(QStringLiteral("No se pudo cerrar la copia: ") + msg);
            }
        }
        // The overload with an error code does not throw, so a failed rename is raised as
        // DatabaseError like the other failures here.
        std::error_code ec;
        // Building the paths from UTF-16 keeps names with accents whole whatever the system's code
        // page is.
        std::filesystem::rename(std::filesystem::path(temp.toStdU16String()),
                                std::filesystem::path(target.toStdU16String()), ec);
        if (ec)
            throw DatabaseError(QStringLiteral("No se pudo escribir ") + target + QStringLiteral(": ") +
                                QString::fromLocal8Bit(ec.message().c_str()));
    } catch (...) {
        // Whatever failed, the half-made copy goes and the caller gets the original exception. A
        // file already at the target has not been touched, as only the rename replaces it.
        removeWithSidecars(temp);
        throw;
    }
}

void Database::checkpoint() {
    // The mutex is recursive. Another thread waits here until an open write transaction ends, but
    // the thread that owns it passes straight through, and the next test is what stops it.
    std::lock_guard lock(mutex_);
    if (inTxn_) throw DatabaseError(QStringLiteral("Hay una escritura en curso."));
    int logFrames = 0, done = 0;
    // The frame counts are not needed: in TRUNCATE mode a reader or writer that keeps the log from
    // being emptied shows as SQLITE_BUSY in the result.
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &done) != SQLITE_OK)
        fail(QStringLiteral("No se pudo volcar el registro de escritura"));
}

Database::FileReport Database::inspectFile(const QString& path) {
    FileReport report;
    report.ours = isStoreFile(path);
    // For a file that is not a store the rest of the report stays empty, so callers have to look
    // at ours before reading integrity.
    if (!report.ours) return report;
    OwnConnection c;
    // Without the CREATE flag a missing file is an error instead of a new empty database. Write
    // access lets SQLite recover a journal or log left beside the file.
    openOwn(c, path, SQLITE_OPEN_READWRITE);
    // Runs a query and gives the first column of each row with a flag for success. On failure
    // SQLite's message is the last entry, so the list can be shown as the finding itself.
    auto rows = [&](const char* sql) {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c.db, sql, -1, &st, nullptr) != SQLITE_OK) {
            out << c.error();
            return std::make_pair(false, out);
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        const bool ok = rc == SQLITE_DONE;
        if (!ok) out << c.error();
        sqlite3_finalize(st);
        return std::make_pair(ok, out);
    };
    // A sound file answers with exactly one row, "ok". Anything else is a finding, one per row,
    // and the rows are joined into one text.
    const auto [integrityOk, integrity] = rows("PRAGMA integrity_check");
    report.integrity = integrityOk && integrity == QStringList{QStringLiteral("ok")}
                           ? QStringLiteral("ok")
                           : (integrity.isEmpty() ? QStringLiteral("sin respuesta") : integrity.join('\n'));
    const auto [tablesOk, tables] = rows("SELECT name FROM sqlite_master WHERE type = 'table'");
    // When the table list cannot be read, the error replaces an "ok", so the file does not pass as
    // whole. An earlier finding is kept, being the more telling one.
    if (tablesOk) report.tables = tables;
    else if (report.integrity == QLatin1String("ok")) report.integrity = tables.join('\n');
    if (report.integrity != QLatin1String("ok")) {
        // The tables the check names: by a table's or an index's name, or by
        // the root page it gives as "Tree <n>".
        const auto [namesOk, names] = rows("SELECT type || ' ' || name || ' ' || tbl_name || ' ' || rootpage "
                                           "FROM sqlite_master WHERE type IN ('table', 'index')");
        // Two ways from a finding to its table. The row "index sales_date sales 9" gives
        // tableOf["sales_date"] = "sales" and tableAtRoot["9"] = "sales", so damage in an index
        // counts against its table.
        std::map<QString, QString> tableOf, tableAtRoot;
        for (const QString& line : namesOk ? names : QStringList()) {
            const QStringList parts = line.split(QLatin1Char(' '));
            // A name with a space splits into more than four parts and is left out here; the check
            // of each table alone further down still covers such a table.
            if (parts.size() != 4) continue;
            tableOf[parts[1]] = parts[2];
            tableAtRoot[parts[3]] = parts[2];
        }
        static const QRegularExpression word(QStringLiteral("[A-Za-z0-9_]+"));
        static const QRegularExpression tree(QStringLiteral("Tree ([0-9]+)"));
        for (const QString& line : integrity) {
            // Each word of the finding is looked up whole, so a table called "sale" is not matched
            // inside "sales".
            for (auto m = word.globalMatch(line); m.hasNext();)
                if (const auto it = tableOf.find(m.next().captured()); it != tableOf.end())
                    report.damagedTables << it->second;
            for (auto m = tree.globalMatch(line); m.hasNext();)
                if (const auto it = tableAtRoot.find(m.next().captured(1)); it != tableAtRoot.end())
                    report.damagedTables << it->second;
        }
        // Damage the whole check names only by its page ("Page 7: ...", "On
        // tree page 7 ..."): each table checked alone, with its indexes,
        // says whether it is there. Names from the file, quoted.
        for (const QString& table : report.tables) {
            // A table already named needs no check of its own, which would read all of it again.
            if (report.damagedTables.contains(table)) continue;
            QString quoted = table;
            // Inside a quoted SQL identifier a double quote is written twice; otherwise a name
            // from the file could end the quoting early.
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            const QByteArray check = "PRAGMA integrity_check(\"" + quoted.toUtf8() + "\")";
            const auto [tableOk, found] = rows(check.constData());
            // A check that cannot even run counts as damage too.
            if (!tableOk || found != QStringList{QStringLiteral("ok")}) report.damagedTables << table;
        }
        // One table may be named by several findings, or by name and root page at once.
        report.damagedTables.removeDuplicates();
    }
    return report;
}

// Makes an empty store with the same schemas, takes its objects as the pattern, and reports what
// the given file has beyond it. Objects are compared by type, name and the full text of their SQL,
// so a changed definition under a known name is reported as well.
QStringList Database::foreignSchemaObjects(const QString& path,
                                           const std::vector<const RecordSchemaBase*>& schemas) {
    // What this version makes, taken from a fresh file rather than written down twice.
    QTemporaryDir freshDir;
    if (!freshDir.isValid()) throw DatabaseError(QStringLiteral("No se pudo crear una carpeta temporal."));
    std::vector<SchemaObject> fresh;
    {
        // The handle returned is not kept, so it is destroyed at the end of this statement and the
        // file is closed before it is read below.
        open(freshDir.path(), QStringLiteral("fresh"), schemas);
        OwnConnection f;
        openOwn(f, QDir(freshDir.path()).filePath(QStringLiteral("fresh") + fileExtension()), SQLITE_OPEN_READONLY);
        fresh = schemaObjects(f);
    }
    QSet<QString> tables, exact;
    for (const SchemaObject& o : fresh) {
        exact.insert(o.type + '\n' + o.name + '\n' + o.sql);
        if (o.type == QLatin1String("table")) tables.insert(o.name);
    }
    // What an earlier version of this program left that a fresh file lacks:
    // a collection table with other query columns, and single-column indexes
    // of columns that are no longer queried.
    static const QRegularExpression column(QStringLiteral(R"re(, "p_[A-Za-z0-9_]+" (INTEGER|REAL|TEXT|BLOB|ANY))re"));
    // The captures are the optional UNIQUE, the index name and the table name. The anchors and the
    // single quoted column leave no room for a WHERE clause, an expression or a second column.
    static const QRegularExpression index(QStringLiteral(
        R"re(^CREATE (UNIQUE )?INDEX "([A-Za-z0-9_]+)" ON "([A-Za-z0-9_]+)"\("p_[A-Za-z0-9_]+"\)$)re"));
    // Strips the fixed start and end of a collection table's SQL, then each well-formed query
    // column; nothing may remain. From ', "p_total" INTEGER, "p_date" TEXT' nothing is left and
    // the table passes, while a CHECK or a DEFAULT stays behind and makes it foreign.
    auto earlierTable = [&](const SchemaObject& o) {
        // Tables whose names begin with "_" or "sqlite_" get no leeway and have to match the fresh
        // file exactly, apart from the statistics tables let through below.
        if (!tables.contains(o.name) || o.name.startsWith(QLatin1String("_")) ||
            o.name.startsWith(QLatin1String("sqlite_")))
            return false;
        const QString head = QStringLiteral("CREATE TABLE \"") + o.name +
                             QStringLiteral("\"(id INTEGER PRIMARY KEY AUTOINCREMENT, obj BLOB NOT NULL");
        const QString tail = QStringLiteral(") STRICT");
        if (!o.sql.startsWith(head) || !o.sql.endsWith(tail)) return false;
        QString columns = o.sql.mid(head.size(), o.sql.size() - head.size() - tail.size());
        columns.remove(column);
        return columns.isEmpty();
    };
    auto earlierIndex = [&](const SchemaObject& o) {
        // The names inside the SQL must agree with those SQLite lists. For instance, CREATE INDEX
        // "sales_date" ON "sales"("p_date") passes when it is listed as sales_date on sales and
        // sales is one of this version's tables.
        const QRegularExpressionMatch m = index.match(o.sql);
        return m.hasMatch() && m.captured(2) == o.name && m.captured(3) == o.table && tables.contains(o.table) &&
               o.name.startsWith(o.table + '_');
    };
    OwnConnection c;
    openOwn(c, path, SQLITE_OPEN_READONLY);
    QStringList foreign;
    for (const SchemaObject& o : schemaObjects(c)) {
        if (exact.contains(o.type + '\n' + o.name + '\n' + o.sql)) continue;
        // SQLite's own statistics tables, made by ANALYZE.
        if (o.type == QLatin1String("table") && o.name.startsWith(QLatin1String("sqlite_stat"))) continue;
        if (o.type == QLatin1String("table") && earlierTable(o)) continue;
        if (o.type == QLatin1String("index") && earlierIndex(o)) continue;
        foreign << o.type + ' ' + o.name;
    }
    return foreign;
}

// Reads the slot rows into memory, closes the file, then checks each type by itself. The map keeps
// the types in name order, and so the result.
QStringList Database::damagedSlotTables(const QString& path, const std::vector<const RecordSchemaBase*>& schemas) {
    struct Row {
        QString property;
        int64_t slot;
        int64_t storage;
    };
    std::map<QString, std::vector<Row>> owners;
    {
        OwnConnection c;
        openOwn(c, path, SQLITE_OPEN_READONLY);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c.db, "SELECT owner, property, slot, storage FROM _schema", -1, &st, nullptr) !=
            SQLITE_OK)
            throw DatabaseError(QStringLiteral("No se pudo leer el esquema: ") + c.error());
        auto text = [st](int i) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                     sqlite3_column_bytes(st, i));
        };
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            owners[text(0)].push_back({text(1), sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3)});
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) throw DatabaseError(QStringLiteral("No se pudo leer el esquema: ") + c.error());
    }
    // The types this version reads, embedded ones included.
    std::map<QString, const SchemaBase*> known;
    for (const RecordSchemaBase* s : schemas) {
        // An embedded type may be used by several record types; emplace keeps the first entry and
        // ignores repeats.
        known.emplace(s->name(), s);
        for (const EmbeddedSchemaBase* e : s->embeddedSchemas()) known.emplace(e->name(), e);
    }
    QStringList damaged;
    for (auto& [owner, rows] : owners) {
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return a.slot != b.slot ? a.slot < b.slot : a.property < b.property;
        });
        // A type this version does not know is still checked for gaps and overlaps; only its
        // storage types have nothing to be compared with.
        const auto type = known.find(owner);
        // Slots are handed out one after another from byte 2 and never move,
        // so every file this program wrote tiles its static part exactly,
        // each property with the storage type it has here.
        bool broken = false;
        // The first byte not yet taken. After a slot at 2 that is 4 bytes wide, end is 6: the next
        // one at 5 would overlap, at 7 would leave a gap.
        int64_t end = 2;
        for (const Row& r : rows) {
            // Without a valid storage type the width is unknown, so the row cannot move end. The
            // type is already marked, so it does not matter that later rows then seem to leave a
            // gap.
            if (r.storage < 0 || r.storage > int64_t(StorageType::ObjectList)) {
                broken = true;
                continue;
            }
            if (type != known.end())
                if (const PropertySchema* p = type->second->property(r.property); p && int64_t(p->type) != r.storage)
                    broken = true;
            if (r.slot != end) broken = true;
            // With max, a slot lying inside an earlier one cannot pull end back.
            end = std::max(end, r.slot + slotWidth(StorageType(r.storage)));
        }
        // A static part that ends beyond 65535 is refused even when its slots join without a gap.
        if (end > 0xFFFF) broken = true;
        if (broken) damaged << owner;
    }
    return damaged;
}

// Works in three steps: find the places where slot order breaks name order and the history does
// not explain it, gather marks and static sizes from stored records, and report the types with a
// place that neither confirms. Records are read only when the first step leaves something open.
QStringList Database::unprovenSlotTables() {
    std::lock_guard lock(mutex_);
    // The layout that added each property this version knows.
    std::map<QString, const SchemaBase*> types;
    for (const auto& [schema, c] : collections_) {
        types.emplace(schema->name(), schema);
        for (const EmbeddedSchemaBase* e : schema->embeddedSchemas()) types.emplace(e->name(), e);
    }
    // Where each type's slots leave name order: every such place must be
    // where a version's properties ended. Where all the properties before
    // it came in earlier layouts than all those after it, the type's own
    // history says so.
    std::map<QString, std::set<uint32_t>> needed;
    {
        // The slot comes first in the pair, so the plain sort below puts each type's properties in
        // slot order.
        std::map<QString, std::vector<std::pair<int64_t, QString>>> owners;
        sqlite3_stmt* st = statement(QStringLiteral("SELECT owner, property, slot FROM _schema"));
        Reset r{st};
        auto text = [st](int i) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                     sqlite3_column_bytes(st, i));
        };
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            owners[text(0)].emplace_back(sqlite3_column_int64(st, 2), text(1));
        if (rc != SQLITE_DONE) fail(QStringLiteral("Database error"));
        for (auto& [owner, rows] : owners) {
            std::sort(rows.begin(), rows.end());
            const auto type = types.find(owner);
            std::vector<int> since;
            for (const auto& row : rows) {
                const PropertySchema* p = type == types.end() ? nullptr : type->second->property(row.second);
                since.push_back(p ? p->since : -1);  // -1: a property this version does not have
            }
            // Take slots 2 "amount", 10 "date", 18 "client": "client" sorts before "date", so 18
            // is a break. With since values 1, 1, 2 the history explains it, as 1 < 2. With 1, 1,
            // 1 it does not, and 18 goes into needed.
            for (size_t i = 1; i < rows.size(); ++i) {
                if (!(rows[i].second < rows[i - 1].second)) continue;
                // Starting values that no known property leaves in place. If one side holds only
                // properties this version lacks, its value stays and the history proves nothing.
                int before = -1, after = std::numeric_limits<int>::max();
                for (size_t k = 0; k < rows.size(); ++k) {
                    if (since[k] < 0) continue;
                    if (k < i) before = std::max(before, since[k]);
                    else after = std::min(after, since[k]);
                }
                // A later layout's properties begin here.
                if (before >= 0 && after != std::numeric_limits<int>::max() && before < after) continue;
                needed[owner].insert(uint32_t(rows[i].first));
            }
        }
    }
    if (needed.empty()) return {};
    // What proves such a place: the mark this program leaves when it adds
    // properties to a file, or a record written before they were added,
    // whose static part ends there.
    std::map<QString, std::set<uint32_t>> proven, seen;
    {
        sqlite3_stmt* st = statement(QStringLiteral("SELECT entry FROM _marks WHERE list = ?"));
        Reset r{st};
        const QByteArray list = kSlotBatchMarks.toUtf8();
        sqlite3_bind_text(st, 1, list.constData(), int(list.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // An entry has the form "<type> <slot>": "Sale 18" proves place 18 of Sale. Entries of
            // any other shape prove nothing.
            const QStringList parts =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0))
                    .split(QLatin1Char(' '));
            bool ok = false;
            const uint32_t slot = parts.size() == 2 ? parts[1].toUInt(&ok) : 0;
            if (ok) proven[parts[0]].insert(slot);
        }
    }
    const auto wanted = [&](const SchemaBase* s) { return needed.count(s->name()) > 0; };
    // The static sizes of the elements a record holds, nested ones included.
    std::function<void(const RecordReader&, const SchemaBase&, const PropertyOffsets&)> walk =
        [&](const RecordReader& reader, const SchemaBase& schema, const PropertyOffsets& offsets) {
            // Local to each call, because the walk calls itself while this list is still being
            // read.
            std::vector<RecordReader::Element> elements;
            for (const PropertySchema& p : schema.properties()) {
                if (!p.embedded) continue;
                const PropertyOffsets& inner = allOffsets_.of(p.embedded);
                if (!reader.readObjectList(offsets.positions[size_t(p.id)], elements)) continue;
                for (const RecordReader::Element& e : elements) {
                    if (!e.present) continue;
                    const RecordReader element = reader.elementReader(e);
                    // Sizes are noted only for types in question, but the walk goes on below the
                    // others, since such a type may lie deeper.
                    if (wanted(p.embedded)) seen[p.embedded->name()].insert(element.staticSize());
                    walk(element, *p.embedded, inner);
                }
            }
        };
    for (auto& entry : collections_) {
        // Named references: the lambdas below capture them (clang 14 cannot
        // capture a structured binding).
        const RecordSchemaBase* const schema = entry.first;
        detail::CollectionInfo& c = entry.second;
        const std::vector<const EmbeddedSchemaBase*> inside = schema->embeddedSchemas();
        const bool elements = std::any_of(inside.begin(), inside.end(), wanted);
        // Collections that neither are nor hold a type in question are not read at all.
        if (!wanted(schema) && !elements) continue;
        sqlite3_stmt* st = statement("SELECT id, obj FROM " + c.table + " WHERE id > ? ORDER BY id LIMIT 2000");
        eachRowByPages(st, [&](int64_t) {
            try {
                const RecordReader reader(static_cast<const uint8_t*>(sqlite3_column_blob(st, 1)),
                                          size_t(sqlite3_column_bytes(st, 1)));
                // A record keeps the static size of the layout it was written with, so an old one
                // still shows where the properties of its time ended.
                if (wanted(schema)) seen[schema->name()].insert(reader.staticSize());
                if (elements) walk(reader, *schema, c.offsets);
            } catch (const DatabaseError&) {
                // A record that does not decode is refused by its own check.
            }
        });
    }
    QStringList unproven;
    for (const auto& [owner, places] : needed) {
        // With nothing stored, nothing can be read wrong.
        const auto held = seen.find(owner);
        if (held == seen.end() || held->second.empty()) continue;
        // Each place needs its own proof, a mark or a record whose static part ends exactly there.
        // For place 18, records of sizes 18 and 26 will do; records of 26 alone will not. The type
        // is listed once, at the first place without proof.
        for (uint32_t place : places)
            if (!proven[owner].count(place) && !held->second.count(place)) {
                unproven << owner;
                break;
            }
    }
    return unproven;
}

std::optional<PropertyValue> Database::storedProperty(const RecordSchemaBase* schema, int64_t id,
                                                      const QString& property) {
    const int pid = schema->propertyId(property);
    // A name the schema does not have gives a negative id, which must not reach the offsets as an
    // index.
    if (pid < 0) return std::nullopt;
    detail::CollectionInfo& c = info(schema);
    std::optional<PropertyValue> out;
    try {
        getRaw(c, {id}, [&](size_t, const uint8_t* data, size_t length) {
            const RecordReader reader(data, length);
            out = schema->deserializeProperty(reader, pid, c.offsets.positions[size_t(pid)], allOffsets_);
        });
    } catch (const DatabaseError&) {
        return std::nullopt;
    }
    return out;
}

namespace {
// Whether a cell holds just the value expected. The cell's type is tested before its value because
// SQLite converts on reading: a NULL or a text read as an integer would give 0 and could match a
// real 0.
bool columnHolds(sqlite3_stmt* st, int column, const Binding& want) {
    const int type = sqlite3_column_type(st, column);
    switch (want.kind) {
        case Binding::Kind::null: return type == SQLITE_NULL;
        case Binding::Kind::integer: return type == SQLITE_INTEGER && sqlite3_column_int64(st, column) == want.i;
        case Binding::Kind::real:
            // Numbers are compared by value here, so an integer cell 3 equals 3.0.
            return (type == SQLITE_FLOAT || type == SQLITE_INTEGER) && sqlite3_column_double(st, column) == want.d;
        case Binding::Kind::text:
            // Compared byte by byte with the length, so case, accents and embedded zero bytes all
            // count.
            return type == SQLITE_TEXT &&
                   QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                                  sqlite3_column_bytes(st, column)) == QByteArrayView(want.text);
    }
    return false;
}
}  // namespace

// Works out for each record what its columns should hold and compares that with the cells of the
// same row. The lock is held for the whole run, so no write through this handle can come between
// two pages.
std::vector<Database::ColumnMismatch> Database::columnMismatches() {
    std::lock_guard lock(mutex_);
    std::vector<ColumnMismatch> out;
    for (auto& entry : collections_) {
        // A named reference: the lambda below captures it (clang 14 cannot
        // capture a structured binding).
        detail::CollectionInfo& c = entry.second;
        if (c.columns.empty()) continue;
        // One entry per column, at the same position as in c.columns, filled across all pages.
        std::vector<ColumnMismatch> found(c.columns.size());
        // columnList brings its own leading comma, so the row reads id, obj and then the columns
        // in the order of c.columns.
        sqlite3_stmt* st = statement("SELECT id, obj" + c.columnList + " FROM " + c.table +
                                     " WHERE id > ? ORDER BY id LIMIT 2000");
        eachRowByPages(st, [&](int64_t record) {
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(st, 1));
            const RecordReader reader(bytes, size_t(sqlite3_column_bytes(st, 1)));
            for (size_t i = 0; i < c.columns.size(); ++i) {
                const int id = c.columns[i];
                const PropertySchema& p = c.schema->properties()[size_t(id)];
                const uint32_t slot = c.offsets.positions[size_t(id)];
                // As the writes fill the column (bindColumns).
                Binding want;
                // Text is taken as raw bytes from the record, with no detour through QString that
                // could alter malformed UTF-8 and report a false difference.
                if (p.type == StorageType::String) {
                    const char* text;
                    size_t length;
                    if (reader.readStringBytes(slot, text, length)) {
                        want.kind = Binding::Kind::text;
                        want.text = QByteArray(text, qsizetype(length));
                    } else if (!p.nullable) {
                        // A missing string in a property that may not be null is expected as empty
                        // text, not as NULL.
                        want.kind = Binding::Kind::text;
                    }
                } else {
                    want = bindingOf(storedForm(p, c.schema->deserializeProperty(reader, id, slot, allOffsets_)));
                }
                // Cells 0 and 1 are the id and the object, so column i is cell i + 2.
                if (columnHolds(st, int(i) + 2, want)) continue;
                // The count before the increment is 0 only at the first difference. Rows come in
                // id order, so firstId is the lowest id affected.
                if (found[i].count++ == 0) found[i].firstId = record;
            }
        });
        for (size_t i = 0; i < c.columns.size(); ++i) {
            if (found[i].count == 0) continue;
            found[i].collection = c.schema->name();
            found[i].property = c.schema->properties()[size_t(c.columns[i])].name;
            out.push_back(std::move(found[i]));
        }
    }
    // collections_ is an unordered map, so without the sort the order of the report could change
    // from run to run.
    std::sort(out.begin(), out.end(), [](const ColumnMismatch& a, const ColumnMismatch& b) {
        return std::tie(a.collection, a.property) < std::tie(b.collection, b.property);
    });
    return out;
}

bool Database::hasMark(const QString& list, const QString& entry) {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* st = statement(QStringLiteral("SELECT 1 FROM _marks WHERE list = ? AND entry = ?"));
    Reset r{st};
    const QByteArray l = list.toUtf8(), e = entry.toUtf8();
    sqlite3_bind_text(st, 1, l.constData(), int(l.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, e.constData(), int(e.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    // Only "no row" means the mark is absent. An error must not read as absent, or a mark already
    // set could be taken for unused.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(QStringLiteral("Database error"));
    return rc == SQLITE_ROW;
}

void Database::addMark(const QString& list, const QString& entry) {
    std::lock_guard lock(mutex_);
    requireWrite();
    // OR IGNORE skips a row that would break a uniqueness rule and still ends in SQLITE_DONE, so
    // such a clash does not fail the transaction.
    sqlite3_stmt* st = statement(QStringLiteral("INSERT OR IGNORE INTO _marks(list, entry) VALUES (?, ?)"));
    Reset r{st};
    const QByteArray l = list.toUtf8(), e = entry.toUtf8();
    sqlite3_bind_text(st, 1, l.constData(), int(l.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, e.constData(), int(e.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) fail(QStringLiteral("Database error"));
}

QStringList Database::marks(const QString& list) {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* st = statement(QStringLiteral("SELECT entry FROM _marks WHERE list = ? ORDER BY entry"));
    Reset r{st};
    const QByteArray l = list.toUtf8();
    sqlite3_bind_text(st, 1, l.constData(), int(l.size()), SQLITE_TRANSIENT);
    QStringList out;
    int rc;
    // The byte count is passed along so that an entry with an embedded zero byte comes back whole.
    // A list without entries gives an empty result, not an error.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                 sqlite3_column_bytes(st, 0));
    if (rc != SQLITE_DONE) fail(QStringLiteral("Database error"));
    return out;
}

// Deletes the list and adds the one entry. Both belong to the caller's transaction, so a rollback
// brings the old entries back and no commit can hold the list emptied halfway.
void Database::replaceMarks(const QString& list, const QString& entry) {
    {
        std::lock_guard lock(mutex_);
        requireWrite();
        sqlite3_stmt* st = statement(QStringLiteral("DELETE FROM _marks WHERE list = ?"));
        Reset r{st};
        const QByteArray l = list.toUtf8();
        sqlite3_bind_text(st, 1, l.constData(), int(l.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) fail(QStringLiteral("Database error"));
    }
    // Called after the block has ended, when the delete statement's guard is gone. addMark takes
    // the lock and checks for the transaction again by itself.
    addMark(list, entry);
}
}  // namespace bk::store
