#include "sync/sync_pull.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <map>

#include "data/balance.h"
#include "data/taxonomy_item.h"
#include "platform/core/money.h"
#include "platform/state/worker.h"
#include "sync/sync_pull_parts.h"
#include "sync/sync_request.h"
#include "sync/sync_rows.h"
#include "sync/sync_wire_tables.h"
#include "sync/wire_json.h"

namespace bk::sync {

using namespace data;
using namespace pull;

namespace {

// The screens hear of what a pull wrote; it is not sent back.
const store::WriteNote kPulled{QStringLiteral("sincronización"), store::WriteNote::Origin::peer};


const QString kSnapshotDescription = QStringLiteral("Stock base (snapshot del servidor)");
// A variant as a movement names it, bounded where it enters.
constexpr int kVariantKeyChars = 500;

// What the ledger holds for the product: the sum of its live movements.
double heldMovementSum(store::Database& db, int64_t productId) {
    static const store::Projection projection =
        store::Projection().only(StockMovement::schema(), {"quantityChange", "isDeleted"});
    double sum = 0;
    for (const auto& m : stockMovements(db).whereIndexEqualTo(QStringLiteral("productId"), productId).findAll(projection))
        if (!m.isDeleted) sum += m.quantityChange;
    return sum;
}

// The products a run of movements moves, each read once and stored once
// when the run ends: a product with a large chart would otherwise cost a
// whole read and write for every one of its movements.
class MovedProducts {
public:
    explicit MovedProducts(store::Database& db) : db_(db) {}
    // By its sync id, else its barcode; null when there is none.
    Product* find(const QString& syncId, const QString& barcode) {
        if (!syncId.isEmpty()) {
            if (const auto it = bySyncId_.constFind(syncId); it != bySyncId_.constEnd()) return &held_.at(*it);
            if (auto p = productWithSyncId(products(db_).query(), syncId).findFirst()) return hold(std::move(*p));
        }
        if (barcode.isEmpty()) return nullptr;
        if (const auto it = byBarcode_.constFind(barcode); it != byBarcode_.constEnd()) return &held_.at(*it);
        if (auto p = productWithBarcode(products(db_).query(), barcode).findFirst()) return hold(std::move(*p));
        return nullptr;
    }
    void store() {
        for (auto& entry : held_) products(db_).put(entry.second);
    }

private:
    Product* hold(Product p) {
        if (const auto it = held_.find(p.id); it != held_.end()) return &it->second;
        if (hasText(p.syncId)) bySyncId_.insert(*p.syncId, p.id);
        if (!p.barcode.isEmpty()) byBarcode_.insert(p.barcode, p.id);
        const int64_t id = p.id;
        return &held_.emplace(id, std::move(p)).first->second;
    }
    store::Database& db_;
    std::map<int64_t, Product> held_;
    QHash<QString, int64_t> bySyncId_, byBarcode_;
};

template <class R>
bool rowInBounds(const QJsonObject& row) {
    return wireNumbersInBounds<R>(wireTableOf<R>(), row);
}

}  // namespace

// --- Readers ----------------------------------------------------------------------

std::optional<QString> readSyncText(const QJsonValue& value) {
    if (absent(value)) return std::nullopt;
    return jsonTextForm(value);
}

std::optional<int64_t> readSyncInt(const QJsonValue& value) {
    if (absent(value)) return std::nullopt;
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
        return int64_t(std::trunc(d));
    }
    bool ok = false;
    const qlonglong n = jsonTextForm(value).trimmed().toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return n;
}

std::optional<double> readSyncDouble(const QJsonValue& value) {
    if (absent(value)) return std::nullopt;
    if (value.isDouble()) return value.toDouble();
    if (!value.isString()) return std::nullopt;
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok);  // C locale: a point
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<Instant> readSyncDate(const QJsonValue& value) {
    const QString text = readSyncText(value).value_or(QString()).trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (auto parsed = parseIsoDateTime(text)) return parsed->at;
    return std::nullopt;
}

QJsonArray readSyncList(const QJsonValue& value) {
    if (value.isArray()) return value.toArray();
    if (value.isString() && !value.toString().isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (doc.isArray()) return doc.array();
    }
    return {};
}

bool readSyncFlag(const QJsonValue& value) {
    if (value.isBool()) return false;
    return readSyncInt(value) == 1;
}

std::vector<QJsonObject> rowsOf(const QJsonObject& page, const QString& key) {
    std::vector<QJsonObject> out;
    const QJsonValue v = page.value(key);
    if (!v.isArray()) return out;
    for (const QJsonValue& e : v.toArray())
        if (e.isObject()) out.push_back(e.toObject());
    return out;
}

int SyncPullResult::totalApplied() const {
    int sum = 0;
    for (const auto& entry : appliedCounts) sum += entry.second;
    return sum;
}

QStringList SyncPullResult::errors() const {
    QStringList out;
    for (const auto& [key, n] : skippedRows)
        if (n > 0) out << QStringLiteral("%1: %2 fila(s) omitida(s)").arg(key).arg(n);
    return out;
}

// --- Applier ----------------------------------------------------------------------

SyncPullApplier::SyncPullApplier(store::Database& db, QString baseUrl, QString machineId, QString accountKey,
                                 net::HttpClient* client, const Clock& clock)
    : db_(db),
      baseUrl_(std::move(baseUrl)),
      machineId_(std::move(machineId)),
      accountKey_(std::move(accountKey)),
      client_(client ? client : &ownClient_),
      clock_(clock) {}

void SyncPullApplier::applyPulledPage(const QJsonObject& page, PullState& state) {
    Page p{db_, state, clock_.now(), machineId_};
    db_.write(kPulled, [&] {
        for (const QString& key : {wire::categories, wire::suppliers, wire::products, wire::clients, wire::sales,
                                   wire::vouchers, wire::quotes, wire::promotions, wire::logisticsProviders,
                                   wire::deliveryRoutes, wire::logisticsPayments})
            state.appliedCounts[key] += 0;
        applyCategories(p, rowsOf(page, wire::categories));
        applySuppliers(p, rowsOf(page, wire::suppliers));
        applyProducts(p, rowsOf(page, wire::products));
        applyClients(p, rowsOf(page, wire::clients));
        applySales(p, rowsOf(page, wire::sales));
        applyVouchers(p, rowsOf(page, wire::vouchers));
        applyQuotes(p, rowsOf(page, wire::quotes));
        applyPromotions(p, rowsOf(page, wire::promotions));
        applyLogisticsProviders(p, rowsOf(page, wire::logisticsProviders));
        applyDeliveryRoutes(p, rowsOf(page, wire::deliveryRoutes));
        applyLogisticsPayments(p, rowsOf(page, wire::logisticsPayments));
    });
    // The dependent rows wait for their records; one with a corrupt number never does.
    const auto wait = [&](const QString& key, bool (*inBounds)(const QJsonObject&), std::vector<QJsonObject>& waiting) {
        for (QJsonObject& r : rowsOf(page, key)) {
            if (inBounds(r)) waiting.push_back(std::move(r));
            else ++state.skippedRows[key];
        }
    };
    wait(wire::paymentRecords, &rowInBounds<PaymentRecord>, state.paymentRecords);
    wait(wire::saleItems, &rowInBounds<SaleItem>, state.saleItems);
    wait(wire::stockMovements, &rowInBounds<StockMovement>, state.stockMovements);
}

int SyncPullApplier::applyPulledPaymentRecords(const std::vector<QJsonObject>& rows) {
    const Instant now = clock_.now();
    int count = 0;
    db_.write(kPulled, [&] {
        namespace f = fields::payment;
        for (const QJsonObject& row : rows) {
            const QString localId = fields::localId<PaymentRecord>.trimmedIn(row);
            if (localId.isEmpty()) continue;
            std::optional<PaymentRecord> found =
                paymentRecordWithSyncId(paymentRecords(db_).query(), localId).findFirst();
            if (!found) {
                const QString doc = f::clientDocument.trimmedIn(row);
                if (doc.isEmpty()) continue;
                PaymentRecord r;
                r.syncId = localId;
                r.clientId = resolveClientId(db_, doc).value_or(0);
                if (r.clientId == 0) r.clientId = createPlaceholderClient(db_, doc);
                r.date = now;
                fillFromWireRow(f::row, row, r, true);
                r.amount = f::amount.numberIn(row).value_or(0);
                r.terminalId = terminalOfRow(f::terminalId, row);
                r.sourceMachineId = installationOfRow(f::sourceMachineId, row);
                r.isSynced = true;
                r.isDeleted = false;
                r.lastUpdated = fields::updatedAt<PaymentRecord>.dateIn(row).value_or(now);
                paymentRecords(db_).put(r);
                addToBalance(db_, r.clientId, -r.amount);
                ++count;
                continue;
            }
            if (!found->isSynced) continue;
            const auto remote = fields::updatedAt<PaymentRecord>.dateIn(row);
            if (remote && found->lastUpdated >= *remote) continue;
            fillFromWireRow(f::row, row, *found, false);
            const double before = found->amount;
            keep(found->amount, f::amount.numberIn(row));
            addToBalance(db_, found->clientId, before - found->amount);
            found->isSynced = true;
            keep(found->lastUpdated, remote);
            paymentRecords(db_).put(*found);
            ++count;
        }
    });
    return count;
}

int SyncPullApplier::applyPulledSaleItems(const std::vector<QJsonObject>& rows, std::vector<QJsonObject>* waiting) {
    const Instant now = clock_.now();
    std::vector<std::pair<QString, std::vector<const QJsonObject*>>> groups;
    std::map<QString, size_t> groupOf;
    for (const QJsonObject& row : rows) {
        const QString saleId = fields::saleItem::saleLocalId.textIn(row).value_or(QString());
        if (saleId.isEmpty()) continue;
        auto [it, fresh] = groupOf.emplace(saleId, groups.size());
        if (fresh) groups.push_back({saleId, {}});
        groups[it->second].second.push_back(&row);
    }
    int count = 0;
    db_.write(kPulled, [&] {
        for (const auto& [saleId, group] : groups) {
            std::optional<Sale> sale = saleWithSyncId(data::sales(db_).query(), saleId).findFirst();
            if (!sale) {
                if (waiting)
                    for (const QJsonObject* row : group) waiting->push_back(*row);
                continue;
            }
            if (!sale->isSynced) continue;
            std::vector<SaleItem> items = sale->items;
            bool changed = false;
            namespace f = fields::saleItem;
            for (const QJsonObject* row : group) {
                const QString localId = fields::localId<SaleItem>.textIn(*row).value_or(QString());
                if (localId.isEmpty()) continue;
                // A line whose product a later page brings waits for it, as
                // a movement does, so it is never stored without its product.
                if (waiting && namesMissingProduct(db_, f::productLocalId.textIn(*row).value_or(QString()),
                                                   f::productBarcode.textIn(*row).value_or(QString()))) {
                    waiting->push_back(*row);
                    continue;
                }
                auto line = std::find_if(items.begin(), items.end(),
                                         [&](const SaleItem& i) { return i.syncId == localId; });
                if (line == items.end()) {
                    if (f::deleted.flagIn(*row)) continue;
                    SaleItem fresh;
                    fresh.returnedQuantity = 0;
                    fresh.isBonus = false;
                    fresh.isDeleted = false;
                    fresh.syncId = localId;
                    fresh.lastUpdated = f::updated.dateIn(*row).value_or(now);
                    fillSaleItemFromRow(db_, fresh, *row);
                    items.push_back(std::move(fresh));
                    changed = true;
                    continue;
                }
                const auto remote = f::updated.dateIn(*row);
                if (remote && line->lastUpdated >= *remote) continue;
                fillSaleItemFromRow(db_, *line, *row);
                changed = true;
            }
            if (!changed || items.empty()) continue;
            sale->items = std::move(items);
            data::sales(db_).put(*sale);
            ++count;
        }
    });
    return count;
}

int SyncPullApplier::applyPulledStockMovements(const std::vector<QJsonObject>& rows,
                                               QSet<QString>& productsWithPulledMovements,
                                               std::vector<QJsonObject>* waiting) {
    const Instant now = clock_.now();
    int count = 0;
    // Marked only once the transaction holds, so a rolled-back step never
    // keeps a product from its opening stock.
    QSet<QString> changedProducts;
    db_.write(kPulled, [&] {
        namespace f = fields::movement;
        MovedProducts moved(db_);
        auto& removedHere = removedHereByMovements_;
        for (const QJsonObject& row : rows) {
            const QString localId = fields::localId<StockMovement>.textIn(row).value_or(QString());
            if (localId.isEmpty()) continue;
            // A movement is known by its id alone: one this terminal made and
            // no longer holds (a backup restored after it) comes back too.
            if (stockMovementWithSyncId(stockMovements(db_).query(), localId).findFirst()) continue;
            const std::optional<QString> source = f::sourceMachineId.textIn(row);
            const QString productSyncId = f::productSyncId.textIn(row).value_or(QString());
            const QString barcode = f::productBarcode.textIn(row).value_or(QString());
            Product* product = moved.find(productSyncId, barcode);
            if (!product) {
                if (waiting) waiting->push_back(row);
                continue;
            }
            const double change = f::quantityChange.numberIn(row).value_or(0);
            const std::optional<QString> sku = bounded(f::variantSku, kVariantKeyChars).textIn(row);
            std::optional<QString> variantId = bounded(f::variantLocalId, kVariantKeyChars).textIn(row);
            if (variantId && variantId->isEmpty()) variantId.reset();
            ProductVariant* variant = product->hasVariants ? findVariant(*product, variantId, sku) : nullptr;
            QString removedVariant;
            if (variant) {
                variant->stock += change;
                variantId = variantIdentity(*variant);
                product->stock = sumOfVariantStock(*product->variants);
            } else if (product->sellsByVariants()) {
                // A variant removed here, or not here yet: its stock comes
                // with it (from the movements held for it), never onto the
                // product, whose stock is its variants' sum.
                product->stock = sumOfVariantStock(*product->variants);
                const QString named = variantId ? *variantId : legacyVariantIdentity(sku.value_or(QString()));
                if (product->removedVariantIds && product->removedVariantIds->contains(named)) removedVariant = named;
            } else {
                product->stock += change;
            }
            if (hasText(product->syncId)) changedProducts.insert(*product->syncId);

            StockMovement m;
            m.syncId = localId;
            m.productId = product->id;
            m.productSyncId = product->syncId;
            m.variantSku = sku;
            fillFromWireRow(f::row, row, m, true);
            m.variantSyncId = variantId;
            m.productName = f::productName.textIn(row).value_or(product->name);
            m.quantityChange = change;
            m.resultingStock = product->stock;
            m.description = f::description.textIn(row).value_or(QStringLiteral("Sincronizado"));
            m.date = f::date.dateIn(row).value_or(now);
            m.sourceMachineId = source;
            m.isSynced = true;
            m.isDeleted = false;
            m.lastUpdated = fields::updatedAt<StockMovement>.dateIn(row).value_or(now);
            stockMovements(db_).put(m);
            if (m.variantSyncId && m.description.startsWith(kVariantRemovedPrefix) &&
                (!hasText(source) || *source == machineId_))
                if (auto held = removedHere.find(product->id); held != removedHere.end())
                    held->second.insert(*m.variantSyncId);
            // Removed here: its units are nowhere, and the ledger says so.
            // The counter that removed it netted what it held then; another
            // counter's movement it pulls afterwards (not a removal, nor what
            // a counter wrote of one) it never netted: it alone says so to
            // the cloud too. Every other counter settles its own ledger only.
            if (!removedVariant.isEmpty()) {
                const bool late = !localId.startsWith(kRemovedVariantUnitsPrefix) &&
                                  !m.description.startsWith(kVariantRemovedPrefix) && source != machineId_ &&
                                  variantRemovedHere(db_, *product, removedVariant, machineId_, &removedHere);
                recordRemovedVariantUnits(db_, *product, removedVariant, sku, -change, machineId_, now,
                                          late ? std::optional<QString>(localId) : std::nullopt);
            }
            ++count;
        }
        moved.store();
    });
    productsWithPulledMovements.unite(changedProducts);
    return count;
}

void SyncPullApplier::applyStockSnapshot(const std::vector<StockOpening>& snapshot,
                                         const QSet<QString>& productsWithPulledMovements) {
    db_.write(kPulled, [&] {
        for (const StockOpening& entry : snapshot) {
            std::optional<Product> product = productWithSyncId(products(db_).query(), entry.productSyncId).findFirst();
            if (!product) continue;
            double opening = entry.quantity;
            if (product->sellsByVariants()) {
                // Its stock is its variants' sum, each from its own row and
                // its movements; the opening explains what the movements
                // pulled for it do not.
                product->stock = sumOfVariantStock(*product->variants);
                opening = product->stock - heldMovementSum(db_, product->id);
            } else {
                // A product another counter made first keeps the stock this
                // one gave it: only movements move it.
                if (entry.matched || productsWithPulledMovements.contains(entry.productSyncId)) continue;
                product->stock = opening;
            }
            products(db_).put(*product);
            if (std::fabs(opening) < 1e-9) continue;
            // The inventory's opening movement id, so the ledger sees it as one.
            QString movementId = entry.movementId;
            if (stockMovementWithSyncId(stockMovements(db_).query(), movementId).findFirst()) {
                if (!product->sellsByVariants()) continue;
                // The sender's opening came, for the product as a whole, and
                // a variant removed since took its part of it with it: this
                // terminal's ledger settles on what its variants hold, under
                // an id of its own.
                movementId += QLatin1Char('-') + machineId_;
                if (stockMovementWithSyncId(stockMovements(db_).query(), movementId).findFirst()) continue;
            }
            StockMovement m;
            m.syncId = movementId;
            m.productId = product->id;
            m.productSyncId = product->syncId;
            m.productName = product->name;
            m.quantityChange = opening;
            m.resultingStock = product->stock;
            m.description = kSnapshotDescription;
            m.date = product->lastUpdated;
            m.lastUpdated = product->lastUpdated;
            m.sourceMachineId = machineId_;
            m.isSynced = true;
            m.isDeleted = false;
            stockMovements(db_).put(m);
        }
    });
}

namespace {

// The steps after the last page go in slices of their own write
// transaction, each run on a worker thread and awaited: the event loop keeps
// turning while a slice works and while the store waits for the disk to take
// its commit. A slice is sized by what the slices before it cost, so that it
// holds the store about kSliceBudget even on a loaded machine, where a row
// may cost many times what it costs at rest, and a sale made meanwhile waits
// no longer than that; it never holds more than kDeferredSliceRows rows.
constexpr size_t kDeferredSliceRows = 250;
constexpr std::chrono::nanoseconds kSliceBudget = std::chrono::milliseconds(25);
// Small enough that the first slice, sized blind, stays short.
constexpr size_t kFirstSliceRows = 8;

class SliceSizer {
public:
    size_t rows() const { return rows_; }
    // A slice of `rows` took `elapsed`: the next one fits the budget at that
    // cost per row, growing at most twofold and shrinking at once.
    void took(size_t rows, std::chrono::nanoseconds elapsed) {
        if (rows == 0) return;
        const double perRow = double(std::max<std::chrono::nanoseconds::rep>(elapsed.count(), 1)) / double(rows);
        const double fitting = double(kSliceBudget.count()) / perRow;
        const size_t ceiling = std::min(kDeferredSliceRows, 2 * std::max(rows, rows_));
        rows_ = std::clamp<size_t>(fitting < 1 ? 1 : size_t(fitting), 1, ceiling);
    }

private:
    size_t rows_ = kFirstSliceRows;
};

// Times one slice from its cut to its commit.
class SliceClock {
public:
    explicit SliceClock(SliceSizer& sizer) : sizer_(sizer), start_(std::chrono::steady_clock::now()) {}
    void done(size_t rows) { sizer_.took(rows, std::chrono::steady_clock::now() - start_); }

private:
    SliceSizer& sizer_;
    std::chrono::steady_clock::time_point start_;
};

// `rows` in their order, cut into slices as they are asked for; with
// `together`, rows with the same value of that member stay in one slice,
// which then holds at least one such group whatever its size.
class RowSlices {
public:
    explicit RowSlices(std::vector<QJsonObject> rows, const WireField<SaleItem>* together = nullptr) {
        if (!together) {
            rows_ = std::move(rows);
            return;
        }
        std::vector<std::vector<QJsonObject>> groups;
        QHash<QString, size_t> groupOf;
        for (QJsonObject& row : rows) {
            const QString key = together->textIn(row).value_or(QString());
            auto found = groupOf.constFind(key);
            if (found == groupOf.constEnd()) {
                found = groupOf.insert(key, groups.size());
                groups.emplace_back();
            }
            groups[*found].push_back(std::move(row));
        }
        rows_.reserve(rows.size());
        for (std::vector<QJsonObject>& group : groups) {
            for (QJsonObject& row : group) rows_.push_back(std::move(row));
            groupEnds_.push_back(rows_.size());
        }
    }

    bool done() const { return at_ >= rows_.size(); }

    // Up to `wanted` rows from where the last slice ended; with groups, the
    // whole groups that fit, or the one group that does not.
    std::vector<QJsonObject> next(size_t wanted) {
        size_t end = std::min(rows_.size(), at_ + std::max<size_t>(wanted, 1));
        if (!groupEnds_.empty()) {
            auto group = std::lower_bound(groupEnds_.begin(), groupEnds_.end(), end);
            if (group != groupEnds_.begin() && *group != end && *std::prev(group) > at_) --group;
            end = *group;
        }
        std::vector<QJsonObject> slice(std::make_move_iterator(rows_.begin() + std::ptrdiff_t(at_)),
                                       std::make_move_iterator(rows_.begin() + std::ptrdiff_t(end)));
        at_ = end;
        return slice;
    }

private:
    std::vector<QJsonObject> rows_;
    std::vector<size_t> groupEnds_;  // with `together`: where each group ends
    size_t at_ = 0;
};

}  // namespace

QCoro::Task<void> SyncPullApplier::applyDeferred(PullState& state, PullProgress* keep) {
    std::vector<QJsonObject>* waitingLines = keep ? &keep->saleItems : nullptr;
    std::vector<QJsonObject>* waitingMovements = keep ? &keep->stockMovements : nullptr;
    // The worker of a slice reads and fills the applier and the pull's state,
    // which this frame keeps until the slice is back; each slice owns its rows.
    using Rows = std::shared_ptr<const std::vector<QJsonObject>>;
    if (!state.paymentRecords.empty()) {
        int applied = 0;
        SliceSizer sizer;
        for (RowSlices rows(std::move(state.paymentRecords)); !rows.done();) {
            SliceClock clock(sizer);
            const Rows slice = std::make_shared<const std::vector<QJsonObject>>(rows.next(sizer.rows()));
            auto applying = state::onWorkerOwning([this, slice] { return applyPulledPaymentRecords(*slice); });
            applied += co_await applying;
            clock.done(slice->size());
        }
        state.appliedCounts[wire::paymentRecords] = applied;
    }
    if (!state.saleItems.empty()) {
        int applied = 0;
        SliceSizer sizer;
        for (RowSlices rows(std::move(state.saleItems), &fields::saleItem::saleLocalId); !rows.done();) {
            SliceClock clock(sizer);
            const Rows slice = std::make_shared<const std::vector<QJsonObject>>(rows.next(sizer.rows()));
            auto applying = state::onWorkerOwning(
                [this, slice, waitingLines] { return applyPulledSaleItems(*slice, waitingLines); });
            applied += co_await applying;
            clock.done(slice->size());
        }
        state.appliedCounts[wire::saleItems] = applied;
    }
    if (!state.stockMovements.empty()) {
        int applied = 0;
        SliceSizer sizer;
        QSet<QString>* moved = &state.productsWithPulledMovements;
        for (RowSlices rows(std::move(state.stockMovements)); !rows.done();) {
            SliceClock clock(sizer);
            const Rows slice = std::make_shared<const std::vector<QJsonObject>>(rows.next(sizer.rows()));
            auto applying = state::onWorkerOwning([this, slice, moved, waitingMovements] {
                return applyPulledStockMovements(*slice, *moved, waitingMovements);
            });
            applied += co_await applying;
            clock.done(slice->size());
        }
        state.appliedCounts[wire::stockMovements] = applied;
    }
    if (keep) {
        // A later page may still bring movements of these products, and
        // sales and payments of these clients.
        keep->stockSnapshot = std::move(state.stockSnapshot);
        keep->productsWithPulledMovements = std::move(state.productsWithPulledMovements);
        keep->createdClients = std::move(state.createdClients);
        co_return;
    }
    // Applied slices leave the snapshot, so a pull cut here never sets them again.
    SliceSizer snapshotSizer;
    const QSet<QString>* moved = &state.productsWithPulledMovements;
    while (!state.stockSnapshot.empty()) {
        SliceClock clock(snapshotSizer);
        const size_t rows = std::min(state.stockSnapshot.size(), snapshotSizer.rows());
        auto part = std::make_shared<const std::vector<StockOpening>>(
            state.stockSnapshot.begin(), state.stockSnapshot.begin() + std::ptrdiff_t(rows));
        auto applying = state::onWorkerOwning([this, part, moved] { applyStockSnapshot(*part, *moved); });
        co_await applying;
        state.stockSnapshot.erase(state.stockSnapshot.begin(), state.stockSnapshot.begin() + std::ptrdiff_t(rows));
        clock.done(rows);
    }
    const QList<int64_t> created = state.createdClients.values();
    SliceSizer clientSizer;
    for (qsizetype i = 0; i < created.size();) {
        SliceClock clock(clientSizer);
        const QList<int64_t> part = created.mid(i, qsizetype(clientSizer.rows()));
        auto settling = state::onWorkerOwning(
            [this, ids = QSet<int64_t>(part.begin(), part.end())] { settleCreatedClientBalances(ids); });
        co_await settling;
        i += part.size();
        clock.done(size_t(part.size()));
    }
}

void SyncPullApplier::settleCreatedClientBalances(const QSet<int64_t>& clientIds) {
    db_.write(kPulled, [&] {
        for (int64_t id : clientIds) {
            std::optional<Client> c = clients(db_).get(id);
            if (!c) continue;
            const auto ofClient = store::QueryCondition::equalTo(QStringLiteral("clientId"), id);
            bool moved = false;
            Money debt;
            for (const Sale& s : saleNotDeleted(data::sales(db_).query().filter(ofClient)).findAll()) {
                if (s.paymentMethod != kOnAccount) continue;
                moved = true;
                debt += Money::fromAmount(accountEffect(s));
            }
            for (const PaymentRecord& p : paymentRecordNotDeleted(paymentRecords(db_).query().filter(ofClient)).findAll()) {
                moved = true;
                debt -= Money::fromAmount(p.amount);
            }
            // A debt no movement explains (loaded before the shop synced) stays.
            if (!moved) continue;
            c->balance = changedBalance(0, debt);
            clients(db_).put(*c);
        }
    });
}

PullProgress PullProgress::restarted() const {
    PullProgress again;
    again.saleItems = saleItems;
    again.stockMovements = stockMovements;
    again.stockSnapshot = stockSnapshot;
    again.productsWithPulledMovements = productsWithPulledMovements;
    again.createdClients = createdClients;
    return again;
}

QByteArray PullProgress::toJson() const {
    QJsonArray lines, movements, snapshot, touched, clients;
    for (const QJsonObject& row : saleItems) lines.append(row);
    for (const QJsonObject& row : stockMovements) movements.append(row);
    for (const StockOpening& o : stockSnapshot) {
        // A created product under its first id: its id and stock alone.
        if (!o.matched && o.movementId == stockBaseMovementId(o.productSyncId))
            snapshot.append(QJsonArray{o.productSyncId, o.quantity});
        else
            snapshot.append(QJsonArray{o.productSyncId, o.quantity, o.movementId, o.matched ? 1 : 0});
    }
    for (const QString& syncId : productsWithPulledMovements) touched.append(syncId);
    for (int64_t id : createdClients) clients.append(QString::number(id));
    QJsonObject out{{"cursors", cursors},
                    {"pages_done", pagesDone},
                    {"last_sync", lastSync},
                    {"sale_items", lines},
                    {"stock_movements", movements},
                    {"stock_snapshot", snapshot},
                    {"products_with_pulled_movements", touched},
                    {"created_clients", clients}};
    if (serverTimestamp) out.insert(QStringLiteral("server_timestamp"), *serverTimestamp);
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

std::optional<PullProgress> PullProgress::fromJson(const QByteArray& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject in = document.object();
    PullProgress p;
    p.cursors = in.value(QLatin1String("cursors")).toObject();
    p.pagesDone = in.value(QLatin1String("pages_done")).toInt();
    p.lastSync = in.value(QLatin1String("last_sync")).toString();
    if (const QJsonValue stamp = in.value(QLatin1String("server_timestamp")); stamp.isString())
        p.serverTimestamp = stamp.toString();
    p.pagesDone = std::max(0, p.pagesDone);
    // Read back as the page rows they came from were: what those would
    // have skipped is left out.
    for (const QJsonValue& row : in.value(QLatin1String("sale_items")).toArray())
        if (row.isObject() && rowInBounds<SaleItem>(row.toObject())) p.saleItems.push_back(row.toObject());
    for (const QJsonValue& row : in.value(QLatin1String("stock_movements")).toArray())
        if (row.isObject() && rowInBounds<StockMovement>(row.toObject())) p.stockMovements.push_back(row.toObject());
    for (const QJsonValue& entry : in.value(QLatin1String("stock_snapshot")).toArray()) {
        const QJsonArray e = entry.toArray();
        if ((e.size() != 2 && e.size() != 4) || !e[0].isString() || e[0].toString().isEmpty() || !e[1].isDouble() ||
            !quantityInRange(e[1].toDouble()))
            continue;
        StockOpening o{e[0].toString(), e[1].toDouble(), stockBaseMovementId(e[0].toString()), false};
        if (e.size() == 4) {
            const QString id = e[2].toString();
            if (!id.startsWith(QLatin1String("base-")) || id.size() <= 5 || !e[3].isDouble() ||
                (e[3].toDouble() != 0 && e[3].toDouble() != 1))
                continue;
            o.movementId = id;
            o.matched = e[3].toDouble() == 1;
        }
        p.stockSnapshot.push_back(std::move(o));
    }
    for (const QJsonValue& syncId : in.value(QLatin1String("products_with_pulled_movements")).toArray())
        if (syncId.isString()) p.productsWithPulledMovements.insert(syncId.toString());
    for (const QJsonValue& id : in.value(QLatin1String("created_clients")).toArray()) {
        bool ok = false;
        const qint64 value = id.toString().toLongLong(&ok);
        if (ok && value > 0) p.createdClients.insert(value);
    }
    return p;
}

namespace {

// The opening stock a kept pull carries goes only to products that pull
// created: such a product still holds what its creation left, no stock of
// its own and no movement. Any other product's stock is its movements' sum,
// which an opening figure would break.
std::vector<StockOpening> openingsOfCreatedProducts(store::Database& db, std::vector<StockOpening> kept) {
    std::erase_if(kept, [&db](const StockOpening& entry) {
        const std::optional<Product> product =
            productWithSyncId(products(db).query(), entry.productSyncId).findFirst();
        if (!product) return true;
        // What its variants hold beyond its movements is all a matched one is owed.
        if (entry.matched) return !product->sellsByVariants();
        if (!product->sellsByVariants() && product->stock != 0) return true;
        return stockMovementsOfProduct(db, product->id).findFirst().has_value();
    });
    return kept;
}

}  // namespace

QCoro::Task<SyncPullResult> SyncPullApplier::pullChanges(QString lastSync, std::optional<PullProgress> resume) {
    PullState state;
    state.ownTerminal = terminalId.isEmpty() ? machineId_ : terminalId;
    PullProgress progress;
    if (resume) {
        progress = std::move(*resume);
        // Rows still waiting for their sale or product go first in line.
        state.saleItems = std::move(progress.saleItems);
        state.stockMovements = std::move(progress.stockMovements);
        state.stockSnapshot = std::move(progress.stockSnapshot);
        state.productsWithPulledMovements = std::move(progress.productsWithPulledMovements);
        state.createdClients = std::move(progress.createdClients);
        progress.createdClients.clear();
        progress.saleItems.clear();
        progress.stockMovements.clear();
        progress.stockSnapshot.clear();
        progress.productsWithPulledMovements.clear();
        // A sequence started over takes this pull's own last_sync.
        if (!progress.lastSync.isEmpty()) lastSync = progress.lastSync;
        if (!state.stockSnapshot.empty()) {
            store::Database* db = &db_;
            auto checking = state::onWorkerOwning([db, kept = std::move(state.stockSnapshot)]() mutable {
                return openingsOfCreatedProducts(*db, std::move(kept));
            });
            state.stockSnapshot = co_await checking;
        }
    }
    progress.lastSync = lastSync;
    const QUrl url(baseUrl_ + QStringLiteral("/sync/pull"));

    bool failed = false;
    bool complete = false;
    try {
        for (int pages = 0; pages < maxPages; ++pages) {
            JsonWriter body;
            body.beginObject();
            body.key("license_key").string(accountKey_);
            body.key("machine_id").string(machineId_);
            body.key("last_sync").string(lastSync);
            body.key("cursors").raw(QJsonDocument(progress.cursors).toJson(QJsonDocument::Compact));
            body.key("limit").integer(kPullPageLimit);
            body.endObject();
            const net::HttpReply reply = co_await postSyncJson(client_, url, body.take(), timeout);
            if (reply.status != 200) {
                failed = true;
                break;
            }
            const QJsonObject answer = syncAnswerObject(reply);
            const QJsonValue status = answer.value(QStringLiteral("status"));
            const QJsonValue success = answer.value(QStringLiteral("success"));
            if (!(status.isString() && status.toString() == QLatin1String("success")) &&
                !(success.isBool() && success.toBool())) {
                failed = true;
                break;
            }
            if (progress.pagesDone == 0) {
                const auto stamp = readSyncText(answer.value(QStringLiteral("server_timestamp")));
                if (hasText(stamp)) progress.serverTimestamp = stamp;
            }
            QJsonValue data = answer.value(QStringLiteral("data"));
            if (absent(data)) data = answer.value(QStringLiteral("changes"));
            if (data.isObject()) applyPulledPage(data.toObject(), state);
            ++progress.pagesDone;
            const QJsonValue more = answer.value(QStringLiteral("has_more"));
            const QJsonValue cursors = answer.value(QStringLiteral("cursors"));
            if (more.isBool() && more.toBool() && cursors.isObject() && !cursors.toObject().isEmpty()) {
                progress.cursors = cursors.toObject();
                continue;
            }
            complete = true;
            break;
        }
        // Until the sequence ends, lines and movements whose sale or product may
        // still come stay in line for the follow-up.
        co_await applyDeferred(state, complete ? nullptr : &progress);
    } catch (...) {
        // Every row comes again when the sequence starts over; only the
        // opening stock of the products it created would not.
        PullProgress kept = progress.restarted();
        kept.stockSnapshot.insert(kept.stockSnapshot.end(), state.stockSnapshot.begin(), state.stockSnapshot.end());
        kept.productsWithPulledMovements.unite(state.productsWithPulledMovements);
        kept.createdClients.unite(state.createdClients);
        kept.saleItems.clear();
        kept.stockMovements.clear();
        interrupted_ = std::move(kept);
        throw;
    }

    SyncPullResult result;
    result.appliedCounts = std::move(state.appliedCounts);
    result.skippedRows = std::move(state.skippedRows);
    result.counterNumbers = std::move(state.counterNumbers);
    result.pulledReceipts = std::move(state.pulledReceipts);
    result.identityClaims = std::move(state.identityClaims);
    result.complete = complete;
    result.ok = !failed;
    if (complete) result.serverTimestamp = progress.serverTimestamp;
    else result.progress = std::move(progress);
    co_return result;
}

}  // namespace bk::sync
