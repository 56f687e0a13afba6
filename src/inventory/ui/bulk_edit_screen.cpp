/*
 * Shows a full-window table in which many products' prices, VAT rates and stock are edited
 * together and saved in one go. BulkEditState holds the edited values and the filtered list;
 * BulkEditModel is a thin view over it, and the delegates feed user input back through the model's
 * setData. Filters and the percentage adjustment change the state first and then reset the model.
 * Nothing reaches the database until the save, which hands a copy of the changes to a worker and
 * closes the screen on success.
 */
#include "inventory/ui/bulk_edit_screen.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "app/business_profile_repository.h"
#include "app/ui/window_page.h"
#include "app/ui/icons.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"
#include "app/ui/plain_text.h"
#include "sales/sale_amounts.h"
#include "inventory/product_repository.h"
#include "inventory/stock_movement_recorder.h"
#include "platform/core/numbers.h"
#include "platform/state/change_notes.h"
#include "platform/state/providers.h"
#include "platform/state/worker.h"

namespace bk::inventory::ui {

namespace {

// These are the model's section numbers, and the table's delegates and widths use them too.
// kColumns must stay last because it serves as the column count.
enum Column { kName, kPrice, kVat, kStock, kColumns };

// Turns a rate into its position in bulkVatChoices(), comparing exactly. A rate that is not listed
// gives 0, so callers can index the choices without a check; the product's own rate is not altered
// by this.
int vatChoiceOf(double rate) {
    const auto& choices = bulkVatChoices();
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].second == rate) return int(i);
    return 0;
}

// The VAT drop-down of a row.
class VatDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* box = new QComboBox(parent);
        for (const auto& [label, rate] : bulkVatChoices()) box->addItem(label, rate);
        // `activated` fires for a choice made by the user, not for setCurrentIndex, so loading the
        // editor writes nothing back. Committing here stores the rate at once instead of when the
        // box loses focus. The cast is needed because createEditor is const and the signal is not.
        connect(box, &QComboBox::activated, this, [this, box] {
            auto* self = const_cast<VatDelegate*>(this);
            emit self->commitData(box);
        });
        return box;
    }
    // The model hands out the choice's position under UserRole, since the display and edit roles
    // of this column carry the label.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QComboBox*>(editor)->setCurrentIndex(index.data(Qt::UserRole).toInt());
    }
    // Sends the rate stored with the entry, not its label, because the model's setData reads a
    // number for this column.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentData(), Qt::EditRole);
    }
};

// Price and stock: every keystroke reaches the record.
class NumberDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        // A plain index could point at another product after a filter change. The persistent one
        // turns invalid when the model is reset, and later keystrokes from that editor are then
        // ignored.
        QPersistentModelIndex at(index);
        // `textEdited` reports typing only, so filling the editor from the model does not count as
        // an edit.
        connect(edit, &QLineEdit::textEdited, this, [at](const QString& text) {
            if (at.isValid()) const_cast<QAbstractItemModel*>(at.model())->setData(at, text, Qt::EditRole);
        });
        return edit;
    }
};

}  // namespace

// The state is borrowed, not copied: every cell is read from it on demand, so a change there shows
// as soon as the view asks again.
BulkEditModel::BulkEditModel(BulkEditState* state, QObject* parent) : QAbstractTableModel(parent), state_(state) {}

// A table has no child rows, hence 0 for a valid parent. Rows count the filtered products, not all
// of them.
int BulkEditModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(state_->filtered().size());
}
int BulkEditModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant BulkEditModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // A row is a position in the filtered list, which holds the product's index in the state. With
    // filtered() equal to {4, 9}, row 1 shows product 9. setData and flags translate rows the same
    // way.
    const int i = state_->filtered()[size_t(index.row())];
    const auto& p = state_->product(i);
    // Price, rate and stock come from the edited values, while name, unit and code come from the
    // product itself.
    const auto& v = state_->values(i);
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
            case kName: return p.name;
            // The editor gets the price as the money reader reads it back.
            case kPrice: return role == Qt::DisplayRole ? formatMoney(v.price) : typedAmountText(v.price);
            case kVat: return bulkVatChoices()[size_t(vatChoiceOf(v.vatRate))].first;
            case kStock:
                return role == Qt::DisplayRole ? bulkStockText(v.stock) + QStringLiteral(" ") + p.unitOfMeasure
                                               : bulkStockText(v.stock);
        }
    }
    // Stock of a product sold by variants cannot be edited here (see flags), so the cell explains
    // this in a tooltip and is drawn in a muted colour.
    if (role == Qt::ToolTipRole && index.column() == kStock && p.sellsByVariants())
        return app::ui::plainToolTip(stockByVariantsText(p.name));
    if (role == Qt::ForegroundRole && index.column() == kStock && p.sellsByVariants())
        return QColor(app::ui::appliedTheme().scheme.onSurfaceVariant);
    if (role == Qt::UserRole && index.column() == kVat) return vatChoiceOf(v.vatRate);
    if (role == Qt::ToolTipRole && index.column() == kName)
        return app::ui::plainToolTip(p.name + QStringLiteral("\nSKU: ") + p.barcode);
    if (role == Qt::FontRole && index.column() == kName) {
        QFont f;
        f.setBold(true);
        f.setPixelSize(16);
        return f;
    }
    return {};
}

bool BulkEditModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    const int i = state_->filtered()[size_t(index.row())];
    switch (index.column()) {
        // Price and stock go to the state as raw text, so reading the number is the state's job.
        // The model reports true for these columns whatever the state makes of the text.
        case kPrice: state_->setPriceText(i, value.toString()); break;
        case kStock: state_->setStockText(i, value.toString()); break;
        case kVat: state_->setVatRate(i, value.toDouble()); break;
        default: return false;
    }
    emit dataChanged(index, index);
    return true;
}

// The view opens editors on every trigger, so these flags alone keep the name, and the stock of
// products sold by variants, read-only.
Qt::ItemFlags BulkEditModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    const bool variantStock =
        index.column() == kStock && state_->product(state_->filtered()[size_t(index.row())]).sellsByVariants();
    if (index.column() != kName && !variantStock) f |= Qt::ItemIsEditable;
    return f;
}

QVariant BulkEditModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case kName: return QStringLiteral("Producto");
        case kPrice: return QStringLiteral("Precio Base");
        case kVat: return QStringLiteral("IVA %");
        case kStock: return QStringLiteral("Stock");
    }
    return {};
}

// Used when the filtered list or many values change at once. The reset makes the view drop its
// open editors and ask for every cell again, so the state must already hold the new data.
void BulkEditModel::reload() {
    beginResetModel();
    endResetModel();
}

BulkEditScreen::BulkEditScreen(state::AppScope& scope, std::shared_ptr<const std::vector<data::Product>> products,
                               QWidget* parent)
    : QFrame(parent), scope_(scope), state_(std::move(products)) {
    setObjectName(QStringLiteral("bulkEditScreen"));
    // Closing also deletes the screen, whether by the back button, Escape or a successful save.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    // Lets the screen itself take the keyboard focus, so that keyPressEvent can receive Escape.
    setFocusPolicy(Qt::StrongFocus);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto bar = app::ui::makeModuleTitleBar(QStringLiteral("Edición Masiva"), QStringLiteral("edit_note"),
                                           QStringLiteral("bulkEdit"), this);
    auto* back = app::ui::titleBarIconButton(QStringLiteral("arrow_back"), QStringLiteral("Volver"),
                                             QStringLiteral("bulkEditBack"), bar.bar);
    connect(back, &QToolButton::clicked, this, &QWidget::close);
    auto* save = app::ui::titleBarIconButton(QStringLiteral("save"), QStringLiteral("Guardar Todo"),
                                             QStringLiteral("bulkEditSave"), bar.bar);
    save->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    save->setText(QStringLiteral("Guardar Todo"));
    connect(save, &QToolButton::clicked, this, [this] { saveBulkEdit(); });
    bar.actions->addWidget(save);
    // Moves the back button to the front of the bar, ahead of what the title bar already holds.
    // Taking it out first keeps it from sitting in the layout twice.
    bar.bar->layout()->removeWidget(back);
    static_cast<QHBoxLayout*>(bar.bar->layout())->insertWidget(0, back);
    root->addWidget(bar.bar);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 8);
    body->setSpacing(8);
    root->addLayout(body, 1);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("bulkEditSearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar por Nombre o SKU"));
    search_->addAction(app::ui::materialIcon(QStringLiteral("search"), app::ui::appliedTheme().scheme.onSurfaceVariant, 20),
                       QLineEdit::LeadingPosition);
    category_ = new QComboBox;
    category_->setObjectName(QStringLiteral("bulkEditCategory"));
    category_->setToolTip(QStringLiteral("Categoría"));
    category_->addItems(state_.categories());
    brand_ = new QComboBox;
    brand_->setObjectName(QStringLiteral("bulkEditBrand"));
    brand_->setToolTip(QStringLiteral("Marca"));
    brand_->addItems(state_.brands());
    for (auto* c : {category_, brand_}) c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    filters_ = new QGridLayout;
    filters_->setHorizontalSpacing(8);
    body->addLayout(filters_);
    placeFilters();
    // The filter signals are connected only after the boxes are filled. Adding the first entry
    // changes the current text, and refilter() needs model_, count_ and pages_, which are created
    // further down.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& t) {
        state_.setSearch(t);
        refilter();
    });
    connect(category_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        state_.setCategory(t);
        refilter();
    });
    connect(brand_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        state_.setBrand(t);
        refilter();
    });

    auto* adjust = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Ajuste a los filtrados:"));
    label->setStyleSheet(QStringLiteral("font-weight:bold;"));
    percentage_ = new QLineEdit;
    percentage_->setObjectName(QStringLiteral("bulkEditPercentage"));
    percentage_->setPlaceholderText(QStringLiteral("% (Ej: 10 o -5)"));
    percentage_->setFixedWidth(120);
    // Limits the characters while typing but does not guarantee a number: a lone "-" or an empty
    // field passes, so the state still has to judge the text.
    percentage_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*[.,]?[0-9]*")),
                                                              percentage_));
    auto* apply = new QPushButton(QStringLiteral("Aplicar Porcentaje"));
    apply->setObjectName(QStringLiteral("bulkEditApply"));
    connect(apply, &QPushButton::clicked, this, &BulkEditScreen::applyPercentage);
    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("bulkEditCount"));
    count_->setStyleSheet(QStringLiteral("font-weight:bold;"));
    adjust->addWidget(label);
    adjust->addWidget(percentage_);
    adjust->addWidget(apply);
    adjust->addStretch(1);
    adjust->addWidget(count_);
    body->addLayout(adjust);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    body->addWidget(line);

    pages_ = new QStackedWidget;
    model_ = new BulkEditModel(&state_, this);
    table_ = new QTableView;
    table_->setObjectName(QStringLiteral("bulkEditTable"));
    table_->setModel(model_);
    table_->setItemDelegateForColumn(kPrice, new NumberDelegate(table_));
    table_->setItemDelegateForColumn(kStock, new NumberDelegate(table_));
    table_->setItemDelegateForColumn(kVat, new VatDelegate(table_));
    // Includes the trigger on a change of current cell, so one click or a move by keyboard opens
    // the editor.
    table_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(44);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    // The viewport's own resize: the table's comes before the viewport has its new width.
    table_->viewport()->installEventFilter(this);
    auto* empty = new QLabel(QStringLiteral("No hay productos que coincidan con los filtros."));
    empty->setObjectName(QStringLiteral("bulkEditEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    // The order is fixed: refilter() selects page 0 for the table and page 1 for the empty
    // message.
    pages_->addWidget(table_);
    pages_->addWidget(empty);
    body->addWidget(pages_, 1);
    auto& profile = scope_.get<app::BusinessProfileProviders>().profile;
    // The profile may load or change later, so the condition is applied again on each change. The
    // direct call below covers a profile that is already loaded.
    connect(&profile, &state::Provider::changed, this, &BulkEditScreen::applyVatCondition);
    applyVatCondition();
    refilter();
}

void BulkEditScreen::applyVatCondition() {
    // A shop that charges no VAT has no rate to choose; the products keep theirs.
    const auto& profile = scope_.get<app::BusinessProfileProviders>().profile.value();
    // Until the profile has data the VAT column stays as it is; the provider's signal brings
    // another call.
    if (!profile.hasData()) return;
    table_->setColumnHidden(kVat, sales::shopChargesNoVat(profile.data->vatCondition));
    // Hiding or showing the column changes how the width is divided, and no viewport resize need
    // follow to trigger it.
    sizeColumns();
}

void BulkEditScreen::sizeColumns() {
    // Name, price, VAT and stock share the width 3 : 2 : 2 : 2; without the
    // VAT column the others keep their proportion.
    const int w = table_->viewport()->width();
    const bool vat = !table_->isColumnHidden(kVat);
    const int parts = vat ? 9 : 7;
    // Each column ends at its share of the width, so the row is filled whole.
    const auto upTo = [&](int shares) { return w * shares / parts; };
    // Widths are differences of rounded end points, so rounding never leaves a gap. At 1000 pixels
    // with VAT the ends are 333, 555 and 777, giving 333, 222, 222 and 223. Without VAT they are
    // 428 and 714, giving 428, 286 and 286.
    table_->setColumnWidth(kName, upTo(3));
    table_->setColumnWidth(kPrice, upTo(5) - upTo(3));
    if (vat) table_->setColumnWidth(kVat, upTo(7) - upTo(5));
    // Stock takes what remains after the share where it begins, which is 7 of 9 with the VAT
    // column and 5 of 7 without it.
    table_->setColumnWidth(kStock, w - upTo(parts - 2));
}

void BulkEditScreen::placeFilters() {
    const bool wide = width() >= 800;
    // Runs on every resize, so it returns unless the width crossed 800. The count test lets the
    // first call through, when the grid is still empty and the flag says nothing yet.
    if (wide == wideFilters_ && filters_->count() > 0) return;
    wideFilters_ = wide;
    for (auto* w : std::initializer_list<QWidget*>{search_, category_, brand_}) filters_->removeWidget(w);
    // Clears the stretch of all four columns, or columns 2 and 3 would keep claiming width after a
    // change from the wide layout to the narrow one.
    for (int c = 0; c < 4; ++c) filters_->setColumnStretch(c, 0);
    if (wide) {
        // Wide puts everything in one row, with the search over two of four equal columns. Narrow
        // gives the search the whole first row and the two boxes half of the second each.
        filters_->addWidget(search_, 0, 0, 1, 2);
        filters_->addWidget(category_, 0, 2);
        filters_->addWidget(brand_, 0, 3);
        for (int c = 0; c < 4; ++c) filters_->setColumnStretch(c, 1);
    } else {
        filters_->addWidget(search_, 0, 0, 1, 2);
        filters_->addWidget(category_, 1, 0);
        filters_->addWidget(brand_, 1, 1);
        filters_->setColumnStretch(0, 1);
        filters_->setColumnStretch(1, 1);
    }
}

// Expects the state to be filtered already; it only brings the table, the count and the visible
// page into line with it.
void BulkEditScreen::refilter() {
    model_->reload();
    count_->setText(QStringLiteral("Mostrando ") + QString::number(state_.filtered().size()) +
                    QStringLiteral(" productos"));
    pages_->setCurrentIndex(state_.filtered().empty() ? 1 : 0);
}

void BulkEditScreen::applyPercentage() {
    double pct = 0;
    // When the state rejects the text, the table stays untouched and no message appears. Otherwise
    // `pct` receives the number that was applied, for the message.
    if (!state_.applyPercentage(percentage_->text(), &pct)) return;
    model_->reload();
    app::ui::showSnackBar(this, state_.percentageMessage(pct), QColor(0x19, 0x76, 0xd2));
}

QCoro::Task<void> BulkEditScreen::saveBulkEdit() {
    QPointer<BulkEditScreen> self(this);
    auto* progress = new QProgressDialog(QStringLiteral("Guardando..."), QString(), 0, 0, this);
    progress->setObjectName(QStringLiteral("bulkEditProgress"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setCancelButton(nullptr);
    // Shows the dialog at once; by default Qt waits to see whether the task takes long. The equal
    // limits of 0 make it a busy indicator without progress steps.
    progress->setMinimumDuration(0);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on closing and may be gone before the worker ends, so it is closed
    // later through this guarded pointer.
    QPointer<QProgressDialog> shown(progress);
    progress->show();
    // A copy taken before the worker starts, so the worker never reads the state that belongs to
    // the interface thread.
    auto* changes = new std::vector<BulkEditState::Change>(state_.changes());
    store::Database* db = &scope_.get<ProductProviders>().repository().database();
    // The worker owns the list and reports a failure as its text.
    // The user's codes as they stand now, for the worker to check.
    auto* allowed = new app::PermissionTest(app::currentUserPermissionsNow(scope_));
    const QString failure = co_await state::onWorker([changes, db, allowed] {
        std::unique_ptr<std::vector<BulkEditState::Change>> own(changes);
        std::unique_ptr<app::PermissionTest> ownTest(allowed);
        try {
            saveBulkChanges(*db, *own, *ownTest);
            return QString();
        } catch (const std::exception& e) {
            // An empty result stands for success, so an exception without a text must be given one
            // or it would pass for a completed save.
            const QString text = QString::fromUtf8(e.what());
            return text.isEmpty() ? QStringLiteral("Error") : text;
        }
    });
    if (shown) shown->close();
    if (failure.isEmpty()) {
        scope_.get<ProductProviders>().products.invalidate();
    }
    if (!self) co_return;
    // On failure the screen stays open with its edits, so the user can correct them or try again.
    if (!failure.isEmpty()) {
        app::ui::showSnackBar(this, failure, app::ui::SnackKind::error);
        co_return;
    }
    // The parent is read before closing because the success message has to appear on the window
    // that remains. close() only schedules the deletion, so `this` still serves as the fallback
    // when there is no parent.
    QWidget* over = parentWidget();
    close();
    app::ui::showSnackBar(over ? over : this, QStringLiteral("¡Actualización masiva exitosa!"),
                          app::ui::SnackKind::success);
}

bool BulkEditScreen::eventFilter(QObject* watched, QEvent* event) {
    // Keeps the page covering its parent as the parent changes size. Both cases only observe: the
    // event goes on to the base class and its normal handling.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    if (watched == table_->viewport() && event->type() == QEvent::Resize) sizeColumns();
    return QFrame::eventFilter(watched, event);
}

void BulkEditScreen::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    placeFilters();
}

// Escape acts like the back button and closes without saving. Other keys keep their default
// handling.
void BulkEditScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Returns null when there is nothing to edit. Otherwise the page belongs to the top-level window
// of `from` and deletes itself on closing, so a caller must not rely on the pointer after that.
BulkEditScreen* openBulkEditScreen(state::AppScope& scope, QWidget* from,
                                   std::shared_ptr<const std::vector<data::Product>> products) {
    if (!products || products->empty()) return nullptr;
    QWidget* host = from ? from->window() : nullptr;
    auto* page = new BulkEditScreen(scope, std::move(products), host);
    app::ui::showOverWindow(page, from);
    return page;
}

}  // namespace bk::inventory::ui
