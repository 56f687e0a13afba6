// One amount, written by every place that shows it: the roll ticket, the A4
// invoice, the receipts list and the printed IVA book all say the same
// text for the same sale, whatever corner of rounding its total sits on.

#include <gtest/gtest.h>

#include "documents/document_fixtures.h"
#include "documents/receipts/receipt_rows.h"
#include "documents/sale_document_service.h"
#include "platform/core/numbers.h"
#include "reports/report_analytics.h"
#include "platform/pdf/flow.h"
#include "reports/report_pdf.h"
#include "reports/reports_fixture.h"

using namespace bk;
using namespace bk::test;

namespace {

class NumberTexts : public ReportsTest {};

QString pdfText(const QByteArray& bytes) { return pdfPages(bytes).join(QLatin1Char(' ')); }

}  // namespace

TEST_F(NumberTexts, TicketInvoiceListAndBookWriteTheSameAmount) {
    const struct {
        double total;
        const char* shown;
    } cases[] = {
        {1210, "$1210.00"},
        {4501.5, "$4501.50"},
        {1000.015, "$1000.01"},  // the double lies below the half cent
        {2.675, "$2.67"},
        {1234.565, "$1234.57"},  // and here above it
        {0.125, "$0.13"},        // an exact half cent goes up
        {987654321.99, "$987654321.99"},
    };
    int day = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        data::Sale s = fiscalSale();
        s.id = 0;
        s.date = may(day, 10);
        s.items = {line(QStringLiteral("Tornillos"), 1, c.total)};
        s.total = c.total;
        s.netAmount.reset();
        s.vatAmount.reset();
        put(s);
        const QString shown = QString::fromUtf8(c.shown);
        ASSERT_EQ(formatMoney(c.total), shown);

        const QString ticket = pdfText(
            pdf::toPdf(documents::SaleDocumentService::buildSaleDocumentPdf(false, true, shopProfile(), s)));
        EXPECT_TRUE(ticket.contains(QStringLiteral("TOTAL: ") + shown)) << ticket.toStdString();
        const QString invoice = pdfText(
            pdf::toPdf(documents::SaleDocumentService::buildSaleDocumentPdf(false, false, shopProfile(), s)));
        EXPECT_TRUE(invoice.contains(shown)) << invoice.toStdString();
        EXPECT_EQ(documents::receipts::receiptAmount(s), QStringLiteral("+") + shown);

        const auto period = reports::ReportPeriod::customRange(QDate(2024, 5, day), QDate(2024, 5, day));
        const reports::ReportAnalytics a = reports::computeAnalytics(*db, period, std::nullopt, clock);
        const QString book = pdfText(pdf::toPdf(reports::buildReportPdf(reports::kIvaSalesBookTitle, QDate(2024, 5, 15),
                                                                        QStringLiteral("Mayo"), a)));
        EXPECT_TRUE(book.contains(QStringLiteral("Facturación Bruta (Facturas emitidas): ") + shown))
            << book.toStdString();
        ++day;
    }
}
