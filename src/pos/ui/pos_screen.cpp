/*
 * Builds the counter's sale screen: a product search in one panel, and the ticket with its client,
 * lines, summary and buttons in the other. A wide window shows both side by side, a narrow one as
 * two tabs. Text typed in the search goes through the catalog index to the suggestion list, and a
 * picked product goes on to the cart provider, whose change signal brings the ticket up to date.
 * Suggestion and client rows are positions in lists kept elsewhere, so they must be refreshed
 * whenever those lists are replaced. One event filter turns keys and clicks into ticket actions,
 * and the callbacks given to dialogs hold guarded pointers because they can run after the screen
 * is gone.
 */
#include "pos/ui/pos_screen.h"
#include "pos/ui/quote_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QKeyEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <utility>

#include "app/permissions.h"
#include "app/ui/permission_dialog.h"
#include "app/layout.h"
#include "app/ui/number_fields.h"
#include "app/ui/screen_guides.h"
#include "pos/ui/pos_guide.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/progress_ring.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/registries.h"
#include "pos/ui/exchange_dialog.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"
#include "app/ui/window_page.h"
#include "app/ui/plain_text.h"
#include "cash/cash_register_service.h"
#include "clients/client_form_opener.h"
#include "clients/clients_repository.h"
#include "documents/ui/dialog_support.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/core/text_folding.h"
#include "platform/state/providers.h"
#include "pos/promotion_providers.h"
#include "pos/ui/cash_drawer_panel.h"
#include "pos/ui/payment_dialog.h"
#include "pos/ui/pos_screen_parts.h"
#include "pos/ui/variant_picker.h"
#include "sync/terminal.h"
#include "sync/ui/counter_question.h"

namespace bk::pos::ui {

using namespace screen_parts;

namespace {

// What each key does on the sale screen, as the search field's tooltip and the
// hint under the panel's help say it.
const QString kSearchKeys = QStringLiteral(
    "Enter agrega el producto · ↑ ↓ eligen una sugerencia · + / - o 3* cambian la cantidad de la línea · "
    "Supr quita la línea · F12 o Ctrl+Enter cobra");

// Fits the wanted width to the top-level window around the widget, not to the widget itself, which
// may be a narrow panel. Without a widget it reckons with a window of 1280 by 800.
int dialogWidth(QWidget* from, int wanted) {
    QWidget* w = from ? from->window() : nullptr;
    return app::responsiveDialogWidth(w ? w->size() : QSize(1280, 800), wanted);
}

}  // namespace

namespace screen_parts {

// Text typed into a number field that makes no number, or a price below 0:
// say so and keep the dialog. Prices read with the money reader, quantities
// and weights with the quantity reader ("1.500" kg is 1.5).
bool refuseIfNotANumber(QWidget* field, const QString& fieldName, bool money) {
    // True means refused and already explained, so the caller must keep its dialog open. A field
    // that is no QLineEdit has no text to judge here and passes as false.
    auto* edit = qobject_cast<QLineEdit*>(field);
    if (!edit) return false;
    const FieldNumber read = money ? readAmountField(fieldName, edit->text(), Sign::notNegative)
                                   : readQuantityField(fieldName, edit->text());
    if (read.error.isEmpty()) return false;
    app::ui::showSnackBar(edit, read.error, app::ui::SnackKind::error);
    // With the whole text selected, the next key replaces the bad value instead of adding to it.
    edit->selectAll();
    return true;
}


// The cart icon of the narrow layout's second tab, with the number of lines
// in a badge (none while the cart is empty).
QIcon cartTabIcon(int lines, const QColor& color) {
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        // One picture for normal screens (30 x 24 pixels) and one for doubled ones (60 x 48).
        // Setting the device pixel ratio before painting lets all the drawing below use the same
        // 30 x 24 coordinates for both.
        QPixmap pm(QSize(30, 24) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawPixmap(0, 2, app::ui::materialPixmap(QStringLiteral("shopping_cart"), color, 20, dpr));
        if (lines > 0) {
            // The badge covers the right part of the icon, from x 14 to 30, over the top corner of
            // the cart. It has room for about three characters, so 99 lines are written out and
            // 100 become "99+".
            const QRectF badge(14, 0, 16, 14);
            p.setPen(Qt::NoPen);
            p.setBrush(app::ui::dangerColor());
            p.drawRoundedRect(badge, 7, 7);
            QFont f = app::ui::appFont();
            f.setPixelSize(10);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, lines > 99 ? QStringLiteral("99+") : QString::number(lines));
        }
        // The painter has to let go of the pixmap before the icon takes it; copying a pixmap that
        // is still being painted is not allowed for in Qt's sharing.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace screen_parts

namespace {

// An icon, the name in bold and the details line under it.
class SuggestionDelegate : public QStyledItemDelegate {
public:
    // Only a reference to the index is kept, so the index must outlive the delegate. It is read at
    // paint time to choose the icon.
    SuggestionDelegate(const ProductSearchIndex& index, QObject* parent) : QStyledItemDelegate(parent), index_(index) {}
    // Room for two text lines plus 14 pixels: a font 16 pixels high gives rows of 46. The view
    // asks for uniform sizes, so the height must not depend on the row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), option.fontMetrics.height() * 2 + 14};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        // With the text removed, the style draws just the row's background, selection and hover;
        // both text lines are then painted by hand over it.
        o.text.clear();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        // The position is checked against the products before use, because a repaint may come
        // while the rows and the index do not match. A row without a valid product gets the plain
        // bag icon.
        const int product = index.data(ProductSuggestionModel::ProductIndexRole).toInt();
        const bool variants = product >= 0 && size_t(product) < index_.products().size() &&
                              index_.products()[size_t(product)].hasVariants;
        const QPixmap icon = app::ui::materialPixmap(variants ? QStringLiteral("style") : QStringLiteral("shopping_bag"),
                                                     scheme().primary, 22);
        p->drawPixmap(option.rect.left() + 10, option.rect.center().y() - 11, icon);
        // The text begins at 44: 10 of margin, 22 of icon and 12 of gap. refreshSuggestions counts
        // these 44 and the 6 on the right when it works out the list's width, so the numbers must
        // change together.
        const QRect r = option.rect.adjusted(44, 4, -6, -4);
        QFont bold = option.font;
        bold.setBold(true);
        p->save();
        p->setFont(bold);
        p->drawText(r, Qt::AlignTop | Qt::AlignLeft,
                    QFontMetrics(bold).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, r.width()));
        p->setFont(option.font);
        p->setPen(option.palette.color(QPalette::PlaceholderText));
        p->drawText(r, Qt::AlignBottom | Qt::AlignLeft,
                    option.fontMetrics.elidedText(index.data(ProductSuggestionModel::SubtitleRole).toString(),
                                                  Qt::ElideRight, r.width()));
        p->restore();
    }

private:
    const ProductSearchIndex& index_;
};

}  // namespace

// Announces the screen to the application. The registry entry carries a function, not a widget:
// each call to it builds a new PosScreen that belongs to the parent it is given.
void install() {
    installExchangeOpener();
    app::ui::ModuleEntry entry;
    entry.index = 1;
    entry.key = QStringLiteral("pos");
    entry.title = QStringLiteral("Punto de Venta");
    entry.iconName = QStringLiteral("point_of_sale");
    entry.viewPermission = QStringLiteral("pos.view");
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new PosScreen(scope, parent); };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
}

PosScreen::PosScreen(state::AppScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope), index_(scope.get<CatalogIndex>().index()) {
    setObjectName(QStringLiteral("posScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    root->setSpacing(0);

    auto bar = app::ui::makeModuleTitleBar(QStringLiteral("Punto de Venta"), QStringLiteral("point_of_sale"),
                                           QStringLiteral("pos"), this);
    bar.actions->addWidget(new CashDrawerChip(scope_, bar.bar));
    auto* quotes = app::ui::titleBarIconButton(QStringLiteral("request_quote"), QStringLiteral("Ver Presupuestos"),
                                               QStringLiteral("posQuotes"), bar.bar);
    bar.actions->addWidget(quotes);
    bar.actions->addWidget(new app::ui::ScreenGuideButton(kPosGuideId, posGuideAnchors(), bar.bar));
    bar.actions->addSpacing(8);
    connect(quotes, &QToolButton::clicked, this, [this] { openQuotesDialog(scope_, this, quoteHooks()); });
    root->addWidget(bar.bar);
    titleBar_ = bar.bar;
    // COBRAR from anywhere on the screen, as its tooltip says.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_F12), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        // The keys work while the focus is on this screen or a widget inside it. A separate dialog
        // window on top therefore keeps its own F12 and Ctrl+Enter.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // A shortcut does not pass through the button, so the disabled state has to be checked
            // here or the keys would charge when COBRAR cannot be clicked.
            if (charge_->isEnabled()) charge();
        });
    }

    // The panels are built before any provider is connected, because the slots write straight into
    // the widgets created here. They have no parent yet; applyLayout puts them into the box or the
    // tabs.
    productsPanel_ = buildProductsPanel();
    cartPanel_ = buildCartPanel();
    wideBox_ = new QWidget;
    auto* wideLayout = new QHBoxLayout(wideBox_);
    wideLayout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("posTabs"));
    // The tab strip spans the whole width, like the title bar above it.
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setExpanding(true);
    tabs_->setIconSize(QSize(30, 24));
    root->addWidget(wideBox_, 1);
    root->addWidget(tabs_, 1);

    auto& products = scope_.get<inventory::ProductProviders>().products;
    // `changed` alone: every settled computation is announced by it too.
    connect(&products, &state::Provider::changed, this, &PosScreen::reloadProducts);
    connect(&scope_.get<CatalogIndex>(), &CatalogIndex::rebuilt, this, &PosScreen::reloadProducts);
    auto& clients = scope_.get<clients::ClientsProviders>().clients;
    connect(&clients, &state::Provider::changed, this, &PosScreen::reloadClients);
    auto& cart = scope_.get<sales::CartProvider>();
    auto& promotions = scope_.get<PromotionProviders>();
    connect(&cart, &state::Provider::changed, this, &PosScreen::refreshCart);
    connect(&promotions.appliedPromotions, &state::Provider::changed, this, &PosScreen::refreshCart);
    connect(&promotions.activePromotions, &state::Provider::settled, this, &PosScreen::refreshCart);
    // The providers may have settled before this screen existed and would then send no signal, so
    // the first fill is done by hand. It comes after the connections, so a change set off by the
    // fill itself is not missed.
    reloadProducts();
    reloadClients();
    applyLayout();
    refreshCart();
    refreshLook();
    // The themed icons can be renewed in one go, but the client box and the tab icons carry
    // colours worked out in code, so they are set again after each theme change.
    app::ui::followTheme(scope_, this, [this] {
        app::ui::refreshThemedIcons(this);
        refreshLook();
        refreshCart();
    });
    // Waits for the event loop, since a widget still under construction is normally not visible
    // and could not really take the focus.
    QTimer::singleShot(0, this, [this] { focusSearch(); });
    // Whatever closes over the screen (a dialog, a page, the guide) hands
    // the focus back to the search, so the next scan lands in the ticket.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // The widget that had the focus has been hidden, as happens when something laid over the
        // screen closes.
        const bool handedOver = old && !old->isVisible();
        const bool leftTheScreen = now && now->window() == window() && !isAncestorOf(now);
        // No focus at all, a hidden former owner, or a widget of the same window outside this
        // screen: each asks for another look at the focus. The look is postponed because Qt is
        // still in the middle of the focus change, and moving the focus from inside it would nest
        // one change in another.
        if (!now || handedOver || leftTheScreen) QTimer::singleShot(0, this, &PosScreen::keepSearchFocus);
    });
    takeScans();
    registerPosGuideTargets(this);
    app::ui::GuideService::instance().scheduleScreenGuide(this, kPosGuideId, posGuideAnchors());
}

QWidget* PosScreen::buildProductsPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("posProductsPanel"));
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(8);
    auto* row = new QHBoxLayout;
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("posSearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar producto (Nombre, SKU, Variante, Categoría)..."));
    search_->setMinimumHeight(48);
    // The Ignored width keeps the long placeholder from setting a minimum for the panel; the
    // stretch in the row gives the field its real width.
    search_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    app::ui::setPlainToolTip(search_, kSearchKeys);
    app::ui::addLeadingIcon(search_, QStringLiteral("qr_code_scanner"));
    // The filter sees the keys before the field does, which is how arrows, Supr, + and * can act
    // on the ticket while the cursor stays in the search.
    search_->installEventFilter(this);
    row->addWidget(search_, 1);
    catalogLoading_ = new app::ui::ProgressRing(28);
    catalogLoading_->setObjectName(QStringLiteral("posCatalogLoading"));
    catalogLoading_->hide();
    row->addWidget(catalogLoading_);
    row->addSpacing(8);
    auto* add = new QPushButton;
    newProduct_ = add;
    add->setObjectName(QStringLiteral("posNewProduct"));
    add->setToolTip(QStringLiteral("Nuevo producto"));
    add->setCursor(Qt::PointingHandCursor);
    add->setFixedSize(56, 56);
    add->setIconSize(QSize(28, 28));
    app::ui::setThemedIcon(add, QStringLiteral("add"), QStringLiteral("onPrimary"), 28);
    app::ui::setOwnStyleSheet(add, QStringLiteral("border-radius: 16px; padding: 0;"));
    row->addWidget(add);
    connect(add, &QPushButton::clicked, this, [this] {
        // The form reports back later, when this screen may already be destroyed. The guarded
        // pointer is then null and the callback does nothing.
        QPointer<PosScreen> self(this);
        app::ui::openProductForm(scope_, this, std::nullopt, [self] {
            if (self) self->focusSearch();
        });
    });
    v->addLayout(row);
    // A code that finds nothing is said at once, in red, with the text kept
    // selected so the next scan replaces it; the notice names every such
    // code until the cashier clears it.
    searchMessage_ = app::ui::plainLabel(QString());
    searchMessage_->setObjectName(QStringLiteral("posSearchMessage"));
    searchMessage_->setWordWrap(true);
    searchMessage_->setCursor(Qt::PointingHandCursor);
    app::ui::setPlainToolTip(searchMessage_, QStringLiteral("Esc o un clic lo cierra"));
    // A label has no clicked signal, so eventFilter picks up the mouse press and closes the
    // notice.
    searchMessage_->installEventFilter(this);
    searchMessage_->hide();
    v->addWidget(searchMessage_);

    suggestions_ = new ProductSuggestionModel(index_, this);
    suggestionView_ = new QListView;
    suggestionView_->setObjectName(QStringLiteral("posSuggestions"));
    suggestionView_->setModel(suggestions_);
    suggestionView_->setUniformItemSizes(true);
    suggestionView_->setItemDelegate(new SuggestionDelegate(index_, suggestionView_));
    suggestionView_->setMaximumWidth(500);
    suggestionView_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A click on a suggestion must not take the focus from the search field, or the next scan
    // would be typed into the list.
    suggestionView_->setFocusPolicy(Qt::NoFocus);
    suggestionView_->hide();
    v->addWidget(suggestionView_);

    v->addStretch();
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("posScannerIcon"));
    icon->setAlignment(Qt::AlignCenter);
    app::ui::setThemedIcon(icon, QStringLiteral("qr_code_scanner"), QStringLiteral("onSurfaceVariant"), 72);
    v->addWidget(icon);
    auto* active = new QLabel(QStringLiteral("Buscador de Productos Activo"));
    active->setAlignment(Qt::AlignCenter);
    active->setWordWrap(true);
    app::ui::setOwnStyleSheet(active, QStringLiteral("font-size: 18px; font-weight: bold;"));
    v->addWidget(active);
    auto* help = app::ui::plainLabel(QStringLiteral("Escanea un código de barras o escribe el nombre, SKU o categoría del "
                                           "producto en el campo superior para agregarlo al ticket."));
    help->setAlignment(Qt::AlignCenter);
    help->setWordWrap(true);
    help->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
    app::ui::setOwnStyleSheet(help, QStringLiteral("font-size: 14px;"));
    v->addWidget(help);
    auto* keys = app::ui::plainLabel(kSearchKeys);
    keys->setObjectName(QStringLiteral("posKeyHints"));
    keys->setAlignment(Qt::AlignCenter);
    keys->setWordWrap(true);
    keys->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
    app::ui::setOwnStyleSheet(keys, QStringLiteral("font-size: 13px; font-weight: 500;"));
    v->addWidget(keys);
    v->addStretch();

    connect(search_, &QLineEdit::textChanged, this, &PosScreen::refreshSuggestions);
    connect(search_, &QLineEdit::returnPressed, this, &PosScreen::enterInSearch);
    connect(suggestionView_, &QListView::clicked, this, [this](const QModelIndex& i) {
        // The row leads to the product in two steps: productAt turns it into a position in the
        // index, and the product is read at that position. This holds only while the rows come
        // from the present index, which is why reloadProducts searches again.
        const data::Product product = index_.products()[size_t(suggestions_->productAt(i.row()))];
        // Starts the task and returns to the event loop at once; the empty function says that
        // nothing is left to do here when it ends.
        QCoro::connect(addProductToCart(product), this, [] {});
    });
    return panel;
}

QWidget* PosScreen::buildCartPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("posCartPanel"));
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(16, 12, 16, 16);
    v->setSpacing(10);
    auto* head = new QHBoxLayout;
    auto* ticket = new QLabel(QStringLiteral("Ticket"));
    app::ui::setOwnStyleSheet(ticket, QStringLiteral("font-size: 20px; font-weight: bold;"));
    head->addWidget(ticket);
    head->addStretch();
    priceList_ = new QComboBox;
    priceList_->setObjectName(QStringLiteral("posPriceList"));
    priceList_->setMinimumHeight(40);
    // The box is sized for ten characters and the icon, whatever it contains, so a long tier name
    // cannot widen the panel.
    priceList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    priceList_->setMinimumContentsLength(10);
    // The activated signal comes from a choice made by the user, not from setCurrentText.
    // Refilling the box in reloadProducts therefore never writes a price list back to the cart.
    connect(priceList_, &QComboBox::activated, this, [this](int i) {
        scope_.get<sales::CartProvider>().setPriceList(priceList_->itemText(i));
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
    clientSearch_->setMinimumHeight(44);
    clientSearch_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    app::ui::addLeadingIcon(clientSearch_, QStringLiteral("person_search"));
    csRow->addWidget(clientSearch_, 1);
    auto* newClient = new QToolButton;
    newClient_ = newClient;
    newClient->setObjectName(QStringLiteral("posNewClient"));
    newClient->setToolTip(QStringLiteral("Registrar nuevo cliente"));
    newClient->setCursor(Qt::PointingHandCursor);
    newClient->setIconSize(QSize(24, 24));
    app::ui::setThemedIcon(newClient, QStringLiteral("person_add"), QStringLiteral("primary"), 24);
    connect(newClient, &QToolButton::clicked, this, [this] {
        QPointer<PosScreen> self(this);
        clients::openNewClientForm(scope_, this, [self] {
            if (self) self->focusSearch();
        });
    });
    csRow->addWidget(newClient);
    cs->addLayout(csRow);
    clientSuggestions_ = new QListView;
    // The model reads clients_ by reference and its rows are positions in that vector. Any change
    // to clients_ must empty the rows first, as reloadClients does.
    clientModel_ = new ClientSuggestionModel(clients_, clientSuggestions_);
    clientSuggestions_->setModel(clientModel_);
    clientSuggestions_->setUniformItemSizes(true);
    clientSuggestions_->setObjectName(QStringLiteral("posClientSuggestions"));
    clientSuggestions_->setMaximumHeight(200);
    clientSuggestions_->setMaximumWidth(320);
    clientSuggestions_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    clientSuggestions_->setTextElideMode(Qt::ElideRight);
    clientSuggestions_->setFocusPolicy(Qt::NoFocus);
    clientSuggestions_->hide();
    cs->addWidget(clientSuggestions_);
    v->addWidget(clientSearchBox_);
    clientBox_ = new QFrame;
    clientBox_->setObjectName(QStringLiteral("posClientBox"));
    auto* cb = new QHBoxLayout(clientBox_);
    cb->setContentsMargins(12, 8, 6, 8);
    cb->setSpacing(10);
    clientIcon_ = new QLabel;
    cb->addWidget(clientIcon_);
    auto* cbText = new QVBoxLayout;
    cbText->setSpacing(2);
    clientName_ = new app::ui::ElidedLabel;
    clientName_->setObjectName(QStringLiteral("posClientName"));
    app::ui::setOwnStyleSheet(clientName_, QStringLiteral("font-size: 14px; font-weight: bold; background: transparent;"));
    clientLine_ = new app::ui::ElidedLabel;
    clientLine_->setObjectName(QStringLiteral("posClientLine"));
    app::ui::setOwnStyleSheet(clientLine_, QStringLiteral("font-size: 12px; background: transparent;"));
    cbText->addWidget(clientName_);
    cbText->addWidget(clientLine_);
    cb->addLayout(cbText, 1);
    auto* clearClient = new QToolButton;
    clearClient_ = clearClient;
    clearClient->setObjectName(QStringLiteral("posClearClient"));
    clearClient->setToolTip(QStringLiteral("Quitar cliente"));
    clearClient->setCursor(Qt::PointingHandCursor);
    app::ui::setThemedIcon(clearClient, QStringLiteral("close"), QStringLiteral("onSurfaceVariant"), 20);
    cb->addWidget(clearClient);
    clientBox_->hide();
    v->addWidget(clientBox_);
    connect(clearClient, &QToolButton::clicked, this, [this] {
        selectClient(std::nullopt);
        focusSearch();
    });
    connect(clientSearch_, &QLineEdit::textChanged, this, &PosScreen::refreshClientSuggestions);
    // Shared by the click and the Enter key. The range check covers Enter with no match: row 0
    // does not exist then, and the selection stays as it was.
    auto pickClient = [this](int row) {
        if (row < 0 || row >= clientModel_->rowCount()) return;
        selectClient(clients_[size_t(clientModel_->clientAt(row))]);
        focusSearch();
    };
    connect(clientSuggestions_, &QListView::clicked, this, [pickClient](const QModelIndex& i) { pickClient(i.row()); });
    // The rows are worked out again before the first one is taken, so Enter chooses by the text
    // that is in the field now.
    connect(clientSearch_, &QLineEdit::returnPressed, this, [this, pickClient] {
        refreshClientSuggestions();
        pickClient(0);
    });

    // Lines.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("posLines"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    // The lines get the width of the viewport, whatever their content asks for. With the
    // horizontal bar switched off, anything wider would be cut off with no way to reach it.
    linesHost_ = new QWidget;
    linesHost_->setObjectName(QStringLiteral("posLinesHost"));
    linesHost_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // One tab stop for the whole ticket: the arrows move through its lines,
    // Supr removes the selected one, Tab reaches that line's buttons.
    linesHost_->setFocusPolicy(Qt::StrongFocus);
    app::ui::setPlainToolTip(linesHost_, QStringLiteral("↑ ↓ eligen la línea · + / - cambian su cantidad · Supr la quita"));
    linesHost_->installEventFilter(this);
    // The scroll area would otherwise be a second tab stop in front of the lines host, which
    // already handles the arrow keys.
    scroll->setFocusPolicy(Qt::NoFocus);
    linesLayout_ = new QVBoxLayout(linesHost_);
    linesLayout_->setContentsMargins(0, 0, 0, 0);
    linesLayout_->setSpacing(6);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(linesHost_);
    v->addWidget(scroll, 1);

    // Summary.
    summaryHost_ = new QWidget;
    summaryHost_->setObjectName(QStringLiteral("posSummary"));
    summaryLayout_ = new QVBoxLayout(summaryHost_);
    summaryLayout_->setContentsMargins(0, 0, 0, 0);
    summaryLayout_->setSpacing(6);
    v->addWidget(summaryHost_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Narrow panels squeeze the three buttons rather than push COBRAR out.
    auto counterButton = [](const QString& text, const QString& name) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        b->setMinimumHeight(48);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        return b;
    };
    cancel_ = counterButton(QStringLiteral("Cancelar"), QStringLiteral("posCancel"));
    app::ui::makeOutlinedDanger(cancel_);
    quote_ = counterButton(QStringLiteral("Presupuesto"), QStringLiteral("posQuote"));
    quote_->setProperty(app::ui::kVariantProperty, QStringLiteral("outlined"));
    charge_ = counterButton(QStringLiteral("COBRAR"), QStringLiteral("posCharge"));
    charge_->setToolTip(QStringLiteral("Cobrar (F12 o Ctrl+Enter)"));
    app::ui::setOwnStyleSheet(charge_, QStringLiteral("font-weight: bold; font-size: 16px;"));
    app::ui::setOwnStyleSheet(quote_, QStringLiteral("padding: 8px 6px;"));
    // Ignored widths make the stretch alone decide: with 384 pixels to share, the buttons get 96,
    // 96 and 192, so COBRAR always has half.
    buttons->addWidget(cancel_, 1);
    buttons->addWidget(quote_, 1);
    buttons->addWidget(charge_, 2);
    v->addLayout(buttons);
    // The chosen client is kept by the screen in client_, so it has to be dropped here besides
    // resetting the cart.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        scope_.get<sales::CartProvider>().resetCart();
        selectClient(std::nullopt);
        focusSearch();
    });
    connect(charge_, &QPushButton::clicked, this, &PosScreen::charge);
    connect(quote_, &QPushButton::clicked, this, [this] { openSaveQuoteDialog(scope_, this, quoteHooks()); });
    return panel;
}

// Runs for every step of a resize drag. That is affordable because applyLayout returns early
// unless the window crosses the limit between wide and narrow.
void PosScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

void PosScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The top-level window can differ from one showing to the next, for example after the screen
    // is given a new parent. The filter moves along with it, so activation is followed on the
    // present window and not also on the old one.
    if (watchedWindow_ != window()) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    keepSearchFocus();
}

void PosScreen::applyLayout() {
    // Measures the whole window, not the screen's own area, so a side menu or other furniture in
    // the window does not shift the limit. A screen that is its own window uses its own size.
    QWidget* w = window();
    const QSize size = (w && w != this) ? w->size() : this->size();
    // Both limits must hold: 900 x 550 is wide, while 1400 x 540 is still narrow because it is too
    // low for the two panels.
    const bool wide = size.width() >= 900 && size.height() >= 550;
    // Moving the panels between parents on every resize would be costly and could disturb the
    // focus. layoutBuilt_ lets the first call through even when the result equals the starting
    // value of wide_.
    if (layoutBuilt_ && wide == wide_) return;
    layoutBuilt_ = true;
    wide_ = wide;
    // The panels take their share of the width whatever their content asks
    // for; long texts inside elide.
    for (QWidget* panel : {productsPanel_, cartPanel_}) panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (wide) {
        // Clearing a QTabWidget takes its pages out without deleting them, so both panels live on
        // and addWidget below gives them their new parent.
        tabs_->clear();
        auto* l = static_cast<QHBoxLayout*>(wideBox_->layout());
        l->setSpacing(0);
        l->addWidget(productsPanel_, 6);
        // The divider is made once and found by name on later switches. Adding it to the layout
        // again moves it behind the products panel, which keeps the order products, divider,
        // ticket.
        auto* divider = wideBox_->findChild<QFrame*>(QStringLiteral("posDivider"));
        if (!divider) {
            divider = new QFrame;
            divider->setObjectName(QStringLiteral("posDivider"));
            divider->setFixedWidth(1);
            app::ui::setOwnStyleSheet(divider, QStringLiteral("background: palette(mid); border: none;"));
        }
        l->addWidget(divider);
        l->addWidget(cartPanel_, 4);
        // A tab widget hides the page that is not in front, and that state survives the move, so
        // each panel has to be shown explicitly.
        productsPanel_->show();
        cartPanel_->show();
        tabs_->hide();
        wideBox_->show();
    } else {
        const QColor iconColor = app::ui::appliedTheme().titleBar.iconColor;
        // Adding a panel as a tab gives it the tab widget as its parent, which also takes it out
        // of the wide box's layout.
        tabs_->addTab(productsPanel_, app::ui::materialIcon(QStringLiteral("search"), iconColor, 20),
                      QStringLiteral("Productos"));
        tabs_->addTab(cartPanel_, cartTabIcon(0, iconColor), QStringLiteral("Ticket / Cobrar"));
        tabs_->setCurrentIndex(0);
        wideBox_->hide();
        tabs_->show();
    }
    refreshCart();
}

void PosScreen::focusSearch() {
    if (!search_) return;
    // In the narrow layout the field may sit on the tab behind. The focus stays where it is then,
    // so a cashier working on the ticket is not disturbed.
    if (!wide_ && tabs_->currentWidget() != productsPanel_) return;
    search_->setFocus();
}

// Runs on changes of the product provider and on each rebuild of the index. The order counts: the
// index is refreshed first, then the waiting scans are looked up in it, then the suggestions and
// the price lists are read from it.
void PosScreen::reloadProducts() {
    auto& catalog = scope_.get<CatalogIndex>();
    catalog.refresh();
    catalogLoading_->setVisible(!catalog.built());
    // Codes scanned too early wait until the catalog is current, so they are not reported as
    // unknown by mistake. The queue is emptied before the first code is added; if adding one leads
    // back here, the inner call finds nothing left and no product is rung twice.
    if (catalog.current() && !pendingScans_.isEmpty())
        for (const QString& code : std::exchange(pendingScans_, {})) addScannedCode(code);
    refreshSuggestions();
    // Price lists: "Minorista", then the distinct trimmed tier names.
    std::set<QString> names;
    for (const auto& p : index_.products())
        if (p.customPrices)
            for (const auto& tier : *p.customPrices) {
                // Names are trimmed before they are compared, so " Mayorista " and "Mayorista"
                // give one entry. Blank names are dropped, and the retail name is left out because
                // it is added separately as the first item. The set puts the rest in order.
                const QString n = tier.name.value_or(QString()).trimmed();
                if (!n.isEmpty() && n != sales::retailPriceList) names.insert(n);
            }
    // Clearing and filling the box changes its current item several times; those steps are no
    // choices and are kept from any listener.
    const QSignalBlocker block(priceList_);
    priceList_->clear();
    priceList_->addItem(sales::retailPriceList);
    for (const auto& n : names) priceList_->addItem(n);
    const QString current = scope_.get<sales::CartProvider>().priceList();
    // When no product names the cart's price list any more, the box shows the retail list, which
    // is there even with an empty catalog.
    priceList_->setCurrentText(priceList_->findText(current) >= 0 ? current : sales::retailPriceList);
}

void PosScreen::reloadClients() {
    const auto& value = scope_.get<clients::ClientsProviders>().clients.value();
    clientModel_->setRows({});  // no row may point into the list being replaced
    // While the provider has no data the list is simply empty, so the search finds nobody. The
    // clients are copied, which keeps positions steady until the next reload.
    clients_ = value.hasData() ? *value.data : std::vector<data::Client>();
    clientNames_.clear();
    clientDocuments_.clear();
    clientNames_.reserve(clients_.size());
    clientDocuments_.reserve(clients_.size());
    for (const auto& c : clients_) {
        // The folded texts are prepared once here so that typing only has to compare. Entry i of
        // both vectors belongs to clients_[i], so the three must always be rebuilt together.
        clientNames_.push_back(foldForSearch(c.name));
        clientDocuments_.push_back(foldForSearch(c.documentNumber));
    }
    refreshClientSuggestions();
}

// Called for each change of the text, including when code clears the field, and after each catalog
// reload. The list is hidden when nothing matches, and eventFilter then sends the arrows to the
// ticket instead.
void PosScreen::refreshSuggestions() {
    suggestions_->setMatches(index_.search(search_->text()));
    const int rows = suggestions_->rowCount();
    suggestionView_->setVisible(rows > 0);
    if (rows > 0) {
        // As wide as its texts (measured on the rows a first look shows),
        // at least the dialog width and at most the panel.
        QFont bold = suggestionView_->font();
        bold.setBold(true);
        const QFontMetrics nameMetrics(bold), lineMetrics(suggestionView_->font());
        int widest = 0;
        // At most 64 rows are measured, since this runs on each keystroke and a short text can
        // match a large part of the catalog. A longer text further down is elided by the delegate.
        for (int r = 0; r < std::min(rows, 64); ++r) {
            const QModelIndex i = suggestions_->index(r);
            widest = std::max({widest, nameMetrics.horizontalAdvance(i.data(Qt::DisplayRole).toString()),
                               lineMetrics.horizontalAdvance(i.data(ProductSuggestionModel::SubtitleRole).toString())});
        }
        // The icon column, the delegate's margins, the frame and a scroll bar.
        const int wanted = widest + 50 + 2 * suggestionView_->frameWidth() +
                           suggestionView_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // This is only an upper limit. The view's Ignored width lets a narrower panel squeeze it
        // further, so long names never push the panel wider.
        suggestionView_->setMaximumWidth(std::max(dialogWidth(this, 500), wanted));
        // As tall as its rows, at most 300.
        const int rowHeight = suggestionView_->sizeHintForRow(0);
        // With rows of 46 and a frame of 1, three matches make the list 140 high, while ten would
        // need 462 and are held at 300 with scrolling. A row height below 1, as for a row that
        // cannot be measured, counts as 1.
        suggestionView_->setFixedHeight(std::min(300, rows * std::max(rowHeight, 1) + 2 * suggestionView_->frameWidth()));
    }
}

void PosScreen::refreshClientSuggestions() {
    std::vector<int> rows;
    // The typed text is folded in the same way as the prepared names and documents; comparing a
    // raw text with folded ones would miss matches.
    const QString t = foldForSearch(clientSearch_->text());
    for (int i = 0; i < int(clients_.size()); ++i) {
        // One match is enough, in the name or in the document number, anywhere in the text. An
        // empty text filters nothing, but the list stays hidden in that case.
        if (!t.isEmpty() && !clientNames_[size_t(i)].contains(t) && !clientDocuments_[size_t(i)].contains(t)) continue;
        rows.push_back(i);
    }
    clientModel_->setRows(std::move(rows));
    // Comes down to two conditions: something is typed and at least one client matches. The focus
    // alone does not open the list.
    clientSuggestions_->setVisible(clientSearch_->hasFocus() || !clientSearch_->text().isEmpty()
                                       ? clientModel_->rowCount() > 0 && !clientSearch_->text().isEmpty()
                                       : false);
}

// Holds a reference, not a copy, so the vector must outlive the model and keep its place in
// memory.
ClientSuggestionModel::ClientSuggestionModel(const std::vector<data::Client>& clients, QObject* parent)
    : QAbstractListModel(parent), clients_(clients) {}

// The swap sits between the two reset calls so that attached views forget their old indexes and
// ask for the rows afresh.
void ClientSuggestionModel::setRows(std::vector<int> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int ClientSuggestionModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent means a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ClientSuggestionModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= int(rows_.size())) return {};
    // The view's row picks an entry of rows_, and that entry picks the client. With rows_ {4, 9},
    // row 1 shows clients_[9].
    const data::Client& c = clients_[size_t(rows_[size_t(index.row())])];
    return c.name + QStringLiteral("\nDNI/CUIT: ") + c.documentNumber + QStringLiteral(" | ") + c.accountType;
}

// Switches between the search box and the box of the chosen client; exactly one of them is set
// visible. client_ is a copy of its own, so the choice survives when reloadClients replaces the
// list, with the data it had when it was picked.
void PosScreen::selectClient(std::optional<data::Client> client) {
    client_ = std::move(client);
    clientSearchBox_->setVisible(!client_);
    clientBox_->setVisible(bool(client_));
    if (client_) {
        clientName_->setFullText(client_->name);
        clientLine_->setFullText(client_->accountType + QStringLiteral(" | DNI/CUIT: ") + client_->documentNumber);
        // Emptying the text also runs refreshClientSuggestions through textChanged, which hides
        // the open list.
        clientSearch_->clear();
    }
}

void PosScreen::refreshLook() {
    const auto& s = scheme();
    QColor tint = s.primary;
    // A very light wash of the primary colour. The alpha of 0.08 is about 20 of 255, so the style
    // sheet gets a colour beginning with #14; the HexArgb form is needed because the short form
    // would lose the alpha and paint a solid box.
    tint.setAlphaF(0.08f);
    app::ui::setOwnStyleSheet(clientBox_, QStringLiteral("border: 2px solid %1; border-radius: 10px; background: %2;")
                                              .arg(s.primary.name(), tint.name(QColor::HexArgb)));
    clientIcon_->setPixmap(app::ui::materialPixmap(QStringLiteral("person"), s.primary, 24));
    // The wide layout has taken the pages out of the tabs, so there is an icon to renew only when
    // both tabs are present.
    if (!wide_ && tabs_->count() == 2)
        tabs_->setTabIcon(0, app::ui::materialIcon(QStringLiteral("search"), app::ui::appliedTheme().titleBar.iconColor, 20));
}

void PosScreen::moveSuggestion(int step) {
    const int rows = suggestions_->rowCount();
    if (rows == 0) return;
    const QModelIndex current = suggestionView_->currentIndex();
    // No current row counts as -1, so the first Down lands on row 0, and so does a first Up. At
    // either end the choice stays put instead of wrapping round.
    const int row = std::clamp((current.isValid() ? current.row() : -1) + step, 0, rows - 1);
    suggestionView_->setCurrentIndex(suggestions_->index(row));
    suggestionView_->scrollTo(suggestions_->index(row));
}

// Finds the selected line by what it is, not by where it was: product, variant and whether it is a
// bonus. The selection thus stays on its line when others are added or removed above it. The bonus
// mark tells a gift line from a paid line of the same product. Returns -1 when nothing is selected
// or the line has gone.
int PosScreen::selectedIndex() const {
    if (!selected_) return -1;
    const auto& lines = scope_.get<sales::CartProvider>().lines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].product.id == selected_->productId && lines[i].variantSku() == selected_->variantSku &&
            lines[i].isBonus == selected_->bonus)
            return int(i);
    return -1;
}

// Serves several watched objects: the window, the search notice, the ticket's row widgets, the
// search field and the lines host. True consumes the event; false lets the widget handle it as
// usual, which is why the mouse branches return false after doing their work.
bool PosScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::WindowActivate) {
        // Back from a dialog or another program: the window gives the focus
        // to the search as it becomes active.
        keepSearchFocus();
        return false;
    }
    if (watched == searchMessage_ && event->type() == QEvent::MouseButtonPress) {
        clearSearchMessage();
        focusSearch();
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && watched->property("posLineRow").isValid()) {
        // The row number was stored on the widget earlier and the cart may have changed since, so
        // it is checked against the present lines before use.
        const int row = watched->property("posLineRow").toInt();
        const auto& lines = scope_.get<sales::CartProvider>().lines();
        if (row >= 0 && row < int(lines.size())) {
            selectLine(lines[size_t(row)]);
            linesHost_->setFocus();
            // The clicked widget is still handling its press. The refresh waits for the event loop
            // so that the ticket does not change beneath the running event.
            QTimer::singleShot(0, this, &PosScreen::refreshCart);
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress || (watched != search_ && watched != linesHost_))
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift and the keypad mark are ignored, because + and * need Shift on many keyboards and
    // keypad keys carry their own flag. Without this, such keys would be turned away as modified
    // ones below.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (mods == Qt::ControlModifier && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // The key is consumed even when COBRAR is disabled. Otherwise the line edit would treat it
        // as a plain Enter and run enterInSearch.
        if (charge_->isEnabled()) charge();
        return true;
    }
    // Other combinations, such as Ctrl+C or Ctrl+V, stay with the widget that has the focus.
    if (mods != Qt::NoModifier) return false;
    const bool inSearch = watched == search_;
    // With text in the field the keys type; on an empty field they act on the ticket.
    const bool onTicket = !inSearch || search_->text().isEmpty();
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
        const int step = key->key() == Qt::Key_Down ? 1 : -1;
        // Open suggestions come first; the arrows move the ticket's selection when the list is
        // closed or the focus is on the lines. Either way the key goes no further.
        if (inSearch && suggestionView_->isVisible() && suggestions_->rowCount() > 0) moveSuggestion(step);
        else moveSelection(step);
        return true;
    }
    if (key->key() == Qt::Key_Escape && inSearch && searchMessage_->isVisible()) {
        clearSearchMessage();
        return true;
    }
    // With text in the search, Supr keeps its usual meaning and deletes a character there.
    if (key->key() == Qt::Key_Delete && onTicket) {
        removeSelectedLine();
        return true;
    }
    const QString typed = key->text();
    if (onTicket && (typed == QStringLiteral("+") || typed == QStringLiteral("-"))) {
        const int at = selectedIndex();
        // From a quantity of 2, + asks for 3 and - asks for 1. Without a selected line nothing
        // changes, yet the key is still consumed, so a stray sign does not end up in the empty
        // search field.
        if (at >= 0) {
            const double now = scope_.get<sales::CartProvider>().lines()[size_t(at)].quantity;
            changeSelectedQuantity(now + (typed == QStringLiteral("+") ? 1 : -1));
        }
        return true;
    }
    // The filter runs before the field takes the key, so on the star of "3*" the text is still
    // "3". A text that gives no number above 0, or a ticket with no selected line, falls through
    // and the star is typed as an ordinary character.
    if (inSearch && typed == QStringLiteral("*") && selectedIndex() >= 0) {
        // "3*": the typed number becomes the quantity of the line.
        if (const auto quantity = typedQuantity(search_->text()); quantity && *quantity > 0) {
            changeSelectedQuantity(*quantity);
            search_->clear();
            return true;
        }
    }
    return false;
}

// The selected line's buttons are part of the chain, so this has to run again whenever they are
// replaced. Hidden widgets may stay in it, since Tab passes over them.
void PosScreen::applyTabOrder() {
    // One fixed road: the search, the product and client tools, the ticket
    // (and the selected line's buttons), the three counter buttons, then the
    // title bar.
    std::vector<QWidget*> chain{search_, newProduct_, priceList_, clientSearch_, newClient_, clearClient_, linesHost_};
    chain.insert(chain.end(), selectedLineButtons_.begin(), selectedLineButtons_.end());
    chain.insert(chain.end(), {cancel_, quote_, charge_});
    for (auto* b : titleBar_->findChildren<QAbstractButton*>())
        if (b->focusPolicy() & Qt::TabFocus) chain.push_back(b);
    // Each call places the second widget right after the first, so the pairs must be set from
    // front to back: A to B, then B to C.
    for (size_t i = 0; i + 1 < chain.size(); ++i) QWidget::setTabOrder(chain[i], chain[i + 1]);
}

// Gives the quote dialogs a small set of callbacks into this screen. Each one checks the guarded
// pointer first, as a dialog step may finish after the screen has been closed; the client then
// reads as none and the other calls do nothing.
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
    hooks.ringScanned = [self](QStringList codes) {
        if (self) self->ringScannedCodes(std::move(codes));
    };
    return hooks;
}

// The one way into charging, for the button, the shortcuts and Ctrl+Enter in the event filter. It
// starts the coroutine and returns at once, so the caller must not expect the sale to be finished
// afterwards.
void PosScreen::charge() {
    QCoro::connect(chargeSteps(), this, [] {});
}

// The screen can be destroyed while the coroutine waits for a dialog, so after a wait no member
// may be touched before self has been checked.
QCoro::Task<void> PosScreen::chargeSteps() {
    QPointer<PosScreen> self(this);
    // Whatever stops the charge on its way (a number that cannot be kept, a
    // store that cannot be read) is said over the counter: COBRAR never does
    // nothing without a word.
    try {
        // With a cloud account the counter number is asked before the first sale.
        if (sync::counterNumberToAsk(sync::thisTerminal())) {
            auto asked = sync::ui::askThisCounterNumberBeforeSale(this);
            co_await asked;
            // The next steps read scope_ and client_, which are gone if the screen was closed
            // during the question.
            if (!self) co_return;
        }
        PaymentHooks hooks;
        hooks.focusSearch = [self] {
            if (self) self->focusSearch();
        };
        hooks.clearClient = [self] {
            if (self) self->selectClient(std::nullopt);
        };
        hooks.selectClient = [self](const data::Client& client) {
            if (self) self->selectClient(client);
        };
        hooks.ringScanned = [self](QStringList codes) {
            if (self) self->ringScannedCodes(std::move(codes));
        };
        // The dialog starts with the client chosen at this moment. If the client changes during
        // payment, the hooks bring that back to the screen.
        auto payment = openPaymentDialog(scope_, this, client_, std::move(hooks));
        co_await payment;
    } catch (const std::exception& e) {
        // An error can arrive after the screen has closed, and the message needs a living widget
        // to appear on. Catching it here also keeps it from being lost in a task whose result
        // nobody reads.
        if (self) app::ui::showSnackBar(self, errorText(e), app::ui::SnackKind::error);
    }
}

}  // namespace bk::pos::ui

#include "moc_pos_screen.cpp"
