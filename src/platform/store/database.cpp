/*
 * Keeps records as encoded buffers in SQLite tables, with copies of the queried properties in
 * indexed columns. open() prepares the connection, and createCollections settles slots and columns
 * before any record passes. Writes need an open WriteTxn, which holds `mutex_` until commit,
 * gathers the changed ids and then tells the followers. Reads through select() can borrow a
 * separate connection on worker threads and otherwise lock the shared one. Thread-local variables
 * make link(), and through it statement() and fail(), use the connection of the read in progress.
 */
#include "platform/store/database.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <map>

#include "platform/core/private_files.h"
#include "platform/store/database_sql.h"

namespace bk::store {

namespace {
// Reads still running on the pool finish first; a caller that is itself a
// pool thread (a restore run on a worker) would wait for itself.
void waitForWorkerReads() {
    // Without the application its pool has waited for its tasks and is gone:
    // a store closed at exit must not touch it.
    if (!QCoreApplication::instance()) return;
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool->contains(QThread::currentThread())) pool->waitForDone();
}
}  // namespace

using namespace sql;


// ------------------------------------------------------------------ open / close

QString Database::fileExtension() { return QStringLiteral(".bkdb"); }

// Reads the 100-byte SQLite header without opening a database: the magic text first, then the
// application id, which SQLite keeps big-endian at bytes 68 to 71. An unreadable or shorter file
// gives false, and so does a database whose id was never set.
bool Database::isStoreFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(100);
    if (head.size() < 100 || !head.startsWith("SQLite format 3")) return false;
    const auto* h = reinterpret_cast<const uint8_t*>(head.constData());
    const uint32_t appId = (uint32_t(h[68]) << 24) | (uint32_t(h[69]) << 16) |
                           (uint32_t(h[70]) << 8) | uint32_t(h[71]);
    return appId == uint32_t(kApplicationId);
}

std::unique_ptr<Database> Database::open(const QString& directory, const QString& name,
                                         const std::vector<const RecordSchemaBase*>& schemas, bool untrusted) {
    if (!makePrivateFolder(directory))
        throw DatabaseError(QStringLiteral("No se pudo crear la carpeta de datos: ") + directory);
    std::unique_ptr<Database> db(new Database());
    static std::atomic<uint64_t> opened = 0;
    db->serial_ = ++opened;
    db->path_ = QDir(directory).filePath(name + fileExtension());
    // Owner-only before SQLite sees it: its log and shared-memory files take
    // the database file's mode.
    makePrivateFile(db->path_);
    for (const char* suffix : {"-wal", "-shm"})
        if (QFileInfo::exists(db->path_ + QLatin1String(suffix))) makePrivateFile(db->path_ + QLatin1String(suffix));
    const QByteArray file = QFile::encodeName(db->path_);
    // SQLite may hand back a handle even when opening fails; `db` already owns it, and its
    // destructor closes it when the exception leaves.
    if (sqlite3_open_v2(file.constData(), &db->db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const QString msg = db->db_ ? QString::fromUtf8(sqlite3_errmsg(db->db_)) : "sin memoria";
        throw DatabaseError(QStringLiteral("No se pudo abrir la base de datos: ") + msg);
    }
    // storeRaw compares against SQLITE_CONSTRAINT_UNIQUE, which only shows up with extended codes
    // switched on.
    sqlite3_extended_result_codes(db->db_, 1);
    sqlite3_busy_timeout(db->db_, 5000);
    // A collation belongs to one connection, so takeReader registers it again for each one it
    // opens.
    sqlite3_create_collation(db->db_, "BK_FOLD", SQLITE_UTF8, nullptr, foldCollation);
    if (untrusted) db->exec("PRAGMA trusted_schema=OFF");
    db->untrusted_ = untrusted;

    // A file that is some other SQLite database is refused, not converted.
    sqlite3_stmt* st = db->statement("PRAGMA application_id");
    int appId = 0;
    {
        Reset r{st};
        if (sqlite3_step(st) == SQLITE_ROW) appId = sqlite3_column_int(st, 0);
    }
    if (appId != 0 && appId != kApplicationId)
        throw DatabaseError(QStringLiteral("El archivo no es una base de datos de Brenca Korvat."));
    // An id of 0 is SQLite's default. It is accepted only with an empty sqlite_master, as in a
    // file just created; one that already has tables belongs to something else.
    if (appId == 0) {
        sqlite3_stmt* t = db->statement("SELECT count(*) FROM sqlite_master");
        Reset r{t};
        if (sqlite3_step(t) == SQLITE_ROW && sqlite3_column_int(t, 0) > 0)
            throw DatabaseError(QStringLiteral("El archivo no es una base de datos de Brenca Korvat."));
    }

    // These settings come after the identity checks, because the journal mode and both ids are
    // written into the file.
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA synchronous=FULL");
    db->exec("PRAGMA foreign_keys=OFF");
    // A year of a busy shop is about a gigabyte: the default 2 MB page cache
    // sends every shift or catalogue read back to the file.
    db->exec("PRAGMA cache_size=-65536");
    db->exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    db->exec(("PRAGMA user_version=" + std::to_string(kUserVersion)).c_str());
    db->createCollections(schemas);
    return db;
}

Database::~Database() {
    // Reads running on worker threads end before the handle goes.
    waitForWorkerReads();
    // Statements go before their connection: sqlite3_close_v2 would otherwise leave it half alive
    // until the last one is finalized.
    statements_.finalizeAll();
    for (const auto& reader : readers_) {
        reader->statements.finalizeAll();
        sqlite3_close_v2(reader->db);
    }
    if (db_) sqlite3_close_v2(db_);
}

namespace {
// The store a thread reads while a read of it runs on a worker connection,
// and that connection.
thread_local const Database* tlReadingStore = nullptr;
// Means something only while tlReadingStore matches the store asking; select() sets and restores
// the two together.
thread_local void* tlReader = nullptr;
}  // namespace

// Decides whether select() may use a connection of its own. The thread of the application object
// and code running without an application stay on the shared one. So does a worker that has the
// write transaction open, since another connection wouldn't see its uncommitted rows.
bool Database::readsApart() const {
    const QCoreApplication* app = QCoreApplication::instance();
    if (untrusted_ || !app || QThread::currentThread() == app->thread()) return false;
    return !(inTxn_ && writer_.load() == std::this_thread::get_id());
}

// A read that moved to its own connection has that connection's statement cache as well: a
// prepared statement works only on the connection that prepared it.
Database::Link Database::link() {
    if (tlReadingStore == this) {
        Reader* reader = static_cast<Reader*>(tlReader);
        return {reader->db, &reader->statements};
    }
    return {db_, &statements_};
}

// Hands out an idle connection, opens another while fewer than kMaxReaders exist, or waits for
// giveBack. `readers_` owns them until the destructor; `idleReaders_` only lists those not in use.
// Whoever takes one must give it back, or its place stays taken for good.
Database::Reader* Database::takeReader() {
    std::unique_lock lock(readerMutex_);
    readerFree_.wait(lock, [this] { return !idleReaders_.empty() || readers_.size() < kMaxReaders; });
    if (!idleReaders_.empty()) {
        Reader* reader = idleReaders_.back();
        idleReaders_.pop_back();
        return reader;
    }
    const QByteArray file = QFile::encodeName(path_);
    sqlite3* db = nullptr;
    // No SQLITE_OPEN_CREATE here: if the file has gone, the read must fail and not start an empty
    // database.
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("sin memoria");
        if (db) sqlite3_close_v2(db);
        throw DatabaseError(QStringLiteral("No se pudo abrir la base de datos: ") + msg);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_create_collation(db, "BK_FOLD", SQLITE_UTF8, nullptr, foldCollation);
    // The file is opened for writing, but this makes SQLite refuse data changes through the
    // connection.
    sqlite3_exec(db, "PRAGMA query_only=ON", nullptr, nullptr, nullptr);
    // Connections past the first only serve reads side by side (a report's
    // slices), so they keep fewer pages.
    sqlite3_exec(db, readers_.empty() ? "PRAGMA cache_size=-65536" : "PRAGMA cache_size=-16384", nullptr, nullptr,
                 nullptr);
    readers_.push_back(std::make_unique<Reader>());
    readers_.back()->db = db;
    return readers_.back().get();
}

void Database::giveBack(Reader* reader) {
    {
        std::lock_guard lock(readerMutex_);
        idleReaders_.push_back(reader);
    }
    readerFree_.notify_one();
}

// Takes the message from the connection in use, so call it before other SQL on that connection
// replaces the error.
void Database::fail(const QString& what) {
    throw DatabaseError(what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(link().db)));
}

void Database::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : "error");
        sqlite3_free(err);
        throw DatabaseError(QStringLiteral("Database error: ") + msg);
    }
}

void Database::StatementCache::finalizeAll() {
    for (auto& [sql, st] : current) sqlite3_finalize(st);
    current.clear();
    for (sqlite3_stmt* st : retired) sqlite3_finalize(st);
    retired.clear();
}

// Returns the cached statement for exactly this SQL text on the current connection. Two uses of
// the same text share one statement, so one must be reset before the other begins.
sqlite3_stmt* Database::statement(const QString& sql) {
    const Link l = link();
    StatementCache& cache = *l.statements;
    auto it = cache.current.find(sql);
    if (it != cache.current.end()) return it->second;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(l.db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &st,
                           nullptr) != SQLITE_OK)
        fail(QStringLiteral("Database error"));
    // Tested before the new entry goes in, so `current` can reach 513. The next new text then
    // finalizes the older retired set, retires those 513 and starts again with itself alone. A
    // statement thus outlives one such turn, but not two.
    if (cache.current.size() > 512) {
        // The caller may still hold statements fetched a moment ago: they
        // stay alive until the cache fills again.
        for (sqlite3_stmt* old : cache.retired) sqlite3_finalize(old);
        cache.retired.clear();
        for (auto& [k, s] : cache.current) cache.retired.push_back(s);
        cache.current.clear();
    }
    cache.current.emplace(sql, st);
    return st;
}

// Gives each property its position in the static part and remembers it in _schema, so that buffers
// already stored stay readable as the schema grows. With a bool at 2 and a long at 3 on file,
// `end` becomes 3 + 8 = 11; a new string takes slot 11 and the static size becomes 14.
PropertyOffsets Database::assignSlots(const SchemaBase& schema) {
    struct Known {
        uint32_t slot;
        StorageType type;
    };
    std::map<QString, Known> known;
    uint32_t end = 2;
    {
        sqlite3_stmt* st = statement("SELECT property, slot, storage FROM _schema WHERE owner = ?");
        Reset r{st};
        const QByteArray owner = schema.name().toUtf8();
        sqlite3_bind_text(st, 1, owner.constData(), int(owner.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QString prop = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
            Known k{uint32_t(sqlite3_column_int64(st, 1)), StorageType(sqlite3_column_int(st, 2))};
            known[prop] = k;
            // Rows of properties the schema no longer has count as well. Their slots are never
            // given to another property, because old buffers still hold bytes there.
            end = std::max(end, k.slot + slotWidth(k.type));
        }
    }
    PropertyOffsets offs;
    // Where the properties new to a file that had some begin: a slot table
    // out of name order is sound only at such a mark (see unprovenSlotTables).
    const uint32_t batchStart = end;
    bool appended = false;
    for (const auto& p : schema.properties()) {
        auto it = known.find(p.name);
        if (it != known.end()) {
            if (it->second.type != p.type)
                throw DatabaseError(QStringLiteral("Stored type of ") + schema.name() + '.' + p.name +
                                    QStringLiteral(" changed"));
            offs.positions.push_back(it->second.slot);
            continue;
        }
        // A property new to this file takes the next free slot.
        offs.positions.push_back(end);
        sqlite3_stmt* ins = statement(
            "INSERT INTO _schema(owner, property, slot, storage, columned) VALUES(?, ?, ?, ?, 0)");
        Reset r{ins};
        const QByteArray owner = schema.name().toUtf8(), prop = p.name.toUtf8();
        sqlite3_bind_text(ins, 1, owner.constData(), int(owner.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, prop.constData(), int(prop.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins, 3, end);
        sqlite3_bind_int(ins, 4, int(p.type));
        if (sqlite3_step(ins) != SQLITE_DONE) fail(QStringLiteral("Database error"));
        end += slotWidth(p.type);
        appended = true;
    }
    if (end > 0xFFFF) throw DatabaseError(QStringLiteral("Static part too large: ") + schema.name());
    // A file that knew none of these properties needs no mark: its slots run in one batch from 2.
    if (appended && !known.empty()) addMark(kSlotBatchMarks, slotBatchMark(schema.name(), batchStart));
    offs.staticSize = end;
    return offs;
}

// Brings the file in line with the schemas inside one transaction, so a failure at any collection
// leaves tables, slots and column flags as they were. Embedded types come first because
// backfillColumns reads records through `allOffsets_`.
void Database::createCollections(const std::vector<const RecordSchemaBase*>& schemas) {
    WriteTxn txn(*this);
    exec("CREATE TABLE IF NOT EXISTS _schema(owner TEXT NOT NULL, property TEXT NOT NULL, "
         "slot INTEGER NOT NULL, storage INTEGER NOT NULL, columned INTEGER NOT NULL DEFAULT 0, "
         "PRIMARY KEY(owner, property)) STRICT");
    exec("CREATE TABLE IF NOT EXISTS _marks(list TEXT NOT NULL, entry TEXT NOT NULL, "
         "PRIMARY KEY(list, entry)) STRICT");
    for (const RecordSchemaBase* s : schemas) {
        for (const EmbeddedSchemaBase* e : s->embeddedSchemas())
            allOffsets_.set(e, assignSlots(*e));
    }
    for (const RecordSchemaBase* s : schemas) {
        detail::CollectionInfo c;
        c.schema = s;
        c.table = quoted(s->name());
        c.offsets = assignSlots(*s);
        for (const auto& p : s->properties())
            if (p.queried && hasColumn(p.type)) c.columns.push_back(p.id);
        // The order of `c.columns` is also the one in which bindColumns binds, so the SQL list and
        // the values match.
        for (int id : c.columns) c.columnList += ", " + columnName(s->properties()[size_t(id)]);

        exec(("CREATE TABLE IF NOT EXISTS " + c.table +
              "(id INTEGER PRIMARY KEY AUTOINCREMENT, obj BLOB NOT NULL) STRICT")
                 .toUtf8()
                 .constData());
        // Columns present in the table.
        std::vector<QString> present;
        {
            sqlite3_stmt* st = statement("SELECT name FROM pragma_table_info(?)");
            Reset r{st};
            const QByteArray t = s->name().toUtf8();
            sqlite3_bind_text(st, 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                present.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        }
        // Which columns were kept up to date by earlier runs.
        std::map<QString, bool> maintained;
        {
            sqlite3_stmt* st = statement("SELECT property, columned FROM _schema WHERE owner = ?");
            Reset r{st};
            const QByteArray t = s->name().toUtf8();
            sqlite3_bind_text(st, 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                maintained[QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))] =
                    sqlite3_column_int(st, 1) != 0;
        }
        // A column is stale when its flag isn't set: just added, or left unkept by an earlier run
        // that didn't query the property. The second kind exists in the table but may lack the
        // values of records written meanwhile.
        std::vector<int> stale;
        for (int id : c.columns) {
            const PropertySchema& p = s->properties()[size_t(id)];
            const QString plain = "p_" + p.name;
            if (std::find(present.begin(), present.end(), plain) == present.end())
                exec(("ALTER TABLE " + c.table + " ADD COLUMN " + columnName(p) + ' ' + sqlType(p.type))
                         .toUtf8()
                         .constData());
            if (!maintained[p.name]) stale.push_back(id);
        }
        // Columns no longer kept are marked so that a later run refills them.
        {
            const QByteArray owner = s->name().toUtf8();
            sqlite3_stmt* clear = statement("UPDATE _schema SET columned = 0 WHERE owner = ?");
            Reset r{clear};
            sqlite3_bind_text(clear, 1, owner.constData(), int(owner.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(clear) != SQLITE_DONE) fail(QStringLiteral("Database error"));
            // The flag is set before backfillColumns has run, which holds because both belong to
            // the same transaction.
            sqlite3_stmt* mark =
                statement("UPDATE _schema SET columned = 1 WHERE owner = ? AND property = ?");
            for (int id : c.columns) {
                Reset r2{mark};
                const QByteArray prop = s->properties()[size_t(id)].name.toUtf8();
                sqlite3_bind_text(mark, 1, owner.constData(), int(owner.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(mark, 2, prop.constData(), int(prop.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(mark) != SQLITE_DONE) fail(QStringLiteral("Database error"));
            }
        }
        // Each column gets an index of its own, unique where the schema says so. It exists before
        // the backfill, so duplicates in old records fail there and undo the whole transaction.
        for (int id : c.columns) {
            const PropertySchema& p = s->properties()[size_t(id)];
            const IndexSchema* idx = s->index(p.name);
            const bool unique = idx && idx->unique;
            exec(("CREATE " + QString(unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " +
                  quoted(s->name() + "_" + p.name) + " ON " + c.table + '(' + columnName(p) + ')')
                     .toUtf8()
                     .constData());
        }
        for (const IndexSchema& idx : s->indexes()) {
            if (idx.properties.size() < 2) continue;
            QStringList columns;
            for (const IndexPropertySchema& ip : idx.properties) {
                const PropertySchema* p = s->property(ip.property);
                if (!p || std::find(c.columns.begin(), c.columns.end(), p->id) == c.columns.end())
                    throw DatabaseError(QStringLiteral("Compound index on a property without a column: ") +
                                        s->name() + '.' + ip.property);
                columns << columnName(*p);
            }
            exec(("CREATE INDEX IF NOT EXISTS " + quoted(s->name() + "_" + idx.name) + " ON " + c.table + '(' +
                  columns.join(", ") + ')')
                     .toUtf8()
                     .constData());
        }
        auto [it, inserted] = collections_.emplace(s, std::move(c));
        if (!stale.empty()) backfillColumns(it->second, stale);
    }
    txn.commit();
}

void Database::backfillColumns(detail::CollectionInfo& c, const std::vector<int>& props) {
    // In slices of ids, so that a year of sales is never held in memory at once.
    constexpr int kSlice = 2000;
    sqlite3_stmt* st = statement("SELECT id, obj FROM " + c.table + " WHERE id > ? ORDER BY id LIMIT " +
                                 QString::number(kSlice));
    // The smallest int64 is the autoIncrementId marker, not the id of a stored record, so `id > ?`
    // skips nothing.
    int64_t after = std::numeric_limits<int64_t>::min();
    for (;;) {
        // Each slice is copied out and the SELECT reset before the updates touch the table; blob
        // pointers would not outlast the next step. With 4,500 records the slices hold 2,000,
        // 2,000 and 500, and the fourth, empty, ends the loop.
        std::vector<std::pair<int64_t, QByteArray>> rows;
        {
            Reset r{st};
            sqlite3_bind_int64(st, 1, after);
            while (sqlite3_step(st) == SQLITE_ROW) {
                rows.emplace_back(sqlite3_column_int64(st, 0),
                                  QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                                             sqlite3_column_bytes(st, 1)));
            }
        }
        if (rows.empty()) break;
        after = rows.back().first;
        for (int id : props) {
            const PropertySchema& p = c.schema->properties()[size_t(id)];
            sqlite3_stmt* up = statement("UPDATE " + c.table + " SET " + columnName(p) + " = ? WHERE id = ?");
            for (const auto& [rowId, obj] : rows) {
                Reset r{up};
                RecordReader reader(reinterpret_cast<const uint8_t*>(obj.constData()), size_t(obj.size()));
                const PropertyValue v =
                    c.schema->deserializeProperty(reader, id, c.offsets.positions[size_t(id)], allOffsets_);
                bindOne(up, 1, bindingOf(storedForm(p, v)));
                sqlite3_bind_int64(up, 2, rowId);
                if (sqlite3_step(up) != SQLITE_DONE) fail(QStringLiteral("Database error"));
            }
        }
    }
}

detail::CollectionInfo& Database::info(const RecordSchemaBase* schema) {
    auto it = collections_.find(schema);
    if (it == collections_.end())
        throw DatabaseError(QStringLiteral("Collection not opened: ") + schema->name());
    return it->second;
}

// ------------------------------------------------------------------ transactions

Database::WriteTxn::WriteTxn(Database& db, WriteNote note) : db_(db), lock_(db.mutex_) {
    // `lock_` is taken first and kept for the whole transaction, so writers on other threads wait
    // there. The same thread gets through again, `mutex_` being relockable, and is stopped by this
    // test; the throw comes before BEGIN, so the open transaction stays untouched.
    if (db_.inTxn_)
        throw DatabaseError(QStringLiteral("A write transaction is already open"));
    // IMMEDIATE takes SQLite's write lock now, so a competing writer is met here, with the
    // 5-second wait set in open(), and not halfway through the work.
    db_.exec("BEGIN IMMEDIATE");
    db_.inTxn_ = true;
    db_.txnFailed_ = false;
    db_.writer_ = std::this_thread::get_id();
    db_.assignedInTxn_.clear();
    db_.changedInTxn_.clear();
    db_.noteInTxn_ = std::move(note);
}

// Leaving without commit() rolls back. When an earlier write failed, rollbackAfterFailure has
// already done that and raised the sequences, and only the flags are left to reset.
Database::WriteTxn::~WriteTxn() {
    if (done_) return;
    if (!db_.txnFailed_) {
        sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        db_.bumpSequences();
    }
    db_.inTxn_ = false;
    db_.txnFailed_ = false;
}

void Database::WriteTxn::commit() {
    if (done_) return;
    // A failed write has already rolled everything back, even if its exception was caught in
    // between; commit must then report it and not pass as a success.
    if (db_.txnFailed_) {
        done_ = true;
        db_.inTxn_ = false;
        db_.txnFailed_ = false;
        throw DatabaseError(QStringLiteral("The write transaction was rolled back"));
    }
    // If COMMIT fails, exec throws with `done_` still false, and the destructor rolls back.
    db_.exec("COMMIT");
    done_ = true;
    db_.inTxn_ = false;
    db_.assignedInTxn_.clear();
    // Collected while the lock is held, because the next writer clears these lists as soon as it
    // gets in.
    const CommittedChange change = db_.takeChanges();
    // Followers may read the store, on this thread or another.
    lock_.unlock();
    // A transaction that changed no record tells no one.
    if (!change.written.empty()) db_.tellFollowers(change);
}

bool Database::inWriteTransaction() const {
    std::lock_guard lock(mutex_);
    return inTxn_ && writer_ == std::this_thread::get_id();
}

// A transaction belongs to the thread that opened it, and after a failed write it takes no more
// writes, even if the caller caught the exception.
void Database::requireWrite() const {
    if (!inTxn_ || writer_ != std::this_thread::get_id())
        throw DatabaseError(QStringLiteral("Write outside a write transaction"));
    if (txnFailed_) throw DatabaseError(QStringLiteral("The write transaction was rolled back"));
}

// Ends the transaction in SQLite at once but leaves `inTxn_` set, so that later writes and
// commit() in the same scope throw and don't run outside a transaction.
void Database::rollbackAfterFailure() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    txnFailed_ = true;
    bumpSequences();
}

// Groups ids by collection, each once and in the order of first change; `seen` filters repeats.
// Ids 5, 7, 5 give 5, 7.
void Database::noteChanged(detail::CollectionInfo& c, const std::vector<int64_t>& ids) {
    if (ids.empty()) return;
    auto it = std::find_if(changedInTxn_.begin(), changedInTxn_.end(),
                           [&](const Changed& ch) { return ch.collection == &c; });
    if (it == changedInTxn_.end()) it = changedInTxn_.insert(changedInTxn_.end(), Changed{&c, {}, {}});
    for (int64_t id : ids)
        if (it->seen.insert(id).second) it->ids.push_back(id);
}

CommittedChange Database::takeChanges() {
    CommittedChange change;
    change.note = std::move(noteInTxn_);
    change.written.reserve(changedInTxn_.size());
    for (Changed& ch : changedInTxn_) change.written.push_back({ch.collection->schema->name(), std::move(ch.ids)});
    changedInTxn_.clear();
    noteInTxn_ = {};
    return change;
}

// The returned pointer is the subscription: `followers_` keeps only a weak reference, so dropping
// the pointer ends the calls. Entries that died are swept at the next registration.
std::shared_ptr<void> Database::followCommits(CommitFollower follower) {
    auto held = std::make_shared<CommitFollower>(std::move(follower));
    std::lock_guard lock(followersMutex_);
    std::erase_if(followers_, [](const auto& f) { return f.expired(); });
    followers_.push_back(held);
    return held;
}

void Database::tellFollowers(const CommittedChange& change) {
    // The strong references are taken under the lock and the calls made outside it, so a follower
    // may register another, or be dropped meanwhile without being destroyed mid-call.
    std::vector<std::shared_ptr<CommitFollower>> live;
    {
        std::lock_guard lock(followersMutex_);
        for (const auto& f : followers_)
            if (auto held = f.lock()) live.push_back(std::move(held));
    }
    for (const auto& follower : live) {
        try {
            (*follower)(change);
        } catch (const std::exception& e) {
            // The write is committed: a follower's failure must not turn it into one.
            qWarning("A change follower failed: %s", e.what());
        } catch (...) {
            qWarning("A change follower failed");
        }
    }
}

// Ids given out in a rolled-back transaction stay used, so a record that
// still holds one never lands on another record's id.
void Database::bumpSequences() {
    // Runs after the ROLLBACK, so these updates stand on their own. If ids 41 and 42 were given
    // out and undone, seq goes up to 42 and the next new record gets 43.
    for (const auto& [c, maxId] : assignedInTxn_) {
        const QByteArray name = c->schema->name().toUtf8();
        sqlite3_stmt* up = statement("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?");
        int changed = 0;
        {
            Reset r{up};
            sqlite3_bind_int64(up, 1, maxId);
            sqlite3_bind_text(up, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(up) == SQLITE_DONE) changed = sqlite3_changes(db_);
        }
        // No row was updated when the table has no sequence entry yet, for instance because the
        // rollback also undid its very first insert.
        if (changed == 0) {
            sqlite3_stmt* ins = statement("INSERT INTO sqlite_sequence(name, seq) VALUES(?, ?)");
            Reset r{ins};
            sqlite3_bind_text(ins, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(ins, 2, maxId);
            sqlite3_step(ins);
        }
    }
    assignedInTxn_.clear();
}

// ------------------------------------------------------------------ writes

void Database::bindColumns(sqlite3_stmt* st, int first, detail::CollectionInfo& c,
                           const RecordReader& reader) {
    // `first` is the parameter after the blob: 2 for insertNew, 3 for the upsert, which binds the
    // id before it.
    int at = first;
    for (int id : c.columns) {
        const PropertySchema& p = c.schema->properties()[size_t(id)];
        const uint32_t slot = c.offsets.positions[size_t(id)];
        // This path bypasses decodeUtf8Strict, so it has to check the encoding itself.
        if (p.type == StorageType::String) {
            const char* bytes;
            size_t len;
            if (reader.readStringBytes(slot, bytes, len)) {
                // Malformed text is refused before it is stored. The bytes
                // stay in the caller's buffer until the row is written.
                if (!QByteArrayView(bytes, qsizetype(len)).isValidUtf8())
                    throw DatabaseError(QStringLiteral("Invalid UTF-8 in a stored text"));
                sqlite3_bind_text(st, at, bytes, int(len), SQLITE_STATIC);
            } else if (p.nullable) {
                sqlite3_bind_null(st, at);
            } else {
                // A missing text in a non-nullable property goes into the column as empty, not as
                // NULL.
                sqlite3_bind_text(st, at, "", 0, SQLITE_STATIC);
            }
        } else {
            const PropertyValue v = c.schema->deserializeProperty(reader, id, slot, allOffsets_);
            bindOne(st, at, bindingOf(storedForm(p, v)));
        }
        ++at;
    }
}

std::vector<int64_t> Database::storeRaw(detail::CollectionInfo& c, const uint8_t* buffer,
                                        const std::vector<detail::RawRecord>& records) {
    // Stores a batch and returns its ids in input order. Records carrying autoIncrementId are
    // inserted and numbered by SQLite; the others replace the row with their id or create it.
    std::lock_guard lock(mutex_);
    requireWrite();
    QString placeholders;
    for (size_t i = 0; i < c.columns.size(); ++i) placeholders += ", ?";
    sqlite3_stmt* insertNew =
        statement("INSERT INTO " + c.table + "(obj" + c.columnList + ") VALUES(?" + placeholders + ")");
    QString updates = "obj = excluded.obj";
    for (int id : c.columns) {
        const QString col = columnName(c.schema->properties()[size_t(id)]);
        updates += ", " + col + " = excluded." + col;
    }
    sqlite3_stmt* upsert = statement("INSERT INTO " + c.table + "(id, obj" + c.columnList +
                                     ") VALUES(?, ?" + placeholders + ") ON CONFLICT(id) DO UPDATE SET " +
                                     updates);
    // Every parameter is bound again for each record, so a statement is only
    // reset between two; its bindings point into `buffer` and are cleared
    // once the batch is through.
    const Reset clearInsert{insertNew}, clearUpsert{upsert};
    std::vector<int64_t> ids;
    ids.reserve(records.size());
    // The highest id used, explicit ones included, is what bumpSequences needs after a rollback.
    int64_t* maxAssigned = nullptr;  // this collection's entry, once a row is in
    for (const auto& rec : records) {
        const uint8_t* data = buffer + rec.offset;
        RecordReader reader(data, rec.length);
        const bool isNew = rec.id == autoIncrementId;
        sqlite3_stmt* st = isNew ? insertNew : upsert;
        const StepReset r{st};
        int at = 1;
        if (!isNew) sqlite3_bind_int64(st, at++, rec.id);
        sqlite3_bind_blob(st, at++, data, int(rec.length), SQLITE_STATIC);
        // A value that can't be bound undoes the whole transaction, including earlier batches.
        try {
            bindColumns(st, at, c, reader);
        } catch (...) {
            rollbackAfterFailure();
            throw;
        }
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) {
            QString msg = QString::fromUtf8(sqlite3_errmsg(db_));
            if (rc == SQLITE_CONSTRAINT_UNIQUE) {
                // "UNIQUE constraint failed: Product.p_barcode" -> the property name only.
                const int at2 = msg.lastIndexOf(".p_");
                const QString prop = at2 >= 0 ? msg.mid(at2 + 3) : QString();
                msg = QStringLiteral("Unique index violated: ") + c.schema->name() + '.' + prop;
            } else {
                msg = QStringLiteral("Database error: ") + msg;
            }
            rollbackAfterFailure();
            throw DatabaseError(msg);
        }
        const int64_t id = isNew ? sqlite3_last_insert_rowid(db_) : rec.id;
        if (!maxAssigned) maxAssigned = &assignedInTxn_[&c];
        *maxAssigned = std::max(*maxAssigned, id);
        ids.push_back(id);
    }
    noteChanged(c, ids);
    return ids;
}

size_t Database::removeRaw(detail::CollectionInfo& c, const std::vector<int64_t>& ids) {
    std::lock_guard lock(mutex_);
    requireWrite();
    sqlite3_stmt* st = statement("DELETE FROM " + c.table + " WHERE id = ?");
    size_t removed = 0;
    std::vector<int64_t> gone;
    for (int64_t id : ids) {
        Reset r{st};
        sqlite3_bind_int64(st, 1, id);
        if (sqlite3_step(st) != SQLITE_DONE) {
            // Read before the rollback, which clears the connection's message.
            const QString msg = QString::fromUtf8(sqlite3_errmsg(db_));
            rollbackAfterFailure();
            throw DatabaseError(QStringLiteral("Database error: ") + msg);
        }
        // Deleting an id that isn't there succeeds with 0 changes; it is neither counted nor
        // reported to followers, and a repeated id counts once.
        if (sqlite3_changes(db_) > 0) {
            ++removed;
            gone.push_back(id);
        }
    }
    noteChanged(c, gone);
    return removed;
}

// ------------------------------------------------------------------ reads

void Database::getRaw(detail::CollectionInfo& c, const std::vector<int64_t>& ids,
                      const std::function<void(size_t, const uint8_t*, size_t)>& sink) {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* st = statement("SELECT obj FROM " + c.table + " WHERE id = ?");
    for (size_t i = 0; i < ids.size(); ++i) {
        Reset r{st};
        sqlite3_bind_int64(st, 1, ids[i]);
        const int rc = sqlite3_step(st);
        // An id without a record gives SQLITE_DONE and no call, so the sink learns of gaps only
        // from the index it receives. The bytes are valid only during the call, as the statement
        // is reset before the next turn.
        if (rc == SQLITE_ROW) {
            sink(i, static_cast<const uint8_t*>(sqlite3_column_blob(st, 0)),
                 size_t(sqlite3_column_bytes(st, 0)));
        } else if (rc != SQLITE_DONE) {
            fail(QStringLiteral("Database error"));
        }
    }
}

void Database::tally(sqlite3_stmt* st) {
    // The final 1 zeroes SQLite's counter after reading it, so a cached statement adds only what
    // it did since the last tally.
    stats_.fullScanSteps += sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
    stats_.vmSteps += sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 1);
}

Database::ReadStats Database::readStats() const {
    return {stats_.fullScanSteps.load(), stats_.vmSteps.load(), stats_.rows.load()};
}

void Database::resetReadStats() {
    stats_.fullScanSteps = 0;
    stats_.vmSteps = 0;
    stats_.rows = 0;
}

// A filter with a selective condition and no sort of its own: the ids come
// through the index SQLite picks, unordered, and are put in id order here.
// Asked for in id order, SQLite would walk the whole table to avoid sorting.
void Database::selectInIdOrder(detail::CollectionInfo& c, const detail::QuerySpec& q, sqlite3_stmt* idQuery,
                               const std::vector<Filter>& residual, const detail::RowSink& sink) {
    ReadScope snapshot(link().db);
    std::vector<int64_t> ids;
    {
        Reset r{idQuery};
        int rc;
        while ((rc = sqlite3_step(idQuery)) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(idQuery, 0));
        tally(idQuery);
        if (rc != SQLITE_DONE) fail(QStringLiteral("Database error"));
    }
    stats_.rows += int64_t(ids.size());
    std::sort(ids.begin(), ids.end());
    // Offset and limit count only records that pass `residual`, so they can't go into the SQL. A
    // negative limit never reaches 0 and so means no limit. With offset 2 and limit 3, two matches
    // are skipped and the fifth brings `left` to 0, which stops the read after it is delivered.
    int64_t skip = std::max<int64_t>(0, q.offset);
    int64_t left = q.limit;
    // Hands one fetched record on; false once the read should stop.
    auto take = [&](int64_t id, sqlite3_stmt* st, int column) {
        ++stats_.rows;
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(st, column));
        const size_t len = size_t(sqlite3_column_bytes(st, column));
        RecordReader reader(data, len);
        for (const auto& f : residual)
            if (!evaluate(f, c, reader, allOffsets_)) return true;
        if (skip > 0) {
            --skip;
            return true;
        }
        if (left > 0) --left;
        return sink(id, data, len) && left != 0;
    };
    if (ids.empty() || left == 0) return;
    // Records mostly stored one after the other (a period's sales) are
    // read in one pass over their id range: a lookup per id costs a tree
    // descent each, a step costs next to nothing.
    const int64_t span = ids.back() - ids.front() + 1;
    // The single pass needs at least 256 ids that fill three quarters of their range: 300 ids over
    // a span of 400 give 1,200 >= 1,200 and take it, while over a span of 401 they are looked up
    // one by one.
    if (ids.size() >= 256 && int64_t(ids.size()) * 4 >= span * 3) {
        sqlite3_stmt* range = statement("SELECT id, obj FROM " + c.table + " WHERE id BETWEEN ? AND ? ORDER BY id");
        Reset r{range};
        sqlite3_bind_int64(range, 1, ids.front());
        sqlite3_bind_int64(range, 2, ids.back());
        size_t next = 0;
        int rc;
        // Both sequences rise by id, so one walk matches them; rows of the range that aren't in
        // `ids` are skipped.
        while ((rc = sqlite3_step(range)) == SQLITE_ROW) {
            const int64_t id = sqlite3_column_int64(range, 0);
            while (next < ids.size() && ids[next] < id) ++next;
            if (next == ids.size()) break;
            if (ids[next] != id) continue;
            ++next;
            if (!take(id, range, 1)) break;
        }
        tally(range);
        // After an early break `rc` is still SQLITE_ROW, which is no error.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(QStringLiteral("Database error"));
        return;
    }
    sqlite3_stmt* get = statement("SELECT obj FROM " + c.table + " WHERE id = ?");
    for (int64_t id : ids) {
        Reset r{get};
        sqlite3_bind_int64(get, 1, id);
        const int rc = sqlite3_step(get);
        if (rc == SQLITE_DONE) continue;
        if (rc != SQLITE_ROW) fail(QStringLiteral("Database error"));
        if (!take(id, get, 0)) break;
    }
    tally(get);
}

void Database::select(detail::CollectionInfo& c, const detail::QuerySpec& q,
                      const detail::RowSink& sink) {
    // On its own connection the read takes no `mutex_` here, so it neither waits for the shared
    // connection nor holds it up.
    if (readsApart()) {
        // Every path gives the connection back and restores what an outer
        // read of another store had set.
        struct Reading {
            Database& db;
            Reader* reader;
            const Database* outerStore = tlReadingStore;
            void* outerReader = tlReader;
            Reading(Database& d, Reader* r) : db(d), reader(r) {
                tlReadingStore = &d;
                tlReader = r;
            }
            ~Reading() {
                // Restored before giveBack, after which another thread may already be using the
                // connection.
                tlReadingStore = outerStore;
                tlReader = outerReader;
                db.giveBack(reader);
            }
        } reading(*this, takeReader());
        selectOn(c, q, sink);
        return;
    }
    // Held while the sink runs too, and taken again when the caller already has it, as count() and
    // removeWhere() do.
    std::lock_guard lock(mutex_);
    selectOn(c, q, sink);
}

// Three ways to answer: by collected ids in selectInIdOrder, entirely in SQL with rows streamed to
// the sink, or by copying matches into memory to filter, sort and cut them here.
void Database::selectOn(detail::CollectionInfo& c, const detail::QuerySpec& q, const detail::RowSink& sink) {
    const Plan p = plan(c, q);
    if (p.selective && q.sorts.empty()) {
        sqlite3_stmt* ids = statement("SELECT id FROM " + c.table + " WHERE " + p.where);
        for (size_t i = 0; i < p.binds.size(); ++i) bindOne(ids, int(i) + 1, p.binds[i]);
        selectInIdOrder(c, q, ids, p.residual, sink);
        return;
    }
    // LIMIT may go into the SQL only when SQLite does all the filtering and sorting; otherwise it
    // would cut off rows before `residual` or the sort had their say.
    const bool inMemory = !p.residual.empty() || !p.sqlSort;
    QString sql = "SELECT id, obj FROM " + c.table + " WHERE " + p.where;
    if (p.sqlSort) sql += " ORDER BY " + p.orderBy;
    // OFFSET needs a LIMIT in front of it, and -1 stands for none: offset 20 without a limit
    // becomes LIMIT -1 OFFSET 20.
    if (!inMemory && (q.limit >= 0 || q.offset > 0))
        sql += " LIMIT " + QString::number(q.limit >= 0 ? q.limit : -1) + " OFFSET " +
               QString::number(std::max<int64_t>(0, q.offset));
    sqlite3_stmt* st = statement(sql);
    Reset r{st};
    for (size_t i = 0; i < p.binds.size(); ++i) bindOne(st, int(i) + 1, p.binds[i]);

    if (!inMemory) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            ++stats_.rows;
            if (!sink(sqlite3_column_int64(st, 0), static_cast<const uint8_t*>(sqlite3_column_blob(st, 1)),
                      size_t(sqlite3_column_bytes(st, 1)))) {
                tally(st);
                return;
            }
        }
        tally(st);
        if (rc != SQLITE_DONE) fail(QStringLiteral("Database error"));
        return;
    }

    // Conditions or sorts on properties without a column: read them from the buffers.
    struct Row {
        int64_t id;
        // A copy, because SQLite's pointer is good only until the next step.
        QByteArray obj;
        std::vector<StoredForm> keys;
    };
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++stats_.rows;
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(st, 1));
        const size_t len = size_t(sqlite3_column_bytes(st, 1));
        RecordReader reader(data, len);
        bool ok = true;
        for (const auto& f : p.residual)
            if (!evaluate(f, c, reader, allOffsets_)) {
                ok = false;
                break;
            }
        if (!ok) continue;
        Row row{sqlite3_column_int64(st, 0), QByteArray(reinterpret_cast<const char*>(data), qsizetype(len)), {}};
        if (!p.sqlSort) {
            for (const auto& s : q.sorts) {
                const PropertySchema& prop = *c.schema->property(s.property);
                const PropertyValue v =
                    c.schema->deserializeProperty(reader, prop.id, c.offsets.positions[size_t(prop.id)], allOffsets_);
                row.keys.push_back(storedForm(prop, v));
            }
        }
        rows.push_back(std::move(row));
    }
    tally(st);
    if (rc != SQLITE_DONE) fail(QStringLiteral("Database error"));
    if (!p.sqlSort) {
        std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
            for (size_t i = 0; i < q.sorts.size(); ++i) {
                int cmp = compareStored(a.keys[i], b.keys[i]);
                // Only the key comparison is turned round; ties fall back to ascending id in both
                // directions.
                if (q.sorts[i].order == SortOrder::desc) cmp = -cmp;
                if (cmp != 0) return cmp < 0;
            }
            return a.id < b.id;
        });
    }
    // An offset past the last row leaves `start` at or above `end` and delivers nothing. With 10
    // rows, offset 8 and limit 5, `end` is 10 and two rows go out.
    size_t start = size_t(std::max<int64_t>(0, q.offset));
    size_t end = q.limit >= 0 ? std::min(rows.size(), start + size_t(q.limit)) : rows.size();
    for (size_t i = start; i < end; ++i) {
        if (!sink(rows[i].id, reinterpret_cast<const uint8_t*>(rows[i].obj.constData()),
                  size_t(rows[i].obj.size())))
            return;
    }
}

size_t Database::count(detail::CollectionInfo& c, const detail::QuerySpec& q) {
    std::lock_guard lock(mutex_);
    const Plan p = plan(c, q);
    // count(*) knows nothing of residual conditions, offset or limit, so these cases run the query
    // and count what arrives: 10 matches with offset 8 and limit 5 count as 2.
    if (!p.residual.empty() || q.limit >= 0 || q.offset > 0) {
        size_t n = 0;
        select(c, q, [&](int64_t, const uint8_t*, size_t) {
            ++n;
            return true;
        });
        return n;
    }
    sqlite3_stmt* st = statement("SELECT count(*) FROM " + c.table + " WHERE " + p.where);
    Reset r{st};
    for (size_t i = 0; i < p.binds.size(); ++i) bindOne(st, int(i) + 1, p.binds[i]);
    const int rc = sqlite3_step(st);
    tally(st);
    if (rc != SQLITE_ROW) fail(QStringLiteral("Database error"));
    return size_t(sqlite3_column_int64(st, 0));
}

size_t Database::removeWhere(detail::CollectionInfo& c, const detail::QuerySpec& q) {
    std::lock_guard lock(mutex_);
    requireWrite();
    // Ids are gathered before the first DELETE, so the table doesn't change under the running
    // SELECT. The select stays on the shared connection, because this thread owns the transaction,
    // and sees its uncommitted rows.
    std::vector<int64_t> ids;
    select(c, q, [&](int64_t id, const uint8_t*, size_t) {
        ids.push_back(id);
        return true;
    });
    return removeRaw(c, ids);
}

namespace detail {

// Packs records into chunks of 1 MiB, and a longer record gets a chunk of its own size. A chunk
// never outgrows what it reserved, so bytes already added don't move. With 1,048,000 of 1,048,576
// bytes used, 576 are left, and a 600-byte record opens a new chunk.
void RawRows::add(int64_t id, const uint8_t* data, size_t length) {
    constexpr size_t kChunk = size_t(1) << 20;
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < length) {
        chunks_.emplace_back();
        chunks_.back().reserve(std::max(kChunk, length));
    }
    std::vector<uint8_t>& chunk = chunks_.back();
    const size_t offset = chunk.size();
    chunk.insert(chunk.end(), data, data + length);
    rows_.push_back({id, chunks_.size() - 1, offset, length});
}

}  // namespace detail

}  // namespace bk::store
