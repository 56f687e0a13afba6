/*
 * Keeps editable copies of the price, VAT rate and stock of a product list and later writes the
 * differences to the store. The copies and the folded search texts run parallel to the list, so
 * one index serves them all; the filtered list holds such indices, not positions on screen. Edits
 * touch the copies alone, which lets changes() find what differs by comparing them with the
 * original list. saveBulkChanges then applies those differences to the products as they are stored
 * at that time.
 */
#include "inventory/bulk_edit.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "data/stock_movement.h"
#include "inventory/stock_movement_recorder.h"
#include "inventory/stock_reasons.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"
#include "platform/core/text_folding.h"
#include "platform/store/database.h"

namespace bk::inventory {

const std::vector<std::pair<QString, double>>& bulkVatChoices() {
    static const std::vector<std::pair<QString, double>> choices = {
        {QStringLiteral("21%"), 21.0}, {QStringLiteral("10.5%"), 10.5}, {QStringLiteral("27%"), 27.0},
        {QStringLiteral("5%"), 5.0},   {QStringLiteral("2.5%"), 2.5},   {QStringLiteral("Exento"), 0.0}};
    return choices;
}

std::optional<double> readBulkNumber(const QString& text) { return typedQuantity(text); }

QString bulkPriceText(double price) { return shortestDecimal(price); }

QString bulkStockText(double stock) {
    // The bound keeps the cast within the range of qint64 and the whole number exact: 12.0 gives
    // "12", while 2.5 goes on to the decimal text.
    if (stock == std::floor(stock) && std::abs(stock) < 1e15) return QString::number(qint64(stock));
    return shortestDecimal(stock);
}

BulkEditState::BulkEditState(std::shared_ptr<const std::vector<data::Product>> products)
    : products_(std::move(products)) {
    // A null list becomes an empty one, so the other methods can dereference it without a test.
    if (!products_) products_ = std::make_shared<const std::vector<data::Product>>();
    const auto& list = *products_;
    values_.reserve(list.size());
    lowerNames_.reserve(list.size());
    lowerSkus_.reserve(list.size());
    // The sets drop duplicates and sort the names, so the choices come out in order after the
    // entry for no filter.
    std::set<QString> cats, brands;
    for (const auto& p : list) {
        values_.push_back({p.price, p.vatRate, p.stock});
        lowerNames_.push_back(foldForSearch(p.name));
        lowerSkus_.push_back(foldForSearch(p.barcode));
        if (p.category && !p.category->isEmpty()) cats.insert(*p.category);
        if (p.brand && !p.brand->isEmpty()) brands.insert(*p.brand);
    }
    categories_ << kAllFilter;
    for (const auto& c : cats) categories_ << c;
    brands_ << kAllFilter;
    for (const auto& b : brands) brands_ << b;
    refilter();
}

void BulkEditState::setSearch(const QString& text) {
    // Folded in the same way as the stored names and barcodes, since refilter() compares them with
    // a plain contains().
    search_ = foldForSearch(text);
    refilter();
}
void BulkEditState::setCategory(const QString& category) {
    category_ = category;
    refilter();
}
void BulkEditState::setBrand(const QString& brand) {
    brand_ = brand;
    refilter();
}

void BulkEditState::refilter() {
    filtered_.clear();
    const auto& list = *products_;
    for (size_t i = 0; i < list.size(); ++i) {
        // The search needs a hit in the name or the barcode; the category and brand tests below
        // must then pass as well. A product without a category or brand fails once one is chosen.
        if (!search_.isEmpty() && !lowerNames_[i].contains(search_) && !lowerSkus_[i].contains(search_)) continue;
        if (category_ != kAllFilter && list[i].category != category_) continue;
        if (brand_ != kAllFilter && list[i].brand != brand_) continue;
        filtered_.push_back(int(i));
    }
}

// A price or stock that cannot be read, or is below 0, leaves the cell as it was.
void BulkEditState::setPriceText(int index, const QString& text) {
    if (auto v = typedAmount(text); v && *v >= 0) values_[size_t(index)].price = *v;
}
void BulkEditState::setStockText(int index, const QString& text) {
    if ((*products_)[size_t(index)].sellsByVariants()) return;  // its stock is the variants'
    if (auto v = typedQuantity(text); v && *v >= 0) values_[size_t(index)].stock = *v;
}
void BulkEditState::setVatRate(int index, double rate) { values_[size_t(index)].vatRate = rate; }

bool BulkEditState::applyPercentage(const QString& text, double* readPercentage) {
    const double pct = readBulkNumber(text).value_or(0.0);
    if (readPercentage) *readPercentage = pct;
    if (pct == 0.0) return false;
    // Works on the edited copies, so repeated use compounds: 10 applied twice takes 100 to 110 and
    // then 121. A negative percentage lowers the prices.
    for (int i : filtered_) {
        double& price = values_[size_t(i)].price;
        price = roundMoney(price + price * pct / 100.0);
    }
    return true;
}

QString BulkEditState::percentageMessage(double percentage) const {
    return QStringLiteral("Se aplicó un ajuste del ") + shortestDecimal(percentage) + QStringLiteral("% a los ") +
           QString::number(filtered_.size()) + QStringLiteral(" productos filtrados.");
}

std::vector<BulkEditState::Change> BulkEditState::changes() const {
    std::vector<Change> out;
    const auto& list = *products_;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& p = list[i];
        const auto& v = values_[i];
        Change c;
        c.productId = p.id;
        // Exact comparison is enough because the copies began as the same doubles; typing the old
        // value back leaves no change. A stock of 10 edited to 7 is kept as -3.
        if (v.price != p.price) c.price = v.price;
        if (v.vatRate != p.vatRate) c.vatRate = v.vatRate;
        if (v.stock != p.stock) c.stockChange = v.stock - p.stock;
        if (c.price || c.vatRate || c.stockChange) out.push_back(c);
    }
    return out;
}

void saveBulkChanges(store::Database& db, const std::vector<BulkEditState::Change>& changes,
                     const app::PermissionTest& allowed, const Clock& clock) {
    app::requirePermission(allowed, QStringLiteral("inventory.manage"));
    if (changes.empty()) return;
    db.write({kBulkEditNote}, [&] {
        auto coll = data::products(db);
        for (const auto& c : changes) {
            auto stored = coll.get(c.productId);
            // A product removed since the list was loaded is passed over, and the others are still
            // saved.
            if (!stored || stored->isDeleted) continue;
            data::Product p = std::move(*stored);
            // The exception leaves the whole write, not just this product.
            if (c.stockChange && p.sellsByVariants()) throw AppError(stockByVariantsText(p.name));
            // Must be worked out before the assignments below overwrite the stored price and rate
            // it compares with.
            const bool catalogChanged = (c.price && *c.price != p.price) || (c.vatRate && *c.vatRate != p.vatRate);
            if (c.price) p.price = *c.price;
            if (c.vatRate) p.vatRate = *c.vatRate;
            if (!p.syncId || p.syncId->isEmpty()) p.syncId = newId();
            // A difference, not a final stock: if 10 was edited to 15 while sales took the stored
            // stock to 8, adding 5 gives 13 and the sales stay counted.
            const double change = c.stockChange.value_or(0.0);
            if (catalogChanged) {
                p.isSynced = false;
                p.lastUpdated = clock.now();
                coll.put(p);
            }
            if (change == 0.0) continue;
            // Stored and stamped by the recorder as a stock-only write.
            p.stock += change;
            recordStockMovement(db, change, reasons::bulkEdit, p, {}, clock);
        }
    });
}

}  // namespace bk::inventory
