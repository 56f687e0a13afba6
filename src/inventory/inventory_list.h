#pragma once

// What the inventory screen derives from the loaded product list: the search
// and the three filters, the filter options, the low-stock rules and counts,
// and the taxonomy cards' product counts. The list is indexed once per load
// (lower-cased and folded texts), so a keystroke or a filter change only
// compares prepared texts.

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "data/product.h"

namespace bk::inventory {

// The filter value that means no filter.
inline const QString kAllFilter = QStringLiteral("Todas");

struct InventoryFilters {
    QString searchQuery;  // as typed, never trimmed; folded where compared
    QString categoryFilter = kAllFilter;
    QString brandFilter = kAllFilter;
    QString tagFilter = kAllFilter;

    bool anyTaxonomyFilter() const {
        return categoryFilter != kAllFilter || brandFilter != kAllFilter || tagFilter != kAllFilter;
    }
};

// The search over name and barcode (spaces kept), ignoring letter case and
// accents (foldForSearch), and the category, brand and tag filters,
// compared ignoring letter case only.
bool matchesInventoryFilters(const data::Product& product, const InventoryFilters& filters);

// For the list: variants count only when the product sells by variants and has any.
bool listsVariants(const data::Product& product);

// Stock on a card: "5" for a whole number, else two decimals ("2.50").
QString cardStockText(double stock);

// The options of the three filter drop-downs, "Todas" first.
struct FilterOptions {
    QStringList categories;
    QStringList brands;
    QStringList tags;
};

// The trimmed texts found on the products, each once, in order of first
// appearance (compared exactly): read once per load of the list.
FilterOptions productFilterTexts(const std::vector<data::Product>& products);
// "Todas", the taxonomy names in their order, then the products' texts; the
// first of equal texts (compared exactly) is kept.
FilterOptions mergeFilterOptions(const FilterOptions& productTexts, const QStringList& categoryNames,
                                 const QStringList& brandNames, const QStringList& tagNames);
FilterOptions inventoryFilterOptions(const std::vector<data::Product>& products, const QStringList& categoryNames,
                                     const QStringList& brandNames, const QStringList& tagNames);

// The bell's count: products with a minimum whose own stock is at or below it
// (variants are not looked at).
int lowStockBadgeCount(const std::vector<data::Product>& products);

// The reorder rule of the low-stock list.
bool isLowVariant(const data::ProductVariant& variant, const data::Product& product);
bool isLowStock(const data::Product& product);
std::vector<data::Product> lowStockProducts(const std::vector<data::Product>& products);
// A variant's threshold: its own minimum, else the product's; none without either.
std::optional<double> variantThreshold(const data::ProductVariant& variant, const data::Product& product);

class InventoryIndex;

// Products per folded name for each taxonomy kind, counted in one pass over
// the loaded list: a product counts once per distinct folded text.
class TaxonomyCounts {
public:
    TaxonomyCounts() = default;
    explicit TaxonomyCounts(const std::vector<data::Product>& products);
    explicit TaxonomyCounts(const InventoryIndex& index);
    // `type` one of "category", "brand", "attribute", "tag"; `normalized` the
    // item's folded name.
    int count(const QString& type, const QString& normalized) const;

private:
    QHash<QString, int> categories_;
    QHash<QString, int> brands_;
    QHash<QString, int> attributes_;
    QHash<QString, int> tags_;
};

// The loaded list with its texts prepared once: every distinct stored text of
// category, brand, tags and attributes gets an id with its trimmed, case-folded
// and taxonomy-folded forms, so filters compare ids and the options and counts
// need no second pass over the texts.
class InventoryIndex {
public:
    void reset(const std::vector<data::Product>* products);
    // Positions in the list of the products that pass, in list order.
    std::vector<int> visible(const InventoryFilters& filters) const;
    size_t size() const { return haystacks_.size(); }
    // The trimmed texts of the products for the filter options.
    FilterOptions filterTexts() const;

private:
    friend class TaxonomyCounts;
    struct Range {
        int begin = 0;
        int end = 0;
    };
    int idOf(const QString& text);

    const std::vector<data::Product>* products_ = nullptr;
    // Lower-cased name and barcode joined by a character a search box cannot
    // hold, so one look finds either and never a text spanning both.
    std::vector<QString> haystacks_;
    // Per product: text ids (-1 unset), and ranges into the flat lists.
    std::vector<int> category_;
    std::vector<int> brand_;
    std::vector<Range> tags_;
    std::vector<Range> attributes_;
    std::vector<int> flatTags_;
    std::vector<int> flatAttributes_;
    // Per distinct text.
    QHash<QString, int> ids_;
    std::vector<QString> texts_;
    std::vector<int> caseFolded_;  // id of the case-folded form, among caseFoldedIds_
    std::vector<int> folded_;      // id of the taxonomy-folded form, among foldedTexts_
    QHash<QString, int> caseFoldedIds_;
    QHash<QString, int> foldedIds_;
    std::vector<QString> foldedTexts_;
    // The last search and its rows: a longer search that starts with it only
    // looks at those rows.
    mutable InventoryFilters lastFilters_;
    mutable std::vector<int> lastRows_;
    mutable bool hasLast_ = false;
};

// What the inventory derives from a loaded list, made in one pass off the
// UI thread: for a busy shop's catalogue that is tens of milliseconds.
struct ListDigest {
    InventoryIndex index;
    FilterOptions texts;
    TaxonomyCounts counts;
    int lowStock = 0;
};
ListDigest digestList(const std::vector<data::Product>& products);

}  // namespace bk::inventory
