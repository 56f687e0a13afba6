#include "inventory/product_csv.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtDebug>
#include <unordered_map>

#include "data/product.h"
#include "data/stock_movement.h"
#include "inventory/product_repository.h"
#include "inventory/stock_movement_recorder.h"
#include "inventory/stock_reasons.h"
#include "platform/core/csv.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/core/numbers.h"
#include "platform/store/database.h"

namespace bk::inventory {

namespace {

struct FieldDef {
    const char* key;
    const char* label;
    std::vector<const char*> headers;
};

const std::vector<FieldDef>& fields() {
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

const QStringList kColumnNames = {
    QStringLiteral("Nombre"),     QStringLiteral("Precio Venta"), QStringLiteral("Precio Costo"),
    QStringLiteral("Stock"),      QStringLiteral("Stock Minimo"), QStringLiteral("SKU"),
    QStringLiteral("Categoria"),  QStringLiteral("Marca"),        QStringLiteral("Proveedor"),
    QStringLiteral("Unidad Medida")};

QString numberText(double v) { return shortestDecimal(v); }

// "kg", "litro" and "mts" in any case are stored as the editor writes them
// and measured in fractions.
std::pair<QString, bool> unitOf(const QString& cell) {
    const QString lower = cell.toLower();
    if (lower == QLatin1String("kg")) return {QStringLiteral("Kg"), true};
    if (lower == QLatin1String("litro")) return {QStringLiteral("Litro"), true};
    if (lower == QLatin1String("mts")) return {QStringLiteral("Mts"), true};
    return {cell, false};
}

}  // namespace

const QStringList& csvFieldKeys() {
    static const QStringList keys = [] {
        QStringList k;
        for (const auto& f : fields()) k << QString::fromLatin1(f.key);
        return k;
    }();
    return keys;
}

int csvFieldIndex(const QString& key) { return int(csvFieldKeys().indexOf(key)); }

QString csvFieldLabel(const QString& key) {
    const int i = csvFieldIndex(key);
    return i < 0 ? key : QString::fromUtf8(fields()[size_t(i)].label);
}

std::vector<QStringList> readCsvRows(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw AppError(file.errorString());
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    const QChar sep = text.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(',');
    const QString end = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n")
                        : text.contains(QLatin1Char('\n')) ? QStringLiteral("\n")
                                                           : QStringLiteral("\r");
    auto rows = parseCsv(text, sep, end);
    std::erase_if(rows, [](const QStringList& r) { return r.isEmpty(); });
    return rows;
}

QString normalizeCsvHeader(const QString& cell) {
    QString t = cell;
    t.remove(QChar(0xFEFF));
    t = t.trimmed().toLower();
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

CsvColumnAnalysis analyzeCsvColumns(const std::vector<QStringList>& rows) {
    CsvColumnAnalysis a;
    if (rows.empty()) return a;
    a.headers = rows.front();
    for (int col = 0; col < int(a.headers.size()); ++col) {
        const QString norm = normalizeCsvHeader(a.headers[col]);
        if (norm.isEmpty()) continue;
        for (const auto& f : fields()) {
            const QString key = QString::fromLatin1(f.key);
            if (a.fieldColumns.count(key)) continue;
            bool named = false;
            for (const char* h : f.headers) named = named || norm == QLatin1String(h);
            if (named) {
                a.fieldColumns[key] = col;
                break;
            }
        }
    }
    a.headersRecognized = a.fieldColumns.count(QStringLiteral("name")) > 0;
    if (a.headersRecognized)
        for (const QString& key : {QStringLiteral("name"), QStringLiteral("price")})
            if (!a.fieldColumns.count(key)) a.missingRequired << key;
    a.dataRowCount = int(rows.size()) - 1;
    return a;
}

CsvColumnAnalysis analyzeCsvFile(const QString& path) {
    try {
        return analyzeCsvColumns(readCsvRows(path));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Error al leer CSV para análisis: ") + QString::fromUtf8(e.what());
        return {};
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
    rows.push_back(header);
    for (const auto& p : products) {
        QStringList r;
        r.reserve(10);
        r << p.name << numberText(p.price);
        if (includeCost) r << (p.costPrice ? numberText(*p.costPrice) : QString());
        r << numberText(p.stock) << (p.minStock ? numberText(*p.minStock) : QString()) << p.barcode
          << p.category.value_or(QString()) << p.brand.value_or(QString()) << p.supplierName.value_or(QString())
          << p.unitOfMeasure;
        rows.push_back(std::move(r));
    }
    return csvText(rows, QLatin1Char(';'), true);
}

void writeCsvFile(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw AppError(file.errorString());
    file.write(text.toUtf8());
    if (!file.commit()) throw AppError(file.errorString());
}

int importProductsCsvRecords(store::Database& db, const Clock& clock, const QString& path,
                             const std::optional<CsvColumnAnalysis>& analysis, std::atomic<int>* rowsDone) {
    try {
        const auto rows = readCsvRows(path);
        if (rows.empty()) return 0;
        const int firstRowCells = int(rows.front().size());

        // Soft-deleted products too: a row with such a SKU brings it back,
        // instead of failing the unique barcode.
        std::unordered_map<QString, data::Product> bySku;
        for (auto& p : data::products(db).query().findAll()) {
            auto it = bySku.find(p.barcode);
            if (it == bySku.end() || (it->second.isDeleted && !p.isDeleted)) bySku[p.barcode] = std::move(p);
        }
        std::unordered_map<QString, double> storedStock;
        for (const auto& [sku, p] : bySku) storedStock[sku] = p.stock;

        std::vector<int> columns(size_t(csvFieldKeys().size()), -1);
        for (int f = 0; f < int(columns.size()); ++f) {
            if (analysis) {
                auto it = analysis->fieldColumns.find(csvFieldKeys()[f]);
                columns[size_t(f)] = it == analysis->fieldColumns.end() ? -1 : it->second;
            } else {
                columns[size_t(f)] = f;
            }
        }
        // A field without a column in the file keeps a matched product's value.
        auto present = [&](int f) { return columns[size_t(f)] >= 0 && columns[size_t(f)] < firstRowCells; };
        enum { kName, kPrice, kCost, kStock, kMin, kSku, kCategory, kBrand, kSupplier, kUnit };

        std::vector<QString> order;
        std::unordered_map<QString, bool> isNewSku;
        struct Pending {
            QString sku;
            data::StockMovement movement;
        };
        std::vector<Pending> movements;
        const QString ms = QString::number(clock.now().micros / 1000);

        for (size_t j = 1; j < rows.size(); ++j) {
            if (rowsDone) rowsDone->store(int(j));
            const QStringList& row = rows[j];
            if (row.size() < 2) continue;
            auto cell = [&](int f) -> std::optional<QString> {
                const int c = columns[size_t(f)];
                if (c < 0 || c >= row.size()) return std::nullopt;
                const QString t = row[c].trimmed();
                if (t.isEmpty()) return std::nullopt;
                return t;
            };
            auto number = [&](int f) -> std::optional<double> {
                const auto t = cell(f);
                return t ? readFileNumber(*t) : std::nullopt;
            };
            const auto name = cell(kName);
            if (!name) continue;
            // A missing or unreadable price would put the product at $0.
            const auto price = number(kPrice);
            if (!price) continue;
            const QString sku = cell(kSku).value_or(ms + QString::number(j));

            const Instant now = clock.now();
            auto found = bySku.find(sku);
            data::Product product = found == bySku.end() ? data::Product{} : found->second;
            const double previous = found == bySku.end() ? 0.0 : product.stock;
            const bool fresh = found == bySku.end();

            product.barcode = sku;
            product.name = *name;
            product.price = *price;
            if (present(kCost) || fresh) product.costPrice = number(kCost);
            if (present(kStock) || fresh) product.stock = number(kStock).value_or(0.0);
            if (present(kMin) || fresh) product.minStock = number(kMin);
            if (present(kCategory) || fresh) product.category = cell(kCategory);
            if (present(kBrand) || fresh) product.brand = cell(kBrand);
            if (present(kSupplier) || fresh) product.supplierName = cell(kSupplier);
            if (present(kUnit) || fresh) {
                const auto unit = cell(kUnit);
                if (unit) {
                    std::tie(product.unitOfMeasure, product.isFractional) = unitOf(*unit);
                } else {
                    product.unitOfMeasure = QStringLiteral("Unidad");
                    product.isFractional = false;
                }
            }
            product.companyId = QStringLiteral("VERAVER_I");
            product.isDeleted = false;
            if (!product.syncId || product.syncId->isEmpty()) product.syncId = newId();
            product.isSynced = false;
            product.lastUpdated = now;

            if (fresh) isNewSku[sku] = true;
            if (std::find(order.begin(), order.end(), sku) == order.end()) order.push_back(sku);
            bySku[sku] = product;

            const double change = product.stock - previous;
            if (change == 0.0 && !fresh) continue;
            data::StockMovement m;
            m.syncId = newId();
            m.productSyncId = product.syncId;
            m.productName = *name;
            m.quantityChange = change;
            m.resultingStock = product.stock;
            m.description = fresh ? reasons::csvInitialImport : reasons::csvUpdate;
            m.date = now;
            m.isSynced = false;
            m.isDeleted = false;
            m.lastUpdated = now;
            movements.push_back({sku, std::move(m)});
        }
        if (order.empty()) return 0;

        db.write([&] {
            std::vector<data::Product> touched;
            touched.reserve(order.size());
            for (const auto& sku : order) touched.push_back(bySku[sku]);
            data::products(db).putAll(touched);
            std::unordered_map<QString, int64_t> ids;
            for (const auto& p : touched) {
                ids[p.barcode] = p.id;
                bySku[p.barcode].id = p.id;
            }
            // An existing product's stock before its first movement gets its
            // opening movement, so the ledger still adds up.
            const Instant now = clock.now();
            std::unordered_map<QString, bool> opened;
            for (const auto& pending : movements) {
                auto stored = storedStock.find(pending.sku);
                if (stored == storedStock.end() || isNewSku.count(pending.sku) || opened[pending.sku]) continue;
                opened[pending.sku] = true;
                recordOpeningStockIfDue(db, bySku[pending.sku], stored->second, now);
            }
            std::vector<data::StockMovement> list;
            list.reserve(movements.size());
            for (auto& pending : movements) {
                pending.movement.productId = ids[pending.sku];
                list.push_back(std::move(pending.movement));
            }
            if (!list.empty()) data::stockMovements(db).putAll(list);
        });
        return int(order.size());
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Error al importar CSV: ") + QString::fromUtf8(e.what());
        return 0;
    }
}

int ProductRepository::importProductsFromCsv(const QString& path, const std::optional<CsvColumnAnalysis>& analysis) {
    const int count = importProductsCsvRecords(db_, clock_, path, analysis);
    if (count > 0) notes_.notifyDataChanged(kCsvImportNote);
    return count;
}

}  // namespace bk::inventory
