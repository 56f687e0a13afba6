/*
 * Connects the marketplace to the rest of the program: install() registers the screen as a module
 * and fills the catalog's hooks with the coroutines above it. The catalog then calls back through
 * those hooks after a save, from a channel row or to open the publish dialog. Each coroutine
 * creates its own client, so the calls share no state but the scope.
 */
#include <QVariantMap>
#include <cmath>

#include "app/ui/registries.h"
#include "platform/core/numbers.h"
#include "catalog/product_form.h"
#include "catalog/sales_channels.h"
#include "marketplace/ui/meli_publish_dialog.h"
#include "marketplace/ui/meli_screen.h"

namespace bk::marketplace::ui {

namespace {

// The product form's push after a save: its price and whole effective stock.
QCoro::Task<void> pushListingAfterSave(data::Product product) {
    if (!product.syncId || product.syncId->isEmpty()) co_return;
    std::shared_ptr<MarketplaceClient> client = createMarketplaceClient();
    if (!client->hasAccount()) co_return;
    const double stock = product.effectiveStock();
    // The stock is cut to whole units, so 3.7 is sent as 3. Nothing is caught here: an exception
    // reaches whoever awaits the task.
    auto push = client->updateListingPriceStock(*product.syncId, checkedInt64(std::trunc(stock)).value_or(0),
                                                product.price);
    // Refused for every product without a listing: nothing for the log.
    co_await push;
}

QCoro::Task<QVariantMap> fetchItemsMap() {
    std::shared_ptr<MarketplaceClient> client = createMarketplaceClient();
    auto fetch = client->fetchItemsMap();
    const QJsonObject reply = co_await fetch;
    co_return reply.toVariantMap();
}

QCoro::Task<QVariantMap> updateItemPriceStock(QString syncId, double price, int stock) {
    std::shared_ptr<MarketplaceClient> client = createMarketplaceClient();
    auto update = client->updateItemPriceStock(syncId, price, stock, std::nullopt);
    // Success is not checked here; the caller gets the reply's fields as they came and has to
    // judge them.
    const QJsonObject reply = co_await update;
    co_return reply.toVariantMap();
}

// The channel row's publish dialog with its own client.
QCoro::Task<std::optional<QVariantMap>> publishFromProductForm(state::AppScope* scope, QWidget* parent,
                                                               data::Product product, QStringList syncIds) {
    std::shared_ptr<MarketplaceClient> client = createMarketplaceClient();
    const QSet<QString> excluded(syncIds.begin(), syncIds.end());
    auto open = openPublishDialog(parent, *scope, client, std::move(product), excluded);
    const std::optional<QJsonObject> reply = co_await open;
    // No reply means that the dialog ended without a publication, which the caller sees as an
    // empty optional.
    if (!reply) co_return std::nullopt;
    co_return reply->toVariantMap();
}

}  // namespace

void install(state::AppScope& scope) {
    app::ui::ModuleEntry entry;
    entry.index = kMeliModuleIndex;
    entry.key = kMeliGuideId;
    entry.title = QStringLiteral("Mercado Libre");
    entry.iconName = QStringLiteral("storefront");
    entry.viewPermission = catalog::kMarketplaceViewPermission;
    entry.create = [](state::AppScope& s, QWidget* parent) -> QWidget* { return new MercadoLibreScreen(s, parent); };
    app::ui::ModuleRegistry::instance().add(std::move(entry));

    scope.get<catalog::ProductPushHooks>().pushMarketplaceListing = pushListingAfterSave;

    catalog::MarketplaceChannelOps ops;
    ops.fetchItemsMap = fetchItemsMap;
    ops.updateItemPriceStock = updateItemPriceStock;
    // The hook stores this address, so the scope must outlive it. It is passed on as a parameter,
    // which keeps the coroutine independent of the lambda object.
    state::AppScope* shared = &scope;
    ops.openPublishDialog = [shared](QWidget* parent, data::Product product, QStringList syncIds) {
        return publishFromProductForm(shared, parent, std::move(product), std::move(syncIds));
    };
    scope.get<catalog::SalesChannelOps>().marketplace = std::move(ops);
}

}  // namespace bk::marketplace::ui
