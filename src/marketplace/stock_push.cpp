/*
 * Pushes the stock of sold products to their marketplace listings in the background.
 * pushMeliStock() starts one independent coroutine for each product with a sync id and returns
 * without waiting. Each coroutine makes its own client and handles its own exceptions, since no
 * caller awaits it.
 */
#include "marketplace/stock_push.h"
#include "platform/core/numbers.h"

#include <QDebug>
#include <cmath>

#include "platform/core/errors.h"
#include "platform/state/providers.h"
#include "platform/system/log_categories.h"

namespace bk::marketplace {

namespace {

// The parameters are taken by value, so the coroutine keeps its own copies after the caller's
// product list is gone.
QCoro::Task<void> pushOne(MarketplaceStockPush::ClientFactory makeClient, QString syncId, int64_t stock) {
    try {
        const std::shared_ptr<MarketplaceClient> client = makeClient();
        if (!client->hasAccount()) co_return;
        // Refused for every product without a listing, and in a shop that
        // linked no seller account: nothing for the log on each sale.
        if (!co_await client->updateListingPriceStock(syncId, stock))
            qCDebug(lcMarketplace).noquote() << "stock push: product" << syncId << "not accepted";
    } catch (const std::exception& e) {
        qCWarning(lcMarketplace).noquote() << "stock push:" << errorText(e);
    }
}

}  // namespace

MarketplaceStockPush::MarketplaceStockPush(ClientFactory makeClient) : makeClient_(std::move(makeClient)) {}

void MarketplaceStockPush::pushMeliStock(const std::vector<data::Product>& products) {
    for (const data::Product& product : products) {
        if (!product.syncId || product.syncId->isEmpty()) continue;
        const double stock = product.effectiveStock();
        // Fractions are cut, so 7.9 goes out as 7; a stock without a checked integer value goes
        // out as 0.
        pushOne(makeClient_, *product.syncId, checkedInt64(std::trunc(stock)).value_or(0));
    }
}

void installStockPush(state::AppScope& scope) {
    scope.put<sales::MeliStockPushHook>(std::make_shared<MarketplaceStockPush>());
}

}  // namespace bk::marketplace
