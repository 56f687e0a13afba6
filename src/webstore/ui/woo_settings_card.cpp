/*
 * Builds the settings page for a WooCommerce shop and runs its connection test and product import.
 * The fields write what the user types straight into the form owned by the enclosing
 * SettingsScreen, and sync copies the form back into the fields when it has changed elsewhere. The
 * two buttons check their conditions first, show a progress message, then start a coroutine that
 * reports the outcome if the card still exists and is visible. The section's registration builds
 * the card on demand and needs a SettingsScreen around the parent.
 */
#include "webstore/ui/woo_settings_card.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/form_field.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "platform/core/errors.h"
#include "platform/net/http_client.h"
#include "app/business_profile_repository.h"
#include "settings/ui/settings_screen.h"
#include "settings/ui/settings_widgets.h"
#include "webstore/woo_hooks.h"

namespace bk::webstore::ui {

using settings::ui::SwitchTile;

namespace {

// The address and keys are taken by value because the caller's strings are gone once it returns,
// while this coroutine may still be waiting.
QCoro::Task<void> runConnectionTest(QPointer<WooCommerceSettingsCard> card, QString url, QString key, QString secret) {
    auto testing = testWooConnection(url, key, secret);
    const bool ok = co_await testing;
    // The card can be deleted or hidden during the request; the outcome is then dropped without a
    // message.
    if (!card || !card->isVisible()) co_return;
    if (ok)
        app::ui::showSnackBar(card, kWooConnectedText, app::ui::SnackKind::success, app::ui::kSnackBarDefaultMs);
    else
        app::ui::showSnackBar(card, kWooConnectFailedText, app::ui::SnackKind::error, app::ui::kSnackBarDefaultMs);
}

// The service is held by reference across the await, so it must outlive the import. A failure is
// kept in an optional, which lets one visibility check cover both outcomes.
QCoro::Task<void> runImport(QPointer<WooCommerceSettingsCard> card, WooCommerceService& service) {
    int count = 0;
    std::optional<QString> failure;
    try {
        auto importing = service.importWooProducts();
        count = co_await importing;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!card || !card->isVisible()) co_return;
    if (failure)
        app::ui::showSnackBar(card, kWooImportErrorPrefix + *failure, app::ui::SnackKind::error,
                              app::ui::kSnackBarDefaultMs);
    else
        app::ui::showSnackBar(card, wooImportDoneText(count), app::ui::SnackKind::success, app::ui::kSnackBarDefaultMs);
}

// A one-line field bound to a text of the form; a key sealed on another
// computer says so under its field.
QLineEdit* addField(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& name, QString& value,
                    const QString& icon, bool reload) {
    auto field = app::ui::makeFormField(label, name, parent, reload ? app::kSecretFromOtherComputerText : QString());
    app::ui::addLeadingIcon(field.edit, icon);
    // textEdited fires for the user's typing but not for setText, so filling the field here or in
    // sync does not write back into the form.
    field.edit->setText(value);
    // The lambda keeps a reference to the form's own string, so that string must stay in place for
    // as long as the field can be edited.
    QObject::connect(field.edit, &QLineEdit::textEdited, parent, [&value](const QString& text) { value = text; });
    column->addWidget(field.container);
    return field.edit;
}

}  // namespace

// QString::number adds no thousands separator: 1500 is shown as "1500".
QString wooImportDoneText(int count) {
    return QStringLiteral("¡Importación completada! Se descargaron/actualizaron ") + QString::number(count) +
           QStringLiteral(" productos nuevos.");
}

WooCommerceSettingsCard::WooCommerceSettingsCard(state::AppScope& scope, settings::ui::SettingsScreen& screen,
                                                 QWidget* parent)
    : SectionPage(parent), scope_(scope), screen_(screen) {
    setObjectName(QStringLiteral("wooSettingsCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 32);
    column->setSpacing(16);
    settings::SettingsForm& form = screen_.form();

    auto* title = settings::ui::sectionHeading(QStringLiteral("Sincronización con WooCommerce"), this);
    title->setObjectName(QStringLiteral("wooSettingsTitle"));
    column->addWidget(title);
    column->addWidget(settings::ui::mutedText(
        QStringLiteral("Configura las credenciales de tu tienda WooCommerce para sincronizar productos, stock y ventas."),
        this));

    switch_ = new SwitchTile(QStringLiteral("Habilitar Sincronización"),
                             QStringLiteral("Sube productos nuevos y mantiene el stock local y web actualizado"),
                             QStringLiteral("wooSyncSwitch"), {}, this);
    // Set before the signal is connected, so showing the form's state cannot call
    // setStoreSyncEnabled.
    switch_->setOn(form.storeSyncOn);
    // Only the form changes; "Guardar Cambios" stores it.
    QObject::connect(switch_, &SwitchTile::changed, this, [this](bool on) { screen_.setStoreSyncEnabled(on); });
    column->addWidget(switch_);

    url_ = addField(column, this, QStringLiteral("URL de la Tienda (Ej: https://mitienda.com.ar)"),
                    QStringLiteral("wooStoreUrl"), form.storeUrl, QStringLiteral("language"), false);
    // The last argument looks up this field's own name among the secrets to reload; when it is
    // there, the note about another computer appears under the field.
    key_ = addField(column, this, QStringLiteral("Consumer Key (ck_...)"), QStringLiteral("wooConsumerKey"),
                    form.storeConsumerKey, QStringLiteral("vpn_key"),
                    form.secretsToReload.contains(QStringLiteral("wooConsumerKey")));
    secret_ = addField(column, this, QStringLiteral("Consumer Secret (cs_...)"), QStringLiteral("wooConsumerSecret"),
                       form.storeConsumerSecret, QStringLiteral("lock"),
                       form.secretsToReload.contains(QStringLiteral("wooConsumerSecret")));
    // The mask changes the display alone: text() still returns the real secret, which sync and
    // testConnection need.
    secret_->setEchoMode(QLineEdit::Password);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* test = settings::ui::iconButton(QStringLiteral("Probar Conexión"), QStringLiteral("sync"),
                                          QStringLiteral("wooTestConnection"), this, QStringLiteral("outlined"));
    QObject::connect(test, &QPushButton::clicked, this, [this] { testConnection(); });
    buttons->addWidget(test);
    auto* import = settings::ui::iconButton(QStringLiteral("Importar Productos de WooCommerce"),
                                            QStringLiteral("cloud_download"), QStringLiteral("wooImportProducts"), this);
    QObject::connect(import, &QPushButton::clicked, this, [this] { importProducts(); });
    buttons->addWidget(import);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
}

// Each widget is touched just when it differs from the form. An unconditional setText would move
// the cursor and clear the undo history of a field the user is working in.
void WooCommerceSettingsCard::sync() {
    const settings::SettingsForm& form = screen_.form();
    if (switch_->isOn() != form.storeSyncOn) switch_->setOn(form.storeSyncOn);
    if (url_->text() != form.storeUrl) url_->setText(form.storeUrl);
    if (key_->text() != form.storeConsumerKey) key_->setText(form.storeConsumerKey);
    if (secret_->text() != form.storeConsumerSecret) secret_->setText(form.storeConsumerSecret);
}

void WooCommerceSettingsCard::testConnection() {
    // The test uses what is in the fields now, saved or not. Trimming affects these copies and
    // leaves the form as typed, and a field holding only spaces counts as empty.
    const QString url = url_->text().trimmed();
    const QString key = key_->text().trimmed();
    const QString secret = secret_->text().trimmed();
    if (url.isEmpty() || key.isEmpty() || secret.isEmpty()) {
        app::ui::showSnackBar(this, kWooFillFieldsText, app::ui::SnackKind::warning, app::ui::kSnackBarDefaultMs);
        return;
    }
    // The keys would travel in the clear: refused before anything is sent.
    if (const std::optional<QString> refusal = net::insecureEndpointText(QUrl(wooApiBase(url)), kWooAddressWhose)) {
        app::ui::showSnackBar(this, *refusal, app::ui::SnackKind::error, app::ui::kSnackBarDefaultMs);
        return;
    }
    app::ui::showSnackBar(this, kWooTestingText, app::ui::SnackKind::info, app::ui::kSnackBarDefaultMs);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without an
    // owner, so the click returns while the request is under way.
    runConnectionTest(QPointer<WooCommerceSettingsCard>(this), url, key, secret);
}

void WooCommerceSettingsCard::importProducts() {
    // The switch is read from the form. The typed address and keys are not passed to the import,
    // unlike in testConnection; the service works with its own.
    if (!screen_.form().storeSyncOn) {
        app::ui::showSnackBar(this, kWooEnableFirstText, app::ui::SnackKind::warning, app::ui::kSnackBarDefaultMs);
        return;
    }
    app::ui::showSnackBar(this, kWooImportingText, app::ui::SnackKind::info, app::ui::kSnackBarDefaultMs);
    runImport(QPointer<WooCommerceSettingsCard>(this), scope_.get<WooCommerceProviders>().service());
}

void installWooSettingsSection() {
    app::ui::SettingsSectionEntry entry;
    entry.order = 10;
    entry.key = QStringLiteral("integraciones");
    entry.title = QStringLiteral("Integraciones");
    entry.permission = QStringLiteral("settings.manage");
    // The card binds its fields to the form of the enclosing SettingsScreen, so without one there
    // is nothing to edit and no card is made. Otherwise the Qt parent owns the new card.
    entry.create = [](state::AppScope& scope, QWidget* parent, bool) -> QWidget* {
        settings::ui::SettingsScreen* screen = settings::ui::SettingsScreen::enclosing(parent);
        return screen ? new WooCommerceSettingsCard(scope, *screen, parent) : nullptr;
    };
    app::ui::SettingsSectionRegistry::instance().add(std::move(entry));
}

void installWooCommerce(state::AppScope& scope) {
    installWooHooks(scope);
    installWooSettingsSection();
}

}  // namespace bk::webstore::ui
