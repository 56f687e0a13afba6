/*
 * Runs the dialog that creates or edits a promotion, with the pickers it opens for a product and a
 * day. The constructor copies a given promotion into members, and the number fields write each
 * change of their text back there. This state outlives those widgets: a new type, gift, combo
 * product or product list discards the type's controls and builds them again from it. Saving reads
 * the members, stops at a refused percent or price before anything is stored, and closes the
 * dialog only once the repository has taken the promotion.
 */
#include "pos/ui/promotion_editor.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QRegularExpressionValidator>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/layout.h"
#include "app/ui/controls.h"
#include "app/ui/date_picker.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/number_fields.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "documents/ui/dialog_support.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/core/text_folding.h"
#include "platform/state/providers.h"
#include "pos/promotion_providers.h"
#include "sales/promotions.h"

namespace bk::pos::ui {

namespace {

using app::ui::appliedTheme;
using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

// The range offered by the date picker, from 1 January 2020 to 1 January 2035. setStartDay() and
// setEndDay() take the day they are given without comparing it to these.
const QDate kFirstDay(2020, 1, 1);
const QDate kLastDay(2035, 1, 1);

// The whole-number fields take digits only; read them with the quantity
// reader, so a count beyond any shop is refused like everywhere else.
std::optional<double> readNumber(const QString& text) { return typedQuantity(text); }

// The percent field under the label its type shows.
QString percentLabel(const QString& type) {
    // The same text stands over the field and in the refusal of readPercent(), so a message names
    // the field just as the user sees it.
    if (type == sales::promotion_types::secondUnitDiscount) return QStringLiteral("% Descuento en la 2da unidad");
    if (type == sales::promotion_types::combo) return QStringLiteral("% Descuento en combo");
    return QStringLiteral("% Descuento");
}

// A percent as the shop types it ("12,5" or "12.5"), from 0 to 100: more
// would take a line below zero.
FieldNumber readPercent(const QString& type, const QString& text) {
    const QString label = percentLabel(type);
    FieldNumber read = readQuantityField(label, text, Sign::notNegative);
    // Only a number that was read is checked here; a text the reader already refused keeps the
    // reader's own error. 100 passes, while 100,5 loses its value and gets an error, which is what
    // callers look at.
    if (read.value && *read.value > 100) {
        read.value.reset();
        read.error = QStringLiteral("El valor de \"%1\" no puede superar 100.").arg(label);
    }
    return read;
}

// Turns a stored percent into the field's text. One that is missing, not finite or outside 0 to
// 100, such as 120, becomes "10", so the form opens with a percent that readPercent() accepts.
QString loadedPercentText(const std::optional<double>& v) {
    if (!v || !std::isfinite(*v) || *v < 0 || *v > 100) return QStringLiteral("10");
    return typedQuantityText(*v);
}

// Rounds to the nearest whole number, halves away from zero: 2.4 shows as "2" and 2.5 as "3". The
// limit of 1e15 keeps the value well inside 64 bits, since llround() gives no defined result for a
// number that does not fit.
QString wholeText(const std::optional<double>& v, const QString& fallback) {
    if (!v || !std::isfinite(*v) || std::fabs(*v) > 1e15) return fallback;
    return QString::number(static_cast<qint64>(std::llround(*v)));
}

// Converted to local time before the day is taken, because the limits are made from local days; in
// another zone the button could show the day before or after. 5 March 2026 reads "05/03/2026", and
// no date gives an empty text.
QString dayText(const std::optional<Instant>& at) {
    return at ? at->toLocal().date().toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QLabel* boldLabel(const QString& text, int px = 14) {
    auto* label = app::ui::plainLabel(text);
    label->setStyleSheet(QStringLiteral("font-weight:bold;font-size:%1px;").arg(px));
    return label;
}

// A text field with a fixed text before or after what is typed ("$ ", "%").
void addAffix(QLineEdit* edit, const QString& text, bool before) {
    auto* affix = app::ui::plainLabel(text, edit);
    affix->setProperty(kRoleProperty, QStringLiteral("muted"));
    affix->setStyleSheet(QStringLiteral("font-size:14px;background:transparent;"));
    // The label lies on top of the field. Clicks pass through it, so clicking on the "$" still
    // puts the cursor in the field.
    affix->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The layout belongs to the line edit itself, which places the label inside the field's frame.
    // The stretch pushes it to the side it belongs to.
    auto* row = new QHBoxLayout(edit);
    row->setContentsMargins(10, 0, 10, 0);
    if (before) {
        row->addWidget(affix);
        row->addStretch(1);
    } else {
        row->addStretch(1);
        row->addWidget(affix);
    }
    // The typed text must start after the prefix or end before the suffix. The margin on that side
    // is the label's text width plus 6 pixels; without it the number would run under the label.
    const int width = affix->fontMetrics().horizontalAdvance(text) + 6;
    edit->setTextMargins(before ? width : 0, 0, before ? 0 : width, 0);
}

// The name over "SKU: " and the barcode.
class ProductRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Qt::UserRole itself holds the product's position in the picker's list, so the subtitle takes
    // the role after it.
    static constexpr int SubtitleRole = Qt::UserRole + 1;

    // Two lines of text plus 14 pixels, which are the 7 above and 7 below that paint() leaves
    // free. With a font 16 pixels high a row takes 46.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), option.fontMetrics.height() * 2 + 14};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        // With its text removed, the style draws only the row's background and its selected or
        // hovered state. The two lines are then drawn by hand over it; with the text left in, the
        // name would appear twice.
        o.text.clear();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        const QRect r = option.rect.adjusted(14, 7, -8, -7);
        // The view uses one painter for its rows, so the pen and the small font set here must not
        // reach the next row.
        p->save();
        p->setPen(option.palette.color(QPalette::Text));
        p->drawText(r, Qt::AlignTop | Qt::AlignLeft,
                    option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, r.width()));
        QFont small = option.font;
        small.setPixelSize(12);
        p->setFont(small);
        p->setPen(appliedTheme().scheme.onSurfaceVariant);
        p->drawText(r, Qt::AlignBottom | Qt::AlignLeft, index.data(SubtitleRole).toString());
        p->restore();
    }
};

// Down in the product search goes to the list, on its first product; the
// arrows move there and Enter takes the product they stand on.
class SearchDownToList : public QObject {
public:
    // The search field is the parent, so this filter is deleted together with it and the caller
    // need not keep a pointer.
    SearchDownToList(QLineEdit* search, QListWidget* list) : QObject(search), list_(list) {
        search->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // False lets the event go on to the field as usual, so other keys keep typing.
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Down) return false;
        // With no match there is no row to stand on, so the focus stays in the search field.
        if (list_->count() == 0) return false;
        list_->setFocus(Qt::TabFocusReason);
        // currentRow() is -1 when no row is current, which becomes 0, the first product. A row
        // that is already current, say 4, is kept when the user comes back to the list.
        list_->setCurrentRow(std::max(0, list_->currentRow()));
        return true;
    }

private:
    QListWidget* list_;
};

// A button with a value has the normal text colour; one still showing its label has the muted one,
// like the placeholder of a text field.
QString fieldButtonStyle(bool set) {
    const auto& s = appliedTheme().scheme;
    return QStringLiteral("QPushButton{text-align:left;background:%1;color:%2;border:1px solid %3;"
                          "border-radius:4px;padding:8px 10px;font-weight:normal;}"
                          "QPushButton:hover{background:%4;}")
        .arg(s.surface.name(), set ? s.onSurface.name() : s.onSurfaceVariant.name(), s.outline.name(),
             s.surfaceVariant.name());
}

}  // namespace

const std::vector<PromotionTypeChoice>& promotionTypeChoices() {
    namespace t = sales::promotion_types;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The order here is the order of the drop-down; the code, not the position, is
    // what a promotion stores.
    static const std::vector<PromotionTypeChoice> choices = {
        {t::nForM, QStringLiteral("N lleva M (ej. 3x2)")},
        {t::percentageVol, QStringLiteral("% dto. por volumen")},
        {t::fixedPriceVol, QStringLiteral("Precio fijo por cantidad")},
        {t::bonusProduct, QStringLiteral("Bonificación de producto gratis")},
        {t::secondUnitDiscount, QStringLiteral("Descuento en 2da unidad")},
        {t::combo, QStringLiteral("Combo de productos")},
    };
    return choices;
}

// ------------------------------------------------------------------ pickers

QCoro::Task<std::optional<data::Product>> pickPromotionProduct(QWidget* parent, std::vector<data::Product> products) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("promotionProductPicker"));
    // The dialog deletes itself when closed. What is needed after the wait must therefore live
    // outside it, as the shared pointers below do.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Seleccionar Producto"));
    dialog->setFixedWidth(app::responsiveDialogWidth(parent, 400));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(boldLabel(QStringLiteral("Seleccionar Producto"), 20));
    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("promotionProductSearch"));
    search->setPlaceholderText(QStringLiteral("Buscar producto..."));
    search->setMinimumHeight(40);
    app::ui::addLeadingIcon(search, QStringLiteral("search"));
    layout->addWidget(search);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("promotionProductList"));
    list->setItemDelegate(new ProductRowDelegate(list));
    list->setFixedHeight(360 - 52);
    // The delegate gives rows the same height, so the view can measure one row instead of each,
    // which matters with a large catalogue.
    list->setUniformItemSizes(true);
    layout->addWidget(list);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("promotionProductCancel"));
    cancel->setProperty(kVariantProperty, QStringLiteral("text"));
    // QDialog makes its push buttons auto-default, and Enter in the search field would then press
    // this one and close the picker.
    cancel->setAutoDefault(false);
    layout->addWidget(cancel, 0, Qt::AlignRight);

    auto all = std::make_shared<std::vector<data::Product>>(std::move(products));
    auto chosen = std::make_shared<std::optional<data::Product>>();
    // Names are folded once, at the same positions as in `all`, so a keystroke costs one substring
    // test per product.
    auto folded = std::make_shared<std::vector<QString>>();
    folded->reserve(all->size());
    for (const auto& product : *all) folded->push_back(foldForSearch(product.name));
    auto refill = [list, all, folded](const QString& text) {
        list->clear();
        const QString needle = foldForSearch(text);
        for (size_t i = 0; i < all->size(); ++i) {
            const auto& product = (*all)[i];
            // An empty search skips the test and lists the whole catalogue, which is also how the
            // picker opens.
            if (!needle.isEmpty() && !(*folded)[i].contains(needle)) continue;
            auto* item = new QListWidgetItem(product.name, list);
            // The item carries the position in the full list because rows shift with the filter:
            // row 0 of a search may be product 7.
            item->setData(Qt::UserRole, qulonglong(i));
            item->setData(ProductRowDelegate::SubtitleRole, QStringLiteral("SKU: ") + product.barcode);
        }
    };
    refill({});
    QObject::connect(search, &QLineEdit::textChanged, dialog, refill);
    auto choose = [dialog, all, chosen](QListWidgetItem* item) {
        if (!dialog->isVisible()) return;  // a click that also activates
        *chosen = (*all)[size_t(item->data(Qt::UserRole).toULongLong())];
        dialog->accept();
    };
    QObject::connect(list, &QListWidget::itemClicked, dialog, choose);
    QObject::connect(list, &QListWidget::itemActivated, dialog, choose);
    new SearchDownToList(search, list);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // open() shows the dialog and returns at once; the coroutine then waits without blocking the
    // event loop, as exec() would do with a loop of its own.
    dialog->open();
    search->setFocus();
    co_await documents::ui::awaitDialog(dialog);
    // Only choose() fills this, so Cancel, Escape or closing the window gives an empty result and
    // the dialog's result code need not be looked at.
    co_return *chosen;
}

QCoro::Task<std::optional<QDate>> pickPromotionDate(QWidget* parent, QDate initial) {
    // A default QDate is not valid. It stays that way until the picker reports a day, which the
    // check after the wait relies on.
    auto picked = std::make_shared<QDate>();
    QDialog* dialog = app::ui::openDatePicker(parent, initial, kFirstDay, kLastDay, [picked](QDate d) { *picked = d; });
    const int result = co_await documents::ui::awaitDialog(dialog);
    // Both conditions are needed: the dialog must have been accepted and a day must have been
    // reported. Anything else means that no date was picked, and the caller leaves its own
    // unchanged.
    if (result != QDialog::Accepted || !picked->isValid()) co_return std::nullopt;
    co_return *picked;
}

// ------------------------------------------------------------------ editor

PromotionEditor::PromotionEditor(state::AppScope& scope, std::optional<data::Promotion> promotion, QWidget* parent)
    : QDialog(parent), scope_(scope), original_(std::move(promotion)), type_(sales::promotion_types::nForM) {
    setObjectName(QStringLiteral("promotionEditor"));
    setModal(true);
    const bool editing = original_.has_value();
    setWindowTitle(editing ? QStringLiteral("Editar Promoción") : QStringLiteral("Nueva Promoción"));

    if (original_) {
        const auto& p = *original_;
        type_ = p.type;
        active_ = p.isActive;
        // The values of all types are loaded, whichever type the promotion has, so changing the
        // type shows what was stored for it. A missing quantity gets a usable default: 3 and 2
        // make a 3x2.
        nText_ = wholeText(p.triggerQty, QStringLiteral("3"));
        mText_ = wholeText(p.payQty, QStringLiteral("2"));
        percentText_ = loadedPercentText(p.discountPercent);
        minText_ = wholeText(p.minQty, QStringLiteral("2"));
        // A missing price leaves the field blank, which submitPromotionForm() reads back as no
        // price; a 0 here would be stored as a price of zero.
        priceText_ = p.fixedUnitPrice && std::isfinite(*p.fixedUnitPrice) ? formatAmount(*p.fixedUnitPrice)
                                                                          : QString();
        giftQtyText_ = wholeText(p.bonusQty, QStringLiteral("1"));
        // The ids decide the length of both lists: 3 ids with 1 name get two empty names, and 1 id
        // with 3 names loses the last two names.
        if (p.comboProductIds) comboIds_ = *p.comboProductIds;
        if (p.comboProductNames) comboNames_ = *p.comboProductNames;
        // The two lists go together; a shorter name list is padded so that
        // removing a chip removes the same position from both.
        while (comboNames_.size() < qsizetype(comboIds_.size())) comboNames_ << QString();
        while (comboNames_.size() > qsizetype(comboIds_.size())) comboNames_.removeLast();
        // The form has no control for these two lists. They are held here only so that saving
        // writes them back as they were loaded.
        if (p.applicableProductIds) applicableProductIds_ = *p.applicableProductIds;
        if (p.applicableCategories) applicableCategories_ = *p.applicableCategories;
        startsAt_ = p.startsAt;
        endsAt_ = p.endsAt;
    }

    const int width = app::responsiveDialogWidth(parent, 520);
    setFixedWidth(width);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 20, 0, 12);
    outer->setSpacing(8);
    title_ = boldLabel(windowTitle(), 20);
    title_->setObjectName(QStringLiteral("promoEditorTitle"));
    title_->setContentsMargins(24, 0, 24, 4);
    outer->addWidget(title_);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("promoEditorScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_ = new QWidget;
    auto* body = body_;
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(24, 4, 24, 8);
    form->setSpacing(14);

    auto nameField = app::ui::makeFormField(QStringLiteral("Nombre de la promoción *"), QStringLiteral("promoName"), body);
    name_ = nameField.edit;
    if (original_) name_->setText(original_->name);
    form->addWidget(nameField.container);

    auto* typeColumn = new QVBoxLayout;
    typeColumn->setSpacing(4);
    auto* typeLabel = new QLabel(QStringLiteral("Tipo de promoción"));
    typeLabel->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500;"));
    typeColumn->addWidget(typeLabel);
    typeBox_ = new QComboBox;
    typeBox_->setObjectName(QStringLiteral("promoType"));
    typeBox_->setMinimumHeight(40);
    for (const auto& choice : promotionTypeChoices()) typeBox_->addItem(choice.label, choice.code);
    const int typeIndex = typeBox_->findData(type_);
    if (typeIndex >= 0) {
        typeBox_->setCurrentIndex(typeIndex);
    } else {
        // A code of a newer version: shown as itself, kept unless changed.
        typeBox_->addItem(type_, type_);
        typeBox_->setCurrentIndex(typeBox_->count() - 1);
    }
    typeColumn->addWidget(typeBox_);
    form->addLayout(typeColumn);
    // Connected after the first entry has been chosen. Earlier, that choice would call setType()
    // before typeHost_ exists.
    connect(typeBox_, &QComboBox::currentIndexChanged, this,
            [this](int index) { setType(typeBox_->itemData(index).toString()); });

    // An empty holder that keeps the place above the divider; rebuildTypeControls() swaps the
    // widget inside it without touching the rest of the form.
    auto* typeArea = new QWidget;
    typeHost_ = new QVBoxLayout(typeArea);
    typeHost_->setContentsMargins(0, 0, 0, 0);
    form->addWidget(typeArea);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:%1;").arg(appliedTheme().scheme.outlineVariant.name()));
    form->addWidget(divider);
    form->addWidget(boldLabel(QStringLiteral("Vigencia y Alcance"), 15));

    auto* dates = new QHBoxLayout;
    dates->setSpacing(12);
    startButton_ = new QPushButton;
    startButton_->setObjectName(QStringLiteral("promoStartDate"));
    endButton_ = new QPushButton;
    endButton_->setObjectName(QStringLiteral("promoEndDate"));
    for (QPushButton* b : {startButton_, endButton_}) {
        b->setMinimumHeight(42);
        // As in the product picker, Enter in a text field must not press a button, which here
        // would open the calendar.
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        b->setIcon(app::ui::materialIcon(QStringLiteral("calendar_today"), appliedTheme().scheme.onSurfaceVariant, 18));
        dates->addWidget(b, 1);
    }
    connect(startButton_, &QPushButton::clicked, this, [this] { chooseDate(true); });
    connect(endButton_, &QPushButton::clicked, this, [this] { chooseDate(false); });
    form->addLayout(dates);
    // The buttons have no text of their own yet; this gives them the loaded dates or the labels
    // "Desde" and "Hasta".
    refreshDates();

    auto* listColumn = new QVBoxLayout;
    listColumn->setSpacing(4);
    auto* listLabel = new QLabel(QStringLiteral("Lista de precios (vacío = todas)"));
    listLabel->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500;"));
    listColumn->addWidget(listLabel);
    priceList_ = new QComboBox;
    priceList_->setObjectName(QStringLiteral("promoPriceList"));
    priceList_->setMinimumHeight(40);
    // Empty data stands for every list. Saving turns it into no tier at all, so the label of this
    // entry is never stored.
    priceList_->addItem(QStringLiteral("Todas las listas"), QString());
    priceList_->addItem(QStringLiteral("Minorista"), QStringLiteral("Minorista"));
    priceList_->addItem(QStringLiteral("Mayorista"), QStringLiteral("Mayorista"));
    if (original_ && original_->applicablePriceTier) {
        const int i = priceList_->findData(*original_->applicablePriceTier);
        if (i >= 0) {
            priceList_->setCurrentIndex(i);
        } else {
            // A list this editor does not offer stays as stored.
            priceList_->addItem(*original_->applicablePriceTier, *original_->applicablePriceTier);
            priceList_->setCurrentIndex(priceList_->count() - 1);
        }
    }
    listColumn->addWidget(priceList_);
    form->addLayout(listColumn);

    auto* activeRow = new QHBoxLayout;
    activeRow->addWidget(new QLabel(QStringLiteral("Promoción Activa")), 1);
    activeSwitch_ = new app::ui::Toggle;
    activeSwitch_->setObjectName(QStringLiteral("promoActive"));
    activeSwitch_->setChecked(active_);
    // Saving reads active_, not the switch, so each toggle has to be copied there.
    connect(activeSwitch_, &QAbstractButton::toggled, this, [this](bool on) { active_ = on; });
    activeRow->addWidget(activeSwitch_);
    form->addLayout(activeRow);
    form->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(24, 0, 24, 0);
    actions->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("promoCancel"));
    cancel->setProperty(kVariantProperty, QStringLiteral("text"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    save_ = new QPushButton(editing ? QStringLiteral("Actualizar") : QStringLiteral("Guardar"));
    save_->setObjectName(QStringLiteral("promoSave"));
    // No button of this form takes Enter, so finishing a number with that key does not save a
    // half-filled promotion.
    save_->setAutoDefault(false);
    app::ui::setThemedIcon(save_, QStringLiteral("save"), QStringLiteral("onPrimary"), 18);
    connect(save_, &QPushButton::clicked, this, &PromotionEditor::submitPromotionForm);
    actions->addWidget(save_);
    outer->addLayout(actions);

    // The product list of the gift and combo controls.
    auto& products = scope_.get<inventory::ProductProviders>().products;
    // Connected before the first build, because reading the list there can already cause a change.
    // Only the gift and combo types show controls that depend on the list; rebuilding for the
    // others would take the focus from the field being typed in. With `this` as context, the
    // connection ends with the dialog although the provider lives on.
    connect(&products, &state::Provider::changed, this, [this] {
        if (type_ == sales::promotion_types::bonusProduct || type_ == sales::promotion_types::combo) rebuildTypeControls();
    });
    // type_ was set directly when loading, without setType(), so the first controls have to be
    // asked for here.
    rebuildTypeControls();

    fitHeight();
}

void PromotionEditor::fitHeight() {
    // Room for the longest form when the window has it; otherwise it scrolls.
    const int room = std::max(320, app::windowSizeOf(parentWidget()).height() - 80);
    // The height is the window's less 80, but at least 320 and at most 700. A window 1000 high
    // gives 700, one of 600 gives 520, and one of 300 still gives 320.
    resize(width(), std::min(700, room));
}

// Serves both a caller with a code and the drop-down. For a caller the first pass only moves the
// drop-down, whose signal calls this again with the same code; that second pass finds the box in
// place and changes the type, so the controls are built once.
void PromotionEditor::setType(const QString& code) {
    const int i = typeBox_->findData(code);
    if (i >= 0 && typeBox_->currentIndex() != i) {
        typeBox_->setCurrentIndex(i);  // comes back here from the drop-down
        return;
    }
    // Setting the present type again leaves the controls alone, and with them the focus and the
    // cursor in a field.
    if (code == type_) return;
    type_ = code;
    rebuildTypeControls();
}

void PromotionEditor::setStartDay(QDate day) {
    // Start and end take opposite edges of their local day, so the stored span holds both days in
    // full: from 5 to 7 March it begins with the first moment of the 5th and ends with the last of
    // the 7th.
    startsAt_ = Instant::startOfLocalDay(day);
    refreshDates();
}

void PromotionEditor::setEndDay(QDate day) {
    endsAt_ = Instant::endOfLocalDay(day);
    refreshDates();
}

void PromotionEditor::setGiftProduct(const data::Product& product) {
    // Kept apart from the loaded promotion: saving replaces the stored gift only when this is set.
    // The rebuild puts the new name on the selector button.
    gift_ = product;
    rebuildTypeControls();
}

void PromotionEditor::addComboProduct(const data::Product& product) {
    // A product can be in the combo once; choosing it again changes nothing. The id is compared,
    // not the name, since two products may share a name.
    if (std::find(comboIds_.begin(), comboIds_.end(), product.id) != comboIds_.end()) return;
    // Id and name are appended together, because removal and the chips treat one position as the
    // same product in both lists.
    comboIds_.push_back(product.id);
    comboNames_ << product.name;
    rebuildTypeControls();
}

void PromotionEditor::removeComboProduct(int position) {
    // The position is checked first, since erasing outside the vector would be undefined
    // behaviour.
    if (position < 0 || position >= int(comboIds_.size())) return;
    comboIds_.erase(comboIds_.begin() + position);
    comboNames_.removeAt(position);
    rebuildTypeControls();
}

void PromotionEditor::refreshDates() {
    const auto show = [](QPushButton* button, const std::optional<Instant>& at, const QString& label) {
        button->setText(at ? dayText(at) : label);
        button->setStyleSheet(fieldButtonStyle(at.has_value()));
    };
    show(startButton_, startsAt_, QStringLiteral("Desde"));
    show(endButton_, endsAt_, QStringLiteral("Hasta"));
}

// `text` must point to a member of the dialog: the field's signal writes through it for as long as
// the field exists, so a local variable would be gone by then.
QWidget* PromotionEditor::numberField(const QString& label, const QString& objectName, QString* text,
                                      const QString& prefix, const QString& suffix, const QString& helper) {
    auto field = app::ui::makeFormField(label, objectName, nullptr, helper);
    field.edit->setText(*text);
    // The object name decides what the field accepts: "promoPrice" is money, "promoPercent" takes
    // decimals and any other name gets whole numbers. Renaming a field therefore changes how it
    // behaves, unless these two lines follow.
    const bool money = objectName == QLatin1String("promoPrice");
    const bool percent = objectName == QLatin1String("promoPercent");
    field.edit->setInputMethodHints(money || percent ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
    // A desktop keyboard ignores the hint: the whole-number fields take digits
    // only; a percent takes decimals as the shop types them ("12,5").
    if (money) app::ui::makeMoneyField(field.edit);
    else if (!percent)
        field.edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), field.edit));
    if (!prefix.isEmpty()) addAffix(field.edit, prefix, true);
    if (!suffix.isEmpty()) addAffix(field.edit, suffix, false);
    // Each change is stored at once. This is why a rebuild in the middle of typing brings the text
    // back, and why saving can read values whose fields are no longer on screen.
    connect(field.edit, &QLineEdit::textChanged, this, [text](const QString& t) { *text = t; });
    return field.container;
}

void PromotionEditor::rebuildTypeControls() {
    // The first read of the product list may settle it at once, which calls
    // back here while the controls are being built.
    if (building_) {
        rebuildAgain_ = true;
        return;
    }
    if (typeControls_) {
        // Out of the dialog at once; deleted later, as one of its buttons
        // may be the sender of the signal that got here.
        typeControls_->hide();
        typeControls_->setParent(nullptr);
        typeControls_->deleteLater();
    }
    // The flag covers just the building, the only stretch in which reading the products can call
    // back into this method. A nested call would otherwise add a second set of controls.
    building_ = true;
    typeControls_ = buildTypeControls();
    building_ = false;
    typeHost_->addWidget(typeControls_);
    // However many calls came in meanwhile, one more build from the present state is enough.
    // typeControls_ is already set and in the layout by now, so that build removes the outdated
    // set like any other.
    if (rebuildAgain_) {
        rebuildAgain_ = false;
        rebuildTypeControls();
        return;
    }
}

// Builds a fresh widget from type_ and the stored texts; the caller places it. A type without a
// branch here, such as a code the drop-down took over from the stored promotion, gets an empty
// box, and its values still pass through saving.
QWidget* PromotionEditor::buildTypeControls() {
    namespace t = sales::promotion_types;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("promoTypeControls"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The outer widgets share the width equally. The middle one keeps its own width and sits at
    // the bottom, beside the input boxes instead of the labels above them.
    auto sideBySide = [column](QWidget* a, QWidget* middle, QWidget* b) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(a, 1);
        if (middle) row->addWidget(middle, 0, Qt::AlignBottom);
        row->addWidget(b, 1);
        column->addLayout(row);
    };

    if (type_ == t::nForM) {
        auto* paga = boldLabel(QStringLiteral("paga"));
        paga->setContentsMargins(0, 0, 0, 10);
        // With 3 and 2 the customer takes three units and pays for two, the 3x2 named in the
        // drop-down.
        sideBySide(numberField(QStringLiteral("Lleva (N unidades)"), QStringLiteral("promoTrigger"), &nText_), paga,
                   numberField(QStringLiteral("Paga (M unidades)"), QStringLiteral("promoPay"), &mText_));
    } else if (type_ == t::percentageVol) {
        sideBySide(numberField(QStringLiteral("Cantidad mínima"), QStringLiteral("promoMin"), &minText_), nullptr,
                   numberField(percentLabel(type_), QStringLiteral("promoPercent"), &percentText_, {},
                               QStringLiteral("%")));
    } else if (type_ == t::fixedPriceVol) {
        // Uses the same minText_ as the volume discount, so the minimum typed for one type is
        // still there after switching to the other. nText_ and percentText_ are shared between
        // types in the same way.
        sideBySide(numberField(QStringLiteral("Cantidad mínima"), QStringLiteral("promoMin"), &minText_), nullptr,
                   numberField(QStringLiteral("Precio especial c/u"), QStringLiteral("promoPrice"), &priceText_,
                               QStringLiteral("$ ")));
    } else if (type_ == t::secondUnitDiscount) {
        column->addWidget(numberField(percentLabel(type_), QStringLiteral("promoPercent"),
                                      &percentText_, {}, QStringLiteral("%"),
                                      QStringLiteral("Ej: 50 para segunda unidad a mitad de precio, 100 para gratis")));
    } else if (type_ == t::bonusProduct || type_ == t::combo) {
        const auto& products = scope_.get<inventory::ProductProviders>().products.value();
        // While the list loads only the ring is shown; the provider's signal, connected in the
        // constructor, builds the controls when it arrives. After a failed read the box stays
        // empty.
        if (products.isLoading()) {
            auto* ring = new app::ui::ProgressRing(32);
            ring->setObjectName(QStringLiteral("promoProductsLoading"));
            column->addWidget(ring, 0, Qt::AlignHCenter);
            return box;
        }
        if (products.hasError()) return box;
        const auto& theme = appliedTheme();
        if (type_ == t::bonusProduct) {
            column->addWidget(numberField(QStringLiteral("Comprando cantidad requerida"), QStringLiteral("promoTrigger"),
                                          &nText_));
            column->addWidget(boldLabel(QStringLiteral("Producto Bonificado (Gratis):")));
            auto* selector = new QPushButton;
            selector->setObjectName(QStringLiteral("promoGiftSelector"));
            selector->setAutoDefault(false);
            selector->setMinimumHeight(46);
            selector->setCursor(Qt::PointingHandCursor);
            selector->setIconSize(QSize(22, 22));
            // A gift chosen in this session comes before the stored one. With neither, the button
            // shows its prompt in the muted colour and without bold.
            const std::optional<QString> known =
                gift_ ? std::optional<QString>(gift_->name) : original_ ? original_->bonusProductName : std::nullopt;
            if (known) {
                selector->setText(*known);
                selector->setIcon(app::ui::materialIcon(QStringLiteral("check_circle"), QColor(0x43, 0xa0, 0x47), 22));
            } else {
                selector->setText(QStringLiteral("Seleccionar producto de regalo..."));
                selector->setIcon(app::ui::materialIcon(QStringLiteral("card_giftcard"),
                                                        theme.scheme.onSurfaceVariant, 22));
            }
            selector->setStyleSheet(
                QStringLiteral("QPushButton{text-align:left;background:%1;color:%2;border:1px solid %3;"
                               "border-radius:8px;padding:8px 12px;font-weight:%4;}"
                               "QPushButton:hover{background:%5;}")
                    .arg(theme.scheme.surface.name(), known ? theme.scheme.onSurface.name()
                                                            : theme.scheme.onSurfaceVariant.name(),
                         theme.scheme.outline.name(), known ? QStringLiteral("bold") : QStringLiteral("normal"),
                         theme.scheme.surfaceVariant.name()));
            // The returned task is dropped on purpose of the flow: a QCoro coroutine starts at
            // once and runs to its end without anyone holding its task.
            connect(selector, &QPushButton::clicked, this, [this] { chooseGift(); });
            column->addWidget(selector);
            column->addWidget(numberField(QStringLiteral("Cantidad de unidades de regalo"),
                                          QStringLiteral("promoGiftQty"), &giftQtyText_));
        } else {
            auto* add = new QPushButton(QStringLiteral("Agregar producto al combo"));
            add->setObjectName(QStringLiteral("promoComboAdd"));
            add->setProperty(kVariantProperty, QStringLiteral("tonal"));
            add->setAutoDefault(false);
            app::ui::setThemedIcon(add, QStringLiteral("add_shopping_cart"), QStringLiteral("onSurfaceVariant"), 18);
            connect(add, &QPushButton::clicked, this, [this] { chooseComboProduct(); });
            column->addWidget(add, 0, Qt::AlignLeft);
            if (!comboIds_.empty()) {
                auto* chips = new QWidget;
                chips->setObjectName(QStringLiteral("promoComboChips"));
                auto* flow = new app::ui::FlowLayout(chips, 8);
                for (int i = 0; i < int(comboIds_.size()); ++i) {
                    auto* chip = new QFrame;
                    // The name is unique per chip and is used as the selector of the style sheet,
                    // so the border and background apply to the frame alone and not to the label
                    // and button inside it.
                    chip->setObjectName(QStringLiteral("promoComboChip_%1").arg(i));
                    chip->setStyleSheet(QStringLiteral("QFrame#promoComboChip_%1{background:%2;border:1px solid %3;"
                                                       "border-radius:8px;}")
                                            .arg(i)
                                            .arg(theme.scheme.secondaryContainer.name(), theme.scheme.outlineVariant.name()));
                    auto* row = new QHBoxLayout(chip);
                    row->setContentsMargins(12, 4, 4, 4);
                    row->setSpacing(4);
                    // value() gives an empty text for a position without a name, where operator[]
                    // would need the position to exist.
                    auto* name = app::ui::plainLabel(comboNames_.value(i));
                    name->setStyleSheet(QStringLiteral("color:%1;background:transparent;")
                                            .arg(theme.scheme.onSecondaryContainer.name()));
                    row->addWidget(name);
                    auto* remove = new QToolButton;
                    remove->setObjectName(QStringLiteral("promoComboRemove_%1").arg(i));
                    remove->setIcon(app::ui::materialIcon(QStringLiteral("cancel"),
                                                          theme.scheme.onSecondaryContainer, 18));
                    remove->setIconSize(QSize(18, 18));
                    remove->setCursor(Qt::PointingHandCursor);
                    // The position is captured by value and is right only until the list changes.
                    // Adding or removing rebuilds the chips, so with three of them, removing
                    // position 1 gives the last one a new button for position 1.
                    connect(remove, &QToolButton::clicked, this, [this, i] { removeComboProduct(i); });
                    row->addWidget(remove);
                    flow->addWidget(chip);
                }
                column->addWidget(chips);
            }
            column->addWidget(numberField(percentLabel(type_), QStringLiteral("promoPercent"),
                                          &percentText_, {}, QStringLiteral("%")));
        }
    }
    return box;
}

QCoro::Task<void> PromotionEditor::chooseGift() {
    // The dialog may be closed and deleted while the picker is open, so `this` is used after the
    // wait only if the pointer still holds.
    QPointer<PromotionEditor> self(this);
    // The picker gets its own copy of the list, so a catalogue read meanwhile does not disturb it.
    // Without data it opens empty.
    auto products = scope_.get<inventory::ProductProviders>().products.value().data.value_or(
        std::vector<data::Product>());
    auto picking = pickPromotionProduct(this, std::move(products));
    const auto picked = co_await picking;
    // Cancelling the picker leaves the earlier gift in place.
    if (self && picked) setGiftProduct(*picked);
}

QCoro::Task<void> PromotionEditor::chooseComboProduct() {
    QPointer<PromotionEditor> self(this);
    auto products = scope_.get<inventory::ProductProviders>().products.value().data.value_or(
        std::vector<data::Product>());
    auto picking = pickPromotionProduct(this, std::move(products));
    const auto picked = co_await picking;
    // One product is added each time the picker is opened; one already in the combo is ignored by
    // addComboProduct().
    if (self && picked) addComboProduct(*picked);
}

QCoro::Task<void> PromotionEditor::chooseDate(bool start) {
    QPointer<PromotionEditor> self(this);
    // A reference into the dialog, so it may be read only before the wait below; afterwards the
    // dialog could be gone.
    const std::optional<Instant>& current = start ? startsAt_ : endsAt_;
    // The calendar opens on the date already set, or on today when there is none.
    const QDate initial = current ? current->toLocal().date() : QDate::currentDate();
    auto picking = pickPromotionDate(this, initial);
    const auto picked = co_await picking;
    if (!self || !picked) co_return;
    if (start) setStartDay(*picked);
    else setEndDay(*picked);
}

void PromotionEditor::submitPromotionForm() {
    const QString name = name_->text().trimmed();
    // Without a name nothing is saved and the form stays open; blanks alone do not count as a
    // name.
    if (name.isEmpty()) return;
    // Editing starts from the loaded promotion, so whatever this form does not set, such as its
    // identity, reaches the repository unchanged. A new one starts from the defaults.
    data::Promotion p = original_ ? *original_ : data::Promotion{};
    p.name = name;
    p.type = type_;
    p.isActive = active_;
    const QString tier = priceList_->currentData().toString();
    p.applicablePriceTier = tier.isEmpty() ? std::nullopt : std::optional<QString>(tier);
    p.startsAt = startsAt_;
    p.endsAt = endsAt_;
    // The numbers of all types are written, not only those on screen, so a later change of type
    // finds them again.
    p.triggerQty = readNumber(nText_);
    p.payQty = readNumber(mText_);
    const FieldNumber percent = readPercent(type_, percentText_);
    // A refusal is shown and ends the method here. Only the local copy has been filled so far, so
    // neither the stored promotion nor original_ has changed.
    if (app::ui::sayIfRefused(this, percent)) return;
    p.discountPercent = percent.value;
    p.minQty = readNumber(minText_);
    // The special price is typed as any amount ("99,90", "1.234,50"); blank is no price.
    const FieldNumber price = readAmountField(QStringLiteral("Precio especial c/u"), priceText_, Sign::notNegative);
    if (app::ui::sayIfRefused(this, price)) return;
    p.fixedUnitPrice = price.value;
    p.bonusQty = readNumber(giftQtyText_);
    // Id and name are replaced together. With no new choice, the pair copied from the loaded
    // promotion stays.
    if (gift_) {
        p.bonusProductId = gift_->id;
        p.bonusProductName = gift_->name;
    }
    // An empty list is stored as no list at all; the same goes for the names, products and
    // categories that follow.
    p.comboProductIds = comboIds_.empty() ? std::nullopt : std::optional<std::vector<int64_t>>(comboIds_);
    p.comboProductNames = comboNames_.isEmpty() ? std::nullopt : std::optional<QStringList>(comboNames_);
    p.applicableProductIds = applicableProductIds_.empty() ? std::nullopt
                                                           : std::optional<std::vector<int64_t>>(applicableProductIds_);
    p.applicableCategories = applicableCategories_.isEmpty() ? std::nullopt
                                                             : std::optional<QStringList>(applicableCategories_);
    p.companyId = data::kCompanyId;
    try {
        scope_.get<PromotionProviders>().repository().savePromotion(p);
    } catch (const std::exception& e) {
        // The form stays as typed, so nothing is lost.
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        return;
    }
    // Reached only after the repository has returned without an exception, so an accepted dialog
    // tells its caller that the promotion was saved.
    accept();
}

}  // namespace bk::pos::ui
