/*
 * Draws a page that warns of products at or under their minimum stock, one card per product, with
 * a label per low variant. Product data comes from the scope's product provider: each change
 * signal runs refresh(), which filters the list into low_, turns it into CardTexts, hands these to
 * a list model and picks one of four stacked pages. A delegate paints the cards straight from the
 * model's memory, with no widgets per row. Row numbers in the view and positions in low_ must stay
 * in step, since a click is resolved to a product by its row alone.
 */
#include "inventory/ui/low_stock_screen.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/window_page.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/theme_style.h"
#include "inventory/inventory_list.h"
#include "inventory/product_repository.h"
#include "platform/core/numbers.h"

namespace bk::inventory::ui {

namespace {

using app::ui::appliedTheme;
using app::ui::kRoleProperty;

// kRed and kGreen repeat, as numbers, the #c62828 of the banner text and the #2e7d32 of the
// all-good heading. Change the style sheets along with them, or icons and text no longer match.
const QColor kRed(0xc6, 0x28, 0x28);
const QColor kDarkRed(0xb7, 0x1c, 0x1c);
const QColor kPurple(0x5e, 0x35, 0xb1);
const QColor kGreen(0x2e, 0x7d, 0x32);

}  // namespace

namespace {

// Paints a card from the CardTexts pointer the model gives under Qt::UserRole + 1. It must agree
// with CardModel on both custom roles and on the type behind the pointer.
class LowStockDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The joined chips are only tested for being empty: a card without low variants gets a row 78
    // high, one with them 104. However many chips there are, they share one line, so the height
    // needs no further steps.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString chips = index.data(Qt::UserRole).toString();
        return {option.rect.width(), chips.isEmpty() ? 78 : 104};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The pointer leads into the model's own vector and is good only until its next reset(),
        // so it is used within this call and not kept.
        const auto* model = static_cast<const LowStockScreen::CardTexts*>(index.data(Qt::UserRole + 1).value<void*>());
        if (!model) return;
        const LowStockScreen::CardTexts& t = *model;
        const auto& theme = appliedTheme();
        const auto& s = theme.scheme;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The inset leaves the gaps between cards: 4 above and 4 below make 8 between neighbours,
        // and a 104 high row holds a 96 high card.
        const QRect card = option.rect.adjusted(12, 4, -12, -4);
        QPainterPath path;
        // Moving the edge in by half a pixel puts the one-pixel outline on whole pixels instead of
        // smearing it across two.
        path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p->fillPath(path, (option.state & QStyle::State_MouseOver) ? theme.cardColor.darker(103) : theme.cardColor);
        p->setPen(QPen(s.outlineVariant, 1));
        p->drawPath(path);
        const QRect lead(card.left() + 14, card.top() + 16, 28, 28);
        p->drawPixmap(lead, app::ui::materialPixmap(QStringLiteral("arrow_downward"), kRed, 28));

        QFont bold = option.font;
        bold.setBold(true);
        bold.setPixelSize(16);
        QFont normal = option.font;
        normal.setPixelSize(13);
        QFont small = option.font;
        small.setPixelSize(11);
        const QFontMetrics bm(bold), nm(normal), sm(small);
        // The right column is as wide as the wider of stock and minimum, so both can be
        // right-aligned in it and the text at the left knows where to stop.
        const int trailW = std::max(bm.horizontalAdvance(t.stock), sm.horizontalAdvance(t.minimum)) + 8;
        const int right = card.right() - 14;
        const int textLeft = lead.right() + 14;
        // What remains for the text. In a row 424 wide starting at x 0, the card runs from 12 to
        // 411, so right is 397 and textLeft 67; with trailW 100 this gives 397 - 100 - 12 - 67 =
        // 218. The floor of 10 keeps the width positive in a very narrow window.
        const int width = std::max(10, right - trailW - 12 - textLeft);

        int y = card.top() + 12;
        const int chipW = t.variantChip.isEmpty() ? 0 : sm.horizontalAdvance(t.variantChip) + 16;
        // The variant count takes its room first and the name is shortened to fit the rest: with
        // 218 available and a chipW of 46, the name is cut at 172.
        const QString title = bm.elidedText(t.title, Qt::ElideRight, std::max(10, width - chipW));
        p->setFont(bold);
        p->setPen(s.onSurface);
        p->drawText(QRect(textLeft, y, width, bm.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (chipW) {
            // Placed after the name as drawn, not at a fixed column, so it follows a short name
            // closely and an elided one at its cut end.
            const QRect chip(textLeft + bm.horizontalAdvance(title) + 6, y + (bm.height() - sm.height() - 4) / 2,
                             chipW - 4, sm.height() + 4);
            p->setPen(Qt::NoPen);
            p->setBrush(kPurple);
            p->drawRoundedRect(chip, chip.height() / 2.0, chip.height() / 2.0);
            p->setFont(small);
            p->setPen(Qt::white);
            p->drawText(chip, Qt::AlignCenter, t.variantChip);
        }
        y += bm.height() + 4;
        p->setFont(normal);
        p->setPen(s.onSurfaceVariant);
        p->drawText(QRect(textLeft, y, width, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    nm.elidedText(t.subtitle, Qt::ElideRight, width));
        y += nm.height() + 6;
        int x = textLeft;
        for (const QString& c : t.variantChips) {
            const int w = sm.horizontalAdvance(c) + 12;
            // Stops at the first chip that would cross the text column; it and those after it are
            // left out. From 67 with width 218 the limit is 285: chips 100 wide take 67 to 167 and
            // 171 to 271, and a third would reach 375.
            if (x + w > textLeft + width) break;
            const QRect chip(x, y, w, sm.height() + 4);
            p->setPen(Qt::NoPen);
            p->setBrush(kDarkRed);
            p->drawRoundedRect(chip, 6, 6);
            p->setFont(small);
            p->setPen(Qt::white);
            p->drawText(chip, Qt::AlignCenter, c);
            x += w + 4;
        }

        const QRect stock(right - trailW, card.top() + 14, trailW, bm.height());
        p->setFont(bold);
        p->setPen(kRed);
        p->drawText(stock, Qt::AlignRight | Qt::AlignVCenter, t.stock);
        if (!t.minimum.isEmpty()) {
            p->setFont(small);
            p->setPen(QColor(0x75, 0x75, 0x75));
            p->drawText(QRect(stock.left(), stock.bottom() + 4, trailW, sm.height()), Qt::AlignRight | Qt::AlignVCenter,
                        t.minimum);
        }
        // Pairs with save() above, so that the pen, brush and font set here don't leak into the
        // next row, which shares the painter.
        p->restore();
    }
};

}  // namespace

// Builds all of a card's strings ahead of painting, so the delegate does no formatting of
// quantities while scrolling. It is static and uses no screen state.
LowStockScreen::CardTexts LowStockScreen::cardTexts(const data::Product& p) {
    CardTexts t;
    t.title = p.name;
    if (listsVariants(p)) {
        // Counts all of the product's variants, while the chips below list just the low ones.
        t.variantChip = QString::number(p.variants->size()) + QStringLiteral(" var");
        for (const auto& v : *p.variants)
            if (isLowVariant(v, p))
                t.variantChips.push_back(v.name + QStringLiteral(": ") + formatQuantity(v.stock) +
                                         QStringLiteral(" u. (mín ") + formatQuantity(*variantThreshold(v, p)) +
                                         QLatin1Char(')'));
    }
    t.subtitle = QStringLiteral("SKU: ") + p.barcode + QStringLiteral(" | Proveedor: ") +
                 (p.supplierName && !p.supplierName->isEmpty() ? *p.supplierName : QStringLiteral("No asignado"));
    t.stock = QStringLiteral("Stock: ") + formatQuantity(p.effectiveStock());
    // Without a minimum of its own the text stays empty, and the delegate then draws no second
    // line under the stock.
    if (p.minStock) t.minimum = QStringLiteral("Mínimo: ") + formatQuantity(*p.minStock);
    return t;
}

LowStockScreen::LowStockScreen(state::AppScope& scope, QWidget* parent) : QFrame(parent), scope_(scope) {
    setObjectName(QStringLiteral("lowStockScreen"));
    setProperty(kRoleProperty, QStringLiteral("page"));
    // Closing destroys the page, be it by the back button or Escape, so a pointer to it must not
    // be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    // Lets the page itself take keyboard focus, which it needs for keyPressEvent to see Escape.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("lowStockBar"));
    bar->setStyleSheet(QStringLiteral("#lowStockBar{background:#ffebee;}"));
    bar->setMinimumHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 16, 6);
    row->setSpacing(8);
    auto* back = new QToolButton;
    back->setObjectName(QStringLiteral("lowStockBack"));
    back->setToolTip(QStringLiteral("Volver"));
    back->setIconSize(QSize(24, 24));
    back->setIcon(app::ui::materialIcon(QStringLiteral("arrow_back"), QColor(0x21, 0x21, 0x21), 24));
    connect(back, &QToolButton::clicked, this, &QWidget::close);
    row->addWidget(back);
    auto* icon = new QLabel;
    icon->setPixmap(app::ui::materialPixmap(QStringLiteral("warning"), kRed, 24));
    row->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Alertas de Reposición"));
    title->setObjectName(QStringLiteral("lowStockTitle"));
    title->setStyleSheet(QStringLiteral("font-size:20px;font-weight:bold;color:#212121;"));
    row->addWidget(title, 1);
    column->addWidget(bar);

    // refresh() picks pages by number, so the order of the addWidget calls is fixed: 0 progress, 1
    // error, 2 all in order, 3 the list.
    pages_ = new QStackedWidget;
    pages_->addWidget(app::ui::progressPage());
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("lowStockError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    pages_->addWidget(error_);

    auto* allGood = new QWidget;
    allGood->setObjectName(QStringLiteral("lowStockAllGood"));
    auto* good = new QVBoxLayout(allGood);
    good->addStretch(1);
    auto* check = new QLabel;
    check->setAlignment(Qt::AlignCenter);
    check->setPixmap(app::ui::materialPixmap(QStringLiteral("check_circle"), kGreen, 96));
    good->addWidget(check);
    auto* heading = new QLabel(QStringLiteral("¡Todo en orden!"));
    heading->setObjectName(QStringLiteral("lowStockAllGoodTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-size:22px;font-weight:bold;color:#2e7d32;"));
    good->addWidget(heading);
    auto* line = new QLabel(QStringLiteral("Ningún producto llegó a su stock mínimo."));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    line->setProperty(kRoleProperty, QStringLiteral("muted"));
    good->addWidget(line);
    good->addStretch(1);
    pages_->addWidget(allGood);

    auto* listPage = new QWidget;
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(6);
    auto* bannerBox = new QFrame;
    bannerBox->setObjectName(QStringLiteral("lowStockBannerBox"));
    bannerBox->setStyleSheet(QStringLiteral("#lowStockBannerBox{background:#ffebee;}"));
    auto* bannerRow = new QHBoxLayout(bannerBox);
    bannerRow->setContentsMargins(16, 10, 16, 10);
    auto* cart = new QLabel;
    cart->setPixmap(app::ui::materialPixmap(QStringLiteral("shopping_cart"), kRed, 24));
    bannerRow->addWidget(cart);
    banner_ = new QLabel;
    banner_->setObjectName(QStringLiteral("lowStockBanner"));
    banner_->setWordWrap(true);
    banner_->setStyleSheet(QStringLiteral("color:#c62828;font-weight:bold;"));
    bannerRow->addWidget(banner_, 1);
    listColumn->addWidget(bannerBox);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("lowStockList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    // A view doesn't take ownership of its delegate; the list as parent is what frees it.
    list_->setItemDelegate(new LowStockDelegate(list_));
    // Mouse events of an item view arrive at its viewport, not at the view, so the filter has to
    // sit there.
    list_->viewport()->installEventFilter(this);
    listColumn->addWidget(list_, 1);
    pages_->addWidget(listPage);
    column->addWidget(pages_, 1);

    connect(&scope_.get<ProductProviders>().products, &state::Provider::changed, this, &LowStockScreen::refresh);
    // Comes last because it writes to pages_, error_, banner_ and list_, and because it must also
    // show what the provider already holds before any change is signalled.
    refresh();
}

namespace {

// The cards' texts beside the products, for the delegate.
class CardModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    std::vector<LowStockScreen::CardTexts> texts;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(texts.size()); }
    // Offers the title as the plain text of a row, the joined chips for the height, and the
    // address of the whole entry for painting.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const auto& t = texts[size_t(index.row())];
        if (role == Qt::DisplayRole) return t.title;
        if (role == Qt::UserRole) return t.variantChips.join(QLatin1Char('\n'));
        if (role == Qt::UserRole + 1) return QVariant::fromValue(static_cast<void*>(const_cast<LowStockScreen::CardTexts*>(&t)));
        return {};
    }
    void reset(std::vector<LowStockScreen::CardTexts> t) {
        // The swap happens between the two reset calls so that the view drops its old indexes and
        // lays out the rows anew; row heights may differ after it.
        beginResetModel();
        texts = std::move(t);
        endResetModel();
    }
};

}  // namespace

void LowStockScreen::refresh() {
    // Reading the provider's value can lead back here if it signals a change on the spot. The flag
    // makes such a nested call return at once, and the outer one goes on with the value it gets.
    if (refreshing_) return;
    refreshing_ = true;
    const auto& value = scope_.get<ProductProviders>().products.value();
    refreshing_ = false;
    if (value.isLoading()) {
        // While products are reloaded, cards already on screen stay; the ring appears only when
        // there are none to show.
        if (low_.empty()) pages_->setCurrentIndex(0);
        return;
    }
    if (value.hasError()) {
        error_->setText(QStringLiteral("Error: ") + value.error);
        pages_->setCurrentIndex(1);
        return;
    }
    // Data is dereferenced only here, after loading and error are ruled out. On an error low_ and
    // the model keep their former content behind the error page.
    low_ = lowStockProducts(*value.data);
    std::vector<CardTexts> texts;
    texts.reserve(low_.size());
    for (const auto& p : low_) texts.push_back(cardTexts(p));
    auto* model = qobject_cast<QAbstractListModel*>(list_->model());
    // CardModel has no Q_OBJECT macro, so qobject_cast can't tell it apart and dynamic_cast does.
    // On the first run the view has no model, the cast gives null and one is made; later runs
    // reuse it.
    auto* cards = dynamic_cast<CardModel*>(model);
    if (!cards) {
        cards = new CardModel(this);
        list_->setModel(cards);
    }
    // Runs for an empty list too, so no old cards remain in the model when page 2 is shown.
    cards->reset(std::move(texts));
    if (low_.empty()) {
        pages_->setCurrentIndex(2);
        return;
    }
    // The number is that of cards: a product with three low variants adds one.
    banner_->setText(QStringLiteral("Tienes ") + QString::number(low_.size()) +
                     QStringLiteral(" productos que necesitan reposición urgente."));
    pages_->setCurrentIndex(3);
}

void LowStockScreen::openCard(int row) {
    // Turns away rows outside low_, such as the -1 of an invalid index.
    if (row < 0 || row >= int(low_.size())) return;
    app::ui::openProductForm(scope_, this, low_[size_t(row)]);
}

bool LowStockScreen::eventFilter(QObject* watched, QEvent* event) {
    // A parent's resize that reaches this filter makes the page cover the parent's whole area
    // again.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QModelIndex index = list_->indexAt(me->position().toPoint());
        // A release on empty space below the cards has no valid index and goes on to the view; one
        // on a card is consumed here.
        if (me->button() == Qt::LeftButton && index.isValid()) {
            openCard(index.row());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void LowStockScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

LowStockScreen* openLowStockScreen(state::AppScope& scope, QWidget* from) {
    // The page becomes a child of the top-level window rather than of `from`, so it can cover all
    // of it. With no `from` it is created without a parent.
    QWidget* host = from ? from->window() : nullptr;
    auto* page = new LowStockScreen(scope, host);
    app::ui::showOverWindow(page, from);
    return page;
}

}  // namespace bk::inventory::ui
