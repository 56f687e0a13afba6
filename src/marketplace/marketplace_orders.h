#pragma once

// Mercado Libre orders become sales of the point of sale, and the shipment
// data Mercado Libre keeps for them is copied into those sales. Each order
// is reported back to the relay: the new sale's sync id, "CANCELLED",
// "EXISTING" or the error that kept it out. Orders still awaiting payment
// are passed over until they are paid or cancelled.

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/sale.h"
#include "marketplace/marketplace_client.h"

namespace bk::sales {
class SalesService;
}

namespace bk::marketplace {

inline const QString kMarketplaceReferencePrefix = QStringLiteral("ML:");
inline const QString kMarketplacePaymentMethod = QStringLiteral("Mercado Pago");
inline const QString kMarketplaceShippingProvider = QStringLiteral("Mercado Libre");
inline const QString kOrdersNotFetchedText = QStringLiteral("No se pudieron obtener las órdenes de Mercado Libre.");
inline const QString kShipmentsNotFetchedText = QStringLiteral("No se pudieron obtener los envíos de Mercado Libre.");
inline const QString kMarketplaceLineName = QStringLiteral("Ítem de Mercado Libre");

struct MarketplaceImportCounts {
    int created = 0;
    int skipped = 0;  // cancelled or already imported, and reported
    int failed = 0;
    QStringList failedReferences;  // the references of the failed orders
};

struct ShipmentSyncCounts {
    int updated = 0;
    int noSale = 0;
};

// The delivery state a shipment status is stored as.
QString shippingStatusFor(const QString& shipmentStatus);

class MarketplaceOrders {
public:
    using ClientFactory = std::function<std::shared_ptr<MarketplaceClient>()>;

    explicit MarketplaceOrders(std::shared_ptr<sales::SalesService> sales,
                               ClientFactory makeClient = createMarketplaceClient);

    // Raises AppError with the user's text when it cannot start (no
    // "billing.blank", orders not fetched) or when reporting a cancelled
    // order or an error fails.
    QCoro::Task<MarketplaceImportCounts> importMarketplaceOrders();

    // The order as a stored sale with its stock movements; none when a sale
    // with its reference exists. `listingMap` maps listing ids to product
    // sync ids. Raises AppError for an order that cannot be read, or the
    // store's error.
    std::optional<data::Sale> orderToSale(const QJsonObject& order, const QHash<QString, QString>& listingMap);

    // Raises AppError when the shipments cannot be fetched or read, or the
    // store's error; sales updated before stay updated.
    QCoro::Task<ShipmentSyncCounts> syncShipmentsIntoSales();

private:
    std::shared_ptr<sales::SalesService> sales_;
    ClientFactory makeClient_;
};

}  // namespace bk::marketplace
