#pragma once

// The business's own WooCommerce shop, through its REST interface (v3) with
// Basic authentication of its consumer key and secret: the connection test,
// the product import, the product, stock and deletion pushes and the stock
// reconciliation. The service keeps no state between calls: every operation
// reads the saved business profile again, so a saved change applies at once.
//
// Keys only travel over https, or over http to this computer (a shop on the
// same PC or a test). Any other address fails like an unreachable shop.

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/business_profile.h"
#include "data/product.h"
#include "platform/net/http_client.h"

namespace bk::store {
class Database;
}

namespace bk::webstore {

inline const QString kWooApiPath = QStringLiteral("wp-json/wc/v3");
inline const QString kWooStockReason = QStringLiteral("Stock desde WooCommerce");
// Completes "La dirección ..." in the refusal of an address that is neither
// https nor this computer.
inline const QString kWooAddressWhose = QStringLiteral("de la tienda WooCommerce");
// A stalled shop must not keep a job or a screen waiting.
inline constexpr std::chrono::milliseconds kWooRequestDeadline{30'000};
// The import reads at most this many pages (of 100 products): a shop that
// keeps answering new products is not followed further.
inline constexpr int kWooImportMaxPages = 200;
// The reconciliation pushes at most this many products per run.
inline constexpr int kWooReconcileMaxPushes = 50;

// The store address with "/" ensured, then "wp-json/wc/v3".
QString wooApiBase(const data::BusinessProfile& profile);
QString wooApiBase(const QString& storeUrl);
// "Authorization: Basic base64(key:secret)" and the JSON content type.
net::Headers wooAuthHeaders(const data::BusinessProfile& profile);
net::Headers wooAuthHeaders(const QString& key, const QString& secret);
// https anywhere, http only to a loopback host.
bool wooAddressAllowed(const QUrl& url);

// The first of "regular_price", "price", "sale_price" above 0 (a decimal
// comma reads as a point; anything else unreadable counts as 0), else `fallback`.
double wooProductPrice(const QJsonObject& product, double fallback = 0);
// &amp; first, then &quot;, &#039;, &lt; and &gt;.
QString decodeWooEntities(QString text);

// A price or weight as the shop takes it: shortest exact decimal, whole
// values with ".0".
QString wooDecimalText(double value);
// "20 x 10 x 5 cm" as {"length","width","height"}; two pieces get height "0",
// fewer none.
std::optional<QJsonObject> wooDimensions(const QString& dimensions);
// The stock a push sends: the effective stock cut toward zero.
int64_t wooWholeStock(const data::Product& product);

// GET system_status with the typed values; true only on 200. Never raises.
QCoro::Task<bool> testWooConnection(QString storeUrl, QString key, QString secret,
                                    std::chrono::milliseconds deadline = kWooRequestDeadline);

class WooCommerceService {
public:
    using DatabaseSource = std::function<store::Database&()>;
    // The saved profile with its keys opened; none when there is none.
    using ProfileReader = std::function<std::optional<data::BusinessProfile>()>;
    using ImageSaver = std::function<QCoro::Task<std::optional<QString>>(QString source, QString prefix)>;

    WooCommerceService(DatabaseSource database, ProfileReader readProfile, ImageSaver saveImage = {});

    std::optional<data::BusinessProfile> readBusinessProfile() const { return readProfile_(); }

    // Reads every page of the shop into the local catalogue; the number of
    // products created or updated. 0 while switched off. Raises on a failed
    // request, a page answered with another status than 200, or a write (the
    // pages written before stay, and the message counts them); raises too,
    // after writing, when products were refused (a price or stock beyond
    // bounds) or the page bound was reached, naming them. Runs one at a time:
    // a second call waits for the first.
    QCoro::Task<int> importWooProducts();

    // Creates (POST) or updates (PUT) the product in the shop; after a
    // creation the shop's id is stored in the product. Raises on failure.
    QCoro::Task<void> pushProductToWoo(data::Product product);
    // The shop's id of a category (tag) of that name in any letter case,
    // created when missing; none when the shop refuses the creation.
    QCoro::Task<std::optional<int64_t>> findOrCreateWooCategory(QString name, QString base, net::Headers headers);
    QCoro::Task<std::optional<int64_t>> findOrCreateWooTag(QString name, QString base, net::Headers headers);
    // Sends the stock of a linked product; raises on failure.
    QCoro::Task<void> updateWooStock(data::Product product);
    // Deletes a shop product; failures are only logged.
    QCoro::Task<void> deleteWooProduct(QString wooId);
    // Pushes the stock of the shop's first page products that differ; at most 50.
    QCoro::Task<int> reconcileWooStock();

    // The background jobs; they never raise.
    QCoro::Task<void> runWooStockJob();
    QCoro::Task<void> runWooImportJob();

    // Tests shorten the deadline of the shop's requests.
    void setRequestDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
    // Tests lower the page bound of the import.
    void setImportMaxPages(int pages) { maxImportPages_ = pages; }

private:
    // The id of the shop's product with this SKU, empty when there is none.
    QCoro::Task<QString> wooProductIdBySku(QString base, net::Headers headers, QString sku);
    struct Session {
        QString base;
        net::Headers headers;
    };
    // The guard: a session only with a profile, the switch on and an address.
    std::optional<Session> session() const;
    net::RequestOptions options() const;
    QCoro::Task<net::HttpReply> send(QByteArray verb, QString url, net::Headers headers, QByteArray body = {});
    QCoro::Task<std::optional<int64_t>> findOrCreateTerm(QString kind, QString name, QString base,
                                                         net::Headers headers);
    QCoro::Task<int> importPages(Session session);

    DatabaseSource database_;
    ProfileReader readProfile_;
    ImageSaver saveImage_;
    std::chrono::milliseconds deadline_ = kWooRequestDeadline;
    int maxImportPages_ = kWooImportMaxPages;
    bool importing_ = false;
};

// The service over the open database and the saved profile, its keys opened.
std::shared_ptr<WooCommerceService> openWooCommerceService();

}  // namespace bk::webstore
