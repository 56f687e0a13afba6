#include "marketplace/stock_push.h"

#include <QDebug>
#include <cmath>

#include "platform/core/errors.h"
#include "platform/state/providers.h"

namespace bk::marketplace {

namespace {

QCoro::Task<void> pushOne(MarketplaceStockPush::ClientFactory makeClient, QString syncId, int64_t stock) {
    try {
        const std::shared_ptr<MarketplaceClient> client = makeClient();
        if (!co_await client->updateListingPriceStock(syncId, stock))
            qDebug().noquote() << QStringLiteral("Error pushing stock to Mercado Libre: %1 not accepted").arg(syncId);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Error pushing stock to Mercado Libre: ") + errorText(e);
    }
}

}  // namespace

MarketplaceStockPush::MarketplaceStockPush(ClientFactory makeClient) : makeClient_(std::move(makeClient)) {}

void MarketplaceStockPush::pushMeliStock(const std::vector<data::Product>& products) {
    for (const data::Product& product : products) {
        if (!product.syncId || product.syncId->isEmpty()) continue;
        const double stock = product.effectiveStock();
        pushOne(makeClient_, *product.syncId, std::isfinite(stock) ? int64_t(std::trunc(stock)) : 0);
    }
}

void installStockPush(state::AppScope& scope) {
    scope.put<pos::MeliStockPushHook>(std::make_shared<MarketplaceStockPush>());
}

}  // namespace bk::marketplace
