/*
 * Exports reports to PDF and checks the text read back from them, so the expected strings pin down
 * wording, number format and column order together. The fixture tests hand a ready-made
 * ReportAnalytics to ReportService, the recording double keeps the resulting bytes, and pdfPages
 * turns them into one string per page. The title passed in decides which sections are printed and
 * also feeds the heading and the file name. The first test needs no fixture and calls the
 * formatting functions directly.
 */
#include <gtest/gtest.h>

#include "platform/core/errors.h"
#include "platform/pdf/print_service.h"
#include "reports/report_pdf.h"
#include "reports/report_service.h"
#include "reports_fixture.h"
#include "support/await.h"
#include "support/recording_prints.h"

using namespace bk;
using namespace bk::test;
using namespace bk::reports;

namespace {


const ReportPeriod kMarch = ReportPeriod::customRange(QDate(2026, 3, 5), QDate(2026, 3, 9));

// The main figures agree with each other: 1500 - 1685.1 = -185.1, which is -12.34% of the revenue
// and about -10.98% of the cost, and 1500 / 3 = 500. Because the result is a loss, the tests also
// cover negative money and percentages. Change one of these values and the strings expected below
// must change too.
ReportAnalytics sampleAnalytics() {
    ReportAnalytics a;
    a.revenue = 1500;
    a.costOfGoods = 1685.1;
    a.marginPercent = -12.34;
    a.markupPercent = -10.98;
    a.salesCount = 3;
    a.averageTicket = 500;
    a.netProfit = -185.1;
    a.productRanking = {{1, 10, QStringLiteral("Queso Cremoso"), 2.5, 1000, -123.4, -12.34, true},
                        {2, 11, QStringLiteral("Pan"), 3, 500, 50, 10, true}};
    a.clientRanking = {{1, QStringLiteral("Pérez, Juan"), 2, 1200}};
    a.supplierRanking = {{1, QStringLiteral("Molino Central"), 4, 8000}};
    // Kinds with a zero count sit beside kinds with a positive one, so the IVA book test can check
    // both that the former are left out and that the latter are printed.
    a.voucherCounts[QStringLiteral("Factura A")] = 0;
    a.voucherCounts[QStringLiteral("Factura B")] = 2;
    a.voucherCounts[QStringLiteral("Comprobante X")] = 0;
    a.voucherCounts[QStringLiteral("Nota de Crédito B")] = 1;
    a.vatRateRows = {{21, 100, 10, 90, 21, 2.1, 18.9, vatRateLabel(21)}};
    a.grossSales = 980.5;
    a.creditNotesTotal = 150;
    a.exemptTotal = 331.25;
    return a;
}

class ReportPdf : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        // Has to follow ReportsTest::SetUp, which opens db and sets the clock to May 2024; an
        // earlier call would be overwritten. The tests find this date in the heading and its
        // milliseconds in the file name.
        clock.set(Instant::fromLocal(2026, 3, 10, 9, 15));
        service = std::make_unique<ReportService>(*db, clock);
    }
    // Runs one export to completion and returns the page texts of the newest PDF. The count is
    // compared with the one before, not with 1, so a test may export several times.
    QStringList exportPages(const QString& title, const ReportAnalytics& a) {
        const size_t before = shared.shared.size();
        await(service->exportReportPdf(kMarch, title, a));
        EXPECT_EQ(shared.shared.size(), before + 1);
        // With nothing recorded, back() would be undefined behaviour; the empty list makes the
        // caller's page count assertion fail instead.
        return shared.shared.empty() ? QStringList() : pdfPages(shared.shared.back().pdf);
    }
    test::RecordingPrints shared;
    // Declared after shared and destroyed before it; db and clock belong to the base class, so
    // they outlive the service as well.
    std::unique_ptr<ReportService> service;
};

}  // namespace

TEST(ReportPdfTexts, AmountsQuantitiesAndFileNames) {
    EXPECT_EQ(reportMoney(980.5), QStringLiteral("$980.50"));
    EXPECT_EQ(reportMoney(-150), QStringLiteral("-$150.00"));
    // A deduction prints with a minus whichever sign it arrives with: 150 and -150 both give
    // -$150.00.
    EXPECT_EQ(reportDeduction(150), QStringLiteral("-$150.00"));
    EXPECT_EQ(reportDeduction(-150), QStringLiteral("-$150.00"));
    EXPECT_EQ(reportDeduction(0), QStringLiteral("$0.00"));
    // The sign depends on the rounded amount: 0.004 rounds to 0.00 and must not print as -$0.00.
    EXPECT_EQ(reportDeduction(0.004), QStringLiteral("$0.00"));
    // Whole quantities drop their decimals, others show two: 3.0 gives 3 and 2.5 gives 2.50.
    EXPECT_EQ(reportQuantity(2.5), QStringLiteral("2.50"));
    EXPECT_EQ(reportQuantity(3.0), QStringLiteral("3"));
    EXPECT_EQ(reportQuantity(-4.0), QStringLiteral("-4"));
    EXPECT_EQ(reportPercent(-12.34, 2), QStringLiteral("-12.34%"));
    EXPECT_EQ(reportPercent(-12.34, 1), QStringLiteral("-12.3%"));
    // Spaces become underscores while accented letters are kept, and the number is appended
    // unchanged.
    EXPECT_EQ(reportPdfFileName(QStringLiteral("Rentabilidad y Márgenes"), 1767225600123),
              QStringLiteral("Informe_Rentabilidad_y_Márgenes_1767225600123.pdf"));
}

TEST_F(ReportPdf, ClientRankingHeaderAndFileName) {
    const QStringList pages = exportPages(QStringLiteral("Ranking de Clientes"), sampleAnalytics());
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("INFORME: RANKING DE CLIENTES")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Emitido: 10/03/2026")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Período evaluado: 05/03/2026 al 09/03/2026")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Pérez, Juan 2 tickets $1200.00")));
    // The clock counts microseconds and the file name carries milliseconds, hence the division by
    // 1000.
    EXPECT_EQ(shared.shared[0].name, QStringLiteral("Informe_Ranking_de_Clientes_%1.pdf").arg(clock.now().micros / 1000));
}

TEST_F(ReportPdf, ProfitabilityPrintsMarginsAndQuantities) {
    const QStringList pages = exportPages(QStringLiteral("Rentabilidad y Márgenes"), sampleAnalytics());
    ASSERT_EQ(pages.size(), 1);
    const QString& text = pages[0];
    EXPECT_EQ(shared.shared[0].name, QStringLiteral("Informe_Rentabilidad_y_Márgenes_%1.pdf").arg(clock.now().micros / 1000));
    EXPECT_TRUE(text.contains(QStringLiteral("Margen Bruto sobre Ventas (%): -12.34%")));
    EXPECT_TRUE(text.contains(QStringLiteral("Costo de Mercadería (CMV): -$1685.10")));
    EXPECT_TRUE(text.contains(QStringLiteral("GANANCIA NETA REAL: -$185.10")));
    EXPECT_TRUE(text.contains(QStringLiteral("Total de Operaciones: 3 tickets")));
    // The ranking rows round the margin to one decimal, so -12.34 shows as -12.3%, while the
    // summary line above keeps two.
    EXPECT_TRUE(text.contains(QStringLiteral("1 Queso Cremoso 2.50 $1000.00 -$123.40 -12.3%")));
    EXPECT_TRUE(text.contains(QStringLiteral("2 Pan 3 $500.00 $50.00 10.0%")));
    // No categories: no category section.
    EXPECT_FALSE(text.contains(QStringLiteral("RENTABILIDAD POR CATEGORÍA")));

    // Product ranking: the quantity with " un.".
    const QString rankingText = exportPages(QStringLiteral("Ranking de Productos"), sampleAnalytics()).join(' ');
    EXPECT_TRUE(rankingText.contains(QStringLiteral("Queso Cremoso 2.50 un.")));
    EXPECT_TRUE(rankingText.contains(QStringLiteral("Pan 3 un.")));
}

TEST_F(ReportPdf, IvaBookListsOnlyVoucherKindsWithACount) {
    const QStringList pages = exportPages(kIvaSalesBookTitle, sampleAnalytics());
    ASSERT_EQ(pages.size(), 1);
    const QString& text = pages[0];
    EXPECT_TRUE(text.contains(QStringLiteral("Facturación Bruta (Facturas emitidas): $980.50")));
    EXPECT_TRUE(text.contains(QStringLiteral("Notas de Crédito Emitidas: -$150.00")));
    EXPECT_TRUE(text.contains(QStringLiteral("Exento / No Gravado: $331.25")));
    EXPECT_TRUE(text.contains(QStringLiteral("• IVA Oficial Autorizado (con CAE):")));
    // The label comes from vatRateLabel(21), and the six amounts follow in the order the sample
    // row lists them.
    EXPECT_TRUE(text.contains(QStringLiteral("21% — Tasa General $100.00 $10.00 $90.00 $21.00 $2.10 $18.90")));
    EXPECT_TRUE(text.contains(QStringLiteral("Factura B 2 comprobantes")));
    // The plural word is printed for a count of one too.
    EXPECT_TRUE(text.contains(QStringLiteral("Nota de Crédito B 1 comprobantes")));
    EXPECT_FALSE(text.contains(QStringLiteral("Factura A")));
    EXPECT_FALSE(text.contains(QStringLiteral("Comprobante X")));
}

TEST_F(ReportPdf, UnknownTitlesPrintTheSupplierRanking) {
    const QStringList pages = exportPages(QStringLiteral("Ranking de Proveedores"), sampleAnalytics());
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Molino Central 4 remitos $8000.00")));
}

TEST_F(ReportPdf, LongRankingRepeatsTheHeaderOnEveryPage) {
    // Only the product ranking is filled; the other figures keep their defaults.
    ReportAnalytics a;
    for (int i = 1; i <= 1300; ++i)
        a.productRanking.push_back({i, i, QStringLiteral("Producto %1").arg(i), 1, 10, 1, 10, true});
    const QStringList pages = exportPages(QStringLiteral("Ranking de Productos"), a);
    // At least 40 pages for 1300 rows means no more than 32.5 rows per page on average. As a fatal
    // assertion it also protects the pages[0] and pages[1] accesses below.
    ASSERT_GE(pages.size(), 40);
    for (const QString& page : pages) {
        EXPECT_TRUE(page.startsWith(QStringLiteral("INFORME: RANKING DE PRODUCTOS")));
        EXPECT_TRUE(page.contains(QStringLiteral("Período evaluado: 05/03/2026 al 09/03/2026")));
    }
    // The heading row only on the first page; every row exactly once.
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Pos. Producto Unidades")));
    EXPECT_FALSE(pages[1].contains(QStringLiteral("Pos. Producto")));
    // Joining with a space keeps the last word of one page apart from the first word of the next,
    // so the space-delimited searches also work at page breaks.
    const QString all = pages.join(' ');
    EXPECT_EQ(all.count(QStringLiteral(" Producto 1300 ")), 1);
    // Each product row holds this unit once, so the total shows that no row is lost or printed
    // twice where a page ends.
    EXPECT_EQ(all.count(QStringLiteral(" un. ")), 1300);
}

TEST_F(ReportPdf, AShareFailureReachesTheCaller) {
    shared.failure = QStringLiteral("No se pudo guardar el PDF: disco lleno");
    try {
        // The failure surfaces when the result is awaited, as an AppError whose text equals the
        // recorded message, with nothing added around it.
        await(service->exportReportPdf(kMarch, QStringLiteral("General"), sampleAnalytics()));
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(errorText(e), shared.failure);
    }
}
