// The finance repository over a real store: collections and supplier
// payments, cheque and card-coupon records, the lists with a balance, and the
// agenda and card figures derived from the lists.

#include <gtest/gtest.h>

#include <cmath>

#include "data/finance_repository.h"
#include "platform/core/errors.h"
#include "data/database_service.h"
#include "data/payment_records.h"
#include "data/records.h"
#include "platform/state/scheduler.h"
#include "support/await.h"
#include "support/recorded_notes.h"
#include "support/temp_dir.h"

using namespace bk;
using data::CheckStatus;
using data::CheckType;

namespace {

// Checks each repository call by reading the store back afterwards. Free builders make unsaved
// records with fixed dates, and the fixture opens a store in a temporary directory, seeds clients
// and suppliers directly through put, and then calls the repository. A fake clock lets timestamps
// be compared exactly, and noted collects what was announced. The agenda and card figure tests
// need no store, since those functions work only from the lists passed in. The last test hands the
// store over to the database service, so it must release it again at the end.
data::CheckRecord cheque(CheckType type, CheckStatus status, double amount,
                         std::optional<double> net = std::nullopt) {
    data::CheckRecord c;
    c.amount = amount;
    c.netAmount = net;
    c.bank = "Galicia";
    c.checkNumber = "0012345";
    c.checkType = type;
    c.status = status;
    c.issuerName = "Ferretería Sur";
    c.issueDate = Instant::fromLocal(2025, 6, 1);
    c.paymentDate = Instant::fromLocal(2025, 6, 20);
    return c;
}

// Net is a separate argument and is not worked out from gross less commission, so a test can pass
// figures that don't add up, such as 1000, 30 and 950, and show which field a sum reads.
data::CardTransaction coupon(const QString& status, double gross, double commission, double net) {
    data::CardTransaction t;
    t.cardBrand = "Visa";
    t.cardType = "Crédito";
    t.status = status;
    t.grossAmount = gross;
    t.commissionAmount = commission;
    t.commissionRate = 3;
    t.netAmount = net;
    t.transactionDate = Instant::fromLocal(2025, 6, 1, 12);
    t.estimatedSettlementDate = Instant::fromLocal(2025, 6, 15);
    return t;
}

// Member order matters: notes and noted point into recorded, which must come first, and repo is
// built on *db, so it is declared after it and destroyed before it.
class FinanceRepo : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
        repo = std::make_unique<data::FinanceRepository>(*db, clock, *notes);
    }

    // Callers must keep the returned copy: the store fills in the id on the local record, and
    // tests look rows up by that id.
    template <class T>
    T put(T record) {
        db->write([&] { db->collection<T>().put(record); });
        return record;
    }

    data::Client client(const QString& doc, double balance, bool deleted = false) {
        data::Client c;
        c.name = doc;
        c.documentNumber = doc;
        c.accountType = "Consumidor Final";
        c.defaultInvoiceType = "Factura B";
        c.balance = balance;
        c.isDeleted = deleted;
        // Starts as synced so that a false read later can only come from the payment under test.
        c.isSynced = true;
        return put(c);
    }

    data::Supplier supplier(const QString& doc, double balance) {
        data::Supplier s;
        s.name = doc;
        s.documentNumber = doc;
        s.balance = balance;
        s.isSynced = true;
        return put(s);
    }

    FakeClock clock{Instant::fromLocal(2025, 6, 10, 16, 45)};
    test::RecordedNotes recorded;
    state::ChangeNotes* notes = &recorded.notes;
    std::vector<QString>& noted = recorded.noted;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<data::FinanceRepository> repo;
};

TEST_F(FinanceRepo, CollectingFromAClientLowersTheBalanceAndNeverTakesMoreThanOwed) {
    const data::Client c = client("20304050", 500);
    // Forgets whatever was noted during seeding, so the comparison at the end covers the
    // repository's calls alone.
    noted.clear();
    // An amount above the debt throws before anything is written: no payment record appears and
    // the balance stays at 500.
    EXPECT_THROW(repo->collectClientBalance(c.id, 99999), AppError);
    EXPECT_EQ(data::paymentRecords(*db).count(), 0u);
    EXPECT_DOUBLE_EQ(data::clients(*db).get(c.id)->balance, 500);
    // Paying exactly what is owed is the upper limit and is accepted, taking 500 down to 0.
    repo->collectClientBalance(c.id, 500, std::nullopt, std::nullopt, QStringLiteral("WIN-AAAA-0000-0001"));
    const auto after = *data::clients(*db).get(c.id);
    EXPECT_DOUBLE_EQ(after.balance, 0);
    EXPECT_FALSE(after.isSynced);
    EXPECT_EQ(after.lastUpdated, clock.now());
    const auto payments = data::paymentRecords(*db).query().findAll();
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_DOUBLE_EQ(payments[0].amount, 500);
    EXPECT_EQ(payments[0].clientId, c.id);
    EXPECT_TRUE(payments[0].syncId && !payments[0].syncId->isEmpty());
    EXPECT_EQ(payments[0].terminalId, QString("WIN-AAAA-0000-0001"));  // its drawer counts it

    // An unknown client id is ignored without an exception, unlike an excessive amount, and leaves
    // the payment count at 1.
    repo->collectClientBalance(777, 10);
    EXPECT_EQ(data::paymentRecords(*db).count(), 1u);
    // A refused payment and one for a client that is gone wrote nothing to announce.
    EXPECT_EQ(noted, (std::vector<QString>{"pago de cuenta"}));
}

// The debt runs 1000, then 600 after the payment of 400, then 0 after the payment of 600. The
// refused attempts in between must not move it, or the last payment would not clear it exactly.
TEST_F(FinanceRepo, PayingASupplier) {
    const data::Supplier s = supplier("30-7000-1", 1000);
    noted.clear();
    repo->paySupplierBalance(s.id, std::nullopt, 400);
    // Caught by hand because the message matters too: it quotes the remaining 600, not the
    // original 1000. Reaching the line after the call means nothing was thrown.
    try {
        repo->paySupplierBalance(s.id, QString("Saldo factura 12"), 900);
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "El pago supera la deuda de $600.00");
    }
    // NaN needs its own refusal, because every ordering comparison with it is false and a plain
    // "greater than the debt" test would let it through to the balance.
    EXPECT_THROW(repo->paySupplierBalance(s.id, std::nullopt, std::nan("")), AppError);
    EXPECT_EQ(data::supplierPayments(*db).count(), 1u);
    repo->paySupplierBalance(s.id, QString("Saldo factura 12"), 600);
    const auto after = *data::suppliers(*db).get(s.id);
    EXPECT_DOUBLE_EQ(after.balance, 0);
    EXPECT_FALSE(after.isSynced);
    EXPECT_EQ(after.lastUpdated, clock.now());
    const auto payments = data::supplierPayments(*db).query().findAll();
    ASSERT_EQ(payments.size(), 2u);
    // A payment without a note keeps an empty optional rather than an empty string.
    EXPECT_FALSE(payments[0].note.has_value());
    EXPECT_DOUBLE_EQ(payments[0].amount, 400);
    EXPECT_EQ(payments[1].note, QString("Saldo factura 12"));
    EXPECT_DOUBLE_EQ(payments[1].amount, 600);
    EXPECT_EQ(payments[1].date, clock.now());

    repo->paySupplierBalance(9999, std::nullopt, 5);
    EXPECT_EQ(data::supplierPayments(*db).count(), 2u);
    // Two announcements for the payments of 400 and 600; the two refusals and the unknown supplier
    // 9999 added none.
    EXPECT_EQ(noted, (std::vector<QString>(2, "pago a proveedor")));
}

TEST_F(FinanceRepo, ChequeRecords) {
    data::CheckRecord received = cheque(CheckType::thirdParty, CheckStatus::inPortfolio, 1000, 950);
    received.supplierId = 4;
    received.recipientSupplierName = QString("Antes");
    received.rejectionReason = QString("sin fondos");
    received.notes = QString("de mostrador");
    received.clientId = 8;
    received.saleId = 31;
    repo->saveCheque(received);
    // saveCheque writes the new id back into the caller's record, which the later calls rely on.
    ASSERT_NE(received.id, store::autoIncrementId);
    auto back = *data::checkRecords(*db).get(received.id);
    EXPECT_EQ(back.clientId, 8);
    EXPECT_EQ(back.saleId, 31);
    EXPECT_FALSE(back.statusUpdatedAt.has_value());  // stored as built

    // Moves the clock on by one second, so the status time can be told apart from the time of
    // saving.
    clock.advanceMicros(1'000'000);
    repo->updateChequeStatus(received.id, CheckStatus::deposited);
    back = *data::checkRecords(*db).get(received.id);
    EXPECT_EQ(back.status, CheckStatus::deposited);
    EXPECT_EQ(back.statusUpdatedAt, clock.now());
    // Without a supplier name, a status change leaves the recipient and the supplier id as they
    // were.
    EXPECT_EQ(back.recipientSupplierName, QString("Antes"));
    EXPECT_EQ(back.supplierId, 4);

    // Passing a name replaces the recipient and clears the supplier id, so the old id 4 doesn't
    // stay beside a different name. The other fields, rejection reason included, survive the
    // change.
    repo->updateChequeStatus(received.id, CheckStatus::transferredToSupplier, QString("Molinos SA"));
    back = *data::checkRecords(*db).get(received.id);
    EXPECT_EQ(back.status, CheckStatus::transferredToSupplier);
    EXPECT_EQ(back.recipientSupplierName, QString("Molinos SA"));
    EXPECT_FALSE(back.supplierId.has_value());
    EXPECT_EQ(back.rejectionReason, QString("sin fondos"));
    EXPECT_EQ(back.notes, QString("de mostrador"));
    EXPECT_DOUBLE_EQ(*back.netAmount, 950);

    // Updating or deleting an id that isn't stored does nothing and doesn't throw.
    repo->updateChequeStatus(5555, CheckStatus::bounced);
    repo->deleteCheque(received.id);
    repo->deleteCheque(5555);
    EXPECT_EQ(data::checkRecords(*db).count(), 0u);
    EXPECT_TRUE(noted.empty());  // local records announce nothing
}

TEST_F(FinanceRepo, CardCouponsAndExpenses) {
    data::CardTransaction t = coupon("pending", 1000, 30, 970);
    repo->saveCardTransaction(t);
    repo->settleCardTransaction(t.id);
    auto back = *data::cardTransactions(*db).get(t.id);
    EXPECT_EQ(back.status, "settled");
    EXPECT_EQ(back.actualSettlementDate, clock.now());
    // One day in microseconds. Settling a coupon that is already settled is allowed and overwrites
    // the settlement date with the current time.
    clock.advanceMicros(86'400'000'000LL);
    repo->settleCardTransaction(t.id);
    EXPECT_EQ(data::cardTransactions(*db).get(t.id)->actualSettlementDate, clock.now());
    repo->settleCardTransaction(31337);
    repo->deleteCardTransaction(t.id);
    EXPECT_EQ(data::cardTransactions(*db).count(), 0u);

    data::OperatingExpense e;
    e.category = "Servicios";
    e.description = "Luz";
    e.amount = 12000;
    e.date = clock.now();
    e.paymentMethod = "Transferencia";
    e.paidFromCashRegister = false;
    repo->saveExpense(e);
    EXPECT_FALSE(data::operatingExpenses(*db).get(e.id)->paidFromCashRegister);
    repo->deleteExpense(e.id);
    // Deleting the same expense twice is harmless; the second call finds nothing to remove.
    repo->deleteExpense(e.id);
    EXPECT_EQ(data::operatingExpenses(*db).count(), 0u);
    EXPECT_TRUE(noted.empty());
}

TEST_F(FinanceRepo, ListsWithABalanceAndDueInvoices) {
    // Owing is decided on cents: a cent is owed, a residue under half a cent is not.
    const auto cent = client("a", 0.01);
    // A deleted client who still owes stays in the list, so the debt isn't lost from view.
    const auto deleted = client("b", 100, true);
    const auto small = client("c", 0.02);
    const auto big = client("d", 5000);
    client("e", 0.004);
    // Largest balance first: 5000, 100, 0.02, 0.01. The seeding order differs, so the result shows
    // real sorting. The 0.004 rounds to zero cents and drops out.
    const auto clients = repo->clientsWithBalance();
    ASSERT_EQ(clients.size(), 4u);
    EXPECT_EQ(clients[0].id, big.id);
    EXPECT_EQ(clients[1].id, deleted.id);
    EXPECT_EQ(clients[2].id, small.id);
    EXPECT_EQ(clients[3].id, cent.id);

    // The sort of residue floating-point subtraction leaves behind; suppliers follow the same rule
    // on cents as clients.
    supplier("s1", 8.3e-17);
    const auto owed = supplier("s2", 0.02);
    const auto suppliers = repo->suppliersWithBalance();
    ASSERT_EQ(suppliers.size(), 1u);
    EXPECT_EQ(suppliers[0].id, owed.id);

    auto order = [&](std::optional<Instant> due, double total) {
        data::PurchaseOrder o;
        o.date = Instant::fromLocal(2025, 6, 1);
        o.dueDate = due;
        o.supplierId = 7;
        o.supplierName = "Molinos";
        o.paymentMethod = due ? "Cuenta Corriente" : "Contado";
        o.total = total;
        return put(o);
    };
    // The totals 1, 2 and 3 only identify the orders. The one without a due date is left out, and
    // the rest come earliest first, so 5 June (3) precedes 1 July (1) even though it is already
    // past on the test clock.
    order(Instant::fromLocal(2025, 7, 1), 1);
    order(std::nullopt, 2);
    order(Instant::fromLocal(2025, 6, 5), 3);
    const auto due = repo->duePurchaseOrders();
    ASSERT_EQ(due.size(), 2u);
    EXPECT_DOUBLE_EQ(due[0].total, 3);
    EXPECT_DOUBLE_EQ(due[1].total, 1);
}

TEST(Agenda, EntriesTextsAndTotals) {
    const Instant yesterday = Instant::fromLocal(2025, 6, 9);
    auto received = cheque(CheckType::thirdParty, CheckStatus::inPortfolio, 1000, 950);
    // No net amount is given, so the agenda falls back to the face amount of 200; the cheque above
    // has one and counts as 950, not 1000.
    auto deposited = cheque(CheckType::thirdParty, CheckStatus::deposited, 200);
    deposited.paymentDate = Instant::fromLocal(2025, 6, 25);
    auto cleared = cheque(CheckType::thirdParty, CheckStatus::cleared, 999);
    // An own cheque goes out at its face amount, 700, even though a net of 650 is set.
    auto own = cheque(CheckType::own, CheckStatus::inPortfolio, 700, 650);
    own.paymentDate = Instant::fromLocal(2025, 6, 12);
    auto pending = coupon("pending", 1000, 30, 970);
    pending.installments = 1;
    auto settled = coupon("settled", 500, 15, 485);
    // Status is matched with exact case, so "Pending" is not taken as pending and yields no entry.
    auto oddCase = coupon("Pending", 500, 15, 485);
    data::PurchaseOrder invoice;
    invoice.dueDate = yesterday;
    invoice.invoiceNumber = QString("0003-00001234");
    invoice.supplierId = 7;
    invoice.total = 5000;
    data::PurchaseOrder noNumber = invoice;
    noNumber.invoiceNumber.reset();
    noNumber.dueDate = Instant::fromLocal(2025, 7, 1);
    noNumber.total = 100;

    const auto a = data::computeAgenda({received, deposited, cleared, own},
                                          {pending, settled, oddCase}, {invoice, noNumber});
    // Nine records go in and six come out: the cleared cheque, the settled coupon and the oddly
    // cased one are dropped. The assertion also stops the test before the loop below could index
    // past the end.
    ASSERT_EQ(a.entries.size(), 6u);
    struct Expect {
        const char* title;
        const char* subtitle;
        const char* group;
        double amount;
        bool income;
    };
    // Ascending date: invoice (9/6), own cheque (12/6), coupon (15/6),
    // received (20/6), deposited (25/6), invoice without number (1/7).
    const Expect expected[] = {
        {"Vto. Factura 0003-00001234", "Proveedor ID #7", "Facturas por Pagar", 5000, false},
        {"Cheque Propio Galicia N°0012345", "A debitar / vencer", "Cheques Propios Emitidos", 700, false},
        {"Liquidación Visa Crédito", "Cupón: S/N | Terminal: POS (1 cuota/s)", "Liquidación Tarjetas", 970,
         true},
        {"Cheque Galicia N°0012345", "Emisor: Ferretería Sur (En Cartera)", "Cheques a Cobrar", 950, true},
        {"Cheque Galicia N°0012345", "Emisor: Ferretería Sur (Depositado)", "Cheques a Cobrar", 200, true},
        {"Vto. Factura ", "Proveedor ID #7", "Facturas por Pagar", 100, false},
    };
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(a.entries[i].title, QString::fromUtf8(expected[i].title)) << i;
        EXPECT_EQ(a.entries[i].subtitle, QString::fromUtf8(expected[i].subtitle)) << i;
        EXPECT_EQ(a.entries[i].group, QString::fromUtf8(expected[i].group)) << i;
        EXPECT_DOUBLE_EQ(a.entries[i].amount, expected[i].amount) << i;
        EXPECT_EQ(a.entries[i].isIncome, expected[i].income) << i;
    }
    EXPECT_EQ(a.entries[0].date, yesterday);
    // Income is 2120 and outflow 5800, so the net is -3680; amounts stay positive in the entries
    // and isIncome decides the side.
    EXPECT_DOUBLE_EQ(a.incomeTotal, 950 + 200 + 970);
    EXPECT_DOUBLE_EQ(a.outflowTotal, 5000 + 700 + 100);
    EXPECT_DOUBLE_EQ(a.net, 2120 - 5800);

    const auto none = data::computeAgenda({}, {}, {});
    EXPECT_TRUE(none.entries.empty());
    EXPECT_DOUBLE_EQ(none.net, 0);
}

TEST(CardFigures, PendingSettledCommissionsAndGross) {
    // A coupon with any other status counts towards neither pending nor settled, yet still adds to
    // commission (30 + 60 + 15 + 1 = 106) and gross (1000 + 2000 + 500 + 10 = 3510).
    const auto s = data::computeCardSummary({coupon("pending", 1000, 30, 950), coupon("settled", 2000, 60, 1900),
                                                coupon("pending", 500, 15, 470), coupon("otro", 10, 1, 9)});
    EXPECT_DOUBLE_EQ(s.pendingNet, 1420);
    EXPECT_EQ(s.pendingCount, 2);
    EXPECT_DOUBLE_EQ(s.commissionTotal, 106);
    EXPECT_DOUBLE_EQ(s.settledNet, 1900);
    EXPECT_EQ(s.settledCount, 1);
    EXPECT_DOUBLE_EQ(s.grossTotal, 3510);
}

class CountingShiftRefresh : public data::CashShiftRefresh {
public:
    void invalidateShift() override { ++calls; }
    int calls = 0;
};

TEST_F(FinanceRepo, RefreshReloadsTheListsTheirFiguresAndTheShift) {
    // Ownership passes to the service, which is where data::database() finds the store. From here
    // db is empty, so put must not be used, and a local repository is built on the service's
    // store.
    data::DatabaseService::instance().setForTesting(std::move(db));
    db.reset();
    data::FinanceRepository local(data::database(), clock, *notes);
    {
        state::AppScope scope;
        auto shift = std::make_shared<CountingShiftRefresh>();
        // Registered before the refresh so that the call to the shift reaches this counter.
        scope.put<data::CashShiftRefresh>(shift);
        auto& providers = scope.get<data::FinanceProviders>();

        EXPECT_TRUE(providers.agenda.value().entries.empty());
        EXPECT_EQ(providers.cardSummary.value().pendingCount, 0);

        data::CardTransaction t = coupon("pending", 1000, 30, 970);
        local.saveCardTransaction(t);
        data::CheckRecord c = cheque(CheckType::thirdParty, CheckStatus::inPortfolio, 400);
        local.saveCheque(c);
        providers.refreshTrackingData();
        // The lists reload asynchronously; the figures are read only once both have arrived.
        test::await(providers.cheques.future());
        test::await(providers.cardTransactions.future());

        EXPECT_EQ(providers.agenda.value().entries.size(), 2u);
        // Net of the coupon, 970, plus the cheque's 400.
        EXPECT_DOUBLE_EQ(providers.agenda.value().incomeTotal, 1370);
        EXPECT_EQ(providers.cardSummary.value().pendingCount, 1);
        EXPECT_EQ(shift->calls, 1);

        local.settleCardTransaction(t.id);
        // Invalidating the coupon list alone is enough: summary and agenda both derive from it.
        // The settled coupon leaves the agenda, and only the cheque remains.
        providers.cardTransactions.invalidate();
        test::await(providers.cardTransactions.future());
        EXPECT_EQ(providers.cardSummary.value().settledCount, 1);
        EXPECT_EQ(providers.agenda.value().entries.size(), 1u);
    }
    // Runs after the inner block has ended, so the scope and its providers are gone before the
    // store is released.
    data::DatabaseService::instance().setForTesting(nullptr);
}

}  // namespace
