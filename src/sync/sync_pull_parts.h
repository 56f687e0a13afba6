#pragma once

// What the pull applier and the per-collection merges share: the page being
// applied, the small row readers and the merges themselves.

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "data/client.h"
#include "sales/payment_means.h"
#include "data/product.h"
#include "data/sale.h"
#include "platform/core/instant.h"
#include "platform/store/database.h"
#include "sync/sync_pull.h"
#include "sync/sync_wire_fields.h"

namespace bk::sync::pull {

inline const QString& kOnAccount = sales::kCurrentAccountMethod;

// Rows are read through their wire tables (sync_wire_tables.h), which name
// every key once.
inline bool absent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }
inline bool hasText(const std::optional<QString>& t) { return t && !t->isEmpty(); }

// `kept`: unchanged when the read value is none.
template <class T, class V>
void keep(T& property, const std::optional<V>& value) {
    if (value) property = *value;
}
template <class T, class V>
void keep(std::optional<T>& property, const std::optional<V>& value) {
    if (value) property = *value;
}

struct Page {
    store::Database& db;
    PullState& state;
    Instant now;
    QString machineId;

    void count(const QString& key) { ++state.appliedCounts[key]; }
    void skip(const QString& key) { ++state.skippedRows[key]; }
};

std::optional<int64_t> resolveClientId(store::Database& db, const QString& documentNumber,
                                       const QString& localId = {});
// What a sale does to its client's debt.
double accountEffect(const data::Sale& s);
// Adds a pulled movement to this terminal's balance of the client.
void addToBalance(store::Database& db, std::optional<int64_t> clientId, double amount);
double sumOfVariantStock(const std::vector<data::ProductVariant>& variants);
// The terminal a pulled row names by `key`; one that names none came from
// another terminal all the same.
template <class R>
QString terminalOfRow(const WireField<R>& key, const QJsonObject& row) {
    const QString named = key.trimmedIn(row);
    return named.isEmpty() ? data::kUnnamedTerminal : named;
}
// The installation a pulled row names by `key`; one that names none was
// made before installations were named and goes on naming none (its
// terminal says whose it is).
template <class R>
std::optional<QString> installationOfRow(const WireField<R>& key, const QJsonObject& row) {
    const QString named = key.trimmedIn(row);
    if (named.isEmpty()) return std::nullopt;
    return named;
}
int64_t createPlaceholderClient(store::Database& db, const QString& documentNumber);
void fillSaleItemFromRow(store::Database& db, data::SaleItem& line, const QJsonObject& row);
bool namesMissingProduct(store::Database& db, const QString& syncId, const QString& barcode);
// Whether this installation removed the variant: the editor's mark of it
// here, or its own removal movement of it (one made here names no
// installation, or `machineId`).
// `byMovements`, when given, holds per product id the variants its removal
// movements here name, read once a product and kept up by the caller.
bool variantRemovedHere(store::Database& db, const data::Product& product, const QString& variantId,
                        const QString& machineId, std::map<int64_t, QSet<QString>>* byMovements = nullptr);
// Units of a removed variant that this terminal's ledger still holds (the
// variant went with them, or a movement of it came after it went): one
// movement of `change` that says so, so the product's stock, its variants'
// sum and its ledger agree. `p` as stored. Kept on this terminal only, each
// settles its own ledger the same way; but the units another counter moved
// that the counter that removed the variant pulls after its removal
// (`lateMovement`, that movement's sync id) its removal never netted: that
// counter sends that one, under an id every counter gives it alike, so the
// cloud's movements add up to the shop's stock.
void recordRemovedVariantUnits(store::Database& db, const data::Product& p, const QString& variantId,
                               const std::optional<QString>& sku, double change, const QString& machineId,
                               Instant now, const std::optional<QString>& lateMovement = std::nullopt);

// The merge of each collection's rows of one page.
void applyCategories(Page& page, const std::vector<QJsonObject>& rows);
void applySuppliers(Page& page, const std::vector<QJsonObject>& rows);
void applyProducts(Page& page, const std::vector<QJsonObject>& rows);
void applyClients(Page& page, const std::vector<QJsonObject>& rows);
void applySales(Page& page, const std::vector<QJsonObject>& rows);
void applyVouchers(Page& page, const std::vector<QJsonObject>& rows);
void applyQuotes(Page& page, const std::vector<QJsonObject>& rows);
void applyPromotions(Page& page, const std::vector<QJsonObject>& rows);
void applyLogisticsProviders(Page& page, const std::vector<QJsonObject>& rows);
void applyDeliveryRoutes(Page& page, const std::vector<QJsonObject>& rows);
void applyLogisticsPayments(Page& page, const std::vector<QJsonObject>& rows);

}  // namespace bk::sync::pull
