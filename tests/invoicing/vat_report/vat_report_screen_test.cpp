// "Control Impositivo e IVA" as the user sees it: which blocks show for a
// period, the amounts and shares, the card rows by width, the period bar
// shared with "Comprobantes y NC", and the two exports.

#include "invoicing/vat_report/ui/vat_report_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QRegularExpression>
#include <QTest>
#include <cmath>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/controls.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/tracking_tabs.h"
#include "data/database_service.h"
#include "data/records.h"
#include "data/sale.h"
#include "documents/receipts/ui/receipts_screen.h"
#include "platform/pdf/print_service.h"
#include "platform/system/paths.h"
#include "reports/profitability_csv.h"
#include "reports/report_service.h"
#include "reports/ui/date_range_dialog.h"
#include "reports/ui/report_period_bar.h"
#include "support/log_in.h"
#include "support/store_faults.h"
#include "support/store_test.h"
#include "support/snacks.h"
#include "support/recording_prints.h"

using namespace bk;
using namespace bk::invoicing::ui;
using reports::AnalyticsPeriod;
using reports::ReportPeriod;

namespace {

// Takes the place of the CSV save dialog for as long as the object lives: the constructor
// registers it as the instance and the destructor clears it. A test keeps it as a local, so no
// window opens and the next test starts without it.
class SaveDialog final : public reports::CsvSaveDialog {
public:
    SaveDialog() { setInstance(this); }
    ~SaveDialog() override { setInstance(nullptr); }
    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString, QString) override {
        std::optional<QString> chosen = answer;  // co_return would move the member out
        co_return chosen;
    }
    // The path the next export receives. Left empty it stands for a cancelled dialog, and a test
    // may change it between two clicks.
    std::optional<QString> answer;
};


// Puts one or more screens in a shown window over a temporary store, with the clock stopped at
// Thursday 15 May 2025, so that "this month" and "this week" have known limits. Sales go in before
// open(), which returns once the report has loaded.
class VatReportTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Keeps whatever is written to the documents folder inside the test's own directory.
        // TearDown lifts the override.
        system::overrideDocumentsFolder(dir());
        clock.set(Instant::fromLocal(2025, 5, 15, 14, 30));
        // The fixture and the scope hold the same object, so a test can read or watch the very
        // period that the screens change.
        periods = std::make_shared<reports::ReportPeriodProviders>(scope, clock, &db());
        scope.put(periods);
        scope.put(std::make_shared<reports::ReportProviders>(scope, clock, &db()));
        window.resize(1100, 800);
        window.show();
    }
    void TearDown() override {
        // Screens go before the store is torn down, since they read from it. Only direct children
        // are listed: each one deletes its own descendants, and a recursive list would hold
        // pointers already freed.
        for (auto* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        // A turn of the event loop lets deferred deletions and queued calls finish while the store
        // still exists.
        QTest::qWait(1);
        // The registry is shared by the whole process, so tabs installed by one test would
        // otherwise show up in the next.
        app::ui::TrackingTabRegistry::instance().clear();
        system::overrideDocumentsFolder({});
        StoreTest::TearDown();
    }

    void logIn(const QString& role) { test::logInAs(scope, role); }

    // Stores one sale with an item for each {rate, VAT} pair. A credit note is given by a negative
    // total and an "NC-" letter, while its VAT amounts stay positive. Without pairs the sale has
    // no items, and its net and VAT remain unset rather than zero.
    void addSale(Instant date, double total, bool fiscal, std::optional<QString> letter = {},
                 std::vector<std::pair<double, double>> rateVat = {}) {
        data::Sale s;
        s.date = date;
        s.total = total;
        s.isFiscal = fiscal;
        s.invoiceLetter = std::move(letter);
        s.paymentMethod = QStringLiteral("Efectivo");
        for (const auto& [rate, vat] : rateVat) {
            data::SaleItem item;
            item.vatRate = rate;
            item.vatAmount = vat;
            // The net is worked back from the VAT: 168 at 21 % gives 800, and 42 at 10.5 % gives
            // 400. The rate must not be zero, as it is the divisor.
            item.netAmount = vat * 100 / rate;
            item.subtotal = *item.netAmount + vat;
            s.items.push_back(item);
            s.netAmount = s.netAmount.value_or(0) + std::fabs(*item.netAmount);
            s.vatAmount = s.vatAmount.value_or(0) + vat;
        }
        db().write([&] { data::sales(db()).put(s); });
    }

    // The window owns the screen, and TearDown deletes it, so callers must not.
    VatReportScreen* open() {
        auto* screen = new VatReportScreen(scope, &window);
        screen->resize(window.size());
        screen->show();
        settle(screen);
        return screen;
    }
    // Waits up to 5 seconds for the loading placeholder to leave the content, then handles pending
    // events so the new widgets are laid out. It must run before figures are read, and again after
    // anything that may reload them.
    void settle(VatReportScreen* screen) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->content()->findChild<QWidget*>("vatReportLoading"); }, 5000));
        QApplication::processEvents();
    }
    static QString text(QWidget* root, const QString& name) {
        auto* l = root->findChild<QLabel*>(name);
        if (!l) return QStringLiteral("<none>");
        if (auto* e = dynamic_cast<app::ui::ElidedLabel*>(l)) return e->fullText();
        return l->text();
    }
    // The "credit" property is written out as " (rojo)", so one list comparison checks text, order
    // and which chips are marked as credit notes.
    static QStringList chips(VatReportScreen* screen) {
        QStringList out;
        for (auto* c : screen->content()->findChildren<QPushButton*>("vatChip"))
            out << c->text() + (c->property("credit").toBool() ? QStringLiteral(" (rojo)") : QString());
        return out;
    }
    // The last message and its background as "text|#aarrggbb", or an empty string when none was
    // shown. Earlier messages count too, so a second wait has to look for the new text.
    QString snack() {
        if (test::shownSnacks().isEmpty()) return {};
        return test::lastSnack() + QLatin1Char('|') + test::lastSnackBackground().name(QColor::HexArgb);
    }

    state::AppScope scope;
    FakeClock clock;
    std::shared_ptr<reports::ReportPeriodProviders> periods;
    // Declared last and so destroyed first, before the scope and the clock that its screens use.
    QWidget window;
};

}  // namespace

TEST_F(VatReportTest, APeriodWithoutSalesShowsTheHeaderAndTheEmptyCard) {
    addSale(Instant::fromLocal(2025, 4, 30, 12, 0), 1210, true, QStringLiteral("B"));  // another month
    VatReportScreen* screen = open();
    EXPECT_TRUE(screen->periodBar()->isVisible());
    ASSERT_TRUE(screen->csvButton());
    EXPECT_TRUE(screen->csvButton()->isEnabled());
    // Both exports stay available for a period with nothing in it.
    EXPECT_TRUE(screen->pdfButton()->isEnabled());
    EXPECT_EQ(text(screen, "vatReportEmptyText"), "No hay ventas ni notas de crédito registradas en este período.");
    EXPECT_FALSE(screen->findChild<VatSummaryRow*>());
    EXPECT_FALSE(screen->findChild<QWidget*>("vatRatesCard"));
}

TEST_F(VatReportTest, OnlyCreditNotesShowNegativeNetFiguresAndZeroShares) {
    addSale(Instant::fromLocal(2025, 5, 2, 10, 0), -1210, false, QStringLiteral("NC-X"), {{21, 210}});
    addSale(Instant::fromLocal(2025, 5, 3, 10, 0), -121, false, QStringLiteral("NC-X"), {{10.5, 10.5}});
    VatReportScreen* screen = open();
    // The nets are 210 / 21 % = 1000 and 10.5 / 10.5 % = 100, hence -1100; the VAT is 210 + 10.5 =
    // 220.50, all of it deducted.
    EXPECT_EQ(text(screen, "vatCardNetBaseAmount"), "-$1100.00");
    EXPECT_EQ(text(screen, "vatCardCreditVatAmount"), "-$220.50");
    EXPECT_EQ(text(screen, "vatCardNetVatAmount"), "-$220.50");
    // With a negative net VAT a share has no meaning, so each rate shows 0.0% while the TOTAL row
    // keeps its 100%.
    EXPECT_EQ(text(screen, "vatRateCell_1_7"), "0.0%");
    EXPECT_EQ(text(screen, "vatRateCell_2_7"), "0.0%");
    EXPECT_EQ(text(screen, "vatRateCell_3_0"), "TOTAL");
    EXPECT_EQ(text(screen, "vatRateCell_3_7"), "100%");
    EXPECT_EQ(chips(screen), QStringList({"Nota de Crédito X: 2 (rojo)"}));
}

TEST_F(VatReportTest, FiguresSharesOriginAndChips) {
    // Net VAT 210 of which 168 at 21 % and 42 at 10.5 %.
    addSale(Instant::fromLocal(2025, 5, 2, 10, 0), 1410, true, QStringLiteral("A"), {{21, 168}, {10.5, 42}});
    // This sale and the credit note after it cancel out: they add 210 to the gross VAT (168 + 42 +
    // 210 = 420) and take 210 away, leaving the fiscal 210 as the net.
    addSale(Instant::fromLocal(2025, 5, 5, 10, 0), 1210, false, QStringLiteral("X"), {{21, 210}});
    addSale(Instant::fromLocal(2025, 5, 6, 10, 0), -1210, false, QStringLiteral("NC-X"), {{21, 210}});
    VatReportScreen* screen = open();
    EXPECT_EQ(text(screen, "vatRateCell_1_0"), "21% — Tasa General");
    EXPECT_EQ(text(screen, "vatRateCell_1_2"), "-$1000.00");
    // At 21 % the net VAT is 168 + 210 - 210 = 168, and 168 / 210 is 80 %. The remaining 42 at
    // 10.5 % make the other 20 %.
    EXPECT_EQ(text(screen, "vatRateCell_1_7"), "80.0%");
    EXPECT_EQ(text(screen, "vatRateCell_2_0"), "10.5% — Tasa Reducida");
    EXPECT_EQ(text(screen, "vatRateCell_2_7"), "20.0%");
    EXPECT_EQ(text(screen, "vatCardGrossVatAmount"), "$420.00");
    EXPECT_EQ(text(screen, "vatCardNetVatAmount"), "$210.00");
    EXPECT_EQ(text(screen, "vatOriginFiscalAmount"), "$210.00");
    EXPECT_EQ(text(screen, "vatOriginInternalLine"), "Ventas: $210.00 | NCs: -$210.00");
    EXPECT_EQ(chips(screen), QStringList({"Factura A: 1", "Comprobante X: 1", "Nota de Crédito X: 1 (rojo)"}));

    // The text rules themselves.
    EXPECT_EQ(vatShareText(168, 210), "80.0%");
    // A zero total gives 0.0% instead of a division by zero.
    EXPECT_EQ(vatShareText(42, 0), "0.0%");
    EXPECT_EQ(vatMoney(-5), "-$5.00");
    // vatMoney keeps the sign it is given, whereas vatDeduction takes a positive amount and puts
    // the minus itself, except on zero.
    EXPECT_EQ(vatDeduction(0), "$0.00");
    EXPECT_EQ(vatDeduction(1234.5), "-$1234.50");
}

TEST_F(VatReportTest, SummaryCardsGoFourToARowAbove700) {
    addSale(Instant::fromLocal(2025, 5, 2, 10, 0), 1210, true, QStringLiteral("B"));
    VatReportScreen* screen = open();
    auto* row = screen->findChild<VatSummaryRow*>();
    ASSERT_TRUE(row);
    // Gaps are 12 pixels. At 701 four cards share (701 - 36) / 4 = 166, rounded down; at 700 two
    // share (700 - 12) / 2 = 344. The third value is the first card on the second row, and 4 means
    // there is none.
    for (const auto& [width, cardWidth, secondRowFrom] : {std::tuple{701, 166, 4}, std::tuple{700, 344, 2}}) {
        row->resize(width, row->heightForWidth(width));
        const auto& cards = row->cards();
        ASSERT_EQ(cards.size(), 4u);
        for (size_t i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(cards[i]->width(), cardWidth) << width;
            EXPECT_EQ(cards[i]->y() > 0, int(i) >= secondRowFrom) << width << " card " << i;
        }
        EXPECT_EQ(cards[1]->x(), cardWidth + 12);
    }
}

TEST_F(VatReportTest, SegmentsAndTheCustomRangeShareThePeriodWithTheReceipts) {
    documents::receipts::installReceiptsTab();
    installVatReportTab();
    app::ui::TrackingTabHost host(scope, &window);
    host.resize(window.size());
    host.show();
    const int vatTab = host.tabs()->count() - 1;
    EXPECT_EQ(host.tabs()->tabText(vatTab), "Control Impositivo e IVA");
    EXPECT_EQ(host.tabs()->tabText(vatTab - 1), "Comprobantes y NC");
    // content() and showPosition() take a tab's registered position, 6 or 5, not its index in the
    // tab bar, which is counted from the end above.
    auto* screen = qobject_cast<VatReportScreen*>(host.content(6));
    auto* receipts = qobject_cast<documents::receipts::ReceiptsScreen*>(host.content(5));
    ASSERT_TRUE(screen && receipts);
    host.showPosition(6);
    settle(screen);
    reports::ui::ReportPeriodBar* bar = screen->periodBar();
    EXPECT_TRUE(bar->segment(AnalyticsPeriod::thisMonth)->isChecked());

    // Tapping the selected segment changes nothing.
    QSignalSpy changes(&periods->reportPeriod, &state::Provider::changed);
    QTest::mouseClick(bar->segment(AnalyticsPeriod::thisMonth), Qt::LeftButton);
    EXPECT_EQ(changes.count(), 0);
    // A plain checkable button would have been unchecked by that click.
    EXPECT_TRUE(bar->segment(AnalyticsPeriod::thisMonth)->isChecked());

    QTest::mouseClick(bar->segment(AnalyticsPeriod::thisWeek), Qt::LeftButton);
    EXPECT_EQ(periods->reportPeriod.value(), ReportPeriod::quick(AnalyticsPeriod::thisWeek));
    // The week runs from Monday the 12th to today, the 15th, and the receipts follow without being
    // told directly.
    EXPECT_EQ(receipts->periodButton()->text(), "12/05 - 15/05");

    // A March chosen from the receipts shows here as the custom period.
    QTest::mouseClick(receipts->periodButton(), Qt::LeftButton);
    reports::ui::DateRangeDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The search covers the whole application, and the visibility check passes over any
            // dialog that is hidden.
            for (QWidget* w : QApplication::allWidgets())
                if (auto* d = qobject_cast<reports::ui::DateRangeDialog*>(w); d && d->isVisible()) dialog = d;
            return dialog != nullptr;
        },
        2000));
    // The first date clicked starts the range and the second ends it. The signal is emitted
    // directly, which avoids having to find the cell of a day in the calendar.
    emit dialog->calendar()->clicked(QDate(2025, 3, 1));
    emit dialog->calendar()->clicked(QDate(2025, 3, 31));
    QTest::mouseClick(dialog->findChild<QPushButton*>("dateRangeSave"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return periods->reportPeriod.value().period == AnalyticsPeriod::custom; }, 3000));
    EXPECT_EQ(bar->customButton()->text(), "Personalizado (01/03 - 31/03)");
    for (AnalyticsPeriod p : {AnalyticsPeriod::today, AnalyticsPeriod::thisWeek, AnalyticsPeriod::thisMonth,
                              AnalyticsPeriod::thisYear})
        EXPECT_FALSE(bar->segment(p)->isChecked());
}

TEST_F(VatReportTest, CsvExportReportsWhereTheBookWent) {
    addSale(Instant::fromLocal(2025, 5, 2, 10, 0), 1210, true, QStringLiteral("B"));
    SaveDialog dialog;
    // The book leaves the program only for "reports.fiscal".
    logIn("VENDEDOR");
    VatReportScreen* screen = open();
    QTest::mouseClick(screen->csvButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChild<QDialog*>("bkPermissionDialog") != nullptr; }, 5000));
    // Closes the refusal so the export can be tried again; no message may have appeared, as
    // nothing was saved or attempted.
    delete screen->findChild<QDialog*>("bkPermissionDialog");
    EXPECT_TRUE(snack().isEmpty());

    logIn("ADMIN");
    settle(screen);
    QTest::mouseClick(screen->csvButton(), Qt::LeftButton);  // cancelled
    EXPECT_TRUE(QTest::qWaitFor([&] { return !snack().isEmpty(); }, 5000));
    // Cancelling gives the red message, the same wording as for a book that could not be saved.
    EXPECT_EQ(snack(), "No se pudo guardar el Libro IVA Ventas.|#ffe53935");

    dialog.answer = dir() + QStringLiteral("/libro.csv");
    QTest::mouseClick(screen->csvButton(), Qt::LeftButton);
    // The red message is still the last one at this point, so waiting for any text would end at
    // once; the success text starts with "Libro".
    EXPECT_TRUE(QTest::qWaitFor([&] { return snack().startsWith("Libro"); }, 5000));
    EXPECT_EQ(snack(), "Libro IVA Ventas guardado en: " + dir() + "/libro.csv|#ff43a047");
    EXPECT_TRUE(QFile::exists(dir() + QStringLiteral("/libro.csv")));
}

TEST_F(VatReportTest, PdfExportSharesTheFiscalReport) {
    addSale(Instant::fromLocal(2025, 5, 2, 10, 0), 1210, true, QStringLiteral("B"));
    test::RecordingPrints shared;
    logIn("ADMIN");
    VatReportScreen* screen = open();
    QTest::mouseClick(screen->pdfButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shared.shared.empty(); }, 10000));
    // Only the start of the name is compared, and the "%PDF" signature is enough to tell that a
    // document was produced. A successful share shows no message.
    EXPECT_TRUE(shared.shared.front().name.startsWith("Informe_Libro_IVA_Ventas_y_Débito_Fiscal_"));
    EXPECT_TRUE(shared.shared.front().pdf.startsWith("%PDF"));
    EXPECT_TRUE(test::shownSnacks().isEmpty()) << test::lastSnack().toStdString();
}

TEST_F(VatReportTest, AFailedReadShowsItsTextBelowAUsablePeriodBar) {
    addSale(Instant::fromLocal(2025, 5, 2, 10, 0), 1210, true, QStringLiteral("B"));
    // Renaming the table after the sale is stored makes the report's query fail while the database
    // itself still opens.
    test::runStoreSql(db().path(), R"(ALTER TABLE "Sale" RENAME TO "SaleGone";)");
    VatReportScreen* screen = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->content()->findChild<QLabel*>("vatReportError"); }, 5000));
    const QString error = text(screen, "vatReportError");
    EXPECT_TRUE(error.startsWith("Error: ")) << error.toStdString();
    // The export buttons belong to a loaded report, so a failed read offers none, yet the period
    // bar still changes the shared period.
    EXPECT_FALSE(screen->csvButton());

    QTest::mouseClick(screen->periodBar()->segment(AnalyticsPeriod::thisYear), Qt::LeftButton);
    EXPECT_EQ(periods->reportPeriod.value(), ReportPeriod::quick(AnalyticsPeriod::thisYear));
    EXPECT_TRUE(screen->periodBar()->segment(AnalyticsPeriod::thisYear)->isChecked());
}

TEST_F(VatReportTest, AShopThatChargesNoVatIsToldItHasNoneToPay) {
    data::BusinessProfile business;
    business.vatCondition = QStringLiteral("Monotributo");
    db().write([&] { data::businessProfiles(db()).put(business); });
    // The item carries the 21 % rate with no VAT, so its net works out as 0. The expected base of
    // $1500.00 is therefore the sale's total, not the sum of its items' nets.
    addSale(Instant::fromLocal(2025, 5, 2, 10, 0), 1500, true, QStringLiteral("C"), {{21, 0}});
    VatReportScreen* screen = open();
    EXPECT_EQ(text(screen, "vatCardNetVatAmount"), "Sin IVA a pagar");
    EXPECT_EQ(text(screen, "vatCardNetVatSubtitle"), "Monotributo: no genera Débito Fiscal");
    EXPECT_EQ(text(screen, "vatCardNetBaseAmount"), "$1500.00");
    // The gross VAT card and the table by rate are left out altogether, not shown with zeros; the
    // voucher chips remain.
    EXPECT_FALSE(screen->findChild<QWidget*>("vatCardGrossVat"));
    EXPECT_FALSE(screen->findChild<QWidget*>("vatRatesCard"));
    EXPECT_EQ(chips(screen), QStringList({"Factura C: 1"}));
}
