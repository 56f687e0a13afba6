#include "inventory/inventory_list.h"

#include <QSet>
#include <QStringMatcher>
#include <cmath>

#include "data/taxonomy_item.h"
#include "platform/core/numbers.h"

namespace bk::inventory {

namespace {

bool sameIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool isWhole(double v) { return std::isfinite(v) && v == std::trunc(v); }

// Appends `text` unless it is already an option.
void addOption(QStringList& options, QSet<QString>& seen, const QString& text) {
    if (seen.contains(text)) return;
    seen.insert(text);
    options.push_back(text);
}

}  // namespace

bool matchesInventoryFilters(const data::Product& p, const InventoryFilters& f) {
    if (!f.searchQuery.isEmpty() && !p.name.toLower().contains(f.searchQuery) &&
        !p.barcode.toLower().contains(f.searchQuery))
        return false;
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

bool listsVariants(const data::Product& p) { return p.hasVariants && p.variants && !p.variants->empty(); }

QString cardStockText(double stock) {
    if (isWhole(stock)) return QString::number(stock, 'f', 0);
    return QString::number(stock, 'f', 2);
}

QString wholeOrDecimalText(double value) {
    if (isWhole(value)) return QString::number(value, 'f', 0);
    return shortestDecimal(value);
}

FilterOptions productFilterTexts(const std::vector<data::Product>& products) {
    FilterOptions o;
    QSet<QString> seenC, seenB, seenT;
    for (const auto& p : products) {
        if (p.category) {
            const QString t = p.category->trimmed();
            if (!t.isEmpty()) addOption(o.categories, seenC, t);
        }
        if (p.brand) {
            const QString t = p.brand->trimmed();
            if (!t.isEmpty()) addOption(o.brands, seenB, t);
        }
        if (p.tags)
            for (const QString& tag : *p.tags) {
                const QString t = tag.trimmed();
                if (!t.isEmpty()) addOption(o.tags, seenT, t);
            }
    }
    return o;
}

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

int lowStockBadgeCount(const std::vector<data::Product>& products) {
    int n = 0;
    for (const auto& p : products)
        if (p.minStock && p.stock <= *p.minStock) ++n;
    return n;
}

std::optional<double> variantThreshold(const data::ProductVariant& v, const data::Product& p) {
    if (v.minStock) return v.minStock;
    return p.minStock;
}

bool isLowVariant(const data::ProductVariant& v, const data::Product& p) {
    const auto threshold = variantThreshold(v, p);
    return threshold && v.stock <= *threshold;
}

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
    // Products share few distinct texts: count the texts as stored, then fold
    // each distinct one once.
    QHash<QString, int> categories, brands, attributes, tags;
    auto countList = [](QHash<QString, int>& into, const std::optional<QStringList>& texts) {
        if (!texts || texts->isEmpty()) return;
        const QStringList& list = *texts;
        for (qsizetype i = 0; i < list.size(); ++i) {
            // A product counts once per folded text: skip a text an earlier one
            // of the same product folds to (folding keeps the trimmed length).
            bool repeated = false;
            for (qsizetype j = 0; j < i && !repeated; ++j)
                repeated = list[j].trimmed().size() == list[i].trimmed().size() &&
                           data::normalizeTaxonomyName(list[j]) == data::normalizeTaxonomyName(list[i]);
            if (!repeated) ++into[list[i]];
        }
    };
    for (const auto& p : products) {
        if (p.category) ++categories[*p.category];
        if (p.brand) ++brands[*p.brand];
        countList(tags, p.tags);
        countList(attributes, p.attributes);
    }
    auto fold = [](const QHash<QString, int>& raw, QHash<QString, int>& into) {
        for (auto it = raw.cbegin(); it != raw.cend(); ++it) into[data::normalizeTaxonomyName(it.key())] += it.value();
    };
    fold(categories, categories_);
    fold(brands, brands_);
    fold(attributes, attributes_);
    fold(tags, tags_);
}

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

void InventoryIndex::reset(const std::vector<data::Product>* products) {
    products_ = products;
    haystacks_.clear();
    categories_.clear();
    brands_.clear();
    tags_.clear();
    hasLast_ = false;
    lastRows_.clear();
    if (!products) return;
    const size_t n = products->size();
    haystacks_.reserve(n);
    categories_.reserve(n);
    brands_.reserve(n);
    tags_.reserve(n);
    QHash<QString, QString> folded;
    auto fold = [&folded](const QString& text) {
        auto it = folded.constFind(text);
        if (it == folded.cend()) it = folded.insert(text, text.toCaseFolded());
        return it.value();
    };
    for (const auto& p : *products) {
        haystacks_.push_back((p.name + QChar(u'\n') + p.barcode).toLower());
        categories_.push_back(p.category ? fold(*p.category) : QString());
        brands_.push_back(p.brand ? fold(*p.brand) : QString());
        QStringList tags;
        if (p.tags) {
            tags.reserve(p.tags->size());
            for (const QString& t : *p.tags) tags.push_back(fold(t));
        }
        tags_.push_back(std::move(tags));
    }
}

std::vector<int> InventoryIndex::visible(const InventoryFilters& f) const {
    if (!products_) return {};
    const bool search = !f.searchQuery.isEmpty();
    const bool byCategory = f.categoryFilter != kAllFilter;
    const bool byBrand = f.brandFilter != kAllFilter;
    const bool byTag = f.tagFilter != kAllFilter;
    const QString category = f.categoryFilter.toCaseFolded();
    const QString brand = f.brandFilter.toCaseFolded();
    const QString tag = f.tagFilter.toCaseFolded();
    // The separator never matches a typed text; a search holding it matches nothing.
    if (search && f.searchQuery.contains(QChar(u'\n'))) return {};
    const QStringMatcher matcher(f.searchQuery);
    auto passes = [&](size_t i) {
        const data::Product& p = (*products_)[i];
        if (search && matcher.indexIn(haystacks_[i]) < 0) return false;
        if (byCategory && !(p.category && categories_[i] == category)) return false;
        if (byBrand && !(p.brand && brands_[i] == brand)) return false;
        if (byTag && !tags_[i].contains(tag)) return false;
        return true;
    };
    std::vector<int> rows;
    const bool narrowing = hasLast_ && !lastFilters_.searchQuery.isEmpty() &&
                           f.searchQuery.startsWith(lastFilters_.searchQuery) &&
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
    lastFilters_ = f;
    lastRows_ = rows;
    hasLast_ = true;
    return rows;
}

}  // namespace bk::inventory
