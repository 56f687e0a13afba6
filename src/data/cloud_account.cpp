/*
 * Reads the cloud settings from the preferences, opens the sealed keys and turns the configured
 * server address into the base of the sync API. The account and the endpoints are read separately,
 * and syncBaseUrl joins them by falling back to the default server. Unset endpoints become
 * placeholders instead of errors; requireAllowedCloudUrl is the step that refuses them, so it has
 * to run before a request is sent.
 */
#include "data/cloud_account.h"

#include <QRegularExpression>

#include "platform/core/errors.h"
#include "platform/net/http_client.h"
#include "platform/prefs/preferences.h"
#include "platform/system/secret_box.h"

namespace bk::data {

namespace {

// A missing setting and one holding only spaces both come back as an empty text, so callers test
// one case.
QString stored(const prefs::Preferences& preferences, const char* key) {
    return preferences.getString(QString::fromLatin1(key)).value_or(QString()).trimmed();
}

QString storedOr(const prefs::Preferences& preferences, const char* key, const QString& fallback) {
    const QString value = stored(preferences, key);
    return value.isEmpty() ? fallback : value;
}

// Trims again after opening, since spaces sealed inside the value were out of reach of the trim in
// stored(). On failure it throws instead of returning an empty key, which would look like one
// never configured.
QString opened(const system::SecretBox& box, const QString& value, const QString& what) {
    if (const std::optional<QString> plain = box.tryOpen(value)) return plain->trimmed();
    throw AppError(QStringLiteral("No se pudo abrir %1 guardada en este equipo; volvé a cargarla en Ajustes.").arg(what));
}

}  // namespace

CloudAccount readCloudAccount(const prefs::Preferences& preferences, const system::SecretBox& box) {
    CloudAccount account;
    account.accountKey =
        opened(box, stored(preferences, cloudKeys::cloudAccountKey), QStringLiteral("la clave de la cuenta en la nube"));
    account.serverUrl = stored(preferences, cloudKeys::cloudServerUrl);
    return account;
}

CloudAccount readCloudAccount() {
    return readCloudAccount(prefs::Preferences::instance(), system::SecretBox::instance());
}

CloudEndpoints readCloudEndpoints(const prefs::Preferences& preferences, const system::SecretBox& box) {
    CloudEndpoints e;
    e.defaultServerUrl =
        storedOr(preferences, cloudKeys::cloudDefaultServerUrl, CloudEndpoints::kDefaultServerPlaceholder);
    // Removes every trailing slash, so "host/store//" becomes "host/store" and paths can be
    // appended with their own slash.
    e.storeApiBase = storedOr(preferences, cloudKeys::cloudStoreApiBase, CloudEndpoints::kStoreApiBasePlaceholder);
    while (e.storeApiBase.endsWith(QLatin1Char('/'))) e.storeApiBase.chop(1);
    e.storeDefaultDomain =
        storedOr(preferences, cloudKeys::storeDefaultDomain, CloudEndpoints::kStoreDomainPlaceholder);
    e.storeRegistrationKey = opened(box, stored(preferences, cloudKeys::storeRegistrationKey),
                                    QStringLiteral("la clave de registro de la tienda"));
    return e;
}

CloudEndpoints readCloudEndpoints() {
    return readCloudEndpoints(prefs::Preferences::instance(), system::SecretBox::instance());
}

QString syncBaseUrl(const QString& serverUrl, const CloudEndpoints& endpoints) {
    static const QRegularExpression apiEnd(QStringLiteral("/api/?$"));
    QString base = serverUrl;
    // The suffix goes first, then one slash: "host/shop/api/" and "host/shop/" both become
    // "host/shop" and end as "host/shop/api", without doubling "/api".
    base.remove(apiEnd);
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    // The default is used as it stands, without the trimming above, so it must be stored without
    // "/api". If it is unset too, the result names the placeholder host and requireAllowedCloudUrl
    // refuses it.
    if (base.isEmpty() || base.contains(kPlaceholderHost)) base = endpoints.defaultServerUrl;
    return base + QStringLiteral("/api");
}

QString syncBaseUrl(const QString& serverUrl) {
    // Reads only the default address: readCloudEndpoints would also open the registration key, and
    // its failure would stop a call that does not need that key.
    CloudEndpoints endpoints;
    endpoints.defaultServerUrl = storedOr(prefs::Preferences::instance(), cloudKeys::cloudDefaultServerUrl,
                                          CloudEndpoints::kDefaultServerPlaceholder);
    return syncBaseUrl(serverUrl, endpoints);
}

net::Headers withAccountKey(net::Headers headers, const QString& accountKey) {
    // Appends without looking for an existing entry, so call it once per request; an empty key
    // still adds the header.
    headers.append({QByteArray(kAccountKeyHeader), accountKey.toUtf8()});
    return headers;
}

// Does not look for the placeholder host; that test belongs to requireAllowedCloudUrl.
bool isAllowedCloudUrl(const QUrl& url) { return net::isHttpsOrLoopback(url); }

void requireAllowedCloudUrl(const QUrl& url) {
    // The placeholder stands for a server not set up yet: the shop's data
    // must not go to whoever answers at that name.
    const QString host = url.host().toLower();
    // The leading dot limits the suffix test to real sub-domains: "shop.example.com" is refused,
    // "myexample.com" is not.
    if (host == kPlaceholderHost || host.endsWith(QLatin1Char('.') + kPlaceholderHost))
        throw net::NetworkError(net::NetworkError::Kind::connection,
                                QStringLiteral("No hay un servidor de la nube configurado."),
                                net::NetworkError::Cause::other);
    net::requireSecureEndpoint(url, QStringLiteral("del servicio en la nube"));
}

}  // namespace bk::data
