#pragma once

// The shop's shipping-carrier accounts, kept by the cloud service under the
// business's cloud account: list, add, update, pause or activate, delete.
// The desktop keeps no copy. Request URLs carry the account key and bodies
// carry carrier passwords, so nothing of a request is ever logged.

#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "platform/state/providers.h"
#include "sync/wire_json.h"

namespace bk::logistics {

struct ShippingCarrierAccount {
    int64_t id = 0;
    QString providerName;  // "andreani", "correo_argentino", "custom", "manual"
    QString displayName;
    QString defaultServiceType;
    bool isActive = false;
};

// The carriers of a list answer; AppError with the service's message when it
// refused, or when the body cannot be read.
std::vector<ShippingCarrierAccount> readCarrierList(int status, const QByteArray& body);

struct CarrierResult {
    bool success = false;
    QString message;
    std::optional<int64_t> providerId;  // add
    std::optional<bool> isActive;       // toggle
};

// The credentials of one kind, keys in the order they are sent.
using CarrierCredentials = std::vector<std::pair<QString, QString>>;

struct CarrierKind {
    QString code;
    QString label;
};
// In the order the setup offers them.
const std::vector<CarrierKind>& carrierKinds();
// The label of a kind code, or the code itself when it is none of the four.
QString carrierKindLabel(const QString& code);

// Where the calls go and who they are for; read afresh for every call.
struct ShippingApiConfig {
    // The cloud API base ("…/api") and the shop's account key.
    std::function<std::pair<QString, QString>()> account;
    std::function<QString()> machineId;
    std::function<bool()> mayManage;  // shipping.manage
    std::chrono::milliseconds timeout{15'000};
};
ShippingApiConfig defaultShippingApiConfig();

class ShippingApiService {
public:
    explicit ShippingApiService(ShippingApiConfig config = defaultShippingApiConfig());

    // license_key and machine_id.
    QMap<QString, QString> shippingAccountParams() const;

    // Raises AppError when the service cannot be reached, times out, answers
    // something unreadable or does not answer `success: true`: an empty list
    // means the shop really has no accounts.
    QCoro::Task<std::vector<ShippingCarrierAccount>> listCarriers() const;

    // Never raise: a failure comes back with success false and its text.
    QCoro::Task<CarrierResult> addCarrier(CarrierCredentials credentials, QString displayName, QString providerName,
                                          QString serviceType) const;
    QCoro::Task<CarrierResult> updateCarrier(int64_t id, QString displayName, QString serviceType, bool isActive,
                                             std::optional<CarrierCredentials> credentials) const;
    QCoro::Task<CarrierResult> toggleCarrier(int64_t id, bool active) const;
    QCoro::Task<CarrierResult> deleteCarrier(int64_t id) const;

private:
    // `body` writes the call's own keys after license_key and machine_id.
    QCoro::Task<CarrierResult> change(QString path, std::function<void(sync::JsonWriter&)> body, bool readsId,
                                      bool readsActive) const;
    ShippingApiConfig config_;
};

// carriersProvider of the root scope.
class CarrierProviders {
public:
    explicit CarrierProviders(state::AppScope& scope);
    CarrierProviders(state::AppScope& scope, ShippingApiConfig config);

    ShippingApiService& service() { return service_; }
    state::FutureProvider<std::vector<ShippingCarrierAccount>> carriers;
    // The list as loaded by a screen that watches it, without starting a
    // call; null when none was loaded or the last load failed.
    const std::vector<ShippingCarrierAccount>* loadedAccounts();

private:
    bool started_ = false;
    ShippingApiService service_;
};

}  // namespace bk::logistics
