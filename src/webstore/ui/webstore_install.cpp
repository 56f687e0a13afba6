/*
 * Joins the web store to the shell: one call to install gives the dashboard its store links and
 * site editor callback, makes the catalog push follow the change notes, and adds a repeating site
 * job. All of these work on the WebStoreProviders found in the scope passed in. The editor and job
 * callbacks keep a reference to that scope, so it must outlive them. Work that suspends holds its
 * services by shared pointer or copy, and checks the widget again before using it.
 */
#include "webstore/ui/webstore_install.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "app/periodic_jobs.h"
#include "app/permissions.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/snack_bar.h"
#include "dashboard/ui/dashboard_cards.h"
#include "platform/state/change_notes.h"
#include "platform/system/url_launcher.h"
#include "sales/service/sales_service.h"
#include "sync/sync_service.h"
#include "webstore/site_catalog_sync.h"
#include "webstore/store_client.h"
#include "webstore/ui/online_store_screen.h"
#include "webstore/web_orders.h"

namespace bk::webstore::ui {

namespace {

class StoreLinks final : public dashboard::WebStoreLinks {
public:
    explicit StoreLinks(std::shared_ptr<SiteCatalogSyncService> service) : service_(std::move(service)) {}

    // There is no catch here, so an exception from the service reaches whoever awaits the summary.
    // A missing public address becomes a null QString.
    QCoro::Task<dashboard::SiteStatusSummary> fetchSiteStatus() override {
        const SiteStatus status = co_await service_->fetchSiteStatus();
        dashboard::SiteStatusSummary summary;
        summary.success = status.ok;
        summary.message = status.message;
        summary.publicUrl = status.publicUrl.value_or(QString());
        co_return summary;
    }
    QCoro::Task<std::optional<QString>> fetchStoreUrl() override {
        try {
            co_return co_await service_->fetchStoreUrl();
        } catch (const std::exception&) {
            // A failed lookup reads the same as a store without an address.
            co_return std::nullopt;
        }
    }

private:
    std::shared_ptr<SiteCatalogSyncService> service_;
};

// The run holds the services it uses until it ends.
QCoro::Task<void> runHeldSiteSyncJob(WebStoreProviders site, std::shared_ptr<sales::SalesService> sales) {
    // The references passed here point into the by-value site parameter, which lives in this
    // coroutine's frame until the await ends.
    auto running = runSiteSyncJob(*site.push, *site.importer, std::move(sales));
    co_await std::move(running);
}

}  // namespace

QCoro::Task<void> openSiteEditor(QWidget* context, SiteCatalogSyncService& service,
                                 std::function<bool(const QUrl&)> open) {
    // The widget may be destroyed while the link is fetched, and the guard then turns null. The
    // service is a plain reference, so the caller must keep it alive.
    QPointer<QWidget> guard(context);
    StoreActionResult link;
    try {
        link = co_await service.fetchEditorLink();
    } catch (const std::exception& e) {
        link.ok = false;
        link.message = kLocalSettingsErrorPrefix + errorText(e);
    }
    if (!guard) co_return;
    if (!link.ok || !link.url) {
        app::ui::showSnackBar(guard, link.message, app::ui::SnackKind::error, app::ui::kSnackBarDefaultMs);
        co_return;
    }
    const QUrl url(*link.url, QUrl::StrictMode);
    // The launcher is called just for a valid, absolute address. Text such as "tienda/editor"
    // parses as relative, so it falls through to the message below, as does a launcher that
    // returns false.
    if (url.isValid() && !url.isRelative() && (open ? open(url) : system::openUrl(url))) co_return;
    app::ui::showSnackBar(guard, QStringLiteral("No se pudo abrir el navegador (%1).").arg(*link.url),
                          app::ui::SnackKind::error, app::ui::kSnackBarDefaultMs);
}

void install(state::AppScope& scope) {
    WebStoreProviders& site = scope.get<WebStoreProviders>();
    auto& registry = dashboard::DashboardCardRegistry::instance();
    registry.setWebStore(std::make_shared<StoreLinks>(site.service));
    registry.setSiteEditor([&scope, service = site.service](QWidget* context) {
        // Asked at each click, so a permission changed after install counts.
        if (!app::hasPermission(scope, QStringLiteral("webstore.manage"))) {
            app::ui::showPermissionDenied(context, kSiteEditorDeniedText);
            return;
        }
        openSiteEditor(context, *service);
    });

    installOnlineStoreModule();
    site.push->follow(state::ChangeNotes::instance());
    // An order the job cannot read shows once in the activity log.
    site.importer->reportProblem = [](const QString& message) {
        if (sync::SyncService* sync = sync::SyncService::instance()) sync->appendSyncLog(message, true);
    };
    app::PeriodicJobs::instance().add(app::PeriodicJob{QStringLiteral("site sync"), 30000, [&scope] {
        return runHeldSiteSyncJob(scope.get<WebStoreProviders>(),
                                  scope.get<sales::SalesProviders>().salesService.value());
    }});
}

}  // namespace bk::webstore::ui
