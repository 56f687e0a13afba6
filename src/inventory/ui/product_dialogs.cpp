/*
 * Builds three dialogs about one product: a read-only list of its variants, a form that books a
 * stock entry or exit, and a history of its purchases. They share the app's dialog frame and are
 * shown with open(), which returns at once, so results are handled in signal handlers and not by
 * the caller. The adjustment form keeps its kind and reason as state and redraws from it in
 * rebuild() after each change. Confirming it passes a signed quantity to the repository, then
 * invalidates the product list and the product's movements. The history reads the database
 * directly before its dialog opens.
 */
#include "inventory/ui/product_dialogs.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/registries.h"
#include "app/ui/number_fields.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "data/database_service.h"
#include "inventory/inventory_list.h"
#include "inventory/product_repository.h"
#include "inventory/stock_adjustment.h"
#include "inventory/stock_reasons.h"
#include "inventory/ui/inventory_screen.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"

namespace bk::inventory::ui {

namespace {

using app::ui::appliedTheme;

// Red marks exits and variants with no stock, green entries and variants in stock, and orange the
// purchase history.
const QColor kRed(0xe5, 0x39, 0x35);
const QColor kGreen(0x2e, 0x7d, 0x32);
const QColor kOrange(0xef, 0x6c, 0x00);

// A pill with text in `color`, on a pale tint of it.
QLabel* pill(const QString& text, const QColor& color, QWidget* parent, const QString& name = {}) {
    auto* l = app::ui::plainLabel(text, parent);
    if (!name.isEmpty()) l->setObjectName(name);
    QColor fill = color;
    fill.setAlpha(36);
    // The text colour goes in by name and the background by its components, as the background
    // needs an alpha: 36 of 255 is about 14 percent. Each arg() fills the lowest marker left, so
    // their order must follow the numbers.
    app::ui::setOwnStyleSheet(l, QStringLiteral("color:%1;background:rgba(%2,%3,%4,36);border-radius:9px;"
                                                "padding:1px 8px;font-size:11px;font-weight:bold;")
                                     .arg(color.name())
                                     .arg(color.red())
                                     .arg(color.green())
                                     .arg(color.blue()));
    return l;
}

// Converts to the local time zone before formatting, with the day ahead of the month and a 24-hour
// clock.
QString dateTimeText(Instant when) { return when.toLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm")); }

}  // namespace

// ------------------------------------------------------------------ variants

QDialog* showProductVariantsDialog(state::AppScope& scope, QWidget* over, const data::Product& product) {
    // Lists the variants as they are in the product passed in; nothing here reads the repository,
    // so a later change doesn't show until the dialog is opened again.
    const auto& s = appliedTheme().scheme;
    auto parts = app::ui::makeDialog(over, QStringLiteral("productVariantsDialog"), product.name, 480,
                                     QStringLiteral("style"), s.primary);
    parts.title->setWordWrap(true);
    // A product without a variants list is treated like one with an empty list, and both end in
    // the message below.
    const std::vector<data::ProductVariant> variants = product.variants.value_or(std::vector<data::ProductVariant>{});
    auto* summary = app::ui::plainLabel(QString::number(variants.size()) + QStringLiteral(" variantes • Stock total: ") +
                                   formatQuantity(product.effectiveStock()) + QLatin1Char(' ') + product.unitOfMeasure,
                               parts.dialog);
    summary->setObjectName(QStringLiteral("productVariantsSummary"));
    summary->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
    parts.body->addWidget(summary);
    if (variants.empty()) {
        auto* none = new QLabel(QStringLiteral("No hay variantes configuradas."), parts.dialog);
        none->setObjectName(QStringLiteral("productVariantsEmpty"));
        parts.body->addWidget(none);
    } else {
        // The cards go into a scrolling column, so a long list doesn't force the dialog to grow
        // with it.
        QVBoxLayout* column = app::ui::scrollingBody(parts, QStringLiteral("productVariantsList"));
        int i = 0;
        for (const auto& v : variants) {
            auto* card = new QFrame;
            // Numbers the cards from 0 in list order, which gives each its own object name; the
            // labels inside repeat theirs from card to card.
            card->setObjectName(QStringLiteral("productVariant%1").arg(i++));
            app::ui::setOwnStyleSheet(card, QStringLiteral("SELF{border:1px solid %1;border-radius:10px;}")
                                                .arg(s.outlineVariant.name()));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(12, 8, 12, 8);
            row->setSpacing(12);
            auto* badge = new QLabel(card);
            badge->setFixedSize(36, 36);
            badge->setAlignment(Qt::AlignCenter);
            badge->setPixmap(app::ui::materialPixmap(QStringLiteral("style"), s.onPrimaryContainer, 20));
            app::ui::setOwnStyleSheet(badge, QStringLiteral("SELF{background:%1;border-radius:18px;border:none;}")
                                                 .arg(s.primaryContainer.name()));
            row->addWidget(badge);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* name = new app::ui::ElidedLabel(v.name, card);
            name->setObjectName(QStringLiteral("variantName"));
            name->setStyleSheet(QStringLiteral("font-weight:bold;border:none;"));
            texts->addWidget(name);
            auto* sku = new app::ui::ElidedLabel(QStringLiteral("SKU: ") + v.sku, card);
            sku->setObjectName(QStringLiteral("variantSku"));
            sku->setStyleSheet(QStringLiteral("color:#757575;border:none;"));
            texts->addWidget(sku);
            row->addLayout(texts, 1);
            auto* right = new QVBoxLayout;
            right->setSpacing(4);
            // A variant without a price of its own shows the product's: with a product price of
            // 100, one variant at 120 shows 120 and one with none shows 100.
            auto* price = app::ui::plainLabel(formatMoney(v.price.value_or(product.price)), card);
            price->setObjectName(QStringLiteral("variantPrice"));
            price->setAlignment(Qt::AlignRight);
            price->setStyleSheet(QStringLiteral("font-weight:bold;border:none;"));
            right->addWidget(price);
            // Zero and negative stock are both red; only an amount above zero is green.
            auto* stock = pill(QStringLiteral("Stock: ") + wholeOrShortest(v.stock), v.stock > 0 ? kGreen : kRed,
                               card, QStringLiteral("variantStock"));
            right->addWidget(stock, 0, Qt::AlignRight);
            row->addLayout(right);
            column->addWidget(card);
        }
        column->addStretch(1);
    }
    auto* close = app::ui::dialogButton(parts, QStringLiteral("Cerrar"), QStringLiteral("productVariantsClose"));
    QObject::connect(close, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    // The button to the editor is left out altogether for a user who may not manage products.
    if (app::hasPermission(scope, kManagePermission)) {
        auto* edit = app::ui::primaryButton(parts, QStringLiteral("Editar en Producto"),
                                            QStringLiteral("productVariantsEdit"), QStringLiteral("edit"));
        // The widget under the dialog can be destroyed while the dialog is open. QPointer then
        // turns null and the handler skips the form instead of using a dead pointer.
        QPointer<QWidget> from = over;
        // Kept as a pointer because the handler runs after this function has returned; the scope
        // itself must outlive the dialog.
        state::AppScope* sc = &scope;
        QDialog* dialog = parts.dialog;
        // The product is captured by copy, since the caller's reference may be gone by the time of
        // the click. The dialog is the connection's context, so the handler goes away with it.
        QObject::connect(edit, &QPushButton::clicked, dialog, [dialog, from, sc, product] {
            // Closes this dialog first, so that the form opens over `from` and not under a modal
            // dialog.
            dialog->accept();
            if (from) app::ui::openProductForm(*sc, from, product);
        });
    }
    parts.dialog->open();
    app::ui::fitDialogHeight(parts.dialog);
    return parts.dialog;
}

// ------------------------------------------------------------------ adjustment

StockAdjustmentDialog::StockAdjustmentDialog(state::AppScope& scope, const data::Product& product, QWidget* parent)
    : QDialog(parent), scope_(scope), product_(product), kind_(kAdjustExit),
      reason_(reasons::stockExitReasons().front()) {
    // Starts as an exit with the first exit reason, set in the initialisers, which requires that
    // list to have at least one entry. The product is kept as the dialog's own copy, so the stock
    // shown is the one at opening.
    setObjectName(QStringLiteral("stockAdjustDialog"));
    // The dialog frees itself once closed, so the pointer that showStockAdjustmentDialog returns
    // is good only until then.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto parts = app::ui::buildDialogFrame(this, QStringLiteral("Ajuste de Stock:\n") + product.name, 420,
                                           QStringLiteral("remove_circle"), kRed);
    icon_ = parts.icon;
    parts.title->setObjectName(QStringLiteral("stockAdjustTitle"));
    parts.title->setWordWrap(true);
    parts.title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:16px;"));
    // Leaves room for two lines, the heading and the product's name: with a line spacing of 20 the
    // limit is 2 * 20 + 12 = 52.
    parts.title->setMaximumHeight(parts.title->fontMetrics().lineSpacing() * 2 + 12);

    if (listsVariants(product_)) {
        auto* label = new QLabel(QStringLiteral("Variante"), this);
        parts.body->addWidget(label);
        // Created only for a product that lists variants. Elsewhere a null variants_ means that
        // the adjustment is for the product itself.
        variants_ = new QComboBox(this);
        variants_->setObjectName(QStringLiteral("stockAdjustVariant"));
        // The SKU is stored as the item's data; shownStock() and applyStockAdjustment() read it
        // from there, so the visible text can change freely.
        for (const auto& v : *product_.variants) variants_->addItem(v.name + QStringLiteral(" (") + v.sku + QLatin1Char(')'), v.sku);
        variants_->setCurrentIndex(0);
        // Connected after the items are in and the first is chosen. An earlier signal would run
        // rebuild() while current_, the buttons and the reasons box don't exist yet.
        connect(variants_, &QComboBox::currentIndexChanged, this, &StockAdjustmentDialog::rebuild);
        parts.body->addWidget(variants_);
    }
    current_ = new QLabel(this);
    current_->setObjectName(QStringLiteral("stockAdjustCurrent"));
    current_->setStyleSheet(QStringLiteral("font-weight:bold;font-size:13px;"));
    parts.body->addWidget(current_);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    exitChoice_ = new QPushButton(QStringLiteral("Merma / Salida"), this);
    exitChoice_->setObjectName(QStringLiteral("stockAdjustExit"));
    entryChoice_ = new QPushButton(QStringLiteral("Ingreso Manual"), this);
    entryChoice_->setObjectName(QStringLiteral("stockAdjustEntry"));
    for (auto* b : {exitChoice_, entryChoice_}) {
        b->setCheckable(true);
        // Auto-exclusive buttons work as a group through their common parent, so both must stay
        // children of the dialog for one to release the other.
        b->setAutoExclusive(true);
        b->setMinimumHeight(38);
        b->setCursor(Qt::PointingHandCursor);
        segments->addWidget(b, 1);
    }
    exitChoice_->setChecked(true);
    // clicked comes from the user's click and not from setChecked(), so rebuild() can set the
    // buttons without calling setKind() again.
    connect(exitChoice_, &QPushButton::clicked, this, [this] { setKind(kAdjustExit); });
    connect(entryChoice_, &QPushButton::clicked, this, [this] { setKind(kAdjustEntry); });
    parts.body->addLayout(segments);

    auto quantity = app::ui::makeFormField(QStringLiteral("Cantidad (") + product_.unitOfMeasure + QLatin1Char(')'),
                                           QStringLiteral("stockAdjustQuantity"), this);
    quantity_ = quantity.edit;
    // One unit is offered at the start, so the common case needs no typing.
    quantity_->setText(QStringLiteral("1"));
    quantity_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Digits with one decimal point or comma; no sign.
    quantity_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*([.,][0-9]*)?")), quantity_));
    app::ui::makeQuantityField(quantity_);
    parts.body->addWidget(quantity.container);

    parts.body->addWidget(new QLabel(QStringLiteral("Motivo del ajuste"), this));
    reasons_ = new QComboBox(this);
    reasons_->setObjectName(QStringLiteral("stockAdjustReason"));
    // activated is sent only when the user picks an entry. Refilling the box from rebuild()
    // therefore doesn't come back as a new reason.
    connect(reasons_, &QComboBox::activated, this, [this](int i) { setReason(reasons_->itemText(i)); });
    parts.body->addWidget(reasons_);

    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("stockAdjustCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    confirm_ = app::ui::dialogButton(parts, QStringLiteral("Asentar Movimiento"), QStringLiteral("stockAdjustConfirm"), kRed);
    // The returned task is dropped, which works as the coroutine starts at once and has no
    // co_await: it runs to its end within the click.
    connect(confirm_, &QPushButton::clicked, this, [this] { applyStockAdjustment(); });
    // Must come last, since it touches almost all of the widgets made above; it also fills the
    // reasons box for the first time.
    rebuild();
}

// Finds the chosen variant by its SKU in the dialog's copy of the product. If several share one
// SKU the first counts, and if none matches the product's own stock is returned.
double StockAdjustmentDialog::shownStock() const {
    if (variants_) {
        const QString sku = variants_->currentData().toString();
        for (const auto& v : *product_.variants)
            if (v.sku == sku) return v.stock;
    }
    return product_.stock;
}

void StockAdjustmentDialog::setKind(const QString& kind) {
    kind_ = kind;
    // The reason may belong to the other kind at this point; rebuild() settles that before
    // anything is shown.
    rebuild();
}

void StockAdjustmentDialog::setReason(const QString& reason) {
    reason_ = reason;
    rebuild();
}

// Brings all that depends on the kind, reason or variant up to date in one pass. The setters only
// store a value and call it, so a new field that depends on these belongs here too.
void StockAdjustmentDialog::rebuild() {
    // Comes first, because the reason has to fit the kind before the list below looks it up and
    // before a confirm stores it.
    reason_ = reasonForKind(kind_, reason_);
    const bool exit = kind_ == kAdjustExit;
    if (icon_) icon_->setPixmap(app::ui::materialPixmap(exit ? QStringLiteral("remove_circle") : QStringLiteral("add_circle"),
                                                        exit ? kRed : kGreen, 28));
    current_->setText(QStringLiteral("Stock actual: ") + formatQuantity(shownStock()) + QLatin1Char(' ') +
                      product_.unitOfMeasure);
    // Keeps the two buttons silent while they are set from kind_, so this redraw can't set off
    // another.
    const QSignalBlocker b1(exitChoice_), b2(entryChoice_);
    exitChoice_->setChecked(exit);
    // Qt ignores unchecking the checked button of an exclusive group. For an entry, the call above
    // may therefore do nothing and this one makes the switch by checking the other button.
    entryChoice_->setChecked(!exit);
    const auto& s = appliedTheme().scheme;
    exitChoice_->setIcon(app::ui::materialIcon(QStringLiteral("trending_down"), exit ? s.onSecondaryContainer : s.onSurfaceVariant, 18));
    entryChoice_->setIcon(app::ui::materialIcon(QStringLiteral("trending_up"), !exit ? s.onSecondaryContainer : s.onSurfaceVariant, 18));
    // One template for both halves: outline, normal text, checked background and checked text. The
    // arg() call with four strings fills them in a single pass.
    const QString segment = QStringLiteral(
        "SELF{border:1px solid %1;padding:6px 10px;background:transparent;color:%2;}"
        "SELF:checked{background:%3;color:%4;font-weight:bold;}");
    // The outer corners alone are rounded, so the halves look like one pill; 19 is half of the
    // minimum height of 38 and has to change with it.
    app::ui::setOwnStyleSheet(exitChoice_, segment.arg(s.outline.name(), s.onSurface.name(), s.secondaryContainer.name(),
                                                       s.onSecondaryContainer.name()) +
                                               QStringLiteral("SELF{border-top-left-radius:19px;border-bottom-left-radius:19px;}"));
    app::ui::setOwnStyleSheet(entryChoice_, segment.arg(s.outline.name(), s.onSurface.name(), s.secondaryContainer.name(),
                                                        s.onSecondaryContainer.name()) +
                                                QStringLiteral("SELF{border-top-right-radius:19px;border-bottom-right-radius:19px;}"));
    const QStringList& list = exit ? reasons::stockExitReasons() : reasons::stockEntryReasons();
    {
        // Clearing and refilling moves the current index several times; the blocker hides these
        // steps from listeners until the right entry is selected.
        const QSignalBlocker b(reasons_);
        reasons_->clear();
        reasons_->addItems(list);
        // A reason missing from the list gives -1, which leaves the box with nothing selected.
        reasons_->setCurrentIndex(int(list.indexOf(reason_)));
    }
    app::ui::paintButton(confirm_, exit ? kRed : kGreen);
}

// Validates, checks the permission, stores, invalidates and closes, in that order. Each early exit
// leaves the dialog open with its input, and nothing has been stored by then.
QCoro::Task<void> StockAdjustmentDialog::applyStockAdjustment() {
    if (applying_) co_return;
    // The label is the one the field shows, unit included, so a refusal can name the field as the
    // user sees it.
    const FieldNumber read = readQuantityField(QStringLiteral("Cantidad (") + product_.unitOfMeasure + QLatin1Char(')'),
                                               quantity_->text(), Sign::notNegative);
    if (app::ui::sayIfRefused(this, read)) co_return;
    // The field's validator lets an empty text through; with no value it counts as 0 and stops at
    // the next line.
    double quantity = read.value.value_or(0);
    // Written as a negation so that a NaN, for which each comparison is false, stops here along
    // with zero.
    if (!(quantity > 0)) co_return;
    // The user types a plain amount and the kind gives its sign: 3 is booked as -3 for an exit and
    // as 3 for an entry. The message at the end shows the signed number as well.
    if (kind_ == kAdjustExit) quantity = -quantity;
    // The dialog opens without asking for this permission, so the test just before storing is what
    // keeps the change from being made.
    if (!app::hasPermission(scope_, kManagePermission)) {
        app::ui::showSnackBar(this, QStringLiteral("Tu usuario no tiene el permiso \"Crear, editar y eliminar productos\"."),
                              app::ui::SnackKind::error);
        co_return;
    }
    // Stays unset for a product without variants, which is how adjustStock is told that no variant
    // is meant.
    std::optional<QString> sku;
    if (variants_) sku = variants_->currentData().toString();
    auto& providers = scope_.get<ProductProviders>();
    try {
        providers.repository().adjustStock(product_.id, reason_, quantity, sku);
    } catch (const std::exception& e) {
        // Nothing was stored; the dialog keeps what was typed.
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    // Only after the store has succeeded are the product list and this product's movements
    // invalidated, so a failed attempt causes no reload.
    providers.products.invalidate();
    providers.productMovements(product_.id).invalidate();
    // Taken before accept(), as the message has to appear on the widget that stays; this dialog is
    // closing and will be deleted.
    QWidget* host = parentWidget();
    const QString text = QStringLiteral("¡Stock ajustado! Movimiento asentado: ") + reason_ + QStringLiteral(" (") +
                         formatQuantity(quantity) + QLatin1Char(')');
    const bool exit = kind_ == kAdjustExit;
    accept();
    // Without a parent there is nowhere to show it, and the adjustment ends with no message. An
    // exit is reported in the warning style, as stock went down.
    if (host) app::ui::showSnackBar(host, text, exit ? app::ui::SnackKind::warning : app::ui::SnackKind::success);
}

StockAdjustmentDialog* showStockAdjustmentDialog(state::AppScope& scope, QWidget* over, const data::Product& product) {
    auto* dialog = new StockAdjustmentDialog(scope, product, over);
    dialog->open();
    return dialog;
}

// ------------------------------------------------------------------ purchase history

QDialog* showPurchaseHistoryDialog(state::AppScope&, QWidget* over, const data::Product& product) {
    // Runs its query once, then shows one of three pages: an error, a note that there are no
    // purchases, or the list. The dialog opens in each case, so the caller always gets one back.
    auto parts = app::ui::makeDialog(over, QStringLiteral("purchaseHistoryDialog"),
                                     QStringLiteral("Historial de Ingresos:\n") + product.name, 560,
                                     QStringLiteral("local_shipping"), kOrange);
    parts.title->setObjectName(QStringLiteral("purchaseHistoryTitle"));
    parts.title->setWordWrap(true);
    parts.title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:16px;"));
    parts.title->setMaximumHeight(parts.title->fontMetrics().lineSpacing() * 2 + 12);
    auto* pages = new QStackedWidget(parts.dialog);
    pages->setObjectName(QStringLiteral("purchaseHistoryPages"));
    // The same height for message and list, so the dialog's size doesn't depend on how many
    // purchases there are.
    pages->setFixedHeight(400);
    parts.body->addWidget(pages);
    auto* close = app::ui::dialogButton(parts, QStringLiteral("Cerrar"), QStringLiteral("purchaseHistoryClose"));
    QObject::connect(close, &QPushButton::clicked, parts.dialog, &QDialog::reject);

    // Adds a message as a page of its own and makes it the visible one; used by the two early
    // returns below.
    auto centred = [pages](const QString& text, const QString& name) {
        QLabel* l = app::ui::mutedMessage(name, text);
        pages->addWidget(l);
        pages->setCurrentWidget(l);
    };
    std::vector<data::PurchaseOrder> orders;
    // A failed query becomes text in the dialog and doesn't reach the caller as an exception.
    try {
        orders = productPurchaseHistory(data::database(), product.id);
    } catch (const std::exception& e) {
        centred(QStringLiteral("Error: ") + errorText(e), QStringLiteral("purchaseHistoryError"));
        parts.dialog->open();
        return parts.dialog;
    }
    if (orders.empty()) {
        centred(QStringLiteral("Aún no hay compras registradas para este producto."), QStringLiteral("purchaseHistoryEmpty"));
        parts.dialog->open();
        return parts.dialog;
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("purchaseHistoryList"));
    // Makes the inner widget follow the width of the view. With the horizontal bar switched off,
    // this is what lets the details wrap instead of being cut.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    // The 6 pixels at the right keep the cards clear of the vertical scroll bar.
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(8);
    const auto& s = appliedTheme().scheme;
    int i = 0;
    for (const auto& order : orders) {
        // An order can cover many products; this picks the line for the one shown. The result may
        // be null and its fields may be unset, so each use below tests both.
        const data::PurchaseItem* line = purchaseLineFor(order, product.id);
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("purchaseOrder%1").arg(i++));
        app::ui::setOwnStyleSheet(card, QStringLiteral("SELF{border:1px solid %1;border-radius:10px;}")
                                            .arg(s.outlineVariant.name()));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(12);
        auto* badge = new QLabel(card);
        badge->setFixedSize(38, 38);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(app::ui::materialPixmap(QStringLiteral("receipt"), Qt::white, 20));
        app::ui::setOwnStyleSheet(badge, QStringLiteral("SELF{background:%1;border-radius:19px;border:none;}")
                                             .arg(kOrange.name()));
        row->addWidget(badge);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* supplier = new app::ui::ElidedLabel(QStringLiteral("Proveedor: ") + order.supplierName, card);
        supplier->setObjectName(QStringLiteral("purchaseSupplier"));
        supplier->setStyleSheet(QStringLiteral("font-weight:bold;border:none;"));
        texts->addWidget(supplier);
        // A missing line or quantity is shown as 0, and the order still gets its card.
        const QString quantity = formatQuantity(line && line->quantity ? *line->quantity : 0.0);
        auto* sub = app::ui::plainLabel(QStringLiteral("Fecha: ") + dateTimeText(order.date) + QStringLiteral("\nComprobante: ") +
                                   (order.invoiceNumber && !order.invoiceNumber->isEmpty() ? *order.invoiceNumber
                                                                                           : QStringLiteral("S/N")) +
                                   QStringLiteral(" • Ingresaron: ") + quantity + QStringLiteral(" un. • Costo: ") +
                                   formatMoney(line && line->costPrice ? *line->costPrice : 0.0),
                               card);
        sub->setObjectName(QStringLiteral("purchaseDetails"));
        sub->setWordWrap(true);
        sub->setStyleSheet(QStringLiteral("color:#616161;border:none;"));
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        // Shows the subtotal as stored in the line, not quantity times cost worked out here, so
        // the figures on a card need not multiply up exactly.
        auto* total = app::ui::plainLabel(formatMoney(line && line->subtotal ? *line->subtotal : 0.0), card);
        total->setObjectName(QStringLiteral("purchaseSubtotal"));
        total->setStyleSheet(QStringLiteral("font-weight:bold;font-size:16px;border:none;"));
        row->addWidget(total);
        column->addWidget(card);
    }
    // Takes up the spare height, so a few cards sit at the top instead of spreading over the page.
    column->addStretch(1);
    // Done once the layout and cards are in place, as QScrollArea expects; it also hands the inner
    // widget over to the scroll area, which then deletes it.
    scroll->setWidget(inner);
    pages->addWidget(scroll);
    pages->setCurrentWidget(scroll);
    parts.dialog->open();
    return parts.dialog;
}

}  // namespace bk::inventory::ui
