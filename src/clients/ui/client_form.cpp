/*
 * Builds the full-window form that creates or edits one client, together with an address input
 * with suggestions and a tax-number warning label. Whether client_ holds a value decides the mode:
 * the stored record fills the fields, or the defaults do. Typed texts stay in the widgets until
 * submitClientForm reads them, while the two choice boxes write a pick straight into taxCondition_
 * and voucherType_. Saving has a fixed order: validate, store through the repository, invalidate
 * the client list, tell listeners with clientSaved, then close the page.
 */
#include "clients/ui/client_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "clients/address_search.h"
#include "clients/clients_repository.h"
#include "data/tax_id.h"
#include "platform/system/url_launcher.h"
#include "platform/state/providers.h"

namespace bk::clients::ui {

using app::ui::kRoleProperty;

namespace {

QLabel* fieldLabel(const QString& text) {
    auto* l = app::ui::plainLabel(text);
    l->setStyleSheet(QStringLiteral("font-weight:500;"));
    return l;
}

QLineEdit* lineEdit(const QString& name) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setMinimumHeight(40);
    return e;
}

QLabel* errorLabel(const QString& name) {
    // Starts hidden with a fixed text, so validate() only has to switch its visibility. The colour
    // is read from the theme once, when the label is made.
    auto* l = new QLabel(kRequiredText);
    l->setObjectName(name);
    l->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(app::ui::appliedTheme().scheme.error.name()));
    l->hide();
    return l;
}

QWidget* column(std::initializer_list<QWidget*> widgets) {
    // The box becomes the parent of the widgets passed in, so the caller only has to place the
    // box. A hidden label in the column takes no room, so an error line leaves no gap until it
    // shows.
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    for (QWidget* w : widgets) v->addWidget(w);
    return box;
}

QComboBox* choiceBox(const QString& name, const QStringList& options, const QString& value) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setMinimumHeight(40);
    box->addItems(options);
    // A stored value that is not an option shows no choice and is kept.
    box->setCurrentIndex(options.indexOf(value));
    return box;
}

}  // namespace

// ------------------------------------------------------------------ address field

AddressField::AddressField(std::shared_ptr<AddressSearchService> service, QWidget* parent)
    : QWidget(parent), edit_(lineEdit(QStringLiteral("addressEdit"))), list_(new QListWidget),
      suggester_(new AddressSuggester(std::move(service), this)) {
    setObjectName(QStringLiteral("addressField"));
    // The line edit and the list are created without a parent; this layout hands them to the
    // field.
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    app::ui::addLeadingIcon(edit_, QStringLiteral("location_on"));
    v->addWidget(edit_);
    list_->setObjectName(QStringLiteral("addressSuggestions"));
    list_->setMaximumHeight(200);
    // Clicking a suggestion must not take the keyboard focus away from the line edit.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setWordWrap(true);
    list_->hide();
    v->addWidget(list_);
    // The service parameter was moved into the suggester, so it has to be reached through
    // suggester_ from here on. A refusal only adds a note below the field; the address can still
    // be typed by hand.
    if (const std::optional<QString> refusal = suggester_->service().endpointRefusal()) {
        QLabel* note = app::ui::plainText(*refusal, this, QStringLiteral("addressSearchRefused"));
        note->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
        v->addWidget(note);
    }
    // Only typing reaches the suggester. Loading a stored address or choosing a suggestion goes
    // through setText, which raises choosing_, so neither starts a search.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!choosing_) suggester_->setText(text);
    });
    connect(suggester_, &AddressSuggester::suggestionsChanged, this, &AddressField::showSuggestions);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { chooseSuggestion(list_->row(item)); });
}

QString AddressField::text() const { return edit_->text(); }

void AddressField::setText(const QString& text) {
    // The line edit emits textChanged before its setText returns, so the flag covers exactly that
    // call. Without it, a chosen suggestion would be searched for again and could reopen the list.
    choosing_ = true;
    edit_->setText(text);
    choosing_ = false;
}

void AddressField::showSuggestions(const QStringList& list) {
    // Each call replaces the former suggestions, and an empty list hides the widget instead of
    // leaving an empty frame below the field.
    list_->clear();
    for (const QString& s : list) {
        auto* item = new QListWidgetItem(app::ui::materialIcon(QStringLiteral("place"), QColor(0x75, 0x75, 0x75), 18), s);
        list_->addItem(item);
    }
    list_->setVisible(!list.isEmpty());
}

void AddressField::chooseSuggestion(int row) {
    // Rows outside the list are ignored, including the -1 that QListWidget::row returns for an
    // item it does not hold. The text is read before clear(), which deletes the items.
    if (row < 0 || row >= list_->count()) return;
    setText(list_->item(row)->text());
    list_->clear();
    list_->hide();
}

// ------------------------------------------------------------------ form

const QStringList& ClientFormDialog::taxConditions() {
    // Clients store the text itself, not its position. Rewording an entry would leave clients
    // saved with the old wording without a match in choiceBox.
    static const QStringList list = {QStringLiteral("Consumidor Final"), QStringLiteral("Responsable Inscripto"),
                                     QStringLiteral("Monotributista"), QStringLiteral("Exento")};
    return list;
}

const QStringList& ClientFormDialog::voucherTypes() {
    // Also stored by text. A new client starts with "Ticket", so that entry has to stay spelled as
    // in the constructor to be preselected.
    static const QStringList list = {QStringLiteral("Factura A"), QStringLiteral("Factura B"),
                                     QStringLiteral("Factura C"), QStringLiteral("Ticket")};
    return list;
}

ClientFormDialog::ClientFormDialog(state::AppScope& scope, std::optional<data::Client> client, QWidget* parent)
    : ClientPage(QStringLiteral("clientForm"), parent), scope_(scope), client_(std::move(client)) {
    titleLabel()->setText(client_ ? QStringLiteral("Editar Cliente") : QStringLiteral("Nuevo Cliente"));
    // An existing client brings its own values, even ones that the lists lack; the defaults are
    // for a new client only.
    taxCondition_ = client_ ? client_->accountType : QStringLiteral("Consumidor Final");
    voucherType_ = client_ ? client_->defaultInvoiceType : QStringLiteral("Ticket");

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("clientFormScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QFrame;
    host->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* outer = new QHBoxLayout(host);
    outer->setContentsMargins(16, 20, 16, 20);
    auto* formBox = new QWidget;
    // On a wide window the fields stop growing at this width.
    formBox->setMaximumWidth(720);
    auto* form = new QVBoxLayout(formBox);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(14);
    outer->addWidget(formBox);

    auto text = [this](const std::optional<QString>& v) { return v.value_or(QString()); };
    name_ = lineEdit(QStringLiteral("clientFormName"));
    nameError_ = errorLabel(QStringLiteral("clientFormNameError"));
    document_ = lineEdit(QStringLiteral("clientFormDocument"));
    documentError_ = errorLabel(QStringLiteral("clientFormDocumentError"));
    documentWarning_ = taxIdWarningLabel(QStringLiteral("clientFormDocumentWarning"));
    phone_ = lineEdit(QStringLiteral("clientFormPhone"));
    email_ = lineEdit(QStringLiteral("clientFormEmail"));
    zone_ = lineEdit(QStringLiteral("clientFormZone"));
    app::ui::addLeadingIcon(name_, QStringLiteral("person"));
    app::ui::addLeadingIcon(document_, QStringLiteral("badge"));
    app::ui::addLeadingIcon(phone_, QStringLiteral("phone"));
    app::ui::addLeadingIcon(email_, QStringLiteral("email"));
    app::ui::addLeadingIcon(zone_, QStringLiteral("map"));
    if (client_) {
        name_->setText(client_->name);
        document_->setText(client_->documentNumber);
        phone_->setText(text(client_->phone));
        email_->setText(text(client_->email));
        zone_->setText(text(client_->zone));
    }
    form->addWidget(column({fieldLabel(QStringLiteral("Nombre o Razón Social")), name_, nameError_}));
    // The warning label needs its parent before showDocumentWarning runs below: making a
    // parentless widget visible opens it as a window of its own.
    form->addWidget(column({fieldLabel(QStringLiteral("DNI o CUIT")), document_, documentError_, documentWarning_}));
    // Connected after the stored text went in, so merely opening a client does not rewrite its
    // digits. For the same reason the first warning needs a direct call.
    connect(document_, &QLineEdit::textChanged, this, &ClientFormDialog::documentTyped);
    showDocumentWarning();  // a stored document is shown as it is

    taxBox_ = choiceBox(QStringLiteral("clientFormTaxCondition"), taxConditions(), taxCondition_);
    voucherBox_ = choiceBox(QStringLiteral("clientFormVoucherType"), voucherTypes(), voucherType_);
    // The activated signal comes from a user's choice, not from setCurrentIndex. A stored value
    // without a matching option therefore stays in taxCondition_ and is saved back unchanged
    // unless the user picks another.
    connect(taxBox_, &QComboBox::activated, this, [this](int i) { taxCondition_ = taxBox_->itemText(i); });
    connect(voucherBox_, &QComboBox::activated, this, [this](int i) { voucherType_ = voucherBox_->itemText(i); });
    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    pair->addWidget(column({fieldLabel(QStringLiteral("Condición Fiscal")), taxBox_}), 1);
    pair->addWidget(column({fieldLabel(QStringLiteral("Tipo de Comprobante Default")), voucherBox_}), 1);
    form->addLayout(pair);

    form->addWidget(column({fieldLabel(QStringLiteral("Teléfono")), phone_}));
    form->addWidget(column({fieldLabel(QStringLiteral("Correo Electrónico")), email_}));

    address_ = new AddressField(scope_.get<AddressSearchProviders>().service());
    if (client_) address_->setText(text(client_->address));
    auto* maps = new QToolButton;
    maps->setObjectName(QStringLiteral("clientFormMaps"));
    maps->setToolTip(QStringLiteral("Verificar en Google Maps"));
    maps->setIconSize(QSize(26, 26));
    maps->setIcon(app::ui::materialIcon(QStringLiteral("map"), QColor(0x1e, 0x88, 0xe5), 26));
    maps->setCursor(Qt::PointingHandCursor);
    connect(maps, &QToolButton::clicked, this, &ClientFormDialog::verifyOnMaps);
    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(8);
    addressRow->addWidget(column({fieldLabel(QStringLiteral("Dirección (Autocompletado GPS)")), address_}), 1);
    addressRow->addWidget(maps, 0, Qt::AlignTop);
    form->addLayout(addressRow);

    form->addWidget(column({fieldLabel(QStringLiteral("Zona de Reparto (Opcional)")), zone_}));

    auto* save = new QPushButton(QStringLiteral("GUARDAR CLIENTE"));
    save->setObjectName(QStringLiteral("clientFormSave"));
    save->setMinimumHeight(48);
    save->setCursor(Qt::PointingHandCursor);
    app::ui::setThemedIcon(save, QStringLiteral("save"), QStringLiteral("onPrimary"), 20);
    connect(save, &QPushButton::clicked, this, [this] { submitClientForm(); });
    form->addSpacing(8);
    form->addWidget(save);
    form->addStretch(1);
    scroll->setWidget(host);
    body()->addWidget(scroll);
    makeForm([this] { submitClientForm(); }, zone_);
}

void ClientFormDialog::documentTyped() {
    // Digits of another script (a pasted full-width CUIT) become the ASCII
    // ones the agency reads; the cursor stays where it was.
    const QString typed = document_->text();
    if (data::hasForeignDigits(typed)) {
        const int cursor = document_->cursorPosition();
        // Without the blocker, setText would emit textChanged and enter this method again. It
        // lasts until the end of this block; the warning is refreshed afterwards by a direct call.
        const QSignalBlocker quiet(document_);
        document_->setText(data::withAsciiDigits(typed));
        document_->setCursorPosition(cursor);
    }
    showDocumentWarning();
}

void ClientFormDialog::showDocumentWarning() { showTaxIdWarning(documentWarning_, document_->text()); }

QLabel* taxIdWarningLabel(const QString& objectName) {
    // The label comes back hidden and without a parent; the caller places it in a layout before
    // passing it to showTaxIdWarning.
    QLabel* warning = app::ui::plainLabel(QString());
    warning->setObjectName(objectName);
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(app::ui::warningColor().name()));
    warning->hide();
    return warning;
}

void showTaxIdWarning(QLabel* warning, const QString& typed) {
    // No value means nothing to warn about: the old text is cleared and the label hidden, so the
    // same call both raises and withdraws the warning.
    const std::optional<QString> text = data::typedTaxIdWarning(typed);
    warning->setText(text.value_or(QString()));
    warning->setVisible(text.has_value());
}

bool ClientFormDialog::validate() {
    // Spaces alone count as empty. Both fields are checked before returning, so two messages can
    // show at once and a corrected field loses its message. The check-digit warning has no say
    // here.
    const bool nameOk = !name_->text().trimmed().isEmpty();
    const bool documentOk = !document_->text().trimmed().isEmpty();
    nameError_->setVisible(!nameOk);
    documentError_->setVisible(!documentOk);
    return nameOk && documentOk;
}

bool ClientFormDialog::submitClientForm() {
    if (!validate()) return false;
    // An edit starts from the stored record, so fields that the form does not show, such as the
    // balance, pass through unchanged.
    data::Client client = client_.value_or(data::Client{});
    if (!client_) {
        client.balance = 0;
        client.isDeleted = false;
        client.isSynced = false;
        client.syncId.reset();
    }
    client.name = name_->text().trimmed();
    client.documentNumber = document_->text().trimmed();
    // A cleared optional field is stored as an empty string, not as a missing value, so code
    // reading these fields has to test for emptiness as well.
    client.address = address_->text().trimmed();
    client.zone = zone_->text().trimmed();
    client.phone = phone_->text().trimmed();
    client.email = email_->text().trimmed();
    client.accountType = taxCondition_;
    client.defaultInvoiceType = voucherType_;
    try {
        scope_.get<ClientsProviders>().repository().saveClient(client);
    } catch (const std::exception&) {
        app::ui::showSnackBar(this, kDuplicateDocumentText, app::ui::SnackKind::error);
        return false;
    }
    // Set only once the save succeeded. After a failure client_ is as before, so a new client is
    // still treated as new on the next try.
    client_ = client;
    scope_.get<ClientsProviders>().clients.invalidate();
    // The signal and the message come before close(), because the page deletes itself once closed.
    emit clientSaved(client);
    app::ui::showSnackBar(this, QStringLiteral("¡Cliente guardado exitosamente!"), app::ui::SnackKind::success);
    close();
    return true;
}

void ClientFormDialog::verifyOnMaps() {
    // Takes what stands in the field now, saved or not; a blank address opens nothing.
    const QString address = address_->text().trimmed();
    if (address.isEmpty()) return;
    system::openExternalUrl(googleMapsSearchLink(address));
}

ClientFormDialog* openClientForm(state::AppScope& scope, QWidget* from, std::optional<data::Client> client) {
    // The returned pointer is valid only while the page is open, since a closed page deletes
    // itself. The name field gets the focus after the page has been pushed.
    auto* page = new ClientFormDialog(scope, std::move(client));
    pushPage(page, from);
    page->nameEdit()->setFocus();
    return page;
}

}  // namespace bk::clients::ui
