/*
 * Turns channel data into what the product card shows and into the text to share. The result of
 * findMarketplaceListing feeds marketplaceChip, which asks marketplacePublished first and only
 * then reads the status. Results depend on the arguments alone.
 */
#include "catalog/sales_channels.h"

#include <QRegularExpression>

namespace bk::catalog {

namespace {
const QColor kBlueGrey(0x60, 0x7D, 0x8B);
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kOrange(0xEF, 0x6C, 0x00);
const QColor kPurple(0x8E, 0x24, 0xAA);
}  // namespace

std::optional<QVariantMap> findMarketplaceListing(const QVariantMap& answer, const QString& syncId) {
    // A missing "success" reads as false, so an incomplete answer is treated like a failed one.
    if (answer.value(QStringLiteral("success")).toBool() != true) return std::nullopt;
    for (const QVariant& item : answer.value(QStringLiteral("items")).toList()) {
        const QVariantMap map = item.toMap();
        if (map.value(QStringLiteral("product_sync_id")).toString() == syncId) return map;
    }
    return std::nullopt;
}

ChannelChip wooChip(bool linked) {
    return linked ? ChannelChip{QStringLiteral("Vinculado"), kGreen} : ChannelChip{QStringLiteral("No vinculado"), kBlueGrey};
}

// Anything but "CLOSED" counts as published, a missing or unknown status included; marketplaceChip
// relies on this for its last line.
bool marketplacePublished(const std::optional<QVariantMap>& listing) {
    return listing && listing->value(QStringLiteral("ml_status")).toString() != QStringLiteral("CLOSED");
}

ChannelChip marketplaceChip(const std::optional<QVariantMap>& listing) {
    if (!marketplacePublished(listing)) return {QStringLiteral("No publicado"), kBlueGrey};
    const QString status = listing->value(QStringLiteral("ml_status")).toString();
    if (status == QStringLiteral("PAUSED")) return {QStringLiteral("Pausado"), kOrange};
    if (status == QStringLiteral("UNDER_REVIEW")) return {QStringLiteral("En revisión"), kPurple};
    if (status == QStringLiteral("ACTIVE")) return {QStringLiteral("Publicado"), kGreen};
    // A status not named above still shows as published, in purple instead of green to set it
    // apart from "ACTIVE".
    return {QStringLiteral("Publicado"), kPurple};
}

QString plainTextOfHtml(const QString& html) {
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression entities(QStringLiteral("&[^;]*;"));
    QString text = html;
    text.remove(tags);
    text.remove(entities);
    return text.trimmed();
}

QString productShareText(const ShareChoices& choices, const QString& name, const QString& barcode,
                         const QString& price, const QString& shortDescription, const QString& wooCommerceId,
                         const QString& storeUrl) {
    QString message;
    const QChar nl = QLatin1Char('\n');
    if (choices.name) message += QLatin1Char('*') + name.trimmed() + QLatin1Char('*') + nl;
    if (choices.sku && !barcode.isEmpty()) message += QStringLiteral("SKU: ") + barcode.trimmed() + nl;
    if (choices.price) message += QStringLiteral("Precio: $") + price.trimmed() + nl;
    if (choices.shortDescription && !shortDescription.isEmpty()) {
        const QString plain = plainTextOfHtml(shortDescription);
        // Tested again after stripping, because a description made only of tags, such as
        // "<p></p>", is not empty before it.
        if (!plain.isEmpty()) message += nl + plain + nl;
    }
    if (choices.webLink && !wooCommerceId.isEmpty() && !storeUrl.isEmpty()) {
        QString u = storeUrl;
        if (!u.startsWith(QStringLiteral("http"))) u = QStringLiteral("https://") + u;
        message += QStringLiteral("\nVer en la web: ") + u + QStringLiteral("/?p=") + wooCommerceId + nl;
    }
    return message;
}

}  // namespace bk::catalog
