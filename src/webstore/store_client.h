#pragma once

// The client of the cloud service's web store: the site's status, this
// terminal's registration, the editor link, the site actions and lists, and
// the texts made from failed replies. Every request carries the account key
// and the terminal identifier, read afresh for each call; the client keeps
// nothing between calls. Network failures and unreadable replies become the
// result texts below and never reach the caller, except where a method says
// that a failure to read the local settings does.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <qcoro/qcorotask.h>

#include "platform/net/http_client.h"

namespace bk::webstore {

inline constexpr std::chrono::milliseconds kStoreRequestTimeout{20'000};
inline constexpr int kStoreErrorClip = 280;

// Every store-service request: the 20 s inactivity time-out and deadline, and
// the JSON content-type header.
net::RequestOptions storeRequestOptions();
const net::Headers& storeJsonHeaders();

inline const QString kLocalSettingsErrorPrefix = QStringLiteral("No se pudo leer la configuración local: ");
inline const QString kNoConnectionText = QStringLiteral("Sin conexión. Revisá tu internet e intentá de nuevo.");
inline const QString kNoConnectionShortText = QStringLiteral("Sin conexión. Revisá tu internet.");
inline const QString kStoreUnreachableText =
    QStringLiteral("No se pudo conectar con el servicio de tiendas. Intentá de nuevo en unos minutos.");
inline const QString kNoStoreYetText =
    QStringLiteral("Todavía no creaste tu tienda. Con el botón de abajo la tenés lista en un minuto.");
inline const QString kSiteUpdatedText = QStringLiteral("Sitio actualizado.");
inline const QString kDeviceRegisteredText = QStringLiteral("Listo, tu equipo quedó registrado.");
inline const QString kDeviceAlreadyRegisteredText = QStringLiteral("Tu equipo ya estaba registrado.");
inline const QString kNoEditorUrlText = QStringLiteral("El Builder no devolvió la URL del editor.");
inline const QString kSiteLinkedText = QStringLiteral("Sitio vinculado.");

// What every request needs: the addresses and the credentials.
struct StoreAccess {
    QString apiBase;           // the store API, without a trailing "/"
    QString serverUrl;         // the configured cloud server; may be empty
    QString defaultServerUrl;  // used when serverUrl is empty
    QString accountKey;
    QString machineId;
    QString registrationKey;
};

// Reads the cloud account, the endpoints and the terminal identifier.
// Raises AppError when one of them cannot be read.
StoreAccess readStoreAccess();

struct SiteStatus {
    bool ok = false;
    QString message;
    std::optional<QString> name;
    std::optional<QString> slug;  // set exactly when a site is linked
    std::optional<QString> publicUrl;
    std::optional<int64_t> publishedVersion;
    int newOrders = 0;
    std::optional<QString> baseDomain;
    std::optional<QString> siteIp;
    std::vector<QJsonObject> domains;
};

struct StoreActionResult {
    bool ok = false;
    QString message;
    int count = 0;
    std::optional<QString> url;  // only from fetchEditorLink
};

struct StoreActionReply {
    QJsonObject data;
    QString message;
    bool ok = false;
};

// The fields of an action, in the order they are sent.
using StoreFields = std::vector<std::pair<QString, QJsonValue>>;

// The parse of a reply body: the object, or an empty one for anything else.
QJsonObject decodeJsonObject(const QString& text);
// At most `length` UTF-16 code units of `text`.
QString clipText(const QString& text, int length);
// The user's text for a failed reply.
QString describeStoreError(int status, const QJsonObject& reply);
// Like describeStoreError, but an HTML page or a 404 means the service
// itself could not be reached.
QString storeServiceErrorText(int status, const QString& body, const QJsonObject& reply);
// The service does not know this terminal.
bool isDeviceNotRegistered(int status, const QString& body);

class SiteCatalogSyncService {
public:
    using AccessReader = std::function<StoreAccess()>;

    // `client` defaults to the shared client of the calling thread.
    explicit SiteCatalogSyncService(AccessReader readAccess = readStoreAccess, net::HttpClient* client = nullptr);

    // Raises AppError when the endpoints cannot be read.
    QString cloudApiBase() const;

    // The published store's address; none when there is none or on failure.
    // A failure to read the local settings reaches the caller.
    QCoro::Task<std::optional<QString>> fetchStoreUrl();
    QCoro::Task<SiteStatus> fetchSiteStatus(bool retried = false);
    QCoro::Task<StoreActionResult> registerDevice();
    QCoro::Task<StoreActionResult> fetchEditorLink();
    QCoro::Task<StoreActionReply> postStoreAction(QString action, StoreFields fields, bool retried = false);
    QCoro::Task<std::vector<QJsonObject>> listSites();
    QCoro::Task<std::vector<QJsonObject>> listSiteTemplates();
    QCoro::Task<StoreActionResult> linkSite(QString siteId);

    // The raw exchange, for the order import. The account fields go into the
    // query of a GET (after `query`) and first into the body of a POST or
    // PATCH. Raises NetworkError when no reply came.
    struct Exchange {
        int status = 0;
        QString body;
        QJsonObject reply;
        bool success() const { return status >= 200 && status <= 299; }
    };
    QCoro::Task<Exchange> getJson(const StoreAccess& access, QString path,
                                  std::vector<std::pair<QString, QString>> query = {});
    QCoro::Task<Exchange> sendJson(const StoreAccess& access, QByteArray verb, QString path, StoreFields fields);

    StoreAccess access() const { return readAccess_(); }

private:
    QCoro::Task<std::vector<QJsonObject>> listOf(QString path);

    AccessReader readAccess_;
    net::HttpClient ownClient_;
    net::HttpClient* client_;
};

// The store API address with a path and the account fields as its query,
// every value percent-encoded.
QUrl storeQueryUrl(const QString& base, const QString& path, const std::vector<std::pair<QString, QString>>& query);

// The cloud server address of the store status: one trailing "/api" or
// "/api/" and then every trailing "/" removed, the default when empty.
QString normalisedServerUrl(const QString& serverUrl, const QString& defaultServerUrl);

}  // namespace bk::webstore
