#pragma once

// Drivers and transport firms: storing them, paying them (the payment, the
// lower balance and the drawer expense in one write), and the lists the
// drivers screens and the new route sheet watch.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "data/delivery_route.h"
#include "data/logistics_payment.h"
#include "data/logistics_provider.h"
#include "platform/core/instant.h"
#include "platform/state/change_notes.h"
#include "platform/state/providers.h"

namespace bk::logistics {

inline const QString kManageLogisticsPermission = QStringLiteral("logistics.manage");
inline const QString kManageLogisticsDeniedText = QStringLiteral(
    "Tu usuario no tiene el permiso \"Gestionar choferes y pagos\".\n\n"
    "Solicitale a un administrador que te lo asigne.");

// Provider kinds, in the order the editor offers them.
const QStringList& providerKinds();
// Fee types: the codes and the labels the editor shows for them.
struct FeeType {
    QString code;
    QString label;
};
const std::vector<FeeType>& feeTypes();

inline const QString kFeeFixed = QStringLiteral("FIXED_AMOUNT");
inline const QString kFeePerDelivery = QStringLiteral("PER_DELIVERY");
inline const QString kFeePerHour = QStringLiteral("PER_HOUR");

inline const QString kPaymentCash = QStringLiteral("Efectivo");
inline const QString kLogisticsExpenseCategory = QStringLiteral("Logística");

// Sets the marks every stored provider gets: a sync id when it has none,
// not deleted, not synchronised, stamped now.
void stampProviderForSave(data::LogisticsProvider& provider, Instant now);

class LogisticsProviderService {
public:
    using PermissionTest = std::function<bool(const QString& code)>;

    explicit LogisticsProviderService(store::Database& db, PermissionTest permissionTest = {},
                                      const Clock& clock = SystemClock::instance(),
                                      state::ChangeNotes& notes = state::ChangeNotes::instance());

    store::Database& database() const { return db_; }
    const Clock& clock() const { return clock_; }
    bool canManage() const { return hasPermission_ && hasPermission_(kManageLogisticsPermission); }

    // A provider marked deleted is found too.
    std::optional<data::LogisticsProvider> getProvider(int64_t id) const;
    // Needs "logistics.manage". The caller's record becomes the stored one.
    void saveProvider(data::LogisticsProvider& provider);
    // Needs "logistics.manage". Nothing happens for an unknown provider. A
    // payment above the balance is taken whole and leaves an advance (a
    // balance below 0); an amount that is not a positive number raises
    // AppError and writes nothing.
    void registerLogisticsPayment(int64_t providerId, const QString& note, double amount);

    // Not deleted, in creation order.
    std::vector<data::LogisticsProvider> activeProviders() const;
    // Newest first, deleted ones included.
    std::vector<data::LogisticsPayment> paymentsOf(int64_t providerId) const;
    // Newest first, deleted ones included.
    std::vector<data::DeliveryRoute> routesOf(int64_t providerId) const;

private:
    void checkManage() const;

    store::Database& db_;
    PermissionTest hasPermission_;
    const Clock& clock_;
    state::ChangeNotes& notes_;
};

// logisticsProviderServiceProvider, logisticsProvidersProvider and the
// families providerPaymentsProvider and driverRoutesProvider.
class DriverProviders {
public:
    explicit DriverProviders(state::AppScope& scope);
    // Tests give their own store, permission test and clock.
    DriverProviders(state::AppScope& scope, store::Database& db, LogisticsProviderService::PermissionTest test,
                    const Clock& clock);

    LogisticsProviderService& service() { return *service_; }
    state::FutureProvider<std::vector<data::LogisticsProvider>> providers;
    state::FutureProvider<std::vector<data::LogisticsPayment>>& providerPayments(int64_t providerId);
    state::FutureProvider<std::vector<data::DeliveryRoute>>& driverRoutes(int64_t providerId);

    // After a sheet of the driver was created, completed or deleted: its
    // routes and every balance are read again.
    void refreshDriver(std::optional<int64_t> driverId);

private:
    std::unique_ptr<LogisticsProviderService> service_;
    std::map<int64_t, std::unique_ptr<state::FutureProvider<std::vector<data::LogisticsPayment>>>> payments_;
    std::map<int64_t, std::unique_ptr<state::FutureProvider<std::vector<data::DeliveryRoute>>>> routes_;
};

}  // namespace bk::logistics
