#pragma once

// Where every cloud request gets its addresses and credentials: the shop's
// cloud account (account key and server address) and the endpoints of the
// installation. All of them are settings in the preferences, read afresh at
// the start of each operation so a change takes effect at the next one.

#include <QString>
#include <QUrl>

#include "platform/net/http_client.h"

namespace bk::prefs {
class Preferences;
}
namespace bk::system {
class SecretBox;
}

namespace bk::data {

namespace cloudKeys {
// The account key of the shop on the cloud service, possibly sealed.
inline constexpr const char* cloudAccountKey = "cloud_account_key";
// The cloud server the shop configured; empty means the default.
inline constexpr const char* cloudServerUrl = "cloud_server_url";
// The installation's endpoints.
inline constexpr const char* cloudDefaultServerUrl = "cloud_default_server_url";
inline constexpr const char* cloudStoreApiBase = "cloud_store_api_base";
inline constexpr const char* storeDefaultDomain = "store_default_domain";
inline constexpr const char* storeRegistrationKey = "store_registration_key";  // possibly sealed
}  // namespace cloudKeys

// The example host the server-address setting shows as its placeholder: an
// address naming it was never really configured.
inline const QString kPlaceholderHost = QStringLiteral("example.com");

struct CloudAccount {
    QString accountKey;  // empty when not configured; sent as it is
    QString serverUrl;   // empty when not configured
};

// The endpoints of the installation, handed to every cloud client. Unset
// ones hold the placeholders below.
struct CloudEndpoints {
    QString defaultServerUrl;      // scheme, host and path, without "/api"
    QString storeApiBase;          // the store API, without a trailing "/"
    QString storeDefaultDomain;    // the domain of the shops' sub-domains
    QString storeRegistrationKey;  // the key a terminal registers with; empty when unset

    static inline const QString kDefaultServerPlaceholder = QStringLiteral("https://example.com/brenca");
    static inline const QString kStoreApiBasePlaceholder = QStringLiteral("https://example.com/brenca/api/store");
    static inline const QString kStoreDomainPlaceholder = QStringLiteral("example.com");
};

// The current account settings. Raises AppError when the stored key is
// sealed and does not open on this installation.
CloudAccount readCloudAccount();
CloudAccount readCloudAccount(const prefs::Preferences& preferences, const system::SecretBox& box);

// The current endpoints; same failure as readCloudAccount for the
// registration key.
CloudEndpoints readCloudEndpoints();
CloudEndpoints readCloudEndpoints(const prefs::Preferences& preferences, const system::SecretBox& box);

// The base of the sync API for a configured server address: a trailing
// "/api" or "/api/" and then one "/" removed, "/api" appended; an empty
// address, or one naming the placeholder host, gives the default server's.
QString syncBaseUrl(const QString& serverUrl, const CloudEndpoints& endpoints);
QString syncBaseUrl(const QString& serverUrl);

// A GET carries the account key in this header, never in its address,
// where server and proxy logs would keep it.
inline constexpr const char* kAccountKeyHeader = "X-License-Key";
net::Headers withAccountKey(net::Headers headers, const QString& accountKey);

// Cloud requests go only to https, or to http on this computer (loopback).
bool isAllowedCloudUrl(const QUrl& url);
// Raises a NetworkError (a connection failure) for an address that is not
// allowed; its text names the address without its query.
void requireAllowedCloudUrl(const QUrl& url);

}  // namespace bk::data
