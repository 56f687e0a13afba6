/*
 * Cancels stored sales and edits the customer data of receipts, then reads the store again to see
 * what each operation left behind. A test gets its sale either from the real checkout or by
 * writing a record directly, and hands only its id to a freshly built service. The services, the
 * exchanges and the cash shift work on one database and one clock, so a step sees what the earlier
 * ones stored. The figures follow one rule: only what is still out is undone, with goods going to
 * stock and value going back to the means that paid it. Copies held from before an operation are
 * stale, so results are looked up by id.
 */
#include "sales/service/sales_service.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "cash/cash_register_service.h"
#include "data/database_service.h"
#include "data/records.h"
#include "data/stock_movement.h"
#include "data/voucher.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "platform/state/scheduler.h"
#include "sales/service/exchange_service.h"
#include "pos/pos_records.h"
#include "support/await.h"
#include "support/store_faults.h"
#include "support/store_test.h"
#include "support/sales_service_for.h"

using namespace bk;
using namespace bk::sales;

namespace {

// The codes a cancellation gets unless a test passes others. Taking pos.void out is enough to have
// it refused.
const QSet<QString> kCashier = {"pos.sale", "billing.blank", "pos.refund", "pos.void"};

// Holds what the services borrow by pointer, so the clock and the notes live as long as the test.
// Changing the clock or the cashier between two calls changes the date and the user of the next
// operation.
class CancelTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        db = &data::database();
        soldAt = Instant::fromLocal(2024, 5, 10, 18, 0);
        clock.set(soldAt);
        // Both testing endpoints point to the local machine, so a test that tried to contact the
        // tax agency would not reach its servers.
        arcaOptions.endpoints.wsaaTesting = arcaOptions.endpoints.wsfeTesting = QUrl("http://127.0.0.1:9");
        arcaOptions.stateFolder = file("arca");
        cashier.id = 7;
        cashier.name = "Ana";
    }

    // The cashier is copied at the moment of the call, so a test can sell as one user and cancel
    // as another.
    std::shared_ptr<SalesService> service(QSet<QString> codes = kCashier) {
        return test::salesService(*db, {.codes = std::move(codes),
                                        .user = cashier,
                                        .arca = arcaOptions,
                                        .environment = {.clock = &clock, .notes = &notes}});
    }

    data::Product addProduct(const QString& name, double price, double stock) {
        return test::storeProduct(*db, name, price, stock);
    }
    data::Product addVariantProduct(const QString& name, double price) { return test::storeShirt(*db, name, price); }
    // The document has a default for tests with a single client. Those that add several pass a new
    // id instead, so that no two clients share one.
    data::Client addClient(const QString& name, double balance, const QString& document = "30111222") {
        return test::storeClient(*db, name, balance, document);
    }

    // A given code adds a variant holding just that code and a fixed name, without price or stock.
    // The line keeps the product's own price either way.
    static CartLine line(const data::Product& p, double quantity, std::optional<QString> sku = std::nullopt) {
        CartLine l;
        l.product = p;
        l.quantity = quantity;
        l.unitPrice = p.price;
        if (sku) {
            data::ProductVariant v;
            v.sku = *sku;
            v.name = "Talle M";
            l.variant = v;
        }
        return l;
    }
    // A sale through the real checkout path, so the cancellation undoes
    // exactly what a sale does.
    data::Sale sell(std::vector<CartLine> lines, const QString& method = "Efectivo",
                    std::optional<data::Client> client = std::nullopt, double vouchers = 0) {
        SaleRequest r;
        r.lines = std::move(lines);
        r.receiptType = kInternalReceiptType;
        r.paymentMethod = method;
        // The total is the full value of the lines, with nothing taken off for vouchers: a sale of
        // 4000 with a voucher of 2950 still asks for 4000, and 1050 of it is paid by the method.
        r.total = cartTotal(r.lines, 0);
        r.client = std::move(client);
        if (vouchers > 0) {
            // The request carries only the code, so the voucher must be in the store before the
            // checkout looks for it. It is issued a day before the sale, with its whole amount
            // unspent.
            data::Voucher v;
            v.code = "VCH-" + newId().left(8);
            v.amount = v.remainingAmount = vouchers;
            v.issueDate = soldAt.plusDays(-1);
            v.expiryDate = data::voucherExpiryDate(v.issueDate);
            db->write([&] { data::vouchers(*db).put(v); });
            r.voucherCodes = {v.code};
            r.vouchersAmount = vouchers;
        }
        return test::await(service()->createSale(std::move(r)));
    }
    // A stored sale written as it is, for lines the checkout never makes.
    data::Sale storeSale(std::vector<data::SaleItem> items, double total) {
        data::Sale s;
        s.date = soldAt;
        s.syncId = newId();
        s.total = total;
        s.paymentMethod = "Efectivo";
        s.invoiceLetter = "X";
        s.items = std::move(items);
        db->write([&] { data::sales(*db).put(s); });
        return s;
    }

    data::Sale cancel(int64_t id, QSet<QString> codes = kCashier) {
        return test::await(service(std::move(codes))->cancelSale(id));
    }
    // Gives the error text, or a marker that equals no message when the cancellation succeeds. In
    // that case the sale has been cancelled, so the checks that follow see its effects.
    QString cancelFailure(int64_t id, QSet<QString> codes = kCashier) {
        try {
            cancel(id, std::move(codes));
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return "<no error>";
    }
    // Takes only the movements described as a cancellation, leaving out the ones the sale itself
    // wrote.
    std::vector<data::StockMovement> cancelMovements() {
        std::vector<data::StockMovement> out;
        for (auto& m : data::stockMovements(*db).query().findAll())
            if (m.description == "Anulación de venta") out.push_back(m);
        return out;
    }
    // Fetches the current record, as the product a test created keeps its first stock figure. The
    // product must not have been removed.
    data::Product stored(const data::Product& p) { return *data::products(*db).get(p.id); }

    void installTrigger(const QString& sql) { test::runStoreSql(db->path(), sql); }

    store::Database* db = nullptr;
    Instant soldAt;
    FakeClock clock;
    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
    invoicing::ArcaOptions arcaOptions;
    data::User cashier;
};

}  // namespace

TEST_F(CancelTest, CancellingStoresTheNegatedCopyAndPutsTheStockBack) {
    const auto mate = addProduct("Mate", 250, 10);
    const auto remera = addVariantProduct("Remera", 1000);
    const data::Client lucia = addClient("Lucía", 0);
    const data::Sale sale = sell({line(mate, 2), line(remera, 1, QString("REM-M"))}, "Efectivo", lucia);
    ASSERT_EQ(sale.total, 1500);
    ASSERT_EQ(stored(mate).stock, 8);

    const Instant later = soldAt.plusDays(1);
    clock.set(later);
    // Another cashier on another day does the cancelling, so a note that copied the seller or the
    // date from the sale would be caught.
    cashier.id = 9;
    cashier.name = "Bruno";
    // The note must come after the commit: whoever reacts to it reads the store.
    bool committedWhenNoted = false;
    QObject::connect(&notes, &state::ChangeNotes::noted, [&](const QString&) {
        committedWhenNoted = cancelMovements().size() == 2 && data::sales(*db).count() == 2;
    });
    // Created after the sale, so that the one note counted at the end is the cancellation's.
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    const data::Sale nc = cancel(sale.id);

    // The returned sale must carry the id given by the store and not the mark for a record not yet
    // saved, since the next line looks it up.
    ASSERT_NE(nc.id, store::autoIncrementId);
    const data::Sale kept = *data::sales(*db).get(nc.id);
    EXPECT_EQ(kept.total, -1500);
    EXPECT_EQ(kept.invoiceLetter, "NC-X");
    EXPECT_FALSE(kept.isFiscal);
    EXPECT_FALSE(kept.isSynced);
    EXPECT_EQ(kept.date, later);
    EXPECT_EQ(kept.sellerId, 9);
    EXPECT_EQ(kept.sellerName, "Bruno");
    EXPECT_EQ(kept.clientId, lucia.id);
    EXPECT_EQ(kept.clientName, "Lucía");
    EXPECT_EQ(kept.clientDocument, "30111222");
    EXPECT_EQ(kept.paymentMethod, "Efectivo");
    EXPECT_TRUE(kept.syncId && !kept.syncId->isEmpty());
    // The cancellation is a record of its own: sharing the sale's sync id would make the two look
    // like one.
    EXPECT_NE(kept.syncId, sale.syncId);
    // It carries the amounts it cancels, split as the sale was.
    ASSERT_TRUE(sale.netAmount && sale.vatAmount);
    EXPECT_EQ(kept.netAmount, -*sale.netAmount);
    EXPECT_EQ(kept.vatAmount, -*sale.vatAmount);
    // A sale without an exempt amount gives a stored 0 in its cancellation, not an empty value.
    EXPECT_EQ(kept.exemptAmount, -sale.exemptAmount.value_or(0));
    EXPECT_FALSE(kept.appliedPromoNames || kept.appliedVoucherCodes);
    ASSERT_EQ(kept.items.size(), 2u);
    // The items keep the order of the sale, which is what lets them be compared by index. The unit
    // price stays positive and the sign is in the quantity: two mates at 250 become -2 and -500.
    for (size_t i = 0; i < 2; ++i) {
        const auto& out = kept.items[i];
        const auto& in = sale.items[i];
        EXPECT_EQ(out.productId, in.productId);
        EXPECT_EQ(out.selectedVariantSku, in.selectedVariantSku);
        EXPECT_EQ(out.unitPrice, in.unitPrice);
        EXPECT_EQ(*out.quantity, -*in.quantity);
        EXPECT_EQ(*out.subtotal, -*in.subtotal);
        EXPECT_NE(out.syncId, in.syncId);
        EXPECT_EQ(out.netAmount, -in.netAmount.value_or(0));
        EXPECT_EQ(out.vatAmount, -in.vatAmount.value_or(0));
        EXPECT_FALSE(out.discountAmount);
        EXPECT_EQ(out.returnedQuantity, 0);
    }

    // 8 + 2 for the mate. The shirt goes back to the variant that was sold, 3 + 1 = 4, while the
    // other stays at 5, and the product's total is their sum.
    EXPECT_EQ(stored(mate).stock, 10);
    const auto r = stored(remera);
    EXPECT_EQ((*r.variants)[1].stock, 4);
    EXPECT_EQ((*r.variants)[0].stock, 5);
    EXPECT_EQ(r.stock, 9);
    const auto moves = cancelMovements();
    ASSERT_EQ(moves.size(), 2u);
    for (const auto& m : moves) {
        // Each movement points to the cancellation that put the goods back, not to the sale that
        // took them out.
        EXPECT_EQ(m.originSaleSyncId, kept.syncId);
        EXPECT_EQ(m.quantityChange, m.productId == mate.id ? 2 : 1);
        EXPECT_EQ(m.variantSku, m.productId == mate.id ? std::nullopt : std::optional<QString>("REM-M"));
    }

    // The annulled sale keeps its total and lines, marked returned in full.
    const data::Sale annulled = *data::sales(*db).get(sale.id);
    EXPECT_EQ(annulled.total, 1500);
    EXPECT_EQ(annulled.items[0].quantity, 2);
    // The sale shows as returned by its counter while its quantity stays at 2, so the receipt
    // still reads as it was sold.
    EXPECT_EQ(annulled.items[0].returnedQuantity, 2);
    EXPECT_TRUE(annulled.isReturned);

    ASSERT_EQ(noted.count(), 1);
    EXPECT_EQ(noted.at(0).at(0).toString(), "anulación");
    EXPECT_TRUE(committedWhenNoted);
}

TEST_F(CancelTest, RefusalsStoreNothing) {
    const auto mate = addProduct("Mate", 250, 10);
    const data::Sale first = sell({line(mate, 1)});
    const data::Sale nc = cancel(first.id);
    // Left uncancelled, so the only thing that can stop its cancellation is the missing
    // permission.
    const data::Sale second = sell({line(mate, 1)});

    struct Case {
        const char* what;
        int64_t id;
        QSet<QString> codes;
        QString message;
    };
    const std::vector<Case> cases = {
        {"a user without pos.void", second.id, {"pos.sale", "billing.blank", "pos.refund"},
         "Tu usuario no tiene permiso para anular ventas."},
        {"no such sale", 99999, kCashier, "Comprobante no encontrado."},
        {"the cancellation itself", nc.id, kCashier, "Esta operación ya corresponde a una anulación previa."},
        {"a sale already cancelled", first.id, kCashier, "Esta venta ya fue anulada o devuelta por completo."},
    };
    // Counted after the three sales above, so the comparison at the end covers just the refused
    // attempts.
    const size_t sales = data::sales(*db).count();
    const double stock = stored(mate).stock;
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cancelFailure(c.id, c.codes), c.message);
    }
    EXPECT_EQ(data::sales(*db).count(), sales);
    EXPECT_EQ(stored(mate).stock, stock);
    EXPECT_EQ(noted.count(), 0);
}

TEST_F(CancelTest, OnlyWhatIsStillOutGoesBack) {
    const auto mate = addProduct("Mate", 250, 10);
    const auto yerba = addProduct("Yerba", 100, 5);
    const auto remera = addVariantProduct("Remera", 1000);
    const auto gone = addProduct("Termo", 100, 3);
    // Its line in the sale still names the product by id, but there is nowhere to put the unit
    // back.
    db->write([&] { data::products(*db).remove(gone.id); });

    // The subtotal comes from the quantity and the price, and stays empty when there is no
    // quantity. The returned count says how many units came back before the cancellation.
    auto item = [](const data::Product& p, std::optional<double> q, double returned,
                   std::optional<QString> sku = std::nullopt) {
        data::SaleItem i;
        i.productId = p.id;
        i.productName = p.name;
        i.quantity = q;
        i.subtotal = q ? std::optional<double>(*q * p.price) : std::nullopt;
        i.returnedQuantity = returned;
        i.selectedVariantSku = sku;
        i.syncId = newId();
        return i;
    };
    data::SaleItem noProduct;
    noProduct.productName = "Envío";
    noProduct.quantity = 1;
    // The total adds 750 for the mates, 2000 for the shirts and 100 for the removed product. The
    // lines without a subtotal add nothing.
    const data::Sale sale = storeSale({item(mate, 3, 1),  // one came back through an exchange
                                       item(yerba, std::nullopt, 0),  // no quantity: one unit
                                       item(remera, 2, 0, QString("REM-X")),  // a variant no longer there
                                       item(gone, 1, 0), noProduct},
                                      2850);  // what its lines add up to
    const data::Sale nc = cancel(sale.id);

    // Two of the three mates were still out, so 10 + 2, as this sale never took its stock. The
    // line without a quantity returns one unit, 5 + 1, and the missing variant leaves the shirt at
    // 9.
    EXPECT_EQ(stored(mate).stock, 12);
    EXPECT_EQ(stored(yerba).stock, 6);
    EXPECT_EQ(stored(remera).stock, 9);
    // The exchanged mate was paid back with a voucher: only the rest is
    // annulled, so the drawer does not pay it out a second time.
    EXPECT_EQ(nc.total, -2600);
    // Lines that put nothing back in stock are still in the cancellation, because their value is
    // being annulled too. The total falls short of the 2850 only by the 250 of the mate already
    // returned.
    ASSERT_EQ(nc.items.size(), 5u);
    EXPECT_EQ(nc.items[0].quantity, -2);
    EXPECT_EQ(nc.items[0].subtotal, -500);
    EXPECT_EQ(nc.items[1].quantity, -1);
    EXPECT_EQ(nc.items[1].subtotal, 0);
    const auto moves = cancelMovements();
    ASSERT_EQ(moves.size(), 2u);
    // The order of the movements is not fixed here, so only their sum is checked: two mates and
    // one yerba.
    EXPECT_EQ(moves[0].quantityChange + moves[1].quantityChange, 3);

    // A sale an exchange already took back in full has nothing left to cancel.
    data::Sale returned = storeSale({item(mate, 1, 1)}, 250);
    returned.isReturned = true;
    db->write([&] { data::sales(*db).put(returned); });
    EXPECT_EQ(cancelFailure(returned.id), "Esta venta ya fue anulada o devuelta por completo.");
}

TEST_F(CancelTest, AnOnAccountSaleTakesItsDebitBackOffTheBalance) {
    // The third row ends at 0 because 200 + 1000 - 1100 leaves 100 of debt, and taking the 1000 of
    // the sale off it would go below zero.
    struct Case {
        const char* what;
        double balanceBefore, vouchers, paidMeanwhile, balanceAfter;
    };
    const std::vector<Case> cases = {
        {"the whole debit", 200, 0, 0, 200},
        {"only what the vouchers did not pay", 200, 300, 0, 200},
        {"a balance paid meanwhile does not go below 0", 200, 0, 1100, 0},
    };
    const auto mate = addProduct("Mate", 1000, 50);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data::Client client = addClient("Cliente", c.balanceBefore, newId());
        const data::Sale sale = sell({line(mate, 1)}, kCurrentAccountMethod, client, c.vouchers);
        client = *data::clients(*db).get(client.id);
        // Confirms the debit before undoing it: with a voucher of 300 only 700 reaches the
        // account, 200 + 700 = 900, and the cancellation has to take off those 700 and not 1000.
        ASSERT_EQ(client.balance, c.balanceBefore + 1000 - c.vouchers);
        client.balance -= c.paidMeanwhile;
        db->write([&] { data::clients(*db).put(client); });

        cancel(sale.id);
        const data::Client after = *data::clients(*db).get(client.id);
        EXPECT_EQ(after.balance, c.balanceAfter);
        // The new balance has to be sent again, so the client must not stay marked as synced.
        EXPECT_FALSE(after.isSynced);
    }
}

TEST_F(CancelTest, EachMeansGoesBackAsItWasPaid) {
    // $4000 paid with a $2950 voucher and $1050 in the sale's method.
    struct Case {
        const char* what;
        QString method;
        QString key;  // the shift total the method's part counts in
        double cashMoves, balanceAfter;
    };
    const std::vector<Case> cases = {
        {"cash", "Efectivo", cash::keys::cash, -1050, 0},
        {"card", kDebitCardMethod, cash::keys::debitCard, 0, 0},
        {"current account", kCurrentAccountMethod, cash::keys::currentAccount, 0, 0},
    };
    const auto mate = addProduct("Mate", 4000, 50);
    cash::CashRegisterService shift(*db, clock);
    // Opened before the sales so that they fall within the shift. The opening 500 never matters,
    // as only differences between two readings are compared.
    shift.openShift("Ana", 500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data::Client client = addClient("Cliente", 0, newId());
        const data::Sale sale = sell({line(mate, 1)}, c.method, client, 2950);
        // Read after the sale, so the differences below are the work of the cancellation alone.
        const cash::ShiftTotals before = shift.getActiveSessionSales();

        const data::Sale nc = cancel(sale.id);
        EXPECT_EQ(nc.total, -4000);
        EXPECT_EQ(nc.paymentMethod, c.method);
        // The voucher part comes back as a new voucher of the client.
        ASSERT_TRUE(nc.appliedVoucherCodes && nc.appliedVoucherCodes->size() == 1);
        EXPECT_EQ(nc.appliedVouchersAmount, 2950);
        const auto voucher = data::voucherWithCode(data::vouchers(*db).query(), nc.appliedVoucherCodes->front()).findFirst();
        ASSERT_TRUE(voucher);
        // A new code, since the voucher the client paid with is already spent. The new one names
        // the annulled sale as its origin, not the cancellation.
        EXPECT_NE(voucher->code, sale.appliedVoucherCodes->front());
        EXPECT_EQ(voucher->remainingAmount, 2950);
        EXPECT_TRUE(data::isVoucherUsable(*voucher, clock.now()));
        EXPECT_EQ(voucher->clientId, client.id);
        EXPECT_EQ(voucher->saleIdOrigin, sale.id);
        EXPECT_EQ(*data::sales(*db).get(nc.id)->appliedVouchersAmount, 2950);

        // The method's part leaves the method's total; the drawer moves by cash only.
        const cash::ShiftTotals after = shift.getActiveSessionSales();
        // 4000 - 2950 = 1050 leaves the method's own total in every case, but it leaves the drawer
        // only when the method was cash. Total sales fall by the full 4000, as the voucher part
        // was also sold.
        EXPECT_EQ((after[c.key] - before[c.key]).amount(), -1050);
        EXPECT_EQ((after[cash::keys::expectedCash] - before[cash::keys::expectedCash]).amount(), c.cashMoves);
        EXPECT_EQ((after[cash::keys::totalSales] - before[cash::keys::totalSales]).amount(), -4000);
        // The account ends at 0 for each method. On the current account the sale added 1050 and
        // the cancellation took it off, and the other two never touched it.
        EXPECT_EQ(data::clients(*db).get(client.id)->balance, c.balanceAfter);
    }

    // A sale the vouchers paid in full gives everything back as store credit.
    const data::Sale byVoucher = sell({line(mate, 1)}, kVoucherMethod, std::nullopt, 4000);
    const cash::ShiftTotals before = shift.getActiveSessionSales();
    const data::Sale nc = cancel(byVoucher.id);
    EXPECT_EQ(nc.appliedVouchersAmount, 4000);
    EXPECT_EQ(shift.getActiveSessionSales()[cash::keys::expectedCash], before[cash::keys::expectedCash]);
}

TEST_F(CancelTest, AfterAnExchangeOnlyTheRestLeavesTheAccount) {
    const auto mate = addProduct("Mate", 1000, 50);
    data::Client client = addClient("Cliente", 0, newId());
    data::Sale sale = sell({line(mate, 2)}, kCurrentAccountMethod, client);
    // One mate came back and was paid with a voucher.
    sale = *data::sales(*db).get(sale.id);
    // Marks the return by hand, so neither the stock nor the account has moved for it yet. That is
    // why the stock ends at 50 - 2 + 1 = 49 and the debt at 2000 - 1000 = 1000.
    sale.items[0].returnedQuantity = 1;
    sale.hasPartialReturn = true;
    db->write([&] { data::sales(*db).put(sale); });

    const data::Sale nc = cancel(sale.id);
    EXPECT_EQ(nc.total, -1000);
    EXPECT_EQ(data::clients(*db).get(client.id)->balance, 1000);
    EXPECT_EQ(stored(mate).stock, 49);
}

// What a return takes off an on-account sale's debt is no money in the
// drawer, nor is the cancellation of the rest.
TEST_F(CancelTest, AReturnAndTheCancellationOfAnAccountSaleMoveNoCash) {
    const auto mate = addProduct("Mate", 1000, 50);
    data::Client client = addClient("Cliente", 0, newId());
    cash::CashRegisterService shift(*db, clock);
    shift.openShift("Ana", 500);
    const data::Sale sale = sell({line(mate, 3)}, kCurrentAccountMethod, client);
    const cash::ShiftTotals before = shift.getActiveSessionSales();

    // The permission check is answered with yes for every code, because only the movement of money
    // is under test.
    ExchangeService exchanges([](const QString&) { return true; }, *db, {.clock = &clock, .notes = &notes, .newVoucherCode = {}});
    // The sale still owed 3000, so the whole 1000 of the returned mate, 100000 cents, comes off
    // the account.
    EXPECT_EQ(exchanges.processReturn(sale.id, {1}).accountCredit, Money::fromCents(100000));
    EXPECT_EQ(shift.getActiveSessionSales()[cash::keys::expectedCash], before[cash::keys::expectedCash]);
    // Less debt after a return is not a payment from the client, so it must not raise that total
    // of the shift either.
    EXPECT_EQ(shift.getActiveSessionSales()[cash::keys::clientPayments], before[cash::keys::clientPayments]);
    cancel(sale.id);
    EXPECT_EQ(shift.getActiveSessionSales()[cash::keys::expectedCash], before[cash::keys::expectedCash]);
    // 3000 - 1000 for the return - 2000 for the cancellation.
    EXPECT_EQ(data::clients(*db).get(client.id)->balance, 0);
}

TEST_F(CancelTest, AFailingWriteStoresNothingAndSendsNoNote) {
    const auto mate = addProduct("Mate", 250, 10);
    const data::Sale sale = sell({line(mate, 2)});
    // The movement is written after the cancellation and the stock.
    installTrigger(R"(CREATE TRIGGER fail_movement AFTER INSERT ON "StockMovement"
                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    const QString error = cancelFailure(sale.id);
    EXPECT_TRUE(error.contains("disco lleno")) << error.toStdString();
    // By the time the movement fails, the cancellation and the stock have been written, so these
    // figures hold only if all the writes are undone together. A stock of 10 would mean that the
    // goods came back without a cancellation.
    EXPECT_EQ(data::sales(*db).count(), 1u);
    EXPECT_FALSE(data::sales(*db).get(sale.id)->isReturned);
    EXPECT_EQ(stored(mate).stock, 8);
    EXPECT_EQ(noted.count(), 0);
}

TEST_F(CancelTest, EditingCustomerDataChangesOnlyThoseFields) {
    const auto mate = addProduct("Mate", 250, 10);
    const data::Client lucia = addClient("Lucía", 0);
    const data::Sale sale = sell({line(mate, 2)}, "Efectivo", lucia);
    const Instant later = soldAt.plusDays(2);
    clock.set(later);

    // The order of the rows matters, as both edit the same sale. The second sends an empty method
    // and must find the one stored by the first, not the one the sale was made with.
    struct Case {
        const char* what;
        QString name, document, vat, method, expectedMethod;
    };
    const std::vector<Case> cases = {
        {"a new method", "Lucía Gómez", "27-30111222-4", "Monotributo", "Transferencia", "Transferencia"},
        {"an empty method keeps the stored one; empty texts are stored empty", "", "", "", "",
         "Transferencia"},
    };
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No permission is needed to correct a receipt's customer.
        const data::Sale edited =
            test::await(service({})->updateSaleCustomerData(sale.id, c.name, c.document, c.vat, c.method));
        const data::Sale kept = *data::sales(*db).get(sale.id);
        EXPECT_EQ(kept.clientName, c.name);
        EXPECT_EQ(kept.clientDocument, c.document);
        EXPECT_EQ(kept.clientVatCondition, c.vat);
        EXPECT_EQ(kept.paymentMethod, c.expectedMethod);
        EXPECT_EQ(edited.paymentMethod, c.expectedMethod);
        // The name and document are only text on the receipt: the link to the client stays, even
        // when that text is emptied.
        EXPECT_EQ(kept.clientId, lucia.id);
        EXPECT_EQ(kept.total, sale.total);
        EXPECT_EQ(kept.items.size(), sale.items.size());
        EXPECT_EQ(kept.invoiceLetter, "X");
        // An edited receipt has to be sent again, and its update time is that of the edit, two
        // days after the sale.
        EXPECT_FALSE(kept.isSynced);
        EXPECT_EQ(kept.lastUpdated, later);
    }
    // One note for each edit, including the one that keeps the method. The sale came before the
    // spy and is not counted.
    ASSERT_EQ(noted.count(), 2);
    EXPECT_EQ(noted.at(0).at(0).toString(), "comprobante editado");

    try {
        test::await(service()->updateSaleCustomerData(99999, "X", "", "", ""));
        // Reached only when nothing was thrown. It records the failure without throwing, so the
        // catch below does not swallow it.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(errorText(e), "Comprobante no encontrado.");
    }
}
