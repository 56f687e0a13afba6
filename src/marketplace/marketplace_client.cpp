/*
 * Talks to the marketplace through a relay on the shop's cloud server. Nearly every call follows
 * one path: a Body opens a JSON object with the account fields, the method adds its own, done()
 * closes it, and post() checks the address, sends it and decodes the answer. The status query is a
 * GET and does those steps itself. Failures travel to the caller as exceptions, except in
 * updateListingPriceStock(), which turns them into false.
 */
#include "marketplace/marketplace_client.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrlQuery>

#include "platform/core/errors.h"
#include "data/cloud_account.h"
#include "sync/machine_id.h"
#include "sync/wire_json.h"

namespace bk::marketplace {

namespace {

// One duration fills both limits, so neither can outlast the other.
net::RequestOptions relayOptions(std::chrono::milliseconds deadline) {
    net::RequestOptions options;
    options.timeout = deadline;
    options.deadline = deadline;
    return options;
}

const net::Headers& relayHeaders() {
    // Built once and kept for the whole run, so the returned reference stays valid while a request
    // is suspended.
    static const net::Headers headers{
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")}};
    return headers;
}

}  // namespace

// A request body that starts with the account fields.
class MarketplaceClient::Body {
public:
    // Leaves the object open so callers can append through w. fetchMeliShipments(true), for
    // instance, ends up with license_key, machine_id and "sync": true.
    explicit Body(const MarketplaceClient& client) {
        w.beginObject().key("license_key").string(client.accountKey_).key("machine_id").string(client.machineId_);
    }
    // Closes the object and takes the text out of the writer, so it is called once, after the last
    // field.
    QByteArray done() {
        w.endObject();
        return w.take();
    }
    sync::JsonWriter w;
};

// Accepts nothing but a JSON object, as callers look fields up by name. An empty text or a bare
// array such as [] throws the same error as broken JSON.
QJsonObject decodeRelayReply(const net::HttpReply& reply) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(sync::jsonReplyText(reply).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) throw AppError(kRelayBadReplyText);
    return document.object();
}

// A given client is borrowed and must outlive this object; with null, the object's own client is
// used.
MarketplaceClient::MarketplaceClient(QString baseUrl, QString accountKey, QString machineId, net::HttpClient* client)
    : baseUrl_(std::move(baseUrl)),
      accountKey_(std::move(accountKey)),
      machineId_(std::move(machineId)),
      client_(client ? client : &ownClient_) {}

std::shared_ptr<MarketplaceClient> createMarketplaceClient() {
    // The account is read here, at creation, and its values are copied into the client's
    // constructor arguments.
    const data::CloudAccount account = data::readCloudAccount();
    // The shop's own cloud server, as the sync reaches it; the installation's
    // default only when the shop set none.
    return std::make_shared<MarketplaceClient>(data::syncBaseUrl(account.serverUrl, data::readCloudEndpoints()),
                                               account.accountKey, sync::getMachineId());
}

// Path and body are taken by value so that the coroutine owns them across its suspension. Throws
// when the reply is not a JSON object.
QCoro::Task<QJsonObject> MarketplaceClient::post(QString path, QByteArray body, bool once) {
    const QUrl url(baseUrl_ + path);
    // Checked before sending, because the body carries the account key.
    data::requireAllowedCloudUrl(url);
    net::HttpReply reply;
    // This branch goes through net::postOnce and not client_, so a client passed to the
    // constructor does not see these requests.
    if (once)
        reply = co_await net::postOnce(url, relayHeaders(), body, relayOptions(deadline_));
    else
        reply = co_await client_->post(url, relayHeaders(), body, relayOptions(deadline_));
    co_return decodeRelayReply(reply);
}

// Asks for at most 100 orders; the sync flag is passed on to the relay as it is.
QCoro::Task<QJsonObject> MarketplaceClient::fetchMeliOrders(bool sync) {
    Body b(*this);
    b.w.key("sync").boolean(sync).key("limit").integer(100);
    co_return co_await post(QStringLiteral("/meli/orders"), b.done());
}

QCoro::Task<QJsonObject> MarketplaceClient::fetchMeliShipments(bool sync) {
    Body b(*this);
    b.w.key("sync").boolean(sync);
    co_return co_await post(QStringLiteral("/meli/shipments"), b.done());
}

QCoro::Task<QJsonObject> MarketplaceClient::fetchShipmentLabel(int64_t shipmentId) {
    Body b(*this);
    b.w.key("shipment_id").integer(shipmentId);
    co_return co_await post(QStringLiteral("/meli/shipment/label"), b.done());
}

// The final argument selects the postOnce branch of post(), as in reportOrderReceived().
QCoro::Task<QJsonObject> MarketplaceClient::createMeliShipment(int64_t orderId) {
    Body b(*this);
    b.w.key("meli_order_id").integer(orderId);
    co_return co_await post(QStringLiteral("/meli/shipment/create"), b.done(), true);
}

QCoro::Task<QJsonObject> MarketplaceClient::reportOrderReceived(int64_t orderId, std::optional<QString> saleSyncId,
                                                                std::optional<QString> error) {
    Body b(*this);
    b.w.key("meli_order_id").integer(orderId);
    // Each optional field is left out when unset, but a string that is set and empty is still
    // sent.
    if (saleSyncId) b.w.key("sale_sync_id").string(*saleSyncId);
    if (error) b.w.key("error").string(*error);
    co_return co_await post(QStringLiteral("/meli/orders/received"), b.done(), true);
}

QCoro::Task<QJsonObject> MarketplaceClient::fetchItemsMap() {
    Body b(*this);
    co_return co_await post(QStringLiteral("/meli/items_map"), b.done());
}

QCoro::Task<QJsonObject> MarketplaceClient::unpublishItem(std::optional<QString> listingId) {
    Body b(*this);
    // Here an empty id counts as none, and the request then carries the account fields alone.
    if (listingId && !listingId->isEmpty()) b.w.key("ml_item_id").string(*listingId);
    co_return co_await post(QStringLiteral("/meli/item/unpublish"), b.done());
}

QCoro::Task<QJsonObject> MarketplaceClient::setItemStatus(std::optional<QString> listingId, QString status) {
    Body b(*this);
    b.w.key("status").string(status);
    // Same rule as in unpublishItem(): a missing or empty id leaves the field out, while the
    // status is sent in either case.
    if (listingId && !listingId->isEmpty()) b.w.key("ml_item_id").string(*listingId);
    co_return co_await post(QStringLiteral("/meli/item/status"), b.done());
}

// Only the values that are set go into the request. Zero is a value: with no price and a stock of
// 0, the body has "stock": 0 and no price field.
QCoro::Task<QJsonObject> MarketplaceClient::updateItemPriceStock(QString productSyncId, std::optional<double> price,
                                                                 std::optional<int64_t> stock,
                                                                 std::optional<int64_t> connectionId) {
    Body b(*this);
    b.w.key("product_sync_id").string(productSyncId);
    if (connectionId) b.w.key("connection_id").integer(*connectionId);
    if (price) b.w.key("price").number(*price);
    if (stock) b.w.key("stock").integer(*stock);
    co_return co_await post(QStringLiteral("/meli/item/update"), b.done());
}

QCoro::Task<QJsonObject> MarketplaceClient::fetchQuestions(QString status, bool sync) {
    Body b(*this);
    // Up to 200 questions are asked for, against 100 in fetchMeliOrders().
    b.w.key("status").string(status).key("sync").boolean(sync).key("limit").integer(200);
    co_return co_await post(QStringLiteral("/meli/questions"), b.done());
}

QCoro::Task<QJsonObject> MarketplaceClient::answerQuestion(QString answer, int64_t connectionId, int64_t questionId) {
    Body b(*this);
    b.w.key("question_id").integer(questionId).key("connection_id").integer(connectionId).key("answer").string(answer);
    co_return co_await post(QStringLiteral("/meli/answer"), b.done());
}

// A GET has no body for the account fields: the machine id goes into the query, and the account
// key is handed over with the headers, which keeps it out of the address.
QCoro::Task<QJsonObject> MarketplaceClient::fetchMeliStatus() {
    QUrl url(baseUrl_ + QStringLiteral("/meli/status"));
    // Escapes the characters that would split the query: "A&B" becomes "A%26B".
    const auto enc = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    QUrlQuery query;
    // The current time in milliseconds makes the address differ between calls, so a cached answer
    // to an earlier one does not match.
    query.setQuery(QStringLiteral("machine_id=") + enc(machineId_) + QStringLiteral("&_t=") +
                   QString::number(QDateTime::currentMSecsSinceEpoch()));
    // The text is already percent-encoded, hence the fully encoded form and strict parsing, which
    // keep the escapes as they are.
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    // This call does not pass through post(), so it repeats the address check before the key is
    // sent.
    data::requireAllowedCloudUrl(url);
    const net::HttpReply reply =
        co_await client_->get(url, data::withAccountKey(relayHeaders(), accountKey_), relayOptions(deadline_));
    co_return decodeRelayReply(reply);
}

QCoro::Task<QJsonObject> MarketplaceClient::disconnectMeliAccount(int64_t connectionId) {
    Body b(*this);
    b.w.key("connection_id").integer(connectionId);
    co_return co_await post(QStringLiteral("/meli/disconnect"), b.done());
}

QCoro::Task<QJsonObject> MarketplaceClient::startMeliConnect() {
    Body b(*this);
    co_return co_await post(QStringLiteral("/meli/connect"), b.done());
}

QCoro::Task<QJsonObject> MarketplaceClient::publishMeliItem(QString productSyncId, QString categoryId, QString title,
                                                            QString description, double price,
                                                            int64_t availableQuantity, QString condition,
                                                            bool freeShipping, std::optional<QStringList> pictures) {
    Body b(*this);
    b.w.key("product_sync_id").string(productSyncId).key("category_id").string(categoryId);
    // An empty title or description is omitted, whereas price, quantity, condition and shipping
    // are sent whatever their value.
    if (!title.isEmpty()) b.w.key("title").string(title);
    if (!description.isEmpty()) b.w.key("description").string(description);
    b.w.key("price").number(price).key("available_quantity").integer(availableQuantity);
    b.w.key("condition").string(condition).key("free_shipping").boolean(freeShipping);
    // An unset list and an empty one are treated alike: the pictures field is left out. Otherwise
    // the array has to be closed before done() closes the object around it.
    if (pictures && !pictures->isEmpty()) {
        b.w.key("pictures").beginArray();
        for (const QString& p : *pictures) b.w.string(p);
        b.w.endArray();
    }
    co_return co_await post(QStringLiteral("/meli/publish"), b.done());
}

QCoro::Task<QJsonObject> MarketplaceClient::fetchMeliCategories(QString parentId) {
    Body b(*this);
    // Sent even when empty, unlike the optional ids in the item calls.
    b.w.key("parent_id").string(parentId);
    co_return co_await post(QStringLiteral("/meli/categories"), b.done());
}

// The picture must arrive already encoded as base64, since it is written into the JSON unchanged.
// The sort order is fixed at 0.
QCoro::Task<QJsonObject> MarketplaceClient::uploadStoreImage(QString fileName, QString pictureBase64,
                                                             QString productSyncId) {
    Body b(*this);
    b.w.key("product_sync_id").string(productSyncId).key("image_base64").string(pictureBase64);
    b.w.key("filename").string(fileName).key("sort_order").integer(0);
    co_return co_await post(QStringLiteral("/store/upload-image"), b.done());
}

// A yes-or-no form of updateItemPriceStock(). The stock is sent in each call, the price only when
// set, and no connection is named.
QCoro::Task<bool> MarketplaceClient::updateListingPriceStock(QString productSyncId, int64_t stock,
                                                             std::optional<double> price) {
    try {
        // Stock and price come in the opposite order in the two methods, so they swap places here.
        const QJsonObject reply = co_await updateItemPriceStock(productSyncId, price, stock, std::nullopt);
        // Only a JSON true counts as success; a missing field, the number 1 or the text "true"
        // gives false.
        co_return reply.value(QLatin1String("success")) == QJsonValue(true);
    } catch (const std::exception&) {
        // A network failure, a refused address and an unreadable reply all end here, so the caller
        // cannot tell them from a relay that answered no.
        co_return false;
    }
}

}  // namespace bk::marketplace
