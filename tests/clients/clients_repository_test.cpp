// The clients repository over a real store: the current account's payment
// rule, saving from the form without overwriting a balance changed meanwhile,
// logical deletion and the per-client lists.

#include <gtest/gtest.h>

#include <cmath>

#include "clients/clients_repository.h"
#include "platform/core/errors.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/state/scheduler.h"
#include "support/await.h"
#include "support/recorded_notes.h"
#include "support/temp_dir.h"

using namespace bk;

namespace {

// Runs the clients repository on a real database in a temporary folder, with a clock the tests
// move by hand and a recorder for the change notes it sends. A typical test saves a client,
// changes it through the repository or straight in the store, then reads the row back and compares
// balance, stamp, sync flag and notes. Tests clear the recorded notes after their setup, so what
// is left belongs to the call under test. The repository holds references to the database, clock
// and notes, which is why it is declared last and destroyed first.
class ClientsRepo : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
        repo = std::make_unique<clients::ClientsRepository>(*db, clock, *notes);
    }

    // Document numbers are unique in the store, so each client in a test needs its own.
    data::Client newClient(const QString& document, double balance = 0) {
        data::Client c;
        c.name = "Cliente " + document;
        c.documentNumber = document;
        c.accountType = "Consumidor Final";
        c.defaultInvoiceType = "Factura B";
        c.balance = balance;
        return c;
    }

    // saveClient fills in the id and sync id on its argument, so the copy returned here can be
    // used for later calls.
    data::Client saved(data::Client c) {
        repo->saveClient(c);
        return c;
    }

    // The client must exist, as the result is dereferenced unchecked. Rows marked as deleted are
    // still found.
    data::Client stored(int64_t id) { return *data::clients(*db).get(id); }

    // What checkout does for a sale on current account.
    void chargeOnAccount(int64_t clientId, double total) {
        // Reads the row inside the write, so the total is added to the current balance and not to
        // an older copy.
        db->write([&] {
            data::Client c = stored(clientId);
            c.balance += total;
            c.isSynced = false;
            c.lastUpdated = clock.now();
            data::clients(*db).put(c);
        });
    }

    FakeClock clock{Instant::fromLocal(2025, 5, 2, 11, 30)};
    test::RecordedNotes recorded;
    state::ChangeNotes* notes = &recorded.notes;
    // An alias of the recorder's own list, so clearing it empties the recorder.
    std::vector<QString>& noted = recorded.noted;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<clients::ClientsRepository> repo;
};

TEST_F(ClientsRepo, PaymentLowersTheBalanceAndRecordsTheFullAmount) {
    struct Case {
        double balance, paid, left;
    };
    // The last case pays 0.004 more than the debt: the balance ends at 0 and not at -0.004, while
    // the payment record keeps 8050.004.
    const Case cases[] = {{1000, 250, 750}, {80.5, 80.5, 0}, {8050, 8050.004, 0}};
    int n = 0;
    for (const auto& c : cases) {
        data::Client client = saved(newClient(QString::number(++n), c.balance));
        // Marks the row as synced directly in the store, so the flag found cleared later can only
        // come from the payment.
        db->write([&] {
            client.isSynced = true;
            data::clients(*db).put(client);
        });
        // One second later, so the stamp of the payment differs from that of the save.
        clock.advanceMicros(1'000'000);
        noted.clear();
        repo->registerAccountPayment(client.id, c.paid);

        const data::Client after = stored(client.id);
        EXPECT_DOUBLE_EQ(after.balance, c.left) << c.balance << " - " << c.paid;
        EXPECT_FALSE(after.isSynced);
        EXPECT_EQ(after.lastUpdated, clock.now());
        const auto payments = repo->paymentsOf(client.id);
        ASSERT_EQ(payments.size(), 1u);
        EXPECT_DOUBLE_EQ(payments[0].amount, c.paid);
        EXPECT_EQ(payments[0].date, clock.now());
        ASSERT_TRUE(payments[0].syncId && !payments[0].syncId->isEmpty());
        // The payment gets a sync id of its own, not the client's.
        EXPECT_NE(payments[0].syncId, after.syncId);
        EXPECT_FALSE(payments[0].isSynced);
        EXPECT_EQ(noted, std::vector<QString>{"pago de cuenta"});
    }

    noted.clear();
    // An unknown client is ignored without an exception, and the count stays at the three payments
    // made above.
    repo->registerAccountPayment(987, 100);
    EXPECT_EQ(data::paymentRecords(*db).count(), 3u);
    EXPECT_TRUE(noted.empty());  // nothing written, nothing announced
}

TEST_F(ClientsRepo, APaymentAboveTheDebtOrOfNoSenseIsRefusedAndNothingIsStored) {
    const data::Client client = saved(newClient("20-1", 8050));
    // One cent over the debt is refused, while the 0.004 in the test above passes as rounding.
    // Infinity must get the invalid amount message although it also exceeds the debt, and NaN
    // needs a check of its own because every ordering comparison with it is false.
    const std::pair<double, QString> cases[] = {
        {99999, "El pago supera la deuda de $8050.00"},
        {8050.01, "El pago supera la deuda de $8050.00"},
        {HUGE_VAL, "Ingrese un importe válido"},
        {std::nan(""), "Ingrese un importe válido"},
        {-5, "Ingrese un importe válido"},
    };
    noted.clear();
    for (const auto& [paid, message] : cases) {
        try {
            repo->registerAccountPayment(client.id, paid);
            // Reached only when the payment was accepted, which is the failure here.
            ADD_FAILURE() << paid;
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), message) << paid;
        }
    }
    // A refusal leaves no trace: same balance, no payment record, no note.
    EXPECT_DOUBLE_EQ(stored(client.id).balance, 8050);
    EXPECT_EQ(data::paymentRecords(*db).count(), 0u);
    EXPECT_TRUE(noted.empty());
}

TEST_F(ClientsRepo, SaveGivesASyncIdOnceAndRequestsASync) {
    data::Client c = newClient("20-11111111-1");
    // An empty sync id counts as missing and is replaced.
    c.syncId = QString("");
    repo->saveClient(c);
    ASSERT_NE(c.id, store::autoIncrementId);
    ASSERT_TRUE(c.syncId && !c.syncId->isEmpty());
    EXPECT_EQ(stored(c.id).syncId, c.syncId);
    EXPECT_FALSE(stored(c.id).isSynced);

    const QString first = *c.syncId;
    data::Client form = c;
    // A form that lost its sync id must not give the client a new one; the stored id is kept.
    form.syncId.reset();
    form.phone = QString("3415550000");
    repo->saveClient(form);
    EXPECT_EQ(stored(c.id).syncId, first);
    EXPECT_EQ(stored(c.id).phone, QString("3415550000"));
    EXPECT_EQ(noted, (std::vector<QString>{"cliente", "cliente"}));
}

TEST_F(ClientsRepo, SavingTheFormKeepsABalanceChangedWhileItWasOpen) {
    data::Client c = saved(newClient("30111222", 100));
    // From here the form holds a stale balance of 100, while the store goes to 100 + 250 - 50 =
    // 300. Writing the form back whole would undo the sale and the payment.
    data::Client form = stored(c.id);  // the form opens with balance 100

    chargeOnAccount(c.id, 250);           // an on-account sale meanwhile: 350
    repo->registerAccountPayment(c.id, 50);  // and a payment: 300

    form.name = "Nombre corregido";
    form.email = QString("cliente@ejemplo.com");
    form.zone = QString("Centro");
    repo->saveClient(form);

    const data::Client after = stored(c.id);
    EXPECT_DOUBLE_EQ(after.balance, 300);
    EXPECT_EQ(after.name, "Nombre corregido");
    EXPECT_EQ(after.email, QString("cliente@ejemplo.com"));
    EXPECT_EQ(after.zone, QString("Centro"));
    EXPECT_DOUBLE_EQ(form.balance, 300);  // the caller sees what was stored
}

TEST_F(ClientsRepo, DuplicateDocumentOfASoftDeletedClientIsRefused) {
    data::Client gone = saved(newClient("27-22222222-2"));
    // Deleting only marks the row, so its document number stays taken.
    repo->deleteClient(gone.id);
    noted.clear();
    data::Client again = newClient("27-22222222-2");
    EXPECT_THROW(repo->saveClient(again), store::DatabaseError);
    // The failed save leaves the caller's record as it was, without an id or sync id that match
    // nothing in the store.
    EXPECT_EQ(again.id, store::autoIncrementId);
    EXPECT_FALSE(again.syncId.has_value());
    EXPECT_EQ(data::clients(*db).count(), 1u);
    EXPECT_TRUE(noted.empty());
}

TEST_F(ClientsRepo, DeletionsMarkOnlyLiveClientsWithOneStamp) {
    data::Client a = saved(newClient("1")), b = saved(newClient("2")), c = saved(newClient("3"));
    repo->deleteClient(b.id);
    const Instant bStamp = stored(b.id).lastUpdated;
    noted.clear();

    // An empty list writes nothing and sends no note.
    repo->deleteClients({});
    EXPECT_TRUE(noted.empty());

    // Moves the clock so that a new stamp can be told from the one b got when it was deleted.
    clock.advanceMicros(30'000'000);
    // The list mixes live clients with an unknown id and one already deleted. Those two are
    // skipped without stopping the rest, b keeps its older stamp, and the whole batch sends a
    // single note.
    repo->deleteClients({a.id, 404, b.id, c.id});
    EXPECT_TRUE(stored(a.id).isDeleted);
    EXPECT_TRUE(stored(c.id).isDeleted);
    EXPECT_EQ(stored(a.id).lastUpdated, clock.now());
    EXPECT_EQ(stored(c.id).lastUpdated, clock.now());
    EXPECT_EQ(stored(b.id).lastUpdated, bStamp);
    EXPECT_EQ(noted, std::vector<QString>{"borrado masivo de clientes"});

    repo->deleteClient(404);
    EXPECT_EQ(noted.size(), 1u);  // a client that is not there: nothing to announce

    clock.advanceMicros(1'000'000);
    // Unlike the batch, a single deletion does not skip a client already marked.
    repo->deleteClient(b.id);  // deleting again stamps again
    EXPECT_EQ(stored(b.id).lastUpdated, clock.now());
}

TEST_F(ClientsRepo, ProvidersListLiveClientsAndEachClientsHistory) {
    // The providers take no database argument, so the test database is handed to the shared
    // service and a second repository is built on it. The fixture's db pointer is empty from here
    // on, which rules out stored() and chargeOnAccount().
    data::DatabaseService::instance().setForTesting(std::move(db));
    db.reset();
    store::Database& shared = data::database();
    clients::ClientsRepository local(shared, clock, *notes);
    // The balance of 30 is just enough for the payments of 10 and 20 below; anything above it
    // would be refused.
    data::Client a = newClient("A"), b = newClient("B", 30), quiet = newClient("C");
    local.saveClient(a);
    local.saveClient(b);
    local.saveClient(quiet);

    // Puts sales straight into the store, so balances do not change. A sale may have no client,
    // and such a sale must not appear in anyone's history.
    auto sale = [&](std::optional<int64_t> clientId, int day, double total) {
        data::Sale s;
        s.clientId = clientId;
        s.date = Instant::fromLocal(2025, 4, day, 10);
        s.total = total;
        s.paymentMethod = "Cuenta Corriente";
        shared.write([&] { data::sales(shared).put(s); });
    };
    sale(b.id, 1, 100);
    sale(b.id, 3, 300);
    sale(a.id, 2, 200);
    sale(std::nullopt, 4, 400);
    local.registerAccountPayment(b.id, 10);
    // Gives the two payments different dates, so their order in the list is determined.
    clock.advanceMicros(60'000'000);
    local.registerAccountPayment(b.id, 20);
    local.deleteClient(b.id);

    {
        // The scope closes at the end of this block, before the database behind its providers is
        // taken away.
        state::AppScope scope;
        auto& providers = scope.get<clients::ClientsProviders>();
        const auto list = test::await(providers.clients.future());
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].id, a.id);
        EXPECT_EQ(list[1].id, quiet.id);

        // b is deleted and missing from the client list, but its history can still be read. Sales
        // come newest first: day 3 with 300, then day 1 with 100.
        const auto sales = test::await(providers.clientSales(b.id).future());
        ASSERT_EQ(sales.size(), 2u);
        EXPECT_DOUBLE_EQ(sales[0].total, 300);
        EXPECT_DOUBLE_EQ(sales[1].total, 100);

        const auto payments = test::await(providers.clientPayments(b.id).future());
        ASSERT_EQ(payments.size(), 2u);
        // Payments are newest first too, so the later 20 comes before the 10.
        EXPECT_DOUBLE_EQ(payments[0].amount, 20);
        EXPECT_TRUE(test::await(providers.clientPayments(quiet.id).future()).empty());
    }
    // Takes the test database out of the shared service, so it does not carry over into other
    // tests.
    data::DatabaseService::instance().setForTesting(nullptr);
}

}  // namespace
