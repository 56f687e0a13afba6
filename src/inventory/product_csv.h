#pragma once

// The product CSV: reading a spreadsheet's product list and recognising its
// columns, the template and the inventory backup. The import itself is
// ProductRepository::importProductsFromCsv.

#include <QString>
#include <QStringList>
#include <atomic>
#include <map>
#include <optional>
#include <vector>

#include "platform/core/instant.h"

namespace bk::store {
class Database;
}

namespace bk::inventory {

class ProductRepository;

// The ten import fields in their fixed order.
const QStringList& csvFieldKeys();
// A key's position in that order, -1 for any other key.
int csvFieldIndex(const QString& key);
// A key's label; a key without one is shown as itself.
QString csvFieldLabel(const QString& key);

struct CsvColumnAnalysis {
    QStringList headers;
    std::map<QString, int> fieldColumns;
    bool headersRecognized = false;
    QStringList missingRequired;
    int dataRowCount = 0;
    // Why the file cannot be imported (unreadable, not well-formed CSV, with
    // its line); empty when it can.
    QString error;
};

// The file's rows as CsvFileReader reads them. Raises AppError when the
// file cannot be read, CsvFormatError when it is not well-formed CSV.
std::vector<QStringList> readCsvRows(const QString& path);
QString normalizeCsvHeader(const QString& cell);
CsvColumnAnalysis analyzeCsvColumns(const std::vector<QStringList>& rows);
// Never fails: an unreadable or malformed file gives the empty analysis with
// its error. Reads the file row by row: the first row and a count of the rest.
CsvColumnAnalysis analyzeCsvFile(const QString& path);

// The template text, byte-order mark first.
QString buildCsvTemplate();
// Every product, cost column left out without `includeCost`.
QString buildInventoryCsv(ProductRepository& repository, bool includeCost);
// Writes the text as UTF-8, replacing the file; raises AppError on failure.
void writeCsvFile(const QString& path, const QString& text);

// Where an import stands, shared with the screen that shows it.
struct CsvImportProgress {
    std::atomic<int> rowsDone{0};
    std::atomic<bool> cancel{false};
};

// A data row left out, by its row number in the file (the header row is 1).
struct CsvSkippedRow {
    int row = 0;
    QString reason;
};

struct CsvImportSummary {
    int created = 0;
    int updated = 0;
    int skippedCount = 0;
    std::vector<CsvSkippedRow> skipped;  // the first kCsvSkippedRowsKept of them
    // SKUs typed on more than one row: the last of those rows is what stays.
    int repeatedSkuCount = 0;
    std::vector<QString> repeatedSkus;  // the first kCsvSkippedRowsKept of them
    bool cancelled = false;
    // The file could not be read, is not well-formed CSV or a write failed.
    QString error;
    int count() const { return created + updated; }
};
inline constexpr int kCsvSkippedRowsKept = 1000;

// The import without its change note, for a worker thread. Streams the file
// and writes it in batches of rows, each in its own write transaction, so
// memory stays flat. A row is left out, with its reason, when it has no name,
// or a price, cost, stock or minimum that cannot be read, is negative (stock
// excepted) or beyond the money bounds. A malformed file is refused before
// anything is written. Cancelling stops before the next batch: what the
// batches before stored is counted in the summary.
CsvImportSummary importProductsCsvFile(store::Database& db, const Clock& clock, const QString& path,
                                       const std::optional<CsvColumnAnalysis>& analysis,
                                       CsvImportProgress* progress = nullptr);

// The summary as the screen says it.
QString csvImportSummaryText(const CsvImportSummary& summary);

inline const QString kCsvImportNote = QStringLiteral("importación de CSV");

}  // namespace bk::inventory
