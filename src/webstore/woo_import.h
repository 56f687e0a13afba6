#pragma once

// One page of the WooCommerce import: the shop's product objects turned into
// local products, stock changes and taxonomy items, then written in one
// write transaction.

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "data/product.h"
#include "data/taxonomy_item.h"

namespace bk::store {
class Database;
}

namespace bk::webstore {

struct WooImportPage {
    std::vector<data::Product> products;      // new and changed, in page order
    std::map<int64_t, double> stockChanges;   // local id -> sum of changes on this page
    std::vector<QString> taxonomyOrder;       // keys in the order first collected
    std::map<QString, data::TaxonomyItem> taxonomy;
    QSet<QString> handledIds;                 // shop ids handled on this page
    QSet<QString> pageBarcodes;               // barcodes taken by products of this page
    QStringList refused;                      // products left out: "id 12 (SKU)"
    int count = 0;
};

// The shop's value as text: strings as they are, numbers in their shortest
// form (integers without a point); empty for null or a missing value.
QString wooValueText(const QJsonValue& value);

// "20x10x0 cm" from a dimensions object or a text; none when empty.
std::optional<QString> wooImportedDimensions(const QJsonValue& value);

using WooImageSaver = std::function<QCoro::Task<std::optional<QString>>(QString source, QString prefix)>;

// Turns one product object into the page: pictures, taxonomy, matching
// against the stored products and the new or updated record. A product whose
// price or stock is not finite or beyond the bounds of the money and quantity
// readers is left out whole (no picture either) and named in `refused`.
QCoro::Task<void> collectWooProduct(store::Database& db, WooImportPage& page, QJsonObject object,
                                    double defaultVatRate, WooImageSaver saveImage);

// The page's write transaction: the new taxonomy items, the products, then
// one "Stock desde WooCommerce" movement per changed product.
void writeWooImportPage(store::Database& db, WooImportPage& page);

}  // namespace bk::webstore
