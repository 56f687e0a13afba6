/*
 * Keeps delivery data on sales, stores route sheets and moves them through their statuses,
 * charging the driver when a sheet is completed. Methods that change a stored record read it again
 * inside the write and alter that copy, so the caller's older copy does not overwrite newer data.
 * Open sheets that are not deleted hold their sales: heldSaleIds collects those ids,
 * pendingDeliverySales leaves them out of the candidates, and createRouteSheet tests them once
 * more before storing. DeliveryProviders wraps the service in lists that follow the sales and
 * route collections.
 */
#include "logistics/delivery_service.h"

#include <algorithm>
#include <unordered_set>

#include "data/balance.h"
#include "data/database_service.h"
#include "logistics/logistics_provider_service.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/state/worker.h"

namespace bk::logistics {

namespace {

const QString kSyncShipment = QStringLiteral("envío externo");
const QString kSyncDeliverySale = QStringLiteral("envío de venta");
const QString kSyncRoute = QStringLiteral("ruta de entrega");
const QString kSyncRouteDeleted = QStringLiteral("ruta eliminada");

// A three-way merge of one field. With loaded "A", edited "B" and stored "C" the result is "B";
// with edited still "A" the stored "C" stays, because the user did not touch the field.
template <class T>
void copyIfChanged(const T& edited, const T& loaded, T& stored) {
    if (!(edited == loaded)) stored = edited;
}

// An existing sync id is kept, so the sheet has the same identity across saves; only a missing or
// empty one is filled. Clearing isSynced marks the record as changed since its last
// synchronisation.
void stampRoute(data::DeliveryRoute& route, Instant now) {
    if (!route.syncId || route.syncId->isEmpty()) route.syncId = newId();
    route.isSynced = false;
    route.lastUpdated = now;
}

}  // namespace

// A sale with no status, or with one not listed here, counts as pending.
StopState stopState(const data::Sale& sale) {
    const QString state = sale.shippingStatus.value_or(QString()).toUpper();
    if (state == QStringLiteral("ENTREGADO") || state == QStringLiteral("COBRADO")) return StopState::done;
    if (state == QStringLiteral("NO_ENTREGADO") || state == QStringLiteral("DEVUELTO")) return StopState::failed;
    return StopState::pending;
}

// A provider with an unknown fee type earns 0, and so does an hourly one while either time stamp
// is missing. At a rate of 1200, three sales earn 3600 per delivery, and 90 minutes earn 1800 per
// hour.
double routeFee(const data::LogisticsProvider& provider, const data::DeliveryRoute& route) {
    if (provider.paymentType == kFeeFixed) return provider.paymentRate;
    if (provider.paymentType == kFeePerDelivery) return provider.paymentRate * double(route.saleIds.size());
    if (provider.paymentType == kFeePerHour) {
        if (!route.startedAt || !route.completedAt) return 0;
        const int64_t micros = route.completedAt->micros - route.startedAt->micros;
        // Integer division drops the seconds: 90 minutes 59 seconds is paid as 90 minutes.
        const int64_t minutes = micros / 60'000'000;  // whole minutes
        return provider.paymentRate * (double(minutes) / 60.0);
    }
    return 0;
}

DeliveryService::DeliveryService(store::Database& db, const Clock& clock, state::ChangeNotes& notes)
    : db_(db), clock_(clock), notes_(notes) {
    notes_.follow(db_);
}

void DeliveryService::saveShipmentSale(const data::Sale& edited, const data::Sale& loaded) {
    saveSale(edited, loaded, kSyncShipment);
}

void DeliveryService::saveDeliverySale(const data::Sale& edited, const data::Sale& loaded) {
    saveSale(edited, loaded, kSyncDeliverySale);
}

void DeliveryService::saveSale(const data::Sale& edited, const data::Sale& loaded, const QString& reason) {
    db_.write({reason}, [&] {
        // The stored copy, not the screen's: a return or a pulled change made
        // since the screen loaded the sale must survive.
        std::optional<data::Sale> sale = data::sales(db_).get(edited.id);
        if (!sale) return false;
        // Each field is merged on its own, so a change to the note alone does not put back an old
        // status or carrier. A new editable field needs its own line here, or its edits are lost.
        copyIfChanged(edited.shippingProvider, loaded.shippingProvider, sale->shippingProvider);
        copyIfChanged(edited.shippingStatus, loaded.shippingStatus, sale->shippingStatus);
        copyIfChanged(edited.trackingNumber, loaded.trackingNumber, sale->trackingNumber);
        copyIfChanged(edited.paymentMethod, loaded.paymentMethod, sale->paymentMethod);
        copyIfChanged(edited.deliveryNote, loaded.deliveryNote, sale->deliveryNote);
        copyIfChanged(edited.deliveryReminderDate, loaded.deliveryReminderDate, sale->deliveryReminderDate);
        sale->isSynced = false;
        sale->lastUpdated = clock_.now();
        data::sales(db_).put(*sale);
        return true;
    });
}

// The work is done on a copy, so the caller's sheet keeps its old values if the write throws.
void DeliveryService::saveRoute(data::DeliveryRoute& route) {
    data::DeliveryRoute record = route;
    stampRoute(record, clock_.now());
    db_.write({kSyncRoute}, [&] { data::deliveryRoutes(db_).put(record); });
    route = record;
}

// Deleted sheets and those no longer open do not count, which is how deleting a sheet frees its
// sales. An id held by two sheets appears twice; the callers build a set from the result.
std::vector<int64_t> DeliveryService::heldSaleIds() const {
    std::vector<int64_t> held;
    for (const auto& r : data::deliveryRouteNotDeleted(data::openDeliveryRoutes(data::deliveryRoutes(db_).query()))
                             .findAll())
        held.insert(held.end(), r.saleIds.begin(), r.saleIds.end());
    return held;
}

// For new sheets only: one already stored and open would find its own sales held. With sales 4, 7
// and 9 on the sheet and 7 held elsewhere, it returns {7}, and the caller's record stays as it
// was. An empty result means the sheet was stored.
std::vector<int64_t> DeliveryService::createRouteSheet(data::DeliveryRoute& route) {
    data::DeliveryRoute record = route;
    stampRoute(record, clock_.now());
    std::vector<int64_t> taken;
    db_.write({kSyncRoute}, [&] {
        // Checked inside the write: another terminal's or window's sheet may
        // have taken a sale since the candidates were read.
        const std::vector<int64_t> heldIds = heldSaleIds();
        const std::unordered_set<int64_t> held(heldIds.begin(), heldIds.end());
        for (int64_t id : record.saleIds)
            if (held.count(id)) taken.push_back(id);
        // Leaves only the lambda, before the put; taken is looked at again after the write to
        // choose the result.
        if (!taken.empty()) return;
        data::deliveryRoutes(db_).put(record);
    });
    if (!taken.empty()) return taken;
    route = record;
    return {};
}

// The row stays, marked as deleted and not synchronised, so the deletion can itself be
// synchronised. An unknown id changes nothing.
void DeliveryService::deleteRoute(int64_t routeId) {
    db_.write({kSyncRouteDeleted}, [&] {
        std::optional<data::DeliveryRoute> route = data::deliveryRoutes(db_).get(routeId);
        if (!route) return;
        route->isDeleted = true;
        route->isSynced = false;
        route->lastUpdated = clock_.now();
        data::deliveryRoutes(db_).put(*route);
    });
}

void DeliveryService::changeRouteStatus(data::DeliveryRoute& route, const QString& status) {
    const Instant now = clock_.now();
    data::DeliveryRoute record;
    db_.write({kSyncRoute}, [&] {
        // The sheet as stored now, not the screen's copy: stops added, a
        // completion or a deletion made since the screen loaded it stay.
        if (route.id == store::autoIncrementId) {
            record = route;
        } else {
            std::optional<data::DeliveryRoute> stored = data::deliveryRoutes(db_).get(route.id);
            if (!stored) throw AppError(kRouteGoneText);
            record = std::move(*stored);
        }
        // Set on the first start only; going back to in progress later keeps it, and an hourly fee
        // still counts from that first start.
        if (status == kRouteInProgress && !record.startedAt) record.startedAt = now;
        // record.status still holds the former status here, since it is assigned further down.
        // Completing a sheet that is already completed therefore moves neither the completion time
        // nor the balance.
        if (status == kRouteCompleted && record.status != kRouteCompleted) {
            // Must come before routeFee, which reads completedAt for hourly fees.
            record.completedAt = now;
            if (record.driverId) {
                std::optional<data::LogisticsProvider> provider = data::logisticsProviders(db_).get(*record.driverId);
                if (provider) {
                    // A sheet completed before carries its former fee: that fee
                    // is replaced, never charged a second time.
                    const double fee = routeFee(*provider, record);
                    // Only the difference from the fee already charged goes to the balance: with
                    // 1000 charged before and a new fee of 1200, the change is +200.
                    // calculatedCost is overwritten just after, so it must be read first.
                    provider->balance = data::changedCarrierBalance(
                        provider->balance, Money::fromAmount(fee) - Money::fromAmount(record.calculatedCost));
                    stampProviderForSave(*provider, now);
                    data::logisticsProviders(db_).put(*provider);
                    record.calculatedCost = fee;
                }
            }
        }
        record.status = status;
        stampRoute(record, now);
        data::deliveryRoutes(db_).put(record);
    });
    route = record;
}

// The result is only a snapshot, as sales may be taken after it is read; createRouteSheet has the
// final say.
std::vector<data::Sale> DeliveryService::pendingDeliverySales() const {
    const std::vector<int64_t> heldIds = heldSaleIds();
    const std::unordered_set<int64_t> held(heldIds.begin(), heldIds.end());
    std::vector<data::Sale> out;
    for (auto& sale : data::saleNotDeleted(data::pendingDeliveries(db_, clock_.now())).findAll())
        if (!held.count(sale.id) && !sale.shippingProvider) out.push_back(std::move(sale));
    return out;
}

std::vector<data::Sale> DeliveryService::routeSales(const data::DeliveryRoute& route) const {
    return salesByIds(route.saleIds);
}

// The lookup gives an optional for each sale, and the empty ones are dropped, so the result can be
// shorter than ids and positions in the two need not match.
std::vector<data::Sale> DeliveryService::salesByIds(const std::vector<int64_t>& ids) const {
    std::vector<data::Sale> out;
    if (ids.empty()) return out;
    auto found = data::sales(db_).getAll(ids);
    out.reserve(found.size());
    for (auto& s : found)
        if (s) out.push_back(std::move(*s));
    return out;
}

std::vector<data::DeliveryRoute> DeliveryService::routeSheets() const {
    return data::deliveryRouteSheetList(data::deliveryRoutes(db_).query()).findAll();
}

DeliveryProviders::DeliveryProviders(state::AppScope& scope)
    : DeliveryProviders(scope, data::database(), SystemClock::instance()) {}

// The loaders reach service_ through this when they run, because service_ is declared after the
// two providers and so is built after them.
DeliveryProviders::DeliveryProviders(state::AppScope&, store::Database& db, const Clock& clock)
    : shipments([this]() -> QCoro::Task<std::vector<data::Sale>> {
          // A look at every sale: read on a worker, as the clients are.
          store::Database* db = &service_->database();
          co_return co_await state::onWorker([db] { return data::externalShipments(*db).findAll(); });
      }),
      routes([this]() -> QCoro::Task<std::vector<data::DeliveryRoute>> { co_return service_->routeSheets(); }),
      service_(std::make_unique<DeliveryService>(db, clock)) {
    shipments.follow(state::Collection::sales);
    routes.follow(state::Collection::deliveryRoutes);
}

}  // namespace bk::logistics
