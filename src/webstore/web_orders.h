#pragma once

// The web store's new orders become sales: each order is stored through the
// given sale creation (the sales service's createWebOrderSale) and then
// confirmed to the store service, which stops offering it. An order stored
// before is only confirmed again. One import runs at a time; a second one
// waits for it.

#include <QJsonObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "data/sale.h"
#include "platform/core/instant.h"
#include "webstore/store_client.h"

namespace bk::store {
class Database;
}
namespace bk::pos {
class SalesService;
}

namespace bk::webstore {

inline const QString kSyncDisabledText = QStringLiteral("Sincronización desactivada.");
inline const QString kNoNewOrdersText = QStringLiteral("No hay pedidos nuevos en el sitio.");
inline const QString kImportDeniedText =
    QStringLiteral("El usuario en sesión no puede registrar ventas (permiso billing.blank).");
inline const QString kWebOrderReferencePrefix = QStringLiteral("BUILDER:");

// The sale creation: lines, shipping cost, total, date, customer name and
// reference; none when the reference is already a sale.
using WebOrderSaleCreator = std::function<QCoro::Task<std::optional<data::Sale>>(
    std::vector<QJsonObject> lines, double shippingCost, double total, Instant date, QString customerName,
    QString reference)>;

// The creation of `sales` as an operation.
WebOrderSaleCreator webOrderSaleCreator(std::shared_ptr<pos::SalesService> sales);

class WebOrderImporter {
public:
    explicit WebOrderImporter(SiteCatalogSyncService& service) : service_(service) {}

    // Reads the business profile from `db`; nothing is imported while its
    // catalog sync is off. A failure to read the local settings raises.
    QCoro::Task<StoreActionResult> importWebOrders(store::Database& db, WebOrderSaleCreator createSale,
                                                   bool retried = false);

    // PATCHes the order as confirmed; false on any failure.
    QCoro::Task<bool> confirmWebOrder(const StoreAccess& access, QString orderId);

    // The shell's periodic job: the import into the current sales service.
    // Failures go to the debug log only.
    QCoro::Task<void> runSiteSyncJob(std::shared_ptr<pos::SalesService> sales);

    // The process-wide importer over the process-wide service.
    static WebOrderImporter& instance();

    // Where the job reports an order it cannot read (once per order) and
    // the clock its waits before trying that order again go by.
    std::function<void(const QString& message)> reportProblem;
    const Clock* clock = &SystemClock::instance();

private:
    // `job`: the periodic job, which waits before trying a broken order again.
    QCoro::Task<StoreActionResult> importInTurn(store::Database& db, WebOrderSaleCreator createSale, bool retried,
                                                bool job);
    QCoro::Task<StoreActionResult> importOnce(store::Database& db, WebOrderSaleCreator createSale, bool retried,
                                              bool job);

    // An order the job could not import, and when it tries it again.
    struct Broken {
        int failures = 0;
        Instant retryAt;
    };

    SiteCatalogSyncService& service_;
    bool running_ = false;
    std::map<QString, Broken> broken_;
};

}  // namespace bk::webstore
