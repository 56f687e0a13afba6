// Two counters of one shop kept in step through the fake cloud service, each
// with its own store, terminal and cash drawer: once every sale and debt
// payment has reached both, each shift still counts only what its own
// terminal rang (expected cash, totals per means of payment, its sales),
// opens at the moment it was opened, in the name of who opened it, and takes
// in apart the sales its terminal rang earlier with no shift open.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <algorithm>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/credentials.h"
#include "app/database_guard.h"
#include "cash/cash_register_service.h"
#include "cash/ui/cash_register_screen.h"
#include "cash/ui/shift_receipts_section.h"
#include "clients/clients_repository.h"
#include "data/client.h"
#include "data/database_service.h"
#include "data/payment_records.h"
#include "data/product.h"
#include "data/records.h"
#include "data/sale.h"
#include "inventory/product_repository.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "sales/service/sales_service.h"
#include "settings/database_file.h"
#include "settings/factory_reset.h"
#include "pos/ui/cash_drawer_panel.h"
#include "support/await.h"
#include "support/fake_cloud_server.h"
#include "support/log_in.h"
#include "support/temp_dir.h"
#include "sync/sync_pull.h"
#include "sync/sync_push.h"
#include "support/sales_service_for.h"

using namespace bk;

// Named, not anonymous: this folder's files share unity batches.
namespace bk::drawers_test {

namespace keys = cash::keys;

const QString kKey = QStringLiteral("LIC-SHOP");

Instant at(int hour, int minute = 0) { return Instant::fromLocal(2024, 5, 10, hour, minute, 0); }

struct Counter {
    Counter(QString terminal, int number) : id(std::move(terminal)), counterNumber(number) {}
    QString id;
    int counterNumber;
    store::Database* db = nullptr;
    state::ChangeNotes notes;
    std::shared_ptr<sales::SalesService> sales;
};

class TwoDrawers : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        prefs::Preferences::setInstancePath(file("prefs.ini"));
        clock.set(at(7));
        QDir(dir()).mkpath("a");
        QDir(dir()).mkpath("b");
        // A's store is the program's own, so that its screens and log-in read it.
        data::DatabaseService::instance().setForTesting(data::openDatabase(dir() + "/a"));
        a.db = &data::database();
        bStore = data::openDatabase(dir() + "/b");
        b.db = bStore.get();
        for (Counter* c : {&a, &b}) {
            c->sales = test::salesService(*c->db, {.environment = {.clock = &clock, .notes = &c->notes}});
            c->sales->setTerminal([c] { return sync::TerminalIdentity{c->id, c->counterNumber}; });
        }
        scope.put(std::make_shared<cash::CashProviders>(scope, clock, a.db, a.id, true));
    }
    void TearDown() override {
        screen.reset();
        host.reset();
        QTest::qWait(1);
        data::DatabaseService::instance().setForTesting(nullptr);
        prefs::Preferences::setInstancePath({});
    }

    // Pushes everything, then pulls the whole sequence, as the engine does.
    void cycle(Counter& c) {
        for (bool more = true; more;) {
            sync::SyncPushBuilder push(*c.db, fake.baseUrl(), c.id, kKey);
            more = test::await(push.pushChanges()).morePending;
        }
        std::optional<sync::PullProgress> progress;
        for (int pulls = 0; pulls < 100; ++pulls) {
            sync::SyncPullApplier pull(*c.db, fake.baseUrl(), c.id, kKey);
            sync::SyncPullResult r = test::await(pull.pullChanges(sync::kPullFromTheStart, progress));
            if (r.complete) return;
            ASSERT_TRUE(r.progress);
            progress = r.progress;
        }
        FAIL() << "the pull sequence never ended";
    }

    // A sale of one unit rung at the counter at `when`.
    data::Sale ring(Counter& c, Instant when, double total, const QString& method = QStringLiteral("Efectivo")) {
        clock.set(when);
        sales::SaleRequest request;
        sales::CartLine line;
        line.product = *data::productWithBarcode(data::products(*c.db).query(), "779").findFirst();
        line.quantity = 1;
        line.unitPrice = total;
        request.lines.push_back(line);
        request.paymentMethod = method;
        request.total = total;
        data::Sale sale;
        sale.syncId = newId();
        sale.date = when;
        sale.paymentMethod = method;
        sale.total = total;
        c.sales->commitSale(sale, request);
        return sale;
    }
    void collect(Counter& c, Instant when, double amount) {
        clock.set(when);
        clients::ClientsRepository repository(*c.db, clock, c.notes);
        repository.setTerminalId(c.id);
        const auto client = data::clientWithDocumentNumber(data::clients(*c.db).query(), "27111222").findFirst();
        ASSERT_TRUE(client);
        repository.registerAccountPayment(client->id, amount);
    }

    template <class T>
    T* shown(QWidget* root, const QString& name) {
        T* w = nullptr;
        (void)QTest::qWaitFor([&] { return (w = root->findChild<T*>(name)) && w->isVisible(); }, 5000);
        return w && w->isVisible() ? w : nullptr;
    }
    QString textOf(const QString& name) {
        auto* l = shown<QLabel>(screen.get(), name);
        return l ? l->text() : QStringLiteral("<none>");
    }
    void click(QWidget* root, const QString& name) {
        auto* b = shown<QAbstractButton>(root, name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The product every sale of these counters rings, saved on A.
    void saveYerba() {
        data::Product product;
        product.barcode = "779";
        product.name = "Yerba 1 kg";
        product.companyId = data::kCompanyId;
        product.price = 100;
        product.stock = 500;
        inventory::ProductRepository(*a.db, clock, a.notes).saveProduct(product);
    }
    cash::CashProviders& cashOfA() { return scope.get<cash::CashProviders>(); }
    void settle() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !cashOfA().currentCashRegister.value().isLoading() &&
                       !cashOfA().cashShiftSummary.value().isLoading() &&
                       !cashOfA().openShiftSales.value().isLoading();
            },
            5000));
        QTest::qWait(1);
    }
    std::vector<int64_t> ids(cash::ShiftReceiptsModel* model) {
        std::vector<int64_t> out;
        for (int row = 0; row < model->rowCount(); ++row) out.push_back(model->receiptAt(row).sale.id);
        return out;
    }

    test::FakeCloudServer fake;
    FakeClock clock;
    Counter a{QStringLiteral("WIN-AAAA-0000-0001"), 1};
    Counter b{QStringLiteral("WIN-BBBB-0000-0002"), 2};
    std::unique_ptr<store::Database> bStore;
    state::AppScope scope;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<cash::ui::CashRegisterScreen> screen;
};

// A sale rung before installations were named, edited on the other counter
// (as an annulment or a later invoice does), comes back naming none: it
// stays in the drawer of the counter that rang it, never in the other's.
TEST_F(TwoDrawers, ASaleRungBeforeInstallationsWereNamedStaysInItsDrawerWhenTheOtherCounterEditsIt) {
    saveYerba();
    cycle(a);
    cycle(b);
    clock.set(at(9));
    cash::CashRegisterService onA(*a.db, clock);
    onA.setTerminalId(a.id);
    onA.openShift(QStringLiteral("Ana"), 100);
    const data::Sale old = ring(a, at(9, 10), 500);
    a.db->write([&] {
        data::Sale s = *data::sales(*a.db).get(old.id);
        s.sourceMachineId.reset();
        data::sales(*a.db).put(s);
    });
    cycle(a);
    cycle(b);
    clock.set(at(9, 30));
    b.db->write([&] {
        data::Sale s = *data::saleWithSyncId(data::sales(*b.db).query(), *old.syncId).findFirst();
        EXPECT_FALSE(s.sourceMachineId);
        s.clientName = QStringLiteral("Corregido en la otra caja");
        s.isSynced = false;
        // Later than A's copy, whose push stamped it.
        s.lastUpdated = SystemClock::instance().now().plusSeconds(60);
        data::sales(*b.db).put(s);
    });
    cycle(b);
    cycle(a);
    const data::Sale back = *data::sales(*a.db).get(old.id);
    EXPECT_EQ(back.clientName, "Corregido en la otra caja");
    EXPECT_FALSE(back.sourceMachineId);
    EXPECT_EQ(onA.getActiveSessionSales().value(keys::expectedCash).amount(), 600);
    cash::CashRegisterService onB(*b.db, clock);
    onB.setTerminalId(b.id);
    onB.openShift(QStringLiteral("Bruno"), 0);
    EXPECT_EQ(onB.getActiveSessionSales().value(keys::expectedCash).amount(), 0);
}

TEST_F(TwoDrawers, EachShiftCountsOnlyWhatItsTerminalRang) {
    const data::User marta = test::logInAs(scope, QStringLiteral("ADMIN"), QStringLiteral("Marta"));
    saveYerba();
    data::Client client;
    client.name = "Cliente 27111222";
    client.documentNumber = "27111222";
    client.accountType = "Consumidor Final";
    client.defaultInvoiceType = "Ticket Interno";
    client.balance = 5000;
    client.syncId = newId();
    a.db->write([&] { data::clients(*a.db).put(client); });
    cycle(a);
    cycle(b);

    // Each counter sells before opening its drawer.
    const data::Sale aEarly = ring(a, at(8), 1000.25);
    const data::Sale bEarly = ring(b, at(8, 30), 333.33);

    // A opens through the drawer chip, in the name of who is logged in.
    clock.set(at(9));
    host = std::make_unique<QWidget>();
    host->resize(1000, 700);
    auto* chip = new pos::ui::CashDrawerChip(scope, host.get());
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chip->isVisible() && chip->text() == "Caja Cerrada"; }, 5000));
    QTest::mouseClick(chip, Qt::LeftButton);
    auto* floatField = shown<QLineEdit>(host.get(), "openFloat");
    ASSERT_NE(floatField, nullptr);
    QTest::keyClicks(floatField, "1000");
    click(host.get(), "openConfirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return chip->text().startsWith("Gaveta"); }, 5000)) << chip->text().toStdString();
    host.reset();

    // B opens through its service a little later.
    clock.set(at(9, 5));
    cash::CashRegisterService onB(*b.db, clock);
    onB.setTerminalId(b.id);
    onB.openShift(QStringLiteral("Bruno"), 500);

    // Both sell and take a debt payment during their shifts.
    const data::Sale aCash = ring(a, at(9, 10), 60640.50);
    const data::Sale aDebit = ring(a, at(9, 12), 1500.10, QStringLiteral("Tarjeta Débito"));
    const data::Sale bCash = ring(b, at(9, 15), 139292.25);
    ring(b, at(9, 16), 700, QStringLiteral("Transferencia"));
    collect(a, at(9, 20), 250.50);
    collect(b, at(9, 21), 99.99);
    clock.set(at(10));
    for (Counter* c : {&a, &b, &a, &b}) cycle(*c);
    for (Counter* c : {&a, &b}) {
        ASSERT_EQ(data::sales(*c->db).count(), 6u);
        ASSERT_EQ(data::paymentRecords(*c->db).count(), 2u);
        // Each payment names the terminal that took it, on both.
        for (const data::PaymentRecord& p : data::paymentRecords(*c->db).query().findAll())
            EXPECT_EQ(p.terminalId, p.amount == 250.50 ? a.id : b.id);
    }

    // A's shift, as the cash register screen shows it.
    cash::ui::refreshCashRegisterData(scope);
    screen = std::make_unique<cash::ui::CashRegisterScreen>(scope);
    screen->resize(1000, 800);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    settle();
    EXPECT_EQ(textOf("cashOpenedBy"), "Caja abierta por " + marta.name);
    EXPECT_EQ(textOf("cashOpenedAt"), "Hora de apertura: 10/05/2024 09:00");
    const data::CashRegister aShift = **cashOfA().currentCashRegister.value().data;
    EXPECT_EQ(aShift.openedAt, at(9));
    EXPECT_EQ(aShift.openedBy, "Marta");
    EXPECT_EQ(aShift.terminalId, a.id);
    EXPECT_EQ(textOf("cashTile_Efectivo"), "$61640.75");
    EXPECT_EQ(textOf("cashTile_Tarjeta Débito"), "$1500.10");
    EXPECT_EQ(textOf("cashTile_Transferencia"), "$0.00");
    EXPECT_EQ(textOf("cashTile_Cobro Deudas"), "$250.50");
    EXPECT_EQ(textOf("cashTileTotal"), "$63140.85");
    EXPECT_EQ(textOf("cashTileExpected"), "$62891.25");
    auto* receipts = screen->findChild<cash::ui::ShiftReceiptsSection*>();
    ASSERT_NE(receipts, nullptr);
    EXPECT_EQ(ids(receipts->model()), (std::vector<int64_t>{aDebit.id, aCash.id}));
    EXPECT_EQ(ids(receipts->earlierModel()), (std::vector<int64_t>{aEarly.id}));
    EXPECT_EQ(textOf("shiftEarlierSummary"),
              "1 venta de hoy antes de abrir la caja, por $1000.25: se cuentan en este turno.");

    // B's shift, from its service.
    const data::CashRegister bShift = **onB.state().data;
    EXPECT_EQ(bShift.openedAt, at(9, 5));
    EXPECT_EQ(bShift.openedBy, "Bruno");
    const cash::ShiftTotals onBTotals = onB.getActiveSessionSales();
    EXPECT_DOUBLE_EQ(onBTotals.value(keys::cash).amount(), 139625.58);
    EXPECT_EQ(onBTotals.value(keys::transfer).amount(), 700);
    EXPECT_EQ(onBTotals.value(keys::debitCard).amount(), 0);
    EXPECT_DOUBLE_EQ(onBTotals.value(keys::clientPayments).amount(), 99.99);
    EXPECT_DOUBLE_EQ(onBTotals.value(keys::totalSales).amount(), 140325.58);
    EXPECT_DOUBLE_EQ(onBTotals.value(keys::expectedCash).amount(), 140225.57);
    std::vector<int64_t> onBSales;
    for (const data::Sale& s : onB.openShiftSales()) {
        EXPECT_EQ(s.terminalId, b.id);
        onBSales.push_back(s.id);
    }
    ASSERT_EQ(onBSales.size(), 3u);
    EXPECT_EQ(onBSales.back(), bEarly.id);
    EXPECT_TRUE(cash::ranWithNoShiftOpen(*data::sales(*b.db).get(bEarly.id), bShift));
    EXPECT_NE(std::find(onBSales.begin(), onBSales.end(), bCash.id), onBSales.end());

    // Closing with the true count leaves no difference on either drawer.
    auto* counted = shown<QLineEdit>(screen.get(), "cashCountedAmount");
    ASSERT_NE(counted, nullptr);
    QTest::keyClicks(counted, "62891,25");
    click(screen.get(), "cashClose");
    click(screen.get(), "cashCloseConfirmButton");
    ASSERT_NE(shown<QLabel>(screen.get(), "cashClosedTitle"), nullptr);
    const data::CashRegister aClosed = *data::cashRegisters(*a.db).get(aShift.id);
    EXPECT_EQ(aClosed.closedBy, QString("Marta"));
    EXPECT_DOUBLE_EQ(aClosed.finalExpectedAmount.value_or(0), 62891.25);
    EXPECT_EQ(aClosed.difference, 0.0);
    onB.closeShift(QStringLiteral("Bruno"), QString(), 140225.57);
    const data::CashRegister bClosed = *data::cashRegisters(*b.db).get(bShift.id);
    EXPECT_DOUBLE_EQ(bClosed.finalExpectedAmount.value_or(0), 140225.57);
    EXPECT_EQ(bClosed.difference, 0.0);
}

// A counter whose closed shift is erased with its database (a factory
// reset, or a restore of a backup made before the close) and that pulls the
// shop's sales back: its next shift expects only the cash of its own sales,
// and the closed shift is listed again as it was closed.
class ReplacedDrawer : public TwoDrawers {
protected:
    void SetUp() override {
        TwoDrawers::SetUp();
        ASSERT_EQ(app::DatabaseLock::instance().acquire(a.db->path()), app::DatabaseLock::Outcome::taken);
        settings::setEndProcessAfterRestore([] {});
        // The shop's copy of this counter's own sales comes back to it.
        fake.pullEchoOwnRows();
        test::logInAs(scope, QStringLiteral("ADMIN"), QStringLiteral("Marta"));
        saveYerba();
        cycle(a);

        // Sold before opening, during the shift, counted and closed with no difference.
        ring(a, at(8), 100000);
        clock.set(at(9));
        drawer().openShift(QStringLiteral("Marta"), 0);
        ring(a, at(10), 33333.33);
        clock.set(at(10, 30));
        a.db->backupTo(file("antes_del_cierre.bkdb"));
        clock.set(at(11));
        drawer().closeShift(QStringLiteral("Marta"), QString(), 133333.33);
        ASSERT_EQ(data::cashRegisters(*a.db).query().findFirst()->difference, 0.0);
        cycle(a);
    }
    void TearDown() override {
        settings::setEndProcessAfterRestore(nullptr);
        app::DatabaseLock::instance().release();
        TwoDrawers::TearDown();
    }

    cash::CashRegisterService& drawer() { return *cashOfA().currentCashRegister.service(); }
    // The store as the program opens it at its next start.
    void reopen() {
        data::DatabaseService::instance().setForTesting(data::openDatabase(dir() + "/a"));
        a.db = &data::database();
        a.sales = test::salesService(*a.db, {.environment = {.clock = &clock, .notes = &a.notes}});
        a.sales->setTerminal([this] { return sync::TerminalIdentity{a.id, a.counterNumber}; });
        scope.put(std::make_shared<cash::CashProviders>(scope, clock, a.db, a.id, true));
    }
    void checked() {
        cashOfA().currentCashRegister.invalidate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cashOfA().currentCashRegister.value().isLoading(); }, 5000));
    }
    // The shop's sales back, then a new shift with one sale of its own.
    void expectOnlyTheNewShiftCounted() {
        clock.set(at(11, 30));
        cycle(a);
        ASSERT_EQ(data::sales(*a.db).count(), 2u);
        checked();
        const std::vector<data::CashRegister> closed = drawer().closedCashRegisters();
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].openedAt, at(9));
        EXPECT_EQ(closed[0].closedAt, at(11));
        EXPECT_EQ(closed[0].closedBy, QString("Marta"));
        EXPECT_EQ(closed[0].difference, 0.0);
        EXPECT_FALSE(cashOfA().currentCashRegister.value().data->has_value());
        // With no shift open nothing of the counted day is waiting.
        EXPECT_EQ(drawer().getActiveSessionSales().value(keys::earlierSales).amount(), 0);

        clock.set(at(12));
        drawer().openShift(QStringLiteral("Marta"), 0);
        const data::Sale sale = ring(a, at(12, 30), 500);
        clock.set(at(12, 31));
        const cash::ShiftTotals totals = drawer().getActiveSessionSales();
        EXPECT_EQ(totals.value(keys::expectedCash).amount(), 500);
        EXPECT_EQ(totals.value(keys::totalSales).amount(), 500);
        const std::vector<data::Sale> shiftSales = drawer().openShiftSales();
        ASSERT_EQ(shiftSales.size(), 1u);
        EXPECT_EQ(shiftSales[0].id, sale.id);
    }
};

TEST_F(ReplacedDrawer, AfterAFactoryReset) {
    // The administrator who resets, with the password the reset asks for.
    data::User admin = *data::users(*a.db).query().findFirst();
    admin.password = app::hashPassword(QStringLiteral("clave"));
    a.db->write([&] { data::users(*a.db).put(admin); });
    ASSERT_TRUE(test::await(settings::factoryReset(*a.db, admin.id, QStringLiteral("clave"))));
    ASSERT_EQ(data::sales(*a.db).count(), 0u);
    expectOnlyTheNewShiftCounted();
}

TEST_F(ReplacedDrawer, AfterARestoreOfABackupMadeBeforeTheClose) {
    const auto allowAll = [](const QString&) { return true; };
    const QString prepared = test::await(settings::prepareRestore(file("antes_del_cierre.bkdb"), allowAll));
    settings::replaceDatabaseFile(prepared, allowAll);
    reopen();
    // The backup's register is the shift the drawer closed since.
    ASSERT_EQ(data::cashRegisters(*a.db).query().findFirst()->status, QString("OPEN"));
    expectOnlyTheNewShiftCounted();
}

}  // namespace bk::drawers_test
