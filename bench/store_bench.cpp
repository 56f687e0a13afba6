// The object store against a plain relational SQLite schema holding the same
// data, both with WAL, synchronous=FULL and the same page cache. Each case
// runs on both sides.

#include <benchmark/benchmark.h>

#include "keep.h"
#include <sqlite3.h>

#include <QTemporaryDir>
#include <random>

#include "platform/store/database.h"

using namespace bk;
using namespace bk::store;

namespace {

// Embedded in a sale, with no id of its own; the plain side needs a sale_item row keyed by sale id
// and position instead. Plain::insertSale dereferences all five optionals unchecked, so a line
// passed to it must have each one set, as makeSale does.
struct Line {
    std::optional<QString> productName;
    std::optional<int64_t> productId;
    std::optional<double> quantity;
    std::optional<double> price;
    std::optional<double> total;
    // The schema is a function-local static: built once on first use, with an address that stays
    // valid until exit. The record schemas below do the same because openStore passes their
    // addresses on to the database.
    static const EmbeddedSchema<Line>& schema() {
        static const EmbeddedSchema<Line> s("Line", 1, {
            prop("price", &Line::price), prop("productId", &Line::productId),
            prop("productName", &Line::productName), prop("quantity", &Line::quantity),
            prop("total", &Line::total)});
        return s;
    }
};

// The sale as both sides exchange it: the store puts it whole, lines included, while Plain splits
// it over the tables sale and sale_item and Plain_DateRange joins it up again by hand.
struct BSale {
    int64_t id = autoIncrementId;
    std::optional<QString> clientName;
    Instant date;
    bool isDeleted = false;
    std::vector<Line> items;
    QString paymentMethod;
    std::optional<QString> syncId;
    double total = 0;
    static const RecordSchema<BSale>& schema() {
        // The two properties marked Queried, date and isDeleted, are the ones that get an index of
        // their own in the plain schema. Keep the two in step, or the date-range case compares
        // different access paths.
        static const RecordSchema<BSale> s("BSale", 2, {
            prop("clientName", &BSale::clientName), prop("date", &BSale::date, Queried),
            prop("isDeleted", &BSale::isDeleted, Queried), prop("items", &BSale::items),
            prop("paymentMethod", &BSale::paymentMethod), prop("syncId", &BSale::syncId),
            prop("total", &BSale::total)},
            {IndexSchema::hash("syncId", 3, true)});
        return s;
    }
};

// Store_Checkout puts these records, then reads their id and puts them again, so it depends on the
// first put having filled the id in.
struct BProduct {
    int64_t id = autoIncrementId;
    QString barcode;
    std::optional<QString> category;
    QString name;
    double price = 0;
    double stock = 0;
    std::optional<QString> syncId;
    static const RecordSchema<BProduct>& schema() {
        // barcode and syncId have their counterpart in the UNIQUE columns of the plain product
        // table, whose implicit indexes answer the barcode lookup there.
        static const RecordSchema<BProduct> s("BProduct", 4, {
            prop("barcode", &BProduct::barcode), prop("category", &BProduct::category),
            prop("name", &BProduct::name), prop("price", &BProduct::price),
            prop("stock", &BProduct::stock), prop("syncId", &BProduct::syncId)},
            {IndexSchema::hash("barcode", 5, true), IndexSchema::hash("syncId", 3, true)});
        return s;
    }
};

// One stock change of one product. The quantity is signed: a checkout records -1 for each unit
// sold.
struct BMovement {
    int64_t id = autoIncrementId;
    Instant date;
    int64_t productId = 0;
    double quantity = 0;
    QString reason;
    std::optional<QString> syncId;
    static const RecordSchema<BMovement>& schema() {
        // The index on productId is matched by movement_product on the plain side, so a checkout
        // pays for index upkeep on movements in both databases.
        static const RecordSchema<BMovement> s("BMovement", 6, {
            prop("date", &BMovement::date), prop("productId", &BMovement::productId),
            prop("quantity", &BMovement::quantity), prop("reason", &BMovement::reason),
            prop("syncId", &BMovement::syncId)},
            {IndexSchema::value("productId", 7), IndexSchema::hash("syncId", 3, true)});
        return s;
    }
};

constexpr int64_t kDayUs = 86'400'000'000LL;

// Builds the same sale for the same i, so both sides store equal data. Every optional is filled,
// which Plain::insertSale requires, and syncId differs for each i because it is a unique key.
BSale makeSale(int64_t i) {
    BSale s;
    // One sale per minute, in microseconds: i = 3 gives 180,000,000. The date range and its
    // expected count of 500 rest on this spacing.
    s.date = Instant(i * 60'000'000LL);
    s.clientName = QString("Cliente %1").arg(i % 97);
    s.paymentMethod = "Efectivo";
    s.syncId = QString("sale-%1").arg(i);
    // Product ids run from 1 to 5, the ids that a fresh product table hands to its first five
    // rows.
    for (int k = 0; k < 5; ++k)
        s.items.push_back(Line{QString("Producto %1").arg(k), k + 1, 1.0, 100.0 + k, 100.0 + k});
    // The sum of the five line totals: 100 + 101 + 102 + 103 + 104.
    s.total = 510;
    return s;
}

// The lookup benchmarks call this again with a random i to rebuild a stored barcode, so the
// barcode must depend on i alone.
BProduct makeProduct(int64_t i) {
    BProduct p;
    // Padded to ten digits after the prefix, so i = 42 gives 7790000000042. The fixed width keeps
    // all keys at 13 characters.
    p.barcode = QString("779%1").arg(i, 10, 10, QChar('0'));
    p.name = QString("Producto número %1").arg(i);
    p.category = "Almacén";
    p.price = 100 + double(i % 50);
    // Plain_Checkout starts its own stock array from this same 10; change them together.
    p.stock = 10;
    p.syncId = QString("prod-%1").arg(i);
    return p;
}

// ------------------------------------------------------------ plain SQLite side

struct Plain {
    // Owned by this object and closed in the destructor. Statements from prep must be finalized
    // before that, because sqlite3_close refuses to close a connection that still has some.
    sqlite3* db = nullptr;
    explicit Plain(const QString& path) {
        // A fair twin: opened like the store (serialised connection, WAL,
        // synchronous=FULL, 64 MB page cache), so the difference is the
        // store's own work.
        sqlite3_open_v2(path.toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        // A negative cache_size counts KiB, so -65536 is 64 MB. Synchronous and cache_size belong
        // to the connection, not the file, and so must be set on every open.
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-65536;");
        // The primary key (sale_id, pos) also serves as the index that fetches the lines of one
        // sale already in order, so the item query in Plain_DateRange needs neither a scan nor a
        // sort.
        exec("CREATE TABLE IF NOT EXISTS sale(id INTEGER PRIMARY KEY AUTOINCREMENT, client_name TEXT, "
             "date INTEGER NOT NULL, is_deleted INTEGER NOT NULL, payment_method TEXT NOT NULL, "
             "sync_id TEXT UNIQUE, total REAL NOT NULL);"
             "CREATE INDEX IF NOT EXISTS sale_date ON sale(date);"
             "CREATE INDEX IF NOT EXISTS sale_deleted ON sale(is_deleted);"
             "CREATE TABLE IF NOT EXISTS sale_item(sale_id INTEGER NOT NULL, pos INTEGER NOT NULL, "
             "product_name TEXT, product_id INTEGER, quantity REAL, price REAL, total REAL, "
             "PRIMARY KEY(sale_id, pos));"
             "CREATE TABLE IF NOT EXISTS product(id INTEGER PRIMARY KEY AUTOINCREMENT, barcode TEXT NOT NULL UNIQUE, "
             "category TEXT, name TEXT NOT NULL, price REAL NOT NULL, stock REAL NOT NULL, sync_id TEXT UNIQUE);"
             "CREATE TABLE IF NOT EXISTS movement(id INTEGER PRIMARY KEY AUTOINCREMENT, date INTEGER NOT NULL, "
             "product_id INTEGER NOT NULL, quantity REAL NOT NULL, reason TEXT NOT NULL, sync_id TEXT UNIQUE);"
             "CREATE INDEX IF NOT EXISTS movement_product ON movement(product_id);");
    }
    ~Plain() { sqlite3_close(db); }
    void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    // The caller owns the returned statement and finalizes it. The persistent flag tells SQLite
    // that the statement will be kept and reused many times, as the benchmark loops do.
    sqlite3_stmt* prep(const char* sql) {
        sqlite3_stmt* st;
        sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        return st;
    }
    static void text(sqlite3_stmt* st, int i, const QString& s) {
        const QByteArray b = s.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once. That is needed because b is
        // destroyed on return, before the caller steps the statement. Parameter numbers start at
        // 1.
        sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    // Expects statements prepared from kInsertSale and kInsertItem on this connection, and opens
    // no transaction itself: callers wrap it in one so that the sale and its lines commit
    // together. clientName and syncId must be set.
    int64_t insertSale(sqlite3_stmt* ins, sqlite3_stmt* item, const BSale& s) {
        text(ins, 1, *s.clientName);
        sqlite3_bind_int64(ins, 2, s.date.micros);
        // A constant, which agrees with makeSale because that leaves isDeleted false.
        sqlite3_bind_int(ins, 3, 0);
        text(ins, 4, s.paymentMethod);
        text(ins, 5, *s.syncId);
        sqlite3_bind_double(ins, 6, s.total);
        sqlite3_step(ins);
        // A stepped statement must be reset before it can be bound again; otherwise the next
        // sale's binds would fail.
        sqlite3_reset(ins);
        // Read before the lines go in, since each insert into sale_item changes the connection's
        // last rowid.
        const int64_t id = sqlite3_last_insert_rowid(db);
        for (size_t k = 0; k < s.items.size(); ++k) {
            const Line& l = s.items[k];
            sqlite3_bind_int64(item, 1, id);
            // The position in the vector, from 0, is stored so that ORDER BY pos can restore the
            // line order.
            sqlite3_bind_int64(item, 2, int64_t(k));
            text(item, 3, *l.productName);
            sqlite3_bind_int64(item, 4, *l.productId);
            sqlite3_bind_double(item, 5, *l.quantity);
            sqlite3_bind_double(item, 6, *l.price);
            sqlite3_bind_double(item, 7, *l.total);
            sqlite3_step(item);
            sqlite3_reset(item);
        }
        return id;
    }
    // Takes a statement made from kInsertProduct. category and syncId are dereferenced, so both
    // must be set. The row id is left to SQLite, which numbers a new table from 1.
    void insertProduct(sqlite3_stmt* ins, const BProduct& p) {
        text(ins, 1, p.barcode);
        text(ins, 2, *p.category);
        text(ins, 3, p.name);
        sqlite3_bind_double(ins, 4, p.price);
        sqlite3_bind_double(ins, 5, p.stock);
        text(ins, 6, *p.syncId);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
};

// The order of the columns here fixes the parameter numbers bound in insertSale. The id is left
// out so that SQLite assigns it; the other two inserts follow the same rules.
const char* kInsertSale =
    "INSERT INTO sale(client_name, date, is_deleted, payment_method, sync_id, total) VALUES(?,?,?,?,?,?)";
const char* kInsertItem =
    "INSERT INTO sale_item(sale_id, pos, product_name, product_id, quantity, price, total) VALUES(?,?,?,?,?,?,?)";
const char* kInsertProduct =
    "INSERT INTO product(barcode, category, name, price, stock, sync_id) VALUES(?,?,?,?,?,?)";

// The directory must outlive the returned database, because QTemporaryDir deletes its contents
// when destroyed. Callers therefore declare dir first, so that it is destroyed last.
std::unique_ptr<Database> openStore(const QTemporaryDir& dir) {
    return Database::open(dir.path(), "default",
                          {&BSale::schema(), &BProduct::schema(), &BMovement::schema()});
}

// ------------------------------------------------------------ (a) checkout

void Store_Checkout(benchmark::State& state) {
    QTemporaryDir dir;
    auto db = openStore(dir);
    std::vector<BProduct> products;
    for (int i = 0; i < 5; ++i) products.push_back(makeProduct(i));
    // Written before the loop, so it is not timed. It also gives each product the id that the
    // movements refer to.
    db->write([&] { db->collection<BProduct>().putAll(products); });
    int64_t n = 0;
    for (auto _ : state) {
        BSale sale = makeSale(n);
        // The date comes from n before the increment and the key from the same n, so the first
        // sale is c-0. Keys restart with each call of the benchmark, which works because each call
        // opens a fresh directory.
        sale.syncId = QString("c-%1").arg(n++);
        // One transaction covers eleven puts: the sale, five products and five movements.
        // Splitting it would add commits that the plain side does not make.
        db->write([&] {
            db->collection<BSale>().put(sale);
            // Taken by reference so the lower stock carries over: 10 becomes 9 in the first
            // iteration and 8 in the second. Nothing stops it at zero, so long runs go negative.
            for (auto& p : products) {
                p.stock -= 1;
                db->collection<BProduct>().put(p);
                BMovement m;
                m.date = sale.date;
                m.productId = p.id;
                m.quantity = -1;
                m.reason = "Venta";
                db->collection<BMovement>().put(m);
            }
        });
    }
}

void Plain_Checkout(benchmark::State& state) {
    QTemporaryDir dir;
    Plain p(dir.filePath("plain.db"));
    auto insProduct = p.prep(kInsertProduct);
    for (int i = 0; i < 5; ++i) p.insertProduct(insProduct, makeProduct(i));
    auto insSale = p.prep(kInsertSale), insItem = p.prep(kInsertItem);
    auto upd = p.prep("UPDATE product SET stock = ? WHERE id = ?");
    // The NULL matches the unset syncId of the store's movements. A UNIQUE column in SQLite
    // accepts any number of NULLs, so the rows do not collide.
    auto mov = p.prep("INSERT INTO movement(date, product_id, quantity, reason, sync_id) VALUES(?,?,?,?,NULL)");
    // Keeps the current stock in memory, as the store side does in its product records, so that
    // neither side has to read a product inside the loop.
    double stock[5] = {10, 10, 10, 10, 10};
    int64_t n = 0;
    for (auto _ : state) {
        BSale sale = makeSale(n);
        sale.syncId = QString("c-%1").arg(n++);
        // IMMEDIATE takes the write lock at the start rather than at the first insert.
        p.exec("BEGIN IMMEDIATE");
        p.insertSale(insSale, insItem, sale);
        for (int k = 0; k < 5; ++k) {
            stock[k] -= 1;
            sqlite3_bind_double(upd, 1, stock[k]);
            // The five products were the first rows of a new table, so array slot k holds the
            // product with id k + 1.
            sqlite3_bind_int64(upd, 2, k + 1);
            sqlite3_step(upd);
            sqlite3_reset(upd);
            sqlite3_bind_int64(mov, 1, sale.date.micros);
            sqlite3_bind_int64(mov, 2, k + 1);
            sqlite3_bind_double(mov, 3, -1);
            Plain::text(mov, 4, "Venta");
            sqlite3_step(mov);
            sqlite3_reset(mov);
        }
        p.exec("COMMIT");
    }
    // Must happen before p goes out of scope and closes the connection.
    for (auto* st : {insProduct, insSale, insItem, upd, mov}) sqlite3_finalize(st);
}

// ------------------------------------------------------------ (b) 10,000 puts

void Store_Put10k(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration needs an empty database, because the same 10,000 barcodes and sync ids
        // would collide with their unique keys on a second insert. Setup is left out of the time;
        // the objects are destroyed with the clock running, on both sides.
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = openStore(dir);
        std::vector<BProduct> products;
        for (int i = 0; i < 10'000; ++i) products.push_back(makeProduct(i));
        state.ResumeTiming();
        db->write([&] { db->collection<BProduct>().putAll(products); });
    }
}

void Plain_Put10k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto p = std::make_unique<Plain>(dir.filePath("plain.db"));
        std::vector<BProduct> products;
        for (int i = 0; i < 10'000; ++i) products.push_back(makeProduct(i));
        auto ins = p->prep(kInsertProduct);
        state.ResumeTiming();
        // Without an explicit transaction every insert would commit, and sync to disk, on its own,
        // while the store writes all its records in one write.
        p->exec("BEGIN IMMEDIATE");
        for (const auto& pr : products) p->insertProduct(ins, pr);
        p->exec("COMMIT");
        sqlite3_finalize(ins);
    }
}

// ------------------------------------------------------------ (c) date range

constexpr int kSales = 200'000;

// 500 sales fall inside the range: one every minute, so 500 minutes.
const Instant kFrom(100'000LL * 60'000'000LL);
// 499 minutes and not 500, because both ends are included: the range takes sales 100,000 to
// 100,499.
const Instant kTo(kFrom.micros + 499LL * 60'000'000LL);

// Holds the same 200,000 sales in both databases, for both date-range benchmarks. They only read,
// so the order in which they run does not matter. dir comes first so that its files are removed
// after both connections close.
struct SalesFixture {
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<Plain> plain;
    SalesFixture() {
        db = openStore(dir);
        plain = std::make_unique<Plain>(dir.filePath("plain.db"));
        std::vector<BSale> sales;
        sales.reserve(kSales);
        for (int i = 0; i < kSales; ++i) sales.push_back(makeSale(i));
        db->write([&] { db->collection<BSale>().putAll(sales); });
        auto ins = plain->prep(kInsertSale), item = plain->prep(kInsertItem);
        plain->exec("BEGIN");
        for (const auto& s : sales) plain->insertSale(ins, item, s);
        plain->exec("COMMIT");
        sqlite3_finalize(ins);
        sqlite3_finalize(item);
    }
    // Built on the first call and kept until exit. Both benchmarks call it ahead of their loop,
    // which keeps the long fill out of the measured time.
    static SalesFixture& get() {
        static SalesFixture f;
        return f;
    }
};

void Store_DateRange(benchmark::State& state) {
    auto& f = SalesFixture::get();
    auto sales = f.db->collection<BSale>();
    for (auto _ : state) {
        auto found = sales.query()
                         .filter(QueryCondition::between("date", kFrom, kTo))
                         .sortBy("date", SortOrder::desc)
                         .findAll();
        // A wrong count marks the run as failed instead of reporting a time for different work.
        if (found.size() != 500) state.SkipWithError("wrong count");
        bk::bench::keep(found);
    }
}

void Plain_DateRange(benchmark::State& state) {
    auto& f = SalesFixture::get();
    // The column order is what the numeric column indexes below refer to. The dates are all
    // different here, so the second sort key never decides the order.
    auto q = f.plain->prep(
        "SELECT id, client_name, date, is_deleted, payment_method, sync_id, total FROM sale "
        "WHERE date BETWEEN ? AND ? ORDER BY date DESC, id");
    // Run once for each sale found, so an iteration executes 501 queries: one for the sales and
    // 500 for their lines.
    auto items = f.plain->prep(
        "SELECT product_name, product_id, quantity, price, total FROM sale_item WHERE sale_id = ? ORDER BY pos");
    for (auto _ : state) {
        std::vector<BSale> found;
        sqlite3_bind_int64(q, 1, kFrom.micros);
        sqlite3_bind_int64(q, 2, kTo.micros);
        while (sqlite3_step(q) == SQLITE_ROW) {
            BSale s;
            s.id = sqlite3_column_int64(q, 0);
            // The pointer from sqlite3_column_text is valid only until the statement moves on, so
            // the text is copied into a QString at once. makeSale leaves no text column NULL, so
            // none is checked for.
            s.clientName = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
            s.date = Instant(sqlite3_column_int64(q, 2));
            s.isDeleted = sqlite3_column_int(q, 3);
            s.paymentMethod = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 4)));
            s.syncId = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 5)));
            s.total = sqlite3_column_double(q, 6);
            sqlite3_bind_int64(items, 1, s.id);
            while (sqlite3_step(items) == SQLITE_ROW) {
                Line l;
                l.productName = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(items, 0)));
                l.productId = sqlite3_column_int64(items, 1);
                l.quantity = sqlite3_column_double(items, 2);
                l.price = sqlite3_column_double(items, 3);
                l.total = sqlite3_column_double(items, 4);
                s.items.push_back(l);
            }
            // Needed before the next sale's id can be bound; without it the bind fails and the
            // lines of the earlier sale are read again.
            sqlite3_reset(items);
            found.push_back(std::move(s));
        }
        sqlite3_reset(q);
        if (found.size() != 500) state.SkipWithError("wrong count");
        bk::bench::keep(found);
    }
    sqlite3_finalize(q);
    sqlite3_finalize(items);
}

// ------------------------------------------------------------ (d) unique key

constexpr int kProducts = 100'000;

// The same arrangement as SalesFixture, with 100,000 products: filled once, outside the timed
// loops, and only read afterwards.
struct ProductsFixture {
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<Plain> plain;
    ProductsFixture() {
        db = openStore(dir);
        plain = std::make_unique<Plain>(dir.filePath("plain.db"));
        std::vector<BProduct> products;
        for (int i = 0; i < kProducts; ++i) products.push_back(makeProduct(i));
        db->write([&] { db->collection<BProduct>().putAll(products); });
        auto ins = plain->prep(kInsertProduct);
        plain->exec("BEGIN");
        for (const auto& p : products) plain->insertProduct(ins, p);
        plain->exec("COMMIT");
        sqlite3_finalize(ins);
    }
    static ProductsFixture& get() {
        static ProductsFixture f;
        return f;
    }
};

void Store_GetByBarcode(benchmark::State& state) {
    auto& f = ProductsFixture::get();
    auto products = f.db->collection<BProduct>();
    // Both lookup benchmarks use seed 1, so they ask for the same barcodes in the same order.
    std::mt19937 rng(1);
    for (auto _ : state) {
        // The remainder lies between 0 and 99,999, so the product always exists. Building the key
        // is timed, but it costs the same on both sides.
        const QString code = makeProduct(int64_t(rng() % kProducts)).barcode;
        auto p = products.query().filter(QueryCondition::equalTo("barcode", code)).findFirst();
        if (!p) state.SkipWithError("not found");
        bk::bench::keep(p);
    }
}

void Plain_GetByBarcode(benchmark::State& state) {
    auto& f = ProductsFixture::get();
    auto q = f.plain->prep("SELECT id, barcode, category, name, price, stock, sync_id FROM product WHERE barcode = ?");
    std::mt19937 rng(1);
    for (auto _ : state) {
        const QString code = makeProduct(int64_t(rng() % kProducts)).barcode;
        Plain::text(q, 1, code);
        std::optional<BProduct> p;
        // A single step is enough, as barcode is UNIQUE and can match one row at most.
        if (sqlite3_step(q) == SQLITE_ROW) {
            BProduct r;
            r.id = sqlite3_column_int64(q, 0);
            r.barcode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
            r.category = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 2)));
            r.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 3)));
            r.price = sqlite3_column_double(q, 4);
            r.stock = sqlite3_column_double(q, 5);
            r.syncId = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 6)));
            p = r;
        }
        sqlite3_reset(q);
        if (!p) state.SkipWithError("not found");
        bk::bench::keep(p);
    }
    sqlite3_finalize(q);
}

}  // namespace

BENCHMARK(Store_Checkout)->Unit(benchmark::kMicrosecond);
BENCHMARK(Plain_Checkout)->Unit(benchmark::kMicrosecond);
// The count is fixed because the untimed setup runs in every iteration; letting the library choose
// by measured time alone could repeat that setup many times.
BENCHMARK(Store_Put10k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Plain_Put10k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Store_DateRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(Plain_DateRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(Store_GetByBarcode)->Unit(benchmark::kMicrosecond);
BENCHMARK(Plain_GetByBarcode)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
