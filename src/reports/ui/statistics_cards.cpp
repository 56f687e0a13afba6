/*
 * Draws the figures of the statistics screen as cards that are built empty and then filled by
 * `show`. Constructors create the widgets under a frame and keep pointers to the parts that
 * change; `show` writes new texts, ratios and colours into them, reading the applied theme each
 * time, so calling it again also recolours a card. Cards whose number of rows varies grow and
 * shrink a vector that mirrors the row widgets in the layout. The card objects are plain classes
 * beside their widgets, so they must not be used once the frame is gone. Two small painted
 * widgets, a shrinking text and a share bar, serve several cards.
 */
#include "reports/ui/statistics_cards.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/plain_text.h"
#include "app/ui/theme_style.h"
#include "sales/payment_means.h"
#include "platform/core/numbers.h"
#include "reports/ui/statistics_parts.h"
#include "reports/ui/statistics_screen.h"

namespace bk::reports::ui::statistics_cards {

using app::ui::cardTitle;
using app::ui::columnCard;
using app::ui::cssRgba;
using app::ui::kRoleProperty;
using app::ui::styledElided;
using app::ui::styledLabel;
using statistics_parts::ink;
using statistics_parts::kBlue;
using statistics_parts::kGreen;
using statistics_parts::kOrange;
using statistics_parts::kRed;

// Between the items of a card.
constexpr int kCardSpacing = 10;

// A one-line text drawn smaller until it fits its width.
class FitLabel : public QLabel {
public:
    // An invalid colour means "use the palette's text colour", so such a label follows the palette
    // by itself. The ignored width policy keeps a long figure from widening its card; the text
    // adapts to the width it is given instead. The height is fixed for the full size, so shrinking
    // the text does not move the layout.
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
        // Starts from the full size on every paint, so the text grows back when the label gets
        // wider. It drops one pixel at a time and stops at 8 even if the text is still too wide; a
        // text twice as wide as the label at 24 ends near 12.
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

// A thin bar filled to `ratio` of its width.
class ShareBar : public QWidget {
public:
    explicit ShareBar(QWidget* parent) : QWidget(parent) { setFixedHeight(6); }
    // Ratios outside 0 to 1 are clamped before the comparison, so going from 1.2 to 1.5 with the
    // same colour counts as no change and repaints nothing.
    void set(double ratio, QColor color) {
        ratio = std::clamp(ratio, 0.0, 1.0);
        if (ratio == ratio_ && color == color_) return;
        ratio_ = ratio;
        color_ = color;
        // The property exposes the clamped value, not the one passed in.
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
        // The fill lies over the full-width track: at 200 pixels wide, a ratio of 0.25 covers the
        // first 50. At zero, or before the first `set`, the track stands alone.
        if (ratio_ > 0) {
            p.setBrush(color_);
            p.drawRoundedRect(QRectF(0, 0, width() * ratio_, height()), 3, 3);
        }
    }

private:
    // A value no clamped ratio can equal, so the first `set` takes effect even when it passes 0.
    double ratio_ = -1;
    QColor color_;
};

namespace {

// Each setter changes a widget only when its value changes: a new style
// sheet polishes the widget again, and a new text lays its card out again.
void setSheet(QWidget* widget, const QString& css) {
    if (widget->styleSheet() != css) widget->setStyleSheet(css);
}

// Compares the full text, since the text on display may be the shortened one.
void setFull(app::ui::ElidedLabel* label, const QString& text) {
    if (label->fullText() != text) label->setFullText(text);
}

// One colour serves both parts of the badge: as it is for the text, and through `cssRgba` for the
// background.
QString badgeCss(const QColor& color) {
    return QStringLiteral("color:%1;background:%2;border-radius:8px;padding:2px 6px;font-size:11px;font-weight:bold;")
        .arg(color.name(), cssRgba(color, 30));
}

}  // namespace

// `name` is the frame's object name and the prefix of its parts, giving for instance `name` +
// "Value". It is stored because the growth badge is created later, in `show`, and needs the prefix
// then.
SummaryCard::SummaryCard(const QString& name, QWidget* parent) : name_(name) {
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
    // Kept as a member so that `show` can append the badge to the right of the caption, which
    // takes all the spare width.
    foot_ = new QHBoxLayout;
    column->addLayout(foot_);
    foot_->setSpacing(6);
    caption_ = styledElided({}, QStringLiteral("font-size:12px;"), name + QStringLiteral("Caption"), frame_);
    foot_->addWidget(caption_, 1);
}

// `ink` adapts the card's colour before it is used for the icon, its background and the key.
void SummaryCard::show(const CardSpec& spec) {
    const QColor color = ink(spec.color);
    // The key joins icon name and colour with its alpha, so the pixmap is drawn again only if one
    // of them changed, as after a theme switch that gives another ink.
    const QString iconKey = spec.icon + color.name(QColor::HexArgb);
    if (iconKey != iconKey_) {
        icon_->setPixmap(app::ui::materialPixmap(spec.icon, color, 18));
        iconKey_ = iconKey;
    }
    setSheet(icon_, QStringLiteral("background:%1;border-radius:16px;").arg(cssRgba(color, 38)));
    setFull(title_, spec.title);
    value_->setText(spec.value);
    // The test uses the raw colour of the spec, not the inked one, which may differ from `kRed`.
    // Cards of another colour pass an invalid colour and so return to the palette's text colour.
    value_->setColor(spec.color == kRed ? app::ui::appliedTheme().scheme.error : QColor());
    setFull(caption_, spec.caption);
    if (!spec.badge) {
        // No badge at all, not a hidden one, when there is no growth.
        delete badge_;
        // The pointer must be cleared, because the next call decides by it whether to create a
        // badge. Deleting the label also takes it out of the footer layout.
        badge_ = nullptr;
        return;
    }
    const QString css = badgeCss(ink(spec.badge->up ? kGreen : kRed));
    // Created on the first growth figure and then reused; the lines below set its text and style
    // either way, so a badge turning from up to down changes in place.
    if (!badge_) {
        badge_ = styledLabel(spec.badge->text, css, name_ + QStringLiteral("Growth"), frame_);
        foot_->addWidget(badge_);
    }
    badge_->setText(spec.badge->text);
    setSheet(badge_, css);
    badge_->setProperty("up", spec.badge->up);
}

// The figures stay blank until the first `show`. The order of the labels here must match the order
// in which `show` fills `values_`.
MarginsCard::MarginsCard(QWidget* parent) {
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
        // Three cells need two dividers, so cell `i` is preceded by divider `i - 1` and the first
        // cell by none.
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

void MarginsCard::show(const ReportAnalytics& a) {
    values_[0]->setText(percentText(a.marginPercent, 1));
    values_[1]->setText(percentText(a.markupPercent, 1));
    values_[2]->setText(statisticsMoney(a.averageTicket, 1));
    // The dividers take their colour here and not in the constructor, so that showing the card
    // again after a theme change recolours them.
    const QString css =
        QStringLiteral("background:%1;").arg(app::ui::appliedTheme().scheme.outlineVariant.name());
    for (QFrame* d : dividers_) setSheet(d, css);
}

PaymentsCard::PaymentsCard(QWidget* parent) {
    frame_ = columnCard(QStringLiteral("statsPaymentsCard"), &column_, kCardSpacing, parent);
    column_->addWidget(cardTitle(QStringLiteral("Distribución de Pagos"), frame_));
}

// Lines belong to positions, not to methods: the line at index `i` is rewritten for whatever
// method comes `i`-th. Going from three methods to two deletes the last line and refills the other
// two.
void PaymentsCard::show(const ReportAnalytics& a) {
    while (lines_.size() > a.paymentTotals.size()) {
        // Deleting the line's widget deletes its name, amount and bar as children, so the entry
        // holding those pointers must go with it.
        delete lines_.back().line;
        lines_.pop_back();
    }
    size_t i = 0;
    for (const auto& [name, amount] : a.paymentTotals) {
        // `i` never passes the size of `lines_`, so at most one line is missing per step. It is
        // appended before the reference below is taken, since growing the vector may move its
        // elements.
        if (i == lines_.size()) lines_.push_back(newLine());
        Line& l = lines_[i++];
        l.line->setProperty("method", name);
        setFull(l.name, name);
        l.amount->setText(paymentLineText(amount, a.revenue));
        // Blue is the fallback for any method other than cash and the current account.
        QColor color = kBlue;
        if (name == sales::kCashMethod) color = kGreen;
        if (name == sales::kCurrentAccountMethod) color = kOrange;
        l.bar->set(revenueShare(amount, a.revenue), color);
    }
}

// Appends the widget at the end of the card, while the caller puts the result in `lines_`; both
// happen in the same order, so layout and vector stay aligned.
PaymentsCard::Line PaymentsCard::newLine() {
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

// The head goes in first, the empty text second and the stretch last. `newRow` counts on these
// positions when it inserts between the empty text and the stretch.
CategoriesCard::CategoriesCard(QWidget* parent) {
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

void CategoriesCard::show(const ReportAnalytics& a) {
    // The count covers all categories although at most six get a row: with nine, the head says 9
    // and the first six of the given order appear below.
    count_->setText(QString::number(a.categoryRows.size()) + QStringLiteral(" categorías"));
    empty_->setVisible(a.categoryRows.empty());
    const size_t shown = std::min<size_t>(6, a.categoryRows.size());
    // With no categories `shown` is 0, so all rows are removed and the empty text stands alone.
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
        // The sign of the profit decides, not the margin's text, so a profit of exactly zero keeps
        // the green chip.
        setSheet(row.margin, r.profit < 0 ? lossCss : marginCss);
        row.margin->setProperty("loss", r.profit < 0);
        row.revenue->setText(statisticsMoney(r.revenue));
        // The bar measures the category against the revenue of the whole period, not against the
        // largest category.
        row.bar->set(revenueShare(r.revenue, a.revenue), ink(kBlue));
    }
}

// Must run before the row joins `rows_`, because the vector's size gives the position: with three
// rows present, the new one goes in at index 5.
CategoriesCard::Row CategoriesCard::newRow() {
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

// The frame belongs to `parent`; this object just keeps pointers into it, and the caller places
// `box()` in a layout.
HabitBox::HabitBox(const QString& name, const QString& caption, QWidget* parent) {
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

void HabitBox::show(const QString& value, const QString& line) {
    // The background is set on each call, so that it follows the theme along with the values.
    app::ui::setOwnStyleSheet(box_, QStringLiteral("SELF{background:%1;border-radius:10px;}")
                          .arg(app::ui::appliedTheme().scheme.surfaceVariant.name()));
    value_->setText(value);
    setFull(line_, line);
}

HabitsCard::HabitsCard(QWidget* parent) {
    QVBoxLayout* column = nullptr;
    frame_ = columnCard(QStringLiteral("statsHabitsCard"), &column, kCardSpacing, parent);
    column->addWidget(cardTitle(QStringLiteral("Hábitos y Días Pico"), frame_));
    auto* boxes = new QHBoxLayout;
    column->addLayout(boxes);
    boxes->setSpacing(10);
    // The boxes are optionals because they need the card's frame as parent, and that exists only
    // from the constructor's body on.
    day_.emplace(QStringLiteral("statsPeakDay"), QStringLiteral("DÍA CON MAYOR VENTA"), frame_);
    hour_.emplace(QStringLiteral("statsPeakHour"), QStringLiteral("HORARIO PICO"), frame_);
    boxes->addWidget(day_->box(), 1);
    boxes->addWidget(hour_->box(), 1);
    column->addWidget(styledLabel(QStringLiteral("Distribución Semanal:"),
                                  QStringLiteral("font-size:12px;font-weight:bold;"), {}, frame_));
    // Starts on empty analytics; `show` supplies the real ones.
    bars_ = new WeeklyBars(ReportAnalytics{}, frame_);
    column->addWidget(bars_);
    column->addStretch(1);
}

void HabitsCard::show(const ReportAnalytics& a) {
    const Peak day = peakWeekday(a);
    const Peak hour = peakHour(a);
    // Without a peak the value reads "Sin datos", while the line below still shows the total as an
    // amount.
    day_->show(day.found ? weekdayName(day.key) : QStringLiteral("Sin datos"),
               statisticsMoney(day.total) + QStringLiteral(" facturados"));
    hour_->show(hour.found ? peakHourText(hour.key) : QStringLiteral("Sin datos"),
                statisticsMoney(hour.total) + QStringLiteral(" facturados"));
    bars_->setAnalytics(a);
}

}  // namespace bk::reports::ui::statistics_cards
