#pragma once

// After a sale is stored, the new stock of the sold products goes out to a
// WooCommerce shop and to Mercado Libre. Those subsystems sit above the
// point of sale, so the sales service only knows these two hooks; each
// subsystem puts its own implementation into the root scope. The defaults
// push nothing.
//
// A hook is called on the event loop right after the sale's transaction has
// committed, with the products as that transaction stored them. It must not
// block: it starts its own background work, swallows and logs its own
// failures, and never delays or undoes the sale.

#include <vector>

#include "data/product.h"
#include "platform/state/providers.h"

namespace bk::sales {

class WooStockPushHook {
public:
    WooStockPushHook() = default;
    explicit WooStockPushHook(state::AppScope&) {}
    virtual ~WooStockPushHook() = default;

    // The sold products linked to WooCommerce (a non-empty wooCommerceId).
    virtual void pushWooStock(const std::vector<data::Product>& products) { (void)products; }
};

class MeliStockPushHook {
public:
    MeliStockPushHook() = default;
    explicit MeliStockPushHook(state::AppScope&) {}
    virtual ~MeliStockPushHook() = default;

    // The sold products that may have a listing (a non-empty syncId); the
    // listing gets the product's effective stock truncated to an integer.
    virtual void pushMeliStock(const std::vector<data::Product>& products) { (void)products; }
};

}  // namespace bk::sales
