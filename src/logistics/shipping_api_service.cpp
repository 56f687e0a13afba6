/*
 * Talks to the cloud service about the shop's carrier accounts and turns its JSON answers into
 * typed values. Reading goes through listCarriers() and readCarrierList(), which raise on failure;
 * the four changes go through change(), which turns a failure into a CarrierResult. Account,
 * machine id and permission come from callbacks in the config and are asked for again at each
 * call. CarrierProviders joins the service to a cached list that screens can watch; whoever
 * changes an account has to invalidate that list.
 */
#include "logistics/shipping_api_service.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QUrlQuery>
#include <cmath>

#include "app/permissions.h"
#include "platform/core/errors.h"
#include "platform/net/http_client.h"
#include "data/cloud_account.h"
#include "sync/machine_id.h"

namespace bk::logistics {

namespace {

const QString kProvidersPath = QStringLiteral("/shipping/providers");

net::Headers jsonHeaders() {
    return {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
}

net::RequestOptions options(std::chrono::milliseconds timeout) {
    net::RequestOptions o;
    o.timeout = timeout;
    o.deadline = timeout;
    return o;
}

// Raises AppError both for text that is not JSON and for valid JSON whose top level is not an
// object, such as a list.
QJsonObject decodeObject(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("Respuesta ilegible del servicio: ") + error.errorString());
    if (!doc.isObject()) throw AppError(QStringLiteral("Respuesta ilegible del servicio: no es un objeto JSON"));
    return doc.object();
}

// Being noreturn, it lets callers go straight on after the check and treat the value as having the
// expected type.
[[noreturn]] void typeError(const QString& key, const char* expected) {
    throw AppError(QStringLiteral("Respuesta ilegible del servicio: \"%1\" no es %2").arg(key, QString::fromUtf8(expected)));
}

// A missing key and a null both read as empty text. Another type raises, because toString() alone
// would quietly turn a number into an empty text.
QString optionalText(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isString()) typeError(key, "un texto");
    return v.toString();
}

int64_t integerOf(const QJsonValue& v) {
    const double d = std::trunc(v.toDouble());
    if (!std::isfinite(d) || std::fabs(d) > 9.0e15) throw AppError(QStringLiteral("Respuesta ilegible del servicio: número fuera de rango"));
    return int64_t(d);
}

// Only the id is mandatory. Missing texts stay empty and a missing is_active leaves the account
// paused.
ShippingCarrierAccount accountOf(const QJsonValue& element) {
    if (!element.isObject()) throw AppError(QStringLiteral("Respuesta ilegible del servicio: un carrier no es un objeto"));
    const QJsonObject o = element.toObject();
    const QJsonValue id = o.value(QStringLiteral("id"));
    if (!id.isDouble()) typeError(QStringLiteral("id"), "un número");
    ShippingCarrierAccount a;
    a.id = integerOf(id);
    a.providerName = optionalText(o, QStringLiteral("provider_name"));
    a.displayName = optionalText(o, QStringLiteral("display_name"));
    a.defaultServiceType = optionalText(o, QStringLiteral("default_service_type"));
    const QJsonValue active = o.value(QStringLiteral("is_active"));
    if (!active.isUndefined() && !active.isNull()) {
        if (!active.isDouble()) typeError(QStringLiteral("is_active"), "un número");
        // The list sends this flag as a number: 1 is active, while 0 or 2 is not.
        a.isActive = integerOf(active) == 1;
    }
    return a;
}

const QString kNotAllowed = QStringLiteral("No tenés permiso para administrar los carriers de envío.");

}  // namespace

const std::vector<CarrierKind>& carrierKinds() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<CarrierKind> kinds = {
        {QStringLiteral("andreani"), QStringLiteral("Andreani")},
        {QStringLiteral("correo_argentino"), QStringLiteral("Correo Argentino")},
        {QStringLiteral("manual"), QStringLiteral("Manual / Propio")},
        {QStringLiteral("custom"), QStringLiteral("Personalizado")},
    };
    return kinds;
}

QString carrierKindLabel(const QString& code) {
    for (const auto& k : carrierKinds())
        if (k.code == code) return k.label;
    return code;
}

ShippingApiConfig defaultShippingApiConfig() {
    ShippingApiConfig c;
    // Runs at each call, so a changed server or key takes effect without building the service
    // again. Address and key come from the same read and cannot be mixed from two accounts.
    c.account = [] {
        const data::CloudAccount account = data::readCloudAccount();
        // Every call checks its address (a server not set up yet is refused there).
        return std::make_pair(data::syncBaseUrl(account.serverUrl), account.accountKey);
    };
    c.machineId = [] { return sync::getMachineId(); };
    // Allows everything by default; the CarrierProviders constructor that takes only a scope puts
    // the real permission check here.
    c.mayManage = [] { return true; };
    return c;
}

ShippingApiService::ShippingApiService(ShippingApiConfig config) : config_(std::move(config)) {}

QMap<QString, QString> ShippingApiService::shippingAccountParams() const {
    QMap<QString, QString> params;
    params.insert(QStringLiteral("license_key"), config_.account().second);
    params.insert(QStringLiteral("machine_id"), config_.machineId());
    return params;
}

QCoro::Task<std::vector<ShippingCarrierAccount>> ShippingApiService::listCarriers() const {
    const auto [base, key] = config_.account();
    QUrl url(base + kProvidersPath);
    // Must come before the request, so that a refused address never receives the account key.
    data::requireAllowedCloudUrl(url);
    QUrlQuery query;
    // Encoded by hand because QUrlQuery leaves a plus sign as it is, and a server may read that as
    // a space. Here it is sent as %2B.
    query.addQueryItem(QStringLiteral("machine_id"), QString::fromLatin1(QUrl::toPercentEncoding(config_.machineId())));
    url.setQuery(query);
    net::HttpClient http;
    const net::HttpReply reply = co_await http.get(url, data::withAccountKey(jsonHeaders(), key), options(config_.timeout));
    co_return readCarrierList(reply.status, reply.body);
}

// The body decides, not the HTTP status: an answer with status 200 but without success still
// raises. The status appears only in the fallback text.
std::vector<ShippingCarrierAccount> readCarrierList(int status, const QByteArray& body) {
    const QJsonObject o = decodeObject(body);
    // Compares with the JSON value true itself, so the number 1 or the text "true" counts as a
    // refusal.
    if (o.value(QStringLiteral("success")) != QJsonValue(true)) {
        const QJsonValue message = o.value(QStringLiteral("message"));
        throw AppError(message.isString() && !message.toString().isEmpty()
                           ? message.toString()
                           : QStringLiteral("El servicio en la nube rechazó la consulta (HTTP %1).").arg(status));
    }
    std::vector<ShippingCarrierAccount> out;
    const QJsonValue providers = o.value(QStringLiteral("providers"));
    // Reached only after success was confirmed, so a missing list can be read as a shop without
    // accounts.
    if (providers.isUndefined() || providers.isNull()) return out;
    if (!providers.isArray()) typeError(QStringLiteral("providers"), "una lista");
    const QJsonArray list = providers.toArray();
    out.reserve(size_t(list.size()));
    // One unreadable element raises and no partial list is returned.
    for (const auto& element : list) out.push_back(accountOf(element));
    return out;
}

// The shared path of the four changes. Everything that can raise sits inside the try, so callers
// get a result to show instead of an exception. Path and body are taken by value, which keeps them
// alive in the coroutine while the request is pending.
QCoro::Task<CarrierResult> ShippingApiService::change(QString path, std::function<void(sync::JsonWriter&)> body,
                                                      bool readsId, bool readsActive) const {
    CarrierResult result;
    try {
        // Checked before the account is read or anything is sent. A config without this callback
        // counts as allowed.
        if (config_.mayManage && !config_.mayManage()) throw AppError(kNotAllowed);
        const auto [base, key] = config_.account();
        const QUrl url(base + kProvidersPath + path);
        data::requireAllowedCloudUrl(url);
        sync::JsonWriter w;
        w.beginObject().key("license_key").string(key).key("machine_id").string(config_.machineId());
        body(w);
        w.endObject();
        net::HttpClient http;
        const net::HttpReply reply = co_await http.post(url, jsonHeaders(),
                                                        w.bytes(),
                                                        options(config_.timeout));
        const QJsonObject o = decodeObject(reply.body);
        // Missing or null reads as false further down; a value of another type is reported as
        // unreadable. The HTTP status is not consulted.
        const QJsonValue success = o.value(QStringLiteral("success"));
        if (!success.isUndefined() && !success.isNull() && !success.isBool())
            typeError(QStringLiteral("success"), "un booleano");
        CarrierResult read;
        read.success = success.toBool(false);
        read.message = optionalText(o, QStringLiteral("message"));
        // Read only for callers that asked, so an odd provider_id cannot make an update or a
        // delete fail.
        if (readsId) {
            const QJsonValue id = o.value(QStringLiteral("provider_id"));
            if (!id.isUndefined() && !id.isNull()) {
                if (!id.isDouble()) typeError(QStringLiteral("provider_id"), "un número");
                read.providerId = integerOf(id);
            }
        }
        if (readsActive) {
            const QJsonValue active = o.value(QStringLiteral("is_active"));
            if (!active.isUndefined() && !active.isNull()) {
                // A boolean here, while the list sends the same key as a number, so accountOf()
                // cannot be reused for it.
                if (!active.isBool()) typeError(QStringLiteral("is_active"), "un booleano");
                read.isActive = active.toBool();
            }
        }
        result = std::move(read);
    } catch (const std::exception& e) {
        // Starts from an empty result, so that a failure carries no id or state, only its text.
        result = CarrierResult{};
        result.message = errorText(e);
    }
    co_return result;
}

static void writeCredentials(sync::JsonWriter& w, const CarrierCredentials& credentials) {
    w.beginObject();
    for (const auto& [k, v] : credentials) w.key(k).string(v);
    w.endObject();
}

QCoro::Task<CarrierResult> ShippingApiService::addCarrier(CarrierCredentials credentials, QString displayName,
                                                          QString providerName, QString serviceType) const {
    // The lambda may capture by reference: this coroutine stays suspended until change() ends, and
    // its parameters live as long. The last two arguments ask for provider_id and leave is_active
    // unread.
    co_return co_await change(
        QStringLiteral("/add"),
        [&](sync::JsonWriter& w) {
            w.key("provider_name").string(providerName).key("display_name").string(displayName);
            // Adding sends service_type, while updateCarrier() sends default_service_type for the
            // same setting.
            w.key("service_type").string(serviceType).key("credentials");
            writeCredentials(w, credentials);
        },
        true, false);
}

QCoro::Task<CarrierResult> ShippingApiService::updateCarrier(int64_t id, QString displayName, QString serviceType,
                                                             bool isActive,
                                                             std::optional<CarrierCredentials> credentials) const {
    co_return co_await change(
        QStringLiteral("/update"),
        [&](sync::JsonWriter& w) {
            w.key("id").integer(id).key("display_name").string(displayName);
            w.key("default_service_type").string(serviceType).key("is_active").integer(isActive ? 1 : 0);
            // Leaving the key out, rather than sending an empty object, is how the request says
            // that no new credentials were entered.
            if (credentials && !credentials->empty()) {
                w.key("credentials");
                writeCredentials(w, *credentials);
            }
        },
        false, false);
}

// Sends the wanted state, not a request to flip it, so repeating the call asks for the same state
// again.
QCoro::Task<CarrierResult> ShippingApiService::toggleCarrier(int64_t id, bool active) const {
    co_return co_await change(
        QStringLiteral("/toggle"),
        [&](sync::JsonWriter& w) { w.key("id").integer(id).key("is_active").integer(active ? 1 : 0); }, false, true);
}

QCoro::Task<CarrierResult> ShippingApiService::deleteCarrier(int64_t id) const {
    co_return co_await change(
        QStringLiteral("/delete"), [&](sync::JsonWriter& w) { w.key("id").integer(id); }, false, false);
}

CarrierProviders::CarrierProviders(state::AppScope& scope)
    : CarrierProviders(scope, [&scope] {
          ShippingApiConfig c = defaultShippingApiConfig();
          // Asked at each change, so a different user or permission counts at once. The scope is
          // held by reference and must outlive this object.
          c.mayManage = [&scope] { return app::hasPermission(scope, QStringLiteral("shipping.manage")); };
          return c;
      }()) {}

CarrierProviders::CarrierProviders(state::AppScope&, ShippingApiConfig config)
    : carriers([this]() -> QCoro::Task<std::vector<ShippingCarrierAccount>> {
          // Set as soon as a load begins, which lets loadedAccounts() look at the provider from
          // then on.
          started_ = true;
          co_return co_await service_.listCarriers();
      }),
      service_(std::move(config)) {}

}  // namespace bk::logistics

namespace bk::logistics {

const std::vector<ShippingCarrierAccount>* CarrierProviders::loadedAccounts() {
    // Returns before value() is touched, so asking here cannot be what begins the first load. The
    // pointer leads into the provider's own value; use it at once and do not keep it across a
    // reload.
    if (!started_) return nullptr;
    const auto& value = carriers.value();
    return value.hasData() ? &*value.data : nullptr;
}

}  // namespace bk::logistics
