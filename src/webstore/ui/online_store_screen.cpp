/*
 * Shows and runs the shop's online store inside the POS: site status, publication, domains,
 * catalogue, orders and the editor. Handlers change state_ and call rebuild(), which makes the
 * cards anew from it, so widgets hold nothing that must last. Most operations go through
 * runStoreOperation(), which marks the screen busy, runs the task, shows its message and then
 * rereads the status silently. The operations are coroutines, so the screen may be closed during a
 * wait; code that touches members afterwards first checks a QPointer to it.
 */
#include "webstore/ui/online_store_screen.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "app/ui/await_dialog.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/screen_guides.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"
#include "app/ui/plain_text.h"
#include "data/database_service.h"
#include "data/product.h"
#include "platform/core/errors.h"
#include "platform/state/providers.h"
#include "platform/system/url_launcher.h"
#include "sales/service/sales_service.h"
#include "app/business_profile_repository.h"
#include "data/cloud_account.h"
#include "webstore/site_catalog_sync.h"
#include "webstore/store_setup.h"
#include "webstore/web_orders.h"
#include "webstore/ui/online_store_parts.h"

namespace bk::webstore::ui {

namespace {

using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

const QColor kIndigo(0x3F, 0x51, 0xB5);
const QColor kRed(0xE5, 0x39, 0x35);
const QColor kOrange(0xFB, 0x8C, 0x00);
const QColor kDarkOrange(0xE6, 0x51, 0x00);
const QColor kGreen(0x43, 0xA0, 0x47);
using store_parts::kBlueGrey;
const QColor kBlue(0x1E, 0x88, 0xE5);
const QString kExampleDomain = QStringLiteral("tunegocio.com.ar");

using store_parts::iconLabel;
using store_parts::text;
using store_parts::textValue;

// A small icon and its text, both in the row's colour.
QWidget* iconRow(const QString& icon, const QString& value, const QColor& color, const QString& name) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(iconLabel(icon, color), 0, Qt::AlignTop);
    layout->addWidget(text(value, name, color), 1);
    return row;
}

// An empty variant leaves the default button style with a white icon; a named one gets an icon in
// the theme's primary colour.
QPushButton* button(const QString& label, const QString& icon, const QString& name, const QString& variant = {}) {
    auto* b = new QPushButton(label);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    if (!variant.isEmpty()) b->setProperty(kVariantProperty, variant);
    const QColor ink = variant.isEmpty() ? QColor(Qt::white) : app::ui::appliedTheme().scheme.primary;
    if (!icon.isEmpty()) b->setIcon(app::ui::materialIcon(icon, ink, 18));
    return b;
}

QToolButton* iconButton(const QString& icon, const QString& tip, const QString& name, const QColor& color) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(app::ui::materialIcon(icon, color, 20));
    b->setIconSize(QSize(20, 20));
    return b;
}

// The frame to place and the column to fill. The column is the frame's own layout, so deleting the
// frame removes both.
struct Card {
    QFrame* frame;
    QVBoxLayout* column;
};

Card card(const QString& name, const QString& title = {}) {
    auto* frame = new QFrame;
    frame->setObjectName(name);
    frame->setProperty(kRoleProperty, QStringLiteral("card"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);
    if (!title.isEmpty()) column->addWidget(text(title, name + QStringLiteral("Title"), {}, true, 16));
    return {frame, column};
}

// Null entries are skipped, so a caller can pass a button that may not exist, such as
// publishedSiteButton() in statusCard().
QWidget* flowRow(std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget;
    auto* flow = new app::ui::FlowLayout(row, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets)
        if (w) flow->addWidget(w);
    return row;
}

StoreActionResult failed(QString message) {
    StoreActionResult r;
    r.message = std::move(message);
    return r;
}

}  // namespace

// The same list feeds the guide button and the scheduled guide; each key needs a target registered
// in the constructor.
QStringList storeGuideAnchors() {
    return {kStoreCreateGuideKey, kStoreStatusGuideKey, kStoreCatalogGuideKey, kStoreEditorGuideKey};
}

void installOnlineStoreModule() {
    app::ui::ModuleEntry entry;
    entry.index = 13;
    entry.key = QStringLiteral("webstore");
    entry.title = QStringLiteral("De Zavuvi");
    entry.iconName = QStringLiteral("storefront");
    entry.viewPermission = QStringLiteral("webstore.view");
    // No deps are passed, so the constructor takes the service, the push and the importer from the
    // scope's WebStoreProviders.
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* {
        return new OnlineStoreScreen(scope, parent);
    };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
}

// ------------------------------------------------------------------ screen

OnlineStoreScreen::OnlineStoreScreen(state::AppScope& scope, QWidget* parent, OnlineStoreDeps deps)
    : QWidget(parent), scope_(scope), deps_(std::move(deps)) {
    setObjectName(QStringLiteral("onlineStoreScreen"));
    WebStoreProviders& site = scope.get<WebStoreProviders>();
    // A dependency given by the caller wins; only the gaps are filled. These are plain pointers,
    // so their owners must outlive the screen and the operations it has started.
    if (!deps_.service) deps_.service = site.service.get();
    if (!deps_.push) deps_.push = site.push.get();
    if (!deps_.importer) deps_.importer = site.importer.get();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto bar = app::ui::makeModuleTitleBar(QStringLiteral("De Zavuvi"), QStringLiteral("storefront"),
                                           QStringLiteral("store"), this);
    bar.actions->addWidget(new app::ui::ScreenGuideButton(kStoreGuideId, storeGuideAnchors(), bar.bar));
    auto* refresh = app::ui::titleBarIconButton(QStringLiteral("refresh"), QStringLiteral("Actualizar estado"),
                                                QStringLiteral("storeRefresh"), bar.bar);
    refreshButton_ = refresh;
    connect(refresh, &QToolButton::clicked, this, [this] { refreshSiteStatus(false); });
    bar.actions->addWidget(refresh);
    root->addWidget(bar.bar);

    progress_ = app::ui::progressPage(this);
    root->addWidget(progress_, 1);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("storeScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->hide();
    root->addWidget(scroll_, 1);

    QPointer<OnlineStoreScreen> self(this);
    auto& guides = app::ui::GuideTargetRegistry::instance();
    // Targets of an earlier instance of this screen are dropped before new ones are registered
    // under the same id.
    guides.clearScreen(kStoreGuideId);
    // The target is looked up through a member pointer at the moment of use, since rebuild()
    // replaces the widgets and a pointer taken now would soon go stale. The weak self makes it
    // null once the screen is closed.
    const auto target = [self](QPointer<QWidget> OnlineStoreScreen::*member) {
        return [self, member]() -> QWidget* { return self ? (self->*member).data() : nullptr; };
    };
    guides.registerTarget(kStoreGuideId, {kStoreCreateGuideKey, {},
                                          QStringLiteral("Creá tu tienda en un minuto: nombre, subdominio y plantilla. "
                                                         "Queda vinculada al POS automáticamente."),
                                          target(&OnlineStoreScreen::createButton_)});
    guides.registerTarget(kStoreGuideId, {kStoreStatusGuideKey, {},
                                          QStringLiteral("Esta tarjeta te muestra el estado de tu tienda: si está "
                                                         "activa, tu subdominio y si ya está publicada online."),
                                          target(&OnlineStoreScreen::statusCard_)});
    guides.registerTarget(kStoreGuideId, {kStoreCatalogGuideKey, {},
                                          QStringLiteral("Subí el catálogo (productos, fotos y stock) al sitio cuando "
                                                         "quieras, sin esperar a la sincronización automática."),
                                          target(&OnlineStoreScreen::catalogButton_)});
    guides.registerTarget(kStoreGuideId, {kStoreEditorGuideKey, {},
                                          QStringLiteral("Abrí el editor visual del Website Builder para cambiar "
                                                         "colores, textos, páginas y publicar tu tienda."),
                                          target(&OnlineStoreScreen::editorButton_)});
    app::ui::GuideService::instance().scheduleScreenGuide(this, kStoreGuideId, storeGuideAnchors());

    // Buttons take their enabled state from canManage() while being built, so a permission change
    // needs a rebuild. During loading none is needed: loadStoreScreen() builds the cards once the
    // local data is read.
    connect(&scope_.get<app::PermissionProviders>().permissionSet, &state::Provider::changed, this, [this] {
        if (!state_.loading) rebuild();
    });
    // Shows the right page first; loadStoreScreen() then starts at once and runs on its own, since
    // dropping the returned task does not stop the coroutine.
    rebuild();
    loadStoreScreen();
}

bool OnlineStoreScreen::canManage() const { return app::hasPermission(scope_, kStoreManagePermission); }

// The injected source comes first, then the configured endpoints; when they cannot be read a
// placeholder is used, so the dialogs have a domain to show.
QString OnlineStoreScreen::defaultDomain() const {
    if (deps_.defaultStoreDomain) return deps_.defaultStoreDomain();
    try {
        return data::readCloudEndpoints().storeDefaultDomain;
    } catch (const std::exception&) {
        return data::CloudEndpoints::kStoreDomainPlaceholder;
    }
}

// An address without a scheme, such as "/sitios/abc", is relative and refused here; callers parse
// in strict mode, so malformed text arrives as an invalid QUrl. False tells the caller to show its
// own message.
bool OnlineStoreScreen::launch(const QUrl& url) const {
    if (!url.isValid() || url.isRelative()) return false;
    return deps_.openUrl ? deps_.openUrl(url) : system::openUrl(url);
}

void OnlineStoreScreen::showStoreMessage(const QString& message, bool ok) {
    emit storeMessage(message, ok);
    app::ui::showSnackBar(this, message, ok ? app::ui::SnackKind::success : app::ui::SnackKind::error,
                          app::ui::kSnackBarDefaultMs);
}

// Reads the local data first and shows the cards, then asks the service for the status, so a slow
// network does not hold back the page. An unreadable profile leaves the default values and an
// unreadable product table counts as 0.
QCoro::Task<void> OnlineStoreScreen::loadStoreScreen() {
    auto& profiles = scope_.get<app::BusinessProfileProviders>();
    data::BusinessProfile profile;
    try {
        profile = profiles.repository().businessProfileOrDefault();
    } catch (const std::exception&) {
    }
    int count = 0;
    try {
        count = int(data::products(data::database()).count());
    } catch (const std::exception&) {
        count = 0;
    }
    state_.autoSyncEnabled = profile.builderSyncCatalog;
    state_.productCount = count;
    state_.loading = false;
    rebuild();
    auto refresh = refreshSiteStatus(true);
    co_await std::move(refresh);
}

// Writes the switch into the stored profile when the two differ. The profile is read afresh and
// only this one field is changed, so edits made elsewhere survive. Errors are thrown to the
// awaiting caller; setAutoSync() and beginBusy() both swallow them.
QCoro::Task<void> OnlineStoreScreen::saveAutoSyncSetting() {
    auto& profiles = scope_.get<app::BusinessProfileProviders>();
    data::BusinessProfile profile = profiles.repository().businessProfileOrDefault();
    if (profile.builderSyncCatalog != state_.autoSyncEnabled) {
        profile.builderSyncCatalog = state_.autoSyncEnabled;
        profiles.repository().saveBusinessProfile(profile, kStoreManagePermission);
        profiles.profile.invalidate();
    }
    co_return;
}

QCoro::Task<void> OnlineStoreScreen::ensureAutoSyncOn() {
    if (state_.autoSyncEnabled) co_return;
    auto turningOn = setAutoSync(true);
    co_await std::move(turningOn);
}

// Shows the new position before saving. A failed save leaves state_ ahead of the stored profile,
// and beginBusy() tries again at the start of the next operation.
QCoro::Task<void> OnlineStoreScreen::setAutoSync(bool on) {
    state_.autoSyncEnabled = on;
    rebuild();
    try {
        auto save = saveAutoSyncSetting();
        co_await std::move(save);
    } catch (const std::exception&) {
    }
}

// Gets the status and what depends on it, then replaces the screen's data in one step. The results
// stay in locals until the requests are over, so the cards never show a new status with an old
// site list. With silent set, only the status message is held back; the push started below still
// reports.
QCoro::Task<void> OnlineStoreScreen::refreshSiteStatus(bool silent) {
    QPointer<OnlineStoreScreen> self(this);
    auto beginning = beginBusy();
    if (!co_await std::move(beginning)) co_return;
    SiteCatalogSyncService& service = *deps_.service;
    std::optional<SiteStatus> status;
    std::vector<QJsonObject> sites;
    std::optional<QString> address;
    try {
        auto fetching = service.fetchSiteStatus();
        status = co_await std::move(fetching);
        // The list is needed only to choose a site, so it is asked for when the service answered
        // and none is linked.
        if (status->ok && !status->slug) {
            auto listing = service.listSites();
            sites = co_await std::move(listing);
        }
        if (status->publicUrl && !status->publicUrl->isEmpty()) {
            address = status->publicUrl;
        } else {
            // Asked even after a failed status, so the error card can still offer the published
            // site.
            auto fetchingUrl = service.fetchStoreUrl();
            address = co_await std::move(fetchingUrl);
        }
    } catch (const std::exception& e) {
        // An exception here, such as unreadable local settings from fetchStoreUrl(), replaces a
        // status already received. With ok false the status card takes its error form and leaves
        // the site list out.
        SiteStatus broken;
        broken.message = QStringLiteral("No se pudo actualizar el estado del sitio: ") + errorText(e);
        status = broken;
    }
    // The screen may have closed during the requests; nothing below may touch members without this
    // check.
    if (!self) co_return;
    state_.busy = false;
    state_.siteStatus = status;
    state_.siteList = sites;
    // A choice made in the old list may not be in the new one.
    state_.selectedSiteId.reset();
    state_.storeUrl = address;
    rebuild();
    if (status->ok && status->slug) {
        // A linked site has the automatic sync switched on if it was off, then the catalogue is
        // sent.
        if (!state_.autoSyncEnabled) {
            auto ensure = ensureAutoSyncOn();
            co_await std::move(ensure);
            if (!self) co_return;
        }
        // Not awaited: the refresh ends without waiting for the upload, the buttons stay usable,
        // and the push shows its message when it finishes.
        pushAfterRefresh();
    }
    if (!silent) showStoreMessage(status->message, status->ok);
}

QCoro::Task<void> OnlineStoreScreen::pushAfterRefresh() {
    QPointer<OnlineStoreScreen> self(this);
    auto push = deps_.push->runSiteCatalogSync();
    const StoreActionResult result = co_await std::move(push);
    if (self) self->showStoreMessage(result.message, result.ok);
}

// Common start of refreshes, store operations and the editor link: stores a pending switch change,
// sets busy and redraws with the buttons disabled. A failed save does not stop the operation.
// False means the screen has gone and the caller must return without touching members.
QCoro::Task<bool> OnlineStoreScreen::beginBusy() {
    QPointer<OnlineStoreScreen> self(this);
    try {
        auto save = saveAutoSyncSetting();
        co_await std::move(save);
    } catch (const std::exception&) {
    }
    if (!self) co_return false;
    state_.busy = true;
    rebuild();
    co_return true;
}

// Frame around an operation: busy, run, report, refresh. Exceptions become a failed result, so
// callers only look at ok. action is taken by value because a coroutine lambda reads its captures
// from the lambda object, and this copy keeps them alive until the task ends. The result is
// returned after the refresh, when state_ already holds the new status.
QCoro::Task<StoreActionResult> OnlineStoreScreen::runStoreOperation(
    std::function<QCoro::Task<StoreActionResult>()> action) {
    QPointer<OnlineStoreScreen> self(this);
    auto beginning = beginBusy();
    if (!co_await std::move(beginning)) co_return StoreActionResult{};
    StoreActionResult result;
    try {
        auto task = action();
        result = co_await std::move(task);
    } catch (const std::exception& e) {
        result = failed(QStringLiteral("No se pudo completar la operación: ") + errorText(e));
    }
    if (self) {
        state_.busy = false;
        rebuild();
        showStoreMessage(result.message, result.ok);
        // Runs after failures too, since a lost reply can follow a completed change. Silent, so
        // the status text does not cover the operation's message.
        auto refresh = refreshSiteStatus(true);
        co_await std::move(refresh);
    }
    co_return result;
}

// Does its own busy handling instead of using runStoreOperation(), since success opens the browser
// and needs neither a message nor a new status. It relies on editorCard() to enable the button
// only when idle, linked and permitted.
QCoro::Task<void> OnlineStoreScreen::openStoreEditor() {
    QPointer<OnlineStoreScreen> self(this);
    auto beginning = beginBusy();
    if (!co_await std::move(beginning)) co_return;
    try {
        auto fetching = deps_.service->fetchEditorLink();
        const StoreActionResult link = co_await std::move(fetching);
        if (!self) co_return;
        // An ok reply without an address counts as a failure and shows the text that came with it.
        if (!link.ok || !link.url) {
            showStoreMessage(link.message, false);
        } else if (!launch(QUrl(*link.url, QUrl::StrictMode))) {
            showStoreMessage(QStringLiteral("No se pudo abrir el navegador (%1).").arg(*link.url), false);
        }
    } catch (const std::exception& e) {
        if (self) showStoreMessage(QStringLiteral("No se pudo abrir el editor: ") + errorText(e), false);
    }
    // The returns above happen only when the screen is gone, so busy is cleared on every path
    // where it still exists.
    if (!self) co_return;
    state_.busy = false;
    rebuild();
}

QCoro::Task<void> OnlineStoreScreen::linkChosenSite() {
    if (!state_.selectedSiteId || state_.busy || !canManage()) co_return;
    QPointer<OnlineStoreScreen> self(this);
    // Copied first: the refresh inside runStoreOperation() resets selectedSiteId.
    const QString siteId = *state_.selectedSiteId;
    SiteCatalogSyncService* service = deps_.service;
    // The action captures the service and the id, not the screen, so it can finish after the
    // screen has closed.
    auto run = runStoreOperation([service, siteId]() { return service->linkSite(siteId); });
    const StoreActionResult result = co_await std::move(run);
    // The refresh has normally switched the sync on already; this covers a link that worked
    // followed by a status that could not be read.
    if (self && result.ok) {
        auto ensure = ensureAutoSyncOn();
        co_await std::move(ensure);
    }
}

// The address in the status wins; storeUrl is the fallback, which matters when the status failed
// but fetchStoreUrl() found the site.
QString OnlineStoreScreen::storeLink() const {
    if (state_.siteStatus && state_.siteStatus->publicUrl && !state_.siteStatus->publicUrl->isEmpty())
        return *state_.siteStatus->publicUrl;
    return state_.storeUrl.value_or(QString());
}

QCoro::Task<void> OnlineStoreScreen::copySiteLink() {
    const QString link = storeLink();
    if (link.isEmpty()) co_return;
    QApplication::clipboard()->setText(link);
    showStoreMessage(QStringLiteral("Link copiado: ") + link, true);
}

void OnlineStoreScreen::openPublishedSite() {
    const QString link = storeLink();
    // An empty link, a malformed one and a browser that did not open all end in the same message.
    if (!link.isEmpty() && launch(QUrl(link, QUrl::StrictMode))) return;
    showStoreMessage(QStringLiteral("No se pudo abrir la URL del sitio."), false);
}

// Sends one named action and turns the reply into a result. okText builds the success message from
// the reply's data and is called only when the reply is ok; otherwise the reply's own message is
// shown.
QCoro::Task<StoreActionResult> OnlineStoreScreen::runAction(QString action, StoreFields fields,
                                                            std::function<QString(const QJsonObject&)> okText) {
    SiteCatalogSyncService* service = deps_.service;
    auto run = runStoreOperation([service, action, fields, okText]() -> QCoro::Task<StoreActionResult> {
        auto posting = service->postStoreAction(action, fields);
        const StoreActionReply reply = co_await std::move(posting);
        StoreActionResult result;
        result.ok = reply.ok;
        result.message = reply.ok ? okText(reply.data) : reply.message;
        co_return result;
    });
    co_return co_await std::move(run);
}

QCoro::Task<void> OnlineStoreScreen::addCustomDomain() {
    const QString domain = state_.domainText.trimmed();
    // Enter in the field calls this even while the button is disabled, so busy and permission are
    // checked here as well.
    if (domain.isEmpty() || state_.busy || !canManage()) co_return;
    QPointer<OnlineStoreScreen> self(this);
    StoreFields fields{{QStringLiteral("domain"), domain}};
    auto run = runAction(QStringLiteral("domains"), std::move(fields), domainResultText);
    co_await std::move(run);
    if (!self) co_return;
    // The field is built from domainText, so emptying it takes a change of state and a rebuild.
    state_.domainText.clear();
    rebuild();
}

// The reply goes through the same text function as adding, so a domain still waiting for DNS is
// reported as added, with the service's detail when there is one.
QCoro::Task<void> OnlineStoreScreen::verifyCustomDomain(QString domain) {
    if (state_.busy || !canManage()) co_return;
    StoreFields fields{{QStringLiteral("domain"), domain.trimmed()}};
    auto run = runAction(QStringLiteral("domains/verify"), std::move(fields), domainResultText);
    co_await std::move(run);
}

// The domain comes by value because the row whose button held it is deleted after the first
// rebuild.
QCoro::Task<void> OnlineStoreScreen::removeCustomDomain(QString domain) {
    if (state_.busy || !canManage()) co_return;
    StoreFields fields{{QStringLiteral("domain"), domain.trimmed()}};
    auto run = runAction(QStringLiteral("domains/remove"), std::move(fields),
                         [](const QJsonObject&) { return QStringLiteral("Dominio eliminado."); });
    co_await std::move(run);
}

QCoro::Task<void> OnlineStoreScreen::publishSite() {
    if (state_.busy || !canManage()) co_return;
    // An empty field list: the action needs nothing from this side but the account fields the
    // client adds to each request.
    auto run = runAction(QStringLiteral("publish"), {}, publishedText);
    co_await std::move(run);
}

QCoro::Task<void> OnlineStoreScreen::unpublishSite() {
    if (state_.busy || !canManage()) co_return;
    auto run = runAction(QStringLiteral("unpublish"), {},
                         [](const QJsonObject&) { return QStringLiteral("Sitio despublicado."); });
    co_await std::move(run);
}

// Asks for the new name in a dialog, cleans the answer with slugify() and sends it. siteLinked()
// must hold before the slug is read, since it is set only for a linked site.
QCoro::Task<void> OnlineStoreScreen::changeSubdomain() {
    if (!siteLinked() || state_.busy || !canManage()) co_return;
    QPointer<OnlineStoreScreen> self(this);
    const QString base = state_.siteStatus->baseDomain.value_or(QString());
    // Shared with the dialog, so the typed values can still be read when the dialog has closed and
    // may be deleted.
    auto values = std::make_shared<SetupDialogValues>();
    QDialog* dialog = subdomainDialog(this, *state_.siteStatus->slug, base.isEmpty() ? defaultDomain() : base, values);
    dialog->open();
    auto waiting = app::ui::awaitDialog(dialog);
    const int answer = co_await std::move(waiting);
    const QString slug = slugify(values->subdomain);
    // Cancelling, a text with no usable characters such as "---", and a closed screen all stop
    // here; nothing is sent.
    if (answer != QDialog::Accepted || slug.isEmpty() || !self) co_return;
    StoreFields fields{{QStringLiteral("slug"), slug}};
    auto run = runAction(QStringLiteral("slug"), std::move(fields), subdomainChangedText);
    co_await std::move(run);
}

// Three steps: load the templates while busy, let the user fill in the dialog while not busy, then
// send the request through runAction(). The templates are optional, so a failed list only leaves
// the dialog without them.
QCoro::Task<void> OnlineStoreScreen::createStore() {
    if (state_.busy || !canManage()) co_return;
    QPointer<OnlineStoreScreen> self(this);
    state_.busy = true;
    rebuild();
    std::vector<QJsonObject> templates;
    try {
        auto listing = deps_.service->listSiteTemplates();
        templates = co_await std::move(listing);
    } catch (const std::exception&) {
        templates.clear();
    }
    if (!self) co_return;
    state_.busy = false;
    rebuild();
    auto values = std::make_shared<SetupDialogValues>();
    const std::optional<QString> base = state_.siteStatus ? state_.siteStatus->baseDomain : std::nullopt;
    QDialog* dialog = storeCreationDialog(this, templates, defaultDomain(), base, values);
    dialog->open();
    auto waiting = app::ui::awaitDialog(dialog);
    const int answer = co_await std::move(waiting);
    const QString name = values->name.trimmed();
    const QString slug = slugify(values->subdomain);
    // Name and sub-domain are both needed. The sub-domain goes through slugify(), so "Mi Kiosco"
    // is sent as "mi-kiosco", while the name keeps its capitals and spaces.
    if (answer != QDialog::Accepted || name.isEmpty() || slug.isEmpty() || !self) co_return;
    StoreFields fields{{QStringLiteral("name"), name}, {QStringLiteral("slug"), slug}};
    // Sent only when a template was chosen, so the key is absent rather than empty.
    if (!values->templateKey.trimmed().isEmpty())
        fields.emplace_back(QStringLiteral("template_key"), values->templateKey.trimmed());
    auto run = runAction(QStringLiteral("sites"), std::move(fields), storeCreatedText);
    const StoreActionResult result = co_await std::move(run);
    if (self && result.ok) {
        auto ensure = ensureAutoSyncOn();
        co_await std::move(ensure);
    }
}

QCoro::Task<void> OnlineStoreScreen::importOrders() {
    if (state_.busy || !canManage()) co_return;
    WebOrderImporter* importer = deps_.importer;
    state::AppScope* scope = &scope_;
    auto run = runStoreOperation([importer, scope]() -> QCoro::Task<StoreActionResult> {
        // The shared pointer stays in this coroutine's frame, so the sales service lives until the
        // import ends, even if the provider replaces it.
        std::shared_ptr<sales::SalesService> sales = scope->get<sales::SalesProviders>().salesService.value();
        if (!sales) throw AppError(QStringLiteral("no hay servicio de ventas"));
        auto importing = importer->importWebOrders(sales->database(), webOrderSales(sales));
        co_return co_await std::move(importing);
    });
    co_await std::move(run);
}

QCoro::Task<void> OnlineStoreScreen::pushCatalog() {
    if (state_.busy || !canManage()) co_return;
    SiteCatalogSync* push = deps_.push;
    // The same sync as pushAfterRefresh(), but with the buttons disabled while it runs and a new
    // status read afterwards.
    auto run = runStoreOperation([push]() { return push->runSiteCatalogSync(); });
    co_await std::move(run);
}

// ------------------------------------------------------------------ build

void OnlineStoreScreen::rebuild() {
    // The title bar and the scroll area live as long as the screen; everything under the scroll
    // area is built anew from state_ on each call. Handlers therefore change state_ first and call
    // this after, and the widget pointers kept for the guide are set again as the cards are built.
    refreshButton_->setEnabled(!state_.busy);
    progress_->setVisible(state_.loading);
    scroll_->setVisible(!state_.loading);
    if (state_.loading) return;
    // Read before the swap and restored at the end, because setWidget() puts the view back to the
    // top.
    const int scrolled = scroll_->verticalScrollBar() ? scroll_->verticalScrollBar()->value() : 0;
    if (content_) content_->deleteLater();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("storeContent"));
    // On a wide window the cards keep a readable width, centred.
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QWidget;
    inner->setMaximumWidth(880);
    inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(1);
    // The large stretch gives the cards nearly all the width until they reach 880 px, and the rest
    // goes to the sides: in 1280 px each side gets 200.
    centre->addWidget(inner, 100);
    centre->addStretch(1);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);
    column->addWidget(text(QStringLiteral("Tu sitio web, sincronizado con el POS"), QStringLiteral("storeSubtitle"),
                           QColor(0x75, 0x75, 0x75)));
    QWidget* status = statusCard();
    statusCard_ = status;
    column->addWidget(status);
    // Both cards read siteStatus without testing it, so they are built only for a linked site.
    if (siteLinked()) {
        column->addWidget(publicationCard());
        column->addWidget(domainCard());
    }
    column->addWidget(catalogCard());
    column->addWidget(ordersCard());
    column->addWidget(editorCard());
    column->addStretch(1);
    // The old content goes later: a button of it may be the one being clicked.
    if (QWidget* old = scroll_->takeWidget()) old->hide();
    // setWidget() deletes at once a widget the area still holds, so the old one is taken out
    // before this call and left to deleteLater().
    scroll_->setWidget(content);
    content_ = content;
    if (scroll_->verticalScrollBar()) scroll_->verticalScrollBar()->setValue(scrolled);
}

// One of four forms: no status yet, a failed status, no linked site, or the linked site with its
// details. Each of the first three returns early, so the code after them can rely on a status that
// is ok and has a slug.
QWidget* OnlineStoreScreen::statusCard() {
    Card c = card(QStringLiteral("storeStatusCard"));
    const bool manage = canManage();
    const bool idle = !state_.busy;
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(iconLabel(QStringLiteral("language"), kIndigo, 22));
    titleRow->addWidget(text(QStringLiteral("Sitio web"), QStringLiteral("storeStatusCardTitle"), {}, true, 16), 1);
    if (state_.busy) {
        auto* ring = new app::ui::ProgressRing(18);
        ring->setObjectName(QStringLiteral("storeBusyRing"));
        titleRow->addWidget(ring);
    }
    c.column->addLayout(titleRow);
    // Only the unlinked form has this button; in the other forms the guide must find no target for
    // it.
    createButton_ = nullptr;

    // Captures by reference and so must be called only inside this method; the click handler
    // captures just the screen. Returns null when no address is known.
    const auto publishedSiteButton = [&]() -> QPushButton* {
        if (state_.storeUrl.value_or(QString()).isEmpty()) return nullptr;
        QPushButton* b = button(QStringLiteral("Ver mi sitio publicado"), QStringLiteral("open_in_new"),
                                QStringLiteral("storeOpenPublished"), QStringLiteral("outlined"));
        b->setEnabled(idle);
        connect(b, &QPushButton::clicked, this, [this] { openPublishedSite(); });
        return b;
    };

    if (!state_.siteStatus) {
        c.column->addWidget(text(QStringLiteral("Presioná \"Actualizar\" para ver el estado del sitio."),
                                 QStringLiteral("storeStatusHint")));
        return c.frame;
    }
    const SiteStatus& s = *state_.siteStatus;
    if (!s.ok) {
        c.column->addWidget(iconRow(QStringLiteral("error"), s.message, kRed, QStringLiteral("storeStatusError")));
        if (QPushButton* b = publishedSiteButton()) c.column->addWidget(flowRow({b}));
        return c.frame;
    }
    if (!s.slug) {
        c.column->addWidget(text(s.message, QStringLiteral("storeStatusMessage")));
        QPushButton* create = button(QStringLiteral("Crear mi tienda"), QStringLiteral("add_business"),
                                     QStringLiteral("storeCreate"));
        create->setEnabled(idle && manage);
        connect(create, &QPushButton::clicked, this, [this] { createStore(); });
        createButton_ = create;
        c.column->addWidget(flowRow({create, publishedSiteButton()}));
        if (!state_.siteList.empty()) {
            c.column->addWidget(text(QStringLiteral("Sitios creados en el Builder para esta licencia:"),
                                     QStringLiteral("storeSitesCaption")));
            // Each radio sits in its own entry widget, and Qt makes buttons exclusive by
            // themselves only under one parent, so the group is what keeps the choice single.
            auto* group = new QButtonGroup(c.frame);
            int i = 0;
            for (const QJsonObject& site : state_.siteList) {
                const QString id = textValue(site, "id");
                QString title = textValue(site, "name");
                if (title.isEmpty()) title = textValue(site, "slug");
                auto* radio = new QRadioButton(title);
                radio->setObjectName(QStringLiteral("storeSite%1").arg(i++));
                radio->setChecked(state_.selectedSiteId == id);
                group->addButton(radio);
                // setChecked() above does not send clicked, so building the list does not start
                // another rebuild. The rebuild here is what enables the link button.
                connect(radio, &QRadioButton::clicked, this, [this, id] {
                    state_.selectedSiteId = id;
                    rebuild();
                });
                auto* entry = new QWidget;
                auto* entryColumn = new QVBoxLayout(entry);
                entryColumn->setContentsMargins(0, 0, 0, 0);
                entryColumn->setSpacing(0);
                entryColumn->addWidget(radio);
                auto* sub = text(QStringLiteral("/sitios/") + textValue(site, "slug"), {}, kBlueGrey, false, 12);
                sub->setContentsMargins(26, 0, 0, 0);
                entryColumn->addWidget(sub);
                c.column->addWidget(entry);
            }
            QPushButton* link = button(QStringLiteral("Vincular sitio elegido"), QStringLiteral("link"),
                                       QStringLiteral("storeLinkSite"));
            link->setEnabled(idle && manage && state_.selectedSiteId.has_value());
            connect(link, &QPushButton::clicked, this, [this] { linkChosenSite(); });
            c.column->addWidget(flowRow({link}));
        }
        return c.frame;
    }
    const QString name = s.name.value_or(QString());
    c.column->addWidget(iconRow(QStringLiteral("storefront"), name.isEmpty() ? QStringLiteral("(sin nombre)") : name,
                                palette().color(QPalette::WindowText), QStringLiteral("storeSiteName")));
    c.column->addWidget(
        iconRow(QStringLiteral("link"), QStringLiteral("/sitios/") + *s.slug, kBlueGrey, QStringLiteral("storeSiteSlug")));
    const int64_t version = s.publishedVersion.value_or(0);
    // A missing version counts as 0, so anything below 1 is a draft: none or 0 shows "Borrador", 3
    // shows "Publicado (versión 3)".
    if (version < 1)
        c.column->addWidget(iconRow(QStringLiteral("edit_note"), QStringLiteral("Borrador (todavía no publicado)"),
                                    kOrange, QStringLiteral("storePublishState")));
    else
        c.column->addWidget(iconRow(QStringLiteral("check_circle"),
                                    QStringLiteral("Publicado (versión %1)").arg(version), kGreen,
                                    QStringLiteral("storePublishState")));
    if (s.publicUrl && !s.publicUrl->isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        auto* address = app::ui::styledElided(*s.publicUrl, QStringLiteral("color:%1;").arg(kBlue.name()),
                                              QStringLiteral("storePublicUrl"));
        row->addWidget(address, 1);
        QToolButton* copy = iconButton(QStringLiteral("content_copy"), QStringLiteral("Copiar link"),
                                       QStringLiteral("storeCopyLink"), kBlueGrey);
        connect(copy, &QToolButton::clicked, this, [this] { copySiteLink(); });
        row->addWidget(copy);
        QToolButton* open = iconButton(QStringLiteral("open_in_new"), QStringLiteral("Ver sitio publicado"),
                                       QStringLiteral("storeOpenSite"), kBlueGrey);
        connect(open, &QToolButton::clicked, this, [this] { openPublishedSite(); });
        row->addWidget(open);
        c.column->addLayout(row);
    }
    QPushButton* change = button(QStringLiteral("Cambiar subdominio"), QStringLiteral("edit"),
                                 QStringLiteral("storeChangeSubdomain"), QStringLiteral("outlined"));
    change->setEnabled(idle && manage);
    connect(change, &QPushButton::clicked, this, [this] { changeSubdomain(); });
    c.column->addWidget(flowRow({change}));
    return c.frame;
}

// Needs a status, which rebuild() ensures through siteLinked(). The same version test as in the
// status card picks the wording, so 0 offers publishing and 1 or more offers publishing again.
QWidget* OnlineStoreScreen::publicationCard() {
    Card c = card(QStringLiteral("storePublicationCard"), QStringLiteral("Publicación"));
    const int64_t version = state_.siteStatus->publishedVersion.value_or(0);
    const bool enabled = !state_.busy && canManage();
    c.column->addWidget(text(version < 1 ? QStringLiteral("El sitio todavía no está publicado. Publicar deja online la "
                                                          "última versión del diseño.")
                                         : QStringLiteral("El sitio está online (versión %1). Republicar vuelve a "
                                                          "subir los últimos cambios del diseño.")
                                               .arg(version),
                             QStringLiteral("storePublicationText")));
    QPushButton* publish = button(version < 1 ? QStringLiteral("Publicar sitio") : QStringLiteral("Republicar sitio"),
                                  QStringLiteral("rocket_launch"), QStringLiteral("storePublish"));
    publish->setEnabled(enabled);
    connect(publish, &QPushButton::clicked, this, [this] { publishSite(); });
    QPushButton* unpublish = button(QStringLiteral("Despublicar"), QStringLiteral("visibility_off"),
                                    QStringLiteral("storeUnpublish"), QStringLiteral("outlined"));
    // Nothing is online at version 0, so there is nothing to take down.
    unpublish->setEnabled(enabled && version > 0);
    connect(unpublish, &QPushButton::clicked, this, [this] { unpublishSite(); });
    c.column->addWidget(flowRow({publish, unpublish}));
    return c.frame;
}

QWidget* OnlineStoreScreen::domainCard() {
    Card c = card(QStringLiteral("storeDomainCard"), QStringLiteral("Dominio propio"));
    const bool enabled = !state_.busy && canManage();
    const SiteStatus& s = *state_.siteStatus;
    c.column->addWidget(text(QStringLiteral("Vinculá tu dominio (ej: ") + kExampleDomain +
                                 QStringLiteral(") para publicar la tienda con tu marca. La verificación es por DNS y "
                                                "puede tardar en propagarse."),
                             QStringLiteral("storeDomainHint"), kBlueGrey, false, 12));
    int i = 0;
    for (const QJsonObject& entry : s.domains) {
        const QString domain = textValue(entry, "domain");
        // The same strict test as domainResultText(): only a JSON true counts, and anything else
        // shows the row as pending with a verify button.
        const bool verified = entry.value(QLatin1String("verified")) == QJsonValue(true);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("storeDomainRow%1").arg(i));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(verified ? iconLabel(QStringLiteral("verified"), kGreen)
                                   : iconLabel(QStringLiteral("pending"), kOrange));
        layout->addWidget(app::ui::styledElided(domain, {}, QStringLiteral("storeDomainName%1").arg(i)), 1);
        if (!verified) {
            QPushButton* verify = button(QStringLiteral("Verificar"), {}, QStringLiteral("storeDomainVerify%1").arg(i),
                                         QStringLiteral("text"));
            verify->setEnabled(enabled);
            // The domain is copied into the handler, as a refresh replaces the list that entry
            // refers to.
            connect(verify, &QPushButton::clicked, this, [this, domain] { verifyCustomDomain(domain); });
            layout->addWidget(verify);
        }
        QToolButton* remove = iconButton(QStringLiteral("close"), QStringLiteral("Quitar dominio"),
                                         QStringLiteral("storeDomainRemove%1").arg(i), kBlueGrey);
        remove->setEnabled(enabled);
        connect(remove, &QToolButton::clicked, this, [this, domain] { removeCustomDomain(domain); });
        layout->addWidget(remove);
        c.column->addWidget(row);
        ++i;
    }
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    // Filled from state_, so a rebuild during typing keeps the text.
    auto* field = new QLineEdit(state_.domainText);
    field->setObjectName(QStringLiteral("storeDomainField"));
    field->setPlaceholderText(QStringLiteral("Dominio (ej: ") + kExampleDomain + QLatin1Char(')'));
    field->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    // Only stores the text; a rebuild here would replace the field on every key press.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& t) { state_.domainText = t; });
    connect(field, &QLineEdit::returnPressed, this, [this] { addCustomDomain(); });
    addRow->addWidget(field, 1);
    QPushButton* link = button(QStringLiteral("Vincular"), {}, QStringLiteral("storeDomainAdd"));
    link->setEnabled(enabled);
    connect(link, &QPushButton::clicked, this, [this] { addCustomDomain(); });
    addRow->addWidget(link);
    c.column->addLayout(addRow);
    c.column->addWidget(iconRow(QStringLiteral("dns"), dnsInstruction(s.siteIp, s.baseDomain), kBlueGrey,
                                QStringLiteral("storeDnsInstruction")));
    return c.frame;
}

QWidget* OnlineStoreScreen::catalogCard() {
    Card c = card(QStringLiteral("storeCatalogCard"), QStringLiteral("Catálogo"));
    const bool manage = canManage();
    c.column->addWidget(text(QString::number(state_.productCount) +
                                 QStringLiteral(" producto(s) en el POS. El catálogo (productos, fotos y categorías) se "
                                                "sube al sitio y los cambios se propagan solos."),
                             QStringLiteral("storeCatalogText")));
    auto* switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(0, 0, 0, 0);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    labels->addWidget(text(QStringLiteral("Sincronización automática"), QStringLiteral("storeAutoSyncTitle")));
    labels->addWidget(text(QStringLiteral("Sube el catálogo y trae pedidos cada 30 segundos"), {}, QColor(0x75, 0x75, 0x75),
                           false, 12));
    switchRow->addLayout(labels, 1);
    auto* toggle = new app::ui::Toggle;
    toggle->setObjectName(QStringLiteral("storeAutoSync"));
    // Set before the signal is connected; otherwise building the card could call setAutoSync(),
    // which rebuilds and would build the card again.
    toggle->setChecked(state_.autoSyncEnabled);
    // Stays usable while busy: the setting is local, and it is saved without the service.
    toggle->setEnabled(manage);
    connect(toggle, &app::ui::Toggle::toggled, this, [this](bool on) { setAutoSync(on); });
    switchRow->addWidget(toggle, 0, Qt::AlignVCenter);
    c.column->addLayout(switchRow);
    QPushButton* push = button(QStringLiteral("Sincronizar catálogo ahora"), QStringLiteral("cloud_upload"),
                               QStringLiteral("storePushCatalog"));
    push->setEnabled(!state_.busy && manage);
    connect(push, &QPushButton::clicked, this, [this] { pushCatalog(); });
    catalogButton_ = push;
    c.column->addWidget(flowRow({push}));
    return c.frame;
}

QWidget* OnlineStoreScreen::ordersCard() {
    Card c = card(QStringLiteral("storeOrdersCard"));
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(text(QStringLiteral("Pedidos web"), QStringLiteral("storeOrdersCardTitle"), {}, true, 16));
    const int fresh = state_.siteStatus ? state_.siteStatus->newOrders : 0;
    if (fresh > 0) {
        auto* chip = app::ui::plainLabel(QStringLiteral("%1 nuevos").arg(fresh));
        chip->setObjectName(QStringLiteral("storeNewOrders"));
        chip->setStyleSheet(QStringLiteral("background:#FFE0B2;color:#E65100;border-radius:10px;padding:2px 10px;"
                                           "font-size:12px;"));
        titleRow->addWidget(chip);
    }
    titleRow->addStretch(1);
    c.column->addLayout(titleRow);
    c.column->addWidget(text(QStringLiteral("Los pedidos del sitio ingresan al POS como ventas pendientes de pago y "
                                            "descuentan stock una sola vez.")));
    QPushButton* bring = button(QStringLiteral("Traer pedidos ahora"), QStringLiteral("cloud_download"),
                                QStringLiteral("storeImportOrders"), QStringLiteral("tonal"));
    bring->setEnabled(!state_.busy && canManage());
    connect(bring, &QPushButton::clicked, this, [this] { importOrders(); });
    c.column->addWidget(flowRow({bring}));
    // Orders held back until the shop sets them right, each with why.
    if (deps_.importer)
        for (const auto& [reference, problem] : deps_.importer->heldOrders())
            c.column->addWidget(text(QStringLiteral("En espera: ") + problem, QStringLiteral("storeHeldOrder"),
                                     kDarkOrange));
    return c.frame;
}

QWidget* OnlineStoreScreen::editorCard() {
    Card c = card(QStringLiteral("storeEditorCard"), QStringLiteral("Diseño del sitio"));
    c.column->addWidget(text(QStringLiteral("Abrí el editor visual del Website Builder para cambiar colores, textos, "
                                            "páginas y publicar.")));
    QPushButton* open = button(QStringLiteral("Abrir editor del sitio"), QStringLiteral("edit_note"),
                               QStringLiteral("storeOpenEditor"));
    // Without a linked site there is nothing to edit; the hint below then says why the button is
    // off.
    open->setEnabled(!state_.busy && siteLinked() && canManage());
    connect(open, &QPushButton::clicked, this, [this] { openStoreEditor(); });
    editorButton_ = open;
    c.column->addWidget(flowRow({open}));
    if (!siteLinked()) {
        const bool failedStatus = state_.siteStatus && !state_.siteStatus->ok;
        // After a failed status the site may well be linked, so the error is shown instead of the
        // advice to link one.
        c.column->addWidget(text(failedStatus ? state_.siteStatus->message
                                              : QStringLiteral("Vinculá un sitio para habilitar el editor."),
                                 QStringLiteral("storeEditorHint"), kDarkOrange));
    }
    return c.frame;
}

}  // namespace bk::webstore::ui
