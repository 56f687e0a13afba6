#pragma once

// The web store's new orders become sales: each order is stored through the
// given sale creation (the sales service's createWebOrderSale) and then
// confirmed to the store service, which stops offering it. An order stored
// before is only confirmed again. One import runs at a time; a second one
// waits for it.
//
// Several terminals may take the same order before one of them confirms it;
// they all store the same sale (its ids come from the order), but only the
// terminal whose confirmation the service accepted invoices it. A
// confirmation without an answer is asked again on later imports until the
// service accepts or refuses it.

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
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
namespace bk::sales {
class SalesService;
}
namespace bk::prefs {
class Preferences;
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

// The fiscal invoice of a stored imported sale, where the shop issues one.
using WebOrderInvoicer = std::function<QCoro::Task<void>(data::Sale sale)>;

struct WebOrderSales {
    WebOrderSaleCreator create;
    WebOrderInvoicer invoice;
};

// The order's date: its "created_at" read as a date-time, `now` when it is
// missing or unreadable (a year outside the readable ones included).
Instant orderDate(const QJsonObject& order, Instant now);

// The creation and the invoice of `sales` as operations.
WebOrderSales webOrderSales(std::shared_ptr<sales::SalesService> sales);

// What the service said to a confirmation.
enum class WebOrderConfirmation {
    accepted,  // this terminal holds the order
    refused,   // the service answered about the order and said no (another terminal holds it)
    unknown,   // no answer, or one that says nothing about the order
};

class WebOrderImporter {
public:
    // `preferences` keeps the confirmations still without an answer; the
    // process-wide store when none is given.
    explicit WebOrderImporter(SiteCatalogSyncService& service, prefs::Preferences* preferences = nullptr)
        : service_(service), preferences_(preferences) {}

    // Reads the business profile from `db`; nothing is imported while its
    // catalog sync is off. A failure to read the local settings raises.
    QCoro::Task<StoreActionResult> importWebOrders(store::Database& db, WebOrderSales sales, bool retried = false);

    // PATCHes the order as confirmed: accepted on a 2xx, refused when the
    // service says no about the order, unknown on any other failure.
    QCoro::Task<WebOrderConfirmation> confirmWebOrder(const StoreAccess& access, QString orderId);

    // The shell's periodic job: the import into the current sales service.
    // Failures go to the debug log only.
    QCoro::Task<void> runSiteSyncJob(std::shared_ptr<sales::SalesService> sales);

    // Where the job reports an order it cannot read (once per order) and
    // the clock its waits before trying that order again go by.
    std::function<void(const QString& message)> reportProblem;
    const Clock* clock = &SystemClock::instance();

    // The orders held back by their last try (an order line naming no
    // variant of a product sold by variants, an unreadable figure), each with
    // why, for the screen that reviews the imported orders.
    std::vector<std::pair<QString, QString>> heldOrders() const;

private:
    // `job`: the periodic job, which waits before trying a broken order again.
    QCoro::Task<StoreActionResult> importInTurn(store::Database& db, WebOrderSales sales, bool retried, bool job);
    QCoro::Task<StoreActionResult> importOnce(store::Database& db, WebOrderSales sales, bool retried, bool job);
    // After the service's verdict on the order `reference` names: invoices
    // its stored sale when this terminal holds it and it has no invoice yet.
    QCoro::Task<void> settleConfirmation(store::Database& db, const WebOrderSales& sales, const QString& reference,
                                         WebOrderConfirmation verdict);
    // Confirmations still without an answer (kept across restarts); asked
    // again before the new orders.
    QCoro::Task<void> askUnansweredAgain(store::Database& db, const WebOrderSales& sales, const StoreAccess& access,
                                         const QSet<QString>& offered);

    // An order the job could not import, and when it tries it again.
    struct Broken {
        int failures = 0;
        Instant retryAt;
        QString problem;
    };

    prefs::Preferences& preferences() const;
    QStringList unansweredConfirmations() const;
    void setUnanswered(const QString& reference, bool waiting);
    void saveUnanswered(const QStringList& list);

    SiteCatalogSyncService& service_;
    prefs::Preferences* preferences_;
    // The list as it stands when its last write did not reach the disk.
    std::optional<QStringList> unsavedUnanswered_;
    QString unsavedReason_;
    bool running_ = false;
    std::map<QString, Broken> broken_;
};

}  // namespace bk::webstore
