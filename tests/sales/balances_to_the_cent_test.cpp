// Debts made and paid in parts through the real services end at exactly
// zero: a client's from on-account sales paid from the profile and the
// follow-ups, a supplier's from purchases on account, a carrier's from
// route fees. A balance that an earlier version left a residue under half a
// cent reads as settled, and the first write stores it clean.

#include <gtest/gtest.h>

#include "clients/clients_repository.h"
#include "data/balance.h"
#include "data/database_service.h"
#include "data/finance_repository.h"
#include "data/records.h"
#include "logistics/delivery_service.h"
#include "logistics/logistics_provider_service.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/state/scheduler.h"
#include "pos/pos_records.h"
#include "sales/service/sales_service.h"
#include "suppliers/suppliers_repository.h"
#include "support/await.h"
#include "support/sales_service_for.h"
#include "support/store_test.h"

using namespace bk;

namespace {

// In each row the payments add up, in decimal, to exactly what was made, and no payment exceeds
// what is left when its turn comes. A new row must keep both rules, since an overpayment by a
// client or to a supplier is refused.
struct Debt {
    std::vector<double> made;  // each an on-account sale, purchase or route fee
    std::vector<double> paid;
};

// The amounts are ones that binary doubles cannot hold exactly. Plain subtraction of the first
// row, 1.10 - 1.00 - 0.10, leaves about 8.3e-17, and 0.30 - 0.10 - 0.20 ends slightly below zero.
// The last row builds one debt from two entries: 1500.10 + 300.20 = 1800.30, paid as 1000 and
// 800.30.
const std::vector<Debt> kDebts = {
    {{1.10}, {1.00, 0.10}},
    {{100.30}, {100.10, 0.20}},
    {{0.30}, {0.10, 0.20}},
    {{5.70}, {5.00, 0.70}},
    {{1500.10, 300.20}, {1000, 800.30}},
};

// Labels a failure with its row; the first one reads "1.1 paid 1 0.1".
QString debtText(const Debt& d) {
    QStringList parts;
    for (double m : d.made) parts << QString::number(m);
    parts << "paid";
    for (double p : d.paid) parts << QString::number(p);
    return parts.join(' ');
}

// Turns the outcome of a payment into text, so one comparison checks both that it was refused and
// why. A payment that goes through yields "<accepted>", which matches no expected message and
// shows up in the failure.
QString refusalOf(const std::function<void()>& pay) {
    try {
        pay();
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return "<accepted>";
}

class BalancesToTheCent : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = &data::database();
        // One product serves all the sales and purchases. Its price of 1 does not matter, because
        // each cart line sets its own unit price; the stock of 1000 is far more than the tests
        // sell.
        product = test::storeProduct(*store, "Yerba", 1, 1000);
    }

    // One on-account sale of `amount` to the client, rung at the counter.
    void sellOnAccount(const data::Client& client, double amount) {
        sales::CartLine line;
        line.product = product;
        line.quantity = 1;
        line.unitPrice = amount;
        sales::SaleRequest r;
        r.lines = {line};
        // The caller's copy still has the balance it was created with. Reading the client again
        // gives the second sale of a row the debt left by the first.
        r.client = *data::clients(*store).get(client.id);
        r.receiptType = "Comprobante X (Uso Interno)";
        r.paymentMethod = "Cuenta Corriente";
        r.total = amount;
        // Waiting here means the sale has finished before the next sale or payment begins.
        test::await(test::salesService(*store, {.environment = {.clock = &clock, .notes = &notes}})
                        ->createSale(std::move(r)));
    }

    store::Database* store = nullptr;
    data::Product product;
    FakeClock clock{Instant::fromLocal(2025, 3, 5, 10, 0)};
    // Must stay above notes, which is built from it: members are initialised in the order they are
    // declared.
    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
};

TEST_F(BalancesToTheCent, AClientsDebtPaidInPartsEndsAtZeroAndRefusesAnotherCent) {
    int n = 0;
    for (const Debt& debt : kDebts) {
        SCOPED_TRACE(debtText(debt).toStdString());
        // Clients of earlier rows stay in the store, so each row gets its own client with a
        // distinct document number, from 20000001 up.
        const data::Client client = test::storeClient(*store, "Cliente", 0, QString::number(20000000 + ++n));
        for (double amount : debt.made) sellOnAccount(client, amount);
        clients::ClientsRepository profile(*store, clock, notes);
        data::FinanceRepository followUps(*store, clock, notes);
        // The profile's payment and the follow-ups' collection take turns.
        for (size_t i = 0; i < debt.paid.size(); ++i) {
            // Even positions go through the profile and odd ones through the follow-ups. In the
            // first row the profile takes 1.00 and the follow-ups must then accept 0.10 against
            // the balance the profile stored.
            if (i % 2 == 0)
                profile.registerAccountPayment(client.id, debt.paid[i]);
            else
                followUps.collectClientBalance(client.id, debt.paid[i]);
        }
        const data::Client after = *data::clients(*store).get(client.id);
        // An exact comparison on purpose: a tolerance would let through the very residue this test
        // looks for.
        EXPECT_EQ(after.balance, 0.0);
        EXPECT_FALSE(data::owesSomething(after.balance));
        for (const data::Client& c : followUps.clientsWithBalance()) EXPECT_NE(c.id, client.id);
        EXPECT_EQ(refusalOf([&] { profile.registerAccountPayment(client.id, 0.01); }),
                  "El pago supera la deuda de $0.00");
        EXPECT_EQ(refusalOf([&] { followUps.collectClientBalance(client.id, 0.01); }),
                  "El pago supera la deuda de $0.00");
    }
}

TEST_F(BalancesToTheCent, ASuppliersDebtFromPurchasesOnAccountPaidInPartsEndsAtZero) {
    int n = 0;
    for (const Debt& debt : kDebts) {
        SCOPED_TRACE(debtText(debt).toStdString());
        suppliers::SuppliersRepository repository(*store, clock, notes);
        data::Supplier supplier;
        supplier.name = "Distribuidora";
        supplier.documentNumber = QString::number(30000000 + ++n);
        // The id used by the payments and lookups below is read from this same object after
        // saving.
        repository.saveSupplier(supplier);
        for (double amount : debt.made) {
            suppliers::PurchaseRequest purchase;
            purchase.supplier = supplier;
            data::PurchaseItem item;
            item.productId = product.id;
            item.productName = product.name;
            item.quantity = 1;
            item.costPrice = amount;
            item.subtotal = amount;
            purchase.lines = {item};
            purchase.paymentMethod = "Cuenta Corriente";
            purchase.total = amount;
            repository.registerPurchase(purchase);
        }
        data::FinanceRepository payables(*store, clock, notes);
        for (size_t i = 0; i < debt.paid.size(); ++i) {
            // As with clients, the two ways of paying alternate, so each starts from a balance the
            // other wrote.
            if (i % 2 == 0)
                repository.registerSupplierPayment(supplier.id, debt.paid[i], std::nullopt);
            else
                payables.paySupplierBalance(supplier.id, std::nullopt, debt.paid[i]);
        }
        EXPECT_EQ(data::suppliers(*store).get(supplier.id)->balance, 0.0);
        for (const data::Supplier& s : payables.suppliersWithBalance()) EXPECT_NE(s.id, supplier.id);
        EXPECT_EQ(refusalOf([&] { payables.paySupplierBalance(supplier.id, std::nullopt, 0.01); }),
                  "El pago supera la deuda de $0.00");
    }
}

TEST_F(BalancesToTheCent, ACarriersFeesPaidInPartsEndAtZeroAndACentMoreIsAnAdvanceTheNextFeeRaises) {
    logistics::LogisticsProviderService drivers(*store, [](const QString&) { return true; }, clock, notes);
    logistics::DeliveryService delivery(*store, clock, notes);
    for (const Debt& debt : kDebts) {
        SCOPED_TRACE(debtText(debt).toStdString());
        data::LogisticsProvider carrier;
        carrier.name = "Flete";
        carrier.type = "Flete Externo";
        // With a fixed fee the debt follows the rate set for each sheet, not the sale's total of
        // 10.
        carrier.paymentType = logistics::kFeeFixed;
        drivers.saveProvider(carrier);
        // Adds one fee to the carrier's debt by completing a route. It starts from the stored
        // provider because the outer carrier object is not refreshed as fees and payments change
        // the balance.
        const auto completeSheet = [&](double fee) {
            // The fee of each sheet is the rate when it is completed.
            data::LogisticsProvider stored = *drivers.getProvider(carrier.id);
            stored.paymentRate = fee;
            drivers.saveProvider(stored);
            data::Sale sale;
            sale.date = clock.now();
            sale.total = 10;
            sale.paymentMethod = "Efectivo";
            store->write([&] { data::sales(*store).put(sale); });
            data::DeliveryRoute route;
            route.date = clock.now();
            route.driverId = carrier.id;
            route.driverName = carrier.name;
            route.status = logistics::kRoutePending;
            route.saleIds = {sale.id};
            // A failed ASSERT inside a lambda leaves only the lambda, so the test would go on and
            // the balance checks below would fail too.
            ASSERT_TRUE(delivery.createRouteSheet(route).empty());
            delivery.changeRouteStatus(route, logistics::kRouteCompleted);
        };
        for (double fee : debt.made) completeSheet(fee);
        for (double amount : debt.paid) drivers.registerLogisticsPayment(carrier.id, QString(), amount);
        EXPECT_EQ(drivers.getProvider(carrier.id)->balance, 0.0);
        // A carrier may be paid ahead: the cent stays owed back until a fee.
        drivers.registerLogisticsPayment(carrier.id, QString(), 0.01);
        // Unlike a client's or a supplier's debt, this balance may go below zero: 0 - 0.01 =
        // -0.01, which counts as negative but not as something owed.
        EXPECT_EQ(drivers.getProvider(carrier.id)->balance, -0.01);
        EXPECT_TRUE(data::balanceOf(drivers.getProvider(carrier.id)->balance).isNegative());
        EXPECT_FALSE(data::owesSomething(drivers.getProvider(carrier.id)->balance));
        completeSheet(0.3);
        // The advance is used up by the new fee: -0.01 + 0.30 = 0.29.
        EXPECT_EQ(drivers.getProvider(carrier.id)->balance, 0.29);
    }
}

TEST_F(BalancesToTheCent, AResidueLeftByAnEarlierVersionReadsAsPaidAndTheNextWriteStoresItClean) {
    // The balance is planted directly, with the size of residue that 1.10 - 1.00 - 0.10 leaves in
    // doubles.
    const data::Client client = test::storeClient(*store, "Cliente", 8.3e-17);
    EXPECT_FALSE(data::owesSomething(client.balance));
    data::FinanceRepository followUps(*store, clock, notes);
    for (const data::Client& c : followUps.clientsWithBalance()) EXPECT_NE(c.id, client.id);
    clients::ClientsRepository profile(*store, clock, notes);
    EXPECT_EQ(refusalOf([&] { profile.registerAccountPayment(client.id, 0.01); }),
              "El pago supera la deuda de $0.00");

    sellOnAccount(client, 1.10);
    EXPECT_EQ(data::clients(*store).get(client.id)->balance, 1.10);
    // Half a cent or more is a cent: it is owed.
    EXPECT_TRUE(data::owesSomething(0.005));
    EXPECT_FALSE(data::owesSomething(0.0049));
    // The change is worked out in whole cents: 30 - 10 = 20, giving exactly 0.2. Subtracting the
    // doubles would give 0.20000000000000004 and fail this comparison.
    EXPECT_EQ(data::changedBalance(0.30000000000000004, Money::fromCents(-10)), 0.2);
    // Taking 50 cents from 10 stops at zero instead of leaving -0.40.
    EXPECT_EQ(data::changedBalance(0.1, Money::fromCents(-50)), 0.0);
}

}  // namespace
