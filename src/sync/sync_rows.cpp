/*
 * Turns records into the JSON rows of a push and replaces local ids and names with values that
 * mean something on another terminal. SyncRowWriter passes each record to the wire table of its
 * type, along with a WireContext that gives the table's fields access to SyncLookups. SyncLookups
 * reads the store on demand, mostly through caches that live as long as the object. After sync ids
 * are given, markNewSyncIds must run before further rows are written, or the caches would answer
 * with the state from before.
 */
#include "sync/sync_rows.h"

#include "sync/sync_wire_tables.h"

#include <algorithm>

namespace bk::sync {

namespace {

// An empty text counts as no id, so it is never handed out as a reference.
bool hasSyncId(const std::optional<QString>& id) { return id && !id->isEmpty(); }

// Used both to fill and to search the name maps, so " Bebidas " and "bebidas" meet under one key.
QString nameKey(const QString& name) { return name.trimmed().toLower(); }

}  // namespace

// Always a list, empty when there are none, so that a peer can tell "no
// attributes" from a row of a terminal that sends none.
QString productAttributesText(WireContext& c, const data::Product& r) {
    JsonWriter w;
    w.beginArray();
    if (r.variantAttributes)
        for (const auto& a : *r.variantAttributes) writeWireRow<data::ProductAttributeDefinition>(fields::attribute::row, c, w, a);
    w.endArray();
    return QString::fromUtf8(w.bytes());
}

// A variant's `stock` is this terminal's figure; `base_stock` is the part of
// it its own movements do not explain (what it was created with), so that a
// terminal new to the variant starts from that and adds the movements it
// holds or pulls, without counting any of them twice.
QString productVariantsText(WireContext& c, const data::Product& r) {
    JsonWriter w;
    w.beginArray();
    if (r.variants && !r.variants->empty()) {
        // A product not yet stored has no id that movements could refer to, so the query is
        // skipped and the whole stock counts as base stock.
        const auto moved = r.id == store::autoIncrementId ? std::unordered_map<QString, double>{}
                                                          : c.lookups.variantMovementSums(r.id);
        for (const auto& v : *r.variants) {
            w.beginObject();
            for (const auto* f : fields::variant::row) {
                w.key(f->key);
                // The base stock is worked out here because it needs the sums read once for the
                // whole product. With a stock of 12 and movements of +5 and -3, it is 12 - 2 = 10.
                // The test compares addresses, so the table must hold this very field object.
                if (f == &fields::variant::baseStock) w.number(v.stock - SyncLookups::heldMoves(moved, v));
                else f->write(c, w, v);
            }
            w.endObject();
        }
    }
    w.endArray();
    return QString::fromUtf8(w.bytes());
}

QString quoteItemsText(WireContext& c, const data::Quote& r) {
    JsonWriter items;
    items.beginArray();
    for (const data::QuoteItem& item : r.items) writeWireRow<data::QuoteItem>(fields::quoteItem::row, c, items, item);
    items.endArray();
    return QString::fromUtf8(items.bytes());
}

// No list stays no list, while an empty list still gives a text. Ids whose product is gone are
// left out, so the result can be shorter than the input.
std::optional<QString> productBarcodesText(WireContext& c, const std::optional<std::vector<int64_t>>& ids) {
    if (!ids) return std::nullopt;
    // Reads the products together; the loop below then finds them in the cache.
    c.lookups.prefetchProducts(*ids);
    QStringList barcodes;
    for (int64_t id : *ids)
        if (const auto barcode = c.lookups.productBarcode(id)) barcodes << *barcode;
    return jsonTextOfStrings(barcodes);
}


// ------------------------------------------------------------------ lookups

SyncLookups::SyncLookups(store::Database& db) : db_(db) {}

void SyncLookups::markNewSyncIds(const QString& wireName, const std::vector<int64_t>& ids) {
    // Only these four collections have their new ids tracked; for any other name the call does
    // nothing.
    std::unordered_set<int64_t>* set = nullptr;
    if (wireName == wire::categories) set = &newCategories_;
    else if (wireName == wire::suppliers) set = &newSuppliers_;
    else if (wireName == wire::products) set = &newProducts_;
    else if (wireName == wire::sales) set = &newSales_;
    if (!set) return;
    set->insert(ids.begin(), ids.end());
    // Anything already read about them stands for the store after the change.
    for (int64_t id : ids) {
        // Products and sales are cached per id, so only the changed ones go. Categories and
        // suppliers are cached as one map by name, which has to be built again as a whole.
        if (wireName == wire::products) products_.erase(id);
        if (wireName == wire::sales) sales_.erase(id);
    }
    if (wireName == wire::categories) categories_.reset();
    if (wireName == wire::suppliers) suppliers_.reset();
}

// Records hold a category by name, so the id is found through a map of all categories, built at
// the first call. A blank name, an unknown one, or a category whose id was given in this push
// gives nothing.
std::optional<QString> SyncLookups::categorySyncId(const std::optional<QString>& name) {
    if (!name || name->trimmed().isEmpty()) return std::nullopt;
    if (!categories_) {
        categories_.emplace();
        static const store::Projection projection =
            store::Projection().only(data::TaxonomyItem::schema(), {"name", "normalized", "syncId"});
        const auto items =
            data::taxonomyItemTypeEquals(data::taxonomyItems(db_).query(), QStringLiteral("category")).findAll(projection);
        for (const auto& item : items) {
            // Skipped while building rather than when searching, which is why markNewSyncIds must
            // discard the map. If two categories share a key, the one read last wins.
            if (!hasSyncId(item.syncId) || newCategories_.count(item.id)) continue;
            (*categories_)[nameKey(item.name)] = *item.syncId;
            (*categories_)[nameKey(item.normalized)] = *item.syncId;
        }
    }
    const auto it = categories_->find(nameKey(*name));
    if (it == categories_->end()) return std::nullopt;
    return it->second;
}

// Works as categorySyncId does, but a supplier is found by its name alone.
std::optional<QString> SyncLookups::supplierSyncId(const std::optional<QString>& name) {
    if (!name || name->trimmed().isEmpty()) return std::nullopt;
    if (!suppliers_) {
        suppliers_.emplace();
        static const store::Projection projection =
            store::Projection().only(data::Supplier::schema(), {"name", "syncId"});
        for (const auto& s : data::suppliers(db_).query().findAll(projection)) {
            if (!hasSyncId(s.syncId) || newSuppliers_.count(s.id)) continue;
            (*suppliers_)[nameKey(s.name)] = *s.syncId;
        }
    }
    const auto it = suppliers_->find(nameKey(*name));
    if (it == suppliers_->end()) return std::nullopt;
    return it->second;
}

// Brings into the cache the ids it does not hold yet, in a single read. With 3 cached, the ids 7,
// 3, 7 lead to a read of 7 alone.
template <class T, class Value, class Make>
void SyncLookups::prefetch(std::unordered_map<int64_t, Value>& cache, const std::vector<int64_t>& ids,
                           const store::Projection& projection, Make make) {
    std::vector<int64_t> missing;
    for (int64_t id : ids)
        if (!cache.count(id)) missing.push_back(id);
    std::sort(missing.begin(), missing.end());
    // unique only removes neighbours that are equal, so the sort has to come first.
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    if (missing.empty()) return;
    std::vector<std::optional<T>> found;
    {
        // getAll takes no projection as an argument, so the scope supplies it, held around this
        // one read only.
        const store::detail::ProjectionScope scope(&projection);
        found = db_.collection<T>().getAll(missing);
    }
    // An id with no record is cached as an empty value, so that it is not searched for again.
    for (size_t i = 0; i < missing.size(); ++i) cache[missing[i]] = found[i] ? make(*found[i]) : Value{};
}

// The sync id is kept as stored, even if empty, because the barcode must be available for products
// without one; productSyncId does the check.
void SyncLookups::prefetchProducts(const std::vector<int64_t>& ids) {
    static const store::Projection projection =
        store::Projection().only(data::Product::schema(), {"barcode", "syncId"});
    prefetch<data::Product>(products_, ids, projection, [](const data::Product& p) {
        return std::optional<ProductRef>(ProductRef{p.syncId, p.barcode});
    });
}

void SyncLookups::prefetchClients(const std::vector<int64_t>& ids) {
    static const store::Projection projection = store::Projection().only(data::Client::schema(), {"documentNumber"});
    prefetch<data::Client>(clients_, ids, projection,
                           [](const data::Client& c) { return std::optional<QString>(c.documentNumber); });
}

void SyncLookups::prefetchSales(const std::vector<int64_t>& ids) {
    static const store::Projection projection = store::Projection().only(data::Sale::schema(), {"syncId"});
    prefetch<data::Sale>(sales_, ids, projection, [](const data::Sale& s) {
        return hasSyncId(s.syncId) ? s.syncId : std::optional<QString>();
    });
}

// Gives nothing for no id, a missing product, one without a sync id, or one whose id was given in
// this push. productBarcode still answers for the last two.
std::optional<QString> SyncLookups::productSyncId(std::optional<int64_t> id) {
    if (!id) return std::nullopt;
    // Must come before the access by key: that would insert an empty entry, which a later prefetch
    // would take for a product already looked up.
    prefetchProducts({*id});
    const auto& ref = products_[*id];
    if (!ref || !hasSyncId(ref->syncId) || newProducts_.count(*id)) return std::nullopt;
    return ref->syncId;
}

std::optional<QString> SyncLookups::productBarcode(std::optional<int64_t> id) {
    if (!id) return std::nullopt;
    prefetchProducts({*id});
    const auto& ref = products_[*id];
    if (!ref) return std::nullopt;
    return ref->barcode;
}

// Gives nothing both for no id and for a client that is gone.
std::optional<QString> SyncLookups::clientDocument(std::optional<int64_t> id) {
    if (!id) return std::nullopt;
    prefetchClients({*id});
    return clients_[*id];
}

// Withholds an id given in this push, before reading anything; currentSaleSyncId gives it.
std::optional<QString> SyncLookups::saleSyncId(std::optional<int64_t> id) {
    if (!id || newSales_.count(*id)) return std::nullopt;
    prefetchSales({*id});
    return sales_[*id];
}

// Skips the check for new ids, for callers that need the id as the store has it.
std::optional<QString> SyncLookups::currentSaleSyncId(int64_t id) {
    prefetchSales({id});
    return sales_[id];
}

// Providers have no set of new ids, so an id given in this push is not withheld here.
std::optional<QString> SyncLookups::providerSyncId(int64_t id) {
    static const store::Projection projection =
        store::Projection().only(data::LogisticsProvider::schema(), {"syncId"});
    prefetch<data::LogisticsProvider>(providers_, {id}, projection, [](const data::LogisticsProvider& p) {
        return hasSyncId(p.syncId) ? p.syncId : std::optional<QString>();
    });
    return providers_[id];
}

// Not cached: each call queries the product's movements through the productId index. Movements of
// +5 and -3 for one variant give 2 under its identity.
std::unordered_map<QString, double> SyncLookups::variantMovementSums(int64_t productId) {
    static const store::Projection projection =
        store::Projection().only(data::StockMovement::schema(),
                                 {"quantityChange", "variantSku", "variantSyncId", "isDeleted"});
    // Keyed by the variant's identity; a movement from before variants had
    // one goes under the identity its SKU gives.
    std::unordered_map<QString, double> sums;
    const auto moves = data::stockMovements(db_).whereIndexEqualTo(QStringLiteral("productId"), productId).findAll(projection);
    for (const auto& m : moves) {
        if (m.isDeleted) continue;
        // The identity wins over the SKU when a movement has both, so it is counted once; a
        // movement with neither belongs to no variant and is left out.
        if (m.variantSyncId && !m.variantSyncId->isEmpty()) sums[*m.variantSyncId] += m.quantityChange;
        else if (m.variantSku && !m.variantSku->isEmpty()) sums[data::legacyVariantIdentity(*m.variantSku)] += m.quantityChange;
    }
    return sums;
}

// Adds what is held under the variant's identity and under the one its SKU gives, since older
// movements are filed under the latter. Sums of 4 and -1 give 3; when both identities are the
// same, a sum of 4 stays 4 instead of becoming 8.
double SyncLookups::heldMoves(const std::unordered_map<QString, double>& sums, const data::ProductVariant& v) {
    const auto of = [&](const QString& key) {
        const auto it = sums.find(key);
        return it == sums.end() ? 0.0 : it->second;
    };
    const QString id = data::variantIdentity(v);
    const QString legacy = data::legacyVariantIdentity(v.sku);
    return of(id) + (id == legacy ? 0.0 : of(legacy));
}

// ------------------------------------------------------------------ rows

SyncRowWriter::SyncRowWriter(SyncLookups& lookups, QString machineId)
    : lookups_(lookups), machineId_(std::move(machineId)) {}

// The record type alone selects the wire table, so a new kind of row needs a table for its type.
// The context is built anew for each row and lives only as long as the call.
template <class R>
void SyncRowWriter::write(JsonWriter& w, const R& r, const std::optional<QString>* owner) {
    WireContext c{lookups_, machineId_, owner};
    writeWireRow<R>(wireTableOf<R>(), c, w, r);
}

void SyncRowWriter::category(JsonWriter& w, const data::TaxonomyItem& r) { write(w, r); }
void SyncRowWriter::supplier(JsonWriter& w, const data::Supplier& r) { write(w, r); }
void SyncRowWriter::product(JsonWriter& w, const data::Product& r) { write(w, r); }
void SyncRowWriter::client(JsonWriter& w, const data::Client& r) { write(w, r); }
void SyncRowWriter::paymentRecord(JsonWriter& w, const data::PaymentRecord& r) { write(w, r); }
void SyncRowWriter::sale(JsonWriter& w, const data::Sale& r) { write(w, r); }
// Passes the sale's sync id as the owner of the line. The context keeps its address, not a copy,
// so the sale must stay in place while the row is written.
void SyncRowWriter::saleItem(JsonWriter& w, const data::SaleItem& r, const std::optional<QString>& saleSyncId) {
    write(w, r, &saleSyncId);
}
void SyncRowWriter::voucher(JsonWriter& w, const data::Voucher& r) { write(w, r); }
void SyncRowWriter::quote(JsonWriter& w, const data::Quote& r) { write(w, r); }
void SyncRowWriter::promotion(JsonWriter& w, const data::Promotion& r) { write(w, r); }
void SyncRowWriter::stockMovement(JsonWriter& w, const data::StockMovement& r) { write(w, r); }
void SyncRowWriter::logisticsProvider(JsonWriter& w, const data::LogisticsProvider& r) { write(w, r); }
void SyncRowWriter::deliveryRoute(JsonWriter& w, const data::DeliveryRoute& r) { write(w, r); }
void SyncRowWriter::logisticsPayment(JsonWriter& w, const data::LogisticsPayment& r) { write(w, r); }

}  // namespace bk::sync
