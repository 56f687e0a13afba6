#pragma once

// The wire form of one synchronised record, a sync row, for every
// collection: members in a fixed order, every key present (null for none),
// flags as 1/0, whole numbers as 10.0 and instants as local ISO text.
// References to other records go by sync id, barcode or document number,
// found through SyncLookups. Each record's keys, their order and how they are
// written and read back are its wire table (sync_wire_tables.h).

#include <QString>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/client.h"
#include "data/delivery_route.h"
#include "data/logistics_payment.h"
#include "data/logistics_provider.h"
#include "data/payment_records.h"
#include "data/product.h"
#include "data/promotion.h"
#include "data/quote.h"
#include "data/sale.h"
#include "data/stock_movement.h"
#include "data/supplier.h"
#include "data/taxonomy_item.h"
#include "data/voucher.h"
#include "sync/wire_json.h"

namespace bk::sync {

namespace wire {
inline const QString categories = QStringLiteral("categories");
inline const QString suppliers = QStringLiteral("suppliers");
inline const QString products = QStringLiteral("products");
inline const QString clients = QStringLiteral("clients");
inline const QString paymentRecords = QStringLiteral("payment_records");
inline const QString saleItems = QStringLiteral("sale_items");
inline const QString sales = QStringLiteral("sales");
inline const QString vouchers = QStringLiteral("vouchers");
inline const QString quotes = QStringLiteral("quotes");
inline const QString promotions = QStringLiteral("promotions");
inline const QString stockMovements = QStringLiteral("stock_movements");
inline const QString logisticsProviders = QStringLiteral("logistics_providers");
inline const QString deliveryRoutes = QStringLiteral("delivery_routes");
inline const QString logisticsPayments = QStringLiteral("logistics_payments");
}  // namespace wire

// The references a row makes to other records, read from the store as they
// are needed and kept for the push. A record that received its first sync id
// in this push is not found by its sync id (the lookups stand for the store
// as it was when the push began); its barcode or document still is.
class SyncLookups {
public:
    explicit SyncLookups(store::Database& db);

    // Record ids that got their first sync id during this push.
    void markNewSyncIds(const QString& wireName, const std::vector<int64_t>& ids);

    // Category and supplier by name (trimmed, any letter case); a category
    // also by its normalized name. None for none, blank or unknown.
    std::optional<QString> categorySyncId(const std::optional<QString>& name);
    std::optional<QString> supplierSyncId(const std::optional<QString>& name);

    std::optional<QString> productSyncId(std::optional<int64_t> id);
    std::optional<QString> productBarcode(std::optional<int64_t> id);
    std::optional<QString> clientDocument(std::optional<int64_t> id);
    std::optional<QString> saleSyncId(std::optional<int64_t> id);
    // Current sync ids, for the local-id keys rows add for peers.
    std::optional<QString> currentSaleSyncId(int64_t id);
    std::optional<QString> providerSyncId(int64_t id);
    // What each variant of the product has moved by its own movements (its
    // sales, adjustments, purchases and those pulled from others), by identity.
    std::unordered_map<QString, double> variantMovementSums(int64_t productId);
    // What the movements in `sums` moved of variant `v`: those naming it by
    // its identity and those of its SKU from before variants had one.
    static double heldMoves(const std::unordered_map<QString, double>& sums, const data::ProductVariant& v);

    // Reads the given records in one go before their rows are written.
    void prefetchProducts(const std::vector<int64_t>& ids);
    void prefetchClients(const std::vector<int64_t>& ids);
    void prefetchSales(const std::vector<int64_t>& ids);

private:
    struct ProductRef {
        std::optional<QString> syncId;
        QString barcode;
    };
    template <class T, class Value, class Make>
    void prefetch(std::unordered_map<int64_t, Value>& cache, const std::vector<int64_t>& ids,
                  const store::Projection& projection, Make make);

    store::Database& db_;
    std::unordered_set<int64_t> newCategories_, newSuppliers_, newProducts_, newSales_;
    std::optional<std::unordered_map<QString, QString>> categories_, suppliers_;
    std::unordered_map<int64_t, std::optional<ProductRef>> products_;
    std::unordered_map<int64_t, std::optional<QString>> clients_;
    std::unordered_map<int64_t, std::optional<QString>> sales_;
    std::unordered_map<int64_t, std::optional<QString>> providers_;
};

// Writes rows as objects into a JsonWriter, each by its record's wire table.
class SyncRowWriter {
public:
    // `machineId`: this terminal's identifier, for movements that name none.
    SyncRowWriter(SyncLookups& lookups, QString machineId);

    void category(JsonWriter& w, const data::TaxonomyItem& r);
    void supplier(JsonWriter& w, const data::Supplier& r);
    void product(JsonWriter& w, const data::Product& r);
    void client(JsonWriter& w, const data::Client& r);
    void paymentRecord(JsonWriter& w, const data::PaymentRecord& r);
    void sale(JsonWriter& w, const data::Sale& r);
    void saleItem(JsonWriter& w, const data::SaleItem& r, const std::optional<QString>& saleSyncId);
    void voucher(JsonWriter& w, const data::Voucher& r);
    void quote(JsonWriter& w, const data::Quote& r);
    void promotion(JsonWriter& w, const data::Promotion& r);
    void stockMovement(JsonWriter& w, const data::StockMovement& r);
    void logisticsProvider(JsonWriter& w, const data::LogisticsProvider& r);
    void deliveryRoute(JsonWriter& w, const data::DeliveryRoute& r);
    void logisticsPayment(JsonWriter& w, const data::LogisticsPayment& r);

    // One row as its own JSON text (tests, logs).
    template <class Record>
    QByteArray rowOf(void (SyncRowWriter::*write)(JsonWriter&, const Record&), const Record& r) {
        JsonWriter w;
        (this->*write)(w, r);
        return w.take();
    }

private:
    // The record's row by its wire table (sync_wire_tables.h); `owner`: the
    // sync id of the record it belongs to.
    template <class R>
    void write(JsonWriter& w, const R& r, const std::optional<QString>* owner = nullptr);

    SyncLookups& lookups_;
    QString machineId_;
};

}  // namespace bk::sync
