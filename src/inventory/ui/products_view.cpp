// The painted lists of the inventory screen: product cards and taxonomy cards.

#include <QAbstractItemView>
#include <QHash>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/theme_style.h"
#include "inventory/ui/card_images.h"
#include "inventory/ui/inventory_screen.h"
#include "platform/core/numbers.h"
#include "platform/core/text_folding.h"

namespace bk::inventory::ui {

namespace {

using app::ui::appliedTheme;

// Fixed colours that don't follow the theme: red for delete icons, green for a taxonomy count of
// one or more, grey for a zero count and for descriptions.
const QColor kRed(0xe5, 0x39, 0x35);
const QColor kGreen(0x2e, 0x7d, 0x32);
const QColor kGrey(0x75, 0x75, 0x75);

// Cards draw the same few glyphs over and over: each is drawn once.
QPixmap cachedIcon(const QString& name, const QColor& color, int size) {
    // Entries are never evicted, so callers should keep to a small set of sizes and colours. The
    // key holds name, colour with alpha and size, as in "check|#ffffffff|22". A theme change
    // therefore asks for new keys and can't get a glyph in the old colour.
    static QHash<QString, QPixmap> cache;
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(size);
    auto it = cache.constFind(key);
    if (it == cache.cend()) it = cache.insert(key, app::ui::materialPixmap(name, color, size));
    return it.value();
}

// Keys come from ProductListModel::actionKeys. "eliminar" has no test of its own and takes the
// final return, as would a new key that isn't added here.
QString actionIcon(const QString& key) {
    if (key == QLatin1String("variantes")) return QStringLiteral("style");
    if (key == QLatin1String("ajustar")) return QStringLiteral("swap_vert");
    if (key == QLatin1String("historial")) return QStringLiteral("local_shipping");
    if (key == QLatin1String("etiquetas")) return QStringLiteral("qr_code");
    return QStringLiteral("delete");
}

QPainterPath cardPath(const QRect& card) {
    QPainterPath path;
    // The half-pixel inset puts the centre of the 1 px outline in the middle of a pixel, so
    // antialiasing doesn't smear the straight edges over two.
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    return path;
}

void paintCard(QPainter* p, const QStyleOptionViewItem& option, const QRect& card) {
    const auto& theme = appliedTheme();
    const QPainterPath path = cardPath(card);
    p->fillPath(path, (option.state & QStyle::State_MouseOver) ? theme.cardColor.darker(103) : theme.cardColor);
    p->setPen(QPen(theme.scheme.outlineVariant, 1));
    p->drawPath(path);
}

// A small rounded chip with `text` at `x` on the line centred at `cy`; its width.
int paintChip(QPainter* p, int x, int cy, const QString& text, const QFont& font, const QColor& fill,
              const QColor& ink, const QString& icon = {}, int maxRight = INT_MAX) {
    // The width is the text plus 6 px of padding on each side, plus 14 px if there is an icon: a
    // 30 px text with an icon gives 56. The name lines of both cards reserve room with this same
    // sum, so change them together.
    const QFontMetrics fm(font);
    const int iconW = icon.isEmpty() ? 0 : 14;
    int w = fm.horizontalAdvance(text) + 12 + iconW;
    // Checked before anything is drawn, so -1 means the chip left no trace and the caller can stop
    // its row. A chip that ends exactly at `maxRight` still fits.
    if (x + w > maxRight) return -1;
    const QRect r(x, cy - fm.height() / 2 - 2, w, fm.height() + 4);
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(r, r.height() / 2.0, r.height() / 2.0);
    int tx = r.left() + 6;
    if (iconW) {
        // The glyph is 12 px wide in a 14 px slot, which leaves a 2 px gap before the text.
        p->drawPixmap(QRect(tx, r.center().y() - 6, 12, 12), cachedIcon(icon, ink, 12));
        tx += iconW;
    }
    p->setFont(font);
    p->setPen(ink);
    p->drawText(QRect(tx, r.top(), w - (tx - r.left()), r.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    return w;
}

// Draws a 22 px box centred in `lead`, the square that otherwise holds the picture, so the text
// keeps its left edge when selection mode starts or ends.
void paintCheckbox(QPainter* p, const QRect& lead, bool ticked) {
    const auto& s = appliedTheme().scheme;
    const QRect box(lead.center().x() - 11, lead.center().y() - 11, 22, 22);
    p->setPen(QPen(ticked ? s.primary : s.onSurfaceVariant, 2));
    p->setBrush(ticked ? s.primary : Qt::transparent);
    p->drawRoundedRect(box, 3, 3);
    if (ticked) p->drawPixmap(box, cachedIcon(QStringLiteral("check"), s.onPrimary, 22));
}

}  // namespace

// ------------------------------------------------------------------ kinds

const TaxonomyKind& taxonomyKind(int section) {
    // The order is the section number: 1 category, 2 brand, 3 attribute, 4 tag. Being static, the
    // table outlives each call, so the returned reference stays valid.
    static const TaxonomyKind kinds[] = {
        {QStringLiteral("category"), QStringLiteral("Categoría"), QStringLiteral("Categorías"), QStringLiteral("category")},
        {QStringLiteral("brand"), QStringLiteral("Marca"), QStringLiteral("Marcas"), QStringLiteral("branding_watermark")},
        {QStringLiteral("attribute"), QStringLiteral("Atributo"), QStringLiteral("Atributos"), QStringLiteral("tune")},
        {QStringLiteral("tag"), QStringLiteral("Etiqueta"), QStringLiteral("Etiquetas"), QStringLiteral("label")},
    };
    // A section outside 1 to 4, such as 0, gets the category entry, so there is no failure for the
    // caller to handle.
    if (section < 1 || section > 4) return kinds[0];
    return kinds[section - 1];
}

// Returns a copy, since the fallback for an unknown type is built on the spot and a reference to
// it would dangle. The fallback keeps the given type and uses generic words.
TaxonomyKind taxonomyKindOf(const QString& type) {
    for (int s = 1; s <= 4; ++s)
        if (taxonomyKind(s).type == type) return taxonomyKind(s);
    return {type, QStringLiteral("Elemento"), QStringLiteral("Elementos"), QStringLiteral("category")};
}

// ------------------------------------------------------------------ product model

void ProductListModel::setProducts(std::shared_ptr<const std::vector<data::Product>> products) {
    // The index is built while `products` still owns the vector, before the pointer is moved into
    // the other overload.
    InventoryIndex index;
    index.reset(products.get());
    setProducts(std::move(products), std::move(index));
}

// `index` must have been built from this same vector: the positions it returns are used directly
// as subscripts into `products_`.
void ProductListModel::setProducts(std::shared_ptr<const std::vector<data::Product>> products, InventoryIndex index) {
    // The rows are replaced as a whole, so every change sits between the begin and end calls.
    // refilter() emits no signals itself and relies on its callers for this.
    beginResetModel();
    products_ = std::move(products);
    index_ = std::move(index);
    refilter();
    endResetModel();
}

void ProductListModel::setFilters(const InventoryFilters& filters) {
    beginResetModel();
    filters_ = filters;
    refilter();
    endResetModel();
}

// The selected set is kept by pointer and not copied, so it has to outlive its use here. The
// caller must also call this again after changing the set if the cards are to repaint.
void ProductListModel::setView(const QSet<int64_t>* selected, bool selectionMode, bool canManage, bool wide) {
    selected_ = selected;
    selectionMode_ = selectionMode;
    canManage_ = canManage;
    wide_ = wide;
    // These settings change how rows look, not which rows exist, so a repaint is enough and the
    // reset is avoided. With no rows, the last index would be -1, hence the check.
    if (!visible_.empty()) emit dataChanged(index(0), index(int(visible_.size()) - 1));
}

// `visible_` holds positions in `*products_`, not product ids, so it must be recomputed whenever
// the products, the index or the filters change. Without products the list is empty.
void ProductListModel::refilter() {
    visible_ = products_ ? index_.visible(filters_) : std::vector<int>{};
}

int ProductListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(visible_.size());
}

// Serves the name and the id to generic users of the model. The card delegate doesn't go through
// here; it reads the whole product with productAt().
QVariant ProductListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const data::Product& p = productAt(index.row());
    if (role == Qt::DisplayRole) return p.name;
    if (role == Qt::UserRole) return QVariant::fromValue<qlonglong>(p.id);
    return {};
}

std::vector<int64_t> ProductListModel::visibleIds() const {
    std::vector<int64_t> ids;
    ids.reserve(visible_.size());
    for (int i : visible_) ids.push_back((*products_)[size_t(i)].id);
    return ids;
}

// Searches the visible rows alone, so -1 can also mean that the product exists but the current
// filters hide it.
int ProductListModel::rowOf(int64_t productId) const {
    for (size_t r = 0; r < visible_.size(); ++r)
        if ((*products_)[size_t(visible_[r])].id == productId) return int(r);
    return -1;
}

// The order here is the order of the icons from left to right, and the tooltip code matches
// rectangles to keys by position. The result has at least two keys, "historial" and "etiquetas",
// and five for a manager on a product that lists variants.
QStringList ProductListModel::actionKeys(const data::Product& product) const {
    QStringList keys;
    if (listsVariants(product)) keys << QStringLiteral("variantes");
    if (canManage_) keys << QStringLiteral("ajustar");
    keys << QStringLiteral("historial") << QStringLiteral("etiquetas");
    if (canManage_) keys << QStringLiteral("eliminar");
    return keys;
}

// ------------------------------------------------------------------ product card

ProductCardDelegate::ProductCardDelegate(CardImages* images, QObject* parent)
    : QStyledItemDelegate(parent), images_(images) {}

// Used for painting and for tooltips, so that both agree on where each icon is. A 424 px cell
// gives a 400 px card; with five actions each square is (400 - 260) / 5 = 28 px. Wider cards stop
// at 38 and tight ones at 26. The max() avoids dividing by zero when there are no actions.
std::vector<QRect> ProductCardDelegate::actionRects(const QRect& cell, int count) {
    const QRect card = cell.adjusted(12, 4, -12, -4);
    // Scaled down on a tight card so the text keeps some room.
    const int side = std::clamp((card.width() - 260) / std::max(1, count), 26, 38);
    std::vector<QRect> rects;
    int x = card.right() - 10 - side * count;
    for (int i = 0; i < count; ++i, x += side) rects.emplace_back(x, card.center().y() - side / 2, side, side);
    return rects;
}

// The single 40 px menu button that takes the place of the action row when the model isn't in wide
// mode.
QRect ProductCardDelegate::menuRect(const QRect& cell) {
    const QRect card = cell.adjusted(12, 4, -12, -4);
    return QRect(card.right() - 48, card.center().y() - 20, 40, 40);
}

QString ProductCardDelegate::actionHint(const QString& key) {
    if (key == QLatin1String("variantes")) return QStringLiteral("Ver Variantes");
    if (key == QLatin1String("ajustar")) return QStringLiteral("Ajuste de Stock");
    if (key == QLatin1String("historial")) return QStringLiteral("Compras (Proveedores)");
    if (key == QLatin1String("etiquetas")) return QStringLiteral("Etiquetas");
    return QStringLiteral("Eliminar");
}

QSize ProductCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kHeight};
}

// Works inwards from both ends: the picture or checkbox fixes the left edge of the text, the
// actions fix the right edge, and the text lines are elided to what remains. The cast requires the
// view to use ProductListModel directly, with no proxy model in between.
void ProductCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const ProductListModel*>(index.model());
    const data::Product& product = model->productAt(index.row());
    const auto& s = appliedTheme().scheme;
    // The painter is shared with the other rows, so font, pen, brush and hints are put back at the
    // end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(12, 4, -12, -4);
    paintCard(p, option, card);

    const bool selecting = model->selectionMode();
    const QRect lead(card.left() + 14, card.center().y() - CardImages::kSide / 2, CardImages::kSide, CardImages::kSide);
    if (selecting) {
        paintCheckbox(p, lead, model->isSelected(product.id));
    } else {
        QPixmap picture;
        QString icon;
        // Either `picture` gets filled or `icon` names a placeholder: one for a product without an
        // image, one while loading and one for a broken image. Without an image source, a product
        // that has an image shows as broken.
        if (!product.mainImage || product.mainImage->isEmpty()) {
            icon = QStringLiteral("inventory_2");
        } else {
            const auto state = images_ ? images_->picture(*product.mainImage, &picture) : CardImages::State::broken;
            if (state == CardImages::State::broken) icon = QStringLiteral("broken_image");
            else if (state == CardImages::State::loading) icon = QStringLiteral("image");
        }
        QPainterPath clip;
        clip.addRoundedRect(QRectF(lead), 8, 8);
        if (!picture.isNull()) {
            // The inner save and restore limit the rounded clip to the picture; otherwise it would
            // cut off everything drawn after it.
            p->save();
            p->setClipPath(clip);
            p->drawPixmap(lead, picture);
            p->restore();
        } else {
            p->fillPath(clip, s.surfaceVariant);
            p->drawPixmap(lead.adjusted(11, 11, -11, -11), cachedIcon(icon, s.onSurfaceVariant, 28));
        }
    }

    // The limit for a card in selection mode, which has no actions. Otherwise the wide or the menu
    // branch below moves it left.
    int textRight = card.right() - 14;
    QStringList keys;
    if (!selecting) {
        keys = model->actionKeys(product);
        if (model->wide()) {
            const auto rects = actionRects(option.rect, int(keys.size()));
            // front() is valid because actionKeys() never returns an empty list.
            textRight = rects.front().left() - 8;
            for (int i = 0; i < keys.size(); ++i) {
                const QRect r = rects[size_t(i)];
                // The glyph shrinks with its square: 38 px gives 24 and 26 px gives 16.
                const int icon = std::min(24, r.width() - 10);
                const QColor color = keys[i] == QLatin1String("eliminar") ? kRed : s.onSurfaceVariant;
                // QRect::center() falls just left of the middle when the size is even, and the + 1
                // makes up for it. In a 38 px square the centre is at offset 18, so a 24 px glyph
                // starts at 18 - 12 + 1 = 7 and leaves 7 px on either side.
                p->drawPixmap(QRect(r.center().x() - icon / 2 + 1, r.center().y() - icon / 2 + 1, icon, icon),
                              cachedIcon(actionIcon(keys[i]), color, icon));
            }
        } else {
            const QRect menu = menuRect(option.rect);
            textRight = menu.left() - 6;
            p->drawPixmap(menu.adjusted(8, 8, -8, -8),
                          cachedIcon(QStringLiteral("more_vert"), s.onSurfaceVariant, 24));
        }
    }

    const int textLeft = lead.right() + 14;
    const int width = std::max(10, textRight - textLeft);
    QFont bold = option.font;
    bold.setBold(true);
    bold.setPixelSize(15);
    QFont normal = option.font;
    normal.setPixelSize(13);
    QFont small = option.font;
    small.setPixelSize(11);
    const QFontMetrics bm(bold), nm(normal);
    const bool hasTags = product.tags && !product.tags->isEmpty();
    // A card with tags has a third line, so its text starts higher.
    int y = card.top() + (hasTags ? 8 : 16);

    // Name and the variant badge.
    QString badge;
    int badgeW = 0;
    if (listsVariants(product)) {
        badge = QString::number(product.variants->size()) + QStringLiteral(" var");
        // Must equal the chip's own width, 12 for padding and 14 for the icon, plus the 6 px gap
        // used when it is drawn. The name is elided against this, which is why the chip needs no
        // right limit.
        badgeW = QFontMetrics(small).horizontalAdvance(badge) + 12 + 14 + 6;
    }
    const QString name = bm.elidedText(product.name, Qt::ElideRight, std::max(10, width - badgeW));
    p->setFont(bold);
    p->setPen(s.onSurface);
    p->drawText(QRect(textLeft, y, width, bm.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (!badge.isEmpty())
        paintChip(p, textLeft + bm.horizontalAdvance(name) + 6, y + bm.height() / 2, badge, small,
                  s.secondaryContainer, s.onSecondaryContainer, QStringLiteral("style"));
    y += bm.height() + 4;

    // The whole line is elided at its end, so the price is the first part to go on a narrow card.
    const QString line = QStringLiteral("SKU: ") + product.barcode + QStringLiteral(" | Stock: ") +
                         cardStockText(product.effectiveStock()) + QLatin1Char(' ') + product.unitOfMeasure +
                         QStringLiteral(" | ") + formatMoney(product.price);
    p->setFont(normal);
    p->setPen(s.onSurfaceVariant);
    p->drawText(QRect(textLeft, y, width, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nm.elidedText(line, Qt::ElideRight, width));
    y += nm.height() + 6;

    if (hasTags) {
        // paintChip() wants the centre of the line. Half the font height plus the chip's 2 px
        // margin puts the top of the chip exactly at `y`.
        const int cy = y + QFontMetrics(small).height() / 2 + 2;
        int x = textLeft;
        for (const QString& tag : *product.tags) {
            const int w = paintChip(p, x, cy, QStringLiteral("#") + tag, small, s.primaryContainer,
                                    s.onPrimaryContainer, {}, textLeft + width);
            // Stops at the first tag that doesn't fit, even if a later one is shorter, so the tags
            // shown are the leading ones in order.
            if (w < 0) break;
            x += w + 4;
        }
    }
    p->restore();
}

// Gives each painted action its own tip. In selection mode or outside wide mode those icons aren't
// drawn, so the default handling applies.
bool ProductCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    const auto* model = static_cast<const ProductListModel*>(index.model());
    if (event->type() != QEvent::ToolTip || model->selectionMode() || !model->wide())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QStringList keys = model->actionKeys(model->productAt(index.row()));
    const auto rects = actionRects(option.rect, int(keys.size()));
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(event->pos())) {
            QToolTip::showText(event->globalPos(), actionHint(keys[int(i)]), view);
            return true;
        }
    // Between the icons, a tip left from a neighbour is removed. Returning true marks the event as
    // handled.
    QToolTip::hideText();
    return true;
}

// ------------------------------------------------------------------ taxonomy model

void TaxonomyListModel::setItems(QString type, std::vector<data::TaxonomyItem> items, const TaxonomyCounts* counts,
                                 bool canManage) {
    beginResetModel();
    type_ = std::move(type);
    items_ = std::move(items);
    counts_ = counts;
    canManage_ = canManage;
    lowered_.clear();
    lowered_.reserve(items_.size());
    // `lowered_` runs parallel to `items_`: entry i is the folded name of item i. Folding once
    // here spares refilter() from doing it for each search.
    for (const auto& i : items_) lowered_.push_back(foldForSearch(i.name));
    refilter();
    endResetModel();
}

void TaxonomyListModel::setSearch(const QString& text) {
    const QString folded = foldForSearch(text);
    // Text that folds to the current search can't change the rows, so the view is spared a reset.
    if (folded == search_) return;
    beginResetModel();
    search_ = folded;
    refilter();
    endResetModel();
}

// Counts are read through the pointer at paint time and don't affect which rows are visible, so
// new numbers need just a repaint.
void TaxonomyListModel::refreshCounts() {
    if (!visible_.empty()) emit dataChanged(index(0), index(int(visible_.size()) - 1));
}

void TaxonomyListModel::refilter() {
    visible_.clear();
    for (size_t i = 0; i < items_.size(); ++i)
        if (search_.isEmpty() || lowered_[i].contains(search_))
            visible_.push_back(int(i));
}

int TaxonomyListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(visible_.size());
}

QVariant TaxonomyListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return itemAt(index.row()).name;
    return {};
}

// Looks up by the item's normalized name, not the displayed one. Without a counts source each row
// shows 0.
int TaxonomyListModel::countAt(int row) const {
    return counts_ ? counts_->count(type_, itemAt(row).normalized) : 0;
}

// Compares the exact name, without folding, and looks only at rows that pass the current search.
int TaxonomyListModel::rowOf(const QString& name) const {
    for (int r = 0; r < rowCount(); ++r)
        if (itemAt(r).name == name) return r;
    return -1;
}

// Decides both whether "Ver" is painted and whether it has a tooltip. Attributes never get it,
// whatever their count.
bool TaxonomyListModel::showsView(int row) const {
    return countAt(row) >= 1 && type_ != QLatin1String("attribute");
}

// ------------------------------------------------------------------ taxonomy card

QRect TaxonomyCardDelegate::deleteRect(const QRect& cell) {
    const QRect card = cell.adjusted(12, 4, -12, -4);
    return QRect(card.right() - 48, card.center().y() - 20, 40, 40);
}

// The 44 px shift is the 40 px button plus a 4 px gap.
QRect TaxonomyCardDelegate::editRect(const QRect& cell) { return deleteRect(cell).translated(-44, 0); }

// Ends 4 px before the edit button when there is one. Without manage buttons, the anchor is moved
// 44 px right of the delete position, so "Ver" ends at the same right edge the delete button would
// have.
QRect TaxonomyCardDelegate::viewRect(const QRect& cell, bool withManage) {
    const QRect anchor = withManage ? editRect(cell) : deleteRect(cell).translated(44, 0);
    return QRect(anchor.left() - 70, anchor.top() + 4, 66, 32);
}

QSize TaxonomyCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kHeight};
}

// As on the product card, the buttons are placed first and the text gets the rest. The view must
// use TaxonomyListModel directly for the cast to hold.
void TaxonomyCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const TaxonomyListModel*>(index.model());
    const data::TaxonomyItem& item = model->itemAt(index.row());
    const TaxonomyKind kind = taxonomyKindOf(model->type());
    const auto& s = appliedTheme().scheme;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(12, 4, -12, -4);
    paintCard(p, option, card);

    const QRect lead(card.left() + 16, card.center().y() - 20, 40, 40);
    p->setPen(Qt::NoPen);
    p->setBrush(s.primaryContainer);
    p->drawEllipse(lead);
    p->drawPixmap(lead.adjusted(9, 9, -9, -9), cachedIcon(kind.icon, s.onPrimaryContainer, 22));

    const bool manage = model->canManage();
    const bool view = model->showsView(index.row());
    int textRight = card.right() - 14;
    if (manage) {
        const QRect edit = editRect(option.rect), del = deleteRect(option.rect);
        p->drawPixmap(edit.adjusted(9, 9, -9, -9), cachedIcon(QStringLiteral("edit"), s.onSurfaceVariant, 22));
        p->drawPixmap(del.adjusted(9, 9, -9, -9), cachedIcon(QStringLiteral("delete"), kRed, 22));
        textRight = edit.left() - 8;
    }
    QFont small = option.font;
    small.setPixelSize(12);
    if (view) {
        const QRect v = viewRect(option.rect, manage);
        p->drawPixmap(QRect(v.left() + 4, v.center().y() - 9, 18, 18),
                      cachedIcon(QStringLiteral("filter_list"), s.primary, 18));
        QFont f = option.font;
        f.setPixelSize(14);
        f.setBold(true);
        p->setFont(f);
        p->setPen(s.primary);
        p->drawText(v.adjusted(26, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Ver"));
        // "Ver" lies left of the manage buttons, so this must come after their limit and replace
        // it.
        textRight = v.left() - 8;
    }

    const int textLeft = lead.right() + 16;
    const int width = std::max(10, textRight - textLeft);
    QFont bold = option.font;
    bold.setBold(true);
    bold.setPixelSize(15);
    const QFontMetrics bm(bold), sm(small);
    const int count = model->countAt(index.row());
    const QString countText = QString::number(count) + QStringLiteral(" prod.");
    const int countW = sm.horizontalAdvance(countText) + 12;
    const bool hasDescription = item.description && !item.description->trimmed().isEmpty();
    const bool hasValues = item.values && !item.values->isEmpty();
    const int lines = 1 + (hasDescription ? 1 : 0) + (hasValues ? 1 : 0);
    int y = card.center().y() - (lines * 20) / 2;
    // Keeps room for the count chip and the 8 px gap before it, so a long name is shortened and
    // the count stays readable.
    const QString name = bm.elidedText(item.name, Qt::ElideRight, std::max(10, width - countW - 8));
    p->setFont(bold);
    p->setPen(s.onSurface);
    p->drawText(QRect(textLeft, y, width, 20), Qt::AlignLeft | Qt::AlignVCenter, name);
    const QColor tint = count >= 1 ? kGreen : kGrey;
    QColor fill = tint;
    // Alpha 36 of 255 is about 14 percent, a pale wash of the same colour the text uses at full
    // strength.
    fill.setAlpha(36);
    paintChip(p, textLeft + bm.horizontalAdvance(name) + 8, y + 10, countText, small, fill, tint);
    y += 20;
    if (hasDescription) {
        p->setFont(small);
        p->setPen(kGrey);
        // simplified() turns line breaks and runs of spaces into single spaces, so a description
        // of several lines fits the one line it has.
        p->drawText(QRect(textLeft, y, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    sm.elidedText(item.description->simplified(), Qt::ElideRight, width));
        y += 20;
    }
    if (hasValues) {
        QFont chip = option.font;
        chip.setPixelSize(11);
        int x = textLeft;
        for (const QString& v : *item.values) {
            const int w = paintChip(p, x, y + 10, v, chip, s.surfaceVariant, s.onSurfaceVariant, {}, textLeft + width);
            // The values that don't fit are dropped from the first one that is too wide.
            if (w < 0) break;
            x += w + 4;
        }
    }
    p->restore();
}

// Each test repeats the condition under which paint() draws that button, so a hidden button gives
// no tip. The same rectangle functions are used, which keeps tips and drawing aligned.
bool TaxonomyCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    const auto* model = static_cast<const TaxonomyListModel*>(index.model());
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString tip;
    if (model->showsView(index.row()) && viewRect(option.rect, model->canManage()).contains(event->pos()))
        tip = QStringLiteral("Ver productos de este ítem");
    else if (model->canManage() && editRect(option.rect).contains(event->pos()))
        tip = QStringLiteral("Editar");
    else if (model->canManage() && deleteRect(option.rect).contains(event->pos()))
        tip = QStringLiteral("Eliminar");
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

}  // namespace bk::inventory::ui
