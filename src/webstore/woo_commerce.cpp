/*
 * Talks to a WooCommerce shop over its REST API: imports the shop's products page by page, pushes
 * a local product with its category and tags, updates or deletes single products, and brings the
 * shop's stock in line with the local one. An operation of the service first takes a session (base
 * address and auth headers) from the current business profile and does nothing when there is none.
 * Requests pass an address check before the keys leave, and almost all of them go through send().
 * Errors are logged here, and then either rethrown to the caller or swallowed, depending on the
 * operation. The coroutines share the importing_ flag, which keeps imports from overlapping.
 */
#include "webstore/woo_commerce.h"
#include "platform/core/numbers.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <qcoro/qcorotimer.h>

#include "catalog/product_images.h"
#include "data/database_service.h"
#include "platform/core/errors.h"
#include "platform/store/database.h"
#include "platform/system/log_categories.h"
#include "platform/system/secret_box.h"
#include "app/business_profile_repository.h"
#include "sync/wire_json.h"
#include "webstore/woo_import.h"

namespace bk::webstore {

namespace {

QJsonDocument parseJson(const QByteArray& body) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // An unreadable body has to throw: fromJson would hand back a null document, whose array is
    // empty, and importPages takes an empty list as the end of the catalog.
    if (error.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("La respuesta de WooCommerce no se puede leer (no es JSON válido)."));
    return doc;
}

QJsonArray jsonList(const QByteArray& body) {
    const QJsonDocument doc = parseJson(body);
    if (!doc.isArray()) throw AppError(QStringLiteral("La respuesta de WooCommerce no es una lista."));
    return doc.array();
}

QJsonObject jsonObject(const QByteArray& body) {
    const QJsonDocument doc = parseJson(body);
    if (!doc.isObject()) throw AppError(QStringLiteral("La respuesta de WooCommerce no es un objeto."));
    return doc.object();
}

// A shop id as an integer; a text or fraction is no id.
int64_t integerId(const QJsonValue& value) {
    // JSON numbers arrive as doubles, so 15.0 passes as 15, while 15.5 or the text "15" throws.
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d)) return int64_t(d);
    }
    throw AppError(QStringLiteral("La respuesta de WooCommerce trae un id que no es válido: ") +
                   sync::jsonTextForm(value));
}

void logLine(const QString& text) { qCWarning(lcWebstore).noquote() << text; }

QString importedText(int count) {
    return QStringLiteral("Se importaron/actualizaron %1 productos.").arg(count);
}

// Up to five names, then how many more.
QString someOf(const QStringList& names) {
    // With seven names the text lists the first five and ends in " y 2 más"; with five or fewer
    // nothing is added.
    constexpr qsizetype kShown = 5;
    QString text = names.mid(0, kShown).join(QStringLiteral(", "));
    if (names.size() > kShown) text += QStringLiteral(" y %1 más").arg(names.size() - kShown);
    return text;
}

}  // namespace

// Adds the slash between address and API path when the address lacks one, so both spellings of the
// shop address give the same base.
QString wooApiBase(const QString& storeUrl) {
    QString base = storeUrl;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base + kWooApiPath;
}

QString wooApiBase(const data::BusinessProfile& profile) { return wooApiBase(profile.wooStoreUrl.value_or(QString())); }

net::Headers wooAuthHeaders(const QString& key, const QString& secret) {
    // Basic authentication sends key and secret joined by a colon in Base64, which is an encoding
    // and hides nothing. That is why addresses go through checkedUrl before these headers are
    // sent.
    const QByteArray pair = (key + QLatin1Char(':') + secret).toUtf8();
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Basic ") + pair.toBase64()},
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
}

net::Headers wooAuthHeaders(const data::BusinessProfile& profile) {
    return wooAuthHeaders(profile.wooConsumerKey.value_or(QString()), profile.wooConsumerSecret.value_or(QString()));
}

bool wooAddressAllowed(const QUrl& url) { return net::isHttpsOrLoopback(url); }

// Takes the first of the three fields that holds a finite number above zero, so the regular price
// wins over a sale price. With "regular_price" empty and "price" at "9.99" the result is 9.99;
// when no field qualifies, the caller's fallback is returned.
double wooProductPrice(const QJsonObject& product, double fallback) {
    for (const char* key : {"regular_price", "price", "sale_price"}) {
        const QJsonValue v = product.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) continue;
        QString text = wooValueText(v).trimmed();
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok && std::isfinite(value) && value > 0) return value;
    }
    return fallback;
}

QString decodeWooEntities(QString text) {
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#039;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return text;
}

QString wooDecimalText(double value) { return QString::fromLatin1(sync::jsonNumber(value)); }

// Splits a free text into the length, width and height texts the shop expects: "10 x 20 x 5 cm"
// gives 10, 20 and 5, and "10x20" gives a height of "0". A single figure gives nothing, and pieces
// after the third are ignored. The pieces stay text and are not checked to be numbers.
std::optional<QJsonObject> wooDimensions(const QString& dimensions) {
    QString text = dimensions.trimmed();
    if (text.isEmpty()) return std::nullopt;
    text = text.toLower();
    // "cm" has to go before "m"; the other way round "5cm" would be left as "5c".
    text.remove(QStringLiteral("cm"));
    text.remove(QStringLiteral("m"));
    text = text.trimmed();
    static const QRegularExpression separators(QStringLiteral("[xX*]"));
    QStringList pieces;
    for (const QString& piece : text.split(separators)) {
        const QString t = piece.trimmed();
        if (!t.isEmpty()) pieces << t;
    }
    if (pieces.size() >= 3)
        return QJsonObject{{QStringLiteral("length"), pieces[0]}, {QStringLiteral("width"), pieces[1]},
                           {QStringLiteral("height"), pieces[2]}};
    if (pieces.size() == 2)
        return QJsonObject{{QStringLiteral("length"), pieces[0]}, {QStringLiteral("width"), pieces[1]},
                           {QStringLiteral("height"), QStringLiteral("0")}};
    return std::nullopt;
}

// The fraction is cut toward zero, so 4.7 becomes 4 and -0.5 becomes 0. A stock for which
// checkedInt64 gives no value counts as 0. Pushes and the reconciliation both use this figure,
// which keeps them agreeing on what "in step" means.
int64_t wooWholeStock(const data::Product& product) {
    const double stock = product.effectiveStock();
    return checkedInt64(std::trunc(stock)).value_or(0);
}

namespace {

net::RequestOptions wooOptions(std::chrono::milliseconds deadline) {
    net::RequestOptions options;
    options.timeout = deadline;
    options.deadline = deadline;
    return options;
}

// Refuses an address the keys must not travel to, like an unreachable shop.
QUrl checkedUrl(const QString& address) {
    // Strict mode leaves a malformed address as an invalid URL instead of letting Qt repair it
    // into something the user did not type.
    const QUrl url(address, QUrl::StrictMode);
    net::requireSecureEndpoint(url, kWooAddressWhose);
    return url;
}

}  // namespace

// Tries the keys as typed, without needing a saved profile. Only a 200 counts as success; a
// refused address, a network failure or any other status gives false, with exceptions written to
// the log, so the caller has nothing to catch.
QCoro::Task<bool> testWooConnection(QString storeUrl, QString key, QString secret, std::chrono::milliseconds deadline) {
    try {
        const QUrl url = checkedUrl(wooApiBase(storeUrl) + QStringLiteral("/system_status"));
        auto request = net::HttpClient().get(url, wooAuthHeaders(key, secret), wooOptions(deadline));
        const net::HttpReply reply = co_await request;
        co_return reply.status == 200;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error probando conexión WooCommerce: ") + errorText(e));
        co_return false;
    }
}

// An empty saveImage falls back to catalog::saveRemoteImage, so imports always have a way to store
// pictures; passing another one replaces the download.
WooCommerceService::WooCommerceService(DatabaseSource database, ProfileReader readProfile, ImageSaver saveImage)
    : database_(std::move(database)),
      readProfile_(std::move(readProfile)),
      saveImage_(saveImage ? std::move(saveImage) : ImageSaver(catalog::saveRemoteImage)) {}

// Gives no session when there is no profile, when sync is switched off, or when the stored address
// is an empty text. It is built anew on each call, so changed settings apply from the next
// operation, while one already running keeps the address and keys it started with.
std::optional<WooCommerceService::Session> WooCommerceService::session() const {
    const std::optional<data::BusinessProfile> profile = readProfile_();
    if (!profile || !profile->wooEnableSync) return std::nullopt;
    if (profile->wooStoreUrl && profile->wooStoreUrl->isEmpty()) return std::nullopt;
    return Session{wooApiBase(*profile), wooAuthHeaders(*profile)};
}

net::RequestOptions WooCommerceService::options() const { return wooOptions(deadline_); }

// Checks the address and sends one request. A verb other than GET, POST or PUT goes out as a
// DELETE, and its body is dropped, so a new verb needs its own branch here. The status is not
// judged: callers decide what counts as failure. The arguments are taken by value because the
// coroutine uses them after it may have been suspended.
QCoro::Task<net::HttpReply> WooCommerceService::send(QByteArray verb, QString address, net::Headers headers,
                                                     QByteArray body) {
    const QUrl url = checkedUrl(address);
    net::HttpClient client;
    if (verb == "GET") {
        auto request = client.get(url, headers, options());
        co_return co_await request;
    }
    if (verb == "POST") {
        auto request = client.post(url, headers, body, options());
        co_return co_await request;
    }
    if (verb == "PUT") {
        auto request = client.put(url, headers, body, options());
        co_return co_await request;
    }
    auto request = client.deleteResource(url, headers, {}, options());
    co_return co_await request;
}

// --- Import --------------------------------------------------------------------------

QCoro::Task<int> WooCommerceService::importWooProducts() {
    const std::optional<Session> s = session();
    if (!s) co_return 0;
    // One import at a time: the job and the button would match the same products.
    while (importing_) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    // Nothing is awaited between the loop's last check and this line, so on one event loop no
    // second import can slip in. Both exits below must clear the flag, before returning or
    // rethrowing; left set, it would keep later imports waiting forever.
    importing_ = true;
    try {
        auto pages = importPages(*s);
        const int count = co_await pages;
        importing_ = false;
        co_return count;
    } catch (const std::exception& e) {
        importing_ = false;
        logLine(QStringLiteral("Error importing products from WooCommerce: ") + errorText(e));
        throw;
    }
}

// Collects a page, writes it, then asks for the next, until the shop sends an empty page or one
// with no new ids. Pages already written stay stored when a later one fails, which is why the
// error texts carry the count so far.
QCoro::Task<int> WooCommerceService::importPages(Session s) {
    const std::optional<data::BusinessProfile> profile = readProfile_();
    // Without a profile the rate handed to the collected products is 21 percent.
    const double vatRate = profile ? profile->defaultVatRate : 21.0;
    store::Database& db = database_();
    int count = 0;
    QStringList refused;
    bool bounded = false;
    QSet<QString> seen;  // shop ids of this run, to notice a shop that ignores the page
    for (int page = 1;; ++page) {
        // The limit is tested before the request, so with a limit of 50 pages 1 to 50 are asked
        // for, and reaching 51 ends the loop as bounded.
        if (page > maxImportPages_) {
            bounded = true;
            break;
        }
        auto request = send("GET", s.base + QStringLiteral("/products?per_page=100&page=") + QString::number(page),
                            s.headers);
        const net::HttpReply reply = co_await request;
        if (reply.status != 200) {
            logLine(QStringLiteral("WooCommerce API error on page %1: ").arg(page) + reply.text());
            // A refused or failed page is no finished import.
            QString text = QStringLiteral("WooCommerce respondió con el error %1 en la página %2.")
                               .arg(reply.status)
                               .arg(page);
            // Tells the user that the earlier pages did go in, although the import as a whole ends
            // in an error.
            if (count > 0) text += QLatin1Char(' ') + importedText(count);
            throw AppError(text);
        }
        const QJsonArray list = jsonList(reply.body);
        if (list.isEmpty()) break;
        bool anyNew = false;
        // The whole page is checked before any product of it is collected, so an unreadable entry
        // stops the import with nothing from this page written.
        for (const QJsonValue& v : list) {
            if (!v.isObject()) throw AppError(QStringLiteral("La respuesta de WooCommerce trae un producto que no se puede leer."));
            const QString id = wooValueText(v.toObject().value(QLatin1String("id")));
            if (!seen.contains(id)) anyNew = true;
            seen.insert(id);
        }
        // A shop that ignores the page number sends the same products for page 2 as for page 1.
        // Their ids are all in `seen` by then, so the loop ends here instead of running up to the
        // page limit.
        if (!anyNew) break;
        // Collecting can suspend, so it fills a batch first; the write then follows in one plain
        // call with no wait in the middle of the page.
        WooImportPage batch;
        for (const QJsonValue& v : list) {
            auto collecting = collectWooProduct(db, batch, v.toObject(), vatRate, saveImage_);
            co_await collecting;
        }
        writeWooImportPage(db, batch);
        count += batch.count;
        refused << batch.refused;
    }
    // Only a complete import returns its count. One cut off at the page limit, or with refused
    // products, throws a message instead, even though everything else is already stored, so
    // callers must not read the exception as "nothing imported".
    if (!bounded && refused.isEmpty()) co_return count;
    QString text = importedText(count);
    if (bounded)
        text += QStringLiteral(" La importación se detuvo después de %1 páginas: la tienda seguía enviando productos.")
                    .arg(maxImportPages_);
    if (!refused.isEmpty())
        text += QStringLiteral(" Sin importar por precio o stock fuera de rango: ") + someOf(refused) + QLatin1Char('.');
    throw AppError(text);
}

// --- Push ----------------------------------------------------------------------------

QCoro::Task<std::optional<int64_t>> WooCommerceService::findOrCreateTerm(QString kind, QString name, QString base,
                                                                         net::Headers headers) {
    // `kind` is the path segment, "categories" or "tags"; both work the same way in the API, so
    // one function serves both.
    const QString path = base + QStringLiteral("/products/") + kind;
    auto searching = send("GET", path + QStringLiteral("?search=") + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                          headers);
    const net::HttpReply found = co_await searching;
    if (found.status == 200) {
        // The search also returns partial matches: looking for "Pan" may bring "Panadería". Only a
        // name equal apart from upper and lower case is reused; otherwise the term is created.
        const QString wanted = name.toLower();
        for (const QJsonValue& v : jsonList(found.body)) {
            const QJsonObject term = v.toObject();
            if (term.value(QLatin1String("name")).toString().toLower() == wanted)
                co_return integerId(term.value(QLatin1String("id")));
        }
    }
    sync::JsonWriter w;
    w.beginObject().key("name").string(name).endObject();
    auto creating = send("POST", path, headers, w.take());
    const net::HttpReply created = co_await creating;
    // A refused creation gives no id rather than an error. An answer whose id is not a whole
    // number throws, and pushProductToWoo catches that for the one term.
    if (created.status != 201 && created.status != 200) co_return std::nullopt;
    co_return integerId(jsonObject(created.body).value(QLatin1String("id")));
}

QCoro::Task<std::optional<int64_t>> WooCommerceService::findOrCreateWooCategory(QString name, QString base,
                                                                                net::Headers headers) {
    auto task = findOrCreateTerm(QStringLiteral("categories"), name, base, headers);
    co_return co_await task;
}

QCoro::Task<std::optional<int64_t>> WooCommerceService::findOrCreateWooTag(QString name, QString base,
                                                                           net::Headers headers) {
    auto task = findOrCreateTerm(QStringLiteral("tags"), name, base, headers);
    co_return co_await task;
}

QCoro::Task<QString> WooCommerceService::wooProductIdBySku(QString base, net::Headers headers, QString sku) {
    // A product without a barcode cannot be matched, so the shop is not asked and the caller goes
    // on to create it.
    if (sku.isEmpty()) co_return QString();
    auto request = send("GET", base + QStringLiteral("/products?sku=") + QString::fromLatin1(QUrl::toPercentEncoding(sku)),
                        headers);
    const net::HttpReply reply = co_await request;
    if (reply.status != 200)
        throw AppError(QStringLiteral("Failed to look up product on WooCommerce: ") + reply.text());
    for (const QJsonValue& v : QJsonDocument::fromJson(reply.body).array()) {
        const QJsonObject o = v.toObject();
        // The SKU is compared again here, exactly and with case, because the id found decides
        // which shop product gets overwritten.
        if (o.value(QLatin1String("sku")).toString() != sku) continue;
        const QJsonValue idValue = o.value(QLatin1String("id"));
        if (idValue.isDouble() || idValue.isString()) co_return sync::jsonTextForm(idValue);
    }
    co_return QString();
}

// Resolves category and tags, builds one body, then updates the shop's product or creates it, and
// finally stores the shop's id locally. Failures of the product request itself are logged and
// rethrown; without a session it returns quietly.
QCoro::Task<void> WooCommerceService::pushProductToWoo(data::Product product) {
    const std::optional<Session> s = session();
    if (!s) co_return;

    // A category or tag that fails is logged and left out, since a missing label should not stop
    // the price and stock from reaching the shop. Each tag has its own try, so one failure does
    // not lose the others.
    std::optional<int64_t> categoryId;
    if (product.category && !product.category->isEmpty()) {
        try {
            auto finding = findOrCreateWooCategory(*product.category, s->base, s->headers);
            categoryId = co_await finding;
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Error syncing category for push: ") + errorText(e));
        }
    }
    std::vector<int64_t> tagIds;
    if (product.tags)
        for (const QString& tag : *product.tags) {
            try {
                auto finding = findOrCreateWooTag(tag, s->base, s->headers);
                if (const std::optional<int64_t> id = co_await finding) tagIds.push_back(*id);
            } catch (const std::exception& e) {
                logLine(QStringLiteral("Error syncing tag for push: ") + errorText(e));
            }
        }
    const std::optional<QJsonObject> dimensions =
        product.dimensions ? wooDimensions(*product.dimensions) : std::nullopt;

    sync::JsonWriter w;
    w.beginObject();
    w.key("name").string(product.name);
    w.key("type").string(QStringLiteral("simple"));
    // WooCommerce takes prices, weights and dimensions as text, while the stock quantity below is
    // a number.
    w.key("regular_price").string(wooDecimalText(product.price));
    w.key("description").string(product.description.value_or(QString()));
    w.key("short_description").string(product.shortDescription.value_or(QString()));
    w.key("sku").string(product.barcode);
    w.key("manage_stock").boolean(true);
    w.key("stock_quantity").integer(wooWholeStock(product));
    w.key("status").string(QStringLiteral("publish"));
    // Categories and tags are written only when an id was found. An empty list would tell the shop
    // to remove the ones it has; a missing key leaves them as they are on an update.
    if (categoryId) w.key("categories").beginArray().beginObject().key("id").integer(*categoryId).endObject().endArray();
    if (!tagIds.empty()) {
        w.key("tags").beginArray();
        for (int64_t id : tagIds) w.beginObject().key("id").integer(id).endObject();
        w.endArray();
    }
    if (product.weight) w.key("weight").string(wooDecimalText(*product.weight));
    if (dimensions)
        w.key("dimensions")
            .beginObject()
            .key("length")
            .string(dimensions->value(QLatin1String("length")).toString())
            .key("width")
            .string(dimensions->value(QLatin1String("width")).toString())
            .key("height")
            .string(dimensions->value(QLatin1String("height")).toString())
            .endObject();
    w.endObject();
    const QByteArray body = w.take();

    try {
        // A product already linked is updated by its id and the function ends here, as there is no
        // new link to store.
        if (product.wooCommerceId && !product.wooCommerceId->isEmpty()) {
            auto request = send("PUT", s->base + QStringLiteral("/products/") + *product.wooCommerceId, s->headers, body);
            const net::HttpReply reply = co_await request;
            if (reply.status != 200 && reply.status != 201)
                throw AppError(QStringLiteral("Failed to update product on WooCommerce: ") + reply.text());
            co_return;
        }
        // A creation whose answer was lost may have gone through: the shop's
        // product with this SKU is this one, updated rather than made twice.
        auto looking = wooProductIdBySku(s->base, s->headers, product.barcode);
        QString id = co_await looking;
        if (!id.isEmpty()) {
            auto request = send("PUT", s->base + QStringLiteral("/products/") + id, s->headers, body);
            const net::HttpReply reply = co_await request;
            if (reply.status != 200 && reply.status != 201)
                throw AppError(QStringLiteral("Failed to update product on WooCommerce: ") + reply.text());
        } else {
            // The creation goes through net::postOnce instead of send(), so it has to make the
            // address check itself before the keys travel.
            const QUrl url = checkedUrl(s->base + QStringLiteral("/products"));
            auto request = net::postOnce(url, s->headers, body, options());
            const net::HttpReply reply = co_await request;
            if (reply.status != 201 && reply.status != 200)
                throw AppError(QStringLiteral("Failed to create product on WooCommerce: ") + reply.text());
            const QJsonValue idValue = jsonObject(reply.body).value(QLatin1String("id"));
            id = idValue.isDouble() || idValue.isString() ? sync::jsonTextForm(idValue) : QString();
            // Without this an empty id would be stored as the link, and the product would count as
            // unlinked on the next push.
            if (id.isEmpty()) throw AppError(QStringLiteral("Unexpected reply: the created product has no id"));
        }
        store::Database& db = database_();
        db.write([&] {
            // Only the link changes; the product as stored keeps everything else.
            auto products = data::products(db);
            // The product is read again inside the write because `product` is a copy taken before
            // several network waits; putting that copy back would undo a sale or edit made
            // meanwhile. The copy is used only when no stored product is found under its id.
            std::optional<data::Product> stored =
                product.id != store::autoIncrementId ? products.get(product.id) : std::nullopt;
            data::Product& target = stored ? *stored : product;
            target.wooCommerceId = id;
            products.put(target);
        });
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error pushing product to WooCommerce: ") + errorText(e));
        throw;
    }
}

// Sends only the stock fields, so the shop's texts and prices stay untouched. An unlinked product
// is skipped without an error. Failures are rethrown, which is how reconcileWooStock learns of
// them.
QCoro::Task<void> WooCommerceService::updateWooStock(data::Product product) {
    if (!product.wooCommerceId || product.wooCommerceId->isEmpty()) co_return;
    const std::optional<Session> s = session();
    if (!s) co_return;
    try {
        sync::JsonWriter w;
        w.beginObject().key("manage_stock").boolean(true).key("stock_quantity").integer(wooWholeStock(product)).endObject();
        auto request = send("PUT", s->base + QStringLiteral("/products/") + *product.wooCommerceId, s->headers, w.take());
        const net::HttpReply reply = co_await request;
        if (reply.status != 200 && reply.status != 201)
            throw AppError(QStringLiteral("Failed to update stock on WooCommerce: ") + reply.text());
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error pushing stock to WooCommerce: ") + errorText(e));
        throw;
    }
}

// Unlike the push and the stock update, a failed deletion is only logged, so the caller gets no
// sign that the product is still in the shop.
QCoro::Task<void> WooCommerceService::deleteWooProduct(QString wooId) {
    const std::optional<Session> s = session();
    if (!s) co_return;
    try {
        auto request = send("DELETE", s->base + QStringLiteral("/products/") + wooId, s->headers);
        const net::HttpReply reply = co_await request;
        if (reply.status != 200 && reply.status != 201)
            throw AppError(QStringLiteral("Failed to delete product on WooCommerce: ") + reply.text());
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error deleting product from WooCommerce: ") + errorText(e));
    }
}

// Reads one page of up to 100 shop products and pushes the local stock wherever the two differ;
// the local figure wins. It returns the number of pushes made. A push that throws ends the run,
// and the count up to then is still returned.
QCoro::Task<int> WooCommerceService::reconcileWooStock() {
    const std::optional<Session> s = session();
    if (!s) co_return 0;
    int count = 0;
    try {
        auto request = send("GET", s->base + QStringLiteral("/products?per_page=100"), s->headers);
        const net::HttpReply reply = co_await request;
        if (reply.status != 200) co_return 0;
        store::Database& db = database_();
        for (const QJsonValue& v : jsonList(reply.body)) {
            // Caps the requests of a single run; differences left over are found again by a later
            // run, since each one compares afresh.
            if (count >= kWooReconcileMaxPushes) break;
            const QJsonObject element = v.toObject();
            const QString id = wooValueText(element.value(QLatin1String("id")));
            const QJsonValue quantity = element.value(QLatin1String("stock_quantity"));
            bool ok = false;
            double shopStock = quantity.isDouble() ? quantity.toDouble() : wooValueText(quantity).toDouble(&ok);
            // `ok` is set only when a text was parsed, hence the test on both. A null or
            // unreadable quantity counts as 0, so a local stock of 0 sends nothing and a local
            // stock of 3 is pushed.
            if (!quantity.isDouble() && !ok) shopStock = 0;
            const std::optional<data::Product> product =
                data::productWithWooCommerceId(data::products(db).query(), id).findFirst();
            // Products the local database does not know are left alone, as are those with
            // variants, whose stock is not a single figure to send.
            if (!product || product->hasVariants) continue;
            // What a push would send: a fractional stock against its whole number is in step.
            if (double(wooWholeStock(*product)) == shopStock) continue;
            auto pushing = updateWooStock(*product);
            co_await pushing;
            ++count;
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error reconciling stock to WooCommerce: ") + errorText(e));
    }
    co_return count;
}

// reconcileWooStock handles its request errors itself; what can still arrive here is a failure
// from reading the profile for the session, which happens before its try block.
QCoro::Task<void> WooCommerceService::runWooStockJob() {
    try {
        auto run = reconcileWooStock();
        co_await run;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error in background sync: ") + errorText(e));
    }
}

// Swallows what importWooProducts rethrows, so a periodic run cannot bring down its caller. An
// incomplete import also ends here, as it is reported by exception.
QCoro::Task<void> WooCommerceService::runWooImportJob() {
    try {
        auto run = importWooProducts();
        co_await run;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error in woo background sync: ") + errorText(e));
    }
}

// Both readers are called on each use instead of once here, so the service follows the current
// database and profile. With no stored profile row the second gives nullopt, which session()
// treats as sync being off.
std::shared_ptr<WooCommerceService> openWooCommerceService() {
    return std::make_shared<WooCommerceService>(
        []() -> store::Database& { return data::database(); },
        []() -> std::optional<data::BusinessProfile> {
            store::Database& db = data::database();
            if (!data::businessProfiles(db).query().findFirst()) return std::nullopt;
            app::BusinessProfileRepository repository(db, system::SecretBox::instance());
            return repository.businessProfileOrDefault();
        });
}

}  // namespace bk::webstore
