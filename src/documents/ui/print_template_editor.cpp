/*
 * Edits the printing fields of the business profile beside a live sample receipt. The constructor
 * builds the controls, initPrintTemplateForm copies the loaded profile into state_ and the
 * controls, and from then on a change to a control goes into state_ and calls rebuild, which
 * redraws the sample. savePrintTemplate lays state_ over a fresh copy of the profile, stores it
 * and closes the page. Sample and save both read state_, so a new control must write there to have
 * an effect.
 */
#include "documents/ui/print_template_editor.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/icons.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"
#include "app/ui/plain_text.h"
#include "documents/ui/receipt_preview_pane.h"
#include "platform/core/errors.h"
#include "platform/state/providers.h"
#include "app/business_profile_repository.h"
#include "settings/ui/settings_widgets.h"

namespace bk::documents::ui {

namespace {

using settings::ui::SwitchTile;

const QColor kSaveGreen(0x2E, 0x7D, 0x32);

// One format segment. value is what goes into state_.format and the stored profile, while text is
// only the caption. name becomes the button's object name, which the segment style sheet selects
// by, so the two must change together.
struct Choice {
    QString text;
    QString icon;
    QString value;
    const char* name;
};

// The position in this table is the button's id in formats_. The first entry is also the fallback
// in rebuild, and the first and last are the ones whose outer corners the style sheet rounds. A
// further entry needs the loop bound in rebuild raised as well.
const Choice kFormats[] = {
    {QStringLiteral("Térmico"), QStringLiteral("receipt"), QStringLiteral("ticket"), "bkTemplateFormatTicket"},
    {QStringLiteral("A4 Formal"), QStringLiteral("picture_as_pdf"), QStringLiteral("a4"), "bkTemplateFormatA4"},
    {QStringLiteral("Digital (WhatsApp)"), QStringLiteral("phone_android"), QStringLiteral("digital"),
     "bkTemplateFormatDigital"},
};

QLabel* heading(const QString& text, int px, QWidget* parent) {
    auto* label = app::ui::plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: bold; background: transparent;").arg(px));
    return label;
}

// A label above a multi-line field of `lines` lines.
QPlainTextEdit* textArea(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& hint,
                         const QString& name, int lines) {
    auto* caption = app::ui::plainLabel(label, parent);
    caption->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500; background: transparent;"));
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    // Tab moves on to the next field instead of typing a tab character into the receipt text.
    edit->setTabChangesFocus(true);
    // With a line spacing of 16 px, two lines give 16 * 2 + 20 = 52 px; the extra 20 px leave room
    // around the text.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 20);
    caption->setBuddy(edit);
    column->addWidget(caption);
    column->addSpacing(4);
    column->addWidget(edit);
    return edit;
}

// Gives a copy, so savePrintTemplate can change its profile without touching the value the
// provider holds. The result is nullopt while there is no data, and also when the data itself is
// empty.
std::optional<data::BusinessProfile> loadedProfile(state::AppScope& scope) {
    const auto& value = scope.get<app::BusinessProfileProviders>().profile.value();
    if (value.hasData() && value.data) return *value.data;
    return std::nullopt;
}

}  // namespace

// The order of construction matters: the controls and preview_ must exist before the form is
// filled, and the form must be filled before the text fields are connected. The scope is kept by
// reference and has to outlive the page.
PrintTemplateEditor::PrintTemplateEditor(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("bkPrintTemplateEditor"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // App bar: back, title, "Guardar Cambios".
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("bkPrintTemplateAppBar"));
    bar->setProperty(app::ui::kRoleProperty, QStringLiteral("titleBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 0, 8);
    barRow->setSpacing(8);
    QToolButton* back = app::ui::titleBarIconButton(QStringLiteral("arrow_back"), QStringLiteral("Volver"),
                                                    QStringLiteral("bkPrintTemplateBack"), bar);
    // deleteLater rather than delete, because the clicked button is a child of the page and its
    // signal is still being delivered. Unsaved choices live in state_ and go with the page.
    connect(back, &QToolButton::clicked, this, [this] { deleteLater(); });
    barRow->addWidget(back);
    auto* title = new QLabel(kPrintTemplateTitle, bar);
    title->setObjectName(QStringLiteral("bkPrintTemplateTitle"));
    title->setProperty(app::ui::kRoleProperty, QStringLiteral("title"));
    barRow->addWidget(title, 1);
    auto* save = new QPushButton(QStringLiteral("Guardar Cambios"), bar);
    save->setObjectName(QStringLiteral("bkPrintTemplateSave"));
    save->setIcon(app::ui::materialIcon(QStringLiteral("save"), Qt::white, 18));
    save->setMinimumHeight(40);
    save->setCursor(Qt::PointingHandCursor);
    app::ui::paintButton(save, kSaveGreen);
    connect(save, &QPushButton::clicked, this, &PrintTemplateEditor::savePrintTemplate);
    barRow->addWidget(save);
    barRow->addSpacing(16);
    outer->addWidget(bar);

    // Settings pane.
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("bkPrintTemplateSettings"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    column->addWidget(heading(QStringLiteral("Formato por Defecto"), 16, pane));
    column->addSpacing(8);
    auto* segments = new QFrame(pane);
    segments->setObjectName(QStringLiteral("bkTemplateFormats"));
    const QColor primary = app::ui::appliedTheme().scheme.primary;
    const QColor selected = app::ui::appliedTheme().scheme.secondaryContainer;
    segments->setStyleSheet(
        QStringLiteral("QFrame#bkTemplateFormats { border: 1px solid #9E9E9E; border-radius: 20px; background: transparent; }"
                       "QFrame#bkTemplateFormats QPushButton { background: transparent; color: %1; border: none;"
                       " border-radius: 0px; padding: 8px 12px; min-height: 22px; font-weight: 500; }"
                       "QFrame#bkTemplateFormats QPushButton:checked { background: %2; }"
                       "QPushButton#bkTemplateFormatTicket { border-top-left-radius: 19px; border-bottom-left-radius: 19px; }"
                       "QPushButton#bkTemplateFormatDigital { border-top-right-radius: 19px; border-bottom-right-radius: 19px; }")
            .arg(app::ui::appliedTheme().scheme.onSurface.name(), selected.name()));
    auto* segmentRow = new QHBoxLayout(segments);
    // The 1 px margin keeps the segments inside the frame's border. The frame's radius of 20 px
    // less that border is the 19 px used for the outer corners of the end segments.
    segmentRow->setContentsMargins(1, 1, 1, 1);
    segmentRow->setSpacing(0);
    formats_ = new QButtonGroup(this);
    // Exclusive means that checking one segment unchecks the previous one, so rebuild has to set
    // only the current segment, and a click on the checked one does not switch it off.
    formats_->setExclusive(true);
    int index = 0;
    for (const Choice& c : kFormats) {
        // A dividing line goes before each segment but the first, so three segments get two lines.
        if (index > 0) {
            auto* split = new QFrame(segments);
            split->setFrameShape(QFrame::VLine);
            split->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
            segmentRow->addWidget(split);
        }
        auto* button = new QPushButton(c.text, segments);
        button->setObjectName(QString::fromLatin1(c.name));
        button->setCheckable(true);
        button->setIcon(app::ui::materialIcon(c.icon, primary, 18));
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The id given here is the index into kFormats that the click handler below uses.
        formats_->addButton(button, index++);
        segmentRow->addWidget(button, 1);
    }
    column->addWidget(segments);
    // idClicked follows a click, not a setChecked call, so the setChecked in rebuild does not come
    // back here.
    connect(formats_, &QButtonGroup::idClicked, this, [this](int id) {
        state_.format = kFormats[id].value;
        rebuild();
    });

    // Holds the label and the box together, so rebuild hides both with one call. The gap above
    // them is this box's own margin and disappears with them.
    widthBox_ = new QWidget(pane);
    auto* widthColumn = new QVBoxLayout(widthBox_);
    widthColumn->setContentsMargins(0, 16, 0, 0);
    widthColumn->setSpacing(8);
    auto* widthLabel = heading(QStringLiteral("Ancho del Ticket"), 14, widthBox_);
    widthLabel->setObjectName(QStringLiteral("bkTemplateWidthLabel"));
    widthColumn->addWidget(widthLabel);
    width_ = new QComboBox(widthBox_);
    width_->setObjectName(QStringLiteral("bkTemplateWidth"));
    // The second argument is the stored value; the handler reads it back with itemData, and the
    // form finds the entry by it, so the caption can change freely.
    width_->addItem(QStringLiteral("58mm (Impresora Pequeña)"), QStringLiteral("58mm"));
    width_->addItem(QStringLiteral("80mm (Impresora Estándar)"), QStringLiteral("80mm"));
    // activated is sent for a choice by the user, not for the setCurrentIndex in
    // initPrintTemplateForm.
    connect(width_, &QComboBox::activated, this, [this](int i) {
        state_.width = width_->itemData(i).toString();
        rebuild();
    });
    widthColumn->addWidget(width_);
    column->addWidget(widthBox_);

    column->addSpacing(24);
    column->addWidget(heading(QStringLiteral("Elementos Visibles"), 16, pane));
    taxes_ = new SwitchTile(QStringLiteral("Desglosar Impuestos (IVA)"), {}, QStringLiteral("bkTemplateShowTaxes"), {},
                            pane);
    discounts_ = new SwitchTile(QStringLiteral("Mostrar Descuentos"), {}, QStringLiteral("bkTemplateShowDiscounts"), {},
                                pane);
    connect(taxes_, &SwitchTile::changed, this, [this](bool on) {
        state_.showTaxes = on;
        rebuild();
    });
    connect(discounts_, &SwitchTile::changed, this, [this](bool on) {
        state_.showDiscounts = on;
        rebuild();
    });
    column->addWidget(taxes_);
    column->addWidget(discounts_);

    column->addSpacing(24);
    column->addWidget(heading(QStringLiteral("Textos Personalizados"), 16, pane));
    column->addSpacing(8);
    footer_ = textArea(column, pane, QStringLiteral("Mensaje de Pie de Página"),
                       QStringLiteral("Ej: ¡Gracias por su compra!"), QStringLiteral("bkTemplateFooter"), 2);
    column->addSpacing(16);
    policy_ = textArea(column, pane, QStringLiteral("Políticas de Cambio / Devolución"),
                       QStringLiteral("Ej: Los cambios se realizan dentro de los 30 días con ticket original."),
                       QStringLiteral("bkTemplatePolicy"), 3);
    column->addStretch(1);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("bkPrintTemplateScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The pane follows the width of the scroll area, which matters because the horizontal bar is
    // switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the pane, which was made without a parent.
    scroll->setWidget(pane);
    // The stretch factors 4 and 6 share the width: about 400 px for the settings and 600 px for
    // the sample on a page of 1000 px.
    body->addWidget(scroll, 4);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    body->addWidget(divider);
    preview_ = new ReceiptPreviewPane(this);
    body->addWidget(preview_, 6);
    outer->addLayout(body, 1);

    // Runs before the two text fields are connected: setPlainText sends textChanged, and each
    // handler would redraw the sample from a half-filled form. The rebuild at the end draws it
    // once the form is complete.
    initPrintTemplateForm();
    // The text is kept as typed, spaces included; trimming waits until the save, so it does not
    // disturb typing.
    connect(footer_, &QPlainTextEdit::textChanged, this, [this] {
        state_.footer = footer_->toPlainText();
        rebuild();
    });
    connect(policy_, &QPlainTextEdit::textChanged, this, [this] {
        state_.policy = policy_->toPlainText();
        rebuild();
    });
    rebuild();
}

// Without a loaded profile, state_ keeps its initial values and the controls are filled from
// those.
void PrintTemplateEditor::initPrintTemplateForm() {
    profile_ = loadedProfile(scope_);
    if (profile_) {
        state_.policy = profile_->returnPolicyNotes.value_or(QString());
        state_.footer = profile_->receiptFooter.value_or(QString());
        // One segment is always on: a stored format outside the three is
        // the roll, as the receipts print it.
        state_.format = profile_->defaultPrintFormat;
        if (state_.format != QLatin1String("a4") && state_.format != QLatin1String("digital"))
            state_.format = QStringLiteral("ticket");
        state_.width = profile_->paperWidth;
        state_.showTaxes = profile_->receiptShowTaxes;
        state_.showDiscounts = profile_->receiptShowDiscounts;
    }
    footer_->setPlainText(state_.footer);
    policy_->setPlainText(state_.policy);
    taxes_->setOn(state_.showTaxes);
    discounts_->setOn(state_.showDiscounts);
    // findData gives -1 for a width that is not listed, which would leave the box blank; max turns
    // it into the first entry.
    width_->setCurrentIndex(std::max(0, width_->findData(state_.width)));
}

// Brings the segments, the width box and the sample in line with state_. It reads state_ and never
// writes it, so it can be called after any change.
void PrintTemplateEditor::rebuild() {
    // Starting at 0 leaves the roll segment checked when no entry matches the format.
    int checked = 0;
    for (int i = 0; i < 3; ++i)
        if (kFormats[i].value == state_.format) checked = i;
    formats_->button(checked)->setChecked(true);
    // The paper width is offered just for the roll format.
    widthBox_->setVisible(state_.format == QLatin1String("ticket"));
    preview_->preview(buildTemplatePreviewDocument());
}

// Asks the provider for the profile again rather than using profile_, so a profile that arrives or
// changes while the page is open shows at the next redraw. The current time is passed in for the
// sample.
ReceiptDocument PrintTemplateEditor::buildTemplatePreviewDocument() const {
    return templatePreviewDocument(state_, loadedProfile(scope_), SystemClock::instance().now());
}

void PrintTemplateEditor::savePrintTemplate() {
    // Starts from the profile as it is now, not as it was when the page opened, so fields changed
    // elsewhere in the meantime are not written back with old values.
    std::optional<data::BusinessProfile> loaded = loadedProfile(scope_);
    // With no profile there is nothing to lay the choices over, so the page stays open and nothing
    // is stored.
    if (!loaded) return;
    data::BusinessProfile profile = std::move(*loaded);
    // A text of spaces alone is stored as an empty string.
    profile.returnPolicyNotes = state_.policy.trimmed();
    profile.receiptFooter = state_.footer.trimmed();
    profile.defaultPrintFormat = state_.format;
    profile.paperWidth = state_.width;
    profile.receiptShowTaxes = state_.showTaxes;
    profile.receiptShowDiscounts = state_.showDiscounts;
    auto& profiles = scope_.get<app::BusinessProfileProviders>();
    try {
        // A failure leaves the page open with the choices intact, so the user can try again.
        profiles.repository().saveBusinessProfile(profile);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        return;
    }
    // Comes after the store; invalidating earlier could let a reader load the old profile again.
    profiles.profile.invalidate();
    app::ui::showSnackBar(this, kPrintTemplateSaved, app::ui::SnackKind::success);
    // Deferred, since this runs inside the click of a button that belongs to the page.
    deleteLater();
}

// Registers a function that makes a new editor on each call, with its parent as owner. The cast
// gives the lambda the return type QWidget* instead of the derived class.
void installPrintTemplateEditor() {
    app::ui::setPrintTemplateEditorOpener([](state::AppScope& scope, QWidget* parent) {
        return static_cast<QWidget*>(new PrintTemplateEditor(scope, parent));
    });
}

}  // namespace bk::documents::ui
