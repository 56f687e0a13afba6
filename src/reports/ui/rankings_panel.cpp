/*
 * Shows product, client and supplier rankings as three tabbed lists of painted cards. The panel
 * holds one shared analytics snapshot plus the search text, the sort order and the top-ten switch;
 * changing one of these ends in refill(), which recomputes the lists built so far. For each of
 * them fill() obtains a vector of indices into the snapshot's ranking and hands it, together with
 * that snapshot, to the list's model. The model turns a row into role values, and the delegate
 * paints the card from those roles alone. Tab number, page, model and RankingKind share one
 * numbering, so their orders must change together.
 */
#include "reports/ui/rankings_panel.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/theme_style.h"
#include "platform/core/numbers.h"

namespace bk::reports::ui {

using app::ui::kRoleProperty;

namespace {

// Includes the 3 px the delegate leaves free above and below, so the card itself is 62 px high.
constexpr int kRowHeight = 68;
const QColor kAmber(0xFF, 0xA0, 0x00);
const QColor kBlue(0x1E, 0x88, 0xE5);
const QColor kOrange(0xFB, 0x8C, 0x00);
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kRed(0xC6, 0x28, 0x28);

QColor tintOf(RankingKind kind) {
    switch (kind) {
        case RankingKind::products: return kAmber;
        case RankingKind::clients: return kBlue;
        case RankingKind::suppliers: return kOrange;
    }
    // Reached only by a value outside the enumerators; the switch has no default so that the
    // compiler can warn about a new kind.
    return kAmber;
}

// Indexed by tab number, so the order must be that of the tabs.
const QString kEmptyTexts[3] = {QStringLiteral("No hay productos que coincidan."),
                                QStringLiteral("No hay datos de clientes en este período."),
                                QStringLiteral("No hay datos de proveedores en este período.")};

}  // namespace

// ------------------------------------------------------------------ model

RankingListModel::RankingListModel(RankingKind kind, QObject* parent) : QAbstractListModel(parent), kind_(kind) {}

// `rows` holds indices into the ranking of this model's kind and must have been computed from the
// same `analytics`. Both are replaced inside one reset, so the view can't pair old indices with
// new figures. The shared pointer keeps the snapshot alive for as long as the model reads from it.
void RankingListModel::setRows(std::shared_ptr<const ReportAnalytics> analytics, std::vector<int> rows) {
    beginResetModel();
    analytics_ = std::move(analytics);
    rows_ = std::move(rows);
    endResetModel();
}

// The list is flat, so a valid parent has no children. Before the first snapshot the count is 0
// whatever rows_ holds.
int RankingListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !analytics_ ? 0 : int(rows_.size());
}

// Goes through rows_ to reach the record: with rows_ = {4, 0}, list row 1 reads record 0 of the
// ranking. Records are read in place and never copied into the model.
QVariant RankingListModel::data(const QModelIndex& index, int role) const {
    if (!analytics_ || !index.isValid() || index.row() >= int(rows_.size())) return {};
    const int i = rows_[index.row()];
    switch (kind_) {
        case RankingKind::products: {
            const ProductRankingRow& r = analytics_->productRanking[i];
            switch (role) {
                case Qt::DisplayRole: return r.name;
                // Taken from the record and not from the list row, so a product that a search
                // brings to the top still shows its own rank.
                case PositionRole: return r.position;
                case BadgeRole:
                    return r.hasCost ? percentText(r.margin, 1) + QStringLiteral(" margen")
                                     : QStringLiteral("⚠️ Sin costo");
                case BadgeWarningRole: return !r.hasCost;
                // Requires a known cost, so the warning and loss flags are never both set for one
                // row.
                case BadgeLossRole: return r.hasCost && r.profit < 0;
                case SubtitleRole: return productRankingSubtitle(r);
                case AmountRole: return statisticsMoney(r.revenue);
            }
            break;
        }
        case RankingKind::clients: {
            const ClientRankingRow& r = analytics_->clientRanking[i];
            switch (role) {
                case Qt::DisplayRole: return r.name;
                case PositionRole: return r.position;
                case SubtitleRole: return QStringLiteral("Operaciones: %1 tickets").arg(r.count);
                case AmountRole: return statisticsMoney(r.total);
            }
            break;
        }
        case RankingKind::suppliers: {
            const SupplierRankingRow& r = analytics_->supplierRanking[i];
            switch (role) {
                case Qt::DisplayRole: return r.name;
                case PositionRole: return r.position;
                case SubtitleRole: return QStringLiteral("Remitos / Facturas: %1 compras").arg(r.count);
                case AmountRole: return statisticsMoney(r.total);
            }
            break;
        }
    }
    // Clients and suppliers answer no badge role and end up here; the delegate reads the invalid
    // value as an empty string and draws no pill.
    return {};
}

// ------------------------------------------------------------------ delegate

RankingRowDelegate::RankingRowDelegate(RankingKind kind, QObject* parent) : QStyledItemDelegate(parent), kind_(kind) {}

// The height is the same for every row, which the list's uniform item sizes rely on. The width of
// 0 leaves the row as wide as the view makes it.
QSize RankingRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {0, kRowHeight};
}

void RankingRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& theme = app::ui::appliedTheme();
    const auto& sc = theme.scheme;
    // The view paints its rows with the same painter, so pen, brush, font and render hint are put
    // back at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The side inset keeps the border inside the row's own area; the 3 px above and below add up
    // to a 6 px gap between neighbouring cards.
    const QRectF card = QRectF(option.rect).adjusted(1, 3, -1, -3);
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    p->fillPath(path, theme.cardColor);
    p->setPen(QPen(sc.outlineVariant, 1));
    p->drawPath(path);

    // The position circle; the first three tinted.
    const int position = index.data(RankingListModel::PositionRole).toInt();
    const QRectF circle(card.left() + 12, card.center().y() - 18, 36, 36);
    const bool podium = position >= 1 && position <= 3;
    QColor fill = podium ? tintOf(kind_) : sc.surfaceVariant;
    if (podium) fill.setAlpha(theme.isDark() ? 110 : 70);
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawEllipse(circle);
    QFont bold = option.font;
    bold.setBold(true);
    QFont circleFont = bold;
    // From #1000 on the text has five characters and needs the smaller font to stay within the 36
    // px circle.
    circleFont.setPixelSize(position >= 1000 ? 10 : 13);
    p->setFont(circleFont);
    p->setPen(podium && !theme.isDark() ? tintOf(kind_).darker(170) : sc.onSurface);
    p->drawText(circle, Qt::AlignCenter, QStringLiteral("#%1").arg(position));

    // The amount at the right, shrunk to fit a third of the row.
    const QString amount = index.data(RankingListModel::AmountRole).toString();
    QFont amountFont = bold;
    amountFont.setPixelSize(15);
    // A card 300 px wide gives the amount up to 100 px; one of 150 px gives it 60, not 50.
    const double amountRoom = std::max(60.0, card.width() / 3);
    // Goes down from 15 px one pixel at a time and stops at 9. An amount still too wide at 9 px is
    // elided when drawn.
    while (amountFont.pixelSize() > 9 && QFontMetricsF(amountFont).horizontalAdvance(amount) > amountRoom)
        amountFont.setPixelSize(amountFont.pixelSize() - 1);
    // Only the width really used is taken, so a short amount leaves more room for the title.
    const double amountWidth = std::min(amountRoom, QFontMetricsF(amountFont).horizontalAdvance(amount));
    const QRectF amountRect(card.right() - 14 - amountWidth, card.top(), amountWidth, card.height());
    QColor amountColor = sc.onSurface;
    if (kind_ == RankingKind::clients) amountColor = theme.isDark() ? kGreen.lighter(160) : kGreen;
    if (kind_ == RankingKind::suppliers) amountColor = sc.error;
    p->setFont(amountFont);
    p->setPen(amountColor);
    p->drawText(amountRect, Qt::AlignRight | Qt::AlignVCenter,
                QFontMetricsF(amountFont).elidedText(amount, Qt::ElideRight, amountRoom));

    // Title and badge, subtitle below.
    const double left = circle.right() + 12;
    const double textRight = amountRect.left() - 12;
    // What remains between circle and amount. On a 400 px card with an 80 px amount, the text
    // starts at 60 and ends at 400 - 14 - 80 - 12 = 294, which gives 234. The clamp keeps a very
    // narrow row from yielding a negative width.
    const double width = std::max(0.0, textRight - left);
    QFont titleFont = bold;
    titleFont.setPixelSize(14);
    const QFontMetricsF titleMetrics(titleFont);
    const QString badge = index.data(RankingListModel::BadgeRole).toString();
    QFont badgeFont = option.font;
    badgeFont.setPixelSize(11);
    badgeFont.setBold(true);
    const double badgeWidth = badge.isEmpty() ? 0 : QFontMetricsF(badgeFont).horizontalAdvance(badge) + 14;
    // Room for the badge and an 8 px gap is set aside before the title is elided: of 234 px, a 104
    // px badge leaves the title 122.
    const QString title = titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                  std::max(0.0, width - (badgeWidth > 0 ? badgeWidth + 8 : 0)));
    const double titleTop = card.top() + 12;
    p->setFont(titleFont);
    p->setPen(sc.onSurface);
    // Measured after eliding, so the pill follows the visible text directly.
    const double titleWidth = titleMetrics.horizontalAdvance(title);
    p->drawText(QRectF(left, titleTop, titleWidth + 2, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    // The pill is left out when it doesn't fit beside the title, which keeps it from running into
    // the amount.
    if (!badge.isEmpty() && badgeWidth + titleWidth + 8 <= width) {
        const bool warning = index.data(RankingListModel::BadgeWarningRole).toBool();
        const bool loss = index.data(RankingListModel::BadgeLossRole).toBool();
        const QColor color = warning ? kAmber : loss ? kRed : kGreen;
        const QRectF pill(left + titleWidth + 8, titleTop + (titleMetrics.height() - 20) / 2, badgeWidth, 20);
        QColor back = color;
        back.setAlpha(40);
        QPainterPath pillPath;
        pillPath.addRoundedRect(pill, 10, 10);
        p->fillPath(pillPath, back);
        p->setFont(badgeFont);
        // A factor of 100 leaves the colour as it is, so on a light theme only the amber of the
        // warning is darkened.
        p->setPen(theme.isDark() ? color.lighter(150) : color.darker(warning ? 150 : 100));
        p->drawText(pill, Qt::AlignCenter, badge);
    }
    QFont subFont = option.font;
    subFont.setPixelSize(12);
    p->setFont(subFont);
    p->setPen(sc.onSurfaceVariant);
    const QFontMetricsF subMetrics(subFont);
    p->drawText(QRectF(left, titleTop + titleMetrics.height() + 4, width, subMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                subMetrics.elidedText(index.data(RankingListModel::SubtitleRole).toString(), Qt::ElideRight, width));
    p->restore();
}

// ------------------------------------------------------------------ panel

RankingsPanel::RankingsPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("rankingsPanel"));
    setProperty(kRoleProperty, QStringLiteral("card"));
    // Each part is made in its place: a built tree moved to a new parent is
    // polished again, all of it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);

    // A plain box layout kept as a member, because setWide() turns it from a row into a column.
    header_ = new QBoxLayout(QBoxLayout::LeftToRight);
    column->addLayout(header_);
    header_->setSpacing(12);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("rankingTabs"));
    // The tab index selects the page and is cast to RankingKind, so these three must follow the
    // order of its values.
    tabs_->addTab(QStringLiteral("Productos"));
    tabs_->addTab(QStringLiteral("Clientes"));
    tabs_->addTab(QStringLiteral("Proveedores"));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    header_->addWidget(tabs_, 1);
    auto* chips = new QHBoxLayout;
    header_->addLayout(chips);
    chips->setSpacing(8);
    topTen_ = new QPushButton(QStringLiteral("Top 10"), this);
    topTen_->setObjectName(QStringLiteral("rankingTopTen"));
    all_ = new QPushButton(QStringLiteral("Ver Todos"), this);
    all_->setObjectName(QStringLiteral("rankingAll"));
    // Button groups are exclusive by default: checking one chip unchecks the other, and the
    // checked one can't be switched off by clicking it again.
    auto* group = new QButtonGroup(this);
    for (QPushButton* chip : {topTen_, all_}) {
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        group->addButton(chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);

    auto* searchRow = new QHBoxLayout;
    column->addLayout(searchRow);
    searchRow->setSpacing(8);
    searchField_ = new QLineEdit(this);
    searchField_->setObjectName(QStringLiteral("rankingSearch"));
    searchField_->setPlaceholderText(QStringLiteral("Buscar en el ranking..."));
    searchField_->setClearButtonEnabled(true);
    app::ui::addLeadingIcon(searchField_, QStringLiteral("search"));
    searchRow->addWidget(searchField_, 1);
    sortButton_ = new QToolButton(this);
    sortButton_->setObjectName(QStringLiteral("rankingSort"));
    sortButton_->setToolTip(QStringLiteral("Ordenar productos por..."));
    sortButton_->setPopupMode(QToolButton::InstantPopup);
    sortButton_->setIconSize(QSize(24, 24));
    sortButton_->setCursor(Qt::PointingHandCursor);
    auto* menu = new QMenu(sortButton_);
    menu->setObjectName(QStringLiteral("rankingSortMenu"));
    // Must list the sorts in the order of their enum values, since refill() ticks the action whose
    // position equals int(sort_).
    for (ProductRankingSort s : {ProductRankingSort::revenue, ProductRankingSort::profit, ProductRankingSort::margin,
                                 ProductRankingSort::unconfiguredCost}) {
        QAction* action = menu->addAction(productRankingSortLabel(s));
        action->setCheckable(true);
        // A click toggles the action's own tick first; the refill that follows sets the ticks
        // again from sort_, so choosing the current sort twice leaves it ticked.
        connect(action, &QAction::triggered, this, [this, s] { setRankingSort(s); });
    }
    sortButton_->setMenu(menu);
    searchRow->addWidget(sortButton_);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("rankingPages"));
    pages_->setFixedHeight(400);
    column->addWidget(pages_);
    // Pages and models exist for all three kinds from the start, so page numbers match tab numbers
    // even while a list is still unbuilt.
    for (int k = 0; k < 3; ++k) {
        listPages_[k] = new QStackedWidget(pages_);
        pages_->addWidget(listPages_[k]);
        models_[k] = new RankingListModel(RankingKind(k), this);
    }
    // The clients' and suppliers' lists are made when their tab is first
    // shown: most visits look only at the products.
    buildList(0);

    // refill() skips unbuilt lists, so a new one is filled here at once with the current search,
    // switch and figures. The range check also covers the -1 a tab bar reports when it has no
    // current tab.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) {
        if (tab >= 0 && tab < 3 && !lists_[tab]) {
            buildList(tab);
            fill(tab);
        }
        pages_->setCurrentIndex(tab);
        // The sort order applies to the products alone.
        sortButton_->setVisible(tab == 0);
    });
    connect(topTen_, &QPushButton::clicked, this, [this] { setShowTopTen(true); });
    connect(all_, &QPushButton::clicked, this, [this] { setShowTopTen(false); });
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Lower-cased once here; the ranking view functions receive it in this form.
        search_ = text.toLower();
        refill();
    });
    styleForTheme();
    // Has to come after the menu is attached and the first list is built, as it uses both. With no
    // analytics yet, it brings up the empty message.
    refill();
}

int RankingsPanel::currentTab() const { return tabs_->currentIndex(); }

// Goes through the tab bar's change signal, which also builds the list if this is its first
// showing.
void RankingsPanel::setCurrentTab(int tab) { tabs_->setCurrentIndex(tab); }

void RankingsPanel::setShowTopTen(bool topTen) {
    showTopTen_ = topTen;
    refill();
}

void RankingsPanel::setRankingSort(ProductRankingSort sort) {
    sort_ = sort;
    refill();
}

// Sets the fields directly instead of calling the setters, so the lists are refilled once and not
// twice.
void RankingsPanel::showProductsWithoutCost() {
    tabs_->setCurrentIndex(0);
    sort_ = ProductRankingSort::unconfiguredCost;
    showTopTen_ = false;
    refill();
}

// A null pointer is accepted: the built lists then show their empty messages. Lists built later
// pick the snapshot up from analytics_.
void RankingsPanel::setAnalytics(std::shared_ptr<const ReportAnalytics> analytics) {
    analytics_ = std::move(analytics);
    refill();
}

void RankingsPanel::setWide(bool wide) {
    header_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// To be called once per tab, with k from 0 to 2; lists_[k] being set is what marks the list as
// built.
void RankingsPanel::buildList(int k) {
    const auto kind = RankingKind(k);
    lists_[k] = new QListView(listPages_[k]);
    lists_[k]->setObjectName(QStringLiteral("rankingList%1").arg(k));
    lists_[k]->setModel(models_[k]);
    // A view doesn't take ownership of its delegate, so the list is made its parent.
    lists_[k]->setItemDelegate(new RankingRowDelegate(kind, lists_[k]));
    lists_[k]->setUniformItemSizes(true);
    lists_[k]->setSelectionMode(QAbstractItemView::NoSelection);
    lists_[k]->setFocusPolicy(Qt::NoFocus);
    lists_[k]->setFrameShape(QFrame::NoFrame);
    lists_[k]->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lists_[k]->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lists_[k]->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    // The list must be added before the message: fill() switches between them as pages 0 and 1.
    listPages_[k]->addWidget(lists_[k]);
    empties_[k] = app::ui::mutedMessage(QStringLiteral("rankingEmpty%1").arg(k), kEmptyTexts[k], listPages_[k]);
    listPages_[k]->addWidget(empties_[k]);
}

// Requires buildList(k) to have run, since it switches to a page that is added there. Without
// analytics the rows stay empty and the message is shown.
void RankingsPanel::fill(int k) {
    std::vector<int> rows;
    if (analytics_) {
        switch (RankingKind(k)) {
            case RankingKind::products:
                rows = productRankingView(analytics_->productRanking, search_, sort_, showTopTen_);
                break;
            case RankingKind::clients: rows = clientRankingView(analytics_->clientRanking, search_, showTopTen_); break;
            case RankingKind::suppliers:
                rows = supplierRankingView(analytics_->supplierRanking, search_, showTopTen_);
                break;
        }
    }
    // Read before the move below, after which `rows` can no longer be relied on.
    const bool empty = rows.empty();
    models_[k]->setRows(analytics_, std::move(rows));
    listPages_[k]->setCurrentIndex(empty ? 1 : 0);
}

void RankingsPanel::refill() {
    // The exclusive group ignores unchecking its checked chip, so in going from ten to all this
    // line has no effect and the next one moves the check.
    topTen_->setChecked(showTopTen_);
    all_->setChecked(!showTopTen_);
    const auto actions = sortButton_->menu()->actions();
    for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(i == int(sort_));
    // A list not made yet is filled when it is.
    for (int k = 0; k < 3; ++k)
        if (lists_[k]) fill(k);
}

// Colours are written into the icon and the style sheets as fixed values, so this must run again
// after a theme change. The cards need no such call, as the delegate reads the theme at each
// paint.
void RankingsPanel::styleForTheme() {
    const auto& sc = app::ui::appliedTheme().scheme;
    sortButton_->setIcon(app::ui::materialIcon(QStringLiteral("sort"), sc.onSurfaceVariant, 24));
    // Tabs of a card, not of the title bar: plain text over the card, the
    // chosen one underlined in the primary colour.
    app::ui::setOwnStyleSheet(
        tabs_, QStringLiteral("SELF{background:transparent;}"
                              "SELF::tab{background:transparent;color:%1;padding:8px 16px;border:none;"
                              "border-bottom:2px solid transparent;}"
                              "SELF::tab:selected{color:%2;font-weight:bold;border-bottom:2px solid %2;}")
                   .arg(sc.onSurfaceVariant.name(), sc.primary.name()));
    for (QPushButton* chip : {topTen_, all_})
        app::ui::setOwnStyleSheet(
            chip, QStringLiteral("SELF{background:transparent;color:%1;border:1px solid %2;border-radius:8px;"
                                 "padding:5px 12px;}"
                                 "SELF:checked{background:%3;color:%4;font-weight:bold;border-color:%3;}")
                      .arg(sc.onSurface.name(), sc.outline.name(), sc.secondaryContainer.name(),
                           sc.onSecondaryContainer.name()));
}

}  // namespace bk::reports::ui
