/*
 * Stores drivers and carriers, registers payments to them, and supplies the lists their screens
 * watch. Both writing methods check the permission first and then do all their puts in a single
 * database write. A payment touches three records together: the payment itself, the provider's
 * balance and an operating expense. DriverProviders sits on top of the service, with one list of
 * providers and, for each provider id, payment and route lists created on first request and kept
 * for later ones.
 */
#include "logistics/logistics_provider_service.h"

#include "app/permissions.h"
#include "data/balance.h"
#include "data/database_service.h"
#include "data/operating_expense.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/core/numbers.h"

namespace bk::logistics {

namespace {
const QString kSyncProvider = QStringLiteral("transportista");
const QString kSyncPayment = QStringLiteral("pago de logística");
}  // namespace

// Built on the first call and kept for the life of the program, so callers may hold the reference.
const QStringList& providerKinds() {
    static const QStringList kinds = {QStringLiteral("Chofer Interno"), QStringLiteral("Flete Externo"),
                                      QStringLiteral("Cadetería / Moto"), QStringLiteral("Correo / Encomienda")};
    return kinds;
}

const std::vector<FeeType>& feeTypes() {
    static const std::vector<FeeType> types = {{kFeeFixed, QStringLiteral("Monto Fijo por Viaje")},
                                               {kFeePerDelivery, QStringLiteral("Por Entrega (Por paquete)")},
                                               {kFeePerHour, QStringLiteral("Por Hora")}};
    return types;
}

// Clearing isDeleted means that saving a provider marked as deleted brings it back.
// registerLogisticsPayment sets its own marks instead, so paying a deleted provider leaves it
// deleted.
void stampProviderForSave(data::LogisticsProvider& provider, Instant now) {
    if (!provider.syncId || provider.syncId->isEmpty()) provider.syncId = newId();
    provider.isDeleted = false;
    provider.isSynced = false;
    provider.lastUpdated = now;
}

LogisticsProviderService::LogisticsProviderService(store::Database& db, PermissionTest permissionTest,
                                                   const Clock& clock, state::ChangeNotes& notes)
    : db_(db), hasPermission_(std::move(permissionTest)), clock_(clock), notes_(notes) {
    notes_.follow(db_);
}

// canManage is false when no permission test was given, so a service built without one can read
// but refuses both writing methods.
void LogisticsProviderService::checkManage() const {
    if (!canManage()) throw AppError(kManageLogisticsDeniedText);
}

std::optional<data::LogisticsProvider> LogisticsProviderService::getProvider(int64_t id) const {
    return data::logisticsProviders(db_).get(id);
}

void LogisticsProviderService::saveProvider(data::LogisticsProvider& provider) {
    checkManage();
    data::LogisticsProvider record = provider;
    stampProviderForSave(record, clock_.now());
    db_.write({kSyncProvider}, [&] { data::logisticsProviders(db_).put(record); });
    // Only a committed write reaches the caller's record.
    provider = record;
}

void LogisticsProviderService::registerLogisticsPayment(int64_t providerId, const QString& note, double amount) {
    checkManage();
    // One instant for all the records, so the payment, the expense and the provider carry the same
    // time.
    const Instant now = clock_.now();
    db_.write({kSyncPayment}, [&] {
        // Read inside the write, so a fee added meanwhile is not lost.
        std::optional<data::LogisticsProvider> provider = data::logisticsProviders(db_).get(providerId);
        // Comes before the amount check, so an unknown provider ends the call quietly even with a
        // bad amount.
        if (!provider) return false;
        // A carrier may be paid ahead: only an amount that is no payment is refused.
        if (!(amount > 0) || !amountInRange(amount)) throw AppError(invalidAmountMessage(QStringLiteral("Monto a pagar")));

        data::LogisticsPayment payment;
        payment.logisticsProviderId = providerId;
        payment.amount = amount;
        payment.date = now;
        payment.paymentMethod = kPaymentCash;
        payment.description = note;
        payment.syncId = newId();
        payment.lastUpdated = now;

        data::OperatingExpense expense;
        expense.category = kLogisticsExpenseCategory;
        // Uses the name as stored now: a provider "Moto 1" with the note "marzo" gives "Pago
        // Logística: Moto 1 - marzo".
        expense.description = QStringLiteral("Pago Logística: ") + provider->name + QStringLiteral(" - ") + note;
        expense.amount = amount;
        expense.date = now;
        expense.paymentMethod = kPaymentCash;
        expense.paidFromCashRegister = true;

        // The amount goes in negated, because a payment lowers what the shop owes: from a balance
        // of 500, paying 800 leaves -300, an advance.
        provider->balance = data::changedCarrierBalance(provider->balance, -Money::fromAmount(amount));
        provider->isSynced = false;
        provider->lastUpdated = now;

        // The puts come last, once every check has passed, and share one write, so the balance
        // cannot change without its payment and expense.
        data::logisticsPayments(db_).put(payment);
        data::logisticsProviders(db_).put(*provider);
        data::operatingExpenses(db_).put(expense);
        return true;
    });
}

std::vector<data::LogisticsProvider> LogisticsProviderService::activeProviders() const {
    return data::logisticsProviderNotDeleted(data::logisticsProviders(db_).query()).findAll();
}

std::vector<data::LogisticsPayment> LogisticsProviderService::paymentsOf(int64_t providerId) const {
    return data::logisticsPaymentHistory(data::logisticsPayments(db_).query(), providerId).findAll();
}

std::vector<data::DeliveryRoute> LogisticsProviderService::routesOf(int64_t providerId) const {
    return data::deliveryRoutesOfDriverNewestFirst(data::deliveryRoutes(db_).query(), providerId).findAll();
}

// ------------------------------------------------------------------ providers

DriverProviders::DriverProviders(state::AppScope& scope)
    : DriverProviders(scope, data::database(),
                      // Read at each write, so a change of user or role counts at once.
                      [&scope](const QString& code) { return app::hasPermission(scope, code); },
                      SystemClock::instance()) {}

// The loader uses service_ only when it runs, since service_ is declared after providers and is
// built later.
DriverProviders::DriverProviders(state::AppScope&, store::Database& db, LogisticsProviderService::PermissionTest test,
                                 const Clock& clock)
    : providers([this]() -> QCoro::Task<std::vector<data::LogisticsProvider>> {
          co_return service_->activeProviders();
      }),
      service_(std::make_unique<LogisticsProviderService>(db, std::move(test), clock)) {
    providers.follow(state::Collection::logisticsProviders);
}

// Indexing the map adds an empty slot for a new id, filled right below; later calls return the
// same object. The map holds pointers, so a returned reference stays valid as other ids are added.
state::FutureProvider<std::vector<data::LogisticsPayment>>& DriverProviders::providerPayments(int64_t providerId) {
    auto& slot = payments_[providerId];
    if (!slot) {
        slot = std::make_unique<state::FutureProvider<std::vector<data::LogisticsPayment>>>(
            [this, providerId]() -> QCoro::Task<std::vector<data::LogisticsPayment>> {
                co_return service_->paymentsOf(providerId);
            });
        // Done only on creation, so repeated calls do not subscribe the same list again.
        slot->follow(state::Collection::logisticsPayments);
    }
    return *slot;
}

// Works as providerPayments does, but follows the route collection, so a change to a sheet renews
// the list.
state::FutureProvider<std::vector<data::DeliveryRoute>>& DriverProviders::driverRoutes(int64_t providerId) {
    auto& slot = routes_[providerId];
    if (!slot) {
        slot = std::make_unique<state::FutureProvider<std::vector<data::DeliveryRoute>>>(
            [this, providerId]() -> QCoro::Task<std::vector<data::DeliveryRoute>> {
                co_return service_->routesOf(providerId);
            });
        slot->follow(state::Collection::deliveryRoutes);
    }
    return *slot;
}

// Without a driver only the provider list is renewed.
void DriverProviders::refreshDriver(std::optional<int64_t> driverId) {
    if (driverId) {
        // find rather than indexing: a driver whose routes were never requested has no list to
        // renew, and indexing would leave an empty slot behind.
        auto it = routes_.find(*driverId);
        if (it != routes_.end()) it->second->invalidate();
    }
    // Completing a sheet can change a provider's balance, and the balances are read through this
    // list.
    providers.invalidate();
}

}  // namespace bk::logistics
