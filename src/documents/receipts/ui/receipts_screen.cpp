/*
 * Shows the receipts page: a header with search, period and counted filter chips above a list of
 * painted cards. A provider change leads to refreshList, which hands the entries to the model and
 * picks the progress, error, empty or list page. The card buttons are not widgets but rectangles
 * computed by the delegate, so painting, clicks, tooltips and the cursor share one geometry and
 * must use the same wide flag. Clicks and menu entries are turned into a string key, and runAction
 * carries it out. Work that outlasts a click gets its own copy of the sale, because a reload
 * replaces the entries.
 */
#include "documents/receipts/ui/receipts_screen.h"

#include <QAction>
#include <QBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QToolTip>
#include <cmath>

#include "app/permissions.h"
#include "app/ui/controls.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/item_lines.h"
#include "app/ui/layout.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "documents/receipts/ui/receipt_annulment.h"
#include "documents/receipts/receipt_rows.h"
#include "documents/sale_document_data.h"
#include "documents/sale_document_service.h"
#include "documents/ui/dialog_support.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"
#include "reports/report_period.h"
#include "reports/ui/date_range_dialog.h"
#include "app/business_profile_repository.h"

namespace bk::documents::receipts {

using app::ui::appliedTheme;
using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

namespace {

const QColor kRed(0xe5, 0x39, 0x35);
const QColor kGreen(0x2e, 0x7d, 0x32);
const QColor kIndigo(0x3f, 0x51, 0xb5);
const QColor kGrey(0x9e, 0x9e, 0x9e);
const QColor kOrange(0xef, 0x6c, 0x00);

constexpr int kCardHeight = 84;  // collapsed, without the row's 4 + 4 margins
constexpr int kButton = 36;
constexpr int kItemLine = app::ui::kItemLineHeight;


// An empty icon name leaves the chip without an icon, and its colour is then not used.
struct ChipSpec {
    QString filter;
    QString label;
    QString icon;
    QColor color;
};

// The order matters beyond looks: the constructor fills chips_ in this order and refreshChips
// pairs the two lists by index.
const std::vector<ChipSpec>& chipSpecs() {
    static const std::vector<ChipSpec> chips = {
        {kFilterAll, QStringLiteral("Todos"), {}, {}},
        {kFilterInvoices, QStringLiteral("Facturas / Ventas"), QStringLiteral("shopping_bag"), kGreen},
        {kFilterCreditNotes, QStringLiteral("Notas de Crédito"), QStringLiteral("remove_shopping_cart"), kRed},
        {kFilterFiscal, QStringLiteral("Fiscales AFIP / CAE"), QStringLiteral("verified"), kIndigo},
        {kFilterInternal, QStringLiteral("Comprobantes X"), QStringLiteral("receipt_long"), QColor(0x75, 0x75, 0x75)},
    };
    return chips;
}

// Takes the margins off a row: a collapsed row of 92 pixels leaves the 84 of kCardHeight. Painting
// and hit testing both start from this rectangle.
QRect cardOf(const QRect& row) { return row.adjusted(12, 4, -12, -4); }

// A sale still open to an exchange or an annulment.
bool refundable(const data::Sale& sale) { return !isCreditNote(sale) && !sale.isReturned; }

QString dayMonth(const QDate& day) { return day.toString(QStringLiteral("dd/MM")); }

}  // namespace

// ------------------------------------------------------------------ row card

std::vector<RowAction> ReceiptCardDelegate::actionsOf(const data::Sale& sale, bool wide) {
    // A narrow row has the menu button alone, for credit notes too; the other actions move into
    // the menu.
    if (!wide) return {RowAction::menu};
    // Listed left to right as drawn. A wide row has three buttons for a credit note, four for a
    // returned sale and five for one still open.
    std::vector<RowAction> out = {RowAction::print, RowAction::whatsApp, RowAction::detail};
    if (isCreditNote(sale)) return out;
    if (!sale.isReturned) out.push_back(RowAction::exchange);
    out.push_back(RowAction::menu);
    return out;
}

QRect ReceiptCardDelegate::actionRect(const QRect& row, const data::Sale& sale, bool wide, RowAction action) {
    const QRect card = cardOf(row);
    const std::vector<RowAction> actions = actionsOf(sale, wide);
    const auto it = std::find(actions.begin(), actions.end(), action);
    // An action this row does not offer gets a null rectangle, which contains no point and so
    // can't be hit.
    if (it == actions.end()) return {};
    // In a narrow row the button sits low, 38 pixels below the card's top, because the amount
    // takes the corner above it.
    if (!wide) return QRect(card.right() - 8 - kButton, card.top() + 38, kButton, kButton);
    // Counted from the right edge, so the last action stays in the same place however many there
    // are. With five actions, exchange is at index 3 and fromRight is 1, so its right edge lies 8
    // + 38 = 46 pixels inside the card's.
    const int fromRight = int(actions.end() - it) - 1;
    const int right = card.right() - 8 - fromRight * (kButton + 2);
    // QRect's right edge is inclusive, hence the + 1. The height is centred in the collapsed part,
    // (84 - 36) / 2 = 24 from the top, so the buttons stay put when the card opens.
    return QRect(right - kButton + 1, card.top() + (kCardHeight - kButton) / 2, kButton, kButton);
}

std::optional<RowAction> ReceiptCardDelegate::actionAt(const QRect& row, const data::Sale& sale, bool wide,
                                                       const QPoint& point) {
    // Tries the same rectangles that paint draws. No result means the point is on the card's body
    // or margin, which clickAt treats as a request to expand or collapse.
    for (RowAction a : actionsOf(sale, wide))
        if (actionRect(row, sale, wide, a).contains(point)) return a;
    return std::nullopt;
}

QString ReceiptCardDelegate::toolTip(RowAction action) {
    switch (action) {
        case RowAction::print: return QStringLiteral("Imprimir / PDF");
        case RowAction::whatsApp: return QStringLiteral("Enviar por WhatsApp");
        case RowAction::detail: return QStringLiteral("Ver Detalle Completo");
        case RowAction::exchange: return QStringLiteral("Cambio / Devolución");
        case RowAction::menu: return QStringLiteral("Más opciones");
    }
    return {};
}

QSize ReceiptCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast is unchecked: the view must have a ReceiptListModel set directly, as a proxy model
    // in between would make this undefined.
    const auto* model = static_cast<const ReceiptListModel*>(index.model());
    const data::Sale& s = model->saleAt(index.row());
    int h = kCardHeight + 8;
    // Has to agree with what paint draws below the collapsed part: 6 pixels of gap and 26 of
    // caption, with 6 left over at the bottom, then the item lines. A sale without items still
    // reserves one line.
    if (model->isExpanded(s.id)) h += 38 + kItemLine * int(std::max<size_t>(1, s.items.size()));
    return {option.rect.width(), h};
}

void ReceiptCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const ReceiptListModel*>(index.model());
    const data::Sale& s = model->saleAt(index.row());
    const auto& theme = appliedTheme();
    const auto& sc = theme.scheme;
    const bool credit = isCreditNote(s);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardOf(option.rect);

    // Credit notes stand out: red tint, thicker red border, a deeper shadow.
    QPainterPath path;
    // The path lies one pixel inside the card, so the credit note's border, 2 pixels wide and
    // centred on the path, is not cut off.
    path.addRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 10, 10);
    QColor shadow = sc.shadow.isValid() ? sc.shadow : QColor(Qt::black);
    shadow.setAlpha(credit ? 46 : 20);
    // The shadow is the same shape shifted down and filled first; the card drawn over it leaves
    // just the lower rim showing.
    p->fillPath(path.translated(0, credit ? 3 : 1), shadow);
    QColor fill = theme.cardColor;
    // The tint is almost transparent, so the card colour is laid down first; otherwise the shadow
    // would show through the red.
    if (credit) {
        QColor tint = kRed;
        tint.setAlpha(22);
        p->fillPath(path, fill);
        fill = tint;
    }
    p->fillPath(path, fill);
    const QColor border = credit ? kRed : (s.isFiscal ? kIndigo : kGrey);
    p->setPen(QPen(border, credit ? 2 : 1));
    p->drawPath(path);

    // Kind icon.
    QString icon = QStringLiteral("receipt");
    QColor iconColor = kIndigo;
    if (credit) {
        icon = QStringLiteral("remove_shopping_cart");
        iconColor = kRed;
    } else if (!s.isFiscal) {
        icon = QStringLiteral("receipt_long");
        iconColor = sc.primary;
    }
    // Centred on kCardHeight rather than on the card's real height, so the icon does not move when
    // the item lines open below.
    const QRect badgeRect(card.left() + 14, card.top() + (kCardHeight - 40) / 2, 40, 40);
    QColor circle = iconColor;
    circle.setAlpha(34);
    p->setPen(Qt::NoPen);
    p->setBrush(circle);
    p->drawEllipse(badgeRect);
    p->drawPixmap(badgeRect.adjusted(9, 9, -9, -9), app::ui::materialPixmap(icon, iconColor, 22, p->device()->devicePixelRatioF()));

    // Sizes are in pixels because the card's height and offsets are fixed pixel values that would
    // not follow a point size.
    QFont bold = option.font;
    bold.setBold(true);
    bold.setPixelSize(14);
    QFont amountFont = bold;
    amountFont.setPixelSize(16);
    QFont small = option.font;
    small.setPixelSize(12);
    const QFontMetrics bm(bold), am(amountFont), sm(small);

    // Amount, and where the text column ends.
    const std::vector<RowAction> actions = actionsOf(s, wide_);
    const QString amount = receiptAmount(s);
    const int amountWidth = am.horizontalAdvance(amount) + 4;
    QRect amountRect;
    // front() is valid because actionsOf returns at least one action in each of its cases.
    const QRect firstButton = actionRect(option.rect, s, wide_, actions.front());
    if (wide_)
        amountRect = QRect(firstButton.left() - 10 - amountWidth, card.top() + (kCardHeight - am.height()) / 2,
                           amountWidth, am.height());
    else
        amountRect = QRect(card.right() - 12 - amountWidth, card.top() + 12, amountWidth, am.height());
    p->setFont(amountFont);
    p->setPen(credit ? kRed : kGreen);
    p->drawText(amountRect, Qt::AlignRight | Qt::AlignVCenter, amount);

    const int left = badgeRect.right() + 14;
    const int titleRight = amountRect.left() - 12;
    // In a wide row the amount is centred beside the text, so the lines stop before it too. In a
    // narrow row it sits at the top, and the lower lines may run beneath it as far as the menu
    // button.
    const int linesRight = wide_ ? titleRight : firstButton.left() - 8;
    int y = card.top() + 12;
    p->setFont(bold);
    p->setPen(credit ? kRed : sc.onSurface);
    // An annulled or returned sale says so after its title, which gives way.
    const QString closed = saleClosedMark(s);
    QFont markFont = option.font;
    markFont.setBold(true);
    markFont.setPixelSize(10);
    const QFontMetrics mm(markFont);
    // The mark's room is set aside before the title is shortened. With left at 80, titleRight at
    // 400 and a mark of 50, the title gets 400 - 80 - 58 = 262 pixels; the floor of 10 keeps the
    // width positive on a very narrow card.
    const int markWidth = closed.isEmpty() ? 0 : mm.horizontalAdvance(closed) + 12;
    const int titleWidth = std::max(10, titleRight - left - (markWidth > 0 ? markWidth + 8 : 0));
    const QString title = bm.elidedText(receiptTitle(s), Qt::ElideRight, titleWidth);
    p->drawText(QRect(left, y, titleWidth, bm.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (markWidth > 0) {
        // Placed after the title's drawn width, not its allowed width, so the mark follows a short
        // title closely.
        const QRect mark(left + bm.horizontalAdvance(title) + 8, y + 1, markWidth, bm.height() - 2);
        QColor back = kRed;
        back.setAlpha(30);
        p->setPen(Qt::NoPen);
        p->setBrush(back);
        p->drawRoundedRect(mark, 4, 4);
        p->setFont(markFont);
        p->setPen(kRed);
        p->drawText(mark, Qt::AlignCenter, closed);
        p->setFont(bold);
    }
    y += bm.height() + 5;

    // Badge, then the date and client.
    int x = left;
    const QString badge = receiptBadge(s);
    if (!badge.isEmpty()) {
        const QColor badgeColor = badge == QStringLiteral("AFIP") ? kIndigo : QColor(0x61, 0x61, 0x61);
        QFont badgeFont = small;
        badgeFont.setBold(true);
        badgeFont.setPixelSize(10);
        const QFontMetrics fm(badgeFont);
        const QRect chip(x, y + 1, fm.horizontalAdvance(badge) + 10, sm.height() - 2);
        QColor back = badgeColor;
        back.setAlpha(30);
        p->setPen(Qt::NoPen);
        p->setBrush(back);
        p->drawRoundedRect(chip, 4, 4);
        p->setFont(badgeFont);
        p->setPen(badgeColor);
        p->drawText(chip, Qt::AlignCenter, badge);
        // Moves the start of the date line past the chip. A fiscal sale without a CAE has no
        // badge, and its line starts at the left edge of the column.
        x = chip.right() + 7;
    }
    p->setFont(small);
    p->setPen(sc.onSurfaceVariant);
    p->drawText(QRect(x, y, std::max(10, linesRight - x), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                sm.elidedText(receiptFirstLine(s), Qt::ElideRight, std::max(10, linesRight - x)));
    y += sm.height() + 3;
    p->drawText(QRect(left, y, std::max(10, linesRight - left), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                sm.elidedText(receiptSecondLine(s), Qt::ElideRight, std::max(10, linesRight - left)));

    // Action buttons.
    const qreal dpr = p->device()->devicePixelRatioF();
    for (RowAction a : actions) {
        // The rectangle must come from actionRect with the same wide flag the screen uses for
        // clicks, or the icon and its clickable area would drift apart.
        const QRect r = actionRect(option.rect, s, wide_, a);
        QString name;
        QColor color = sc.onSurfaceVariant;
        switch (a) {
            case RowAction::print: name = QStringLiteral("print"); break;
            case RowAction::whatsApp:
                name = QStringLiteral("chat");
                color = kGreen;
                break;
            case RowAction::detail: name = QStringLiteral("visibility"); break;
            case RowAction::exchange:
                name = QStringLiteral("swap_horiz");
                color = kOrange;
                break;
            case RowAction::menu: name = QStringLiteral("more_vert"); break;
        }
        p->drawPixmap(r.adjusted(7, 7, -7, -7), app::ui::materialPixmap(name, color, 22, dpr));
    }

    if (model->isExpanded(s.id)) {
        // Starts below the collapsed part, so nothing above is drawn differently. The advances
        // here are the ones sizeHint reserves room for, and a change to one needs the other.
        int iy = card.top() + kCardHeight;
        p->setPen(sc.outlineVariant);
        p->drawLine(card.left() + 14, iy, card.right() - 14, iy);
        iy += 6;
        QFont caption = small;
        caption.setBold(true);
        p->setFont(caption);
        p->setPen(sc.onSurface);
        p->drawText(QRect(card.left() + 16, iy, card.width() - 32, 24), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("Ítems comprobante:"));
        iy += 26;
        p->setFont(small);
        app::ui::paintItemLines(p, sm, card, iy, s.items, [](const auto& q) { return receiptQuantity(q); });
    }
    p->restore();
}

// ------------------------------------------------------------------ screen

ReceiptsScreen::ReceiptsScreen(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    // Builds the widgets first and fills them last: the refresh, theme and layout calls at the end
    // use the chips, the list, the model and the delegate, which must exist by then.
    setObjectName(QStringLiteral("receiptsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Search and period: one line from 600 wide, stacked below.
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("receiptsHeader"));
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(12, 12, 12, 4);
    headerColumn->setSpacing(8);
    headerRow_ = new QBoxLayout(QBoxLayout::LeftToRight);
    headerRow_->setSpacing(12);
    search_ = new QLineEdit(header_);
    search_->setObjectName(QStringLiteral("receiptsSearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar por cliente, CUIT, Nº comprobante..."));
    search_->setMinimumHeight(40);
    app::ui::addLeadingIcon(search_, QStringLiteral("search"));
    // Created with an empty icon, which styleForTheme supplies because its colour depends on the
    // theme.
    clear_ = search_->addAction(QIcon(), QLineEdit::TrailingPosition);
    clear_->setObjectName(QStringLiteral("receiptsSearchClear"));
    clear_->setToolTip(QStringLiteral("Limpiar"));
    clear_->setVisible(false);
    connect(clear_, &QAction::triggered, search_, &QLineEdit::clear);
    connect(search_, &QLineEdit::textChanged, this, &ReceiptsScreen::applySearch);
    headerRow_->addWidget(search_, 1);
    period_ = new QPushButton(header_);
    period_->setObjectName(QStringLiteral("receiptsPeriod"));
    period_->setProperty(kVariantProperty, QStringLiteral("outlined"));
    period_->setMinimumHeight(40);
    period_->setCursor(Qt::PointingHandCursor);
    headerRow_->addWidget(period_);
    headerColumn->addLayout(headerRow_);
    connect(period_, &QPushButton::clicked, this, [this] {
        documents::ui::runOutput(this,
                                 reports::ui::pickReportPeriod(this, scope_.get<reports::ReportPeriodProviders>()));
    });

    chipRow_ = new QWidget(header_);
    chipRow_->setObjectName(QStringLiteral("receiptsChips"));
    auto* chips = new app::ui::FlowLayout(chipRow_, 8);
    chips->setContentsMargins(0, 2, 0, 2);
    for (const ChipSpec& c : chipSpecs()) {
        auto* b = new QPushButton(chipRow_);
        b->setObjectName(QStringLiteral("receiptsChip_") + c.filter);
        // A checkable button flips itself on each click, even the active one; the refreshChips
        // call in setFilter then puts the checked states back in line with the model's filter.
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty(kVariantProperty, QStringLiteral("outlined"));
        if (!c.icon.isEmpty()) b->setIcon(app::ui::materialIcon(c.icon, c.color, 18));
        // A copy for the handler, which runs long after this loop.
        const QString filter = c.filter;
        connect(b, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
        chips->addWidget(b);
        chips_.emplace_back(c.filter, b);
    }
    // Stays hidden until a read succeeds, since there are no counts to show before that.
    chipRow_->hide();
    headerColumn->addWidget(chipRow_);
    column->addWidget(header_);

    pages_ = new QStackedWidget(this);
    loading_ = app::ui::progressPage(pages_);
    pages_->addWidget(loading_);
    errorText_ = app::ui::plainLabel({}, pages_);
    errorText_->setObjectName(QStringLiteral("receiptsError"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    pages_->addWidget(errorText_);
    empty_ = new QWidget(pages_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->addStretch(1);
    auto* emptyIcon = app::ui::plainLabel({}, empty_);
    emptyIcon->setPixmap(app::ui::materialPixmap(QStringLiteral("receipt_long"), kGrey, 64));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    emptyText_ = app::ui::plainLabel({}, empty_);
    emptyText_->setObjectName(QStringLiteral("receiptsEmpty"));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setWordWrap(true);
    emptyText_->setProperty(kRoleProperty, QStringLiteral("muted"));
    emptyColumn->addWidget(emptyText_);
    emptyColumn->addStretch(2);
    pages_->addWidget(empty_);
    list_ = new QListView(pages_);
    list_->setObjectName(QStringLiteral("receiptsList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are laid out 200 at a time with the event loop running in between, so a long period
    // does not freeze the window while the heights are worked out.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(200);
    // Without tracking, move events arrive only while a button is held, and the hand cursor over
    // the painted buttons would not appear.
    list_->setMouseTracking(true);
    list_->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    model_ = new ReceiptListModel(this);
    list_->setModel(model_);
    delegate_ = new ReceiptCardDelegate(list_);
    list_->setItemDelegate(delegate_);
    // The viewport, not the list itself, receives the mouse and tooltip events, so the filter is
    // installed there.
    list_->viewport()->installEventFilter(this);
    pages_->addWidget(list_);
    column->addWidget(pages_, 1);

    auto& periods = scope_.get<reports::ReportPeriodProviders>();
    auto& receipts = scope_.get<ReceiptsProviders>();
    connect(&periods.reportPeriod, &state::Provider::changed, this, &ReceiptsScreen::refreshPeriod);
    connect(&receipts.salesInPeriod, &state::Provider::changed, this, &ReceiptsScreen::refreshList);
    // Called once directly, since following the theme is about later changes and the icons have
    // not been set yet.
    styleForTheme();
    app::ui::followTheme(scope_, this, [this] { styleForTheme(); });
    refreshPeriod();
    // Sales made since the list was last read show when the screen opens.
    receipts.salesInPeriod.invalidate();
    // Shows the provider's present state at once; the connection made above brings the later
    // changes.
    refreshList();
    // Sets the header direction and the delegate's wide flag for the first showing, before a
    // resize event has come.
    updateLayouts();
}

// The icons are made in a fixed colour, so they have to be made again for a new theme. The cards
// read the theme as they are painted and need just a repaint.
void ReceiptsScreen::styleForTheme() {
    const auto& sc = appliedTheme().scheme;
    for (const auto& [filter, b] : chips_)
        b->setStyleSheet(QStringLiteral("QPushButton{border-radius:8px;padding:4px 12px;}"
                                        "QPushButton:checked{background:%1;color:%2;font-weight:bold;}")
                             .arg(sc.secondaryContainer.name(), sc.onSecondaryContainer.name()));
    period_->setIcon(app::ui::materialIcon(QStringLiteral("date_range"), sc.primary, 18));
    clear_->setIcon(app::ui::materialIcon(QStringLiteral("close"), sc.onSurfaceVariant, 18));
    list_->viewport()->update();
}

// Returns null for a filter value that has no chip.
QPushButton* ReceiptsScreen::chip(const QString& filter) const {
    for (const auto& [f, b] : chips_)
        if (f == filter) return b;
    return nullptr;
}

bool ReceiptsScreen::oneLineHeader() const { return headerRow_->direction() == QBoxLayout::LeftToRight; }

// The first and last day are worked out with the providers' clock. A period of the whole of March
// reads "01/03 - 31/03".
void ReceiptsScreen::refreshPeriod() {
    auto& periods = scope_.get<reports::ReportPeriodProviders>();
    const reports::ReportPeriod period = periods.reportPeriod.value();
    period_->setText(dayMonth(reports::periodFirstDay(period, periods.clock())) + QStringLiteral(" - ") +
                     dayMonth(reports::periodLastDay(period, periods.clock())));
}

void ReceiptsScreen::refreshList() {
    const auto& value = scope_.get<ReceiptsProviders>().salesInPeriod.value();
    if (value.isLoading()) {
        // While this is false refreshPage does nothing, so typing in the search box can't bring up
        // the old list over the progress or error page.
        loaded_ = false;
        chipRow_->hide();
        pages_->setCurrentWidget(loading_);
        return;
    }
    if (value.hasError()) {
        loaded_ = false;
        chipRow_->hide();
        errorText_->setText(QStringLiteral("Error al cargar ventas: ") + value.error);
        pages_->setCurrentWidget(errorText_);
        return;
    }
    loaded_ = true;
    // The data is dereferenced only after the loading and error states have been ruled out. The
    // model applies the current filter and search to the new entries itself.
    model_->setEntries(*value.data);
    refreshChips();
    chipRow_->show();
    refreshPage();
}

void ReceiptsScreen::refreshChips() {
    const ReceiptCounts& counts = model_->counts();
    // Relies on chips_ having the order of chipSpecs. The counts cover the whole period, so a chip
    // reading "Notas de Crédito (3)" keeps its 3 while the user types.
    for (size_t i = 0; i < chips_.size(); ++i) {
        const ChipSpec& c = chipSpecs()[i];
        chips_[i].second->setText(c.label + QStringLiteral(" (") + QString::number(counts.of(c.filter)) +
                                  QStringLiteral(")"));
        chips_[i].second->setChecked(c.filter == model_->filter());
    }
}

void ReceiptsScreen::refreshPage() {
    // Searching is possible during a read, and the page shown then must remain the one chosen by
    // refreshList.
    if (!loaded_) return;
    if (model_->rowCount() > 0) {
        pages_->setCurrentWidget(list_);
        return;
    }
    emptyText_->setText(model_->filter() == kFilterCreditNotes
                            ? QStringLiteral("No hay Notas de Crédito registradas en este período.")
                            : QStringLiteral("No se encontraron comprobantes con los filtros seleccionados."));
    pages_->setCurrentWidget(empty_);
}

void ReceiptsScreen::setFilter(const QString& filter) {
    // The text goes in as typed, because the model trims and folds it. Both parts are passed each
    // time, so changing the filter keeps the search.
    model_->setFilter(filter, search_->text());
    refreshChips();
    refreshPage();
}

void ReceiptsScreen::applySearch(const QString& text) {
    clear_->setVisible(!text.isEmpty());
    // Keeps the current filter and changes the query alone. The chips need no refresh, as neither
    // their counts nor their checked states depend on the search.
    model_->setFilter(model_->filter(), text);
    refreshPage();
}

void ReceiptsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateLayouts();
}

void ReceiptsScreen::updateLayouts() {
    // The 24 is the header's left and right margin of 12 each, so the limit is compared with the
    // room the row really has.
    const bool oneLine = width() - 24 >= kOneLineHeaderFrom;
    headerRow_->setDirection(oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The cards go by the width of the window, not of this widget as the header does, so the two
    // can switch at different moments.
    const bool wide = app::windowSizeOf(this).width() >= kWideActionsFrom;
    // Acts only when the mode flips, which spares a full layout of the list on each step of a
    // resize.
    if (wide != delegate_->isWide()) {
        delegate_->setWide(wide);
        list_->doItemsLayout();
        list_->viewport()->update();
    }
}

// Stands in for the events real buttons would get. Positions arrive in viewport coordinates, the
// same ones visualRect and the delegate's rectangles use.
bool ReceiptsScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                clickAt(mouse->position().toPoint());
                // The release is consumed, so the view does not handle it as well; other mouse
                // buttons go on to it.
                return true;
            }
        } else if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const QModelIndex index = list_->indexAt(help->pos());
            if (index.isValid()) {
                const data::Sale& sale = model_->saleAt(index.row());
                if (auto action = ReceiptCardDelegate::actionAt(list_->visualRect(index), sale, delegate_->isWide(),
                                                                help->pos())) {
                    QToolTip::showText(help->globalPos(), ReceiptCardDelegate::toolTip(*action), list_->viewport());
                    return true;
                }
            }
            // Reached when the pointer is over no button: a tooltip left from a neighbouring
            // button is removed, and the event counts as handled.
            QToolTip::hideText();
            return true;
        } else if (event->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QModelIndex index = list_->indexAt(pos);
            const bool onAction =
                index.isValid() && ReceiptCardDelegate::actionAt(list_->visualRect(index), model_->saleAt(index.row()),
                                                                 delegate_->isWide(), pos);
            // Set on every move, so the arrow returns as soon as the pointer leaves a button. The
            // event itself is passed on.
            list_->viewport()->setCursor(onAction ? Qt::PointingHandCursor : Qt::ArrowCursor);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReceiptsScreen::clickAt(const QPoint& point) {
    const QModelIndex index = list_->indexAt(point);
    if (!index.isValid()) return;
    const QRect rect = list_->visualRect(index);
    // A copy, not a reference: saleAt points into the shared entries, and an action may lead to a
    // reload that replaces them while the sale is still in use.
    const data::Sale sale = model_->saleAt(index.row());
    const std::optional<RowAction> action = ReceiptCardDelegate::actionAt(rect, sale, delegate_->isWide(), point);
    // A click beside the buttons opens or closes the item lines of the card.
    if (!action) {
        model_->toggleExpanded(index.row());
        return;
    }
    switch (*action) {
        case RowAction::print: runAction(QStringLiteral("print"), sale); break;
        case RowAction::whatsApp: runAction(QStringLiteral("whatsapp"), sale); break;
        case RowAction::detail: runAction(QStringLiteral("detail"), sale); break;
        case RowAction::exchange: runAction(QStringLiteral("cambio"), sale); break;
        case RowAction::menu: {
            const QRect button = ReceiptCardDelegate::actionRect(rect, sale, delegate_->isWide(), RowAction::menu);
            // popup returns at once, so the menu lives on after this function; it opens under the
            // button that was clicked.
            rowMenu(sale)->popup(list_->viewport()->mapToGlobal(button.bottomLeft()));
            break;
        }
    }
}

bool ReceiptsScreen::offersRefund(const data::Sale& sale) const {
    // A quiet test for building menus; mayExchange is the one that tells the user about a missing
    // permission.
    return refundable(sale) && app::hasPermission(scope_, QStringLiteral("pos.refund"));
}

QMenu* ReceiptsScreen::rowMenu(const data::Sale& sale) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("receiptRowMenu"));
    // The menu deletes itself when closed. A new one is built per click, so without this they
    // would pile up on the screen until it was destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor icon = appliedTheme().scheme.onSurfaceVariant;
    // The helper captures by reference and is used only within this function, whereas the handler
    // it connects copies the key and the sale, because it runs after the function has returned.
    auto add = [&](const QString& key, const QString& iconName, const QColor& color, const QString& text) {
        QAction* a = menu->addAction(app::ui::materialIcon(iconName, color, 20), text);
        a->setObjectName(key);
        connect(a, &QAction::triggered, this, [this, key, sale] { runAction(key, sale); });
    };
    // The permissions are read as the menu opens.
    const bool refund = offersRefund(sale);
    // Annulling and exchanging need different permissions, so a user may be offered one without
    // the other. Both need a sale that is neither a credit note nor returned.
    const bool annul = refundable(sale) && app::hasPermission(scope_, QStringLiteral("pos.void"));
    // A wide card already shows the other actions as buttons, so its menu holds just the A4 print
    // and the annulment.
    if (delegate_->isWide()) {
        add(QStringLiteral("print_a4"), QStringLiteral("picture_as_pdf"), icon, QStringLiteral("Imprimir Factura A4"));
        if (annul) {
            menu->addSeparator();
            add(QStringLiteral("anular"), QStringLiteral("cancel"), kRed, QStringLiteral("Anular / Nota de Crédito"));
        }
        return menu;
    }
    add(QStringLiteral("detail"), QStringLiteral("visibility"), icon, QStringLiteral("Ver Detalle"));
    add(QStringLiteral("print"), QStringLiteral("print"), icon, QStringLiteral("Imprimir Ticket"));
    add(QStringLiteral("whatsapp"), QStringLiteral("chat"), kGreen, QStringLiteral("WhatsApp"));
    // The separator is added only when at least one entry will follow it.
    if (refund || annul) menu->addSeparator();
    if (refund)
        add(QStringLiteral("cambio"), QStringLiteral("swap_horiz"), kOrange, QStringLiteral("Cambio / Devolución"));
    if (annul) add(QStringLiteral("anular"), QStringLiteral("cancel"), kRed, QStringLiteral("Anular"));
    return menu;
}

// Asks the repository on each call instead of keeping a copy. Callers wrap it in a try block and
// report a failure in a snack bar.
data::BusinessProfile ReceiptsScreen::loadProfile() {
    return scope_.get<app::BusinessProfileProviders>().repository().businessProfileOrDefault();
}

void ReceiptsScreen::runAction(const QString& key, const data::Sale& sale) {
    // Exchange and annulment are handled before the profile is loaded because they don't use it,
    // so a failed load does not stand in their way.
    if (key == QStringLiteral("cambio")) {
        openExchange(sale);
        return;
    }
    if (key == QStringLiteral("anular")) {
        // The task starts with the call and carries on after this handle is gone; nothing here
        // waits for its outcome.
        auto running = annulSale(scope_, this, sale);
        Q_UNUSED(running);
        return;
    }
    data::BusinessProfile profile;
    try {
        profile = loadProfile();
    } catch (const std::exception& e) {
        // Without a profile no document can be made, so the action ends here with the message.
        app::ui::showSnackBar(this, bk::errorText(e), app::ui::SnackKind::error);
        return;
    }
    if (key == QStringLiteral("print")) {
        PrintOptions options;
        options.askKind = true;
        documents::ui::runOutput(this, SaleDocumentService::printSaleDocument(this, profile, sale, options));
    } else if (key == QStringLiteral("print_a4")) {
        PrintOptions options;
        // The A4 entry turns the roll off and leaves askKind at its default, unlike the plain
        // print above.
        options.roll = false;
        documents::ui::runOutput(this, SaleDocumentService::printSaleDocument(this, profile, sale, options));
    } else if (key == QStringLiteral("whatsapp")) {
        documents::ui::runOutput(
            this, SaleDocumentService::shareReceiptOnWhatsApp(this, sale.clientDocument, profile, sale));
    } else if (key == QStringLiteral("detail")) {
        openReceiptDetail(sale);
    }
}

void ReceiptsScreen::openReceiptDetail(const data::Sale& sale) {
    data::BusinessProfile profile;
    try {
        profile = loadProfile();
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, bk::errorText(e), app::ui::SnackKind::error);
        return;
    }
    // Both callbacks stay empty for a credit note or a returned sale, and that is how the dialog
    // is told there is nothing to exchange or annul.
    SaleDocumentService::Callback onExchange, onCancel;
    if (refundable(sale)) {
        // The callbacks may be called after the screen has been destroyed, so they hold a guarded
        // pointer and do nothing once it is null.
        QPointer<ReceiptsScreen> self(this);
        onExchange = [self, sale] {
            if (self) self->openExchange(sale);
        };
        // The annulment permission is checked here, before its callback is handed over. The
        // exchange callback is handed over without a check because openExchange makes its own.
        if (app::hasPermission(scope_, QStringLiteral("pos.void"))) {
            // The scope is captured as a plain pointer and used only while the screen still
            // exists, so it must live at least as long as the screen.
            state::AppScope* scope = &scope_;
            onCancel = [self, scope, sale] {
                if (!self) return;
                auto running = annulSale(*scope, self, sale);
                Q_UNUSED(running);
            };
        }
    }
    documents::ui::runOutput(this, SaleDocumentService::showReceiptDialog(this, profile, sale, onExchange, onCancel));
}

bool ReceiptsScreen::mayExchange() {
    if (app::hasPermission(scope_, QStringLiteral("pos.refund"))) return true;
    app::ui::showPermissionDenied(this, app::kRefundDeniedText);
    return false;
}

void ReceiptsScreen::openExchange(const data::Sale& sale) {
    // The check sits here because the card button, the menu and the detail dialog all come through
    // this function, and the wide card shows its exchange button without asking for the
    // permission.
    if (!mayExchange()) return;
    QWidget* page = app::ui::openSaleExchange(scope_, this, sale);
    // With no page there is nothing to wait for, and the list is left as it is.
    if (!page) return;
    // A sale returned in full loses its exchange and annulment once the
    // page is closed.
    state::AppScope* scope = &scope_;
    QPointer<ReceiptsScreen> self(this);
    // Tied to the page's destruction, not to a result, so the sales are read again even when the
    // user leaves without exchanging anything. With the screen as context, the connection ends if
    // the screen goes first.
    connect(page, &QObject::destroyed, this, [scope, self] {
        if (self) scope->get<ReceiptsProviders>().salesInPeriod.invalidate();
    });
}

// Registers a factory rather than a screen: the widget, and with it the first read of the sales,
// comes into being when create is called. The parent passed in then owns it.
void installReceiptsTab() {
    app::ui::TrackingTabEntry entry;
    entry.position = 5;
    entry.label = QStringLiteral("Comprobantes y NC");
    entry.iconName = QStringLiteral("receipt_long");
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new ReceiptsScreen(scope, parent); };
    app::ui::TrackingTabRegistry::instance().add(std::move(entry));
}

}  // namespace bk::documents::receipts
