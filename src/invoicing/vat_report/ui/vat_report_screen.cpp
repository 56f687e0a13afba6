/*
 * Shows the VAT debit of the selected period as cards and a table by rate, and exports that period
 * as a CSV sales book or a PDF report. The screen listens to the report analytics provider and to
 * the theme; either one leads to refresh(), which builds a new content widget from the provider's
 * current value and swaps it in below the period bar. The figures come ready from ReportAnalytics;
 * only the minus signs of deductions and the percentage shares are worked out here. Both exports
 * check the permission first and then start a coroutine that can outlive the click, and even the
 * screen.
 */
#include "invoicing/vat_report/ui/vat_report_screen.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/permission_dialog.h"
#include "sales/sale_amounts.h"
#include "data/business_profile.h"
#include "data/database_service.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "reports/report_service.h"
#include "reports/ui/report_period_bar.h"

namespace bk::invoicing::ui {

using app::ui::kRoleProperty;

namespace {

// Base tints. Cards, boxes and chips pass them through ink() to suit the theme, while the export
// buttons take kGreen and kRed unchanged under white icons.
const QColor kBlue(0x15, 0x65, 0xC0);
const QColor kOrange(0xEF, 0x6C, 0x00);
const QColor kRed(0xC6, 0x28, 0x28);
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kIndigo(0x28, 0x35, 0x93);
const QColor kGrey(0x61, 0x61, 0x61);

// Used both across and down between the summary cards. vatSummaryCardWidth() subtracts it and
// VatSummaryRow::arrange() adds it back, so the two must share one value or the cards no longer
// fit the row.
constexpr int kGap = 12;
// The two limits differ at the edge: a row exactly 700 wide still has two cards per line, while
// boxes exactly 600 wide already stand side by side.
constexpr int kWideCardsAbove = 700;   // row width
constexpr int kSideBySideFrom = 600;   // width of the origin card's boxes
constexpr int kCardSpacing = 8;        // between the items of a card

const QString kReportTitle = QStringLiteral("Libro IVA Ventas y Débito Fiscal");

// The tints read on a dark page too.
QColor ink(const QColor& color) { return app::ui::appliedTheme().isDark() ? color.lighter(170) : color; }

using app::ui::cardTitle;
using app::ui::columnCard;
using app::ui::cssRgba;
using app::ui::styledElided;
using app::ui::styledLabel;

// The colour is fixed in the pixmap, so a theme change needs a new label, which refresh() provides
// by rebuilding the content.
QLabel* iconLabel(const QString& icon, const QColor& color, int size) {
    auto* l = new QLabel;
    l->setPixmap(app::ui::materialPixmap(icon, color, size));
    l->setFixedSize(size, size);
    return l;
}

// A tinted card of the summary row: icon and caption, amount, subtitle.
QFrame* summaryCard(const QString& name, const QString& icon, const QString& caption, const QString& amount,
                    const QString& subtitle, const QColor& base, bool emphasised) {
    // Background, border and caption all derive from this one colour. The emphasised card differs
    // only in strength: background alpha 46 instead of 18, and a 2px border at 255 instead of 1px
    // at 90.
    const QColor color = ink(base);
    auto* frame = new QFrame;
    // The name is also the prefix of the inner labels: vatCardNetVat gives vatCardNetVatCaption,
    // vatCardNetVatAmount and vatCardNetVatSubtitle, so each can be found on its own.
    frame->setObjectName(name);
    app::ui::setOwnStyleSheet(frame, QStringLiteral("SELF{background:%1;border:%2px solid %3;border-radius:12px;}")
                                         .arg(cssRgba(color, emphasised ? 46 : 18))
                                         .arg(emphasised ? 2 : 1)
                                         .arg(cssRgba(color, emphasised ? 255 : 90)));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(iconLabel(icon, color, 20));
    head->addWidget(styledElided(caption, QStringLiteral("color:%1;font-size:12px;font-weight:bold;").arg(color.name()),
                           name + QStringLiteral("Caption")),
                    1);
    column->addLayout(head);
    column->addWidget(styledElided(amount, QStringLiteral("font-size:22px;font-weight:bold;"), name + QStringLiteral("Amount")));
    column->addWidget(styledElided(subtitle, QStringLiteral("font-size:12px;"), name + QStringLiteral("Subtitle")));
    return frame;
}

// One box of the origin card: caption, net VAT, and its two parts.
QFrame* originBox(const QString& name, const QString& icon, const QString& caption, const QString& amount,
                  const QString& line, const QColor& base) {
    const QColor color = ink(base);
    auto* frame = new QFrame;
    frame->setObjectName(name);
    app::ui::setOwnStyleSheet(frame, QStringLiteral("SELF{background:%1;border:1px solid %2;border-radius:10px;}")
                                         .arg(cssRgba(color, 16), cssRgba(color, 80)));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(iconLabel(icon, color, 18));
    head->addWidget(styledElided(caption, QStringLiteral("color:%1;font-size:12px;font-weight:bold;").arg(color.name()),
                           name + QStringLiteral("Caption")),
                    1);
    column->addLayout(head);
    // Unlike the amount in summaryCard() this is a plain label, so the figure is not shortened
    // with an ellipsis.
    column->addWidget(styledLabel(amount, QStringLiteral("font-size:20px;font-weight:bold;"), name + QStringLiteral("Amount")));
    column->addWidget(styledElided(line, QStringLiteral("font-size:12px;"), name + QStringLiteral("Line")));
    return frame;
}

// A push button used as a badge for its icon, text and rounded border; this code connects no click
// to it. A count of 12 for "Factura B" reads "Factura B: 12". The kind and the credit flag are
// also stored as properties, so they can be read back without parsing the text.
QPushButton* chip(const QString& name, int count, bool credit) {
    const QColor color = ink(credit ? kRed : kBlue);
    auto* b = new QPushButton(name + QStringLiteral(": ") + QString::number(count));
    b->setObjectName(QStringLiteral("vatChip"));
    b->setProperty("kind", name);
    b->setProperty("credit", credit);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(app::ui::materialIcon(credit ? QStringLiteral("remove_shopping_cart") : QStringLiteral("receipt"), color,
                                     16));
    app::ui::setOwnStyleSheet(b, QStringLiteral("SELF{background:%1;color:%2;border:1px solid %3;border-radius:16px;"
                                                "padding:5px 12px;font-weight:bold;}")
                                     .arg(cssRgba(color, 26), color.name(), cssRgba(color, 110)));
    return b;
}

// The two boxes of the origin card: side by side from 600 wide, else stacked.
class OriginBoxes : public QWidget {
public:
    OriginBoxes() : boxes_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
        setObjectName(QStringLiteral("vatOriginBoxes"));
        boxes_->setContentsMargins(0, 0, 0, 0);
        boxes_->setSpacing(kGap);
    }
    // Equal stretch, so the boxes share the width evenly when they stand side by side.
    void add(QWidget* box) { boxes_->addWidget(box, 1); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const bool sideBySide = width() >= kSideBySideFrom;
        const auto direction = sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Resizes that stay on one side of the limit leave the layout alone. Changing the
        // direction invalidates the layout and alters the height it needs, which can itself bring
        // another resize.
        if (boxes_->direction() == direction) return;
        boxes_->setDirection(direction);
        boxes_->setSpacing(sideBySide ? kGap : 10);
    }

private:
    QBoxLayout* boxes_;
};

}  // namespace

QString vatMoney(double amount) { return formatMoney(amount); }

// Flips the sign so that a credit-note total held as a positive number reads as a deduction: 210
// goes to formatMoney() as -210.
QString vatDeduction(double amount) { return formatMoney(-amount); }

// Share of one rate in the period's net VAT: a rate with 150 out of 200 gives 75, formatted with
// one decimal.
QString vatShareText(double rateNetVat, double netVat) {
    // Written as a negation so that NaN is caught together with zero and negative totals. Dividing
    // by those would give infinities or shares with the wrong sign.
    if (!(netVat > 0)) return QStringLiteral("0.0%");
    return percentText(rateNetVat / netVat * 100, 1);
}

// Width left after the gaps, split evenly: 1000 gives (1000 - 36) / 4 = 241, and 700 gives (700 -
// 12) / 2 = 344. Integer division may leave a few pixels free at the right. Below 12 the result is
// negative, and arrange() clamps it.
int vatSummaryCardWidth(int rowWidth) {
    return rowWidth > kWideCardsAbove ? (rowWidth - 3 * kGap) / 4 : (rowWidth - kGap) / 2;
}

// One sign of activity is enough. The rate rows are tested too because credit notes can cancel or
// exceed the sales, which leaves both nets at zero or below although the period has figures to
// show.
bool vatReportHasFigures(const reports::ReportAnalytics& a) {
    return a.netVat > 0 || a.netTaxBase > 0 || !a.vatRateRows.empty();
}

// ------------------------------------------------------------------ summary row

VatSummaryRow::VatSummaryRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vatSummaryRow"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on whether the cards take one line or two. Without this flag the parent
    // layout would not ask heightForWidth() and would go by the size hint, which assumes one line
    // of four.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The row becomes the card's Qt parent and so its owner. Add cards before the row is shown: Qt
// keeps a child added to a visible parent hidden until show() is called, and cards get their
// geometry only in resizeEvent().
void VatSummaryRow::addCard(QWidget* card) {
    card->setParent(this);
    cards_.push_back(card);
    updateGeometry();
}

// Measures and places the cards with the same loop, so the height reported by heightForWidth()
// matches what resizeEvent() later lays out. With apply false no card is moved. The result is the
// total height, 0 without cards.
int VatSummaryRow::arrange(int width, bool apply) const {
    const int cardWidth = std::max(0, vatSummaryCardWidth(width));
    // Must switch at the same width as vatSummaryCardWidth(). The number of cards plays no part:
    // two cards in a wide row take the left two of four places.
    const int perRow = width > kWideCardsAbove ? 4 : 2;
    int y = 0;
    for (size_t first = 0; first < cards_.size(); first += perRow) {
        // Cards on one line all get the height of the tallest. It is read from sizeHint(), which
        // does not depend on the card's width, so a card with wrapping text would need
        // heightForWidth() here instead.
        int rowHeight = 0;
        for (size_t i = first; i < std::min(cards_.size(), first + perRow); ++i)
            rowHeight = std::max(rowHeight, cards_[i]->sizeHint().height());
        if (apply)
            for (size_t i = first; i < std::min(cards_.size(), first + perRow); ++i)
                cards_[i]->setGeometry(int(i - first) * (cardWidth + kGap), y, cardWidth, rowHeight);
        y += rowHeight + kGap;
    }
    // Takes off the gap added after the last line. Four cards 90 high at width 700 make two lines:
    // y runs to 102 and then 204, and the height is 192.
    return cards_.empty() ? 0 : y - kGap;
}

int VatSummaryRow::heightForWidth(int width) const { return arrange(width, false); }

// 800 lies above the limit for wide cards, so the preferred size is that of a single line of up to
// four.
QSize VatSummaryRow::sizeHint() const { return {4 * 200, heightForWidth(4 * 200)}; }

// At 200 the cards stand two to a line, each (200 - 12) / 2 = 94 wide.
QSize VatSummaryRow::minimumSizeHint() const { return {200, heightForWidth(200)}; }

// The row has no QLayout, so this is the one place where the cards get their positions.
void VatSummaryRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

// ------------------------------------------------------------------ screen

VatReportScreen::VatReportScreen(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("vatReportScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("vatReportScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, which is what makes the summary row and the origin
    // boxes rearrange. The rate table scrolls sideways in an area of its own, so this one goes
    // without a horizontal bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("vatReportPage"));
    column_ = new QVBoxLayout(page);
    column_->setContentsMargins(16, 12, 16, 16);
    column_->setSpacing(16);
    periodBar_ = new reports::ui::ReportPeriodBar(scope_, page);
    column_->addWidget(periodBar_);
    column_->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);

    auto& analytics = scope_.get<reports::ReportProviders>().reportAnalytics;
    // Connected before invalidate() below, so that a change announced during that call already
    // reaches refresh(). With the screen as receiver, Qt drops the connection when the screen is
    // destroyed.
    connect(&analytics, &state::Provider::changed, this, &VatReportScreen::refresh);
    // Icons and style sheets hold colours computed when they were built, so a repaint is not
    // enough and the content is built again.
    app::ui::followTheme(scope_, this, [this] { refresh(); });
    // Sales made since the figures were last computed count when the screen opens.
    analytics.invalidate();
    // If a call above already led to refresh(), the content exists and is not built twice;
    // otherwise this makes sure the screen does not open empty.
    if (!content_) refresh();
}

// Looks the button up in the current content. The result is null while the loading ring or an
// error is shown, because the header card is built only with data. Do not keep the pointer across
// a refresh(), which discards the old content.
QPushButton* VatReportScreen::csvButton() const {
    return content_ ? content_->findChild<QPushButton*>(QStringLiteral("vatExportCsv")) : nullptr;
}

QPushButton* VatReportScreen::pdfButton() const {
    return content_ ? content_->findChild<QPushButton*>(QStringLiteral("vatExportPdf")) : nullptr;
}

void VatReportScreen::refresh() {
    // The analytics may announce a value from inside a read made here.
    if (refreshing_) return;
    refreshing_ = true;
    const auto& value = scope_.get<reports::ReportProviders>().reportAnalytics.value();

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("vatReportContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The ring takes precedence over an error or figures the value may hold at the same time.
    // While it shows there is no header card, hence no export button.
    if (value.isLoading()) {
        auto* ring = new app::ui::ProgressRing;
        ring->setObjectName(QStringLiteral("vatReportLoading"));
        column->addSpacing(40);
        column->addWidget(ring, 0, Qt::AlignHCenter);
        column->addSpacing(40);
    } else if (value.hasError()) {
        auto* error = styledLabel(QStringLiteral("Error: ") + value.error, {}, QStringLiteral("vatReportError"));
        error->setAlignment(Qt::AlignCenter);
        error->setWordWrap(true);
        column->addWidget(error);
    } else {
        // Added before looking at the figures, so the export buttons are there for an empty period
        // too.
        column->addWidget(headerCard());
        // Relies on a value that is neither loading nor failed holding data, as nothing checks it
        // again. The first star opens the holder, the second the shared pointer that exportPdf()
        // passes on.
        const reports::ReportAnalytics& a = **value.data;
        if (vatReportHasFigures(a)) {
            buildFigures(column, a);
        } else {
            QVBoxLayout* inner = nullptr;
            QFrame* empty = columnCard(QStringLiteral("vatReportEmpty"), &inner, kCardSpacing);
            auto* text = styledLabel(QStringLiteral("No hay ventas ni notas de crédito registradas en este período."), {},
                               QStringLiteral("vatReportEmptyText"));
            text->setWordWrap(true);
            text->setAlignment(Qt::AlignCenter);
            inner->setContentsMargins(16, 28, 16, 28);
            inner->addWidget(text);
            column->addWidget(empty);
        }
    }

    // The stretch stays last, below the content.
    if (content_) {
        column_->removeWidget(content_);
        // Deletion waits for the event loop, since this call may come from a signal handler still
        // running inside the old content. Leaving the layout does not hide a widget, so without
        // hide() the old content could stay visible over the new one until then.
        content_->deleteLater();
        content_->hide();
    }
    content_ = content;
    // Index 1 is the place right after the period bar, which stays in the column and keeps its
    // state through each rebuild.
    column_->insertWidget(1, content_);
    refreshing_ = false;
}

QWidget* VatReportScreen::headerCard() {
    QVBoxLayout* column = nullptr;
    QFrame* frame = columnCard(QStringLiteral("vatHeaderCard"), &column, kCardSpacing);
    const auto& sc = app::ui::appliedTheme().scheme;
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    // Aligned to the top so that the icon stays beside the first line when the title or the text
    // below it wraps.
    top->addWidget(iconLabel(QStringLiteral("account_balance"), sc.primary, 36), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = styledLabel(QStringLiteral("CONTROL IMPOSITIVO Y LIQUIDACIÓN DE IVA"),
                        QStringLiteral("font-size:17px;font-weight:bold;color:%1;").arg(sc.primary.name()),
                        QStringLiteral("vatHeaderTitle"));
    title->setWordWrap(true);
    texts->addWidget(title);
    auto* line = styledLabel(QStringLiteral("Débito Fiscal generado por ventas menos deducciones por Notas de Crédito "
                                      "emitidas en el período."),
                       {}, QStringLiteral("vatHeaderLine"));
    line->setProperty(kRoleProperty, QStringLiteral("muted"));
    line->setWordWrap(true);
    texts->addWidget(line);
    top->addLayout(texts, 1);
    column->addLayout(top);

    auto* buttons = new QWidget;
    // A flow layout lets the second button move to a line of its own when the card is too narrow
    // for both.
    auto* flow = new app::ui::FlowLayout(buttons, 8);
    flow->setContentsMargins(0, 4, 0, 0);
    auto* csv = new QPushButton(QStringLiteral("Exportar Libro IVA Ventas CSV"));
    csv->setObjectName(QStringLiteral("vatExportCsv"));
    csv->setCursor(Qt::PointingHandCursor);
    csv->setMinimumHeight(40);
    csv->setIcon(app::ui::materialIcon(QStringLiteral("download"), Qt::white, 18));
    app::ui::paintButton(csv, kGreen);
    auto* pdf = new QPushButton(QStringLiteral("Imprimir Informe Impositivo PDF"));
    pdf->setObjectName(QStringLiteral("vatExportPdf"));
    pdf->setCursor(Qt::PointingHandCursor);
    pdf->setMinimumHeight(40);
    pdf->setIcon(app::ui::materialIcon(QStringLiteral("picture_as_pdf"), Qt::white, 18));
    app::ui::paintButton(pdf, kRed);
    flow->addWidget(csv);
    flow->addWidget(pdf);
    column->addWidget(buttons);
    // The buttons are active whatever the user's rights; the slots check the permission on each
    // click. They belong to the screen, not to this card, so an export goes on when a refresh
    // replaces the card.
    connect(csv, &QPushButton::clicked, this, &VatReportScreen::exportCsv);
    connect(pdf, &QPushButton::clicked, this, &VatReportScreen::exportPdf);
    return frame;
}

void VatReportScreen::buildFigures(QVBoxLayout* column, const reports::ReportAnalytics& a) {
    if (sales::shopChargesNoVat(a.shopVatCondition)) {
        // A Monotributo or Exento shop owes no VAT debit: nothing to liquidate.
        auto* row = new VatSummaryRow;
        // Shows the same net base as the full report below, but captioned as total billed, since
        // this shop has no taxed base to speak of.
        row->addCard(summaryCard(QStringLiteral("vatCardNetBase"), QStringLiteral("trending_up"),
                                 QStringLiteral("FACTURACIÓN NETA"), vatMoney(a.netTaxBase),
                                 QStringLiteral("Total facturado neto de Notas de Crédito"), kBlue, false));
        // The condition is dereferenced without a check, so this branch depends on
        // shopChargesNoVat() being true only when a condition is set.
        row->addCard(summaryCard(QStringLiteral("vatCardNetVat"), QStringLiteral("account_balance"),
                                 QStringLiteral("IVA NETO A PAGAR"), QStringLiteral("Sin IVA a pagar"),
                                 *a.shopVatCondition + QStringLiteral(": no genera Débito Fiscal"), kGreen, true));
        column->addWidget(row);
        if (a.voucherCounts.size() > 0) column->addWidget(vouchersCard(a));
        // Leaves out the origin card and the rate table, both of which break down a VAT debit that
        // this shop does not have.
        return;
    }
    // The last three cards read as a sum: gross debit, less credit notes, gives the net, for
    // example 2100, -210 and 1890. Each figure is taken from the analytics as it is, so nothing
    // here forces them to agree.
    auto* row = new VatSummaryRow;
    row->addCard(summaryCard(QStringLiteral("vatCardNetBase"), QStringLiteral("trending_up"),
                             QStringLiteral("FACTURACIÓN NETA"), vatMoney(a.netTaxBase),
                             QStringLiteral("Base Imponible Gravada"), kBlue, false));
    row->addCard(summaryCard(QStringLiteral("vatCardGrossVat"), QStringLiteral("receipt_long"),
                             QStringLiteral("DÉBITO FISCAL BRUTO"), vatMoney(a.grossVat),
                             QStringLiteral("IVA Facturas Emitidas"), kOrange, false));
    row->addCard(summaryCard(QStringLiteral("vatCardCreditVat"), QStringLiteral("money_off"),
                             QStringLiteral("DEDUCCIÓN POR NCs"), vatDeduction(a.creditNotesVat),
                             QStringLiteral("IVA Notas de Crédito"), kRed, false));
    row->addCard(summaryCard(QStringLiteral("vatCardNetVat"), QStringLiteral("account_balance"),
                             QStringLiteral("IVA NETO A PAGAR"), vatMoney(a.netVat),
                             QStringLiteral("Débito Fiscal a Liquidar"), kGreen, true));
    column->addWidget(row);
    column->addWidget(originCard(a));
    if (a.voucherCounts.size() > 0) column->addWidget(vouchersCard(a));
    column->addWidget(ratesCard(a));
}

// Splits the VAT debit by kind of voucher, those with a CAE against internal ones. Each box shows
// its own net in large type and, on the line below, the gross and the negated credit notes behind
// it.
QWidget* VatReportScreen::originCard(const reports::ReportAnalytics& a) {
    QVBoxLayout* column = nullptr;
    QFrame* frame = columnCard(QStringLiteral("vatOriginCard"), &column, kCardSpacing);
    column->addWidget(cardTitle(QStringLiteral("Origen del Débito Fiscal (Fiscal con CAE vs Comprobantes Internos)")));
    auto* boxes = new OriginBoxes;
    boxes->add(originBox(QStringLiteral("vatOriginFiscal"), QStringLiteral("verified"),
                                      QStringLiteral("OFICIAL AFIP / ARCA (con CAE)"), vatMoney(a.fiscalNetVat),
                                      QStringLiteral("Facturas: ") + vatMoney(a.fiscalGrossVat) +
                                          QStringLiteral(" | NCs: ") + vatDeduction(a.fiscalCreditNotesVat),
                                      kIndigo));
    boxes->add(originBox(QStringLiteral("vatOriginInternal"), QStringLiteral("receipt"),
                                      QStringLiteral("INTERNO ESTIMADO (Comprobantes X)"), vatMoney(a.internalNetVat),
                                      QStringLiteral("Ventas: ") + vatMoney(a.internalGrossVat) +
                                          QStringLiteral(" | NCs: ") + vatDeduction(a.internalCreditNotesVat),
                                      kGrey));
    column->addWidget(boxes);
    return frame;
}

QWidget* VatReportScreen::vouchersCard(const reports::ReportAnalytics& a) {
    QVBoxLayout* column = nullptr;
    QFrame* frame = columnCard(QStringLiteral("vatVouchersCard"), &column, kCardSpacing);
    column->addWidget(cardTitle(QStringLiteral("Comprobantes Emitidos en el Período")));
    auto* chips = new QWidget;
    chips->setObjectName(QStringLiteral("vatChips"));
    auto* flow = new app::ui::FlowLayout(chips, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // A kind with a zero count gets no chip. Whether it is a credit note is decided by its name
    // alone, with exact case and accent: "Nota de Crédito B" turns red with the cart icon,
    // "Factura B" blue with the receipt. Renaming the kinds in the analytics would change the
    // colours.
    for (const auto& [kind, count] : a.voucherCounts)
        if (count > 0) flow->addWidget(chip(kind, count, kind.contains(QStringLiteral("Nota de Crédito"))));
    column->addWidget(chips);
    return frame;
}

QWidget* VatReportScreen::ratesCard(const reports::ReportAnalytics& a) {
    QVBoxLayout* column = nullptr;
    QFrame* frame = columnCard(QStringLiteral("vatRatesCard"), &column, kCardSpacing);
    column->addWidget(cardTitle(QStringLiteral("Liquidación por Alícuota de IVA (Facturas vs Notas de Crédito)")));

    const auto& theme = app::ui::appliedTheme();
    const QString shade = theme.scheme.surfaceVariant.name();
    auto* table = new QWidget;
    table->setObjectName(QStringLiteral("vatRateTable"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    // Each cell paints its own background, so any spacing would cut the shaded rows into separate
    // blocks. The distance between figures comes from the cells' padding instead.
    grid->setSpacing(0);
    // Adds one label per cell and names it by row and column, so vatRateCell_0_0 is the first
    // heading. The first column is aligned left and the figures right. The reference captures are
    // fine because the lambda is used only within this call.
    auto addRow = [&](int r, const QStringList& cells, bool shaded, bool bold) {
        for (int c = 0; c < cells.size(); ++c) {
            QString css = QStringLiteral("padding:8px 12px;");
            if (shaded) css += QStringLiteral("background:%1;").arg(shade);
            if (bold) css += QStringLiteral("font-weight:bold;");
            QLabel* cell = styledLabel(cells[c], css, QStringLiteral("vatRateCell_%1_%2").arg(r).arg(c));
            cell->setAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
            grid->addWidget(cell, r, c);
        }
    };
    // The rate rows and the total below must list the same eight columns in this order; addRow()
    // places cells purely by position and does not compare the rows.
    addRow(0,
           {QStringLiteral("Alícuota IVA"), QStringLiteral("Base Facturas"), QStringLiteral("Base NCs"),
            QStringLiteral("Base Neta"), QStringLiteral("IVA Débito (+)"), QStringLiteral("IVA NCs (-)"),
            QStringLiteral("IVA Neto"), QStringLiteral("% Part.")},
           true, true);
    // Row 0 is the heading. After the loop r is the first free row, which the total takes: with
    // three rates they fill rows 1 to 3 and the total goes to row 4.
    int r = 1;
    for (const reports::VatRateRow& row : a.vatRateRows)
        addRow(r++,
               {row.label, vatMoney(row.grossBase), vatDeduction(row.creditNotesBase), vatMoney(row.netBase),
                vatMoney(row.grossVat), vatDeduction(row.creditNotesVat), vatMoney(row.netVat),
                vatShareText(row.netVat, a.netVat)},
               false, false);
    // The analytics' own figures, not a sum of the rows above.
    addRow(r,
           {QStringLiteral("TOTAL"), vatMoney(a.grossTaxBase), vatDeduction(a.creditNotesTaxBase),
            vatMoney(a.netTaxBase), vatMoney(a.grossVat), vatDeduction(a.creditNotesVat), vatMoney(a.netVat),
            QStringLiteral("100%")},
           true, true);
    // The label column takes all the spare width, so the figure columns stay together at the
    // right.
    grid->setColumnStretch(0, 1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("vatRateScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The table widens to fill the card, and the horizontal bar appears only once the card is
    // narrower than the table's minimum width.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->setWidget(table);
    // With the vertical bar off, the area must be tall enough for the whole table, so this has to
    // come after the last row is added. Room for the horizontal bar is reserved even while it is
    // hidden: a table 200 high with a bar of 14 gives 216.
    scroll->setFixedHeight(table->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height() + 2);
    column->addWidget(scroll);

    auto* note = styledLabel(QStringLiteral("💡 El Débito Fiscal Neto es la base para la declaración jurada mensual de IVA "
                                      "ante ARCA / AFIP. Recuerda deducir el Crédito Fiscal proveniente de tus Facturas "
                                      "de Compra de proveedores."),
                       QStringLiteral("font-size:12px;font-style:italic;"), QStringLiteral("vatRateNote"));
    note->setWordWrap(true);
    column->addWidget(note);
    return frame;
}

// The book and the fiscal report leave the program only for "reports.fiscal".
bool VatReportScreen::mayExport() {
    // Asked on every click rather than when the buttons are built, so rights that changed since
    // the last refresh count. A refusal is shown to the user right here, and callers simply
    // return.
    if (app::hasPermission(scope_, QStringLiteral("reports.fiscal"))) return true;
    app::ui::showPermissionDenied(this, *app::permissionDeniedText(QStringLiteral("reports.fiscal")));
    return false;
}

void VatReportScreen::exportCsv() {
    if (!mayExport()) return;
    // Period and user are copied at the click, so changing the selection while the export runs
    // does not affect it. Unlike the PDF, this export does not need the analytics to be loaded.
    const reports::ReportPeriod period = scope_.get<reports::ReportPeriodProviders>().reportPeriod.value();
    const std::optional<data::User> user = scope_.get<app::Session>().currentUser.value();
    // A plain pointer into the scope's providers, used by the coroutine after this method returns;
    // the service has to outlive a running export.
    reports::ReportService* service = &scope_.get<reports::ReportProviders>().reportService();
    QPointer<VatReportScreen> self(this);
    // Each press runs its own export; only a screen still shown tells how it went.
    auto run = [](QPointer<VatReportScreen> self, reports::ReportService* service, reports::ReportPeriod period,
                  std::optional<data::User> user) -> QCoro::Task<void> {
        // Three outcomes are told apart: an exception fills failure, a run without a result leaves
        // path empty, and success sets path. An exception with an empty text leaves both unset and
        // so still ends in the general error message.
        std::optional<QString> path;
        QString failure;
        try {
            auto exporting = service->exportIvaSalesBook(period, user);
            path = co_await exporting;
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        // The screen may have been destroyed during the wait, which sets the QPointer to null, so
        // that test must come before isVisible(). The export has already ended here; only the
        // message is skipped.
        if (!self || !self->isVisible()) co_return;
        if (!failure.isEmpty())
            app::ui::showSnackBar(self, failure, app::ui::SnackKind::error);
        else if (!path)
            app::ui::showSnackBar(self, QStringLiteral("No se pudo guardar el Libro IVA Ventas."),
                                  app::ui::SnackKind::error);
        else
            app::ui::showSnackBar(self, QStringLiteral("Libro IVA Ventas guardado en: ") + *path,
                                  app::ui::SnackKind::success, 5000);
    };
    // Everything goes in as arguments by value, which the coroutine frame keeps. Captures would
    // live in `run`, which is destroyed when this method returns, possibly with the export still
    // suspended. The returned task can be dropped, because a QCoro task starts at once and runs on
    // without its handle.
    run(self, service, period, user);
}

void VatReportScreen::exportPdf() {
    if (!mayExport()) return;
    const auto& value = scope_.get<reports::ReportProviders>().reportAnalytics.value();
    // The PDF is made from figures already computed, so a click without data does nothing.
    if (!value.hasData()) return;
    const reports::ReportPeriod period = scope_.get<reports::ReportPeriodProviders>().reportPeriod.value();
    reports::ReportService* service = &scope_.get<reports::ReportProviders>().reportService();
    // The top-level window is passed on, not the screen, so replacing the screen does not matter
    // to the export. The QPointer yields null if the window is gone.
    QPointer<QWidget> parent(window());
    // A failing export is not reported here.
    auto run = [](reports::ReportService* service, reports::ReportPeriod period,
                  std::shared_ptr<const reports::ReportAnalytics> analytics, QPointer<QWidget> parent) -> QCoro::Task<void> {
        try {
            auto exporting = service->exportReportPdf(period, kReportTitle, *analytics, parent.data());
            co_await exporting;
        } catch (const std::exception&) {
        }
    };
    // The shared pointer is copied into the coroutine and keeps these figures alive until the
    // export ends, even if the provider computes new ones or drops them in the meantime.
    run(service, period, *value.data, parent);
}

void installVatReportTab() {
    app::ui::TrackingTabEntry entry;
    entry.position = 6;
    entry.label = QStringLiteral("Control Impositivo e IVA");
    entry.iconName = QStringLiteral("account_balance");
    // The entry holds a factory, not a widget: each call builds a new screen on the scope it is
    // given, owned by its Qt parent. It captures nothing, so the registry can keep it for as long
    // as it likes.
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new VatReportScreen(scope, parent); };
    app::ui::TrackingTabRegistry::instance().add(std::move(entry));
}

}  // namespace bk::invoicing::ui
