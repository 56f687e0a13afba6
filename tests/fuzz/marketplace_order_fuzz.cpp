// A Mercado Libre order made a sale: any order is refused or stored with
// every amount and quantity finite and within bounds.

#include <QJsonDocument>
#include <QJsonObject>

#include "fuzz/fuzz_store.h"
#include "fuzz/fuzz_target.h"
#include "invoicing/arca_service.h"
#include "marketplace/marketplace_orders.h"
#include "platform/core/errors.h"
#include "sales/service/sales_service.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::marketplace_order_target {

using namespace bk;

BK_FUZZ_TARGET(marketplace_order) {
    const QJsonDocument doc = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (!doc.isObject()) return;
    fuzz::FreshStore s;
    auto sales = s.salesService();
    marketplace::MarketplaceOrders orders(sales, [] { return std::shared_ptr<marketplace::MarketplaceClient>(); });
    const QHash<QString, QString> listings{{QStringLiteral("MLA1"), QStringLiteral("sync-1")}};
    try {
        (void)orders.orderToSale(doc.object(), listings);
    } catch (const AppError&) {
        // an order that cannot be read is reported back, not stored
    }
    fuzz::checkStoredNumbers(*s.db, "marketplace order");
}

}  // namespace bk::fuzz::marketplace_order_target
