/*
 * Checks the text of the profitability CSV and where the file ends up. The analytics are built by
 * hand and passed to the service, so the tests cover formatting and saving, not the calculation.
 * The service asks the registered save dialog, here a fake with a preset answer, and the tests
 * then read back the file it wrote or look for the one in the Documents folder. A fixed clock
 * makes the suggested name and the fallback name predictable.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "platform/system/paths.h"
#include "reports/profitability_csv.h"
#include "reports/report_service.h"
#include "reports_fixture.h"
#include "support/await.h"

using namespace bk;
using namespace bk::test;
using namespace bk::reports;

namespace {

// Answers the save dialog as the test says, and keeps what it was asked.
class FakeSaveDialog final : public CsvSaveDialog {
public:
    // Constructing the fake registers it as the dialog in use; the destructor unregisters it so
    // that no pointer to a dead fixture member stays behind.
    FakeSaveDialog() { setInstance(this); }
    ~FakeSaveDialog() override { setInstance(nullptr); }
    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString extension, QString suggested) override {
        asked << title << extension << suggested;
        // Thrown inside a coroutine, the exception reaches the caller when it awaits the task, not
        // at the call itself.
        if (fails) throw std::runtime_error("no dialog");
        co_return answer;
    }
    // Left empty, it stands for a user who cancelled.
    std::optional<QString> answer;
    bool fails = false;
    QStringList asked;
};

// A file that cannot be opened reads as empty bytes.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One category, three products (a name with a quote, a formula-like name,
// one without cost) and two clients.
ReportAnalytics golden() {
    // The figures agree with each other: 1500 - 900.25 - 0.1 gives the net profit of 599.65, while
    // margin and markup leave waste out: 599.75 / 1500 is 39.98 % and 599.75 / 900.25 is 66.62 %.
    ReportAnalytics a;
    a.revenue = 1500;
    a.costOfGoods = 900.25;
    a.wasteCost = 0.1;
    a.netProfit = 599.65;
    a.marginPercent = 39.983333;
    a.markupPercent = 66.6204;
    a.salesCount = 3;
    a.averageTicket = 500;
    a.categoryRows = {{QStringLiteral("Almacén"), 2.5, 1500, 900.25, 599.75, 39.983333},
                      {QStringLiteral("-Ofertas"), 0, 0, 0, 0, 0}};
    a.productRanking = {{1, 12, QStringLiteral("Queso \"Cremoso\""), 2.5, 1000, 400, 40, true},
                        {2, 13, QStringLiteral("=HYPERLINK(\"x\")"), 1, 500, 199.75, 39.95, true},
                        {3, 14, QStringLiteral("Bolsa"), 1, 0, 0, 0, false}};
    a.clientRanking = {{1, QStringLiteral("Pérez, Juan"), 2, 1000}, {2, QStringLiteral("@Ana"), 1, 500}};
    a.supplierRanking = {{1, QStringLiteral("Molino"), 1, 99}};
    return a;
}

class ProfitabilityCsv : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        clock.set(Instant::fromLocal(2026, 12, 14, 20, 11, 3, 123000));
        system::overrideDocumentsFolder(dir() + QStringLiteral("/Documents"));
        QDir().mkpath(dir() + QStringLiteral("/Documents"));
        service = std::make_unique<ReportService>(*db, clock);
    }
    // The override is not tied to the fixture's lifetime, so it is undone here for the tests that
    // follow.
    void TearDown() override { system::overrideDocumentsFolder({}); }

    std::optional<QString> exportCsv(const ReportAnalytics& a) {
        return await(service->exportProfitabilityCsv(ReportPeriod{}, a));
    }
    // The name carries the clock's time in milliseconds. The clock stands still, so the test works
    // out the same name as the service.
    QString fallbackPath() const {
        return dir() + QStringLiteral("/Documents/Rentabilidad_") + QString::number(clock.now().micros / 1000) +
               QStringLiteral(".csv");
    }

    FakeSaveDialog dialog;
    std::unique_ptr<ReportService> service;
};

}  // namespace

// Quotes inside a cell are doubled, an empty row becomes an empty line, and no line break follows
// the last row. The formula guard puts an apostrophe before "=1+1" and "+54 11" but leaves the
// negative percentage "-12.50%" as it is. Timestamps drop the fraction of a second.
TEST(CsvEncoding, QuotesOnlyWhatNeedsItAndDisarmsFormulas) {
    EXPECT_EQ(csvText({{"a", "b,c", "say \"hi\""}, {}, {"line\nbreak", "cr\r"}}),
              QStringLiteral("a,\"b,c\",\"say \"\"hi\"\"\"\r\n\r\n\"line\nbreak\",\"cr\r\""));
    // Data cells pass the shared formula guard.
    EXPECT_EQ(csvText({{"=1+1", "+54 11", "-12.50%", "Ana"}}), QStringLiteral("'=1+1,'+54 11,-12.50%,Ana"));
    EXPECT_EQ(csvTimestamp(Instant::fromLocal(2026, 12, 14, 20, 11, 3, 123456)), QStringLiteral("2026-12-14 20:11:03"));
    EXPECT_EQ(csvTimestamp(Instant::fromLocal(2026, 1, 2, 3, 4, 5)), QStringLiteral("2026-01-02 03:04:05"));
}

TEST_F(ProfitabilityCsv, WritesTheGoldenFileWhereTheUserChose) {
    dialog.answer = dir() + QStringLiteral("/mi_reporte");
    const std::optional<QString> path = exportCsv(golden());
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir() + QStringLiteral("/mi_reporte.csv"));
    // The suggested name takes the first day of the clock's month, 2026_12_1, although the clock
    // stands on the 14th.
    EXPECT_EQ(dialog.asked, QStringList({"Guardar Reporte de Rentabilidad CSV", "csv", "Rentabilidad_2026_12_1.csv"}));
    EXPECT_EQ(readAll(*path), readAll(QStringLiteral(BK_REPORTS_GOLDEN "/rentabilidad.csv")));
}

TEST_F(ProfitabilityCsv, EmptyAnalyticsKeepEveryFixedRow) {
    dialog.answer = dir() + QStringLiteral("/vacio.CSV");
    const std::optional<QString> path = exportCsv(ReportAnalytics{});
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir() + QStringLiteral("/vacio.CSV"));  // nothing appended
    const QString text = QString::fromUtf8(readAll(*path));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.size(), 23);
    EXPECT_EQ(lines[6], QStringLiteral("Facturacion Bruta Total,0.00"));
    // With no revenue the margin prints as zero, not as the result of a division by zero.
    EXPECT_EQ(lines[10], QStringLiteral("Margen Bruto sobre Ventas (%),0.00%"));
    EXPECT_EQ(lines[12], QStringLiteral("Total de Ventas (Tickets),0"));
    EXPECT_EQ(lines.last(), QStringLiteral("Posicion,Cliente,Tickets,Total Comprado ($)"));
}

TEST_F(ProfitabilityCsv, CancelWritesNothingAndFailuresFallBackToDocuments) {
    EXPECT_FALSE(exportCsv(golden()));  // cancelled
    EXPECT_TRUE(QDir(dir() + QStringLiteral("/Documents")).isEmpty());

    // The parent folder does not exist, so the chosen path cannot be written and the same bytes go
    // to Documents.
    dialog.answer = dir() + QStringLiteral("/no/such/folder/r.csv");
    EXPECT_EQ(exportCsv(golden()), fallbackPath());
    EXPECT_EQ(readAll(fallbackPath()), readAll(QStringLiteral(BK_REPORTS_GOLDEN "/rentabilidad.csv")));

    // The next export falls back to the same name, so the first copy is removed beforehand.
    QFile::remove(fallbackPath());
    dialog.fails = true;
    EXPECT_EQ(exportCsv(golden()), fallbackPath());

    // When the fallback cannot be written either: none, without a message.
    system::overrideDocumentsFolder(dir() + QStringLiteral("/missing"));
    EXPECT_FALSE(exportCsv(golden()));
}
