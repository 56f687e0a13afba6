#pragma once

// What the Mercado Libre screen derives from the relay's records before it
// draws them: texts of loosely typed keys, amounts, order and listing cards,
// and the products the publish dialog offers. No widgets here.

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "data/product.h"

namespace bk::marketplace {

// The hues the screen gives a meaning to.
enum class MeliHue { green, teal, blue, red, orange, blueGrey, darkGreen, darkOrange, purple };

// A key's value as text: texts as they are, whole numbers without decimals,
// other numbers in the shortest form, true/false; none when missing or null.
std::optional<QString> jsonText(const QJsonValue& value);
// The decimal value of a key's text (a number, or a text holding one); none
// when missing or not a number.
std::optional<double> jsonDecimal(const QJsonValue& value);
// The integer value of a key's text ("12", 12; not "12.5"); none otherwise.
std::optional<qint64> jsonIntegerText(const QJsonValue& value);
// "true" or the number 1.
bool isProcessedFlag(const QJsonValue& value);
// "$" and two decimals with a point, no grouping.
QString meliMoney(double amount);
// The error text as shown: a leading "Exception: " removed.
QString withoutExceptionPrefix(QString text);

MeliHue orderStatusHue(const QString& status);
MeliHue shipmentStatusHue(const QString& status);
MeliHue listingStatusHue(const QString& status);
// "ACTIVE" green, "EXPIRED" orange, anything else red.
MeliHue connectionStatusHue(const QString& status);

// The order lines of "items_json" as "2× Remera"; none on any failure.
QStringList orderItemLines(const QJsonValue& itemsJson);

struct OrderCardView {
    QString status;  // "unknown" when missing
    bool processed = false;
    QString idText;  // "—" when missing
    qint64 shipmentKey = 0;
    QString buyer;
    std::optional<double> total, fees, shipping;
    QString date;
    std::optional<QString> lastError;
    QStringList itemLines;
};
OrderCardView orderCardView(const QJsonObject& order);

struct ListingCardView {
    QString status;  // "ACTIVE" when missing
    QString title;
    std::optional<QString> itemId;
    QString account;
    std::optional<double> localPrice, sentPrice, localStock;
    std::optional<qint64> sentStock;
    std::optional<QString> lastError;
    bool priceDiffers = false;
    bool stockDiffers = false;
    QString priceText() const;
    QString stockText() const;
};
ListingCardView listingCardView(const QJsonObject& listing);

// A question's date as "dd/MM HH:mm" from the text as written (no time-zone
// conversion); "—" when missing or unreadable.
QString questionDateText(const QJsonValue& dateCreated);

// The products the publish picker offers: with a sync id that is not listed
// yet, whose lower-case name holds the trimmed lower-case query; by
// lower-case name, at most `limit`.
inline constexpr int kPublishPickerLimit = 40;
std::vector<const data::Product*> publishableProducts(const std::vector<data::Product>& products,
                                                      const QSet<QString>& publishedSyncIds, const QString& searchText,
                                                      int limit = kPublishPickerLimit);

// The picture file name and extension rule of the publication: "meli." and
// the lower-case text after the last ".", or "jpg" without one.
QString publishPictureFileName(const QString& path);
inline constexpr qint64 kMaxPublishPictureBytes = 5'242'880;

}  // namespace bk::marketplace
