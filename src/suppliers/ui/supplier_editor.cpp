/*
 * Builds the page for one supplier, new or existing, and writes it back to the repository. The
 * constructor lays out the fields and fills them from the held record; nothing is stored until the
 * save button or the form's submit handler calls submitSupplierForm. That method validates, copies
 * the trimmed texts over the held record, saves it, invalidates the suppliers provider so that
 * lists reload, and closes the page. A refused save leaves the page open with the typed texts
 * untouched.
 */
#include "suppliers/ui/supplier_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "clients/address_search.h"
#include "clients/ui/client_form.h"
#include "platform/system/url_launcher.h"
#include "platform/state/providers.h"
#include "suppliers/suppliers_repository.h"

namespace bk::suppliers::ui {

using app::ui::kRoleProperty;

namespace {

QLabel* fieldLabel(const QString& text) {
    auto* l = app::ui::plainLabel(text);
    l->setStyleSheet(QStringLiteral("font-weight:500;"));
    return l;
}

QLineEdit* lineEdit(const QString& name, const QString& icon) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setMinimumHeight(40);
    app::ui::addLeadingIcon(e, icon);
    return e;
}

// The label starts hidden and takes no room in its column until validate shows it. Its colour is
// read from the theme once, when the label is made.
QLabel* errorLabel(const QString& name) {
    auto* l = app::ui::plainLabel(clients::ui::kRequiredText);
    l->setObjectName(name);
    l->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(app::ui::appliedTheme().scheme.error.name()));
    l->hide();
    return l;
}

// Stacks a caption, its field and any messages 4 px apart in one box, so the form's 14 px spacing
// falls between groups and not inside them. The new box becomes the parent of the widgets passed
// in.
QWidget* column(std::initializer_list<QWidget*> widgets) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    for (QWidget* w : widgets) v->addWidget(w);
    return box;
}

// A missing value fills its field as an empty text.
QString valueOf(const std::optional<QString>& v) { return v.value_or(QString()); }

}  // namespace

SupplierEditor::SupplierEditor(state::AppScope& scope, std::optional<data::Supplier> supplier, QWidget* parent)
    : WindowPage(QStringLiteral("supplierEditor"), parent), scope_(scope), supplier_(std::move(supplier)) {
    // The member is tested, not the parameter: a moved-from optional still counts as set, but its
    // contents are spent.
    titleLabel()->setText(supplier_ ? QStringLiteral("Editar Proveedor") : QStringLiteral("Nuevo Proveedor"));

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("supplierEditorScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QFrame;
    host->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* outer = new QHBoxLayout(host);
    outer->setContentsMargins(16, 20, 16, 20);
    auto* formBox = new QWidget;
    // The scroll area stretches the host to its own width; this cap stops the fields from growing
    // past 720 px on a wide window.
    formBox->setMaximumWidth(720);
    auto* form = new QVBoxLayout(formBox);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(14);
    outer->addWidget(formBox);

    name_ = lineEdit(QStringLiteral("supplierName"), QStringLiteral("business"));
    nameError_ = errorLabel(QStringLiteral("supplierNameError"));
    document_ = lineEdit(QStringLiteral("supplierDocument"), QStringLiteral("badge"));
    documentError_ = errorLabel(QStringLiteral("supplierDocumentError"));
    documentWarning_ = clients::ui::taxIdWarningLabel(QStringLiteral("supplierDocumentWarning"));
    contact_ = lineEdit(QStringLiteral("supplierContact"), QStringLiteral("person"));
    phone_ = lineEdit(QStringLiteral("supplierPhone"), QStringLiteral("phone"));
    email_ = lineEdit(QStringLiteral("supplierEmail"), QStringLiteral("email"));
    zone_ = lineEdit(QStringLiteral("supplierZone"), QStringLiteral("map"));
    if (supplier_) {
        name_->setText(supplier_->name);
        document_->setText(supplier_->documentNumber);
        contact_->setText(valueOf(supplier_->contactPerson));
        phone_->setText(valueOf(supplier_->phone));
        email_->setText(valueOf(supplier_->email));
        zone_->setText(valueOf(supplier_->zone));
    }
    form->addWidget(column({fieldLabel(QStringLiteral("Razón Social / Nombre")), name_, nameError_}));
    form->addWidget(
        column({fieldLabel(QStringLiteral("CUIT / RUT / DNI")), document_, documentError_, documentWarning_}));
    // Connected after the stored number was filled in above, so that setText did not reach this
    // handler. The direct call that follows brings the warning in line with the initial text, and
    // from then on each edit does.
    connect(document_, &QLineEdit::textChanged, this,
            [this] { clients::ui::showTaxIdWarning(documentWarning_, document_->text()); });
    clients::ui::showTaxIdWarning(documentWarning_, document_->text());  // a stored number is shown as it is
    form->addWidget(column({fieldLabel(QStringLiteral("Persona de Contacto")), contact_}));
    form->addWidget(column({fieldLabel(QStringLiteral("Teléfono")), phone_}));
    form->addWidget(column({fieldLabel(QStringLiteral("Correo Electrónico")), email_}));

    address_ = new clients::ui::AddressField(scope_.get<clients::AddressSearchProviders>().service());
    if (supplier_) address_->setText(valueOf(supplier_->address));
    auto* maps = new QToolButton;
    maps->setObjectName(QStringLiteral("supplierMaps"));
    maps->setToolTip(QStringLiteral("Verificar en Google Maps"));
    maps->setIconSize(QSize(26, 26));
    maps->setIcon(app::ui::materialIcon(QStringLiteral("map"), QColor(0x1e, 0x88, 0xe5), 26));
    maps->setCursor(Qt::PointingHandCursor);
    connect(maps, &QToolButton::clicked, this, &SupplierEditor::verifySupplierAddressInMaps);
    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(8);
    addressRow->addWidget(column({fieldLabel(QStringLiteral("Dirección (Autocompletado GPS)")), address_}), 1);
    addressRow->addWidget(maps, 0, Qt::AlignTop);
    form->addLayout(addressRow);

    form->addWidget(column({fieldLabel(QStringLiteral("Zona de Reparto/Visita (Opcional)")), zone_}));

    // The supplier's own rules for the AI reading of its invoices.
    auto* aiBox = new QFrame;
    aiBox->setObjectName(QStringLiteral("supplierAiBox"));
    const auto& scheme = app::ui::appliedTheme().scheme;
    app::ui::setOwnStyleSheet(aiBox, QStringLiteral("SELF{background:%1;border:1px solid %2;border-radius:12px;}")
                                         .arg(scheme.primaryContainer.lighter(104).name(), scheme.outlineVariant.name()));
    auto* aiColumn = new QVBoxLayout(aiBox);
    aiColumn->setContentsMargins(16, 14, 16, 16);
    aiColumn->setSpacing(8);
    auto* aiHead = new QHBoxLayout;
    auto* robot = new QLabel;
    robot->setPixmap(app::ui::materialPixmap(QStringLiteral("smart_toy"), scheme.primary, 24));
    auto* aiTitle = new QLabel(QStringLiteral("Instrucciones para Inteligencia Artificial"));
    aiTitle->setStyleSheet(QStringLiteral("font-weight:bold;background:transparent;border:none;"));
    robot->setStyleSheet(QStringLiteral("background:transparent;border:none;"));
    aiHead->addWidget(robot);
    aiHead->addWidget(aiTitle, 1);
    aiColumn->addLayout(aiHead);
    auto* aiHelp = app::ui::plainLabel(QStringLiteral(
        "Si el escáner OCR se equivoca con este proveedor, escribe aquí reglas especiales. Ej: \"El código del "
        "artículo está en la columna ART\", \"Ignorar las filas de Percepciones\"."));
    aiHelp->setWordWrap(true);
    aiHelp->setStyleSheet(QStringLiteral("background:transparent;border:none;font-size:12px;"));
    aiColumn->addWidget(aiHelp);
    aiRules_ = new QPlainTextEdit;
    aiRules_->setObjectName(QStringLiteral("supplierAiRules"));
    aiRules_->setPlaceholderText(QStringLiteral("Contexto de Lectura IA (Opcional)"));
    const int lineHeight = aiRules_->fontMetrics().lineSpacing();
    // Room for three lines of the current font plus 18 px: a line spacing of 16 px gives a box 66
    // px high. Longer rules scroll inside it.
    aiRules_->setFixedHeight(lineHeight * 3 + 18);
    if (supplier_) aiRules_->setPlainText(valueOf(supplier_->aiParsingContext));
    aiColumn->addWidget(column({fieldLabel(QStringLiteral("Contexto de Lectura IA (Opcional)")), aiRules_}));
    form->addWidget(aiBox);

    auto* save = new QPushButton(QStringLiteral("GUARDAR PROVEEDOR"));
    save->setObjectName(QStringLiteral("supplierSave"));
    save->setMinimumHeight(48);
    save->setCursor(Qt::PointingHandCursor);
    app::ui::setThemedIcon(save, QStringLiteral("save"), QStringLiteral("onPrimary"), 20);
    // The result is dropped here, because a refused save has already told the user through the
    // field labels or the snack bar.
    connect(save, &QPushButton::clicked, this, [this] { submitSupplierForm(); });
    form->addSpacing(8);
    form->addWidget(save);
    form->addStretch(1);
    scroll->setWidget(host);
    body()->addWidget(scroll);
    // The rules box below it keeps Enter for its lines.
    makeForm([this] { submitSupplierForm(); }, zone_);
}

// Name and document number are the two required fields. Both are checked before either label
// changes, so a form missing both shows both errors at once, and a corrected field loses its error
// on the next try. The tax number warning is not consulted: a number that raises it can still be
// submitted.
bool SupplierEditor::validate() {
    // Blanks alone are no name: they would be stored as an empty text.
    const bool nameOk = !name_->text().trimmed().isEmpty();
    const bool documentOk = !document_->text().trimmed().isEmpty();
    nameError_->setVisible(!nameOk);
    documentError_->setVisible(!documentOk);
    return nameOk && documentOk;
}

bool SupplierEditor::submitSupplierForm() {
    if (!validate()) return false;
    // Starting from the held record keeps what this page does not edit, such as the id and the
    // balance. Building a fresh supplier while editing would lose them.
    data::Supplier supplier = supplier_.value_or(data::Supplier{});
    supplier.name = name_->text().trimmed();
    supplier.documentNumber = document_->text().trimmed();
    supplier.contactPerson = contact_->text().trimmed();
    // A blank phone or address is stored as an empty text, not as a missing value, so code that
    // reads them has to test for both, as hasAddress does in the directory screen.
    supplier.phone = phone_->text().trimmed();
    supplier.email = email_->text().trimmed();
    supplier.address = address_->text().trimmed();
    supplier.zone = zone_->text().trimmed();
    const QString rules = aiRules_->toPlainText().trimmed();
    // Blank rules become a missing value, unlike the contact fields above, so a box holding just
    // spaces or line breaks counts as having no rules.
    supplier.aiParsingContext = rules.isEmpty() ? std::nullopt : std::optional<QString>(rules);
    auto& providers = scope_.get<SuppliersProviders>();
    try {
        providers.repository().saveSupplier(supplier);
    } catch (const std::exception&) {
        // Whatever the repository threw, the user sees the same fixed text. The held record is
        // still the old one and the page stays open, so the next try starts from the same base
        // with the typed values.
        app::ui::showSnackBar(this, kSupplierSaveErrorText, app::ui::SnackKind::error);
        return false;
    }
    // Replaced after the save succeeded, never before, so supplier_ does not hold values that were
    // refused.
    supplier_ = supplier;
    providers.suppliers.invalidate();
    app::ui::showSnackBar(this, QStringLiteral("¡Proveedor guardado con éxito!"), app::ui::SnackKind::success);
    close();
    return true;
}

// Searches for the text now in the field, saved or not, so an address can be checked before
// storing it. A blank field does nothing.
void SupplierEditor::verifySupplierAddressInMaps() {
    const QString address = address_->text().trimmed();
    if (address.isEmpty()) return;
    system::openExternalUrl(clients::googleMapsSearchLink(address));
}

// Passing nullopt opens an empty form. The cursor is put in the name field once the page has been
// pushed, and the page is returned so that the caller can reach its fields.
SupplierEditor* openSupplierEditor(state::AppScope& scope, QWidget* from, std::optional<data::Supplier> supplier) {
    auto* page = new SupplierEditor(scope, std::move(supplier));
    clients::ui::pushPage(page, from);
    page->nameEdit()->setFocus();
    return page;
}

}  // namespace bk::suppliers::ui
