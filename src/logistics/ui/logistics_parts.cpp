/*
 * Builds and paints the widgets the logistics screens have in common: card lists, wrapping dialog
 * buttons and the floating button. CardListModel owns the rows and passes each one to CardDelegate
 * as a pointer under Qt::UserRole, so the delegate measures and paints from the model's own
 * storage. The delegate works out a card's height in sizeHint() and its contents in paint(), so a
 * new line or a larger font needs a change in both. Cards read the theme at each paint, while a
 * floating button keeps the colours it was last styled with.
 */
#include "logistics/ui/logistics_parts.h"

#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/theme_style.h"
#include "app/ui/window_page.h"
#include "platform/core/numbers.h"
#include "data/balance.h"

namespace bk::logistics::ui {

using app::ui::appliedTheme;
using app::ui::kRoleProperty;

QString money(double amount) { return formatMoney(amount); }

// Compares exact upper-case texts; an empty or unknown status gets orange. The four colours are
// the ones shipmentStatusColor() uses.
QColor routeStatusColor(const QString& status) {
    if (status == QStringLiteral("CANCELADO")) return QColor(0xF4, 0x43, 0x36);
    if (status == QStringLiteral("COMPLETADO")) return QColor(0x4C, 0xAF, 0x50);
    if (status == QStringLiteral("EN_CURSO")) return QColor(0x21, 0x96, 0xF3);
    return QColor(0xFF, 0x98, 0x00);
}

QColor balanceColor(double balance) { return data::owesSomething(balance) ? app::ui::dangerColor() : app::ui::successColor(); }

// ------------------------------------------------------------------ cards

void CardListModel::setRows(std::vector<CardRow> rows) {
    // The reset has to enclose the swap: pointers given out under Qt::UserRole lead into the old
    // rows, and the views must drop their indexes to them.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// The list is flat, so a valid parent, which is itself a row, has no children.
int CardListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant CardListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const CardRow& r = rows_[size_t(index.row())];
    if (role == Qt::DisplayRole) return r.title;
    // The pointer is good until the next setRows(); ask for it again rather than keep it.
    if (role == Qt::UserRole) return QVariant::fromValue(static_cast<const void*>(&r));
    return {};
}

namespace {
// Gives null when the index is invalid or the model returns nothing for the role, and both callers
// test for that.
const CardRow* rowOf(const QModelIndex& index) {
    return static_cast<const CardRow*>(index.data(Qt::UserRole).value<const void*>());
}
}  // namespace

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CardRow* r = rowOf(index);
    // The alert counts as one more line. Two lines and an alert give 36 + 22 + 3 * 19 + 12 = 127
    // px, and without the alert it is 108.
    const int lines = r ? int(r->lines.size()) + (r->alertLine.isEmpty() ? 0 : 1) : 0;
    return {option.rect.width(), 36 + 22 + lines * 19 + 12};
}

// Works from both ends inwards: the circle fixes the left edge of the text, the trailing icon and
// text pull in the right edge, and title and lines are cut to what remains.
void CardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CardRow* r = rowOf(index);
    if (!r) return;
    const auto& theme = appliedTheme();
    const auto& s = theme.scheme;
    // The view uses the same painter for its other items, so pens, brushes and fonts set here have
    // to be undone at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // 12 px around the list, 12 px below each card.
    const QRect card = option.rect.adjusted(12, 0, -12, -12);
    QPainterPath path;
    path.addRoundedRect(QRectF(card).adjusted(0.5, 2.5, -0.5, -0.5), 12, 12);
    // Elevation: a soft shadow under the card.
    p->fillPath(path.translated(0, 1.5), QColor(0, 0, 0, 28));
    p->fillPath(path, (option.state & QStyle::State_MouseOver) ? theme.cardColor.darker(103) : theme.cardColor);

    const int lead = 40;
    const QRect circle(card.left() + 16, card.center().y() - lead / 2, lead, lead);
    // A row with neither letter nor icon still gets a filled circle. The test is isNull(), so a
    // letter that was set, even to an empty text, wins over the icon.
    if (!r->leadLetter.isNull() || r->leadIcon.isEmpty()) {
        p->setPen(Qt::NoPen);
        p->setBrush(r->leadColor.isValid() ? r->leadColor : s.primaryContainer);
        p->drawEllipse(circle);
        QFont f = option.font;
        f.setPixelSize(18);
        f.setBold(true);
        p->setFont(f);
        p->setPen(r->leadColor.isValid() ? QColor(Qt::white) : s.onPrimaryContainer);
        p->drawText(circle, Qt::AlignCenter, r->leadLetter);
    } else {
        QColor tint = r->leadColor;
        // Just this copy becomes translucent; the icon drawn on top keeps the full colour.
        tint.setAlphaF(0.2);
        p->setPen(Qt::NoPen);
        p->setBrush(tint);
        p->drawEllipse(circle);
        p->drawPixmap(circle.adjusted(9, 9, -9, -9), app::ui::materialPixmap(r->leadIcon, r->leadColor, 22));
    }

    QFont bold = option.font;
    bold.setPixelSize(15);
    bold.setBold(true);
    QFont normal = option.font;
    normal.setPixelSize(13);
    QFont trailingFont = option.font;
    trailingFont.setPixelSize(r->trailingSize);
    trailingFont.setBold(r->trailingBold);
    const QFontMetrics bm(bold), nm(normal), tm(trailingFont);
    // Moves left as each trailing part takes its room. From 384, an icon leaves 384 - 24 - 8 =
    // 352, and a 50 px text then leaves 352 - 62 = 290.
    int right = card.right() - 16;
    if (!r->trailingIcon.isEmpty()) {
        const QRect icon(right - 24, card.center().y() - 12, 24, 24);
        p->drawPixmap(icon, app::ui::materialPixmap(r->trailingIcon, s.onSurfaceVariant, 24));
        right = icon.left() - 8;
    }
    if (!r->trailing.isEmpty()) {
        const int w = tm.horizontalAdvance(r->trailing);
        p->setFont(trailingFont);
        p->setPen(r->trailingColor.isValid() ? r->trailingColor : s.onSurface);
        p->drawText(QRect(right - w, card.top(), w, card.height()), Qt::AlignRight | Qt::AlignVCenter, r->trailing);
        right -= w + 12;
    }
    const int left = circle.right() + 16;
    // The lower limit keeps the width positive when the trailing parts use up a narrow card.
    const int width = std::max(20, right - left);
    QFont alert = option.font;
    alert.setPixelSize(12);
    alert.setBold(true);
    const QFontMetrics am(alert);
    // Adds up the same heights and gaps by which y advances below; a gap changed in one place
    // alone would put the block off centre.
    const int textHeight = bm.height() + 4 + int(r->lines.size()) * (nm.height() + 3) +
                           (r->alertLine.isEmpty() ? 0 : am.height() + 3);
    int y = card.top() + 2 + (card.height() - 2 - textHeight) / 2;
    p->setFont(bold);
    p->setPen(s.onSurface);
    p->drawText(QRect(left, y, width, bm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                bm.elidedText(r->title, Qt::ElideRight, width));
    y += bm.height() + 4;
    p->setFont(normal);
    p->setPen(s.onSurfaceVariant);
    for (const QString& line : r->lines) {
        p->drawText(QRect(left, y, width, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    nm.elidedText(line, Qt::ElideRight, width));
        y += nm.height() + 3;
    }
    if (!r->alertLine.isEmpty()) {
        p->setFont(alert);
        p->setPen(QColor(0xF4, 0x43, 0x36));
        p->drawText(QRect(left, y, width, am.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    am.elidedText(r->alertLine, Qt::ElideRight, width));
    }
    p->restore();
}

CardListView* cardList(CardListModel* model, const QString& objectName, QWidget* parent) {
    auto* list = new CardListView(parent);
    list->setObjectName(objectName);
    list->setModel(model);
    // A view does not take ownership of its delegate, so the list is made its parent to have it
    // deleted along with the list.
    list->setItemDelegate(new CardDelegate(list));
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setMouseTracking(true);
    // Heights depend on the number of lines and the alert, so the view must not apply the first
    // row's size to the rest.
    list->setUniformItemSizes(false);
    list->setSpacing(0);
    list->setViewportMargins(0, 12, 0, 0);
    list->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    return list;
}

QLabel* centredText(const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMargin(24);
    return label;
}

namespace {

QPushButton* wrappingAction(const app::ui::DialogParts& parts, const QString& text, const QString& objectName) {
    auto* button = new app::ui::WrappingButton(text, parts.dialog);
    button->setObjectName(objectName);
    button->setMinimumHeight(40);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a field could
    // then press this one.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    parts.actions->addWidget(button);
    return button;
}

}  // namespace

QPushButton* wrappingDialogButton(const app::ui::DialogParts& parts, const QString& text, const QString& objectName,
                                  const QColor& fill) {
    QPushButton* button = wrappingAction(parts, text, objectName);
    // The default QColor is invalid, so leaving out `fill` selects the text look.
    if (fill.isValid()) app::ui::paintButton(button, fill);
    else button->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
    return button;
}

QPushButton* wrappingPrimaryButton(const app::ui::DialogParts& parts, const QString& text, const QString& objectName) {
    // Sets neither a fill nor the variant property, and that is what leaves the theme's main look
    // in place.
    return wrappingAction(parts, text, objectName);
}

QPushButton* extendedFab(const QString& text, const QString& icon, const QString& objectName, QWidget* parent,
                         const QColor& fill, const QColor& ink) {
    const auto& s = appliedTheme().scheme;
    // Each colour falls back on its own, so a caller who gives just a fill still gets the theme's
    // ink.
    const QColor bg = fill.isValid() ? fill : s.primaryContainer;
    const QColor fg = ink.isValid() ? ink : s.onPrimaryContainer;
    auto* fab = new QPushButton(text, parent);
    fab->setObjectName(objectName);
    fab->setCursor(Qt::PointingHandCursor);
    fab->setIconSize(QSize(22, 22));
    styleFab(fab, icon, bg, fg);
    return fab;
}

// Replaces icon and sheet as a whole, so it can be called again to restyle an existing button.
void styleFab(QPushButton* fab, const QString& icon, const QColor& fill, const QColor& ink) {
    fab->setIcon(app::ui::materialIcon(icon, ink, 22));
    // The height goes in the sheet: a sheet's own min-height wins over a fixed size.
    app::ui::setOwnStyleSheet(fab, QStringLiteral("SELF{background:%1;color:%2;border:none;border-radius:16px;"
                                                  "padding:0 20px;min-height:56px;max-height:56px;"
                                                  "font-weight:bold;font-size:14px;}"
                                                  "SELF:hover{background:%3;}")
                                       .arg(fill.name(), ink.name(), fill.darker(108).name()));
}

// Computes the position once, so it has to be called again when the parent changes size. In a 400
// x 700 parent, right() is 399 and bottom() is 699, so a 160 x 56 button lands at 223, 627. A null
// or parentless button is ignored.
void placeFab(QWidget* fab) {
    if (!fab || !fab->parentWidget()) return;
    // The size has to be settled first, as the position is counted back from the right and bottom
    // edges.
    fab->adjustSize();
    const QRect area = fab->parentWidget()->rect();
    fab->move(area.right() - fab->width() - 16, area.bottom() - fab->height() - 16);
    fab->raise();
}

}  // namespace bk::logistics::ui
