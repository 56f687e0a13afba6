#include "reports/ui/statistics_screen.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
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
#include "reports/ui/statistics_parts.h"
#include "reports/ui/report_period_bar.h"
#include "platform/core/numbers.h"
#include "data/payment_means.h"

namespace bk::reports::ui {

using app::ui::kRoleProperty;

namespace {

const QColor kBlue(0x1E, 0x88, 0xE5);
const QColor kOrange(0xFB, 0x8C, 0x00);
const QColor kRed(0xE5, 0x39, 0x35);
using statistics_parts::kGreen;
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
// Between the items of a card.
constexpr int kCardSpacing = 10;

QStringList guideAnchors() { return {kGuidePeriodSelector, kGuideCsvExport}; }

using statistics_parts::ink;

using app::ui::cardTitle;
using app::ui::columnCard;
using app::ui::cssRgba;
using app::ui::styledElided;
using app::ui::styledLabel;

// A one-line text drawn smaller until it fits its width.
class FitLabel : public QLabel {
public:
    FitLabel(const QString& value, int pixelSize, QColor color, QWidget* parent = nullptr)
        : QLabel(value, parent), size_(pixelSize), color_(color) {
        setTextFormat(Qt::PlainText);
        QFont f = font();
        f.setPixelSize(size_);
        f.setBold(true);
        setFont(f);
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(f).height() + 2);
    }
    void setColor(QColor color) {
        if (color == color_) return;
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont f = font();
        int size = size_;
        while (size > 8 && QFontMetrics(f).horizontalAdvance(text()) > width()) f.setPixelSize(--size);
        p.setFont(f);
        p.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    int size_;
    QColor color_;
};

// A title-bar button that keeps only its icon (its text as the tooltip)
// while the screen is too narrow for the text.
class CollapsingButton : public QPushButton {
public:
    CollapsingButton(const QString& text, QWidget* parent) : QPushButton(text, parent), full_(text) {
        setToolTip(app::ui::plainToolTip(text));
        // Its text never holds the window wider than the icon needs.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setCollapsed(bool collapsed) {
        setText(collapsed ? QString() : full_);
        updateGeometry();
    }
    QSize minimumSizeHint() const override { return {iconSize().width() + 24, QPushButton::minimumSizeHint().height()}; }

private:
    QString full_;
};

// A thin bar filled to `ratio` of its width.
class ShareBar : public QWidget {
public:
    explicit ShareBar(QWidget* parent) : QWidget(parent) { setFixedHeight(6); }
    void set(double ratio, QColor color) {
        ratio = std::clamp(ratio, 0.0, 1.0);
        if (ratio == ratio_ && color == color_) return;
        ratio_ = ratio;
        color_ = color;
        setProperty("ratio", ratio_);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor track = app::ui::appliedTheme().scheme.surfaceVariant;
        p.setBrush(track);
        p.drawRoundedRect(rect(), 3, 3);
        if (ratio_ > 0) {
            p.setBrush(color_);
            p.drawRoundedRect(QRectF(0, 0, width() * ratio_, height()), 3, 3);
        }
    }

private:
    double ratio_ = -1;
    QColor color_;
};

// Each setter changes a widget only when its value changes: a new style
// sheet polishes the widget again, and a new text lays its card out again.
void setSheet(QWidget* widget, const QString& css) {
    if (widget->styleSheet() != css) widget->setStyleSheet(css);
}

void setFull(app::ui::ElidedLabel* label, const QString& text) {
    if (label->fullText() != text) label->setFullText(text);
}

QString badgeCss(const QColor& color) {
    return QStringLiteral("color:%1;background:%2;border-radius:8px;padding:2px 6px;font-size:11px;font-weight:bold;")
        .arg(color.name(), cssRgba(color, 30));
}

struct CardSpec {
    QString title;
    QString value;
    QString caption;
    QColor color;
    QString icon;
    std::optional<GrowthBadge> badge;
};

// A summary card: tinted round icon and title, the value, the caption and
// the growth badge.
class SummaryCard {
public:
    SummaryCard(const QString& name, QWidget* parent) : name_(name) {
        QVBoxLayout* column = nullptr;
        frame_ = columnCard(name, &column, kCardSpacing, parent);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(6);
        auto* head = new QHBoxLayout;
        column->addLayout(head);
        head->setSpacing(8);
        icon_ = new QLabel(frame_);
        icon_->setFixedSize(32, 32);
        icon_->setAlignment(Qt::AlignCenter);
        head->addWidget(icon_);
        title_ = styledElided({}, QStringLiteral("font-size:13px;font-weight:bold;"), name + QStringLiteral("Title"), frame_);
        head->addWidget(title_, 1);
        value_ = new FitLabel({}, 24, QColor(), frame_);
        value_->setObjectName(name + QStringLiteral("Value"));
        column->addWidget(value_);
        foot_ = new QHBoxLayout;
        column->addLayout(foot_);
        foot_->setSpacing(6);
        caption_ = styledElided({}, QStringLiteral("font-size:12px;"), name + QStringLiteral("Caption"), frame_);
        foot_->addWidget(caption_, 1);
    }
    QFrame* frame() const { return frame_; }

    void show(const CardSpec& spec) {
        const QColor color = ink(spec.color);
        const QString iconKey = spec.icon + color.name(QColor::HexArgb);
        if (iconKey != iconKey_) {
            icon_->setPixmap(app::ui::materialPixmap(spec.icon, color, 18));
            iconKey_ = iconKey;
        }
        setSheet(icon_, QStringLiteral("background:%1;border-radius:16px;").arg(cssRgba(color, 38)));
        setFull(title_, spec.title);
        value_->setText(spec.value);
        value_->setColor(spec.color == kRed ? app::ui::appliedTheme().scheme.error : QColor());
        setFull(caption_, spec.caption);
        if (!spec.badge) {
            // No badge at all, not a hidden one, when there is no growth.
            delete badge_;
            badge_ = nullptr;
            return;
        }
        const QString css = badgeCss(ink(spec.badge->up ? kGreen : kRed));
        if (!badge_) {
            badge_ = styledLabel(spec.badge->text, css, name_ + QStringLiteral("Growth"), frame_);
            foot_->addWidget(badge_);
        }
        badge_->setText(spec.badge->text);
        setSheet(badge_, css);
        badge_->setProperty("up", spec.badge->up);
    }

private:
    QString name_;
    QFrame* frame_ = nullptr;
    QLabel* icon_ = nullptr;
    app::ui::ElidedLabel* title_ = nullptr;
    FitLabel* value_ = nullptr;
    app::ui::ElidedLabel* caption_ = nullptr;
    QHBoxLayout* foot_ = nullptr;
    QLabel* badge_ = nullptr;
    QString iconKey_;
};

// "Márgenes Financieros": three columns of label, value and note.
class MarginsCard {
public:
    explicit MarginsCard(QWidget* parent) {
        QVBoxLayout* column = nullptr;
        frame_ = columnCard(QStringLiteral("statsMarginsCard"), &column, kCardSpacing, parent);
        column->addWidget(cardTitle(QStringLiteral("Márgenes Financieros"), frame_));
        auto* row = new QHBoxLayout;
        column->addLayout(row);
        row->setSpacing(8);
        const QString labels[3][2] = {{QStringLiteral("MARGEN BRUTO"), QStringLiteral("Ganancia / Venta")},
                                      {QStringLiteral("MARKUP"), QStringLiteral("Ganancia / Costo")},
                                      {QStringLiteral("TICKET PROM."), QStringLiteral("Por compra")}};
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                auto* divider = new QFrame(frame_);
                divider->setFrameShape(QFrame::VLine);
                divider->setFixedWidth(1);
                dividers_[i - 1] = divider;
                row->addWidget(divider);
            }
            auto* cell = new QVBoxLayout;
            row->addLayout(cell, 1);
            cell->setSpacing(2);
            cell->addWidget(styledElided(labels[i][0], QStringLiteral("font-size:11px;font-weight:bold;"), {}, frame_));
            values_[i] = new FitLabel({}, 20, QColor(), frame_);
            values_[i]->setObjectName(QStringLiteral("statsMargin%1").arg(i));
            cell->addWidget(values_[i]);
            cell->addWidget(styledElided(labels[i][1], QStringLiteral("font-size:11px;"), {}, frame_));
        }
    }
    QFrame* frame() const { return frame_; }

    void show(const ReportAnalytics& a) {
        values_[0]->setText(percentText(a.marginPercent, 1));
        values_[1]->setText(percentText(a.markupPercent, 1));
        values_[2]->setText(statisticsMoney(a.averageTicket, 1));
        const QString css =
            QStringLiteral("background:%1;").arg(app::ui::appliedTheme().scheme.outlineVariant.name());
        for (QFrame* d : dividers_) setSheet(d, css);
    }

private:
    QFrame* frame_ = nullptr;
    FitLabel* values_[3] = {};
    QFrame* dividers_[2] = {};
};

// "Distribución de Pagos": a line per payment method, kept from one value
// to the next and only added or removed when the methods change.
class PaymentsCard {
public:
    explicit PaymentsCard(QWidget* parent) {
        frame_ = columnCard(QStringLiteral("statsPaymentsCard"), &column_, kCardSpacing, parent);
        column_->addWidget(cardTitle(QStringLiteral("Distribución de Pagos"), frame_));
    }
    QFrame* frame() const { return frame_; }

    void show(const ReportAnalytics& a) {
        while (lines_.size() > a.paymentTotals.size()) {
            delete lines_.back().line;
            lines_.pop_back();
        }
        size_t i = 0;
        for (const auto& [name, amount] : a.paymentTotals) {
            if (i == lines_.size()) lines_.push_back(newLine());
            Line& l = lines_[i++];
            l.line->setProperty("method", name);
            setFull(l.name, name);
            l.amount->setText(paymentLineText(amount, a.revenue));
            QColor color = kBlue;
            if (name == data::kCashMethod) color = kGreen;
            if (name == data::kCurrentAccountMethod) color = kOrange;
            l.bar->set(revenueShare(amount, a.revenue), color);
        }
    }

private:
    struct Line {
        QWidget* line;
        app::ui::ElidedLabel* name;
        QLabel* amount;
        ShareBar* bar;
    };
    Line newLine() {
        Line l;
        l.line = new QWidget(frame_);
        l.line->setObjectName(QStringLiteral("statsPaymentLine"));
        column_->addWidget(l.line);
        auto* lineColumn = new QVBoxLayout(l.line);
        lineColumn->setContentsMargins(0, 0, 0, 0);
        lineColumn->setSpacing(4);
        auto* top = new QHBoxLayout;
        lineColumn->addLayout(top);
        l.name = styledElided({}, QStringLiteral("font-size:13px;"), {}, l.line);
        top->addWidget(l.name, 1);
        l.amount = styledLabel({}, QStringLiteral("font-size:13px;font-weight:bold;"), QStringLiteral("statsPaymentAmount"),
                               l.line);
        top->addWidget(l.amount);
        l.bar = new ShareBar(l.line);
        lineColumn->addWidget(l.bar);
        return l;
    }
    QFrame* frame_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::vector<Line> lines_;
};

// "Rentabilidad por Categoría": the count and the first six rows.
class CategoriesCard {
public:
    explicit CategoriesCard(QWidget* parent) {
        frame_ = columnCard(QStringLiteral("statsCategoriesCard"), &column_, kCardSpacing, parent);
        auto* head = new QHBoxLayout;
        column_->addLayout(head);
        head->addWidget(cardTitle(QStringLiteral("Rentabilidad por Categoría"), frame_), 1);
        count_ = styledLabel({}, {}, QStringLiteral("statsCategoryCount"), frame_);
        count_->setProperty(kRoleProperty, QStringLiteral("muted"));
        head->addWidget(count_);
        empty_ = styledLabel(QStringLiteral("Sin ventas por categoría en este período."), {},
                             QStringLiteral("statsCategoriesEmpty"), frame_);
        empty_->setWordWrap(true);
        empty_->setProperty(kRoleProperty, QStringLiteral("muted"));
        column_->addWidget(empty_);
        column_->addStretch(1);
    }
    QFrame* frame() const { return frame_; }

    void show(const ReportAnalytics& a) {
        count_->setText(QString::number(a.categoryRows.size()) + QStringLiteral(" categorías"));
        empty_->setVisible(a.categoryRows.empty());
        const size_t shown = std::min<size_t>(6, a.categoryRows.size());
        while (rows_.size() > shown) {
            delete rows_.back().row;
            rows_.pop_back();
        }
        // A category sold at a loss gets a red chip, never a green one.
        const QString marginCss = badgeCss(ink(kGreen));
        const QString lossCss = badgeCss(ink(kRed));
        for (size_t i = 0; i < shown; ++i) {
            if (i == rows_.size()) rows_.push_back(newRow());
            const CategoryProfitRow& r = a.categoryRows[i];
            Row& row = rows_[i];
            setFull(row.name, r.name);
            row.margin->setText(percentText(r.margin, 1) + QStringLiteral(" margen"));
            setSheet(row.margin, r.profit < 0 ? lossCss : marginCss);
            row.margin->setProperty("loss", r.profit < 0);
            row.revenue->setText(statisticsMoney(r.revenue));
            row.bar->set(revenueShare(r.revenue, a.revenue), ink(kBlue));
        }
    }

private:
    struct Row {
        QWidget* row;
        app::ui::ElidedLabel* name;
        QLabel* margin;
        QLabel* revenue;
        ShareBar* bar;
    };
    Row newRow() {
        Row r;
        r.row = new QWidget(frame_);
        r.row->setObjectName(QStringLiteral("statsCategoryRow"));
        // After the head, the empty text and the rows before it; above the stretch.
        column_->insertWidget(int(2 + rows_.size()), r.row);
        auto* rowColumn = new QVBoxLayout(r.row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(4);
        auto* top = new QHBoxLayout;
        rowColumn->addLayout(top);
        top->setSpacing(8);
        r.name = styledElided({}, QStringLiteral("font-size:13px;"), QStringLiteral("statsCategoryName"), r.row);
        top->addWidget(r.name, 1);
        r.margin = styledLabel({}, {}, {}, r.row);
        top->addWidget(r.margin);
        r.revenue = styledLabel({}, QStringLiteral("font-size:13px;font-weight:bold;"), {}, r.row);
        top->addWidget(r.revenue);
        r.bar = new ShareBar(r.row);
        rowColumn->addWidget(r.bar);
        return r;
    }
    QFrame* frame_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* empty_ = nullptr;
    std::vector<Row> rows_;
};

// One box of the habits card: a caption, the value and the line below.
class HabitBox {
public:
    HabitBox(const QString& name, const QString& caption, QWidget* parent) {
        box_ = new QFrame(parent);
        box_->setObjectName(name);
        auto* column = new QVBoxLayout(box_);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(4);
        column->addWidget(styledElided(caption, QStringLiteral("font-size:11px;font-weight:bold;"), {}, box_));
        value_ = new FitLabel({}, 18, QColor(), box_);
        value_->setObjectName(name + QStringLiteral("Value"));
        column->addWidget(value_);
        line_ = styledElided({}, QStringLiteral("font-size:12px;"), name + QStringLiteral("Line"), box_);
        column->addWidget(line_);
    }
    QFrame* box() const { return box_; }

    void show(const QString& value, const QString& line) {
        app::ui::setOwnStyleSheet(box_, QStringLiteral("SELF{background:%1;border-radius:10px;}")
                              .arg(app::ui::appliedTheme().scheme.surfaceVariant.name()));
        value_->setText(value);
        setFull(line_, line);
    }

private:
    QFrame* box_ = nullptr;
    FitLabel* value_ = nullptr;
    app::ui::ElidedLabel* line_ = nullptr;
};

// "Hábitos y Días Pico": the peak day and hour, then the weekly bars.
class HabitsCard {
public:
    explicit HabitsCard(QWidget* parent) {
        QVBoxLayout* column = nullptr;
        frame_ = columnCard(QStringLiteral("statsHabitsCard"), &column, kCardSpacing, parent);
        column->addWidget(cardTitle(QStringLiteral("Hábitos y Días Pico"), frame_));
        auto* boxes = new QHBoxLayout;
        column->addLayout(boxes);
        boxes->setSpacing(10);
        day_.emplace(QStringLiteral("statsPeakDay"), QStringLiteral("DÍA CON MAYOR VENTA"), frame_);
        hour_.emplace(QStringLiteral("statsPeakHour"), QStringLiteral("HORARIO PICO"), frame_);
        boxes->addWidget(day_->box(), 1);
        boxes->addWidget(hour_->box(), 1);
        column->addWidget(styledLabel(QStringLiteral("Distribución Semanal:"),
                                      QStringLiteral("font-size:12px;font-weight:bold;"), {}, frame_));
        bars_ = new WeeklyBars(ReportAnalytics{}, frame_);
        column->addWidget(bars_);
        column->addStretch(1);
    }
    QFrame* frame() const { return frame_; }

    void show(const ReportAnalytics& a) {
        const Peak day = peakWeekday(a);
        const Peak hour = peakHour(a);
        day_->show(day.found ? weekdayName(day.key) : QStringLiteral("Sin datos"),
                   statisticsMoney(day.total) + QStringLiteral(" facturados"));
        hour_->show(hour.found ? peakHourText(hour.key) : QStringLiteral("Sin datos"),
                    statisticsMoney(hour.total) + QStringLiteral(" facturados"));
        bars_->setAnalytics(a);
    }

private:
    QFrame* frame_ = nullptr;
    std::optional<HabitBox> day_, hour_;
    WeeklyBars* bars_ = nullptr;
};

}  // namespace

// The cards of both tabs. Built once; a new value, or a theme, only changes
// their texts, values and colours.
struct StatisticsScreen::Cards {
    std::unique_ptr<SummaryCard> revenue, cost, waste, profit;
    std::unique_ptr<MarginsCard> margins;
    std::unique_ptr<PaymentsCard> payments;
    std::unique_ptr<CategoriesCard> categories;
    std::unique_ptr<HabitsCard> habits;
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
    connect(recalculate_, &QToolButton::clicked, this, [this] {
        scope_.get<ReportProviders>().reportAnalytics.invalidate();
        scope_.get<ReportPeriodProviders>().periodSales.invalidate();
    });

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("statisticsTabs"));
    tabs_->setDocumentMode(true);
    root->addWidget(tabs_, 1);
    buildHistoryTab();
    buildProjectionTab();

    // The guide targets; the tour finds them by anchor.
    QPointer<StatisticsScreen> self(this);
    auto& guides = app::ui::GuideTargetRegistry::instance();
    guides.clearScreen(kStatisticsGuideId);
    guides.registerTarget(kStatisticsGuideId, {kGuidePeriodSelector, {}, kPeriodGuideText, [self]() -> QWidget* {
                                                   return self && self->periodBar_->isVisible() ? self->periodBar_
                                                                                                : nullptr;
                                               }});
    guides.registerTarget(kStatisticsGuideId, {kGuideCsvExport, {}, kCsvGuideText, [self]() -> QWidget* {
                                                   return self && self->csv_->isVisible() ? self->csv_ : nullptr;
                                               }});
    app::ui::GuideService::instance().scheduleScreenGuide(this, kStatisticsGuideId, guideAnchors());

    auto& analytics = scope_.get<ReportProviders>().reportAnalytics;
    connect(&analytics, &state::Provider::changed, this, &StatisticsScreen::refresh);
    connect(&scope_.get<data::FinanceProviders>().agenda, &state::Provider::changed, this,
            &StatisticsScreen::refreshProjection);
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

    connect(seeList, &QPushButton::clicked, this, [this] {
        rankings()->showProductsWithoutCost();
        historyScroll_->ensureWidgetVisible(rankings_, 0, 0);
    });
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &StatisticsScreen::rankingsIfSeen);
}

RankingsPanel* StatisticsScreen::rankings() {
    if (!rankings_) {
        rankings_ = new RankingsPanel(rankingsPlace_);
        rankingsPlace_->layout()->addWidget(rankings_);
        rankingsPlace_->setMinimumHeight(0);
        rankings_->setWide(wide_);
        if (shown_) rankings_->setAnalytics(shown_);
        rankings_->show();
    }
    return rankings_;
}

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
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (projection_ || tabs_->widget(index) != projectionTab_) return;
        fillProjectionTab();
        refreshProjection();
    });
}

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
    for (QPushButton* b : {csv_, pdf_})
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; font-weight: bold; padding: 4px 12px; }"
                                        "QPushButton:hover { background: %3; }")
                             .arg(theme.titleBar.titleColor.name(), theme.titleBar.background.name(),
                                  theme.titleBar.titleColor.darker(108).name()));
    csv_->setIcon(app::ui::materialIcon(QStringLiteral("table_chart"), theme.titleBar.background, 18));
    pdf_->setIcon(app::ui::materialIcon(QStringLiteral("print"), theme.titleBar.background, 18));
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
    exports_->setVisible(value.hasData());
    if (value.isLoading()) {
        states_->setCurrentIndex(0);
    } else if (value.hasError()) {
        error_->setText(QStringLiteral("Error al calcular: ") + value.error);
        states_->setCurrentIndex(1);
    } else {
        present(*value.data, true);
    }
    refreshing_ = false;
}

void StatisticsScreen::applyAnalytics(const ReportAnalytics& analytics, bool inSlices) {
    present(std::make_shared<const ReportAnalytics>(analytics), inSlices);
}

void StatisticsScreen::present(std::shared_ptr<const ReportAnalytics> a, bool inSlices) {
    // The figures shown until now go once every part holds the new ones,
    // freed on a pool thread: a year of rows takes a while to free.
    auto previous = std::make_shared<std::shared_ptr<const ReportAnalytics>>(std::move(shown_));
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
            c.profit->show({QStringLiteral("Ganancia Neta Real"), statisticsMoney(a->netProfit),
                            QStringLiteral("Bruto - Costos - Mermas"), a->netProfit < 0 ? kRed : kGreen,
                            QStringLiteral("attach_money"),
                            profitBadge});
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
            if (rankings_) rankings_->setAnalytics(a);
        },
        [this, previous] {
            states_->setCurrentIndex(2);
            applyLayout();
            // Seen at once in a tall window.
            QTimer::singleShot(0, this, &StatisticsScreen::rankingsIfSeen);
            releaseInBackground(std::move(*previous));
        },
    };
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
        if (auto self = step.lock()) QTimer::singleShot(0, this, [self, i] { (*self)(i + 1); });
    };
    (*next)(0);
}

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
    c.net->frame()->setProperty("tint", agenda.net >= 0 ? QStringLiteral("teal") : QStringLiteral("orange"));
    if (first) projection_->setCards({c.income->frame(), c.outflow->frame(), c.net->frame()});
    projectionChart_->setAgenda(agenda);
}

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
    const bool collapsed = width() < kExportTextsFrom;
    static_cast<CollapsingButton*>(csv_)->setCollapsed(collapsed);
    static_cast<CollapsingButton*>(pdf_)->setCollapsed(collapsed);
    if (isStatisticsWide(window()->width()) != wide_) applyLayout();
    if (!rankings_) QTimer::singleShot(0, this, &StatisticsScreen::rankingsIfSeen);
}

void StatisticsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyLayout();
}

// ------------------------------------------------------------------ module

void installStatisticsModule() {
    app::ui::ModuleEntry entry;
    entry.index = 10;
    entry.key = kStatisticsGuideId;
    entry.title = QStringLiteral("Estadísticas");
    entry.iconName = QStringLiteral("bar_chart");
    entry.viewPermission = QStringLiteral("reports.view");
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new StatisticsScreen(scope, parent); };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
}

}  // namespace bk::reports::ui
