// A product row's variants: read within bounds, merged over the held ones
// by identity, and the units of a removed variant kept in the ledger.

#include "sync/sync_pull_variants.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <map>
#include <unordered_map>

#include "data/stock_movement.h"
#include "platform/core/ids.h"
#include "platform/core/numbers.h"
#include "platform/system/log_categories.h"
#include "sync/sync_pull.h"
#include "sync/sync_rows.h"
#include "sync/sync_wire_tables.h"
#include "sync/wire_json.h"

namespace bk::sync::pull {

using namespace data;

namespace {

// What a row's variant list may hold: what the editor lets a counter save.
constexpr int kMaxPulledVariants = kMaxProductVariants;
constexpr int kMaxVariantTexts = kMaxVariantAttributes;

// A JSON text of a list (or the list itself); none when it is neither.
std::optional<QJsonArray> pulledList(const QJsonValue& v) {
    if (v.isArray()) return v.toArray();
    if (!v.isString()) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
    if (!doc.isArray()) return std::nullopt;
    return doc.array();
}

// Texts of a list member, none when it is absent; false when out of bounds.
bool pulledTexts(const QJsonValue& v, std::optional<QStringList>& out) {
    out.reset();
    if (!v.isArray()) return true;
    const QJsonArray list = v.toArray();
    if (list.size() > kMaxVariantTexts) return false;
    QStringList texts;
    for (const QJsonValue& e : list) {
        const QString t = readSyncText(e).value_or(QString());
        if (t.size() > kMaxVariantText) return false;
        texts << t;
    }
    out = texts;
    return true;
}

bool pulledNumber(const QJsonValue& v, std::optional<double>& out) {
    out = readSyncDouble(v);
    if (v.isDouble() && !std::isfinite(v.toDouble())) return false;
    return !out || quantityInRange(*out);
}

}  // namespace

PulledVariants readPulledVariants(const QJsonObject& row) {
    namespace f = fields::product;
    namespace va = fields::variant;
    namespace at = fields::attribute;
    PulledVariants out;
    if (!f::hasVariants.absentIn(row)) out.hasVariants = f::hasVariants.flagIn(row);
    if (const auto list = pulledList(f::variantAttributes.in(row))) {
        if (list->size() > kMaxVariantTexts) out.inBounds = false;
        std::vector<ProductAttributeDefinition> attributes;
        for (const QJsonValue& e : *list) {
            if (!e.isObject() || !out.inBounds) continue;
            const QJsonObject o = e.toObject();
            ProductAttributeDefinition a;
            a.name = at::name.textIn(o).value_or(QString());
            if (a.name.size() > kMaxVariantText || !pulledTexts(at::values.in(o), a.values))
                out.inBounds = false;
            attributes.push_back(std::move(a));
        }
        out.attributes = std::move(attributes);
    }
    if (const auto list = pulledList(f::variants.in(row))) {
        if (list->size() > kMaxPulledVariants) out.inBounds = false;
        std::vector<PulledVariant> variants;
        QSet<QString> identities;
        bool twice = false;
        for (const QJsonValue& e : *list) {
            if (!e.isObject() || !out.inBounds) continue;
            const QJsonObject o = e.toObject();
            PulledVariant pv;
            ProductVariant& v = pv.variant;
            v.sku = va::sku.textIn(o).value_or(QString());
            // Sales find a variant by its SKU: one without it cannot be sold.
            if (v.sku.trimmed().isEmpty()) continue;
            v.name = va::name.textIn(o).value_or(v.sku);
            std::optional<double> stock, base;
            if (v.sku.size() > kMaxVariantText || v.name.size() > kMaxVariantText ||
                !pulledTexts(va::attributePairs.in(o), v.attributePairs) || !pulledNumber(va::price.in(o), v.price) ||
                !pulledNumber(va::minStock.in(o), v.minStock) || !pulledNumber(va::stock.in(o), stock) ||
                !pulledNumber(va::baseStock.in(o), base)) {
                out.inBounds = false;
                continue;
            }
            v.stock = base ? *base : stock.value_or(0);
            if (const auto id = va::localId.textIn(o); id && !id->trimmed().isEmpty()) {
                if (id->size() > kMaxVariantText) {
                    out.inBounds = false;
                    continue;
                }
                v.syncId = *id;
                if (identities.contains(*id)) twice = true;
                identities.insert(*id);
            }
            variants.push_back(std::move(pv));
        }
        if (twice) {
            // One identity is one variant everywhere: a list that gives it
            // to two is not taken, the rest of the row is.
            qCWarning(lcSync).noquote() << "product" << fields::localId<Product>.trimmedIn(row).left(64)
                                        << "names two variants under one identity; its variant list is left out";
            variants.clear();
            out.variantsRefused = true;
            out.hasVariants.reset();
            out.attributes.reset();
        }
        // The product's stock is their sum: it must stay within bounds too.
        double sum = 0;
        for (const PulledVariant& pv : variants) sum += pv.variant.stock;
        if (!quantityInRange(sum)) out.inBounds = false;
        if (!out.variantsRefused) out.variants = std::move(variants);
    }
    if (!f::removedVariantIds.absentIn(row)) {
        // Bounded on its own, never refusing the row: the newest are kept.
        const QJsonArray list = readSyncList(f::removedVariantIds.in(row));
        QStringList removed;
        QSet<QString> seen;
        for (qsizetype i = list.size() - 1; i >= 0 && removed.size() < kMaxRemovedVariantIds; --i) {
            const QString id = readSyncText(list[i]).value_or(QString());
            if (id.isEmpty() || id.size() > kMaxVariantText || seen.contains(id)) continue;
            seen.insert(id);
            removed.prepend(id);
        }
        out.removedIds = removed;
    }
    return out;
}


double sumOfVariantStock(const std::vector<ProductVariant>& variants) {
    double sum = 0;
    for (const ProductVariant& v : variants) sum += v.stock;
    return sum;
}

bool variantRemovedHere(store::Database& db, const Product& product, const QString& variantId,
                        const QString& machineId, std::map<int64_t, QSet<QString>>* byMovements) {
    if (product.syncId &&
        db.hasMark(kVariantsRemovedHereMarks, variantRemovedHereMark(*product.syncId, variantId)))
        return true;
    // Removed by an earlier version, or before a reset: its removal
    // movement says so. The product's movements only, through its index.
    const int64_t productId = product.id;
    if (byMovements)
        if (const auto held = byMovements->find(productId); held != byMovements->end())
            return held->second.contains(variantId);
    static const store::Projection projection = store::Projection().only(
        StockMovement::schema(), {"description", "variantSyncId", "sourceMachineId"});
    QSet<QString> removed;
    for (const StockMovement& m :
         stockMovements(db).whereIndexEqualTo(QStringLiteral("productId"), productId).findAll(projection))
        if (m.variantSyncId && m.description.startsWith(kVariantRemovedPrefix) &&
            (!hasText(m.sourceMachineId) || *m.sourceMachineId == machineId))
            removed.insert(*m.variantSyncId);
    const bool found = removed.contains(variantId);
    if (byMovements) byMovements->emplace(productId, std::move(removed));
    return found;
}

void recordRemovedVariantUnits(store::Database& db, const Product& p, const QString& variantId,
                               const std::optional<QString>& sku, double change, const QString& machineId,
                               Instant now, const std::optional<QString>& lateMovement) {
    if (change == 0 || p.id == store::autoIncrementId) return;
    StockMovement m;
    m.syncId = kRemovedVariantUnitsPrefix + (lateMovement ? *lateMovement : newId());
    // Another counter said so first.
    if (lateMovement && stockMovementWithSyncId(stockMovements(db).query(), *m.syncId).findFirst()) return;
    m.productId = p.id;
    m.productSyncId = p.syncId;
    m.productName = p.name;
    m.variantSku = sku;
    m.variantSyncId = variantId;
    m.quantityChange = change;
    m.resultingStock = p.stock;
    m.description = QStringLiteral("Ajuste por variante eliminada");
    m.date = now;
    m.lastUpdated = now;
    if (!machineId.isEmpty()) m.sourceMachineId = machineId;
    m.isSynced = !lateMovement;
    m.isDeleted = false;
    stockMovements(db).put(m);
}
namespace {


// The row's variants over the stored ones, one by one by their identity: a
// variant either side added survives, one goes only by a removal that
// travelled, and each takes the row's fields (the row is the newer). A
// variant's stock here moves only by its movements; one new to this
// terminal starts from the row's base and adds its movements already held
// here. A row from a terminal that sends no identities is read as before:
// its list, matched by SKU (by position first), replaces the stored one.
void mergePulledVariants(store::Database& db, Product& p, const PulledVariants& row,
                         std::vector<ProductVariant>* dropped = nullptr) {
    static const std::vector<PulledVariant> noneSent;
    static const std::vector<ProductVariant> none;
    const auto& pulled = row.variants ? *row.variants : noneSent;
    const auto& stored = p.variants ? *p.variants : none;
    bool identified = row.removedIds.has_value();
    for (const PulledVariant& pv : pulled) identified = identified || pv.variant.syncId.has_value();
    if (row.removedIds) noteRemovedVariantIds(p, *row.removedIds);
    const QStringList removed = p.removedVariantIds.value_or(QStringList());
    const QSet<QString> gone(removed.begin(), removed.end());

    std::vector<bool> taken(stored.size(), false);
    std::optional<std::unordered_map<QString, double>> heldMoves;
    std::vector<ProductVariant> out;
    out.reserve(pulled.size() + stored.size());
    for (size_t i = 0; i < pulled.size(); ++i) {
        const ProductVariant& sent = pulled[i].variant;
        const QString id = variantIdentity(sent);
        if (identified && gone.contains(id)) continue;
        std::optional<size_t> at;
        const auto same = [&](size_t k) {
            return sent.syncId ? variantIdentity(stored[k]) == id : stored[k].sku == sent.sku;
        };
        if (i < stored.size() && !taken[i] && same(i)) at = i;
        for (size_t k = 0; !at && k < stored.size(); ++k)
            if (!taken[k] && same(k)) at = k;
        if (at) {
            taken[*at] = true;
            ProductVariant v = stored[*at];
            // Only a variant sent with its identity speaks for it: one sent
            // without it, matched by SKU, never renames the one held here.
            if (identified && sent.syncId) {
                v.syncId = id;
                v.sku = sent.sku;
            }
            v.name = sent.name;
            v.attributePairs = sent.attributePairs;
            v.price = sent.price;
            v.minStock = sent.minStock;
            out.push_back(std::move(v));
            continue;
        }
        ProductVariant v = sent;
        if (p.id != store::autoIncrementId) {
            if (!heldMoves) heldMoves = SyncLookups(db).variantMovementSums(p.id);
            v.stock += SyncLookups::heldMoves(*heldMoves, v);
        }
        out.push_back(std::move(v));
    }
    for (size_t k = 0; k < stored.size(); ++k) {
        if (taken[k]) continue;
        // Sent without identities: the row's list is the whole list.
        if (!identified && row.variants) continue;
        if (gone.contains(variantIdentity(stored[k]))) {
            if (dropped && stored[k].stock != 0) dropped->push_back(stored[k]);
            continue;
        }
        out.push_back(stored[k]);
    }
    if (out.empty()) p.variants.reset();
    else p.variants = std::move(out);
}

}  // namespace

void applyPulledVariants(store::Database& db, Product& p, const PulledVariants& row,
                         std::vector<ProductVariant>* dropped) {
    if (row.hasVariants) p.hasVariants = *row.hasVariants;
    if (row.attributes) {
        if (row.attributes->empty()) p.variantAttributes.reset();
        else p.variantAttributes = *row.attributes;
    }
    if (row.variants || row.removedIds) mergePulledVariants(db, p, row, dropped);
    // Its stock is the variants' sum, as the inventory keeps it.
    if (p.sellsByVariants() && p.id != store::autoIncrementId) p.stock = sumOfVariantStock(*p.variants);
}

// A product this terminal holds without any variant, while the row (older
// than what is stored here) has some: the terminal never heard of them, as
// the rows of terminals from before variants travelled carried none. They
// are taken, unless this terminal once moved a variant of it itself.
void adoptUnknownVariants(store::Database& db, const QString& localId, const PulledVariants& row) {
    if (!row.hasVariants || !*row.hasVariants || !row.variants || row.variants->empty()) return;
    std::optional<Product> p = productWithSyncId(products(db).query(), localId).findFirst();
    if (!p || p->isDeleted || p->hasVariants || (p->variants && !p->variants->empty())) return;
    static const store::Projection projection =
        store::Projection().only(StockMovement::schema(), {"variantSku", "sourceMachineId"});
    for (const auto& m : stockMovements(db).whereIndexEqualTo(QStringLiteral("productId"), p->id).findAll(projection))
        if (hasText(m.variantSku) && !hasText(m.sourceMachineId)) return;
    PulledVariants taken = row;
    if (p->variantAttributes && !p->variantAttributes->empty()) taken.attributes.reset();
    applyPulledVariants(db, *p, taken);
    products(db).put(*p);
}


// After a row that names its variants by identity, also an older one: the
// variants it adds that this terminal does not hold (and did not see
// removed) join, the removals it carries apply; and when this terminal
// holds what the row lacks (a variant added here, a removal made here) the
// product goes out again, newer, so that the other terminals get the whole
// set. Each terminal then ends with every variant either side added.
void settlePulledVariantSets(Page& page, const QString& localId, const PulledVariants& row) {
    if (!row.variants) return;
    bool identified = row.removedIds.has_value();
    for (const PulledVariant& pv : *row.variants) identified = identified || pv.variant.syncId.has_value();
    if (!identified) return;
    std::optional<Product> p = productWithSyncId(products(page.db).query(), localId).findFirst();
    if (!p || p->isDeleted) return;
    QSet<QString> held;
    QHash<QString, QString> heldBySku;
    if (p->variants)
        for (const ProductVariant& v : *p->variants) {
            held.insert(variantIdentity(v));
            heldBySku.insert(v.sku, variantIdentity(v));
        }
    QSet<QString> removedHere;
    for (const QString& id : p->removedVariantIds.value_or(QStringList())) removedHere.insert(id);
    PulledVariants missing;
    missing.removedIds = row.removedIds.value_or(QStringList());
    missing.variants.emplace();
    QSet<QString> sent;
    for (const PulledVariant& pv : *row.variants) {
        // Sent without its identity: the held variant of its SKU, if any.
        const QString id = !pv.variant.syncId && heldBySku.contains(pv.variant.sku)
                               ? heldBySku.value(pv.variant.sku)
                               : variantIdentity(pv.variant);
        sent.insert(id);
        if (!held.contains(id) && !removedHere.contains(id)) missing.variants->push_back(pv);
    }
    QSet<QString> removedThere;
    for (const QString& id : row.removedIds.value_or(QStringList())) removedThere.insert(id);
    // A list at its bound has dropped its oldest: what it lacks of ours may be
    // among them, and sending ours back would only trade the oldest forever.
    const bool rowFull = removedThere.size() >= kMaxRemovedVariantIds;
    const bool rowLacks =
        !(held - sent - removedThere).isEmpty() || (!rowFull && !(removedHere - removedThere).isEmpty());
    const bool gains = !missing.variants->empty() || !(removedThere - removedHere).isEmpty();
    if (!gains && !rowLacks) return;
    if (gains) {
        // Only the missing ones: the held ones keep what newest-wins left them.
        std::vector<ProductVariant> dropped;
        mergePulledVariants(page.db, *p, missing, &dropped);
        if (p->sellsByVariants()) p->stock = sumOfVariantStock(*p->variants);
        for (const ProductVariant& v : dropped)
            recordRemovedVariantUnits(page.db, *p, variantIdentity(v), v.sku, -v.stock, page.machineId, page.now);
    }
    if (rowLacks) {
        p->isSynced = false;
        p->catalogUpdatedAt.reset();
        p->stockStampedAt.reset();
        p->lastUpdated = page.now;
    }
    products(page.db).put(*p);
}

}  // namespace bk::sync::pull
