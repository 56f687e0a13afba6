/*
 * Shows where one product stands in two sales channels, lets the user push it to them, and offers
 * a dialog that turns product details into a WhatsApp message. The card builds its widgets once in
 * the constructor; after that, refresh() redraws their state from product_, listing_, loading_,
 * channelBusy_ and the current permissions, so the actions set those fields and then call it. The
 * publish, update and sync actions share channelBusy_, which lets one run at a time across both
 * channels. Publishing and a successful update read the listing again. openShareDialog() stands
 * apart and shares no state with the card.
 */
#include "catalog/ui/sales_channels_card.h"
#include "catalog/ui/section_card.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

#include "app/permissions.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/plain_text.h"
#include "documents/ui/dialog_support.h"
#include "platform/system/log_categories.h"
#include "platform/system/url_launcher.h"
#include "documents/whatsapp_receipt.h"
#include "platform/state/providers.h"
#include "app/business_profile_repository.h"
#include "catalog/product_form.h"
#include "settings/ui/settings_widgets.h"

namespace bk::catalog::ui {

namespace {

const QColor kGrey(0x75, 0x75, 0x75);

// Drops the 11 characters of a leading "Exception: " so the user reads just the reason:
// "Exception: sin stock" becomes "sin stock". The prefix is matched at the very start only, so
// text that has it further in comes back unchanged.
QString withoutException(QString text) {
    if (text.startsWith(QStringLiteral("Exception: "))) text.remove(0, 11);
    return text;
}

// Uses the chip's one colour twice: solid for the text, and at alpha 38 of 255, about 15 percent,
// for the background. The components are passed separately because the colour's name() carries no
// alpha.
void paintChip(QLabel* chip, const ChannelChip& c) {
    chip->setText(c.text);
    chip->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2,%3,%4,38); border-radius: 8px; padding: 2px 8px; "
                                       "font-size: 12px; font-weight: bold;")
                            .arg(c.color.name())
                            .arg(c.color.red())
                            .arg(c.color.green())
                            .arg(c.color.blue()));
}

// Builds one row and hands back two parts through the reference parameters: chip, which the caller
// keeps to repaint later, and buttons, an empty layout already placed at the right end of the row.
// The caller's previous values of both are overwritten.
QWidget* channelRow(QWidget* parent, const QString& icon, const QString& title, QLabel*& chip, QHBoxLayout*& buttons) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* i = new QLabel(row);
    i->setPixmap(app::ui::materialPixmap(icon, kGrey, 22));
    line->addWidget(i);
    auto* t = app::ui::plainLabel(title, row);
    // A fixed title width makes the chips of the two rows start at the same x position, whatever
    // the length of the channel name.
    t->setFixedWidth(120);
    t->setStyleSheet(QStringLiteral("font-weight: bold;"));
    line->addWidget(t);
    chip = new QLabel(row);
    line->addWidget(chip);
    line->addStretch(1);
    buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    line->addLayout(buttons);
    return row;
}

}  // namespace

// Both channel rows are created whether or not their channel is configured; refresh() decides
// which ones show. That lets a later permission change reveal or hide a row without rebuilding the
// card.
SalesChannelsCard::SalesChannelsCard(state::AppScope& scope, std::optional<data::Product> product, QWidget* parent)
    : QFrame(parent), scope_(scope), product_(std::move(product)) {
    setObjectName(QStringLiteral("salesChannelsCard"));
    const SectionCard card = sectionCard(this);
    QWidget* frame = card.frame;
    QVBoxLayout* column = card.column;
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(frame);
    icon->setPixmap(app::ui::materialPixmap(QStringLiteral("storefront"), QColor(0x1E, 0x88, 0xE5), 22));
    head->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Canales de venta"), frame);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    head->addWidget(title, 1);
    spinner_ = new app::ui::ProgressRing(18, frame);
    spinner_->setObjectName(QStringLiteral("channelsLoading"));
    head->addWidget(spinner_);
    column->addLayout(head);
    column->addWidget(settings::ui::mutedText(QStringLiteral("Publicá y actualizá el producto en cada canal desde acá. "
                                                             "El sitio web (De Zavuvi) se sincroniza con todo el catálogo."),
                                              frame));
    // channelRow() points this at the layout of the row it has just built, so a row's buttons must
    // be added before the next call redirects it to the other row.
    QHBoxLayout* buttons = nullptr;
    wooRow_ = channelRow(frame, QStringLiteral("shopping_cart"), QStringLiteral("WooCommerce"), wooChip_, buttons);
    wooRow_->setObjectName(QStringLiteral("wooChannelRow"));
    wooChip_->setObjectName(QStringLiteral("wooChannelChip"));
    wooPublish_ = settings::ui::iconButton(QStringLiteral("Publicar"), {}, QStringLiteral("wooPublish"), wooRow_,
                                           QStringLiteral("tonal"));
    connect(wooPublish_, &QPushButton::clicked, this, [this] { syncProductToWoo(); });
    buttons->addWidget(wooPublish_);
    column->addWidget(wooRow_);
    meliRow_ = channelRow(frame, QStringLiteral("shopping_bag"), QStringLiteral("Mercado Libre"), meliChip_, buttons);
    meliRow_->setObjectName(QStringLiteral("meliChannelRow"));
    meliChip_->setObjectName(QStringLiteral("meliChannelChip"));
    meliPublish_ = settings::ui::iconButton(QStringLiteral("Publicar"), {}, QStringLiteral("meliPublish"), meliRow_,
                                            QStringLiteral("tonal"));
    meliUpdate_ = settings::ui::iconButton(QStringLiteral("Actualizar"), {}, QStringLiteral("meliUpdate"), meliRow_,
                                           QStringLiteral("outlined"));
    connect(meliPublish_, &QPushButton::clicked, this, [this] { publishProductToMarketplace(); });
    connect(meliUpdate_, &QPushButton::clicked, this, [this] { updateMarketplaceListing(); });
    buttons->addWidget(meliPublish_);
    buttons->addWidget(meliUpdate_);
    column->addWidget(meliRow_);
    note_ = new QLabel(kSaveForChannelsText, frame);
    note_->setObjectName(QStringLiteral("channelsSaveNote"));
    note_->setWordWrap(true);
    note_->setStyleSheet(QStringLiteral("color: %1;").arg(app::ui::warningColor().name()));
    column->addWidget(note_);
    // Row visibility and button states depend on permissions, so a change while the card is open
    // has to redraw it. With this as the receiver, the connection ends when the card is destroyed.
    connect(&scope_.get<app::PermissionProviders>().permissionSet, &state::Provider::changed, this,
            &SalesChannelsCard::refresh);
    // Must come after all widgets exist, since refresh() uses every one of them without null
    // checks.
    refresh();
    // The task is deliberately not awaited, as a constructor cannot suspend. A QCoro task starts
    // at once and carries on after its handle is dropped, so the card appears with the spinner
    // while the lookup runs.
    if (product_ && product_->syncId && !product_->syncId->isEmpty()) loadMarketplaceListing();
}

// Safe to call repeatedly, since it reads state and sets widgets without changing any field of the
// card. loading_ affects the spinner alone; the buttons are held back by channelBusy_.
void SalesChannelsCard::refresh() {
    const auto& ops = scope_.get<SalesChannelOps>();
    spinner_->setVisible(loading_);
    wooRow_->setVisible(ops.woo.has_value());
    paintChip(wooChip_, wooChip(product_ && product_->wooCommerceId && !product_->wooCommerceId->isEmpty()));
    wooPublish_->setEnabled(!channelBusy_);
    meliRow_->setVisible(ops.marketplace.has_value() && app::hasPermission(scope_, kMarketplaceViewPermission));
    paintChip(meliChip_, marketplaceChip(listing_));
    const bool published = marketplacePublished(listing_);
    // With a published listing the first button offers a further publication and "Actualizar"
    // appears beside it; otherwise there is just "Publicar".
    meliPublish_->setText(published ? QStringLiteral("Publicar otro…") : QStringLiteral("Publicar"));
    meliUpdate_->setVisible(published);
    const bool canManage = app::hasPermission(scope_, kMarketplaceManagePermission);
    meliPublish_->setEnabled(!channelBusy_ && canManage);
    meliUpdate_->setEnabled(!channelBusy_ && canManage);
    // The note stays up for a missing product as well as for one whose syncId is absent or empty,
    // the same cases in which no listing can be looked up.
    note_->setVisible(!(product_ && product_->syncId && !product_->syncId->isEmpty()));
}

// Fetches the whole items map and picks this product's entry by syncId. It returns without
// touching the spinner when there is no syncId, no marketplace or no fetch function, so callers
// need not test for these first.
QCoro::Task<void> SalesChannelsCard::loadMarketplaceListing() {
    if (!product_ || !product_->syncId || product_->syncId->isEmpty()) co_return;
    const auto& ops = scope_.get<SalesChannelOps>();
    if (!ops.marketplace || !ops.marketplace->fetchItemsMap) co_return;
    QPointer<SalesChannelsCard> self(this);
    loading_ = true;
    refresh();
    // Stays empty when the fetch throws. That empty value then replaces listing_, so after a
    // failed lookup the row is drawn as for a product with no listing, and the error goes to the
    // log rather than to the user.
    std::optional<QVariantMap> found;
    try {
        const QVariantMap answer = co_await ops.marketplace->fetchItemsMap();
        found = findMarketplaceListing(answer, *product_->syncId);
    } catch (const std::exception& e) {
        qCWarning(lcCatalog) << "Marketplace listing lookup failed:" << e.what();
    }
    if (!self) co_return;
    listing_ = found;
    loading_ = false;
    refresh();
}

QCoro::Task<void> SalesChannelsCard::publishProductToMarketplace() {
    const auto& ops = scope_.get<SalesChannelOps>();
    if (!product_ || channelBusy_ || !ops.marketplace) co_return;
    // Tested before channelBusy_ is set, so this early return cannot leave the buttons disabled.
    if (!product_->syncId || product_->syncId->isEmpty()) {
        app::ui::showSnackBar(this,
                              QStringLiteral("Guardá el producto primero: necesita código interno (syncId) para "
                                             "publicarlo en MELI."),
                              app::ui::SnackKind::warning, 4000);
        co_return;
    }
    // The card can be destroyed while the dialog or the reload is pending. The guarded pointer
    // turns null in that case, and it is tested after each wait here before any member is used.
    QPointer<SalesChannelsCard> self(this);
    channelBusy_ = true;
    refresh();
    try {
        // The dialog receives the product's own syncId first, then the one the known listing is
        // stored under. A product "A1" whose listing carries "V7" gives {A1, V7}; without a
        // listing it is just {A1}.
        QStringList ids{*product_->syncId};
        if (listing_) ids << listing_->value(QStringLiteral("product_sync_id")).toString();
        const auto result = co_await ops.marketplace->openPublishDialog(this, *product_, ids);
        if (self && result && result->value(QStringLiteral("success")).toBool())
            app::ui::showSnackBar(this,
                                  QStringLiteral("¡Publicado en MELI! ") +
                                      result->value(QStringLiteral("item")).toMap().value(QStringLiteral("ml_item_id")).toString(),
                                  app::ui::SnackKind::success, 4000);
        // Runs even when the dialog was cancelled or reported no success. channelBusy_ is still
        // set, so the buttons stay disabled until the fresh listing has arrived.
        if (self) co_await loadMarketplaceListing();
    } catch (const std::exception& e) {
        if (self) app::ui::showSnackBar(this, withoutException(QString::fromStdString(e.what())), app::ui::SnackKind::error, 4000);
    }
    if (!self) co_return;
    channelBusy_ = false;
    refresh();
}

// Sends the price and stock held in product_, the copy given to the constructor, so edits made
// elsewhere since then are not included.
QCoro::Task<void> SalesChannelsCard::updateMarketplaceListing() {
    const auto& ops = scope_.get<SalesChannelOps>();
    if (!product_ || !product_->syncId || product_->syncId->isEmpty() || channelBusy_ || !ops.marketplace) co_return;
    QPointer<SalesChannelsCard> self(this);
    channelBusy_ = true;
    refresh();
    try {
        // The marketplace call takes a whole number of units, and the cast cuts any fraction: a
        // stock of 7.9 would go out as 7.
        const QVariantMap answer = co_await ops.marketplace->updateItemPriceStock(
            *product_->syncId, product_->price, int(product_->effectiveStock()));
        // A reply that lacks "success" reads as false and counts as a failure too. Throwing skips
        // the success message and the reload, and the reply's own error text is preferred over the
        // generic one.
        if (answer.value(QStringLiteral("success")).toBool() != true) {
            const QString error = answer.value(QStringLiteral("error")).toString();
            throw AppError(error.isEmpty() ? QStringLiteral("No se pudo actualizar en MELI") : error);
        }
        if (self) {
            app::ui::showSnackBar(this, QStringLiteral("Precio y stock enviados a Mercado Libre."),
                                  app::ui::SnackKind::success, 4000);
            co_await loadMarketplaceListing();
        }
    } catch (const std::exception& e) {
        if (self) app::ui::showSnackBar(this, withoutException(QString::fromStdString(e.what())), app::ui::SnackKind::error, 4000);
    }
    if (!self) co_return;
    channelBusy_ = false;
    refresh();
}

// Unlike the marketplace buttons, which refresh() disables without the manage permission, this one
// stays clickable and the permission is checked here, so the user is told why nothing happens. The
// check precedes channelBusy_ for the same reason as in publishProductToMarketplace().
QCoro::Task<void> SalesChannelsCard::syncProductToWoo() {
    const auto& ops = scope_.get<SalesChannelOps>();
    if (!product_ || channelBusy_ || !ops.woo) co_return;
    QPointer<SalesChannelsCard> self(this);
    if (!app::hasPermission(scope_, kManageProductsPermission)) {
        app::ui::showSnackBar(this, kNoProductPermissionText, app::ui::SnackKind::error, 4000);
        co_return;
    }
    channelBusy_ = true;
    refresh();
    try {
        co_await ops.woo->pushProductToWoo(*product_);
        if (self) app::ui::showSnackBar(this, QStringLiteral("Sincronizado con WooCommerce."), app::ui::SnackKind::success, 4000);
    } catch (const std::exception& e) {
        if (self)
            app::ui::showSnackBar(this, QStringLiteral("WooCommerce: ") + QString::fromStdString(e.what()),
                                  app::ui::SnackKind::error, 4000);
    }
    if (!self) co_return;
    channelBusy_ = false;
    refresh();
}

// The source is taken by value and lives in the coroutine for as long as the dialog is open. The
// scope is only a reference, so the caller must keep it alive until the task finishes.
QCoro::Task<void> openShareDialog(state::AppScope& scope, QWidget* parent, ShareSource source) {
    auto parts = app::ui::makeDialog(parent, QStringLiteral("shareDialog"), QStringLiteral("Compartir por WhatsApp"), 420,
                                     QStringLiteral("share"), app::ui::successColor());
    // The order matters: the send handler reads the boxes by position, so boxes[4] is the web
    // link. A label added or moved here needs the same change there and in the field order of
    // ShareChoices.
    const QStringList labels = {QStringLiteral("Nombre"), QStringLiteral("Descripción Corta"), QStringLiteral("Precio"),
                                QStringLiteral("SKU"), QStringLiteral("Link de la Web")};
    std::vector<QCheckBox*> boxes;
    for (const auto& label : labels) {
        auto* box = new QCheckBox(label, parts.dialog);
        box->setObjectName(QStringLiteral("shareChoice"));
        box->setChecked(true);
        parts.body->addWidget(box);
        boxes.push_back(box);
    }
    auto* note = settings::ui::mutedText(QStringLiteral("Nota: Para enviar imágenes, WhatsApp no permite el adjunto "
                                                        "directo vía link web. Se compartirá la información seleccionada."),
                                         parts.dialog);
    note->setStyleSheet(QStringLiteral("font-size: 12px;"));
    parts.body->addWidget(note);
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("shareCancel"));
    auto* send = app::ui::primaryButton(parts, QStringLiteral("Enviar a WhatsApp"), QStringLiteral("shareSend"),
                                        QStringLiteral("send"), app::ui::successColor());
    QObject::connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    ShareChoices choices;
    // Copies the ticks out before accepting, so nothing after the wait has to read the checkboxes.
    // Capturing choices by reference works because it lives in the coroutine frame, which remains
    // while the dialog is awaited.
    QObject::connect(send, &QPushButton::clicked, parts.dialog, [&choices, boxes, dialog = parts.dialog] {
        choices = {boxes[0]->isChecked(), boxes[1]->isChecked(), boxes[2]->isChecked(), boxes[3]->isChecked(),
                   boxes[4]->isChecked()};
        dialog->accept();
    });
    // The parent may be gone by the time the dialog closes or the profile loads, so the failure
    // message is shown only if it still exists.
    QPointer<QWidget> anchor(parent);
    parts.dialog->open();
    const int result = co_await documents::ui::awaitDialog(parts.dialog);
    if (result != QDialog::Accepted) co_return;
    QString storeUrl;
    // The business profile is loaded only when a link was asked for and the product has a
    // WooCommerce id. In other cases, or when the profile has no store address, storeUrl is passed
    // on empty.
    if (choices.webLink && !source.wooCommerceId.isEmpty()) {
        const data::BusinessProfile profile = co_await scope.get<app::BusinessProfileProviders>().profile.future();
        storeUrl = profile.wooStoreUrl.value_or(QString());
    }
    const QString message = productShareText(choices, source.name, source.barcode, source.price,
                                             source.shortDescription, source.wooCommerceId, storeUrl);
    if (!system::openExternalUrl(QUrl(documents::whatsAppLink({}, message))) && anchor)
        app::ui::showSnackBar(anchor, QStringLiteral("No se pudo abrir WhatsApp"), app::ui::SnackKind::info, 4000);
}

}  // namespace bk::catalog::ui
