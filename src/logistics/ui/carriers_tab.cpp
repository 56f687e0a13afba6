/*
 * Shows the shop's carrier accounts as cards and lets users with the shipping.manage permission
 * add, edit, pause or delete them. The list comes from CarrierProviders: its changed signal leads
 * to refresh(), which picks a page and builds the cards again. Changes run as coroutines that call
 * the service, show its message and, on success, invalidate the list, so a card changes only when
 * the new list arrives. Both sheets build on BottomSheet, which supplies the frame, the drag
 * handle and the message line. Widgets can be destroyed during a request, so each coroutine holds
 * a QPointer and checks it before touching its own widgets again.
 */
#include "logistics/ui/carriers_tab.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "app/ui/await_dialog.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"
#include "app/ui/plain_text.h"

namespace bk::logistics::ui {

namespace {

const QColor kAccent(0x6C, 0x63, 0xFF);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kAmber(0xFF, 0xC1, 0x07);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kGrey(0x9E, 0x9E, 0x9E);

// Writes a colour for a style sheet with the given opacity: kGreen at 0.12 becomes
// rgba(76,175,80,0.12). Two decimals are kept.
QString rgba(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha, 0, 'f', 2);
}

// Lightness runs from 0 to 255, so a surface in the lower half counts as dark.
bool darkScheme() { return app::ui::appliedTheme().scheme.surface.lightness() < 128; }

QLabel* chip(const QString& text, const QColor& color, double alpha, const QString& name = {}) {
    auto* l = app::ui::plainLabel(text);
    if (!name.isEmpty()) l->setObjectName(name);
    app::ui::setOwnStyleSheet(l, QStringLiteral("SELF{color:%1;background:%2;border-radius:6px;padding:2px 8px;"
                                                "font-size:11px;font-weight:600;}")
                                     .arg(color.name(), rgba(color, alpha)));
    return l;
}

// One colour serves text, icon, a 10 percent fill and a 30 percent border. The box is returned
// without a parent, so the caller has to put it in a layout.
QWidget* notice(const QString& text, const QColor& color, const QString& icon, const QString& name) {
    auto* box = new QFrame;
    box->setObjectName(name);
    app::ui::setOwnStyleSheet(box, QStringLiteral("SELF{background:%1;border:1px solid %2;border-radius:8px;}")
                                       .arg(rgba(color, 0.10), rgba(color, 0.30)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    // Aligned to the top, so that the icon stays beside the first line when the text wraps.
    auto* mark = new QLabel;
    mark->setPixmap(app::ui::materialPixmap(icon, color, 18));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* l = app::ui::plainLabel(text);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(color.name()));
    row->addWidget(l, 1);
    return box;
}

QLabel* sectionLabel(const QString& text) {
    auto* l = app::ui::plainLabel(text);
    l->setStyleSheet(QStringLiteral("font-weight:bold;font-size:13px;margin-top:8px;"));
    return l;
}

// Credential keys and the field of each kind, in the order they are sent.
struct FieldSpec {
    // The setup sheet shows setupLabel and the edit sheet shows editLabel. The ending of editLabel
    // is more than text: a closing asterisk makes the field mandatory when editing.
    QString key, setupLabel, editLabel, icon;
    // The required flag is read by the setup sheet only; the edit sheet goes by the asterisk
    // instead. Changing whether a field is mandatory therefore means looking at both.
    bool secret, required;
    CredentialField::Keyboard keyboard;
};

// The keys are the names sent to the service, so renaming one changes the request. "manual" has no
// entry because it takes no credentials, and fieldsOf() then answers null.
const std::vector<std::pair<QString, std::vector<FieldSpec>>>& kindFields() {
    using K = CredentialField::Keyboard;
    static const std::vector<std::pair<QString, std::vector<FieldSpec>>> specs = {
        {QStringLiteral("andreani"),
         {{"usuario", "Usuario Andreani", "Usuario Andreani *", "person", false, true, K::text},
          {"password", "Contraseña", "Contraseña *", "lock", true, true, K::text},
          {"contrato", "N° de Contrato", "Número de Contrato *", "description", false, true, K::text},
          {"postal_origen", "Código Postal de Origen", "Código Postal de Origen", "pin_drop", false, false, K::number}}},
        {QStringLiteral("correo_argentino"),
         {{"username", "Usuario", "Usuario MiCorreo *", "person", false, true, K::text},
          {"password", "Contraseña", "Contraseña MiCorreo *", "lock", true, true, K::text},
          {"account_number", "N° de Cuenta", "Número de Cuenta Cliente *", "badge", false, true, K::text}}},
        {QStringLiteral("custom"),
         {{"endpoint_url", "URL del Endpoint (https://...)", "URL Endpoint API *", "link", false, false, K::url},
          {"api_key", "API Key (opcional)", "API Key / Token Secreto *", "key", true, false, K::text}}},
    };
    return specs;
}

// Compares the code exactly, upper and lower case included, so callers with a code from the
// service lower it first. The pointer leads into the static table and stays valid.
const std::vector<FieldSpec>* fieldsOf(const QString& kind) {
    for (const auto& [code, fields] : kindFields())
        if (code == kind) return &fields;
    return nullptr;
}

}  // namespace

// Ignores case. "custom" has no line of its own and shares the last look with codes that are not
// known here.
CarrierLook carrierLook(const QString& providerName) {
    const QString code = providerName.toLower();
    if (code == QStringLiteral("andreani")) return {QStringLiteral("local_shipping"), QColor(0xFF, 0x6B, 0x35)};
    if (code == QStringLiteral("correo_argentino")) return {QStringLiteral("mail"), QColor(0x00, 0x66, 0xCC)};
    if (code == QStringLiteral("manual")) return {QStringLiteral("handshake"), kGreen};
    return {QStringLiteral("inventory_2"), kAccent};
}

// ------------------------------------------------------------------ tab

CarriersTab::CarriersTab(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    // The page order built below is a contract with refresh(), which selects by number: 0
    // progress, 1 failure, 2 empty, 3 cards. A page added in between shifts the later ones.
    setObjectName(QStringLiteral("carriersTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 8, 8, 0);
    auto* title = new QLabel(QStringLiteral("Carriers de Envío"));
    title->setObjectName(QStringLiteral("carriersTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:17px;"));
    top->addWidget(title, 1);
    auto* refreshButton = new QToolButton;
    refreshButton->setObjectName(QStringLiteral("carriersRefresh"));
    refreshButton->setToolTip(QStringLiteral("Actualizar"));
    refreshButton->setIcon(app::ui::materialIcon(QStringLiteral("refresh"), palette().color(QPalette::WindowText), 22));
    refreshButton->setAutoRaise(true);
    // Only marks the list as outdated. The new state comes back through the changed signal
    // connected at the end of this constructor.
    connect(refreshButton, &QToolButton::clicked, this, [this] { scope_.get<CarrierProviders>().carriers.invalidate(); });
    top->addWidget(refreshButton);
    column->addLayout(top);

    pages_ = new QStackedWidget;
    pages_->addWidget(app::ui::progressPage());

    auto* failed = new QWidget;
    auto* fc = new QVBoxLayout(failed);
    fc->addStretch(1);
    auto* cloudOff = new QLabel;
    cloudOff->setPixmap(app::ui::materialPixmap(QStringLiteral("cloud_off"), kRed, 48));
    cloudOff->setAlignment(Qt::AlignCenter);
    fc->addWidget(cloudOff);
    auto* failedTitle = new QLabel(QStringLiteral("Error al cargar carriers"));
    failedTitle->setAlignment(Qt::AlignCenter);
    failedTitle->setStyleSheet(QStringLiteral("font-weight:bold;"));
    fc->addWidget(failedTitle);
    // Kept as a member because refresh() fills it with the provider's error before it shows this
    // page.
    errorText_ = app::ui::plainLabel();
    errorText_->setObjectName(QStringLiteral("carriersErrorText"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorText_->setStyleSheet(QStringLiteral("color:#F44336;font-size:12px;"));
    fc->addWidget(errorText_);
    auto* retry = new QPushButton(app::ui::materialIcon(QStringLiteral("refresh"), palette().color(QPalette::ButtonText), 18),
                                  QStringLiteral("Reintentar"));
    retry->setObjectName(QStringLiteral("carriersRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { scope_.get<CarrierProviders>().carriers.invalidate(); });
    fc->addWidget(retry, 0, Qt::AlignHCenter);
    fc->addStretch(1);
    pages_->addWidget(failed);

    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("carriersEmpty"));
    auto* ec = new QVBoxLayout(empty);
    ec->addStretch(1);
    auto* truck = new QLabel;
    truck->setPixmap(app::ui::materialPixmap(QStringLiteral("local_shipping"), kGrey, 72));
    truck->setAlignment(Qt::AlignCenter);
    ec->addWidget(truck);
    auto* emptyTitle = new QLabel(QStringLiteral("Sin carriers configurados"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyTitle->setStyleSheet(QStringLiteral("font-weight:bold;font-size:17px;"));
    ec->addWidget(emptyTitle);
    auto* emptyText = app::ui::plainLabel(QStringLiteral("Conectá Correo Argentino, Andreani o un servicio de envío propio para "
                                                "automatizar tus guías."));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    ec->addWidget(emptyText);
    // Kept as a member because refresh() shows or hides it according to the permission.
    emptyAdd_ = new QPushButton(app::ui::materialIcon(QStringLiteral("add"), Qt::white, 18),
                                QStringLiteral("+ Agregar Correo Argentino / Carrier"));
    emptyAdd_->setObjectName(QStringLiteral("carriersEmptyAdd"));
    app::ui::paintButton(emptyAdd_, kAccent);
    connect(emptyAdd_, &QPushButton::clicked, this, [this] { openSetup(); });
    ec->addWidget(emptyAdd_, 0, Qt::AlignHCenter);
    ec->addStretch(1);
    pages_->addWidget(empty);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("carriersList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    cards_ = new QWidget;
    // refresh() empties and refills this column, so nothing that should last belongs in it.
    cardColumn_ = new QVBoxLayout(cards_);
    cardColumn_->setContentsMargins(16, 12, 16, 100);
    cardColumn_->setSpacing(12);
    scroll->setWidget(cards_);
    pages_->addWidget(scroll);
    column->addWidget(pages_, 1);

    // With the tab as receiver, Qt drops the connection when the tab is destroyed. Connecting does
    // not fill the page; the first fill comes from showEvent().
    connect(&scope_.get<CarrierProviders>().carriers, &state::Provider::changed, this, &CarriersTab::refresh);
}

// Asked again at each use, so a changed permission counts from the next refresh or click without
// building the tab anew. Service calls make their own check through the config.
bool CarriersTab::mayManage() const { return app::hasPermission(scope_, QStringLiteral("shipping.manage")); }

void CarriersTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown anew: the list is read again.
    if (shown_) scope_.get<CarrierProviders>().carriers.invalidate();
    // Set after the test above, so the first showing goes straight to refresh() and only later
    // showings discard the loaded list.
    shown_ = true;
    refresh();
}

// Loading and failure are handled first, because the data may be dereferenced only when neither
// applies.
void CarriersTab::refresh() {
    const auto& value = scope_.get<CarrierProviders>().carriers.value();
    // Placed before the early returns, so the button follows the permission in each state.
    emptyAdd_->setVisible(mayManage());
    // accounts_ and the cards stay as they are behind the progress page, so the row numbers held
    // by the cards still match.
    if (value.isLoading()) {
        pages_->setCurrentIndex(0);
        return;
    }
    if (value.hasError()) {
        errorText_->setText(value.error);
        pages_->setCurrentIndex(1);
        return;
    }
    // The tab works on its own copy. The cards remember row numbers, so this list and the cards
    // must be replaced together; changing one alone would make a button act on another account.
    accounts_ = *value.data;
    // takeAt() hands over the item but not its widget, so both are deleted here, the widget first
    // because it is reached through the item. The closing stretch has no widget, and deleting null
    // does nothing.
    while (QLayoutItem* item = cardColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < int(accounts_.size()); ++i) cardColumn_->addWidget(card(i));
    // Pushes the cards to the top when they do not fill the page. It is added again each time
    // because the loop above removed it too.
    cardColumn_->addStretch(1);
    pages_->setCurrentIndex(accounts_.empty() ? 2 : 3);
}

// Builds the card for one account; row must be a valid index into accounts_. The buttons capture
// the row and not the account, so the card is good only until the next refresh. The permission is
// read once here, and a later change shows when the cards are rebuilt.
QWidget* CarriersTab::card(int row) {
    const ShippingCarrierAccount& a = accounts_[size_t(row)];
    const CarrierLook look = carrierLook(a.providerName);
    const bool dark = darkScheme();
    const bool manage = mayManage();
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("carrierCard%1").arg(row));
    const auto& theme = app::ui::appliedTheme();
    app::ui::setOwnStyleSheet(frame, QStringLiteral("SELF{background:%1;border-radius:14px;border:1px solid %2;}")
                                         .arg(theme.cardColor.name(), rgba(theme.scheme.outlineVariant, 0.6)));
    // The trailing underscore only keeps this local layout apart from the row parameter; it is not
    // a member.
    auto* row_ = new QHBoxLayout(frame);
    row_->setContentsMargins(14, 12, 8, 12);
    row_->setSpacing(12);

    auto* tile = new QLabel;
    tile->setObjectName(QStringLiteral("carrierTile"));
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(app::ui::materialPixmap(look.icon, look.color, 26));
    app::ui::setOwnStyleSheet(tile, QStringLiteral("SELF{background:%1;border-radius:14px;border:none;}").arg(rgba(look.color, 0.12)));
    row_->addWidget(tile);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* name = app::ui::plainLabel(a.displayName);
    name->setObjectName(QStringLiteral("carrierName"));
    name->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15px;border:none;"));
    texts->addWidget(name);
    auto* labels = new QHBoxLayout;
    labels->setSpacing(6);
    // Shows the provider code as the service sent it, not the label from carrierKinds(). The fill
    // is stronger on dark themes, 0.18 against 0.10, to stand out from the card.
    labels->addWidget(chip(a.providerName, look.color, dark ? 0.18 : 0.10, QStringLiteral("carrierKind")));
    if (!a.defaultServiceType.isEmpty())
        labels->addWidget(chip(a.defaultServiceType, kGrey, dark ? 0.18 : 0.10, QStringLiteral("carrierService")));
    labels->addStretch(1);
    texts->addLayout(labels);
    row_->addLayout(texts, 1);

    auto* state = new QPushButton(a.isActive ? QStringLiteral("● Activo") : QStringLiteral("○ En Pausa"));
    state->setObjectName(QStringLiteral("carrierState"));
    const QColor stateColor = a.isActive ? kGreen : kRed;
    app::ui::setOwnStyleSheet(state, QStringLiteral("SELF{color:%1;background:%2;border:none;border-radius:10px;"
                                                    "padding:4px 10px;font-size:12px;font-weight:600;}")
                                         .arg(stateColor.name(), rgba(stateColor, 0.12)));
    // A disabled button emits no clicks, so without the permission it serves as a plain status
    // display.
    state->setEnabled(manage);
    if (manage) state->setCursor(Qt::PointingHandCursor);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(state, &QPushButton::clicked, this, [this, row] { toggle(row); });
    row_->addWidget(state);

    if (manage) {
        auto* more = new QToolButton;
        more->setObjectName(QStringLiteral("carrierMenu"));
        more->setAutoRaise(true);
        more->setIcon(app::ui::materialIcon(QStringLiteral("more_vert"), theme.scheme.onSurfaceVariant, 22));
        // Opens the menu on the first click, since the button has no action of its own. The style
        // below hides the small arrow Qt would draw.
        more->setPopupMode(QToolButton::InstantPopup);
        more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none;}"));
        // The button is the parent because setMenu() does not take ownership. The menu goes away
        // with the card.
        auto* menu = new QMenu(more);
        menu->setObjectName(QStringLiteral("carrierMenuList"));
        // The data is a fixed name for the action, independent of the visible text, which for the
        // toggle entry changes with the state.
        menu->addAction(QStringLiteral("Editar Configuración"), this, [this, row] { openEdit(row); })
            ->setData(QStringLiteral("edit"));
        menu->addAction(a.isActive ? QStringLiteral("Pausar Carrier") : QStringLiteral("Activar Carrier"), this,
                        [this, row] { toggle(row); })
            ->setData(QStringLiteral("toggle"));
        menu->addSeparator();
        auto* remove = menu->addAction(app::ui::materialIcon(QStringLiteral("delete"), kRed, 18), QStringLiteral("Eliminar"));
        remove->setData(QStringLiteral("delete"));
        connect(remove, &QAction::triggered, this, [this, row] { askDelete(row); });
        more->setMenu(menu);
        row_->addWidget(more);
    }
    return frame;
}

// Null when the user may not manage carriers. The sheet deletes itself when closed, so a caller
// must not keep the pointer beyond that. open() returns at once; a successful save reaches this
// tab through the provider's signal and not through a return value.
CarrierSetupSheet* CarriersTab::openSetup() {
    if (!mayManage()) return nullptr;
    auto* sheet = new CarrierSetupSheet(scope_, window());
    sheet->open();
    return sheet;
}

CarrierEditDialog* CarriersTab::openEdit(int row) {
    // The row is checked against the current list, so an index outside it opens nothing.
    if (!mayManage() || row < 0 || row >= int(accounts_.size())) return nullptr;
    // The dialog takes the account by value, so a reload while it is open does not change what is
    // being edited.
    auto* sheet = new CarrierEditDialog(scope_, accounts_[size_t(row)], window());
    sheet->open();
    return sheet;
}

// Asks for the opposite of the state in the tab's list: an active account is sent false. The card
// is not changed here; it follows when the list has been read again.
QCoro::Task<void> CarriersTab::toggle(int row) {
    if (row < 0 || row >= int(accounts_.size())) co_return;
    // A copy, because a refresh during the request replaces accounts_ and would leave a reference
    // dangling.
    const ShippingCarrierAccount a = accounts_[size_t(row)];
    QPointer<CarriersTab> self(this);
    auto& carriers = scope_.get<CarrierProviders>();
    const CarrierResult result = co_await carriers.service().toggleCarrier(a.id, !a.isActive);
    // The tab may have been destroyed while the request was pending. From here on its members are
    // used, so nothing may come before this check.
    if (!self) co_return;
    app::ui::showSnackBar(this, result.message, result.success ? kGreen : kRed, 4000);
    // A refused change leaves the list valid, so it is not read again and the card keeps its
    // state.
    if (result.success) carriers.carriers.invalidate();
}

// Waits twice, first for the user's answer and then for the service, and checks after each wait
// that the tab still exists.
QCoro::Task<void> CarriersTab::askDelete(int row) {
    if (row < 0 || row >= int(accounts_.size())) co_return;
    // Copied before the dialog opens, so the account named in the question is the one deleted,
    // even if the list is reloaded meanwhile.
    const ShippingCarrierAccount a = accounts_[size_t(row)];
    QPointer<CarriersTab> self(this);
    auto parts = app::ui::makeDialog(this, QStringLiteral("deleteCarrierDialog"), QStringLiteral("Eliminar Carrier"), 420,
                                     QStringLiteral("warning"), kRed);
    auto* text = app::ui::plainLabel(QStringLiteral("¿Estás seguro de que deseas eliminar \"") + a.displayName +
                            QStringLiteral("\"?\n\nEsta acción no se puede deshacer."));
    text->setObjectName(QStringLiteral("deleteCarrierText"));
    text->setWordWrap(true);
    parts.body->addWidget(text);
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("deleteCarrierCancel"));
    auto* confirm = app::ui::dialogButton(parts, QStringLiteral("Eliminar"), QStringLiteral("deleteCarrierConfirm"), kRed);
    connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, parts.dialog, &QDialog::accept);
    // open() does not block; the coroutine is suspended on the next line until the dialog
    // finishes, while the event loop keeps running.
    parts.dialog->open();
    const int answer = co_await app::ui::awaitDialog(parts.dialog);
    // Cancelling or closing the dialog ends here, before any request is made.
    if (!self || answer != QDialog::Accepted) co_return;
    auto& carriers = scope_.get<CarrierProviders>();
    const CarrierResult result = co_await carriers.service().deleteCarrier(a.id);
    if (!self) co_return;
    app::ui::showSnackBar(this, result.message, result.success ? kGreen : kRed, 4000);
    if (result.success) carriers.carriers.invalidate();
}

// ------------------------------------------------------------------ credential field

CredentialField::CredentialField(const QString& label, const QString& icon, bool secret, bool required,
                                 Keyboard keyboard, const QString& objectName, QWidget* parent)
    : QWidget(parent), required_(required) {
    // Stacks the caption, the input and a hidden error line. The error is part of the field, so a
    // form only has to call validate().
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The label stays readable once the field holds a text.
    caption_ = app::ui::plainLabel(label);
    caption_->setStyleSheet(QStringLiteral("font-size:11px;color:#757575;"));
    column->addWidget(caption_);
    edit_ = new QLineEdit;
    if (!objectName.isEmpty()) edit_->setObjectName(objectName);
    // The label is also the placeholder, so a form may hide the caption when a heading of its own
    // already names the field.
    edit_->setPlaceholderText(label);
    edit_->setMinimumHeight(40);
    const auto& s = app::ui::appliedTheme().scheme;
    edit_->addAction(app::ui::materialIcon(icon, s.onSurfaceVariant, 20), QLineEdit::LeadingPosition);
    app::ui::setOwnStyleSheet(edit_, QStringLiteral("SELF{background:%1;border:1px solid %2;border-radius:8px;padding:4px 8px;}"
                                                    "SELF:focus{border:2px solid #6C63FF;}")
                                         .arg(s.surfaceVariant.name(), s.outlineVariant.name()));
    // These hints guide on-screen keyboards only. They do not validate, so letters typed on a
    // physical keyboard still get into a number field.
    if (keyboard == Keyboard::number) edit_->setInputMethodHints(Qt::ImhDigitsOnly);
    if (keyboard == Keyboard::url) edit_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    if (secret) {
        edit_->setEchoMode(QLineEdit::Password);
        auto* eye = edit_->addAction(app::ui::materialIcon(QStringLiteral("visibility_off"), s.onSurfaceVariant, 20),
                                     QLineEdit::TrailingPosition);
        // Named after its field, so "setup_andreani_password" gets "setup_andreani_passwordEye".
        eye->setObjectName(objectName + QStringLiteral("Eye"));
        connect(eye, &QAction::triggered, this, [this, eye] {
            // Read before the mode changes: it tells how the field was, so the icon set below
            // shows the new state.
            const bool hidden = edit_->echoMode() == QLineEdit::Password;
            edit_->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
            eye->setIcon(app::ui::materialIcon(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                               app::ui::appliedTheme().scheme.onSurfaceVariant, 20));
        });
    }
    column->addWidget(edit_);
    error_ = new QLabel(QStringLiteral("Campo requerido"));
    error_->setStyleSheet(QStringLiteral("color:#F44336;font-size:12px;"));
    error_->hide();
    column->addWidget(error_);
}

// Trimmed here, so that validation and sending see the same text. A field holding only spaces
// counts as empty.
QString CredentialField::text() const { return edit_->text().trimmed(); }

// Shows or hides the error as well as answering, so calling it again after a correction clears the
// old complaint. Optional fields pass even when empty.
bool CredentialField::validate() {
    const bool ok = !required_ || !text().isEmpty();
    error_->setVisible(!ok);
    return ok;
}

// ------------------------------------------------------------------ sheets

BottomSheet::BottomSheet(QWidget* window, double heightShare, const QString& objectName)
    : QDialog(window, Qt::FramelessWindowHint | Qt::Dialog), window_(window), share_(heightShare) {
    // The sheet is sized as a share of the parent window's height: 0.85 means 85 percent. Derived
    // sheets fill the header and the form after this constructor has built the frame.
    setObjectName(objectName);
    // Closing destroys the sheet. This is why the save coroutines guard themselves with a
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // Blocks only the window the sheet belongs to, not the other windows of the program.
    setWindowModality(Qt::WindowModal);
    const auto& s = app::ui::appliedTheme().scheme;
    app::ui::setOwnStyleSheet(this, QStringLiteral("SELF{background:%1;border-top-left-radius:20px;"
                                                   "border-top-right-radius:20px;}")
                                        .arg(s.surface.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    handle_ = new QWidget;
    handle_->setObjectName(QStringLiteral("sheetHandle"));
    handle_->setFixedHeight(20);
    handle_->setCursor(Qt::SizeVerCursor);
    auto* handleRow = new QHBoxLayout(handle_);
    auto* bar = new QFrame;
    bar->setFixedSize(40, 4);
    bar->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;").arg(s.outline.name()));
    handleRow->addWidget(bar, 0, Qt::AlignCenter);
    // The handle is a plain widget with no mouse handling of its own, so the sheet listens to its
    // events in eventFilter().
    handle_->installEventFilter(this);
    column->addWidget(handle_);
    header_ = new QVBoxLayout;
    header_->setContentsMargins(20, 4, 20, 12);
    column->addLayout(header_);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:%1;").arg(s.outlineVariant.name()));
    column->addWidget(divider);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    form_ = new QVBoxLayout(inner);
    form_->setContentsMargins(20, 16, 20, 20);
    form_->setSpacing(8);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
    // Created without a parent and placed nowhere yet. Each derived sheet adds it to its form,
    // directly above the save button, and so gives it an owner.
    message_ = app::ui::plainLabel();
    message_->setObjectName(QStringLiteral("sheetMessage"));
    message_->setWordWrap(true);
    message_->hide();
    place();
}

// Centres the sheet on the bottom edge of the window, at most 720 wide. A window at 100,50 sized
// 1000 by 800 with a share of 0.85 gives 720 by 680 at 240,170, which ends at 850, the window's
// lower edge. Without a window the geometry is left alone.
void BottomSheet::place() {
    QWidget* w = window_ ? window_->window() : nullptr;
    if (!w) return;
    const QRect area = w->geometry();
    const int width = std::min(area.width(), 720);
    const int height = int(area.height() * share_);
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the added 1.
    setGeometry(area.left() + (area.width() - width) / 2, area.bottom() + 1 - height, width, height);
}

// Resizes the sheet while its handle is dragged. Events are only watched: they go on to the base
// class and still reach the handle.
bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == handle_) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Screen coordinates are needed because the handle moves along with the sheet; local
            // ones would shift under the pointer during the drag.
            dragStartY_ = int(static_cast<QMouseEvent*>(event)->globalPosition().y());
            dragStartShare_ = share_;
        } else if (event->type() == QEvent::MouseMove && dragStartY_ >= 0 && window_) {
            const int dy = int(static_cast<QMouseEvent*>(event)->globalPosition().y()) - dragStartY_;
            // Moving up makes dy negative, so the share grows: from 0.80, 80 pixels up in a window
            // 800 high gives 0.90. It is worked out from the share at the press, so rounding does
            // not add up from move to move. The result stays within 0.5 and 0.95, and max()
            // prevents a division by zero.
            share_ = std::clamp(dragStartShare_ - double(dy) / std::max(1, window_->window()->height()), 0.5, 0.95);
            place();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // A negative start marks that no drag is going on, so later moves are ignored until
            // the next press.
            dragStartY_ = -1;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// An empty message hides the line, which is how both sheets clear the previous result before a new
// request.
void BottomSheet::setMessage(const QString& message, bool success, bool bold) {
    const QColor c = success ? kGreen : kRed;
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
    app::ui::setOwnStyleSheet(message_, QStringLiteral("SELF{color:%1;background:%2;border:1px solid %1;"
                                                       "border-radius:8px;padding:10px;%3}")
                                            .arg(c.name(), rgba(c, 0.12),
                                                 bold ? QStringLiteral("font-weight:bold;") : QString()));
}

CarrierSetupSheet::CarrierSetupSheet(state::AppScope& scope, QWidget* window)
    : BottomSheet(window, 0.85, QStringLiteral("carrierSetupSheet")), scope_(scope) {
    // All kinds get their fields built here at once, and selectKind() only changes which section
    // is visible. Text typed for one kind is therefore still there after switching away and back.
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(app::ui::materialPixmap(QStringLiteral("add_circle"), kAccent, 26));
    head->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Agregar Carrier de Envío"));
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:18px;"));
    head->addWidget(title, 1);
    header()->addLayout(head);

    form()->addWidget(sectionLabel(QStringLiteral("Tipo de carrier")));
    auto* tiles = new QHBoxLayout;
    for (const auto& kind : carrierKinds()) {
        const CarrierLook look = carrierLook(kind.code);
        auto* tile = new QPushButton(app::ui::materialIcon(look.icon, look.color, 20), kind.label);
        tile->setObjectName(QStringLiteral("carrierKind_") + kind.code);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setMinimumHeight(40);
        connect(tile, &QPushButton::clicked, this, [this, code = kind.code] { selectKind(code); });
        tiles->addWidget(tile);
        // The code is kept beside its tile, so selectKind() can find the look of each one when
        // restyling.
        tiles_.emplace_back(kind.code, tile);
    }
    tiles->addStretch(1);
    form()->addLayout(tiles);

    form()->addWidget(sectionLabel(QStringLiteral("Nombre visible (opcional)")));
    displayName_ = new CredentialField(QStringLiteral("Ej: Andreani Express"), QStringLiteral("badge"), false, false,
                                       CredentialField::Keyboard::text, QStringLiteral("setupDisplayName"));
    // The section label above already names the field, so its own caption would repeat it.
    displayName_->caption()->hide();
    form()->addWidget(displayName_);
    form()->addWidget(sectionLabel(QStringLiteral("Tipo de servicio (opcional)")));
    serviceType_ = new CredentialField(QStringLiteral("Ej: AND-ESTANDAR / EP"), QStringLiteral("label"), false, false,
                                       CredentialField::Keyboard::text, QStringLiteral("setupServiceType"));
    serviceType_->caption()->hide();
    form()->addWidget(serviceType_);

    // Builds the section of one kind and records it in both fields_ and sections_. The code has to
    // equal one in carrierKinds(): a tile whose code has no section would show nothing below it.
    // The note may be null.
    auto addSection = [this](const QString& code, const QString& heading, QWidget* note) {
        auto* section = new QWidget;
        section->setObjectName(QStringLiteral("setupSection_") + code);
        auto* sc = new QVBoxLayout(section);
        sc->setContentsMargins(0, 0, 0, 0);
        sc->setSpacing(8);
        if (!heading.isEmpty()) sc->addWidget(sectionLabel(heading));
        if (note) sc->addWidget(note);
        std::vector<std::pair<QString, CredentialField*>> fields;
        // Kinds without credentials get no inputs. Their empty field list is still recorded, so
        // saving them passes validation and sends an empty credentials object.
        if (const auto* specs = fieldsOf(code))
            for (const auto& f : *specs) {
                auto* field = new CredentialField(f.setupLabel, f.icon, f.secret, f.required, f.keyboard,
                                                  QStringLiteral("setup_") + code + QLatin1Char('_') + f.key);
                // The one credential that starts with a value. It can be overwritten, and since it
                // is optional, clearing it sends an empty text.
                if (f.key == QStringLiteral("postal_origen")) field->edit()->setText(QStringLiteral("1706"));
                sc->addWidget(field);
                fields.emplace_back(f.key, field);
            }
        fields_.emplace_back(code, std::move(fields));
        sections_.emplace_back(code, section);
        form()->addWidget(section);
    };
    addSection(QStringLiteral("andreani"), QStringLiteral("Credenciales Andreani"),
               notice(QStringLiteral("Obtené tus credenciales en developers.andreani.com"), kAmber,
                      QStringLiteral("warning"), QStringLiteral("setupNoticeAndreani")));
    addSection(QStringLiteral("correo_argentino"), QStringLiteral("Credenciales Correo Argentino"),
               notice(QStringLiteral("Obtené tus credenciales en api.correoargentino.com.ar"), kAmber,
                      QStringLiteral("warning"), QStringLiteral("setupNoticeCorreo")));
    addSection(QStringLiteral("custom"), QStringLiteral("Configuración Personalizada"), nullptr);
    addSection(QStringLiteral("manual"), QString(),
               notice(QStringLiteral("El modo manual no requiere credenciales. Los envíos se registran manualmente y "
                                     "el tracking se actualiza a mano."),
                      kBlue, QStringLiteral("info"), QStringLiteral("setupNoticeManual")));

    form()->addWidget(message());
    save_ = new QPushButton(app::ui::materialIcon(QStringLiteral("save"), Qt::white, 20), QStringLiteral("Guardar Carrier"));
    save_->setObjectName(QStringLiteral("setupSave"));
    save_->setMinimumHeight(48);
    app::ui::paintButton(save_, kAccent);
    connect(save_, &QPushButton::clicked, this, [this] { saveCarrier(); });
    form()->addWidget(save_);
    form()->addStretch(1);
    // Comes last because it walks the tiles and sections filled above. It hides the sections of
    // the other kinds, which until now are all meant to show.
    selectKind(kind_);
}

// Makes one kind current: it marks its tile, shows its section and decides which fields field()
// and saveCarrier() use.
void CarrierSetupSheet::selectKind(const QString& code) {
    kind_ = code;
    for (const auto& [c, tile] : tiles_) {
        const CarrierLook look = carrierLook(c);
        const bool on = c == code;
        // The unselected tiles get their style written as well, otherwise the previous choice
        // would stay highlighted.
        app::ui::setOwnStyleSheet(
            tile, on ? QStringLiteral("SELF{background:%1;border:2px solid %2;color:%2;font-weight:bold;border-radius:10px;"
                                      "padding:6px 12px;}")
                           .arg(rgba(look.color, 0.15), look.color.name())
                     : QStringLiteral("SELF{background:%1;border:none;color:#757575;border-radius:10px;padding:6px 12px;}")
                           .arg(rgba(kGrey, 0.15)));
    }
    for (const auto& [c, section] : sections_) section->setVisible(c == code);
}

// Looks only among the fields of the current kind, because keys repeat: "password" belongs to both
// Andreani and Correo Argentino. Null when that kind has no such key.
CredentialField* CarrierSetupSheet::field(const QString& key) const {
    for (const auto& [code, fields] : fields_)
        if (code == kind_)
            for (const auto& [k, f] : fields)
                if (k == key) return f;
    return nullptr;
}

// Checks and collects the fields of the current kind, sends them, and leaves the sheet open with
// the message if the service refuses. What the user typed then stays for another attempt.
QCoro::Task<void> CarrierSetupSheet::saveCarrier() {
    CarrierCredentials credentials;
    bool valid = true;
    for (const auto& [code, fields] : fields_) {
        if (code != kind_) continue;
        for (const auto& [key, f] : fields) {
            // validate() stands on the left of the && so that it runs for each field. The other
            // way round, the first empty field would keep the later ones from showing their
            // errors.
            valid = f->validate() && valid;
            credentials.emplace_back(key, f->text());
        }
    }
    if (!valid) co_return;
    // Prevents a second click from adding the same carrier twice while the request is pending.
    save_->setEnabled(false);
    save_->setText(QStringLiteral("Guardando..."));
    save_->setIcon(QIcon());
    setMessage({}, false);
    // An empty name falls back to the label of the kind, so "correo_argentino" is saved as "Correo
    // Argentino".
    const QString name = displayName_->text().isEmpty() ? carrierKindLabel(kind_) : displayName_->text();
    QPointer<CarrierSetupSheet> self(this);
    auto& carriers = scope_.get<CarrierProviders>();
    const CarrierResult result = co_await carriers.service().addCarrier(credentials, name, kind_, serviceType_->text());
    // Done before the check on the sheet: the provider belongs to the scope, and the list must be
    // read again even if the user closed the sheet while waiting.
    if (result.success) carriers.carriers.invalidate();
    if (!self) co_return;
    save_->setEnabled(true);
    save_->setText(QStringLiteral("Guardar Carrier"));
    save_->setIcon(app::ui::materialIcon(QStringLiteral("save"), Qt::white, 20));
    setMessage(result.message, result.success);
    // Leaves the message readable for 1.2 seconds before closing. With the sheet as context, Qt
    // drops the timer if the sheet is destroyed sooner.
    if (result.success)
        QTimer::singleShot(1200, this, [self] {
            if (self) self->close();
        });
}

CarrierEditDialog::CarrierEditDialog(state::AppScope& scope, ShippingCarrierAccount account, QWidget* window)
    : BottomSheet(window, 0.80, QStringLiteral("carrierEditSheet")), scope_(scope), account_(std::move(account)) {
    // Works on its own copy of the account, used to fill the form and to supply the id when
    // saving. Unlike the setup sheet it is built for one kind, which cannot be changed here.
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(app::ui::materialPixmap(QStringLiteral("edit"), kAccent, 24));
    head->addWidget(icon);
    auto* title = app::ui::plainLabel(QStringLiteral("Editar ") + account_.displayName);
    title->setObjectName(QStringLiteral("editTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:18px;"));
    head->addWidget(title, 1);
    auto* closeButton = new QToolButton;
    closeButton->setObjectName(QStringLiteral("editClose"));
    closeButton->setAutoRaise(true);
    closeButton->setIcon(app::ui::materialIcon(QStringLiteral("close"), palette().color(QPalette::WindowText), 22));
    // close() also destroys the sheet, because the base class sets it to delete on close.
    connect(closeButton, &QToolButton::clicked, this, &QDialog::close);
    head->addWidget(closeButton);
    header()->addLayout(head);

    // Makes a bare input without caption or error line. Fields that need an error get a separate
    // label from requiredLine(), which validate() shows and hides.
    auto lineEdit = [](const QString& label, const QString& iconName, const QString& name) {
        auto* e = new QLineEdit;
        e->setObjectName(name);
        e->setPlaceholderText(label);
        e->setMinimumHeight(40);
        if (!iconName.isEmpty())
            e->addAction(app::ui::materialIcon(iconName, app::ui::appliedTheme().scheme.onSurfaceVariant, 20),
                         QLineEdit::LeadingPosition);
        return e;
    };
    auto requiredLine = [] {
        auto* l = new QLabel(QStringLiteral("Requerido"));
        l->setStyleSheet(QStringLiteral("color:#F44336;font-size:12px;"));
        l->hide();
        return l;
    };
    form()->addWidget(new QLabel(QStringLiteral("Nombre visible en POS / Tienda *")));
    displayName_ = lineEdit(QStringLiteral("Nombre visible en POS / Tienda *"), QStringLiteral("badge"), QStringLiteral("editDisplayName"));
    displayName_->setText(account_.displayName);
    form()->addWidget(displayName_);
    nameError_ = requiredLine();
    form()->addWidget(nameError_);
    form()->addWidget(new QLabel(QStringLiteral("Tipo de servicio predeterminado")));
    serviceType_ = lineEdit(QStringLiteral("Ej: Estándar Domicilio / Sucursal"), QStringLiteral("label"),
                            QStringLiteral("editServiceType"));
    serviceType_->setText(account_.defaultServiceType);
    form()->addWidget(serviceType_);

    active_ = new QCheckBox(QStringLiteral("Carrier Activo para envíos"));
    active_->setObjectName(QStringLiteral("editActive"));
    // The state is sent with each save, so pausing works from here as well as from the card.
    active_->setChecked(account_.isActive);
    form()->addWidget(active_);
    auto* activeHint = new QLabel(QStringLiteral("Si está pausado, no se ofrecerá al despachar pedidos"));
    activeHint->setStyleSheet(QStringLiteral("font-size:12px;color:#757575;margin-left:24px;"));
    form()->addWidget(activeHint);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    form()->addWidget(divider);
    // Starts unticked, so an ordinary edit sends no credentials. The choice is read at saving and
    // not stored.
    updateCredentials_ = new QCheckBox(QStringLiteral("Actualizar Credenciales de Conexión"));
    updateCredentials_->setObjectName(QStringLiteral("editUpdateCredentials"));
    form()->addWidget(updateCredentials_);
    auto* credHint = new QLabel(QStringLiteral("Marcá esta casilla si cambiaste la API Key, usuario o contrato"));
    credHint->setStyleSheet(QStringLiteral("font-size:12px;color:#757575;margin-left:24px;"));
    form()->addWidget(credHint);

    credentialBox_ = new QWidget;
    auto* cc = new QVBoxLayout(credentialBox_);
    cc->setContentsMargins(0, 0, 0, 0);
    // Lowered because fieldsOf() compares exactly. For a kind without fields the box stays empty;
    // ticking the option then yields an empty list, which updateCarrier() leaves out of the
    // request.
    if (const auto* specs = fieldsOf(account_.providerName.toLower()))
        for (const auto& f : *specs) {
            // Starts empty, since the account from the list carries no credentials to show. New
            // values have to be typed in full.
            auto* e = lineEdit(f.editLabel, QString(), QStringLiteral("edit_") + f.key);
            if (f.secret) e->setEchoMode(QLineEdit::Password);
            cc->addWidget(e);
            credentials_.emplace_back(f.key, e);
            // The asterisk in the label is the rule itself: "Contraseña *" must be filled, while
            // "Código Postal de Origen" may stay blank.
            if (f.editLabel.endsWith(QLatin1Char('*'))) {
                auto* err = requiredLine();
                cc->addWidget(err);
                requiredCredentials_.emplace_back(e, err);
            }
        }
    credentialBox_->setVisible(false);
    form()->addWidget(credentialBox_);
    // Only the visibility changes. Text typed before unticking stays in the inputs but is neither
    // checked nor sent.
    connect(updateCredentials_, &QCheckBox::toggled, credentialBox_, &QWidget::setVisible);

    form()->addWidget(message());
    save_ = new QPushButton(QStringLiteral("Guardar Cambios"));
    save_->setObjectName(QStringLiteral("editSave"));
    save_->setMinimumHeight(48);
    app::ui::paintButton(save_, kAccent);
    connect(save_, &QPushButton::clicked, this, [this] { saveChanges(); });
    form()->addWidget(save_);
    form()->addStretch(1);
}

// Goes through all fields without stopping at the first problem, so each error line is brought up
// to date. With the credentials option off, their fields count as filled and old errors there
// disappear.
bool CarrierEditDialog::validate() {
    bool ok = !displayName_->text().trimmed().isEmpty();
    nameError_->setVisible(!ok);
    for (const auto& [edit, error] : requiredCredentials_) {
        const bool missing = updateCredentials_->isChecked() && edit->text().trimmed().isEmpty();
        error->setVisible(missing);
        ok = ok && !missing;
    }
    return ok;
}

// Sends the whole form, not only what changed. A failed check ends it before the button is touched
// or a request is made.
QCoro::Task<void> CarrierEditDialog::saveChanges() {
    if (!validate()) co_return;
    save_->setEnabled(false);
    save_->setText(QStringLiteral("…"));
    setMessage({}, false);
    std::optional<CarrierCredentials> credentials;
    if (updateCredentials_->isChecked()) {
        credentials.emplace();
        // Takes each field in table order, blank optional ones included, so a blank postal code is
        // sent as an empty text.
        for (const auto& [key, edit] : credentials_) credentials->emplace_back(key, edit->text().trimmed());
    }
    QPointer<CarrierEditDialog> self(this);
    auto& carriers = scope_.get<CarrierProviders>();
    const CarrierResult result =
        co_await carriers.service().updateCarrier(account_.id, displayName_->text().trimmed(),
                                                  serviceType_->text().trimmed(), active_->isChecked(), credentials);
    // Comes before the check on the sheet, so the list is refreshed even when the dialog was
    // closed during the request.
    if (result.success) carriers.carriers.invalidate();
    if (!self) co_return;
    // Needed after success too, since the sheet stays visible for another second; after a failure
    // it allows a new attempt.
    save_->setEnabled(true);
    save_->setText(QStringLiteral("Guardar Cambios"));
    setMessage(result.message, result.success, true);
    if (result.success)
        QTimer::singleShot(1000, this, [self] {
            if (self) self->close();
        });
}

}  // namespace bk::logistics::ui
