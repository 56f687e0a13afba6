/*
 * Routes API calls through handle(), which locks, records the request, waits if hanging is on,
 * checks the credentials and only then runs the route's handler. Handlers answer from the same
 * product and term lists that the set-up methods fill, so a product created over HTTP shows in
 * later lists and in product(). One mutex guards this state between the test's thread and the
 * server's. Switches and credentials are read per request, so a test can change them while the
 * server runs. Pictures take a shorter path, with no credentials and no hanging.
 */
#pragma once

// A stand-in for a WooCommerce shop's REST interface (v3) on 127.0.0.1, on its
// own thread, under any path prefix (a shop under a sub-path). It checks
// Basic authentication (401 otherwise), pages its products (per_page and
// page, or ignoring page when switched), searches and creates categories and
// tags, creates, updates and deletes products (refusals switchable, with a
// body), serves pictures on /img/, and can hang. Every request is recorded.

#include <httplib.h>

#include <QByteArray>
#include <QImage>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"

namespace bk::test {

// The route lambdas capture this, so the object must stay where it was built; its mutex member
// already rules out copying and moving.
class FakeWooServer {
public:
    struct Request {
        std::string method;
        std::string path;   // with the query
        QJsonObject body;   // parsed JSON body, empty when none
        std::string rawBody;
    };

    FakeWooServer() {
        // The optional shop prefix is capture group 1 even when it is absent, so a product id in
        // the routes below is group 2. For /tienda/wp-json/wc/v3/products/1003, group 1 is /tienda
        // and group 2 is 1003.
        const std::string api = R"((/.*)?/wp-json/wc/v3)";
        server_.Get(api + "/system_status", [this](const auto& req, auto& res) { handle(req, res, [](auto&, auto& r) {
            reply(r, 200, QJsonObject{{"environment", QJsonObject{}}});
        }); });
        server_.Get(api + "/products", [this](const auto& req, auto& res) {
            handle(req, res, [this](const auto& q, auto& r) { listProducts(q, r); });
        });
        server_.Post(api + "/products", [this](const auto& req, auto& res) {
            handle(req, res, [this](const auto& q, auto& r) { createProduct(q, r); });
        });
        server_.Put(api + R"(/products/(\d+))", [this](const auto& req, auto& res) {
            handle(req, res, [this](const auto& q, auto& r) { updateProduct(q, r); });
        });
        server_.Delete(api + R"(/products/(\d+))", [this](const auto& req, auto& res) {
            handle(req, res, [this](const auto& q, auto& r) { deleteProduct(q, r); });
        });
        for (const char* kind : {"categories", "tags"}) {
            // Copied into each lambda by value, because the handlers run long after this loop
            // variable is gone.
            const std::string k = kind;
            server_.Get(api + "/products/" + k, [this, k](const auto& req, auto& res) {
                handle(req, res, [this, k](const auto& q, auto& r) { searchTerms(k, q, r); });
            });
            server_.Post(api + "/products/" + k, [this, k](const auto& req, auto& res) {
                handle(req, res, [this, k](const auto& q, auto& r) { createTerm(k, q, r); });
            });
        }
        // Takes the lock itself instead of going through handle(). Picture requests still land in
        // requests_, so requests("GET") includes them, but they leave lastAuthorization_
        // untouched.
        server_.Get(R"(/img/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            requests_.push_back({req.method, req.path, {}, {}});
            ++imageRequests_;
            res.set_content(std::string(pngBytes().constData(), size_t(pngBytes().size())), "image/png");
        });
        // Comes last so that every route is registered before the first request can arrive.
        port_ = serveOnLoopback(server_, thread_);
    }

    ~FakeWooServer() {
        {
            // A hanging handler wakes only once stopping_ is true, so the flag is set and
            // signalled before the server is stopped. The block releases the mutex first, since
            // the woken handlers need it to return.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        stopServing(server_, thread_);
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    // A picture address of this server.
    QString image(const QString& path) const { return url() + QStringLiteral("/img/") + path; }

    // --- Set-up and switches ----------------------------------------------------------

    void setCredentials(std::string key, std::string secret) {
        std::lock_guard lock(mutex_);
        key_ = std::move(key);
        secret_ = std::move(secret);
    }
    // Products as the list answers them; those without "id" get the next id.
    void addProduct(QJsonObject product) {
        std::lock_guard lock(mutex_);
        // An id given by the test is kept and does not move nextId_, so it should stay clear of
        // the range counted from 1000.
        if (!product.contains("id")) product.insert("id", nextId_++);
        products_.push_back(product);
    }
    void clearProducts() {
        std::lock_guard lock(mutex_);
        products_.clear();
    }
    // Every list request answers the first page.
    void ignorePage(bool on = true) {
        std::lock_guard lock(mutex_);
        ignorePage_ = on;
    }
    // The list answers this status and body from the given page on.
    void failPage(int page, int status, std::string body) {
        std::lock_guard lock(mutex_);
        // With page 3, pages 1 and 2 are served and page 3 onwards fails; 0 turns the failure off.
        // Lookups by sku are not affected.
        failPage_ = page;
        failStatus_ = status;
        failBody_ = std::move(body);
    }
    void addTerm(const std::string& kind, const QString& name) {
        std::lock_guard lock(mutex_);
        terms_[kind].push_back(QJsonObject{{"id", nextId_++}, {"name", name}});
    }
    // Creating a category or tag is refused with 400.
    void refuseTermCreation(bool on = true) {
        std::lock_guard lock(mutex_);
        refuseTerms_ = on;
    }
    // Product writes (POST, PUT, DELETE) are refused with this status and body.
    void refuseWrites(int status, std::string body) {
        std::lock_guard lock(mutex_);
        // Status 0 lets writes through again. Categories and tags have their own switch,
        // refuseTermCreation().
        refuseStatus_ = status;
        refuseBody_ = std::move(body);
    }
    // Requests get no answer until the server stops.
    void hang(bool on = true) {
        std::lock_guard lock(mutex_);
        hang_ = on;
    }

    // --- What was asked --------------------------------------------------------------

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<Request> requests(const std::string& method) const {
        std::vector<Request> out;
        // Walks a copy taken by requests(), which does the locking. Locking here as well would
        // deadlock, as the mutex is not recursive.
        for (const auto& r : requests())
            if (r.method == method) out.push_back(r);
        return out;
    }
    void clearRequests() {
        std::lock_guard lock(mutex_);
        // Leaves imageRequests_ as it is, so the picture count runs over the server's whole life.
        requests_.clear();
    }
    int imageRequests() const {
        std::lock_guard lock(mutex_);
        return imageRequests_;
    }
    std::string lastAuthorization() const {
        std::lock_guard lock(mutex_);
        return lastAuthorization_;
    }
    std::optional<QJsonObject> product(long long id) const {
        std::lock_guard lock(mutex_);
        for (const auto& p : products_)
            if (p.value("id").toInteger() == id) return p;
        return std::nullopt;
    }
    int productCount() const {
        std::lock_guard lock(mutex_);
        return int(products_.size());
    }

    // A small PNG, so the pictures decode.
    static const QByteArray& pngBytes() {
        // Built once, on first use; the initialisation of a local static is thread-safe, so the
        // server's thread and a test may both ask for it.
        static const QByteArray bytes = [] {
            QImage img(4, 4, QImage::Format_RGB32);
            img.fill(Qt::red);
            QByteArray out;
            QBuffer buffer(&out);
            buffer.open(QIODevice::WriteOnly);
            img.save(&buffer, "PNG");
            return out;
        }();
        return bytes;
    }

private:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    static void reply(httplib::Response& res, int status, const QJsonValue& value) {
        res.status = status;
        // QJsonDocument takes an array or an object, not a bare value, hence the two branches.
        // Anything that is not an array goes out as an object.
        const QByteArray body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                                : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        res.set_content(body.toStdString(), "application/json");
    }

    // Records, checks the hang and the credentials; the handler runs under the lock.
    void handle(const httplib::Request& req, httplib::Response& res, const Handler& handler) {
        std::unique_lock lock(mutex_);
        Request r{req.method, req.path, {}, req.body};
        if (!req.params.empty()) {
            std::string query;
            // Parameters come decoded and sorted by name from httplib's multimap, so the recorded
            // text can differ from what was sent: ?per_page=5&page=2 is kept as
            // ?page=2&per_page=5.
            for (const auto& [k, v] : req.params) query += (query.empty() ? "?" : "&") + k + "=" + v;
            r.path += query;
        }
        // A body that is not a JSON object parses to an empty object; rawBody still holds what
        // came.
        r.body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        requests_.push_back(r);
        if (hang_) {
            // Waiting releases the mutex, so the test can still read the recorded requests and
            // others can arrive. The condition looks only at stopping_: hang(false) frees later
            // requests, not those already waiting here.
            wake_.wait(lock, [this] { return stopping_; });
            return;
        }
        // Stored before the comparison, so a test can also see the header of a request answered
        // with 401.
        lastAuthorization_ = req.get_header_value("Authorization");
        const std::string expected =
            "Basic " + QByteArray::fromStdString(key_ + ":" + secret_).toBase64().toStdString();
        if (lastAuthorization_ != expected) {
            reply(res, 401, QJsonObject{{"code", "woocommerce_rest_cannot_view"}, {"message", "Lo siento, no tenés permisos."}});
            return;
        }
        handler(req, res);
    }

    void listProducts(const httplib::Request& req, httplib::Response& res) {
        // A sku lookup answers all exact matches at once, before paging and failPage() come into
        // play; no match gives an empty list with 200.
        if (req.has_param("sku")) {
            QJsonArray found;
            for (const auto& p : products_)
                if (p.value("sku").toString().toStdString() == req.get_param_value("sku")) found.append(p);
            reply(res, 200, found);
            return;
        }
        const int perPage = req.has_param("per_page") ? std::stoi(req.get_param_value("per_page")) : 10;
        int page = req.has_param("page") ? std::stoi(req.get_param_value("page")) : 1;
        // Tested before ignorePage_ resets the number, so the failure goes by the page the client
        // asked for.
        if (failPage_ > 0 && page >= failPage_) {
            res.status = failStatus_;
            res.set_content(failBody_, "application/json");
            return;
        }
        if (ignorePage_) page = 1;
        QJsonArray list;
        // With per_page 2 and page 2, the start is index 2 and products 2 and 3 are listed. A page
        // past the end gives an empty list, which tells a client to stop.
        for (size_t i = size_t((page - 1) * perPage); i < products_.size() && list.size() < perPage; ++i)
            list.append(products_[i]);
        reply(res, 200, list);
    }

    bool refused(httplib::Response& res) {
        if (refuseStatus_ == 0) return false;
        res.status = refuseStatus_;
        res.set_content(refuseBody_, "application/json");
        return true;
    }

    void createProduct(const httplib::Request& req, httplib::Response& res) {
        // Refusal comes before any change, so a refused write alters no product and uses up no id.
        if (refused(res)) return;
        QJsonObject p = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        // Replaces any id sent in the body.
        p.insert("id", nextId_++);
        products_.push_back(p);
        reply(res, 201, p);
    }

    void updateProduct(const httplib::Request& req, httplib::Response& res) {
        if (refused(res)) return;
        const long long id = std::stoll(req.matches[2]);
        const QJsonObject changes = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        for (auto& p : products_)
            if (p.value("id").toInteger() == id) {
                // Merges top-level keys only: fields not sent keep their value, while a nested
                // object or array is replaced whole.
                for (auto it = changes.begin(); it != changes.end(); ++it) p.insert(it.key(), it.value());
                reply(res, 200, p);
                return;
            }
        reply(res, 404, QJsonObject{{"code", "woocommerce_rest_product_invalid_id"}, {"message", "ID inválido."}});
    }

    void deleteProduct(const httplib::Request& req, httplib::Response& res) {
        if (refused(res)) return;
        const long long id = std::stoll(req.matches[2]);
        for (auto it = products_.begin(); it != products_.end(); ++it)
            if (it->value("id").toInteger() == id) {
                // Copied before erase() destroys the element, as the answer carries the deleted
                // product. Returning straight after also avoids using the invalidated iterator.
                const QJsonObject p = *it;
                products_.erase(it);
                reply(res, 200, p);
                return;
            }
        reply(res, 404, QJsonObject{{"code", "woocommerce_rest_product_invalid_id"}, {"message", "ID inválido."}});
    }

    void searchTerms(const std::string& kind, const httplib::Request& req, httplib::Response& res) {
        const QString search = QString::fromStdString(req.get_param_value("search"));
        QJsonArray list;
        // A missing or empty search matches every term, since any string contains the empty one.
        // Otherwise part of the name is enough, in any case: "ropa" finds "Ropa de cama".
        for (const auto& t : terms_[kind])
            if (t.value("name").toString().contains(search, Qt::CaseInsensitive)) list.append(t);
        reply(res, 200, list);
    }

    void createTerm(const std::string& kind, const httplib::Request& req, httplib::Response& res) {
        if (refuseTerms_) {
            reply(res, 400, QJsonObject{{"code", "term_exists"}, {"message", "No se pudo crear."}});
            return;
        }
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        // Only the name is taken from the body. Names are not checked for duplicates, so creating
        // the same one twice gives two terms with different ids.
        const QJsonObject term{{"id", nextId_++}, {"name", body.value("name").toString()}};
        terms_[kind].push_back(term);
        reply(res, 201, term);
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Guards all the members below it; port_ needs no lock because it is set once in the
    // constructor. Mutable so that the const getters can lock.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::string key_ = "ck_prueba", secret_ = "cs_prueba";
    std::vector<QJsonObject> products_;
    std::map<std::string, std::vector<QJsonObject>> terms_;
    // Shared by products, categories and tags, and never reset, so a generated id is not handed
    // out twice even after clearProducts().
    long long nextId_ = 1000;
    bool ignorePage_ = false;
    int failPage_ = 0, failStatus_ = 0;
    std::string failBody_;
    bool refuseTerms_ = false;
    int refuseStatus_ = 0;
    std::string refuseBody_;
    bool hang_ = false;
    std::vector<Request> requests_;
    int imageRequests_ = 0;
    std::string lastAuthorization_;
};

}  // namespace bk::test
