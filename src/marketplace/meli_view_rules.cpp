/*
 * Turns the relay's loosely typed JSON into values the screen can draw without checking kinds
 * again. The small readers at the top accept a number or a text and give none for what they cannot
 * read; the card builders rest on them and choose the fallback texts. Status hues, question dates,
 * the publish picker and the picture name are separate rules. The functions keep no state between
 * calls, and bad input ends in a fallback, not an error.
 */
#include "marketplace/meli_view_rules.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "platform/core/numbers.h"
#include "platform/core/text_folding.h"

namespace bk::marketplace {

std::optional<QString> jsonText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double: {
            const double d = value.toDouble();
            // Below 9.0e15 a double holds whole numbers exactly (the limit is 2^53, about
            // 9.007e15), so the cast is exact and an order number shows as "12", not in exponent
            // form.
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
                return QString::number(qint64(d));
            // Fractions and very large values come here: 150.5 gives "150.5", and 1e16 gives
            // "1e+16".
            return QString::number(d, 'g', QLocale::FloatingPointShortest);
        }
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        // Arrays and objects give none as well, so a nested value is treated like a missing key.
        default:
            return std::nullopt;
    }
}

// Unlike jsonText this gives none for true and false, so a flag never passes for an amount.
std::optional<double> jsonDecimal(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    if (!value.isString()) return std::nullopt;
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok);  // C locale: "150.5"
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Going through jsonText lets 12, 12.0 and " 12 " all read as 12. Texts like "true", "12.5" or
// "1e+16" fail the integer parse and give none.
std::optional<qint64> jsonIntegerText(const QJsonValue& value) {
    const std::optional<QString> text = jsonText(value);
    if (!text) return std::nullopt;
    bool ok = false;
    const qint64 n = text->trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

// The texts "true" and "1" do not count, and a missing key means not processed. The import applies
// the same test when it passes over orders, so card and import agree.
bool isProcessedFlag(const QJsonValue& value) {
    return value == QJsonValue(true) || (value.isDouble() && value.toDouble() == 1.0);
}

QString meliMoney(double amount) { return formatMoney(amount); }

// Removes one prefix at the very start: "Exception: Exception: x" becomes "Exception: x".
QString withoutExceptionPrefix(QString text) {
    static const QString prefix = QStringLiteral("Exception: ");
    if (text.startsWith(prefix)) text.remove(0, prefix.size());
    return text;
}

// Order statuses are matched in lower case exactly as written. The "unknown" that orderCardView
// puts in for a missing status falls through to blueGrey.
MeliHue orderStatusHue(const QString& status) {
    if (status == QLatin1String("paid")) return MeliHue::green;
    if (status == QLatin1String("confirmed")) return MeliHue::teal;
    if (status == QLatin1String("fulfilled") || status == QLatin1String("delivered")) return MeliHue::blue;
    if (status == QLatin1String("cancelled")) return MeliHue::red;
    if (status == QLatin1String("payment_required")) return MeliHue::orange;
    return MeliHue::blueGrey;
}

// Anything unlisted is darkOrange, matching shippingStatusFor, which stores the same statuses as
// pending dispatch.
MeliHue shipmentStatusHue(const QString& status) {
    if (status == QLatin1String("delivered")) return MeliHue::darkGreen;
    if (status == QLatin1String("shipped")) return MeliHue::blue;
    if (status == QLatin1String("returned") || status == QLatin1String("cancelled")) return MeliHue::red;
    return MeliHue::darkOrange;
}

// Listing statuses are in upper case, unlike those of orders and shipments. An unlisted one is
// red, so a new status stands out.
MeliHue listingStatusHue(const QString& status) {
    if (status == QLatin1String("ACTIVE")) return MeliHue::green;
    if (status == QLatin1String("PAUSED")) return MeliHue::orange;
    if (status == QLatin1String("CLOSED")) return MeliHue::blueGrey;
    if (status == QLatin1String("UNDER_REVIEW")) return MeliHue::purple;
    return MeliHue::red;
}

MeliHue connectionStatusHue(const QString& status) {
    if (status == QLatin1String("ACTIVE")) return MeliHue::green;
    if (status == QLatin1String("EXPIRED")) return MeliHue::orange;
    return MeliHue::red;
}

QStringList orderItemLines(const QJsonValue& itemsJson) {
    if (!itemsJson.isString() || itemsJson.toString().isEmpty()) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(itemsJson.toString().toUtf8());
    if (!doc.isArray()) return {};
    QStringList lines;
    for (const QJsonValue& element : doc.array()) {
        // One line that cannot be read drops the whole list, so the card never shows part of an
        // order as if it were all of it.
        if (!element.isObject()) return {};
        const QJsonObject item = element.toObject();
        qint64 quantity = 1;
        // A missing quantity means 1, but one that is present and unreadable, null included,
        // empties the list.
        if (item.contains(QLatin1String("quantity"))) {
            const std::optional<double> q = jsonDecimal(item.value(QLatin1String("quantity")));
            if (!q) return {};
            // Cuts decimals off, so 2.7 shows as 2; a value checkedInt64 gives no result for shows
            // as 0.
            quantity = checkedInt64(std::trunc(*q)).value_or(0);
        }
        // Falls back from title to listing id to a fixed word. An empty title is still a text and
        // is kept.
        QString title = jsonText(item.value(QLatin1String("title")))
                            .value_or(jsonText(item.value(QLatin1String("item_id"))).value_or(QStringLiteral("Ítem")));
        lines << QString::number(quantity) + QStringLiteral("× ") + title;
    }
    return lines;
}

OrderCardView orderCardView(const QJsonObject& order) {
    OrderCardView v;
    v.status = jsonText(order.value(QLatin1String("status"))).value_or(QStringLiteral("unknown"));
    v.processed = isProcessedFlag(order.value(QLatin1String("processed")));
    const std::optional<QString> id = jsonText(order.value(QLatin1String("meli_order_id")));
    v.idText = id.value_or(QStringLiteral("—"));
    bool ok = false;
    const qint64 key = v.idText.toLongLong(&ok);
    // The dash standing in for a missing id does not parse, so such an order gets key 0, as does
    // an id that is not an integer.
    v.shipmentKey = ok ? key : 0;
    v.buyer = jsonText(order.value(QLatin1String("buyer_nickname")))
                  .value_or(jsonText(order.value(QLatin1String("nickname"))).value_or(QStringLiteral("—")));
    // Amounts stay optional, so a missing amount can be told from a real 0.
    v.total = jsonDecimal(order.value(QLatin1String("total_amount")));
    v.fees = jsonDecimal(order.value(QLatin1String("fees_amount")));
    v.shipping = jsonDecimal(order.value(QLatin1String("shipping_amount")));
    v.date = jsonText(order.value(QLatin1String("order_date"))).value_or(QString());
    v.lastError = jsonText(order.value(QLatin1String("last_error")));
    v.itemLines = orderItemLines(order.value(QLatin1String("items_json")));
    return v;
}

ListingCardView listingCardView(const QJsonObject& listing) {
    ListingCardView v;
    v.status = jsonText(listing.value(QLatin1String("ml_status"))).value_or(QStringLiteral("ACTIVE"));
    // The catalogue name comes before the title that was sent, and a fixed word stands in when
    // both are missing.
    v.title = jsonText(listing.value(QLatin1String("name")))
                  .value_or(jsonText(listing.value(QLatin1String("title_sent"))).value_or(QStringLiteral("Producto")));
    v.itemId = jsonText(listing.value(QLatin1String("ml_item_id")));
    v.account = jsonText(listing.value(QLatin1String("nickname"))).value_or(QString());
    v.localPrice = jsonDecimal(listing.value(QLatin1String("sale_price")));
    v.sentPrice = jsonDecimal(listing.value(QLatin1String("last_price_sent")));
    v.localStock = jsonDecimal(listing.value(QLatin1String("stock_quantity")));
    if (const auto sent = jsonDecimal(listing.value(QLatin1String("last_stock_sent"))))
        v.sentStock = checkedInt64(std::trunc(*sent)).value_or(0);
    v.lastError = jsonText(listing.value(QLatin1String("last_error")));
    // Without both prices there is nothing to compare and no difference is flagged. The tolerance
    // absorbs rounding: 100 against 100.005 is equal, 100 against 100.02 differs.
    v.priceDiffers = v.localPrice && v.sentPrice && std::fabs(*v.localPrice - *v.sentPrice) > 0.01;
    // The local stock loses its decimals just as the sent one did above, so 5.8 at home against 5
    // sent is no difference.
    v.stockDiffers = v.localStock && v.sentStock && checkedInt64(std::trunc(*v.localStock)).value_or(0) != *v.sentStock;
    return v;
}

QString ListingCardView::priceText() const {
    QString text = QStringLiteral("Precio local: ") + (localPrice ? meliMoney(*localPrice) : QStringLiteral("—"));
    // The sent part appears only once a price has been sent, whereas a missing local price shows
    // as a dash.
    if (sentPrice) text += QStringLiteral(" · enviado: ") + meliMoney(*sentPrice);
    return text;
}

QString ListingCardView::stockText() const {
    QString text = QStringLiteral("Stock local: ") +
                   (localStock ? fixedText(*localStock, 0) : QStringLiteral("—"));
    if (sentStock) text += QStringLiteral(" · enviado: ") + QString::number(*sentStock);
    return text;
}

QString questionDateText(const QJsonValue& dateCreated) {
    if (!dateCreated.isString()) return QStringLiteral("—");
    // The wall-clock parts as written: a zone suffix is read but not applied.
    static const QRegularExpression iso(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,]\d+)?)?(Z|[+-]\d{2}:?\d{2})?$)"));
    const QRegularExpressionMatch m = iso.match(dateCreated.toString().trimmed());
    // The pattern is anchored at both ends, so trailing text makes the date unreadable; seconds,
    // fraction and zone may be absent.
    if (!m.hasMatch()) return QStringLiteral("—");
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    // The pattern checks digits alone; this rejects values such as month 13 or hour 25.
    if (!date.isValid() || !time.isValid()) return QStringLiteral("—");
    // Built from the captured texts and not from the numbers, which keeps leading zeros: "03/07
    // 09:05".
    return m.captured(3) + QLatin1Char('/') + m.captured(2) + QLatin1Char(' ') + m.captured(4) + QLatin1Char(':') +
           m.captured(5);
}

std::vector<const data::Product*> publishableProducts(const std::vector<data::Product>& products,
                                                      const QSet<QString>& publishedSyncIds, const QString& searchText,
                                                      int limit) {
    // Query and names pass through the same folding, so they compare alike. An empty query filters
    // nothing.
    const QString query = foldForSearch(searchText.trimmed());
    std::vector<std::pair<QString, const data::Product*>> offered;
    for (const data::Product& p : products) {
        // Published listings are recognised by sync id, so a product without one could not be
        // matched against them and is not offered.
        if (p.isDeleted || !p.syncId || p.syncId->isEmpty() || publishedSyncIds.contains(*p.syncId)) continue;
        if (!query.isEmpty() && !foldForSearch(p.name).contains(query)) continue;
        const QString lower = p.name.toLower();
        // The result points into `products`: the caller must keep that vector alive and unchanged
        // while using it.
        offered.emplace_back(lower, &p);
    }
    // Only the first `limit` are shown: a partial sort keeps a large catalogue
    // cheap on every keystroke. Equal names keep the catalogue's order.
    const auto shown = offered.begin() + std::min<qsizetype>(limit, qsizetype(offered.size()));
    // partial_sort is not stable, so equal names are ordered by address, which within one vector
    // is the catalogue's order. `limit` must not be negative, or `shown` would lie before the
    // beginning.
    std::partial_sort(offered.begin(), shown, offered.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    std::vector<const data::Product*> out;
    for (auto it = offered.begin(); it != shown; ++it) out.push_back(it->second);
    return out;
}

QString publishPictureFileName(const QString& path) {
    // The extension of the file's own name: a dot in a folder name is no extension.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // Without a separator `slash` is -1 and the whole path is the name. With "fotos.v2/IMG.PNG"
    // the name is "IMG.PNG" and the result "meli.png"; "fotos.v2/IMG" gives "meli.jpg".
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return QStringLiteral("meli.") + (dot < 0 ? QStringLiteral("jpg") : name.mid(dot + 1).toLower());
}

}  // namespace bk::marketplace
