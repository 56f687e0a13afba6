/*
 * Lets the user put together a supplier's purchase and record it. Products come in by a click on
 * the list, a barcode or the invoice reader, and end up as lines in draft_; refreshLines then
 * redraws the cards, the total and the other fields from that draft. A product sold by variants is
 * asked about asynchronously: while pickingVariant_ is set, further codes wait in queuedCodes_ and
 * ringQueuedCodes takes them up afterwards. The product and detail panes are built once and moved
 * between a side-by-side layout and tabs as the width changes. submitPurchase turns the draft into
 * one request and closes the page when it has been stored.
 */
#include "suppliers/ui/purchase_entry.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorosignal.h>

#include "app/ui/controls.h"
#include "app/ui/date_picker.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/number_fields.h"
#include "app/ui/progress_ring.h"
#include "app/ui/scan_burst.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"
#include "platform/core/text_folding.h"
#include "platform/state/providers.h"
#include "pos/ui/product_search.h"
#include "pos/ui/variant_picker.h"
#include "suppliers/ui/invoice_reader.h"

namespace bk::suppliers::ui {

using app::ui::appliedTheme;
using app::ui::kRoleProperty;

namespace {

QLabel* text(const QString& t, const QString& style = {}) {
    auto* l = app::ui::plainLabel(t);
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

QPushButton* iconButton(const QString& label, const QString& icon, const QString& name) {
    auto* b = new QPushButton(label);
    b->setObjectName(name);
    b->setIcon(app::ui::materialIcon(icon, appliedTheme().scheme.onPrimary, 20));
    b->setMinimumHeight(36);
    return b;
}

}  // namespace

// ------------------------------------------------------------------ model

void PurchaseProductModel::setProducts(reading::ProductList products) {
    // Products, haystacks and visible rows change together inside one model reset, so an attached
    // view never sees rows of the old list against the new one.
    beginResetModel();
    // A null list becomes an empty one, so the code below can dereference products_ without
    // checking.
    products_ = products ? std::move(products) : std::make_shared<const std::vector<data::Product>>();
    haystacks_.clear();
    haystacks_.reserve(products_->size());
    // One folded text per product, at the same position as in products_. The control character
    // between name and barcode keeps a search from matching across the join: without it, a name
    // ending in 12 followed by a barcode starting with 34 would be found by 1234.
    for (const auto& p : *products_)
        haystacks_.push_back(foldForSearch(p.name) + QChar(0x1F) + foldForSearch(p.barcode));
    refilter();
    endResetModel();
}

// Compares the folded text, not the typed one. A change that folds to the same search causes no
// reset, and so does not disturb the view's scroll position or selection.
void PurchaseProductModel::setSearch(const QString& typed) {
    const QString folded = foldForSearch(typed);
    if (folded == search_) return;
    beginResetModel();
    search_ = folded;
    refilter();
    endResetModel();
}

// Stores positions in products_, in list order, and not copies of the products. If haystacks 0 and
// 2 of three contain the search, visible_ becomes {0, 2} and the model has two rows. It sends no
// signals of its own, so it has to run between beginResetModel and endResetModel, as both callers
// do.
void PurchaseProductModel::refilter() {
    visible_.clear();
    for (size_t i = 0; i < haystacks_.size(); ++i)
        if (search_.isEmpty() || haystacks_[i].contains(search_)) visible_.push_back(int(i));
}

// A valid parent has no rows, which is what Qt expects of a flat list model.
int PurchaseProductModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(visible_.size());
}

// DisplayRole gives the name and UserRole the second line of the card; the delegate's paint asks
// for exactly these two. A product without a cost shows it as zero.
QVariant PurchaseProductModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& p = productAt(index.row());
    if (role == Qt::DisplayRole) return p.name;
    if (role == Qt::UserRole && withPrice_)
        return QStringLiteral("Stock: ") + formatQuantity(p.stock) + QStringLiteral(" | Costo ant.: ") +
               formatMoney(p.costPrice.value_or(0)) + QStringLiteral(" | Venta: ") + formatMoney(p.price);
    if (role == Qt::UserRole)
        return QStringLiteral("Stock: ") + formatQuantity(p.stock) + QStringLiteral(" | Costo: ") +
               formatMoney(p.costPrice.value_or(0));
    return {};
}

// The height has to fit what paint draws: of the 60 pixels, 3 are left free above and below, and
// the two 20-pixel text lines start 8 and 28 pixels into the 54-pixel card, ending at 48.
QSize PurchaseProductDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The list gives each card its whole width.
    return {1, 60};
}

// Draws the whole card by hand, including the action at its right edge. That action is a picture
// and not a widget: a click anywhere on the row reaches the list's clicked signal and counts as
// pressing it.
void PurchaseProductDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& theme = appliedTheme();
    const QRect card = option.rect.adjusted(8, 3, -8, -3);
    // The view uses the same painter for its other rows, so the pen, brush, font and render hint
    // set here are put back by restore at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(theme.scheme.outlineVariant, 1));
    p->setBrush((option.state & QStyle::State_MouseOver) ? theme.cardColor.darker(103) : theme.cardColor);
    // Moved inwards by half a pixel, so the one-pixel border falls on whole pixels and is not
    // blurred by antialiasing.
    p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    const QRect icon(card.left() + 12, card.center().y() - 12, 24, 24);
    p->drawPixmap(icon, app::ui::materialPixmap(QStringLiteral("inventory_2"), theme.scheme.primary, 24));
    QRect add(card.right() - 40, card.center().y() - 14, 28, 28);
    if (actionText_.isEmpty()) {
        p->drawPixmap(add, app::ui::materialPixmap(QStringLiteral("add_circle"), theme.scheme.primary, 28));
    } else {
        QFont f = option.font;
        f.setBold(true);
        // The pill grows with its text. A text 72 pixels wide gives w = 100, and the pill then
        // starts 110 pixels left of the card's right edge, which leaves a margin of 10.
        const int w = QFontMetrics(f).horizontalAdvance(actionText_) + 28;
        add = QRect(card.right() - 10 - w, card.center().y() - 16, w, 32);
        p->setPen(Qt::NoPen);
        p->setBrush(theme.scheme.primary);
        p->drawRoundedRect(add, 16, 16);
        p->setFont(f);
        p->setPen(theme.scheme.onPrimary);
        p->drawText(add, Qt::AlignCenter, actionText_);
    }
    const int left = icon.right() + 12;
    // The texts get what is left between the icon and the action. The minimum of 10 keeps the
    // width positive when a long action text meets a narrow list.
    const int width = std::max(10, add.left() - 8 - left);
    QFont bold = option.font;
    bold.setBold(true);
    p->setFont(bold);
    p->setPen(theme.scheme.onSurface);
    p->drawText(QRect(left, card.top() + 8, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(bold).elidedText(index.data().toString(), Qt::ElideRight, width));
    p->setFont(option.font);
    p->setPen(theme.scheme.onSurfaceVariant);
    p->drawText(QRect(left, card.top() + 28, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(option.font).elidedText(index.data(Qt::UserRole).toString(), Qt::ElideRight, width));
    p->restore();
}

// ------------------------------------------------------------------ page

PurchaseEntryScreen::PurchaseEntryScreen(state::AppScope& scope, data::Supplier supplier, QWidget* parent)
    : WindowPage(QStringLiteral("purchaseEntry"), parent), scope_(scope), supplier_(std::move(supplier)) {
    // Captures the scope by reference, as scope_ does, so the scope has to outlive the page.
    openReader_ = [&scope](QWidget* parent, data::Supplier s, reading::ProductList products,
                           std::optional<QString> path) {
        return openInvoiceReader(scope, parent, std::move(s), std::move(products), std::move(path));
    };
    pickAttachment_ = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Adjuntar comprobante"), {}, invoiceFileFilter());
    };
    titleLabel()->setText(QStringLiteral("Cargar Compra: ") + supplier_.name);
    titleLabel()->setWordWrap(true);
    titleLabel()->setMaximumHeight(titleLabel()->fontMetrics().lineSpacing() * 2 + 4);
    auto* scan = new QPushButton(QStringLiteral("Escanear Factura / Remito"));
    scan->setObjectName(QStringLiteral("purchaseScanBar"));
    app::ui::setThemedIcon(scan, QStringLiteral("document_scanner"), QStringLiteral("titleBarIcon"), 20);
    connect(scan, &QPushButton::clicked, this, [this] { loadScannedInvoiceItems(); });
    barActions()->addWidget(scan);

    // Both panes are built before anything below runs: placePanes moves them, refreshProducts and
    // refreshLines write into the widgets they create, and takeScans hands out search_.
    productPane_ = buildProductPane();
    detailPane_ = buildDetailPane();
    split_ = new QWidget;
    auto* row = new QHBoxLayout(split_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    divider_ = new QFrame;
    divider_->setFixedWidth(1);
    divider_->setStyleSheet(QStringLiteral("background:%1;").arg(appliedTheme().scheme.outlineVariant.name()));
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("purchaseTabs"));
    // Both containers sit in the body for good; placePanes shows one of them and hides the other.
    body()->addWidget(split_, 1);
    body()->addWidget(tabs_, 1);
    wide_ = !(width() >= kPurchaseWideMin);  // forces the first placement
    placePanes();

    // Two signals lead to the same refresh: the product list itself changing, and a shared
    // snapshot of it becoming ready, which can come later.
    auto& products = scope_.get<inventory::ProductProviders>();
    connect(&products.products, &state::Provider::changed, this, &PurchaseEntryScreen::refreshProducts);
    connect(&products.snapshotMade, &state::Provider::changed, this, &PurchaseEntryScreen::refreshProducts);
    // Filled once by hand, because the signals above report only later changes.
    refreshProducts();
    refreshLines();
    takeScans();
}

void PurchaseEntryScreen::takeScans() {
    // The delivery's codes, scanned while a window is over the purchase, are
    // added once it closes.
    QPointer<PurchaseEntryScreen> self(this);
    app::ui::ScanWatch::Counter counter;
    counter.screen = this;
    counter.entry = search_;
    counter.addedTo = QStringLiteral("a la compra");
    // ScanWatch is a shared instance that can outlive this page, so its callbacks hold a guarded
    // pointer. New codes go to the end of the queue, behind those still waiting for a variant,
    // which keeps the order of scanning.
    counter.ring = [self](QStringList codes) {
        if (!self) return;
        self->queuedCodes_ << codes;
        self->ringQueuedCodes();
    };
    // Asked at every slow Enter: what the purchase would add, by the index.
    counter.knownCode = [self](const QString& code) { return self && self->productWithBarcode(code); };
    app::ui::ScanWatch::instance().addCounter(std::move(counter));
}

// Works through the queue until it is empty or a product asks for its variant. With codes A, B and
// C, where B is sold by variants, A is added, B opens the picker and the loop ends with C still
// queued; the picker's callback calls this method again and C follows. Each code leaves the queue
// before it is looked up, so an unknown one is reported once and does not block the rest.
void PurchaseEntryScreen::ringQueuedCodes() {
    // One after the other: a product sold by variants asks which one first.
    while (!pickingVariant_ && !queuedCodes_.isEmpty()) {
        const QString code = queuedCodes_.takeFirst().trimmed();
        const data::Product* found = productWithBarcode(code);
        if (!found) {
            app::ui::showSnackBar(this, QStringLiteral("No se encontró el código ") + code, app::ui::SnackKind::warning);
            continue;
        }
        addProductToPurchase(*found);
    }
    // The scanner types like a keyboard, so the focus goes back to the search field to receive the
    // next code.
    search_->setFocus();
}

bool PurchaseEntryScreen::wideLayout() const { return wide_; }

void PurchaseEntryScreen::resizeEvent(QResizeEvent* event) {
    WindowPage::resizeEvent(event);
    placePanes();
}

// Moves the same two pane widgets between the split row and the tabs, so typed text and the list's
// state survive a resize. It does nothing while the width stays on the same side of
// kPurchaseWideMin, which matters because each resize event calls it.
void PurchaseEntryScreen::placePanes() {
    const bool wide = width() >= kPurchaseWideMin;
    if (wide == wide_) return;
    wide_ = wide;
    auto* row = static_cast<QHBoxLayout*>(split_->layout());
    if (wide) {
        while (tabs_->count() > 0) tabs_->removeTab(0);
        // Adding the panes to the row takes them over from the tab widget, whose removeTab does
        // not delete the page. They need an explicit show below, because a tab widget hides the
        // pages that are not current.
        row->addWidget(productPane_, 1);
        row->addWidget(divider_);
        row->addWidget(detailPane_, 1);
        productPane_->show();
        detailPane_->show();
        divider_->show();
        tabs_->hide();
        split_->show();
    } else {
        row->removeWidget(productPane_);
        row->removeWidget(detailPane_);
        tabs_->addTab(productPane_, app::ui::materialIcon(QStringLiteral("search"), appliedTheme().scheme.primary, 18),
                      QStringLiteral("Productos"));
        tabs_->addTab(detailPane_, QStringLiteral("Detalle Compra"));
        split_->hide();
        tabs_->show();
        // The detail tab was just created with its plain title; this puts the number of lines back
        // into it.
        refreshLines();
    }
}

QWidget* PurchaseEntryScreen::buildProductPane() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("purchaseProductPane"));
    auto* col = new QVBoxLayout(pane);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(10);

    const auto& scheme = appliedTheme().scheme;
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("purchaseScanBanner"));
    app::ui::setOwnStyleSheet(banner, QStringLiteral("background:%1;border-radius:12px;")
                                          .arg(scheme.primaryContainer.name()));
    auto* b = new QHBoxLayout(banner);
    b->setContentsMargins(12, 10, 12, 10);
    auto* bIcon = new QLabel;
    bIcon->setPixmap(app::ui::materialPixmap(QStringLiteral("document_scanner"), scheme.onPrimaryContainer, 32));
    b->addWidget(bIcon);
    auto* bText = new QVBoxLayout;
    auto* bTitle = text(QStringLiteral("Lector Inteligente de Facturas (OCR)"),
                        QStringLiteral("font-weight:bold;color:%1;").arg(scheme.onPrimaryContainer.name()));
    auto* bLine = text(QStringLiteral("Carga automática desde fotos o PDF con edición manual."),
                       QStringLiteral("font-size:12px;color:%1;").arg(scheme.onPrimaryContainer.name()));
    bLine->setWordWrap(true);
    bText->addWidget(bTitle);
    bText->addWidget(bLine);
    b->addLayout(bText, 1);
    auto* bScan = iconButton(QStringLiteral("Escanear"), QStringLiteral("photo_camera"),
                             QStringLiteral("purchaseScanBanner"));
    bScan->setObjectName(QStringLiteral("purchaseScanBannerButton"));
    connect(bScan, &QPushButton::clicked, this, [this] { loadScannedInvoiceItems(); });
    b->addWidget(bScan);
    col->addWidget(banner);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("purchaseSearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar o pistolear código..."));
    search_->setMinimumHeight(40);
    app::ui::addLeadingIcon(search_, QStringLiteral("qr_code_scanner"));
    // Each keystroke narrows the list, while Enter treats the whole text as a barcode. A scanner
    // that ends its code with Enter therefore adds the product without a click.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { model_->setSearch(t); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { addProductByBarcode(search_->text()); });
    col->addWidget(search_);

    productStack_ = new QStackedWidget;
    auto* loading = new QWidget;
    auto* lv = new QVBoxLayout(loading);
    lv->addStretch();
    lv->addWidget(new app::ui::ProgressRing, 0, Qt::AlignCenter);
    lv->addStretch();
    productError_ = text({}, QStringLiteral("color:%1;").arg(scheme.error.name()));
    productError_->setObjectName(QStringLiteral("purchaseProductError"));
    productError_->setAlignment(Qt::AlignCenter);
    productError_->setWordWrap(true);
    model_ = new PurchaseProductModel(false, this);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("purchaseProductList"));
    list_->setModel(model_);
    list_->setItemDelegate(new PurchaseProductDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) {
        if (i.isValid()) addProductToPurchase(model_->productAt(i.row()));
    });
    // The order matters: refreshProducts shows the loading page by its index 0, and the other two
    // by their widgets.
    productStack_->addWidget(loading);
    productStack_->addWidget(productError_);
    productStack_->addWidget(list_);
    col->addWidget(productStack_, 1);
    return pane;
}

// Builds the empty detail pane; refreshLines fills in the cards, the total, the attachment and the
// due date. Typing an invoice number goes straight into draft_, without a rebuild.
QWidget* PurchaseEntryScreen::buildDetailPane() {
    const auto& scheme = appliedTheme().scheme;
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("purchaseDetailPane"));
    auto* col = new QVBoxLayout(pane);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(10);

    auto* first = new QHBoxLayout;
    invoiceNumber_ = new QLineEdit;
    invoiceNumber_->setObjectName(QStringLiteral("purchaseInvoiceNumber"));
    invoiceNumber_->setPlaceholderText(QStringLiteral("Nº Factura / Remito"));
    invoiceNumber_->setMinimumHeight(40);
    connect(invoiceNumber_, &QLineEdit::textChanged, this, [this](const QString& t) { draft_.invoiceNumber = t; });
    payment_ = new QComboBox;
    payment_->setObjectName(QStringLiteral("purchasePayment"));
    payment_->addItems(kPurchasePaymentMethods);
    payment_->setMinimumHeight(40);
    payment_->setToolTip(QStringLiteral("Pago"));
    // Connected after addItems on purpose. Adding the first item to an empty combo box changes its
    // current text, and the handler would then run refreshLines while lineList_, total_ and other
    // widgets do not exist yet.
    connect(payment_, &QComboBox::currentTextChanged, this, &PurchaseEntryScreen::setPaymentMethod);
    first->addWidget(invoiceNumber_, 3);
    auto* payBox = new QVBoxLayout;
    payBox->setSpacing(0);
    payBox->addWidget(text(QStringLiteral("Pago"), QStringLiteral("font-size:11px;")));
    payBox->addWidget(payment_);
    first->addLayout(payBox, 2);
    col->addLayout(first);

    dueRow_ = new QWidget;
    auto* due = new QHBoxLayout(dueRow_);
    due->setContentsMargins(0, 0, 0, 0);
    dueButton_ = iconButton(QStringLiteral("Vencimiento"), QStringLiteral("calendar_month"),
                            QStringLiteral("purchaseDueDate"));
    connect(dueButton_, &QPushButton::clicked, this, &PurchaseEntryScreen::pickPurchaseDueDate);
    dueClear_ = new QToolButton;
    dueClear_->setObjectName(QStringLiteral("purchaseDueClear"));
    dueClear_->setIcon(app::ui::materialIcon(QStringLiteral("close"), scheme.onSurfaceVariant, 18));
    connect(dueClear_, &QToolButton::clicked, this, [this] { setDueDate(std::nullopt); });
    due->addWidget(dueButton_);
    due->addWidget(dueClear_);
    due->addStretch();
    col->addWidget(dueRow_);

    auto* attachRow = new QHBoxLayout;
    auto* ocr = iconButton(QStringLiteral("Escanear OCR"), QStringLiteral("document_scanner"),
                           QStringLiteral("purchaseScanOcr"));
    connect(ocr, &QPushButton::clicked, this, [this] { loadScannedInvoiceItems(); });
    auto* attach = iconButton(QStringLiteral("Adjuntar"), QStringLiteral("attach_file"),
                              QStringLiteral("purchaseAttach"));
    connect(attach, &QPushButton::clicked, this, &PurchaseEntryScreen::pickPurchaseAttachment);
    attachment_ = new QLabel;
    attachment_->setObjectName(QStringLiteral("purchaseAttachment"));
    // The small minimum lets the label give way in a narrow pane; refreshLines shortens the file
    // name to the width there is.
    attachment_->setMinimumWidth(40);
    attachRow->addWidget(ocr);
    attachRow->addWidget(attach);
    attachRow->addWidget(attachment_, 1);
    col->addLayout(attachRow);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("purchaseDivider"));
    col->addWidget(line);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("purchaseLinesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget;
    lineList_ = new QVBoxLayout(host);
    lineList_->setContentsMargins(0, 0, 0, 0);
    lineList_->setSpacing(6);
    scroll->setWidget(host);
    col->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->addWidget(text(QStringLiteral("TOTAL COMPRA:"), QStringLiteral("font-weight:bold;")));
    footer->addStretch();
    total_ = text({}, QStringLiteral("font-size:22px;font-weight:bold;color:%1;").arg(scheme.primary.name()));
    total_->setObjectName(QStringLiteral("purchaseTotal"));
    footer->addWidget(total_);
    col->addLayout(footer);
    submit_ = new QPushButton(QStringLiteral("ASENTAR INGRESO Y SUMAR STOCK"));
    submit_->setObjectName(QStringLiteral("purchaseSubmit"));
    submit_->setMinimumHeight(46);
    submit_->setIcon(app::ui::materialIcon(QStringLiteral("check"), Qt::white, 20));
    app::ui::paintButton(submit_, scheme.primary, scheme.onPrimary);
    connect(submit_, &QPushButton::clicked, this, &PurchaseEntryScreen::submitPurchase);
    col->addWidget(submit_);
    return pane;
}

// The pointer is borrowed. It points into the provider's current data or into the snapshot that
// heldProducts_ keeps alive, so use it at once and do not store it across a reload or another
// call. Null means that neither is there yet.
const std::vector<data::Product>* PurchaseEntryScreen::loadedProducts() {
    // The list as loaded now; while it is read again, the last one.
    auto& providers = scope_.get<inventory::ProductProviders>();
    const auto& v = providers.products.value();
    if (v.hasData()) return &*v.data;
    heldProducts_ = providers.productsSnapshot();
    return heldProducts_.get();
}

// Chooses the page of the product stack. An error comes first, even when an older snapshot could
// still be shown; then a snapshot, which refills the model; the loading ring appears only when
// there is neither a snapshot nor loaded data.
void PurchaseEntryScreen::refreshProducts() {
    auto& providers = scope_.get<inventory::ProductProviders>();
    const auto& v = providers.products.value();
    if (v.hasError()) {
        productError_->setText(QStringLiteral("Error: ") + v.error);
        productStack_->setCurrentWidget(productError_);
        return;
    }
    if (auto snapshot = providers.productsSnapshot()) {
        model_->setProducts(snapshot);
        productStack_->setCurrentWidget(list_);
    } else if (!v.hasData()) {
        productStack_->setCurrentIndex(0);
    }  // else a patch's shared list is on its way: the list follows when it is in
}

// Rebuilds the cards from draft_ instead of patching them. The edit and delete buttons carry the
// position of their line, so after a line is added or removed the old cards would act on the wrong
// one. Call it after any change to the lines, the payment method, the due date or the attachment.
void PurchaseEntryScreen::refreshLines() {
    const auto& scheme = appliedTheme().scheme;
    while (QLayoutItem* item = lineList_->takeAt(0)) {
        // The old card lives on, hidden, until the event loop deletes it. Its name is cleared
        // because a lookup of purchaseLine0 could otherwise find it beside the new card of that
        // name.
        if (QWidget* w = item->widget()) {
            // A card's own delete button may be what rebuilds the lines.
            w->setObjectName(QString());
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item but not its widget, so the item is deleted here. A
        // stretch has no widget and consists of the item alone.
        delete item;
    }
    if (draft_.lines.empty()) {
        auto* empty = text(QStringLiteral("Agrega productos desde la izquierda o escanea una factura"),
                           QStringLiteral("color:%1;").arg(scheme.onSurfaceVariant.name()));
        empty->setObjectName(QStringLiteral("purchaseNoLines"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        lineList_->addStretch();
        lineList_->addWidget(empty);
        lineList_->addStretch();
    } else {
        for (size_t i = 0; i < draft_.lines.size(); ++i) {
            const auto& l = draft_.lines[i];
            auto* card = new QFrame;
            card->setObjectName(QStringLiteral("purchaseLine%1").arg(i));
            app::ui::setOwnStyleSheet(card, QStringLiteral("background:%1;border:1px solid %2;border-radius:10px;")
                                                .arg(appliedTheme().cardColor.name(), scheme.outlineVariant.name()));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(12, 6, 6, 6);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* name = text({}, QStringLiteral("font-weight:bold;border:none;"));
            name->setObjectName(QStringLiteral("purchaseLineName"));
            // The card shows at most 360 pixels of the title; the tooltip holds it in full.
            name->setText(name->fontMetrics().elidedText(lineTitle(l), Qt::ElideRight, 360));
            app::ui::setPlainToolTip(name, lineTitle(l));
            auto* detail = text(formatQuantity(l.quantity.value_or(0)) + QStringLiteral(" un. x ") +
                                    formatMoney(l.costPrice.value_or(0)),
                                QStringLiteral("border:none;color:%1;").arg(scheme.onSurfaceVariant.name()));
            detail->setObjectName(QStringLiteral("purchaseLineDetail"));
            texts->addWidget(name);
            texts->addWidget(detail);
            row->addLayout(texts, 1);
            auto* sub = text(formatMoney(l.subtotal.value_or(0)), QStringLiteral("font-weight:bold;border:none;"));
            sub->setObjectName(QStringLiteral("purchaseLineSubtotal"));
            row->addWidget(sub);
            auto* edit = new QToolButton;
            edit->setObjectName(QStringLiteral("purchaseLineEdit"));
            edit->setIcon(app::ui::materialIcon(QStringLiteral("edit"), scheme.primary, 20));
            connect(edit, &QToolButton::clicked, this, [this, i] { editLine(i); });
            auto* del = new QToolButton;
            del->setObjectName(QStringLiteral("purchaseLineDelete"));
            del->setIcon(app::ui::materialIcon(QStringLiteral("delete"), scheme.error, 20));
            connect(del, &QToolButton::clicked, this, [this, i] { removeLine(i); });
            row->addWidget(edit);
            row->addWidget(del);
            lineList_->addWidget(card);
        }
        lineList_->addStretch();
    }
    total_->setText(formatMoney(draft_.total()));
    // Also looks at recording_, so a refresh during a save cannot enable the button again.
    submit_->setEnabled(!draft_.lines.empty() && !recording_);
    // Written only when it differs. Setting the text on each refresh would move the cursor to the
    // end while the user edits the number.
    if (invoiceNumber_->text() != draft_.invoiceNumber) invoiceNumber_->setText(draft_.invoiceNumber);
    if (draft_.attachmentPath) {
        const QString name = fileNameOf(*draft_.attachmentPath);
        attachment_->setStyleSheet(QStringLiteral("font-weight:bold;color:%1;").arg(scheme.primary.name()));
        // The label may have hardly any width before it is first laid out, so the name is
        // shortened to at least 80 pixels.
        attachment_->setText(attachment_->fontMetrics().elidedText(QStringLiteral("Adjunto: ") + name, Qt::ElideRight,
                                                                   std::max(80, attachment_->width())));
        app::ui::setPlainToolTip(attachment_, *draft_.attachmentPath);
    } else {
        attachment_->setStyleSheet(QStringLiteral("color:%1;").arg(scheme.onSurfaceVariant.name()));
        attachment_->setText(QStringLiteral("Sin comprobante"));
    }
    // A due date applies to kCuentaCorriente alone, so the row is hidden for the other payment
    // methods.
    dueRow_->setVisible(paymentMethod_ == kCuentaCorriente);
    dueButton_->setText(dueDate_ ? QStringLiteral("Vence: ") + dueDate_->toString(QStringLiteral("dd/MM/yyyy"))
                                 : QStringLiteral("Vencimiento"));
    dueClear_->setVisible(dueDate_.has_value());
    // Tab 1 exists only while the panes sit in the tabs. With three lines its title reads "Detalle
    // Compra (3)", so the count is visible from the product tab too.
    if (!wide_ && tabs_->count() == 2) {
        const int n = int(draft_.lines.size());
        tabs_->setTabText(1, n > 0 ? QStringLiteral("Detalle Compra (%1)").arg(n) : QStringLiteral("Detalle Compra"));
        tabs_->setTabIcon(1, app::ui::materialIcon(QStringLiteral("receipt_long"), scheme.primary, 18));
    }
}

// Adds a plain product at once. For one sold by variants it returns before any line exists: the
// line is added by the callback when a variant is chosen, and not at all when the picker is
// cancelled.
void PurchaseEntryScreen::addProductToPurchase(const data::Product& product) {
    if (!product.sellsByVariants()) {
        draft_.addProduct(product);
        refreshLines();
        return;
    }
    // Its stock lives in its variants: the line names the one bought. The
    // picker opens once the scanner's burst is over; the codes after it wait.
    QPointer<PurchaseEntryScreen> self(this);
    // Set before the coroutine starts, so that codes arriving while it waits for the scanner are
    // queued and do not open a second picker.
    pickingVariant_ = true;
    // The lambda captures nothing and takes the page and the product as parameters. Parameters are
    // kept in the coroutine's frame, whereas captures would be lost with the lambda object when
    // this method returns, long before the user has answered.
    auto pick = [](QPointer<PurchaseEntryScreen> on, data::Product p) -> QCoro::Task<std::optional<data::ProductVariant>> {
        // The codes that came meanwhile are the picker's to say and hand back.
        const std::optional<QStringList> waiting =
            co_await app::ui::ScanWatch::instance().queuedUntilTheKeysStop(QPointer<QObject>(on.data()),
                                                                           &on->queuedCodes_);
        // The page may be gone after the wait, so it is checked before its use as the picker's
        // parent. Ending without a variant looks the same to the callback as a cancelled picker.
        if (!waiting || !on) co_return std::nullopt;
        co_return co_await pos::ui::pickProductVariant(on.data(), std::move(p), *waiting);
    };
    QCoro::connect(pick(self, product), this,
                   [self, product](std::optional<data::ProductVariant> variant) {
                       if (!self) return;
                       // Lowered before ringQueuedCodes is called, since its loop does not start
                       // while the flag is set. This happens after a cancelled picker too, so the
                       // waiting codes are not stuck.
                       self->pickingVariant_ = false;
                       if (variant) {
                           self->draft_.addProduct(product, variant);
                           self->refreshLines();
                       }
                       self->ringQueuedCodes();
                   });
}

// Runs on Enter in the search field. A blank text is ignored. A code that matches no product
// leaves the text where it is, still filtering the list, so a typed name can be followed by a
// click.
void PurchaseEntryScreen::addProductByBarcode(const QString& typed) {
    const QString code = typed.trimmed();
    if (code.isEmpty()) return;
    if (pickingVariant_) {
        // The variant of a product before it is still asked: it waits its turn.
        queuedCodes_ << code;
        search_->clear();
        return;
    }
    if (const data::Product* found = productWithBarcode(code)) {
        addProductToPurchase(*found);
        search_->clear();
        search_->setFocus();
    }
}

// The result points into the catalogue index or the loaded product list, so use or copy it before
// either is refreshed. A blank code is turned away first: in the plain search below it would equal
// the barcode of the first product that has none.
const data::Product* PurchaseEntryScreen::productWithBarcode(const QString& code) {
    if (code.isEmpty()) return nullptr;
    auto& catalog = scope_.get<pos::ui::CatalogIndex>();
    // Not while the list is read again: the index would be left empty meanwhile.
    if (scope_.get<inventory::ProductProviders>().products.value().hasData()) catalog.refresh();
    // The index answers only while it matches the current list. A miss there is final and does not
    // fall through to the slower search below.
    if (catalog.current()) {
        const pos::ui::ProductSearchIndex& index = catalog.index();
        const std::optional<pos::ui::ProductSearchIndex::ScanHit> hit = index.scan(code);
        // By barcode alone: a variant's SKU is no product's barcode here.
        if (!hit || hit->variant) return nullptr;
        return &index.products()[size_t(hit->product)];
    }
    // Until the index catches up with the list, the list itself: no code is lost.
    const std::vector<data::Product>* products = loadedProducts();
    if (!products) return nullptr;
    // Compares without regard to case, so abc1 finds a product whose barcode is ABC1.
    for (const auto& p : *products)
        if (p.barcode.compare(code, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

// Serves both the combo box and direct calls. Setting the combo's text emits currentTextChanged,
// which calls this method once more; by then the text matches, so it goes no deeper.
void PurchaseEntryScreen::setPaymentMethod(const QString& method) {
    paymentMethod_ = method;
    if (payment_->currentText() != method) payment_->setCurrentText(method);
    refreshLines();
}

// No value clears the date. A date set here is kept when the payment method changes, but
// submitPurchase sends it only with kCuentaCorriente.
void PurchaseEntryScreen::setDueDate(std::optional<QDate> date) {
    dueDate_ = date;
    refreshLines();
}

void PurchaseEntryScreen::removeLine(size_t index) {
    draft_.removeLine(index);
    refreshLines();
}

void PurchaseEntryScreen::pickPurchaseDueDate() {
    const QDate today = QDate::currentDate();
    QPointer<PurchaseEntryScreen> self(this);
    // Opens on the date already chosen, or else 30 days ahead: on 1 March that is 31 March. The
    // range runs from today to 365 days later.
    app::ui::openDatePicker(this, dueDate_.value_or(today.addDays(30)), today, today.addDays(365), [self](QDate d) {
        if (self) self->setDueDate(d);
    });
}

void PurchaseEntryScreen::pickPurchaseAttachment() {
    const QString path = pickAttachment_(this);
    // An empty path means the file dialog was cancelled; an earlier attachment then stays.
    if (path.isEmpty()) return;
    draft_.attachmentPath = path;
    refreshLines();
}

// Opens an editor on a copy of the line; the draft changes only when the update button accepts the
// values. An index past the end gives null. The dialog is returned already open, and its handler
// checks the index again because the draft may have changed by then.
QDialog* PurchaseEntryScreen::editLine(size_t index) {
    if (index >= draft_.lines.size()) return nullptr;
    const data::PurchaseItem line = draft_.lines[index];
    // Stays blank when the line has no product id or its product is not in the loaded list. Its
    // cost then counts as 0, so no previous cost is shown and no sale price is suggested.
    data::Product product;
    product.price = 0;
    bool listed = false;
    if (const std::vector<data::Product>* products = loadedProducts(); products && line.productId) {
        for (const auto& p : *products)
            if (p.id == *line.productId) {
                product = p;
                listed = true;
                break;
            }
    }
    const double productCost = listed ? product.costPrice.value_or(0) : 0;
    auto parts = app::ui::makeDialog(this, QStringLiteral("purchaseLineEditor"),
                                     QStringLiteral("Editar ") + lineTitle(line), 460);
    parts.title->setWordWrap(true);
    parts.title->setMaximumHeight(parts.title->fontMetrics().lineSpacing() * 2 + 4);
    const auto& scheme = appliedTheme().scheme;

    auto* costLabel = text(QStringLiteral("Costo Unitario de Compra"), QStringLiteral("font-weight:500;"));
    auto* cost = new QLineEdit(typedAmountText(line.costPrice.value_or(0)));
    cost->setObjectName(QStringLiteral("purchaseLineCost"));
    cost->setMinimumHeight(40);
    cost->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    app::ui::addLeadingIcon(cost, QStringLiteral("attach_money"));
    app::ui::makeMoneyField(cost);
    parts.body->addWidget(costLabel);
    parts.body->addWidget(cost);
    if (productCost > 0) {
        auto* hint = text(QStringLiteral("Costo anterior: ") + formatMoney(productCost),
                          QStringLiteral("font-size:12px;color:%1;").arg(scheme.onSurfaceVariant.name()));
        hint->setObjectName(QStringLiteral("purchaseLinePreviousCost"));
        parts.body->addWidget(hint);
    }
    auto* badge = new QLabel;
    badge->setObjectName(QStringLiteral("purchaseLineVariation"));
    badge->hide();
    parts.body->addWidget(badge);

    auto* qtyLabel = text(QStringLiteral("Cantidad a ingresar"), QStringLiteral("font-weight:500;"));
    auto* qty = new QLineEdit(QString::number(line.quantity.value_or(1)));
    qty->setObjectName(QStringLiteral("purchaseLineQuantity"));
    qty->setMinimumHeight(40);
    qty->setInputMethodHints(Qt::ImhDigitsOnly);
    app::ui::makeQuantityField(qty);
    parts.body->addWidget(qtyLabel);
    parts.body->addWidget(qty);

    auto* switchBox = new QWidget;
    auto* sh = new QHBoxLayout(switchBox);
    sh->setContentsMargins(0, 4, 0, 4);
    auto* st = new QVBoxLayout;
    st->setSpacing(0);
    st->addWidget(text(QStringLiteral("¿Actualizar Precio de Venta?"), QStringLiteral("font-weight:500;")));
    st->addWidget(text(QStringLiteral("Ajusta el precio al público"),
                       QStringLiteral("font-size:12px;color:%1;").arg(scheme.onSurfaceVariant.name())));
    sh->addLayout(st, 1);
    auto* switchRow = new app::ui::Toggle;
    switchRow->setObjectName(QStringLiteral("purchaseLinePriceSwitch"));
    switchRow->setChecked(false);
    sh->addWidget(switchRow);
    parts.body->addWidget(switchBox);
    auto* priceBox = new QWidget;
    auto* pv = new QVBoxLayout(priceBox);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->addWidget(text(QStringLiteral("Nuevo Precio de Venta Minorista"), QStringLiteral("font-weight:500;")));
    auto* price = new QLineEdit(typedAmountText(product.price));
    price->setObjectName(QStringLiteral("purchaseLinePrice"));
    price->setMinimumHeight(40);
    app::ui::addLeadingIcon(price, QStringLiteral("attach_money"));
    app::ui::makeMoneyField(price);
    pv->addWidget(price);
    priceBox->setVisible(false);
    parts.body->addWidget(priceBox);
    connect(switchRow, &QAbstractButton::toggled, priceBox, &QWidget::setVisible);

    // Runs as the cost is typed. Text that is no amount counts as 0. When both the new and the
    // previous cost are above zero, the price field is overwritten with the price that keeps the
    // margin, even while the field is hidden.
    auto update = [=](const QString& typed) {
        const double c = tryParseAmount(typed).value_or(0);
        if (auto v = costVariation(productCost, c)) {
            badge->setText(v->text);
            badge->setStyleSheet(QStringLiteral("font-weight:bold;color:%1;")
                                     .arg((v->rise ? app::ui::dangerColor() : app::ui::successColor()).name()));
            badge->show();
        } else {
            badge->hide();
        }
        if (c > 0 && productCost > 0)
            if (auto p = priceKeepingMargin(product, c)) price->setText(typedAmountText(roundMoney(*p)));
    };
    // textEdited reports the user's typing but not setText, so only a cost edited by hand replaces
    // the price.
    connect(cost, &QLineEdit::textEdited, parts.dialog, update);
    update(cost->text());
    // The call above may have put a suggestion into the price field. This puts the listed price
    // back, so the dialog opens with it and a suggestion appears only once the cost is edited.
    price->setText(typedAmountText(product.price));

    app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("purchaseLineCancel"));
    connect(parts.dialog->findChild<QPushButton*>(QStringLiteral("purchaseLineCancel")), &QPushButton::clicked,
            parts.dialog, &QDialog::reject);
    auto* ok = app::ui::primaryButton(parts, QStringLiteral("Actualizar"), QStringLiteral("purchaseLineUpdate"));
    QPointer<PurchaseEntryScreen> self(this);
    const auto productId = line.productId;
    connect(ok, &QPushButton::clicked, parts.dialog, [=] {
        if (self && index < self->draft_.lines.size()) {
            auto& l = self->draft_.lines[index];
            // Blank keeps what the line had; what makes no sense is refused
            // by name and the dialog stays open.
            const FieldNumber c =
                readAmountField(QStringLiteral("Costo Unitario de Compra"), cost->text(), Sign::notNegative);
            FieldNumber q = readQuantityField(QStringLiteral("Cantidad a ingresar"), qty->text(), Sign::notNegative);
            // Only whole units are accepted: 2.5 differs from its floor of 2 and is refused, while
            // 3 passes and converts to an integer without loss.
            if (q.value && *q.value != std::floor(*q.value)) {
                q.error = invalidQuantityMessage(QStringLiteral("Cantidad a ingresar"));
                q.value.reset();
            }
            // Price overrides are keyed by product id, so a line without a positive id gets none,
            // whatever the switch says. The price field is not even read then, and cannot hold up
            // the update.
            const bool newPrice = switchRow->isChecked() && productId && *productId > 0;
            const FieldNumber p =
                newPrice ? readAmountField(QStringLiteral("Nuevo Precio de Venta Minorista"), price->text(),
                                           Sign::notNegative)
                         : FieldNumber{};
            // The three fields are checked before the first one is written, so a refused value
            // leaves the line wholly unchanged.
            for (const FieldNumber* f : std::initializer_list<const FieldNumber*>{&c, &q, &p})
                if (!f->error.isEmpty()) {
                    app::ui::showSnackBar(parts.dialog, f->error, app::ui::SnackKind::error);
                    return;
                }
            const double unitCost = c.value ? *c.value : l.costPrice.value_or(0);
            l.costPrice = unitCost;
            l.quantity = q.value ? int64_t(*q.value) : l.quantity.value_or(1);
            // Recomputed from the values just stored, because the card shows this field as it is:
            // a cost of 12.50 and a quantity of 4 give 50.
            l.subtotal = unitCost * double(*l.quantity);
            // The new sale price is only noted in the draft here and goes out with the purchase. A
            // price of 0 is not taken as an override.
            if (p.value && *p.value > 0) self->draft_.priceOverrides[*productId] = *p.value;
            self->refreshLines();
        }
        parts.dialog->accept();
    });
    parts.dialog->open();
    return parts.dialog;
}

// Returns the count given by the draft's merge, which the caller shows to the user.
int PurchaseEntryScreen::mergeScannedLines(const ScannedInvoiceResult& result) {
    const int landed = draft_.merge(result);
    refreshLines();
    return landed;
}

// The page can be closed during either wait, so self is checked after each co_await before a
// member is touched.
QCoro::Task<void> PurchaseEntryScreen::loadScannedInvoiceItems() {
    QPointer<PurchaseEntryScreen> self(this);
    auto sharing = scope_.get<inventory::ProductProviders>().sharedProducts();
    auto products = co_await sharing;
    if (!self) co_return;
    // Without a product list the reader still opens, on an empty one, so the invoice can be read
    // even if no line can be linked.
    if (!products) products = std::make_shared<const std::vector<data::Product>>();
    // Passes on the file already attached to the draft, if there is one. No result means the
    // reader was closed without handing anything over, and the draft then stays as it is.
    auto result = co_await openReader_(this, supplier_, products, draft_.attachmentPath);
    if (!self || !result) co_return;
    const int landed = self->mergeScannedLines(*result);
    app::ui::showSnackBar(self, QStringLiteral("¡Se cargaron %1 productos desde la factura escaneada!").arg(landed),
                          app::ui::SnackKind::success, 4000);
}

// Does nothing for an empty draft or while a recording is under way. After a success recording_
// stays set, so a second press while the page closes cannot record the purchase twice.
void PurchaseEntryScreen::submitPurchase() {
    if (draft_.lines.empty() || recording_) return;
    recording_ = true;
    submit_->setEnabled(false);
    PurchaseRequest request;
    request.supplier = supplier_;
    request.lines = draft_.lines;
    request.paymentMethod = paymentMethod_;
    request.total = draft_.total();
    const QString number = invoiceNumber_->text().trimmed();
    // A number that is blank after trimming is left unset in the request and not sent as an empty
    // string.
    if (!number.isEmpty()) request.invoiceNumber = number;
    if (paymentMethod_ == kCuentaCorriente && dueDate_) request.dueDate = Instant::startOfLocalDay(*dueDate_);
    request.attachmentPath = draft_.attachmentPath;
    if (!draft_.priceOverrides.empty()) request.priceOverrides = draft_.priceOverrides;
    request.newProducts = draft_.pendingNewProducts();
    auto& providers = scope_.get<SuppliersProviders>();
    try {
        providers.repository().registerPurchase(request);
    } catch (const std::exception& e) {
        // Lowered before refreshLines, which enables the button according to this flag. The draft
        // is untouched, so the user can correct it and try again.
        recording_ = false;
        refreshLines();
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error, 4000);
        return;
    }
    // Told only after registerPurchase has returned without throwing, so a failed purchase is not
    // announced as recorded.
    providers.purchaseRecorded(supplier_.id);
    app::ui::showSnackBar(this, QStringLiteral("¡Stock actualizado y compra registrada con éxito!"),
                          app::ui::SnackKind::success, 4000);
    close();
}

PurchaseEntryScreen* openPurchaseEntry(state::AppScope& scope, const data::Supplier& supplier, QWidget* from) {
    auto* page = new PurchaseEntryScreen(scope, supplier);
    clients::ui::pushPage(page, from);
    return page;
}

}  // namespace bk::suppliers::ui
