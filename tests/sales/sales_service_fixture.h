/*
 * Builds sales against the real store while the clock, the change notes' scheduler and the two
 * shop push hooks are fakes the test can inspect. A test stores products, clients or vouchers,
 * builds a request from cart lines, then sells it and reads the rows back from the same database.
 * Each sale goes through a freshly built service that shares the fixture's clock, notes and
 * recorders, so their contents add up over a test. The base class decides whether a fake tax
 * agency answers or a closed port does. Changes to the business profile must come before the
 * request is built, because the request takes a copy.
 */
#pragma once

// The sales service over the real store, with and without the fake agency.

#include "sales/service/sales_service.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <poppler-qt6.h>
#include <type_traits>

#include "app/permissions.h"
#include "app/session.h"
#include "data/card_transaction.h"
#include "data/check_record.h"
#include "data/database_service.h"
#include "data/records.h"
#include "data/stock_movement.h"
#include "data/tax_id.h"
#include "data/voucher.h"
#include "documents/sale_document_service.h"
#include "invoicing/arca_fixture.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "platform/state/scheduler.h"
#include "pos/pos_records.h"
#include "support/await.h"
#include "support/store_faults.h"
#include "support/store_test.h"
#include "support/sales_service_for.h"

namespace bk::test::sales_service {

using namespace bk::sales;
using bk::test::FakeArcaServer;

// Enough to sell on internal and fiscal receipts, but without "pos.discount": a normal line priced
// under the product's lists is refused with this set.
inline const QSet<QString> kSeller = {"pos.sale", "billing.blank", "billing.arca"};

// Keeps one entry per push, so a test can check both how many pushes a sale caused and which
// product state each one carried.
struct RecordingWoo : WooStockPushHook {
    std::vector<std::vector<data::Product>> calls;
    void pushWooStock(const std::vector<data::Product>& products) override { calls.push_back(products); }
};
struct RecordingMeli : MeliStockPushHook {
    std::vector<std::vector<data::Product>> calls;
    void pushMeliStock(const std::vector<data::Product>& products) override { calls.push_back(products); }
};

// Keeps order and duplicates, so comparing names also checks that a product was not pushed twice.
inline std::vector<QString> namesOf(const std::vector<data::Product>& products) {
    std::vector<QString> names;
    for (const auto& p : products) names.push_back(p.name);
    return names;
}

// One fixture over the real store of StoreTest; with ArcaTest as its base it
// also has the fake tax agency on 127.0.0.1.
template <class Base>
class SalesFixture : public Base {
protected:
    // Decided at compile time, so that SetUp can name members that exist in one base but not in
    // the other.
    static constexpr bool withAgency = std::is_base_of_v<test::ArcaTest, Base>;

    // The base must run first: it opens the store that db points to. Base is a template parameter,
    // so its members are reached through this->.
    void SetUp() override {
        Base::SetUp();
        db = &data::database();
        // A fixed local time, which lets tests compare stored dates for equality with now or
        // now.plusDays(n).
        now = Instant::fromLocal(2024, 5, 10, 18, 0);
        saleClock.set(now);
        if constexpr (withAgency) {
            business = this->profile;
            arcaOptions = this->options();
        } else {
            // Nothing here may reach the agency: a closed local port.
            arcaOptions.endpoints.wsaaTesting = arcaOptions.endpoints.wsfeTesting = QUrl("http://127.0.0.1:9");
            arcaOptions.stateFolder = this->file("arca");
        }
        business.enableArcaBilling = true;
        seller.id = 7;
        seller.name = "Ana";
    }

    // The service is handed pointers to fixture members, so it must not be used after the fixture
    // is gone. A new one is built per call, which is how each sale can run with its own permission
    // codes.
    std::shared_ptr<SalesService> service(QSet<QString> codes = kSeller) {
        return test::salesService(*db, {.codes = std::move(codes),
                                        .user = seller,
                                        .arca = arcaOptions,
                                        .environment = {.clock = &saleClock, .notes = &notes, .wooPush = &woo, .meliPush = &meli}});
    }

    // A wooId needs a second write, because storeProduct has already stored the row without it.
    data::Product addProduct(const QString& name, double price, double stock, double vatRate = 21,
                             std::optional<QString> wooId = std::nullopt) {
        data::Product p = test::storeProduct(*db, name, price, stock, vatRate);
        if (wooId) {
            p.wooCommerceId = std::move(wooId);
            db->write([&] { data::products(*db).put(p); });
        }
        return p;
    }
    data::Product addVariantProduct(const QString& name, double price) { return test::storeShirt(*db, name, price); }
    data::Client addClient(const QString& name, double balance, const QString& document = "30111222") {
        return test::storeClient(*db, name, balance, document);
    }
    // Issued the day before the sale and marked as synced, so a test can tell a consumed voucher,
    // whose flag is cleared, from an untouched one.
    data::Voucher addVoucher(const QString& code, double remaining, bool used = false) {
        data::Voucher v;
        v.code = code;
        v.amount = remaining;
        v.remainingAmount = remaining;
        v.isUsed = used;
        v.issueDate = now.plusDays(-1);
        v.expiryDate = data::voucherExpiryDate(v.issueDate);
        v.isSynced = true;
        db->write([&] { data::vouchers(*db).put(v); });
        return v;
    }

    // An omitted price means the product's own, while an explicit 0 is kept as 0; free lines
    // depend on that difference.
    static CartLine line(const data::Product& p, double quantity, std::optional<double> price = std::nullopt,
                         bool bonus = false) {
        CartLine l;
        l.product = p;
        l.quantity = quantity;
        l.unitPrice = price.value_or(p.price);
        l.isBonus = bonus;
        if (bonus) l.promotionName = "Llevá 3";
        return l;
    }
    // The sku is not checked against the product, so a test can also build a line for a variant
    // that does not exist. The price stays the product's.
    static CartLine variantLine(const data::Product& p, const QString& sku, double quantity) {
        CartLine l = line(p, quantity);
        data::ProductVariant v;
        v.sku = sku;
        v.name = sku == "REM-M" ? "Talle M" : sku;
        l.variant = v;
        return l;
    }

    SaleRequest request(std::vector<CartLine> lines, const QString& receiptType = kInternalReceiptType,
                        const QString& method = "Efectivo", double discount = 0) {
        // The total is computed from r.lines because the parameter has been moved from by then.
        // Fields a test sets afterwards, such as shipping or vouchers, do not change it.
        SaleRequest r;
        r.lines = std::move(lines);
        r.receiptType = receiptType;
        r.paymentMethod = method;
        r.totalDiscount = discount;
        r.total = cartTotal(r.lines, discount);
        r.businessProfile = business;
        return r;
    }

    data::Sale sell(SaleRequest r, QSet<QString> codes = kSeller) {
        return test::await(service(std::move(codes))->createSale(std::move(r)));
    }
    // Returns the error text of a refused sale. A sale that goes through yields "<no error>", so a
    // comparison with the expected text fails instead of passing unnoticed.
    QString failure(SaleRequest r, QSet<QString> codes = kSeller) {
        try {
            sell(std::move(r), std::move(codes));
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return "<no error>";
    }

    // The product must exist in the store: the result is dereferenced without a check.
    data::Product stored(const data::Product& p) { return *data::products(*db).get(p.id); }
    std::vector<data::StockMovement> saleMovements() {
        std::vector<data::StockMovement> out;
        for (auto& m : data::stockMovements(*db).query().findAll())
            if (m.description == "Venta") out.push_back(m);
        return out;
    }
    QStringList journal() {
        return prefs::Preferences::instance().getStringList(kCaeRecoveryJournalKey).value_or(QStringList());
    }

    // Runs SQL directly on the store's file, which lets a test make a chosen write fail inside the
    // sale's transaction.
    void installTrigger(const QString& sql) { test::runStoreSql(db->path(), sql); }

    store::Database* db = nullptr;
    Instant now;
    FakeClock saleClock;
    // Must stay declared before notes, which is constructed with a reference to it; members are
    // initialised in declaration order.
    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
    RecordingWoo woo;
    RecordingMeli meli;
    data::BusinessProfile business;
    invoicing::ArcaOptions arcaOptions;
    data::User seller;
};

using SalesTest = SalesFixture<test::StoreTest>;
using FiscalSalesTest = SalesFixture<test::ArcaTest>;

// Amounts are compared in whole cents to avoid floating-point noise. An absent amount counts as 0,
// so this cannot tell "not set" from zero.
inline int64_t cents(std::optional<double> v) { return toCents(v.value_or(0)); }

}  // namespace bk::test::sales_service
