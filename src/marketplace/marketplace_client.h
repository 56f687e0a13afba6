#pragma once

// The one road to Mercado Libre: the cloud service holds the linked seller
// accounts and relays every operation. Each request is a POST of a JSON
// object that begins with the account fields (the status alone is a GET),
// and each operation returns the decoded reply object as it came; whether
// `success` holds is the caller's decision. A reply that is not a JSON
// object, or no reply at all, raises.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/net/http_client.h"

namespace bk::marketplace {

// A stalled relay request must not keep its caller waiting for ever.
inline constexpr std::chrono::milliseconds kRelayRequestDeadline{30'000};

inline const QString kRelayBadReplyText = QStringLiteral("El servicio de Mercado Libre respondió algo inesperado.");

class MarketplaceClient {
public:
    // `client` defaults to the shared client of the calling thread.
    MarketplaceClient(QString baseUrl, QString accountKey, QString machineId, net::HttpClient* client = nullptr);

    const QString& baseUrl() const { return baseUrl_; }
    // Whether the shop has a cloud account at all: without one it has no
    // Mercado Libre either, and the background pushes send nothing.
    bool hasAccount() const { return !accountKey_.isEmpty(); }
    // How long one request may take before it fails (kRelayRequestDeadline
    // unless changed).
    void setRequestDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }

    QCoro::Task<QJsonObject> fetchMeliOrders(bool sync);
    QCoro::Task<QJsonObject> fetchMeliShipments(bool sync = false);
    QCoro::Task<QJsonObject> fetchShipmentLabel(int64_t shipmentId);
    QCoro::Task<QJsonObject> createMeliShipment(int64_t orderId);
    QCoro::Task<QJsonObject> reportOrderReceived(int64_t orderId, std::optional<QString> saleSyncId,
                                                 std::optional<QString> error);
    QCoro::Task<QJsonObject> fetchItemsMap();
    QCoro::Task<QJsonObject> unpublishItem(std::optional<QString> listingId);
    QCoro::Task<QJsonObject> setItemStatus(std::optional<QString> listingId, QString status);
    QCoro::Task<QJsonObject> updateItemPriceStock(QString productSyncId, std::optional<double> price,
                                                  std::optional<int64_t> stock,
                                                  std::optional<int64_t> connectionId);
    QCoro::Task<QJsonObject> fetchQuestions(QString status, bool sync);
    QCoro::Task<QJsonObject> answerQuestion(QString answer, int64_t connectionId, int64_t questionId);
    QCoro::Task<QJsonObject> fetchMeliStatus();
    QCoro::Task<QJsonObject> disconnectMeliAccount(int64_t connectionId);
    QCoro::Task<QJsonObject> startMeliConnect();
    QCoro::Task<QJsonObject> publishMeliItem(QString productSyncId, QString categoryId, QString title,
                                             QString description, double price, int64_t availableQuantity,
                                             QString condition, bool freeShipping,
                                             std::optional<QStringList> pictures);
    QCoro::Task<QJsonObject> fetchMeliCategories(QString parentId = {});
    QCoro::Task<QJsonObject> uploadStoreImage(QString fileName, QString pictureBase64, QString productSyncId);

    // The listing's stock (and price when given); true when the relay
    // accepted it, false on a refusal or any failure.
    QCoro::Task<bool> updateListingPriceStock(QString productSyncId, int64_t stock,
                                              std::optional<double> price = std::nullopt);

private:
    class Body;
    // `once`: a request that makes or reports something goes through the
    // once-only transport.
    QCoro::Task<QJsonObject> post(QString path, QByteArray body, bool once = false);

    QString baseUrl_;
    QString accountKey_;
    QString machineId_;
    net::HttpClient ownClient_;
    net::HttpClient* client_;
    std::chrono::milliseconds deadline_ = kRelayRequestDeadline;
};

// The relay base of the installation's default cloud server ("/api" after
// it), with the account key and the terminal identifier read now. Raises
// AppError when they cannot be read.
std::shared_ptr<MarketplaceClient> createMarketplaceClient();

// A reply body as the relay's JSON object; raises AppError for anything else.
QJsonObject decodeRelayReply(const net::HttpReply& reply);

}  // namespace bk::marketplace
