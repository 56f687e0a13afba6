/*
 * Lets the user pick a product, choose a category and condition, and publish the product as a
 * listing. The dialog's fields hold the whole state, and redraw() shows either the picker or a
 * form built anew from them, so handlers change a field and then redraw. Categories are fetched
 * one level at a time through fetchCategoryLevel(), which opening, going back and retrying share.
 * publishProductOnMeli() stores the reply before it accepts the dialog, and openPublishDialog()
 * waits for the close and hands that reply to its caller. The coroutines check that the dialog
 * still exists after each wait before they touch it.
 */
#include "marketplace/ui/meli_publish_dialog.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "catalog/product_images.h"
#include "app/ui/await_dialog.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/plain_text.h"
#include "app/ui/progress_ring.h"
#include "app/ui/theme_style.h"
#include "inventory/product_repository.h"
#include "marketplace/meli_view_rules.h"
#include "marketplace/ui/meli_parts.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"

namespace bk::marketplace::ui {

namespace {

const QString kSuccess = QStringLiteral("success");

// Only a JSON true counts. A missing key, the number 1 or the text "true" is treated as a failure.
bool succeeded(const QJsonObject& reply) { return reply.value(kSuccess) == QJsonValue(true); }

// The fallback is used when the reply has no error text and also when that text is empty, so the
// user does not see a blank message.
QString replyError(const QJsonObject& reply, const QString& fallback) {
    const std::optional<QString> error = jsonText(reply.value(QLatin1String("error")));
    return error && !error->isEmpty() ? *error : fallback;
}

QString stockText(const data::Product& p) {
    const double stock = p.effectiveStock();
    // An infinite or undefined stock is shown as 0, and the text has no decimals.
    return fixedText(std::isfinite(stock) ? stock : 0.0, 0);
}

QString priceAndStock(const data::Product& p) {
    return formatMoney(p.price) + QStringLiteral(" · stock ") + stockText(p);
}

QLabel* sectionTitle(const QString& text) {
    auto* label = app::ui::plainLabel(text);
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    return label;
}

}  // namespace

MercadoLibrePublishDialog::MercadoLibrePublishDialog(state::AppScope& scope, std::shared_ptr<MarketplaceClient> client,
                                                     std::optional<data::Product> initialProduct,
                                                     QSet<QString> publishedSyncIds, QWidget* parent)
    : QDialog(parent),
      selectedProduct(std::move(initialProduct)),
      scope_(scope),
      client_(std::move(client)),
      published_(std::move(publishedSyncIds)) {
    setObjectName(QStringLiteral("meliPublishDialog"));
    setWindowTitle(QStringLiteral("Publicar en Mercado Libre"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(app::responsiveDialogWidth(parent, 600));
    // The height follows the parent window but stays between 420 and 720: a window of 700 gives
    // 640, one of 400 gives 420 and one of 900 gives 720.
    const int height = std::min(720, std::max(420, app::windowSizeOf(parent).height() - 60));
    resize(width(), height);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(app::ui::materialPixmap(QStringLiteral("publish"), app::ui::appliedTheme().scheme.primary, 26));
    header->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Publicar en Mercado Libre"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 20px;"));
    header->addWidget(title, 1);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("meliPublishClose"));
    close->setIcon(app::ui::materialIcon(QStringLiteral("close"), QColor(0x61, 0x61, 0x61), 22));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Cerrar"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #e0e0e0;"));
    column->addWidget(divider);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("meliPublishBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    pages_ = new QStackedWidget;
    // Both pages sit in one scroll area, while the header above and the error box below stay in
    // place when the body scrolls.
    scroll->setWidget(pages_);
    column->addWidget(scroll, 1);

    // Picker
    picker_ = new QWidget;
    picker_->setObjectName(QStringLiteral("meliPicker"));
    auto* pickerColumn = new QVBoxLayout(picker_);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    pickerColumn->setSpacing(8);
    pickerBusy_ = new app::ui::ProgressRing(32);
    pickerColumn->addWidget(pickerBusy_, 0, Qt::AlignHCenter);
    pickerState_ = app::ui::plainText(QString(), picker_, QStringLiteral("meliPickerError"));
    pickerState_->setStyleSheet(QStringLiteral("color: %1;").arg(hueColor(MeliHue::red).name()));
    pickerColumn->addWidget(pickerState_);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("meliPickerSearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar producto del catálogo…"));
    search_->addAction(app::ui::materialIcon(QStringLiteral("search"), QColor(0x75, 0x75, 0x75), 20),
                       QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    // Only the rows are rebuilt on each keystroke. The search field lies outside pickerRows_, so
    // it keeps its focus and cursor.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        searchText = text;
        redrawPicker();
    });
    pickerColumn->addWidget(search_);
    pickerRows_ = new QWidget;
    pickerColumn_ = new QVBoxLayout(pickerRows_);
    pickerColumn_->setContentsMargins(0, 0, 0, 0);
    pickerColumn_->setSpacing(4);
    pickerColumn->addWidget(pickerRows_);
    pickerColumn->addStretch(1);
    pages_->addWidget(picker_);

    formHolder_ = new QWidget;
    formColumn_ = new QVBoxLayout(formHolder_);
    formColumn_->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(formHolder_);

    errorBox_ = errorBox(QString(), QStringLiteral("meliPublishError"));
    // The label is found by the name that errorBox() derives from the box's own name; changing
    // either name would leave this pointer null, and redraw() uses it.
    error_ = errorBox_->findChild<QLabel*>(QStringLiteral("meliPublishErrorText"));
    errorBox_->hide();
    column->addWidget(errorBox_);

    auto& products = scope_.get<inventory::ProductProviders>().products;
    // The catalog may arrive or change while the dialog is open. Once a product is selected
    // redrawPicker() returns at once, so a form being filled in is not disturbed.
    connect(&products, &state::Provider::changed, this, [this] { redrawPicker(); });

    const bool pickFirst = !selectedProduct;
    redraw();
    if (pickFirst) search_->setFocus();
    // Started without waiting, also while the picker is showing, so the top categories can already
    // be there when a product is chosen.
    loadMeliCategories();
}

// An empty optional leads back to the picker. The category, condition and shipping choices are
// left alone, so they carry over to the next product.
void MercadoLibrePublishDialog::selectProduct(std::optional<data::Product> product) {
    selectedProduct = std::move(product);
    redraw();
}

// A category can be chosen at whatever level is shown; the choice is separate from categoryPath,
// which records only where the user is browsing.
void MercadoLibrePublishDialog::chooseCategory(const CategoryStep& step) {
    chosenCategory = step;
    redraw();
}

void MercadoLibrePublishDialog::redraw() {
    if (errorBox_) {
        // The error box lies outside both pages, so it is updated before the branch and follows
        // publishError for the picker as well as for the form.
        errorBox_->setVisible(publishError.has_value());
        error_->setText(publishError.value_or(QString()));
    }
    if (!selectedProduct) {
        pages_->setCurrentWidget(picker_);
        redrawPicker();
        return;
    }
    // Keep the category list where the user left it.
    int scrolled = 0;
    // Read before clearColumn() takes the old list away. A newly opened level starts at the top by
    // itself: the redraw at the start of the fetch swaps the list for the progress ring, so the
    // next redraw finds no list and uses 0.
    if (auto* list = formHolder_->findChild<QScrollArea*>(QStringLiteral("meliCategoryList")))
        scrolled = list->verticalScrollBar()->value();
    // This may run from a click on a button inside the form being replaced, which is why the old
    // widgets must not be deleted on the spot.
    clearColumn(formColumn_);
    QWidget* form = buildForm();
    formColumn_->addWidget(form);
    if (auto* list = form->findChild<QScrollArea*>(QStringLiteral("meliCategoryList")))
        list->verticalScrollBar()->setValue(scrolled);
    pages_->setCurrentWidget(formHolder_);
}

void MercadoLibrePublishDialog::redrawPicker() {
    // The picker is hidden while a product is selected; redraw() calls this again when the
    // selection is cleared, so skipping here loses no update.
    if (selectedProduct) return;
    clearColumn(pickerColumn_);
    const auto& value = scope_.get<inventory::ProductProviders>().products.value();
    // Loading, error and data are shown independently of each other: a provider that reports
    // loading together with data gets the ring above the rows. Without data the search field is
    // hidden and no rows are built.
    pickerBusy_->setVisible(value.isLoading());
    pickerState_->setVisible(value.hasError());
    pickerState_->setText(QStringLiteral("No se pudo cargar el catálogo: ") + value.error);
    search_->setVisible(value.hasData());
    if (!value.hasData()) return;
    // The pointers refer to products inside the provider's list, so they may be used only during
    // this call and not stored.
    const std::vector<const data::Product*> offered = publishableProducts(*value.data, published_, searchText);
    if (offered.empty()) {
        auto* box = app::ui::plainLabel(QStringLiteral("No hay productos disponibles para publicar (ya publicados, sin "
                                              "sincronizar o sin coincidencias)."));
        box->setObjectName(QStringLiteral("meliPickerEmpty"));
        box->setWordWrap(true);
        box->setStyleSheet(QStringLiteral("border: 1px solid #e0e0e0; border-radius: 8px; padding: 12px; color: #616161;"));
        pickerColumn_->addWidget(box);
        return;
    }
    const QColor grey(0x75, 0x75, 0x75);
    for (const data::Product* p : offered) {
        auto* row = new QPushButton;
        row->setObjectName(QStringLiteral("meliPickerRow"));
        row->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
        row->setAccessibleName(p->name);
        row->setMinimumHeight(50);
        row->setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        auto* icon = new QLabel;
        icon->setPixmap(app::ui::materialPixmap(QStringLiteral("inventory_2"), grey, 22));
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = app::ui::styledElided(p->name, QStringLiteral("font-weight: bold;"), QStringLiteral("meliPickerName"));
        texts->addWidget(name);
        texts->addWidget(mutedLabel(priceAndStock(*p)));
        line->addLayout(texts, 1);
        auto* chevron = new QLabel;
        chevron->setPixmap(app::ui::materialPixmap(QStringLiteral("chevron_right"), grey, 22));
        line->addWidget(chevron);
        // The labels cover most of the row. Letting the mouse through makes a click on them reach
        // the button underneath.
        for (QLabel* l : row->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The handler gets its own copy, because the catalog may have been replaced by the time
        // the row is clicked.
        const data::Product chosen = *p;
        connect(row, &QPushButton::clicked, this, [this, chosen] { selectProduct(chosen); });
        pickerColumn_->addWidget(row);
    }
}

// Needs a selected product, which redraw() checks first. It only reads the fields and returns a
// form without a parent; the caller adds it to the column.
QWidget* MercadoLibrePublishDialog::buildForm() {
    const data::Product& p = *selectedProduct;
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("meliPublishForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QColor green = hueColor(MeliHue::green);

    QVBoxLayout* cardColumn = nullptr;
    QFrame* card = meliCard(nullptr, &cardColumn, QStringLiteral("meliPublishProduct"));
    auto* row = new QHBoxLayout;
    auto* check = new QLabel;
    check->setPixmap(app::ui::materialPixmap(QStringLiteral("check_circle"), green, 24));
    row->addWidget(check, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* name = app::ui::plainLabel(p.name);
    name->setObjectName(QStringLiteral("meliPublishName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("font-weight: bold;"));
    // Leaves room for two lines and a margin, and clips longer names: with a line spacing of 17
    // the limit is 38 pixels.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
    texts->addWidget(name);
    // Tells only whether the product names a picture. Publishing may still leave it out, for
    // example when the file is too large.
    const bool withPhoto = p.mainImage && !p.mainImage->isEmpty();
    texts->addWidget(mutedLabel(priceAndStock(p) + (withPhoto ? QStringLiteral(" · con foto") : QStringLiteral(" · sin foto")),
                                QStringLiteral("meliPublishFacts")));
    row->addLayout(texts, 1);
    auto* change = meliTextButton(QStringLiteral("Cambiar"), QString(), QStringLiteral("meliPublishChange"));
    // The selection is locked while a publication runs, so the form keeps showing the product that
    // is being sent.
    change->setEnabled(!publishing);
    connect(change, &QPushButton::clicked, this, [this] { selectProduct(std::nullopt); });
    row->addWidget(change, 0, Qt::AlignTop);
    cardColumn->addLayout(row);
    column->addWidget(card);

    column->addWidget(sectionTitle(QStringLiteral("Categoría en Mercado Libre")));
    // The path is the level being browsed and the green box below is the choice. They can differ,
    // because browsing on does not change the chosen category.
    if (!categoryPath.empty()) {
        QStringList names;
        for (const CategoryStep& step : categoryPath) names << step.name;
        auto* path = mutedLabel(QStringLiteral("Ruta: ") + names.join(QStringLiteral(" › ")), QStringLiteral("meliCategoryPath"));
        column->addWidget(path);
    }
    if (chosenCategory) {
        auto* chosen = new QFrame;
        app::ui::setOwnStyleSheet(chosen, QStringLiteral("background: %1; border-radius: 8px;").arg(app::ui::cssRgba(green, 36)));
        auto* chosenRow = new QHBoxLayout(chosen);
        chosenRow->setContentsMargins(8, 3, 10, 3);
        chosenRow->setSpacing(4);
        auto* tick = new QLabel;
        tick->setPixmap(app::ui::materialPixmap(QStringLiteral("check"), green, 16));
        chosenRow->addWidget(tick);
        auto* text = app::ui::plainLabel(QStringLiteral("Elegida: ") + chosenCategory->name);
        text->setObjectName(QStringLiteral("meliChosenCategory"));
        text->setTextFormat(Qt::PlainText);
        text->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(green.name()));
        chosenRow->addWidget(text);
        auto* holder = new QHBoxLayout;
        holder->addWidget(chosen);
        holder->addStretch(1);
        column->addLayout(holder);
    }
    column->addWidget(categoryBrowser());

    column->addWidget(sectionTitle(QStringLiteral("Condición")));
    auto* conditions = new QHBoxLayout;
    const std::pair<QString, QString> choices[] = {{QStringLiteral("Nuevo"), QStringLiteral("new")},
                                                   {QStringLiteral("Usado"), QStringLiteral("used")},
                                                   {QStringLiteral("Sin especificar"), QStringLiteral("not_specified")}};
    for (const auto& [label, value] : choices) {
        auto* chip = choiceChip(label, QStringLiteral("meliCondition_") + value);
        chip->setChecked(condition == value);
        // The loop's names refer to the local choices array, which is gone when the click comes;
        // the handler therefore needs a copy.
        const QString chosen = value;
        // The chips are not an exclusive group. The redraw checks the one that matches the
        // condition and unchecks the others, and it also restores a chosen chip that a second
        // click had switched off.
        connect(chip, &QPushButton::clicked, this, [this, chosen] {
            condition = chosen;
            redraw();
        });
        conditions->addWidget(chip);
    }
    conditions->addStretch(1);
    column->addLayout(conditions);

    auto* shipping = new QHBoxLayout;
    shipping->addWidget(new QLabel(QStringLiteral("Envío gratis (lo paga el vendedor)")), 1);
    auto* toggle = new app::ui::Toggle;
    toggle->setObjectName(QStringLiteral("meliFreeShipping"));
    toggle->setCheckable(true);
    toggle->setChecked(freeShipping);
    // No redraw is needed, as nothing else in the form depends on this value. Connecting after
    // setChecked() keeps the initial state from firing the handler.
    connect(toggle, &QAbstractButton::toggled, this, [this](bool on) { freeShipping = on; });
    shipping->addWidget(toggle);
    column->addLayout(shipping);

    auto* publish = meliFilledButton(publishing ? QStringLiteral("Publicando…") : QStringLiteral("Publicar en MELI"),
                                     publishing ? QString() : QStringLiteral("public"), QStringLiteral("meliPublishSubmit"));
    publish->setMinimumHeight(42);
    if (publishing) (new app::ui::ButtonBusyIcon(publish))->start();
    // Matches the first check in publishProductOnMeli(). A missing sync id does not disable the
    // button; it is explained in the error box after the click.
    publish->setEnabled(chosenCategory.has_value() && !publishing);
    connect(publish, &QPushButton::clicked, this, [this] { publishProductOnMeli(); });
    column->addWidget(publish);
    if (!chosenCategory) {
        auto* hint = new QLabel(QStringLiteral("Elegí una categoría para habilitar la publicación."));
        hint->setObjectName(QStringLiteral("meliPublishHint"));
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(hueColor(MeliHue::orange).name()));
        column->addWidget(hint);
    }
    column->addStretch(1);
    return form;
}

// Shows one of four states, tested in this order: loading, error, an empty level, the list.
// Loading comes first because the previous level stays in categoryLevel until the new one has
// arrived.
QWidget* MercadoLibrePublishDialog::categoryBrowser() {
    if (categoriesLoading) {
        auto* ring = new app::ui::ProgressRing(28);
        ring->setObjectName(QStringLiteral("meliCategoriesLoading"));
        return ring;
    }
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto backButton = [this] {
        auto* back = meliTextButton(QStringLiteral("◀ Atrás"), QString(), QStringLiteral("meliCategoryBack"));
        connect(back, &QPushButton::clicked, this, [this] { backMeliCategory(); });
        return back;
    };
    if (categoryError) {
        auto* text = app::ui::plainText(*categoryError, box, QStringLiteral("meliCategoryError"));
        text->setStyleSheet(QStringLiteral("color: %1;").arg(hueColor(MeliHue::red).name()));
        column->addWidget(text);
        auto* retry = meliTextButton(QStringLiteral("Reintentar"), QStringLiteral("refresh"), QStringLiteral("meliCategoryRetry"));
        // Retrying loads the top level, even when the failure happened further down; the path is
        // cleared once that load succeeds.
        connect(retry, &QPushButton::clicked, this, [this] { loadMeliCategories(); });
        column->addWidget(retry, 0, Qt::AlignLeft);
        return box;
    }
    // An empty level is taken as the end of a branch. The back button appears only below the top,
    // where there is a level to return to.
    if (categoryLevel.isEmpty()) {
        column->addWidget(mutedLabel(QStringLiteral("Sin subcategorías: elegí esta categoría."), QStringLiteral("meliCategoryLeaf")));
        if (!categoryPath.empty()) column->addWidget(backButton(), 0, Qt::AlignLeft);
        return box;
    }
    auto* list = new QScrollArea;
    list->setObjectName(QStringLiteral("meliCategoryList"));
    list->setWidgetResizable(true);
    list->setStyleSheet(QStringLiteral("QScrollArea#meliCategoryList { border: 1px solid #e0e0e0; border-radius: 8px; }"));
    auto* inner = new QWidget;
    auto* rows = new QVBoxLayout(inner);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(2);
    if (!categoryPath.empty()) {
        auto* back = backButton();
        back->setIcon(app::ui::materialIcon(QStringLiteral("arrow_back"), app::ui::appliedTheme().scheme.primary, 18));
        rows->addWidget(back, 0, Qt::AlignLeft);
    }
    for (const QJsonValue& value : categoryLevel) {
        const QJsonObject category = value.toObject();
        const QString id = jsonText(category.value(QLatin1String("id"))).value_or(QString());
        // A category without a name is listed under its id.
        const QString shown = jsonText(category.value(QLatin1String("name"))).value_or(id);
        auto* row = new QPushButton;
        row->setObjectName(QStringLiteral("meliCategoryRow"));
        row->setAccessibleName(shown);
        row->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
        row->setMinimumHeight(40);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 2, 4, 2);
        auto* name = app::ui::plainLabel(shown);
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(true);
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
        // A click on the name goes through to the row and opens the category, while the button
        // beside it takes its own clicks and chooses the category without opening it.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(name, 1);
        const bool isChosen = chosenCategory && chosenCategory->id == id;
        auto* choose = meliTextButton(isChosen ? QStringLiteral("✓ Elegida") : QStringLiteral("Elegir"), QString(),
                                      QStringLiteral("meliCategoryChoose"));
        choose->setEnabled(!publishing);
        const CategoryStep step{id, shown};
        connect(choose, &QPushButton::clicked, this, [this, step] { chooseCategory(step); });
        line->addWidget(choose);
        connect(row, &QPushButton::clicked, this, [this, category] { openMeliCategory(category); });
        rows->addWidget(row);
    }
    list->setWidget(inner);
    // A short list takes just the height it needs and a long one scrolls: content of 180 gives
    // 184, content of 500 gives 260.
    list->setFixedHeight(std::min(260, inner->sizeHint().height() + 4));
    column->addWidget(list);
    return box;
}

// Loads the level of the category tree under `parentId` (the top when empty);
// `reached` records where the user stands once it came.
QCoro::Task<void> MercadoLibrePublishDialog::fetchCategoryLevel(QString parentId, QString failure,
                                                                std::function<void()> reached) {
    // The dialog can be destroyed while the request is under way. The pointer then turns null, and
    // no member may be touched after the wait before it has been checked.
    QPointer<MercadoLibrePublishDialog> self(this);
    // The redraw replaces the rows, the back button and the retry button with the ring, so the
    // user cannot start a second fetch while this one runs.
    categoriesLoading = true;
    redraw();
    try {
        // The local copy keeps the client alive through the wait, even if the dialog and its own
        // reference are gone.
        std::shared_ptr<MarketplaceClient> client = client_;
        auto fetch = client->fetchMeliCategories(parentId);
        const QJsonObject reply = co_await fetch;
        if (!self) co_return;
        // A refused request is thrown so that it ends in the same handler as a failed one and is
        // shown in the same place.
        if (!succeeded(reply)) throw AppError(replyError(reply, failure));
        categoryLevel = reply.value(QLatin1String("categories")).toArray();
        // Runs only after a successful reply and after the check above, so its callbacks may use
        // the dialog. On failure neither the level nor the path is changed here.
        reached();
    } catch (const std::exception& e) {
        if (!self) co_return;
        categoryError = withoutExceptionPrefix(errorText(e));
    }
    if (!self) co_return;
    // Has to be cleared before the redraw, on success and on failure alike, or the ring would
    // stay.
    categoriesLoading = false;
    redraw();
}

// Not a coroutine itself: it clears the old error at once and passes on the task of the fetch. An
// empty parent id asks for the top level.
QCoro::Task<void> MercadoLibrePublishDialog::loadMeliCategories() {
    categoryError.reset();
    return fetchCategoryLevel({}, QStringLiteral("No se pudieron cargar las categorías"),
                              [this] { categoryPath.clear(); });
}

QCoro::Task<void> MercadoLibrePublishDialog::openMeliCategory(QJsonObject category) {
    const QString id = jsonText(category.value(QLatin1String("id"))).value_or(QString());
    // Without an id there is nothing to ask for, and an empty one would load the top level
    // instead.
    if (id.isEmpty()) co_return;
    categoryError.reset();
    const QString name = jsonText(category.value(QLatin1String("name"))).value_or(QString());
    // The step is added to the path only when the subcategories have arrived, so after a failure
    // the path still names the level the user came from.
    auto fetch = fetchCategoryLevel(id, QStringLiteral("No se pudieron cargar las subcategorías"),
                                    [this, id, name] { categoryPath.push_back({id, name}); });
    co_await fetch;
}

QCoro::Task<void> MercadoLibrePublishDialog::backMeliCategory() {
    if (categoryPath.empty()) co_return;
    // Here the path is shortened before the fetch, unlike when opening. From A › B the step B is
    // dropped and the children of A are loaded; from A alone the path becomes empty and the top
    // level is loaded.
    categoryPath.pop_back();
    if (categoryPath.empty()) {
        auto reloading = loadMeliCategories();
        co_await reloading;
        co_return;
    }
    // The path is already right, so the callback has nothing left to record.
    auto fetch = fetchCategoryLevel(categoryPath.back().id, QStringLiteral("No se pudieron cargar las subcategorías"),
                                    [] {});
    co_await fetch;
}

QCoro::Task<void> MercadoLibrePublishDialog::publishProductOnMeli() {
    // The publishing flag is tested here too, so a second call during a running publication does
    // nothing whatever the button's state.
    if (!selectedProduct || !chosenCategory || publishing) co_return;
    const data::Product product = *selectedProduct;
    // Checked before the flag is set: this exit needs no clean-up and sends no request.
    if (!product.syncId || product.syncId->isEmpty()) {
        publishError = QStringLiteral("El producto todavía no sincronizó con el servidor (sin código interno). "
                                      "Guardá el producto y volvé a intentar.");
        redraw();
        co_return;
    }
    QPointer<MercadoLibrePublishDialog> self(this);
    const QString syncId = *product.syncId;
    // The choices are copied before the first wait. The condition and shipping controls stay
    // usable in the meantime, and a change there must not alter the request halfway.
    const QString categoryId = chosenCategory->id;
    const QString chosenCondition = condition;
    const bool chosenFreeShipping = freeShipping;
    // Set before the redraw, which then shows the busy button and disables the controls that
    // depend on it.
    publishing = true;
    publishError.reset();
    redraw();
    std::shared_ptr<MarketplaceClient> client = client_;
    try {
        QStringList pictures;
        const QString image = product.mainImage.value_or(QString());
        // A web address is passed on as it is, a product image of the program is uploaded first,
        // and any other value leaves the list of pictures empty.
        if (image.startsWith(QLatin1String("http://")) || image.startsWith(QLatin1String("https://"))) {
            pictures << image;
        } else if (catalog::isOwnProductImage(image)) {
            // Only the program's own copies: another file of this computer never leaves it.
            // Larger pictures are left out without reading them.
            if (QFileInfo(image).size() <= kMaxPublishPictureBytes) {
                QFile file(image);
                // A picture that cannot be opened stops the publication with a message, unlike one
                // that is too large, which is just left out.
                if (!file.open(QIODevice::ReadOnly))
                    throw AppError(QStringLiteral("No se pudo leer la foto del producto: ") + file.errorString());
                const QByteArray bytes = file.readAll();
                // Tested again on the bytes actually read, because the file may have grown since
                // its size was looked up.
                if (bytes.size() <= kMaxPublishPictureBytes) {
                    // The limit applies to the raw bytes; as base64 the text is a third longer, so
                    // 3,000,000 bytes become 4,000,000 characters.
                    auto upload = client->uploadStoreImage(publishPictureFileName(image),
                                                           QString::fromLatin1(bytes.toBase64()), syncId);
                    const QJsonObject uploaded = co_await upload;
                    const QJsonValue url = uploaded.value(QLatin1String("public_url"));
                    // A refused upload or a reply without an address only drops the picture, and
                    // the publication goes on. An exception during the upload ends it in the
                    // handler below.
                    if (succeeded(uploaded) && !url.isUndefined() && !url.isNull())
                        pictures << jsonText(url).value_or(QString());
                }
            }
        }
        // The short description steps in only when the description is absent; one that is present
        // but empty is sent empty.
        const QString description = product.description.value_or(product.shortDescription.value_or(QString()));
        const double stock = product.effectiveStock();
        // Only whole units are offered, so a stock of 5.8 is sent as 5, and 0 is sent when no
        // checked integer results.
        auto publish = client->publishMeliItem(syncId, categoryId, product.name, description, product.price,
                                               checkedInt64(std::trunc(stock)).value_or(0), chosenCondition,
                                               chosenFreeShipping, pictures);
        const QJsonObject reply = co_await publish;
        if (!succeeded(reply)) throw AppError(replyError(reply, QStringLiteral("No se pudo publicar en MELI")));
        // The listing exists by now even if the dialog is gone; in that case the reply is dropped.
        if (self) {
            // Must be stored before accept(), because closing the dialog lets openPublishDialog()
            // go on and read it.
            reply_ = reply;
            publishing = false;
            accept();
        }
        co_return;
    } catch (const std::exception& e) {
        if (self) publishError = withoutExceptionPrefix(errorText(e));
    }
    if (!self) co_return;
    // After a failure the form comes back with the same choices and the error shown, so the user
    // can submit again.
    publishing = false;
    redraw();
}

QCoro::Task<std::optional<QJsonObject>> openPublishDialog(QWidget* parent, state::AppScope& scope,
                                                          std::shared_ptr<MarketplaceClient> client,
                                                          std::optional<data::Product> initialProduct,
                                                          QSet<QString> publishedSyncIds) {
    auto* dialog = new MercadoLibrePublishDialog(scope, std::move(client), std::move(initialProduct),
                                                 std::move(publishedSyncIds), parent);
    // The parent may delete the dialog during the wait, so it is reached only through this guard
    // afterwards.
    QPointer<MercadoLibrePublishDialog> guard(dialog);
    // Opens without blocking; the coroutine is suspended at the wait below while the event loop
    // keeps running.
    dialog->open();
    auto closing = app::ui::awaitDialog(dialog);
    const int result = co_await closing;
    std::optional<QJsonObject> reply;
    if (guard) {
        // Closing or rejecting the dialog leaves the reply empty, which tells the caller that
        // there is no new listing to show.
        if (result == QDialog::Accepted) reply = guard->publishReply();
        // Deferred, because the coroutine may be resumed from within one of the dialog's own
        // signals.
        guard->deleteLater();
    }
    co_return reply;
}

}  // namespace bk::marketplace::ui
