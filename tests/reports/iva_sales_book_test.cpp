// The IVA sales book as the accountant receives it: the golden file of a
// March with every kind of voucher, the empty period, the seller filter, and
// where the file goes for each answer of the save dialog.

#include <gtest/gtest.h>

#include <QFile>

#include "platform/core/money.h"
#include "platform/core/numbers.h"
#include "platform/system/paths.h"
#include "reports/iva_sales_book.h"
#include "reports/profitability_csv.h"
#include "reports/report_analytics.h"
#include "reports/report_service.h"
#include "reports_fixture.h"
#include "support/await.h"

using namespace bk;
using namespace bk::test;
using namespace bk::reports;

namespace {

class FakeSaveDialog final : public CsvSaveDialog {
public:
    FakeSaveDialog() { setInstance(this); }
    ~FakeSaveDialog() override { setInstance(nullptr); }
    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString extension, QString suggested) override {
        asked << title << extension << suggested;
        // A copy: co_return would move the member itself out.
        std::optional<QString> chosen = answer;
        co_return chosen;
    }
    std::optional<QString> answer;
    QStringList asked;
};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Instant march(int day, int hour = 10, int minute = 0) { return Instant::fromLocal(2025, 3, day, hour, minute); }

const ReportPeriod kMarch = ReportPeriod::customRange(QDate(2025, 3, 1), QDate(2025, 3, 31));

class IvaSalesBook : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        clock.set(Instant::fromLocal(2025, 4, 2, 9, 15, 30, 250731));
        system::overrideDocumentsFolder(dir() + QStringLiteral("/Documents"));
        QDir().mkpath(dir() + QStringLiteral("/Documents"));
        service = std::make_unique<ReportService>(*db, clock);
    }
    void TearDown() override { system::overrideDocumentsFolder({}); }

    data::Sale voucher(Instant date, double total, bool fiscal, std::optional<QString> letter = {}) {
        data::Sale s = sale(date, total);
        s.isFiscal = fiscal;
        s.invoiceLetter = std::move(letter);
        return s;
    }

    // A March of every kind, out of order, with sales around it that the
    // book leaves out.
    void seedMarch() {
        data::Sale invoice = voucher(march(5, 9, 30), 1210, true, QStringLiteral("B"));
        invoice.netAmount = 1000;
        invoice.vatAmount = 210;
        invoice.pointOfSale = 3;
        invoice.invoiceNumber = 120;
        invoice.cae = QStringLiteral("75123456789012");
        invoice.caeVoidDate = march(15, 0);
        invoice.clientName = QStringLiteral("Pérez, Juan \"Tito\"");
        invoice.clientDocument = QStringLiteral("20-41122233-4");
        invoice.clientVatCondition = QStringLiteral("Responsable Inscripto");
        put(invoice);

        data::Sale cancellation = voucher(march(6), -1210, false, QStringLiteral("NC-X"));
        put(cancellation);

        // A positive total with a credit-note letter is still a credit note.
        data::Sale fiscalCredit = voucher(march(7), 121, true, QStringLiteral("NC-B"));
        fiscalCredit.netAmount = 100;
        fiscalCredit.vatAmount = 21;
        put(fiscalCredit);

        // Stored base without VAT: the VAT is worked out alone; exempt kept.
        data::Sale withoutLetter = voucher(march(8), 1500, true);
        withoutLetter.netAmount = -1000;
        withoutLetter.exemptAmount = 290;
        put(withoutLetter);

        data::Sale formula = voucher(march(9), 100, false, QStringLiteral("X"));
        formula.clientName = QStringLiteral("=SUMA(A1)");
        formula.clientDocument = QStringLiteral("+5491155551234");
        formula.clientVatCondition = QStringLiteral("@Monotributo");
        put(formula);

        data::Sale lastEvening = voucher(march(31, 18), 50.5, false);
        put(lastEvening);
        data::Sale firstMorning = voucher(march(1, 0), 10, false);
        put(firstMorning);

        data::Sale deleted = voucher(march(10), 999, false);
        deleted.isDeleted = true;
        put(deleted);
        data::Sale before = voucher(Instant::fromLocal(2025, 2, 28, 23, 59), 7, false);
        put(before);
        data::Sale after = voucher(Instant::fromLocal(2025, 4, 1, 0, 0), 8, false);
        put(after);
    }

    std::unique_ptr<ReportService> service;
    FakeSaveDialog dialog;
};

}  // namespace

TEST_F(IvaSalesBook, MarchMatchesTheGoldenFile) {
    seedMarch();
    dialog.answer = dir() + QStringLiteral("/libro");
    const std::optional<QString> path = await(service->exportIvaSalesBook(kMarch, std::nullopt));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir() + QStringLiteral("/libro.csv"));
    EXPECT_EQ(dialog.asked, QStringList({"Guardar Libro IVA Ventas CSV", "csv", "LibroIVAVentas_2025_3_1.csv"}));
    EXPECT_EQ(readAll(*path), readAll(QStringLiteral(BK_REPORTS_GOLDEN "/libro_iva_ventas.csv")));
}

TEST_F(IvaSalesBook, VoucherNumberFallsBackToTheRecordIdAndCentsRoundFromTheExactValue) {
    data::Sale s = voucher(march(3), 121, false);
    s.id = 57;
    s.netAmount = 0.125;     // a true tie: away from zero
    s.exemptAmount = 2.675;  // just below a tie as a double
    put(s);
    const auto rows = ivaSalesBookRows(kMarch, ivaSalesBookSales(*db, kMarch, std::nullopt, clock), clock);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[5], QStringList({"03/03/2025", "Comprobante X", "0000", "00000057", "-", "-", "Consumidor Final",
                                    "-", "Consumidor Final", "121.00", "0.13", "21.00", "2.67", "INTERNO (X)"}));
}

// A day of internal receipts from two counters: each is filed by the number
// its ticket printed, whatever its record id, a provisional one with its
// mark; an invoice keeps its fiscal number and a receipt from before counter
// numbers its id, under a point of sale no counter uses, so it never reads
// as another counter's receipt.
TEST_F(IvaSalesBook, InternalReceiptsOfTwoCountersAreFiledByTheNumberTheirTicketShows) {
    const auto receipt = [&](int hour, int64_t counter, int64_t sequence) {
        data::Sale s = voucher(march(4, hour), 100, false, QStringLiteral("X"));
        s.counterNumber = counter;
        s.counterSequence = sequence;
        return s;
    };
    for (data::Sale s : {receipt(9, 1, 41), receipt(10, 2, 1), receipt(11, 2, 2)}) put(s);
    data::Sale provisional = voucher(march(4, 14), 100, false, QStringLiteral("X"));
    provisional.counterMark = QStringLiteral("12-7F3A");
    provisional.counterSequence = 3;
    provisional.id = 15;
    put(provisional);
    data::Sale invoice = receipt(12, 1, 42);
    invoice.isFiscal = true;
    invoice.invoiceLetter = QStringLiteral("B");
    invoice.pointOfSale = 3;
    invoice.invoiceNumber = 120;
    put(invoice);
    data::Sale older = voucher(march(4, 13), 100, false, QStringLiteral("X"));
    older.id = 41;  // the sequence of Caja 1's first receipt
    put(older);

    const auto rows = ivaSalesBookRows(kMarch, ivaSalesBookSales(*db, kMarch, std::nullopt, clock), clock);
    ASSERT_EQ(rows.size(), 13u);
    QStringList numbers;
    for (size_t i = 5; i < 11; ++i) numbers << rows[i][2] + QLatin1Char('-') + rows[i][3];
    EXPECT_EQ(numbers, QStringList({"0001-00000041", "0002-00000001", "0002-00000002", "0003-00000120",
                                    "0000-00000041", "0012-7F3A-00000003 (provisorio)"}));
}

// Old records stored without their net or VAT enter the VAT report in the
// cents the book takes for them, however many there are.
TEST_F(IvaSalesBook, TheVatReportTakesOldRecordsInTheBooksCents) {
    for (int day = 1; day <= 3; ++day) {
        data::Sale old = voucher(march(day), 100.01, true, QStringLiteral("B"));
        put(old);
    }
    data::Sale netOnly = voucher(march(4), 1500, true, QStringLiteral("B"));
    netOnly.netAmount = 1000;
    netOnly.exemptAmount = 290;
    put(netOnly);

    const QStringList totals =
        ivaSalesBookRows(kMarch, ivaSalesBookSales(*db, kMarch, std::nullopt, clock), clock).back();
    ASSERT_EQ(totals.value(0), QStringLiteral("TOTALES NETOS"));
    Money base, vat, exempt;
    for (const VatRateRow& row : computeAnalytics(*db, kMarch, std::nullopt, clock).vatRateRows) {
        (row.rate > 0 ? base : exempt) += Money::fromAmount(row.netBase);
        vat += Money::fromAmount(row.netVat);
    }
    EXPECT_EQ(formatAmount(base), totals.value(10));
    EXPECT_EQ(formatAmount(vat), totals.value(11));
    EXPECT_EQ(formatAmount(exempt), totals.value(12));
}

TEST_F(IvaSalesBook, EachVoucherIsFiledByTheDateTheAgencyGaveIt) {
    const auto invoiced = [&](Instant date, std::optional<Instant> agencyDay, double vat) {
        data::Sale s = voucher(date, 100 + vat, true, QStringLiteral("B"));
        s.netAmount = 100;
        s.vatAmount = vat;
        s.invoiceDate = agencyDay;
        return put(s);
    };
    // A February receipt invoiced in March, a March one invoiced in April,
    // one invoiced on its own day and a record stored before the agency's
    // date was kept.
    const data::Sale fromFebruary = invoiced(Instant::fromLocal(2025, 2, 27, 18, 0), march(2, 0, 0), 21);
    invoiced(march(30, 19), Instant::fromLocal(2025, 4, 1, 0, 0), 10.5);
    invoiced(march(3, 11), march(3, 0, 0), 1);
    invoiced(march(10), std::nullopt, 2);
    data::Sale receipt = voucher(march(1, 8), 50, false);
    put(receipt);

    const auto rows = ivaSalesBookRows(kMarch, ivaSalesBookSales(*db, kMarch, std::nullopt, clock), clock);
    QStringList listed;
    for (size_t i = 5; i + 2 < rows.size(); ++i) listed << rows[i][0] + " " + rows[i][11];
    EXPECT_EQ(listed, QStringList({"01/03/2025 8.68", "02/03/2025 21.00", "03/03/2025 1.00", "10/03/2025 2.00"}));
    EXPECT_EQ(rows.back()[11], "32.68");

    // The VAT report files them the same way; the day's revenue stays on the sale's date.
    const ReportAnalytics a = computeAnalytics(*db, kMarch, std::nullopt, clock);
    EXPECT_NEAR(a.fiscalGrossVat, 21 + 1 + 2, 1e-9);
    EXPECT_EQ(a.voucherCounts.value("Factura B"), 3);
    EXPECT_DOUBLE_EQ(a.revenue, 50 + 110.5 + 101 + 102);
    const ReportAnalytics february = computeAnalytics(
        *db, ReportPeriod::customRange(QDate(2025, 2, 1), QDate(2025, 2, 28)), std::nullopt, clock);
    EXPECT_EQ(february.voucherCounts.value("Factura B"), 0);
    EXPECT_DOUBLE_EQ(february.revenue, fromFebruary.total);
}

// The book is written as its sales are read, a week at a time: vouchers the
// agency dated later or earlier in the month, or in it for a sale of
// another month, still take their place by that date, and the bytes are
// those of the rows.
TEST_F(IvaSalesBook, VouchersTakeTheirPlaceWhileTheBookIsWrittenAsItIsRead) {
    const struct {
        Instant date;
        std::optional<Instant> agencyDay;
        int vat;  // tells the rows apart
    } cases[] = {
        {march(2, 9), {}, 1},
        {march(5, 9), march(20, 0), 2},                             // invoiced two weeks later
        {march(25, 9), march(4, 0), 3},                             // an agency day before the sale
        {Instant::fromLocal(2025, 2, 10, 9, 0), march(12, 0), 4},  // from February
        {march(28, 9), Instant::fromLocal(2025, 4, 2, 0, 0), 5},   // goes to April
        {march(12, 0), {}, 6},                                      // same instant as the February one
        {march(19, 23, 59), {}, 7},
        {march(20, 0), march(20, 0), 8},
        {march(31, 23, 59), {}, 9},
    };
    for (const auto& c : cases) {
        data::Sale s = voucher(c.date, 100 + c.vat, true, QStringLiteral("B"));
        s.netAmount = 100;
        s.vatAmount = c.vat;
        s.invoiceDate = c.agencyDay;
        put(s);
    }
    const auto rows = ivaSalesBookRows(kMarch, ivaSalesBookSales(*db, kMarch, std::nullopt, clock), clock);
    QStringList listed;
    for (size_t i = 5; i + 2 < rows.size(); ++i) listed << rows[i][0] + " " + rows[i][11];
    EXPECT_EQ(listed, QStringList({"02/03/2025 1.00", "04/03/2025 3.00", "12/03/2025 6.00", "12/03/2025 4.00",
                                   "19/03/2025 7.00", "20/03/2025 2.00", "20/03/2025 8.00", "31/03/2025 9.00"}));
    EXPECT_EQ(ivaSalesBookCsv(*db, kMarch, std::nullopt, clock), csvText(rows).toUtf8());
}

TEST_F(IvaSalesBook, EmptyPeriodKeepsEveryFixedRow) {
    dialog.answer = dir() + QStringLiteral("/vacio.CSV");
    const std::optional<QString> path = await(service->exportIvaSalesBook(kMarch, std::nullopt));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir() + QStringLiteral("/vacio.CSV"));  // kept as chosen
    const QByteArray bytes = readAll(*path);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(bytes.endsWith("\r\n"));
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("LIBRO IVA VENTAS — DÉBITO FISCAL"));
    EXPECT_EQ(lines[1], QStringLiteral("Período:,01/03/2025 al 31/03/2025"));
    EXPECT_EQ(lines[2], QStringLiteral("Generado:,2025-04-02 09:15:30"));
    EXPECT_EQ(lines[3], QString());
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("Fecha,Tipo Comprobante,")));
    EXPECT_EQ(lines[5], QString());
    EXPECT_EQ(lines[6], QStringLiteral("TOTALES NETOS,,,,,,,,,0.00,0.00,0.00,0.00,"));
}

// A shop that charges no VAT keeps a sales book without VAT debit: its title
// says so and its rows carry the total alone; a Responsable Inscripto keeps
// the book with its VAT column.
TEST_F(IvaSalesBook, AShopWithoutVatKeepsASalesBookWithoutVatDebit) {
    data::Sale s = voucher(march(3), 1210, false);
    s.netAmount = 1000;
    s.vatAmount = 210;
    put(s);
    const struct {
        const char* condition;
        const char* title;
        QStringList row;
        QStringList totals;
    } cases[] = {
        {"Monotributo", "LIBRO DE VENTAS — SIN DÉBITO FISCAL DE IVA (Monotributo)",
         {"1210.00", "INTERNO (X)"}, {"1210.00", ""}},
        {"Exento", "LIBRO DE VENTAS — SIN DÉBITO FISCAL DE IVA (Exento)", {"1210.00", "INTERNO (X)"}, {"1210.00", ""}},
        {"Responsable Inscripto", "LIBRO IVA VENTAS — DÉBITO FISCAL",
         {"1210.00", "1000.00", "210.00", "0.00", "INTERNO (X)"}, {"1210.00", "1000.00", "210.00", "0.00", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        const auto rows = ivaSalesBookRows(kMarch, ivaSalesBookSales(*db, kMarch, std::nullopt, clock), clock,
                                           QString::fromUtf8(c.condition));
        ASSERT_EQ(rows.size(), 8u);
        EXPECT_EQ(rows[0], QStringList{QString::fromUtf8(c.title)});
        EXPECT_EQ(rows[4].contains(QStringLiteral("IVA Débito Fiscal")), c.row.size() > 2);
        EXPECT_EQ(rows[5].size(), rows[4].size());
        EXPECT_EQ(rows[5].mid(9), c.row);
        EXPECT_EQ(rows[7].mid(9), c.totals);
    }
}

TEST_F(IvaSalesBook, SellersSeeTheirOwnAndUnassignedSales) {
    for (std::optional<int64_t> seller : {std::optional<int64_t>(7), std::optional<int64_t>(8), std::optional<int64_t>()}) {
        data::Sale s = voucher(march(4), 100, false);
        s.sellerId = seller;
        put(s);
    }
    auto sellersOf = [&](const std::optional<data::User>& user) {
        QList<std::optional<int64_t>> out;
        for (const data::Sale& s : ivaSalesBookSales(*db, kMarch, user, clock)) out << s.sellerId;
        return out;
    };
    using Sellers = QList<std::optional<int64_t>>;
    EXPECT_EQ(sellersOf(userWith(7, QStringLiteral("VENDEDOR"))), Sellers({7, std::nullopt}));
    EXPECT_EQ(sellersOf(userWith(9, QStringLiteral("ADMIN"))), Sellers({7, 8, std::nullopt}));
    EXPECT_EQ(sellersOf(std::nullopt), Sellers({7, 8, std::nullopt}));
}

TEST_F(IvaSalesBook, CancelWritesNothingAndAnUnwritablePathFallsBackToDocuments) {
    seedMarch();
    EXPECT_FALSE(await(service->exportIvaSalesBook(kMarch, std::nullopt)));  // cancelled
    EXPECT_TRUE(QDir(dir() + QStringLiteral("/Documents")).isEmpty());

    dialog.answer = dir() + QStringLiteral("/no/such/folder/libro.csv");
    const QString fallback = dir() + QStringLiteral("/Documents/LibroIVAVentas_") +
                             QString::number(clock.now().micros / 1000) + QStringLiteral(".csv");
    EXPECT_EQ(await(service->exportIvaSalesBook(kMarch, std::nullopt)), fallback);
    EXPECT_EQ(readAll(fallback), readAll(QStringLiteral(BK_REPORTS_GOLDEN "/libro_iva_ventas.csv")));

    system::overrideDocumentsFolder(dir() + QStringLiteral("/missing"));
    EXPECT_EQ(await(service->exportIvaSalesBook(kMarch, std::nullopt)), std::nullopt);
}
