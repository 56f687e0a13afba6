#pragma once

// The product's outside sales channels as the editor sees them: the
// operations the web-store and marketplace modules install, the state the
// card derives, and the WhatsApp share text.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/product.h"

class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::catalog {

inline const QString kMarketplaceViewPermission = QStringLiteral("marketplace.view");
inline const QString kMarketplaceManagePermission = QStringLiteral("marketplace.manage");
inline const QString kSaveForChannelsText =
    QStringLiteral("Guardá el producto para habilitar la publicación en canales.");

// Operations of the channel modules; a channel whose operations are not
// installed has no row on the card.
struct WooChannelOps {
    // Pushes the stored product; raises on failure.
    std::function<QCoro::Task<void>(data::Product)> pushProductToWoo;
};
struct MarketplaceChannelOps {
    // The cloud service's items map: {"success", "items": [{"product_sync_id", "ml_status", ...}]}.
    std::function<QCoro::Task<QVariantMap>()> fetchItemsMap;
    // {"success", "error"}; sends the price and whole stock of a listing.
    std::function<QCoro::Task<QVariantMap>(QString syncId, double price, int stock)> updateItemPriceStock;
    // The publish dialog over `parent`; its result map, or none when closed without publishing.
    std::function<QCoro::Task<std::optional<QVariantMap>>(QWidget* parent, data::Product product, QStringList syncIds)>
        openPublishDialog;
};
// Held by the app scope; the channel modules fill it at install.
struct SalesChannelOps {
    explicit SalesChannelOps(state::AppScope&) {}
    std::optional<WooChannelOps> woo;
    std::optional<MarketplaceChannelOps> marketplace;
};

// The first item of an items answer that belongs to `syncId`; none when the
// answer failed or holds none.
std::optional<QVariantMap> findMarketplaceListing(const QVariantMap& answer, const QString& syncId);

struct ChannelChip {
    QString text;
    QColor color;
};
// "Vinculado" / "No vinculado".
ChannelChip wooChip(bool linked);
// The chip of a listing: "No publicado" without one or when "CLOSED".
ChannelChip marketplaceChip(const std::optional<QVariantMap>& listing);
bool marketplacePublished(const std::optional<QVariantMap>& listing);

// The share dialog's choices.
struct ShareChoices {
    bool name = true, shortDescription = true, price = true, sku = true, webLink = true;
};
// Text with every tag and character entity removed, trimmed.
QString plainTextOfHtml(const QString& html);
// The WhatsApp message, one line per chosen piece.
QString productShareText(const ShareChoices& choices, const QString& name, const QString& barcode,
                         const QString& price, const QString& shortDescription, const QString& wooCommerceId,
                         const QString& storeUrl);

}  // namespace bk::catalog
