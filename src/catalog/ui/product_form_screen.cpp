/*
 * Runs the full-window form that adds or edits a product, from opening it over a window to saving,
 * sharing and AI-written descriptions. Texts live in the widgets and the rest in form_: loadFields
 * fills the widgets once, and collectFields copies them back before form_ is compared, checked or
 * saved. Unit, VAT rate and tags are written to form_ at once. The slow work runs in coroutines,
 * which test a QPointer after a wait because the page may have been closed meanwhile. Widgets are
 * built once and laid out again when the window crosses the compact width.
 */
#include "catalog/ui/product_form_screen.h"
#include "catalog/ui/product_form_parts.h"
#include "catalog/ui/section_card.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>
#include <cmath>

#include "app/business_profile_repository.h"
#include "app/permissions.h"
#include "app/ui/screen_guides.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/registries.h"
#include "app/ui/number_fields.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "app/ui/scan_burst.h"
#include "app/ui/window_page.h"
#include "catalog/ai_description.h"
#include "sales/sale_amounts.h"
#include "inventory/taxonomy_repository.h"
#include "platform/store/codec.h"
#include "catalog/ui/product_sections.h"
#include "catalog/ui/sales_channels_card.h"
#include "catalog/ui/suggestion_text_field.h"
#include "documents/ui/dialog_support.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/state/worker.h"
#include "settings/ui/settings_widgets.h"

namespace bk::catalog::ui {

using namespace form_parts;

namespace {

using app::ui::kRoleProperty;

const QColor kSaveOrange(0xFB, 0x8C, 0x00);

// "$" drawn as the field's leading mark.
void addMoneyPrefix(QLineEdit* edit) {
    // The pixmap has 40 by 40 real pixels with a ratio of 2, so the painter works in a 20 by 20
    // square and the sign stays sharp on dense screens.
    const int size = 20;
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into an icon, as a pixmap
        // should not be used while it is still being painted on.
        QPainter p(&pixmap);
        QFont font = edit->font();
        font.setPixelSize(15);
        p.setFont(font);
        p.setPen(app::ui::appliedTheme().scheme.onSurfaceVariant);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("$"));
    }
    edit->addAction(QIcon(pixmap), QLineEdit::LeadingPosition);
}

// A label above a one-line field for a number.
app::ui::FormField numberField(const QString& label, const QString& objectName, QWidget* parent,
                               bool money = false) {
    // A money field gets the "$" mark and the money behaviour, and any other number field gets the
    // quantity behaviour, so a field never carries both.
    auto f = app::ui::makeFormField(label, objectName, parent);
    f.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (money) {
        addMoneyPrefix(f.edit);
        app::ui::makeMoneyField(f.edit);
    } else {
        app::ui::makeQuantityField(f.edit);
    }
    return f;
}

// Keeps a full page over the whole window as the window resizes.
class WindowFollower : public QObject {
public:
    // The follower is a child of the page and goes away with it. Qt then drops the event filter
    // from the window by itself.
    WindowFollower(QWidget* page, QWidget* window) : QObject(page), page_(page), window_(window) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The page is a child of the window, so the window's own rectangle, which starts at 0,0,
        // is the right geometry for it. Returning false below lets the window handle its resize as
        // usual.
        if (watched == window_ && event->type() == QEvent::Resize) page_->setGeometry(window_->rect());
        return false;
    }

private:
    QWidget* page_;
    QWidget* window_;
};

}  // namespace

// ------------------------------------------------------------------ opener

void openProductFormPage(state::AppScope& scope, QWidget* from, std::optional<data::Product> product,
                         std::function<void()> closed) {
    // Without a widget to start from there is no window to cover. Nothing opens then, and the
    // closed callback is not called either.
    QWidget* window = from ? from->window() : nullptr;
    if (!window) return;
    auto* page = new ProductFormScreen(scope, std::move(product), window);
    // Closing the page deletes it. The closed callback below hangs on that deletion, so without
    // this attribute it would not run when the user leaves.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->setGeometry(window->rect());
    // Marked as a page over the window: a screen under it (the sale's search)
    // must not take the focus back from its fields.
    page->setProperty(app::ui::kOverWindowProperty, true);
    new WindowFollower(page, window);
    // The callback is put off to the event loop, so it runs after the page's destructor has
    // finished and not in the middle of it.
    if (closed)
        QObject::connect(page, &QObject::destroyed, window, [closed] { QTimer::singleShot(0, closed); });
    page->show();
    page->raise();
    // Focus is set last, once the page is shown and on top, so typing starts in the name field.
    if (auto* name = page->findChild<QLineEdit*>(QStringLiteral("productName"))) name->setFocus();
}

void install() {
    app::ui::setProductFormOpener(&openProductFormPage);
}

// ------------------------------------------------------------------ screen

ProductFormScreen::ProductFormScreen(state::AppScope& scope, std::optional<data::Product> product, QWidget* parent,
                                     const Clock& clock)
    : QWidget(parent), scope_(scope), clock_(clock), form_(loadProductForm(product)) {
    // The order matters from here on: the widgets must exist before loadFields fills them, and
    // compact_ must be known before arrange() picks a layout.
    setObjectName(QStringLiteral("productFormScreen"));
    setAutoFillBackground(true);
    buildWidgets();
    loadFields();
    compact_ = app::windowSizeOf(this).width() < kProductFormCompactBelow;
    arrange();

    // The refresh is put off to the event loop because a provider can announce a change while
    // refreshSuggestions is still reading it, which would start a second run inside the first. The
    // timer belongs to the page, so it is dropped if the page goes first.
    auto watch = [this](state::Provider& p) {
        connect(&p, &state::Provider::changed, this, [this] {
            QTimer::singleShot(0, this, [this] { refreshSuggestions(); });
        });
    };
    watch(scope_.get<inventory::ProductProviders>().products);
    auto& taxonomy = scope_.get<inventory::TaxonomyProviders>();
    watch(taxonomy.categories);
    watch(taxonomy.brands);
    watch(taxonomy.attributes);
    watch(taxonomy.tags);
    watch(scope_.get<StoredSupplierProviders>().suppliers);
    auto& permissions = scope_.get<app::PermissionProviders>().permissionSet;
    // Permissions can change while the page is open, so the cost field and the read-only state
    // follow them live. A hidden cost field keeps its text and is still collected, so the product
    // does not lose its cost.
    connect(&permissions, &state::Provider::changed, this, [this] {
        costBox_->setVisible(app::hasPermission(scope_, kCostPermission));
        applyAccess();
    });
    applyAccess();
    auto& profile = scope_.get<app::BusinessProfileProviders>().profile;
    connect(&profile, &state::Provider::changed, this, &ProductFormScreen::applyVatCondition);
    applyVatCondition();
    refreshSuggestions();
    // The fields are read back before the snapshot is taken. If a field rewrites the text it was
    // given, the rewritten form lands in both form_ and loaded_, and goBack does not take it for
    // something the user typed.
    collectFields();
    loaded_ = form_;
    // The guided tour is offered just for a new product. Its targets are registered before it is
    // scheduled, so that the steps have widgets to point at.
    if (!editing()) {
        registerGuideTargets();
        app::ui::GuideService::instance().scheduleScreenGuide(this, kProductGuideId, productGuideAnchors());
    }
}

ProductFormScreen::~ProductFormScreen() = default;

// Creates the widgets and their connections, but does not place the sections on the page. They get
// body_ as parent and wait for arrange(), which can then lay them out more than once.
void ProductFormScreen::buildWidgets() {
    const auto& theme = app::ui::appliedTheme();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("productFormTitleBar"));
    bar->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 16, 8);
    barRow->setSpacing(8);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("productFormBack"));
    back->setToolTip(QStringLiteral("Volver"));
    back->setIconSize(QSize(24, 24));
    back->setIcon(app::ui::materialIcon(QStringLiteral("arrow_back"), theme.titleBar.iconColor, 24));
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QToolButton::clicked, this, [this] { goBack(); });
    barRow->addWidget(back);
    auto* title = new settings::ui::TwoLineLabel(bar);
    title->setObjectName(QStringLiteral("productFormTitle"));
    title->setProperty(kRoleProperty, QStringLiteral("title"));
    // Reads form_.product directly, so it must be set whenever editing() is true.
    title->setFullText(editing() ? QStringLiteral("Editar Producto: ") + form_.product->name
                                 : QStringLiteral("Agregar Nuevo Producto"));
    title_ = title;
    barRow->addWidget(title_, 1);
    if (!editing()) barRow->addWidget(new app::ui::ScreenGuideButton(kProductGuideId, productGuideAnchors(), bar));
    if (editing()) {
        auto* share = new QToolButton(bar);
        share->setObjectName(QStringLiteral("productShare"));
        share->setToolTip(QStringLiteral("Compartir por WhatsApp"));
        share->setIcon(app::ui::materialIcon(QStringLiteral("share"), app::ui::successColor(), 24));
        share->setIconSize(QSize(24, 24));
        share->setAutoRaise(true);
        share->setCursor(Qt::PointingHandCursor);
        connect(share, &QToolButton::clicked, this, [this] { openShareDialog(); });
        barRow->addWidget(share);
    }
    root->addWidget(bar);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("productFormScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QFrame(scroll_->viewport());
    page->setObjectName(QStringLiteral("productFormBody"));
    page->setProperty(kRoleProperty, QStringLiteral("page"));
    body_ = page;
    scroll_->setWidget(body_);
    root->addWidget(scroll_, 1);
    // The save button stays in sight below the scrolling page, however long it is.
    saveBar_ = new QFrame(this);
    saveBar_->setObjectName(QStringLiteral("productSaveBar"));
    saveBar_->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* saveRow = new QHBoxLayout(saveBar_);
    saveRow->setContentsMargins(16, 8, 16, 12);
    root->addWidget(saveBar_);
    // The shortcut answers while the focus is on the page or inside it, so Ctrl+S pressed
    // elsewhere in the window does not save this form.
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, [this] {
        // Hiding the save bar does not switch the shortcut off, so the read-only state is asked
        // here. The button's enabled state also tells whether a save is already running.
        if (!readOnly_ && save_->isEnabled()) saveProductForm();
    });

    basicHeading_ = settings::ui::sectionHeading(QStringLiteral("Datos Básicos"), body_);

    nameRow_ = new QWidget(body_);
    {
        auto* row = hbox(12);
        nameRow_->setLayout(row);
        auto name = app::ui::makeFormField(QStringLiteral("Nombre del Producto *"), QStringLiteral("productName"), nameRow_);
        auto code = app::ui::makeFormField(QStringLiteral("Código de Barras / SKU (Opcional)"),
                                           QStringLiteral("productBarcode"), nameRow_);
        name_ = name.edit;
        barcode_ = code.edit;
        // A product's code is scanned into its field, also over the sale.
        barcode_->setProperty(app::ui::kTakesCodesProperty, true);
        row->addWidget(name.container, 3);
        row->addWidget(code.container, 2);
    }

    priceRow_ = new QWidget(body_);
    priceRow_->setObjectName(QStringLiteral("productPriceRow"));
    {
        auto* row = hbox(12);
        priceRow_->setLayout(row);
        auto price = numberField(QStringLiteral("Precio Venta *"), QStringLiteral("productPrice"), priceRow_, true);
        auto cost = numberField(QStringLiteral("Precio Costo"), QStringLiteral("productCost"), priceRow_, true);
        price_ = price.edit;
        cost_ = cost.edit;
        costBox_ = cost.container;
        row->addWidget(price.container, 1);
        row->addWidget(costBox_, 1);
        costBox_->setVisible(app::hasPermission(scope_, kCostPermission));
    }

    tiersCard_ = settings::ui::card(body_);
    tiersCard_->setObjectName(QStringLiteral("priceListsCard"));
    {
        auto* column = new QVBoxLayout(tiersCard_);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(8);
        auto* head = hbox(8);
        head->addWidget(iconLabel(QStringLiteral("sell"), theme.scheme.primary, 22, tiersCard_));
        head->addWidget(boldLabel(QStringLiteral("Listas de Precios Adicionales"), tiersCard_), 1);
        column->addLayout(head);
        auto* hint = settings::ui::mutedText(
            QStringLiteral("Escribe para buscar o crear una nueva lista de precios (Ej: Mayorista)."), tiersCard_);
        hint->setStyleSheet(QStringLiteral("font-size: 12px;"));
        column->addWidget(hint);
        // Price rows go into a layout of their own, so new ones land above the button that adds
        // them.
        tierLines_ = new QVBoxLayout;
        tierLines_->setSpacing(8);
        column->addLayout(tierLines_);
        auto* add = settings::ui::iconButton(QStringLiteral("Agregar Otra Lista de Precio"), QStringLiteral("add"),
                                             QStringLiteral("priceListAdd"), tiersCard_, QStringLiteral("text"));
        // The lambda drops the checked flag that clicked carries and calls the method with its
        // default name and price.
        connect(add, &QPushButton::clicked, this, [this] { addPriceTierRow(); });
        column->addWidget(add, 0, Qt::AlignLeft);
    }

    // Must come after price_ is made, because the panel connects to that field in its constructor.
    // It shares form_ with the page and writes the picked VAT rate into it.
    vat_ = new VatPanel(form_, price_, body_);

    auto stock = numberField(QStringLiteral("Stock Actual *"), QStringLiteral("productStock"), body_);
    stock_ = stock.edit;
    stockBox_ = stock.container;
    auto unit = settings::ui::makeChoiceField(QStringLiteral("Medida"), QStringLiteral("productUnit"), body_);
    unit_ = unit.combo;
    unitBox_ = unit.container;
    // The unit goes straight into the form on the user's pick. collectFields does not read this
    // box, so without this connection a new unit would not be saved.
    connect(unit_, &QComboBox::activated, this, [this](int i) { form_.unit = unit_->itemText(i); });
    auto minStock = numberField(QStringLiteral("Stock Mínimo (Alerta)"), QStringLiteral("productMinStock"), body_);
    minStock_ = minStock.edit;
    minStockBox_ = minStock.container;

    // The barcode is passed as a function so that the section reads what the field holds at the
    // moment it asks, not what it held when the page was built.
    images_ = new ProductImagesSection(form_, [this] { return barcode_->text(); }, body_);

    taxonomyRow_ = new QWidget(body_);
    {
        auto* row = hbox(12);
        taxonomyRow_->setLayout(row);
        category_ = new SuggestionTextField(QStringLiteral("Categoría"), QStringLiteral("productCategory"), false, taxonomyRow_);
        brand_ = new SuggestionTextField(QStringLiteral("Marca"), QStringLiteral("productBrand"), false, taxonomyRow_);
        row->addWidget(category_, 1);
        row->addWidget(brand_, 1);
    }
    supplier_ = new SuggestionTextField(QStringLiteral("Proveedor Principal"), QStringLiteral("productSupplier"), false, body_);
    dividerVariants_ = settings::ui::divider(body_);
    variants_ = new ProductVariantsSection(form_, [this] { return barcode_->text(); }, body_);
    dividerAfterVariants_ = settings::ui::divider(body_);

    shippingHeading_ = settings::ui::sectionHeading(QStringLiteral("Datos de Envío y Atributos"), body_);
    auto weight = numberField(QStringLiteral("Peso de Envío en Kg (Logística)"), QStringLiteral("productWeight"), body_);
    weight_ = weight.edit;
    weightBox_ = weight.container;
    auto dims = app::ui::makeFormField(QStringLiteral("Dimensiones (ej. 10x15x20 cm)"), QStringLiteral("productDimensions"), body_);
    dimensions_ = dims.edit;
    dimensionsBox_ = dims.container;
    attributes_ = new SuggestionTextField(QStringLiteral("Atributos (Separar por comas)"), QStringLiteral("productAttributes"),
                                          true, body_);

    tagsCard_ = settings::ui::card(body_);
    tagsCard_->setObjectName(QStringLiteral("tagsCard"));
    {
        auto* column = new QVBoxLayout(tagsCard_);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(10);
        auto* head = hbox(8);
        head->addWidget(iconLabel(QStringLiteral("label"), kBlue, 22, tagsCard_));
        head->addWidget(boldLabel(QStringLiteral("Etiquetas / Tags"), tagsCard_), 1);
        auto* add = settings::ui::iconButton(QStringLiteral("Añadir Etiqueta"), QStringLiteral("add"),
                                             QStringLiteral("productAddTag"), tagsCard_, QStringLiteral("tonal"));
        connect(add, &QPushButton::clicked, this, &ProductFormScreen::openTagDialog);
        head->addWidget(add);
        column->addLayout(head);
        tagChips_ = new QWidget(tagsCard_);
        tagChips_->setObjectName(QStringLiteral("productTagChips"));
        // The layout attaches itself to the widget and is not kept in a member. refreshTags gets
        // it back through tagChips_->layout().
        new app::ui::FlowLayout(tagChips_, 8);
        column->addWidget(tagChips_);
        noTags_ = settings::ui::mutedText(
            QStringLiteral("Sin etiquetas asignadas. Haz clic en \"Añadir Etiqueta\" para seleccionar o crear "
                           "etiquetas (ej: Oferta, Destacado, Vegano)."),
            tagsCard_);
        noTags_->setObjectName(QStringLiteral("productNoTags"));
        noTags_->setStyleSheet(QStringLiteral("font-size: 13px;"));
        column->addWidget(noTags_);
    }

    dividerDescriptions_ = settings::ui::divider(body_);
    descriptionsHeading_ =
        settings::ui::sectionHeading(QStringLiteral("Descripciones del Producto (Web y Catálogo)"), body_);
    shortBox_ = new DescriptionBox(QStringLiteral("Descripción Corta (SEO / Listados)"), QStringLiteral("shortDescriptionBox"),
                                   true, body_);
    longBox_ = new DescriptionBox(QStringLiteral("Descripción Larga (HTML básico para web)"),
                                  QStringLiteral("longDescriptionBox"), false, body_);

    aiButton_ = settings::ui::iconButton(QStringLiteral("Generar con IA"), QStringLiteral("auto_awesome"),
                                         QStringLiteral("productGenerateAi"), body_, QStringLiteral("text"));
    aiButton_->setIcon(app::ui::materialIcon(QStringLiteral("auto_awesome"), kAmber, 20));
    app::ui::setOwnStyleSheet(aiButton_, QStringLiteral("color: %1; font-weight: bold;").arg(kAmber.darker(130).name()));
    connect(aiButton_, &QPushButton::clicked, this, [this] { generateAiDescription(); });

    channels_ = new SalesChannelsCard(scope_, form_.product, body_);

    save_ = new QPushButton(editing() ? QStringLiteral("Actualizar Producto") : QStringLiteral("Guardar Producto"),
                            saveBar_);
    save_->setObjectName(QStringLiteral("productSave"));
    save_->setToolTip(save_->text() + QStringLiteral(" (Ctrl+S)"));
    saveBar_->layout()->addWidget(save_);
    save_->setMinimumHeight(52);
    save_->setCursor(Qt::PointingHandCursor);
    const QColor ground = editing() ? kSaveOrange : theme.scheme.primary;
    // The disabled colours matter during a save, when the button is switched off: without them it
    // would keep its coloured ground and look ready to press.
    save_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; font-size: 16px; }"
                                        "QPushButton:hover { background: %2; }"
                                        "QPushButton:disabled { background: palette(midlight); color: palette(dark); }")
                             .arg(ground.name(), ground.lighter(110).name()));
    // The task is not kept. The coroutine runs on by itself, and saving_ keeps a second click from
    // starting another save.
    connect(save_, &QPushButton::clicked, this, [this] { saveProductForm(); });
}

void ProductFormScreen::arrange() {
    // A widget refuses a second layout while it has one, so the old one goes first. Deleting it
    // also removes the layouts nested in it but leaves the widgets alone, since they belong to
    // body_. On the first call there is none, and deleting null does nothing.
    delete body_->layout();
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(16, 16, 16, 32);
    column->setSpacing(16);
    column->addWidget(basicHeading_);

    auto* basic = new QVBoxLayout;
    basic->setSpacing(16);
    basic->addWidget(nameRow_);
    basic->addWidget(priceRow_);
    basic->addWidget(tiersCard_);
    basic->addWidget(vat_);
    // In a narrow window stock and unit share a row, the minimum stock sits below them and the
    // images follow underneath. In a wide one the three fields share a row and the images take a
    // column at the side, one part in three of the width.
    if (compact_) {
        auto* row = hbox(12);
        row->addWidget(stockBox_, 1);
        row->addWidget(unitBox_, 1);
        basic->addLayout(row);
        basic->addWidget(minStockBox_);
        column->addLayout(basic);
        column->addWidget(images_);
    } else {
        auto* row = hbox(12);
        row->addWidget(stockBox_, 1);
        row->addWidget(unitBox_, 1);
        row->addWidget(minStockBox_, 1);
        basic->addLayout(row);
        auto* split = hbox(16);
        split->addLayout(basic, 2);
        split->addWidget(images_, 1, Qt::AlignTop);
        column->addLayout(split);
    }
    // From here down both layouts are alike. A section made in buildWidgets has to be added here
    // or in the branches above, or it would stay unplaced on the page.
    column->addWidget(taxonomyRow_);
    column->addWidget(supplier_);
    column->addWidget(dividerVariants_);
    column->addWidget(variants_);
    column->addWidget(dividerAfterVariants_);
    column->addWidget(shippingHeading_);
    column->addWidget(weightBox_);
    column->addWidget(dimensionsBox_);
    column->addWidget(attributes_);
    column->addWidget(tagsCard_);
    column->addWidget(dividerDescriptions_);
    column->addWidget(descriptionsHeading_);
    column->addWidget(shortBox_);
    column->addWidget(longBox_);
    column->addWidget(aiButton_, 0, Qt::AlignRight);
    column->addWidget(channels_);
    column->addStretch(1);
    arranged_ = true;
}

void ProductFormScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout is rebuilt when the window crosses the limit, not on each step of a resize, as
    // that would lay the whole form out again for every pixel.
    const bool compact = app::windowSizeOf(this).width() < kProductFormCompactBelow;
    if (compact != compact_) {
        compact_ = compact;
        arrange();
    }
}

void ProductFormScreen::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A line edit lets Enter pass on; a multi-line box keeps it for its text.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        qobject_cast<QLineEdit*>(focusWidget())) {
        // Enter works like Tab in a one-line field. The keypad's own Enter carries KeypadModifier,
        // which is masked out so that both keys behave alike, while Enter with Ctrl or Shift is
        // passed to the base class.
        focusNextChild();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Meant to run once: addPriceTierRow appends, so a second call would show each price list twice.
void ProductFormScreen::loadFields() {
    name_->setText(form_.name);
    barcode_->setText(form_.barcode);
    price_->setText(form_.price);
    cost_->setText(form_.cost);
    stock_->setText(form_.stock);
    minStock_->setText(form_.minStock);
    category_->edit()->setText(form_.category);
    brand_->edit()->setText(form_.brand);
    supplier_->edit()->setText(form_.supplier);
    weight_->setText(form_.weight);
    dimensions_->setText(form_.dimensions);
    attributes_->edit()->setText(form_.attributes);
    // Setting text leaves the cursor at its end, which scrolls a long value so that its beginning
    // is out of sight. Moving it to 0 shows the start.
    for (QLineEdit* edit : {name_, barcode_, price_, cost_, stock_, minStock_, category_->edit(), brand_->edit(),
                            supplier_->edit(), weight_, dimensions_, attributes_->edit()})
        edit->setCursorPosition(0);
    shortBox_->setText(form_.shortDescription);
    longBox_->setText(form_.description);
    unit_->clear();
    for (const auto& u : form_.unitChoices) unit_->addItem(u);
    // A unit that is not among the choices gives -1 and leaves the box without a selection.
    // form_.unit keeps its value, because this call does not fire the activated signal.
    unit_->setCurrentIndex(int(form_.unitChoices.indexOf(form_.unit)));
    // The loop walks over a copy, so it does not depend on form_.priceTierRows, which
    // collectFields clears and fills again.
    const auto rows = form_.priceTierRows;
    for (const auto& row : rows) addPriceTierRow(row.name, row.price);
    refreshTags();
    // An empty price set into an empty field sends no textChanged, so the panel is brought up to
    // date by hand.
    vat_->refresh();
}

// Copies what the widgets hold into form_, without checking or trimming it. Unit, VAT rate and
// tags are left out because they are written to form_ when they change. Callers run it before they
// rely on form_.
void ProductFormScreen::collectFields() {
    form_.name = name_->text();
    form_.barcode = barcode_->text();
    form_.price = price_->text();
    form_.cost = cost_->text();
    form_.stock = stock_->text();
    form_.minStock = minStock_->text();
    form_.category = category_->edit()->text();
    form_.brand = brand_->edit()->text();
    form_.supplier = supplier_->edit()->text();
    form_.weight = weight_->text();
    form_.dimensions = dimensions_->text();
    form_.attributes = attributes_->edit()->text();
    form_.shortDescription = shortBox_->text();
    form_.description = longBox_->text();
    // The list is rebuilt from the rows on screen in their order, so removed rows vanish from the
    // form. Rows left blank are taken along too.
    form_.priceTierRows.clear();
    for (const auto& line : tiers_) form_.priceTierRows.push_back({line.name->edit()->text(), line.price->text()});
}

// Not const, because the fields are read before the state is handed out. The reference points at
// the page's own state, so it changes with later edits and ends with the page.
const ProductFormState& ProductFormScreen::form() {
    collectFields();
    return form_;
}

QCoro::Task<void> ProductFormScreen::refreshSuggestions() {
    // Each run takes a number, and the latest one wins. If run 4 is still waiting when run 5
    // starts, suggesting_ is 5, so run 4 gives up at its next check and cannot overwrite newer
    // lists with older ones.
    const quint64 asked = ++suggesting_;
    QPointer<ProductFormScreen> self(this);
    auto& taxonomy = scope_.get<inventory::TaxonomyProviders>();
    auto& productProviders = scope_.get<inventory::ProductProviders>();
    auto& suppliers = scope_.get<StoredSupplierProviders>().suppliers;
    // Every list is read once before any is used: a provider that settles at
    // once announces itself from inside its first read (the page answers
    // later, from the event loop).
    const bool productsIn = productProviders.products.value().hasData();
    taxonomy.categories.value();
    taxonomy.brands.value();
    taxonomy.attributes.value();
    taxonomy.tags.value();
    suppliers.value();
    // The worker gets the names of the taxonomy and of the suppliers, and
    // shares the products.
    auto names = [](auto& provider) {
        // A provider that has no data yet gives an empty list, so the others are still suggested.
        // Its later change signal starts a new run.
        QStringList out;
        const auto& v = provider.value();
        if (v.hasData())
            for (const auto& item : *v.data) out << item.name;
        return out;
    };
    SuggestionNames known{names(taxonomy.categories), names(taxonomy.brands), names(taxonomy.attributes),
                          names(taxonomy.tags), names(suppliers)};
    std::shared_ptr<const std::vector<data::Product>> products;
    // Products that have not arrived are not waited for: the lists are then built from the
    // taxonomy and supplier names alone.
    if (productsIn) {
        auto sharing = productProviders.sharedProducts();
        products = co_await sharing;
        // The page is tested before its member is read, because it may have been deleted during
        // the wait. The same test follows the second wait below.
        if (!self || asked != self->suggesting_) co_return;
    }
    // The names and the shared products are moved into the task, so the worker owns what it reads
    // and touches nothing of the page, which can close while it runs.
    auto building = state::onWorkerOwning([products = std::move(products), known = std::move(known)] {
        static const std::vector<data::Product> none;
        return buildSuggestionLists(products ? *products : none, known);
    });
    SuggestionLists lists = co_await building;
    if (!self || asked != self->suggesting_) co_return;
    self->takeSuggestions(std::move(lists));
}

void ProductFormScreen::takeSuggestions(SuggestionLists lists) {
    // The lists are kept as well as handed out, because a price row added later takes its
    // suggestions from lists_.
    lists_ = std::move(lists);
    category_->setSuggestions(lists_.categories);
    brand_->setSuggestions(lists_.brands);
    supplier_->setSuggestions(lists_.suppliers);
    attributes_->setSuggestions(lists_.attributes);
    for (auto& line : tiers_) line.name->setSuggestions(lists_.priceLists);
    emit suggestionsIn();
}

void ProductFormScreen::addPriceTierRow(const QString& name, const QString& price) {
    TierLine line;
    line.row = new QWidget(tiersCard_);
    line.row->setObjectName(QStringLiteral("priceListRow"));
    auto* row = hbox(8);
    line.row->setLayout(row);
    line.name = new SuggestionTextField(QStringLiteral("Nombre de la lista (Ej: Mayorista)"), QStringLiteral("priceListName"),
                                        false, line.row);
    // Suggestions may already have come in before this row existed. If they have not, the list is
    // empty for now and takeSuggestions fills it later.
    line.name->setSuggestions(lists_.priceLists);
    line.name->edit()->setText(name);
    line.name->edit()->setCursorPosition(0);
    auto priceField = numberField(QStringLiteral("Precio $"), QStringLiteral("priceListPrice"), line.row, true);
    line.price = priceField.edit;
    line.price->setText(price);
    auto* remove = new QToolButton(line.row);
    remove->setObjectName(QStringLiteral("priceListRemove"));
    remove->setToolTip(QStringLiteral("Eliminar"));
    remove->setIconSize(QSize(22, 22));
    remove->setIcon(app::ui::materialIcon(QStringLiteral("delete"), settings::ui::dangerRed(), 22));
    remove->setCursor(Qt::PointingHandCursor);
    row->addWidget(line.name, 3, Qt::AlignBottom);
    row->addWidget(priceField.container, 2, Qt::AlignBottom);
    row->addWidget(remove, 0, Qt::AlignBottom);
    // The button remembers its row widget and not an index, because indexes shift. With rows A, B
    // and C, removing A turns C from 2 into 1, and a stored index would then hit the wrong row.
    QWidget* rowWidget = line.row;
    connect(remove, &QToolButton::clicked, this, [this, rowWidget] {
        for (size_t i = 0; i < tiers_.size(); ++i)
            if (tiers_[i].row == rowWidget) removePriceTierRow(int(i));
    });
    tierLines_->addWidget(line.row);
    tiers_.push_back(line);
}

void ProductFormScreen::removePriceTierRow(int index) {
    // An index outside the list is ignored, so a call for a row that is already gone does nothing.
    if (index < 0 || size_t(index) >= tiers_.size()) return;
    // The call can come from the remove button inside this very row, so the row is deleted later,
    // once the click has been handled. It is hidden at once so the user does not see it linger.
    tiers_[size_t(index)].row->deleteLater();
    tiers_[size_t(index)].row->hide();
    tierLines_->removeWidget(tiers_[size_t(index)].row);
    // Erased last, as the lines above still reach the row through its index. From here on
    // collectFields no longer sees it.
    tiers_.erase(tiers_.begin() + index);
}

void ProductFormScreen::addTag(const QString& tag) {
    // The comparison is exact, so "Oferta" is not added twice, but "oferta" would count as another
    // tag.
    if (form_.tags.contains(tag)) return;
    form_.tags.append(tag);
    refreshTags();
}

void ProductFormScreen::removeTag(const QString& tag) {
    form_.tags.removeOne(tag);
    refreshTags();
}

// Rebuilds all the chips from form_.tags instead of patching single ones, so the screen cannot
// drift from the list.
void ProductFormScreen::refreshTags() {
    auto* flow = tagChips_->layout();
    // takeAt gives the item away, so it is deleted here. The chip goes through deleteLater because
    // the close button inside it may be the one whose click led here.
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const auto& tag : form_.tags) {
        auto* chip = new QFrame(tagChips_);
        chip->setObjectName(QStringLiteral("productTagChip"));
        chip->setProperty("tag", tag);
        chip->setStyleSheet(QStringLiteral("#productTagChip { background: %1; border-radius: 14px; }")
                                .arg(app::ui::appliedTheme().scheme.secondaryContainer.name()));
        auto* row = hbox(4);
        row->setContentsMargins(12, 4, 6, 4);
        chip->setLayout(row);
        auto* text = app::ui::plainLabel(tag, chip);
        row->addWidget(text);
        auto* close = new QToolButton(chip);
        close->setObjectName(QStringLiteral("productTagRemove"));
        close->setToolTip(QStringLiteral("Quitar"));
        close->setIcon(app::ui::materialIcon(QStringLiteral("close"), app::ui::appliedTheme().scheme.onSurfaceVariant, 16));
        close->setIconSize(QSize(16, 16));
        close->setAutoRaise(true);
        close->setCursor(Qt::PointingHandCursor);
        // The lambda holds its own copy of the tag. removeTag gets a reference to that copy, which
        // stays valid throughout because the chip is deleted later and not during the click.
        connect(close, &QToolButton::clicked, this, [this, tag] { removeTag(tag); });
        row->addWidget(close);
        flow->addWidget(chip);
    }
    // Either the chips or the hint is visible: with no tags the hint takes their place.
    tagChips_->setVisible(!form_.tags.isEmpty());
    noTags_->setVisible(form_.tags.isEmpty());
}

void ProductFormScreen::registerGuideTargets() {
    // The registry is shared by the whole program and can outlast this page, so the targets hold a
    // guarded pointer that turns null when the page is deleted.
    QPointer<ProductFormScreen> self(this);
    auto& guides = app::ui::GuideTargetRegistry::instance();
    // Wraps a function that picks a widget into one that looks it up when the guide asks. It gives
    // null when the page is gone or the widget is not on screen, so a guide step cannot point at
    // something the user does not see.
    auto visible = [self](auto pick) {
        return [self, pick]() -> QWidget* {
            if (!self) return nullptr;
            QWidget* w = pick(self.data());
            return w && w->isVisible() ? w : nullptr;
        };
    };
    guides.registerTarget(kProductGuideId,
                          {kGuideNameAnchor, {},
                           QStringLiteral("Empezá por el nombre del producto. Es lo único obligatorio junto con el precio."),
                           visible([](ProductFormScreen* s) -> QWidget* { return s->name_; })});
    guides.registerTarget(kProductGuideId,
                          {kGuidePriceAnchor, {},
                           QStringLiteral("Cargá el precio de venta (obligatorio) y, si tenés permiso, el de costo para "
                                          "conocer tu margen."),
                           visible([](ProductFormScreen* s) -> QWidget* { return s->priceRow_; })});
    // The photo target asks the images section for its main box on each lookup, so no pointer to
    // that box is stored here.
    guides.registerTarget(kProductGuideId,
                          {kGuidePhotoAnchor, {},
                           QStringLiteral("Tocá acá para agregar la foto principal del producto desde la cámara o la "
                                          "galería."),
                           visible([](ProductFormScreen* s) -> QWidget* { return s->images_->mainBox(); })});
    guides.registerTarget(kProductGuideId,
                          {kGuideSaveAnchor, {},
                           QStringLiteral("Cuando termines, guardá el producto. Queda disponible al instante en el POS y "
                                          "en tu tienda web."),
                           visible([](ProductFormScreen* s) -> QWidget* { return s->save_; })});
}

void ProductFormScreen::applyAccess() {
    // Disabled through their containers, so a control a section disabled
    // for its own reason stays so when the page becomes editable again.
    readOnly_ = !app::hasPermission(scope_, kManageProductsPermission);
    for (QWidget* w : std::initializer_list<QWidget*>{
             nameRow_, priceRow_, tiersCard_, vat_, stockBox_, unitBox_, minStockBox_, images_, taxonomyRow_,
             supplier_, variants_, weightBox_, dimensionsBox_, attributes_, tagsCard_, aiButton_, channels_})
        w->setEnabled(!readOnly_);
    // The description boxes are not disabled but lose their edit button, so their text can still
    // be read at full contrast.
    shortBox_->setEditable(!readOnly_);
    longBox_->setEditable(!readOnly_);
    // The bar disappears in read-only mode, and the Ctrl+S handler checks readOnly_ for itself.
    saveBar_->setVisible(!readOnly_);
}

void ProductFormScreen::applyVatCondition() {
    // A shop that charges no VAT has no rate nor split to look at; the
    // product keeps the rate it has.
    const auto& profile = scope_.get<app::BusinessProfileProviders>().profile.value();
    // Until the profile has loaded the panel stays as it is. The profile's change signal calls
    // this again when the data comes.
    if (!profile.hasData()) return;
    vat_->setVisible(!sales::shopChargesNoVat(profile.data->vatCondition));
}

QCoro::Task<void> ProductFormScreen::goBack() {
    // Fields first, or the comparison with loaded_ would miss what was typed since the last
    // collection.
    collectFields();
    // A read-only page can be left without a question, as there is nothing of the user's to lose.
    // Otherwise loaded_, taken at the end of the constructor, is the measure of what was typed.
    if (readOnly_ || !formHasTypedData(form_, loaded_)) {
        close();
        co_return;
    }
    QPointer<ProductFormScreen> self(this);
    auto asking = app::ui::confirmDanger(this, QStringLiteral("productDiscardDialog"), QStringLiteral("productDiscard"),
                                         kDiscardProductTitle, kDiscardProductText, kDiscardProductConfirm, 420);
    const bool discard = co_await asking;
    // The page may have gone while the question was open, and then there is nothing left to close.
    // An answer of no simply leaves the form as it was.
    if (self && discard) close();
}

// ------------------------------------------------------------------ save

void ProductFormScreen::finishSave() {
    // Each exit that leaves the page open has to come through here, or saving_ would stay true and
    // block all later saves. A finished save does not need it: the button stays disabled until the
    // page closes.
    saving_ = false;
    save_->setEnabled(true);
}

QCoro::Task<void> ProductFormScreen::saveProductForm() {
    // The steps below wait for answers and for a worker, so a second click or Ctrl+S can arrive in
    // the middle. It is turned away here, before anything is changed.
    if (saving_) co_return;
    saving_ = true;
    save_->setEnabled(false);
    QPointer<ProductFormScreen> self(this);
    collectFields();
    // Checked before the category and brand steps, so a form that would be refused anyway neither
    // asks the user anything nor touches the taxonomy. The permission is read afresh because it
    // may have changed since the page opened.
    if (const auto refusal = checkProductForm(form_, app::hasPermission(scope_, kManageProductsPermission))) {
        app::ui::showSnackBar(this, *refusal, app::ui::SnackKind::error);
        finishSave();
        co_return;
    }

    inventory::TaxonomyRepository& taxonomy = scope_.get<inventory::TaxonomyProviders>().repository();
    // Builds the question a resolver asks about a similar name, with the field's label put in. If
    // the page is gone when the question is due, the answer is cancel, so the resolver does not
    // wait for a dialog nobody can see.
    auto asker = [self](QString label) -> AskSimilarName {
        return [self, label](QString typed, data::TaxonomyItem found) -> QCoro::Task<SimilarNameChoice> {
            if (!self) co_return SimilarNameChoice::cancel;
            auto ask = self->askSimilar(label, typed, found);
            co_return co_await ask;
        };
    };
    try {
        auto categoryStep = resolveTaxonomyField(taxonomy, inventory::taxonomy_kinds::category, category_->edit()->text(),
                                                 asker(QStringLiteral("Categoría")));
        const std::optional<ResolvedName> category = co_await categoryStep;
        if (!self) co_return;
        // An empty result means the save should not go on. No message is shown, and the form is
        // ready for another try.
        if (!category) {
            finishSave();
            co_return;
        }
        // When an existing name was chosen over the typed one, the field takes it over. If
        // "bebidas" was typed and the stored "Bebidas" was picked, the product is saved under
        // "Bebidas", because the fields are collected again below.
        if (category->usedExisting) category_->edit()->setText(category->name);
        auto brandStep = resolveTaxonomyField(taxonomy, inventory::taxonomy_kinds::brand, brand_->edit()->text(),
                                              asker(QStringLiteral("Marca")));
        const std::optional<ResolvedName> brand = co_await brandStep;
        if (!self) co_return;
        if (!brand) {
            finishSave();
            co_return;
        }
        if (brand->usedExisting) brand_->edit()->setText(brand->name);
    } catch (const std::exception& e) {
        // The error can arrive after the page has been deleted, so this test must come before the
        // message and finishSave, which both use the page.
        if (!self) co_return;
        app::ui::showSnackBar(this, kProductSaveErrorPrefix + errorText(e), app::ui::SnackKind::error);
        finishSave();
        co_return;
    }

    // Collected a second time because the two steps above may have put other names into the
    // category and brand fields.
    collectFields();
    // The SKU check asks an index of the catalogue, made on a worker: a big
    // shop's catalogue is never gone over on this thread.
    std::shared_ptr<const VariantSkuIndex> skus;
    // A product without variants skips the index, and the commit then gets a null pointer in its
    // place.
    if (form_.hasVariants) {
        const std::shared_ptr<const std::vector<data::Product>> catalogue =
            scope_.get<inventory::ProductProviders>().productsSnapshot();
        // The worker gets a pointer to the local variable. That variable lives in this coroutine's
        // frame until the wait below is over, so the pointer stays valid even if the page closes
        // meanwhile.
        const auto* list = &catalogue;
        auto indexing = state::onWorker([list] { return variantSkuIndexOf(*list); });
        skus = co_await indexing;
        if (!self) co_return;
    }
    data::Product record;
    try {
        // There is no wait between the last test of self and this call, so the page is certain to
        // exist here and in the handlers below. On an error the form stays open with all its
        // contents.
        record = commitProductSave(scope_, form_, clock_.now(), skus.get());
    } catch (const store::DatabaseError& e) {
        app::ui::showSnackBar(this, productSaveErrorMessage(errorText(e)), app::ui::SnackKind::error);
        finishSave();
        co_return;
    } catch (const AppError& e) {
        // Said as it stands: the product went away or its variants changed meanwhile.
        app::ui::showSnackBar(this, e.message(), app::ui::SnackKind::error);
        finishSave();
        co_return;
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, productSaveErrorMessage(errorText(e)), app::ui::SnackKind::error);
        finishSave();
        co_return;
    }
    // Read before form_.product is filled below, so that storing the record cannot change which of
    // the two success messages is shown.
    const bool wasEditing = editing();
    form_.product = record;
    saving_ = false;
    emit saved(record);
    // A slot connected to saved may have deleted the page, so it is tested once more before the
    // message and close().
    if (!self) co_return;
    app::ui::showSnackBar(this, wasEditing ? kProductUpdatedText : kProductSavedText, app::ui::SnackKind::success);
    close();
}

}  // namespace bk::catalog::ui

namespace bk::catalog::ui {

QCoro::Task<void> ProductFormScreen::generateAiDescription() {
    collectFields();
    const QString name = form_.name.trimmed();
    // The request is built around the name, so without one it ends here and no call is made.
    if (name.isEmpty()) {
        app::ui::showSnackBar(this, QStringLiteral("Debe ingresar el Nombre del producto primero."),
                              app::ui::SnackKind::warning, 4000);
        co_return;
    }
    // A price that is empty or cannot be read as an amount goes out as 0, and a missing category
    // goes out as "General". Neither stops the request.
    const double price = typedAmount(form_.price).value_or(0.0);
    QString category = form_.category.trimmed();
    if (category.isEmpty()) category = QStringLiteral("General");
    const QString tags = form_.tags.join(QStringLiteral(", "));
    app::ui::showSnackBar(this, QStringLiteral("Generando descripción con IA..."), app::ui::SnackKind::info, 2000);
    QPointer<ProductFormScreen> self(this);
    std::optional<ProductDescription> result;
    QString failure;
    try {
        // The service is a local of the coroutine, so it stays alive until the answer or the error
        // is in, whatever happens to the page.
        AiDescriptionService service(scope_);
        service.retryPauseMs = aiRetryPauseMs;
        result = co_await service.requestProductDescription(category, name, tags, price);
    } catch (const std::exception& e) {
        // The message is kept and shown after the handler, once it is known that the page still
        // exists.
        failure = QString::fromStdString(e.what());
        qDebug().noquote() << "AI Error: " + failure;
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        auto parts = app::ui::makeDialog(this, QStringLiteral("aiErrorDialog"), QStringLiteral("Error de IA"), 480);
        auto* column = app::ui::scrollingBody(parts, QStringLiteral("aiErrorScroll"));
        auto* text = app::ui::plainLabel(QStringLiteral("Exception: ") + failure, parts.dialog);
        text->setObjectName(QStringLiteral("aiErrorText"));
        text->setWordWrap(true);
        // Lets the user select the error text with the mouse and copy it.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
        auto* close = app::ui::primaryButton(parts, QStringLiteral("Cerrar"), QStringLiteral("aiErrorClose"));
        connect(close, &QPushButton::clicked, parts.dialog, &QDialog::accept);
        app::ui::fitDialogHeight(parts.dialog);
        // open() returns at once. The coroutine ends while the dialog is still up, and the dialog
        // carries on by itself.
        parts.dialog->open();
        co_return;
    }
    // Also catches an error whose text was empty, since result was not set then. In that case
    // nothing is shown.
    if (!result) co_return;
    // A part that came back empty leaves the user's text alone, while one with text replaces all
    // that was in the box. The preview follows through the editor's textChanged signal.
    if (!result->shortDescription.isEmpty()) shortBox_->setText(result->shortDescription);
    if (!result->description.isEmpty()) longBox_->setText(result->description);
    // Brings form_ in line with the new texts. Nothing is saved yet, so goBack still compares them
    // with loaded_ before the page closes.
    collectFields();
    app::ui::showSnackBar(this, QStringLiteral("✅ Descripción generada con éxito."), app::ui::SnackKind::success, 4000);
}

}  // namespace bk::catalog::ui

namespace bk::catalog::ui {

QCoro::Task<void> ProductFormScreen::openShareDialog() {
    // What is shared is what the fields hold now, including edits that have not been saved.
    collectFields();
    // The last value is the product's wooCommerceId. It is an empty string for a new product and
    // for one that has no such id.
    ShareSource source{form_.name, form_.barcode, form_.price, form_.shortDescription,
                       form_.product ? form_.product->wooCommerceId.value_or(QString()) : QString()};
    // The ui:: prefix is needed: without it the name would mean this method, which hides the free
    // function. source lives in the coroutine's frame and so lasts until the dialog's task is
    // done.
    co_await ui::openShareDialog(scope_, this, source);
}

}  // namespace bk::catalog::ui
