/*
 * Shows the inventory screen: a products page and one taxonomy page shared by four sections, under
 * a title bar whose buttons follow window size, rights and selection mode. The constructor builds
 * the widgets first, then listens to the providers and runs both change handlers once by hand. A
 * product change goes through productsChanged to digestProducts, which prepares the list on a
 * worker, and back to showDigest, which updates the model, counts and filter options together.
 * Taxonomy changes are read directly on the calling thread. The refresh methods only redraw from
 * the shared members, so a handler must change those members and the models before calling them.
 */
#include "inventory/ui/inventory_screen.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "platform/state/worker.h"
#include "app/ui/screen_guides.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"
#include "app/ui/plain_text.h"
#include "inventory/taxonomy_repository.h"
#include "inventory/product_repository.h"
#include "inventory/stock_adjustment.h"
#include "inventory/ui/card_images.h"
#include "inventory/ui/bulk_edit_screen.h"
#include "inventory/ui/catalogue_dialog.h"
#include "inventory/ui/csv_tools.h"
#include "inventory/ui/inventory_screen_parts.h"
#include "inventory/ui/low_stock_screen.h"
#include "inventory/ui/product_dialogs.h"
#include "inventory/ui/product_label_dialog.h"
#include "inventory/ui/valuation_screen.h"
#include "platform/core/errors.h"
#include "platform/core/parallel.h"
#include "platform/system/log_categories.h"
#include "platform/system/paths.h"

namespace bk::inventory::ui {

namespace {

using app::ui::appliedTheme;
using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

// Decides only whether the valuation button can be pressed: without this right the button stays in
// the bar but is disabled.
const QString kCostPermission = QStringLiteral("inventory.cost");
using screen_parts::kRed;
// A scrolling row that shows the page behind it.
const QString kClearScroll = QStringLiteral(
    "QScrollArea{background:transparent;border:none;} QScrollArea > QWidget > QWidget{background:transparent;}");

struct SectionInfo {
    QString label;
    QString icon;
};

// The position in this table is the section number used throughout: 0 is the products page and 1
// to 4 are the taxonomy lists, in the same order as the cases in listOf. The chip loops run to 5
// and selectSection clamps to 4, so a new entry needs those numbers and listOf changed with it.
const SectionInfo kSections[] = {
    {QStringLiteral("Productos"), QStringLiteral("inventory_2")},
    {QStringLiteral("Categorías"), QStringLiteral("category")},
    {QStringLiteral("Marcas"), QStringLiteral("branding_watermark")},
    {QStringLiteral("Atributos"), QStringLiteral("tune")},
    {QStringLiteral("Etiquetas"), QStringLiteral("label")},
};

inventory::TaxonomyProviders& taxonomy(state::AppScope& scope) { return scope.get<inventory::TaxonomyProviders>(); }
using screen_parts::productProviders;

// Section 0 has no list of its own and would land on the categories through the default case.
// sectionCount and refreshTaxonomyTab therefore deal with section 0 before they call this.
state::FutureProvider<std::vector<data::TaxonomyItem>>& listOf(state::AppScope& scope, int section) {
    auto& t = taxonomy(scope);
    switch (section) {
        case 2: return t.brands;
        case 3: return t.attributes;
        case 4: return t.tags;
        default: return t.categories;
    }
}

// Reading value() is more than a lookup: the first read can make the provider settle and signal at
// once, which is why taxonomyChanged wraps these calls in refreshing_. A list without data,
// whether loading or failed, gives no names rather than an error.
QStringList namesOf(state::FutureProvider<std::vector<data::TaxonomyItem>>& provider) {
    QStringList names;
    const auto& v = provider.value();
    if (!v.hasData()) return names;
    names.reserve(int(v.data->size()));
    for (const auto& i : *v.data) names.push_back(i.name);
    return names;
}

// The stack takes ownership of the label as a new page. The pointer is returned because the error
// pages start without text and get it when a load fails.
QLabel* centred(QStackedWidget* pages, const QString& name, const QString& text = {}) {
    auto* l = app::ui::plainLabel(text);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setProperty(kRoleProperty, QStringLiteral("muted"));
    pages->addWidget(l);
    return l;
}

// A list whose viewport ends above the floating button, so the last card's
// actions are never under it.
class FabClearListView : public QListView {
public:
    // setViewportMargins is protected in QAbstractScrollArea, so reserving this space takes a
    // subclass.
    explicit FabClearListView(int bottom) { setViewportMargins(0, 0, 0, bottom); }
};

// A filter sized to its longest option, also when the row is squeezed: Qt
// keeps a combo's minimum from its first options, before the list loaded.
class FilterBox : public QComboBox {
public:
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// A placeholder shows only while no entry is current, and refreshFilterBar makes one current as
// soon as there are options. The hint is therefore also set as the tooltip, which stays.
// AdjustToContents lets the size hint follow each refill, up to the maximum width.
QComboBox* filterBox(const QString& name, const QString& hint) {
    auto* box = new FilterBox;
    box->setObjectName(name);
    box->setPlaceholderText(hint);
    app::ui::setPlainToolTip(box, hint);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setMinimumHeight(38);
    box->setMaximumWidth(260);
    return box;
}

}  // namespace

// Builds no screen by itself. The entry carries a factory without captures, so each
// InventoryScreen gets its scope and parent from whoever calls create.
void install() {
    app::ui::ModuleEntry entry;
    entry.index = 3;
    entry.key = QStringLiteral("inventory");
    entry.title = QStringLiteral("Inventario");
    entry.iconName = QStringLiteral("inventory_2");
    entry.viewPermission = QStringLiteral("inventory.view");
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new InventoryScreen(scope, parent); };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
}

// Judges the window, not the widget, and both limits must hold: 900 by 550 is wide, while 1200 by
// 549 is not. A low, broad window therefore gets the compact bar with the menu button.
bool isWideInventory(const QWidget* widget) {
    const QSize size = app::windowSizeOf(widget);
    return size.width() >= 900 && size.height() >= 550;
}

// ------------------------------------------------------------------ screen

InventoryScreen::InventoryScreen(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("inventoryScreen"));
    // Must exist before buildFrame, because buildProductsTab hands this pointer to the card
    // delegate.
    images_ = new CardImages(QDir(system::configFolder()).filePath(QStringLiteral("image_cache")), this);
    buildFrame();
    registerGuideTargets();
    app::ui::GuideService::instance().scheduleScreenGuide(this, kInventoryGuideId, inventoryGuideAnchors());

    // Connected only after buildFrame, since the handlers write to widgets and models without
    // checking that they exist. The connections also come before the first reads below, so a load
    // that finishes later is not missed.
    auto& products = productProviders(scope_).products;
    connect(&products, &state::Provider::changed, this, &InventoryScreen::productsChanged);
    auto& t = taxonomy(scope_);
    for (auto* p : {&t.categories, &t.brands, &t.attributes, &t.tags})
        connect(p, &state::Provider::changed, this, &InventoryScreen::taxonomyChanged);
    // A change of rights needs no reload: refreshFrame asks for the rights again, hides or shows
    // the tools and ends a selection the user may no longer make.
    connect(&scope_.get<app::PermissionProviders>().permissionSet, &state::Provider::changed, this,
            &InventoryScreen::refreshFrame);
    // Cards are painted by a delegate and have no widgets of their own, so a picture that arrives
    // late shows up only when the viewport is painted again. The empty qOverload picks the
    // update() without arguments.
    connect(images_, &CardImages::arrived, productList_->viewport(), qOverload<>(&QWidget::update));
    // Set before the first refresh, which chooses the visible buttons from it. Later changes of
    // window size come in through resizeEvent.
    wide_ = isWideInventory(this);
    // The changed signal reports only what happens from now on, so values that are already loaded
    // are picked up by calling both handlers once.
    productsChanged();
    taxonomyChanged();
}

InventoryScreen::~InventoryScreen() = default;

// The screen keeps no copy of either right, so a caller must ask again after a permission change
// instead of holding on to an earlier answer.
bool InventoryScreen::canManage() const { return app::hasPermission(scope_, kManagePermission); }
bool InventoryScreen::canSeeCost() const { return app::hasPermission(scope_, kCostPermission); }

// Stands in an empty list until the first digest has arrived, so callers can use size() and
// empty() without a null check. The reference points into products_, which showDigest replaces, so
// it must not be kept across a co_await or a return to the event loop.
const std::vector<data::Product>& InventoryScreen::loadedProducts() const {
    static const std::vector<data::Product> none;
    return products_ ? *products_ : none;
}

// Runs once and creates the widgets for both window sizes and for selection mode. Which of them
// are visible is left to refreshFrame, so a new button needs a line there as well as here.
void InventoryScreen::buildFrame() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto bar = app::ui::makeModuleTitleBar(QStringLiteral("Mi Inventario"), QStringLiteral("inventory_2"),
                                           QStringLiteral("inventory"), this);
    title_ = bar.title;
    // A small minimum lets the title give way to the buttons when the bar gets tight, instead of
    // forcing the window wider.
    title_->setMinimumWidth(40);
    title_->setWordWrap(true);
    bell_ = app::ui::titleBarIconButton(QStringLiteral("notifications"), QStringLiteral("Alertas de Stock"),
                                        QStringLiteral("inventoryStockAlerts"), bar.bar);
    bell_->setFixedSize(40, 40);
    // A child of the bell outside any layout, so it can lie over the icon. refreshFrame sizes and
    // places it by hand.
    bellBadge_ = new QLabel(bell_);
    bellBadge_->setObjectName(QStringLiteral("inventoryStockBadge"));
    bellBadge_->setAlignment(Qt::AlignCenter);
    bellBadge_->setStyleSheet(QStringLiteral("background:#e53935;color:white;font-weight:bold;font-size:10px;"
                                             "border-radius:8px;padding:0 4px;"));
    bellBadge_->setMinimumSize(16, 16);
    bellBadge_->hide();
    wooSync_ = app::ui::titleBarIconButton(QStringLiteral("sync"), QStringLiteral("Sincronizar con WooCommerce"),
                                           QStringLiteral("inventoryWooSync"), bar.bar);
    bulk_ = app::ui::titleBarIconButton(QStringLiteral("checklist"), QStringLiteral("Eliminar en masa"),
                                        QStringLiteral("inventoryBulkDelete"), bar.bar);
    menuButton_ = app::ui::titleBarIconButton(QStringLiteral("more_vert"), QStringLiteral("Más opciones"),
                                              QStringLiteral("inventoryMenu"), bar.bar);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    app::ui::setOwnStyleSheet(menuButton_, QStringLiteral("SELF::menu-indicator{image:none;width:0;}"));
    auto* menu = new QMenu(menuButton_);
    menu->setObjectName(QStringLiteral("inventoryMenuList"));
    menuButton_->setMenu(menu);
    // The entries are asked for each time the menu opens, so they match the state at that moment.
    // clear() also deletes the menu's own old actions, and their connections go with them.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (const auto& [code, text] : menuEntries()) {
            QAction* a = menu->addAction(text);
            a->setData(code);
            // The init capture copies the code into the lambda. The action fires long after this
            // loop has ended, and C++17 does not allow a structured binding to be captured
            // directly.
            connect(a, &QAction::triggered, this, [this, code = code] { onInventoryMenu(code); });
        }
    });
    selectAll_ = app::ui::titleBarIconButton(QStringLiteral("select_all"), QStringLiteral("Seleccionar todo lo visible"),
                                             QStringLiteral("inventorySelectAll"), bar.bar);
    cancelSelection_ = app::ui::titleBarIconButton(QStringLiteral("close"), QStringLiteral("Cancelar selección"),
                                                   QStringLiteral("inventoryCancelSelection"), bar.bar);
    deleteSelected_ = app::ui::titleBarIconButton(QStringLiteral("delete"), QStringLiteral("Eliminar seleccionados"),
                                                  QStringLiteral("inventoryDeleteSelected"), bar.bar);
    deleteSelected_->setIcon(app::ui::materialIcon(QStringLiteral("delete"), kRed, 24));
    catalogue_ = app::ui::titleBarIconButton(QStringLiteral("picture_as_pdf"), QStringLiteral("Exportar Catálogo PDF"),
                                             QStringLiteral("inventoryCatalogue"), bar.bar);
    connect(catalogue_, &QToolButton::clicked, this, [this] {
        // The list is also empty while the first digest is on its way, so the message appears then
        // as well as for an inventory without products.
        if (loadedProducts().empty())
            app::ui::showSnackBar(this, QStringLiteral("No hay productos para exportar."), app::ui::SnackKind::info, 4000);
        else
            openCatalogue();
    });
    valuation_ = app::ui::titleBarIconButton(QStringLiteral("assessment"), QStringLiteral("Valoración de Inventario"),
                                             QStringLiteral("inventoryValuation"), bar.bar);
    connect(valuation_, &QToolButton::clicked, this, &InventoryScreen::openValuation);
    csvImport_ = app::ui::titleBarIconButton(QStringLiteral("upload_file"), QStringLiteral("Importar CSV"),
                                             QStringLiteral("inventoryCsvImport"), bar.bar);
    csvBackup_ = app::ui::titleBarIconButton(QStringLiteral("save"), QStringLiteral("Descargar CSV"),
                                             QStringLiteral("inventoryCsvBackup"), bar.bar);
    // The returned task is dropped on purpose in these handlers: a QCoro task starts at once and
    // carries on without being awaited. Nobody receives its result or an exception here.
    connect(csvImport_, &QToolButton::clicked, this, [this] { importProductsCsv(scope_, this); });
    connect(csvBackup_, &QToolButton::clicked, this, [this] { exportInventoryBackup(scope_, this); });
    bulkEdit_ = app::ui::titleBarIconButton(QStringLiteral("edit_note"), QStringLiteral("Edición Masiva"),
                                            QStringLiteral("inventoryBulkEdit"), bar.bar);
    // Passes the shared pointer, so the edit screen works from the list that is loaded at the
    // moment of the click. refreshFrame shows this button only when products_ is set and not
    // empty.
    connect(bulkEdit_, &QToolButton::clicked, this, [this] { openBulkEditScreen(scope_, this, products_); });
    // This order is the order on screen. The normal tools and the three selection buttons share
    // one row, and refreshFrame never shows both groups at once.
    for (auto* b : {bell_, catalogue_, valuation_, bulkEdit_, csvBackup_, csvImport_, wooSync_, bulk_, menuButton_,
                    selectAll_, cancelSelection_, deleteSelected_})
        bar.actions->addWidget(b);
    bar.actions->addWidget(new app::ui::ScreenGuideButton(kInventoryGuideId, inventoryGuideAnchors(), bar.bar));
    connect(bell_, &QToolButton::clicked, this, &InventoryScreen::openLowStock);
    connect(wooSync_, &QToolButton::clicked, this, [this] { syncInventoryFromWoo(); });
    connect(bulk_, &QToolButton::clicked, this, &InventoryScreen::startSelection);
    connect(selectAll_, &QToolButton::clicked, this, &InventoryScreen::selectAllVisible);
    connect(cancelSelection_, &QToolButton::clicked, this, &InventoryScreen::exitSelectionMode);
    connect(deleteSelected_, &QToolButton::clicked, this, [this] { deleteSelectedProducts(); });
    root->addWidget(bar.bar);

    auto* body = new QFrame;
    body->setObjectName(QStringLiteral("inventoryBody"));
    body->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(8);

    // Section chips.
    auto* chipsScroll = new QScrollArea;
    chipsScroll->setObjectName(QStringLiteral("inventorySectionsScroll"));
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setWidgetResizable(true);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipsScroll->setStyleSheet(kClearScroll);
    chipsRow_ = new QWidget;
    chipsRow_->setObjectName(QStringLiteral("inventorySections"));
    auto* chipsLayout = new QHBoxLayout(chipsRow_);
    chipsLayout->setContentsMargins(16, 0, 16, 4);
    chipsLayout->setSpacing(8);
    const auto& s = appliedTheme().scheme;
    for (int i = 0; i < 5; ++i) {
        auto* chip = new QPushButton(chipsRow_);
        chip->setObjectName(QStringLiteral("inventorySection%1").arg(i));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setIcon(app::ui::materialIcon(kSections[i].icon, s.onSurfaceVariant, 18));
        chip->setMinimumHeight(36);
        app::ui::setOwnStyleSheet(
            chip, QStringLiteral("SELF{border:1px solid %1;border-radius:8px;padding:4px 12px;background:transparent;"
                                 "color:%2;text-align:left;}"
                                 "SELF:checked{background:%3;color:%4;border-color:%3;font-weight:bold;}")
                      .arg(s.outlineVariant.name(), s.onSurfaceVariant.name(), s.secondaryContainer.name(),
                           s.onSecondaryContainer.name()));
        // A click flips a checkable button by itself, so pressing the current section would leave
        // it unchecked. selectSection ends in refreshChips, which sets the checked state again
        // from selectedSection_.
        connect(chip, &QPushButton::clicked, this, [this, i] { selectSection(i); });
        chipsLayout->addWidget(chip);
        chips_.push_back(chip);
    }
    chipsLayout->addStretch(1);
    chipsScroll->setWidget(chipsRow_);
    // The height leaves room for the horizontal scroll bar even while it is hidden, so the chips
    // are not covered when it appears. With a row of 40 and a bar of 14 the area is 40 + 14 + 2 =
    // 56 pixels high.
    chipsScroll->setFixedHeight(chipsRow_->sizeHint().height() + chipsScroll->horizontalScrollBar()->sizeHint().height() + 2);
    column->addWidget(chipsScroll);

    sections_ = new QStackedWidget;
    sections_->setObjectName(QStringLiteral("inventorySectionPages"));
    // The order matters: selectSection shows page 0 for the products and page 1 for the other four
    // sections.
    sections_->addWidget(buildProductsTab());
    sections_->addWidget(buildTaxonomyTab());
    column->addWidget(sections_, 1);
    root->addWidget(body, 1);

    // Belongs to the screen itself and to no layout, so it can float over the lists. resizeEvent
    // keeps it in the lower right corner.
    fab_ = new QPushButton(this);
    fab_->setObjectName(QStringLiteral("inventoryNewItem"));
    fab_->setCursor(Qt::PointingHandCursor);
    fab_->setMinimumHeight(52);
    fab_->setIconSize(QSize(22, 22));
    fab_->setIcon(app::ui::materialIcon(QStringLiteral("add"), s.onPrimaryContainer, 22));
    app::ui::setOwnStyleSheet(fab_, QStringLiteral("SELF{background:%1;color:%2;border-radius:16px;border:none;"
                                                   "padding:0 20px;font-weight:bold;font-size:14px;}"
                                                   "SELF:hover{background:%3;}")
                                        .arg(s.primaryContainer.name(), s.onPrimaryContainer.name(),
                                             s.primaryContainer.darker(108).name()));
    connect(fab_, &QPushButton::clicked, this, &InventoryScreen::pressNewItem);

    pressTimer_ = new QTimer(this);
    pressTimer_->setSingleShot(true);
    pressTimer_->setInterval(kLongPressMs);
    connect(pressTimer_, &QTimer::timeout, this, [this] {
        // A negative row means there is no press left to act on when the timer fires. Otherwise
        // longPressed_ is set before the action, to record that this press has already been used
        // as a long one.
        if (pressedRow_ < 0) return;
        longPressed_ = true;
        longPressProduct(pressedRow_);
    });
}

QWidget* InventoryScreen::buildProductsTab() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("inventoryProductsTab"));
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("inventorySearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar producto..."));
    search_->setMinimumHeight(44);
    search_->setClearButtonEnabled(true);
    app::ui::addLeadingIcon(search_, QStringLiteral("search"));
    connect(search_, &QLineEdit::textChanged, this, &InventoryScreen::setSearchText);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);

    auto* filterScroll = new QScrollArea;
    filterScroll->setObjectName(QStringLiteral("inventoryFilterBar"));
    filterScroll->setFrameShape(QFrame::NoFrame);
    filterScroll->setWidgetResizable(true);
    filterScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filterScroll->setStyleSheet(kClearScroll);
    auto* filters = new QWidget;
    auto* row = new QHBoxLayout(filters);
    row->setContentsMargins(16, 0, 16, 4);
    row->setSpacing(8);
    categoryBox_ = filterBox(QStringLiteral("inventoryCategoryFilter"), QStringLiteral("Categoría"));
    brandBox_ = filterBox(QStringLiteral("inventoryBrandFilter"), QStringLiteral("Marca"));
    tagBox_ = filterBox(QStringLiteral("inventoryTagFilter"), QStringLiteral("Etiqueta"));
    for (auto* box : {categoryBox_, brandBox_, tagBox_}) row->addWidget(box);
    // activated fires only for a choice made by the user, so refreshFilterBar can refill the boxes
    // without setting off these handlers. The filter takes the item's data, not its label: a tag
    // shown as "#oferta" filters by "oferta".
    connect(categoryBox_, &QComboBox::activated, this,
            [this](int i) { setCategoryFilter(categoryBox_->itemData(i).toString()); });
    connect(brandBox_, &QComboBox::activated, this, [this](int i) { setBrandFilter(brandBox_->itemData(i).toString()); });
    connect(tagBox_, &QComboBox::activated, this, [this](int i) { setTagFilter(tagBox_->itemData(i).toString()); });
    clearFilters_ = new QPushButton(QStringLiteral("Limpiar filtros"));
    clearFilters_->setObjectName(QStringLiteral("inventoryClearFilters"));
    clearFilters_->setCursor(Qt::PointingHandCursor);
    clearFilters_->setIcon(app::ui::materialIcon(QStringLiteral("close"), kRed, 16));
    app::ui::setOwnStyleSheet(clearFilters_, QStringLiteral("SELF{color:#c62828;background:#ffebee;border:1px solid "
                                                            "#ef9a9a;border-radius:16px;padding:4px 12px;}"));
    connect(clearFilters_, &QPushButton::clicked, this, &InventoryScreen::clearFilters);
    row->addWidget(clearFilters_);
    row->addStretch(1);
    filterScroll->setWidget(filters);
    filterScroll->setFixedHeight(filters->sizeHint().height() + filterScroll->horizontalScrollBar()->sizeHint().height() + 2);
    column->addWidget(filterScroll);

    productPages_ = new QStackedWidget;
    productLoading_ = app::ui::progressPage();
    productLoading_->setObjectName(QStringLiteral("inventoryLoading"));
    productPages_->addWidget(productLoading_);
    productError_ = centred(productPages_, QStringLiteral("inventoryError"));
    productEmpty_ = centred(productPages_, QStringLiteral("inventoryEmpty"),
                            QStringLiteral("No hay productos. Usa el botón + o importa un CSV."));
    productNoMatch_ = centred(productPages_, QStringLiteral("inventoryNoMatch"),
                              QStringLiteral("No se encontraron productos con los filtros aplicados."));
    // The 76 pixels are the floating button's minimum height of 52 plus the 24 that resizeEvent
    // leaves below it. Change these numbers together, here and in the taxonomy list.
    productList_ = new FabClearListView(76);
    productList_->setObjectName(QStringLiteral("inventoryProductList"));
    productList_->setFrameShape(QFrame::NoFrame);
    // The view measures one item and uses that size for the rest, which keeps long lists fast. It
    // holds only as long as the delegate gives each card the same size.
    productList_->setUniformItemSizes(true);
    productList_->setMouseTracking(true);
    // The view's own selection is switched off because the chosen products live in
    // selectedProductIds_. Being ids and not rows, they still mean the same products after a
    // filter or a new list moves the rows.
    productList_->setSelectionMode(QAbstractItemView::NoSelection);
    productList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    productList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    productList_->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    productModel_ = new ProductListModel(this);
    productList_->setModel(productModel_);
    // A view does not take ownership of its model or delegate, so both get a parent here: the
    // screen for the model and the list for the delegate.
    productList_->setItemDelegate(new ProductCardDelegate(images_, productList_));
    // Mouse events over the cards go to the viewport and not to the list view, so the filter has
    // to be installed there.
    productList_->viewport()->installEventFilter(this);
    productPages_->addWidget(productList_);
    column->addWidget(productPages_, 1);
    return tab;
}

// One set of widgets serves sections 1 to 4. Texts that depend on the section are left empty here,
// and refreshTaxonomyTab fills them in for the section being shown.
QWidget* InventoryScreen::buildTaxonomyTab() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("inventoryTaxonomyTab"));
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    taxonomySearch_ = new QLineEdit;
    taxonomySearch_->setObjectName(QStringLiteral("taxonomySearch"));
    taxonomySearch_->setMinimumHeight(44);
    taxonomySearch_->setClearButtonEnabled(true);
    app::ui::addLeadingIcon(taxonomySearch_, QStringLiteral("search"));
    connect(taxonomySearch_, &QLineEdit::textChanged, this, &InventoryScreen::setTaxonomySearch);
    row->addWidget(taxonomySearch_, 1);
    newTaxonomyItem_ = new QPushButton;
    newTaxonomyItem_->setObjectName(QStringLiteral("taxonomyNewItem"));
    newTaxonomyItem_->setCursor(Qt::PointingHandCursor);
    newTaxonomyItem_->setMinimumHeight(40);
    app::ui::setThemedIcon(newTaxonomyItem_, QStringLiteral("add"), QStringLiteral("onPrimary"));
    // The kind is looked up at the click and not when connecting, so the same button creates an
    // item for whichever section is open.
    connect(newTaxonomyItem_, &QPushButton::clicked, this,
            [this] { showNewTaxonomyItemDialog(taxonomyKind(selectedSection_).type); });
    row->addWidget(newTaxonomyItem_);
    column->addLayout(row);

    taxonomyPages_ = new QStackedWidget;
    taxonomyLoading_ = app::ui::progressPage();
    taxonomyLoading_->setObjectName(QStringLiteral("taxonomyLoading"));
    taxonomyPages_->addWidget(taxonomyLoading_);
    taxonomyError_ = centred(taxonomyPages_, QStringLiteral("taxonomyError"));
    taxonomyEmpty_ = new QWidget;
    taxonomyEmpty_->setObjectName(QStringLiteral("taxonomyEmpty"));
    auto* empty = new QVBoxLayout(taxonomyEmpty_);
    empty->addStretch(1);
    taxonomyEmptyIcon_ = new QLabel;
    taxonomyEmptyIcon_->setAlignment(Qt::AlignCenter);
    empty->addWidget(taxonomyEmptyIcon_);
    taxonomyEmptyText_ = new QLabel;
    taxonomyEmptyText_->setObjectName(QStringLiteral("taxonomyEmptyText"));
    taxonomyEmptyText_->setAlignment(Qt::AlignCenter);
    taxonomyEmptyText_->setWordWrap(true);
    taxonomyEmptyText_->setProperty(kRoleProperty, QStringLiteral("muted"));
    empty->addWidget(taxonomyEmptyText_);
    taxonomyCreateFirst_ = new QPushButton;
    taxonomyCreateFirst_->setObjectName(QStringLiteral("taxonomyCreateFirst"));
    taxonomyCreateFirst_->setProperty(kVariantProperty, QStringLiteral("tonal"));
    app::ui::setThemedIcon(taxonomyCreateFirst_, QStringLiteral("add"), QStringLiteral("primary"));
    connect(taxonomyCreateFirst_, &QPushButton::clicked, this,
            [this] { showNewTaxonomyItemDialog(taxonomyKind(selectedSection_).type); });
    empty->addWidget(taxonomyCreateFirst_, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    taxonomyPages_->addWidget(taxonomyEmpty_);
    taxonomyList_ = new FabClearListView(76);
    taxonomyList_->setObjectName(QStringLiteral("taxonomyList"));
    taxonomyList_->setFrameShape(QFrame::NoFrame);
    taxonomyList_->setUniformItemSizes(true);
    taxonomyList_->setMouseTracking(true);
    taxonomyList_->setSelectionMode(QAbstractItemView::NoSelection);
    taxonomyList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    taxonomyList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    taxonomyList_->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    taxonomyModel_ = new TaxonomyListModel(this);
    taxonomyList_->setModel(taxonomyModel_);
    taxonomyList_->setItemDelegate(new TaxonomyCardDelegate(taxonomyList_));
    taxonomyList_->viewport()->installEventFilter(this);
    taxonomyPages_->addWidget(taxonomyList_);
    column->addWidget(taxonomyPages_, 1);
    return tab;
}

// The registry is a singleton and can outlive this screen, so each target holds a QPointer and
// answers null once the screen is gone. Clearing first removes targets left by an earlier
// inventory screen.
void InventoryScreen::registerGuideTargets() {
    QPointer<InventoryScreen> self(this);
    auto& guides = app::ui::GuideTargetRegistry::instance();
    guides.clearScreen(kInventoryGuideId);
    guides.registerTarget(kInventoryGuideId,
                          {kGuideSections, {},
                           QStringLiteral("Acá navegás entre Productos, Categorías, Marcas, Atributos y Etiquetas de "
                                          "tu catálogo."),
                           [self]() -> QWidget* { return self ? self->chipsRow_ : nullptr; }});
    guides.registerTarget(kInventoryGuideId,
                          {kGuideNewItem, {},
                           QStringLiteral("Cargá un producto nuevo (o una categoría/marca si estás en otra pestaña) "
                                          "con este botón."),
                           [self]() -> QWidget* { return self && self->fab_->isVisible() ? self->fab_ : nullptr; }});
    guides.registerTarget(kInventoryGuideId,
                          {kGuideImport, {},
                           QStringLiteral("Traé tu catálogo desde un CSV (Excel): mapeá columnas y creá o actualizá "
                                          "productos en masa."),
                           [self]() -> QWidget* {
                               // In the narrow layout the import button is hidden, so the guide
                               // points at the menu button instead. When neither is visible, as in
                               // selection mode, there is no target and null is returned.
                               if (!self) return nullptr;
                               if (self->csvImport_->isVisible()) return self->csvImport_;
                               return self->menuButton_->isVisible() ? self->menuButton_ : nullptr;
                           }});
}

// ------------------------------------------------------------------ loads

void InventoryScreen::productsChanged() {
    // A provider read for the first time may settle at once and call back here.
    if (refreshing_) return;
    refreshing_ = true;
    const auto& value = productProviders(scope_).products.value();
    refreshing_ = false;
    if (value.hasData()) {
        // Starts the digest and returns without waiting for it. The page and the filter bar keep
        // showing the previous list until showDigest redraws them, so only the frame is refreshed
        // here.
        digestProducts();
        // The frame follows the user's rights at once; its counts follow the digest.
        refreshFrame();
        return;
    }
    // products_ is left alone on this path. During a reload the page therefore keeps the old
    // cards, while on an error refreshProductsPage puts the error page in front of them.
    if (value.hasError()) productError_->setText(QStringLiteral("Error al cargar: ") + value.error);
    // A failed or new load makes any digest on its way old.
    digested_ = ++digesting_;
    // Moving both counters together also settles productsInStep. With digesting_ at 4 and
    // digested_ at 3, both become 5: the running digest holds 4, finds 5 and stops, and no digest
    // counts as outstanding.
    refreshFilterBar();
    refreshProductsPage();
    refreshFrame();
}

// Each call takes a number, and only the holder of the latest one may write to the screen. If two
// changes come quickly and get 7 and 8, the first finds digesting_ at 8 after its next wait and
// ends, so an old list never replaces a newer one whichever worker finishes first.
QCoro::Task<void> InventoryScreen::digestProducts() {
    const quint64 asked = ++digesting_;
    QPointer<InventoryScreen> self(this);
    // The shared list of a patch may still be on its way from a worker.
    auto sharing = productProviders(scope_).sharedProducts();
    std::shared_ptr<const std::vector<data::Product>> products = co_await sharing;
    // self has to be tested first: digesting_ is a member, so reading it after the screen was
    // destroyed during the wait would touch freed memory. The same order is needed after the
    // second wait.
    if (!self || asked != digesting_ || !products) co_return;
    // The lambda holds its own shared pointer, so the list stays alive for the worker even if the
    // provider moves on to another one. It captures nothing of the screen, which may go away
    // meanwhile.
    auto digesting = state::onWorkerOwning([products] { return digestList(*products); });
    ListDigest digest = co_await digesting;
    // A newer value is on its way, or the screen went.
    if (!self || asked != digesting_) co_return;
    // From here on productsInStep can be true again, provided the provider is not loading.
    digested_ = asked;
    showDigest(std::move(products), std::move(digest));
}

// Puts a list and everything derived from it in place in one go on the screen's side, so cards,
// counts and filters do not mix two versions. The model and the members come first, because the
// refresh calls at the end only read them.
void InventoryScreen::showDigest(std::shared_ptr<const std::vector<data::Product>> products, ListDigest digest) {
    // The list shown until now is freed off this thread once the model lets go of it.
    auto shown = std::exchange(products_, std::move(products));
    productModel_->setProducts(products_, std::move(digest.index));
    releaseInBackground(std::move(shown));
    productTexts_ = std::move(digest.texts);
    counts_ = std::move(digest.counts);
    lowStockCount_ = digest.lowStock;
    // Built from the new product texts together with the names in the taxonomy lists.
    // taxonomyChanged does the same merge when the lists change, so the options do not depend on
    // which side loads first.
    options_ = mergeFilterOptions(productTexts_, namesOf(taxonomy(scope_).categories),
                                  namesOf(taxonomy(scope_).brands), namesOf(taxonomy(scope_).tags));
    // The taxonomy model was given the address of counts_, so the new numbers are already in
    // reach. It still has to be told that they changed.
    taxonomyModel_->refreshCounts();
    maybeStartBackfill();
    refreshFilterBar();
    refreshProductsPage();
    refreshFrame();
}

// True when what is shown matches the provider's latest settled value. Equal counters mean no
// digest is on its way, and the loading test covers the time before a new value has started one.
// While digest 8 runs after 7 was shown, 7 and 8 differ and the answer is false.
bool InventoryScreen::productsInStep() const {
    return digested_ == digesting_ && !productProviders(scope_).products.value().isLoading();
}

void InventoryScreen::taxonomyChanged() {
    if (refreshing_) return;
    // Any of the reads below can make its provider signal at once and lead back here. The flag
    // turns that inner call away, and the outer one goes on with the values it has read.
    refreshing_ = true;
    const QStringList categories = namesOf(taxonomy(scope_).categories);
    const QStringList brands = namesOf(taxonomy(scope_).brands);
    const QStringList tags = namesOf(taxonomy(scope_).tags);
    // The names are not needed, as there is no filter for attributes. The read makes sure this
    // list is asked for as well, because its chip shows a count.
    namesOf(taxonomy(scope_).attributes);
    refreshing_ = false;
    options_ = mergeFilterOptions(productTexts_, categories, brands, tags);
    refreshFilterBar();
    refreshTaxonomyTab();
    // refreshTaxonomyTab returns early while the products are shown, so the chip counts are
    // updated separately.
    refreshChips();
}

// Runs at most once for each screen, and only when there are products to read from. The flag is
// set before the call is scheduled, so another digest arriving in between cannot queue a second
// run. The zero timer lets the current refresh finish first.
void InventoryScreen::maybeStartBackfill() {
    if (taxonomyBackfillStarted_ || !products_ || products_->empty()) return;
    taxonomyBackfillStarted_ = true;
    QPointer<InventoryScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->runBackfill();
    });
}

// The caller drops this task, so an exception has to end here or nobody would handle it. Nothing
// of the screen is used after the wait, so no check is needed that it still exists. A failed run
// is not repeated by this screen.
QCoro::Task<void> InventoryScreen::runBackfill() {
    try {
        auto job = taxonomy(scope_).repository().syncTaxonomyFromProducts();
        co_await job;
    } catch (const std::exception&) {
        // The lists read the items again on their next load; nothing to show.
    }
}

// ------------------------------------------------------------------ drawing

int InventoryScreen::sectionCount(int section) const {
    // Counts what is loaded, not what search or filters leave visible. The product number comes
    // from the last digest shown, the others straight from their providers, where a list without
    // data counts as 0.
    if (section == 0) return int(loadedProducts().size());
    auto& provider = listOf(scope_, section);
    const auto& v = provider.value();
    return v.hasData() ? int(v.data->size()) : 0;
}

QString InventoryScreen::newItemLabel() const {
    if (selectedSection_ == 0) return QStringLiteral("Nuevo Producto");
    return QStringLiteral("Nueva ") + taxonomyKind(selectedSection_).singular;
}

// setChecked raises toggled but not clicked, so setting the chips here does not call selectSection
// again.
void InventoryScreen::refreshChips() {
    for (int i = 0; i < 5; ++i) {
        chips_[size_t(i)]->setChecked(i == selectedSection_);
        chips_[size_t(i)]->setText(kSections[i].label + QStringLiteral("  ") + QString::number(sectionCount(i)));
    }
}

// Refills all three boxes on each call, because both the options and the chosen filter may have
// changed. filters_ holds the truth, and the boxes only display it.
void InventoryScreen::refreshFilterBar() {
    auto fill = [](QComboBox* box, const QStringList& options, const QString& allLabel, bool tag,
                   const QString& filter) {
        const QSignalBlocker block(box);
        box->clear();
        for (const QString& o : options) {
            // The label is for reading and the raw option is stored as data, which is what the
            // activated handlers pass on. A tag "oferta" is shown as "#oferta", and kAllFilter is
            // shown as the box's text for all.
            const QString label = o == kAllFilter ? allLabel : (tag ? QStringLiteral("#") + o : o);
            box->addItem(label, o);
        }
        // Items were added in the order of options, so a position in that list is also the
        // position in the box.
        const int at = options.indexOf(filter);
        box->setCurrentIndex(at >= 0 ? at : 0);
        const bool highlighted = filter != kAllFilter;
        app::ui::setOwnStyleSheet(box, highlighted ? QStringLiteral("SELF{border:2px solid %1;font-weight:bold;}")
                                                         .arg(appliedTheme().scheme.primary.name())
                                                   : QString());
    };
    fill(categoryBox_, options_.categories, QStringLiteral("Categoría: Todas"), false, filters_.categoryFilter);
    fill(brandBox_, options_.brands, QStringLiteral("Marca: Todas"), false, filters_.brandFilter);
    fill(tagBox_, options_.tags, QStringLiteral("Etiqueta: Todas"), true, filters_.tagFilter);
    clearFilters_->setVisible(filters_.anyTaxonomyFilter());
}

// The order of the tests matters. An error comes before any older list, a missing list means that
// no digest has arrived yet, and only then do the row counts mean something. With 20 products of
// which none passes the filters, totalCount is 20 and rowCount 0, which gives the no-match page
// and not the empty one.
void InventoryScreen::refreshProductsPage() {
    const auto& value = productProviders(scope_).products.value();
    if (value.hasError())
        productPages_->setCurrentWidget(productError_);
    else if (!products_)
        productPages_->setCurrentWidget(productLoading_);
    else if (productModel_->totalCount() == 0)
        productPages_->setCurrentWidget(productEmpty_);
    else if (productModel_->rowCount() == 0)
        productPages_->setCurrentWidget(productNoMatch_);
    else
        productPages_->setCurrentWidget(productList_);
}

// Redraws the shared taxonomy page for the selected section. It does nothing for the products
// section, so callers may call it after any change without checking the section themselves.
void InventoryScreen::refreshTaxonomyTab() {
    if (selectedSection_ == 0) return;
    const TaxonomyKind& kind = taxonomyKind(selectedSection_);
    taxonomySearch_->setPlaceholderText(QStringLiteral("Buscar ") + kind.plural + QStringLiteral("..."));
    newTaxonomyItem_->setText(QStringLiteral("Nueva ") + kind.singular);
    taxonomyCreateFirst_->setText(QStringLiteral("Crear primera ") + kind.singular);
    taxonomyEmptyIcon_->setPixmap(app::ui::materialPixmap(kind.icon, QColor(0x9e, 0x9e, 0x9e), 64));
    auto& provider = listOf(scope_, selectedSection_);
    refreshing_ = true;
    const auto& v = provider.value();
    refreshing_ = false;
    // The loading page appears only while the model still holds another kind of item, whose cards
    // would be wrong here. When the same kind is loaded again, its present cards stay up and the
    // page does not flicker.
    if (v.isLoading() && taxonomyModel_->type() != kind.type) {
        taxonomyPages_->setCurrentWidget(taxonomyLoading_);
        return;
    }
    if (v.hasError()) {
        taxonomyError_->setText(QStringLiteral("Error al cargar ") + kind.plural + QStringLiteral(": ") + v.error);
        taxonomyPages_->setCurrentWidget(taxonomyError_);
        return;
    }
    // Passes the address of counts_, not a copy, so showDigest can replace the numbers in place.
    // The kind and the right stored here are what the loading test above and refreshFrame compare
    // against later.
    if (v.hasData()) taxonomyModel_->setItems(kind.type, *v.data, &counts_, canManage());
    taxonomyModel_->setSearch(taxonomySearchText_);
    if (taxonomyModel_->rowCount() == 0) {
        taxonomyEmptyText_->setText(taxonomySearchText_.isEmpty()
                                        ? QStringLiteral("No hay ") + kind.plural + QStringLiteral(" registradas todavía.")
                                        : QStringLiteral("No se encontraron ") + kind.plural + QStringLiteral(" con \"") +
                                              taxonomySearchText_ + QStringLiteral("\"."));
        taxonomyPages_->setCurrentWidget(taxonomyEmpty_);
    } else {
        taxonomyPages_->setCurrentWidget(taxonomyList_);
    }
}

// Brings title, buttons, selection and chips in line with the current members, and can be called
// after any change to them. Selection mode and the normal tools exclude each other, and among the
// tools the narrow layout shows only the menu button.
void InventoryScreen::refreshFrame() {
    const bool manage = canManage();
    if (!manage && selectionMode_) {
        // Selection belongs to managers; a permission change ends it.
        selectionMode_ = false;
        selectedProductIds_.clear();
    }
    productModel_->setView(&selectedProductIds_, selectionMode_, manage, wide_);
    // The taxonomy model keeps the right it was last given, so the page is redrawn only when that
    // right has changed and the page is in use.
    if (taxonomyModel_->canManage() != manage && selectedSection_ != 0) refreshTaxonomyTab();
    title_->setText(selectionMode_ ? QString::number(selectedProductIds_.size()) +
                                         QStringLiteral(" productos seleccionados")
                                   : QStringLiteral("Mi Inventario"));
    title_->setWordWrap(selectionMode_);
    const bool tools = !selectionMode_;
    bell_->setVisible(tools && wide_);
    // The layout and the mode need no test here: the badge is a child of the bell and stays hidden
    // whenever the bell is.
    bellBadge_->setVisible(lowStockCount_ > 0);
    bellBadge_->setText(QString::number(lowStockCount_));
    // The new text must set the width before the badge is placed by it. On the 40 pixel bell a
    // badge 16 wide goes to x = 24, and a wider number starts further left.
    bellBadge_->adjustSize();
    bellBadge_->move(bell_->width() - bellBadge_->width(), 0);
    catalogue_->setVisible(tools && wide_);
    valuation_->setVisible(tools && wide_);
    valuation_->setEnabled(canSeeCost());
    wooSync_->setVisible(tools && wide_ && wooImportAvailable());
    bulk_->setVisible(tools && wide_ && manage);
    menuButton_->setVisible(tools && !wide_);
    csvImport_->setVisible(tools && wide_ && manage);
    csvBackup_->setVisible(tools && wide_);
    bulkEdit_->setVisible(tools && wide_ && manage && products_ && !products_->empty());
    selectAll_->setVisible(selectionMode_);
    cancelSelection_->setVisible(selectionMode_);
    deleteSelected_->setVisible(selectionMode_);
    deleteSelected_->setEnabled(!selectedProductIds_.isEmpty());
    fab_->setVisible(manage);
    fab_->setText(newItemLabel());
    // The label changes with the section, so the button takes its new size before the resizeEvent
    // call below uses that size to place it.
    fab_->adjustSize();
    refreshChips();
    resizeEvent(nullptr);
    productList_->viewport()->update();
}

// Also called by refreshFrame with null, only to place the button again. There is no real event
// then, so the base class is left out.
void InventoryScreen::resizeEvent(QResizeEvent* event) {
    if (event) QWidget::resizeEvent(event);
    const bool wide = isWideInventory(this);
    if (wide != wide_) {
        // Stored before refreshFrame, because that calls back into this method. The inner call
        // finds both values equal, places the button and ends, so the two methods cannot go round
        // in a loop.
        wide_ = wide;
        refreshFrame();
        return;
    }
    // Leaves 24 pixels to the right and bottom edges: on a screen of 1000 by 700 a button of 180
    // by 52 goes to 796, 624. raise() keeps it above the lists.
    fab_->move(width() - fab_->width() - 24, height() - fab_->height() - 24);
    fab_->raise();
}

// ------------------------------------------------------------------ state changes

void InventoryScreen::selectSection(int section) {
    // Numbers outside the table are pulled to the nearest section, so -1 becomes 0 and 7 becomes
    // 4.
    section = std::clamp(section, 0, 4);
    if (section != selectedSection_) {
        selectedSection_ = section;
        taxonomySearchText_.clear();
        // A search belongs to one section and is dropped on a change. Without the blocker,
        // clearing the field would run setTaxonomySearch and redraw the tab before the page has
        // been switched; the refresh below does that once.
        const QSignalBlocker block(taxonomySearch_);
        taxonomySearch_->clear();
    }
    sections_->setCurrentIndex(selectedSection_ == 0 ? 0 : 1);
    refreshTaxonomyTab();
    refreshFrame();
}

// Serves both typing and calls from code. When code sets the text, the field is updated with its
// signals blocked, so this method does not run a second time for the same change.
void InventoryScreen::setSearchText(const QString& text) {
    if (search_->text() != text) {
        const QSignalBlocker block(search_);
        search_->setText(text);
    }
    const QString lowered = text.toLower();
    // Compares the lowered text, so going from "Mesa" to "mesa" does not filter the list again.
    if (lowered == filters_.searchQuery) return;
    filters_.searchQuery = lowered;
    applyFilters();
}

void InventoryScreen::setCategoryFilter(const QString& value) {
    filters_.categoryFilter = value;
    applyFilters();
}

void InventoryScreen::setBrandFilter(const QString& value) {
    filters_.brandFilter = value;
    applyFilters();
}

void InventoryScreen::setTagFilter(const QString& value) {
    filters_.tagFilter = value;
    applyFilters();
}

// Resets the three boxes only. The search text stays in force, so the list can still be narrowed
// afterwards.
void InventoryScreen::clearFilters() {
    filters_.categoryFilter = filters_.brandFilter = filters_.tagFilter = kAllFilter;
    applyFilters();
}

// The model has to filter first, because refreshProductsPage chooses between the list and the
// no-match page by the model's row count.
void InventoryScreen::applyFilters() {
    productModel_->setFilters(filters_);
    refreshFilterBar();
    refreshProductsPage();
}

void InventoryScreen::setTaxonomySearch(const QString& text) {
    if (taxonomySearch_->text() != text) {
        const QSignalBlocker block(taxonomySearch_);
        taxonomySearch_->setText(text);
    }
    // Only the stored search is trimmed and lowered, while the field keeps what was typed: "  Ro "
    // searches for "ro".
    taxonomySearchText_ = text.trimmed().toLower();
    refreshTaxonomyTab();
}

// ------------------------------------------------------------------ selection

void InventoryScreen::toggleProductSelection(int64_t id) {
    // Taking out the last product does not leave selection mode. The screen stays in it with 0
    // selected and the delete button disabled.
    if (selectedProductIds_.contains(id))
        selectedProductIds_.remove(id);
    else
        selectedProductIds_.insert(id);
    refreshFrame();
}

// Adds to the selection and does not replace it, so products chosen under an earlier filter stay
// chosen. With 1 and 2 selected and 2 and 3 visible, the result is 1, 2 and 3.
void InventoryScreen::selectAllVisible() {
    for (int64_t id : productModel_->visibleIds()) selectedProductIds_.insert(id);
    refreshFrame();
}

void InventoryScreen::exitSelectionMode() {
    selectionMode_ = false;
    selectedProductIds_.clear();
    refreshFrame();
}

void InventoryScreen::startSelection() {
    // Checks the right here too and does not rely on the button being hidden.
    if (!canManage()) return;
    selectionMode_ = true;
    selectedProductIds_.clear();
    refreshFrame();
}

// The row counts within the filtered model, not the whole list, and one that no longer exists is
// ignored. The product is copied out of the model, so what happens to the list afterwards does not
// affect it here.
void InventoryScreen::tapProduct(int row) {
    if (row < 0 || row >= productModel_->rowCount()) return;
    const data::Product product = productModel_->productAt(row);
    if (selectionMode_) {
        toggleProductSelection(product.id);
        return;
    }
    app::ui::openProductForm(scope_, this, product);
}

// Always starts a fresh selection, even when one is already running: with 1 and 2 selected, a long
// press on 5 leaves only 5. Without the manage right it does nothing.
void InventoryScreen::longPressProduct(int row) {
    if (!canManage() || row < 0 || row >= productModel_->rowCount()) return;
    selectionMode_ = true;
    selectedProductIds_.clear();
    selectedProductIds_.insert(productModel_->productAt(row).id);
    refreshFrame();
}

// Scrolls before measuring, because visualRect is relative to the viewport and changes with the
// scroll position. The call therefore moves the list despite being const. A product that rowOf
// does not find gives an empty rectangle and no scrolling.
QRect InventoryScreen::productCardRect(int64_t productId) const {
    const int row = productModel_->rowOf(productId);
    if (row < 0) return {};
    productList_->scrollTo(productModel_->index(row));
    return productList_->visualRect(productModel_->index(row));
}

QRect InventoryScreen::taxonomyCardRect(const QString& name) const {
    const int row = taxonomyModel_->rowOf(name);
    if (row < 0) return {};
    taxonomyList_->scrollTo(taxonomyModel_->index(row));
    return taxonomyList_->visualRect(taxonomyModel_->index(row));
}

}  // namespace bk::inventory::ui
