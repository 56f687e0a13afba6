/*
 * Shows the open shift's sales as painted cards and opens the detail or the ARCA invoicing dialog
 * for the card pressed. A change in the shift's sales or a check of the open register runs
 * reload(), which splits the sales into two groups, fills one model for each, and then refreshes
 * the chips, the visible page and the list heights. The search text and the chips narrow only the
 * main list. Painting and mouse handling take the button's rectangle from the same function, so
 * what is drawn is also what reacts. Neither list shows scroll bars: each is fixed to the height
 * of its rows, which must be set again whenever its rows change.
 */
#include "cash/ui/shift_receipts_section.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/theme_style.h"
#include "cash/cash_register_service.h"
#include "cash/ui/cash_format.h"
#include "cash/ui/receipt_flows.h"
#include "documents/sale_document_data.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"

namespace bk::cash::ui {

namespace {

using app::ui::kRoleProperty;

const QColor kRed(0xe5, 0x39, 0x35);
const QColor kGreen(0x2e, 0x7d, 0x32);
const QColor kAmber(0xff, 0xa0, 0x00);
const QColor kDarkGreen(0x1b, 0x5e, 0x20);
const QColor kGrey(0x75, 0x75, 0x75);
constexpr int kButtonWidth = 128;
constexpr int kButtonHeight = 28;

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later. Internal receipts leave the switch and take the amber below it, as would a value outside
// the enum.
QColor kindColor(ShiftReceiptKind kind) {
    switch (kind) {
        case ShiftReceiptKind::cancellation: return kRed;
        case ShiftReceiptKind::fiscal: return kGreen;
        case ShiftReceiptKind::internal: break;
    }
    return kAmber;
}

QString kindIcon(ShiftReceiptKind kind) {
    switch (kind) {
        case ShiftReceiptKind::cancellation: return QStringLiteral("remove_shopping_cart");
        case ShiftReceiptKind::fiscal: return QStringLiteral("verified");
        case ShiftReceiptKind::internal: break;
    }
    return QStringLiteral("receipt");
}

// Alpha runs from 0 to 255, so 38 is about 15% and 89 about 35%. The colour comes in by value,
// which leaves the shared constants untouched.
QColor tinted(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// The row gives up 4 pixels above and below, so a 92 pixel row holds an 84 pixel card and
// neighbouring cards stand 8 pixels apart. Painting and button placement both start from this
// rectangle.
QRect cardOf(const QRect& row) { return row.adjusted(0, 4, 0, -4); }

}  // namespace

// ------------------------------------------------------------------ row

bool ShiftReceiptDelegate::offersInvoicing(const ShiftReceipt& receipt, bool canInvoice) {
    // A sale annulled or returned in full is not invoiced any more.
    return receipt.kind == ShiftReceiptKind::internal && !receipt.sale.isReturned && canInvoice;
}

// Sits 12 pixels in from the card's bottom right corner. QRect::right() and bottom() are the last
// pixel inside, so a row at 0,0 of 400 by 92 has its card ending at 399,87 and its button starting
// at 399-12-128=259 and 87-12-28=47. The view tests clicks against this same result, so a change
// here moves the drawn button and its click area together.
QRect ShiftReceiptDelegate::buttonRect(const QRect& row) {
    const QRect card = cardOf(row);
    return QRect(card.right() - 12 - kButtonWidth, card.bottom() - 12 - kButtonHeight, kButtonWidth, kButtonHeight);
}

// The height is the constant that the view multiplies by its row count. A height that varied by
// row would break both that sum and the view's uniform item sizes.
QSize ShiftReceiptDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

void ShiftReceiptDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast is unchecked: the view must hold a ShiftReceiptsModel directly. A proxy model
    // placed between them would make this cast invalid.
    const auto* model = static_cast<const ShiftReceiptsModel*>(index.model());
    const ShiftReceipt& r = model->receiptAt(index.row());
    const data::Sale& s = r.sale;
    const auto& theme = app::ui::appliedTheme();
    const auto& sc = theme.scheme;
    const QColor kind = kindColor(r.kind);
    const bool cancellation = r.kind == ShiftReceiptKind::cancellation;
    // Icons are rendered for the device's pixel ratio, so they stay sharp on scaled screens.
    const qreal dpr = p->device()->devicePixelRatioF();

    // One painter serves row after row, so the pen, brush, font and render hint changed here are
    // put back by restore() at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardOf(option.rect);
    QPainterPath path;
    // The half pixel inset centres the 1 pixel border on whole pixels; on the bare edge it would
    // be smeared over two.
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor fill = theme.cardColor;
    // A dark theme gets a translucent red that lets the background through, a light one a solid
    // pale red.
    if (cancellation) fill = theme.isDark() ? tinted(kRed, 38) : QColor(0xff, 0xeb, 0xee);
    p->fillPath(path, fill);
    p->setPen(QPen(tinted(kind, 89), 1));
    p->drawPath(path);

    // Kind icon in a tinted square.
    const QRect square(card.left() + 12, card.top() + (card.height() - 44) / 2, 44, 44);
    p->setPen(Qt::NoPen);
    p->setBrush(tinted(kind, 38));
    p->drawRoundedRect(square, 8, 8);
    p->drawPixmap(square.adjusted(10, 10, -10, -10), app::ui::materialPixmap(kindIcon(r.kind), kind, 24, dpr));

    QFont bold = option.font;
    bold.setBold(true);
    bold.setPixelSize(12);
    QFont client = option.font;
    client.setBold(true);
    client.setPixelSize(14);
    // A cancellation strikes out the client's name; the amount is told apart by its colour
    // instead.
    client.setStrikeOut(cancellation);
    QFont small = option.font;
    small.setPixelSize(12);
    QFont amountFont = option.font;
    amountFont.setBold(true);
    amountFont.setPixelSize(16);
    const QFontMetrics bm(bold), cm(client), sm(small), am(amountFont);

    const QRect button = buttonRect(option.rect);
    // The sign is dropped, so a total of -1500 is shown as the amount 1500. Red ink, not a minus,
    // marks the cancellation.
    const QString amount = formatMoney(std::abs(s.total));
    const int amountWidth = am.horizontalAdvance(amount) + 2;
    // The text column ends 12 pixels before whichever starts further left, the button or the
    // amount. On a 400 pixel row the button starts at 259, and an amount 90 wide starts at
    // 399-12-90=297, so the column ends at 247. Only an amount wider than the 128 pixel button
    // moves that limit.
    const int right = std::min(button.left(), card.right() - 12 - amountWidth) - 12;
    const int left = square.right() + 12;
    // With the icon square ending at 55 the column starts at 67, which gives 247-67=180 pixels.
    // The floor of 20 keeps the width positive on very narrow rows, where right can fall below
    // left.
    const int width = std::max(20, right - left);

    // Title badge, then the CAE or "No Fiscal".
    int y = card.top() + 10;
    const QString title = shiftReceiptTitle(s);
    // The badge hugs its title plus 16 pixels of padding but stops at the column's width; a longer
    // title is then cut with an ellipsis.
    const int titleWidth = std::min(width, bm.horizontalAdvance(title) + 16);
    const QRect badge(left, y, titleWidth, bm.height() + 4);
    p->setBrush(tinted(kind, 40));
    p->drawRoundedRect(badge, 4, 4);
    p->setFont(bold);
    // Amber is too light for text on its own tint, so it is darkened more than the others:
    // darker(150) divides its brightness by 1.5, taking 255 down to 170.
    p->setPen(kind.darker(r.kind == ShiftReceiptKind::internal ? 150 : 110));
    p->drawText(badge.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                bm.elidedText(title, Qt::ElideRight, badge.width() - 10));
    // From here x is the next free position on the title line. Each mark that is drawn moves it on
    // or fills what is left, so the order of the blocks is their order on screen. A chip is drawn
    // only when more than 60 pixels remain: in the 180 pixel column above, which ends at 247, a
    // badge 100 wide leaves x at 174, and 234 is still under the limit.
    int x = badge.right() + 8;
    // An annulled or returned sale says so first: it can no longer be invoiced or cancelled.
    if (const QString closed = documents::saleClosedMark(s); !closed.isEmpty() && x + 60 < left + width) {
        QFont tag = small;
        tag.setPixelSize(10);
        tag.setBold(true);
        const QFontMetrics tm(tag);
        const QRect chip(x, y + 2, tm.horizontalAdvance(closed) + 10, badge.height() - 4);
        p->setPen(Qt::NoPen);
        p->setBrush(tinted(kRed, 36));
        p->drawRoundedRect(chip, 4, 4);
        p->setFont(tag);
        p->setPen(kRed);
        p->drawText(chip, Qt::AlignCenter, closed);
        x = chip.right() + 8;
    }
    // The CAE is tested before the kind, so a cancellation that carries one shows it too. A fiscal
    // receipt without a CAE gets neither text nor chip, because the other branch is for internal
    // receipts only.
    if (s.isFiscal && s.cae && !s.cae->isEmpty()) {
        p->setFont(small);
        p->setPen(kGreen);
        // The closed mark may already have used up the line; the width is held at zero so it
        // cannot turn negative.
        p->drawText(QRect(x, y, std::max(0, left + width - x), badge.height()), Qt::AlignVCenter | Qt::AlignLeft,
                    sm.elidedText(QStringLiteral("CAE: ") + *s.cae, Qt::ElideRight, std::max(0, left + width - x)));
    } else if (r.kind == ShiftReceiptKind::internal && x + 60 < left + width) {
        QFont tag = small;
        tag.setPixelSize(10);
        tag.setBold(true);
        const QFontMetrics tm(tag);
        const QRect chip(x, y + 2, tm.horizontalAdvance(QStringLiteral("No Fiscal")) + 10, badge.height() - 4);
        p->setPen(Qt::NoPen);
        p->setBrush(tinted(kGrey, 36));
        p->drawRoundedRect(chip, 4, 4);
        p->setFont(tag);
        p->setPen(kGrey);
        p->drawText(chip, Qt::AlignCenter, QStringLiteral("No Fiscal"));
    }
    y = badge.bottom() + 5;

    p->setFont(client);
    p->setPen(sc.onSurface);
    p->drawText(QRect(left, y, width, cm.height()), Qt::AlignVCenter | Qt::AlignLeft,
                cm.elidedText(shiftReceiptClient(s), Qt::ElideRight, width));
    y += cm.height() + 3;
    p->setFont(small);
    p->setPen(sc.onSurfaceVariant);
    p->drawText(QRect(left, y, width, sm.height()), Qt::AlignVCenter | Qt::AlignLeft,
                sm.elidedText(shiftReceiptDetailLine(s), Qt::ElideRight, width));

    // Amount and the button.
    p->setFont(amountFont);
    p->setPen(cancellation ? kRed : kDarkGreen);
    p->drawText(QRect(card.right() - 12 - amountWidth, card.top() + 10, amountWidth, am.height()),
                Qt::AlignRight | Qt::AlignVCenter, amount);

    // An empty callback counts as no permission, since calling an empty std::function would throw.
    // The permission is asked for at each paint, so a change shows with the next repaint without
    // rebuilding the delegate.
    const bool invoice = offersInvoicing(r, canInvoice_ && canInvoice_());
    QPainterPath pill;
    pill.addRoundedRect(QRectF(button), 6, 6);
    QFont buttonFont = small;
    buttonFont.setBold(true);
    p->setFont(buttonFont);
    const QFontMetrics fm(buttonFont);
    const QString text = invoice ? QStringLiteral("Facturar ARCA") : QStringLiteral("Gestionar");
    const QColor ink = invoice ? QColor(Qt::white) : sc.primary;
    if (invoice)
        p->fillPath(pill, kGreen);
    else {
        p->setPen(QPen(tinted(sc.primary, 140), 1));
        p->drawPath(pill);
    }
    const int iconSize = invoice ? 16 : 0;
    // Icon, gap and text are centred as one block. A text 82 wide with the 16 pixel icon and 4
    // pixel gap makes 102, so it starts (128-102)/2=13 pixels into the button and the text itself
    // at 33.
    const int contentWidth = fm.horizontalAdvance(text) + (invoice ? iconSize + 4 : 0);
    int cx = button.left() + (button.width() - contentWidth) / 2;
    if (invoice) {
        p->drawPixmap(QRect(cx, button.top() + (button.height() - iconSize) / 2, iconSize, iconSize),
                      app::ui::materialPixmap(QStringLiteral("bolt"), ink, iconSize, dpr));
        cx += iconSize + 4;
    }
    p->setPen(ink);
    p->drawText(QRect(cx, button.top(), button.right() - cx, button.height()), Qt::AlignVCenter | Qt::AlignLeft,
                text);
    p->restore();
}

// ------------------------------------------------------------------ view

ShiftReceiptsView::ShiftReceiptsView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("shiftReceiptsList"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events arrive only while a mouse button is held, and the hand cursor
    // would not follow the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView{background:transparent;border:none;}"));
}

// Three rows give 3*92=276 pixels; no model or no rows gives 0, and the list takes no height.
QSize ShiftReceiptsView::sizeHint() const {
    const int rows = model() ? model()->rowCount() : 0;
    return {QListView::sizeHint().width(), rows * ShiftReceiptDelegate::kRowHeight};
}

// The fixed height is a snapshot of the row count and does not follow the model. Call this after
// each change of rows or filter, otherwise rows are cut off or blank space remains.
void ShiftReceiptsView::fitRows() {
    setFixedHeight(sizeHint().height());
    updateGeometry();
}

// A left release on a row emits exactly one of the two signals, so pressing the button does not
// also open the row. The event position and visualRect() are both in viewport coordinates, which
// lets them be compared directly. A handled release returns before the base class, so QListView's
// own clicked() does not follow; any other release goes on to it.
void ShiftReceiptsView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        if (ShiftReceiptDelegate::buttonRect(visualRect(index)).contains(event->position().toPoint()))
            emit buttonClicked(index.row());
        else
            emit rowClicked(index.row());
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void ShiftReceiptsView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    viewport()->setCursor(index.isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

// ------------------------------------------------------------------ section

ShiftReceiptsSection::ShiftReceiptsSection(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("shiftReceipts"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget;
    outer->addWidget(stack_);

    loading_ = app::ui::progressPage();
    loading_->setMinimumHeight(80);
    stack_->addWidget(loading_);
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("shiftReceiptsError"));
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(error_);
    empty_ = new QLabel(QStringLiteral("Aún no hay ventas ni comprobantes en este turno."));
    empty_->setObjectName(QStringLiteral("shiftReceiptsEmpty"));
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setProperty(kRoleProperty, QStringLiteral("muted"));
    empty_->setMinimumHeight(60);
    stack_->addWidget(empty_);

    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("shiftReceiptsSearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar por Nº comprobante, cliente, CUIT, CAE o medio de cobro..."));
    search_->addAction(app::ui::materialIcon(QStringLiteral("search"), app::ui::appliedTheme().scheme.onSurfaceVariant, 20),
                       QLineEdit::LeadingPosition);
    clear_ = search_->addAction(
        app::ui::materialIcon(QStringLiteral("clear"), app::ui::appliedTheme().scheme.onSurfaceVariant, 20),
        QLineEdit::TrailingPosition);
    clear_->setObjectName(QStringLiteral("shiftReceiptsClear"));
    clear_->setVisible(false);
    connect(clear_, &QAction::triggered, this, [this] { search_->clear(); });
    // The model is created further down, which works because nothing changes the text before then.
    // The clear button goes through this same handler, as clearing the box is also a text change.
    // Its visibility follows the query the model keeps, not the raw text.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_->setFilter(filter_, text);
        clear_->setVisible(!model_->query().isEmpty());
        updateBody();
    });
    column->addWidget(search_);

    auto* chipRow = new QWidget;
    auto* chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    const std::pair<QString, QString> keys[] = {{kReceiptFilterAll, QStringLiteral("shiftChipAll")},
                                                {kReceiptFilterInternal, QStringLiteral("shiftChipX")},
                                                {kReceiptFilterFiscal, QStringLiteral("shiftChipFiscal")},
                                                {kReceiptFilterRefund, QStringLiteral("shiftChipRefund")}};
    for (const auto& [key, name] : keys) {
        auto* chip = new QPushButton;
        chip->setObjectName(name);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        // Inside a dialog an auto-default button would react to Enter, for instance while typing
        // in the search box.
        chip->setAutoDefault(false);
        // Before C++20 a lambda cannot capture a structured binding, and the handler needs its own
        // copy because the key array ends with the constructor.
        const QString k = key;
        connect(chip, &QPushButton::clicked, this, [this, k] { setFilter(k); });
        chips->addWidget(chip);
        chips_[key] = chip;
    }
    chips->addStretch(1);
    auto* chipScroll = new QScrollArea;
    chipScroll->setObjectName(QStringLiteral("shiftReceiptsChips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setWidget(chipRow);
    chipScroll->setFixedHeight(chipRow->sizeHint().height() + 14);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    chipRow->setStyleSheet(QStringLiteral("background:transparent;"));
    column->addWidget(chipScroll);

    noMatch_ = new QLabel(QStringLiteral("No se encontraron comprobantes con el filtro aplicado."));
    noMatch_->setObjectName(QStringLiteral("shiftReceiptsNoMatch"));
    noMatch_->setWordWrap(true);
    noMatch_->setAlignment(Qt::AlignCenter);
    noMatch_->setProperty(kRoleProperty, QStringLiteral("muted"));
    column->addWidget(noMatch_);

    model_ = new ShiftReceiptsModel(this);
    view_ = new ShiftReceiptsView;
    view_->setModel(model_);
    // setItemDelegate() does not take ownership, so the delegate is given the view as parent and
    // is destroyed with it.
    view_->setItemDelegate(
        new ShiftReceiptDelegate([this] { return app::hasPermission(scope_, QStringLiteral("billing.arca")); }, view_));
    connect(view_, &ShiftReceiptsView::rowClicked, this, &ShiftReceiptsSection::openRow);
    connect(view_, &ShiftReceiptsView::buttonClicked, this, &ShiftReceiptsSection::pressRowButton);
    column->addWidget(view_);
    stack_->addWidget(body_);

    earlier_ = new QFrame;
    earlier_->setObjectName(QStringLiteral("shiftEarlierSales"));
    auto* earlierColumn = new QVBoxLayout(earlier_);
    earlierColumn->setContentsMargins(0, 14, 0, 0);
    earlierColumn->setSpacing(6);
    auto* earlierTitle = new QLabel(QStringLiteral("Ventas sin caja abierta"));
    earlierTitle->setObjectName(QStringLiteral("shiftEarlierTitle"));
    earlierTitle->setStyleSheet(QStringLiteral("font-size:15px;font-weight:bold;color:#0d47a1;"));
    earlierColumn->addWidget(earlierTitle);
    earlierSummary_ = new QLabel;
    earlierSummary_->setObjectName(QStringLiteral("shiftEarlierSummary"));
    earlierSummary_->setTextFormat(Qt::PlainText);
    earlierSummary_->setWordWrap(true);
    earlierSummary_->setProperty(kRoleProperty, QStringLiteral("muted"));
    earlierColumn->addWidget(earlierSummary_);
    earlierModel_ = new ShiftReceiptsModel(this);
    earlierView_ = new ShiftReceiptsView;
    earlierView_->setObjectName(QStringLiteral("shiftEarlierList"));
    earlierView_->setModel(earlierModel_);
    earlierView_->setItemDelegate(new ShiftReceiptDelegate(
        [this] { return app::hasPermission(scope_, QStringLiteral("billing.arca")); }, earlierView_));
    // This list has its own handlers because openRow() and pressRowButton() look rows up in the
    // main model, where the same row number is a different sale.
    connect(earlierView_, &ShiftReceiptsView::rowClicked, this, [this](int row) {
        if (row >= 0 && row < earlierModel_->rowCount())
            openShiftReceiptDetail(scope_, this, earlierModel_->receiptAt(row).sale);
    });
    connect(earlierView_, &ShiftReceiptsView::buttonClicked, this, [this](int row) {
        if (row < 0 || row >= earlierModel_->rowCount()) return;
        const ShiftReceipt& r = earlierModel_->receiptAt(row);
        if (ShiftReceiptDelegate::offersInvoicing(r, app::hasPermission(scope_, QStringLiteral("billing.arca"))))
            openInvoiceInArcaDialog(scope_, this, r.sale);
        else
            openShiftReceiptDetail(scope_, this, r.sale);
    });
    earlierColumn->addWidget(earlierView_);
    earlier_->hide();
    outer->addWidget(earlier_);

    // The split in reload() needs both the sales and the register, so a signal from either one
    // runs it again. The direct call comes last, since reload() touches widgets and models built
    // above, and it shows whatever the providers already hold.
    auto& cash = scope_.get<CashProviders>();
    connect(&cash.openShiftSales, &state::Provider::changed, this, &ShiftReceiptsSection::reload);
    // The rows rung before the opening are told apart by the open register.
    connect(&cash.currentCashRegister, &CurrentCashRegisterProvider::checked, this, &ShiftReceiptsSection::reload);
    reload();
}

void ShiftReceiptsSection::reload() {
    const auto& value = scope_.get<CashProviders>().openShiftSales.value();
    const auto& reg = scope_.get<CashProviders>().currentCashRegister.value();
    // Both values must have arrived: splitting with the register still loading would put earlier
    // sales in the main list for a moment.
    if (value.isLoading() || reg.isLoading()) {
        // The previous rows stay until the new list arrives.
        if (!shownOnce_) stack_->setCurrentWidget(loading_);
        return;
    }
    if (value.hasError()) {
        error_->setText(QStringLiteral("Error: ") + value.error);
        stack_->setCurrentWidget(error_);
        // updateBody() may have hidden the whole stack, and the error would then stay invisible.
        // shownOnce_ is not set here, so after a first load that failed the progress page returns
        // on the next attempt.
        stack_->setVisible(true);
        return;
    }
    shownOnce_ = true;
    // The sales rung before the opening go apart.
    std::vector<data::Sale> rungInShift;
    std::vector<data::Sale> rungBefore;
    double before = 0;
    for (const data::Sale& sale : *value.data) {
        // Without register data, or with no register open, every sale goes to the main list.
        const bool earlier = reg.hasData() && reg.data->has_value() && ranWithNoShiftOpen(sale, **reg.data);
        // A sale that isCountedSale() refuses is still listed and numbered among the earlier ones;
        // only its total is left out of the sum.
        if (earlier && isCountedSale(sale)) before += sale.total;
        (earlier ? rungBefore : rungInShift).push_back(sale);
    }
    model_->setReceipts(std::make_shared<const ShiftReceipts>(shiftReceipts(std::move(rungInShift))));
    // The count is taken before the vector is moved from, as its contents are unspecified
    // afterwards.
    const size_t earlierCount = rungBefore.size();
    earlierModel_->setReceipts(std::make_shared<const ShiftReceipts>(shiftReceipts(std::move(rungBefore))));
    const QString howMany = earlierCount == 1 ? QStringLiteral("1 venta de hoy")
                                              : QString::number(earlierCount) + QStringLiteral(" ventas de hoy");
    // Adding doubles leaves tiny residues, such as 0.1+0.2 giving 0.30000000000000004, so the sum
    // is rounded before it is formatted. With no earlier sales the text is still set, but the
    // frame is hidden just below.
    earlierSummary_->setText(howMany + QStringLiteral(" antes de abrir la caja, por ") + cashMoney(roundMoney(before)) +
                             QStringLiteral(": se cuentan en este turno."));
    earlier_->setVisible(earlierCount > 0);
    earlierView_->fitRows();
    updateChips();
    // This has to follow the filling of both models, because the choice of page also looks at the
    // earlier list.
    updateBody();
}

// The chip and the search text apply together: changing one passes the current value of the other
// along.
void ShiftReceiptsSection::setFilter(const QString& key) {
    filter_ = key;
    model_->setFilter(filter_, search_->text());
    updateChips();
    updateBody();
}

// The chips are rebuilt from filter_ rather than from their own checked state. A click on the
// selected chip makes Qt uncheck it first, and the setChecked() here checks it again, so one chip
// stays selected. The counts cover the main list only.
void ShiftReceiptsSection::updateChips() {
    const ShiftReceiptCounts& c = model_->counts();
    struct Spec {
        QString key, label;
        int count;
        QColor color;
    } specs[] = {{kReceiptFilterAll, QStringLiteral("Todos"), c.all, app::ui::appliedTheme().scheme.primary},
                 {kReceiptFilterInternal, QStringLiteral("Comprobantes X"), c.internal, QColor(0xef, 0x6c, 0x00)},
                 {kReceiptFilterFiscal, QStringLiteral("Facturas ARCA"), c.fiscal, kGreen},
                 {kReceiptFilterRefund, QStringLiteral("Anulaciones / NC"), c.cancellations, kRed}};
    for (const Spec& s : specs) {
        // The keys must match those the constructor used. For an unknown key the map would insert
        // a null pointer, which the next lines would dereference.
        QPushButton* chip = chips_[s.key];
        const bool selected = s.key == filter_;
        chip->setText(s.label + QStringLiteral(" (") + QString::number(s.count) + QLatin1Char(')'));
        chip->setChecked(selected);
        // Qt style sheets take this alpha from 0 to 255, so 51 is a 20% tint.
        const QString tint = QStringLiteral("rgba(%1,%2,%3,51)").arg(s.color.red()).arg(s.color.green()).arg(s.color.blue());
        chip->setStyleSheet(
            selected ? QStringLiteral("QPushButton{font-weight:bold;color:%1;background:%2;border:1px solid %1;"
                                      "border-radius:15px;padding:5px 14px;}")
                           .arg(s.color.name(), tint)
                     : QStringLiteral("QPushButton{font-weight:normal;color:%1;background:transparent;"
                                      "border:1px solid #bdbdbd;border-radius:15px;padding:5px 14px;}")
                           .arg(app::ui::appliedTheme().scheme.onSurface.name()));
    }
}

// Chooses by two numbers: totalCount() for an empty shift and rowCount() for what passes the
// filter. With 5 receipts and no match the body page stays, so the search box and chips remain at
// hand to widen the filter, and only the list gives way to the message.
void ShiftReceiptsSection::updateBody() {
    if (model_->totalCount() == 0) {
        stack_->setCurrentWidget(empty_);
        // Only sales rung before the opening: they are the whole list.
        stack_->setVisible(earlierModel_->totalCount() == 0);
        return;
    }
    stack_->setVisible(true);
    stack_->setCurrentWidget(body_);
    const bool none = model_->rowCount() == 0;
    noMatch_->setVisible(none);
    view_->setVisible(!none);
    view_->fitRows();
}

// Looks at the current page, so the progress page gives an empty text just as visible rows do.
QString ShiftReceiptsSection::shownText() const {
    if (stack_->currentWidget() == empty_) return empty_->text();
    if (stack_->currentWidget() == error_) return error_->text();
    if (stack_->currentWidget() == body_ && model_->rowCount() == 0) return noMatch_->text();
    return {};
}

// Public, so the row may come from any caller; one outside the filtered list is ignored. Rows are
// positions after filtering, not in the whole shift.
void ShiftReceiptsSection::openRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    openShiftReceiptDetail(scope_, this, model_->receiptAt(row).sale);
}

void ShiftReceiptsSection::pressRowButton(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const ShiftReceipt& r = model_->receiptAt(row);
    // The permission is asked for again at the press, by the same rule that chose the button's
    // label, so a permission lost since the last repaint leads to the detail instead of the
    // invoice.
    if (ShiftReceiptDelegate::offersInvoicing(r, app::hasPermission(scope_, QStringLiteral("billing.arca"))))
        openInvoiceInArcaDialog(scope_, this, r.sale);
    else
        openShiftReceiptDetail(scope_, this, r.sale);
}

}  // namespace bk::cash::ui
