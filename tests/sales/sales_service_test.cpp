// The sales service: amounts, the stored sale, permissions, stock and payments.

#include "sales/sales_service_fixture.h"

using namespace bk;
using namespace bk::sales;
using namespace bk::test::sales_service;

// ------------------------------------------------------------------ amounts

TEST_F(SalesTest, LinesSplitIntoNetVatAndExemptAndAlwaysAddUpToTheTotal) {
    // Rows give price and rate per line; the bonus flag defaults to false, so ordinary lines can
    // leave it out.
    struct LineSpec {
        double quantity, price, vatRate;
        bool bonus = false;
    };
    // The three vectors run parallel to lines and need one entry per line, since the checks index
    // them together.
    struct Case {
        const char* what;
        std::vector<LineSpec> lines;
        double discount;
        double total, net, vat, exempt;
        std::vector<double> lineNet, lineVat, lineDiscount;
    };
    // In the discount row the lines are 363.00, 99.99 and 50.00, in all 512.99. The first share is
    // 37.77 x 363 / 512.99 = 26.726, cut to 26.72, which leaves 336.28; at 21 % that is 277.92 net
    // and 58.36 VAT. In the last row 1.5 x 33.33 = 49.995 is charged as 49.99, and the split
    // starts from those cents.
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
        // Each line gets its own stored product, all named "P", so a case's VAT rates do not
        // affect each other.
        for (const auto& spec : c.lines)
            lines.push_back(line(addProduct("P", spec.price, 10, spec.vatRate), spec.quantity, spec.price, spec.bonus));
        // The request's total comes from cartTotal while the parts come from the service, so the
        // checks below also hold the two calculations against each other.
        const data::Sale sale = sell(request(lines, kInternalReceiptType, "Efectivo", c.discount));

        EXPECT_EQ(cents(sale.total), toCents(c.total));
        EXPECT_EQ(cents(sale.netAmount), toCents(c.net));
        EXPECT_EQ(cents(sale.vatAmount), toCents(c.vat));
        EXPECT_EQ(cents(sale.exemptAmount), toCents(c.exempt));
        // The three parts must add up to the cent. Rounding net and VAT independently of each
        // other could leave them one cent off the total.
        EXPECT_EQ(cents(sale.netAmount) + cents(sale.vatAmount) + cents(sale.exemptAmount), cents(sale.total));
        // Stops the case here on a different count, because the loop indexes the expected vectors
        // by the sale's items.
        ASSERT_EQ(sale.items.size(), c.lines.size());
        for (size_t i = 0; i < sale.items.size(); ++i) {
            EXPECT_EQ(cents(sale.items[i].netAmount), toCents(c.lineNet[i])) << i;
            EXPECT_EQ(cents(sale.items[i].vatAmount), toCents(c.lineVat[i])) << i;
            EXPECT_EQ(cents(sale.items[i].discountAmount), toCents(c.lineDiscount[i])) << i;
            EXPECT_EQ(sale.items[i].vatRate, c.lines[i].vatRate);
        }
        // Without a discount the field stays absent instead of holding 0.
        EXPECT_EQ(sale.totalDiscount.has_value(), c.discount > 0);
    }
}

// Calls the spreading function directly with a cart and the total to reach, both in plain numbers,
// so no store is needed. The discount is the difference between the priced lines and that total.
TEST(DiscountSpread, SharesFollowTheLineTotalsAndNoLineGoesBelowZero) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, bool>> lines;  // line total, bonus
        int64_t totalCents;
        std::vector<int64_t> expected;
    };
    // Shares are cut to whole cents and the last priced line takes the rest. For 3 x 10.00 and a
    // total of 2999 the discount is 1 cent: each share is 0, so the third line pays 999. With four
    // 1-cent lines and a total of 1, the rest of 3 does not fit on the last line; the 2 cents left
    // over come off the lines before it, and the first keeps its cent.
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
            // With a quantity of 1 the unit price is the line total, so the table can state totals
            // directly.
            l.unitPrice = total;
            l.isBonus = bonus;
            lines.push_back(l);
        }
        EXPECT_EQ(discountedLineCents(lines, c.totalCents), c.expected);
    }
}

// With applied promotions passed in, a discount first comes off the lines its own result names.
// What the results do not explain, or what their lines cannot bear, is then spread over the
// others.
TEST(DiscountSpread, EachResultComesOffItsOwnLines) {
    struct Result {
        // Positions in the cart, counted from 0. One row uses 7 in a cart of three lines to check
        // that an index out of range is tolerated.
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
    // For the two-line result, 1.00 over 10.00 and 20.00 gives 33 and 67 cents, hence 967 and
    // 1933, and the 5.00 line stays whole. Two results of 0.333 take 33 cents each and reach 1934;
    // the missing cent to 1933 comes off the last line. Where 8 and 7 both hit one line of 10.00,
    // the 5.00 it cannot bear moves to the other line.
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
        // Same function as in the test above, now with the results as third argument; leaving it
        // out spreads the discount over the whole cart.
        EXPECT_EQ(discountedLineCents(lines, c.totalCents, applied), c.expected);
    }
}

// Fills the request's client, promotion and shipping parts and reads the sale back from the store,
// so that a field lost on the way to the row shows up.
TEST_F(SalesTest, TheStoredSaleCarriesTheSellerClientLinesAndShipping) {
    const auto remera = addVariantProduct("Remera", 2500);
    const auto mate = addProduct("Mate", 121, 10);
    // The bonus line is priced at 0 and still sells without "pos.discount"; the same price on an
    // ordinary line is refused, as the discount permission test shows.
    auto r = request({variantLine(remera, "REM-M", 1), line(mate, 1, 0, true)});
    r.client = addClient("Lucía Pérez", 0, "27-30111222-4");
    r.client->accountType = "Monotributo";
    r.promotionNames = {"Llevá 3"};
    r.shipping.carrier = "Andreani";
    r.shipping.status = "Pendiente";
    // Set after request() has computed the total, so the 1500 is not part of the amount the sale
    // is asked to charge.
    r.shipping.cost = 1500;
    r.shipping.cashOnDelivery = true;
    r.shipping.reminderDate = now.plusDays(2);
    const data::Sale sale = sell(r);

    // The returned sale must already carry the id the store assigned, since the read below and
    // later links to the sale depend on it.
    ASSERT_NE(sale.id, store::autoIncrementId);
    const data::Sale back = *data::sales(*db).get(sale.id);
    EXPECT_EQ(back.date, now);
    EXPECT_EQ(back.sellerId, 7);
    EXPECT_EQ(back.sellerName, "Ana");
    EXPECT_EQ(back.clientId, r.client->id);
    EXPECT_EQ(back.clientName, "Lucía Pérez");
    // The document is kept as typed, dashes included, not reduced to its digits.
    EXPECT_EQ(back.clientDocument, "27-30111222-4");
    EXPECT_EQ(back.clientVatCondition, "Monotributo");
    EXPECT_EQ(back.appliedPromoNames, QStringList{"Llevá 3"});
    // An internal receipt gets the letter X and leaves the fiscal fields absent rather than empty.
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
    // The variant's name is joined to the product's in the stored item, and the sku is kept
    // separately beside it.
    EXPECT_EQ(back.items[0].productName, "Remera (Talle M)");
    EXPECT_EQ(back.items[0].selectedVariantSku, "REM-M");
    EXPECT_EQ(back.items[0].subtotal, 2500);
    EXPECT_TRUE(back.items[1].isBonus);
    EXPECT_EQ(back.items[1].promotionName, "Llevá 3");
    EXPECT_EQ(back.items[1].subtotal, 0);
    // Each item needs its own sync id; a shared one would make two lines of a sale
    // indistinguishable.
    EXPECT_NE(back.items[0].syncId, back.items[1].syncId);
}

// ------------------------------------------------------------------ permissions

TEST_F(SalesTest, PermissionErrorsRefuseBeforeAnythingIsDone) {
    // One product serves all the cases, so its stock and the number of sales are compared with the
    // values just before each attempt.
    const auto mate = addProduct("Mate", 100, 10);
    struct Case {
        const char* what;
        QSet<QString> codes;
        QString receiptType;
        bool arcaOn;
        QString error;  // empty: sold as an internal receipt
    };
    // The receipt permission depends on the profile as well as on the receipt type. With ARCA
    // billing off, a "Factura C" is sold as an internal receipt, so it asks for billing.blank, and
    // billing.arca does not replace it.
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
        // Has to come before request(), which copies the profile into the request.
        business.enableArcaBilling = c.arcaOn;
        auto r = request({line(mate, 1)}, c.receiptType);
        if (c.error.isEmpty()) {
            const data::Sale sale = sell(r, c.codes);
            // Even though the request asked for a fiscal type, the stored sale is an internal one.
            EXPECT_EQ(sale.invoiceLetter, "X");
            EXPECT_FALSE(sale.isFiscal);
            EXPECT_EQ(data::sales(*db).count(), before + 1);
        } else {
            const double stock = stored(mate).stock;
            // Created right before the attempt, so it counts notes from this refusal and none from
            // an earlier sold case.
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
    // Not const: the price tier is added after the product is first stored, then written back, so
    // the cart's copy and the stored row both list 80 beside the retail 100.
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
        // The lowest list price is the limit: 80 passes and 79.99 does not, one cent below. Prices
        // above the lists are accepted too, so the check works in one direction.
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
            // The charged price is stored as given and not pulled back to a list price.
            EXPECT_EQ(sell(r, c.codes).items[0].unitPrice, c.price);
        } else {
            EXPECT_EQ(failure(r, c.codes), kDiscountDeniedText);
            EXPECT_EQ(data::sales(*db).count(), before);
        }
    }
}

// ------------------------------------------------------------------ commit

TEST_F(SalesTest, StockDropsWithVentaMovementsVariantsIncludedAndTheStoredStockIsPushed) {
    // Yerba has a WooCommerce id and Remera has none, which is what separates the two push lists
    // checked at the end.
    const auto yerba = addProduct("Yerba", 100, 10, 21, QString("55"));
    const auto remera = addVariantProduct("Remera", 2500);
    // A copy of Yerba under an id that is not in the store, standing for a product deleted while
    // it was in the cart. It even keeps the WooCommerce id, yet it must not be pushed.
    data::Product ghost = yerba;
    ghost.id = 999;
    ghost.name = "Borrado";
    // Yerba appears twice, once as a bonus, and two variants of Remera are sold, so stock must
    // accumulate across lines of the same product.
    const data::Sale sale = sell(request({line(yerba, 3), variantLine(remera, "REM-M", 2),
                                          variantLine(remera, "REM-S", 1), line(ghost, 4),
                                          line(yerba, 1, 0, true)}));

    EXPECT_EQ(data::sales(*db).count(), 1u);
    EXPECT_EQ(sale.items.size(), 5u);  // the skipped line is still sold
    const data::Product y = stored(yerba);
    // 10 - 3 - 1 = 6.
    EXPECT_EQ(y.stock, 6);  // the bonus unit leaves the shelf too
    // Cleared by the sale so that the new stock counts as a change still to be synced.
    EXPECT_FALSE(y.isSynced);
    const data::Product r = stored(remera);
    // The first variant is REM-S, which had 5 and sold 1; the second is REM-M, which had 4 and
    // sold 2.
    EXPECT_EQ((*r.variants)[0].stock, 4);
    EXPECT_EQ((*r.variants)[1].stock, 2);
    EXPECT_EQ(r.stock, 6);  // the sum of its variants

    const auto movements = saleMovements();
    ASSERT_EQ(movements.size(), 4u);  // none for the missing product
    // The sale's sync id ties each movement to the sale it came from.
    for (const auto& m : movements) EXPECT_EQ(m.originSaleSyncId, sale.syncId);
    EXPECT_EQ(movements[0].productId, yerba.id);
    EXPECT_EQ(movements[0].quantityChange, -3);
    // Movements follow the cart's order and hold the stock right after their own line, not the
    // final one: 7 here, and 6 on Yerba's second movement.
    EXPECT_EQ(movements[0].resultingStock, 7);
    EXPECT_FALSE(movements[0].variantSku.has_value());
    EXPECT_EQ(movements[1].productId, remera.id);
    EXPECT_EQ(movements[1].quantityChange, -2);
    EXPECT_EQ(movements[1].variantSku, "REM-M");
    // The cart's variant was built with just a sku and a name, so the expected identity is taken
    // from the stored variant.
    EXPECT_EQ(movements[1].variantSyncId, data::variantIdentity((*r.variants)[1]));
    // For a variant line this is the stock of the whole product: 9 - 2 = 7, although REM-M itself
    // is down to 2. The next line brings it to 6.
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
    // Remera is in this list despite having no WooCommerce id: that filter applies to the other
    // hook alone. Order follows the first appearance in the cart.
    EXPECT_EQ(namesOf(meli.calls[0]), (std::vector<QString>{"Yerba", "Remera"}));
    EXPECT_EQ(meli.calls[0][1].effectiveStock(), 6);
}

// A line whose variant is gone by COBRAR (a pull removed it), or that names
// none on a product sold by variants, refuses the whole sale before anything
// is stored: no sale, no stock, no movement.
TEST_F(SalesTest, ALineWithoutItsVariantRefusesTheWholeSale) {
    // A valid Yerba line goes first in both carts, so a service that stored lines one by one would
    // be caught with Yerba's stock already reduced.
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
        // Compared with the copy taken when the product was added, as a variant product's stock is
        // the sum over its variants.
        EXPECT_EQ(stored(remera).effectiveStock(), remera.effectiveStock());
        EXPECT_TRUE(saleMovements().empty());
    }
}

// Vouchers are taken in the order of the request's codes. Each gives the smaller of its remaining
// amount and what is still to pay, and is marked as used once nothing remains.
TEST_F(SalesTest, VouchersAreConsumedInOrderUpToWhatTheSaleNeeds) {
    struct Case {
        const char* what;
        double saleTotal;
        std::vector<std::pair<double, bool>> vouchers;  // remaining, already used
        std::vector<double> remainingAfter;
        std::vector<bool> usedAfter;
        double appliedAmount;
    };
    // In the last row the used voucher keeps its 100 and pays nothing, so the second covers the
    // whole 300 and drops to 500 - 300 = 200.
    const std::vector<Case> cases = {
        {"300 + 500 against 800", 800, {{300, false}, {500, false}}, {0, 0}, {true, true}, 800},
        {"a 500 voucher on a 300 sale keeps 200", 300, {{500, false}}, {200}, {false}, 300},
        {"a used voucher is skipped", 300, {{100, true}, {500, false}}, {100, 200}, {true, false}, 300},
    };
    // Kept across the cases, which share one store, so that each voucher gets its own code, from
    // VCH-00000001 on.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto item = addProduct("Campera", c.saleTotal, 10);
        auto r = request({line(item, 1)});
        std::vector<data::Voucher> vouchers;
        for (const auto& [remaining, used] : c.vouchers) {
            vouchers.push_back(addVoucher(QString("VCH-%1").arg(++n, 8, 10, QChar('0')), remaining, used));
            r.voucherCodes << vouchers.back().code;
            // A used voucher's code is still sent, but its amount is not announced. The service
            // therefore has to skip it by what the store says.
            if (!used) r.vouchersAmount += remaining;
        }
        const data::Sale sale = sell(r);
        EXPECT_EQ(sale.appliedVouchersAmount, c.appliedAmount);
        // The codes are stored as requested, including that of a skipped voucher; the applied
        // amount tells how much was really paid.
        EXPECT_EQ(sale.appliedVoucherCodes, r.voucherCodes);
        for (size_t i = 0; i < vouchers.size(); ++i) {
            const data::Voucher v = *data::vouchers(*db).get(vouchers[i].id);
            EXPECT_EQ(v.remainingAmount, c.remainingAfter[i]) << i;
            EXPECT_EQ(v.isUsed, c.usedAfter[i]) << i;
            if (c.vouchers[i].second) continue;  // untouched
            EXPECT_FALSE(v.isSynced) << i;
            // A use date is set when the voucher runs out. One that keeps a remainder is changed
            // and unsynced, but has no date yet.
            EXPECT_EQ(v.usedDate.has_value(), c.usedAfter[i]) << i;
            if (v.usedDate) {
                EXPECT_EQ(*v.usedDate, now);
            }
        }
    }
}

// The client's balance is what they owe, so a sale on account raises it. A second client checks
// that no other row is touched.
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
    // 100 owed before, plus 363, less the 63 paid by voucher.
    EXPECT_EQ(back.balance, 400);
    EXPECT_FALSE(back.isSynced);
    EXPECT_EQ(back.lastUpdated, now);

    // Without a client, or paid another way, no balance moves.
    sell(request({line(item, 1)}, kInternalReceiptType, kCurrentAccountMethod));
    // The request still holds the client as first stored, with a balance of 100. Writing that copy
    // back would turn the stored 400 into 100, which the check below would catch.
    r = request({line(item, 1)});
    r.client = lucia;
    sell(r);
    EXPECT_EQ(data::clients(*db).get(lucia.id)->balance, 400);
    EXPECT_EQ(data::clients(*db).get(other.id)->balance, 50);
    EXPECT_TRUE(data::clients(*db).get(other.id)->isSynced);
}

// Goes through the payment methods with one product and the same 300 charged, so the differences
// between rows come from the method, the rate and the instalments.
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
        // Cheque and card data are both filled in whatever the method is, so the transfer row
        // shows that the method decides what is recorded, not the presence of data.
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
            // The count check above guarantees a new row, and the last one found is taken to be
            // it.
            const auto cheque = data::checkRecords(*db).query().findAll().back();
            EXPECT_EQ(cheque.saleId, sale.id);
            EXPECT_EQ(cheque.amount, 300);
            EXPECT_EQ(cents(cheque.taxAmount), toCents(c.commission));
            // Tax and net must give back the 300.00 exactly, with no cent lost to rounding.
            EXPECT_EQ(cents(cheque.netAmount) + cents(cheque.taxAmount), 30000);
            // Number, bank and issuer were left out of the request, so the row carries the
            // service's placeholders.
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
            // The code is trimmed before it is stored, so " 0042 " becomes "0042", and a blank one
            // is stored as absent.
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
    // 400 covers the 363 completely, so the charged amount is 0 and no cheque is created.
    addVoucher("VCH-CCCC0001", 400);
    r.voucherCodes = {"VCH-CCCC0001"};
    r.vouchersAmount = 400;
    const size_t cheques = data::checkRecords(*db).count();
    sell(r);
    EXPECT_EQ(data::checkRecords(*db).count(), cheques);
}

// The store and the outside world must agree: notes and stock pushes may go out just for a sale
// that was committed. The product has a WooCommerce id, so a push would show if the order were
// wrong.
TEST_F(SalesTest, AFailingWriteStoresNothingAndSendsNoNote) {
    const auto item = addProduct("Campera", 363, 10, 21, QString("77"));
    const data::Client lucia = addClient("Lucía", 100);
    addVoucher("VCH-DDDD0001", 63);
    // The cheque is the transaction's last write: everything before it is undone.
    installTrigger(R"(CREATE TRIGGER fail_cheque AFTER INSERT ON "CheckRecord"
                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");

    // 2 x 363 - 63 leaves 663 to charge, so the sale does reach the cheque insert that the trigger
    // aborts.
    auto r = request({line(item, 2)}, kInternalReceiptType, kChequeMethod);
    r.client = lucia;
    r.voucherCodes = {"VCH-DDDD0001"};
    r.vouchersAmount = 63;
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    // The trigger's own message has to reach the caller, which proves the sale failed at that
    // write and not at an earlier check.
    EXPECT_TRUE(failure(r).contains("disco lleno"));

    EXPECT_EQ(data::sales(*db).count(), 0u);
    EXPECT_EQ(stored(item).stock, 10);
    EXPECT_EQ(data::stockMovements(*db).count(), 0u);
    EXPECT_EQ(data::clients(*db).get(lucia.id)->balance, 100);
    // Looked up by code, because the voucher returned by addVoucher was not kept.
    const auto voucher = *data::voucherWithCode(data::vouchers(*db).query(), "VCH-DDDD0001").findFirst();
    EXPECT_EQ(voucher.remainingAmount, 63);
    EXPECT_FALSE(voucher.isUsed);
    EXPECT_EQ(noted.count(), 0);
    EXPECT_TRUE(woo.calls.empty());
    EXPECT_TRUE(meli.calls.empty());
    EXPECT_TRUE(journal().isEmpty());  // an internal receipt has no voucher to recover
}

// One sale gives one note, whose first argument is the text listeners receive.
TEST_F(SalesTest, ASoldSaleSendsTheVentaNote) {
    const auto item = addProduct("Campera", 100, 10);
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    sell(request({line(item, 1)}));
    ASSERT_EQ(noted.count(), 1);
    EXPECT_EQ(noted.at(0).at(0).toString(), "venta");
}

// ------------------------------------------------------------------ provider

TEST_F(SalesTest, TheProviderRebuildsTheServiceForTheLoggedInUser) {
    // Takes the service from the application's providers instead of service(), so the fixture's
    // clock, recorders and permission codes play no part; the rights come from the logged-in
    // user's role.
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
    // Permissions load asynchronously after a user change. Reading the service before they settle
    // could give one built on the previous or still empty set, so the event loop runs until
    // loading ends.
    const auto settledService = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !permissions.permissionSet.value().isLoading(); }));
        return sales.salesService.value();
    };

    business.enableArcaBilling = false;
    // Nobody is logged in yet, and the service exists all the same but refuses to sell.
    const auto nobody = settledService();
    EXPECT_EQ(QString(test::failureOf(nobody->createSale(request({line(item, 1)})))), kSaleDeniedText);

    session.setSessionUser(userWithRole("Carla", "CAJERO"));
    const auto cashier = settledService();
    // A different handle shows that the provider built a new service for the new user rather than
    // keeping the old one.
    EXPECT_NE(cashier, nobody);
    const data::Sale sale = test::await(cashier->createSale(request({line(item, 1)})));
    // The seller's name comes from the session's user, not from the fixture's "Ana".
    EXPECT_EQ(sale.sellerName, "Carla");

    session.setSessionUser(userWithRole("Diego", "CHOFER"));
    const auto driver = settledService();
    EXPECT_NE(driver, cashier);
    // Being logged in is not enough: this role lacks the right to sell and gets the same refusal
    // as having no user.
    EXPECT_EQ(QString(test::failureOf(driver->createSale(request({line(item, 1)})))), kSaleDeniedText);
}

