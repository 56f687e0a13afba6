#pragma once

// The point of sale's push of sold stock to the Mercado Libre listings:
// one relay update per product, started and not awaited; a failure is only
// written to the debug log.

#include <functional>
#include <memory>

#include "marketplace/marketplace_client.h"
#include "sales/service/stock_push_hooks.h"

namespace bk::state {
class AppScope;
}

namespace bk::marketplace {

class MarketplaceStockPush final : public sales::MeliStockPushHook {
public:
    using ClientFactory = std::function<std::shared_ptr<MarketplaceClient>()>;
    explicit MarketplaceStockPush(ClientFactory makeClient = createMarketplaceClient);

    void pushMeliStock(const std::vector<data::Product>& products) override;

private:
    ClientFactory makeClient_;
};

// Puts the push into the root scope, before the sales service is built.
void installStockPush(state::AppScope& scope);

}  // namespace bk::marketplace
