// The product CSV: reading real files, recognising columns, importing into a
// real store, and the template and backup written byte for byte.

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_csv.h"
#include "inventory/product_repository.h"
#include "inventory/stock_reasons.h"
#include "inventory/ui/csv_tools.h"
#include "platform/core/csv.h"
#include "support/recorded_notes.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::inventory;

namespace {

// Fixture giving a test its own temporary directory, an open database there and a repository built
// on both the database and the fake clock. Tests put raw bytes on disk with `write`, run them
// through the analysis and the import, then read the outcome straight from the database with
// `bySku` and `movementsOf`, so product rows and their stock ledger are checked independently of
// what the importer reports.
class ProductCsv : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The database has to be open before the repository is made, because the repository is
        // constructed on `*db`.
        db = data::openDatabase(dir());
        repo = std::make_unique<ProductRepository>(*db, clock, recorded.notes);
    }

    // Puts the bytes on disk untouched: without text mode, line ends and byte order marks arrive
    // exactly as given. The file closes as the helper returns, so a reader sees the full content.
    // Calls that leave out the name reuse in.csv and replace what was there.
    QString write(const QByteArray& bytes, const QString& name = "in.csv") {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // Hands the analysis over only when the header row was recognised. With `nullopt` the importer
    // goes by column position instead, which is how the test without headers reaches that path.
    // Returns the number of products imported.
    int import(const QByteArray& bytes) {
        const QString path = write(bytes);
        const auto a = analyzeCsvFile(path);
        return repo->importProductsFromCsv(path, a.headersRecognized ? std::optional(a) : std::nullopt);
    }
    // The SKU must exist, since the result is dereferenced without a check. Tests for an absent
    // SKU count the `productWithBarcode` query instead.
    data::Product bySku(const QString& sku) {
        return *data::productWithBarcode(data::products(*db).query(), sku).findFirst();
    }
    // Ledger entries of one product. Callers index into the result expecting the first stock entry
    // ahead of later changes.
    std::vector<data::StockMovement> movementsOf(const data::Product& p) {
        return data::stockMovements(*db).whereIndexEqualTo("productId", p.id).findAll();
    }
    // Saves through the repository, so a nonzero starting stock also gets its ledger entry; tests
    // that count movements rely on that. The returned product carries the id that later assertions
    // compare with the imported one.
    data::Product stored(const QString& sku, double stock, std::optional<double> cost) {
        data::Product p;
        p.name = "Yerba";
        p.barcode = sku;
        p.companyId = "c1";
        p.price = 50;
        p.stock = stock;
        p.costPrice = cost;
        p.category = "Almacén";
        repo->saveProduct(p);
        return p;
    }

    // Members are destroyed in reverse order, so the repository goes before the database, the
    // notes and the clock it was built on. Keep `repo` last.
    FakeClock clock{Instant::fromLocal(2025, 3, 10, 9, 0)};
    test::RecordedNotes recorded;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<ProductRepository> repo;
};

TEST(CsvText, WriterQuotesOnlyWhatNeedsIt) {
    // With `;` as separator, `x,y` needs no quotes, while a separator, a quote, a line feed or a
    // lone carriage return each force them. Inner quotes are doubled, the empty last cell leaves
    // just its separator, and no line end follows the last row.
    EXPECT_EQ(csvText({{"a;b", "say \"hi\"", "x,y"}, {"line\nbreak", "cr\r", ""}}, ';', true),
              QString(QChar(0xFEFF)) + "\"a;b\";\"say \"\"hi\"\"\";x,y\r\n\"line\nbreak\";\"cr\r\";");
}

TEST(CsvText, EveryCellIsGuardedAgainstFormulas) {
    struct Case {
        const char* cell;
        const char* written;
    };
    // The guard is an apostrophe added before quoting, so it lands inside the quotes when a cell
    // needs both. A leading minus is left alone if the rest reads as a number, percent sign
    // included, but `+5491155551234` is guarded although digits follow the plus.
    const Case cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+54 11 5555", "'+54 11 5555"},
        {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1+1", "'\t=1+1"},
        {"\r=1+1", "\"'\r=1+1\""},
        // Numbers, lone signs and ordinary text stay as they are.
        {"-5", "-5"},
        {"-1.5e+21", "-1.5e+21"},
        {"+5491155551234", "'+5491155551234"},
        {"-12.50%", "-12.50%"},
        {"-", "-"},
        {"Yerba = mate", "Yerba = mate"},
        {"'quoted", "'quoted"},
    };
    for (const auto& c : cases) {
        const QString cell = QString::fromUtf8(c.cell);
        EXPECT_EQ(csvField(cell, ';'), QString::fromUtf8(c.written)) << c.cell;
        // Read back, the guard goes away again.
        EXPECT_EQ(csvUnguarded(csvGuarded(cell)), cell) << c.cell;
    }
    // The apostrophe is dropped only where guarding would have added it, so one that was part of
    // the data survives.
    EXPECT_EQ(csvUnguarded("'=x"), "=x");
    EXPECT_EQ(csvUnguarded("'-5"), "'-5");  // no guard of ours: a number is never guarded
}

TEST_F(ProductCsv, ReadsEncodingsSeparatorsAndLineEnds) {
    // One expected result serves the whole table of encodings. It holds a separator, doubled
    // quotes and a line break inside a quoted cell, and it shows that cells stay text: `1,5` is
    // not converted and `00123` keeps its zeros.
    const std::vector<QStringList> expected = {{"Nombre", "Precio"}, {"Café; \"fino\"\r\nmolido", "1,5"},
                                               {"Ñandú", "00123"}};
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const QByteArray body = "Nombre;Precio\r\n\"Café; \"\"fino\"\"\r\nmolido\";1,5\r\nÑandú;00123\r\n";
    // The replacement also changes the line break inside the quoted cell, which is why the loop
    // below has to put that cell back before comparing.
    QByteArray lf = QString::fromUtf8(body).replace("\r\n", "\n").toUtf8();
    QByteArray cr = QString::fromUtf8(body).replace("\r\n", "\r").toUtf8();
    // The Latin-1 bytes carry no mark and are not valid UTF-8: `é` becomes the single byte E9
    // followed by a plain `;`. The UTF-16LE case copies the string's units in host order, so its
    // bytes agree with the FF FE mark on a little-endian machine.
    const Case cases[] = {
        {"utf-8 crlf", body},
        {"utf-8 with bom", "\xEF\xBB\xBF" + body},
        {"latin-1", QString::fromUtf8(body).toLatin1()},
        {"lf", lf},
        {"cr", cr},
        {"utf-16le", QByteArray("\xFF\xFE") +
                         QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(body).utf16()),
                                    QString::fromUtf8(body).size() * 2)},
        {"utf-16be", [&] {
             // Built by hand, high byte first, so the order does not depend on the machine running
             // the test.
             QByteArray be("\xFE\xFF");
             for (const QChar c : QString::fromUtf8(body)) be += char(c.unicode() >> 8), be += char(c.unicode() & 0xFF);
             return be;
         }()},
    };
    // Just `rows[1][0]` needs adjusting, since it is the one cell with a line break in it. The
    // line ends between rows are consumed by the reader and never show up in a cell.
    for (const auto& c : cases) {
        auto rows = readCsvRows(write(c.bytes));
        // A quoted cell keeps the file's own line end.
        if (QByteArray(c.what) == "lf") rows[1][0].replace("\n", "\r\n");
        if (QByteArray(c.what) == "cr") rows[1][0].replace("\r", "\r\n");
        EXPECT_EQ(rows, expected) << c.what;
    }
    // The comma is picked up as separator here, and the quoted `1,5` still stays whole. A blank
    // line yields a row with one empty cell instead of vanishing, and the last row counts without
    // a closing line end.
    EXPECT_EQ(readCsvRows(write("Nombre,Precio\n\nPan,\"1,5\"")),
              (std::vector<QStringList>{{"Nombre", "Precio"}, {""}, {"Pan", "1,5"}}));
    // A file that cannot be opened gives an analysis without data rows.
    EXPECT_EQ(analyzeCsvFile(file("missing.csv")).dataRowCount, 0);
}

TEST_F(ProductCsv, MalformedFilesAreRefusedWithTheirLine) {
    // A quote inside an unquoted cell is an ordinary character.
    EXPECT_EQ(readCsvRows(write("Nombre;Precio\r\nMonitor 24\";100\r\nMouse;5")),
              (std::vector<QStringList>{{"Nombre", "Precio"}, {"Monitor 24\"", "100"}, {"Mouse", "5"}}));
    // So is a lone line-end character in a file whose lines end in both.
    EXPECT_EQ(readCsvRows(write("Nombre;Precio\r\nA\rB;1\r\nC\nD;2")),
              (std::vector<QStringList>{{"Nombre", "Precio"}, {"A\rB", "1"}, {"C\nD", "2"}}));
    // A quoted cell never closed: the line where it opens, nothing stored.
    const QString broken = write("Nombre;Precio\r\nPan;1\r\n\"Monitor 24;100\r\nMouse;5\r\nTeclado;7");
    const auto a = analyzeCsvFile(broken);
    EXPECT_EQ(a.error, "El archivo no es un CSV válido: la comilla que abre en la línea 3 no se cierra.");
    EXPECT_EQ(a.dataRowCount, 0);
    const auto summary = importProductsCsvFile(*db, clock, broken, std::nullopt);
    EXPECT_EQ(summary.error, a.error);
    EXPECT_EQ(summary.count(), 0);
    EXPECT_EQ(data::products(*db).query().count(), 0);
    EXPECT_EQ(csvImportSummaryText(summary), "Error: No se pudieron importar productos. " + a.error);
    // The dialog says so and offers no import.
    std::unique_ptr<QDialog> dialog(ui::buildCsvMappingDialog(nullptr, a));
    EXPECT_EQ(dialog->findChild<QLabel*>("csvMappingError")->text(), a.error);
    EXPECT_FALSE(dialog->findChild<QPushButton*>("csvMappingImport")->isEnabled());
}

TEST_F(ProductCsv, RowsThatMakeNoSenseAreSkippedByRowNumber) {
    stored("E1", 4, 2.0);
    // Row numbers count the header as row 1, so they match what a spreadsheet shows and the first
    // product is row 2.
    const QString path = write(
        "Nombre;Precio;Costo;Stock;Minimo;SKU\r\n"
        "Pan;10;5;3;1;P1\r\n"           // 2
        ";10;5;3;1;P2\r\n"              // 3 no name
        "Leche;;5;3;1;P3\r\n"           // 4 no price
        "Queso;abc;5;3;1;P4\r\n"        // 5 unreadable price
        "Vino;-100;5;3;1;P5\r\n"        // 6 negative price
        "Oro;1e308;5;3;1;P6\r\n"        // 7 beyond the bounds
        "Sal;10;-1;3;1;P7\r\n"          // 8 negative cost
        "Ají;10;5;9e99;1;E1\r\n"        // 9 stock beyond the bounds: the stored one stays
        "Té;10;5;x;1;P9\r\n"            // 10 unreadable stock
        "Mate;10;5;-2;1;P10\r\n"        // 11 negative stock is kept
        "\r\n"                           // 12 an empty line says nothing
        "Azúcar;10;5;3;-1;P11\r\n"      // 13 negative minimum
        "'=SUMA(A1);10;5;3;1;P12");        // 14 a guarded cell read back
    // The 13 rows after the header split into three products (2, 11 and 14), nine skipped rows,
    // and the empty row 12, which is in neither group. Nothing is updated, because the one row for
    // the stored E1 is itself skipped.
    const auto summary = importProductsCsvFile(*db, clock, path, analyzeCsvFile(path));
    EXPECT_TRUE(summary.error.isEmpty());
    EXPECT_EQ(summary.created, 3);
    EXPECT_EQ(summary.updated, 0);
    std::vector<std::pair<int, QString>> skipped;
    for (const auto& s : summary.skipped) skipped.emplace_back(s.row, s.reason);
    // Unreadable text and a number out of bounds share one reason, as rows 5 and 7 show. Negative
    // price, cost and minimum have reasons of their own, while negative stock is accepted.
    EXPECT_EQ(skipped, (std::vector<std::pair<int, QString>>{
                           {3, "sin nombre"},
                           {4, "sin precio"},
                           {5, "precio que no se puede leer o fuera de rango"},
                           {6, "precio negativo"},
                           {7, "precio que no se puede leer o fuera de rango"},
                           {8, "costo negativo"},
                           {9, "stock que no se puede leer o fuera de rango"},
                           {10, "stock que no se puede leer o fuera de rango"},
                           {13, "stock mínimo negativo"},
                       }));
    EXPECT_EQ(summary.skippedCount, 9);
    EXPECT_EQ(bySku("E1").stock, 4);
    EXPECT_EQ(bySku("P10").stock, -2);
    // The apostrophe protects the cell in the file and is removed on import, so the stored name is
    // the plain text.
    EXPECT_EQ(bySku("P12").name, "=SUMA(A1)");
    for (const char* sku : {"P2", "P3", "P4", "P5", "P6", "P7", "P9", "P11"})
        EXPECT_EQ(data::productWithBarcode(data::products(*db).query(), sku).count(), 0) << sku;
    // The text spells out the first five skipped rows and sums up the rest: 9 - 5 = 4.
    EXPECT_EQ(csvImportSummaryText(summary),
              "¡Éxito! Se importaron 3 productos (3 nuevos, 0 actualizados). Filas sin importar: 9 (fila 3: sin "
              "nombre; fila 4: sin precio; fila 5: precio que no se puede leer o fuera de rango; fila 6: precio "
              "negativo; fila 7: precio que no se puede leer o fuera de rango; y 4 más).");
}

TEST_F(ProductCsv, ASkuOnSeveralRowsKeepsTheLastAndTheSummaryNamesIt) {
    // The last two rows end before the SKU column. A missing trailing cell reads as no SKU, so
    // they do not count as repeats of each other.
    const QString path = write(
        "Nombre;Precio;SKU\r\n"
        "Pan;10;P1\r\n"
        "Leche;20;P2\r\n"
        "Pan Lactal;12;P1\r\n"
        "Leche Entera;21;P2\r\n"
        "Leche Descremada;22;P2\r\n"
        "Sal;5;P3\r\n"
        "Azúcar;6\r\n"
        "Yerba;7");  // rows without SKU get their own and never repeat
    const auto summary = importProductsCsvFile(*db, clock, path, analyzeCsvFile(path));
    EXPECT_TRUE(summary.error.isEmpty());
    // Counts distinct SKUs, not surplus rows: P1 appears twice and P2 three times, which makes
    // three extra rows but a count of 2.
    EXPECT_EQ(summary.repeatedSkuCount, 2);
    EXPECT_EQ(summary.repeatedSkus, (std::vector<QString>{"P1", "P2"}));
    EXPECT_EQ(bySku("P1").name, "Pan Lactal");
    EXPECT_EQ(bySku("P2").name, "Leche Descremada");
    EXPECT_TRUE(csvImportSummaryText(summary).endsWith(
        " SKU repetidos, se tomó la última fila de cada uno: P1, P2."))
        << csvImportSummaryText(summary).toStdString();
}

TEST_F(ProductCsv, FiftyThousandRowsInBatchesAndACancelStoresNothing) {
    // S0 to S99 exist beforehand with stock equal to their number, so the import has both products
    // to update and products to create.
    for (int i = 0; i < 100; ++i) stored(QStringLiteral("S%1").arg(i), i, 1.0);
    QByteArray text = "Nombre;Precio;Stock;SKU\r\n";
    // `i % 25000` puts each SKU in the file twice, 25000 rows apart, so the winning row is far
    // from the one it replaces.
    for (int i = 0; i < 50000; ++i)
        text += "Producto " + QByteArray::number(i) + ";" + QByteArray::number(10 + i % 90) + ";" +
                QByteArray::number(i % 5) + ";S" + QByteArray::number(i % 25000) + "\r\n";
    const QString path = write(text);
    const auto analysis = analyzeCsvFile(path);
    EXPECT_EQ(analysis.dataRowCount, 50000);

    CsvImportProgress cancelled;
    // Set before the import starts, so the cancellation is already pending when it runs. The 100
    // products stored earlier must be the only ones left afterwards.
    cancelled.cancel = true;
    const auto none = importProductsCsvFile(*db, clock, path, analysis, &cancelled);
    EXPECT_TRUE(none.cancelled);
    EXPECT_EQ(none.count(), 0);
    EXPECT_EQ(data::products(*db).query().count(), 100);
    EXPECT_EQ(csvImportSummaryText(none), "Importación cancelada: no se guardó ningún producto.");

    CsvImportProgress progress;
    // The same file and analysis run again, which shows the cancelled attempt left nothing behind
    // that changes the counts: 25000 SKUs less the 100 already stored gives 24900 created.
    const auto summary = importProductsCsvFile(*db, clock, path, analysis, &progress);
    EXPECT_EQ(progress.rowsDone.load(), 50000);
    EXPECT_EQ(summary.created, 24900);
    EXPECT_EQ(summary.updated, 100);
    EXPECT_EQ(summary.skippedCount, 0);
    EXPECT_EQ(data::products(*db).query().count(), 25000);
    // The SKU's last row wins, across batches; its ledger adds up.
    const auto last = bySku("S7");
    // S7 is on rows i = 7 and i = 25007, and the later one must win.
    EXPECT_EQ(last.name, "Producto 25007");
    EXPECT_EQ(last.stock, 25007 % 5);
    // S7 began with stock 7 and ends at 25007 % 5 = 2, so its movements have to net to 2 however
    // many the import wrote.
    double sum = 0;
    for (const auto& m : movementsOf(last)) sum += m.quantityChange;
    EXPECT_EQ(sum, last.stock);
}

TEST(CsvColumns, RecognisesHeadersAndMissingRequired) {
    // Different header words map to fixed field keys, and the map holds each field's zero-based
    // column. The header row is left out of `dataRowCount`.
    auto a = analyzeCsvColumns({{"\xEF\xBB\xBFProducto", "PVP", "Existencias", "EAN"}, {"x", "1", "2", "3"}});
    EXPECT_TRUE(a.headersRecognized);
    EXPECT_EQ(a.fieldColumns, (std::map<QString, int>{{"name", 0}, {"price", 1}, {"stock", 2}, {"sku", 3}}));
    EXPECT_TRUE(a.missingRequired.isEmpty());
    EXPECT_EQ(a.dataRowCount, 1);
    // Case, the extra words and the symbols in the price header do not prevent the match.
    a = analyzeCsvColumns({{"Nombre", "Código", "Precio de Venta ($)"}});
    EXPECT_EQ(a.fieldColumns.at("price"), 2);
    a = analyzeCsvColumns({{"Nombre", "Stock"}});
    EXPECT_EQ(a.missingRequired, QStringList{"price"});
    // With no header recognised nothing is reported as missing, because such a file is read by
    // position instead of being refused for lacking a price column.
    a = analyzeCsvColumns({{"Pan", "100"}, {"Leche", "200"}});
    EXPECT_FALSE(a.headersRecognized);
    EXPECT_TRUE(a.missingRequired.isEmpty());
    // Lowercases, strips accents and punctuation, trims the ends and reduces runs of spaces to
    // one, so spelling variants compare equal.
    EXPECT_EQ(normalizeCsvHeader("  Stock   MÍNIMO!! "), "stock minimo");
}

TEST_F(ProductCsv, TemplateBytesAndItsImport) {
    const QString path = file("plantilla.csv");
    writeCsvFile(path, buildCsvTemplate());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared as raw bytes, since reading it through the CSV reader would hide a changed mark,
    // line end or encoding.
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBFNombre;Precio Venta;Precio Costo;Stock;Stock Minimo;SKU;Categoria;"
                                      "Marca;Proveedor;Unidad Medida\r\nEjemplo Producto;100;60;10;2;EJEMPLO-001;"
                                      "General;Mi Marca;Mi Proveedor;Unidad"));
    f.close();
    const auto a = analyzeCsvFile(path);
    EXPECT_EQ(repo->importProductsFromCsv(path, a), 1);
    const auto p = bySku("EJEMPLO-001");
    EXPECT_EQ(p.name, "Ejemplo Producto");
    EXPECT_EQ(p.price, 100);
    EXPECT_EQ(p.costPrice, 60);
    EXPECT_EQ(p.stock, 10);
    EXPECT_EQ(p.minStock, 2);
    EXPECT_EQ(p.category, "General");
    EXPECT_EQ(p.brand, "Mi Marca");
    EXPECT_EQ(p.supplierName, "Mi Proveedor");
    EXPECT_EQ(p.unitOfMeasure, "Unidad");
    auto moves = movementsOf(p);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].description, reasons::csvInitialImport);
    EXPECT_EQ(moves[0].quantityChange, 10);
    EXPECT_EQ(recorded.noted, std::vector<QString>{kCsvImportNote});

    // Importing the same file again still counts the product, but its stock is already 10, so no
    // second ledger entry is written.
    EXPECT_EQ(repo->importProductsFromCsv(path, a), 1);
    EXPECT_EQ(movementsOf(bySku("EJEMPLO-001")).size(), 1u);
}

TEST_F(ProductCsv, ImportRules) {
    // The leading zeros matter: the import finds this product only if the SKU is kept as text and
    // never turned into a number.
    const auto kept = stored("00123", 8, 30.0);
    // Price-only list: stock, cost and category stay; the row without a
    // usable price is left out; the repeated SKU counts once.
    EXPECT_EQ(import("Nombre;Precio;SKU\r\nYerba Suave;\"1.234,56\";00123\r\nMal;abc;X1\r\nPan;1.234;P1\r\nPan 2;5;P1"),
              2);
    auto p = bySku("00123");
    EXPECT_EQ(p.id, kept.id);
    EXPECT_EQ(p.name, "Yerba Suave");
    // A dot groups thousands and a comma marks decimals, so `1.234,56` is 1234.56.
    EXPECT_DOUBLE_EQ(p.price, 1234.56);
    // The list has no stock, cost or category column, and an absent column leaves the stored value
    // alone. The second import below has a cost column with an empty cell, which clears the value.
    EXPECT_EQ(p.stock, 8);
    EXPECT_EQ(p.costPrice, 30.0);
    EXPECT_EQ(p.category, "Almacén");
    EXPECT_EQ(movementsOf(p).size(), 1u);  // only its first stock
    EXPECT_EQ(data::productWithBarcode(data::products(*db).query(), "X1").count(), 0);
    p = bySku("P1");
    EXPECT_EQ(p.name, "Pan 2");
    EXPECT_EQ(p.price, 5);

    // Present but empty cells clear; units; a Latin-1 file.
    EXPECT_EQ(import(QString("Nombre;Precio;Costo;Stock;SKU;Unidad\r\nYerba ñ;10;;3;00123;KG\r\nCinta;2;1;4;C1;mts\r\n"
                             "Agua;1;1;2;A1;Litros")
                         .toLatin1()),
              3);
    p = bySku("00123");
    EXPECT_EQ(p.name, "Yerba ñ");
    EXPECT_EQ(p.costPrice, std::nullopt);
    // Unit spelling is normalised on import, and the unit decides whether a product can be sold in
    // fractions: Kg and Mts make it fractional, Litros does not.
    EXPECT_EQ(p.unitOfMeasure, "Kg");
    EXPECT_TRUE(p.isFractional);
    auto moves = movementsOf(p);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1].description, reasons::csvUpdate);
    // The ledger stores the difference, not the new level: 3 - 8 = -5.
    EXPECT_EQ(moves[1].quantityChange, -5);
    EXPECT_EQ(bySku("C1").unitOfMeasure, "Mts");
    EXPECT_TRUE(bySku("C1").isFractional);
    EXPECT_FALSE(bySku("A1").isFractional);
}

TEST_F(ProductCsv, DeletedSkuComesBackAndPositionsWithoutHeaders) {
    const auto gone = stored("D1", 4, 2.0);
    // Deletion marks the product and keeps its row, so importing the SKU again revives the same id
    // instead of creating a second product.
    repo->deleteProduct(gone.id);
    // Without recognised headers the columns are taken in the template's order: name, price, cost,
    // stock, minimum, SKU, and the unit in tenth place. The first row still counts as a header, so
    // Pan is not imported despite having a name and a price, and the count is 1.
    EXPECT_EQ(import("Pan;1;;;;;;;;\r\nYerba;7;3;6;;D1;;;;kg"), 1);
    const auto p = bySku("D1");
    EXPECT_EQ(p.id, gone.id);
    EXPECT_FALSE(p.isDeleted);
    EXPECT_EQ(p.price, 7);
    EXPECT_EQ(p.stock, 6);
    EXPECT_EQ(p.unitOfMeasure, "Kg");
    EXPECT_EQ(data::productWithBarcode(data::products(*db).query(), "Pan").count(), 0);
    // A file whose rows are all unusable stores nothing.
    EXPECT_EQ(import("Nombre;Precio\r\n;5\r\nSolo"), 0);
}

TEST_F(ProductCsv, BackupRoundTrip) {
    auto a = stored("B1", 3, 40.0);
    // Chosen to strain the format: the name holds the separator and quotes, the stock is
    // fractional, and there is no cost, so that cell must come out empty.
    data::Product odd;
    odd.name = "Vino; \"tinto\"";
    odd.barcode = "B2";
    odd.companyId = "c1";
    odd.price = 1500;
    odd.stock = 2.5;
    odd.unitOfMeasure = "Litro";
    repo->saveProduct(odd);
    // Numbers are written with a decimal point and at least one decimal, values that are not set
    // become empty cells, and B1 gets the unit Unidad although `stored` sets none.
    EXPECT_EQ(buildInventoryCsv(*repo, true),
              QString(QChar(0xFEFF)) +
                  "Nombre;Precio Venta;Precio Costo;Stock;Stock Minimo;SKU;Categoria;Marca;Proveedor;Unidad Medida\r\n"
                  "Yerba;50.0;40.0;3.0;;B1;Almacén;;;Unidad\r\n\"Vino; \"\"tinto\"\"\";1500.0;;2.5;;B2;;;;Litro");
    const QString noCost = buildInventoryCsv(*repo, false);
    EXPECT_FALSE(noCost.contains("Precio Costo"));
    const QString path = file("backup.csv");
    writeCsvFile(path, noCost);
    EXPECT_EQ(repo->importProductsFromCsv(path, analyzeCsvFile(path)), 2);
    // The backup without costs has no cost column at all, so restoring it leaves the stored 40 in
    // place. An empty cost column would have erased it.
    EXPECT_EQ(bySku("B1").costPrice, 40.0);
    EXPECT_EQ(bySku("B2").name, odd.name);
    EXPECT_EQ(bySku("B2").stock, 2.5);
}

TEST(CsvMappingDialog, TextsOfItsThreeStates) {
    // Returns copies of the label texts and the button's state, because the dialog has no parent
    // and is destroyed when the lambda ends.
    auto texts = [](const CsvColumnAnalysis& a) {
        std::unique_ptr<QDialog> d(ui::buildCsvMappingDialog(nullptr, a));
        QStringList all;
        for (auto* l : d->findChildren<QLabel*>()) all << l->text();
        auto* import = d->findChild<QPushButton*>("csvMappingImport");
        return std::pair(all, std::pair(import->text(), import->isEnabled()));
    };
    auto [found, button] = texts(analyzeCsvColumns({{"Producto", "PVP", "Existencias", "EAN"}, {"a", "1", "2", "3"}}));
    EXPECT_TRUE(found.contains("No detectadas (opcionales): Precio de costo, Stock mínimo, Categoría, Marca, "
                               "Proveedor, Unidad de medida."));
    EXPECT_TRUE(found.contains("PVP  →  Precio de venta"));
    // The button shows the number of data rows while the file can be imported. In the next state
    // the price column is missing, so it loses the number and is disabled.
    EXPECT_EQ(button, std::pair(QString("Importar (1)"), true));
    std::tie(found, button) = texts(analyzeCsvColumns({{"Nombre", "Stock"}, {"a", "1"}}));
    EXPECT_TRUE(found.contains("Falta la columna obligatoria: Precio de venta. Agregala al archivo para poder importar."));
    EXPECT_EQ(button, std::pair(QString("Importar"), false));
    // A default analysis stands for a file without data rows.
    std::tie(found, button) = texts({});
    EXPECT_TRUE(found.contains("El archivo no tiene filas de datos para importar."));
    EXPECT_FALSE(button.second);
}

}  // namespace
