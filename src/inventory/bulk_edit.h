#pragma once

// The state of the bulk edit screen: the price, VAT and stock of many
// products edited on copies, a filtered group raised or lowered by a
// percentage, and a save that writes only what changed.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/permissions.h"
#include "data/product.h"
#include "inventory/inventory_list.h"
#include "platform/core/instant.h"

namespace bk::store {
class Database;
}

namespace bk::inventory {

// The VAT choices: label and rate.
const std::vector<std::pair<QString, double>>& bulkVatChoices();
// A percentage or quantity typed in a field, read with the quantity reader
// ("," or "." as the decimal point); unreadable text gives none. Prices read
// with the money reader.
std::optional<double> readBulkNumber(const QString& text);
// The price as shown: shortest decimal text with at least one decimal.
QString bulkPriceText(double price);
// A whole stock without decimals, any other as its shortest decimal text.
QString bulkStockText(double stock);

struct BulkEditValues {
    double price = 0;
    double vatRate = 0;
    double stock = 0;
    bool operator==(const BulkEditValues&) const = default;
};

class BulkEditState {
public:
    explicit BulkEditState(std::shared_ptr<const std::vector<data::Product>> products);

    const data::Product& product(int index) const { return (*products_)[size_t(index)]; }
    const BulkEditValues& values(int index) const { return values_[size_t(index)]; }
    int size() const { return int(values_.size()); }

    const QStringList& categories() const { return categories_; }
    const QStringList& brands() const { return brands_; }
    void setSearch(const QString& text);
    void setCategory(const QString& category);
    void setBrand(const QString& brand);
    // Indices into the list of the products that pass the filters, in order.
    const std::vector<int>& filtered() const { return filtered_; }

    // Typed text: an unreadable one keeps the previous value.
    void setPriceText(int index, const QString& text);
    void setStockText(int index, const QString& text);
    void setVatRate(int index, double rate);
    // Raises the filtered prices; false (nothing changed) for 0. The
    // unreadable or empty text counts as 0.
    bool applyPercentage(const QString& text, double* readPercentage = nullptr);
    // "Se aplicó un ajuste del 10.0% a los 3 productos filtrados."
    QString percentageMessage(double percentage) const;

    struct Change {
        int64_t productId = 0;
        std::optional<double> price, vatRate;
        // The typed stock less the stock the list was handed over with.
        std::optional<double> stockChange;
    };
    // The products whose price, VAT or stock differ from the list handed over.
    std::vector<Change> changes() const;

private:
    void refilter();

    std::shared_ptr<const std::vector<data::Product>> products_;
    std::vector<BulkEditValues> values_;
    std::vector<QString> lowerNames_, lowerSkus_;  // folded (foldForSearch)
    QStringList categories_, brands_;
    QString search_, category_ = kAllFilter, brand_ = kAllFilter;
    std::vector<int> filtered_;
};

// Writes the changes in one transaction onto each product as stored now, so
// sales and pulls made meanwhile stay: a typed stock moves the stored stock
// by its difference, recorded as "Edición masiva de stock", and a stock-only
// change leaves the catalogue's time as it was. Its change note reads
// kBulkEditNote.
void saveBulkChanges(store::Database& db, const std::vector<BulkEditState::Change>& changes,
                     const app::PermissionTest& allowed, const Clock& clock = SystemClock::instance());
inline const QString kBulkEditNote = QStringLiteral("edición masiva de productos");

}  // namespace bk::inventory
