// A file chosen to restore: anything that is not a whole store of ours is
// refused by the checks a restore runs, and one that passes them opens and
// its records read or are refused as damaged. An input starting with byte 1,
// 2 or 3 is the bytes of one record (a product, a sale, a client) put into a
// good backup: the restore's decoding check names its collection exactly
// when that collection does not read.

#include <QDir>
#include <QFile>
#include <algorithm>
#include <sqlite3.h>

#include "data/client.h"
#include "data/product.h"
#include "data/records.h"
#include "data/sale.h"
#include "fuzz/fuzz_store.h"
#include "fuzz/fuzz_target.h"
#include "platform/core/errors.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::restore_file_target {

using namespace bk;

namespace {

// Whether reading the whole collection fails, and if so that the decoding
// check named it.
template <class T>
void readsOrIsNamed(store::Database& db, const std::vector<data::UndecodableRecords>& damaged) {
    const QString name = T::schema().name();
    const bool named = std::any_of(damaged.begin(), damaged.end(),
                                   [&](const data::UndecodableRecords& d) { return d.collection == name; });
    bool reads = true;
    try {
        (void)db.collection<T>().query().findAll();
    } catch (const AppError&) {
        reads = false;
    }
    BK_FUZZ_CHECK(reads != named, name.toStdString() + (reads ? " reads but was named" : " does not read, unnamed"));
}

void checkDecoding(store::Database& db) {
    const std::vector<data::UndecodableRecords> damaged = data::undecodableRecords(db);
    readsOrIsNamed<data::Product>(db, damaged);
    readsOrIsNamed<data::Sale>(db, damaged);
    readsOrIsNamed<data::Client>(db, damaged);
}

// A good backup of one product, one sale and one client, with the bytes of
// one of them replaced by the input.
void damagedRecord(uint8_t kind, const uint8_t* data, size_t size) {
    fuzz::FreshStore s;
    s.db->write([&] {
        data::Product p;
        p.name = QStringLiteral("Yerba");
        p.barcode = QStringLiteral("779");
        data::products(*s.db).put(p);
        data::Sale sale;
        sale.total = 100;
        data::sales(*s.db).put(sale);
        data::Client c;
        c.name = QStringLiteral("Ana");
        data::clients(*s.db).put(c);
    });
    const QString path = QDir(s.dir.path()).filePath(QStringLiteral("copia") + store::Database::fileExtension());
    s.db->backupTo(path);
    const char* table = kind == 1 ? "Product" : kind == 2 ? "Sale" : "Client";
    sqlite3* raw = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &raw) != SQLITE_OK) fuzz::fail("cannot open the backup");
    sqlite3_stmt* update = nullptr;
    const std::string sql = std::string("UPDATE \"") + table + "\" SET obj = ?";
    if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &update, nullptr) != SQLITE_OK) fuzz::fail(sqlite3_errmsg(raw));
    sqlite3_bind_blob(update, 1, data, int(size), SQLITE_TRANSIENT);
    const int stepped = sqlite3_step(update);
    sqlite3_finalize(update);
    sqlite3_close(raw);
    if (stepped != SQLITE_DONE) return;  // refused by the table itself
    std::unique_ptr<store::Database> db;
    try {
        db = store::Database::open(s.dir.path(), QStringLiteral("copia"), data::allSchemas(), true);
    } catch (const AppError&) {
        return;  // refused before its records are read
    }
    checkDecoding(*db);
}

}  // namespace

BK_FUZZ_TARGET(restore_file) {
    if (size > 0 && data[0] >= 1 && data[0] <= 3) {
        damagedRecord(data[0], data + 1, size - 1);
        return;
    }
    QTemporaryDir dir(QStringLiteral("/dev/shm/bk-restore-XXXXXX"));
    if (!dir.isValid()) fuzz::fail("no scratch folder");
    const QString path = dir.filePath(QStringLiteral("copia") + store::Database::fileExtension());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            fuzz::fail("cannot write the input");
    }
    try {
        if (!store::Database::isStoreFile(path)) return;
        const store::Database::FileReport report = store::Database::inspectFile(path);
        if (!report.ours || report.integrity != QLatin1String("ok")) return;
        if (!store::Database::foreignSchemaObjects(path, data::allSchemas()).isEmpty()) return;
        auto db = store::Database::open(dir.path(), QStringLiteral("copia"), data::allSchemas(), true);
        checkDecoding(*db);
    } catch (const AppError&) {
        // refused: damaged or not ours
    }
}

}  // namespace bk::fuzz::restore_file_target
