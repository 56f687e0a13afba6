#include "inventory/product_repository.h"

#include <future>

#include <QPointer>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "data/database_service.h"
#include "inventory/stock_movement_recorder.h"
#include "inventory/stock_reasons.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/core/parallel.h"
#include "platform/state/worker.h"

namespace bk::inventory {

namespace {

const QString kNoteProduct = QStringLiteral("producto");
const QString kNoteAdjust = QStringLiteral("ajuste de stock");
const QString kNoteDelete = QStringLiteral("borrado de producto");
const QString kNoteDeleteMany = QStringLiteral("borrado masivo de productos");
const QString kNoteBulk = QStringLiteral("edición masiva de productos");
const QString kInventoryManage = QStringLiteral("inventory.manage");

void ensureSyncId(data::Product& p) {
    if (!p.syncId || p.syncId->isEmpty()) p.syncId = newId();
}

double sumOfVariants(const std::vector<data::ProductVariant>& variants) {
    double sum = 0.0;
    for (const auto& v : variants) sum += v.stock;
    return sum;
}

bool sameTier(const data::PriceTier& a, const data::PriceTier& b) { return a.name == b.name && a.price == b.price; }

bool sameAxis(const data::ProductAttributeDefinition& a, const data::ProductAttributeDefinition& b) {
    return a.name == b.name && a.values == b.values;
}

bool sameVariant(const data::ProductVariant& a, const data::ProductVariant& b) {
    return a.name == b.name && a.sku == b.sku && a.stock == b.stock && a.minStock == b.minStock &&
           a.price == b.price && a.costPrice == b.costPrice && a.attributePairs == b.attributePairs &&
           a.imagePath == b.imagePath && a.additionalImagePaths == b.additionalImagePaths;
}

template <class T, class Same>
bool sameList(const std::optional<std::vector<T>>& a, const std::optional<std::vector<T>>& b, Same same) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::equal(a->begin(), a->end(), b->begin(), b->end(), same);
}

// One stock move of an edit: a variant's, or the product's own without a SKU.
struct StockMove {
    double change = 0.0;
    std::optional<QString> variantSku;
    std::optional<QString> variantSyncId;
    // Why, when it is not the user's typed adjustment.
    std::optional<QString> reason;
};

StockMove variantMove(double change, const data::ProductVariant& v) {
    return {change, v.sku, data::variantIdentity(v), std::nullopt};
}

void noteRemovedVariant(data::Product& product, const data::ProductVariant& v) {
    data::noteRemovedVariantIds(product, {data::variantIdentity(v)});
}

// The variants an edit leaves, over the stored ones, matched by identity: a
// variant loaded into the editor keeps what others changed in it (its stock
// above all) and takes what the user changed; one made in the editor is
// taken as typed; one the user removed goes with its stock, and its removal
// is kept for the other counters; one added elsewhere meanwhile stays.
std::vector<data::ProductVariant> mergeVariants(const ProductEdit& edit, data::Product& result,
                                                const data::Product& stored, std::vector<StockMove>& moves) {
    static const std::vector<data::ProductVariant> none;
    const auto& opened = edit.opened.variants ? *edit.opened.variants : none;
    const auto& unedited = edit.unedited.variants ? *edit.unedited.variants : none;
    const auto& edited = edit.edited.variants ? *edit.edited.variants : none;
    const auto& storedVariants = stored.variants ? *stored.variants : none;
    std::vector<bool> taken(storedVariants.size(), false);
    // The position is tried first for variants stored before they had an
    // identity and that share a SKU.
    const auto storedFor = [&](size_t k) -> std::optional<size_t> {
        const QString id = data::variantIdentity(opened[k]);
        if (k < storedVariants.size() && !taken[k] && data::variantIdentity(storedVariants[k]) == id) return k;
        for (size_t i = 0; i < storedVariants.size(); ++i)
            if (!taken[i] && data::variantIdentity(storedVariants[i]) == id) return i;
        return std::nullopt;
    };

    std::vector<data::ProductVariant> out;
    for (size_t i = 0; i < edited.size(); ++i) {
        const data::ProductVariant& now = edited[i];
        const std::optional<size_t> origin = i < edit.variantOrigins.size() ? edit.variantOrigins[i] : std::nullopt;
        if (!origin) {
            data::ProductVariant v = now;
            if (!v.syncId || v.syncId->isEmpty()) v.syncId = newId();
            if (v.stock != 0.0) moves.push_back(variantMove(v.stock, v));
            out.push_back(std::move(v));
            continue;
        }
        const size_t k = *origin;
        if (k >= opened.size() || k >= unedited.size()) throw AppError(kEditedVariantsChangedText);
        const std::optional<size_t> s = storedFor(k);
        if (!s) throw AppError(kEditedVariantsChangedText);
        taken[*s] = true;
        const data::ProductVariant& before = unedited[k];
        data::ProductVariant v = storedVariants[*s];
        // Kept from its SKU as stored, so a retyped SKU stays the same variant everywhere.
        v.syncId = data::variantIdentity(v);
        if (now.name != before.name) v.name = now.name;
        if (now.sku != before.sku) v.sku = now.sku;
        if (now.minStock != before.minStock) v.minStock = now.minStock;
        if (now.price != before.price) v.price = now.price;
        if (now.costPrice != before.costPrice) v.costPrice = now.costPrice;
        if (now.attributePairs != before.attributePairs) v.attributePairs = now.attributePairs;
        if (now.imagePath != before.imagePath) v.imagePath = now.imagePath;
        if (now.additionalImagePaths != before.additionalImagePaths) v.additionalImagePaths = now.additionalImagePaths;
        const double change = now.stock - before.stock;
        if (change != 0.0) {
            v.stock += change;
            moves.push_back(variantMove(change, v));
        }
        out.push_back(std::move(v));
    }
    QSet<QString> openedIds;
    for (const auto& v : opened) openedIds.insert(data::variantIdentity(v));
    for (size_t i = 0; i < storedVariants.size(); ++i) {
        if (taken[i]) continue;
        const data::ProductVariant& v = storedVariants[i];
        if (!openedIds.contains(data::variantIdentity(v))) {
            out.push_back(v);
            continue;
        }
        noteRemovedVariant(result, v);
        if (v.stock != 0.0) {
            StockMove gone = variantMove(-v.stock, v);
            gone.reason = reasons::variantRemoved(v.name);
            moves.push_back(std::move(gone));
        }
    }
    return out;
}

}  // namespace

QString freeBarcode(store::Database& db, const QString& wanted) {
    const auto taken = [&](const QString& b) { return data::productWithBarcode(data::products(db).query(), b).count() > 0; };
    if (!taken(wanted)) return wanted;
    for (int n = 2;; ++n) {
        const QString next = wanted + QLatin1Char('-') + QString::number(n);
        if (!taken(next)) return next;
    }
}

ProductRepository::ProductRepository(store::Database& db, const Clock& clock, state::ChangeNotes& notes)
    : db_(db), clock_(clock), notes_(notes) {
    notes_.follow(db_);
}

std::vector<data::Product> ProductRepository::getAllProducts() {
    return data::productNotDeleted(data::products(db_).query()).findAll();
}

void ProductRepository::saveProduct(data::Product& product) {
    // Worked on a copy, so a failed transaction leaves the caller's product as it was.
    data::Product p = product;
    db_.write({kNoteProduct}, [&] {
        auto coll = data::products(db_);
        std::optional<data::Product> stored;
        if (p.id != store::autoIncrementId) stored = coll.get(p.id);
        const bool isNew = !stored.has_value();
        const double previous = isNew ? 0.0 : stored->stock;

        ensureSyncId(p);
        if (p.variants)
            for (auto& v : *p.variants)
                if (!v.syncId || v.syncId->isEmpty()) v.syncId = isNew ? newId() : data::variantIdentity(v);
        const Instant now = clock_.now();
        p.isSynced = false;
        p.lastUpdated = now;
        coll.put(p);

        const double change = p.stock - previous;
        if (change == 0.0 && !isNew) return;
        // A stored product whose stock has no ledger yet (it came from another
        // terminal, say) first gets its opening movement, as the recorder does.
        if (!isNew) recordOpeningStockIfDue(db_, p, previous, now);

        // The product's sync id ties this opening load to the product, so the
        // recorder never adds a second opening for the same units.
        data::StockMovement m =
            newStockMovement(p, change, isNew ? reasons::initialLoad : reasons::manualAdjustment, now);
        m.syncId.reset();  // the sync gives it one when it first pushes it
        data::stockMovements(db_).put(m);
    });
    product = p;
}

data::Product ProductRepository::saveProductEdit(const ProductEdit& edit) {
    using data::Product;
    const ProductEdit& e = edit;
    Product result;
    db_.write({kNoteProduct}, [&] {
        auto coll = data::products(db_);
        std::optional<Product> stored;
        if (e.opened.id != store::autoIncrementId) stored = coll.get(e.opened.id);
        if (!stored || (stored->isDeleted && !e.opened.isDeleted)) throw AppError(kEditedProductGoneText);
        result = *stored;

        bool catalogChanged = false;
        const auto take = [&](auto member) {
            if (e.edited.*member == e.unedited.*member) return;
            result.*member = e.edited.*member;
            catalogChanged = true;
        };
        take(&Product::name);
        take(&Product::shortDescription);
        take(&Product::description);
        take(&Product::price);
        take(&Product::costPrice);
        take(&Product::minStock);
        take(&Product::unitOfMeasure);
        take(&Product::isFractional);
        take(&Product::barcode);
        take(&Product::category);
        take(&Product::brand);
        take(&Product::supplierName);
        take(&Product::dimensions);
        take(&Product::mainImage);
        take(&Product::galleryImages);
        take(&Product::weight);
        take(&Product::attributes);
        take(&Product::tags);
        take(&Product::vatRate);
        take(&Product::hasVariants);
        result.companyId = e.edited.companyId;  // the one company, whatever an old record held
        if (!sameList(e.edited.customPrices, e.unedited.customPrices, sameTier)) {
            result.customPrices = e.edited.customPrices;
            catalogChanged = true;
        }
        if (!sameList(e.edited.variantAttributes, e.unedited.variantAttributes, sameAxis)) {
            result.variantAttributes = e.edited.variantAttributes;
            catalogChanged = true;
        }

        std::vector<StockMove> moves;
        if (!sameList(e.edited.variants, e.unedited.variants, sameVariant)) {
            catalogChanged = true;
            if (e.edited.variants && !e.edited.variants->empty()) {
                result.variants = mergeVariants(e, result, *stored, moves);
            } else {
                if (stored->variants)
                    for (const auto& v : *stored->variants) noteRemovedVariant(result, v);
                result.variants.reset();
            }
        }
        if (result.sellsByVariants()) {
            // The stock lives in the variants; a typed figure for the whole
            // product cannot be spread over variants the editor did not show.
            if (!e.edited.sellsByVariants() && e.edited.stock != e.unedited.stock)
                throw AppError(stockByVariantsText(result.name));
            result.stock = sumOfVariants(*result.variants);
        } else {
            result.stock = stored->stock + (e.edited.stock - e.unedited.stock);
        }
        // What the variant moves do not explain (the product's own stock when
        // variants are switched on or off) moves at product level.
        double explained = 0.0;
        for (const auto& m : moves) explained += m.change;
        const double rest = (result.stock - stored->stock) - explained;
        if (std::fabs(rest) > 1e-9) moves.insert(moves.begin(), StockMove{rest, std::nullopt, std::nullopt, std::nullopt});

        ensureSyncId(result);
        const Instant now = clock_.now();
        result.isSynced = false;
        // Only the stock changed: the catalogue keeps its own time, so this
        // save does not win over a price changed on another terminal.
        if (catalogChanged) result.lastUpdated = now;
        else result.stampStockOnly(now);
        coll.put(result);
        const QStringList before = stored->removedVariantIds.value_or(QStringList());
        for (const QString& gone : result.removedVariantIds.value_or(QStringList()))
            if (!before.contains(gone) && result.syncId)
                db_.addMark(data::kVariantsRemovedHereMarks, data::variantRemovedHereMark(*result.syncId, gone));

        if (moves.empty()) return;
        recordOpeningStockIfDue(db_, result, stored->stock, now);
        double running = stored->stock;
        for (size_t i = 0; i < moves.size(); ++i) {
            running += moves[i].change;
            data::StockMovement m = newStockMovement(result, moves[i].change,
                                                     moves[i].reason.value_or(reasons::manualAdjustment), now);
            m.resultingStock = i + 1 == moves.size() ? result.stock : running;
            m.variantSku = moves[i].variantSku;
            m.variantSyncId = moves[i].variantSyncId;
            m.syncId.reset();  // the sync gives it one when it first pushes it
            data::stockMovements(db_).put(m);
        }
    });
    return result;
}

void ProductRepository::adjustStock(int64_t productId, const QString& reason, double quantity,
                                    const std::optional<QString>& variantSku) {
    require(kInventoryManage);
    const bool skuGiven = variantSku && !variantSku->isEmpty();
    db_.write({kNoteAdjust}, [&] {
        std::optional<data::Product> p = data::products(db_).get(productId);
        if (!p) return;
        MovementLinks links;
        if (p->sellsByVariants()) {
            if (!skuGiven) throw AppError(kAdjustNeedsVariantText);
            auto& variants = *p->variants;
            auto it = std::find_if(variants.begin(), variants.end(),
                                   [&](const data::ProductVariant& v) { return v.sku == *variantSku; });
            if (it == variants.end()) throw AppError(kUnknownVariantText);
            it->stock += quantity;
            p->stock = sumOfVariants(variants);
            links.variantSku = it->sku;
        } else {
            if (skuGiven) throw AppError(kUnknownVariantText);
            p->stock += quantity;
        }
        recordStockMovement(db_, quantity, reason, *p, links, clock_);
    });
}

void ProductRepository::deleteProduct(int64_t productId) {
    db_.write({kNoteDelete}, [&] {
        std::optional<data::Product> p = data::products(db_).get(productId);
        if (!p) return;
        p->isDeleted = true;
        p->isSynced = false;
        p->lastUpdated = clock_.now();
        data::products(db_).put(*p);
    });
}

void ProductRepository::deleteProducts(const std::vector<int64_t>& productIds) {
    if (productIds.empty()) return;
    db_.write({kNoteDeleteMany}, [&] {
        auto coll = data::products(db_);
        std::vector<data::Product> toDelete;
        for (auto& p : coll.getAll(productIds))
            if (p && !p->isDeleted) toDelete.push_back(std::move(*p));
        if (toDelete.empty()) return;
        const Instant now = clock_.now();
        for (auto& p : toDelete) {
            p.isDeleted = true;
            p.isSynced = false;
            p.lastUpdated = now;
        }
        coll.putAll(toDelete);
    });
}

void ProductRepository::saveProductsBulk(std::vector<data::Product>& products) {
    require(kInventoryManage);
    std::vector<data::Product> edited = products;
    db_.write({kNoteBulk}, [&] {
        auto coll = data::products(db_);
        for (auto& p : edited) {
            ensureSyncId(p);
            double previous = 0.0;
            if (p.id != store::autoIncrementId)
                if (auto stored = coll.get(p.id)) {
                    previous = stored->stock;
                    // The variants hold the stock: a single figure for it is refused,
                    // and the variants stay as stored.
                    if (stored->sellsByVariants()) {
                        if (p.stock != stored->stock) throw AppError(stockByVariantsText(p.name));
                        p.hasVariants = stored->hasVariants;
                        p.variants = stored->variants;
                    }
                }
            p.isSynced = false;
            p.lastUpdated = clock_.now();
            coll.put(p);
            const double change = p.stock - previous;
            if (change != 0.0) recordStockMovement(db_, change, reasons::bulkEdit, p, {}, clock_);
        }
    });
    products = std::move(edited);
}

namespace {
// Copied on a few threads: a big catalogue's copy is tens of milliseconds.
// Not made const, so that the sale screen's index may change its own.
void copyInto(const std::vector<data::Product>& list, std::vector<data::Product>& copy) {
    copy.resize(list.size());
    forRangesInParallel(
        list.size(),
        [&](size_t begin, size_t end) {
            std::copy(list.begin() + std::ptrdiff_t(begin), list.begin() + std::ptrdiff_t(end),
                      copy.begin() + std::ptrdiff_t(begin));
        },
        2048);
}

std::shared_ptr<const std::vector<data::Product>> copyOf(const std::vector<data::Product>& list) {
    auto copy = std::make_shared<std::vector<data::Product>>();
    copyInto(list, *copy);
    return copy;
}

}  // namespace

namespace {

// The previous shared list with the patches taken in: run on a worker.
std::shared_ptr<std::vector<data::Product>> patchedCopy(const std::vector<data::Product>& base,
                                                        const std::vector<ProductProviders::ListChange>& changes) {
    auto next = std::make_shared<std::vector<data::Product>>();
    copyInto(base, *next);
    for (const auto& change : changes) {
        auto it = std::lower_bound(next->begin(), next->end(), change.id,
                                   [](const data::Product& p, int64_t id) { return p.id < id; });
        if (it == next->end() || it->id != change.id) continue;
        if (change.record) *it = *change.record;
        else next->erase(it);
    }
    return next;
}

QStringList variantSkus(const data::Product& p) {
    QStringList out;
    if (p.hasVariants && p.variants)
        for (const auto& v : *p.variants) out << v.sku;
    return out;
}

struct LoadedProducts {
    std::vector<data::Product> list;
    std::shared_ptr<const std::vector<data::Product>> shared;
    std::shared_ptr<void> companion;
};
}  // namespace

ProductProviders::ProductProviders(state::AppScope& scope)
    : products([this]() -> QCoro::Task<std::vector<data::Product>> {
          // A busy shop's catalogue takes a few hundred milliseconds to read:
          // a worker reads it, and makes the shared copy, while the screens
          // show their progress ring.
          store::Database* db = &repository().database();
          const quint64 load = ++loads_;
          // The lambda's captures are gone if the scope ends during the read:
          // only the frame's own locals are used afterwards.
          ProductProviders* self = this;
          const QPointer<QObject> alive(&products);
          // Owned by the worker from here on.
          auto* companion = self->companion_ ? new Companion(self->companion_) : nullptr;
          LoadedProducts loaded = co_await state::onWorker([db, companion] {
              const std::unique_ptr<Companion> job(companion);
              LoadedProducts out;
              out.list = ProductRepository(*db).getAllProducts();
              if (!job) {
                  out.shared = copyOf(out.list);
                  return out;
              }
              // The companion reads the shared list while this thread copies
              // it back for the provider.
              auto shared = std::make_shared<std::vector<data::Product>>(std::move(out.list));
              out.shared = shared;
              auto made = std::async(std::launch::async, [&job, &shared]() -> std::shared_ptr<void> {
                  try {
                      return (*job)(std::shared_ptr<const std::vector<data::Product>>(shared));
                  } catch (const std::exception&) {
                      return {};  // the screen then does the work itself
                  }
              });
              copyInto(*shared, out.list);
              out.companion = made.get();
              return out;
          });
          if (alive && load == self->loads_) {
              releaseInBackground(std::exchange(self->snapshot_, std::move(loaded.shared)));
              self->snapshotStale_ = false;
              self->pending_.clear();
              ++self->listsLoaded_;
              self->companionResult_ = std::move(loaded.companion);
              self->announceSnapshot();
          }
          co_return std::move(loaded.list);
      }),
      scope_(scope) {
    // A sale's stock patched into the list goes into the shared copy before
    // any screen hears of the patch: in place, or on a worker.
    QObject::connect(&products, &state::Provider::changed, &products, [this] {
        if (products.patchedKeys().isEmpty()) return;
        companionResult_.reset();
        takePatch(products.patchedKeys());
    });
    // A write that names its products (a sale, an annulment, an adjustment,
    // a purchase) patches just those; an import or a sync page reads again.
    products.follow(state::Collection::products, state::Collection::products,
                    state::recordPatcher<data::Product>(
                        products,
                        [this](const std::vector<int64_t>& ids) {
                            std::vector<data::Product> found;
                            for (auto& p : data::products(repository().database()).getAll(ids))
                                if (p) found.push_back(std::move(*p));
                            return found;
                        },
                        [](const data::Product& p) { return !p.isDeleted; }));
}

void ProductProviders::takePatch(const QList<qint64>& ids) {
    const auto& value = products.value();
    if (!value.hasData()) return;
    const std::vector<data::Product>& list = *value.data;
    std::vector<ListChange> changes;
    changes.reserve(size_t(ids.size()));
    for (qint64 id : ids) {
        ListChange change{id, std::nullopt};
        auto it = std::lower_bound(list.begin(), list.end(), id, [](const data::Product& p, int64_t k) { return p.id < k; });
        if (it != list.end() && it->id == id) change.record = *it;
        changes.push_back(std::move(change));
    }
    if (!snapshot_) {
        snapshotStale_ = true;  // nothing to start from: made when asked for
        return;
    }
    // In place: the list is ours alone (or also the follower's, which takes
    // the same patch), and no product leaves it or changes what a scan finds.
    const auto follower = follower_.lock();
    const long holders = snapshot_.use_count();
    const bool ours = follower && follower == snapshot_ ? holders == 3 : holders == 1;
    if (ours && !snapshotStale_ && !rebuilding_) {
        auto& shared = *std::const_pointer_cast<std::vector<data::Product>>(snapshot_);
        std::vector<std::vector<data::Product>::iterator> at;
        bool inPlace = true;
        for (const auto& change : changes) {
            auto it = std::lower_bound(shared.begin(), shared.end(), change.id,
                                       [](const data::Product& p, int64_t k) { return p.id < k; });
            if (!change.record || it == shared.end() || it->id != change.id || it->barcode != change.record->barcode ||
                variantSkus(*it) != variantSkus(*change.record)) {
                inPlace = false;
                break;
            }
            at.push_back(it);
        }
        if (inPlace) {
            for (size_t i = 0; i < changes.size(); ++i) *at[i] = *changes[i].record;
            return;
        }
    }
    for (auto& change : changes) pending_.push_back(std::move(change));
    snapshotStale_ = true;
    if (!rebuilding_) rebuildSnapshot();
}

QCoro::Task<void> ProductProviders::rebuildSnapshot() {
    rebuilding_ = true;
    ProductProviders* self = this;
    const QPointer<QObject> alive(&products);
    try {
        while (!self->pending_.empty()) {
            const quint64 listed = self->listsLoaded_;
            auto base = self->snapshot_;
            auto changes = std::exchange(self->pending_, {});
            auto copying = state::onWorkerOwning(
                [base = std::move(base), changes = std::move(changes)] { return patchedCopy(*base, changes); });
            auto next = co_await copying;
            if (!alive) co_return;
            // A whole list loaded meanwhile: what is still pending came after it.
            if (listed != self->listsLoaded_) continue;
            releaseInBackground(std::exchange(self->snapshot_, std::move(next)));
        }
    } catch (const std::exception&) {
        // Out of memory: the copy is made when a screen asks for it.
        if (!alive) co_return;
        self->rebuilding_ = false;
        self->pending_.clear();
        self->announceSnapshot();
        co_return;
    }
    self->rebuilding_ = false;
    self->snapshotStale_ = false;
    self->announceSnapshot();
}

void ProductProviders::announceSnapshot() { snapshotMade.set(snapshotMade.value() + 1); }

std::shared_ptr<const std::vector<data::Product>> ProductProviders::productsSnapshot() {
    if (!snapshotStale_) return snapshot_;
    if (rebuilding_) return {};
    // No worker could make it (nothing to start from, or it failed).
    const auto& value = products.value();
    if (value.hasData()) {
        releaseInBackground(std::exchange(snapshot_, copyOf(*value.data)));
        snapshotStale_ = false;
    }
    return snapshotStale_ ? nullptr : snapshot_;
}

QCoro::Task<std::shared_ptr<const std::vector<data::Product>>> ProductProviders::sharedProducts() {
    const std::shared_ptr<const std::vector<data::Product>> none;
    ProductProviders* self = this;
    const QPointer<QObject> alive(&products);
    for (;;) {
        if (!alive) co_return none;
        const auto& value = self->products.value();
        if (value.hasError()) co_return none;
        if (value.hasData()) {
            if (auto shared = self->productsSnapshot()) co_return shared;
            if (!co_await signalOrGone(&self->snapshotMade, &state::Provider::changed)) co_return none;
            continue;
        }
        if (!co_await signalOrGone(&self->products, &state::Provider::settled)) co_return none;
    }
}

ProductRepository& ProductProviders::repository() {
    if (!repository_) {
        repository_ = std::make_unique<ProductRepository>(data::database());
        repository_->setPermissionTest(app::currentUserPermissions(scope_));
    }
    return *repository_;
}

state::FutureProvider<std::vector<data::StockMovement>>& ProductProviders::productMovements(
    int64_t productId) {
    auto& slot = movements_[productId];
    if (!slot) {
        slot = std::make_unique<state::FutureProvider<std::vector<data::StockMovement>>>(
            [this, productId]() -> QCoro::Task<std::vector<data::StockMovement>> {
                co_return data::stockMovementsOfProduct(repository().database(), productId).findAll();
            });
        slot->follow(state::Collection::stockMovements);
    }
    return *slot;
}

}  // namespace bk::inventory
