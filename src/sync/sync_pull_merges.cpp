// The merge of each pulled collection into the store: categories, suppliers,
// products and their variants, clients, sales, vouchers, quotes, promotions
// and logistics.

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <cmath>
#include <unordered_map>

#include "sales/payment_means.h"
#include "data/query_steps.h"
#include "sales/sale_amounts.h"
#include "data/balance.h"
#include "data/taxonomy_item.h"
#include "platform/core/ids.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"
#include "platform/system/log_categories.h"
#include "sync/sync_pull.h"
#include "sync/sync_pull_parts.h"
#include "sync/sync_pull_variants.h"
#include "sync/sync_rows.h"
#include "sync/sync_wire_tables.h"
#include "sync/wire_json.h"

namespace bk::sync::pull {

using namespace data;

namespace {


const QString kDefaultName = QStringLiteral("Sin nombre");
const QString kPlaceholderClientName = QStringLiteral("Cliente (pendiente de sincronizar)");


// The rule of one collection for the common merge.
struct MergeRule {
    QString key;
    bool unsyncedGuard = false;
    bool guardCounted = false;
    bool staleCounted = false;
    bool readsDeleteMarker = true;
};
}  // namespace


std::optional<int64_t> resolveClientId(store::Database& db, const QString& documentNumber,
                                       const QString& localId) {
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
    if (s.total < 0) return sales::paymentSplit(s).means();
    return sales::saleStillOwed(s).amount();
}

// Debts travel as the movements that make them: each terminal adds the
// movements it pulls to its own balance, never the other's balance.
void addToBalance(store::Database& db, std::optional<int64_t> clientId, double amount) {
    if (!clientId || amount == 0) return;
    std::optional<Client> c = clients(db).get(*clientId);
    if (!c) return;
    c->balance = changedBalance(c->balance, Money::fromAmount(amount));
    clients(db).put(*c);
}
namespace {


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
}  // namespace


namespace {


// The common merge of one row: create, mark deleted, overwrite or leave.
// `create` fills a new record and gives false when the row cannot make one.
// Gives whether the store holds the row's record afterwards: false for a
// row it refused, or a delete marker of a record it never held.
template <class T, class Find, class Create, class Update, class OnDelete>
bool mergeRow(Page& page, const MergeRule& rule, const QJsonObject& row, const QString& localId, Find find,
              Create create, Update update, OnDelete onDelete) {
    if (!wireNumbersInBounds<T>(wireTableOf<T>(), row)) {
        page.skip(rule.key);
        return false;
    }
    const bool marker = rule.readsDeleteMarker && fields::isDeleted<T>.flagIn(row);
    std::optional<T> record = find();
    const auto collection = page.db.collection<T>();
    if (!record) {
        if (marker) return false;
        T fresh;
        fresh.syncId = localId;
        fresh.isSynced = true;
        fresh.isDeleted = false;
        fresh.lastUpdated = fields::updatedAt<T>.dateIn(row).value_or(page.now);
        if (!create(fresh)) {
            page.skip(rule.key);
            return false;
        }
        collection.put(fresh);
        page.count(rule.key);
        return true;
    }
    if (rule.unsyncedGuard && !record->isSynced) {
        if (rule.guardCounted) page.count(rule.key);
        return true;
    }
    if (marker) {
        if (record->isDeleted) return true;
        record->isDeleted = true;
        record->isSynced = true;
        onDelete(*record);
        collection.put(*record);
        page.count(rule.key);
        return true;
    }
    const std::optional<Instant> remote = fields::updatedAt<T>.dateIn(row);
    if (remote && mergeStamp(*record) >= *remote) {
        if (rule.staleCounted) page.count(rule.key);
        return true;
    }
    update(*record);
    record->isDeleted = false;
    record->isSynced = true;
    if (remote) record->lastUpdated = *remote;
    collection.put(*record);
    page.count(rule.key);
    return true;
}

template <class T, class Find, class Create, class Update>
bool mergeRow(Page& page, const MergeRule& rule, const QJsonObject& row, const QString& localId, Find find,
              Create create, Update update) {
    return mergeRow<T>(page, rule, row, localId, find, create, update, [](T&) {});
}
}  // namespace


// --- Per collection ---------------------------------------------------------------

void applyCategories(Page& page, const std::vector<QJsonObject>& rows) {
    namespace f = fields::category;
    const MergeRule rule{wire::categories, false, false, true};
    for (const QJsonObject& row : rows) {
        const QString localId = fields::localId<TaxonomyItem>.trimmedIn(row);
        if (localId.isEmpty()) continue;
        mergeRow<TaxonomyItem>(
            page, rule, row, localId,
            [&] { return taxonomyItemWithSyncId(taxonomyItems(page.db).query(), localId).findFirst(); },
            [&](TaxonomyItem& t) {
                t.name = f::name.textIn(row).value_or(kDefaultName);
                t.normalized = normalizeTaxonomyName(t.name);
                t.type = QStringLiteral("category");
                t.companyId = kCompanyId;
                return true;
            },
            [&](TaxonomyItem& t) {
                const QString name = f::name.textIn(row).value_or(QString());
                if (name.isEmpty()) return;
                t.name = name;
                t.normalized = normalizeTaxonomyName(name);
            });
    }
}

void applySuppliers(Page& page, const std::vector<QJsonObject>& rows) {
    namespace f = fields::supplier;
    const MergeRule rule{wire::suppliers};
    const auto holder = [&](const QString& number) {
        return supplierWithDocumentNumber(suppliers(page.db).query(), number).findFirst();
    };
    // No two suppliers share a number, the empty one included: a supplier
    // whose number is not known takes the empty one while it is free, else a
    // code of its own, as suppliers made from a product's supplier name do.
    int coded = 0;
    const auto unknownNumber = [&]() {
        if (!holder(QString())) return QString();
        const QString base = QStringLiteral("PROV-") + QString::number(page.now.micros / 1000) + QLatin1Char('-');
        QString code;
        do code = base + QString::number(coded++);
        while (holder(code));
        return code;
    };
    for (const QJsonObject& row : rows) {
        const QString localId = fields::localId<Supplier>.trimmedIn(row);
        if (localId.isEmpty()) continue;
        const QString doc = f::documentNumber.trimmedIn(row);
        const auto takes = [&](const Supplier& s) {
            if (doc.isEmpty() || doc == s.documentNumber) return false;
            const auto other = holder(doc);
            return !other || other->id == s.id;
        };
        // An earlier pull stored the sync id as the CUIT: the number mends
        // it whatever the row's age, as the row itself may be an old one.
        if (auto s = supplierWithSyncId(suppliers(page.db).query(), localId).findFirst();
            s && s->documentNumber == localId && takes(*s)) {
            s->documentNumber = doc;
            suppliers(page.db).put(*s);
        }
        mergeRow<Supplier>(
            page, rule, row, localId,
            [&]() -> std::optional<Supplier> {
                if (auto s = supplierWithSyncId(suppliers(page.db).query(), localId).findFirst()) return s;
                // The same supplier typed on this counter too.
                if (!doc.isEmpty()) return holder(doc);
                return std::nullopt;
            },
            [&](Supplier& s) {
                s.documentNumber = doc.isEmpty() ? unknownNumber() : doc;
                s.name = kDefaultName;
                s.balance = 0;
                fillFromWireRow(f::row, row, s, true);
                return true;
            },
            [&](Supplier& s) {
                if (takes(s)) s.documentNumber = doc;
                fillFromWireRow(f::row, row, s, false);
            });
    }
}
namespace {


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

// A product that took the sync id of another counter's product with its
// barcode: what the sequence owes it goes with it, as if the rows had come
// in separate cycles. The opening its creation brought, and the movements
// it was given, still count; what its variants gain from the other row with
// no movement gets an opening of its own, under that row's id.
void followMatchedProduct(PullState& state, const QString& before, const QString& now, bool deleted) {
    for (StockOpening& o : state.stockSnapshot)
        if (o.productSyncId == before) o.productSyncId = now;
    if (state.productsWithPulledMovements.contains(before)) state.productsWithPulledMovements.insert(now);
    if (deleted) return;
    const QString id = stockBaseMovementId(now);
    const bool owed = std::any_of(state.stockSnapshot.begin(), state.stockSnapshot.end(),
                                  [&](const StockOpening& o) { return o.movementId == id; });
    if (!owed) state.stockSnapshot.push_back({now, 0, id, true});
}

}  // namespace

void applyProducts(Page& page, const std::vector<QJsonObject>& rows) {
    namespace f = fields::product;
    const MergeRule rule{wire::products, false, false, true};
    QHash<QString, std::optional<QString>> categoryNames, supplierNames;
    auto categoryNameOf = [&](const QJsonValue& v) {
        return nameBySyncId<TaxonomyItem>(page.db, categoryNames, taxonomyItemWithSyncId, v);
    };
    auto supplierNameOf = [&](const QJsonValue& v) {
        return nameBySyncId<Supplier>(page.db, supplierNames, supplierWithSyncId, v);
    };
    for (const QJsonObject& row : rows) {
        const QString localId = fields::localId<Product>.trimmedIn(row);
        if (localId.isEmpty()) continue;
        const QString barcode = f::barcode.textIn(row).value_or(QString());
        const PulledVariants variants = readPulledVariants(row);
        if (!variants.inBounds) {
            page.skip(rule.key);
            continue;
        }
        // A product of another counter with this barcode: the sync id it had.
        std::optional<QString> matchedFrom;
        const bool stored = mergeRow<Product>(
            page, rule, row, localId,
            [&]() -> std::optional<Product> {
                if (auto p = productWithSyncId(products(page.db).query(), localId).findFirst()) return p;
                if (barcode.isEmpty()) return std::nullopt;
                auto p = productWithBarcode(products(page.db).query(), barcode).findFirst();
                if (p) {
                    matchedFrom = p->syncId.value_or(QString());
                    p->syncId = localId;
                }
                return p;
            },
            [&](Product& p) {
                p.barcode = barcode.isEmpty() ? QStringLiteral("PULL-") + newId().left(8) : barcode;
                p.name = kDefaultName;
                p.price = 0;
                fillFromWireRow(f::row, row, p, true);
                p.category = categoryNameOf(f::categoryLocalId.in(row));
                p.supplierName = supplierNameOf(f::supplierLocalId.in(row));
                p.stock = 0;
                p.vatRate = 21;
                p.unitOfMeasure = QStringLiteral("Unidad");
                p.isFractional = false;
                p.hasVariants = false;
                p.companyId = kCompanyId;
                applyPulledVariants(page.db, p, variants);
                page.state.stockSnapshot.push_back(
                    {localId, f::stockQuantity.numberIn(row).value_or(0), stockBaseMovementId(localId), false});
                return true;
            },
            [&](Product& p) {
                // A barcode that another product holds stays with that product.
                if (!barcode.isEmpty() && barcode != p.barcode) {
                    auto other = productWithBarcode(products(page.db).query(), barcode).findFirst();
                    if (!other || other->id == p.id) p.barcode = barcode;
                }
                fillFromWireRow(f::row, row, p, false);
                keep(p.category, categoryNameOf(f::categoryLocalId.in(row)));
                keep(p.supplierName, supplierNameOf(f::supplierLocalId.in(row)));
                std::vector<ProductVariant> dropped;
                applyPulledVariants(page.db, p, variants, &dropped);
                for (const ProductVariant& v : dropped)
                    recordRemovedVariantUnits(page.db, p, variantIdentity(v), v.sku, -v.stock, page.machineId,
                                              page.now);
                // The row's time becomes the catalogue's.
                p.catalogUpdatedAt.reset();
                p.stockStampedAt.reset();
            });
        if (stored && matchedFrom && *matchedFrom != localId &&
            productWithSyncId(products(page.db).query(), localId).findFirst())
            followMatchedProduct(page.state, *matchedFrom, localId, fields::isDeleted<Product>.flagIn(row));
        if (!fields::isDeleted<Product>.flagIn(row)) {
            adoptUnknownVariants(page.db, localId, variants);
            settlePulledVariantSets(page, localId, variants);
        }
    }
}

void applyClients(Page& page, const std::vector<QJsonObject>& rows) {
    namespace f = fields::client;
    const MergeRule rule{wire::clients};
    for (const QJsonObject& row : rows) {
        const QString localId = fields::localId<Client>.trimmedIn(row);
        if (localId.isEmpty()) continue;
        const QString doc = f::documentNumber.trimmedIn(row);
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
                c.name = QStringLiteral("Cliente");
                c.accountType = QStringLiteral("Consumidor Final");
                c.defaultInvoiceType = QStringLiteral("Ticket Interno");
                c.balance = 0;
                fillFromWireRow(f::row, row, c, true);
                c.balance = changedBalance(c.balance, Money());
                created = true;
                return true;
            },
            [&](Client& c) {
                if (doc != c.documentNumber && !clientWithDocumentNumber(clients(page.db).query(), doc).findFirst())
                    c.documentNumber = doc;
                // The balance is this terminal's: it follows the pulled
                // sales and payments, as another terminal's figure would
                // drop the debts made here meanwhile.
                fillFromWireRow(f::row, row, c, false);
                if (!hasText(c.syncId)) c.syncId = localId;
            },
            [&](Client& c) { keep(c.lastUpdated, fields::updatedAt<Client>.dateIn(row)); });
        if (created)
            if (auto c = clientWithSyncId(clients(page.db).query(), localId).findFirst())
                page.state.createdClients.insert(c->id);
    }
}

namespace {


// The receipt number a sale row carries, both parts within their ranges;
// none when it carries none or one beyond them (logged: the rest of the
// row still counts).
std::optional<std::pair<int64_t, int64_t>> receiptNumberIn(const QJsonObject& row) {
    namespace f = fields::sale;
    if (f::counterNumber.absentIn(row) && (f::counterSequence.absentIn(row) || !f::counterMark.absentIn(row)))
        return std::nullopt;
    const std::optional<int64_t> number = f::counterNumber.integerIn(row);
    const std::optional<int64_t> sequence = f::counterSequence.integerIn(row);
    if (number && sequence && *number >= 1 && *number <= data::kMaxCounterNumber && *sequence >= 1 &&
        *sequence <= data::kMaxCounterSequence)
        return std::pair{*number, *sequence};
    qCWarning(lcSync).noquote() << "sale" << fields::localId<Sale>.trimmedIn(row).left(64)
                                << "names a receipt number out of range; kept without it:"
                                << f::counterNumber.in(row).toVariant().toString().left(32)
                                << f::counterSequence.in(row).toVariant().toString().left(32);
    return std::nullopt;
}

// A provisional receipt number the row carries: its mark and sequence.
std::optional<std::pair<QString, int64_t>> markedNumberIn(const QJsonObject& row) {
    namespace f = fields::sale;
    const QString mark = f::counterMark.trimmedIn(row).left(8);
    const std::optional<int64_t> sequence = f::counterSequence.integerIn(row);
    if (!f::counterNumber.absentIn(row) || !data::isCounterMark(mark) || !sequence || *sequence < 1 ||
        *sequence > data::kMaxCounterSequence)
        return std::nullopt;
    return std::pair{mark, *sequence};
}

void fillSale(store::Database& db, Sale& s, const QJsonObject& row,
              const std::optional<std::pair<int64_t, int64_t>>& number) {
    namespace f = fields::sale;
    fillFromWireRow(f::row, row, s, false);
    s.counterMark.reset();
    if (number) {
        s.counterNumber = number->first;
        s.counterSequence = number->second;
    } else if (const auto marked = markedNumberIn(row)) {
        s.counterNumber.reset();
        s.counterMark = marked->first;
        s.counterSequence = marked->second;
    }
    // A row from a terminal from before they were told apart names none.
    if (const QString named = f::terminalId.trimmedIn(row); !named.isEmpty()) s.terminalId = named;
    if (const QString named = f::sourceMachineId.trimmedIn(row); !named.isEmpty()) s.sourceMachineId = named;
    const QString doc = f::clientDocument.trimmedIn(row);
    if (!doc.isEmpty()) s.clientId = resolveClientId(db, doc);
    const QString order = f::marketplaceOrderId.textIn(row).value_or(QString());
    if (!order.isEmpty()) s.marketplaceOrderId = order;
}
// What this terminal must hear of: a sale under its identity that it did
// not hold, or one printing a number a sale of its own prints. Read before
// the row is merged (whether the store held it); kept only once it stored it.
std::optional<PulledReceipt> receiptOfThisTerminal(Page& page, const QJsonObject& row, const QString& localId,
                                                   const std::optional<std::pair<int64_t, int64_t>>& number) {
    namespace f = fields::sale;
    const QString& here = page.state.ownTerminal;
    const auto marked = markedNumberIn(row);
    if (here.isEmpty() || (!number && !marked)) return std::nullopt;
    PulledReceipt r;
    r.terminalId = f::terminalId.trimmedIn(row);
    r.installation = f::sourceMachineId.trimmedIn(row);
    Sale printed;
    if (number) {
        r.number = printed.counterNumber = number->first;
        r.sequence = printed.counterSequence = number->second;
    } else {
        r.provisional = true;
        printed.counterMark = marked->first;
        r.sequence = printed.counterSequence = marked->second;
    }
    r.receipt = receiptNumberText(printed);
    if (marked) r.mark = marked->first;
    r.date = f::saleDate.dateIn(row);
    const std::optional<Sale> holder = number ? saleWithReceiptNumber(page.db, number->first, number->second)
                                              : saleWithMarkedNumber(page.db, marked->first, marked->second);
    if (holder && holder->syncId != localId && madeOnTerminal(holder->terminalId, here))
        r.sharedWith = receiptNumberText(*holder);
    if (r.terminalId != here && r.sharedWith.isEmpty()) return std::nullopt;
    r.known = saleWithSyncId(data::sales(page.db).query(), localId).findFirst().has_value();
    return r;
}
}  // namespace


void applySales(Page& page, const std::vector<QJsonObject>& rows) {
    namespace f = fields::sale;
    const MergeRule rule{wire::sales, true, true, false};
    const size_t receiptsBefore = page.state.pulledReceipts.size();
    const size_t claimsBefore = page.state.identityClaims.size();
    for (const QJsonObject& row : rows) {
        const QString localId = fields::localId<Sale>.trimmedIn(row);
        if (localId.isEmpty()) continue;
        // A counter number another terminal published: kept, no sale.
        if (localId.startsWith(kCounterClaimPrefix)) {
            const auto claim = counterClaimIn(localId, f::terminalId.trimmedIn(row), f::counterNumber.integerIn(row),
                                              fields::updatedAt<Sale>.dateIn(row));
            if (claim && claim->terminalId != page.state.ownTerminal) {
                keepPublishedCounterNumber(page.db, *claim);
            } else if (claim && page.state.identityClaims.size() < 100) {
                // Another installation may claim this identity: which holds it first tells who moves.
                const std::optional<Instant> held = f::saleDate.dateIn(row);
                page.state.identityClaims.push_back({f::sourceMachineId.trimmedIn(row),
                                                     held && held->micros < claim->at.micros ? *held : claim->at,
                                                     claim->at});
            }
            continue;
        }
        const QString order = f::marketplaceOrderId.textIn(row).value_or(QString());
        const auto number = receiptNumberIn(row);
        std::optional<PulledReceipt> receipt = receiptOfThisTerminal(page, row, localId, number);
        const bool stored = mergeRow<Sale>(
            page, rule, row, localId,
            [&]() -> std::optional<Sale> {
                if (auto s = saleWithSyncId(data::sales(page.db).query(), localId).findFirst()) return s;
                if (order.isEmpty()) return std::nullopt;
                return saleByMarketplaceOrderId(data::sales(page.db).query(), order).findFirst();
            },
            [&](Sale& s) {
                if (!f::saleDate.dateIn(row) || !f::totalAmount.numberIn(row) || !f::paymentMethod.textIn(row))
                    return false;
                s.items.clear();
                fillSale(page.db, s, row, number);
                s.terminalId = terminalOfRow(f::terminalId, row);
                s.sourceMachineId = installationOfRow(f::sourceMachineId, row);
                addToBalance(page.db, s.clientId, accountEffect(s));
                return true;
            },
            [&](Sale& s) {
                const Sale before = s;
                fillSale(page.db, s, row, number);
                s.isDeleted = false;
                // One move when the client stays, so a floor at 0 between
                // taking the old figure off and adding the new one loses nothing.
                if (before.clientId == s.clientId) {
                    addToBalance(page.db, s.clientId, accountEffect(s) - accountEffect(before));
                } else {
                    addToBalance(page.db, before.clientId, -accountEffect(before));
                    addToBalance(page.db, s.clientId, accountEffect(s));
                }
            },
            [&](Sale& s) {
                Sale held = s;
                held.isDeleted = false;
                addToBalance(page.db, held.clientId, -accountEffect(held));
            });
        // Only what the pull stores speaks of the terminals: a row it
        // refused (no date, an amount beyond any) says nothing of them.
        if (!stored) continue;
        if (number)
            if (const QString terminal = f::terminalId.trimmedIn(row); !terminal.isEmpty())
                page.state.counterNumbers[terminal] = number->first;
        if (receipt && int(page.state.pulledReceipts.size()) < 1000)
            page.state.pulledReceipts.push_back(std::move(*receipt));
    }
    // Kept with the page that brought them: a cut before the settlement decides the same.
    keepPulledForSettlement(
        page.db,
        std::vector<PulledReceipt>(page.state.pulledReceipts.begin() + qsizetype(receiptsBefore),
                                   page.state.pulledReceipts.end()),
        std::vector<IdentityClaim>(page.state.identityClaims.begin() + qsizetype(claimsBefore),
                                   page.state.identityClaims.end()));
}

void applyVouchers(Page& page, const std::vector<QJsonObject>& rows) {
    namespace f = fields::voucher;
    const MergeRule rule{wire::vouchers, true, false, false, false};
    for (const QJsonObject& row : rows) {
        const QString localId = fields::localId<Voucher>.trimmedIn(row);
        const QString code = f::code.textIn(row).value_or(QString());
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
                v.amount = 0;
                v.remainingAmount = 0;
                v.issueDate = page.now;
                v.expiryDate = page.now.plusDays(30);
                fillFromWireRow(f::row, row, v, true);
                const QString doc = f::clientDocument.trimmedIn(row);
                v.clientId = doc.isEmpty() ? std::nullopt : resolveClientId(page.db, doc);
                const QString origin = f::originSaleSyncId.textIn(row).value_or(QString());
                if (!origin.isEmpty())
                    if (auto s = saleWithSyncId(data::sales(page.db).query(), origin).findFirst()) v.saleIdOrigin = s->id;
                return true;
            },
            [&](Voucher& v) {
                // The code, issue date, client and origin sale stay as first pulled.
                fillFromWireRow(f::row, row, v, false);
                if (!hasText(v.syncId) && !localId.isEmpty()) v.syncId = localId;
            });
    }
}
namespace {


// The quote's lines, or none when a line carries an amount that is no number.
std::optional<std::vector<QuoteItem>> quoteLines(store::Database& db, const QJsonObject& row) {
    namespace f = fields::quoteItem;
    std::vector<QuoteItem> lines;
    for (const QJsonValue& e : readSyncList(fields::quote::itemsJson.in(row))) {
        if (!e.isObject()) continue;
        const QJsonObject o = e.toObject();
        QuoteItem line;
        line.productId = productIdByBarcode(db, f::productBarcode.textIn(o).value_or(QString()));
        fillFromWireRow(f::row, o, line, true);
        for (auto [key, field] : {std::pair{&f::variantLocalId, &QuoteItem::selectedVariantSyncId},
                                  std::pair{&f::variantSku, &QuoteItem::selectedVariantSku},
                                  std::pair{&f::variantName, &QuoteItem::selectedVariantName}})
            line.*field = bounded(*key, kMaxVariantText).textIn(o);
        for (auto [key, field] : {std::pair{&f::unitPrice, &QuoteItem::unitPrice},
                                  std::pair{&f::quantity, &QuoteItem::quantity},
                                  std::pair{&f::subtotal, &QuoteItem::subtotal}}) {
            const QJsonValue v = key->in(o);
            if (v.isUndefined()) continue;
            if (!v.isDouble()) return std::nullopt;
            line.*field = v.toDouble();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void fillQuote(store::Database& db, Quote& q, const QJsonObject& row, std::vector<QuoteItem> lines) {
    fillFromWireRow(fields::quote::row, row, q, false);
    const QString doc = fields::quote::clientDocument.trimmedIn(row);
    if (!doc.isEmpty()) q.clientId = resolveClientId(db, doc);
    if (!lines.empty()) q.items = std::move(lines);
}
}  // namespace


void applyQuotes(Page& page, const std::vector<QJsonObject>& rows) {
    namespace f = fields::quote;
    const MergeRule rule{wire::quotes, true, false, false};
    for (const QJsonObject& row : rows) {
        const QString localId = fields::localId<Quote>.trimmedIn(row);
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
                if (lines->empty() || !f::date.dateIn(row) || !f::total.numberIn(row)) return false;
                q.isConvertedToSale = false;
                fillQuote(page.db, q, row, *lines);
                return true;
            },
            [&](Quote& q) { fillQuote(page.db, q, row, *lines); });
    }
}
namespace {


void fillPromotion(store::Database& db, Promotion& p, const QJsonObject& row) {
    namespace f = fields::promotion;
    fillFromWireRow(f::row, row, p, false);
    const QString bonusBarcode = f::bonusProductBarcode.textIn(row).value_or(QString());
    if (!bonusBarcode.isEmpty()) p.bonusProductId = productIdByBarcode(db, bonusBarcode);
    p.comboProductIds = productIdsForBarcodes(db, f::comboProductBarcodes.in(row));
    p.applicableProductIds = productIdsForBarcodes(db, f::applicableProductBarcodes.in(row));
}
}  // namespace


void applyPromotions(Page& page, const std::vector<QJsonObject>& rows) {
    namespace f = fields::promotion;
    const MergeRule rule{wire::promotions, true, false, false};
    for (const QJsonObject& row : rows) {
        const QString localId = fields::localId<Promotion>.trimmedIn(row);
        if (localId.isEmpty()) continue;
        mergeRow<Promotion>(
            page, rule, row, localId,
            [&] { return promotionWithSyncId(promotions(page.db).query(), localId).findFirst(); },
            [&](Promotion& p) {
                if (!f::name.textIn(row) || !f::type.textIn(row)) return false;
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
    namespace f = fields::provider;
    const MergeRule rule{wire::logisticsProviders};
    for (const QJsonObject& row : rows) {
        const QString localId = fields::localId<LogisticsProvider>.trimmedIn(row);
        if (localId.isEmpty()) continue;
        mergeRow<LogisticsProvider>(
            page, rule, row, localId,
            [&] { return logisticsProviderWithSyncId(logisticsProviders(page.db).query(), localId).findFirst(); },
            [&](LogisticsProvider& p) {
                p.name = kDefaultName;
                p.balance = 0;
                p.paymentRate = 0;
                p.type = QStringLiteral("Interno");
                p.paymentType = QStringLiteral("FIXED_AMOUNT");
                p.createdAt = page.now;
                fillFromWireRow(f::row, row, p, true);
                p.balance = changedCarrierBalance(p.balance, Money());
                return true;
            },
            [&](LogisticsProvider& p) {
                fillFromWireRow(f::row, row, p, false);
                // The row's figure, stored in cents and with its sign: a
                // carrier paid ahead keeps its advance.
                p.balance = changedCarrierBalance(p.balance, Money());
            });
    }
}
namespace {


void fillRoute(store::Database& db, DeliveryRoute& r, const QJsonObject& row) {
    namespace f = fields::route;
    fillFromWireRow(f::row, row, r, false);
    if (!f::saleLocalIds.in(row).isUndefined()) {
        // The sales as this terminal knows them; unknown ones are left out.
        std::vector<int64_t> ids;
        for (const QJsonValue& e : readSyncList(f::saleLocalIds.in(row))) {
            const QString syncId = readSyncText(e).value_or(QString());
            if (syncId.isEmpty()) continue;
            if (auto s = saleWithSyncId(data::sales(db).query(), syncId).findFirst()) ids.push_back(s->id);
        }
        r.saleIds = std::move(ids);
    } else {
        // A peer that sends only its own sale ids.
        const QJsonArray list = readSyncList(f::saleIds.in(row));
        if (!list.isEmpty()) {
            std::vector<int64_t> ids;
            for (const QJsonValue& e : list) ids.push_back(readSyncInt(QJsonValue(jsonTextForm(e))).value_or(0));
            r.saleIds = std::move(ids);
        }
    }
}
}  // namespace


void applyDeliveryRoutes(Page& page, const std::vector<QJsonObject>& rows) {
    namespace f = fields::route;
    const MergeRule rule{wire::deliveryRoutes};
    for (const QJsonObject& row : rows) {
        const QString localId = fields::localId<DeliveryRoute>.trimmedIn(row);
        if (localId.isEmpty()) continue;
        mergeRow<DeliveryRoute>(
            page, rule, row, localId,
            [&] { return deliveryRouteWithSyncId(deliveryRoutes(page.db).query(), localId).findFirst(); },
            [&](DeliveryRoute& r) {
                if (!f::date.dateIn(row) || !f::driverName.textIn(row) || !f::status.textIn(row)) return false;
                r.totalFiscal = r.totalNonFiscal = r.calculatedCost = 0;
                r.saleIds.clear();
                fillRoute(page.db, r, row);
                return true;
            },
            [&](DeliveryRoute& r) { fillRoute(page.db, r, row); });
    }
}
namespace {


int64_t providerIdOf(store::Database& db, const QJsonObject& row) {
    const QString syncId = fields::logisticsPayment::providerLocalId.textIn(row).value_or(QString());
    if (syncId.isEmpty()) return 0;
    if (auto p = logisticsProviderWithSyncId(logisticsProviders(db).query(), syncId).findFirst()) return p->id;
    return 0;
}
}  // namespace


void applyLogisticsPayments(Page& page, const std::vector<QJsonObject>& rows) {
    namespace f = fields::logisticsPayment;
    const MergeRule rule{wire::logisticsPayments, true, false, false};
    for (const QJsonObject& row : rows) {
        const QString localId = fields::localId<LogisticsPayment>.trimmedIn(row);
        if (localId.isEmpty()) continue;
        // A peer that sends only its own provider id.
        const bool byProviderSyncId = !f::providerLocalId.in(row).isUndefined();
        mergeRow<LogisticsPayment>(
            page, rule, row, localId,
            [&] { return logisticsPaymentWithSyncId(logisticsPayments(page.db).query(), localId).findFirst(); },
            [&](LogisticsPayment& p) {
                p.logisticsProviderId =
                    byProviderSyncId ? providerIdOf(page.db, row) : f::providerId.integerIn(row).value_or(0);
                p.date = page.now;
                p.amount = 0;
                fillFromWireRow(f::row, row, p, true);
                p.paymentMethod = sales::kCashMethod;
                return true;
            },
            [&](LogisticsPayment& p) {
                if (byProviderSyncId) p.logisticsProviderId = providerIdOf(page.db, row);
                else keep(p.logisticsProviderId, f::providerId.integerIn(row));
                fillFromWireRow(f::row, row, p, false);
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
    namespace f = fields::saleItem;
    fillFromWireRow(f::row, row, line, false);
    // Kept when the row names none: lines from counters not yet upgraded.
    for (auto [key, field] : {std::pair{&f::variantLocalId, &SaleItem::selectedVariantSyncId},
                              std::pair{&f::variantSku, &SaleItem::selectedVariantSku},
                              std::pair{&f::variantName, &SaleItem::selectedVariantName}})
        if (auto text = bounded(*key, kMaxVariantText).textIn(row)) line.*field = std::move(text);
    const QString productSyncId = f::productLocalId.textIn(row).value_or(QString());
    if (!productSyncId.isEmpty())
        if (auto p = productWithSyncId(products(db).query(), productSyncId).findFirst()) line.productId = p->id;
    if (!line.productId) line.productId = productIdByBarcode(db, f::productBarcode.textIn(row).value_or(QString()));
}

// The row names a product (by sync id or barcode) that is not stored here.
bool namesMissingProduct(store::Database& db, const QString& syncId, const QString& barcode) {
    if (syncId.isEmpty() && barcode.isEmpty()) return false;
    if (!syncId.isEmpty() && productWithSyncId(products(db).query(), syncId).findFirst()) return false;
    return !productIdByBarcode(db, barcode);
}

}  // namespace bk::sync::pull
