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

using namespace bk;
using namespace bk::sales;
using bk::test::FakeArcaServer;

namespace {

const QSet<QString> kSeller = {"pos.sale", "billing.blank", "billing.arca"};

struct RecordingWoo : WooStockPushHook {
    std::vector<std::vector<data::Product>> calls;
    void pushWooStock(const std::vector<data::Product>& products) override { calls.push_back(products); }
};
struct RecordingMeli : MeliStockPushHook {
    std::vector<std::vector<data::Product>> calls;
    void pushMeliStock(const std::vector<data::Product>& products) override { calls.push_back(products); }
};

std::vector<QString> namesOf(const std::vector<data::Product>& products) {
    std::vector<QString> names;
    for (const auto& p : products) names.push_back(p.name);
    return names;
}

// One fixture over the real store of StoreTest; with ArcaTest as its base it
// also has the fake tax agency on 127.0.0.1.
template <class Base>
class SalesFixture : public Base {
protected:
    static constexpr bool withAgency = std::is_base_of_v<test::ArcaTest, Base>;

    void SetUp() override {
        Base::SetUp();
        db = &data::database();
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

    std::shared_ptr<SalesService> service(QSet<QString> codes = kSeller) {
        return test::salesService(*db, {.codes = std::move(codes),
                                        .user = seller,
                                        .arca = arcaOptions,
                                        .environment = {.clock = &saleClock, .notes = &notes, .wooPush = &woo, .meliPush = &meli}});
    }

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
    QString failure(SaleRequest r, QSet<QString> codes = kSeller) {
        try {
            sell(std::move(r), std::move(codes));
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return "<no error>";
    }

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

    void installTrigger(const QString& sql) { test::runStoreSql(db->path(), sql); }

    store::Database* db = nullptr;
    Instant now;
    FakeClock saleClock;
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

int64_t cents(std::optional<double> v) { return toCents(v.value_or(0)); }

}  // namespace

// ------------------------------------------------------------------ amounts

TEST_F(SalesTest, LinesSplitIntoNetVatAndExemptAndAlwaysAddUpToTheTotal) {
    struct LineSpec {
        double quantity, price, vatRate;
        bool bonus = false;
    };
    struct Case {
        const char* what;
        std::vector<LineSpec> lines;
        double discount;
        double total, net, vat, exempt;
        std::vector<double> lineNet, lineVat, lineDiscount;
    };
    const std::vector<Case> cases = {
        {"3 x 121.00 at 21 %", {{3, 121, 21}}, 0, 363, 300, 63, 0, {300}, {63}, {0}},
        {"rate 0 is exempt, a bonus line adds nothing",
         {{2, 50, 0}, {1, 80, 21, true}},
         0, 100, 0, 0, 100, {0, 0}, {0, 0}, {0, 0}},
        // 37.77 spread by line totals: 26.72, 7.36 and the rest, 3.69, on the last line.
        {"a promotion discount is spread over the lines before the split",
         {{3, 121, 21}, {1, 99.99, 10.5}, {1, 50, 0}},
         37.77, 475.22, 361.75, 67.16, 46.31, {277.92, 83.83, 0}, {58.36, 8.80, 0}, {26.72, 7.36, 3.69}},
        {"a discount as large as the lines leaves every part at 0",
         {{1, 10, 21}, {1, 5, 0}}, 15, 0, 0, 0, 0, {0, 0}, {0, 0}, {10, 5}},
        {"an odd quantity rounds the line to cents first",
         {{1.5, 33.33, 10.5}}, 0, 49.99, 45.24, 4.75, 0, {45.24}, {4.75}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CartLine> lines;
        for (const auto& spec : c.lines)
            lines.push_back(line(addProduct("P", spec.price, 10, spec.vatRate), spec.quantity, spec.price, spec.bonus));
        const data::Sale sale = sell(request(lines, kInternalReceiptType, "Efectivo", c.discount));

        EXPECT_EQ(cents(sale.total), toCents(c.total));
        EXPECT_EQ(cents(sale.netAmount), toCents(c.net));
        EXPECT_EQ(cents(sale.vatAmount), toCents(c.vat));
        EXPECT_EQ(cents(sale.exemptAmount), toCents(c.exempt));
        EXPECT_EQ(cents(sale.netAmount) + cents(sale.vatAmount) + cents(sale.exemptAmount), cents(sale.total));
        ASSERT_EQ(sale.items.size(), c.lines.size());
        for (size_t i = 0; i < sale.items.size(); ++i) {
            EXPECT_EQ(cents(sale.items[i].netAmount), toCents(c.lineNet[i])) << i;
            EXPECT_EQ(cents(sale.items[i].vatAmount), toCents(c.lineVat[i])) << i;
            EXPECT_EQ(cents(sale.items[i].discountAmount), toCents(c.lineDiscount[i])) << i;
            EXPECT_EQ(sale.items[i].vatRate, c.lines[i].vatRate);
        }
        EXPECT_EQ(sale.totalDiscount.has_value(), c.discount > 0);
    }
}

TEST(DiscountSpread, SharesFollowTheLineTotalsAndNoLineGoesBelowZero) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, bool>> lines;  // line total, bonus
        int64_t totalCents;
        std::vector<int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"no discount", {{10, false}, {5.5, false}}, 1550, {1000, 550}},
        {"the rest on the last line with a total, past a bonus line",
         {{10, false}, {10, false}, {10, false}, {4, true}}, 2999, {1000, 1000, 999, 0}},
        {"a last line too small for its rest hands it back",
         {{0.01, false}, {0.01, false}, {0.01, false}, {0.01, false}}, 1, {1, 0, 0, 0}},
        {"everything discounted", {{3, false}, {7, false}}, 0, {0, 0}},
        {"only free lines", {{5, true}}, 0, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CartLine> lines;
        for (const auto& [total, bonus] : c.lines) {
            CartLine l;
            l.quantity = 1;
            l.unitPrice = total;
            l.isBonus = bonus;
            lines.push_back(l);
        }
        EXPECT_EQ(discountedLineCents(lines, c.totalCents), c.expected);
    }
}

TEST(DiscountSpread, EachResultComesOffItsOwnLines) {
    struct Result {
        std::vector<size_t> lines;
        double discount;
    };
    struct Case {
        const char* what;
        std::vector<double> lines;  // line totals
        std::vector<Result> results;
        int64_t totalCents;
        std::vector<int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"one line's promotion stays on it", {126, 89}, {{{0}, 42}}, 17300, {8400, 8900}},
        {"a result over two lines: by their totals, the rest on the last",
         {10, 20, 5}, {{{0, 1}, 1}}, 3400, {967, 1933, 500}},
        {"a cent of rounding between results and total goes over every line",
         {10, 10}, {{{0}, 0.333}, {{1}, 0.333}}, 1933, {967, 966}},
        {"two promotions taking more than their line: the excess goes to the others",
         {10, 10}, {{{0}, 8}, {{0}, 7}}, 500, {0, 500}},
        {"a result naming no priced line spreads like a discount without results",
         {10, 10, 0}, {{{2}, 2}, {{7}, 1}}, 1700, {850, 850, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CartLine> lines;
        for (double total : c.lines) {
            CartLine l;
            l.quantity = 1;
            l.unitPrice = total;
            lines.push_back(l);
        }
        std::vector<AppliedPromotion> applied;
        for (const auto& r : c.results) {
            AppliedPromotion a;
            a.lines = r.lines;
            a.discount = r.discount;
            applied.push_back(a);
        }
        EXPECT_EQ(discountedLineCents(lines, c.totalCents, applied), c.expected);
    }
}

TEST_F(SalesTest, TheStoredSaleCarriesTheSellerClientLinesAndShipping) {
    const auto remera = addVariantProduct("Remera", 2500);
    const auto mate = addProduct("Mate", 121, 10);
    auto r = request({variantLine(remera, "REM-M", 1), line(mate, 1, 0, true)});
    r.client = addClient("Lucía Pérez", 0, "27-30111222-4");
    r.client->accountType = "Monotributo";
    r.promotionNames = {"Llevá 3"};
    r.shipping.carrier = "Andreani";
    r.shipping.status = "Pendiente";
    r.shipping.cost = 1500;
    r.shipping.cashOnDelivery = true;
    r.shipping.reminderDate = now.plusDays(2);
    const data::Sale sale = sell(r);

    ASSERT_NE(sale.id, store::autoIncrementId);
    const data::Sale back = *data::sales(*db).get(sale.id);
    EXPECT_EQ(back.date, now);
    EXPECT_EQ(back.sellerId, 7);
    EXPECT_EQ(back.sellerName, "Ana");
    EXPECT_EQ(back.clientId, r.client->id);
    EXPECT_EQ(back.clientName, "Lucía Pérez");
    EXPECT_EQ(back.clientDocument, "27-30111222-4");
    EXPECT_EQ(back.clientVatCondition, "Monotributo");
    EXPECT_EQ(back.appliedPromoNames, QStringList{"Llevá 3"});
    EXPECT_EQ(back.invoiceLetter, "X");
    EXPECT_FALSE(back.isFiscal);
    EXPECT_FALSE(back.invoiceType.has_value());
    EXPECT_FALSE(back.cae.has_value());
    EXPECT_EQ(back.shippingProvider, "Andreani");
    EXPECT_EQ(back.shippingStatus, "Pendiente");
    EXPECT_EQ(back.shippingCost, 1500);
    EXPECT_TRUE(back.isCashOnDelivery);
    EXPECT_EQ(back.deliveryReminderDate, now.plusDays(2));
    EXPECT_TRUE(back.syncId && !back.syncId->isEmpty());
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[0].productName, "Remera (Talle M)");
    EXPECT_EQ(back.items[0].selectedVariantSku, "REM-M");
    EXPECT_EQ(back.items[0].subtotal, 2500);
    EXPECT_TRUE(back.items[1].isBonus);
    EXPECT_EQ(back.items[1].promotionName, "Llevá 3");
    EXPECT_EQ(back.items[1].subtotal, 0);
    EXPECT_NE(back.items[0].syncId, back.items[1].syncId);
}

// ------------------------------------------------------------------ permissions

TEST_F(SalesTest, PermissionErrorsRefuseBeforeAnythingIsDone) {
    const auto mate = addProduct("Mate", 100, 10);
    struct Case {
        const char* what;
        QSet<QString> codes;
        QString receiptType;
        bool arcaOn;
        QString error;  // empty: sold as an internal receipt
    };
    const std::vector<Case> cases = {
        {"nobody may sell without pos.sale", {"billing.blank", "billing.arca"}, kInternalReceiptType, true,
         kSaleDeniedText},
        {"an internal receipt needs billing.blank", {"pos.sale", "billing.arca"}, kInternalReceiptType, true,
         kBlankReceiptDeniedText},
        {"a fiscal invoice needs billing.arca", {"pos.sale", "billing.blank"}, "Factura B", true,
         kArcaBillingDeniedText},
        {"with ARCA billing off an invoice needs only billing.blank", {"pos.sale", "billing.blank"}, "Factura C",
         false, {}},
        {"with ARCA billing off billing.arca alone is not enough", {"pos.sale", "billing.arca"}, "Factura A",
         false, kBlankReceiptDeniedText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = data::sales(*db).count();
        business.enableArcaBilling = c.arcaOn;
        auto r = request({line(mate, 1)}, c.receiptType);
        if (c.error.isEmpty()) {
            const data::Sale sale = sell(r, c.codes);
            EXPECT_EQ(sale.invoiceLetter, "X");
            EXPECT_FALSE(sale.isFiscal);
            EXPECT_EQ(data::sales(*db).count(), before + 1);
        } else {
            const double stock = stored(mate).stock;
            QSignalSpy noted(&notes, &state::ChangeNotes::noted);
            EXPECT_EQ(failure(r, c.codes), c.error);
            EXPECT_EQ(data::sales(*db).count(), before);
            EXPECT_EQ(stored(mate).stock, stock);
            EXPECT_EQ(noted.count(), 0);
        }
    }
}

// Any list price of the product (or the variant's own) may be charged; below
// all of them is a manual discount, which needs "pos.discount".
TEST_F(SalesTest, SellingBelowEveryListPriceNeedsTheDiscountPermission) {
    auto mate = addProduct("Mate", 100, 10);
    data::PriceTier wholesale;
    wholesale.name = "Mayorista";
    wholesale.price = 80;
    mate.customPrices = std::vector<data::PriceTier>{wholesale};
    db->write([&] { data::products(*db).put(mate); });
    const QSet<QString> plain = {"pos.sale", "billing.blank"};
    const QSet<QString> discounts = plain + QSet<QString>{"pos.discount"};
    struct Case {
        const char* what;
        double price;
        QSet<QString> codes;
        bool sold;
    } cases[] = {
        {"the retail price", 100, plain, true},
        {"a named list's price", 80, plain, true},
        {"above the list", 150, plain, true},
        {"below every list", 79.99, plain, false},
        {"free", 0, plain, false},
        {"below every list, allowed", 1, discounts, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = data::sales(*db).count();
        const auto r = request({line(mate, 1, c.price)});
        if (c.sold) {
            EXPECT_EQ(sell(r, c.codes).items[0].unitPrice, c.price);
        } else {
            EXPECT_EQ(failure(r, c.codes), kDiscountDeniedText);
            EXPECT_EQ(data::sales(*db).count(), before);
        }
    }
}

// ------------------------------------------------------------------ commit

TEST_F(SalesTest, StockDropsWithVentaMovementsVariantsIncludedAndTheStoredStockIsPushed) {
    const auto yerba = addProduct("Yerba", 100, 10, 21, QString("55"));
    const auto remera = addVariantProduct("Remera", 2500);
    data::Product ghost = yerba;
    ghost.id = 999;
    ghost.name = "Borrado";
    const data::Sale sale = sell(request({line(yerba, 3), variantLine(remera, "REM-M", 2),
                                          variantLine(remera, "REM-S", 1), line(ghost, 4),
                                          line(yerba, 1, 0, true)}));

    EXPECT_EQ(data::sales(*db).count(), 1u);
    EXPECT_EQ(sale.items.size(), 5u);  // the skipped line is still sold
    const data::Product y = stored(yerba);
    EXPECT_EQ(y.stock, 6);  // the bonus unit leaves the shelf too
    EXPECT_FALSE(y.isSynced);
    const data::Product r = stored(remera);
    EXPECT_EQ((*r.variants)[0].stock, 4);
    EXPECT_EQ((*r.variants)[1].stock, 2);
    EXPECT_EQ(r.stock, 6);  // the sum of its variants

    const auto movements = saleMovements();
    ASSERT_EQ(movements.size(), 4u);  // none for the missing product
    for (const auto& m : movements) EXPECT_EQ(m.originSaleSyncId, sale.syncId);
    EXPECT_EQ(movements[0].productId, yerba.id);
    EXPECT_EQ(movements[0].quantityChange, -3);
    EXPECT_EQ(movements[0].resultingStock, 7);
    EXPECT_FALSE(movements[0].variantSku.has_value());
    EXPECT_EQ(movements[1].productId, remera.id);
    EXPECT_EQ(movements[1].quantityChange, -2);
    EXPECT_EQ(movements[1].variantSku, "REM-M");
    EXPECT_EQ(movements[1].variantSyncId, data::variantIdentity((*r.variants)[1]));
    EXPECT_EQ(movements[1].resultingStock, 7);
    EXPECT_EQ(movements[2].variantSku, "REM-S");
    EXPECT_EQ(movements[2].resultingStock, 6);
    EXPECT_EQ(movements[3].quantityChange, -1);
    EXPECT_EQ(movements[3].resultingStock, 6);
    EXPECT_EQ(sale.items[1].selectedVariantSyncId, data::variantIdentity((*r.variants)[1]));

    // Each sold product once, as the transaction stored it.
    ASSERT_EQ(woo.calls.size(), 1u);
    EXPECT_EQ(namesOf(woo.calls[0]), std::vector<QString>{"Yerba"});
    EXPECT_EQ(woo.calls[0][0].stock, 6);
    ASSERT_EQ(meli.calls.size(), 1u);
    EXPECT_EQ(namesOf(meli.calls[0]), (std::vector<QString>{"Yerba", "Remera"}));
    EXPECT_EQ(meli.calls[0][1].effectiveStock(), 6);
}

// A line whose variant is gone by COBRAR (a pull removed it), or that names
// none on a product sold by variants, refuses the whole sale before anything
// is stored: no sale, no stock, no movement.
TEST_F(SalesTest, ALineWithoutItsVariantRefusesTheWholeSale) {
    const auto yerba = addProduct("Yerba", 100, 10);
    const auto remera = addVariantProduct("Remera", 2500);
    const struct {
        const char* what;
        CartLine line;
        QString error;
    } cases[] = {
        {"a variant removed meanwhile", variantLine(remera, "REM-XL", 1), variantGoneText("Remera", "REM-XL")},
        {"no variant named", line(remera, 1), variantNeededText("Remera")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failure(request({line(yerba, 2), c.line})), c.error);
        EXPECT_EQ(data::sales(*db).count(), 0u);
        EXPECT_EQ(stored(yerba).stock, 10);
        EXPECT_EQ(stored(remera).effectiveStock(), remera.effectiveStock());
        EXPECT_TRUE(saleMovements().empty());
    }
}

TEST_F(SalesTest, VouchersAreConsumedInOrderUpToWhatTheSaleNeeds) {
    struct Case {
        const char* what;
        double saleTotal;
        std::vector<std::pair<double, bool>> vouchers;  // remaining, already used
        std::vector<double> remainingAfter;
        std::vector<bool> usedAfter;
        double appliedAmount;
    };
    const std::vector<Case> cases = {
        {"300 + 500 against 800", 800, {{300, false}, {500, false}}, {0, 0}, {true, true}, 800},
        {"a 500 voucher on a 300 sale keeps 200", 300, {{500, false}}, {200}, {false}, 300},
        {"a used voucher is skipped", 300, {{100, true}, {500, false}}, {100, 200}, {true, false}, 300},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto item = addProduct("Campera", c.saleTotal, 10);
        auto r = request({line(item, 1)});
        std::vector<data::Voucher> vouchers;
        for (const auto& [remaining, used] : c.vouchers) {
            vouchers.push_back(addVoucher(QString("VCH-%1").arg(++n, 8, 10, QChar('0')), remaining, used));
            r.voucherCodes << vouchers.back().code;
            if (!used) r.vouchersAmount += remaining;
        }
        const data::Sale sale = sell(r);
        EXPECT_EQ(sale.appliedVouchersAmount, c.appliedAmount);
        EXPECT_EQ(sale.appliedVoucherCodes, r.voucherCodes);
        for (size_t i = 0; i < vouchers.size(); ++i) {
            const data::Voucher v = *data::vouchers(*db).get(vouchers[i].id);
            EXPECT_EQ(v.remainingAmount, c.remainingAfter[i]) << i;
            EXPECT_EQ(v.isUsed, c.usedAfter[i]) << i;
            if (c.vouchers[i].second) continue;  // untouched
            EXPECT_FALSE(v.isSynced) << i;
            EXPECT_EQ(v.usedDate.has_value(), c.usedAfter[i]) << i;
            if (v.usedDate) {
                EXPECT_EQ(*v.usedDate, now);
            }
        }
    }
}

TEST_F(SalesTest, AnOnAccountSaleDebitsTheClientWhatTheVouchersDidNotPay) {
    const auto item = addProduct("Campera", 363, 10);
    const data::Client lucia = addClient("Lucía", 100);
    const data::Client other = addClient("Otro", 50, "20999888");

    auto r = request({line(item, 1)}, kInternalReceiptType, kCurrentAccountMethod);
    r.client = lucia;
    addVoucher("VCH-AAAA0001", 63);
    r.voucherCodes = {"VCH-AAAA0001"};
    r.vouchersAmount = 63;
    sell(r);
    data::Client back = *data::clients(*db).get(lucia.id);
    EXPECT_EQ(back.balance, 400);
    EXPECT_FALSE(back.isSynced);
    EXPECT_EQ(back.lastUpdated, now);

    // Without a client, or paid another way, no balance moves.
    sell(request({line(item, 1)}, kInternalReceiptType, kCurrentAccountMethod));
    r = request({line(item, 1)});
    r.client = lucia;
    sell(r);
    EXPECT_EQ(data::clients(*db).get(lucia.id)->balance, 400);
    EXPECT_EQ(data::clients(*db).get(other.id)->balance, 50);
    EXPECT_TRUE(data::clients(*db).get(other.id)->isSynced);
}

TEST_F(SalesTest, TheChequeOrCouponIsStoredWithTheSaleForTheAmountCharged) {
    struct Case {
        const char* what;
        QString method;
        int64_t installments;
        double rate;
        QString authorization;
        int settlementDays;
        double commission;  // or the cheque's tax
    };
    // Each sale: 363 less a 63 voucher, so 300 is charged.
    const std::vector<Case> cases = {
        {"cheque", kChequeMethod, 1, 1.2, {}, 0, 3.60},
        {"debit card", kDebitCardMethod, 1, 0.8, {}, 1, 2.40},
        {"credit card in 1 instalment", kCreditCardMethod, 1, 1.8, " 0042 ", 8, 5.40},
        {"credit card in 3 instalments", kCreditCardMethod, 3, 4.5, {}, 15, 13.50},
        {"transfer", "Transferencia", 1, 0, {}, 0, 0},
    };
    const auto item = addProduct("Campera", 363, 100);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = request({line(item, 1)}, kInternalReceiptType, c.method);
        const QString code = QString("VCH-BBBB%1").arg(++n, 4, 10, QChar('0'));
        addVoucher(code, 63);
        r.voucherCodes = {code};
        r.vouchersAmount = 63;
        r.cheque.dueDate = now.plusDays(30);
        r.cheque.taxRate = c.rate;
        r.card.installments = c.installments;
        r.card.commissionRate = c.rate;
        r.card.authorizationCode = c.authorization;
        r.card.brand = "Cabal";
        const size_t cheques = data::checkRecords(*db).count();
        const size_t coupons = data::cardTransactions(*db).count();
        const data::Sale sale = sell(r);

        if (c.method == kChequeMethod) {
            ASSERT_EQ(data::checkRecords(*db).count(), cheques + 1);
            const auto cheque = data::checkRecords(*db).query().findAll().back();
            EXPECT_EQ(cheque.saleId, sale.id);
            EXPECT_EQ(cheque.amount, 300);
            EXPECT_EQ(cents(cheque.taxAmount), toCents(c.commission));
            EXPECT_EQ(cents(cheque.netAmount) + cents(cheque.taxAmount), 30000);
            EXPECT_EQ(cheque.checkNumber, "S/N");
            EXPECT_EQ(cheque.bank, "Sin Banco");
            EXPECT_EQ(cheque.issuerName, "Cliente POS");
            EXPECT_EQ(cheque.paymentDate, now.plusDays(30));
            EXPECT_EQ(cheque.issueDate, now);
            EXPECT_EQ(cheque.status, data::CheckStatus::inPortfolio);
            EXPECT_EQ(cheque.checkType, data::CheckType::thirdParty);
        } else if (c.method.startsWith("Tarjeta")) {
            ASSERT_EQ(data::cardTransactions(*db).count(), coupons + 1);
            const auto coupon = data::cardTransactions(*db).query().findAll().back();
            EXPECT_EQ(coupon.saleId, sale.id);
            EXPECT_EQ(coupon.grossAmount, 300);
            EXPECT_EQ(toCents(coupon.commissionAmount), toCents(c.commission));
            EXPECT_EQ(toCents(coupon.netAmount) + toCents(coupon.commissionAmount), 30000);
            EXPECT_EQ(coupon.cardType, c.method == kDebitCardMethod ? "Débito" : "Crédito");
            EXPECT_EQ(coupon.cardBrand, "Cabal");
            EXPECT_EQ(coupon.installments, c.installments);
            EXPECT_EQ(coupon.estimatedSettlementDate, now.plusDays(c.settlementDays));
            EXPECT_EQ(coupon.status, "pending");
            EXPECT_EQ(coupon.authorizationCode,
                      c.authorization.trimmed().isEmpty() ? std::nullopt : std::optional<QString>("0042"));
            EXPECT_EQ(coupon.terminalName, "Posnet / Payway");
        } else {
            EXPECT_EQ(data::checkRecords(*db).count(), cheques);
            EXPECT_EQ(data::cardTransactions(*db).count(), coupons);
        }
    }

    // Vouchers that pay it all leave nothing to record.
    auto r = request({line(item, 1)}, kInternalReceiptType, kChequeMethod);
    addVoucher("VCH-CCCC0001", 400);
    r.voucherCodes = {"VCH-CCCC0001"};
    r.vouchersAmount = 400;
    const size_t cheques = data::checkRecords(*db).count();
    sell(r);
    EXPECT_EQ(data::checkRecords(*db).count(), cheques);
}

TEST_F(SalesTest, AFailingWriteStoresNothingAndSendsNoNote) {
    const auto item = addProduct("Campera", 363, 10, 21, QString("77"));
    const data::Client lucia = addClient("Lucía", 100);
    addVoucher("VCH-DDDD0001", 63);
    // The cheque is the transaction's last write: everything before it is undone.
    installTrigger(R"(CREATE TRIGGER fail_cheque AFTER INSERT ON "CheckRecord"
                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");

    auto r = request({line(item, 2)}, kInternalReceiptType, kChequeMethod);
    r.client = lucia;
    r.voucherCodes = {"VCH-DDDD0001"};
    r.vouchersAmount = 63;
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    EXPECT_TRUE(failure(r).contains("disco lleno"));

    EXPECT_EQ(data::sales(*db).count(), 0u);
    EXPECT_EQ(stored(item).stock, 10);
    EXPECT_EQ(data::stockMovements(*db).count(), 0u);
    EXPECT_EQ(data::clients(*db).get(lucia.id)->balance, 100);
    const auto voucher = *data::voucherWithCode(data::vouchers(*db).query(), "VCH-DDDD0001").findFirst();
    EXPECT_EQ(voucher.remainingAmount, 63);
    EXPECT_FALSE(voucher.isUsed);
    EXPECT_EQ(noted.count(), 0);
    EXPECT_TRUE(woo.calls.empty());
    EXPECT_TRUE(meli.calls.empty());
    EXPECT_TRUE(journal().isEmpty());  // an internal receipt has no voucher to recover
}

TEST_F(SalesTest, ASoldSaleSendsTheVentaNote) {
    const auto item = addProduct("Campera", 100, 10);
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    sell(request({line(item, 1)}));
    ASSERT_EQ(noted.count(), 1);
    EXPECT_EQ(noted.at(0).at(0).toString(), "venta");
}

// ------------------------------------------------------------------ provider

TEST_F(SalesTest, TheProviderRebuildsTheServiceForTheLoggedInUser) {
    state::AppScope scope;
    auto& session = scope.get<app::Session>();
    auto& permissions = scope.get<app::PermissionProviders>();
    auto& sales = scope.get<SalesProviders>();
    const auto item = addProduct("Campera", 100, 10);

    const auto userWithRole = [&](const QString& name, const QString& role) {
        data::User u;
        u.name = name;
        u.email = name.toLower() + "@example.com";
        u.companyId = "VERAVER_I";
        u.role = role;
        u.pinCode = "";
        db->write([&] { data::users(*db).put(u); });
        return u;
    };
    const auto settledService = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !permissions.permissionSet.value().isLoading(); }));
        return sales.salesService.value();
    };

    business.enableArcaBilling = false;
    const auto nobody = settledService();
    EXPECT_EQ(QString(test::failureOf(nobody->createSale(request({line(item, 1)})))), kSaleDeniedText);

    session.setSessionUser(userWithRole("Carla", "CAJERO"));
    const auto cashier = settledService();
    EXPECT_NE(cashier, nobody);
    const data::Sale sale = test::await(cashier->createSale(request({line(item, 1)})));
    EXPECT_EQ(sale.sellerName, "Carla");

    session.setSessionUser(userWithRole("Diego", "CHOFER"));
    const auto driver = settledService();
    EXPECT_NE(driver, cashier);
    EXPECT_EQ(QString(test::failureOf(driver->createSale(request({line(item, 1)})))), kSaleDeniedText);
}

// ------------------------------------------------------------------ fiscal path

TEST_F(FiscalSalesTest, AFiscalInvoiceIsAuthorisedWithTheSaleAmountsBeforeItIsStored) {
    server->setLastAuthorized(3, 6, 41);
    const auto a = addProduct("Mate", 121, 10, 21);
    const auto b = addProduct("Libro", 99.99, 10, 10.5);
    const auto c = addProduct("Leche", 50, 10, 0);
    const data::Sale sale = sell(request({line(a, 3), line(b, 1), line(c, 1)}, "Factura B", "Efectivo", 37.77));

    ASSERT_EQ(server->vouchers().size(), 1u);
    const auto v = server->vouchers().front();
    EXPECT_EQ(v.total, "475.22");
    EXPECT_EQ(v.net, "361.75");
    EXPECT_EQ(v.vat, "67.16");
    EXPECT_EQ(v.exempt, "46.31");
    const std::string xml = server->lastRequest("FECAESolicitar");
    EXPECT_EQ(FakeArcaServer::tags(xml, "ar:BaseImp"), (std::vector<std::string>{"277.92", "83.83"}));
    EXPECT_EQ(FakeArcaServer::tags(xml, "ar:Importe"), (std::vector<std::string>{"58.36", "8.80"}));

    const data::Sale back = *data::sales(*db).get(sale.id);
    EXPECT_TRUE(back.isFiscal);
    EXPECT_EQ(back.invoiceLetter, "B");
    EXPECT_EQ(back.invoiceType, 6);
    EXPECT_EQ(back.pointOfSale, 3);
    EXPECT_EQ(back.invoiceNumber, 42);
    EXPECT_EQ(back.cae, QString::fromStdString(v.cae));
    ASSERT_TRUE(back.caeVoidDate.has_value());
    const QDate due = QDate::fromString(QString::fromStdString(v.caeDueDate), "yyyyMMdd");
    EXPECT_EQ(*back.caeVoidDate, Instant::fromLocal(due.year(), due.month(), due.day()));
    EXPECT_TRUE(back.qrDataUrl && back.qrDataUrl->startsWith("https://www.afip.gob.ar/fe/qr/?p="));
    EXPECT_EQ(back.total, 475.22);
    EXPECT_EQ(stored(a).stock, 7);
}

// 3 x 4200 at 21 % with a 3x2 on it, beside 1 x 8900 at 10.5 %.
TEST_F(FiscalSalesTest, APromotionsDiscountComesOffTheLinesItCoversOnly) {
    const auto shirt = addProduct("Remera", 4200, 10, 21);
    const auto book = addProduct("Libro", 8900, 10, 10.5);
    data::Promotion threeForTwo;
    threeForTwo.name = "3x2 remeras";
    threeForTwo.type = promotion_types::nForM;
    threeForTwo.isActive = true;
    threeForTwo.applicableProductIds = std::vector<int64_t>{shirt.id};
    const std::vector<CartLine> lines{line(shirt, 3), line(book, 1)};
    const auto applied = applyPromotions(lines, {threeForTwo}, retailPriceList, now);
    ASSERT_EQ(applied.size(), 1u);

    auto r = request(lines, "Factura B", "Efectivo", promoDiscountTotal(applied));
    r.promotions = applied;
    const data::Sale sale = sell(r);
    EXPECT_EQ(cents(sale.total), 1'730'000);
    EXPECT_EQ(cents(sale.items[0].netAmount), 694'215);
    EXPECT_EQ(cents(sale.items[0].vatAmount), 145'785);
    EXPECT_EQ(cents(sale.items[0].discountAmount), 420'000);
    EXPECT_EQ(cents(sale.items[1].netAmount), 805'430);
    EXPECT_EQ(cents(sale.items[1].vatAmount), 84'570);
    EXPECT_EQ(cents(sale.items[1].discountAmount), 0);
    EXPECT_EQ(cents(sale.vatAmount), 230'355);
    const std::string xml = server->lastRequest("FECAESolicitar");
    EXPECT_EQ(FakeArcaServer::tags(xml, "ar:BaseImp"), (std::vector<std::string>{"6942.15", "8054.30"}));
    EXPECT_EQ(FakeArcaServer::tags(xml, "ar:Importe"), (std::vector<std::string>{"1457.85", "845.70"}));
    EXPECT_EQ(FakeArcaServer::tag(xml, "ar:ImpIVA"), "2303.55");

    // A discount no result places (none handed over) still spreads over every line.
    const data::Sale unplaced = sell(request(lines, "Factura B", "Efectivo", 4200));
    EXPECT_EQ(cents(unplaced.vatAmount), 244'008);
    EXPECT_EQ(cents(unplaced.total), 1'730'000);
}

TEST_F(FiscalSalesTest, APromotionCoveringTheWholeCartSpreadsOverEveryLineAsBefore) {
    const auto shirt = addProduct("Remera", 4200, 10, 21);
    const auto book = addProduct("Libro", 8900, 10, 10.5);
    data::Promotion combo;
    combo.name = "Combo lectura";
    combo.type = promotion_types::combo;
    combo.isActive = true;
    combo.comboProductIds = std::vector<int64_t>{shirt.id, book.id};
    const std::vector<CartLine> lines{line(shirt, 3), line(book, 1)};
    const auto applied = applyPromotions(lines, {combo}, retailPriceList, now);
    ASSERT_EQ(applied.size(), 1u);

    auto withResults = request(lines, "Factura B", "Efectivo", promoDiscountTotal(applied));
    withResults.promotions = applied;
    const data::Sale a = sell(withResults);
    const data::Sale b = sell(request(lines, "Factura B", "Efectivo", promoDiscountTotal(applied)));
    ASSERT_EQ(a.items.size(), b.items.size());
    for (size_t i = 0; i < a.items.size(); ++i) {
        EXPECT_EQ(cents(a.items[i].netAmount), cents(b.items[i].netAmount)) << i;
        EXPECT_EQ(cents(a.items[i].vatAmount), cents(b.items[i].vatAmount)) << i;
    }
    EXPECT_EQ(cents(a.vatAmount), cents(b.vatAmount));
    EXPECT_EQ(cents(a.netAmount) + cents(a.vatAmount) + cents(a.exemptAmount), cents(a.total));
}

// Whatever becomes of the connection, one FECAESolicitar reaches the agency
// per attempt, and a voucher it authorised is the one the sale keeps.
TEST_F(FiscalSalesTest, OneAuthorisationRequestPerAttemptAndAnAuthorisedVoucherIsNeverReplaced) {
    using Fault = FakeArcaServer::Fault;
    const auto item = addProduct("Mate", 121, 100);
    server->setLastAuthorized(3, 6, 41);
    struct Case {
        const char* what;
        Fault fault;
        bool authorised;   // the request was carried out before the connection went
        bool lookupLost;   // the check that follows is lost too
    };
    const Case cases[] = {
        {"closed before any byte, authorised", Fault::closeAfterProcessing, true, false},
        {"reset, authorised", Fault::resetAfterProcessing, true, false},
        {"closed before any byte, authorised, check lost", Fault::closeAfterProcessing, true, true},
        {"reset, authorised, check lost", Fault::resetAfterProcessing, true, true},
        {"closed before any byte, not authorised", Fault::closeBeforeReply, false, false},
        {"reset, not authorised", Fault::resetBeforeReply, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t last = 41 + static_cast<int64_t>(server->vouchers().size());
        const int asked = server->count("FECAESolicitar");
        const size_t sales = data::sales(*db).count();
        server->queueFault("FECAESolicitar", c.fault);
        if (c.lookupLost) {
            server->queueFault("FECompUltimoAutorizado", Fault::reply, 200,
                               FakeArcaServer::wsfeReply("FECompUltimoAutorizado",
                                                         "<CbteNro>" + std::to_string(last) + "</CbteNro>"));
            server->queueFault("FECompUltimoAutorizado", Fault::drop);
        }
        const auto r = request({line(item, 1)}, "Factura B");

        std::optional<data::Sale> sale;
        if (c.authorised && !c.lookupLost) {
            sale = sell(r);  // the check adopts it at once
        } else {
            const QString error = failure(r);
            EXPECT_EQ(server->count("FECAESolicitar"), asked + 1) << error.toStdString();
            EXPECT_EQ(data::sales(*db).count(), sales);
            EXPECT_TRUE(error.startsWith(c.authorised ? "No se pudo emitir la factura: No se pudo confirmar con ARCA"
                                                      : "No se pudo emitir la factura: Se cortó la conexión con ARCA"))
                << error.toStdString();
            sale = sell(r);  // tried again
        }
        ASSERT_EQ(server->vouchers().size(), static_cast<size_t>(last - 41 + 1));
        const auto voucher = server->vouchers().back();
        EXPECT_EQ(voucher.number, last + 1);
        EXPECT_EQ(sale->invoiceNumber, last + 1);
        EXPECT_EQ(sale->cae, QString::fromStdString(voucher.cae));
        // Authorised by the lost request: the retry asks for nothing; otherwise it asks once, for the next number.
        EXPECT_EQ(server->count("FECAESolicitar"), asked + (c.authorised ? 1 : 2));
        EXPECT_EQ(data::sales(*db).count(), sales + 1);
    }
}

TEST_F(FiscalSalesTest, AVoucherAuthorisedTheDayBeforeIsAdoptedWithTheDateARCAHolds) {
    const auto item = addProduct("Mate", 121, 10);
    const QDate asked = clock.now().toLocal().date();
    server->queueFault("FECAESolicitar", FakeArcaServer::Fault::closeAfterProcessing);
    server->queueFault("FECompUltimoAutorizado", FakeArcaServer::Fault::reply, 200,
                       FakeArcaServer::wsfeReply("FECompUltimoAutorizado", "<CbteNro>0</CbteNro>"));
    server->queueFault("FECompUltimoAutorizado", FakeArcaServer::Fault::drop);
    const auto r = request({line(item, 1)}, "Factura B");
    EXPECT_NE(failure(r), "<no error>");

    advance(std::chrono::hours(24));
    const data::Sale sale = sell(r);
    ASSERT_EQ(server->vouchers().size(), 1u);
    EXPECT_EQ(server->count("FECAESolicitar"), 1);
    EXPECT_EQ(sale.invoiceNumber, 1);
    EXPECT_EQ(sale.cae, QString::fromStdString(server->vouchers().front().cae));
    const data::Sale back = *data::sales(*db).get(sale.id);
    EXPECT_EQ(back.invoiceDate, Instant::fromLocal(asked.year(), asked.month(), asked.day()));
    const QString p = QUrlQuery(QUrl(*back.qrDataUrl).query()).queryItemValue("p", QUrl::FullyDecoded);
    EXPECT_TRUE(QByteArray::fromBase64(p.toLatin1()).contains(
        QStringLiteral("\"fecha\":\"%1\"").arg(asked.toString("yyyy-MM-dd")).toUtf8()));

    // A voucher authorised today carries today's date.
    const QDate today = clock.now().toLocal().date();
    EXPECT_EQ(sell(r).invoiceDate, Instant::fromLocal(today.year(), today.month(), today.day()));
}

namespace {
data::Client buyer(const QString& condition, const QString& document) {
    data::Client client;
    client.id = 1;
    client.name = "Cliente";
    client.accountType = condition;
    client.documentNumber = document;
    return client;
}
}  // namespace

TEST_F(FiscalSalesTest, ReceiptTypesAndDocumentsAsTheAgencyGetsThem) {
    const auto item = addProduct("Mate", 121, 100);
    struct Case {
        const char* what;
        QString receiptType;
        std::optional<QString> document;  // none: no client
        std::optional<int64_t> pointOfSale;
        QString letter;
        int type;
        std::string docType, docNumber;
        int storedPointOfSale;
    };
    const std::vector<Case> cases = {
        {"CUIT with dashes", "Factura A", QString("20-12345678-6"), 3, "A", 1, "80", "20123456786", 3},
        {"DNI typed with points", "Factura B", QString("28.765.432"), 3, "B", 6, "96", "28765432", 3},
        {"8-digit DNI", "Factura B", QString("30111222"), 3, "B", 6, "96", "30111222", 3},
        {"12 digits, neither CUIT nor DNI", "Factura B", QString(" 301112223334 "), 3, "B", 6, "99", "0", 3},
        {"5 digits", "Factura B", QString("12345"), 3, "B", 6, "99", "0", 3},
        {"no client, no point of sale", "Factura B", std::nullopt, std::nullopt, "B", 6, "99", "0", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        business.pointOfSale = c.pointOfSale;
        auto r = request({line(item, 1)}, c.receiptType);
        if (c.document) r.client = buyer(c.letter == "A" ? "Responsable Inscripto" : "Consumidor Final", *c.document);
        const data::Sale sale = sell(r);
        const std::string xml = server->lastRequest("FECAESolicitar");
        EXPECT_EQ(FakeArcaServer::tag(xml, "ar:DocTipo"), c.docType);
        EXPECT_EQ(FakeArcaServer::tag(xml, "ar:DocNro"), c.docNumber);
        EXPECT_EQ(FakeArcaServer::tag(xml, "ar:CbteTipo"), std::to_string(c.type));
        EXPECT_EQ(FakeArcaServer::tag(xml, "ar:PtoVta"), std::to_string(c.storedPointOfSale));
        EXPECT_EQ(sale.invoiceLetter, c.letter);
        EXPECT_EQ(sale.invoiceType, c.type);
        EXPECT_EQ(sale.pointOfSale, c.storedPointOfSale);
        EXPECT_EQ(sale.invoiceNumber, server->vouchers().back().number);
    }
}

TEST_F(FiscalSalesTest, AClassTheAgencyWouldRefuseIsRefusedBeforeAnythingIsSent) {
    const auto item = addProduct("Mate", 121, 10);
    struct Case {
        const char* what;
        QString shop, receiptType;
        std::optional<QString> buyer, document;  // none: no client
        QString reason;
    };
    const QString ri = "Responsable Inscripto";
    const std::vector<Case> cases = {
        {"Monotributo shop, Factura A", "Monotributo", "Factura A", ri, QString("20-12345678-6"),
         "Tu negocio está registrado como Monotributo en IVA: solo puede emitir Factura C."},
        {"Exento shop, Factura B", "Exento", "Factura B", std::nullopt, std::nullopt,
         "Tu negocio está registrado como Exento en IVA: solo puede emitir Factura C."},
        {"Factura C of a registered shop", ri, "Factura C", std::nullopt, std::nullopt,
         "Un Responsable Inscripto no emite Factura C: corresponde Factura A o B según el cliente."},
        {"Factura A without a CUIT", ri, "Factura A", ri, QString("28.765.432"), kInvoiceACuitText},
        {"Factura A to a final consumer", ri, "Factura A", QString("Consumidor Final"), QString("20123456786"),
         "La Factura A es para clientes Responsables Inscriptos o Monotributistas: a un cliente Consumidor Final "
         "le corresponde Factura B."},
        {"Factura B to a registered buyer", ri, "Factura B", ri, QString("20-12345678-6"),
         "A un cliente Responsable Inscripto con CUIT le corresponde Factura A, no Factura B."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        business.vatCondition = c.shop;
        auto r = request({line(item, 1)}, c.receiptType);
        if (c.buyer) r.client = buyer(*c.buyer, c.document.value_or(QString()));
        EXPECT_EQ(failure(r), c.reason);
    }
    EXPECT_EQ(server->count("LoginCms"), 0);
    EXPECT_EQ(server->count("FECAESolicitar"), 0);
    EXPECT_EQ(data::sales(*db).count(), 0u);
    EXPECT_EQ(stored(item).stock, 10);
}

// A variant a pull removed while its line sat in the cart refuses a Factura
// before the agency is asked: no voucher is authorised for a sale the store
// would then refuse.
TEST_F(FiscalSalesTest, ALineWhoseVariantIsGoneRefusesTheInvoiceBeforeTheAgencyIsAsked) {
    data::Product remera = addVariantProduct("Remera", 2500);
    (*remera.variants)[1].syncId = newId();
    db->write([&] { data::products(*db).put(remera); });
    CartLine chosen = line(remera, 1);
    chosen.variant = (*remera.variants)[1];

    data::Product pulled = remera;
    pulled.removedVariantIds = QStringList{*(*remera.variants)[1].syncId};
    pulled.variants->pop_back();
    db->write([&] { data::products(*db).put(pulled); });

    EXPECT_EQ(failure(request({chosen}, "Factura B")), variantGoneText("Remera", "Talle M"));
    EXPECT_EQ(server->count("FECAESolicitar"), 0);
    EXPECT_TRUE(server->vouchers().empty());
    EXPECT_EQ(data::sales(*db).count(), 0u);
    EXPECT_TRUE(journal().isEmpty());
    EXPECT_EQ(stored(remera).effectiveStock(), 5);
}

TEST_F(FiscalSalesTest, ADocumentTheAgencyWouldReadWronglyIsRefusedNamingTheClientBeforeAnythingIsSent) {
    const auto item = addProduct("Mate", 121, 10);
    const QString ri = "Responsable Inscripto";
    struct Case {
        const char* what;
        QString receiptType, condition, document, reason;
    };
    const QString checkDigit = "El CUIT del cliente Juan Pérez no es válido: revisá el dígito verificador";
    const QString foreign = "El CUIT del cliente Juan Pérez no es válido: escribilo solo con los dígitos del 0 al 9";
    const std::vector<Case> cases = {
        {"wrong check digit, Factura A", "Factura A", ri, "20-12345678-0", checkDigit},
        {"wrong check digit, Factura B", "Factura B", "Consumidor Final", "20123456780", checkDigit},
        {"full-width digits", "Factura A", ri, QString::fromUtf8("２０１２３４５６７８６"), foreign},
        {"Arabic-Indic digits", "Factura A", ri, QString::fromUtf8("٢٠-١٢٣٤٥٦٧٨-٦"), foreign},
        {"a DNI in full-width digits", "Factura B", "Consumidor Final", QString::fromUtf8("３０１１１２２２"),
         "El documento del cliente Juan Pérez no es válido: escribilo solo con los dígitos del 0 al 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = request({line(item, 1)}, c.receiptType);
        r.client = buyer(c.condition, c.document);
        r.client->name = "Juan Pérez";
        std::optional<int64_t> clientId;
        QString text;
        try {
            sell(r);
        } catch (const invoicing::BuyerDocumentError& e) {
            text = e.message();
            clientId = e.clientId();
        }
        EXPECT_EQ(text, c.reason);
        EXPECT_EQ(clientId, 1);  // the screen offers to open that client
    }
    EXPECT_EQ(server->count("LoginCms"), 0);
    EXPECT_EQ(server->count("FECAESolicitar"), 0);
    EXPECT_EQ(data::sales(*db).count(), 0u);

    // Written with ASCII digits, as the client form turns them, it goes through.
    auto r = request({line(item, 1)}, "Factura A");
    r.client = buyer(ri, data::withAsciiDigits(QString::fromUtf8("٢٠-١٢٣٤٥٦٧٨-٦")));
    const data::Sale sale = sell(r);
    const std::string xml = server->lastRequest("FECAESolicitar");
    EXPECT_EQ(FakeArcaServer::tag(xml, "ar:DocTipo"), "80");
    EXPECT_EQ(FakeArcaServer::tag(xml, "ar:DocNro"), "20123456786");
    const QString p = QUrlQuery(QUrl(sale.qrDataUrl.value_or(QString())).query()).queryItemValue("p", QUrl::FullyDecoded);
    const QJsonObject qr = QJsonDocument::fromJson(QByteArray::fromBase64(p.toLatin1())).object();
    EXPECT_EQ(qr.value("nroDocRec").toInteger(), 20123456786LL);
}

TEST_F(FiscalSalesTest, InternalReceiptsNeverCallTheAgency) {
    const auto item = addProduct("Mate", 121, 10);
    sell(request({line(item, 1)}, kInternalReceiptType));
    business.enableArcaBilling = false;
    const data::Sale sale = sell(request({line(item, 1)}, "Factura B"), {"pos.sale", "billing.blank"});
    EXPECT_EQ(sale.invoiceLetter, "X");
    EXPECT_FALSE(sale.isFiscal);
    EXPECT_EQ(server->count("LoginCms"), 0);
    EXPECT_EQ(server->count("FECAESolicitar"), 0);
    EXPECT_EQ(data::sales(*db).count(), 2u);
}

TEST_F(FiscalSalesTest, ARefusalByTheAgencyStoresNothing) {
    const auto item = addProduct("Mate", 121, 10);
    server->rejectNext(10015, "El documento del receptor no es valido");
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    const QString error = failure(request({line(item, 1)}, "Factura B"));
    EXPECT_TRUE(error.contains("El documento del receptor no es valido")) << error.toStdString();
    EXPECT_EQ(data::sales(*db).count(), 0u);
    EXPECT_EQ(stored(item).stock, 10);
    EXPECT_EQ(noted.count(), 0);
    EXPECT_TRUE(journal().isEmpty());
}

TEST_F(FiscalSalesTest, AFailedWriteAfterTheCaeIsRetriedOnce) {
    const auto item = addProduct("Mate", 121, 10);
    // Fails only while the sale holds id 1; ids of a rolled-back
    // transaction are never given again, so the retry's sale gets id 2.
    installTrigger(R"(CREATE TRIGGER fail_once AFTER INSERT ON "StockMovement"
                      WHEN (SELECT max(id) FROM "Sale") = 1
                      BEGIN SELECT RAISE(ABORT, 'base ocupada'); END;)");
    const data::Sale sale = sell(request({line(item, 1)}, "Factura B"));
    EXPECT_EQ(server->count("FECAESolicitar"), 1);
    const data::Sale back = *data::sales(*db).get(sale.id);
    EXPECT_EQ(back.cae, QString::fromStdString(server->vouchers().front().cae));
    EXPECT_EQ(data::sales(*db).count(), 1u);
    EXPECT_EQ(stored(item).stock, 9);
    EXPECT_TRUE(journal().isEmpty());
}

TEST_F(FiscalSalesTest, ACaeThatCannotBeStoredGoesToTheRecoveryJournal) {
    server->setLastAuthorized(3, 6, 41);
    const auto item = addProduct("Mate", 121, 10, 21, QString("9"));
    installTrigger(R"(CREATE TRIGGER fail_cheque AFTER INSERT ON "CheckRecord"
                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    auto r = request({line(item, 1)}, "Factura B", kChequeMethod);
    r.cheque.dueDate = now.plusDays(30);
    const QString error = failure(r);

    ASSERT_EQ(server->vouchers().size(), 1u);
    const QString cae = QString::fromStdString(server->vouchers().front().cae);
    EXPECT_TRUE(error.contains("Factura B")) << error.toStdString();
    EXPECT_TRUE(error.contains("punto de venta 3")) << error.toStdString();
    EXPECT_TRUE(error.contains("número 42")) << error.toStdString();
    EXPECT_TRUE(error.contains("CAE " + cae)) << error.toStdString();
    // The checkout offers an internal receipt instead when an error names the
    // agency; this voucher is already authorised, so it must not.
    EXPECT_FALSE(error.toLower().contains("arca")) << error.toStdString();

    const QStringList entries = journal();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].contains("CAE " + cae));
    EXPECT_TRUE(entries[0].contains("número 42"));
    EXPECT_TRUE(entries[0].contains("disco lleno"));
    // Kept on disk, not only in memory.
    prefs::Preferences::setInstancePath(file("prefs.ini"));
    EXPECT_EQ(journal(), entries);

    EXPECT_EQ(server->count("FECAESolicitar"), 1);  // never authorised twice
    EXPECT_EQ(data::sales(*db).count(), 0u);
    EXPECT_EQ(stored(item).stock, 10);
    EXPECT_EQ(noted.count(), 0);
    EXPECT_TRUE(woo.calls.empty());
}

// The program stops (or its store fails) between the agency's "A" and the
// sale's commit: the voucher stays on disk, and the sale rung again, in the
// same run or after a restart, takes it instead of a second voucher.
TEST_F(FiscalSalesTest, AnAuthorisedVoucherWhoseSaleWasNotStoredIsAdoptedByTheSaleRungAgain) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a restart" : "in the same run");
        const int before = static_cast<int>(server->vouchers().size());
        const size_t salesBefore = data::sales(*db).count();
        const auto item = addProduct(restart ? "Yerba" : "Mate", 121, 10);
        installTrigger(R"(CREATE TRIGGER fail_sale BEFORE INSERT ON "Sale"
                          BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
        const SaleRequest r = request({line(item, 1)}, "Factura B");
        const QString error = failure(r);
        ASSERT_EQ(static_cast<int>(server->vouchers().size()), before + 1);
        const FakeArcaServer::Voucher authorised = server->vouchers().back();
        EXPECT_TRUE(error.contains("CAE " + QString::fromStdString(authorised.cae))) << error.toStdString();
        EXPECT_TRUE(error.contains("Quedaron registrados")) << error.toStdString();
        EXPECT_EQ(data::sales(*db).count(), salesBefore);

        // Listed until a sale takes it; a restart reads it from its file.
        if (restart) invoicing::ArcaService::forgetProcessState();
        installTrigger(R"(DROP TRIGGER fail_sale;)");
        const auto kept = invoicing::unsavedVouchers(invoicing::ArcaService(arcaOptions));
        ASSERT_FALSE(kept.empty());
        EXPECT_TRUE(kept.back().text.contains(QString::fromStdString(authorised.cae)));

        const data::Sale sale = sell(r);
        EXPECT_EQ(static_cast<int>(server->vouchers().size()), before + 1);  // never a second voucher
        EXPECT_EQ(sale.cae, QString::fromStdString(authorised.cae));
        EXPECT_EQ(sale.invoiceNumber, authorised.number);
        EXPECT_EQ(data::sales(*db).get(sale.id)->cae, sale.cae);
        EXPECT_EQ(stored(item).stock, 9);
        // Stored: neither its record nor its journal entry is listed any more.
        EXPECT_TRUE(invoicing::ArcaService(arcaOptions).vouchersWithoutSale().empty());
        EXPECT_TRUE(invoicing::unsavedVouchers(invoicing::ArcaService(arcaOptions)).empty());
    }
}

// A record that outlived its stored sale (its removal was lost) is never
// adopted by another sale of the same buyer and total, nor listed.
TEST_F(FiscalSalesTest, AVoucherWhoseSaleIsStoredIsNeverTakenAgain) {
    const auto item = addProduct("Mate", 121, 10);
    const data::Sale first = sell(request({line(item, 1)}, "Factura B"));
    // The record as it was before the sale was committed.
    invoicing::ArcaService::forgetProcessState();
    const QString pending = arcaOptions.stateFolder + "/pending_vouchers.json";
    QFile file(pending);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"([{"key":"20111111112|homologacion|3|6","pointOfSale":3,"voucherType":6,)"
                              R"("number":"%1","documentType":99,"documentNumber":"0","totalCents":"12100",)"
                              R"("total":121,"date":"%2","authorised":true,"cae":"%3","caeDueDate":"%4"}])")
                   .arg(*first.invoiceNumber)
                   .arg(first.invoiceDate->toLocal().date().toString("yyyyMMdd"), *first.cae,
                        first.caeVoidDate->toLocal().date().toString("yyyyMMdd"))
                   .toUtf8());
    file.close();

    const data::Sale second = sell(request({line(item, 1)}, "Factura B"));
    EXPECT_NE(second.cae, first.cae);
    EXPECT_EQ(server->vouchers().size(), 2u);
    EXPECT_TRUE(invoicing::ArcaService(arcaOptions).vouchersWithoutSale().empty());
}

// Neither the voucher's record nor the journal could be written: the
// cashier is told so, with what to write down.
TEST_F(FiscalSalesTest, AVoucherThatCouldNotBeKeptAnywhereIsNamedToTheCashier) {
    server->setLastAuthorized(3, 6, 41);
    const auto item = addProduct("Mate", 121, 10);
    installTrigger(R"(CREATE TRIGGER fail_sale BEFORE INSERT ON "Sale"
                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    server->queueFault("FECAESolicitar", FakeArcaServer::Fault::holdAfterProcessing);
    arcaOptions.authorizationTimeout = std::chrono::minutes(2);
    const auto sales = service();
    auto running = sales->createSale(request({line(item, 1)}, "Factura B"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->held() == 1; }, 120'000));
    // While the agency's answer is on its way, both files become unwritable
    // (a folder where each file was: root ignores permissions).
    const QString pending = arcaOptions.stateFolder + "/pending_vouchers.json";
    ASSERT_TRUE(QFile::remove(pending));
    ASSERT_TRUE(QDir().mkpath(pending));
    const QString ini = prefs::Preferences::instance().path();
    QFile::remove(ini);
    ASSERT_TRUE(QDir().mkpath(ini));
    server->releaseHeld();

    const QString error = test::failureOf(std::move(running));
    ASSERT_EQ(server->vouchers().size(), 1u);
    const QString cae = QString::fromStdString(server->vouchers().front().cae);
    for (const QString& part : {QString("tampoco quedó registrada"), QString("Factura B"), QString("número 42"),
                                "CAE " + cae})
        EXPECT_TRUE(error.contains(part)) << error.toStdString();
    EXPECT_FALSE(error.contains("Quedaron registrados")) << error.toStdString();
}

// Under es_AR the C library writes "300,00": the stored figures, what reaches
// the agency and the printed ticket must keep the point and the cents.
TEST_F(FiscalSalesTest, AmountsHoldUnderTheArgentineLocale) {
    server->setLastAuthorized(3, 6, 41);
    const auto mate = addProduct("Mate", 121, 10, 21);
    const data::Sale sale = sell(request({line(mate, 3)}, "Factura B"));

    const data::Sale back = *data::sales(*db).get(sale.id);
    EXPECT_EQ(back.total, 363.0);
    EXPECT_EQ(back.netAmount, 300.0);
    EXPECT_EQ(back.vatAmount, 63.0);
    ASSERT_EQ(server->vouchers().size(), 1u);
    EXPECT_EQ(server->vouchers().front().net, "300.00");
    EXPECT_EQ(server->vouchers().front().vat, "63.00");
    EXPECT_EQ(server->vouchers().front().total, "363.00");

    const QByteArray pdf = pdf::toPdf(documents::SaleDocumentService::buildSaleDocumentPdf(false, true, business, back));
    const auto document = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(document && document->numPages() > 0);
    const QString text = document->page(0)->text(QRectF()).simplified();
    EXPECT_TRUE(text.contains("TOTAL: $363.00")) << text.toStdString();
}
