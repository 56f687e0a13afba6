#pragma once

// Where the WooCommerce service plugs into the rest of the program: its root
// provider, the sale's stock push, the product editor's pushes and the two
// background jobs.

#include <memory>

#include "sales/service/stock_push_hooks.h"
#include "webstore/woo_commerce.h"

namespace bk::state {
class AppScope;
}

namespace bk::webstore {

inline const QString kWooStockJobName = QStringLiteral("background sync");
inline const QString kWooImportJobName = QStringLiteral("woo background sync");
inline constexpr int kWooStockJobIntervalMs = 30'000;
inline constexpr int kWooImportJobIntervalMs = 30 * 60'000;

// wooCommerceServiceProvider: one service over the open database and the
// saved profile, built on first read, unless a test puts its own. A push or a
// job in flight shares it, so it ends safely even after the scope is gone.
class WooCommerceProviders {
public:
    explicit WooCommerceProviders(state::AppScope&) : service_(openWooCommerceService()) {}
    explicit WooCommerceProviders(std::shared_ptr<WooCommerceService> service) : service_(std::move(service)) {}
    WooCommerceService& service() { return *service_; }
    const std::shared_ptr<WooCommerceService>& shared() const { return service_; }

private:
    std::shared_ptr<WooCommerceService> service_;
};

// After a sale: one stock push per linked product, not awaited; a failure is
// only logged.
class WooStockPush final : public sales::WooStockPushHook {
public:
    explicit WooStockPush(state::AppScope& scope) : scope_(scope) {}
    void pushWooStock(const std::vector<data::Product>& products) override;

private:
    state::AppScope& scope_;
};

// Puts the stock push into the scope (before the sales service is built),
// holds the service, fills the catalog hooks and adds the two periodic jobs.
void installWooHooks(state::AppScope& scope);

}  // namespace bk::webstore
