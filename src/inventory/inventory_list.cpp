/*
 * Answers which products an inventory screen shows, which filter choices it offers, how often
 * taxonomy names are used and which stock is low. InventoryIndex::reset turns a product list into
 * folded search texts and small integer ids, and the filter texts, the taxonomy counts and
 * visible() then work on those ids instead of comparing strings per product. Every row number and
 * id belongs to the list last given to reset, so a changed list needs another reset before the
 * index is asked again. The low-stock functions bypass the index and read the products directly,
 * and digestList gathers the results for one list in a single call.
 */
#include "inventory/inventory_list.h"

#include <QSet>
#include <QStringMatcher>
#include <cmath>

#include "data/taxonomy_item.h"
#include "platform/core/numbers.h"
#include "platform/core/text_folding.h"

namespace bk::inventory {

namespace {

bool sameIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Name and barcode folded into one text, as a typed search is folded.
QString searchText(const QString& name, const QString& barcode) {
    // The line break keeps the two parts apart, so a search cannot match across the end of the
    // name and the start of the barcode: name "ab" with barcode "12" is not found by "b1".
    return foldForSearch(name) + QChar(u'\n') + foldForSearch(barcode);
}

QString searchQueryText(const QString& query) { return foldForSearch(query); }

// Appends `text` unless it is already an option.
void addOption(QStringList& options, QSet<QString>& seen, const QString& text) {
    // The comparison is exact, so "Nike" and "NIKE" both stay as options.
    if (seen.contains(text)) return;
    seen.insert(text);
    options.push_back(text);
}

}  // namespace

// Tests one product without an index; the filters are combined, so one failing is enough to
// reject. A product without a category, brand or tags fails any specific filter on that field.
bool matchesInventoryFilters(const data::Product& p, const InventoryFilters& f) {
    if (!f.searchQuery.isEmpty()) {
        const QString query = searchQueryText(f.searchQuery);
        if (!foldForSearch(p.name).contains(query) && !foldForSearch(p.barcode).contains(query)) return false;
    }
    if (f.categoryFilter != kAllFilter && !(p.category && sameIgnoringCase(*p.category, f.categoryFilter)))
        return false;
    if (f.brandFilter != kAllFilter && !(p.brand && sameIgnoringCase(*p.brand, f.brandFilter))) return false;
    if (f.tagFilter != kAllFilter) {
        bool found = false;
        if (p.tags)
            for (const QString& t : *p.tags)
                if (sameIgnoringCase(t, f.tagFilter)) {
                    found = true;
                    break;
                }
        if (!found) return false;
    }
    return true;
}

bool listsVariants(const data::Product& p) { return p.sellsByVariants(); }

QString cardStockText(double stock) { return wholeOrFixed(stock, 2); }

FilterOptions productFilterTexts(const std::vector<data::Product>& products) {
    InventoryIndex index;
    index.reset(&products);
    return index.filterTexts();
}

// The "all" choice comes first, then the given names in their order, then texts found on products
// that the names lack. Names [A, B] with found [B, C] give all, A, B, C.
FilterOptions mergeFilterOptions(const FilterOptions& texts, const QStringList& categoryNames,
                                 const QStringList& brandNames, const QStringList& tagNames) {
    auto merge = [](const QStringList& names, const QStringList& found) {
        QStringList options;
        QSet<QString> seen;
        options.reserve(names.size() + found.size() + 1);
        addOption(options, seen, kAllFilter);
        for (const QString& n : names) addOption(options, seen, n);
        for (const QString& n : found) addOption(options, seen, n);
        return options;
    };
    FilterOptions o;
    o.categories = merge(categoryNames, texts.categories);
    o.brands = merge(brandNames, texts.brands);
    o.tags = merge(tagNames, texts.tags);
    return o;
}

FilterOptions inventoryFilterOptions(const std::vector<data::Product>& products, const QStringList& categoryNames,
                                     const QStringList& brandNames, const QStringList& tagNames) {
    return mergeFilterOptions(productFilterTexts(products), categoryNames, brandNames, tagNames);
}

// Compares only the product's own stock with its own minimum, without looking at variants, so the
// number can differ from the size of lowStockProducts. Reaching the minimum counts: stock 5 with
// minimum 5 is low.
int lowStockBadgeCount(const std::vector<data::Product>& products) {
    int n = 0;
    for (const auto& p : products)
        if (p.minStock && p.stock <= *p.minStock) ++n;
    return n;
}

// The test is whether a minimum is set, not whether it is above zero: a variant minimum of 0 still
// overrides a product minimum of 3. With neither set the result is empty and isLowVariant answers
// false.
std::optional<double> variantThreshold(const data::ProductVariant& v, const data::Product& p) {
    if (v.minStock) return v.minStock;
    return p.minStock;
}

bool isLowVariant(const data::ProductVariant& v, const data::Product& p) {
    const auto threshold = variantThreshold(v, p);
    return threshold && v.stock <= *threshold;
}

// One low variant makes the whole product low; otherwise the effective stock is still held against
// the product's minimum. The variants are dereferenced unchecked, so sellsByVariants() must be
// true only when they are present.
bool isLowStock(const data::Product& p) {
    if (listsVariants(p)) {
        for (const auto& v : *p.variants)
            if (isLowVariant(v, p)) return true;
        return p.minStock && p.effectiveStock() <= *p.minStock;
    }
    return p.minStock && p.stock <= *p.minStock;
}

std::vector<data::Product> lowStockProducts(const std::vector<data::Product>& products) {
    std::vector<data::Product> low;
    for (const auto& p : products)
        if (isLowStock(p)) low.push_back(p);
    return low;
}

TaxonomyCounts::TaxonomyCounts(const std::vector<data::Product>& products) {
    InventoryIndex index;
    index.reset(&products);
    *this = TaxonomyCounts(index);
}

// Tallies into arrays addressed by folded id, so spellings that normalise to the same text share
// one count, and text is touched only when the results are stored.
TaxonomyCounts::TaxonomyCounts(const InventoryIndex& index) {
    const size_t folds = index.foldedTexts_.size();
    std::vector<int> categories(folds, 0), brands(folds, 0), tags(folds, 0), attributes(folds, 0);
    // A product counts once per folded text of a list.
    auto countRange = [&index](std::vector<int>& into, const std::vector<int>& flat, InventoryIndex::Range r) {
        for (int i = r.begin; i < r.end; ++i) {
            const int f = index.folded_[size_t(flat[size_t(i)])];
            bool repeated = false;
            // Looks back through the same product's earlier entries; two tags with the same folded
            // id therefore add 1, not 2. The cost is quadratic, but only in the length of one
            // product's list.
            for (int j = r.begin; j < i && !repeated; ++j) repeated = index.folded_[size_t(flat[size_t(j)])] == f;
            if (!repeated) ++into[size_t(f)];
        }
    };
    for (size_t p = 0; p < index.haystacks_.size(); ++p) {
        if (index.category_[p] >= 0) ++categories[size_t(index.folded_[size_t(index.category_[p])])];
        if (index.brand_[p] >= 0) ++brands[size_t(index.folded_[size_t(index.brand_[p])])];
        countRange(tags, index.flatTags_, index.tags_[p]);
        countRange(attributes, index.flatAttributes_, index.attributes_[p]);
    }
    // Unused texts are left out of the maps; count() reports 0 for them anyway.
    auto keep = [&index](const std::vector<int>& counts, QHash<QString, int>& into) {
        for (size_t f = 0; f < counts.size(); ++f)
            if (counts[f]) into.insert(index.foldedTexts_[f], counts[f]);
    };
    keep(categories, categories_);
    keep(brands, brands_);
    keep(tags, tags_);
    keep(attributes, attributes_);
}

// The name must already be normalised as by data::normalizeTaxonomyName, since the keys are
// matched exactly. An unknown type gives 0.
int TaxonomyCounts::count(const QString& type, const QString& normalized) const {
    const QHash<QString, int>* map = nullptr;
    if (type == QLatin1String("category"))
        map = &categories_;
    else if (type == QLatin1String("brand"))
        map = &brands_;
    else if (type == QLatin1String("attribute"))
        map = &attributes_;
    else if (type == QLatin1String("tag"))
        map = &tags_;
    return map ? map->value(normalized, 0) : 0;
}

// Gives each distinct text an id, its position in texts_. caseFolded_ and folded_ run parallel to
// texts_ and map that id to a second id shared by equivalent spellings: "Nike" and "NIKE" get ids
// 0 and 1 but the same case-folded id. All three vectors must grow together, or later lookups read
// the wrong entry.
int InventoryIndex::idOf(const QString& text) {
    auto it = ids_.constFind(text);
    if (it != ids_.cend()) return it.value();
    const int id = int(texts_.size());
    ids_.insert(text, id);
    texts_.push_back(text);
    const QString caseFolded = text.toCaseFolded();
    auto c = caseFoldedIds_.constFind(caseFolded);
    // The size is taken before the insertion, so new ids run 0, 1, 2 without gaps.
    if (c == caseFoldedIds_.cend()) c = caseFoldedIds_.insert(caseFolded, int(caseFoldedIds_.size()));
    caseFolded_.push_back(c.value());
    const QString folded = data::normalizeTaxonomyName(text);
    auto f = foldedIds_.constFind(folded);
    if (f == foldedIds_.cend()) {
        f = foldedIds_.insert(folded, int(foldedTexts_.size()));
        foldedTexts_.push_back(folded);
    }
    folded_.push_back(f.value());
    return id;
}

void InventoryIndex::reset(const std::vector<data::Product>* products) {
    products_ = products;
    haystacks_.clear();
    category_.clear();
    brand_.clear();
    tags_.clear();
    attributes_.clear();
    flatTags_.clear();
    flatAttributes_.clear();
    ids_.clear();
    texts_.clear();
    caseFolded_.clear();
    folded_.clear();
    caseFoldedIds_.clear();
    foldedIds_.clear();
    foldedTexts_.clear();
    // The remembered rows are positions in the previous list, so narrowing from them would give
    // wrong products or read out of range.
    hasLast_ = false;
    lastRows_.clear();
    if (!products) return;
    const size_t n = products->size();
    haystacks_.reserve(n);
    category_.reserve(n);
    brand_.reserve(n);
    tags_.reserve(n);
    attributes_.reserve(n);
    // Lists lie end to end in one flat vector, and each product keeps a half-open range into it.
    // If the first product has two tags and the second none, their ranges are [0, 2) and [2, 2).
    auto addList = [this](std::vector<int>& flat, const std::optional<QStringList>& list) {
        Range r{int(flat.size()), int(flat.size())};
        if (list)
            for (const QString& t : *list) flat.push_back(idOf(t));
        r.end = int(flat.size());
        return r;
    };
    for (const auto& p : *products) {
        haystacks_.push_back(searchText(p.name, p.barcode));
        // -1 marks a missing category; readers must check for it before using the value as a
        // position.
        category_.push_back(p.category ? idOf(*p.category) : -1);
        brand_.push_back(p.brand ? idOf(*p.brand) : -1);
        tags_.push_back(addList(flatTags_, p.tags));
        attributes_.push_back(addList(flatAttributes_, p.attributes));
    }
}

FilterOptions InventoryIndex::filterTexts() const {
    FilterOptions o;
    QSet<QString> seenC, seenB, seenT;
    std::vector<char> doneC(texts_.size(), 0), doneB(texts_.size(), 0), doneT(texts_.size(), 0);
    // Each distinct stored text is trimmed once, at its first appearance.
    auto add = [this](int id, std::vector<char>& done, QStringList& options, QSet<QString>& seen) {
        if (id < 0 || done[size_t(id)]) return;
        done[size_t(id)] = 1;
        // Different stored texts can become equal once trimmed, such as "Nike" and "Nike ", so the
        // `seen` set is needed besides the per-id marks. Blank texts are not offered.
        const QString t = texts_[size_t(id)].trimmed();
        if (!t.isEmpty()) addOption(options, seen, t);
    };
    for (size_t p = 0; p < haystacks_.size(); ++p) {
        add(category_[p], doneC, o.categories, seenC);
        add(brand_[p], doneB, o.brands, seenB);
        for (int i = tags_[p].begin; i < tags_[p].end; ++i) add(flatTags_[size_t(i)], doneT, o.tags, seenT);
    }
    return o;
}

// Returns matching positions in list order. Although const, it updates the remembered search, so
// simultaneous calls on one index need outside locking.
std::vector<int> InventoryIndex::visible(const InventoryFilters& f) const {
    if (!products_) return {};
    const bool search = !f.searchQuery.isEmpty();
    // The id of a filter's case-folded text; -2 when no product has it.
    auto filterId = [this](const QString& filter) {
        if (filter == kAllFilter) return -1;
        return caseFoldedIds_.value(filter.toCaseFolded(), -2);
    };
    const int category = filterId(f.categoryFilter);
    const int brand = filterId(f.brandFilter);
    const int tag = filterId(f.tagFilter);
    // -1 means no restriction, whereas -2 can match no row. Leaving early keeps the remembered
    // filters and rows as they were, still consistent with each other.
    if (category == -2 || brand == -2 || tag == -2) return {};
    // The separator never matches a typed text; a search holding it matches nothing.
    if (search && f.searchQuery.contains(QChar(u'\n'))) return {};
    const QString query = searchQueryText(f.searchQuery);
    const QStringMatcher matcher(query);
    auto passes = [&](size_t i) {
        if (search && matcher.indexIn(haystacks_[i]) < 0) return false;
        if (category >= 0 && !(category_[i] >= 0 && caseFolded_[size_t(category_[i])] == category)) return false;
        if (brand >= 0 && !(brand_[i] >= 0 && caseFolded_[size_t(brand_[i])] == brand)) return false;
        if (tag >= 0) {
            bool found = false;
            for (int k = tags_[i].begin; k < tags_[i].end && !found; ++k)
                found = caseFolded_[size_t(flatTags_[size_t(k)])] == tag;
            if (!found) return false;
        }
        return true;
    };
    std::vector<int> rows;
    // Adding letters to a search can only remove rows: whatever contains "cami" also contains
    // "cam". If the other filters are unchanged, checking the previous result is therefore enough;
    // anything else, such as deleting a letter, needs a full scan.
    const bool narrowing = hasLast_ && !lastFilters_.searchQuery.isEmpty() &&
                           query.startsWith(searchQueryText(lastFilters_.searchQuery)) &&
                           f.categoryFilter == lastFilters_.categoryFilter && f.brandFilter == lastFilters_.brandFilter &&
                           f.tagFilter == lastFilters_.tagFilter;
    if (narrowing) {
        rows.reserve(lastRows_.size());
        for (int i : lastRows_)
            if (passes(size_t(i))) rows.push_back(i);
    } else {
        const size_t n = haystacks_.size();
        rows.reserve(n);
        for (size_t i = 0; i < n; ++i)
            if (passes(i)) rows.push_back(int(i));
    }
    // Filters and rows are stored together because the next narrowing relies on the rows being the
    // full answer to exactly these filters.
    lastFilters_ = f;
    lastRows_ = rows;
    hasLast_ = true;
    return rows;
}

// The index must be filled first, as the texts and counts are read from it; sharing it avoids
// folding the products' texts three times.
ListDigest digestList(const std::vector<data::Product>& products) {
    ListDigest d;
    d.index.reset(&products);
    d.texts = d.index.filterTexts();
    d.counts = TaxonomyCounts(d.index);
    d.lowStock = lowStockBadgeCount(products);
    return d;
}

}  // namespace bk::inventory
