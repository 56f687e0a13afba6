/*
 * Builds the statistics screen: a history tab for the report period and a cash-flow projection tab
 * filled on its first visit. A change in the analytics provider leads to refresh, which picks the
 * loading, error or figures page; figures go through present, which updates the cards, chart and
 * rankings in place and reveals the page last. A change in the agenda leads to refreshProjection,
 * which does nothing until the projection tab has been built. shown_ keeps the figures on screen
 * alive for theme changes and for the rankings, which are built late, and the presenting_ counter
 * lets a newer value stop an older one still going on screen.
 */
#include "reports/ui/statistics_screen.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/ui/await_dialog.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/screen_guides.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"
#include "app/ui/plain_text.h"
#include "platform/core/errors.h"
#include "platform/core/parallel.h"
#include "reports/report_service.h"
#include "reports/statistics_rules.h"
#include "reports/ui/financial_charts.h"
#include "reports/ui/rankings_panel.h"
#include "reports/ui/statistics_cards.h"
#include "reports/ui/statistics_parts.h"
#include "reports/ui/report_period_bar.h"
#include "platform/core/numbers.h"

namespace bk::reports::ui {

using app::ui::kRoleProperty;

namespace {

using statistics_parts::kBlue;
using statistics_parts::kGreen;
using statistics_parts::kOrange;
using statistics_parts::kRed;
// Teal marks a projected net of zero or more; a negative one takes kOrange. Amber belongs to the
// missing-cost warning strip.
const QColor kTeal(0x00, 0x89, 0x7B);
const QColor kAmber(0xFF, 0xA0, 0x00);

const QString kTitle = QStringLiteral("Rendimiento y Rentabilidad");
const QString kPeriodGuideText = QStringLiteral(
    "Elegí el período del informe: hoy, semana, mes, año o un rango de fechas personalizado.");
const QString kCsvGuideText = QStringLiteral(
    "Exportá el informe de rentabilidad en CSV para abrirlo en Excel. También podés imprimirlo en PDF al lado.");

// Screen width from which the export buttons show their texts.
constexpr int kExportTextsFrom = 900;
// About what the rankings take, kept for them until they are built.
constexpr int kRankingsPlaceHeight = 420;

// The title-bar guide button and the scheduled tour both take this list, so an anchor added here
// also needs a target registered in the constructor.
QStringList guideAnchors() { return {kGuidePeriodSelector, kGuideCsvExport}; }

using app::ui::cssRgba;
using app::ui::styledLabel;
using statistics_cards::CategoriesCard;
using statistics_cards::HabitsCard;
using statistics_cards::MarginsCard;
using statistics_cards::PaymentsCard;
using statistics_cards::SummaryCard;

// A title-bar button that keeps only its icon (its text as the tooltip)
// while the screen is too narrow for the text.
class CollapsingButton : public QPushButton {
public:
    CollapsingButton(const QString& text, QWidget* parent) : QPushButton(text, parent), full_(text) {
        setToolTip(app::ui::plainToolTip(text));
        // Its text never holds the window wider than the icon needs.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // An empty text leaves just the icon, and full_ brings the text back. The size hint changes
    // with the text, so the layout has to be told through updateGeometry.
    void setCollapsed(bool collapsed) {
        setText(collapsed ? QString() : full_);
        updateGeometry();
    }
    // Only the width is replaced: with the 18-pixel icon set by the screen it comes to 18 + 24 =
    // 42, whatever the text. The height stays the style's own.
    QSize minimumSizeHint() const override { return {iconSize().width() + 24, QPushButton::minimumSizeHint().height()}; }

private:
    // The complete label, kept apart because the button's own text is emptied while collapsed.
    QString full_;
};

}  // namespace

// The cards of both tabs. Built once; a new value, or a theme, only changes
// their texts, values and colours.
struct StatisticsScreen::Cards {
    // These four are made together by the first part of present. A null revenue is the test for
    // all of them, so none may be created on its own elsewhere.
    std::unique_ptr<SummaryCard> revenue, cost, waste, profit;
    // Made together with payments; a null margins stands for both.
    std::unique_ptr<MarginsCard> margins;
    std::unique_ptr<PaymentsCard> payments;
    // Made together with habits; a null categories stands for both.
    std::unique_ptr<CategoriesCard> categories;
    std::unique_ptr<HabitsCard> habits;
    // Made by refreshProjection, and only after the projection tab has its grid to parent them. A
    // null income stands for the three.
    std::unique_ptr<SummaryCard> income, outflow, net;
};

// ------------------------------------------------------------------ screen

StatisticsScreen::StatisticsScreen(state::AppScope& scope, QWidget* parent)
    : QWidget(parent), cards_(std::make_unique<Cards>()), scope_(scope) {
    setObjectName(QStringLiteral("statisticsScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    app::ui::ModuleTitleBar bar = app::ui::makeModuleTitleBar(kTitle, QStringLiteral("insights"), QStringLiteral("statistics"), this);
    bar.actions->addWidget(new app::ui::ScreenGuideButton(kStatisticsGuideId, guideAnchors(), bar.bar));
    exports_ = new QWidget(bar.bar);
    exports_->setObjectName(QStringLiteral("statisticsExports"));
    bar.actions->addWidget(exports_);
    auto* exportRow = new QHBoxLayout(exports_);
    exportRow->setContentsMargins(0, 0, 0, 0);
    exportRow->setSpacing(8);
    // Held as a plain QPushButton pointer, but resizeEvent casts both export buttons back to
    // CollapsingButton, so they must stay of that class.
    csv_ = new CollapsingButton(QStringLiteral("Exportar a Excel / CSV"), exports_);
    csv_->setObjectName(QStringLiteral("statisticsCsv"));
    pdf_ = new CollapsingButton(QStringLiteral("Imprimir Informe PDF"), exports_);
    pdf_->setObjectName(QStringLiteral("statisticsPdf"));
    for (QPushButton* b : {csv_, pdf_}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(36);
        b->setIconSize(QSize(18, 18));
        exportRow->addWidget(b);
    }
    recalculate_ = app::ui::titleBarIconButton(QStringLiteral("refresh"), QStringLiteral("Recalcular"),
                                               QStringLiteral("statisticsRecalculate"), bar.bar);
    bar.actions->addWidget(recalculate_);
    root->addWidget(bar.bar);
    connect(csv_, &QPushButton::clicked, this, &StatisticsScreen::exportCsv);
    connect(pdf_, &QPushButton::clicked, this, &StatisticsScreen::exportPdf);
    // Drops the computed analytics and the period's sales. Nothing is drawn here: the screen
    // follows through the analytics' changed signal, connected below.
    connect(recalculate_, &QToolButton::clicked, this, [this] {
        scope_.get<ReportProviders>().reportAnalytics.invalidate();
        scope_.get<ReportPeriodProviders>().periodSales.invalidate();
    });

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("statisticsTabs"));
    tabs_->setDocumentMode(true);
    root->addWidget(tabs_, 1);
    // The history goes in first, which makes it the tab open at the start. It also creates the
    // warning strip and chart that styleForTheme and the theme callback use, so both builds stay
    // ahead of them.
    buildHistoryTab();
    buildProjectionTab();

    // The guide targets; the tour finds them by anchor.
    QPointer<StatisticsScreen> self(this);
    auto& guides = app::ui::GuideTargetRegistry::instance();
    guides.clearScreen(kStatisticsGuideId);
    // The registry is a shared instance and can hold this callback longer than the screen lives;
    // the QPointer turns null on deletion, and the callback then answers null. It answers null as
    // well while the period bar is hidden, as when the projection tab is in front.
    guides.registerTarget(kStatisticsGuideId, {kGuidePeriodSelector, {}, kPeriodGuideText, [self]() -> QWidget* {
                                                   return self && self->periodBar_->isVisible() ? self->periodBar_
                                                                                                : nullptr;
                                               }});
    // The CSV button is hidden along with the export row while there are no figures, so the tour
    // gets no target for it then.
    guides.registerTarget(kStatisticsGuideId, {kGuideCsvExport, {}, kCsvGuideText, [self]() -> QWidget* {
                                                   return self && self->csv_->isVisible() ? self->csv_ : nullptr;
                                               }});
    app::ui::GuideService::instance().scheduleScreenGuide(this, kStatisticsGuideId, guideAnchors());

    auto& analytics = scope_.get<ReportProviders>().reportAnalytics;
    connect(&analytics, &state::Provider::changed, this, &StatisticsScreen::refresh);
    connect(&scope_.get<data::FinanceProviders>().agenda, &state::Provider::changed, this,
            &StatisticsScreen::refreshProjection);
    // Colours are set anew and the same figures shown again, all in one go. If a sliced
    // presentation is under way this one takes its place; nothing is lost, because shown_ already
    // holds the newer figures.
    app::ui::followTheme(scope_, this, [this] {
        styleForTheme();
        chart_->styleForTheme();
        if (rankings_) rankings_->styleForTheme();
        if (shown_) present(shown_);
        refreshProjection();
    });
    styleForTheme();
    // Sales made since the figures were last computed count when the screen opens.
    analytics.invalidate();
    refresh();
}

// Defined here, where Cards is a complete type: the unique_ptr in the header could not delete it
// otherwise.
StatisticsScreen::~StatisticsScreen() = default;

void StatisticsScreen::buildHistoryTab() {
    auto* scroll = historyScroll_ = new QScrollArea;
    scroll->setObjectName(QStringLiteral("statisticsHistoryScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each part is made in its place, its parent first: with the program's
    // style sheet every move of a built tree to a new parent polishes all of
    // it again.
    tabs_->addTab(scroll, QStringLiteral("Rendimiento Histórico"));
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("statisticsHistoryPage"));
    scroll->setWidget(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(16);
    periodBar_ = new ReportPeriodBar(scope_, page);
    periodBar_->setCustomLabel(statisticsCustomLabel);
    column->addWidget(periodBar_);

    // The order in which pages are added is their meaning elsewhere: 0 is loading, 1 the error and
    // 2 the figures. refresh and present switch by these numbers, so a page inserted between them
    // would shift the others.
    states_ = new QStackedWidget(page);
    column->addWidget(states_, 1);
    auto* loadingPage = new QWidget(states_);
    states_->addWidget(loadingPage);
    auto* loadingColumn = new QVBoxLayout(loadingPage);
    loading_ = new app::ui::ProgressRing(40, loadingPage);
    loading_->setObjectName(QStringLiteral("statisticsLoading"));
    loadingColumn->addSpacing(40);
    loadingColumn->addWidget(loading_, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    error_ = styledLabel({}, {}, QStringLiteral("statisticsError"), states_);
    error_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    error_->setWordWrap(true);
    error_->setContentsMargins(0, 40, 0, 0);
    states_->addWidget(error_);

    content_ = new QWidget(states_);
    content_->setObjectName(QStringLiteral("statisticsContent"));
    states_->addWidget(content_);
    auto* content = new QVBoxLayout(content_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(16);

    // Hidden or shown by present according to the number of products sold without a cost price.
    warning_ = new QFrame(content_);
    warning_->setObjectName(QStringLiteral("statisticsCostWarning"));
    content->addWidget(warning_);
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(14, 10, 10, 10);
    warningRow->setSpacing(10);
    auto* warningIcon = new QLabel(warning_);
    warningIcon->setObjectName(QStringLiteral("statisticsCostWarningIcon"));
    warningRow->addWidget(warningIcon, 0, Qt::AlignTop);
    warningText_ = styledLabel({}, {}, QStringLiteral("statisticsCostWarningText"), warning_);
    warningText_->setWordWrap(true);
    warningRow->addWidget(warningText_, 1);
    auto* seeList = new QPushButton(QStringLiteral("Ver Lista"), warning_);
    seeList->setObjectName(QStringLiteral("statisticsSeeList"));
    seeList->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
    seeList->setCursor(Qt::PointingHandCursor);
    warningRow->addWidget(seeList, 0, Qt::AlignVCenter);

    summary_ = new CardGrid(summaryCardsPerRow, summaryCardWidth, content_);
    summary_->setObjectName(QStringLiteral("statisticsSummaryCards"));
    content->addWidget(summary_);

    // The chart must stay item 0 and the indicators item 1, since applyLayout sets their stretch
    // by position. Side by side they share the width 6 to 4.
    chartRow_ = new QBoxLayout(QBoxLayout::LeftToRight);
    content->addLayout(chartRow_);
    chartRow_->setSpacing(16);
    chart_ = new FinancialEvolutionChart(content_);
    chartRow_->addWidget(chart_, 6, Qt::AlignTop);
    side_ = new QWidget(content_);
    side_->setObjectName(QStringLiteral("statisticsIndicators"));
    chartRow_->addWidget(side_, 4, Qt::AlignTop);
    sideColumn_ = new QVBoxLayout(side_);
    sideColumn_->setContentsMargins(0, 0, 0, 0);
    sideColumn_->setSpacing(16);

    auto* lower = new QWidget(content_);
    lower->setObjectName(QStringLiteral("statisticsLowerRow"));
    content->addWidget(lower);
    // Installed directly on its widget, so lowerRow_->parentWidget() gives that widget; present
    // uses it as the parent of the cards it builds later.
    lowerRow_ = new QBoxLayout(QBoxLayout::LeftToRight, lower);
    lowerRow_->setContentsMargins(0, 0, 0, 0);
    lowerRow_->setSpacing(16);

    // Holds the rankings' height until they are built, so the page scrolls
    // as far as it will.
    rankingsPlace_ = new QWidget(content_);
    rankingsPlace_->setObjectName(QStringLiteral("statisticsRankingsPlace"));
    rankingsPlace_->setMinimumHeight(kRankingsPlaceHeight);
    auto* place = new QVBoxLayout(rankingsPlace_);
    place->setContentsMargins(0, 0, 0, 0);
    content->addWidget(rankingsPlace_);
    content->addStretch(1);

    // rankings() comes first because it builds the panel when needed; only after it is rankings_
    // sure to be set for the scroll that follows.
    connect(seeList, &QPushButton::clicked, this, [this] {
        rankings()->showProductsWithoutCost();
        historyScroll_->ensureWidgetVisible(rankings_, 0, 0);
    });
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &StatisticsScreen::rankingsIfSeen);
}

// Builds the panel on first call and returns the same one afterwards. A late panel has missed
// earlier updates, so it is given the current width mode and figures here; later ones reach it
// through applyLayout and present.
RankingsPanel* StatisticsScreen::rankings() {
    if (!rankings_) {
        rankings_ = new RankingsPanel(rankingsPlace_);
        rankingsPlace_->layout()->addWidget(rankings_);
        // The panel now brings its own height; the reserved one would leave a gap under a shorter
        // panel.
        rankingsPlace_->setMinimumHeight(0);
        rankings_->setWide(wide_);
        if (shown_) rankings_->setAnalytics(shown_);
        // A child created after its parent is already on screen stays hidden until it is shown
        // explicitly.
        rankings_->show();
    }
    return rankings_;
}

// Builds the rankings once the top of their place is above the viewport's lower edge. In a
// viewport 800 high, a top at 800 is still out of view and one at 799 builds them. A negative top,
// scrolled past, counts as seen too. While loading or an error is showing, positions mean nothing
// and the check is skipped.
void StatisticsScreen::rankingsIfSeen() {
    if (rankings_ || !states_ || states_->currentWidget() != content_) return;
    // Where the place is now, with every layout the last change asked for.
    if (QLayout* page = historyScroll_->widget()->layout()) page->activate();
    const int top = rankingsPlace_->mapTo(historyScroll_->viewport(), QPoint(0, 0)).y();
    if (top < historyScroll_->viewport()->height()) rankings();
}

void StatisticsScreen::buildProjectionTab() {
    // Its parts are built on the tab's first visit: most visits look only at
    // the history.
    projectionTab_ = new QWidget;
    auto* holder = new QVBoxLayout(projectionTab_);
    holder->setContentsMargins(0, 0, 0, 0);
    tabs_->addTab(projectionTab_, QStringLiteral("Proyección a Futuro (Cashflow)"));
    // projection_ doubles as the mark that the tab is filled, so the work is done once. The fill
    // has to precede the refresh, which returns early without projection_.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (projection_ || tabs_->widget(index) != projectionTab_) return;
        fillProjectionTab();
        refreshProjection();
    });
}

// Creates the grid and chart but no cards; refreshProjection adds those with the first agenda.
// From here on, agenda and theme changes reach this tab.
void StatisticsScreen::fillProjectionTab() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("statisticsProjectionScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    projectionTab_->layout()->addWidget(scroll);
    auto* page = new QWidget;
    scroll->setWidget(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    projection_ = new CardGrid(projectionCardsPerRow, projectionCardWidth, page);
    projection_->setObjectName(QStringLiteral("statisticsProjectionCards"));
    column->addWidget(projection_);
    column->addWidget(styledLabel(QStringLiteral("Evolución Proyectada (A 30 días)"),
                           QStringLiteral("font-size:16px;font-weight:bold;"), QStringLiteral("statisticsProjectionHeading")));
    projectionChart_ = new CashflowProjectionChart(page);
    column->addWidget(projectionChart_);
    column->addStretch(1);
}

void StatisticsScreen::styleForTheme() {
    const auto& theme = app::ui::appliedTheme();
    // The export buttons take the title bar's colours swapped: its title colour as background and
    // its background for text and icons, so they stand out on the bar under either theme.
    for (QPushButton* b : {csv_, pdf_})
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; font-weight: bold; padding: 4px 12px; }"
                                        "QPushButton:hover { background: %3; }")
                             .arg(theme.titleBar.titleColor.name(), theme.titleBar.background.name(),
                                  theme.titleBar.titleColor.darker(108).name()));
    csv_->setIcon(app::ui::materialIcon(QStringLiteral("table_chart"), theme.titleBar.background, 18));
    pdf_->setIcon(app::ui::materialIcon(QStringLiteral("print"), theme.titleBar.background, 18));
    // The strip is a see-through amber, a little stronger on a dark page (alpha 40 against 30).
    // The icon is darkened on a light page, where plain amber would be faint.
    const QColor amber = kAmber;
    app::ui::setOwnStyleSheet(warning_, QStringLiteral("SELF{background:%1;border:1px solid %2;border-radius:10px;}")
                                            .arg(cssRgba(amber, theme.isDark() ? 40 : 30), cssRgba(amber, 160)));
    if (auto* icon = findChild<QLabel*>(QStringLiteral("statisticsCostWarningIcon")))
        icon->setPixmap(app::ui::materialPixmap(QStringLiteral("warning"), theme.isDark() ? amber : amber.darker(130), 22));
}

void StatisticsScreen::refresh() {
    // The analytics may announce a value from inside a read made here.
    if (refreshing_) return;
    refreshing_ = true;
    const auto& value = scope_.get<ReportProviders>().reportAnalytics.value();
    // Follows whether there are figures, not the state: data kept during a recalculation leaves
    // the export buttons in place while the loading page shows.
    exports_->setVisible(value.hasData());
    if (value.isLoading()) {
        states_->setCurrentIndex(0);
    } else if (value.hasError()) {
        error_->setText(QStringLiteral("Error al calcular: ") + value.error);
        states_->setCurrentIndex(1);
    } else {
        // Only the first part runs before refresh returns; the page switches to the figures on a
        // later turn.
        present(*value.data, true);
    }
    refreshing_ = false;
}

// Takes its own copy, so the slices that run after this call do not depend on the caller's object.
void StatisticsScreen::applyAnalytics(const ReportAnalytics& analytics, bool inSlices) {
    present(std::make_shared<const ReportAnalytics>(analytics), inSlices);
}

// The pointer comes by value on purpose: a theme change passes shown_ itself, which is emptied two
// steps below.
void StatisticsScreen::present(std::shared_ptr<const ReportAnalytics> a, bool inSlices) {
    // The figures shown until now go once every part holds the new ones,
    // freed on a pool thread: a year of rows takes a while to free.
    auto previous = std::make_shared<std::shared_ptr<const ReportAnalytics>>(std::move(shown_));
    // Set before any part runs, so rankings built or a theme changed halfway already use the new
    // figures.
    shown_ = a;
    // A year of figures is put on screen a part per turn of the event loop,
    // so no turn takes longer than a frame; the figures show once all are in.
    // The cards are built with the first value, a part per turn as well, and
    // polished there, so that showing them later costs no turn of its own.
    const std::vector<std::function<void()>> parts = {
        [this, a] {
            warning_->setVisible(a->productsWithoutCost > 0);
            warningText_->setText(QStringLiteral("Hay ") + QString::number(a->productsWithoutCost) +
                                  QStringLiteral(" producto(s) vendidos sin precio de costo configurado. Configurar sus "
                                                 "costos en Inventario te dará una rentabilidad 100% exacta."));
            Cards& c = *cards_;
            const bool first = !c.revenue;
            if (first) {
                c.revenue = std::make_unique<SummaryCard>(QStringLiteral("statsCardRevenue"), summary_);
                c.cost = std::make_unique<SummaryCard>(QStringLiteral("statsCardCost"), summary_);
                c.waste = std::make_unique<SummaryCard>(QStringLiteral("statsCardWaste"), summary_);
                c.profit = std::make_unique<SummaryCard>(QStringLiteral("statsCardProfit"), summary_);
            }
            // Without growth figures both badges stay empty and the cards show none.
            std::optional<GrowthBadge> revenueBadge, profitBadge;
            if (a->growth) {
                revenueBadge = growthBadge(a->growth->revenueGrowth, a->revenue < 0);
                profitBadge = growthBadge(a->growth->profitGrowth, a->netProfit < 0);
            }
            c.revenue->show({QStringLiteral("Facturación Bruta"), statisticsMoney(a->revenue),
                             QString::number(a->salesCount) + QStringLiteral(" tickets"), kBlue,
                             QStringLiteral("point_of_sale"), revenueBadge});
            c.cost->show({QStringLiteral("Costo (CMV)"), statisticsMoney(a->costOfGoods),
                          QStringLiteral("Costo mercadería"), kOrange, QStringLiteral("inventory_2"), std::nullopt});
            c.waste->show({QStringLiteral("Pérdidas (Mermas)"), statisticsDeduction(a->wasteCost),
                           QStringLiteral("Roturas / ajustes"), kRed, QStringLiteral("trending_down"), std::nullopt});
            // Green covers a net profit of exactly zero; only a loss turns the card red.
            c.profit->show({QStringLiteral("Ganancia Neta Real"), statisticsMoney(a->netProfit),
                            QStringLiteral("Bruto - Costos - Mermas"), a->netProfit < 0 ? kRed : kGreen,
                            QStringLiteral("attach_money"),
                            profitBadge});
            // The grid gets the frames once. Later values change what the cards show, not which
            // cards there are.
            if (first) summary_->setCards({c.revenue->frame(), c.cost->frame(), c.waste->frame(), c.profit->frame()});
            warning_->ensurePolished();
            summary_->ensurePolished();
        },
        [this, a] { chart_->setAnalytics(a); },
        [this, a] {
            Cards& c = *cards_;
            if (!c.margins) {
                c.margins = std::make_unique<MarginsCard>(side_);
                c.payments = std::make_unique<PaymentsCard>(side_);
                sideColumn_->addWidget(c.margins->frame());
                sideColumn_->addWidget(c.payments->frame());
            }
            c.margins->show(*a);
            c.payments->show(*a);
            side_->ensurePolished();
        },
        [this, a] {
            Cards& c = *cards_;
            if (!c.categories) {
                c.categories = std::make_unique<CategoriesCard>(lowerRow_->parentWidget());
                c.habits = std::make_unique<HabitsCard>(lowerRow_->parentWidget());
                lowerRow_->addWidget(c.categories->frame(), 1);
                lowerRow_->addWidget(c.habits->frame(), 1);
            }
            c.categories->show(*a);
            c.habits->show(*a);
            lowerRow_->parentWidget()->ensurePolished();
        },
        [this, a] {
            // Nothing to do before the panel exists: rankings() hands it shown_ when it is built.
            if (rankings_) rankings_->setAnalytics(a);
        },
        [this, previous] {
            // The reveal comes last, after every part holds the same figures, so old and new never
            // appear mixed on a first showing.
            states_->setCurrentIndex(2);
            applyLayout();
            // Seen at once in a tall window.
            QTimer::singleShot(0, this, &StatisticsScreen::rankingsIfSeen);
            // After a theme change the old and new pointers share the same figures, so this only
            // drops one reference and shown_ keeps them.
            releaseInBackground(std::move(*previous));
        },
    };
    // Each presentation takes a new number. If number 5 is halfway when 6 starts, the next step of
    // 5 sees that 5 is not 6 and ends. presentingDone_ gets 6 only when the last part of 6 has
    // run, which is when presenting() turns false.
    const quint64 presenting = ++presenting_;
    if (!inSlices) {
        for (const auto& part : parts) part();
        presentingDone_ = presenting_;
        return;
    }
    // Each part on its own turn; a newer value stops the rest.
    // The step holds itself only weakly: the pending turn keeps it alive, so
    // it (and the figures its parts hold) goes once the last part ran or the
    // screen went.
    auto next = std::make_shared<std::function<void(size_t)>>();
    std::weak_ptr<std::function<void(size_t)>> step = next;
    *next = [this, parts, presenting, step](size_t i) {
        if (presenting != presenting_) return;
        parts[i]();
        if (i + 1 == parts.size()) {
            presentingDone_ = presenting;
            return;
        }
        // The timer's closure holds the step strongly while it waits, and the step holds itself
        // weakly, so no cycle keeps it alive. With the screen as context, deleting the screen
        // cancels the pending turn.
        if (auto self = step.lock()) QTimer::singleShot(0, this, [self, i] { (*self)(i + 1); });
    };
    (*next)(0);
}

// Runs for an agenda change, a theme change and the tab's first visit. The first run that gets
// past the check creates the three cards; the rest only update them.
void StatisticsScreen::refreshProjection() {
    // The agenda is read once its tab is shown: reading its cheques, card
    // coupons and purchases is no part of opening the history.
    if (!projection_) return;
    const data::AgendaSummary& agenda = scope_.get<data::FinanceProviders>().agenda.value();
    Cards& c = *cards_;
    const bool first = !c.income;
    if (first) {
        c.income = std::make_unique<SummaryCard>(QStringLiteral("statsCardIncome"), projection_);
        c.outflow = std::make_unique<SummaryCard>(QStringLiteral("statsCardOutflow"), projection_);
        c.net = std::make_unique<SummaryCard>(QStringLiteral("statsCardNet"), projection_);
    }
    c.income->show({QStringLiteral("Ingresos Proyectados"), statisticsMoney(agenda.incomeTotal),
                    QStringLiteral("A cobrar / Acreditar"), kGreen, QStringLiteral("trending_up"), std::nullopt});
    c.outflow->show({QStringLiteral("Egresos Comprometidos"), statisticsDeduction(agenda.outflowTotal),
                     QStringLiteral("Pagos / Débitos"), kRed, QStringLiteral("trending_down"), std::nullopt});
    c.net->show({QStringLiteral("Saldo Neto Proyectado"), statisticsMoney(agenda.net), QStringLiteral("Diferencia"),
                 agenda.net >= 0 ? kTeal : kOrange, QStringLiteral("account_balance_wallet"), std::nullopt});
    // Repeats the colour choice as a property on the frame. A net of zero counts as teal in both
    // places, so the two conditions have to change together.
    c.net->frame()->setProperty("tint", agenda.net >= 0 ? QStringLiteral("teal") : QStringLiteral("orange"));
    if (first) projection_->setCards({c.income->frame(), c.outflow->frame(), c.net->frame()});
    projectionChart_->setAgenda(agenda);
}

// The mode follows the whole window's width, not the screen's own. Stretch is cleared when
// stacked, since 6 to 4 would then divide the height instead of the width.
void StatisticsScreen::applyLayout() {
    wide_ = isStatisticsWide(window()->width());
    chartRow_->setDirection(wide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    chartRow_->setStretch(0, wide_ ? 6 : 0);
    chartRow_->setStretch(1, wide_ ? 4 : 0);
    lowerRow_->setDirection(wide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (rankings_) rankings_->setWide(wide_);
}

void StatisticsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Here the screen's own width counts: 899 hides the texts and 900 shows them.
    const bool collapsed = width() < kExportTextsFrom;
    static_cast<CollapsingButton*>(csv_)->setCollapsed(collapsed);
    static_cast<CollapsingButton*>(pdf_)->setCollapsed(collapsed);
    // The rows are rearranged only when the window crosses the limit, not at every step of a drag.
    if (isStatisticsWide(window()->width()) != wide_) applyLayout();
    // A taller window can uncover the rankings' place without any scrolling. The check waits a
    // turn so it measures the new layout.
    if (!rankings_) QTimer::singleShot(0, this, &StatisticsScreen::rankingsIfSeen);
}

// The window's width may have changed while the screen was hidden, or the screen may have been put
// in another window since it was built, so the mode is worked out again at each showing.
void StatisticsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyLayout();
}

// ------------------------------------------------------------------ module

void installStatisticsModule() {
    app::ui::ModuleEntry entry;
    entry.index = 10;
    // The guide id serves as the module's key too, so changing that constant changes both.
    entry.key = kStatisticsGuideId;
    entry.title = QStringLiteral("Estadísticas");
    entry.iconName = QStringLiteral("bar_chart");
    entry.viewPermission = QStringLiteral("reports.view");
    // Only stored here: a screen is built when this is called, and it belongs to the parent passed
    // in.
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new StatisticsScreen(scope, parent); };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
}

}  // namespace bk::reports::ui
