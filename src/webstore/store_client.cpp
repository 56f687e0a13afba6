/*
 * Carries the store service's HTTP calls: site status, device registration, editor link, named
 * actions, lists and site linking. A call reads the account settings afresh, sends its request
 * through getJson or sendJson, and gets back an Exchange with the status, the raw body and the
 * decoded object. The free functions above the class build addresses and bodies and turn a failed
 * reply into a text for the screen. When the service answers that the device is not registered,
 * fetchSiteStatus and postStoreAction register it and repeat their request once.
 */
#include "webstore/store_client.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include "platform/core/errors.h"
#include "data/cloud_account.h"
#include "sync/machine_id.h"
#include "sync/wire_json.h"

namespace bk::webstore {

// Every request made here passes these options, so GET, POST and PATCH share one time limit.
net::RequestOptions storeRequestOptions() {
    net::RequestOptions options;
    options.timeout = kStoreRequestTimeout;
    options.deadline = kStoreRequestTimeout;
    return options;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid
// across a co_await.
const net::Headers& storeJsonHeaders() {
    static const net::Headers headers{{QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")}};
    return headers;
}

namespace {

// Objects and arrays go in as ready compact JSON through raw(), since the writer's other calls
// used here take single values. Null and undefined both end up as null, so the key is still sent.
void writeValue(sync::JsonWriter& w, const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: w.string(value.toString()); break;
    case QJsonValue::Bool: w.boolean(value.toBool()); break;
    case QJsonValue::Double: w.number(value.toDouble()); break;
    case QJsonValue::Object: w.raw(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)); break;
    case QJsonValue::Array: w.raw(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)); break;
    default: w.null(); break;
    }
}

// The body starts with the two account fields and the action's fields follow in their given order.
// For registerDevice that gives license_key, machine_id, bootstrap_key.
QByteArray accountBody(const StoreAccess& access, const StoreFields& fields) {
    // An action field of the same name replaces the account field.
    StoreFields all{{QStringLiteral("license_key"), access.accountKey}, {QStringLiteral("machine_id"), access.machineId}};
    // The search runs over the fields already added too, so a name that comes twice in `fields` is
    // written once, at its first place and with its last value.
    for (const auto& [name, value] : fields) {
        bool replaced = false;
        for (auto& entry : all)
            if (entry.first == name) {
                entry.second = value;
                replaced = true;
            }
        if (!replaced) all.emplace_back(name, value);
    }
    sync::JsonWriter w;
    w.beginObject();
    for (const auto& [name, value] : all) {
        w.key(name);
        writeValue(w, value);
    }
    w.endObject();
    return w.take();
}

// Absent and null both mean no value, while an empty string is kept as a value. Any other kind
// raises instead of being turned into text.
std::optional<QString> optionalText(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) throw AppError(QStringLiteral("bad reply"));
    return value.toString();
}

// Only an absent key gives the fallback. A null is present, so it goes through jsonTextForm like
// numbers and strings do.
QString textOr(const QJsonObject& object, const char* key, const QString& fallback = {}) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) return fallback;
    return sync::jsonTextForm(value);
}

// "data" as an object; none when absent or null; raises for another kind.
std::optional<QJsonObject> dataObject(const QJsonObject& reply) {
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (data.isUndefined() || data.isNull()) return std::nullopt;
    if (!data.isObject()) throw AppError(QStringLiteral("bad reply"));
    return data.toObject();
}

// No list and an empty list look the same to the caller. A single entry that is not an object
// raises, so a partly read list is not returned.
std::vector<QJsonObject> domainsOf(const QJsonObject& data) {
    std::vector<QJsonObject> out;
    const QJsonValue value = data.value(QLatin1String("domains"));
    if (value.isUndefined() || value.isNull()) return out;
    if (!value.isArray()) throw AppError(QStringLiteral("bad reply"));
    for (const QJsonValue& d : value.toArray()) {
        if (!d.isObject()) throw AppError(QStringLiteral("bad reply"));
        out.push_back(d.toObject());
    }
    return out;
}

SiteStatus failedStatus(QString message) {
    SiteStatus status;
    status.ok = false;
    status.message = std::move(message);
    return status;
}

}  // namespace

StoreAccess readStoreAccess() {
    const data::CloudAccount account = data::readCloudAccount();
    const data::CloudEndpoints endpoints = data::readCloudEndpoints();
    StoreAccess access;
    // Trailing slashes go because the paths appended later start with one: "host//" becomes
    // "host", and "/erp/site" then gives "host/erp/site". serverUrl is left as stored and is
    // trimmed by normalisedServerUrl when it is used.
    access.apiBase = endpoints.storeApiBase;
    while (access.apiBase.endsWith(QLatin1Char('/'))) access.apiBase.chop(1);
    access.serverUrl = account.serverUrl;
    access.defaultServerUrl = endpoints.defaultServerUrl;
    access.accountKey = account.accountKey;
    access.machineId = sync::getMachineId();
    access.registrationKey = endpoints.storeRegistrationKey;
    return access;
}

// Broken text, an empty body and a reply whose root is an array all give an empty object. Callers
// then find no keys in it, so describeStoreError falls back to the status number.
QJsonObject decodeJsonObject(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    return document.object();
}

// The blanks are trimmed before the length is measured, so they do not use up the limit. With
// length 5, "  abcdefg " gives "abcde".
QString clipText(const QString& text, int length) {
    const QString trimmed = text.trimmed();
    return trimmed.size() <= length ? trimmed : trimmed.left(length);
}

// Looks for the reason from the most specific place to the least: error.message, then error as
// plain text, then the top-level message. With none of them, status 500 gives "No se pudo
// completar (error 500)."
QString describeStoreError(int status, const QJsonObject& reply) {
    const QString prefix = QStringLiteral("No se pudo completar: ");
    const QJsonValue error = reply.value(QLatin1String("error"));
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        // Any present message is taken here, even a number, as jsonTextForm gives its text. An
        // error object without one falls through to the top-level message below.
        if (!message.isNull() && !message.isUndefined())
            return prefix + clipText(sync::jsonTextForm(message), kStoreErrorClip);
    }
    if (error.isString() && !error.toString().isEmpty()) return prefix + clipText(error.toString(), kStoreErrorClip);
    const QJsonValue message = reply.value(QLatin1String("message"));
    if (message.isString() && !message.toString().isEmpty())
        return prefix + clipText(message.toString(), kStoreErrorClip);
    return QStringLiteral("No se pudo completar (error %1).").arg(status);
}

// An HTML page in place of JSON, or any 404, is reported as the service being out of reach, even
// if the 404 carries a JSON message. Leading blanks are skipped first so that a page starting with
// line breaks is still recognised. The match is case sensitive.
QString storeServiceErrorText(int status, const QString& body, const QJsonObject& reply) {
    int start = 0;
    while (start < body.size() && body.at(start).isSpace()) ++start;
    const QStringView rest = QStringView(body).mid(start);
    if (rest.startsWith(u"<!DOCTYPE") || rest.startsWith(u"<html") || status == 404) return kStoreUnreachableText;
    return describeStoreError(status, reply);
}

// Other refusals also come as 403, so the phrase in the raw body decides. Callers use this to
// choose between registering the device and reporting the error.
bool isDeviceNotRegistered(int status, const QString& body) {
    return status == 403 && body.contains(QStringLiteral("no registrada"));
}

// Builds the address with the pairs in the given order: status=new and machine_id=M1 give
// "?status=new&machine_id=M1". With no pairs the address is left as it is.
QUrl storeQueryUrl(const QString& base, const QString& path, const std::vector<std::pair<QString, QString>>& query) {
    QUrl url(base + path);
    if (!query.empty()) {
        QString encoded;
        for (const auto& [key, value] : query) {
            if (!encoded.isEmpty()) encoded += QLatin1Char('&');
            // Key and value are encoded separately before being joined, so an "&" or "=" inside a
            // value becomes "%26" or "%3D" and cannot split the pair.
            encoded += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                       QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        QUrlQuery q;
        q.setQuery(encoded);
        // The text is already encoded, so it is set in strict mode. This replaces any query that
        // base or path already had.
        url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return url;
}

// Reduces the address to its root, because the caller appends a path that itself starts with
// "/api". "host/api/", "host/api" and "host//" all become "host"; an address that is empty after
// this, such as "/api", gives the default.
QString normalisedServerUrl(const QString& serverUrl, const QString& defaultServerUrl) {
    QString url = serverUrl;
    if (url.endsWith(QLatin1String("/api/")))
        url.chop(5);
    else if (url.endsWith(QLatin1String("/api")))
        url.chop(4);
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url.isEmpty() ? defaultServerUrl : url;
}

// A client passed in is only pointed to, so it must outlive the service. Without one the service
// uses its own.
SiteCatalogSyncService::SiteCatalogSyncService(AccessReader readAccess, net::HttpClient* client)
    : readAccess_(std::move(readAccess)), client_(client ? client : &ownClient_) {}

QString SiteCatalogSyncService::cloudApiBase() const { return readAccess_().apiBase; }

namespace {

// Keeps the raw text beside the decoded object: the HTML check and the device phrase need the
// text, the data readers need the object.
SiteCatalogSyncService::Exchange exchangeOf(const net::HttpReply& reply) {
    SiteCatalogSyncService::Exchange exchange;
    exchange.status = reply.status;
    exchange.body = sync::jsonReplyText(reply);
    exchange.reply = decodeJsonObject(exchange.body);
    return exchange;
}

}  // namespace

// The machine id travels in the query and the account key in the headers. `access` is held by
// reference across the wait, so callers must keep it alive until the task is done; here they await
// it at once with a local.
QCoro::Task<SiteCatalogSyncService::Exchange> SiteCatalogSyncService::getJson(
    const StoreAccess& access, QString path, std::vector<std::pair<QString, QString>> query) {
    query.emplace_back(QStringLiteral("machine_id"), access.machineId);
    const QUrl url = storeQueryUrl(access.apiBase, path, query);
    // Checked before the request is made, since the request carries the account key.
    data::requireAllowedCloudUrl(url);
    const net::HttpReply reply =
        co_await client_->get(url, data::withAccountKey(storeJsonHeaders(), access.accountKey), storeRequestOptions());
    co_return exchangeOf(reply);
}

// Here the account key and the machine id travel in the body, put there by accountBody. The verb
// is expected to be POST or PATCH: anything but PATCH goes out as a POST. As in getJson, `access`
// must outlive the task.
QCoro::Task<SiteCatalogSyncService::Exchange> SiteCatalogSyncService::sendJson(const StoreAccess& access,
                                                                               QByteArray verb, QString path,
                                                                               StoreFields fields) {
    const QUrl url(access.apiBase + path);
    data::requireAllowedCloudUrl(url);
    const QByteArray body = accountBody(access, fields);
    net::HttpReply reply;
    // A PATCH moves an order on: sent once, never again by the network layer.
    if (verb == "PATCH")
        reply = co_await net::sendOnce(verb, url, storeJsonHeaders(), body, storeRequestOptions());
    else
        reply = co_await client_->post(url, storeJsonHeaders(), body, storeRequestOptions());
    co_return exchangeOf(reply);
}

// Asks the account's own server, not the store API base, so the address is built from serverUrl
// with its default as fallback. A failed request, a refusal, a missing store and an empty address
// all give no value.
QCoro::Task<std::optional<QString>> SiteCatalogSyncService::fetchStoreUrl() {
    const StoreAccess access = readAccess_();
    try {
        const QString server = normalisedServerUrl(access.serverUrl, access.defaultServerUrl);
        std::vector<std::pair<QString, QString>> query;
        query.emplace_back(QStringLiteral("machine_id"), access.machineId);
        const QUrl url = storeQueryUrl(server, QStringLiteral("/api/store/status"), query);
        data::requireAllowedCloudUrl(url);
        const net::HttpReply reply =
            co_await client_->get(url, data::withAccountKey({}, access.accountKey), storeRequestOptions());
        if (reply.status < 200 || reply.status > 299) co_return std::nullopt;
        const QJsonObject object = decodeJsonObject(sync::jsonReplyText(reply));
        // Both flags must be the JSON value true; a 1 or the text "true" does not count.
        if (object.value(QLatin1String("success")) != QJsonValue(true) ||
            object.value(QLatin1String("has_store")) != QJsonValue(true))
            co_return std::nullopt;
        const QString address = textOr(object, "store_url");
        if (address.isEmpty()) co_return std::nullopt;
        co_return address;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Reads the site first and, only when it has a slug, the number of new orders. `retried` is set on
// the second pass, so a device still refused after registering gets the error reported instead of
// another round.
QCoro::Task<SiteStatus> SiteCatalogSyncService::fetchSiteStatus(bool retried) {
    StoreAccess access;
    try {
        access = readAccess_();
    } catch (const std::exception& e) {
        co_return failedStatus(kLocalSettingsErrorPrefix + errorText(e));
    }
    try {
        const Exchange site = co_await getJson(access, QStringLiteral("/erp/site"));
        if (!site.success()) {
            if (!retried && isDeviceNotRegistered(site.status, site.body)) {
                const StoreActionResult registered = co_await registerDevice();
                // When the registration fails, the text below describes the original refusal, not
                // the registration's own error.
                if (registered.ok) co_return co_await fetchSiteStatus(true);
            }
            co_return failedStatus(storeServiceErrorText(site.status, site.body, site.reply));
        }
        const std::optional<QJsonObject> data = dataObject(site.reply);
        SiteStatus status;
        status.ok = true;
        if (data) {
            status.baseDomain = optionalText(*data, "base_domain");
            status.siteIp = optionalText(*data, "site_ip");
            status.domains = domainsOf(*data);
        }
        // The slug decides whether a store exists. Without it the status is still ok, with the
        // base domain, address and domains that did arrive, and the message says there is no store
        // yet.
        const QJsonValue slug = data ? data->value(QLatin1String("slug")) : QJsonValue();
        if (data && !slug.isNull() && !slug.isUndefined()) {
            int count = 0;
            // The count is an extra: its own try keeps a failed order request from spoiling the
            // site status, and the count then stays 0. A list of three orders gives 3.
            try {
                std::vector<std::pair<QString, QString>> query;
                query.emplace_back(QStringLiteral("status"), QStringLiteral("new"));
                const Exchange orders = co_await getJson(access, QStringLiteral("/erp/orders"), std::move(query));
                if (orders.success()) {
                    const QJsonValue ordersData = orders.reply.value(QLatin1String("data"));
                    if (ordersData.isObject()) {
                        const QJsonValue list = ordersData.toObject().value(QLatin1String("orders"));
                        if (list.isArray()) count = int(list.toArray().size());
                    }
                }
            } catch (const std::exception&) {
                count = 0;
            }
            const QJsonValue version = data->value(QLatin1String("publishedVersion"));
            if (!version.isUndefined() && !version.isNull()) {
                if (!version.isDouble()) throw AppError(QStringLiteral("bad reply"));
                // JSON numbers arrive as double, so 7.0 becomes 7 and a fraction would be cut off.
                status.publishedVersion = int64_t(version.toDouble());
            }
            status.message = kSiteUpdatedText;
            status.name = textOr(*data, "name");
            status.slug = sync::jsonTextForm(slug);
            status.publicUrl = textOr(*data, "public_url");
            status.newOrders = count;
        } else {
            status.message = kNoStoreYetText;
        }
        co_return status;
    } catch (const std::exception&) {
        co_return failedStatus(kNoConnectionText);
    }
}

// Sends the registration key along with the account fields. A device already known counts as
// success too, only with another message, so the callers that repeat their request go on in both
// cases. Settings are read before the try, so a failure there reaches the caller as an exception.
QCoro::Task<StoreActionResult> SiteCatalogSyncService::registerDevice() {
    const StoreAccess access = readAccess_();
    StoreActionResult result;
    try {
        StoreFields fields;
        fields.emplace_back(QStringLiteral("bootstrap_key"), access.registrationKey);
        const Exchange exchange = co_await sendJson(access, "POST", QStringLiteral("/erp/register"), std::move(fields));
        if (!exchange.success()) {
            result.message = describeStoreError(exchange.status, exchange.reply);
            co_return result;
        }
        const QJsonObject data = dataObject(exchange.reply).value_or(QJsonObject());
        result.ok = true;
        result.message = data.value(QLatin1String("created")) == QJsonValue(true) ? kDeviceRegisteredText
                                                                                  : kDeviceAlreadyRegisteredText;
    } catch (const std::exception&) {
        // Clears whatever was set before the exception, so a failure cannot leave with ok still
        // true.
        result = {};
        result.message = kNoConnectionShortText;
    }
    co_return result;
}

// A successful reply without an address counts as a failure, so ok means that url is not empty. On
// success the message holds the same address as url.
QCoro::Task<StoreActionResult> SiteCatalogSyncService::fetchEditorLink() {
    const StoreAccess access = readAccess_();
    StoreActionResult result;
    try {
        const Exchange exchange = co_await sendJson(access, "POST", QStringLiteral("/erp/editor-link"), StoreFields());
        if (!exchange.success()) {
            result.message = storeServiceErrorText(exchange.status, exchange.body, exchange.reply);
            co_return result;
        }
        const QJsonObject data = dataObject(exchange.reply).value_or(QJsonObject());
        const QString url = textOr(data, "url");
        if (url.isEmpty()) {
            result.message = kNoEditorUrlText;
            co_return result;
        }
        result.ok = true;
        result.message = url;
        result.url = url;
    } catch (const std::exception&) {
        result = {};
        result.message = kNoConnectionText;
    }
    co_return result;
}

// Posts to "/erp/" plus the action's name. Unlike the status and editor-link calls it takes its
// error text from describeStoreError, so a 404 shows the service's own message when there is one.
QCoro::Task<StoreActionReply> SiteCatalogSyncService::postStoreAction(QString action, StoreFields fields,
                                                                      bool retried) {
    StoreActionReply result;
    StoreAccess access;
    try {
        access = readAccess_();
    } catch (const std::exception& e) {
        result.message = kLocalSettingsErrorPrefix + errorText(e);
        co_return result;
    }
    try {
        // `fields` is copied here and not moved, because the repeat after a registration sends the
        // same fields again.
        const Exchange exchange = co_await sendJson(access, "POST", QStringLiteral("/erp/") + action, fields);
        if (!exchange.success()) {
            if (!retried && isDeviceNotRegistered(exchange.status, exchange.body)) {
                const StoreActionResult registered = co_await registerDevice();
                if (registered.ok) co_return co_await postStoreAction(action, fields, true);
            }
            result.message = describeStoreError(exchange.status, exchange.reply);
            co_return result;
        }
        const QJsonValue data = exchange.reply.value(QLatin1String("data"));
        // An action may succeed without data; the caller then gets ok with an empty object.
        result.data = data.isObject() ? data.toObject() : QJsonObject();
        result.ok = true;
    } catch (const std::exception&) {
        result = {};
        result.message = kNoConnectionText;
    }
    co_return result;
}

// Shared by the site and template lists, which have "data" as an array directly. A refused or
// failed request gives an empty list, so callers cannot tell it from a service that has none.
QCoro::Task<std::vector<QJsonObject>> SiteCatalogSyncService::listOf(QString path) {
    const StoreAccess access = readAccess_();
    std::vector<QJsonObject> out;
    try {
        const Exchange exchange = co_await getJson(access, path);
        if (!exchange.success()) co_return out;
        const QJsonValue data = exchange.reply.value(QLatin1String("data"));
        if (!data.isArray()) co_return out;
        for (const QJsonValue& element : data.toArray()) {
            // One entry of another kind drops the whole list, including the entries already read.
            if (!element.isObject()) co_return std::vector<QJsonObject>{};
            out.push_back(element.toObject());
        }
    } catch (const std::exception&) {
        out.clear();
    }
    co_return out;
}

QCoro::Task<std::vector<QJsonObject>> SiteCatalogSyncService::listSites() {
    co_return co_await listOf(QStringLiteral("/erp/sites"));
}

QCoro::Task<std::vector<QJsonObject>> SiteCatalogSyncService::listSiteTemplates() {
    co_return co_await listOf(QStringLiteral("/erp/templates"));
}

// Makes one attempt and does not register the device on a refusal, so a 403 for an unknown device
// comes back as the error text.
QCoro::Task<StoreActionResult> SiteCatalogSyncService::linkSite(QString siteId) {
    const StoreAccess access = readAccess_();
    StoreActionResult result;
    try {
        StoreFields fields;
        fields.emplace_back(QStringLiteral("site_id"), siteId);
        const Exchange exchange = co_await sendJson(access, "POST", QStringLiteral("/erp/link"), std::move(fields));
        if (exchange.success()) {
            result.ok = true;
            result.message = kSiteLinkedText;
        } else {
            result.message = describeStoreError(exchange.status, exchange.reply);
        }
    } catch (const std::exception&) {
        result = {};
        result.message = kNoConnectionText;
    }
    co_return result;
}

}  // namespace bk::webstore
