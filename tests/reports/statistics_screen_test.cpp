// "Estadísticas" as the user sees it: the cards, boxes and lists of a
// period, the layout by width, the period bar, the states of the analytics,
// the exports, the rankings' controls and the charts' days.

#include "reports/ui/statistics_screen.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "app/ui/controls.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "data/check_record.h"
#include "data/database_service.h"
#include "data/records.h"
#include "data/sale.h"
#include "platform/pdf/print_service.h"
#include "platform/system/paths.h"
#include "pos/pos_records.h"
#include "reports/profitability_csv.h"
#include "reports/report_service.h"
#include "reports/ui/financial_charts.h"
#include "reports/ui/date_range_dialog.h"
#include "reports/ui/rankings_panel.h"
#include "reports/ui/report_period_bar.h"
#include "support/store_faults.h"
#include "support/store_test.h"
#include "support/snacks.h"
#include "support/recording_prints.h"

using namespace bk;
using namespace bk::reports;
using namespace bk::reports::ui;

namespace {

// Stands in for the dialog that asks where to save the CSV. It installs itself on construction and
// withdraws on destruction, so a test needs just a local one that lives as long as the export.
class SaveDialog final : public CsvSaveDialog {
public:
    SaveDialog() { setInstance(this); }
    ~SaveDialog() override { setInstance(nullptr); }
    // Answers without suspending and without looking at the proposed arguments.
    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString, QString) override {
        std::optional<QString> chosen = answer;
        co_return chosen;
    }
    // The path the user picks; empty means the dialog was cancelled. It is read when the dialog is
    // asked, so a test can change it between two exports.
    std::optional<QString> answer;
};


// Runs the real screen on a test store with a fixed clock. A test first writes its products and
// sales, then calls open(), which returns once the figures are on screen; later changes need
// settle() before they are checked.
class StatisticsTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Keeps whatever goes to the documents folder inside the test's own directory.
        system::overrideDocumentsFolder(dir());
        // The sales in these tests are dated 6, 8 and 12 May 2025 and have to fall in the period
        // the screen opens with. Moving this date changes the figures they expect.
        clock.set(Instant::fromLocal(2025, 5, 15, 14, 30));
        // Both sets of providers get the same scope, clock and store, so the period chosen in one
        // and the figures worked out by the other share one idea of today.
        scope.put(std::make_shared<ReportPeriodProviders>(scope, clock, &db()));
        scope.put(std::make_shared<ReportProviders>(scope, clock, &db()));
    }
    void TearDown() override {
        // A figure still being worked out ends before its screen and store go.
        if (screen) settle();
        // The screen goes before the store and the scope it reads from. Deleting a null pointer
        // does nothing, which covers tests that never open a screen.
        delete screen;
        // Turns the event loop so that events left behind by the screen are handled while the
        // store is still there.
        QTest::qWait(1);
        // The registry is one instance for the whole process, and a module installed by one test
        // would otherwise still be there in the next.
        app::ui::ModuleRegistry::instance().clear();
        system::overrideDocumentsFolder({});
        StoreTest::TearDown();
    }

    // Stores a product, then writes it again with its cost and category. A cost of nullopt means
    // that none was loaded, which is what the cost warning counts. The returned copy carries the
    // id that addSale() links to.
    data::Product addProduct(const QString& name, std::optional<double> cost, const QString& category) {
        data::Product p = test::storeProduct(db(), name, 100, 10);
        p.costPrice = cost;
        p.category = category;
        db().write([&] { data::products(db()).put(p); });
        return p;
    }
    // Writes one sale. The total and the line subtotals are stored as given and nothing here
    // compares them, so the caller has to make them add up. The product pointers are used just
    // during the call.
    void addSale(Instant date, double total, std::vector<std::pair<const data::Product*, double>> lines = {},
                 const QString& method = QStringLiteral("Efectivo")) {
        data::Sale s;
        s.date = date;
        s.total = total;
        s.paymentMethod = method;
        for (const auto& [p, subtotal] : lines) {
            data::SaleItem item;
            item.productId = p->id;
            item.productName = p->name;
            // One unit per line, so the cost of a line is the cost price of its product.
            item.quantity = 1;
            item.subtotal = subtotal;
            s.items.push_back(item);
        }
        db().write([&] { data::sales(db()).put(s); });
    }

    // Creates the screen, shows it and waits for its figures. It does not delete an earlier
    // screen: a test that opens a second one must delete the first itself.
    StatisticsScreen* open(QSize size = {1100, 800}) {
        screen = new StatisticsScreen(scope);
        screen->resize(size);
        screen->show();
        settle();
        return screen;
    }
    // Waits until the analytics have loaded and the screen has finished presenting them; checking
    // the first alone could read labels not yet filled. The last round of events lets pending
    // layout take effect. Running out of time fails the test but does not stop it.
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !scope.get<ReportProviders>().reportAnalytics.value().isLoading() &&
                       !(screen && screen->presenting());
            },
            10000));
        QApplication::processEvents();
    }
    QString text(const QString& name) const {
        auto* l = screen->findChild<QLabel*>(name);
        if (!l) return QStringLiteral("<none>");
        if (auto* e = dynamic_cast<app::ui::ElidedLabel*>(l)) return e->fullText();
        return l->text();
    }
    // The last message and its background colour, joined by a bar, or an empty string when none
    // was shown. Tests compare up to the bar, which also proves that the text ends there.
    QString snack() {
        if (test::shownSnacks().isEmpty()) return {};
        return test::lastSnack() + QLatin1Char('|') + test::lastSnackBackground().name(QColor::HexArgb);
    }
    // Keeps the event loop turning until a dialog with this name exists under the screen. It gives
    // null after three seconds, so callers assert the result before using it.
    QDialog* waitForDialog(const char* name) {
        QDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] { return (dialog = screen->findChild<QDialog*>(name)) != nullptr; }, 3000);
        return dialog;
    }

    state::AppScope scope;
    FakeClock clock;
    // Owned by the fixture and deleted in TearDown(). A test that deletes it earlier must set it
    // to null, or it would be deleted twice.
    StatisticsScreen* screen = nullptr;
};

// Analytics made in memory, for tests of the lists that need no sales. Revenue falls with the
// position; the third row alone has a large profit, so sorting by profit moves it to the top, and
// every fifth row lacks a cost.
ReportAnalytics rankedAnalytics() {
    ReportAnalytics a;
    for (int i = 1; i <= 25; ++i) {
        ProductRankingRow r;
        r.position = i;
        r.name = i <= 12 ? QStringLiteral("Yerba Mate %1").arg(i) : QStringLiteral("Fideos %1").arg(i);
        r.revenue = 1000 - i;
        r.profit = i == 3 ? 900 : 10;
        r.hasCost = i % 5 != 0;
        a.productRanking.push_back(r);
    }
    a.clientRanking.push_back({1, QStringLiteral("Pérez, Juan"), 3, 500});
    return a;
}

}  // namespace

TEST_F(StatisticsTest, APeriodWithoutSalesShowsZerosAndEmptyTexts) {
    open();
    EXPECT_EQ(text("statsCardRevenueValue"), "$0.00");
    EXPECT_EQ(text("statsCardRevenueCaption"), "0 tickets");
    EXPECT_EQ(text("statsCardWasteValue"), "$0.00");
    EXPECT_EQ(text("statsPeakDayValue"), "Sin datos");
    EXPECT_EQ(text("statsPeakHourValue"), "Sin datos");
    EXPECT_EQ(text("statsCategoriesEmpty"), "Sin ventas por categoría en este período.");
    EXPECT_EQ(text("statsCategoryCount"), "0 categorías");
    QStringList payments;
    for (auto* l : screen->findChildren<QLabel*>("statsPaymentAmount")) payments << l->text();
    // The three payment methods keep their lines even when nothing was sold.
    EXPECT_EQ(payments, QStringList({"$0.00 (0.0%)", "$0.00 (0.0%)", "$0.00 (0.0%)"}));
    auto* bars = screen->findChild<WeeklyBars*>();
    ASSERT_TRUE(bars);
    // Empty days still draw the least bar of 4, and none of them is marked as the peak.
    EXPECT_EQ(bars->heights(), std::vector<double>(7, 4.0));
    EXPECT_EQ(bars->highlighted(), std::vector<bool>(7, false));
    EXPECT_FALSE(screen->findChild<QWidget*>("statisticsCostWarning")->isVisible());
    EXPECT_TRUE(screen->findChild<QWidget*>("financialChartEmpty")->isVisible());
    EXPECT_EQ(screen->rankings()->emptyText(RankingKind::products)->text(), "No hay productos que coincidan.");
    // A widget on a tab that is not current does not count as visible, so the suppliers tab is
    // brought forward before its text is checked.
    screen->rankings()->setCurrentTab(2);
    EXPECT_TRUE(screen->rankings()->emptyText(RankingKind::suppliers)->isVisible());
    EXPECT_EQ(screen->rankings()->emptyText(RankingKind::suppliers)->text(),
              "No hay datos de proveedores en este período.");
    EXPECT_FALSE(screen->rankings()->sortButton()->isVisible());
}

TEST_F(StatisticsTest, FiguresWarningCategoriesAndPeaks) {
    std::vector<data::Product> products;
    // Product 0 is the one without a cost. Nine categories are more than the box lists. The vector
    // is filled completely before the sales take pointers into it, since growing it could move its
    // elements.
    for (int i = 0; i < 9; ++i)
        products.push_back(addProduct(QStringLiteral("Producto %1").arg(i), i == 0 ? std::nullopt : std::optional(40.0),
                                      QStringLiteral("Categoría %1").arg(i)));
    // Tuesday 6 May and Thursday 8 May sell the same; Monday 12 May less.
    addSale(Instant::fromLocal(2025, 5, 6, 9, 15), 500, {{&products[0], 100}, {&products[1], 400}});
    addSale(Instant::fromLocal(2025, 5, 8, 23, 5), 500, {{&products[2], 100}, {&products[3], 100}, {&products[4], 100},
                                                         {&products[5], 100}, {&products[6], 50}, {&products[7], 25},
                                                         {&products[8], 25}}, QStringLiteral("Cuenta Corriente"));
    // Brings the 9 o'clock hour to 600 against 500 at 23, so the peak hour is decided by amount,
    // while the peak day is a tie between Tuesday and Thursday.
    addSale(Instant::fromLocal(2025, 5, 12, 9, 40), 100, {{&products[1], 100}});
    open();
    EXPECT_TRUE(screen->findChild<QWidget*>("statisticsCostWarning")->isVisible());
    EXPECT_EQ(text("statisticsCostWarningText"),
              "Hay 1 producto(s) vendidos sin precio de costo configurado. Configurar sus costos en Inventario te dará "
              "una rentabilidad 100% exacta.");
    EXPECT_EQ(text("statsCardRevenueValue"), "$1100.00");
    EXPECT_EQ(text("statsCardRevenueCaption"), "3 tickets");
    // The previous period had no sales: growth of 100 %.
    EXPECT_EQ(text("statsCardRevenueGrowth"), "▲ +100.0%");
    EXPECT_EQ(text("statsCardCostGrowth"), "<none>");
    EXPECT_EQ(text("statsCategoryCount"), "9 categorías");
    // The counter tells the nine categories, but the box lists no more than six of them.
    EXPECT_EQ(screen->findChildren<QWidget*>("statsCategoryRow").size(), 6);
    EXPECT_EQ(text("statsPeakDayValue"), "Martes");
    EXPECT_EQ(text("statsPeakDayLine"), "$500.00 facturados");
    EXPECT_EQ(text("statsPeakHourValue"), "09:00 - 10:00");
    auto* bars = screen->findChild<WeeklyBars*>();
    // Both tied days are highlighted, although the peak box names just the earlier one.
    EXPECT_EQ(bars->highlighted(), (std::vector<bool>{false, true, false, true, false, false, false}));
    // Monday sold 100 against a peak of 500: 100 / 500 * 36 = 7.2.
    EXPECT_DOUBLE_EQ(bars->heights()[0], 7.2);
    QStringList payments;
    for (auto* l : screen->findChildren<QLabel*>("statsPaymentAmount")) payments << l->text();
    // Cash took 500 + 100 = 600 of 1100, or 54.5 %, and the current account the other 500.
    EXPECT_EQ(payments, QStringList({"$600.00 (54.5%)", "$0.00 (0.0%)", "$500.00 (45.5%)"}));

    // "Ver Lista" from the clients tab: products, without cost, all rows.
    RankingsPanel* rankings = screen->rankings();
    // Leaving the products tab first proves that the button switches back to it.
    rankings->setCurrentTab(1);
    QTest::mouseClick(screen->findChild<QPushButton*>("statisticsSeeList"), Qt::LeftButton);
    EXPECT_EQ(rankings->currentTab(), 0);
    EXPECT_EQ(rankings->rankingSort(), ProductRankingSort::unconfiguredCost);
    EXPECT_TRUE(rankings->allChip()->isChecked());
    EXPECT_FALSE(rankings->topTenChip()->isChecked());
    ASSERT_EQ(rankings->model(RankingKind::products)->rowCount(), 1);
    const QModelIndex row = rankings->model(RankingKind::products)->index(0);
    EXPECT_EQ(row.data().toString(), "Producto 0");
    EXPECT_EQ(row.data(RankingListModel::BadgeRole).toString(), "⚠️ Sin costo");
}

// A period sold at a loss shows nothing of it in green: the profit card,
// its growth badge, the category chip and the product's margin badge.
TEST_F(StatisticsTest, ALossIsNeverGreen) {
    // Costs 110 and is sold for 40: a loss of 70, and a margin of -70 / 40 = -175 %.
    const data::Product cheap = addProduct(QStringLiteral("Harina"), 110, QStringLiteral("Almacén"));
    addSale(Instant::fromLocal(2025, 5, 6, 9, 15), 40, {{&cheap, 40}});
    open();
    EXPECT_EQ(text("statsCardProfitValue"), "-$70.00");
    auto* growth = screen->findChild<QLabel*>("statsCardProfitGrowth");
    ASSERT_NE(growth, nullptr);
    EXPECT_EQ(growth->text(), "▼ -100.0%");  // from nothing to a loss
    EXPECT_FALSE(growth->property("up").toBool());
    // Revenue itself grew from nothing, so its badge stays up; the loss affects the profit's badge
    // and not this one.
    EXPECT_TRUE(screen->findChild<QLabel*>("statsCardRevenueGrowth")->property("up").toBool());
    // The properties tell how the screen judged the figure, the style sheet what is really
    // painted, so both are checked.
    const QString green = QColor(0x43, 0xA0, 0x47).name();
    EXPECT_FALSE(growth->styleSheet().contains(green)) << growth->styleSheet().toStdString();
    QLabel* chip = nullptr;
    // The chip is found by the end of its text. Product rows cannot be mistaken for it, as their
    // badges are model data and not labels.
    for (auto* l : screen->findChildren<QLabel*>())
        if (l->text().endsWith(QStringLiteral("% margen"))) chip = l;
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), "-175.0% margen");
    EXPECT_TRUE(chip->property("loss").toBool());
    EXPECT_FALSE(chip->styleSheet().contains(green)) << chip->styleSheet().toStdString();
    const QModelIndex row = screen->rankings()->model(RankingKind::products)->index(0);
    EXPECT_EQ(row.data(RankingListModel::BadgeRole).toString(), "-175.0% margen");
    EXPECT_TRUE(row.data(RankingListModel::BadgeLossRole).toBool());
}

// The rankings lie below the first screenful: they are built when the page
// scrolls to them, with the figures on screen, and at once in a window tall
// enough to show them.
TEST_F(StatisticsTest, TheRankingsAreBuiltWhenTheyComeIntoView) {
    const data::Product yerba = addProduct(QStringLiteral("Yerba"), 40, QStringLiteral("Almacén"));
    addSale(Instant::fromLocal(2025, 5, 6, 9, 15), 100, {{&yerba, 100}});
    open({1366, 768});
    // Searched with findChild() rather than through the screen's accessor, as the point is whether
    // the panel exists yet.
    EXPECT_EQ(screen->findChild<RankingsPanel*>(), nullptr);
    auto* scroll = screen->findChild<QScrollArea*>("statisticsHistoryScroll");
    ASSERT_NE(scroll, nullptr);
    // Moving the scroll bar is enough to build the panel: it is looked up right after, with no
    // turn of the event loop between.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    auto* rankings = screen->findChild<RankingsPanel*>();
    ASSERT_NE(rankings, nullptr);
    EXPECT_TRUE(rankings->isVisible());
    ASSERT_EQ(rankings->model(RankingKind::products)->rowCount(), 1);
    EXPECT_EQ(rankings->model(RankingKind::products)->index(0).data().toString(), "Yerba");

    // open() would just overwrite the pointer, so the first screen has to be deleted here.
    delete screen;
    screen = nullptr;
    open({1366, 3000});
    // Nothing scrolls in the tall window, and the panel may take some turns of the event loop to
    // appear, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->findChild<RankingsPanel*>() != nullptr; }, 10000));
}

TEST_F(StatisticsTest, TheChartStandsBesideTheIndicatorsFrom800) {
    // One pixel below the limit the indicators stand under the chart; at 800 they move beside it,
    // at the same height and to its right. The same screen is resized, so the layout has to follow
    // a live change.
    open({799, 900});
    EXPECT_FALSE(screen->wide());
    QApplication::processEvents();
    EXPECT_GT(screen->indicatorsColumn()->y(), screen->chart()->y());
    screen->resize(800, 900);
    // Positions are read after the resize has gone through the event loop; before that they could
    // still be the old ones.
    QApplication::processEvents();
    EXPECT_TRUE(screen->wide());
    EXPECT_EQ(screen->indicatorsColumn()->y(), screen->chart()->y());
    EXPECT_GT(screen->indicatorsColumn()->x(), screen->chart()->x());

    // The grid is given the rules as functions and has to apply them to its own width: four cards
    // of 241 in a row at 1000, two of 344 at 700.
    CardGrid grid(summaryCardsPerRow, summaryCardWidth);
    std::vector<QWidget*> cards;
    for (int i = 0; i < 4; ++i) cards.push_back(new QWidget);
    grid.setCards(cards);
    // Shown before it is resized, because Qt holds back resize events for hidden widgets.
    grid.show();
    grid.resize(1000, 400);
    for (QWidget* c : cards) EXPECT_EQ(c->width(), 241);
    EXPECT_EQ(cards[3]->y(), cards[0]->y());
    grid.resize(700, 400);
    for (QWidget* c : cards) EXPECT_EQ(c->width(), 344);
    // With two per row the third card opens the second row, back at the left edge.
    EXPECT_GT(cards[2]->y(), cards[0]->y());
    EXPECT_EQ(cards[2]->x(), 0);
}

TEST_F(StatisticsTest, ExportsShowOnlyWithFiguresAndAFailureKeepsThePeriodBar) {
    // Built by hand, since open() waits for the figures and the loading state would be over by
    // then.
    screen = new StatisticsScreen(scope);
    screen->resize(1100, 800);
    screen->show();
    EXPECT_TRUE(scope.get<ReportProviders>().reportAnalytics.value().isLoading());
    EXPECT_FALSE(screen->exportControls()->isVisible());
    EXPECT_TRUE(screen->loadingIndicator()->isVisible());
    settle();
    EXPECT_TRUE(screen->exportControls()->isVisible());

    // Without its table the next calculation fails, while the screen and the figures already shown
    // were fine.
    test::runStoreSql(db().path(), R"(ALTER TABLE "Sale" RENAME TO "SaleGone";)");
    QTest::mouseClick(screen->recalculateButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_TRUE(screen->errorLabel()->text().startsWith("Error al calcular: ")) << screen->errorLabel()->text().toStdString();
    EXPECT_FALSE(screen->exportControls()->isVisible());
    // The period bar has to remain usable after the error, so that the user can choose another
    // period.
    EXPECT_TRUE(screen->periodBar()->isVisible());
    EXPECT_TRUE(screen->periodBar()->segment(AnalyticsPeriod::today)->isEnabled());
}

TEST_F(StatisticsTest, ACustomPeriodNamesItsDaysAndHoyDropsThem) {
    auto& period = scope.get<ReportPeriodProviders>().reportPeriod;
    open();
    // Chosen in the calendar the custom button opens.
    QTest::mouseClick(screen->periodBar()->customButton(), Qt::LeftButton);
    DateRangeDialog* dialog = nullptr;
    // The calendar is a window of its own, so it is looked for among the visible top-level widgets
    // and not under the screen.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<DateRangeDialog*>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    }));
    // Emits the calendar's signal instead of aiming at a day cell, whose place depends on the
    // style. The first click sets the start and the second the end.
    emit dialog->calendar()->clicked(QDate(2025, 3, 1));
    emit dialog->calendar()->clicked(QDate(2025, 3, 15));
    QTest::mouseClick(dialog->findChild<QPushButton*>("dateRangeSave"), Qt::LeftButton);
    // Wait for the period before settling: until it changes the old figures are still loaded, and
    // settle() could return at once with them.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return period.value() == ReportPeriod::customRange(QDate(2025, 3, 1), QDate(2025, 3, 15));
    }));
    settle();
    EXPECT_EQ(screen->periodBar()->customButton()->text(), "01/03 - 15/03");
    for (auto p : {AnalyticsPeriod::today, AnalyticsPeriod::thisWeek, AnalyticsPeriod::thisMonth, AnalyticsPeriod::thisYear})
        EXPECT_FALSE(screen->periodBar()->segment(p)->isChecked());
    QTest::mouseClick(screen->periodBar()->segment(AnalyticsPeriod::today), Qt::LeftButton);
    // A quick segment takes effect during the click, so nothing is awaited here.
    EXPECT_EQ(period.value(), ReportPeriod::quick(AnalyticsPeriod::today));
    EXPECT_EQ(screen->periodBar()->customButton()->text(), "Personalizado");
    EXPECT_TRUE(screen->periodBar()->segment(AnalyticsPeriod::today)->isChecked());
}

TEST_F(StatisticsTest, TheReportKindDialogSendsTheChosenTitle) {
    // Records what is shared, name and bytes, and can be told to fail. It has to exist before the
    // first report is generated.
    test::RecordingPrints shared;
    open();
    // Cancelling shares nothing.
    QTimer::singleShot(0, screen->pdfButton(), &QPushButton::click);
    QDialog* dialog = waitForDialog("reportKindDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QComboBox*>("reportKindCombo")->currentText(), "Rentabilidad y Márgenes");
    QTest::mouseClick(dialog->findChild<QPushButton*>("reportKindCancel"), Qt::LeftButton);
    // That nothing happens cannot be waited for, so the test allows a moment in which a wrong
    // share would turn up.
    QTest::qWait(50);
    EXPECT_TRUE(shared.shared.empty());

    // Clicking from the event loop means that the test is already waiting when the dialog is
    // created.
    QTimer::singleShot(0, screen->pdfButton(), &QPushButton::click);
    dialog = waitForDialog("reportKindDialog");
    ASSERT_TRUE(dialog);
    // Index 3 of the report kinds is "Ranking de Clientes"; its spaces become underscores in the
    // file name.
    dialog->findChild<QComboBox*>("reportKindCombo")->setCurrentIndex(3);
    QTest::mouseClick(dialog->findChild<QPushButton*>("reportKindGenerate"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shared.shared.empty(); }, 10000));
    EXPECT_TRUE(shared.shared.front().name.startsWith("Informe_Ranking_de_Clientes_")) << shared.shared.front().name.toStdString();
    // The four characters that open a PDF file show that a real document was produced.
    EXPECT_TRUE(shared.shared.front().pdf.startsWith("%PDF"));
    // A share that works shows no message.
    EXPECT_EQ(snack(), QString());

    // A failing share shows its text in red, "Exception: " removed.
    shared.failure = QStringLiteral("Exception: No se pudo compartir el archivo");
    QTimer::singleShot(0, screen->pdfButton(), &QPushButton::click);
    dialog = waitForDialog("reportKindDialog");
    ASSERT_TRUE(dialog);
    // The combo is left alone this time. The file name checked below proves that the dialog starts
    // at the first kind again and does not remember the previous choice.
    QTest::mouseClick(dialog->findChild<QPushButton*>("reportKindGenerate"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snack().isEmpty(); }, 10000));
    EXPECT_TRUE(snack().startsWith("No se pudo compartir el archivo|")) << snack().toStdString();
    // The prefix is 32 characters long, the last underscore included; what follows it is not
    // compared. The attempt is on record although it failed.
    EXPECT_EQ(shared.shared.back().name.left(32), "Informe_Rentabilidad_y_Márgenes_");
}

TEST_F(StatisticsTest, TheCsvExportTellsWhereTheFileWent) {
    SaveDialog save;
    open();
    // A cancelled dialog must end the export without any message.
    save.answer = std::nullopt;
    QTest::mouseClick(screen->csvButton(), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(snack(), QString());
    // Given without an extension, to show that ".csv" is added both in the message and on disk.
    save.answer = dir() + QStringLiteral("/informe");
    QTest::mouseClick(screen->csvButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snack().isEmpty(); }, 5000));
    EXPECT_TRUE(snack().startsWith("Reporte guardado exitosamente en: " + dir() + "/informe.csv|"))
        << snack().toStdString();
    EXPECT_TRUE(QFile::exists(dir() + QStringLiteral("/informe.csv")));
}

TEST_F(StatisticsTest, RankingsSearchSortAndTabs) {
    open();
    // Hands the figures straight to the screen, replacing those of the empty store.
    screen->applyAnalytics(rankedAnalytics());
    RankingsPanel* rankings = screen->rankings();
    RankingListModel* products = rankings->model(RankingKind::products);
    EXPECT_EQ(products->rowCount(), 10);
    EXPECT_EQ(products->index(0).data(RankingListModel::PositionRole).toInt(), 1);
    EXPECT_EQ(products->index(9).data(RankingListModel::PositionRole).toInt(), 10);

    QTest::keyClicks(rankings->searchField(), "YERBA");
    // The search is kept in lower case, whatever was typed. It finds 12 rows, more than ten,
    // because searching lifts the cut.
    EXPECT_EQ(rankings->rankingSearch(), "yerba");
    EXPECT_EQ(products->rowCount(), 12);
    // An empty field brings back the list cut to ten for the sorting steps.
    rankings->searchField()->clear();

    // By profit: the third by revenue first, still #3.
    rankings->sortButton()->menu()->actions().at(1)->trigger();
    EXPECT_EQ(rankings->rankingSort(), ProductRankingSort::profit);
    EXPECT_EQ(products->index(0).data(RankingListModel::PositionRole).toInt(), 3);
    // The amount remains the revenue, 1000 - 3, even when the list is ordered by profit.
    EXPECT_EQ(products->index(0).data(RankingListModel::AmountRole).toString(), "$997.00");

    // The sort button belongs to the products tab; the sort stays.
    rankings->setCurrentTab(1);
    EXPECT_FALSE(rankings->sortButton()->isVisible());
    EXPECT_EQ(rankings->model(RankingKind::clients)->index(0).data(RankingListModel::SubtitleRole).toString(),
              "Operaciones: 3 tickets");
    // Clicked on the clients tab, yet the products list shows its 25 rows afterwards: the tabs
    // share this choice.
    QTest::mouseClick(rankings->allChip(), Qt::LeftButton);
    EXPECT_FALSE(rankings->showTopTen());
    rankings->setCurrentTab(0);
    EXPECT_TRUE(rankings->sortButton()->isVisible());
    EXPECT_EQ(products->rowCount(), 25);
    EXPECT_EQ(products->index(0).data(RankingListModel::PositionRole).toInt(), 3);

    // New analytics refill with the state unchanged.
    screen->applyAnalytics(rankedAnalytics());
    EXPECT_EQ(rankings->rankingSort(), ProductRankingSort::profit);
    EXPECT_EQ(products->rowCount(), 25);
}

TEST_F(StatisticsTest, TheFinancialChartLabelsScalesAndPicksDays) {
    open();
    ReportAnalytics a;
    // Revenue rises from 100 to 129 while the cost stays at 50, except on day 5, where 300 against
    // 105 makes a loss of 195. That one day sets the scale and tests the missing bar and the
    // negative percentage.
    for (int i = 0; i < 30; ++i) {
        const QDate day = QDate(2025, 4, 1).addDays(i);
        a.revenueByDay[day] = 100 + i;
        a.costByDay[day] = i == 5 ? 300 : 50;
        a.profitByDay[day] = a.revenueByDay.value(day) - a.costByDay.value(day);
    }
    screen->applyAnalytics(a);
    FinancialEvolutionChart* chart = screen->chart();
    std::vector<int> indexes;
    for (const auto& [index, label] : chart->dayLabels()) indexes.push_back(index);
    EXPECT_EQ(indexes, (std::vector<int>{0, 4, 8, 12, 16, 20, 24, 28, 29}));
    EXPECT_EQ(chart->dayLabels().front().second, "1/4");
    EXPECT_DOUBLE_EQ(chart->scaleMax(), 300);
    EXPECT_DOUBLE_EQ(chart->barValues(2).at(5), 0);  // a loss has no bar
    EXPECT_FALSE(chart->detailLine()->isVisible());
    // The bars are painted once their picture is in: day 5's cost reaches the
    // top of the scale in orange; day 0 has no bar that high.
    auto orangeNearTop = [&](int day) {
        const QRectF slot = chart->view()->slotRect(day);
        const QPoint at = chart->view()->mapFromScene(QPointF(slot.center().x(), slot.top() + 4));
        const QColor c = chart->view()->viewport()->grab().toImage().pixelColor(at);
        return c.red() > 200 && c.green() < 200 && c.blue() < 120;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return orangeNearTop(5); }, 3000));
    // Day 0 costs 50 on a scale of 300, so its bar reaches a sixth of the height.
    EXPECT_FALSE(orangeNearTop(0));

    // Pressing on the sixth slot picks it; leaving the chart clears it.
    DayBarChartView* view = chart->view();
    const QRectF slot = view->slotRect(5);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(slot.center()));
    // Asserted, as the detail lines read next are filled from the picked day.
    ASSERT_EQ(chart->selected(), 5);
    EXPECT_TRUE(chart->detailLine()->isVisible());
    auto detail = [&](int i) {
        // The detail is spread over numbered labels, the date in 0 and the profit in 3. They may
        // be elided, so the full text is read.
        return chart->findChild<app::ui::ElidedLabel*>(QStringLiteral("financialChartDetail%1").arg(i))->fullText();
    };
    EXPECT_EQ(detail(0), "Fecha: 06/04/2025");
    // -195 / 105 gives -185.7 %: the percentage is measured against revenue and may go beyond
    // -100.
    EXPECT_EQ(detail(3), "Ganancia: -$195.00 (-185.7%)");
    // Lets go of the button first, so that clearing the day is due to the leave event.
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(slot.center()));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    EXPECT_EQ(chart->selected(), std::nullopt);

    // All values 0: the scale is 100 and every bar 0 high.
    ReportAnalytics zero;
    // A single day with just a revenue entry; its missing cost and profit must still yield a bar
    // value of 0 in their series.
    zero.revenueByDay[QDate(2025, 4, 1)] = 0;
    screen->applyAnalytics(zero);
    EXPECT_DOUBLE_EQ(chart->scaleMax(), 100);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(chart->barValues(s), QList<qreal>({0}));
}

TEST_F(StatisticsTest, TheProjectionShowsTheAgendaTotals) {
    // Stores a cheque of May 2025 that is still in the portfolio. The day serves as payment date
    // and as number, and the issue date stays at 1 May, so two cheques differ on the chart by
    // payment date alone.
    auto cheque = [&](int day, double amount, data::CheckType type) {
        data::CheckRecord c;
        c.amount = amount;
        c.bank = QStringLiteral("Banco");
        c.checkNumber = QString::number(day);
        c.checkType = type;
        c.issuerName = QStringLiteral("Emisor");
        c.issueDate = Instant::fromLocal(2025, 5, 1, 0, 0);
        c.paymentDate = Instant::fromLocal(2025, 5, day, 0, 0);
        c.status = data::CheckStatus::inPortfolio;
        db().write([&] { data::checkRecords(db()).put(c); });
    };
    // A third party's cheque is money coming in and an own one money going out, both due after the
    // clock's 15 May.
    cheque(20, 1500.6, data::CheckType::thirdParty);
    cheque(22, 1580.6, data::CheckType::own);
    open();
    screen->tabs()->setCurrentIndex(1);
    // The net is 1500.60 - 1580.60. settle() watches the historical analytics, not the projection,
    // so this tab is awaited by its own figure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("statsCardNetValue") == "-$80.00"; }, 5000)) << text("statsCardNetValue").toStdString();
    EXPECT_EQ(text("statsCardIncomeValue"), "$1500.60");
    EXPECT_EQ(text("statsCardOutflowValue"), "-$1580.60");
    // A negative net shows in the tint of the card as well as in the sign.
    EXPECT_EQ(screen->findChild<QFrame*>("statsCardNet")->property("tint").toString(), "orange");
    CashflowProjectionChart* chart = screen->projectionChart();
    ASSERT_EQ(chart->days().days.size(), 2u);
    // Days are sorted by date, so index 0 is the 20th, which has income and nothing going out.
    chart->select(0);
    EXPECT_EQ(chart->tooltipText(), "Ingreso: $1500.60\nEgreso: $0.00");
    EXPECT_EQ(chart->dayLabels().size(), 2u);
}

TEST_F(StatisticsTest, TheModuleOpensForReportsView) {
    // Registers the module in the shared registry; TearDown() empties it again.
    installStatisticsModule();
    const app::ui::ModuleEntry* entry = app::ui::ModuleRegistry::instance().find(10);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->viewPermission, "reports.view");
    EXPECT_EQ(entry->title, "Estadísticas");
    // Owns the created screen, which is therefore gone before TearDown() closes the store. The
    // fixture's own pointer stays null in this test.
    QWidget parent;
    QWidget* created = entry->create(scope, &parent);
    EXPECT_TRUE(qobject_cast<StatisticsScreen*>(created));
    EXPECT_EQ(created->findChild<QLabel*>("statisticsTitle")->text(), "Rendimiento y Rentabilidad");
    auto* tabs = created->findChild<QTabWidget*>("statisticsTabs");
    EXPECT_EQ(tabs->tabText(0), "Rendimiento Histórico");
    EXPECT_EQ(tabs->tabText(1), "Proyección a Futuro (Cashflow)");
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The guide finds its targets through this registry, and creating the screen is what has to
    // put them there.
    EXPECT_TRUE(app::ui::GuideTargetRegistry::instance().hasTarget(kStatisticsGuideId, kGuidePeriodSelector));
    EXPECT_TRUE(app::ui::GuideTargetRegistry::instance().hasTarget(kStatisticsGuideId, kGuideCsvExport));
}
