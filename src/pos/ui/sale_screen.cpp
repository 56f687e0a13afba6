/*
 * Runs a sale at the counter: products are searched or scanned on one panel, gathered as cart
 * lines on the other, then charged or saved as a quote. The cart lives in CartProvider, so
 * handlers change it there and refreshCart redraws lines and summary when a provider signals.
 * Product and client signals reload index_ and clients_, which the suggestion lists and the
 * scanner path read. Adding a product is a coroutine that may wait on a variant picker and a
 * weighing dialog, and it checks after each wait that the screen still exists. Both panels must be
 * built before the first reload or layout.
 */
#include "pos/ui/sale_screen.h"
#include "pos/ui/quote_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/layout.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "cash/cash_register_service.h"
#include "clients/clients_repository.h"
#include "documents/ui/dialog_support.h"
#include "inventory/product_repository.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"
#include "pos/promotion_providers.h"
#include "pos/ui/cash_drawer_panel.h"
#include "pos/ui/payment_dialog.h"
#include "pos/ui/sale_screen_hooks.h"

namespace bk::pos::ui {

namespace {

QString money(double v) { return formatMoney(v); }

// Blank text is no value; anything else is read as an amount ("1,5", "1.234,50").
std::optional<double> numberOf(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    // Text that is not a number also comes back as no value, so a caller that must tell it from a
    // blank field runs refuseIfNotANumber first.
    return tryParseAmount(text);
}

// Text typed into a number field that is not a number: say so and keep the dialog.
bool refuseIfNotANumber(QWidget* field, const QString& fieldName) {
    auto* edit = qobject_cast<QLineEdit*>(field);
    // Blank text is let through on purpose: each dialog decides what an empty field means. The
    // weighing dialog stays open, while the line editors keep the line's old value. A typed "0"
    // passes too, because the test is whether a number was read, not what it is.
    if (!edit || edit->text().trimmed().isEmpty() || tryParseAmount(edit->text())) return false;
    app::ui::showSnackBar(edit, invalidAmountMessage(fieldName), app::ui::SnackKind::error);
    edit->selectAll();
    return true;
}

// Measures the whole window rather than the widget, so a narrow panel in a large window still gets
// a full-width dialog. Without a widget to start from, 1280 x 800 is assumed.
int dialogWidth(QWidget* from, int wanted) {
    QWidget* w = from ? from->window() : nullptr;
    return app::responsiveDialogWidth(w ? w->size() : QSize(1280, 800), wanted);
}

// Name in bold over the details line.
class SuggestionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // Two text lines plus 14 pixels. With a font 16 pixels high that makes 46; paint takes 4
        // off the top and 4 off the bottom, leaving 38 for 32 pixels of text and so a gap of 6
        // between name and details.
        return {option.rect.width(), option.fontMetrics.height() * 2 + 14};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        // With its text emptied, the style draws just the row's background and its selected or
        // hovered look. Left in, the name would be painted twice, once by the style and once below
        // in bold.
        o.text.clear();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        const QRect r = option.rect.adjusted(10, 4, -6, -4);
        QFont bold = option.font;
        bold.setBold(true);
        p->save();
        p->setFont(bold);
        p->drawText(r, Qt::AlignTop | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
        p->setFont(option.font);
        p->setPen(option.palette.color(QPalette::PlaceholderText));
        p->drawText(r, Qt::AlignBottom | Qt::AlignLeft,
                    option.fontMetrics.elidedText(index.data(ProductSuggestionModel::SubtitleRole).toString(),
                                                  Qt::ElideRight, r.width()));
        p->restore();
    }
};

// Waits for the user to pick one of the product's variants and returns it, or nothing when the
// dialog is cancelled. The product comes in by value because the caller's copy may be gone by the
// time the dialog closes.
QCoro::Task<std::optional<data::ProductVariant>> pickProductVariant(QWidget* parent, data::Product product) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("variantDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedWidth(dialogWidth(parent, 480));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Seleccionar Variante"));
    title->setStyleSheet(QStringLiteral("font-size:18pt;font-weight:bold;"));
    layout->addWidget(title);
    auto* name = new QLabel(product.name);
    name->setStyleSheet(QStringLiteral("font-size:13pt;"));
    layout->addWidget(name);
    // Shared between the cards' handlers and this coroutine: the dialog deletes itself on closing,
    // so the answer can't be kept in it. It stays empty unless a card is clicked, which is how a
    // cancel is told apart.
    auto chosen = std::make_shared<std::optional<data::ProductVariant>>();
    const auto variants = product.variants.value_or(std::vector<data::ProductVariant>());
    if (variants.empty()) {
        layout->addWidget(new QLabel(QStringLiteral("No hay variantes disponibles para este producto.")));
    } else {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* host = new QWidget;
        auto* col = new QVBoxLayout(host);
        for (size_t i = 0; i < variants.size(); ++i) {
            const auto& v = variants[i];
            // Stock only chooses the border colour, green or red. A card without stock can still
            // be clicked and its variant returned.
            const bool inStock = v.stock > 0;
            auto* card = new QPushButton;
            card->setObjectName(QStringLiteral("variantCard_%1").arg(i));
            card->setText(v.name + QStringLiteral("\nSKU: ") + v.sku + QStringLiteral("    ") +
                          money(v.price.value_or(product.price)) + QStringLiteral("    Stock: ") +
                          wholeOr1Decimal(v.stock));
            card->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:8px;border-radius:10px;"
                                               "border:1px solid %1;}")
                                    .arg(inStock ? QStringLiteral("#43a047") : QStringLiteral("#e53935")));
            // The card keeps its own copy of the variant, and stores it before accept(), since
            // closing the dialog is what lets the waiting coroutine go on and read the choice.
            QObject::connect(card, &QPushButton::clicked, dialog, [dialog, chosen, v] {
                *chosen = v;
                dialog->accept();
            });
            col->addWidget(card);
        }
        col->addStretch();
        scroll->setWidget(host);
        layout->addWidget(scroll);
    }
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("variantCancel"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    dialog->open();
    co_await documents::ui::awaitDialog(dialog);
    co_return *chosen;
}

// Asks how much of a product sold by measure goes into the cart. The result is either nothing,
// after a cancel, or a number above zero, so addProductToCart can use it without checking its
// range.
QCoro::Task<std::optional<double>> askWeighedQuantity(QWidget* parent, data::Product product,
                                                      std::optional<data::ProductVariant> variant) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("weightDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Ingresar Peso / Cantidad"));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Ingresar Peso / Cantidad"));
    title->setStyleSheet(QStringLiteral("font-size:15pt;font-weight:bold;"));
    layout->addWidget(title);
    auto* name = new QLabel(variant ? product.name + QStringLiteral(" (") + variant->name + QStringLiteral(")")
                                    : product.name);
    name->setStyleSheet(QStringLiteral("font-weight:bold;"));
    layout->addWidget(name);
    layout->addWidget(new QLabel(QStringLiteral("Cantidad en ") + product.unitOfMeasure));
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("weightField"));
    field->setPlaceholderText(QStringLiteral("Ej: 1.5 o 0.250"));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    layout->addWidget(field);
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("weightCancel"));
    // Push buttons in a dialog take over as the default while they have focus. Turning that off
    // keeps Enter tied to "Agregar".
    cancel->setAutoDefault(false);
    auto* add = new QPushButton(QStringLiteral("Agregar"));
    add->setObjectName(QStringLiteral("weightAdd"));
    add->setDefault(true);
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(add);
    layout->addLayout(row);
    auto value = std::make_shared<std::optional<double>>();
    const QString fieldName = QStringLiteral("Cantidad en ") + product.unitOfMeasure;
    // One handler serves both the button and Enter in the field, so the two can't drift apart in
    // what they accept.
    auto submit = [dialog, field, value, fieldName] {
        if (refuseIfNotANumber(field, fieldName)) return;
        const auto v = numberOf(field->text());
        // Written as "not above zero" so that a value which compares false with everything is held
        // back as well. Blank, 0 and -1 all end here without a message.
        if (!v || !(*v > 0)) return;  // stays open
        *value = *v;
        dialog->accept();
    };
    QObject::connect(add, &QPushButton::clicked, dialog, submit);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, submit);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->open();
    field->setFocus();
    const int r = co_await documents::ui::awaitDialog(dialog);
    if (r != QDialog::Accepted) co_return std::nullopt;
    co_return *value;
}

}  // namespace

// Puts the screen into the module registry. Nothing is built here: the entry carries a factory,
// and a PosScreen comes into being when that is called with a scope and a parent.
void install() {
    app::ui::ModuleEntry entry;
    entry.index = 1;
    entry.key = QStringLiteral("pos");
    entry.title = QStringLiteral("Punto de Venta");
    entry.iconName = QStringLiteral("point_of_sale");
    entry.viewPermission = QStringLiteral("pos.view");
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new PosScreen(scope, parent); };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
}

// Builds the widgets, connects the providers, then fills everything once by hand, because the data
// may already be there and no signal would announce it. The scope is kept by reference and must
// outlive the screen.
PosScreen::PosScreen(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("posScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    // Title bar.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 8, 8);
    auto* title = new QLabel(QStringLiteral("Punto de Venta"));
    title->setStyleSheet(QStringLiteral("font-size:18pt;font-weight:bold;"));
    bar->addWidget(title);
    bar->addStretch();
    bar->addWidget(new CashDrawerChip(scope_, this));
    auto* quotes = new QToolButton;
    quotes->setObjectName(QStringLiteral("posQuotes"));
    quotes->setText(QStringLiteral("📋"));
    quotes->setToolTip(QStringLiteral("Ver Presupuestos"));
    bar->addWidget(quotes);
    bar->addSpacing(8);
    connect(quotes, &QToolButton::clicked, this, [this] { openQuotesDialog(scope_, this, quoteHooks()); });
    root->addLayout(bar);

    // The panels start without a parent; applyLayout later moves them into wideBox_ or tabs_. Both
    // have to exist before the reloads below, since reloadProducts fills the suggestions of one
    // and the price list of the other.
    productsPanel_ = buildProductsPanel();
    cartPanel_ = buildCartPanel();
    wideBox_ = new QWidget;
    auto* wideLayout = new QHBoxLayout(wideBox_);
    wideLayout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("posTabs"));
    root->addWidget(wideBox_, 1);
    root->addWidget(tabs_, 1);

    auto& products = scope_.get<inventory::ProductProviders>().products;
    // Either signal leads to the same reload, which reads the provider's value afresh. Receiving
    // both for one load repeats the work and does no harm.
    connect(&products, &state::Provider::changed, this, &PosScreen::reloadProducts);
    connect(&products, &state::Provider::settled, this, &PosScreen::reloadProducts);
    auto& clients = scope_.get<clients::ClientsProviders>().clients;
    connect(&clients, &state::Provider::changed, this, &PosScreen::reloadClients);
    connect(&clients, &state::Provider::settled, this, &PosScreen::reloadClients);
    auto& cart = scope_.get<CartProvider>();
    auto& promotions = scope_.get<PromotionProviders>();
    // The summary depends on promotions as well as on the cart, so a change in either redraws it.
    // Listening to the cart alone would leave an old discount on screen when the promotions arrive
    // after the lines.
    connect(&cart, &state::Provider::changed, this, &PosScreen::refreshCart);
    connect(&promotions.appliedPromotions, &state::Provider::changed, this, &PosScreen::refreshCart);
    connect(&promotions.activePromotions, &state::Provider::settled, this, &PosScreen::refreshCart);
    reloadProducts();
    reloadClients();
    applyLayout();
    refreshCart();
    // Put off until the event loop runs again, when the constructor has returned and the caller
    // has had a chance to place and show the screen.
    QTimer::singleShot(0, this, [this] { focusSearch(); });
}

// Creates the search field, its drop-down list and the help text. Typing refreshes the list, a
// click adds the chosen product, and Enter treats the text as a scanned code.
QWidget* PosScreen::buildProductsPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("posProductsPanel"));
    auto* v = new QVBoxLayout(panel);
    auto* row = new QHBoxLayout;
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("posSearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar producto (Nombre, SKU, Variante, Categoría)..."));
    search_->setMinimumHeight(44);
    row->addWidget(search_, 1);
    row->addSpacing(8);
    auto* add = new QPushButton(QStringLiteral("+"));
    add->setObjectName(QStringLiteral("posNewProduct"));
    add->setFixedSize(56, 56);
    row->addWidget(add);
    connect(add, &QPushButton::clicked, this, [this] {
        // The product form is reached through a hook that another module fills in. While the hook
        // is empty the button does nothing.
        const auto& open = SaleScreenHooks::instance().openNewProduct;
        if (!open) return;
        // The callback runs when the form is done with, which may be after this screen has been
        // destroyed, so it holds a guarded pointer and not `this`.
        QPointer<PosScreen> self(this);
        open(scope_, this, [self] {
            if (self) self->focusSearch();
        });
    });
    v->addLayout(row);

    suggestions_ = new ProductSuggestionModel(index_, this);
    suggestionView_ = new QListView;
    suggestionView_->setObjectName(QStringLiteral("posSuggestions"));
    suggestionView_->setModel(suggestions_);
    suggestionView_->setUniformItemSizes(true);
    suggestionView_->setItemDelegate(new SuggestionDelegate(suggestionView_));
    suggestionView_->setMaximumHeight(300);
    suggestionView_->setMaximumWidth(500);
    // Clicking a suggestion leaves the keyboard in the search field, so a scan that follows
    // straight away still lands there.
    suggestionView_->setFocusPolicy(Qt::NoFocus);
    suggestionView_->hide();
    v->addWidget(suggestionView_);

    v->addStretch();
    auto* icon = new QLabel(QStringLiteral("▥"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("font-size:48pt;color:#9e9e9e;"));
    v->addWidget(icon);
    auto* active = new QLabel(QStringLiteral("Buscador de Productos Activo"));
    active->setAlignment(Qt::AlignCenter);
    active->setStyleSheet(QStringLiteral("font-size:16pt;font-weight:bold;"));
    v->addWidget(active);
    auto* help = new QLabel(QStringLiteral("Escanea un código de barras o escribe el nombre, SKU o categoría del "
                                           "producto en el campo superior para agregarlo al ticket."));
    help->setAlignment(Qt::AlignCenter);
    help->setWordWrap(true);
    help->setStyleSheet(QStringLiteral("font-size:13pt;"));
    v->addWidget(help);
    v->addStretch();

    connect(search_, &QLineEdit::textChanged, this, &PosScreen::refreshSuggestions);
    // A scanner types the code and presses Enter: Enter always scans.
    connect(search_, &QLineEdit::returnPressed, this, [this] { addScannedCode(search_->text()); });
    connect(suggestionView_, &QListView::clicked, this, [this](const QModelIndex& i) {
        // The row is turned into a position in index_ and the product copied out. A reload
        // replaces the index's products, and a reference held while a dialog is open would not
        // survive that.
        const data::Product product = index_.products()[size_t(suggestions_->productAt(i.row()))];
        QCoro::connect(addProductToCart(product), this, [] {});
    });
    return panel;
}

// Creates the ticket side: price list, client selector, the hosts that refreshCart fills, and the
// three buttons. The lines and summary stay empty here, because their content depends on the cart.
QWidget* PosScreen::buildCartPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("posCartPanel"));
    auto* v = new QVBoxLayout(panel);
    auto* head = new QHBoxLayout;
    auto* ticket = new QLabel(QStringLiteral("Ticket"));
    ticket->setStyleSheet(QStringLiteral("font-size:18pt;font-weight:bold;"));
    head->addWidget(ticket);
    head->addStretch();
    priceList_ = new QComboBox;
    priceList_->setObjectName(QStringLiteral("posPriceList"));
    // `activated` fires only when the user picks an entry, not when code changes the selection.
    // Refilling the list in reloadProducts therefore never writes a price list back to the cart.
    connect(priceList_, &QComboBox::activated, this, [this](int i) {
        scope_.get<CartProvider>().setPriceList(priceList_->itemText(i));
        focusSearch();
    });
    head->addWidget(priceList_);
    v->addLayout(head);

    // Client selector.
    clientSearchBox_ = new QWidget;
    auto* cs = new QVBoxLayout(clientSearchBox_);
    cs->setContentsMargins(0, 0, 0, 0);
    auto* csRow = new QHBoxLayout;
    clientSearch_ = new QLineEdit;
    clientSearch_->setObjectName(QStringLiteral("posClientSearch"));
    clientSearch_->setPlaceholderText(QStringLiteral("Buscar y seleccionar Cliente"));
    csRow->addWidget(clientSearch_, 1);
    auto* newClient = new QToolButton;
    newClient->setObjectName(QStringLiteral("posNewClient"));
    newClient->setText(QStringLiteral("+👤"));
    newClient->setToolTip(QStringLiteral("Registrar nuevo cliente"));
    csRow->addWidget(newClient);
    cs->addLayout(csRow);
    clientSuggestions_ = new QListWidget;
    clientSuggestions_->setObjectName(QStringLiteral("posClientSuggestions"));
    clientSuggestions_->setMaximumHeight(200);
    clientSuggestions_->setMaximumWidth(320);
    clientSuggestions_->setFocusPolicy(Qt::NoFocus);
    clientSuggestions_->hide();
    cs->addWidget(clientSuggestions_);
    v->addWidget(clientSearchBox_);
    // Takes the place of the search box once a client is chosen. selectClient shows one and hides
    // the other, so it is the way to change client_ without the two getting out of step.
    clientBox_ = new QFrame;
    clientBox_->setObjectName(QStringLiteral("posClientBox"));
    // Selecting by object name keeps the border on the outer frame. QLabel is itself a QFrame, so
    // a plain QFrame rule would also draw a border around the labels inside.
    clientBox_->setStyleSheet(
        QStringLiteral("QFrame#posClientBox{border:2px solid palette(highlight);border-radius:8px;}"));
    auto* cb = new QHBoxLayout(clientBox_);
    cb->addWidget(new QLabel(QStringLiteral("👤")));
    auto* cbText = new QVBoxLayout;
    clientName_ = new QLabel;
    clientName_->setObjectName(QStringLiteral("posClientName"));
    clientName_->setStyleSheet(QStringLiteral("font-size:14pt;font-weight:bold;"));
    clientLine_ = new QLabel;
    clientLine_->setStyleSheet(QStringLiteral("font-size:11pt;"));
    cbText->addWidget(clientName_);
    cbText->addWidget(clientLine_);
    cb->addLayout(cbText, 1);
    auto* clearClient = new QToolButton;
    clearClient->setObjectName(QStringLiteral("posClearClient"));
    clearClient->setText(QStringLiteral("✕"));
    cb->addWidget(clearClient);
    clientBox_->hide();
    v->addWidget(clientBox_);
    connect(clearClient, &QToolButton::clicked, this, [this] {
        selectClient(std::nullopt);
        focusSearch();
    });
    connect(clientSearch_, &QLineEdit::textChanged, this, &PosScreen::refreshClientSuggestions);
    // Shared by the mouse and by Enter. The row is checked because Enter asks for row 0 even when
    // nothing matched; then nobody is selected and the focus stays put.
    auto pickClient = [this](int row) {
        if (row < 0 || row >= clientSuggestions_->count()) return;
        // The id is read out before selecting, because selectClient clears the search text, which
        // rebuilds the list and deletes its items.
        const int64_t id = clientSuggestions_->item(row)->data(Qt::UserRole).toLongLong();
        for (const auto& c : clients_)
            if (c.id == id) selectClient(c);
        focusSearch();
    };
    connect(clientSuggestions_, &QListWidget::itemClicked, this,
            [this, pickClient](QListWidgetItem* item) { pickClient(clientSuggestions_->row(item)); });
    connect(clientSearch_, &QLineEdit::returnPressed, this, [this, pickClient] {
        // Rebuilds the list first, so that row 0 is the first match for the text as it stands now.
        refreshClientSuggestions();
        pickClient(0);
    });

    // Lines.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("posLines"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    linesHost_ = new QWidget;
    linesLayout_ = new QVBoxLayout(linesHost_);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(linesHost_);
    v->addWidget(scroll, 1);

    // Summary.
    summaryHost_ = new QWidget;
    summaryHost_->setObjectName(QStringLiteral("posSummary"));
    summaryLayout_ = new QVBoxLayout(summaryHost_);
    summaryLayout_->setContentsMargins(0, 0, 0, 0);
    v->addWidget(summaryHost_);
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Cancelar"));
    cancel_->setObjectName(QStringLiteral("posCancel"));
    cancel_->setStyleSheet(QStringLiteral("QPushButton{color:#c62828;border:1px solid #c62828;border-radius:6px;"
                                          "padding:10px;}"));
    quote_ = new QPushButton(QStringLiteral("Presupuesto"));
    quote_->setObjectName(QStringLiteral("posQuote"));
    charge_ = new QPushButton(QStringLiteral("COBRAR"));
    charge_->setObjectName(QStringLiteral("posCharge"));
    charge_->setStyleSheet(QStringLiteral("QPushButton{font-weight:bold;padding:10px;}"));
    buttons->addWidget(cancel_, 1);
    buttons->addWidget(quote_, 1);
    buttons->addWidget(charge_, 2);
    v->addLayout(buttons);
    // Emptying the cart doesn't touch the client, which the screen holds itself, so a cancelled
    // sale has to drop both. Otherwise the next sale would begin with the previous buyer.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        scope_.get<CartProvider>().resetCart();
        selectClient(std::nullopt);
        focusSearch();
    });
    connect(charge_, &QPushButton::clicked, this, &PosScreen::charge);
    connect(quote_, &QPushButton::clicked, this, [this] { openSaveQuoteDialog(scope_, this, quoteHooks()); });
    return panel;
}

void PosScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

// Chooses between side-by-side panels and tabs. The same two panel widgets are moved back and
// forth, so the search text, client and scroll position are kept when the window changes size.
void PosScreen::applyLayout() {
    QWidget* w = window();
    // The window's size decides, not the screen's own, which is smaller by whatever surrounds it.
    // The screen's size is used when it is a window itself.
    const QSize size = (w && w != this) ? w->size() : this->size();
    // Both limits must hold: 900 x 550 is wide, while 1200 x 500 gets tabs because it is too low.
    const bool wide = size.width() >= 900 && size.height() >= 550;
    // Resize events come in a stream while a window is dragged, and moving the panels each time
    // would be costly. layoutBuilt_ lets the first call through even if wide_ already has the
    // right value.
    if (layoutBuilt_ && wide == wide_) return;
    layoutBuilt_ = true;
    wide_ = wide;
    if (wide) {
        // clear() takes the pages out without deleting them. They then get a new parent from the
        // layout, and need show() below because a page taken out of a tab widget may have been
        // hidden.
        tabs_->clear();
        auto* l = static_cast<QHBoxLayout*>(wideBox_->layout());
        l->addWidget(productsPanel_, 6);
        // Made once and found again by name. Adding it anew moves it behind the products panel, so
        // after a spell in tabs the order is again products, divider, cart.
        auto* divider = wideBox_->findChild<QFrame*>(QStringLiteral("posDivider"));
        if (!divider) {
            divider = new QFrame;
            divider->setObjectName(QStringLiteral("posDivider"));
            divider->setFrameShape(QFrame::VLine);
        }
        l->addWidget(divider);
        l->addWidget(cartPanel_, 4);
        productsPanel_->show();
        cartPanel_->show();
        tabs_->hide();
        wideBox_->show();
    } else {
        // addTab takes the panels over from wideBox_. The order matters: refreshCart writes the
        // line count on tab 1, which has to be the ticket.
        tabs_->addTab(productsPanel_, QStringLiteral("🔍 Productos"));
        tabs_->addTab(cartPanel_, QStringLiteral("🛒 Ticket / Cobrar"));
        tabs_->setCurrentIndex(0);
        wideBox_->hide();
        tabs_->show();
    }
    // The ticket tab has just been given its plain title, so the count of lines must be written on
    // it again.
    refreshCart();
}

// Returns the keyboard to the search field, where a scanner's keystrokes have to arrive. Nearly
// every action on the screen ends with this call.
void PosScreen::focusSearch() {
    if (!search_) return;
    // With the ticket tab in front the search field is on a hidden page, so the focus is left
    // where it is.
    if (!wide_ && tabs_->currentWidget() != productsPanel_) return;
    search_->setFocus();
}

void PosScreen::reloadProducts() {
    const auto& value = scope_.get<inventory::ProductProviders>().products.value();
    // A provider with no data, whether still loading or failed, gives an empty index. The
    // suggestions are refreshed right after, because they refer to products by position and the
    // old positions mean nothing in the new list.
    index_.load(value.hasData() ? *value.data : std::vector<data::Product>());
    refreshSuggestions();
    // Price lists: "Minorista", then the distinct trimmed tier names.
    std::set<QString> names;
    for (const auto& p : index_.products())
        if (p.customPrices)
            for (const auto& tier : *p.customPrices) {
                const QString n = tier.name.value_or(QString()).trimmed();
                // The set sorts the names and drops repeats, so " Mayorista" and "Mayorista" from
                // two products give one entry. The retail name is left out here because it is
                // always added first.
                if (!n.isEmpty() && n != retailPriceList) names.insert(n);
            }
    // Clearing and refilling changes the current entry several times; listeners are not told about
    // these passing states.
    const QSignalBlocker block(priceList_);
    priceList_->clear();
    priceList_->addItem(retailPriceList);
    for (const auto& n : names) priceList_->addItem(n);
    const QString current = scope_.get<CartProvider>().priceList();
    // Clearing lost the selection, so it is taken again from the cart. If no product carries that
    // list any more, the retail entry is shown.
    priceList_->setCurrentText(priceList_->findText(current) >= 0 ? current : retailPriceList);
}

// Replaces the list that the selector searches. A client already chosen is unaffected, since
// client_ is a separate copy.
void PosScreen::reloadClients() {
    const auto& value = scope_.get<clients::ClientsProviders>().clients.value();
    clients_ = value.hasData() ? *value.data : std::vector<data::Client>();
    refreshClientSuggestions();
}

// Runs on each keystroke and after each reload. The width is worked out again whenever there is
// something to show, so it follows the window.
void PosScreen::refreshSuggestions() {
    suggestions_->setMatches(index_.search(search_->text()));
    suggestionView_->setVisible(suggestions_->rowCount() > 0);
    if (suggestions_->rowCount() > 0)
        suggestionView_->setMaximumWidth(dialogWidth(this, 500));
}

void PosScreen::refreshClientSuggestions() {
    clientSuggestions_->clear();
    const QString t = clientSearch_->text().toLower();
    for (const auto& c : clients_) {
        // Case is ignored, and the text may appear anywhere in the name or the document number:
        // "per" finds "Pérez" only if it is stored without the accent, and "123" finds "20123456".
        if (!t.isEmpty() && !c.name.toLower().contains(t) && !c.documentNumber.toLower().contains(t)) continue;
        auto* item = new QListWidgetItem(c.name + QStringLiteral("\nDNI/CUIT: ") + c.documentNumber +
                                         QStringLiteral(" | ") + c.accountType);
        // The id goes with the item because rows of a filtered list don't match positions in
        // clients_. If the filter drops the first of three clients, row 0 is the second.
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(c.id));
        clientSuggestions_->addItem(item);
    }
    // Comes down to two conditions: some text has been typed and at least one client matches it.
    // Focus alone doesn't open the list.
    clientSuggestions_->setVisible(clientSearch_->hasFocus() || !clientSearch_->text().isEmpty()
                                       ? clientSuggestions_->count() > 0 && !clientSearch_->text().isEmpty()
                                       : false);
}

// Sets or, with no value, removes the sale's client. Taking the argument by value matters to
// pickClient, which passes an element of clients_.
void PosScreen::selectClient(std::optional<data::Client> client) {
    client_ = std::move(client);
    clientSearchBox_->setVisible(!client_);
    clientBox_->setVisible(bool(client_));
    if (client_) {
        clientName_->setText(client_->name);
        clientLine_->setText(client_->accountType + QStringLiteral(" | DNI/CUIT: ") + client_->documentNumber);
        // Emptying the field also sends textChanged, which rebuilds and hides the suggestions.
        // When the client is removed later, the box comes back blank.
        clientSearch_->clear();
    }
}

// The one way products enter the cart from this screen, for clicks and scans alike. A variant is
// settled first, then an amount if the product is sold by measure. Arguments are taken by value
// because they must last across the waits. Each `break` means the user cancelled or the screen is
// gone, and leads to the shared ending below.
QCoro::Task<void> PosScreen::addProductToCart(data::Product product, std::optional<data::ProductVariant> variant) {
    QPointer<PosScreen> self(this);
    auto& cart = scope_.get<CartProvider>();
    bool added = false;
    do {
        // A scanned variant code arrives with its variant already set and skips the picker. So
        // does a product marked as having variants whose list is missing or empty; it is added
        // without one.
        if (product.hasVariants && product.variants && !product.variants->empty() && !variant) {
            variant = co_await pickProductVariant(this, product);
            // The screen may be destroyed while the dialog is open. Its members, and `this` as the
            // next dialog's parent, may be used only after this check.
            if (!variant || !self) break;
        }
        if (product.isFractional) {
            const auto amount = co_await askWeighedQuantity(this, product, variant);
            if (!amount || !self) break;
            const std::optional<QString> sku = variant ? std::optional<QString>(variant->sku) : std::nullopt;
            // Weighing the same article twice adds to its line: 0.250 in the cart and 0.500 now
            // make 0.750. Gift lines are passed over, so a weighed amount is never added to a free
            // one. The search comes after the wait, because the pointer refers to the cart's own
            // lines and the cart may have changed meanwhile.
            const CartLine* existing = nullptr;
            for (const auto& line : cart.lines())
                if (!line.isBonus && line.product.id == product.id && line.variantSku() == sku) existing = &line;
            if (existing)
                cart.setCartLineQuantity(product.id, existing->quantity + *amount, sku);
            else
                cart.addCartLine(product, *amount, variant);
        } else {
            // Products sold by the piece go in one at a time, so ringing up three takes three
            // scans or an edit of the quantity.
            cart.addCartLine(product, 1, variant);
        }
        added = true;
    } while (false);
    if (!self) co_return;
    // After a cancel the typed text stays, so the user can choose another suggestion without
    // searching again. The beep likewise means that something did go into the cart.
    if (added) {
        QApplication::beep();
        search_->clear();
    }
    focusSearch();
}

// Looks a code up in the index and adds what it finds. The variant position in a hit refers to
// that product's own list, so it is used only together with that product.
void PosScreen::addScannedCode(const QString& text) {
    if (const auto hit = index_.scan(text)) {
        const data::Product& product = index_.products()[size_t(hit->product)];
        std::optional<data::ProductVariant> variant;
        if (hit->variant) variant = (*product.variants)[size_t(*hit->variant)];
        QCoro::connect(addProductToCart(product, variant), this, [] {});
    }
    // Done whether or not the code was found, and even if a picker has just opened. Otherwise the
    // next scan would be appended to this one and match nothing.
    search_->clear();
    focusSearch();
}

// Redraws lines, promotions, totals and button states from the providers, keeping nothing from the
// last run. It changes no cart data, so it can be called at any time and the reference to the
// lines stays good throughout.
void PosScreen::refreshCart() {
    if (!linesLayout_) return;
    auto& cart = scope_.get<CartProvider>();
    auto& promotions = scope_.get<PromotionProviders>();
    const auto& lines = cart.lines();

    // Lines.
    while (QLayoutItem* item = linesLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The call may come from a button inside one of these tiles: deleting a line changes
            // the cart, which redraws it. Destroying the button in the middle of its own click
            // would crash, so deletion waits for the event loop, and hiding keeps the old tile
            // from showing until then.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over ownership of the layout item, which is separate from its widget.
        // Stretches have no widget and need just this.
        delete item;
    }
    if (lines.empty()) {
        auto* empty = new QLabel(QStringLiteral("El carrito está vacío"));
        empty->setObjectName(QStringLiteral("posEmptyCart"));
        empty->setAlignment(Qt::AlignCenter);
        linesLayout_->addWidget(empty);
    }
    int row = 0;
    for (const CartLine& line : lines) {
        auto* tile = new QFrame;
        tile->setObjectName(QStringLiteral("posLine_%1").arg(row++));
        auto* h = new QHBoxLayout(tile);
        if (line.isBonus) {
            auto* gift = new QLabel(QStringLiteral("🎁"));
            gift->setStyleSheet(QStringLiteral("background:#c8e6c9;border-radius:14px;padding:4px;"));
            h->addWidget(gift);
        } else if (line.variant) {
            auto* style = new QLabel(QStringLiteral("👕"));
            style->setStyleSheet(QStringLiteral("background:palette(alternate-base);border-radius:14px;padding:4px;"));
            h->addWidget(style);
        }
        auto* texts = new QVBoxLayout;
        auto* titleRow = new QHBoxLayout;
        auto* title = new QLabel(cartLineLabel(line));
        title->setObjectName(QStringLiteral("lineTitle"));
        title->setStyleSheet(QStringLiteral("font-size:14pt;"));
        titleRow->addWidget(title);
        if (line.isBonus) {
            auto* tag = new QLabel(QStringLiteral("GRATIS"));
            tag->setStyleSheet(QStringLiteral("color:white;background:#43a047;border-radius:4px;padding:1px 4px;"
                                              "font-size:8pt;"));
            titleRow->addWidget(tag);
        }
        titleRow->addStretch();
        texts->addLayout(titleRow);
        QString subtitle = wholeOr3Decimals(line.quantity) + QLatin1Char(' ') + line.product.unitOfMeasure;
        if (line.isBonus) {
            subtitle += QStringLiteral(" • Bonificación (") + line.promotionName.value_or(QStringLiteral("Promo")) +
                        QStringLiteral(")");
        } else {
            subtitle += QStringLiteral(" x $") + plainNumber(line.unitPrice);
            if (line.variant) subtitle += QStringLiteral(" • SKU: ") + line.variant->sku;
        }
        auto* sub = new QLabel(subtitle);
        sub->setObjectName(QStringLiteral("lineSubtitle"));
        sub->setStyleSheet(QStringLiteral("font-size:12pt;"));
        texts->addWidget(sub);
        h->addLayout(texts, 1);
        // A gift shows a fixed zero instead of its computed total.
        auto* totalLabel = new QLabel(line.isBonus ? QStringLiteral("$0.00") : money(cartLineTotal(line)));
        totalLabel->setObjectName(QStringLiteral("lineTotal"));
        totalLabel->setStyleSheet(line.isBonus ? QStringLiteral("color:#2e7d32;font-weight:bold;")
                                               : QStringLiteral("font-weight:bold;"));
        h->addWidget(totalLabel);
        // The buttons get their own copy of the line, because a reference into the cart would
        // dangle as soon as the lines change.
        const CartLine copy = line;
        // Gift lines have neither editor; they can only be removed.
        if (!line.isBonus) {
            auto* qty = new QToolButton;
            qty->setObjectName(QStringLiteral("lineQuantity"));
            qty->setText(QStringLiteral("⚖"));
            qty->setToolTip(QStringLiteral("Editar Cantidad / Peso"));
            connect(qty, &QToolButton::clicked, this, [this, copy] { editLineQuantityDialog(copy); });
            h->addWidget(qty);
            auto* price = new QToolButton;
            price->setObjectName(QStringLiteral("linePrice"));
            price->setText(QStringLiteral("✎"));
            price->setToolTip(QStringLiteral("Editar Precio"));
            connect(price, &QToolButton::clicked, this, [this, copy] { editLinePriceDialog(copy); });
            h->addWidget(price);
        }
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("lineDelete"));
        remove->setText(QStringLiteral("🗑"));
        remove->setStyleSheet(QStringLiteral("color:#c62828;"));
        connect(remove, &QToolButton::clicked, this, [this, copy] {
            scope_.get<CartProvider>().removeCartLine(copy);
            focusSearch();
        });
        h->addWidget(remove);
        linesLayout_->addWidget(tile);
    }
    linesLayout_->addStretch();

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
        box->setStyleSheet(QStringLiteral("QFrame#posPromotions{background:#fff3e0;border:1px solid #fb8c00;"
                                          "border-radius:8px;}"));
        auto* bv = new QVBoxLayout(box);
        auto* head = new QHBoxLayout;
        auto* headText = new QLabel(QStringLiteral("🏷 Promociones Aplicadas (") + QString::number(applied.size()) +
                                    QStringLiteral(")"));
        headText->setObjectName(QStringLiteral("posPromotionsTitle"));
        head->addWidget(headText);
        head->addStretch();
        if (discount > 0) {
            auto* d = new QLabel(QStringLiteral("-$") + QString::number(discount, 'f', 2));
            d->setStyleSheet(QStringLiteral("color:#2e7d32;font-weight:bold;"));
            head->addWidget(d);
        }
        bv->addLayout(head);
        for (const auto& a : applied) {
            auto* r = new QHBoxLayout;
            auto* desc = new QLabel(QStringLiteral("• ") + a.description);
            desc->setStyleSheet(QStringLiteral("font-size:11pt;"));
            r->addWidget(desc, 1);
            if (a.bonus) {
                // Whether a gift has been granted is not stored in the promotion but read from the
                // cart: a bonus line with the same product id means yes. Deleting that line
                // therefore brings the button back at the next redraw.
                bool granted = false;
                for (const auto& l : lines)
                    if (l.isBonus && l.product.id == a.bonus->productId) granted = true;
                if (granted) {
                    auto* tag = new QLabel(QStringLiteral("Bonificado"));
                    tag->setStyleSheet(QStringLiteral("color:white;background:#43a047;border-radius:4px;"
                                                      "padding:1px 4px;"));
                    r->addWidget(tag);
                } else {
                    auto* grant = new QPushButton(QStringLiteral("🎁 Agregar Gratis"));
                    grant->setObjectName(QStringLiteral("posGrantBonus"));
                    grant->setFlat(true);
                    // Copied for the click, since the provider's list may have been replaced by
                    // then. The products, on the other hand, are read at the moment of the click
                    // and so are the current ones.
                    const AppliedPromotion result = a;
                    connect(grant, &QPushButton::clicked, this, [this, result] {
                        grantBonusItem(scope_.get<CartProvider>(), result, index_.products());
                    });
                    r->addWidget(grant);
                }
            }
            bv->addLayout(r);
        }
        summaryLayout_->addWidget(box);
    }
    const double subtotal = cartSubtotal(lines);
    // Adds one caption-and-amount row. The amount gets the style and object name passed in; the
    // caption is returned so that the caller can style it as well.
    auto addRow = [this](const QString& label, const QString& value, const QString& style, const QString& name) {
        auto* w = new QWidget;
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        auto* l = new QLabel(label);
        h->addWidget(l);
        h->addStretch();
        auto* v = new QLabel(value);
        v->setObjectName(name);
        v->setStyleSheet(style);
        h->addWidget(v);
        summaryLayout_->addWidget(w);
        return l;
    };
    // Without a discount the subtotal would repeat the total, so both rows are left out and the
    // total stands alone.
    if (discount > 0) {
        addRow(QStringLiteral("Subtotal:"), money(subtotal), QStringLiteral("color:#757575;"),
               QStringLiteral("posSubtotal"));
        addRow(QStringLiteral("Descuento Promos:"), QStringLiteral("-$") + QString::number(discount, 'f', 2),
               QStringLiteral("color:#2e7d32;font-weight:bold;"), QStringLiteral("posDiscount"));
    }
    auto* totalLabel = addRow(QStringLiteral("TOTAL:"), money(cartTotal(lines, discount)),
                              QStringLiteral("font-size:24pt;font-weight:bold;color:palette(highlight);"),
                              QStringLiteral("posTotal"));
    // This is the caption that addRow returned, not the amount: the word gets 20 points, the
    // figure beside it 24.
    totalLabel->setStyleSheet(QStringLiteral("font-size:20pt;font-weight:bold;"));

    // An empty cart can be neither quoted nor charged. "Cancelar" stays enabled, because a client
    // may be selected even with no lines.
    quote_->setEnabled(!lines.empty());
    charge_->setEnabled(!lines.empty());
    // Tab 1 exists only once applyLayout has added both pages. The number counts lines, gifts
    // included, not units: three pieces of one product on a single line show as (1).
    if (!wide_ && tabs_->count() == 2)
        tabs_->setTabText(1, lines.empty() ? QStringLiteral("🛒 Ticket / Cobrar")
                                           : QStringLiteral("🛒 Ticket / Cobrar (%1)").arg(lines.size()));
}

// The price and quantity editors differ only in their texts and what Save does.
void PosScreen::editLineNumberDialog(const QString& name, const QString& title, const QString& label,
                                     const QString& prefix, const QString& initial,
                                     std::function<void(std::optional<double>)> save) {
    auto* dialog = new QDialog(this);
    // The name serves as a stem for the object names: "linePrice" gives "linePriceDialog",
    // "linePriceField" and "linePriceSave".
    dialog->setObjectName(name + QStringLiteral("Dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* v = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title);
    heading->setWordWrap(true);
    v->addWidget(heading);
    v->addWidget(new QLabel(label));
    auto* field = new QLineEdit(initial);
    field->setObjectName(name + QStringLiteral("Field"));
    if (prefix.isEmpty()) {
        v->addWidget(field);
    } else {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(prefix));
        row->addWidget(field);
        v->addLayout(row);
    }
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setAutoDefault(false);
    auto* saveButton = new QPushButton(QStringLiteral("Guardar"));
    saveButton->setObjectName(name + QStringLiteral("Save"));
    saveButton->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    v->addLayout(buttons);
    // open() returns at once, so this runs long after the function has ended and must hold copies
    // of the label and the save callback. With the dialog as context, the connection ends along
    // with it.
    connect(saveButton, &QPushButton::clicked, dialog, [this, dialog, field, save, label] {
        if (refuseIfNotANumber(field, label)) return;
        // A blank field reaches the callback as no value, and the callback puts the old number in
        // its place. Saving redraws the cart under the open dialog, which survives because its
        // parent is the screen and not the line's tile.
        save(numberOf(field->text()));
        dialog->accept();
        focusSearch();
    });
    connect(cancel, &QPushButton::clicked, dialog, [this, dialog] {
        dialog->reject();
        focusSearch();
    });
    dialog->open();
    field->setFocus();
    // Selecting the old number lets the first key typed replace it.
    field->selectAll();
}

// Changes one line's unit price, found again by product id and variant SKU when saving. With a
// price of 120, clearing the field and saving sets 120 again.
void PosScreen::editLinePriceDialog(const CartLine& line) {
    const CartLine copy = line;
    editLineNumberDialog(QStringLiteral("linePrice"), QStringLiteral("Editar precio de ") + cartLineLabel(line),
                         QStringLiteral("Nuevo Precio"), QStringLiteral("$ "), plainNumber(line.unitPrice),
                         [this, copy](std::optional<double> value) {
                             scope_.get<CartProvider>().setCartLinePrice(copy.product.id, value.value_or(copy.unitPrice),
                                                                         copy.variantSku());
                         });
}

void PosScreen::editLineQuantityDialog(const CartLine& line) {
    const CartLine copy = line;
    // Whole quantities are shown without decimals, so 3.0 appears as "3", while 0.25 goes through
    // plainNumber.
    const QString current = line.quantity == std::floor(line.quantity) ? QString::number(line.quantity, 'f', 0)
                                                                       : plainNumber(line.quantity);
    editLineNumberDialog(QStringLiteral("lineQuantity"), QStringLiteral("Editar cantidad de ") + cartLineLabel(line),
                         QStringLiteral("Nueva Cantidad (") + line.product.unitOfMeasure + QStringLiteral(")"),
                         QString(), current, [this, copy](std::optional<double> value) {
                             const double quantity = value.value_or(copy.quantity);
                             // Zero and negative amounts are ignored and the dialog closes with
                             // the line as it was. Taking a line out is left to its delete button.
                             if (quantity > 0)
                                 scope_.get<CartProvider>().setCartLineQuantity(copy.product.id, quantity,
                                                                                copy.variantSku(), copy.isBonus);
                         });
}

// Lends the quote dialogs what they need without giving them the screen itself. Each callback
// holds a guarded pointer, because work started by a dialog can finish after the screen is gone;
// then there is no client to report and the other calls do nothing.
QuoteScreenHooks PosScreen::quoteHooks() {
    QPointer<PosScreen> self(this);
    QuoteScreenHooks hooks;
    hooks.selectedClient = [self] { return self ? self->client_ : std::nullopt; };
    hooks.clearClient = [self] {
        if (self) self->selectClient(std::nullopt);
    };
    hooks.focusSearch = [self] {
        if (self) self->focusSearch();
    };
    return hooks;
}

// Opens the payment dialog for the current cart and client. What must happen here once it is done,
// dropping the client and returning to the search field, goes in as guarded callbacks.
void PosScreen::charge() {
    QPointer<PosScreen> self(this);
    PaymentHooks hooks;
    hooks.focusSearch = [self] {
        if (self) self->focusSearch();
    };
    hooks.clearClient = [self] {
        if (self) self->selectClient(std::nullopt);
    };
    // The task yields a pointer to the dialog that this screen has no use for, hence the empty
    // handler.
    QCoro::connect(openPaymentDialog(scope_, this, client_, std::move(hooks)), this,
                   [](QPointer<PaymentDialog>) {});
}

}  // namespace bk::pos::ui

#include "moc_sale_screen.cpp"
