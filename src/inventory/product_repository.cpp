#include "inventory/product_repository.h"

#include <future>

#include <QPointer>
#include <algorithm>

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

void ensureSyncId(data::Product& p) {
    if (!p.syncId || p.syncId->isEmpty()) p.syncId = newId();
}

double sumOfVariants(const std::vector<data::ProductVariant>& variants) {
    double sum = 0.0;
    for (const auto& v : variants) sum += v.stock;
    return sum;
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
    : db_(db), clock_(clock), notes_(notes) {}

std::vector<data::Product> ProductRepository::getAllProducts() {
    return data::productNotDeleted(data::products(db_).query()).findAll();
}

void ProductRepository::saveProduct(data::Product& product) {
    // Worked on a copy, so a failed transaction leaves the caller's product as it was.
    data::Product p = product;
    db_.write([&] {
        auto coll = data::products(db_);
        std::optional<data::Product> stored;
        if (p.id != store::autoIncrementId) stored = coll.get(p.id);
        const bool isNew = !stored.has_value();
        const double previous = isNew ? 0.0 : stored->stock;

        ensureSyncId(p);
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
    notes_.notifyDataChanged(kNoteProduct, state::Collection::products | state::Collection::stockMovements, {{state::Collection::products, {p.id}}});
}

void ProductRepository::adjustStock(int64_t productId, const QString& reason, double quantity,
                                    const std::optional<QString>& variantSku) {
    const bool skuGiven = variantSku && !variantSku->isEmpty();
    db_.write([&] {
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
    notes_.notifyDataChanged(kNoteAdjust, state::Collection::products | state::Collection::stockMovements, {{state::Collection::products, {productId}}});
}

void ProductRepository::deleteProduct(int64_t productId) {
    db_.write([&] {
        std::optional<data::Product> p = data::products(db_).get(productId);
        if (!p) return;
        p->isDeleted = true;
        p->isSynced = false;
        p->lastUpdated = clock_.now();
        data::products(db_).put(*p);
    });
    notes_.notifyDataChanged(kNoteDelete, state::Collection::products, {{state::Collection::products, {productId}}});
}

void ProductRepository::deleteProducts(const std::vector<int64_t>& productIds) {
    if (productIds.empty()) return;
    db_.write([&] {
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
    notes_.notifyDataChanged(kNoteDeleteMany, state::Collection::products,
                             {{state::Collection::products, QList<qint64>(productIds.begin(), productIds.end())}});
}

void ProductRepository::saveProductsBulk(std::vector<data::Product>& products) {
    std::vector<data::Product> edited = products;
    db_.write([&] {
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
    notes_.notifyDataChanged(kNoteBulk, state::Collection::products | state::Collection::stockMovements);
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

struct LoadedProducts {
    std::vector<data::Product> list;
    std::shared_ptr<const std::vector<data::Product>> shared;
    std::shared_ptr<void> companion;
};
}  // namespace

ProductProviders::ProductProviders(state::AppScope&)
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
              self->snapshot_ = std::move(loaded.shared);
              self->snapshotStale_ = false;
              self->companionResult_ = std::move(loaded.companion);
          }
          co_return std::move(loaded.list);
      }) {
    // A sale's stock patched into the list makes the shared copy old; it is
    // made again only when a screen asks for it.
    // Dropped at once, so that the sale screen's index, sharing it, can take
    // the sale in place instead of copying the catalogue.
    QObject::connect(&products, &state::Provider::changed, &products, [this] {
        if (products.patchedKeys().isEmpty()) return;
        snapshot_.reset();
        snapshotStale_ = true;
        companionResult_.reset();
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

std::shared_ptr<const std::vector<data::Product>> ProductProviders::productsSnapshot() {
    const auto& value = products.value();
    if (value.hasData() && (snapshotStale_ || !snapshot_)) {
        snapshot_ = copyOf(*value.data);
        snapshotStale_ = false;
    }
    return snapshot_;
}

ProductRepository& ProductProviders::repository() {
    if (!repository_) repository_ = std::make_unique<ProductRepository>(data::database());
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
