#include "sync/sync_pull.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <unordered_map>

#include "data/sale_amounts.h"
#include "data/taxonomy_item.h"
#include "data/query_steps.h"
#include "platform/core/ids.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"
#include "platform/state/worker.h"
#include "sync/sync_request.h"
#include "sync/sync_rows.h"
#include "sync/wire_json.h"
#include "data/payment_means.h"

namespace bk::sync {

using namespace data;

namespace {

const QString kDefaultName = QStringLiteral("Sin nombre");
const QString kPlaceholderClientName = QStringLiteral("Cliente (pendiente de sincronizar)");
const QString kSnapshotDescription = QStringLiteral("Stock base (snapshot del servidor)");
const QString& kOnAccount = data::kCurrentAccountMethod;

QJsonValue member(const QJsonObject& row, const char* key) { return row.value(QLatin1String(key)); }
bool absent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }
bool hasText(const std::optional<QString>& t) { return t && !t->isEmpty(); }
QString textOr(const QJsonValue& v, const QString& fallback) { return readSyncText(v).value_or(fallback); }
QString trimmedText(const QJsonValue& v) { return readSyncText(v).value_or(QString()).trimmed(); }

// `kept`: unchanged when the read value is none.
template <class T, class V>
void keep(T& property, const std::optional<V>& value) {
    if (value) property = *value;
}
template <class T, class V>
void keep(std::optional<T>& property, const std::optional<V>& value) {
    if (value) property = *value;
}

std::optional<QStringList> textsOf(const QJsonValue& v) {
    const QJsonArray list = readSyncList(v);
    if (list.isEmpty()) return std::nullopt;
    QStringList out;
    for (const QJsonValue& e : list) out << readSyncText(e).value_or(QString());
    return out;
}

// The rule of one collection for the common merge.
struct MergeRule {
    QString key;
    bool unsyncedGuard = false;
    bool guardCounted = false;
    bool staleCounted = false;
    bool readsDeleteMarker = true;
};

struct Page {
    store::Database& db;
    PullState& state;
    Instant now;

    void count(const QString& key) { ++state.appliedCounts[key]; }
    void skip(const QString& key) { ++state.skippedRows[key]; }
};

std::optional<int64_t> resolveClientId(store::Database& db, const QString& documentNumber,
                                       const QString& localId = {}) {
    if (!localId.isEmpty())
        if (auto c = clientWithSyncId(clients(db).query(), localId).findFirst()) return c->id;
    const QString doc = documentNumber.trimmed();
    if (doc.isEmpty()) return std::nullopt;
    if (auto c = clientWithDocumentNumber(clients(db).query(), doc).findFirst()) return c->id;
    return std::nullopt;
}

// What a sale does to its client's debt: an on-account sale adds what its
// vouchers did not pay, less what its returns took off; its credit note (a
// negative total) takes back what it gave back on the account.
double accountEffect(const Sale& s) {
    if (s.paymentMethod != kOnAccount || !s.clientId || s.isDeleted) return 0;
    // A credit note gives back on the account only what vouchers did not.
    if (s.total < 0) return data::paymentSplit(s).means();
    return double(saleStillOwedCents(s)) / 100.0;
}

// Debts travel as the movements that make them: each terminal adds the
// movements it pulls to its own balance, never the other's balance.
void addToBalance(store::Database& db, std::optional<int64_t> clientId, double amount) {
    if (!clientId || amount == 0) return;
    std::optional<Client> c = clients(db).get(*clientId);
    if (!c) return;
    c->balance = roundMoney(c->balance + amount);
    clients(db).put(*c);
}

std::optional<int64_t> productIdByBarcode(store::Database& db, const QString& barcode) {
    if (barcode.isEmpty()) return std::nullopt;
    if (auto p = productWithBarcode(products(db).query(), barcode).findFirst()) return p->id;
    return std::nullopt;
}

std::optional<std::vector<int64_t>> productIdsForBarcodes(store::Database& db, const QJsonValue& v) {
    const QJsonArray list = readSyncList(v);
    if (list.isEmpty()) return std::nullopt;
    std::vector<int64_t> ids;
    for (const QJsonValue& e : list)
        if (auto id = productIdByBarcode(db, readSyncText(e).value_or(QString()))) ids.push_back(*id);
    if (ids.empty()) return std::nullopt;
    return ids;
}

// What newest-wins compares a row with: for a product, when its catalogue
// last changed, as a sale elsewhere must not make an old price win.
template <class T>
Instant mergeStamp(const T& record) {
    return record.lastUpdated;
}
template <>
Instant mergeStamp(const Product& record) {
    return record.catalogChangedAt();
}

// A row whose amounts or quantities are not finite or beyond what the program
// keeps is left out whole and counted, never stored with a corrupt number.
bool rowNumbersInBounds(const QJsonObject& row) {
    static const QSet<QString> decimals = {
        QStringLiteral("cost_price"), QStringLiteral("sale_price"), QStringLiteral("min_stock"),
        QStringLiteral("stock_quantity"), QStringLiteral("balance"), QStringLiteral("total_amount"),
        QStringLiteral("net_amount"), QStringLiteral("vat_amount"), QStringLiteral("exempt_amount"),
        QStringLiteral("total_discount"), QStringLiteral("applied_vouchers_amount"),
        QStringLiteral("returned_on_account_amount"), QStringLiteral("shipping_cost"),
        QStringLiteral("marketplace_commission"), QStringLiteral("amount"), QStringLiteral("remaining_amount"),
        QStringLiteral("total"), QStringLiteral("trigger_qty"), QStringLiteral("pay_qty"), QStringLiteral("min_qty"),
        QStringLiteral("discount_percent"), QStringLiteral("fixed_unit_price"), QStringLiteral("bonus_qty"),
        QStringLiteral("payment_rate"), QStringLiteral("total_fiscal"), QStringLiteral("total_non_fiscal"),
        QStringLiteral("calculated_cost"), QStringLiteral("quantity"), QStringLiteral("unit_price"),
        QStringLiteral("subtotal"), QStringLiteral("discount_amount"), QStringLiteral("vat_rate"),
        QStringLiteral("returned_quantity"), QStringLiteral("cancelled_quantity"), QStringLiteral("quantity_change"),
        QStringLiteral("initial_amount"), QStringLiteral("final_amount"), QStringLiteral("expected_amount"),
        QStringLiteral("difference"), QStringLiteral("price"), QStringLiteral("stock"),
    };
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (!decimals.contains(it.key())) continue;
        if (const auto v = readSyncDouble(it.value()); v && !quantityInRange(*v)) return false;
        if (it.value().isDouble() && !std::isfinite(it.value().toDouble())) return false;
    }
    return true;
}

// The common merge of one row: create, mark deleted, overwrite or leave.
// `create` fills a new record and gives false when the row cannot make one.
template <class T, class Find, class Create, class Update, class OnDelete>
void mergeRow(Page& page, const MergeRule& rule, const QJsonObject& row, const QString& localId, Find find,
              Create create, Update update, OnDelete onDelete) {
    if (!rowNumbersInBounds(row)) {
        page.skip(rule.key);
        return;
    }
    const bool marker = rule.readsDeleteMarker && readSyncFlag(member(row, "is_deleted"));
    std::optional<T> record = find();
    const auto collection = page.db.collection<T>();
    if (!record) {
        if (marker) return;
        T fresh;
        fresh.syncId = localId;
        fresh.isSynced = true;
        fresh.isDeleted = false;
        fresh.lastUpdated = readSyncDate(member(row, "updated_at")).value_or(page.now);
        if (!create(fresh)) {
            page.skip(rule.key);
            return;
        }
        collection.put(fresh);
        page.count(rule.key);
        return;
    }
    if (rule.unsyncedGuard && !record->isSynced) {
        if (rule.guardCounted) page.count(rule.key);
        return;
    }
    if (marker) {
        if (record->isDeleted) return;
        record->isDeleted = true;
        record->isSynced = true;
        onDelete(*record);
        collection.put(*record);
        page.count(rule.key);
        return;
    }
    const std::optional<Instant> remote = readSyncDate(member(row, "updated_at"));
    if (remote && mergeStamp(*record) >= *remote) {
        if (rule.staleCounted) page.count(rule.key);
        return;
    }
    update(*record);
    record->isDeleted = false;
    record->isSynced = true;
    if (remote) record->lastUpdated = *remote;
    collection.put(*record);
    page.count(rule.key);
}

template <class T, class Find, class Create, class Update>
void mergeRow(Page& page, const MergeRule& rule, const QJsonObject& row, const QString& localId, Find find,
              Create create, Update update) {
    mergeRow<T>(page, rule, row, localId, find, create, update, [](T&) {});
}

// --- Per collection ---------------------------------------------------------------

void applyCategories(Page& page, const std::vector<QJsonObject>& rows) {
    const MergeRule rule{wire::categories, false, false, true};
    for (const QJsonObject& row : rows) {
        const QString localId = trimmedText(member(row, "local_id"));
        if (localId.isEmpty()) continue;
        mergeRow<TaxonomyItem>(
            page, rule, row, localId,
            [&] { return taxonomyItemWithSyncId(taxonomyItems(page.db).query(), localId).findFirst(); },
            [&](TaxonomyItem& t) {
                t.name = textOr(member(row, "name"), kDefaultName);
                t.normalized = foldAccents(t.name);
                t.type = QStringLiteral("category");
                t.companyId = kCompanyId;
                return true;
            },
            [&](TaxonomyItem& t) {
                const QString name = readSyncText(member(row, "name")).value_or(QString());
                if (name.isEmpty()) return;
                t.name = name;
                t.normalized = foldAccents(name);
            });
    }
}

void applySuppliers(Page& page, const std::vector<QJsonObject>& rows) {
    const MergeRule rule{wire::suppliers};
    for (const QJsonObject& row : rows) {
        const QString localId = trimmedText(member(row, "local_id"));
        if (localId.isEmpty()) continue;
        mergeRow<Supplier>(
            page, rule, row, localId,
            [&] { return supplierWithSyncId(suppliers(page.db).query(), localId).findFirst(); },
            [&](Supplier& s) {
                s.documentNumber = localId;
                s.name = textOr(member(row, "name"), kDefaultName);
                s.phone = readSyncText(member(row, "contact_info"));
                s.balance = 0;
                return true;
            },
            [&](Supplier& s) {
                keep(s.name, readSyncText(member(row, "name")));
                s.phone = readSyncText(member(row, "contact_info"));
            });
    }
}

// The name of the record a row points to by sync id; each id is read once a
// page, as many products share a category or supplier.
template <class T, class WithSyncId>
std::optional<QString> nameBySyncId(store::Database& db, QHash<QString, std::optional<QString>>& read,
                                    WithSyncId withSyncId, const QJsonValue& v) {
    const QString id = readSyncText(v).value_or(QString());
    if (id.isEmpty()) return std::nullopt;
    auto it = read.constFind(id);
    if (it == read.constEnd()) {
        std::optional<QString> name;
        if (auto record = withSyncId(db.collection<T>().query(), id).findFirst()) name = record->name;
        it = read.insert(id, name);
    }
    return *it;
}

// Variants as a product row carries them. A row without the members (from a
// terminal that sends none) leaves the variants alone.
constexpr int kMaxPulledVariants = 1000;
constexpr int kMaxVariantText = 500;
constexpr int kMaxVariantTexts = 200;

struct PulledVariant {
    ProductVariant variant;  // stock: what a terminal new to it starts from
};

struct PulledVariants {
    std::optional<bool> hasVariants;
    std::optional<std::vector<ProductAttributeDefinition>> attributes;
    std::optional<std::vector<PulledVariant>> variants;
    bool inBounds = true;
};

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

PulledVariants readPulledVariants(const QJsonObject& row) {
    PulledVariants out;
    if (!absent(member(row, "has_variants"))) out.hasVariants = readSyncFlag(member(row, "has_variants"));
    if (const auto list = pulledList(member(row, "variant_attributes"))) {
        if (list->size() > kMaxVariantTexts) out.inBounds = false;
        std::vector<ProductAttributeDefinition> attributes;
        for (const QJsonValue& e : *list) {
            if (!e.isObject() || !out.inBounds) continue;
            const QJsonObject o = e.toObject();
            ProductAttributeDefinition a;
            a.name = readSyncText(o.value(QLatin1String("name"))).value_or(QString());
            if (a.name.size() > kMaxVariantText || !pulledTexts(o.value(QLatin1String("values")), a.values))
                out.inBounds = false;
            attributes.push_back(std::move(a));
        }
        out.attributes = std::move(attributes);
    }
    if (const auto list = pulledList(member(row, "variants"))) {
        if (list->size() > kMaxPulledVariants) out.inBounds = false;
        std::vector<PulledVariant> variants;
        for (const QJsonValue& e : *list) {
            if (!e.isObject() || !out.inBounds) continue;
            const QJsonObject o = e.toObject();
            PulledVariant pv;
            ProductVariant& v = pv.variant;
            v.sku = readSyncText(o.value(QLatin1String("sku"))).value_or(QString());
            // Sales find a variant by its SKU: one without it cannot be sold.
            if (v.sku.trimmed().isEmpty()) continue;
            v.name = readSyncText(o.value(QLatin1String("name"))).value_or(v.sku);
            std::optional<double> stock, base;
            if (v.sku.size() > kMaxVariantText || v.name.size() > kMaxVariantText ||
                !pulledTexts(o.value(QLatin1String("attribute_pairs")), v.attributePairs) ||
                !pulledNumber(o.value(QLatin1String("price")), v.price) ||
                !pulledNumber(o.value(QLatin1String("min_stock")), v.minStock) ||
                !pulledNumber(o.value(QLatin1String("stock")), stock) ||
                !pulledNumber(o.value(QLatin1String("base_stock")), base)) {
                out.inBounds = false;
                continue;
            }
            v.stock = base ? *base : stock.value_or(0);
            variants.push_back(std::move(pv));
        }
        // The product's stock is their sum: it must stay within bounds too.
        double sum = 0;
        for (const PulledVariant& pv : variants) sum += pv.variant.stock;
        if (!quantityInRange(sum)) out.inBounds = false;
        out.variants = std::move(variants);
    }
    return out;
}

double sumOfVariantStock(const std::vector<ProductVariant>& variants) {
    double sum = 0;
    for (const ProductVariant& v : variants) sum += v.stock;
    return sum;
}

// The row's variants over the stored ones, matched by SKU (by position
// first, for products whose variants share one). A variant's stock here
// moves only by its movements; one new to this terminal starts from the
// row's base and adds the movements of its SKU already held here.
void mergePulledVariants(store::Database& db, Product& p, const std::vector<PulledVariant>& pulled) {
    static const std::vector<ProductVariant> none;
    const auto& stored = p.variants ? *p.variants : none;
    std::vector<bool> taken(stored.size(), false);
    std::optional<std::unordered_map<QString, double>> heldMoves;
    std::vector<ProductVariant> out;
    out.reserve(pulled.size());
    for (size_t i = 0; i < pulled.size(); ++i) {
        const ProductVariant& row = pulled[i].variant;
        std::optional<size_t> at;
        if (i < stored.size() && !taken[i] && stored[i].sku == row.sku) at = i;
        for (size_t k = 0; !at && k < stored.size(); ++k)
            if (!taken[k] && stored[k].sku == row.sku) at = k;
        if (at) {
            taken[*at] = true;
            ProductVariant v = stored[*at];
            v.name = row.name;
            v.attributePairs = row.attributePairs;
            v.price = row.price;
            v.minStock = row.minStock;
            out.push_back(std::move(v));
            continue;
        }
        ProductVariant v = row;
        if (p.id != store::autoIncrementId) {
            if (!heldMoves) heldMoves = SyncLookups(db).variantMovementSums(p.id);
            if (const auto it = heldMoves->find(v.sku); it != heldMoves->end()) v.stock += it->second;
        }
        out.push_back(std::move(v));
    }
    if (out.empty()) p.variants.reset();
    else p.variants = std::move(out);
}

void applyPulledVariants(store::Database& db, Product& p, const PulledVariants& row) {
    const bool before = p.sellsByVariants();
    if (row.hasVariants) p.hasVariants = *row.hasVariants;
    if (row.attributes) {
        if (row.attributes->empty()) p.variantAttributes.reset();
        else p.variantAttributes = *row.attributes;
    }
    if (row.variants) mergePulledVariants(db, p, *row.variants);
    // From here on its stock is the variants' sum, as the inventory keeps it.
    if (!before && p.sellsByVariants() && p.id != store::autoIncrementId) p.stock = sumOfVariantStock(*p.variants);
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

void applyProducts(Page& page, const std::vector<QJsonObject>& rows) {
    const MergeRule rule{wire::products, false, false, true};
    QHash<QString, std::optional<QString>> categoryNames, supplierNames;
    auto categoryNameOf = [&](const QJsonValue& v) {
        return nameBySyncId<TaxonomyItem>(page.db, categoryNames, taxonomyItemWithSyncId, v);
    };
    auto supplierNameOf = [&](const QJsonValue& v) {
        return nameBySyncId<Supplier>(page.db, supplierNames, supplierWithSyncId, v);
    };
    for (const QJsonObject& row : rows) {
        const QString localId = trimmedText(member(row, "local_id"));
        if (localId.isEmpty()) continue;
        const QString barcode = readSyncText(member(row, "barcode")).value_or(QString());
        const PulledVariants variants = readPulledVariants(row);
        if (!variants.inBounds) {
            page.skip(rule.key);
            continue;
        }
        mergeRow<Product>(
            page, rule, row, localId,
            [&]() -> std::optional<Product> {
                if (auto p = productWithSyncId(products(page.db).query(), localId).findFirst()) return p;
                if (barcode.isEmpty()) return std::nullopt;
                auto p = productWithBarcode(products(page.db).query(), barcode).findFirst();
                if (p) p->syncId = localId;
                return p;
            },
            [&](Product& p) {
                p.barcode = barcode.isEmpty() ? QStringLiteral("PULL-") + newId().left(8) : barcode;
                p.name = textOr(member(row, "name"), kDefaultName);
                p.description = readSyncText(member(row, "description"));
                p.costPrice = readSyncDouble(member(row, "cost_price"));
                p.price = readSyncDouble(member(row, "sale_price")).value_or(0);
                p.minStock = readSyncDouble(member(row, "min_stock"));
                p.category = categoryNameOf(member(row, "category_local_id"));
                p.supplierName = supplierNameOf(member(row, "supplier_local_id"));
                p.stock = 0;
                p.vatRate = 21;
                p.unitOfMeasure = QStringLiteral("Unidad");
                p.isFractional = false;
                p.hasVariants = false;
                p.companyId = kCompanyId;
                applyPulledVariants(page.db, p, variants);
                page.state.stockSnapshot.emplace_back(localId,
                                                      readSyncDouble(member(row, "stock_quantity")).value_or(0));
                return true;
            },
            [&](Product& p) {
                keep(p.name, readSyncText(member(row, "name")));
                // A barcode that another product holds stays with that product.
                if (!barcode.isEmpty() && barcode != p.barcode) {
                    auto other = productWithBarcode(products(page.db).query(), barcode).findFirst();
                    if (!other || other->id == p.id) p.barcode = barcode;
                }
                if (!absent(member(row, "description"))) p.description = readSyncText(member(row, "description"));
                keep(p.costPrice, readSyncDouble(member(row, "cost_price")));
                keep(p.price, readSyncDouble(member(row, "sale_price")));
                keep(p.minStock, readSyncDouble(member(row, "min_stock")));
                keep(p.category, categoryNameOf(member(row, "category_local_id")));
                keep(p.supplierName, supplierNameOf(member(row, "supplier_local_id")));
                applyPulledVariants(page.db, p, variants);
                // The row's time becomes the catalogue's.
                p.catalogUpdatedAt.reset();
                p.stockStampedAt.reset();
            });
        if (!readSyncFlag(member(row, "is_deleted"))) adoptUnknownVariants(page.db, localId, variants);
    }
}

void applyClients(Page& page, const std::vector<QJsonObject>& rows) {
    const MergeRule rule{wire::clients};
    for (const QJsonObject& row : rows) {
        const QString localId = trimmedText(member(row, "local_id"));
        if (localId.isEmpty()) continue;
        const QString doc = trimmedText(member(row, "document_number"));
        if (doc.isEmpty()) continue;
        bool created = false;
        mergeRow<Client>(
            page, rule, row, localId,
            [&]() -> std::optional<Client> {
                const auto id = resolveClientId(page.db, doc, localId);
                if (!id) return std::nullopt;
                return clients(page.db).get(*id);
            },
            [&](Client& c) {
                c.documentNumber = doc;
                c.name = textOr(member(row, "name"), QStringLiteral("Cliente"));
                c.address = readSyncText(member(row, "address"));
                c.zone = readSyncText(member(row, "zone"));
                c.phone = readSyncText(member(row, "phone"));
                c.email = readSyncText(member(row, "email"));
                c.accountType = textOr(member(row, "account_type"), QStringLiteral("Consumidor Final"));
                c.defaultInvoiceType = textOr(member(row, "default_invoice_type"), QStringLiteral("Ticket Interno"));
                c.balance = readSyncDouble(member(row, "balance")).value_or(0);
                created = true;
                return true;
            },
            [&](Client& c) {
                if (doc != c.documentNumber && !clientWithDocumentNumber(clients(page.db).query(), doc).findFirst())
                    c.documentNumber = doc;
                keep(c.name, readSyncText(member(row, "name")));
                c.address = readSyncText(member(row, "address"));
                c.zone = readSyncText(member(row, "zone"));
                c.phone = readSyncText(member(row, "phone"));
                c.email = readSyncText(member(row, "email"));
                keep(c.accountType, readSyncText(member(row, "account_type")));
                keep(c.defaultInvoiceType, readSyncText(member(row, "default_invoice_type")));
                // The balance is this terminal's: it follows the pulled
                // sales and payments, as another terminal's figure would
                // drop the debts made here meanwhile.
                if (!hasText(c.syncId)) c.syncId = localId;
            },
            [&](Client& c) { keep(c.lastUpdated, readSyncDate(member(row, "updated_at"))); });
        if (created)
            if (auto c = clientWithSyncId(clients(page.db).query(), localId).findFirst())
                page.state.createdClients.insert(c->id);
    }
}

// The terminal a pulled row names; one that names none came from another
// terminal all the same.
QString terminalOfRow(const QJsonObject& row) {
    const QString named = trimmedText(member(row, "terminal_id"));
    return named.isEmpty() ? kUnnamedTerminal : named.left(64);
}

void fillSale(store::Database& db, Sale& s, const QJsonObject& row) {
    keep(s.total, readSyncDouble(member(row, "total_amount")));
    keep(s.paymentMethod, readSyncText(member(row, "payment_method")));
    keep(s.date, readSyncDate(member(row, "sale_date")));
    s.sellerId = readSyncInt(member(row, "seller_id"));
    s.sellerName = readSyncText(member(row, "seller_name"));
    // A row from a terminal from before they were told apart names none.
    if (const QString named = trimmedText(member(row, "terminal_id")); !named.isEmpty()) s.terminalId = named.left(64);
    keep(s.counterNumber, readSyncInt(member(row, "counter_number")));
    keep(s.counterSequence, readSyncInt(member(row, "counter_sequence")));
    keep(s.clientName, readSyncText(member(row, "client_name")));
    keep(s.clientDocument, readSyncText(member(row, "client_document")));
    keep(s.clientVatCondition, readSyncText(member(row, "client_vat_condition")));
    const QString doc = trimmedText(member(row, "client_document"));
    if (!doc.isEmpty()) s.clientId = resolveClientId(db, doc);
    s.isFiscal = readSyncFlag(member(row, "is_fiscal"));
    keep(s.invoiceLetter, readSyncText(member(row, "invoice_letter")));
    s.invoiceType = readSyncInt(member(row, "invoice_type"));
    s.pointOfSale = readSyncInt(member(row, "point_of_sale"));
    s.invoiceNumber = readSyncInt(member(row, "invoice_number"));
    s.cae = readSyncText(member(row, "cae"));
    s.caeVoidDate = readSyncDate(member(row, "cae_void_date"));
    s.qrDataUrl = readSyncText(member(row, "qr_data_url"));
    keep(s.netAmount, readSyncDouble(member(row, "net_amount")));
    keep(s.vatAmount, readSyncDouble(member(row, "vat_amount")));
    keep(s.exemptAmount, readSyncDouble(member(row, "exempt_amount")));
    s.totalDiscount = readSyncDouble(member(row, "total_discount"));
    keep(s.appliedPromoNames, textsOf(member(row, "applied_promo_names")));
    keep(s.appliedVoucherCodes, textsOf(member(row, "applied_voucher_codes")));
    s.appliedVouchersAmount = readSyncDouble(member(row, "applied_vouchers_amount"));
    s.isReturned = readSyncFlag(member(row, "is_returned"));
    s.hasPartialReturn = readSyncFlag(member(row, "has_partial_return"));
    s.returnedOnAccountAmount = readSyncDouble(member(row, "returned_on_account_amount"));
    const QString order = readSyncText(member(row, "marketplace_order_id")).value_or(QString());
    if (!order.isEmpty()) s.marketplaceOrderId = order;
    s.shippingProvider = readSyncText(member(row, "shipping_provider"));
    s.deliveryNote = readSyncText(member(row, "delivery_note"));
    s.deliveryReminderDate = readSyncDate(member(row, "delivery_reminder_date"));
    s.deliveryReminderNotes = readSyncText(member(row, "delivery_reminder_notes"));
    s.trackingNumber = readSyncText(member(row, "tracking_number"));
    s.shippingStatus = readSyncText(member(row, "shipping_status"));
    s.shippingCost = readSyncDouble(member(row, "shipping_cost"));
    s.marketplaceCommission = readSyncDouble(member(row, "marketplace_commission"));
    s.isCashOnDelivery = readSyncFlag(member(row, "is_cash_on_delivery"));
    keep(s.lastUpdated, readSyncDate(member(row, "updated_at")));
}

void applySales(Page& page, const std::vector<QJsonObject>& rows) {
    const MergeRule rule{wire::sales, true, true, false};
    for (const QJsonObject& row : rows) {
        const QString localId = trimmedText(member(row, "local_id"));
        if (localId.isEmpty()) continue;
        const QString order = readSyncText(member(row, "marketplace_order_id")).value_or(QString());
        if (const auto counter = readSyncInt(member(row, "counter_number")); counter && *counter > 0)
            if (const QString terminal = trimmedText(member(row, "terminal_id")); !terminal.isEmpty())
                page.state.counterNumbers[terminal.left(64)] = *counter;
        mergeRow<Sale>(
            page, rule, row, localId,
            [&]() -> std::optional<Sale> {
                if (auto s = saleWithSyncId(sales(page.db).query(), localId).findFirst()) return s;
                if (order.isEmpty()) return std::nullopt;
                return saleByMarketplaceOrderId(sales(page.db).query(), order).findFirst();
            },
            [&](Sale& s) {
                if (!readSyncDate(member(row, "sale_date")) || !readSyncDouble(member(row, "total_amount")) ||
                    !readSyncText(member(row, "payment_method")))
                    return false;
                s.items.clear();
                fillSale(page.db, s, row);
                s.terminalId = terminalOfRow(row);
                addToBalance(page.db, s.clientId, accountEffect(s));
                return true;
            },
            [&](Sale& s) {
                const Sale before = s;
                fillSale(page.db, s, row);
                s.isDeleted = false;
                addToBalance(page.db, before.clientId, -accountEffect(before));
                addToBalance(page.db, s.clientId, accountEffect(s));
            },
            [&](Sale& s) {
                Sale held = s;
                held.isDeleted = false;
                addToBalance(page.db, held.clientId, -accountEffect(held));
            });
    }
}

void applyVouchers(Page& page, const std::vector<QJsonObject>& rows) {
    const MergeRule rule{wire::vouchers, true, false, false, false};
    for (const QJsonObject& row : rows) {
        const QString localId = trimmedText(member(row, "local_id"));
        const QString code = readSyncText(member(row, "code")).value_or(QString());
        if (localId.isEmpty() && code.isEmpty()) continue;
        mergeRow<Voucher>(
            page, rule, row, localId,
            [&]() -> std::optional<Voucher> {
                if (!localId.isEmpty())
                    if (auto v = voucherWithSyncId(vouchers(page.db).query(), localId).findFirst()) return v;
                if (code.isEmpty()) return std::nullopt;
                return voucherWithCode(vouchers(page.db).query(), code).findFirst();
            },
            [&](Voucher& v) {
                if (code.isEmpty()) return false;
                if (localId.isEmpty()) v.syncId = newId();
                v.code = code;
                v.amount = readSyncDouble(member(row, "amount")).value_or(0);
                v.remainingAmount = readSyncDouble(member(row, "remaining_amount")).value_or(0);
                v.issueDate = readSyncDate(member(row, "issue_date")).value_or(page.now);
                v.expiryDate = readSyncDate(member(row, "expiry_date")).value_or(page.now.plusDays(30));
                v.isUsed = readSyncFlag(member(row, "is_used"));
                v.usedDate = readSyncDate(member(row, "used_date"));
                const QString doc = trimmedText(member(row, "client_document"));
                v.clientId = doc.isEmpty() ? std::nullopt : resolveClientId(page.db, doc);
                v.clientName = readSyncText(member(row, "client_name"));
                const QString origin = readSyncText(member(row, "origin_sale_sync_id")).value_or(QString());
                if (!origin.isEmpty())
                    if (auto s = saleWithSyncId(sales(page.db).query(), origin).findFirst()) v.saleIdOrigin = s->id;
                return true;
            },
            [&](Voucher& v) {
                keep(v.amount, readSyncDouble(member(row, "amount")));
                keep(v.remainingAmount, readSyncDouble(member(row, "remaining_amount")));
                v.isUsed = readSyncFlag(member(row, "is_used"));
                v.usedDate = readSyncDate(member(row, "used_date"));
                keep(v.expiryDate, readSyncDate(member(row, "expiry_date")));
                keep(v.clientName, readSyncText(member(row, "client_name")));
                if (!hasText(v.syncId) && !localId.isEmpty()) v.syncId = localId;
            });
    }
}

// The quote's lines, or none when a line carries an amount that is no number.
std::optional<std::vector<QuoteItem>> quoteLines(store::Database& db, const QJsonObject& row) {
    std::vector<QuoteItem> lines;
    for (const QJsonValue& e : readSyncList(member(row, "items_json"))) {
        if (!e.isObject()) continue;
        const QJsonObject o = e.toObject();
        QuoteItem line;
        line.productId = productIdByBarcode(db, readSyncText(member(o, "product_barcode")).value_or(QString()));
        line.productName = readSyncText(member(o, "product_name"));
        for (auto [key, field] : {std::pair{"unit_price", &QuoteItem::unitPrice},
                                  std::pair{"quantity", &QuoteItem::quantity},
                                  std::pair{"subtotal", &QuoteItem::subtotal}}) {
            const QJsonValue v = member(o, key);
            if (v.isUndefined()) continue;
            if (!v.isDouble()) return std::nullopt;
            line.*field = v.toDouble();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void fillQuote(store::Database& db, Quote& q, const QJsonObject& row, std::vector<QuoteItem> lines) {
    keep(q.date, readSyncDate(member(row, "date")));
    keep(q.total, readSyncDouble(member(row, "total")));
    keep(q.clientName, readSyncText(member(row, "client_name")));
    q.notes = readSyncText(member(row, "notes"));
    q.isConvertedToSale = readSyncFlag(member(row, "is_converted_to_sale"));
    const QString doc = trimmedText(member(row, "client_document"));
    if (!doc.isEmpty()) q.clientId = resolveClientId(db, doc);
    if (!lines.empty()) q.items = std::move(lines);
    keep(q.lastUpdated, readSyncDate(member(row, "updated_at")));
}

void applyQuotes(Page& page, const std::vector<QJsonObject>& rows) {
    const MergeRule rule{wire::quotes, true, false, false};
    for (const QJsonObject& row : rows) {
        const QString localId = trimmedText(member(row, "local_id"));
        if (localId.isEmpty()) continue;
        // A line with an amount that is no number makes the whole row unusable.
        std::optional<std::vector<QuoteItem>> lines = quoteLines(page.db, row);
        if (!lines) {
            page.skip(rule.key);
            continue;
        }
        mergeRow<Quote>(
            page, rule, row, localId,
            [&] { return quoteWithSyncId(quotes(page.db).query(), localId).findFirst(); },
            [&](Quote& q) {
                if (lines->empty() || !readSyncDate(member(row, "date")) || !readSyncDouble(member(row, "total")))
                    return false;
                q.isConvertedToSale = false;
                fillQuote(page.db, q, row, *lines);
                return true;
            },
            [&](Quote& q) { fillQuote(page.db, q, row, *lines); });
    }
}

void fillPromotion(store::Database& db, Promotion& p, const QJsonObject& row) {
    keep(p.name, readSyncText(member(row, "name")));
    keep(p.type, readSyncText(member(row, "type")));
    p.description = readSyncText(member(row, "description"));
    p.isActive = readSyncFlag(member(row, "is_active"));
    p.startsAt = readSyncDate(member(row, "starts_at"));
    p.endsAt = readSyncDate(member(row, "ends_at"));
    p.applicablePriceTier = readSyncText(member(row, "applicable_price_tier"));
    p.triggerQty = readSyncDouble(member(row, "trigger_qty"));
    p.payQty = readSyncDouble(member(row, "pay_qty"));
    p.minQty = readSyncDouble(member(row, "min_qty"));
    p.discountPercent = readSyncDouble(member(row, "discount_percent"));
    p.fixedUnitPrice = readSyncDouble(member(row, "fixed_unit_price"));
    p.bonusQty = readSyncDouble(member(row, "bonus_qty"));
    p.bonusProductName = readSyncText(member(row, "bonus_product_name"));
    p.bonusVariantSku = readSyncText(member(row, "bonus_variant_sku"));
    p.bonusIsService = readSyncFlag(member(row, "bonus_is_service"));
    p.isAccumulable = readSyncFlag(member(row, "is_accumulable"));
    const QString bonusBarcode = readSyncText(member(row, "bonus_product_barcode")).value_or(QString());
    if (!bonusBarcode.isEmpty()) p.bonusProductId = productIdByBarcode(db, bonusBarcode);
    p.comboProductIds = productIdsForBarcodes(db, member(row, "combo_product_barcodes"));
    p.applicableProductIds = productIdsForBarcodes(db, member(row, "applicable_product_barcodes"));
    keep(p.applicableCategories, textsOf(member(row, "applicable_categories")));
    keep(p.applicableBrands, textsOf(member(row, "applicable_brands")));
    keep(p.lastUpdated, readSyncDate(member(row, "updated_at")));
}

void applyPromotions(Page& page, const std::vector<QJsonObject>& rows) {
    const MergeRule rule{wire::promotions, true, false, false};
    for (const QJsonObject& row : rows) {
        const QString localId = trimmedText(member(row, "local_id"));
        if (localId.isEmpty()) continue;
        mergeRow<Promotion>(
            page, rule, row, localId,
            [&] { return promotionWithSyncId(promotions(page.db).query(), localId).findFirst(); },
            [&](Promotion& p) {
                if (!readSyncText(member(row, "name")) || !readSyncText(member(row, "type"))) return false;
                p.isActive = true;
                p.bonusIsService = false;
                p.isAccumulable = false;
                p.companyId = kCompanyId;
                fillPromotion(page.db, p, row);
                return true;
            },
            [&](Promotion& p) { fillPromotion(page.db, p, row); });
    }
}

void applyLogisticsProviders(Page& page, const std::vector<QJsonObject>& rows) {
    const MergeRule rule{wire::logisticsProviders};
    for (const QJsonObject& row : rows) {
        const QString localId = trimmedText(member(row, "local_id"));
        if (localId.isEmpty()) continue;
        mergeRow<LogisticsProvider>(
            page, rule, row, localId,
            [&] { return logisticsProviderWithSyncId(logisticsProviders(page.db).query(), localId).findFirst(); },
            [&](LogisticsProvider& p) {
                p.name = textOr(member(row, "name"), kDefaultName);
                p.phone = readSyncText(member(row, "phone"));
                p.vehicleDetails = readSyncText(member(row, "vehicle_details"));
                p.balance = readSyncDouble(member(row, "balance")).value_or(0);
                p.paymentRate = readSyncDouble(member(row, "payment_rate")).value_or(0);
                p.type = textOr(member(row, "type"), QStringLiteral("Interno"));
                p.paymentType = textOr(member(row, "payment_type"), QStringLiteral("FIXED_AMOUNT"));
                p.createdAt = readSyncDate(member(row, "created_at")).value_or(page.now);
                return true;
            },
            [&](LogisticsProvider& p) {
                keep(p.name, readSyncText(member(row, "name")));
                p.phone = readSyncText(member(row, "phone"));
                p.vehicleDetails = readSyncText(member(row, "vehicle_details"));
                keep(p.balance, readSyncDouble(member(row, "balance")));
                keep(p.paymentRate, readSyncDouble(member(row, "payment_rate")));
                keep(p.type, readSyncText(member(row, "type")));
                keep(p.paymentType, readSyncText(member(row, "payment_type")));
            });
    }
}

void fillRoute(store::Database& db, DeliveryRoute& r, const QJsonObject& row) {
    keep(r.date, readSyncDate(member(row, "date")));
    keep(r.driverName, readSyncText(member(row, "driver_name")));
    r.driverId = readSyncInt(member(row, "driver_id"));
    r.zone = readSyncText(member(row, "zone"));
    keep(r.status, readSyncText(member(row, "status")));
    if (!member(row, "sale_local_ids").isUndefined()) {
        // The sales as this terminal knows them; unknown ones are left out.
        std::vector<int64_t> ids;
        for (const QJsonValue& e : readSyncList(member(row, "sale_local_ids"))) {
            const QString syncId = readSyncText(e).value_or(QString());
            if (syncId.isEmpty()) continue;
            if (auto s = saleWithSyncId(sales(db).query(), syncId).findFirst()) ids.push_back(s->id);
        }
        r.saleIds = std::move(ids);
    } else {
        const QJsonArray list = readSyncList(member(row, "sale_ids"));
        if (!list.isEmpty()) {
            std::vector<int64_t> ids;
            for (const QJsonValue& e : list) ids.push_back(readSyncInt(QJsonValue(jsonTextForm(e))).value_or(0));
            r.saleIds = std::move(ids);
        }
    }
    keep(r.totalFiscal, readSyncDouble(member(row, "total_fiscal")));
    keep(r.totalNonFiscal, readSyncDouble(member(row, "total_non_fiscal")));
    keep(r.calculatedCost, readSyncDouble(member(row, "calculated_cost")));
    r.startedAt = readSyncDate(member(row, "started_at"));
    r.completedAt = readSyncDate(member(row, "completed_at"));
    keep(r.lastUpdated, readSyncDate(member(row, "updated_at")));
}

void applyDeliveryRoutes(Page& page, const std::vector<QJsonObject>& rows) {
    const MergeRule rule{wire::deliveryRoutes};
    for (const QJsonObject& row : rows) {
        const QString localId = trimmedText(member(row, "local_id"));
        if (localId.isEmpty()) continue;
        mergeRow<DeliveryRoute>(
            page, rule, row, localId,
            [&] { return deliveryRouteWithSyncId(deliveryRoutes(page.db).query(), localId).findFirst(); },
            [&](DeliveryRoute& r) {
                if (!readSyncDate(member(row, "date")) || !readSyncText(member(row, "driver_name")) ||
                    !readSyncText(member(row, "status")))
                    return false;
                r.totalFiscal = r.totalNonFiscal = r.calculatedCost = 0;
                r.saleIds.clear();
                fillRoute(page.db, r, row);
                return true;
            },
            [&](DeliveryRoute& r) { fillRoute(page.db, r, row); });
    }
}

int64_t providerIdOf(store::Database& db, const QJsonObject& row) {
    const QString syncId = readSyncText(member(row, "provider_local_id")).value_or(QString());
    if (syncId.isEmpty()) return 0;
    if (auto p = logisticsProviderWithSyncId(logisticsProviders(db).query(), syncId).findFirst()) return p->id;
    return 0;
}

void applyLogisticsPayments(Page& page, const std::vector<QJsonObject>& rows) {
    const MergeRule rule{wire::logisticsPayments, true, false, false};
    for (const QJsonObject& row : rows) {
        const QString localId = trimmedText(member(row, "local_id"));
        if (localId.isEmpty()) continue;
        const bool byProviderSyncId = !member(row, "provider_local_id").isUndefined();
        mergeRow<LogisticsPayment>(
            page, rule, row, localId,
            [&] { return logisticsPaymentWithSyncId(logisticsPayments(page.db).query(), localId).findFirst(); },
            [&](LogisticsPayment& p) {
                p.logisticsProviderId = byProviderSyncId ? providerIdOf(page.db, row)
                                                         : readSyncInt(member(row, "provider_id")).value_or(0);
                p.date = readSyncDate(member(row, "date")).value_or(page.now);
                p.amount = readSyncDouble(member(row, "amount")).value_or(0);
                p.description = readSyncText(member(row, "notes"));
                p.paymentMethod = data::kCashMethod;
                return true;
            },
            [&](LogisticsPayment& p) {
                if (byProviderSyncId) p.logisticsProviderId = providerIdOf(page.db, row);
                else keep(p.logisticsProviderId, readSyncInt(member(row, "provider_id")));
                keep(p.date, readSyncDate(member(row, "date")));
                keep(p.amount, readSyncDouble(member(row, "amount")));
                p.description = readSyncText(member(row, "notes"));
            });
    }
}

int64_t createPlaceholderClient(store::Database& db, const QString& documentNumber) {
    Client c;
    c.documentNumber = documentNumber;
    c.name = kPlaceholderClientName;
    c.accountType = QStringLiteral("Consumidor Final");
    c.defaultInvoiceType = QStringLiteral("Ticket Interno");
    c.syncId = newId();
    c.isSynced = true;
    c.isDeleted = false;
    c.lastUpdated = Instant::fromLocal(2000, 1, 1);
    clients(db).put(c);
    return c.id;
}

void fillSaleItemFromRow(store::Database& db, SaleItem& line, const QJsonObject& row) {
    keep(line.productName, readSyncText(member(row, "product_name")));
    keep(line.quantity, readSyncDouble(member(row, "quantity")));
    keep(line.unitPrice, readSyncDouble(member(row, "unit_price")));
    keep(line.subtotal, readSyncDouble(member(row, "subtotal")));
    line.discountAmount = readSyncDouble(member(row, "discount_amount"));
    line.isBonus = readSyncFlag(member(row, "is_bonus"));
    line.promotionName = readSyncText(member(row, "promotion_name"));
    line.vatRate = readSyncDouble(member(row, "vat_rate"));
    line.netAmount = readSyncDouble(member(row, "net_amount"));
    line.vatAmount = readSyncDouble(member(row, "vat_amount"));
    line.returnedQuantity = readSyncDouble(member(row, "returned_quantity")).value_or(0);
    line.cancelledQuantity = readSyncDouble(member(row, "cancelled_quantity"));
    line.isDeleted = readSyncFlag(member(row, "is_deleted"));
    keep(line.lastUpdated, readSyncDate(member(row, "updated_at")));
    const QString productSyncId = readSyncText(member(row, "product_local_id")).value_or(QString());
    if (!productSyncId.isEmpty())
        if (auto p = productWithSyncId(products(db).query(), productSyncId).findFirst()) line.productId = p->id;
    if (!line.productId)
        line.productId = productIdByBarcode(db, readSyncText(member(row, "product_barcode")).value_or(QString()));
}

// The row names a product (by sync id or barcode) that is not stored here.
bool namesMissingProduct(store::Database& db, const QJsonObject& row, const char* syncIdKey) {
    const QString syncId = readSyncText(member(row, syncIdKey)).value_or(QString());
    const QString barcode = readSyncText(member(row, "product_barcode")).value_or(QString());
    if (syncId.isEmpty() && barcode.isEmpty()) return false;
    if (!syncId.isEmpty() && productWithSyncId(products(db).query(), syncId).findFirst()) return false;
    return !productIdByBarcode(db, barcode);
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

QString foldAccents(const QString& text) { return normalizeTaxonomyName(text); }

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
    Page p{db_, state, clock_.now()};
    db_.write([&] {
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
    const auto wait = [&](const QString& key, std::vector<QJsonObject>& waiting) {
        for (QJsonObject& r : rowsOf(page, key)) {
            if (rowNumbersInBounds(r)) waiting.push_back(std::move(r));
            else ++state.skippedRows[key];
        }
    };
    wait(wire::paymentRecords, state.paymentRecords);
    wait(wire::saleItems, state.saleItems);
    wait(wire::stockMovements, state.stockMovements);
}

int SyncPullApplier::applyPulledPaymentRecords(const std::vector<QJsonObject>& rows) {
    const Instant now = clock_.now();
    int count = 0;
    db_.write([&] {
        for (const QJsonObject& row : rows) {
            const QString localId = trimmedText(member(row, "local_id"));
            if (localId.isEmpty()) continue;
            std::optional<PaymentRecord> found =
                paymentRecordWithSyncId(paymentRecords(db_).query(), localId).findFirst();
            if (!found) {
                const QString doc = trimmedText(member(row, "client_document"));
                if (doc.isEmpty()) continue;
                PaymentRecord r;
                r.syncId = localId;
                r.clientId = resolveClientId(db_, doc).value_or(0);
                if (r.clientId == 0) r.clientId = createPlaceholderClient(db_, doc);
                r.date = readSyncDate(member(row, "date")).value_or(now);
                r.amount = readSyncDouble(member(row, "amount")).value_or(0);
                r.terminalId = terminalOfRow(row);
                r.isSynced = true;
                r.isDeleted = false;
                r.lastUpdated = readSyncDate(member(row, "updated_at")).value_or(now);
                paymentRecords(db_).put(r);
                addToBalance(db_, r.clientId, -r.amount);
                ++count;
                continue;
            }
            if (!found->isSynced) continue;
            const auto remote = readSyncDate(member(row, "updated_at"));
            if (remote && found->lastUpdated >= *remote) continue;
            keep(found->date, readSyncDate(member(row, "date")));
            const double before = found->amount;
            keep(found->amount, readSyncDouble(member(row, "amount")));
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
        const QString saleId = readSyncText(member(row, "sale_local_id")).value_or(QString());
        if (saleId.isEmpty()) continue;
        auto [it, fresh] = groupOf.emplace(saleId, groups.size());
        if (fresh) groups.push_back({saleId, {}});
        groups[it->second].second.push_back(&row);
    }
    int count = 0;
    db_.write([&] {
        for (const auto& [saleId, group] : groups) {
            std::optional<Sale> sale = saleWithSyncId(sales(db_).query(), saleId).findFirst();
            if (!sale) {
                if (waiting)
                    for (const QJsonObject* row : group) waiting->push_back(*row);
                continue;
            }
            if (!sale->isSynced) continue;
            std::vector<SaleItem> items = sale->items;
            bool changed = false;
            for (const QJsonObject* row : group) {
                const QString localId = readSyncText(member(*row, "local_id")).value_or(QString());
                if (localId.isEmpty()) continue;
                // A line whose product a later page brings waits for it, as
                // a movement does, so it is never stored without its product.
                if (waiting && namesMissingProduct(db_, *row, "product_local_id")) {
                    waiting->push_back(*row);
                    continue;
                }
                auto line = std::find_if(items.begin(), items.end(),
                                         [&](const SaleItem& i) { return i.syncId == localId; });
                if (line == items.end()) {
                    if (readSyncFlag(member(*row, "is_deleted"))) continue;
                    SaleItem fresh;
                    fresh.returnedQuantity = 0;
                    fresh.isBonus = false;
                    fresh.isDeleted = false;
                    fresh.syncId = localId;
                    fresh.lastUpdated = readSyncDate(member(*row, "updated_at")).value_or(now);
                    fillSaleItemFromRow(db_, fresh, *row);
                    items.push_back(std::move(fresh));
                    changed = true;
                    continue;
                }
                const auto remote = readSyncDate(member(*row, "updated_at"));
                if (remote && line->lastUpdated >= *remote) continue;
                fillSaleItemFromRow(db_, *line, *row);
                changed = true;
            }
            if (!changed || items.empty()) continue;
            sale->items = std::move(items);
            sales(db_).put(*sale);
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
    db_.write([&] {
        for (const QJsonObject& row : rows) {
            const QString localId = readSyncText(member(row, "local_id")).value_or(QString());
            if (localId.isEmpty()) continue;
            // A movement is known by its id alone: one this terminal made and
            // no longer holds (a backup restored after it) comes back too.
            if (stockMovementWithSyncId(stockMovements(db_).query(), localId).findFirst()) continue;
            const std::optional<QString> source = readSyncText(member(row, "source_machine_id"));
            std::optional<Product> product;
            const QString productSyncId = readSyncText(member(row, "product_sync_id")).value_or(QString());
            if (!productSyncId.isEmpty())
                product = productWithSyncId(products(db_).query(), productSyncId).findFirst();
            const QString barcode = readSyncText(member(row, "product_barcode")).value_or(QString());
            if (!product && !barcode.isEmpty())
                product = productWithBarcode(products(db_).query(), barcode).findFirst();
            if (!product) {
                if (waiting) waiting->push_back(row);
                continue;
            }
            const double change = readSyncDouble(member(row, "quantity_change")).value_or(0);
            const std::optional<QString> sku = readSyncText(member(row, "variant_sku"));
            ProductVariant* variant = nullptr;
            if (product->hasVariants && product->variants && hasText(sku))
                for (ProductVariant& v : *product->variants)
                    if (v.sku == *sku) {
                        variant = &v;
                        break;
                    }
            if (variant) {
                variant->stock += change;
                double sum = 0;
                for (const ProductVariant& v : *product->variants) sum += v.stock;
                product->stock = sum;
            } else {
                product->stock += change;
            }
            products(db_).put(*product);
            if (hasText(product->syncId)) changedProducts.insert(*product->syncId);

            StockMovement m;
            m.syncId = localId;
            m.productId = product->id;
            m.productSyncId = product->syncId;
            m.variantSku = sku;
            m.productName = readSyncText(member(row, "product_name")).value_or(product->name);
            m.quantityChange = change;
            m.resultingStock = product->stock;
            m.description = readSyncText(member(row, "description")).value_or(QStringLiteral("Sincronizado"));
            m.date = readSyncDate(member(row, "date")).value_or(now);
            m.sourceMachineId = source;
            m.originSaleSyncId = readSyncText(member(row, "origin_sale_sync_id"));
            m.isSynced = true;
            m.isDeleted = false;
            m.lastUpdated = readSyncDate(member(row, "updated_at")).value_or(now);
            stockMovements(db_).put(m);
            ++count;
        }
    });
    productsWithPulledMovements.unite(changedProducts);
    return count;
}

void SyncPullApplier::applyStockSnapshot(const std::vector<std::pair<QString, double>>& snapshot,
                                         const QSet<QString>& productsWithPulledMovements) {
    db_.write([&] {
        for (const auto& [syncId, quantity] : snapshot) {
            if (productsWithPulledMovements.contains(syncId)) continue;
            std::optional<Product> product = productWithSyncId(products(db_).query(), syncId).findFirst();
            if (!product) continue;
            // Sold by variants: its stock is theirs, each from its own row.
            const double opening = product->sellsByVariants() ? sumOfVariantStock(*product->variants) : quantity;
            product->stock = opening;
            products(db_).put(*product);
            if (opening == 0) continue;
            // The inventory's opening movement id, so the ledger sees it as one.
            const QString baseId = QStringLiteral("base-") + syncId;
            if (stockMovementWithSyncId(stockMovements(db_).query(), baseId).findFirst()) continue;
            StockMovement m;
            m.syncId = baseId;
            m.productId = product->id;
            m.productSyncId = product->syncId;
            m.productName = product->name;
            m.quantityChange = opening;
            m.resultingStock = opening;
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
    explicit RowSlices(std::vector<QJsonObject> rows, const char* together = nullptr) {
        if (!together) {
            rows_ = std::move(rows);
            return;
        }
        std::vector<std::vector<QJsonObject>> groups;
        QHash<QString, size_t> groupOf;
        for (QJsonObject& row : rows) {
            const QString key = readSyncText(row.value(QLatin1String(together))).value_or(QString());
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
        for (RowSlices rows(std::move(state.saleItems), "sale_local_id"); !rows.done();) {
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
        auto part = std::make_shared<const std::vector<std::pair<QString, double>>>(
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
    db_.write([&] {
        for (int64_t id : clientIds) {
            std::optional<Client> c = clients(db_).get(id);
            if (!c) continue;
            const auto ofClient = store::QueryCondition::equalTo(QStringLiteral("clientId"), id);
            bool moved = false;
            double debt = 0;
            for (const Sale& s : saleNotDeleted(sales(db_).query().filter(ofClient)).findAll()) {
                if (s.paymentMethod != kOnAccount) continue;
                moved = true;
                debt = roundMoney(debt + accountEffect(s));
            }
            for (const PaymentRecord& p : paymentRecordNotDeleted(paymentRecords(db_).query().filter(ofClient)).findAll()) {
                moved = true;
                debt = roundMoney(debt - p.amount);
            }
            // A debt no movement explains (loaded before the shop synced) stays.
            if (!moved) continue;
            c->balance = debt;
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
    for (const auto& [syncId, quantity] : stockSnapshot) snapshot.append(QJsonArray{syncId, quantity});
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
    for (const QJsonValue& row : in.value(QLatin1String("sale_items")).toArray())
        if (row.isObject()) p.saleItems.push_back(row.toObject());
    for (const QJsonValue& row : in.value(QLatin1String("stock_movements")).toArray())
        if (row.isObject()) p.stockMovements.push_back(row.toObject());
    for (const QJsonValue& entry : in.value(QLatin1String("stock_snapshot")).toArray()) {
        const QJsonArray pair = entry.toArray();
        if (pair.size() == 2 && pair[0].isString() && pair[1].isDouble())
            p.stockSnapshot.emplace_back(pair[0].toString(), pair[1].toDouble());
    }
    for (const QJsonValue& syncId : in.value(QLatin1String("products_with_pulled_movements")).toArray())
        if (syncId.isString()) p.productsWithPulledMovements.insert(syncId.toString());
    for (const QJsonValue& id : in.value(QLatin1String("created_clients")).toArray()) {
        bool ok = false;
        const qint64 value = id.toString().toLongLong(&ok);
        if (ok) p.createdClients.insert(value);
    }
    return p;
}

QCoro::Task<SyncPullResult> SyncPullApplier::pullChanges(QString lastSync, std::optional<PullProgress> resume) {
    PullState state;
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
    result.complete = complete;
    result.ok = !failed;
    if (complete) result.serverTimestamp = progress.serverTimestamp;
    else result.progress = std::move(progress);
    co_return result;
}

}  // namespace bk::sync
