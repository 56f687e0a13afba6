#pragma once

// The delivery side of sales and the route sheets: stop states, the status
// machine of a sheet with the driver's fee, the sales a new sheet may take,
// and their writes, each followed by a sync request of its own.

#include <optional>
#include <vector>

#include "data/delivery_route.h"
#include "data/logistics_provider.h"
#include "data/sale.h"
#include "platform/core/instant.h"
#include "platform/state/change_notes.h"
#include "platform/state/providers.h"

namespace bk::logistics {

inline const QString kRoutePending = QStringLiteral("PENDIENTE");
inline const QString kRouteInProgress = QStringLiteral("EN_CURSO");
inline const QString kRouteCompleted = QStringLiteral("COMPLETADO");
inline const QString kRouteCancelled = QStringLiteral("CANCELADO");
inline const QString kRouteGoneText = QStringLiteral("La hoja de ruta ya no existe.");

// How far back a sale may still be put on a new sheet.
inline constexpr int64_t kCandidateDays = 30;

enum class StopState { pending, done, failed };
// Read from the sale's shipping status, upper-cased.
StopState stopState(const data::Sale& sale);

// The fee one completion of the sheet earns the provider. Not rounded.
double routeFee(const data::LogisticsProvider& provider, const data::DeliveryRoute& route);

class DeliveryService {
public:
    explicit DeliveryService(store::Database& db, const Clock& clock = SystemClock::instance(),
                             state::ChangeNotes& notes = state::ChangeNotes::instance());

    store::Database& database() const { return db_; }
    const Clock& clock() const { return clock_; }

    // Stores the delivery fields (carrier, status, tracking number, payment
    // method, note, reminder date) that differ between `edited` and
    // `loaded`, the copy the screen started from, onto the sale as stored
    // now; everything else stays as stored. A sale that no longer exists
    // is left alone.
    void saveShipmentSale(const data::Sale& edited, const data::Sale& loaded);
    void saveDeliverySale(const data::Sale& edited, const data::Sale& loaded);

    // Gives a sync id when there is none and stores the sheet.
    void saveRoute(data::DeliveryRoute& route);
    // Stores a new sheet unless another open sheet already holds some of its
    // sales: then nothing is stored and those ids are returned.
    std::vector<int64_t> createRouteSheet(data::DeliveryRoute& route);
    // Soft delete; its sales are released, the driver's balance stays.
    void deleteRoute(int64_t routeId);
    // Moves the sheet, as stored now, to a status; entering "COMPLETADO"
    // stamps the completion and charges the driver's fee (replacing the fee
    // of an earlier completion) in the same write as the sheet. `route` gets
    // the stored result. A sheet no longer stored raises kRouteGoneText.
    void changeRouteStatus(data::DeliveryRoute& route, const QString& status);

    // Live sales of the last 30 days with a positive total and no carrier,
    // not held by an open sheet, newest first.
    std::vector<data::Sale> pendingDeliverySales() const;
    // The sales of the sheet in visiting order; missing ids skipped.
    std::vector<data::Sale> routeSales(const data::DeliveryRoute& route) const;
    // In the order of the ids; missing ids dropped.
    std::vector<data::Sale> salesByIds(const std::vector<int64_t>& ids) const;

    // Live sheets, newest first.
    std::vector<data::DeliveryRoute> routeSheets() const;

private:
    void saveSale(const data::Sale& edited, const data::Sale& loaded, const QString& reason);
    std::vector<int64_t> heldSaleIds() const;

    store::Database& db_;
    const Clock& clock_;
    state::ChangeNotes& notes_;
};

// deliveryServiceProvider, shipmentsProvider and deliveryRoutesProvider.
class DeliveryProviders {
public:
    explicit DeliveryProviders(state::AppScope& scope);
    DeliveryProviders(state::AppScope& scope, store::Database& db, const Clock& clock);

    DeliveryService& service() { return *service_; }
    // Live sales handed to a carrier, newest first.
    state::FutureProvider<std::vector<data::Sale>> shipments;
    state::FutureProvider<std::vector<data::DeliveryRoute>> routes;

private:
    std::unique_ptr<DeliveryService> service_;
};

}  // namespace bk::logistics
