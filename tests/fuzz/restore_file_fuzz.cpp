// A file chosen to restore: anything that is not a whole store of ours is
// refused by the checks a restore runs, and one that passes them opens and
// its records read or are refused as damaged.

#include <QFile>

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

BK_FUZZ_TARGET(restore_file) {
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
        (void)data::products(*db).query().findAll();
        (void)data::sales(*db).query().findAll();
        (void)data::clients(*db).query().findAll();
    } catch (const AppError&) {
        // refused: damaged or not ours
    }
}

}  // namespace bk::fuzz::restore_file_target
