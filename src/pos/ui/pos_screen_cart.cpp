// The sale screen's cart: its lines with their buttons, the totals, the line
// the keys act on and the dialogs that change a line's price or quantity.

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "app/permissions.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/number_fields.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/plain_text.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "platform/core/numbers.h"
#include "sales/cart.h"
#include "pos/promotion_providers.h"
#include "sales/promotions.h"
#include "pos/ui/pos_screen.h"
#include "pos/ui/pos_screen_parts.h"
#include "app/ui/scan_burst.h"
#include "pos/ui/variant_picker.h"

namespace bk::pos::ui {

using namespace screen_parts;

namespace {

// Draws the cart side of the sale screen and carries out the cashier's changes to it. The cart
// provider owns the lines; the key handlers, tile buttons and editors here change it through its
// setters, and refreshCart rebuilds the tiles, promotions box and totals from its present state.
// The selection is kept as a key of product, variant and bonus flag, so it outlives such a
// rebuild. The editors return at once and deliver their number through a callback, while granting
// a bonus is a coroutine that may wait for a variant choice. Codes scanned during either are held
// and rung afterwards.
QString money(double v) { return formatMoney(v); }

// A Material icon on a tinted circle (the leading mark of a cart line).
QLabel* roundIcon(const QString& name, const QColor& color, const QColor& background) {
    // The label has no parent yet; the layout it is added to gives it one. The radius of 16 is
    // half the 32 px side, which turns the square into a circle.
    auto* mark = new QLabel;
    mark->setFixedSize(32, 32);
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(app::ui::materialPixmap(name, color, 18));
    app::ui::setOwnStyleSheet(mark, QStringLiteral("background: %1; border-radius: 16px;").arg(background.name()));
    return mark;
}

// Returns the button without a parent or a connection: the caller connects it and puts it in the
// tile's layout. refreshCart later finds these buttons as children of the tile to set how Tab
// treats them.
QToolButton* lineButton(const QString& icon, const QColor& color, const QString& toolTip, const QString& name) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(app::ui::materialIcon(icon, color, 20));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(34, 34);
    return button;
}

}  // namespace

// Stores values, not a row or pointer, because rows shift and tiles are replaced. The bonus flag
// tells a free line from a paid one of the same product and variant. Nothing is redrawn here, so a
// caller that needs the highlight moved must refresh the cart.
void PosScreen::selectLine(const sales::CartLine& line) {
    selected_ = LineKey{line.product.id, line.variantSku(), line.isBonus};
}

// With nothing selected, a step in either direction lands on the last line. Otherwise the ends
// stop the move: with 3 lines, row 2 and step 1 give min(3, 2) = 2, and row 0 with step -1 stays
// at 0.
void PosScreen::moveSelection(int step) {
    const auto& lines = scope_.get<sales::CartProvider>().lines();
    if (lines.empty()) return;
    const int at = selectedIndex();
    const int next = at < 0 ? int(lines.size()) - 1 : std::clamp(at + step, 0, int(lines.size()) - 1);
    selectLine(lines[size_t(next)]);
    refreshCart();
}

// Written as !(quantity > 0) so that NaN is turned away along with zero and negatives; taking a
// line out is left to removeSelectedLine.
void PosScreen::changeSelectedQuantity(double quantity) {
    const int at = selectedIndex();
    if (at < 0 || !(quantity > 0)) return;
    // A copy, because the setter below changes the very list this line comes from.
    const sales::CartLine line = scope_.get<sales::CartProvider>().lines()[size_t(at)];
    scope_.get<sales::CartProvider>().setCartLineQuantity(line.product.id, quantity, line.variantSku(), line.isBonus);
}

// The key is cleared before the cart changes, so a refresh set off by the removal already finds no
// selection and falls back to the last line. Clearing it afterwards could wipe the selection that
// refresh had just made.
void PosScreen::removeSelectedLine() {
    const int at = selectedIndex();
    if (at < 0) return;
    const sales::CartLine line = scope_.get<sales::CartProvider>().lines()[size_t(at)];
    selected_.reset();  // the last line takes its place
    scope_.get<sales::CartProvider>().removeCartLine(line);
}


// Rebuilds everything instead of patching it, so no pointer to a tile or summary row may be kept
// from one call to the next. Calls that come before the cart panel has its layout do nothing.
void PosScreen::refreshCart() {
    if (!linesLayout_) return;
    auto& cart = scope_.get<sales::CartProvider>();
    auto& promotions = scope_.get<PromotionProviders>();
    const auto& lines = cart.lines();

    // Lines.
    while (QLayoutItem* item = linesLayout_->takeAt(0)) {
        // Deletion is put off because the refresh may have been set off by a click on a button
        // inside this very tile, which must live until its signal has returned. Hiding takes the
        // old tile off the screen meanwhile. The stretch at the end has no widget, so only its
        // layout item is deleted.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (lines.empty()) {
        auto* empty = new QLabel(QStringLiteral("El carrito está vacío"));
        empty->setObjectName(QStringLiteral("posEmptyCart"));
        empty->setAlignment(Qt::AlignCenter);
        linesLayout_->addWidget(empty);
    }
    const auto& sc = scheme();
    // New lines come at the end: a line added from anywhere (a quote, an
    // exchange) is the one the keys act on next.
    if (lines.empty()) selected_.reset();
    else if (selectedIndex() < 0 || lines.size() > shownLines_) selectLine(lines.back());
    // Updated only after the comparison above, which needs the former count. Going from 2 lines to
    // 3 moves the selection to the new last line; a changed quantity keeps the count, so the
    // selection stays where it was.
    shownLines_ = lines.size();
    // Read after the selection has been settled, so a cart with lines has its selected tile marked
    // in this same pass.
    const int selectedRow = selectedIndex();
    // The buttons from the last refresh are waiting to be deleted; the list must drop them before
    // applyTabOrder runs again.
    selectedLineButtons_.clear();
    int row = 0;
    for (const sales::CartLine& line : lines) {
        const bool selected = row == selectedRow;
        auto* tile = new QFrame;
        // Set before row is incremented in the object name below, so both agree: the first tile
        // has posLineRow 0 and is called posLine_0.
        tile->setProperty("posLineRow", row);
        tile->setProperty("selected", selected);
        tile->installEventFilter(this);
        tile->setObjectName(QStringLiteral("posLine_%1").arg(row++));
        app::ui::setOwnStyleSheet(tile, QStringLiteral("background: %1; border: %2px solid %3; border-radius: 10px;")
                                            .arg(sc.surface.name())
                                            .arg(selected ? 2 : 1)
                                            .arg(selected ? sc.primary.name() : sc.outlineVariant.name()));
        auto* h = new QHBoxLayout(tile);
        h->setContentsMargins(10, 6, 4, 6);
        h->setSpacing(8);
        // Bonus is tested first, so a free variant shows the gift and not the variant mark. A paid
        // line without a variant gets no icon, and its text starts at the tile's edge.
        if (line.isBonus) {
            h->addWidget(roundIcon(QStringLiteral("card_giftcard"), app::ui::successColor(), QColor(0xC8, 0xE6, 0xC9)));
        } else if (line.variant) {
            h->addWidget(roundIcon(QStringLiteral("style"), sc.onPrimaryContainer, sc.primaryContainer));
        }
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        // "Product (Variant)", cut at its end; the tooltip holds it whole.
        auto* title = new app::ui::ElidedLabel(sales::cartLineLabel(line));
        title->setObjectName(QStringLiteral("lineTitle"));
        app::ui::setOwnStyleSheet(title, QStringLiteral("font-size: 14px; border: none; background: transparent;"));
        titleRow->addWidget(title, 1);
        if (line.isBonus) titleRow->addWidget(app::ui::filledTag(QStringLiteral("GRATIS"), app::ui::successColor()));
        texts->addLayout(titleRow);
        QString subtitle = quantityText(line.quantity) + QLatin1Char(' ') + line.product.unitOfMeasure;
        // A free line names its promotion where a paid one shows unit price and SKU. With no
        // promotion name the text reads "Bonificación (Promo)".
        if (line.isBonus) {
            subtitle += QStringLiteral(" • Bonificación (") + line.promotionName.value_or(QStringLiteral("Promo")) +
                        QStringLiteral(")");
        } else {
            subtitle += QStringLiteral(" x ") + formatMoney(line.unitPrice);
            if (line.variant) subtitle += QStringLiteral(" • SKU: ") + line.variant->sku;
        }
        auto* sub = new app::ui::ElidedLabel(subtitle);
        sub->setObjectName(QStringLiteral("lineSubtitle"));
        app::ui::setOwnStyleSheet(sub, QStringLiteral("font-size: 12px; color: %1; border: none; background: transparent;")
                                           .arg(sc.onSurfaceVariant.name()));
        // The title has the tile's width to itself; the figures and the
        // buttons share the row below it.
        auto* bottom = new QHBoxLayout;
        bottom->setSpacing(6);
        bottom->addWidget(sub, 1);
        // A bonus line shows zero whatever unit price it carries.
        auto* totalLabel = app::ui::plainLabel(line.isBonus ? QStringLiteral("$0.00") : money(sales::cartLineTotal(line)));
        totalLabel->setObjectName(QStringLiteral("lineTotal"));
        app::ui::setOwnStyleSheet(totalLabel, QStringLiteral("font-weight: bold; border: none; background: transparent;%1")
                                                  .arg(line.isBonus ? QStringLiteral(" color: %1;").arg(app::ui::successColor().name())
                                                                    : QString()));
        bottom->addWidget(totalLabel);
        // The handlers below run long after this loop, when the cart's list may have changed, so
        // they capture a copy and not the loop's reference. An editor therefore opens with the
        // figures shown on the tile.
        const sales::CartLine copy = line;
        // Free lines can only be removed from their tile; quantity and price buttons are for paid
        // lines.
        if (!line.isBonus) {
            auto* qty = lineButton(QStringLiteral("scale"), sc.onSurfaceVariant, QStringLiteral("Editar Cantidad / Peso"),
                                   QStringLiteral("lineQuantity"));
            qty->setToolTip(QStringLiteral("Editar Cantidad / Peso (+ / - o 3*)"));
            connect(qty, &QToolButton::clicked, this, [this, copy] { editLineQuantityDialog(copy); });
            bottom->addWidget(qty);
            auto* price = lineButton(QStringLiteral("edit"), sc.onSurfaceVariant, QStringLiteral("Editar Precio"),
                                     QStringLiteral("linePrice"));
            connect(price, &QToolButton::clicked, this, [this, copy] { editLinePriceDialog(copy); });
            bottom->addWidget(price);
        }
        auto* remove = lineButton(QStringLiteral("delete"), app::ui::dangerColor(), QStringLiteral("Quitar (Supr)"),
                                  QStringLiteral("lineDelete"));
        // The selection is left alone here: if another line was selected it stays so, and if this
        // one was, the next refresh finds its key gone and takes the last line. Focus goes back to
        // the search field for the next product.
        connect(remove, &QToolButton::clicked, this, [this, copy] {
            scope_.get<sales::CartProvider>().removeCartLine(copy);
            focusSearch();
        });
        bottom->addWidget(remove);
        texts->addLayout(bottom);
        h->addLayout(texts, 1);
        // Tab skips the buttons of every line but the selected one.
        for (auto* b : tile->findChildren<QToolButton*>()) {
            b->setFocusPolicy(selected ? Qt::StrongFocus : Qt::NoFocus);
            if (selected) selectedLineButtons_.push_back(b);
        }
        linesLayout_->addWidget(tile);
    }
    linesLayout_->addStretch();
    // Must follow the loop, which fills selectedLineButtons_ with the new buttons.
    applyTabOrder();

    // Summary.
    while (QLayoutItem* item = summaryLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto& applied = promotions.appliedPromotions.value();
    const double discount = promotions.promoDiscountTotal.value();
    if (!applied.empty()) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("posPromotions"));
        app::ui::setOwnStyleSheet(box, QStringLiteral("background: #FFF3E0; border: 1px solid #FB8C00; border-radius: 8px;"));
        auto* bv = new QVBoxLayout(box);
        bv->setContentsMargins(10, 8, 10, 8);
        bv->setSpacing(4);
        auto* head = new QHBoxLayout;
        auto* offer = new QLabel;
        offer->setPixmap(app::ui::materialPixmap(QStringLiteral("local_offer"), QColor(0xE6, 0x51, 0x00), 18));
        head->addWidget(offer);
        auto* headText = new app::ui::ElidedLabel(QStringLiteral("Promociones Aplicadas (") +
                                                  QString::number(applied.size()) + QStringLiteral(")"));
        headText->setObjectName(QStringLiteral("posPromotionsTitle"));
        app::ui::setOwnStyleSheet(headText, QStringLiteral("font-weight: bold; color: #E65100;"));
        head->addWidget(headText, 1);
        // The discount is held as a positive amount and negated only for display. Promotions can
        // be applied while it is zero, and then the heading stands without an amount.
        if (discount > 0) {
            auto* d = app::ui::plainLabel(formatMoney(-discount));
            app::ui::setOwnStyleSheet(d, QStringLiteral("color: %1; font-weight: bold;").arg(app::ui::successColor().name()));
            head->addWidget(d);
        }
        bv->addLayout(head);
        for (const auto& a : applied) {
            auto* r = new QHBoxLayout;
            auto* desc = new app::ui::ElidedLabel(QStringLiteral("• ") + a.description);
            // The box keeps its light orange in every theme, so its text stays dark.
            app::ui::setOwnStyleSheet(desc, QStringLiteral("font-size: 12px; color: #4E342E;"));
            r->addWidget(desc, 1);
            if (a.bonus) {
                bool granted = false;
                // Any free line of the same product counts as granted, whichever variant or
                // promotion it came from.
                for (const auto& l : lines)
                    if (l.isBonus && l.product.id == a.bonus->productId) granted = true;
                if (granted) {
                    r->addWidget(app::ui::filledTag(QStringLiteral("Bonificado"), app::ui::successColor()));
                } else {
                    auto* grant = new QPushButton(QStringLiteral("Agregar Gratis"));
                    grant->setObjectName(QStringLiteral("posGrantBonus"));
                    grant->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
                    grant->setCursor(Qt::PointingHandCursor);
                    grant->setIcon(app::ui::materialIcon(QStringLiteral("card_giftcard"), QColor(0xE6, 0x51, 0x00), 18));
                    app::ui::setOwnStyleSheet(grant, QStringLiteral("color: #E65100;"));
                    // Copied for the click, since the applied promotions may be worked out again
                    // before it comes.
                    const sales::AppliedPromotion result = a;
                    // The click only starts the coroutine, which may go on after this handler has
                    // returned.
                    connect(grant, &QPushButton::clicked, this,
                            [this, result] { QCoro::connect(grantBonus(result), this, [] {}); });
                    r->addWidget(grant);
                }
            }
            bv->addLayout(r);
        }
        summaryLayout_->addWidget(box);
    }
    const double subtotal = sales::cartSubtotal(lines);
    // Returns the caption, not the value, so that the caller can restyle it; the TOTAL row uses
    // this to enlarge its caption.
    auto addRow = [this](const QString& label, const QString& value, const QString& style, const QString& name) {
        auto* w = new QWidget;
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        auto* l = app::ui::plainLabel(label);
        h->addWidget(l);
        h->addStretch();
        auto* v = app::ui::plainLabel(value);
        v->setObjectName(name);
        app::ui::setOwnStyleSheet(v, style);
        h->addWidget(v);
        summaryLayout_->addWidget(w);
        return l;
    };
    // Without a discount the TOTAL row stands alone.
    if (discount > 0) {
        addRow(QStringLiteral("Subtotal:"), money(subtotal), QStringLiteral("color: %1;").arg(sc.onSurfaceVariant.name()),
               QStringLiteral("posSubtotal"));
        addRow(QStringLiteral("Descuento Promos:"), formatMoney(-discount),
               QStringLiteral("color: %1; font-weight: bold;").arg(app::ui::successColor().name()),
               QStringLiteral("posDiscount"));
    }
    auto* totalLabel = addRow(QStringLiteral("TOTAL:"), money(sales::cartTotal(lines, discount)),
                              QStringLiteral("font-size: 26px; font-weight: bold; color: %1;").arg(sc.primary.name()),
                              QStringLiteral("posTotal"));
    app::ui::setOwnStyleSheet(totalLabel, QStringLiteral("font-size: 20px; font-weight: bold;"));

    // An empty cart can be neither quoted nor charged.
    quote_->setEnabled(!lines.empty());
    charge_->setEnabled(!lines.empty());
    // Only the narrow layout keeps the cart behind a tab, at index 1 once both tabs exist. The
    // number is of lines, not units: one line of 5 pieces counts as 1.
    if (!wide_ && tabs_->count() == 2) {
        tabs_->setTabIcon(1, cartTabIcon(int(lines.size()), app::ui::appliedTheme().titleBar.iconColor));
        tabs_->tabBar()->setTabData(1, int(lines.size()));
    }
}

// The price and quantity editors differ only in their texts and what Save does.
void PosScreen::editLineNumberDialog(const QString& name, const QString& title, const QString& label,
                                     const QString& prefix, const QString& initial, bool money,
                                     std::function<void(std::optional<double>)> save) {
    // The name is the stem of the object names: "linePrice" gives linePriceDialog, linePriceField
    // and linePriceSave.
    auto parts = app::ui::makeDialog(this, name + QStringLiteral("Dialog"), title, 420);
    QDialog* dialog = parts.dialog;
    // A long product name wraps to at most two lines.
    parts.title->setMaximumHeight(parts.title->fontMetrics().lineSpacing() * 2 + 12);
    // The height limit can cut a long title, so the tooltip keeps it whole.
    app::ui::setPlainToolTip(parts.title, title);
    app::ui::FormField number = app::ui::makeFormField(label, name + QStringLiteral("Field"), dialog);
    QLineEdit* field = number.edit;
    field->setText(initial);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The same flag picks the check and the parsing when saving; the three must agree on what kind
    // of number the field holds.
    if (money) app::ui::makeMoneyField(field);
    else app::ui::makeQuantityField(field);
    if (!prefix.isEmpty()) {
        // The prefix is a label laid over the field, never part of its text, so parsing sees the
        // number alone. The left text margin, the label's width plus 2, keeps what is typed clear
        // of it.
        auto* mark = app::ui::plainLabel(prefix.trimmed(), field);
        mark->setObjectName(name + QStringLiteral("Prefix"));
        app::ui::setOwnStyleSheet(mark, QStringLiteral("background: transparent; border: none; color: palette(dark);"));
        field->setTextMargins(mark->sizeHint().width() + 2, 0, 0, 0);
        mark->move(10, 0);
        mark->setFixedHeight(40);
    }
    parts.body->addWidget(number.container);
    // A scanner's code is no quantity or price: it is rung once the editor closes.
    QLabel* notice = app::ui::errorLine(dialog, name + QStringLiteral("ScanNotice"));
    parts.body->addWidget(notice);
    auto* guard = new app::ui::ScanGuard(dialog, notice, money ? QStringLiteral("el precio se escribe a mano")
                                                      : QStringLiteral("la cantidad se escribe a mano"));
    // The finished signal comes after saving and cancelling alike, so codes read during the edit
    // are rung either way.
    connect(dialog, &QDialog::finished, this,
            [this, guard] { ringScannedCodes(guard->scanned()); });
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), name + QStringLiteral("Cancel"));
    auto* saveButton = app::ui::primaryButton(parts, QStringLiteral("Guardar"), name + QStringLiteral("Save"),
                                              QStringLiteral("check"));
    app::ui::confirmWithEnter(saveButton);  // Enter in the field saves
    connect(saveButton, &QPushButton::clicked, dialog, [this, dialog, field, save, label, money] {
        // A refused entry leaves the dialog open with its text, so the cashier can correct it.
        if (refuseIfNotANumber(field, label, money)) return;
        // Saving comes before accept() because accept() emits finished, which rings the held
        // codes; the edited line is thus settled before new products reach the cart. The value may
        // be empty, and both callers then fall back to the line's own figure.
        save(money ? typedAmount(field->text()) : typedQuantity(field->text()));
        dialog->accept();
        focusSearch();
    });
    connect(cancel, &QPushButton::clicked, dialog, [this, dialog] {
        dialog->reject();
        focusSearch();
    });
    // open() does not wait for the dialog to close, so the focus can be set right after it. With
    // the old value selected, the first key typed replaces it.
    dialog->open();
    field->setFocus();
    field->selectAll();
}

void PosScreen::editLinePriceDialog(const sales::CartLine& line) {
    const sales::CartLine copy = line;
    editLineNumberDialog(QStringLiteral("linePrice"), QStringLiteral("Editar precio de ") + sales::cartLineLabel(line),
                         QStringLiteral("Nuevo Precio"), QStringLiteral("$ "), typedAmountText(line.unitPrice), true,
                         [this, copy](std::optional<double> value) {
                             // The new price is tried on a copy, so the cart stays untouched until
                             // the permission check has passed.
                             sales::CartLine priced = copy;
                             priced.unitPrice = value.value_or(copy.unitPrice);
                             if (sales::sellsBelowListPrice(priced) && !app::hasPermission(scope_, QStringLiteral("pos.discount"))) {
                                 app::ui::showPermissionDenied(this, app::kDiscountDeniedText);
                                 // Leaves only this callback: the editor still closes, with the
                                 // line's price unchanged.
                                 return;
                             }
                             // No bonus flag is passed, as the price button exists on paid lines
                             // only.
                             scope_.get<sales::CartProvider>().setCartLinePrice(copy.product.id, priced.unitPrice,
                                                                         copy.variantSku());
                         });
}

void PosScreen::editLineQuantityDialog(const sales::CartLine& line) {
    const sales::CartLine copy = line;
    const QString current = wholeOrShortest(line.quantity);
    editLineNumberDialog(QStringLiteral("lineQuantity"), QStringLiteral("Editar cantidad de ") + sales::cartLineLabel(line),
                         QStringLiteral("Nueva Cantidad (") + line.product.unitOfMeasure + QStringLiteral(")"),
                         QString(), current, false, [this, copy](std::optional<double> value) {
                             // An empty value keeps the present quantity. Zero or less changes
                             // nothing, so typing 0 does not remove the line.
                             const double quantity = value.value_or(copy.quantity);
                             if (quantity > 0)
                                 scope_.get<sales::CartProvider>().setCartLineQuantity(copy.product.id, quantity,
                                                                                copy.variantSku(), copy.isBonus);
                         });
}

QCoro::Task<void> PosScreen::grantBonus(sales::AppliedPromotion result) {
    // The screen may be destroyed while the picker is open; after the wait, self must be checked
    // before any member is used. The promotion is taken by value so that it lives as long as the
    // coroutine.
    QPointer<PosScreen> self(this);
    std::optional<data::ProductVariant> chosen;
    QStringList scanned;
    // Null when there is no variant to ask about, in which case the bonus is granted without
    // opening the picker.
    const data::Product* product = sales::bonusProductWithoutVariant(result, index_.products());
    if (product) {
        // Makes scans and picks wait while the picker is open. It ends with this block, so the
        // sale no longer counts as asking when the held codes are rung below.
        const Asking asking(this);
        VariantChoice choice = co_await pickProductVariantAtSale(this, *product);
        if (!self) co_return;
        chosen = std::move(choice.variant);
        scanned = std::move(choice.scanned);
    }
    // A product with no chosen variant means the picker was left without a choice, and nothing is
    // granted. After the wait the pointer is only tested for null, not read.
    if (!product || chosen) sales::grantBonusItem(scope_.get<sales::CartProvider>(), result, index_.products(), chosen);
    // Runs even when no bonus was granted, so codes scanned into the picker are not lost.
    ringScannedCodes(scanned);
}

}  // namespace bk::pos::ui
