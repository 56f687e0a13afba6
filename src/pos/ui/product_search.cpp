/*
 * Answers typed searches and barcode scans from memory and keeps that index in step with the
 * product provider. A ProductSearchIndex holds the list, a folded haystack per product and hash
 * maps, all tied together by the product's position in the list, which is also what a search or
 * scan returns. CatalogIndex either patches it on the provider's signal or marks it stale;
 * refresh() then adopts an index made beside the catalogue read, loads in place or starts a
 * worker. ProductSuggestionModel shows matched positions as rows, so they hold only for the list
 * that was searched.
 */
#include "pos/ui/product_search.h"

#include <cmath>

#include <QPointer>
#include <memory>

#include "app/ui/plain_text.h"
#include "inventory/product_repository.h"
#include "platform/core/numbers.h"
#include "platform/core/parallel.h"
#include "platform/core/text_folding.h"
#include "platform/state/worker.h"

namespace bk::pos::ui {

namespace {
const QChar kFieldSeparator(0x1F);
}

// An empty or missing field still gets its separator: name "Café", barcode "779" and no category
// give "cafe", separator, "779", separator. Variants add an SKU and a name each, so typing either
// finds the parent product.
QString ProductSearchIndex::haystackOf(const data::Product& p) {
    QString h = foldForSearch(p.name);
    h += kFieldSeparator;
    h += foldForSearch(p.barcode);
    h += kFieldSeparator;
    h += foldForSearch(p.category.value_or(QString()));
    if (p.hasVariants && p.variants) {
        for (const auto& variant : *p.variants) {
            h += kFieldSeparator;
            h += foldForSearch(variant.sku);
            h += kFieldSeparator;
            h += foldForSearch(variant.name);
        }
    }
    return h;
}

void ProductSearchIndex::load(std::vector<data::Product> products) {
    load(std::make_shared<std::vector<data::Product>>(std::move(products)));
}

void ProductSearchIndex::load(std::shared_ptr<const std::vector<data::Product>> shared) {
    products_ = std::move(shared);
    const std::vector<data::Product>& list = *products_;
    const size_t n = list.size();
    // Folding every name is most of the work: split among threads for
    // a big catalogue; the hash maps are filled in list order afterwards.
    haystacks_.assign(n, QString());
    // Both vectors have their full size before the threads start. Each thread writes only the
    // slots of its own range, so no lock is needed and nothing is reallocated under another
    // thread.
    std::vector<QString> barcodes(n);
    forRangesInParallel(
        n,
        [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                haystacks_[i] = haystackOf(list[i]);
                barcodes[i] = list[i].barcode.toLower();
            }
        },
        2048);
    byId_.clear();
    byBarcode_.clear();
    byVariantSku_.clear();
    byId_.reserve(qsizetype(n));
    byBarcode_.reserve(qsizetype(n));
    for (int i = 0; i < int(n); ++i) {
        const data::Product& p = list[size_t(i)];
        byId_.insert(p.id, i);
        // With a repeated barcode the first product in the list stays, and the SKUs below follow
        // the same rule. byId_ differs: a repeated id ends on the last position.
        if (!byBarcode_.contains(barcodes[size_t(i)])) byBarcode_.insert(barcodes[size_t(i)], i);
        if (p.hasVariants && p.variants) {
            for (int v = 0; v < int(p.variants->size()); ++v) {
                const QString sku = (*p.variants)[size_t(v)].sku.toLower();
                if (!byVariantSku_.contains(sku)) byVariantSku_.insert(sku, ScanHit{i, v});
            }
        }
    }
}

void ProductSearchIndex::update(const data::Product& product, bool inList) {
    const auto it = byId_.constFind(product.id);
    if (it == byId_.constEnd()) return;
    const size_t i = size_t(*it);
    // Id, barcode and SKUs are unchanged by contract here, so the maps still point right and only
    // the haystack can be out of date.
    if (inList) {
        haystacks_[i] = haystackOf(product);
        return;
    }
    // The order of the SKUs counts as well as their text, because a ScanHit stores the variant's
    // position: two variants that swap places need new maps.
    auto skus = [](const data::Product& p) {
        QStringList out;
        if (p.hasVariants && p.variants)
            for (const auto& v : *p.variants) out << v.sku;
        return out;
    };
    // Compared before the write below, while the list still shows the old barcode and SKUs.
    const std::vector<data::Product>& list = *products_;
    const bool sameKeys = list[i].barcode == product.barcode && skus(list[i]) == skus(product);
    // Shared with the provider's copy or a screen: changed on a copy of our own.
    if (products_.use_count() > 1) products_ = std::make_shared<std::vector<data::Product>>(list);
    // The cast is allowed only because the vector was created non-const; writing to one made const
    // would be undefined.
    std::const_pointer_cast<std::vector<data::Product>>(products_)->at(i) = product;
    if (!sameKeys) {
        // A new barcode or SKU changes which product a scan finds first.
        load(products_);
        return;
    }
    haystacks_[i] = haystackOf(product);
}

namespace {
// Up to this many products the index is built at once; a bigger catalogue
// would hold the screen for tens of milliseconds.
constexpr size_t kIndexInPlaceLimit = 2000;
}  // namespace

CatalogIndex::CatalogIndex(state::AppScope& scope)
    : providers_(scope.get<inventory::ProductProviders>()), products_(providers_.products) {
    // Every catalogue read is indexed on the worker that read it.
    providers_.setCompanion(
        [](const std::shared_ptr<const std::vector<data::Product>>& list) -> std::shared_ptr<void> {
            // Touches nothing but the list it is given, so it can run off the GUI thread.
            // refresh() collects the result later.
            auto index = std::make_shared<ProductSearchIndex>();
            index->load(list);
            return index;
        });
    connect(&products_, &state::Provider::changed, this, [this] {
        const QList<qint64>& patched = products_.patchedKeys();
        // The worker reads a list taken earlier. A full read meanwhile makes its result outdated,
        // while patched ids are collected and applied to it at the end.
        if (building_) {
            if (patched.isEmpty()) reloadedWhileBuilding_ = true;
            else patchedWhileBuilding_ += patched;
            return;
        }
        const auto& value = products_.value();
        // Patching needs a current index with as many products as the provider; another size means
        // positions have shifted. Otherwise it is only marked, and the work waits for the next
        // refresh().
        if (stale_ || patched.isEmpty() || !value.hasData() || index_.products().size() != value.data->size()) {
            stale_ = true;
            return;
        }
        applyPatches(patched);
    });
}

void CatalogIndex::applyPatches(const QList<qint64>& ids) {
    const auto& value = products_.value();
    if (!value.hasData()) return;
    // The provider took the patch into the list this index shares.
    const bool inList = providers_.productsSnapshot() == index_.shared();
    for (const auto& p : *value.data)
        if (ids.contains(p.id)) index_.update(p, inList);
    // update() may have moved the index to a copy of its own, so the provider must be told the new
    // pointer.
    adopted();
}

void CatalogIndex::adopted() { providers_.setPatchFollower(index_.shared()); }

void CatalogIndex::refresh() {
    if (!stale_ || building_) return;
    const auto& value = products_.value();
    if (value.hasData()) {
        // The cast is right because the companion set in the constructor makes nothing but a
        // ProductSearchIndex. Adopting it costs a move instead of a new build.
        if (auto ready = std::static_pointer_cast<ProductSearchIndex>(providers_.takeCompanionResult())) {
            index_ = std::move(*ready);
            stale_ = false;
            built_ = true;
            adopted();
            return;
        }
    }
    // 2000 products are still indexed in place; 2001 go to the worker.
    if (value.hasData() && value.data->size() > kIndexInPlaceLimit) {
        buildOnWorker();
        return;
    }
    // Without data the index becomes an empty list. While the provider is loading it stays stale,
    // so a later refresh() tries again; built_ never goes back to false.
    index_.load(value.hasData() ? *value.data : std::vector<data::Product>());
    stale_ = value.isLoading();
    built_ = built_ || !stale_;
    adopted();
}

QCoro::Task<void> CatalogIndex::buildOnWorker() {
    building_ = true;
    reloadedWhileBuilding_ = false;
    patchedWhileBuilding_.clear();
    // The object can be destroyed during either wait, so its members are touched only after this
    // pointer has been checked.
    QPointer<CatalogIndex> self(this);
    // The worker reads the provider's shared copy, which lives as long as it
    // holds it, whatever the provider does meanwhile.
    auto sharing = providers_.sharedProducts();
    auto shared = co_await sharing;
    if (!self) co_return;
    if (!shared) shared = std::make_shared<const std::vector<data::Product>>();
    // The worker's lambda takes over this allocation: its unique_ptr deletes the holder when the
    // index is loaded.
    auto* held = new std::shared_ptr<const std::vector<data::Product>>(std::move(shared));
    ProductSearchIndex built = co_await state::onWorker([held] {
        const std::unique_ptr<std::shared_ptr<const std::vector<data::Product>>> keep(held);
        ProductSearchIndex index;
        index.load(*keep);
        return index;
    });
    if (!self) co_return;
    building_ = false;
    built_ = true;
    index_ = std::move(built);
    // After a new read the collected patches are dropped, as the whole list has to be indexed
    // again. The finished index still serves searches until then.
    if (reloadedWhileBuilding_) {
        stale_ = true;
    } else {
        stale_ = false;
        if (!patchedWhileBuilding_.isEmpty()) applyPatches(patchedWhileBuilding_);
        adopted();
    }
    patchedWhileBuilding_.clear();
    emit rebuilt();
}

std::vector<int> ProductSearchIndex::search(const QString& typed) const {
    std::vector<int> out;
    if (typed.isEmpty()) return out;
    const QString t = foldForSearch(typed);
    for (int i = 0; i < int(haystacks_.size()); ++i)
        if (haystacks_[size_t(i)].contains(t)) out.push_back(i);
    return out;
}

std::optional<ProductSearchIndex::ScanHit> ProductSearchIndex::scan(const QString& code) const {
    // Lower-cased like the keys made in load(), not folded, so accents do count in a scan.
    const QString t = code.trimmed().toLower();
    if (t.isEmpty()) return std::nullopt;
    if (auto it = byBarcode_.constFind(t); it != byBarcode_.constEnd()) return ScanHit{*it, std::nullopt};
    if (auto it = byVariantSku_.constFind(t); it != byVariantSku_.constEnd()) return *it;
    return std::nullopt;
}

ProductSuggestionModel::ProductSuggestionModel(const ProductSearchIndex& index, QObject* parent)
    : QAbstractListModel(parent), index_(index) {}

void ProductSuggestionModel::setMatches(std::vector<int> matches) {
    beginResetModel();
    matches_ = std::move(matches);
    endResetModel();
}

int ProductSuggestionModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(matches_.size());
}

QVariant ProductSuggestionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(matches_.size())) return {};
    // Two steps: the row gives a position, the position gives the product. When the index takes
    // another list, setMatches() has to follow with new positions.
    const data::Product& p = index_.products()[size_t(matches_[size_t(index.row())])];
    switch (role) {
    case Qt::DisplayRole:
        return p.name;
    case SubtitleRole:
        return suggestionSubtitle(p);
    case Qt::ToolTipRole:
        return app::ui::plainToolTip(suggestionSubtitle(p));
    case ProductIndexRole:
        return matches_[size_t(index.row())];
    default:
        return {};
    }
}

// A product without category reads "Sin categ", and one flagged as having variants but without a
// list of them ends in "[0 variantes]".
QString suggestionSubtitle(const data::Product& p) {
    QString s = QStringLiteral("SKU: ") + p.barcode + QStringLiteral(" | Categ: ") +
                p.category.value_or(QStringLiteral("Sin categ")) + QStringLiteral(" | Stock: ") +
                stockText(p.effectiveStock()) + QStringLiteral(" | Precio: ") + formatMoney(p.price);
    if (p.hasVariants)
        s += QStringLiteral(" • [") + QString::number(p.variants ? p.variants->size() : 0) +
             QStringLiteral(" variantes]");
    return s;
}

}  // namespace bk::pos::ui

#include "moc_product_search.cpp"
