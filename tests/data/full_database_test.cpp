/*
 * Stores one random record of each listed database type, lets go of the database, opens it again
 * and expects the same encoded bytes back. The schema list is checked against a fixed order first,
 * and the records are written in that order. Check pairs a writer with a reader for one type: the
 * writer leaves the id and bytes in slots owned by the test, and the readers wait in a list under
 * one common signature until the second opening.
 */
#include <gtest/gtest.h>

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
#include "data/records.h"
#include "data/sale.h"
#include "data/stock_movement.h"
#include "data/supplier.h"
#include "data/taxonomy_item.h"
#include "data/user.h"
#include "data/voucher.h"
#include "data/warehouse.h"
#include "support/record_roundtrip.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::data;

namespace {

// Puts one random record of T, and after a reopen expects the same bytes back.
template <class T>
struct Check {
    static std::function<void(store::Database&)> put(std::mt19937& rng, std::vector<uint8_t>& bytes,
                                                    int64_t& id) {
        return [&rng, &bytes, &id](store::Database& db) {
            T r = test::randomRecord<T>(db, rng);
            db.write([&] { db.collection<T>().put(r); });
            // The id is read only after the put, which fills it in on r; the bytes are taken after
            // that too, so they describe the record as stored.
            id = r.id;
            bytes = test::encodeRecord(db, r);
        };
    }
    static void read(store::Database& db, const std::vector<uint8_t>& bytes, int64_t id) {
        auto back = db.collection<T>().get(id);
        ASSERT_TRUE(back.has_value()) << T::schema().name().toStdString();
        EXPECT_EQ(test::encodeRecord(db, *back), bytes) << T::schema().name().toStdString();
    }
};

}  // namespace

class FullDatabase : public test::TempDirTest {};

TEST_F(FullDatabase, OpensWithEveryTypeInOrderAndReadsThemBackAfterReopening) {
    const auto schemas = allSchemas();
    // A fatal check, because the loop below indexes both lists up to 23.
    ASSERT_EQ(schemas.size(), 23u);
    const char* order[] = {"Product", "TaxonomyItem", "StockMovement", "Warehouse", "Client", "Sale",
                           "Quote", "Voucher", "CashRegister", "PaymentRecord", "Supplier",
                           "PurchaseOrder", "SupplierPayment", "BusinessProfile", "User", "Role",
                           "CheckRecord", "OperatingExpense", "CardTransaction", "Promotion",
                           "DeliveryRoute", "LogisticsProvider", "LogisticsPayment"};
    for (size_t i = 0; i < 23; ++i) EXPECT_EQ(schemas[i]->name(), order[i]);

    std::mt19937 rng(2026);
    std::vector<std::vector<uint8_t>> bytes(23);
    std::vector<int64_t> ids(23);
    using Reader = std::function<void(store::Database&, const std::vector<uint8_t>&, int64_t)>;
    std::vector<Reader> readers;
    {
        auto db = openDatabase(dir());
        size_t i = 0;
        // The tag value only carries the type. Since i moves on after both steps, readers[i],
        // bytes[i] and ids[i] belong to the same type.
        auto add = [&](auto tag) {
            using T = decltype(tag);
            Check<T>::put(rng, bytes[i], ids[i])(*db);
            readers.push_back(&Check<T>::read);
            ++i;
        };
        add(Product{}); add(TaxonomyItem{}); add(StockMovement{}); add(Warehouse{}); add(Client{});
        add(Sale{}); add(Quote{}); add(Voucher{}); add(CashRegister{}); add(PaymentRecord{});
        add(Supplier{}); add(PurchaseOrder{}); add(SupplierPayment{}); add(BusinessProfile{});
        add(User{}); add(Role{}); add(CheckRecord{}); add(OperatingExpense{}); add(CardTransaction{});
        add(Promotion{}); add(DeliveryRoute{}); add(LogisticsProvider{}); add(LogisticsPayment{});
    }
    // The first handle went out of scope with the block above, so these reads go through a newly
    // opened database.
    auto db = openDatabase(dir());
    for (size_t i = 0; i < 23; ++i) readers[i](*db, bytes[i], ids[i]);
    EXPECT_TRUE(store::Database::isStoreFile(dir() + "/default.bkdb"));
}
