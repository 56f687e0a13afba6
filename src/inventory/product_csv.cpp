/*
 * Turns product lists into semicolon-separated text and reads such files back into the store. A
 * header row is matched to known fields, which gives the column each field is read from; without
 * that mapping the columns are taken in the template's order. The import first reads the file
 * through to catch errors, then reads it again row by row: the importer checks a row, queues it,
 * and stores the queue in batches, one transaction per batch. An in-memory index by SKU, built
 * from the stored products at the start and renewed after each stored batch, decides whether a row
 * creates a product, updates one or goes to a variant. Stock changes are written as movements in
 * the same transaction as the products.
 */
#include "inventory/product_csv.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtDebug>
#include <unordered_map>
#include <unordered_set>

#include "data/product.h"
#include "data/stock_movement.h"
#include "inventory/product_repository.h"
#include "inventory/stock_movement_recorder.h"
#include "inventory/stock_reasons.h"
#include "platform/core/csv.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/core/numbers.h"
#include "platform/store/schema.h"
#include "platform/store/database.h"
#include "platform/system/log_categories.h"

namespace bk::inventory {

namespace {

// The header spellings are compared with the output of normalizeCsvHeader, so they have to be
// lower case, without accents and single-spaced: an entry written "Código" could not match.
struct FieldDef {
    const char* key;
    const char* label;
    std::vector<const char*> headers;
};

const std::vector<FieldDef>& fields() {
    // The order is a contract: the Field enum indexes this list, and an import without an analysis
    // reads field number n from column n. A field added or moved here must move in the enum, in
    // kColumnNames and in the rows of the template and the backup too.
    static const std::vector<FieldDef> defs = {
        {"name", "Nombre", {"nombre", "producto", "articulo", "name", "product", "descripcion"}},
        {"price", "Precio de venta", {"precio venta", "precio de venta", "precio", "pvp", "price", "venta"}},
        {"cost", "Precio de costo", {"precio costo", "precio de costo", "costo", "cost price", "costprice", "cost"}},
        {"stock", "Stock", {"stock", "cantidad", "existencias", "quantity", "unidades"}},
        {"minStock", "Stock mínimo", {"stock minimo", "minimo stock", "min stock", "stockminimo", "minimo"}},
        {"sku", "SKU / Código de barras", {"sku", "codigo", "codigo de barras", "barcode", "ean"}},
        {"category", "Categoría", {"categoria", "category"}},
        {"brand", "Marca", {"marca", "brand"}},
        {"supplier", "Proveedor", {"proveedor", "supplier"}},
        {"unit", "Unidad de medida", {"unidad", "unidad medida", "unidad de medida", "unit"}},
    };
    return defs;
}

// Each name, once normalized, is among the headers of the field at the same position, so an
// exported file is recognized when it comes back: "Stock Minimo" becomes "stock minimo", which is
// minStock.
const QStringList kColumnNames = {
    QStringLiteral("Nombre"),     QStringLiteral("Precio Venta"), QStringLiteral("Precio Costo"),
    QStringLiteral("Stock"),      QStringLiteral("Stock Minimo"), QStringLiteral("SKU"),
    QStringLiteral("Categoria"),  QStringLiteral("Marca"),        QStringLiteral("Proveedor"),
    QStringLiteral("Unidad Medida")};

QString numberText(double v) { return shortestDecimal(v); }

// "kg", "litro" and "mts" in any case are stored as the editor writes them
// and measured in fractions.
std::pair<QString, bool> unitOf(const QString& cell) {
    // The second value becomes the product's isFractional. "KG" gives "Kg" and true; "Caja"
    // matches none of the three, so it is kept as typed and gives false.
    const QString lower = cell.toLower();
    if (lower == QLatin1String("kg")) return {QStringLiteral("Kg"), true};
    if (lower == QLatin1String("litro")) return {QStringLiteral("Litro"), true};
    if (lower == QLatin1String("mts")) return {QStringLiteral("Mts"), true};
    return {cell, false};
}

}  // namespace

// Derived from fields() once, so a key's position here is also its position there and in the
// importer's columns.
const QStringList& csvFieldKeys() {
    static const QStringList keys = [] {
        QStringList k;
        for (const auto& f : fields()) k << QString::fromLatin1(f.key);
        return k;
    }();
    return keys;
}

int csvFieldIndex(const QString& key) { return int(csvFieldKeys().indexOf(key)); }

// An unknown key is returned as its own label. The labels hold accented letters, hence UTF-8 here,
// while the keys are plain ASCII.
QString csvFieldLabel(const QString& key) {
    const int i = csvFieldIndex(key);
    return i < 0 ? key : QString::fromUtf8(fields()[size_t(i)].label);
}

// Holds all rows in memory at once; the import and analyzeCsvFile go through CsvFileReader row by
// row instead.
std::vector<QStringList> readCsvRows(const QString& path) { return parseCsvFile(path); }

// Reduces a header cell to a-z, 0-9 and single spaces so that spelling variants compare equal.
// "Código_de  Barras" is lowered, loses its accent, has the underscore turned into a space and
// ends as "codigo de barras".
QString normalizeCsvHeader(const QString& cell) {
    QString t = cell;
    // A byte order mark at the start of a file sticks to the first header. Left in, it would turn
    // into a space further down; it goes first so that the trim sees the real text.
    t.remove(QChar(0xFEFF));
    t = t.trimmed().toLower();
    // The two strings are read in parallel by position, so they must keep the same length and
    // order.
    static const QString from = QStringLiteral("áéíóúüñ");
    static const QString to = QStringLiteral("aeiouun");
    QString out;
    out.reserve(t.size());
    for (QChar c : t) {
        const qsizetype i = from.indexOf(c);
        if (i >= 0) c = to[i];
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(' ');
        out += keep ? c : QLatin1Char(' ');
    }
    return out.simplified();
}

// The first row is taken as the header. Columns are walked from left to right and a field keeps
// the first column that names it; a later column with another name for the same field stays
// unmapped. With "Precio;PVP" the price is column 0.
CsvColumnAnalysis analyzeCsvColumns(const std::vector<QStringList>& rows) {
    CsvColumnAnalysis a;
    if (rows.empty()) return a;
    a.headers = rows.front();
    for (int col = 0; col < int(a.headers.size()); ++col) {
        const QString norm = normalizeCsvHeader(a.headers[col]);
        if (norm.isEmpty()) continue;
        for (const auto& f : fields()) {
            const QString key = QString::fromLatin1(f.key);
            // Skipping fields already found lets the first column win, and the break below ends
            // the search once a column has its field, so a column serves one field at most.
            if (a.fieldColumns.count(key)) continue;
            bool named = false;
            for (const char* h : f.headers) named = named || norm == QLatin1String(h);
            if (named) {
                a.fieldColumns[key] = col;
                break;
            }
        }
    }
    // The name column alone decides whether the row counts as a header. Missing required fields
    // are listed just in that case, so in practice the list can hold only the price.
    a.headersRecognized = a.fieldColumns.count(QStringLiteral("name")) > 0;
    if (a.headersRecognized)
        for (const QString& key : {QStringLiteral("name"), QStringLiteral("price")})
            if (!a.fieldColumns.count(key)) a.missingRequired << key;
    a.dataRowCount = int(rows.size()) - 1;
    return a;
}

// Keeps just the header row and counts the others, so a large file is not held in memory. Reading
// to the end also brings out errors in late rows, which come back in the error field instead of
// being thrown.
CsvColumnAnalysis analyzeCsvFile(const QString& path) {
    try {
        CsvFileReader reader(path);
        QStringList row;
        std::vector<QStringList> first;
        if (reader.next(row)) first.push_back(row);
        int more = 0;
        while (reader.next(row)) ++more;
        CsvColumnAnalysis a = analyzeCsvColumns(first);
        // The analysis above saw at most the header row, so its own count is replaced by the rows
        // really read.
        a.dataRowCount = more;
        return a;
    } catch (const std::exception& e) {
        qCWarning(lcInventory).noquote() << "CSV analysis:" << errorText(e);
        CsvColumnAnalysis a;
        a.error = errorText(e);
        // Callers take a non-empty error as the sign of failure, so a failure without text still
        // needs one.
        if (a.error.isEmpty()) a.error = QStringLiteral("No se pudo leer el archivo.");
        return a;
    }
}

QString buildCsvTemplate() {
    return csvText({kColumnNames,
                    {QStringLiteral("Ejemplo Producto"), QStringLiteral("100"), QStringLiteral("60"),
                     QStringLiteral("10"), QStringLiteral("2"), QStringLiteral("EJEMPLO-001"),
                     QStringLiteral("General"), QStringLiteral("Mi Marca"), QStringLiteral("Mi Proveedor"),
                     QStringLiteral("Unidad")}},
                   QLatin1Char(';'), true);
}

QString buildInventoryCsv(ProductRepository& repository, bool includeCost) {
    const auto products = repository.getAllProducts();
    std::vector<QStringList> rows;
    rows.reserve(products.size() + 1);
    QStringList header = kColumnNames;
    // Without the cost permission the column is left out, so importing the
    // backup keeps the stored costs.
    if (!includeCost) header.removeAt(2);
    // The header and the rows must drop the cost cell under the same condition, or each cell after
    // it would land under the wrong name.
    rows.push_back(header);
    for (const auto& p : products) {
        QStringList r;
        r.reserve(10);
        r << p.name << numberText(p.price);
        // A missing cost or minimum is written as an empty cell rather than 0, so the import reads
        // it back as unset.
        if (includeCost) r << (p.costPrice ? numberText(*p.costPrice) : QString());
        r << numberText(p.stock) << (p.minStock ? numberText(*p.minStock) : QString()) << p.barcode
          << p.category.value_or(QString()) << p.brand.value_or(QString()) << p.supplierName.value_or(QString())
          << p.unitOfMeasure;
        rows.push_back(std::move(r));
    }
    return csvText(rows, QLatin1Char(';'), true);
}

void writeCsvFile(const QString& path, const QString& text) {
    // QSaveFile writes to a temporary file and puts it in place on commit. A failed write makes
    // commit fail as well, so the single check at the end covers both, and an existing file at the
    // path stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw AppError(file.errorString());
    file.write(text.toUtf8());
    if (!file.commit()) throw AppError(file.errorString());
}

namespace {

// Positions in fields(), used to index columns_; the order must stay the same in both.
enum Field { kName, kPrice, kCost, kStock, kMin, kSku, kCategory, kBrand, kSupplier, kUnit };

// Rows go to the store in batches of this many, each its own transaction:
// large enough that committing is not what a big file waits on.
constexpr size_t kCsvBatchRows = 10000;

// What the import knows of a stored product by its SKU, without holding it.
struct KnownSku {
    int64_t id = 0;
    double stock = 0;
    bool existedBefore = false;  // stored before this import
    double stockBefore = 0;      // its stock then
    bool opened = false;         // its opening movement was looked after
    bool counted = false;        // counted as created or updated
    // Read while the index is built, to prefer a live product over a deleted one with the same
    // barcode. It is not updated when a row brings the product back.
    bool deleted = false;
};

const QString kVariantProductStockReason =
    QStringLiteral("se vende por variantes: su stock va en la fila de cada variante, con el SKU de la variante");

// One row read and checked, waiting for its batch.
struct CsvRow {
    int rowNumber = 0;
    QString sku;
    QString name;
    double price = 0;
    // Empty when the cell is blank or has no column. CsvImporter::present tells the two apart,
    // because a blank cell clears a value and a missing column keeps it.
    std::optional<double> cost, stock, minStock;
    std::optional<QString> category, brand, supplier, unit;
};

// The number of a cell: none when blank; the reason when it cannot be kept
// (an amount to the cent, a stock to the gram).
enum class CellKind { amount, quantity };
// An empty result has two meanings: a blank cell leaves reason untouched, a rejected one fills it.
// Callers therefore pass an empty reason and test it afterwards. A price of "-5" gives "precio
// negativo", while a stock of "-5" passes because its sign is Sign::any.
std::optional<double> cellNumber(const std::optional<QString>& cell, const QString& what, Sign sign, QString& reason,
                                 CellKind kind = CellKind::amount) {
    if (!cell) return std::nullopt;
    const std::optional<double> v = readFileNumber(*cell);
    if (!v || !(kind == CellKind::amount ? amountInBounds(*v) : quantityInBounds(*v))) {
        reason = what + QStringLiteral(" que no se puede leer o fuera de rango");
        return std::nullopt;
    }
    if (sign == Sign::notNegative && *v < 0) {
        reason = what + QStringLiteral(" negativo");
        return std::nullopt;
    }
    return v;
}

// Call take for each data row, flush whenever batchFull says so, and flush once more after the
// last row; rows still queued when the object goes away are not stored. The database and the clock
// are held by reference and must outlive it.
class CsvImporter {
public:
    CsvImporter(store::Database& db, const Clock& clock, const std::optional<CsvColumnAnalysis>& analysis,
                int firstRowCells)
        : db_(db), clock_(clock), firstRowCells_(firstRowCells) {
        // -1 marks a field without a column. Without an analysis the file is expected in the order
        // of fields().
        columns_.assign(size_t(csvFieldKeys().size()), -1);
        for (int f = 0; f < int(columns_.size()); ++f) {
            if (analysis) {
                auto it = analysis->fieldColumns.find(csvFieldKeys()[f]);
                columns_[size_t(f)] = it == analysis->fieldColumns.end() ? -1 : it->second;
            } else {
                columns_[size_t(f)] = f;
            }
        }
        // Soft-deleted products too: a row with such a SKU brings it back,
        // instead of failing the unique barcode. Only what matching needs is decoded.
        static const store::Projection projection = store::Projection().only(
            data::Product::schema(), {"barcode", "stock", "isDeleted", "hasVariants", "variants"});
        for (const auto& p : data::products(db_).query().findAll(projection)) {
            auto it = index_.find(p.barcode);
            // Among products sharing a barcode the first one found is kept, except that a live one
            // replaces a deleted one. Otherwise a row could revive an old product while the
            // current one is left untouched.
            if (it == index_.end() || (it->second.deleted && !p.isDeleted))
                index_[p.barcode] = KnownSku{p.id, p.stock, true, p.stock, false, false, p.isDeleted};
            // A variant's SKU names its stock: the row goes to the variant.
            if (!p.isDeleted && p.sellsByVariants())
                for (const auto& v : *p.variants)
                    if (!v.sku.isEmpty()) variantOwner_.emplace(v.sku, p.barcode);
        }
        // Taken once, in milliseconds, so the SKUs generated in one import share a prefix and
        // differ by their row number.
        ms_ = QString::number(clock_.now().micros / 1000);
    }

    // Reads one data row (j counts data rows from 1) into the batch, or
    // notes why it is left out.
    void take(const QStringList& row, int j, CsvImportSummary& summary) {
        // The header is row 1, so the first data row, j = 1, is reported as row 2.
        const int rowNumber = j + 1;
        auto skip = [&](const QString& reason) {
            ++summary.skippedCount;
            // The count covers all skipped rows, the list just the first ones up to the limit, so
            // a bad file cannot fill memory with reasons.
            if (summary.skipped.size() < size_t(kCsvSkippedRowsKept)) summary.skipped.push_back({rowNumber, reason});
        };
        bool blank = true;
        for (const QString& c : row) blank = blank && c.trimmed().isEmpty();
        if (blank) return;  // an empty line is no product
        if (row.size() < 2) return skip(QStringLiteral("tiene una sola columna"));
        // A field without a column, a row too short to reach it and a blank cell all read as
        // empty. The text is tested again after csvUnguarded, which may leave nothing.
        auto cell = [&](int f) -> std::optional<QString> {
            const int c = columns_[size_t(f)];
            if (c < 0 || c >= row.size()) return std::nullopt;
            const QString t = csvUnguarded(row[c].trimmed());
            if (t.isEmpty()) return std::nullopt;
            return t;
        };
        CsvRow r;
        r.rowNumber = rowNumber;
        const auto name = cell(kName);
        if (!name) return skip(QStringLiteral("sin nombre"));
        r.name = *name;
        // Shared by the numeric cells below. Each check returns as soon as it is filled, so a
        // reason cannot carry over to the next cell.
        QString reason;
        const auto priceCell = cell(kPrice);
        if (!priceCell) return skip(QStringLiteral("sin precio"));
        const auto price = cellNumber(priceCell, QStringLiteral("precio"), Sign::notNegative, reason);
        if (!price) return skip(reason);
        r.price = *price;
        r.cost = cellNumber(cell(kCost), QStringLiteral("costo"), Sign::notNegative, reason);
        if (!reason.isEmpty()) return skip(reason);
        r.stock = cellNumber(cell(kStock), QStringLiteral("stock"), Sign::any, reason, CellKind::quantity);
        if (!reason.isEmpty()) return skip(reason);
        r.minStock = cellNumber(cell(kMin), QStringLiteral("stock mínimo"), Sign::notNegative, reason,
                                CellKind::quantity);
        if (!reason.isEmpty()) return skip(reason);
        if (auto sku = cell(kSku)) {
            r.sku = *sku;
            // The later row wins, as it always did; the summary names the SKU.
            if (!typedSkus_.insert(r.sku).second && repeatedSkus_.insert(r.sku).second) {
                ++summary.repeatedSkuCount;
                if (summary.repeatedSkus.size() < size_t(kCsvSkippedRowsKept)) summary.repeatedSkus.push_back(r.sku);
            }
        } else
            r.sku = generatedSku(j);
        r.category = cell(kCategory);
        r.brand = cell(kBrand);
        r.supplier = cell(kSupplier);
        r.unit = cell(kUnit);
        batch_.push_back(std::move(r));
    }

    // A row without SKU gets one no stored product or variant has, so it
    // never lands on another product.
    QString generatedSku(int j) const {
        // With ms_ "1700000000000" and j = 12 the base is "170000000000012"; if that is taken,
        // "-2", "-3" and so on are tried. The suffix holds a dash, so it cannot equal the base of
        // another row.
        const QString base = ms_ + QString::number(j);
        QString sku = base;
        for (int n = 2; index_.count(sku) || variantOwner_.count(sku); ++n) sku = base + QLatin1Char('-') + QString::number(n);
        return sku;
    }

    bool batchFull() const { return batch_.size() >= kCsvBatchRows; }

    // Stores the batch in one write transaction; the counts change only
    // when it commits.
    void flush(CsvImportSummary& summary) {
        if (batch_.empty()) return;
        // What the batch learns of its SKUs joins the index only once it is stored.
        std::unordered_map<QString, KnownSku> changed;
        auto known = [&](const QString& sku) -> KnownSku* {
            if (auto it = changed.find(sku); it != changed.end()) return &it->second;
            // Copies the entry into changed on first use, so edits through the pointer do not
            // reach index_. Pointers to the elements of an unordered_map stay valid when others
            // are inserted, which lets callers hold one while more SKUs are looked up.
            if (auto it = index_.find(sku); it != index_.end()) return &changed.emplace(sku, it->second).first->second;
            return nullptr;
        };
        int created = 0, updated = 0;
        std::vector<CsvSkippedRow> skipped;
        db_.write({kCsvImportNote}, [&] {
            std::vector<data::Product> touched;
            // Maps a product's own SKU to its position in touched. Positions are used because the
            // vector may move its elements as it grows.
            std::unordered_map<QString, size_t> inBatch;
            std::vector<PendingMovement> movements;
            const Instant now = clock_.now();
            auto box = data::products(db_);
            for (const CsvRow& r : batch_) {
                // A product's own SKU goes before a variant's: the row goes to the variant only if
                // no product, stored or in this batch, has that SKU.
                if (auto owner = variantOwner_.find(r.sku);
                    owner != variantOwner_.end() && !known(r.sku) && !inBatch.count(r.sku)) {
                    takeVariantRow(r, owner->second, known(owner->second), inBatch, touched, movements, now, box);
                    continue;
                }
                const KnownSku* k = known(r.sku);
                auto here = inBatch.find(r.sku);
                data::Product product;
                bool fresh = false;
                // A repeated SKU builds on the result of the earlier row, not on the stored
                // product. From a stock of 5, rows with 8 and then 6 give movements of +3 and -2,
                // and the product is written once with 6.
                if (here != inBatch.end()) {
                    product = touched[here->second];
                } else if (k) {
                    // The index holds only a few fields, so the full product is read here; writing
                    // back a partial one would lose the rest. If it is gone, the exception ends
                    // the import and this batch is not stored.
                    std::optional<data::Product> stored = box.get(k->id);
                    if (!stored) throw AppError(QStringLiteral("Un producto cambió durante la importación."));
                    product = std::move(*stored);
                } else {
                    fresh = true;
                }
                const double previous = fresh ? 0.0 : product.stock;
                // The stock of such a product comes from its variants, so a row that would change
                // it is left out whole. One with the same stock goes on and may still update the
                // name, price and other fields. A blank stock cell counts as 0.
                if (!fresh && product.sellsByVariants() && present(kStock) && r.stock.value_or(0.0) != product.stock) {
                    skipped.push_back({r.rowNumber, kVariantProductStockReason});
                    continue;
                }
                apply(product, r, fresh, now);
                if (here == inBatch.end()) {
                    inBatch[r.sku] = touched.size();
                    touched.push_back(product);
                } else {
                    touched[here->second] = product;
                }
                const double change = product.stock - previous;
                // An existing product whose stock did not change needs no movement; a new one gets
                // its initial one even with a stock of 0.
                if (change == 0.0 && !fresh) continue;
                // Its product id is known once the batch is stored.
                movements.push_back(
                    {r.sku, newStockMovement(product, change, fresh ? reasons::csvInitialImport : reasons::csvUpdate, now)});
            }
            box.putAll(touched);
            // Must follow putAll, since the ids of new products are read from touched. It also
            // gives each touched product an entry in changed, which the movement loop relies on
            // when it dereferences known().
            for (const auto& p : touched) {
                KnownSku* found = known(p.barcode);
                KnownSku& k = found ? *found : changed[p.barcode];
                const bool first = k.id == 0;
                k.id = p.id;
                k.stock = p.stock;
                // counted outlives the batch through the index, so a product met again in a later
                // batch is not counted twice. A deleted product brought back was stored before, so
                // it counts as updated.
                if (!k.counted) {
                    k.counted = true;
                    if (first || !k.existedBefore)
                        ++created;
                    else
                        ++updated;
                }
            }
            // An existing product's stock before its first movement gets its
            // opening movement, so the ledger still adds up.
            std::vector<data::StockMovement> list;
            list.reserve(movements.size());
            for (auto& pending : movements) {
                KnownSku& k = *known(pending.sku);
                // Done at most once per product and import, with the stock from before the import
                // and not that of a previous batch. A product stored with 5 and imported with 8
                // passes 5 here, and its own movement of +3 is added afterwards.
                if (k.existedBefore && !k.opened) {
                    k.opened = true;
                    recordOpeningStockIfDue(db_, touched[inBatch[pending.sku]], k.stockBefore, now);
                }
                pending.movement.productId = k.id;
                list.push_back(std::move(pending.movement));
            }
            if (!list.empty()) data::stockMovements(db_).putAll(list);
        });
        // Reached only when the write returned, so later batches see the new ids and stocks, and
        // generatedSku the new SKUs.
        for (auto& [sku, k] : changed) index_[sku] = std::move(k);
        summary.created += created;
        summary.updated += updated;
        for (auto& s : skipped) {
            ++summary.skippedCount;
            if (summary.skipped.size() < size_t(kCsvSkippedRowsKept)) summary.skipped.push_back(std::move(s));
        }
        batch_.clear();
    }

private:
    struct PendingMovement {
        // For a variant row this is the owner's SKU, because the product id is looked up by it;
        // the variant is named inside the movement.
        QString sku;  // the product's own SKU
        data::StockMovement movement;
    };

    // A row that names a variant by its SKU: its stock and figures are the
    // variant's, and the product's stock stays the sum of its variants.
    void takeVariantRow(const CsvRow& r, const QString& ownerSku, const KnownSku* owner,
                        std::unordered_map<QString, size_t>& inBatch, std::vector<data::Product>& touched,
                        std::vector<PendingMovement>& movements, Instant now, store::Collection<data::Product>& box) const {
        // Several variants of one product may come in the same batch, so the copy already in
        // touched is used first; reading the stored one again would undo the earlier rows.
        auto here = inBatch.find(ownerSku);
        data::Product product;
        if (here != inBatch.end()) {
            product = touched[here->second];
        } else {
            std::optional<data::Product> stored = owner ? box.get(owner->id) : std::nullopt;
            if (!stored) throw AppError(QStringLiteral("Un producto cambió durante la importación."));
            product = std::move(*stored);
        }
        // The owner was noted when the import began, while the product may have been read just
        // now. If it no longer sells by variants or lacks this one, the import stops rather than
        // write the stock elsewhere.
        if (!product.sellsByVariants()) throw AppError(QStringLiteral("Un producto cambió durante la importación."));
        auto& variants = *product.variants;
        auto v = std::find_if(variants.begin(), variants.end(), [&](const data::ProductVariant& x) { return x.sku == r.sku; });
        if (v == variants.end()) throw AppError(QStringLiteral("Un producto cambió durante la importación."));
        const double previous = product.stock;
        // Just the price, cost, stock and minimum are taken; the row's name, category, brand,
        // supplier and unit are ignored, as they belong to the whole product.
        v->price = r.price;
        if (present(kCost)) v->costPrice = r.cost;
        if (present(kStock)) v->stock = r.stock.value_or(0.0);
        if (present(kMin)) v->minStock = r.minStock;
        // With variants of 4 and 6 the product has 10; a row setting the first to 9 makes it 15,
        // and the movement below records +5 under the variant's SKU.
        product.stock = product.effectiveStock();
        if (!product.syncId || product.syncId->isEmpty()) product.syncId = newId();
        product.isSynced = false;
        product.lastUpdated = now;
        if (here == inBatch.end()) {
            inBatch[ownerSku] = touched.size();
            touched.push_back(product);
        } else {
            touched[here->second] = product;
        }
        const double change = product.stock - previous;
        if (change == 0.0) return;
        data::StockMovement m = newStockMovement(product, change, reasons::csvUpdate, now);
        m.variantSku = r.sku;
        movements.push_back({ownerSku, std::move(m)});
    }

    // The width of the first row counts too. Without an analysis, a file with four header cells
    // has name, price, cost and stock, and matched products keep their minimum, category and the
    // rest.
    bool present(int f) const { return columns_[size_t(f)] >= 0 && columns_[size_t(f)] < firstRowCells_; }

    // A field without a column in the file keeps a matched product's value.
    void apply(data::Product& product, const CsvRow& r, bool fresh, Instant now) const {
        product.barcode = r.sku;
        product.name = r.name;
        product.price = r.price;
        if (present(kCost) || fresh) product.costPrice = r.cost;
        // A column that is there but blank in this row overwrites: the stock becomes 0, while the
        // cost, minimum and texts become unset. A new product takes all fields from the row, with
        // or without a column.
        if (present(kStock) || fresh) product.stock = r.stock.value_or(0.0);
        if (present(kMin) || fresh) product.minStock = r.minStock;
        if (present(kCategory) || fresh) product.category = r.category;
        if (present(kBrand) || fresh) product.brand = r.brand;
        if (present(kSupplier) || fresh) product.supplierName = r.supplier;
        if (present(kUnit) || fresh) {
            if (r.unit) {
                std::tie(product.unitOfMeasure, product.isFractional) = unitOf(*r.unit);
            } else {
                product.unitOfMeasure = QStringLiteral("Unidad");
                product.isFractional = false;
            }
        }
        product.companyId = QStringLiteral("VERAVER_I");
        product.isDeleted = false;
        // An existing sync id is kept so the product remains the same record; isSynced is cleared
        // because its data has changed.
        if (!product.syncId || product.syncId->isEmpty()) product.syncId = newId();
        product.isSynced = false;
        product.lastUpdated = now;
    }

    store::Database& db_;
    const Clock& clock_;
    int firstRowCells_ = 0;
    // Indexed by Field; -1 where the file has no such column.
    std::vector<int> columns_;
    // By the product's own barcode, deleted products included; brought up to date after each
    // stored batch.
    std::unordered_map<QString, KnownSku> index_;
    std::unordered_map<QString, QString> variantOwner_;  // variant SKU → its product's SKU
    std::unordered_set<QString> typedSkus_, repeatedSkus_;
    std::vector<CsvRow> batch_;
    QString ms_;
};

}  // namespace

// Does not throw on standard exceptions: failures come back in the summary, next to the counts of
// the batches already stored, which stay in the store. Only the error of the first pass is used;
// the columns come from the analysis argument.
CsvImportSummary importProductsCsvFile(store::Database& db, const Clock& clock, const QString& path,
                                       const std::optional<CsvColumnAnalysis>& analysis,
                                       CsvImportProgress* progress) {
    CsvImportSummary summary;
    try {
        // A malformed file is refused before anything is written.
        const CsvColumnAnalysis checked = analyzeCsvFile(path);
        if (!checked.error.isEmpty()) {
            summary.error = checked.error;
            return summary;
        }
        CsvFileReader reader(path);
        QStringList row;
        // The first row is consumed as the header even without an analysis. An empty file ends
        // here with zero counts and no error.
        if (!reader.next(row)) return summary;
        CsvImporter importer(db, clock, analysis, int(row.size()));
        int j = 0;
        while (reader.next(row)) {
            ++j;
            if (progress) progress->rowsDone.store(j);
            importer.take(row, j, summary);
            if (importer.batchFull()) {
                // Cancelling is looked at just before a batch would be stored. The queued rows are
                // dropped and earlier batches remain: with 25,000 accepted rows, a cancel during
                // the second batch leaves 10,000 rows stored.
                if (progress && progress->cancel.load()) {
                    summary.cancelled = true;
                    return summary;
                }
                importer.flush(summary);
            }
        }
        // The last, partly filled batch has its own check, which is also the only one for a file
        // smaller than a batch.
        if (progress && progress->cancel.load()) {
            summary.cancelled = true;
            return summary;
        }
        importer.flush(summary);
    } catch (const std::exception& e) {
        qCWarning(lcInventory).noquote() << "CSV import:" << errorText(e);
        summary.error = errorText(e);
        if (summary.error.isEmpty()) summary.error = QStringLiteral("No se pudo importar el archivo.");
    }
    return summary;
}

// An error goes before a cancel, and a cancel before an empty result. The first two still report
// what was stored, because earlier batches are not undone.
QString csvImportSummaryText(const CsvImportSummary& s) {
    const QString stored = QStringLiteral("Se importaron %1 productos (%2 nuevos, %3 actualizados).")
                               .arg(s.count())
                               .arg(s.created)
                               .arg(s.updated);
    QString text;
    if (!s.error.isEmpty())
        text = QStringLiteral("Error: No se pudieron importar productos. ") + s.error +
               (s.count() > 0 ? QLatin1Char(' ') + stored : QString());
    else if (s.cancelled)
        text = s.count() > 0 ? QStringLiteral("Importación cancelada. ") + stored
                             : QStringLiteral("Importación cancelada: no se guardó ningún producto.");
    else if (s.count() < 1)
        text = QStringLiteral("Error: No se pudieron importar productos.");
    else
        text = QStringLiteral("¡Éxito! ") + stored;
    if (s.skippedCount > 0) {
        constexpr size_t kShown = 5;
        QStringList rows;
        for (size_t i = 0; i < s.skipped.size() && i < kShown; ++i)
            rows << QStringLiteral("fila %1: %2").arg(s.skipped[i].row).arg(s.skipped[i].reason);
        text += QStringLiteral(" Filas sin importar: %1 (").arg(s.skippedCount) + rows.join(QStringLiteral("; "));
        // The rest is taken from the full count, not from the capped list, so it stays right past
        // the cap: 8 skipped rows show 5 and then "y 3 más".
        if (s.skippedCount > int(rows.size())) text += QStringLiteral("; y %1 más").arg(s.skippedCount - rows.size());
        text += QStringLiteral(").");
    }
    if (s.repeatedSkuCount > 0) {
        constexpr size_t kShown = 5;
        QStringList skus;
        for (size_t i = 0; i < s.repeatedSkus.size() && i < kShown; ++i) skus << s.repeatedSkus[i];
        text += QStringLiteral(" SKU repetidos, se tomó la última fila de cada uno: ") + skus.join(QStringLiteral(", "));
        if (s.repeatedSkuCount > int(skus.size()))
            text += QStringLiteral(" y %1 más").arg(s.repeatedSkuCount - skus.size());
        text += QLatin1Char('.');
    }
    return text;
}

int ProductRepository::importProductsFromCsv(const QString& path, const std::optional<CsvColumnAnalysis>& analysis) {
    // Passes no progress, so this import cannot be cancelled. Just the count is returned: an
    // error, skipped rows and repeated SKUs are not passed on, and after a failure the number
    // covers the batches stored before it.
    return importProductsCsvFile(db_, clock_, path, analysis).count();
}

}  // namespace bk::inventory
