/*
 * Keeps one list of record types and derives from it both the schemas the database opens with and
 * a check that decodes the stored records. The list is a type pack, so both are expanded from it
 * at compile time and follow its order. The check first counts the records of all collections,
 * then goes through the collections in turn, sharing one running count and one result vector.
 */
#include "data/records.h"

#include "data/business_profile.h"
#include "data/card_transaction.h"
#include "data/cash_register.h"
#include "data/check_record.h"
#include "data/client.h"
#include "data/delivery_route.h"
#include "data/logistics_payment.h"
#include "data/logistics_provider.h"
#include "data/operating_expense.h"
#include "data/payment_records.h"
#include "data/product.h"
#include "data/promotion.h"
#include "data/purchase_order.h"
#include "data/quote.h"
#include "data/sale.h"
#include "data/stock_movement.h"
#include "data/supplier.h"
#include "data/taxonomy_item.h"
#include "data/user.h"
#include "data/voucher.h"
#include "data/warehouse.h"
#include "platform/core/errors.h"

namespace bk::data {

namespace {

// Carries a list of types and no data, so that a function taking it as an argument can deduce T...
// from it.
template <class... T>
struct RecordTypes {};

// The record types in the order the database is opened with them.
using AllRecordTypes =
    RecordTypes<Product, TaxonomyItem, StockMovement, Warehouse, Client, Sale, Quote, Voucher, CashRegister,
                PaymentRecord, Supplier, PurchaseOrder, SupplierPayment, BusinessProfile, User, Role, CheckRecord,
                OperatingExpense, CardTransaction, Promotion, DeliveryRoute, LogisticsProvider, LogisticsPayment>;

template <class... T>
std::vector<const store::RecordSchemaBase*> schemasOf(RecordTypes<T...>) {
    // Stores addresses, so every schema() has to return a reference that outlives the vector, as
    // Quote and Sale do with their static objects.
    return {&T::schema()...};
}

// Records are decoded a batch at a time, so a large collection never sits
// whole in memory; a batch that fails is decoded one by one to count.
constexpr size_t kDecodeBatch = 512;

template <class T>
void decodeEach(store::Database& db, std::vector<UndecodableRecords>& out, size_t& done, size_t total,
                const std::function<void(size_t, size_t)>& progress) {
    const store::Collection<T> records = db.collection<T>();
    const std::vector<int64_t> ids = records.query().findIds();
    UndecodableRecords damaged{T::schema().name(), 0, 0, {}};
    for (size_t at = 0; at < ids.size(); at += kDecodeBatch) {
        // The end is capped at the number of ids: 1000 ids give the ranges 0 to 511 and 512 to
        // 999.
        const std::vector<int64_t> batch(ids.begin() + std::ptrdiff_t(at),
                                         ids.begin() + std::ptrdiff_t(std::min(ids.size(), at + kDecodeBatch)));
        try {
            (void)records.getAll(batch);
        } catch (const std::exception&) {
            for (int64_t id : batch) {
                try {
                    (void)records.get(id);
                } catch (const std::exception& e) {
                    // The old count is tested, so the first failure alone fills in the id and
                    // error text; later ones only add to the count.
                    if (damaged.count++ == 0) {
                        damaged.firstId = id;
                        damaged.firstError = errorText(e);
                    }
                }
            }
        }
        // Failed records count as read too, so the progress still advances past a damaged batch.
        // An empty collection makes no progress call.
        done += batch.size();
        if (progress) progress(done, total);
    }
    if (damaged.count > 0) out.push_back(std::move(damaged));
}

template <class... T>
std::vector<UndecodableRecords> decodeAll(store::Database& db, const std::function<void(size_t, size_t)>& progress,
                                          RecordTypes<T...>) {
    const size_t total = (db.collection<T>().query().count() + ... + size_t(0));
    size_t done = 0;
    std::vector<UndecodableRecords> out;
    (decodeEach<T>(db, out, done, total, progress), ...);
    return out;
}

}  // namespace

std::vector<const store::RecordSchemaBase*> allSchemas() {
    return schemasOf(AllRecordTypes{});
}

std::vector<UndecodableRecords> undecodableRecords(store::Database& db,
                                                   const std::function<void(size_t, size_t)>& progress) {
    return decodeAll(db, progress, AllRecordTypes{});
}

std::unique_ptr<store::Database> openDatabase(const QString& directory, const QString& name) {
    return store::Database::open(directory, name, allSchemas());
}

}  // namespace bk::data
