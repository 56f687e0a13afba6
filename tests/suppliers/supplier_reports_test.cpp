// The supplier statement read back from its PDF, its file name, the reorder
// suggestions and order text, and suppliers created from product names.

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include "data/records.h"
#include "pos/pos_records.h"
#include "suppliers/supplier_reports.h"
#include "suppliers/suppliers_repository.h"
#include "support/recorded_notes.h"
#include "support/temp_dir.h"

using namespace bk;

namespace {

// One word as Poppler splits the text, with its box in page coordinates. The page is not kept, so
// words on different pages can have the same position.
struct Word {
    QString text;
    QRectF box;
};

// Bytes that do not load as a PDF give an empty list and leave `pages` untouched, so callers
// should check the words before trusting the count. Words come page by page.
std::vector<Word> wordsOf(const QByteArray& pdfBytes, int* pages = nullptr) {
    std::vector<Word> words;
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdfBytes);
    if (!doc) return words;
    if (pages) *pages = doc->numPages();
    for (int i = 0; i < doc->numPages(); ++i)
        for (const auto& box : doc->page(i)->textList()) words.push_back({box->text(), box->boundingBox()});
    return words;
}

// Needs an exact match; `skip` passes over that many matches, and it is lowered only on a match
// because && stops early. The pointer refers into `words`, so it dies when that vector is
// reassigned or destroyed.
const Word* find(const std::vector<Word>& words, const QString& text, int skip = 0) {
    for (const auto& w : words)
        if (w.text == text && skip-- == 0) return &w;
    return nullptr;
}

class SupplierReports : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
        repo = std::make_unique<suppliers::SuppliersRepository>(*db, clock, notes.notes);
    }
    // Members are destroyed in reverse order, so the repository goes before the database, notes
    // and clock it was given. Keep it last.
    FakeClock clock{Instant::fromLocal(2025, 6, 10, 10, 0)};
    test::RecordedNotes notes;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<suppliers::SuppliersRepository> repo;
};

TEST_F(SupplierReports, StatementShowsDebitsCreditsAndTheStoredBalance) {
    data::Supplier sur;
    sur.name = "Distribuidora Sur SA";
    sur.documentNumber = "30-71234567-9";
    db->write([&] { data::suppliers(*db).put(sur); });
    // Registers a purchase without lines, since the statement needs just the method, total and
    // invoice number.
    auto buy = [&](const QString& method, double total, std::optional<QString> number) {
        suppliers::PurchaseRequest r;
        r.supplier = sur;
        r.paymentMethod = method;
        r.total = total;
        r.invoiceNumber = number;
        repo->registerPurchase(r);
        // An hour passes after each purchase, so the entries have different times and the order of
        // the rows is settled.
        clock.advanceMicros(3'600'000'000LL);
    };
    buy("Cuenta Corriente", 1000, "A-0001");
    buy("Contado", 300, std::nullopt);
    repo->registerSupplierPayment(sur.id, 400, QString("Transferencia"));
    // The local copy still has the balance from before the purchases, so it is read again. The
    // 1000 on account raised it, the 300 in cash did not, and the payment took 400 off: 600.
    sur = *data::suppliers(*db).get(sur.id);
    ASSERT_DOUBLE_EQ(sur.balance, 600);

    // Purchases and payments come from two queries and are merged into one list of rows. A
    // purchase without an invoice number is labelled S/N.
    const auto rows = suppliers::statementRows(repo->purchaseOrdersOf(sur.id), repo->paymentsOf(sur.id));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].conceptText, "Factura/Remito: A-0001 (Cuenta Corriente)");
    EXPECT_EQ(rows[1].conceptText, "Factura/Remito: S/N (Contado)");
    EXPECT_EQ(rows[2].conceptText, "Recibo de Pago - Transferencia");

    const QByteArray bytes = pdf::toPdf(suppliers::buildSupplierStatement(sur, rows, QDate(2026, 3, 5)));
    const auto words = wordsOf(bytes);
    ASSERT_FALSE(words.empty());
    const Word* compras = find(words, "Compras");
    const Word* pagos = find(words, "Pagos");
    const Word* haberWord = find(words, "(Haber)");
    ASSERT_TRUE(compras && pagos && haberWord);
    // A column runs from its heading's left edge to the next heading.
    const QRectF debeColumn(compras->box.left() - 2, 0, pagos->box.left() - compras->box.left(), 1000);
    // The last column has no heading after it, so it ends a little past "(Haber)". Both rectangles
    // start 2 to the left of their heading, which makes the first end exactly where the second
    // begins, so no word falls in both.
    const QRectF haberColumn(pagos->box.left() - 2, 0, haberWord->box.right() + 40 - pagos->box.left(), 1000);
    const QRectF* debe = &debeColumn;
    const QRectF* haber = &haberColumn;
    // Compares just the horizontal centre, so the rectangles' height plays no part. A word that
    // was not found counts as outside, which fails the expectation instead of crashing.
    auto inColumn = [&](const Word* w, const QRectF* column) {
        return w && w->box.center().x() > column->left() && w->box.center().x() < column->right();
    };
    const Word* thousand = find(words, "$1000.00");
    EXPECT_TRUE(inColumn(thousand, debe));
    const Word* four = find(words, "$400.00");
    EXPECT_TRUE(inColumn(four, haber));
    // The cash purchase: "-" in both amount columns, on its own row.
    const Word* cash = find(words, "(Contado)");
    ASSERT_TRUE(cash);
    // The 4-point limit on vertical distance keeps out dashes elsewhere on the page, such as the
    // one after "Tel:".
    int dashes = 0;
    for (const auto& w : words)
        if (w.text == "-" && std::abs(w.box.center().y() - cash->box.center().y()) < 4 &&
            (inColumn(&w, debe) || inColumn(&w, haber)))
            ++dashes;
    EXPECT_EQ(dashes, 2);

    // Poppler gives separate words, so phrases can be found only after joining them with spaces.
    QString all;
    for (const auto& w : words) all += w.text + ' ';
    EXPECT_TRUE(all.contains("SALDO TOTAL PENDIENTE: $600.00")) << all.toStdString();
    EXPECT_TRUE(all.contains("Fecha: 05/03/2026"));
    // The supplier has no phone, and the statement prints a dash in its place.
    EXPECT_TRUE(all.contains("CUIT / Doc: 30-71234567-9 | Tel: -"));
}

TEST_F(SupplierReports, LongStatementFlowsOverPagesAndEmptyOneHoldsHeadingAndBox) {
    data::Supplier s;
    s.name = "Proveedor";
    s.documentNumber = "1";
    s.balance = -150;
    // 200 rows, one per day, are enough to pass three pages.
    std::vector<suppliers::StatementRow> rows(200);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].date = Instant::fromLocal(2025, 1, 1).plusDays(int64_t(i));
        rows[i].conceptText = "Recibo de Pago";
        rows[i].credit = 10;
    }
    int pages = 0;
    auto words = wordsOf(pdf::toPdf(suppliers::buildSupplierStatement(s, rows, QDate(2026, 1, 1))), &pages);
    EXPECT_GT(pages, 3);
    int titles = 0;
    // Counts on the word "ESTADO" appearing once in each page's header. Another use of it on the
    // page would break the comparison with the page count.
    for (const auto& w : words) titles += w.text == "ESTADO" ? 1 : 0;
    EXPECT_EQ(titles, pages);  // the header on every page
    words = wordsOf(pdf::toPdf(suppliers::buildSupplierStatement(s, {}, QDate(2026, 1, 1))), &pages);
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(find(words, "(Debe)"));
    // With no rows to add up, the figure can come only from the supplier's stored balance. The
    // minus goes before the currency sign.
    EXPECT_TRUE(find(words, "-$150.00"));
}

TEST(SupplierStatementFileName, KeepsLettersDigitsHyphensAndUnderscores) {
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {"Distribuidora Sur SA", "EstadoCuenta_Distribuidora_Sur_SA_1700000000000.pdf"},
        {"Núñez & Cía.", "EstadoCuenta_Núñez___Cía__1700000000000.pdf"},
        {"../../etc/x", "EstadoCuenta_______etc_x_1700000000000.pdf"},
        {"A-B_C", "EstadoCuenta_A-B_C_1700000000000.pdf"},
    };
    // Each character outside the allowed set becomes one underscore, and runs are not shortened: "
    // & " gives three. In "../../etc/x" the dots and slashes are all replaced, so the supplier's
    // name cannot lead to another folder. Accented letters stay.
    for (const auto& c : cases) EXPECT_EQ(suppliers::statementFileName(c.name, 1700000000000), c.expected);
}

TEST(SupplierReorder, SuggestionsQuantitiesAndOrderText) {
    // The cases with a positive minimum fit twice the minimum less the stock: 2 × 10 - 3 = 17 and
    // 2 × 1.25 - 0.125 = 2.375. A minimum of zero or none gives 5. The text drops trailing zeros,
    // so 17 has no decimals.
    const struct {
        std::optional<double> min;
        double stock;
        double suggested;
        QString text;
    } cases[] = {{10, 3, 17, "17"}, {4, 4, 4, "4"}, {0, 0, 5, "5"}, {std::nullopt, 2, 5, "5"}, {2, 1.5, 2.5, "2.5"},
                 {0.7, 0.4, 1, "1"}, {1.25, 0.125, 2.375, "2.375"}};
    for (const auto& c : cases) {
        data::Product p;
        p.minStock = c.min;
        p.stock = c.stock;
        EXPECT_DOUBLE_EQ(suppliers::suggestedReorderQuantity(p), c.suggested);
        EXPECT_EQ(suppliers::reorderQuantityText(c.suggested), c.text);
    }

    data::Product yerba;
    yerba.id = 1;
    yerba.name = "Yerba Mate 1kg";
    yerba.minStock = 10;
    yerba.stock = 3;
    data::Product queso;
    queso.id = 2;
    queso.name = "Queso Cremoso";
    queso.unitOfMeasure = "Kg";
    // Quantities are matched to products by id, which is why the ids are set by hand here. The
    // first product has no unit set and is printed with "Unidad".
    EXPECT_EQ(suppliers::buildReorderText("Distribuidora Sur", {yerba, queso}, {{1, 17}, {2, 2.5}}),
              QString("PEDIDO DE REPOSICIÓN: Distribuidora Sur\n") + QString(35, '-') +
                  "\n• Yerba Mate 1kg: 17 Unidad\n• Queso Cremoso: 2.5 Kg\n");
}

TEST_F(SupplierReports, SuppliersFromProductsOnePerNameWhateverTheSpelling) {
    std::vector<data::Product> products;
    // Three spellings differ in case and outer blanks and must give one supplier. The empty name
    // leaves supplierName unset, and "Lácteos Norte" is already covered by the stored " Lácteos
    // NORTE". That leaves two to create.
    for (const QString name : {"Distribuidora Sur", "  distribuidora sur ", "DISTRIBUIDORA SUR", "", "Lácteos Norte",
                               "lácteos del Este"}) {
        data::Product p;
        p.name = "P";
        if (!name.isEmpty()) p.supplierName = name;
        products.push_back(p);
    }
    data::Supplier existing;
    existing.name = " Lácteos NORTE";
    existing.documentNumber = "20-1";
    db->write([&] { data::suppliers(*db).put(existing); });

    const int n = suppliers::createSuppliersFromProducts(*repo, products, repo->activeSuppliers(), 1700000000000);
    EXPECT_EQ(n, 2);
    const auto all = repo->activeSuppliers();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].name, "Distribuidora Sur");
    // The document number is built from the given time and a counter of created suppliers, not of
    // products: "lácteos del Este" is the sixth product but gets suffix 1. The counter keeps
    // numbers from one call apart.
    EXPECT_EQ(all[1].documentNumber, "PROV-1700000000000-0");
    EXPECT_EQ(all[1].phone, "");
    EXPECT_EQ(all[1].address, "");
    EXPECT_FALSE(all[1].zone.has_value());
    EXPECT_EQ(all[2].documentNumber, "PROV-1700000000000-1");
    // A second run with a fresh list of active suppliers finds them all present and creates none.
    EXPECT_EQ(suppliers::createSuppliersFromProducts(*repo, products, repo->activeSuppliers(), 1700000000001), 0);
}

}  // namespace
