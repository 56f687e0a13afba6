// A product CSV import: any file is refused or imported row by row, and
// every price, cost and stock it stores is finite and within bounds.

#include <QFile>

#include "fuzz/fuzz_store.h"
#include "fuzz/fuzz_target.h"
#include "inventory/product_csv.h"
#include "platform/core/errors.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::csv_import_target {

using namespace bk;

BK_FUZZ_TARGET(csv_import) {
    fuzz::FreshStore s;
    const QString path = s.dir.filePath(QStringLiteral("productos.csv"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            fuzz::fail("cannot write the input");
    }
    try {
        const inventory::CsvColumnAnalysis analysis = inventory::analyzeCsvFile(path);
        (void)inventory::importProductsCsvFile(*s.db, SystemClock::instance(), path, analysis);
    } catch (const AppError&) {
        // a malformed file is refused before anything is written
    }
    fuzz::checkStoredNumbers(*s.db, "csv");
}

}  // namespace bk::fuzz::csv_import_target
