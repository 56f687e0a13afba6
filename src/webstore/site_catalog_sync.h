#pragma once

// The catalog push to the web store: every product whose last change has not
// been pushed yet goes to the store service with its texts, prices, stock,
// category, variants and public image addresses, together with all the
// categories. What was pushed (and which image files were uploaded) is kept
// in the preference store, so a run sends only what changed since.
//
// One run at a time: a request during a run answers at once and collapses
// with any others into one more run after it.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <optional>
#include <utility>
#include <vector>
#include <qcoro/qcorotask.h>

#include "data/product.h"
#include "platform/core/instant.h"
#include "platform/net/http_client.h"
#include "webstore/store_client.h"

namespace bk::store {
class Database;
}
namespace bk::state {
class AppScope;
class ChangeNotes;
}
namespace bk::sync {
class JsonWriter;
}
namespace bk::sales {
class SalesService;
}

namespace bk::webstore {

class WebOrderImporter;

inline const QString kCatalogStateKey = QStringLiteral("site_sync_catalog_state");
inline const QString kImageCacheKey = QStringLiteral("site_sync_image_cache");

inline const QString kCycleRunningText = QStringLiteral("Ciclo en curso, se repetirá al terminar.");
inline const QString kCatalogSyncOffText = QStringLiteral("Sincronización de catálogo desactivada.");
inline const QString kCatalogUpToDateText = QStringLiteral("Catálogo al día.");
inline const QString kCatalogSyncedText = QStringLiteral("Catálogo sincronizado");
inline const QString kInvalidBuilderReplyText = QStringLiteral("Respuesta inválida del Builder");
inline const QString kRowsRefusedPrefix = QStringLiteral("El Builder rechazó filas: ");
inline const QString kUnexpectedErrorPrefix = QStringLiteral("Error inesperado: ");

inline constexpr int kCatalogBatchSize = 200;
inline constexpr int kCatalogRunLimit = 1000;
inline constexpr qint64 kMaxImageBytes = 3145728;
inline constexpr int kMaxImageUrls = 8;

struct CatalogPushReply {
    std::optional<QString> error;  // set when the batch failed
    QString message;
    QString productsResult;
};

struct VariantImageUrls {
    QString imageUrl;  // may be empty
    QStringList imageUrls;
};

struct ProductImageUrls {
    std::optional<QString> mainUrl;
    QStringList galleryUrls;
    std::map<QString, VariantImageUrls> variantImages;  // by the variant's sku
};

// Category name (trimmed, lower case) and normalized text to the category's
// syncId, over the live categories.
using CategoryMap = std::unordered_map<QString, QString>;

// Text of `html` without tags and entities, blanks collapsed. A numeric
// reference that names no character becomes U+FFFD.
QString htmlToPlainText(const QString& html);

// The instant in UTC, ISO 8601 with milliseconds (and microseconds when not
// zero), ending in "Z".
QString utcText(Instant value);

// A stock rounded half away from zero and held within 0 to `max`.
int64_t heldStock(double stock, int64_t max);

// One product row (and its variant rows) as the store service reads them.
void productToSiteJson(sync::JsonWriter& w, const data::Product& product, const CategoryMap& categories,
                       const ProductImageUrls* images);
void variantsToSiteJson(sync::JsonWriter& w, const data::Product& product, const ProductImageUrls* images);
// Whether the product yields at least one variant row.
bool hasVariantRows(const data::Product& product);

// The MIME type an image upload announces for the path's extension.
QString imageMimeType(const QString& path);

// A text-to-text map stored as a JSON object; anything unreadable is empty.
using TextMap = std::unordered_map<QString, QString>;
TextMap readTextMap(const QString& key);
void writeTextMap(const QString& key, const TextMap& map);

class SiteCatalogSync {
public:
    using DatabaseReader = std::function<store::Database&()>;

    // `database` defaults to the open database; `client` to the shared
    // client of the calling thread.
    explicit SiteCatalogSync(SiteCatalogSyncService& service, DatabaseReader database = {},
                             net::HttpClient* client = nullptr);
    // Stops following the notes.
    ~SiteCatalogSync();
    SiteCatalogSync(const SiteCatalogSync&) = delete;
    SiteCatalogSync& operator=(const SiteCatalogSync&) = delete;

    // One run in single flight; never raises.
    QCoro::Task<StoreActionResult> runSiteCatalogSync();
    // The run itself; `count` is the number of products sent.
    QCoro::Task<StoreActionResult> syncCatalogToSite();

    QCoro::Task<CatalogPushReply> postCatalogBatch(QString url, QByteArray body);
    QCoro::Task<std::map<QString, ProductImageUrls>> resolveProductImageUrls(
        const StoreAccess& access, const std::vector<data::Product>& batch);
    // Uploaded, and the public address.
    QCoro::Task<std::pair<bool, std::optional<QString>>> resolveImageUrl(const StoreAccess& access, QString path,
                                                                         TextMap& cache);
    QCoro::Task<std::optional<QString>> uploadProductImage(const StoreAccess& access, QString path);

    bool isRunning() const { return running_; }

    // Runs the push whenever the notes say the catalog is due (one source at
    // a time).
    void follow(state::ChangeNotes& notes);

private:
    TextMap& loadState();
    // A state that cannot be written stays held here, newer than the disk,
    // and is written again by the next run.
    void storeState(const TextMap& state);

    SiteCatalogSyncService& service_;
    DatabaseReader database_;
    net::HttpClient ownClient_;
    net::HttpClient* client_;
    bool running_ = false;
    bool rerunRequested_ = false;
    QMetaObject::Connection following_;
    // The catalog state as last read or written, with its text.
    std::optional<QString> stateText_;
    TextMap state_;
    // Why the held state did not reach the disk; none once it did.
    std::optional<QString> stateUnsaved_;
};

// The shell's 30 s job: the catalog push, then the web-order import into the
// current sales service. Failures go to the debug log only.
QCoro::Task<void> runSiteSyncJob(SiteCatalogSync& push, WebOrderImporter& importer,
                                 std::shared_ptr<sales::SalesService> sales);

// The web store's services of the root scope, built on first read: the
// store client and, over it, the catalog push and the order import. The
// screen, the dashboard, the notes and the shell's job all reach the same
// ones. A copy shares them: the job's run holds one, so it ends safely even
// after the scope is gone.
class WebStoreProviders {
public:
    explicit WebStoreProviders(state::AppScope& scope);

    const std::shared_ptr<SiteCatalogSyncService> service;
    // Over `service`, and each keeps it while it lives.
    const std::shared_ptr<SiteCatalogSync> push;
    const std::shared_ptr<WebOrderImporter> importer;
};

}  // namespace bk::webstore
