#pragma once

// A stand-in for the cloud service's web store and Mercado Libre relay on
// 127.0.0.1, on its own threads.
//
// Store service under storeApiBase(): terminals must register (POST
// /erp/register) before the other calls, else 403 "Terminal no registrada";
// a site (or none), web orders that stay "new" until confirmed with PATCH,
// the editor link, actions, site and template lists. Any path can be given a
// raw reply (status, body, type), once or for good. GET /api/store/status
// answers the published store's address.
//
// Relay under relayBase(): orders, shipments and the listing map as set by
// the test, every other POST answered {"success":true}; a raw reply or a
// hang for all relay calls. Every request is recorded.

#include <httplib.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"

namespace bk::test {

class FakeStoreServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string query;  // as sent, still encoded
        std::map<std::string, std::string> params;  // decoded
        std::string body;
        std::string contentType;
        std::string accountKey;  // the key header
    };
    struct RawReply {
        int status = 200;
        std::string body;
        std::string type = "application/json";
        bool once = false;
    };

    FakeStoreServer() {
        auto handle = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
        server_.Get(".*", handle);
        server_.Post(".*", handle);
        server_.Patch(".*", handle);
        port_ = serveOnLoopback(server_, thread_);
    }
    ~FakeStoreServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        stopServing(server_, thread_);
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    QString storeApiBase() const { return url() + QStringLiteral("/tiendas"); }
    QString relayBase() const { return url() + QStringLiteral("/api"); }

    // --- Store switches -----------------------------------------------------------

    void registerMachine(const std::string& machineId) {
        std::lock_guard lock(mutex_);
        registered_.insert(machineId);
    }
    // Registrations are answered but change nothing.
    void ignoreRegistrations(bool on = true) {
        std::lock_guard lock(mutex_);
        ignoreRegistrations_ = on;
    }
    void setSite(std::optional<QJsonObject> site) {
        std::lock_guard lock(mutex_);
        site_ = std::move(site);
    }
    void addWebOrder(const QJsonObject& order) {
        std::lock_guard lock(mutex_);
        webOrders_.push_back({order, "new", {}, 0});
    }
    // The order with the same "id" now reads as given (the shop fixed it).
    void replaceWebOrder(const QJsonObject& order) {
        std::lock_guard lock(mutex_);
        for (WebOrder& o : webOrders_)
            if (o.order.value("id") == order.value("id")) o.order = order;
    }
    // Confirmations are refused with a 500 (the order stays new).
    void refuseConfirmations(bool on = true) {
        std::lock_guard lock(mutex_);
        refuseConfirmations_ = on;
    }
    // The list of new orders still shows confirmed ones, as a listing taken
    // just before another terminal confirmed them would.
    void offerConfirmedOrders(bool on = true) {
        std::lock_guard lock(mutex_);
        offerConfirmed_ = on;
    }
    int confirmationsAccepted(const QString& id) const {
        std::lock_guard lock(mutex_);
        for (const auto& o : webOrders_)
            if (o.order.value(QStringLiteral("id")).toVariant().toString() == id) return o.acceptedConfirmations;
        return 0;
    }
    std::string webOrderStatus(const QString& id) const {
        std::lock_guard lock(mutex_);
        for (const auto& o : webOrders_)
            if (o.order.value(QStringLiteral("id")).toVariant().toString() == id) return o.status;
        return {};
    }
    void setEditorUrl(std::string url) {
        std::lock_guard lock(mutex_);
        editorUrl_ = std::move(url);
    }
    void setStoreUrl(std::string url) {
        std::lock_guard lock(mutex_);
        storeUrl_ = std::move(url);
    }
    // The reply of every request to `path` (no query), before anything else.
    void setRaw(const std::string& path, RawReply reply) {
        std::lock_guard lock(mutex_);
        raw_[path] = std::move(reply);
    }
    void clearRaw() {
        std::lock_guard lock(mutex_);
        raw_.clear();
    }

    // --- Store service: catalog push, media upload, site actions, templates ------
    //
    // POST /sync/push records every product row and answers "success" with
    // the products result set here ("ok" by default); POST /media/upload
    // answers http://127.0.0.1:<port>/media/<n>; GET /erp/sites and
    // /erp/templates give the lists set here; an action under /erp/ answers
    // the data set for it (an empty object otherwise).

    void setPushProductsResult(std::string result) {
        std::lock_guard lock(mutex_);
        pushProductsResult_ = std::move(result);
    }
    std::vector<QJsonObject> pushedProducts() const {
        std::lock_guard lock(mutex_);
        return pushedProducts_;
    }
    std::vector<QJsonObject> pushedCategories() const {
        std::lock_guard lock(mutex_);
        return pushedCategories_;
    }
    int uploads() const {
        std::lock_guard lock(mutex_);
        return uploads_;
    }
    void setSites(QJsonArray sites) {
        std::lock_guard lock(mutex_);
        sites_ = std::move(sites);
    }
    void setTemplates(QJsonArray templates) {
        std::lock_guard lock(mutex_);
        templates_ = std::move(templates);
    }
    // The reply data of the action ("publish", "domains", ...).
    void setActionData(const std::string& action, QJsonObject data) {
        std::lock_guard lock(mutex_);
        actionData_[action] = std::move(data);
    }

private:
    // Store-service paths of the catalog and the site setup; false for others.
    bool serveStoreSide(const std::string& path, const httplib::Request& req, httplib::Response& res) {
        if (path == "/sync/push" && req.method == "POST") {
            const QJsonObject data = parse(req.body).value(QStringLiteral("data")).toObject();
            for (const auto& row : data.value(QStringLiteral("products")).toArray()) pushedProducts_.push_back(row.toObject());
            pushedCategories_.clear();
            for (const auto& row : data.value(QStringLiteral("categories")).toArray())
                pushedCategories_.push_back(row.toObject());
            res.set_content(encode({{"status", "success"},
                                    {"results", QJsonObject{{"products", QString::fromStdString(pushProductsResult_)}}}}),
                            "application/json");
            return true;
        }
        if (path == "/media/upload" && req.method == "POST") {
            ++uploads_;
            const QString address = url() + QStringLiteral("/media/%1").arg(uploads_);
            res.set_content(encode({{"success", true}, {"data", QJsonObject{{"url", address}}}}), "application/json");
            return true;
        }
        if (req.method == "GET" && (path == "/erp/sites" || path == "/erp/templates")) {
            res.set_content(encode({{"success", true}, {"data", path == "/erp/sites" ? sites_ : templates_}}),
                            "application/json");
            return true;
        }
        if (req.method == "POST" && path.rfind("/erp/", 0) == 0) {
            const auto found = actionData_.find(path.substr(5));
            if (found == actionData_.end()) return false;
            res.set_content(encode({{"success", true}, {"data", found->second}}), "application/json");
            return true;
        }
        return false;
    }

    std::string pushProductsResult_ = "ok";
    std::vector<QJsonObject> pushedProducts_, pushedCategories_;
    int uploads_ = 0;
    QJsonArray sites_, templates_;
    std::map<std::string, QJsonObject> actionData_;

public:

    // --- Relay switches ------------------------------------------------------------

    void setRelayOrders(QJsonArray orders) {
        std::lock_guard lock(mutex_);
        relayOrders_ = std::move(orders);
    }
    void setRelayShipments(QJsonArray shipments) {
        std::lock_guard lock(mutex_);
        relayShipments_ = std::move(shipments);
    }
    void setItemsMap(QJsonArray items) {
        std::lock_guard lock(mutex_);
        itemsMap_ = std::move(items);
    }
    void setRelayRaw(std::optional<RawReply> reply) {
        std::lock_guard lock(mutex_);
        relayRaw_ = std::move(reply);
    }
    // Relay requests get no answer until the server stops.
    void hangRelay(bool on = true) {
        std::lock_guard lock(mutex_);
        hangRelay_ = on;
    }

    // --- Relay switches of the Mercado Libre screen ---------------------------------------

    // The questions reply: the list, "unanswered" and "synced_rows".
    void setQuestions(QJsonArray questions, int unanswered, int syncedRows = 0) {
        std::lock_guard lock(mutex_);
        questions_ = std::move(questions);
        unanswered_ = unanswered;
        syncedRows_ = syncedRows;
    }
    // The categories under a parent id ("" for the top level).
    void setCategories(const std::string& parentId, QJsonArray categories) {
        std::lock_guard lock(mutex_);
        categories_[parentId] = std::move(categories);
    }
    // The status reply's keys besides "success" and "used".
    void setMeliStatus(QJsonObject status) {
        std::lock_guard lock(mutex_);
        meliStatus_ = std::move(status);
    }
    void setLinkedAccounts(int used) {
        std::lock_guard lock(mutex_);
        linkedAccounts_ = used;
    }
    // A seller finished the authorisation in the browser.
    void raiseLinkedAccounts() {
        std::lock_guard lock(mutex_);
        ++linkedAccounts_;
    }
    // The shipment label, sent in Base64 (or `base64` as it is when given).
    void setLabel(QByteArray bytes, std::string contentType, std::optional<std::string> base64 = {}) {
        std::lock_guard lock(mutex_);
        label_ = std::move(bytes);
        labelType_ = std::move(contentType);
        labelBase64_ = std::move(base64);
    }
    // The relay refuses `path`: {"success":false}, with "error" when given.
    void refuseRelayPath(const std::string& path, std::optional<QString> error = {}) {
        std::lock_guard lock(mutex_);
        refusedRelay_[path] = std::move(error);
    }
    void clearRelayRefusals() {
        std::lock_guard lock(mutex_);
        refusedRelay_.clear();
    }
    // The orders reply's "pending"; none leaves the key out.
    void setOrdersPending(std::optional<int> pending) {
        std::lock_guard lock(mutex_);
        ordersPending_ = pending;
    }
    // The upload's "public_url"; none leaves the key out.
    void setUploadUrl(std::optional<QString> url) {
        std::lock_guard lock(mutex_);
        uploadUrl_ = std::move(url);
    }

    // --- What happened ---------------------------------------------------------------

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<Request> requestsTo(const std::string& path) const {
        std::vector<Request> out;
        for (const Request& r : requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    void clearRequests() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

    static QJsonObject parse(const std::string& body) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    }

private:
    struct WebOrder {
        QJsonObject order;
        std::string status;
        std::string confirmedBy;
        int acceptedConfirmations = 0;
    };

    static std::string encode(const QJsonObject& object) {
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        Request r{req.method, req.path, {}, {}, req.body, req.get_header_value("Content-Type"),
                  req.get_header_value("X-License-Key")};
        if (const auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
        for (const auto& [k, v] : req.params) r.params[k] = v;
        requests_.push_back(r);

        if (const auto raw = raw_.find(req.path); raw != raw_.end()) {
            const RawReply reply = raw->second;
            if (reply.once) raw_.erase(raw);
            res.status = reply.status;
            res.set_content(reply.body, reply.type);
            return;
        }
        const std::string store = "/tiendas";
        if (req.path.rfind("/api/meli/", 0) == 0 || req.path == "/api/store/upload-image") {
            relay(lock, req, res);
            return;
        }
        if (req.path == "/api/store/status") {
            const bool has = !storeUrl_.empty();
            res.set_content(encode({{"success", true}, {"has_store", has},
                                    {"store_url", QString::fromStdString(storeUrl_)}}),
                            "application/json");
            return;
        }
        if (req.path.rfind(store, 0) != 0) {
            res.status = 404;
            return;
        }
        const std::string path = req.path.substr(store.size());
        std::string machine;
        if (req.method == "GET") {
            machine = r.params["machine_id"];
        } else {
            machine = parse(req.body).value(QStringLiteral("machine_id")).toString().toStdString();
        }
        if (path == "/erp/register") {
            if (!ignoreRegistrations_) {
                const bool created = registered_.insert(machine).second;
                res.set_content(encode({{"success", true}, {"data", QJsonObject{{"created", created}}}}),
                                "application/json");
            } else {
                res.set_content(encode({{"success", true}, {"data", QJsonObject{{"created", true}}}}),
                                "application/json");
            }
            return;
        }
        if (!registered_.count(machine)) {
            res.status = 403;
            res.set_content(encode({{"error", QJsonObject{{"message", "Terminal no registrada"}}}}),
                            "application/json");
            return;
        }
        if (serveStoreSide(path, req, res)) return;
        if (path == "/erp/site") {
            QJsonObject reply{{"success", true}};
            if (site_) reply.insert(QStringLiteral("data"), *site_);
            res.set_content(encode(reply), "application/json");
        } else if (path == "/erp/orders" && req.method == "GET") {
            QJsonArray orders;
            for (const auto& o : webOrders_)
                if (o.status == "new" || offerConfirmed_) orders.append(o.order);
            res.set_content(encode({{"success", true}, {"data", QJsonObject{{"orders", orders}}}}),
                            "application/json");
        } else if (path.rfind("/erp/orders/", 0) == 0 && req.method == "PATCH") {
            if (refuseConfirmations_) {
                res.status = 500;
                return;
            }
            // Like the service: an order is confirmed by one terminal; the same
            // terminal may confirm it again, another one is refused.
            const QString id = QString::fromStdString(path.substr(12));
            for (auto& o : webOrders_) {
                if (o.order.value(QStringLiteral("id")).toVariant().toString() != id) continue;
                if (o.status != "new" && !o.confirmedBy.empty() && o.confirmedBy != machine) {
                    res.status = 409;
                    res.set_content(R"({"success":false,"error":{"message":"El pedido ya fue confirmado."}})",
                                    "application/json");
                    return;
                }
                o.status = parse(req.body).value(QStringLiteral("status")).toString().toStdString();
                o.confirmedBy = machine;
                ++o.acceptedConfirmations;
            }
            res.set_content(R"({"success":true})", "application/json");
        } else if (path == "/erp/editor-link") {
            res.set_content(encode({{"success", true},
                                    {"data", QJsonObject{{"url", QString::fromStdString(editorUrl_)}}}}),
                            "application/json");
        } else {
            res.set_content(R"({"success":true,"data":{}})", "application/json");
        }
    }

    void relay(std::unique_lock<std::mutex>& lock, const httplib::Request& req, httplib::Response& res) {
        if (hangRelay_) {
            wake_.wait(lock, [this] { return stopping_; });
            return;
        }
        if (relayRaw_) {
            res.status = relayRaw_->status;
            res.set_content(relayRaw_->body, relayRaw_->type);
            return;
        }
        QJsonObject reply{{"success", true}};
        if (req.path == "/api/meli/orders") reply.insert(QStringLiteral("orders"), relayOrders_);
        if (req.path == "/api/meli/shipments") reply.insert(QStringLiteral("shipments"), relayShipments_);
        if (req.path == "/api/meli/items_map") reply.insert(QStringLiteral("items"), itemsMap_);
        relayScreenReply(req, reply);
        res.set_content(encode(reply), "application/json");
    }

    // The replies of the screen's relay endpoints, on top of the plain success.
    void relayScreenReply(const httplib::Request& req, QJsonObject& reply) {
        const QJsonObject body = parse(req.body);
        if (req.path == "/api/meli/status") {
            for (auto it = meliStatus_.begin(); it != meliStatus_.end(); ++it) reply.insert(it.key(), it.value());
            reply.insert(QStringLiteral("used"), linkedAccounts_);
        } else if (req.path == "/api/meli/orders") {
            if (ordersPending_) reply.insert(QStringLiteral("pending"), *ordersPending_);
        } else if (req.path == "/api/meli/questions") {
            QJsonArray shown;
            const QString status = body.value(QStringLiteral("status")).toString();
            for (const QJsonValue& q : questions_)
                if (status.isEmpty() || q.toObject().value(QStringLiteral("status")).toString(
                                            QStringLiteral("UNANSWERED")) == status)
                    shown.append(q);
            reply.insert(QStringLiteral("questions"), shown);
            reply.insert(QStringLiteral("unanswered"), unanswered_);
            reply.insert(QStringLiteral("synced_rows"), body.value(QStringLiteral("sync")).toBool() ? syncedRows_ : 0);
        } else if (req.path == "/api/meli/categories") {
            const auto found = categories_.find(body.value(QStringLiteral("parent_id")).toString().toStdString());
            reply.insert(QStringLiteral("categories"), found == categories_.end() ? QJsonArray() : found->second);
        } else if (req.path == "/api/meli/connect") {
            reply.insert(QStringLiteral("auth_url"), QStringLiteral("https://auth.mercadolibre.test/authorization?id=1"));
        } else if (req.path == "/api/meli/publish") {
            reply.insert(QStringLiteral("item"), QJsonObject{{"ml_item_id", "MLA900"}});
        } else if (req.path == "/api/store/upload-image") {
            if (uploadUrl_) reply.insert(QStringLiteral("public_url"), *uploadUrl_);
        } else if (req.path == "/api/meli/shipment/label") {
            reply.insert(QStringLiteral("label_base64"),
                         labelBase64_ ? QString::fromStdString(*labelBase64_) : QString::fromLatin1(label_.toBase64()));
            reply.insert(QStringLiteral("content_type"), QString::fromStdString(labelType_));
        }
        if (const auto refused = refusedRelay_.find(req.path); refused != refusedRelay_.end()) {
            reply = QJsonObject{{"success", false}};
            if (refused->second) reply.insert(QStringLiteral("error"), *refused->second);
        }
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::set<std::string> registered_;
    bool ignoreRegistrations_ = false;
    std::optional<QJsonObject> site_;
    std::vector<WebOrder> webOrders_;
    bool refuseConfirmations_ = false;
    bool offerConfirmed_ = false;
    std::string editorUrl_ = "https://editor.example.test/s/1";
    std::string storeUrl_;
    std::map<std::string, RawReply> raw_;
    QJsonArray relayOrders_, relayShipments_, itemsMap_;
    std::optional<RawReply> relayRaw_;
    bool hangRelay_ = false;
    QJsonArray questions_;
    int unanswered_ = 0, syncedRows_ = 0;
    std::map<std::string, QJsonArray> categories_;
    QJsonObject meliStatus_{{"app_configured", true}, {"connections", QJsonArray()}, {"webhook_url", ""}};
    int linkedAccounts_ = 0;
    QByteArray label_;
    std::string labelType_ = "image/png";
    std::optional<std::string> labelBase64_;
    std::map<std::string, std::optional<QString>> refusedRelay_;
    std::optional<int> ordersPending_;
    std::optional<QString> uploadUrl_ = QStringLiteral("https://cdn.relay.test/meli.jpg");
    std::vector<Request> requests_;
};

}  // namespace bk::test
