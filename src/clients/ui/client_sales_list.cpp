// A client's list of sales: the model that filters them by kind and search,
// and the card each one is painted as, with its action buttons.

#include "clients/ui/client_profile.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/icons.h"
#include "app/ui/item_lines.h"
#include "app/ui/theme_style.h"
#include "clients/ui/client_profile_parts.h"
#include "data/sale.h"
#include "platform/core/numbers.h"
#include "platform/core/text_folding.h"

namespace bk::clients::ui {

using app::ui::appliedTheme;

namespace {

using profile_parts::kRed;
using profile_parts::kGreen;
using profile_parts::kBlue;
using profile_parts::kGrey;

using profile_parts::dateTime;

// An item stored without a quantity reads as "1"; any other goes through wholeOrFixed with 2 as
// its digits argument.
QString quantityText(const std::optional<double>& q) {
    return q ? wholeOrFixed(*q, 2) : QStringLiteral("1");
}

bool passesChip(const QString& key, const data::Sale& s) {
    if (key == QStringLiteral("Facturas"))
        return s.total >= 0 && !s.invoiceLetter.value_or(QString()).startsWith(QStringLiteral("NC"));
    if (key == QStringLiteral("Notas de Crédito")) return isCreditNote(s);
    if (key == QStringLiteral("Fiscales")) return s.isFiscal;
    if (key == QStringLiteral("Comprobantes X")) return !s.isFiscal;
    return true;
}

}  // namespace

// Either sign is enough: a positive total with letter "NC-B" is a credit note, and so is a total
// of -50 with no letter. A missing letter counts as empty text and fails the prefix test.
bool isCreditNote(const data::Sale& sale) {
    return sale.total < 0 || sale.invoiceLetter.value_or(QString()).startsWith(QStringLiteral("NC"));
}

QString saleTitle(const data::Sale& s) {
    QString number;
    // Both parts are needed for the fiscal form: point of sale 3 and invoice 125 give " Nº
    // 0003-00000125". The widths only pad, so longer numbers keep all their digits. With either
    // one missing, the receipt number takes its place.
    if (s.pointOfSale && s.invoiceNumber)
        number = QStringLiteral(" Nº ") + QStringLiteral("%1").arg(*s.pointOfSale, 4, 10, QLatin1Char('0')) +
                 QStringLiteral("-") + QStringLiteral("%1").arg(*s.invoiceNumber, 8, 10, QLatin1Char('0'));
    else
        number = QStringLiteral(" ") + data::receiptNumberText(s);
    // Tested before isFiscal, because an internal credit note would otherwise be titled
    // "COMPROBANTE X". Without a letter it reads "NC-X".
    if (isCreditNote(s))
        return QStringLiteral("NOTA DE CRÉDITO ") + s.invoiceLetter.value_or(QStringLiteral("NC-X")) + number;
    if (!s.isFiscal) return QStringLiteral("COMPROBANTE X ") + data::receiptNumberText(s);
    return QStringLiteral("FACTURA ") + s.invoiceLetter.value_or(QStringLiteral("B")) + number;
}

// ------------------------------------------------------------------ model

void SaleListModel::setSales(std::vector<data::Sale> sales) {
    // The filter, the search and the expanded ids outlive the new list, so a reload keeps the
    // user's view. The haystacks must be complete before refilter(), which reads them by sale
    // index, and all of it happens inside the reset because the old rows no longer match.
    beginResetModel();
    sales_ = std::move(sales);
    haystack_.clear();
    haystack_.reserve(sales_.size());
    for (const auto& s : sales_) {
        QStringList names;
        for (const auto& item : s.items) names << item.productName.value_or(QString());
        // Fields apart, so no match runs across two of them.
        haystack_.push_back(foldForSearch(QString::number(s.id) + QChar(1) + data::receiptNumberText(s) + QChar(1) +
                                          (s.invoiceNumber ? QString::number(*s.invoiceNumber) : QString()) +
                                          QChar(1) + s.cae.value_or(QString()) + QChar(1) + s.paymentMethod +
                                          QChar(1) + names.join(QLatin1Char(' '))));
    }
    refilter();
    endResetModel();
}

void SaleListModel::setFilter(const QString& key, const QString& search) {
    // The search text is folded as the haystacks are, or contains() would miss matches. Comparing
    // the folded form also spares the view a reset when the typed change makes no difference.
    const QString folded = foldForSearch(search);
    if (key == filter_ && folded == search_) return;
    beginResetModel();
    filter_ = key;
    search_ = folded;
    refilter();
    endResetModel();
}

// Takes an index into sales_, not a visible row; haystack_ runs parallel to sales_. An empty
// search matches every sale that passes the key.
bool SaleListModel::passes(size_t i) const {
    if (!passesChip(filter_, sales_[i])) return false;
    return search_.isEmpty() || haystack_[i].contains(search_);
}

// Keeps indexes in ascending order, so the visible rows follow the order given to setSales. It
// emits no signals: callers wrap it in a model reset.
void SaleListModel::refilter() {
    visible_.clear();
    for (size_t i = 0; i < sales_.size(); ++i)
        if (passes(i)) visible_.push_back(int(i));
}

// Ignores the current filter and search, so the figure for a key changes only when the sales do.
int SaleListModel::count(const QString& key) const {
    int n = 0;
    for (const auto& s : sales_)
        if (passesChip(key, s)) ++n;
    return n;
}

int SaleListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(visible_.size()); }

QVariant SaleListModel::data(const QModelIndex& index, int role) const {
    // saleAt() does no bounds check of its own, so the row is checked here first.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return saleTitle(saleAt(index.row()));
    return {};
}

void SaleListModel::toggleExpanded(int row) {
    if (row < 0 || row >= rowCount()) return;
    const int64_t id = saleAt(row).id;
    // remove() returns false when the id was absent, which makes this one line a toggle. Storing
    // ids instead of rows keeps a card open when filtering moves it.
    if (!expanded_.remove(id)) expanded_.insert(id);
    // The rows stay the same but one card's height changes; the layout signals make the view ask
    // sizeHint() again.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

// ------------------------------------------------------------------ sale card

namespace {
constexpr int kCardHeight = 104;
constexpr int kItemLine = app::ui::kItemLineHeight;
}  // namespace

// The one source of button geometry, shared by paint() and actionAt(), so what is drawn is what is
// hit. It takes the whole row rectangle and applies the same margins as paint(). In a row 400 wide
// starting at 0, the card's right() is 387, so the menu starts at x 341 and print at 227.
QRect SaleCardDelegate::actionRect(const QRect& row, Action action) {
    const QRect card = row.adjusted(12, 4, -12, -4);
    const int size = 36;
    const int right = card.right() - 10;
    const int top = card.top() + 56;
    const int index = 3 - int(action);  // the menu at the right edge
    return QRect(right - (index + 1) * size - index * 2, top, size, size);
}

SaleCardDelegate::Action SaleCardDelegate::actionAt(const QRect& row, const QPoint& point) {
    // Relies on print to menu being consecutive enum values. A point in the 2 px gaps between
    // buttons gives none.
    for (int a = print; a <= menu; ++a)
        if (actionRect(row, Action(a)).contains(point)) return Action(a);
    return none;
}

QSize SaleCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast requires the view to use SaleListModel directly; a proxy model in between would
    // break it here and in paint().
    const auto* model = static_cast<const SaleListModel*>(index.model());
    const data::Sale& s = model->saleAt(index.row());
    int h = kCardHeight;
    // The extra 40 covers the separator, the caption and the bottom margin around the item lines.
    // It must stay in step with the offsets at the end of paint(): two items add 40 plus two line
    // heights.
    if (model->isExpanded(s.id)) h += 40 + kItemLine * int(s.items.size());
    return {option.rect.width(), h};
}

void SaleCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const SaleListModel*>(index.model());
    const data::Sale& s = model->saleAt(index.row());
    const auto& theme = appliedTheme();
    const auto& sc = theme.scheme;
    const bool credit = isCreditNote(s);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(12, 4, -12, -4);
    QPainterPath path;
    // The 1 px inset keeps the 2 px border of a credit note within the card.
    path.addRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 10, 10);
    p->fillPath(path, credit ? QColor(0xff, 0xeb, 0xee) : theme.cardColor);
    p->setPen(QPen(credit ? kRed : sc.outlineVariant, credit ? 2 : 1));
    p->drawPath(path);

    const QRect badge(card.left() + 14, card.top() + 14, 40, 40);
    QString icon = QStringLiteral("receipt");
    QColor color = kBlue;
    if (credit) {
        icon = QStringLiteral("remove_shopping_cart");
        color = kRed;
    } else if (!s.isFiscal) {
        icon = QStringLiteral("receipt_long");
        color = kGrey;
    }
    p->setPen(Qt::NoPen);
    QColor tint = color;
    tint.setAlpha(36);
    p->setBrush(tint);
    p->drawEllipse(badge);
    p->drawPixmap(badge.adjusted(9, 9, -9, -9), app::ui::materialPixmap(icon, color, 22));

    const int left = badge.right() + 14;
    QFont bold = option.font;
    bold.setBold(true);
    bold.setPixelSize(14);
    QFont small = option.font;
    small.setPixelSize(12);
    const QFontMetrics bm(bold), sm(small);
    // A credit note shows as negative whatever sign is stored: totals of 500 and -500 both read as
    // minus 500.
    const QString amount = credit ? formatMoney(-std::fabs(s.total))
                                  : QStringLiteral("+") + formatMoney(s.total);
    const int amountWidth = bm.horizontalAdvance(amount) + 4;
    const int right = card.right() - 12;
    p->setFont(bold);
    p->setPen(credit ? kRed : kGreen);
    p->drawText(QRect(right - amountWidth, card.top() + 14, amountWidth, bm.height()), Qt::AlignRight, amount);

    // Title and its chip.
    const int titleWidth = std::max(10, right - amountWidth - 12 - left);
    QString chip;
    QColor chipColor;
    // A fiscal sale without a CAE gets no chip at all.
    if (s.isFiscal && s.cae) {
        chip = QStringLiteral("CAE AFIP");
        chipColor = kBlue;
    } else if (!s.isFiscal) {
        chip = QStringLiteral("INTERNO");
        chipColor = kGrey;
    }
    const int chipWidth = chip.isEmpty() ? 0 : sm.horizontalAdvance(chip) + 14;
    // The chip's width is reserved before the title is shortened, so a long title gives way to the
    // chip. The floors of 10 keep the widths positive on a very narrow card.
    const QString title = bm.elidedText(saleTitle(s), Qt::ElideRight, std::max(10, titleWidth - chipWidth - 8));
    p->setPen(credit ? kRed : sc.onSurface);
    p->drawText(QRect(left, card.top() + 14, titleWidth, bm.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (!chip.isEmpty()) {
        const QRect chipRect(left + bm.horizontalAdvance(title) + 8, card.top() + 14, chipWidth, bm.height());
        QColor back = chipColor;
        back.setAlpha(30);
        p->setPen(Qt::NoPen);
        p->setBrush(back);
        p->drawRoundedRect(chipRect, 6, 6);
        p->setFont(small);
        p->setPen(chipColor);
        p->drawText(chipRect, Qt::AlignCenter, chip);
    }

    // Set again because the font is still bold when no chip was drawn.
    p->setFont(small);
    p->setPen(sc.onSurfaceVariant);
    int y = card.top() + 14 + bm.height() + 2;
    // These lines can reach down to the height of the buttons, so they end 8 px before the
    // leftmost one, print.
    const int textWidth = std::max(10, actionRect(option.rect, print).left() - 8 - left);
    p->drawText(QRect(left, y, textWidth, sm.height()), Qt::AlignLeft,
                sm.elidedText(dateTime(s.date) + QStringLiteral(" • Pago: ") + s.paymentMethod, Qt::ElideRight,
                              textWidth));
    if (s.isFiscal && s.cae) {
        y += sm.height() + 1;
        const QString due = s.caeVoidDate ? s.caeVoidDate->toLocal().toString(QStringLiteral("dd/MM/yyyy"))
                                          : QStringLiteral("-");
        p->drawText(QRect(left, y, textWidth, sm.height()), Qt::AlignLeft,
                    sm.elidedText(QStringLiteral("CAE: ") + *s.cae + QStringLiteral(" (Vto: ") + due +
                                      QStringLiteral(")"),
                                  Qt::ElideRight, textWidth));
    }

    const struct {
        Action action;
        const char* icon;
        QColor color;
    } actions[] = {{print, "print", sc.onSurfaceVariant},
                   {whatsApp, "chat", kGreen},
                   {detail, "visibility", sc.onSurfaceVariant},
                   {menu, "more_vert", sc.onSurfaceVariant}};
    // Position comes from the enum value through actionRect, not from the order of this table.
    // Trimming 7 px per side leaves 22 of the 36 px, the size the icon is requested in.
    for (const auto& a : actions) {
        const QRect r = actionRect(option.rect, a.action);
        p->drawPixmap(r.adjusted(7, 7, -7, -7), app::ui::materialPixmap(QString::fromLatin1(a.icon), a.color, 22));
    }

    if (model->isExpanded(s.id)) {
        // This is 104 px below the top of the row, where a collapsed row would end, so the open
        // part never covers the buttons.
        int iy = card.top() + kCardHeight - 4;
        p->setPen(sc.outlineVariant);
        p->drawLine(card.left() + 14, iy - 4, card.right() - 14, iy - 4);
        QFont caption = small;
        caption.setBold(true);
        p->setFont(caption);
        p->setPen(sc.onSurface);
        p->drawText(QRect(card.left() + 16, iy, card.width() - 32, 24), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("Ítems del comprobante:"));
        iy += 26;
        p->setFont(small);
        app::ui::paintItemLines(p, sm, card, iy, s.items, [](const auto& q) { return quantityText(q); });
    }
    p->restore();
}

}  // namespace bk::clients::ui
