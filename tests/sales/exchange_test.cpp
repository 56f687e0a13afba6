// Returns at the counter over a real store: the voucher for the returned
// units, stock and the sale's returned quantities written together, and
// every refusal leaving the store as it was.

#include "sales/service/exchange_service.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <QSignalSpy>

#include "data/database_service.h"
#include "data/records.h"
#include "data/stock_movement.h"
#include "data/voucher.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/state/scheduler.h"
#include "sales/service/sales_service.h"
#include "pos/pos_records.h"
#include "support/store_faults.h"
#include "support/store_test.h"

using namespace bk;
using namespace bk::sales;

namespace {

// Fixture that pairs the store prepared by StoreTest with a fake clock and a fake scheduler. Its
// helpers seed products and sales, run a return, and read the stored records back, so that
// assertions look at what was written and not only at what the service returned.
class ExchangeTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        db = &data::database();
        // The odd microseconds make the equality checks on stored dates fail if any precision is
        // lost on the way to the store and back.
        now = Instant::fromLocal(2024, 6, 3, 11, 27).plusMicros(123456);
        clock.set(now);
    }

    // Builds a new service on each call over the same database, clock and notes, so nothing
    // carries over between two returns except what was stored. The permission callback says yes to
    // "pos.refund" alone, and to nothing when mayRefund is false. Without a code generator the
    // service falls back on its own codes.
    ExchangeService service(bool mayRefund = true, VoucherCodeGenerator codes = {}) {
        ExchangeEnvironment env;
        env.clock = &clock;
        env.notes = &notes;
        env.newVoucherCode = std::move(codes);
        return ExchangeService([mayRefund](const QString& c) { return mayRefund && c == "pos.refund"; }, *db,
                               env);
    }

    data::Product addProduct(const QString& name, double stock) { return test::storeProduct(*db, name, 100, stock); }
    // Passing no product leaves the id and name unset, which gives a line that has no stock to go
    // back to. The last argument seeds units that were already returned earlier.
    static data::SaleItem line(std::optional<data::Product> p, double quantity, double subtotal,
                               double returned = 0) {
        data::SaleItem l;
        if (p) {
            l.productId = p->id;
            l.productName = p->name;
        }
        l.quantity = quantity;
        l.subtotal = subtotal;
        l.returnedQuantity = returned;
        l.syncId = newId();
        return l;
    }
    // Stores a sale from two days before the test's clock and marks it as synced, so that a test
    // can tell whether a return stamped it anew and cleared the flag. The returned copy carries
    // the id that later calls need.
    data::Sale storeSale(std::vector<data::SaleItem> items, std::optional<int64_t> clientId = {},
                         std::optional<QString> clientName = {}) {
        data::Sale s;
        s.date = now.plusDays(-2);
        s.lastUpdated = s.date;
        s.isSynced = true;
        s.syncId = newId();
        s.paymentMethod = "Efectivo";
        s.invoiceLetter = "X";
        s.clientId = clientId;
        s.clientName = clientName;
        // The total is summed before the items are moved into the sale, since the parameter can't
        // be read after the move.
        for (const auto& i : items) s.total += i.subtotal.value_or(0);
        s.items = std::move(items);
        db->write([&] { data::sales(*db).put(s); });
        return s;
    }

    // Turns a refusal into its message text. If the return goes through, the placeholder text
    // comes back, so a missing refusal shows up as a failed comparison.
    QString failureOf(ExchangeService s, int64_t saleId, std::vector<double> q) {
        try {
            s.processReturn(saleId, q);
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return "<no error>";
    }
    std::vector<data::StockMovement> movements() { return data::stockMovements(*db).query().findAll(); }
    double stockOf(const data::Product& p) { return data::products(*db).get(p.id)->stock; }
    data::Sale storedSale(const data::Sale& s) { return *data::sales(*db).get(s.id); }

    // Runs the statement on the store by its path and not through the Database object. The failure
    // test uses it to make chosen inserts fail.
    void installTrigger(const QString& sql) { test::runStoreSql(db->path(), sql); }

    store::Database* db = nullptr;
    Instant now;
    FakeClock clock;
    state::FakeScheduler scheduler;
    // Takes the scheduler by reference, so it has to be declared after it: members are built in
    // declaration order and destroyed in reverse.
    state::ChangeNotes notes{scheduler};
};

TEST_F(ExchangeTest, OneOfThreeUnitsIssuesAVoucherForAThirdOfTheLine) {
    const auto mate = addProduct("Mate", 7);
    data::Sale sale = storeSale({line(mate, 3, 100)});
    // The counter number and sequence reappear in the movement's description as "Caja 1 · N°
    // 000007", with the sequence padded to six digits. The sale is stored again because storeSale
    // had already written it without them.
    sale.counterNumber = 1;
    sale.counterSequence = 7;
    db->write([&] { data::sales(*db).put(sale); });
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);

    const ReturnResult r = service().processReturn(sale.id, {1});

    const data::Voucher v = *data::vouchers(*db).get(r.voucher->id);
    // One of three units of a 100 line is 33.333..., rounded down to 33.33. The exact comparison
    // on the stored value checks that the rounding happened before it was written.
    EXPECT_EQ(v.amount, 33.33);  // money, to the cent; the rest goes with the last units
    EXPECT_EQ(v.remainingAmount, v.amount);
    EXPECT_TRUE(QRegularExpression("^VCH-[0-9A-F]{8}$").match(v.code).hasMatch()) << v.code.toStdString();
    EXPECT_EQ(v.issueDate, now);
    EXPECT_EQ(v.expiryDate, now.plusDays(30));  // to the microsecond, not the end of a day
    EXPECT_EQ(v.lastUpdated, now);
    EXPECT_FALSE(v.isUsed);
    EXPECT_FALSE(v.usedDate.has_value());
    EXPECT_FALSE(v.isSynced);
    EXPECT_FALSE(v.isDeleted);
    EXPECT_FALSE(v.clientId.has_value());  // a sale without client
    EXPECT_FALSE(v.clientName.has_value());
    EXPECT_EQ(v.saleIdOrigin, sale.id);
    EXPECT_EQ(v.syncId.value_or("").size(), 36);
    EXPECT_EQ(r.voucher->code, v.code);

    EXPECT_EQ(stockOf(mate), 8);
    // Storing a product records no movement by itself, as the refusal tests show by finding none.
    // Both rows therefore come from the return: the opening one for the stock of 7, then the
    // change of +1 that leads to 8.
    const auto moves = movements();
    ASSERT_EQ(moves.size(), 2u);  // the opening "Stock base" and the return
    EXPECT_EQ(moves[0].description, "Stock base");
    EXPECT_EQ(moves[1].description, "Devolución Venta Caja 1 · N° 000007");
    EXPECT_EQ(moves[1].quantityChange, 1);
    EXPECT_EQ(moves[1].resultingStock, 8);

    const data::Sale after = storedSale(sale);
    EXPECT_EQ(after.items[0].returnedQuantity, 1);
    EXPECT_TRUE(after.hasPartialReturn);
    EXPECT_FALSE(after.isReturned);
    EXPECT_FALSE(after.isSynced);  // the other terminals must see it
    EXPECT_EQ(after.lastUpdated, now);
    EXPECT_EQ(r.sale.items[0].returnedQuantity, 1);

    QStringList reasons;
    for (const auto& args : noted) reasons << args.at(0).toString();
    EXPECT_EQ(reasons, QStringList{"ajuste de stock"});  // one write, the voucher with the stock: one note

    // Units returned one by one add up to the line.
    const double second = data::vouchers(*db).get(service().processReturn(sale.id, {1}).voucher->id)->amount;
    const double third = data::vouchers(*db).get(service().processReturn(sale.id, {1}).voucher->id)->amount;
    // The three vouchers come to 33.33 + 33.33 + 33.34 = 100.00. Rounding each unit on its own
    // would give 99.99. The sum is compared in whole cents to keep floating point error out of it,
    // and the check accepts the extra cent on either of the last two returns.
    EXPECT_EQ(std::llround((v.amount + second + third) * 100), 10000);
    EXPECT_EQ(std::max(second, third), 33.34);
}

TEST_F(ExchangeTest, ReturnFlagsGiftsLinesWithoutProductAndVariants) {
    const auto mate = addProduct("Mate", 5);
    const auto bombilla = addProduct("Bombilla", 2);
    data::Product remera = addProduct("Remera", 9);
    remera.hasVariants = true;
    // The product's stock of 9 is the sum of its variants, 5 and 4. A return has to raise both the
    // variant and the product to keep the two in step.
    remera.variants = std::vector<data::ProductVariant>(2);
    (*remera.variants)[0].sku = "REM-S";
    (*remera.variants)[0].stock = 5;
    (*remera.variants)[1].sku = "REM-M";
    (*remera.variants)[1].stock = 4;
    db->write([&] { data::products(*db).put(remera); });
    data::SaleItem byVariant = line(remera, 2, 800);
    byVariant.selectedVariantSku = "REM-M";
    data::SaleItem gift = line(bombilla, 1, 0);
    gift.isBonus = true;
    const data::Sale sale = storeSale({line(mate, 2, 500), gift, line(std::nullopt, 1, 90), byVariant});

    // Part of the sale: the gift goes back to stock and adds nothing, the
    // line without product counts in the refund only, the variant line goes
    // back to its variant.
    const ReturnResult first = service().processReturn(sale.id, {1, 1, 1, 1});
    // Half of 500 is 250, the gift adds 0, the line without product 90, and half of 800 is 400, so
    // the voucher is for 740.
    EXPECT_EQ(first.voucher->amount, 250 + 0 + 90 + 400);
    EXPECT_EQ(stockOf(mate), 6);
    EXPECT_EQ(stockOf(bombilla), 3);
    const data::Product r = *data::products(*db).get(remera.id);
    // Only REM-M moves, from 4 to 5. REM-S was at 5 from the start, and the product total goes
    // from 9 to 10.
    EXPECT_EQ((*r.variants)[1].stock, 5);
    EXPECT_EQ((*r.variants)[0].stock, 5);
    EXPECT_EQ(r.stock, 10);
    EXPECT_EQ(movements().back().variantSku, "REM-M");
    data::Sale after = storedSale(sale);
    EXPECT_TRUE(after.hasPartialReturn);
    EXPECT_FALSE(after.isReturned);
    // The line without product has no stock to raise, but its returned quantity is still recorded.
    // Without that the same 90 could be refunded again.
    EXPECT_EQ(after.items[2].returnedQuantity, 1);

    // Only a gift left to choose: nothing to refund, nothing written.
    EXPECT_EQ(failureOf(service(), sale.id, {0, 0, 0, 0}), kNothingToReturnText);
    // A sale made up of a gift alone has units to return but no money to refund. It gets the same
    // refusal as an empty choice, and the gift stays out of stock.
    const data::Sale giftOnly = storeSale({gift});
    EXPECT_EQ(failureOf(service(), giftOnly.id, {1}), kNothingToReturnText);
    EXPECT_EQ(stockOf(bombilla), 3);

    // The rest of every line: the sale is returned in full.
    service().processReturn(sale.id, {1, 0, 0, 1});
    after = storedSale(sale);
    EXPECT_TRUE(after.isReturned);
    // The partial flag stays set after the last units come back, so code that wants partial
    // returns only has to check isReturned as well.
    EXPECT_TRUE(after.hasPartialReturn);
    EXPECT_EQ(data::vouchers(*db).count(), 2u);
}

TEST_F(ExchangeTest, TheVoucherGoesToTheSaleClient) {
    const auto mate = addProduct("Mate", 5);
    // The test stores no client record. The voucher takes id and name from the sale itself.
    const data::Sale sale = storeSale({line(mate, 1, 250)}, 12, QString("Lucía Gómez"));
    const ReturnResult r = service().processReturn(sale.id, {1});
    EXPECT_EQ(r.voucher->clientId, 12);
    EXPECT_EQ(r.voucher->clientName, "Lucía Gómez");
    EXPECT_TRUE(storedSale(sale).isReturned);
}

// The return is settled against the client's account first. The credit is the smallest of three
// amounts: the refund, the client's current balance, and what the sale itself still owes after
// vouchers. Whatever the credit doesn't cover becomes a voucher.
TEST_F(ExchangeTest, AReturnOnAnAccountSaleTakesWhatIsStillOwedOffTheDebtAndOnlyThePaidRestBecomesAVoucher) {
    struct Case {
        const char* what;
        double balance;         // the client's debt when the units come back
        double vouchersApplied; // what vouchers paid of the 3000 sale
        double credit;          // taken off the debt for one unit of 1000
        double voucher;         // 0: none issued
    };
    // The refund is 1000 in each row. With a balance of 600 the credit stops at 600 and 400 goes
    // to a voucher. With 2500 of the 3000 paid by vouchers the sale owes 500, so the credit stops
    // there although the client owes 9001.
    const Case cases[] = {
        {"unpaid", 9001, 0, 1000, 0},
        {"partly paid", 600, 0, 600, 400},
        {"paid in full", 0, 0, 0, 1000},
        {"mostly paid by a voucher", 9001, 2500, 500, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The store lives through the whole loop, so each row gets its own product and client, and
        // vouchers are counted relative to the number already there.
        const auto mate = addProduct("Mate", 5);
        const data::Client client = test::storeClient(*db, "Lucía Gómez", c.balance, QString::fromLatin1(c.what));
        data::Sale sale = storeSale({line(mate, 3, 3000)}, client.id, client.name);
        sale.paymentMethod = "Cuenta Corriente";
        if (c.vouchersApplied > 0) sale.appliedVouchersAmount = c.vouchersApplied;
        db->write([&] { data::sales(*db).put(sale); });
        const size_t vouchersBefore = data::vouchers(*db).count();

        const ReturnResult r = service().processReturn(sale.id, {1});
        EXPECT_EQ(r.accountCredit, Money::fromAmount(c.credit));
        const data::Client after = *data::clients(*db).get(client.id);
        EXPECT_DOUBLE_EQ(after.balance, c.balance - c.credit);
        // The client loses the synced flag only when the balance was changed; a return paid wholly
        // by voucher leaves it as it was.
        EXPECT_EQ(after.isSynced, !(c.credit > 0));
        EXPECT_EQ(r.voucher.has_value(), c.voucher > 0);
        EXPECT_EQ(data::vouchers(*db).count(), vouchersBefore + (c.voucher > 0 ? 1 : 0));
        if (r.voucher) {
            EXPECT_DOUBLE_EQ(data::vouchers(*db).get(r.voucher->id)->amount, c.voucher);
        }
        // Stock comes back in full however the refund is split between debt and voucher.
        EXPECT_DOUBLE_EQ(stockOf(mate), 6);
    }
}

TEST_F(ExchangeTest, ASecondReturnOnAnAccountSaleCreditsOnlyWhatTheSaleStillOwes) {
    // 2000 on account; the client owes 5000 in all, so the balance never caps.
    const auto mate = addProduct("Mate", 5);
    const data::Client client = test::storeClient(*db, "Lucía Gómez", 5000);
    data::Sale sale = storeSale({line(mate, 4, 2000)}, client.id, client.name);
    sale.paymentMethod = "Cuenta Corriente";
    sale.appliedVouchersAmount = 500;  // the sale's debit is 1500
    db->write([&] { data::sales(*db).put(sale); });
    // Two of four units are worth 1000, and the sale owes 1500, so the first return is credited
    // whole and needs no voucher. That leaves 500 owed by the sale.
    const ReturnResult first = service().processReturn(sale.id, {2});
    EXPECT_EQ(first.accountCredit, Money::fromCents(100000));
    EXPECT_FALSE(first.voucher);
    const ReturnResult second = service().processReturn(sale.id, {2});
    // Another 1000 comes back, but just 500 of the sale's debit is left to cancel, so the other
    // 500 becomes a voucher. If the earlier credit were ignored, the full 1000 would come off the
    // debt. The balance ends at 5000 - 1500 = 3500.
    EXPECT_EQ(second.accountCredit, Money::fromCents(50000));
    ASSERT_TRUE(second.voucher);
    EXPECT_DOUBLE_EQ(second.voucher->amount, 500);
    EXPECT_DOUBLE_EQ(data::clients(*db).get(client.id)->balance, 3500);
}

TEST_F(ExchangeTest, RefusalsStoreNothing) {
    const auto mate = addProduct("Mate", 5);
    // Each line has one unit returned already: two Mate are still out, and none of the line
    // without product. The partial flag is left unset in the seeded sale, so a refusal that wrote
    // to the sale would show up.
    const data::Sale sale = storeSale({line(mate, 3, 300, 1), line(std::nullopt, 1, 50, 1)});
    struct Case {
        const char* what;
        bool mayRefund;
        int64_t saleId;
        std::vector<double> quantities;
        QString message;
    };
    // The quantities go by position, one per sale line. A list of one entry for this sale of two
    // lines is therefore taken as a sale that has changed. In the permission row the choice itself
    // is valid, so the missing right is the sole reason to refuse.
    const std::vector<Case> cases = {
        {"without pos.refund", false, sale.id, {1, 0}, "Tu usuario no tiene permiso para emitir devoluciones."},
        {"more than is still out", true, sale.id, {3, 0},
         "No se puede devolver más de lo vendido: de \"Mate\" quedan 2 por devolver."},
        {"a line already returned in full", true, sale.id, {1, 1},
         "No se puede devolver más de lo vendido: de \"Producto Desconocido\" quedan 0 por devolver."},
        {"nothing chosen", true, sale.id, {0, 0}, kNothingToReturnText},
        {"a sale changed since the page opened", true, sale.id, {1}, kSaleChangedText},
        {"an unknown sale", true, sale.id + 100, {1, 0}, "Comprobante no encontrado."},
    };
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf(service(c.mayRefund), c.saleId, c.quantities), c.message);
        EXPECT_EQ(stockOf(mate), 5);
        EXPECT_EQ(storedSale(sale).items[0].returnedQuantity, 1);
        EXPECT_FALSE(storedSale(sale).hasPartialReturn);
        EXPECT_EQ(data::vouchers(*db).count(), 0u);
        // Not even the opening "Stock base" movement may remain, which shows that it is written
        // together with the return.
        EXPECT_TRUE(movements().empty());
    }
    EXPECT_EQ(noted.count(), 0);
}

TEST_F(ExchangeTest, AFailureInTheMiddleStoresNothingAndTheRetryReturnsOnce) {
    const auto mate = addProduct("Mate", 7);
    const data::Sale sale = storeSale({line(mate, 3, 100)});
    // Each trigger makes one insert fail with its own message, at a different point of the write.
    // Whichever insert fails, the voucher, the stock, the movements and the sale must all be as
    // before.
    const std::vector<std::pair<QString, QString>> failures = {
        {"the voucher",
         R"(CREATE TRIGGER fail AFTER INSERT ON "Voucher" BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)"},
        {"a stock movement",
         R"(CREATE TRIGGER fail AFTER INSERT ON "StockMovement" BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)"},
    };
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    for (const auto& [what, trigger] : failures) {
        SCOPED_TRACE(what.toStdString());
        installTrigger(trigger);
        EXPECT_TRUE(failureOf(service(), sale.id, {2}).contains("disco lleno"));
        // Both triggers have the same name, so the first has to go before the second can be
        // created. The retry after the loop also needs the inserts to work again.
        installTrigger("DROP TRIGGER fail;");
        EXPECT_EQ(stockOf(mate), 7);
        const data::Sale kept = storedSale(sale);
        EXPECT_EQ(kept.items[0].returnedQuantity, 0);
        EXPECT_FALSE(kept.hasPartialReturn);
        EXPECT_TRUE(kept.isSynced);
        EXPECT_EQ(data::vouchers(*db).count(), 0u);
        EXPECT_TRUE(movements().empty());
    }
    EXPECT_EQ(noted.count(), 0);

    // The page kept its choice: the retry returns the units once, a second
    // confirmation of the same choice is refused.
    service().processReturn(sale.id, {2});
    EXPECT_EQ(stockOf(mate), 9);
    EXPECT_EQ(failureOf(service(), sale.id, {2}),
              "No se puede devolver más de lo vendido: de \"Mate\" quedan 1 por devolver.");
    EXPECT_EQ(stockOf(mate), 9);
    EXPECT_EQ(data::vouchers(*db).count(), 1u);
}

TEST_F(ExchangeTest, AClashingVoucherCodeIsDrawnAgain) {
    const auto mate = addProduct("Mate", 7);
    const data::Sale sale = storeSale({line(mate, 1, 100)});
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    // This generator hands out the same code each time, which puts a known code in the store for
    // the return to run into.
    VoucherRepository vouchers(*db, clock, notes, [] { return QString("VCH-AAAAAAAA"); });
    const data::Voucher taken = vouchers.issueVoucher(std::nullopt, std::nullopt, 99, 10);
    EXPECT_EQ(taken.code, "VCH-AAAAAAAA");
    ASSERT_EQ(noted.count(), 1);
    EXPECT_EQ(noted.at(0).at(0).toString(), "vale emitido");

    // The first draw repeats the stored code and is dropped; the second is free and is used. The
    // lambda captures the list by reference, so each call takes the next entry, and the list holds
    // just the two draws that the return needs.
    QStringList draws = {"VCH-AAAAAAAA", "VCH-BBBBBBBB"};
    const ReturnResult r = service(true, [&] { return draws.takeFirst(); }).processReturn(sale.id, {1});
    EXPECT_EQ(r.voucher->code, "VCH-BBBBBBBB");
    EXPECT_EQ(data::vouchers(*db).count(), 2u);
}

// A step up adds 1 but stops at the available quantity. A step down goes to the next lower whole
// number, not 1 less: from 1.5 to 1, from 3.25 to 3, from 0.75 to 0. It never goes below 0.
TEST(ExchangeStepper, StepsStopAtWhatIsStillOut) {
    struct Case {
        double available;
        std::vector<double> up;    // from 0, one press each
        std::vector<double> down;  // from the last of `up`
    };
    const std::vector<Case> cases = {
        {2, {1, 2, 2}, {1, 0, 0}},
        {1.5, {1, 1.5, 1.5}, {1, 0}},  // weighed: the last step reaches 1.5, never 2
        {0.75, {0.75, 0.75}, {0}},
        {3.25, {1, 2, 3, 3.25}, {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        double q = 0;
        // The assignment inside the check carries the result on to the next press, and the
        // downward presses start where the upward ones ended.
        for (double expected : c.up) EXPECT_DOUBLE_EQ(q = stepUp(q, c.available), expected);
        for (double expected : c.down) EXPECT_DOUBLE_EQ(q = stepDown(q), expected);
    }

    data::SaleItem weighed;
    weighed.quantity = 1.5;
    weighed.subtotal = 300;
    // The price per unit is the subtotal over the quantity, 300 / 1.5 = 200, so returning all 1.5
    // refunds 300.00, or 30000 cents.
    EXPECT_EQ(pricePaidPerUnit(weighed), 200);
    data::Sale sale;
    sale.items = {weighed};
    EXPECT_EQ(refundTotal(sale, {1.5}), Money::fromCents(30000));
}

}  // namespace
