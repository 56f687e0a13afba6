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
};

// The file's rows: UTF-8 (byte-order mark or not), else Latin-1; ";" when
// the text holds one, else ","; line ends as found. Raises AppError when
// the file cannot be read.
std::vector<QStringList> readCsvRows(const QString& path);
QString normalizeCsvHeader(const QString& cell);
CsvColumnAnalysis analyzeCsvColumns(const std::vector<QStringList>& rows);
// Never fails: an unreadable file gives the empty analysis.
CsvColumnAnalysis analyzeCsvFile(const QString& path);

// The template text, byte-order mark first.
QString buildCsvTemplate();
// Every product, cost column left out without `includeCost`.
QString buildInventoryCsv(ProductRepository& repository, bool includeCost);
// Writes the text as UTF-8, replacing the file; raises AppError on failure.
void writeCsvFile(const QString& path, const QString& text);

// The import without its change note, for a worker thread: the count of
// products created or updated, 0 on any failure (nothing is then stored).
// `rowsDone` follows the rows processed.
int importProductsCsvRecords(store::Database& db, const Clock& clock, const QString& path,
                             const std::optional<CsvColumnAnalysis>& analysis,
                             std::atomic<int>* rowsDone = nullptr);

inline const QString kCsvImportNote = QStringLiteral("importación de CSV");

}  // namespace bk::inventory
