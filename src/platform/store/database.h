#pragma once

// The embedded object store: one SQLite file, one STRICT table per
// collection holding each record's object buffer under its id, plus a column
// (decoded from the buffer on every write) for each indexed or queried
// property. Slots are assigned per property name and remembered in the file,
// so adding a property never moves an old one.
//
// Thread-safe and synchronous. Reads made on worker threads go through a
// connection of their own, so a long read there (a whole catalogue) never
// keeps the UI thread waiting for the store. Writes happen inside a write
// transaction:
//
//   db.write([&] { products(db).put(product); sales(db).put(sale); });
//
// A write transaction belongs to the thread that opened it and holds the
// store until it ends; reads on that thread see its own puts. If a put fails
// (a unique clash, say) the whole transaction is rolled back at once and the
// failing records keep autoIncrementId. Ids handed out by a rolled-back
// transaction are never handed out again, so a record that kept one cannot
// overwrite another on a retry.
//
// When a write transaction commits, the store tells whoever follows it what
// the transaction changed: each collection written and the ids put or
// removed there. The change feed hears of every write that way, and no
// writer has to remember to announce its own.

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/parallel.h"
#include "platform/store/codec.h"
#include "platform/store/query.h"
#include "platform/store/schema.h"

struct sqlite3;
struct sqlite3_stmt;

namespace bk::store {

class Database;
template <class T>
class Collection;
template <class T>
class Query;

namespace detail {

struct CollectionInfo {
    const RecordSchemaBase* schema = nullptr;
    QString table;  // quoted identifier
    PropertyOffsets offsets;
    std::vector<int> columns;  // property ids kept in a column
    QString columnList;        // ", "p_a", "p_b"" for statements
};

// One stored row handed to the core: its id (or autoIncrementId) and its
// bytes inside the batch buffer.
struct RawRecord {
    int64_t id;
    size_t offset;
    size_t length;
};

struct QuerySpec {
    Filter filter = Filter::allOf({});
    std::vector<SortBy> sorts;
    int64_t offset = 0;
    int64_t limit = -1;
};

using RowSink = std::function<bool(int64_t id, const uint8_t* data, size_t length)>;

// Rows copied out of a select, so that decoding them holds neither the
// store's lock nor one thread: the bytes go into chunks that never move.
class RawRows {
public:
    void add(int64_t id, const uint8_t* data, size_t length);
    size_t size() const { return rows_.size(); }
    int64_t id(size_t i) const { return rows_[i].id; }
    const uint8_t* data(size_t i) const { return chunks_[rows_[i].chunk].data() + rows_[i].offset; }
    size_t length(size_t i) const { return rows_[i].length; }

private:
    struct Row {
        int64_t id;
        size_t chunk;
        size_t offset;
        size_t length;
    };
    std::vector<std::vector<uint8_t>> chunks_;
    std::vector<Row> rows_;
};

}  // namespace detail

// How a write's change reads in the feed.
struct WriteNote {
    enum class Origin : uint8_t {
        here,         // made on this terminal: the feed hears of it, a sync is due
        peer,         // records that came from another terminal: heard, not sent back
        rebuilt,      // rebuilt here from records already stored: heard, no sync due
        bookkeeping,  // the sync's own marks on records it sent: nobody hears of it
    };
    // What the write was, for the sync log ("venta"); empty: the collections say.
    QString reason;
    Origin origin = Origin::here;
};

// What one committed write transaction changed.
struct CommittedChange {
    struct Written {
        QString collection;        // the record type's name
        std::vector<int64_t> ids;  // put or removed, in write order, without repeats
    };
    WriteNote note;
    std::vector<Written> written;  // in the order first written
};

class Database {
public:
    // Opens (creating when missing) <directory>/<name><fileExtension()> with
    // the given record types in this order.
    // A file that came from outside (a backup about to be restored) is opened
    // as `untrusted`: its schema may not run functions with side effects.
    static std::unique_ptr<Database> open(const QString& directory, const QString& name,
                                          const std::vector<const RecordSchemaBase*>& schemas,
                                          bool untrusted = false);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    static QString fileExtension();
    // Whether a file is a store of this application (checked before a restore).
    static bool isStoreFile(const QString& path);
    QString path() const { return path_; }

    // Writes a consistent copy of the committed data to `path` with SQLite's
    // online backup, read through a connection of its own: it may run on a
    // worker thread while this handle keeps working. The copy is one
    // self-contained file (rollback journal, nothing beside it); it is built
    // next to `path` and renamed into place, so a file already there is
    // replaced whole or not at all.
    void backupTo(const QString& path) const;

    // Moves the whole write-ahead log into the database file and empties it.
    // Raises DatabaseError when a reader keeps it from finishing or a write
    // transaction is open.
    void checkpoint();

    // What a store file holds, read from a file the caller owns (a copy
    // about to be restored); the file is opened without being created.
    struct FileReport {
        bool ours = false;       // isStoreFile
        QString integrity;       // "ok", or what PRAGMA integrity_check found
        QStringList tables;      // every table in the file
        QStringList damagedTables;  // the tables a failed integrity check names
    };
    static FileReport inspectFile(const QString& path);

    // The objects of a store file (tables, indexes, triggers, views) that
    // this program would not have made for these record types: anything
    // beside what a fresh database has, or what an earlier version left
    // (an added query column, the index of a column no longer queried).
    // Each entry reads "<type> <name>". The file is only read.
    static QStringList foreignSchemaObjects(const QString& path,
                                            const std::vector<const RecordSchemaBase*>& schemas);

    // The types whose slot table in a store file does not hold together:
    // slots of one type that overlap, leave a gap, lie outside the static
    // part, have no storage type or another one than `schemas` give. The
    // file is only read.
    static QStringList damagedSlotTables(const QString& path, const std::vector<const RecordSchemaBase*>& schemas);

    // The types with stored objects whose slot table this program would not
    // have assigned: a file's slots are handed out one version's new
    // properties at a time, each in name order from where the others ended,
    // so a table out of name order is sound only where such a batch began,
    // as the type's history (PropertySchema::since), a mark this program
    // leaves when it adds properties to a file, or a record written before
    // them says. Two properties of one width whose slots were swapped are
    // found so.
    QStringList unprovenSlotTables();

    // One property of a stored record, read alone by the store's rules;
    // none when the record or the property is missing or does not decode.
    std::optional<PropertyValue> storedProperty(const RecordSchemaBase* schema, int64_t id, const QString& property);

    // The query columns whose value differs from the record it was taken
    // from, per collection and property, with how many records and the first
    // one's id. Reads every record of every collection with columns.
    struct ColumnMismatch {
        QString collection;
        QString property;
        size_t count = 0;
        int64_t firstId = 0;
    };
    std::vector<ColumnMismatch> columnMismatches();

    // Marks: small sets of texts kept in the file beside the records (a
    // recovery code once used). Erasing records leaves them. addMark needs
    // an open write transaction.
    bool hasMark(const QString& list, const QString& entry);
    void addMark(const QString& list, const QString& entry);
    // Every entry of a list, in text order.
    QStringList marks(const QString& list);
    // Leaves `entry` the list's only one; needs an open write transaction.
    void replaceMarks(const QString& list, const QString& entry);

    template <class T>
    Collection<T> collection();

    // Runs f inside a write transaction and commits; rolls back on any exception.
    template <class F>
    auto write(F&& f) -> decltype(f());
    template <class F>
    auto write(WriteNote note, F&& f) -> decltype(f());

    // Calls `follower` after every commit, on the committing thread, once the
    // store is free again (it may read). It is called for as long as the
    // returned token lives; a follower that throws is ignored.
    using CommitFollower = std::function<void(const CommittedChange&)>;
    [[nodiscard]] std::shared_ptr<void> followCommits(CommitFollower follower);
    // Tells this handle from any other opened in the process, even one that
    // later lands at the same address.
    uint64_t serial() const { return serial_; }

    bool inWriteTransaction() const;

    const AllOffsets& allOffsets() const { return allOffsets_; }

    // Core operations used by the typed collections.
    detail::CollectionInfo& info(const RecordSchemaBase* schema);
    std::vector<int64_t> storeRaw(detail::CollectionInfo& c, const uint8_t* buffer,
                                  const std::vector<detail::RawRecord>& records);
    void getRaw(detail::CollectionInfo& c, const std::vector<int64_t>& ids,
                const std::function<void(size_t index, const uint8_t*, size_t)>& sink);
    size_t removeRaw(detail::CollectionInfo& c, const std::vector<int64_t>& ids);
    void select(detail::CollectionInfo& c, const detail::QuerySpec& q, const detail::RowSink& sink);
    size_t count(detail::CollectionInfo& c, const detail::QuerySpec& q);
    size_t removeWhere(detail::CollectionInfo& c, const detail::QuerySpec& q);

    // What the reads since the last reset cost SQLite: steps through whole
    // tables, virtual-machine instructions, and rows handed back (ids or
    // records). Lets a test tell a read through an index from a scan.
    struct ReadStats {
        int64_t fullScanSteps = 0;
        int64_t vmSteps = 0;
        int64_t rows = 0;
    };
    ReadStats readStats() const;
    void resetReadStats();

    class WriteTxn;

private:
    Database() = default;
    friend class WriteTxn;

    // The prepared statements of one connection. Queries built from filters
    // vary, so the cache is bounded; a caller may still hold a statement
    // that leaves it (one fetched just before the statement that filled the
    // cache), so those are finalized only when the cache fills the next time.
    struct StatementCache {
        std::unordered_map<QString, sqlite3_stmt*> current;
        std::vector<sqlite3_stmt*> retired;
        void finalizeAll();
    };
    // A connection and its prepared statements.
    struct Link {
        sqlite3* db;
        StatementCache* statements;
    };
    // The connection this thread reads through now.
    Link link();
    // Whether this thread reads through the worker connection: a thread
    // other than the application's, outside a write transaction of its own.
    bool readsApart() const;
    void selectOn(detail::CollectionInfo& c, const detail::QuerySpec& q, const detail::RowSink& sink);

    void exec(const char* sql);
    sqlite3_stmt* statement(const QString& sql);
    void requireWrite() const;
    void rollbackAfterFailure();
    void bumpSequences();
    void createCollections(const std::vector<const RecordSchemaBase*>& schemas);
    PropertyOffsets assignSlots(const SchemaBase& schema);
    void backfillColumns(detail::CollectionInfo& c, const std::vector<int>& props);
    void bindColumns(sqlite3_stmt* st, int firstIndex, detail::CollectionInfo& c,
                     const RecordReader& reader);
    [[noreturn]] void fail(const QString& what);
    void tally(sqlite3_stmt* st);
    void selectInIdOrder(detail::CollectionInfo& c, const detail::QuerySpec& q, sqlite3_stmt* idQuery,
                         const std::vector<Filter>& residual, const detail::RowSink& sink);

    sqlite3* db_ = nullptr;
    QString path_;
    bool untrusted_ = false;
    mutable std::recursive_mutex mutex_;
    std::unordered_map<const RecordSchemaBase*, detail::CollectionInfo> collections_;
    StatementCache statements_;
    AllOffsets allOffsets_;

    // The workers' reading connections, opened as reads on several threads
    // at once need them: a report's slices read side by side.
    struct Reader {
        sqlite3* db = nullptr;
        StatementCache statements;
    };
    static constexpr size_t kMaxReaders = 4;
    std::mutex readerMutex_;
    std::condition_variable readerFree_;
    std::vector<std::unique_ptr<Reader>> readers_;
    std::vector<Reader*> idleReaders_;
    Reader* takeReader();
    void giveBack(Reader* reader);

    // The open write transaction, if any.
    std::atomic<std::thread::id> writer_;
    std::atomic<bool> inTxn_ = false;
    bool txnFailed_ = false;
    std::unordered_map<detail::CollectionInfo*, int64_t> assignedInTxn_;
    struct Counters {
        std::atomic<int64_t> fullScanSteps = 0, vmSteps = 0, rows = 0;
    } stats_;

    // What the open write transaction changed, for its commit note.
    struct Changed {
        detail::CollectionInfo* collection;
        std::vector<int64_t> ids;
        std::unordered_set<int64_t> seen;
    };
    std::vector<Changed> changedInTxn_;
    WriteNote noteInTxn_;
    void noteChanged(detail::CollectionInfo& c, const std::vector<int64_t>& ids);
    CommittedChange takeChanges();
    void tellFollowers(const CommittedChange& change);
    std::mutex followersMutex_;
    std::vector<std::weak_ptr<CommitFollower>> followers_;
    uint64_t serial_ = 0;
};

// A write transaction (BEGIN IMMEDIATE ... COMMIT). Destroyed without commit,
// it rolls back. Nothing may be awaited while one is open.
class Database::WriteTxn {
public:
    explicit WriteTxn(Database& db, WriteNote note = {});
    ~WriteTxn();
    WriteTxn(const WriteTxn&) = delete;
    WriteTxn& operator=(const WriteTxn&) = delete;
    void commit();

private:
    Database& db_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool done_ = false;
};

template <class F>
auto Database::write(F&& f) -> decltype(f()) {
    return write(WriteNote{}, std::forward<F>(f));
}

template <class F>
auto Database::write(WriteNote note, F&& f) -> decltype(f()) {
    WriteTxn txn(*this, std::move(note));
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        txn.commit();
    } else {
        auto result = f();
        txn.commit();
        return result;
    }
}

// ------------------------------------------------------------------ queries

template <class T>
class Query {
public:
    Query(Database& db, detail::CollectionInfo& info) : db_(&db), info_(&info) {}

    // Adds a condition that must hold (AND).
    Query filter(QueryCondition c) const {
        Query q = *this;
        q.spec_.filter.children.push_back(Filter::of(std::move(c)));
        return q;
    }
    Query filter(Filter f) const {
        Query q = *this;
        q.spec_.filter.children.push_back(std::move(f));
        return q;
    }
    // Adds a group of which at least one condition must hold.
    Query anyOf(std::vector<QueryCondition> conditions) const {
        return filter(Filter::anyOf(std::move(conditions)));
    }
    Query sortBy(const QString& property, SortOrder order = SortOrder::asc) const {
        Query q = *this;
        q.spec_.sorts.push_back({property, order});
        return q;
    }
    Query offset(int64_t n) const {
        Query q = *this;
        q.spec_.offset = n;
        return q;
    }
    Query limit(int64_t n) const {
        Query q = *this;
        q.spec_.limit = n;
        return q;
    }

    // The store's lock is held only while the rows are copied out; large
    // results (a year of sales) are decoded on several threads.
    std::vector<T> findAll() const { return decodeAll(nullptr); }
    // Decodes only the properties the projection names.
    std::vector<T> findAll(const Projection& projection) const { return decodeAll(&projection); }
    std::optional<T> findFirst() const {
        std::optional<T> out;
        const auto& s = T::schema();
        const auto& all = db_->allOffsets();
        db_->select(*info_, limit(1).spec_, [&](int64_t id, const uint8_t* data, size_t len) {
            RecordReader r(data, len);
            out = s.deserialize(id, r, info_->offsets, all);
            return false;
        });
        return out;
    }
    std::vector<int64_t> findIds() const {
        std::vector<int64_t> out;
        db_->select(*info_, spec_, [&](int64_t id, const uint8_t*, size_t) {
            out.push_back(id);
            return true;
        });
        return out;
    }
    size_t count() const { return db_->count(*info_, spec_); }
    // Deletes the matching records (inside a write transaction).
    size_t deleteAll() const { return db_->removeWhere(*info_, spec_); }

    const detail::QuerySpec& spec() const { return spec_; }

private:
    std::vector<T> decodeAll(const Projection* projection) const {
        detail::RawRows rows;
        db_->select(*info_, spec_, [&](int64_t id, const uint8_t* data, size_t len) {
            rows.add(id, data, len);
            return true;
        });
        std::vector<T> out(rows.size());
        const auto& s = T::schema();
        const auto& all = db_->allOffsets();
        const PropertyOffsets& offsets = info_->offsets;
        forRangesInParallel(rows.size(), [&](size_t begin, size_t end) {
            const detail::ProjectionScope scope(projection);
            for (size_t i = begin; i < end; ++i) {
                RecordReader r(rows.data(i), rows.length(i));
                out[i] = s.deserialize(rows.id(i), r, offsets, all);
            }
        });
        return out;
    }
    Database* db_;
    detail::CollectionInfo* info_;
    detail::QuerySpec spec_;
};

// ------------------------------------------------------------------ collections

template <class T>
class Collection {
public:
    Collection(Database& db, detail::CollectionInfo& info) : db_(&db), info_(&info) {}

    std::optional<T> get(int64_t id) const {
        auto all = getAll({id});
        return std::move(all.front());
    }

    std::vector<std::optional<T>> getAll(const std::vector<int64_t>& ids) const {
        std::vector<std::optional<T>> out(ids.size());
        const auto& s = T::schema();
        const auto& all = db_->allOffsets();
        db_->getRaw(*info_, ids, [&](size_t i, const uint8_t* data, size_t len) {
            RecordReader r(data, len);
            out[i] = s.deserialize(ids[i], r, info_->offsets, all);
        });
        return out;
    }

    // Stores the record (inside a write transaction) and gives it its id.
    int64_t put(T& record) const {
        std::vector<T*> one{&record};
        return putPointers(one).front();
    }

    std::vector<int64_t> putAll(std::vector<T>& records) const {
        std::vector<T*> ptrs;
        ptrs.reserve(records.size());
        for (auto& r : records) ptrs.push_back(&r);
        return putPointers(ptrs);
    }

    bool remove(int64_t id) const { return db_->removeRaw(*info_, {id}) == 1; }
    size_t removeAll(const std::vector<int64_t>& ids) const { return db_->removeRaw(*info_, ids); }
    size_t clear() const { return query().deleteAll(); }
    size_t count() const { return query().count(); }

    Query<T> query() const { return Query<T>(*db_, *info_); }

    // Index where-steps: start from an index with a key range.
    Query<T> whereIndexEqualTo(const QString& index, PropertyValue value) const {
        return whereIndexBetween(index, value, value, true, true);
    }
    Query<T> whereIndexBetween(const QString& index, PropertyValue lower, PropertyValue upper,
                               bool includeLower, bool includeUpper) const {
        const IndexSchema* idx = info_->schema->index(index);
        if (!idx) throw DatabaseError(QStringLiteral("Unknown index: ") + index);
        const auto& ip = idx->properties.front();
        QueryCondition c = QueryCondition::between(ip.property, std::move(lower), std::move(upper),
                                                   includeLower, includeUpper);
        c.caseSensitive = ip.caseSensitive || ip.type == IndexType::hash;
        c.epsilon = 0;
        return query().filter(std::move(c));
    }

    Database& database() const { return *db_; }

private:
    std::vector<int64_t> putPointers(const std::vector<T*>& records) const {
        const auto& s = T::schema();
        const auto& all = db_->allOffsets();
        const PropertyOffsets& offs = info_->offsets;
        size_t total = 0;
        for (const T* r : records) total += s.estimateSize(*r, offs, all);
        std::vector<uint8_t> buffer(total);
        std::vector<detail::RawRecord> raws;
        raws.reserve(records.size());
        size_t pos = 0;
        for (const T* r : records) {
            RecordWriter w(buffer.data() + pos, total - pos, offs.staticSize);
            s.serialize(*r, w, offs, all);
            const size_t len = w.dynamicPosition();
            raws.push_back({s.getId(*r), pos, len});
            pos += len;
        }
        std::vector<int64_t> ids = db_->storeRaw(*info_, buffer.data(), raws);
        for (size_t i = 0; i < records.size(); ++i) s.attach(*records[i], ids[i]);
        return ids;
    }

    Database* db_;
    detail::CollectionInfo* info_;
};

template <class T>
Collection<T> Database::collection() {
    return Collection<T>(*this, info(&T::schema()));
}

}  // namespace bk::store
