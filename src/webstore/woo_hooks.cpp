#include "webstore/woo_hooks.h"

#include "app/periodic_jobs.h"
#include "catalog/product_form.h"
#include "catalog/sales_channels.h"
#include "platform/state/providers.h"

namespace bk::webstore {

namespace {

QCoro::Task<void> pushStockQuietly(std::shared_ptr<WooCommerceService> service, data::Product product) {
    try {
        auto pushing = service->updateWooStock(std::move(product));
        co_await pushing;
    } catch (const std::exception&) {
        // Already in the debug log; the sale never waits for the shop.
    }
}

// A job's run keeps its service until it ends.
QCoro::Task<void> runWooJobHeld(std::shared_ptr<WooCommerceService> service,
                                QCoro::Task<void> (WooCommerceService::*job)()) {
    auto running = (*service.*job)();
    co_await running;
}

}  // namespace

void WooStockPush::pushWooStock(const std::vector<data::Product>& products) {
    const std::shared_ptr<WooCommerceService>& service = scope_.get<WooCommerceProviders>().shared();
    for (const data::Product& product : products)
        if (product.wooCommerceId && !product.wooCommerceId->isEmpty()) pushStockQuietly(service, product);
}

void installWooHooks(state::AppScope& scope) {
    scope.put<sales::WooStockPushHook>(std::make_shared<WooStockPush>(scope));
    state::AppScope* root = &scope;
    auto service = [root]() -> WooCommerceService& { return root->get<WooCommerceProviders>().service(); };

    auto push = [service](data::Product product) { return service().pushProductToWoo(std::move(product)); };
    scope.get<catalog::ProductPushHooks>().pushProductToWoo = push;
    scope.get<catalog::SalesChannelOps>().woo = catalog::WooChannelOps{push};

    // Held from here on: the inventory screen offers the shop's import and
    // deletes there only when the scope holds the service.
    scope.get<WooCommerceProviders>();

    auto held = [root] { return root->get<WooCommerceProviders>().shared(); };
    auto& jobs = app::PeriodicJobs::instance();
    jobs.add(app::PeriodicJob{kWooStockJobName, kWooStockJobIntervalMs,
                              [held]() { return runWooJobHeld(held(), &WooCommerceService::runWooStockJob); }});
    jobs.add(app::PeriodicJob{kWooImportJobName, kWooImportJobIntervalMs,
                              [held]() { return runWooJobHeld(held(), &WooCommerceService::runWooImportJob); }});
}

}  // namespace bk::webstore
