// The delivery and driver services over a real store: payments with their
// drawer expense, the fees charged at completion, the candidates of a new
// sheet, the sale writes that keep changes made elsewhere, and the sync
// reasons that follow each write.

#include <gtest/gtest.h>

#include <functional>

#include "cash/cash_register_service.h"
#include "clients/clients_repository.h"
#include "data/database_service.h"
#include "data/records.h"
#include "logistics/delivery_service.h"
#include "logistics/logistics_provider_service.h"
#include "logistics/route_candidates.h"
#include "platform/core/errors.h"
#include "support/recorded_notes.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::logistics;

namespace {

// Runs the driver and delivery services against a real database and checks the stored records
// after each call. Both services share one database, one hand-moved clock and one recorder of sync
// reasons, so a test can follow a fee or a payment from a sheet to the driver's balance and to the
// request for a sync. The driver and sheet helpers go through the services and leave notes of
// their own, which is why tests clear the notes before the step they measure. The sale helper
// writes directly and announces nothing.
class LogisticsServices : public test::TempDirTest {
protected:
    // The order matters: the base class prepares the directory, the database opens in it, and both
    // services are built on that database. The permission check reads the granted list at each
    // call, so a test can take the right away after setup.
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
        drivers = std::make_unique<LogisticsProviderService>(
            *db, [this](const QString& code) { return granted.contains(code); }, clock, recorded.notes);
        delivery = std::make_unique<DeliveryService>(*db, clock, recorded.notes);
    }

    // Saved through the service, so it needs the manage permission and leaves a note. The service
    // fills in the id and the sync id on the record that is returned. Its balance is a copy from
    // that moment; later changes are read with balanceOf.
    data::LogisticsProvider driver(const QString& name, double balance = 0, const QString& fee = kFeeFixed,
                                   double rate = 0) {
        data::LogisticsProvider p;
        p.name = name;
        p.type = QStringLiteral("Chofer Interno");
        p.balance = balance;
        p.paymentType = fee;
        p.paymentRate = rate;
        drivers->saveProvider(p);
        return p;
    }

    // Written without the service, so any combination can be stored, such as a deleted sale or one
    // with an outside carrier. It leaves no note.
    data::Sale sale(double total, Instant date, std::optional<QString> carrier = std::nullopt, bool deleted = false) {
        data::Sale s;
        s.date = date;
        s.total = total;
        s.paymentMethod = QStringLiteral("Efectivo");
        s.shippingProvider = carrier;
        s.isDeleted = deleted;
        db->write([&] { data::sales(*db).put(s); });
        return s;
    }

    // Expects an empty answer from the service, which means that no sale was held by another open
    // sheet. A test that wants a conflict has to call createRouteSheet itself.
    data::DeliveryRoute sheet(const data::LogisticsProvider& p, std::vector<int64_t> saleIds,
                              const QString& status = kRoutePending) {
        data::DeliveryRoute r;
        r.date = clock.now();
        r.driverId = p.id;
        r.driverName = p.name;
        r.status = status;
        r.saleIds = std::move(saleIds);
        EXPECT_TRUE(delivery->createRouteSheet(r).empty());
        return r;
    }

    // Reads the stored balance anew, as the tests' own copies go stale. The driver must exist,
    // because the result is dereferenced without a check.
    double balanceOf(int64_t id) { return data::logisticsProviders(*db).get(id)->balance; }

    // Time stands still unless a test advances it, so dates can be compared for equality and not
    // just roughly.
    FakeClock clock{Instant::fromLocal(2025, 3, 5, 10, 0)};
    test::RecordedNotes recorded;
    // A reference into the recorder, so it must be declared after it; clearing one clears the
    // other.
    std::vector<QString>& noted = recorded.noted;
    QStringList granted{kManageLogisticsPermission};
    // Declared before the services that refer to it: members are destroyed in reverse order, so
    // the database goes last.
    std::unique_ptr<store::Database> db;
    std::unique_ptr<LogisticsProviderService> drivers;
    std::unique_ptr<DeliveryService> delivery;
};

TEST_F(LogisticsServices, PaymentLowersTheBalanceAndTakesCashOutOfTheOpenShift) {
    cash::CashRegisterService register_(*db, clock);
    // The shift must be open before the payments, since the drawer total read at the end belongs
    // to the active session.
    register_.openShift(QStringLiteral("Ana"), 1000);
    const data::LogisticsProvider p = driver(QStringLiteral("Beto"), 1000);
    // Moves a minute past the opening, so the payments clearly fall inside the shift.
    clock.advanceMicros(60'000'000);
    noted.clear();

    // A carrier may be paid ahead: the advance stays as a negative balance.
    drivers->registerLogisticsPayment(p.id, QString(), 1500);
    // 1000 - 1500 = -500: the balance is not held at zero and the payment is not cut down to what
    // is owed.
    EXPECT_DOUBLE_EQ(balanceOf(p.id), -500);
    const Instant firstPaid = clock.now();
    // One second apart gives the two payments different dates, and with that a fixed order in the
    // history.
    clock.advanceMicros(1'000'000);
    drivers->registerLogisticsPayment(p.id, QStringLiteral("Adelanto"), 200);
    EXPECT_DOUBLE_EQ(balanceOf(p.id), -700);
    // Only what is no payment is refused.
    for (double nothing : {0.0, -5.0, std::nan("")})
        EXPECT_THROW(drivers->registerLogisticsPayment(p.id, QString(), nothing), AppError);
    EXPECT_DOUBLE_EQ(balanceOf(p.id), -700);
    // One reason for each accepted payment. The three refused amounts, zero, a negative one and a
    // value that is not a number, add none.
    EXPECT_EQ(noted, (std::vector<QString>{"pago de logística", "pago de logística"}));

    const auto payments = drivers->paymentsOf(p.id);
    ASSERT_EQ(payments.size(), 2u);
    // The newest payment comes first, so index 1 is the first one made. No payment method was
    // passed, and cash is what gets stored.
    EXPECT_EQ(payments[1].paymentMethod, "Efectivo");
    EXPECT_EQ(payments[1].description, QString());
    EXPECT_EQ(payments[1].date, firstPaid);
    EXPECT_EQ(payments[0].description, "Adelanto");
    EXPECT_TRUE(payments[1].syncId && !payments[1].syncId->isEmpty());
    // The driver's balance changed, so its record must be marked as waiting for the sync.
    EXPECT_FALSE(data::logisticsProviders(*db).get(p.id)->isSynced);

    const auto expenses = data::allExpensesByDateDesc(*db).findAll();
    ASSERT_EQ(expenses.size(), 2u);
    // Picked by amount, so the checks below do not depend on the order of the two expenses.
    const data::OperatingExpense& first = expenses[0].amount == 1500 ? expenses[0] : expenses[1];
    EXPECT_EQ(first.category, "Logística");
    // The text ends in the dash and a space because this payment had no description to put after
    // it.
    EXPECT_EQ(first.description, "Pago Logística: Beto - ");
    EXPECT_EQ(first.paymentMethod, "Efectivo");
    EXPECT_TRUE(first.paidFromCashRegister);
    EXPECT_EQ(first.date, firstPaid);

    // Brings the register's state up to date with the expenses written by the other service before
    // the session totals are read.
    register_.checkCurrentStatus();
    // 1500 + 200 = 1700. The opening cash of 1000 is not part of this figure.
    EXPECT_DOUBLE_EQ(register_.getActiveSessionSales().value(cash::keys::drawerExpenses).amount(), 1700);
}

TEST_F(LogisticsServices, AFailedPaymentStoresNothingAndAsksNoSync) {
    const data::LogisticsProvider p = driver(QStringLiteral("Beto"), 1000);
    // Only the expense insert fails. The balance and the payment go to tables that still accept
    // writes, so the checks below show that all three are in one transaction.
    test::runStoreSql(db->path(), R"(CREATE TRIGGER fail_expense BEFORE INSERT ON "OperatingExpense"
                                     BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    noted.clear();
    EXPECT_THROW(drivers->registerLogisticsPayment(p.id, QStringLiteral("x"), 300), std::exception);
    EXPECT_DOUBLE_EQ(balanceOf(p.id), 1000);
    EXPECT_TRUE(drivers->paymentsOf(p.id).empty());
    EXPECT_TRUE(data::allExpensesByDateDesc(*db).findAll().empty());
    // A sync reason may be given only after the write has succeeded.
    EXPECT_TRUE(noted.empty());

    // An unknown provider: nothing written, nothing asked.
    drivers->registerLogisticsPayment(p.id + 99, QString(), 10);
    // An id that is not stored is passed over without an exception, unlike an invalid amount.
    EXPECT_TRUE(noted.empty());
}

TEST_F(LogisticsServices, CreatingAndPayingNeedTheManagePermission) {
    const data::LogisticsProvider p = driver(QStringLiteral("Beto"), 1000);
    // Withdrawn only after the helper has saved the driver, which needed it.
    granted.clear();
    data::LogisticsProvider other;
    other.name = QStringLiteral("Chofer");
    try {
        drivers->saveProvider(other);
        FAIL() << "saved without permission";
    } catch (const AppError& e) {
        // Checks the text as well as the type, since other refusals also throw AppError.
        EXPECT_EQ(errorText(e), kManageLogisticsDeniedText);
    }
    EXPECT_THROW(drivers->registerLogisticsPayment(p.id, QString(), 100), AppError);
    EXPECT_DOUBLE_EQ(balanceOf(p.id), 1000);
    // Reading works without the permission, and the one driver found shows that the refused one
    // was not stored.
    EXPECT_EQ(drivers->activeProviders().size(), 1u);
}

TEST_F(LogisticsServices, SaveProviderKeepsASyncIdAndClearsTheDeletedMark) {
    data::LogisticsProvider p = driver(QStringLiteral("Beto"));
    // Copied out first, because the save may write to the same record.
    const QString syncId = *p.syncId;
    p.isDeleted = true;
    noted.clear();
    drivers->saveProvider(p);
    EXPECT_EQ(p.syncId, syncId);
    // Saving brings a deleted driver back, and the caller's own record shows it, not only the
    // stored one.
    EXPECT_FALSE(p.isDeleted);
    EXPECT_EQ(noted, std::vector<QString>{"transportista"});
    data::LogisticsProvider blank = p;
    // The automatic id makes this a second record instead of an update of the first. With the sync
    // id empty, the service has to give it a fresh one; sharing the old one would make two drivers
    // look like the same to the sync.
    blank.id = store::autoIncrementId;
    blank.syncId = QString();
    drivers->saveProvider(blank);
    EXPECT_TRUE(blank.syncId && !blank.syncId->isEmpty() && *blank.syncId != syncId);
    // Creation order, not names.
    const auto all = drivers->activeProviders();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_LT(all[0].id, all[1].id);
}

TEST_F(LogisticsServices, FeesFollowTheFeeType) {
    struct Case {
        QString type;
        double rate;
        std::optional<Instant> started;
        Instant completed;
        size_t stops;
        double fee;
    };
    const Instant ten = Instant::fromLocal(2025, 3, 5, 10, 0);
    // One second short of ninety minutes, to show how a part of a minute is treated.
    const Instant end = ten.plusSeconds(89 * 60 + 59);
    // Per hour counts whole minutes only: 89 x 1200 / 60 = 1780, while ninety would give 1800.
    // Without a start there is no time to charge. Per delivery is 5 x 500 = 2500, the fixed fee
    // ignores its nine stops, and an unknown type charges nothing.
    const Case cases[] = {
        {kFeePerHour, 1200, ten, end, 3, 1780},
        {kFeePerHour, 1200, std::nullopt, end, 3, 0},
        {kFeePerDelivery, 500, std::nullopt, end, 5, 2500},
        {kFeeFixed, 800, std::nullopt, end, 9, 800},
        {QStringLiteral("OTRO"), 800, ten, end, 2, 0},
    };
    for (const auto& c : cases) {
        data::LogisticsProvider p;
        p.paymentType = c.type;
        p.paymentRate = c.rate;
        data::DeliveryRoute r;
        r.startedAt = c.started;
        r.completedAt = c.completed;
        // The same id repeated is enough, as the fee depends on the number of stops and not on
        // which sales they are.
        r.saleIds.assign(c.stops, 1);
        EXPECT_DOUBLE_EQ(routeFee(p, r), c.fee) << c.type.toStdString();
    }
}

TEST_F(LogisticsServices, CompletingAgainReplacesTheFeeInsteadOfAddingIt) {
    const data::LogisticsProvider p = driver(QStringLiteral("Beto"), 100, kFeePerDelivery, 500);
    std::vector<int64_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(sale(1000, clock.now()).id);
    data::DeliveryRoute r = sheet(p, ids);
    noted.clear();

    delivery->changeRouteStatus(r, kRouteCompleted);
    // 100 owed before plus 5 x 500 for the stops makes 2600.
    EXPECT_DOUBLE_EQ(balanceOf(p.id), 2600);
    EXPECT_DOUBLE_EQ(r.calculatedCost, 2500);
    EXPECT_EQ(r.completedAt, clock.now());
    EXPECT_EQ(noted, std::vector<QString>{"ruta de entrega"});  // the sheet and its driver's fee: one write

    clock.advanceMicros(60'000'000);
    // Reopening does not make the sheet forget that it was charged; otherwise the next completion
    // would bring the balance to 5100.
    delivery->changeRouteStatus(r, kRouteInProgress);
    EXPECT_EQ(r.startedAt, clock.now());
    delivery->changeRouteStatus(r, kRouteCompleted);
    delivery->changeRouteStatus(r, kRouteCompleted);  // already completed: stored again only
    // Still 100 + 2500 after three completions, since the sheet carries one fee however often it
    // is completed.
    EXPECT_DOUBLE_EQ(balanceOf(p.id), 2600);
    const auto stored = data::deliveryRoutes(*db).get(r.id);
    EXPECT_EQ(stored->status, "COMPLETADO");
    EXPECT_DOUBLE_EQ(stored->calculatedCost, 2500);
    // The last completion sets the time, one minute after the first.
    EXPECT_EQ(stored->completedAt, clock.now());

    // Deleting the sheet leaves the fee where it is.
    delivery->deleteRoute(r.id);
    EXPECT_DOUBLE_EQ(balanceOf(p.id), 2600);
    // Deletion only marks the record. It stays in the store, so the driver's history can still
    // show it.
    EXPECT_TRUE(data::deliveryRoutes(*db).get(r.id)->isDeleted);
}

// The screen's copy of the sheet is older than the stored one: a status
// change keeps what another terminal or window changed meanwhile.
TEST_F(LogisticsServices, AStatusChangeKeepsWhatChangedSinceTheScreenLoadedTheSheet) {
    const data::LogisticsProvider p = driver(QStringLiteral("Beto"), 0, kFeePerDelivery, 500);
    // Kept constant as the stale copy: one stop, pending, no cost. Each case below starts from it
    // again.
    const data::DeliveryRoute onScreen = sheet(p, {sale(100, clock.now()).id});

    struct Case {
        const char* name;
        std::function<void(data::DeliveryRoute&)> meanwhile;
        QString status;
        std::function<void(const data::DeliveryRoute&)> expect;
    };
    const int64_t added = sale(200, clock.now()).id;
    // The cases run in order on the same stored sheet and build on each other: the second finds
    // the two stops left by the first, and the third finds the sheet completed. Moving one changes
    // what the others start with.
    const Case cases[] = {
        {"a stop added and the zone set",
         [&](data::DeliveryRoute& r) {
             r.saleIds.push_back(added);
             r.zone = QStringLiteral("Centro");
         },
         kRouteInProgress,
         [&](const data::DeliveryRoute& r) {
             EXPECT_EQ(r.saleIds.size(), 2u);
             EXPECT_EQ(r.zone, QStringLiteral("Centro"));
             EXPECT_EQ(r.status, kRouteInProgress);
         }},
        {"completed elsewhere: completing again charges nothing more",
         [&](data::DeliveryRoute& r) {
             r.status = kRouteCompleted;
             r.calculatedCost = 1000;
             // Plays the other terminal's completion in full, sheet and balance together: two
             // stops at 500 make the 1000 that is written to both.
             data::LogisticsProvider charged = *data::logisticsProviders(*db).get(p.id);
             charged.balance += 1000;
             data::logisticsProviders(*db).put(charged);
         },
         kRouteCompleted,
         [&](const data::DeliveryRoute& r) {
             EXPECT_DOUBLE_EQ(r.calculatedCost, 1000);
             // The copy on screen says pending and free of cost. Charging by that copy would add a
             // fee again, so the decision must come from the stored sheet.
             EXPECT_DOUBLE_EQ(balanceOf(p.id), 1000);
         }},
        {"deleted elsewhere", [](data::DeliveryRoute& r) { r.isDeleted = true; }, kRouteCancelled,
         [](const data::DeliveryRoute& r) { EXPECT_TRUE(r.isDeleted); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->write([&] {
            data::DeliveryRoute stored = *data::deliveryRoutes(*db).get(onScreen.id);
            c.meanwhile(stored);
            data::deliveryRoutes(*db).put(stored);
        });
        // A fresh copy each time, because the call updates the record it is given.
        data::DeliveryRoute changed = onScreen;
        delivery->changeRouteStatus(changed, c.status);
        const data::DeliveryRoute stored = *data::deliveryRoutes(*db).get(onScreen.id);
        c.expect(stored);
        // The caller's copy comes back with the stored stops, so the screen shows them without
        // loading again.
        EXPECT_EQ(changed.saleIds, stored.saleIds);
        EXPECT_EQ(changed.status, c.status);
    }

    // A sheet that is no longer stored is said so, and nothing is written.
    db->write([&] { data::deliveryRoutes(*db).remove(onScreen.id); });
    // The record is really removed here, not just marked as deleted, so there is nothing left to
    // merge the change with.
    data::DeliveryRoute gone = onScreen;
    try {
        delivery->changeRouteStatus(gone, kRouteCompleted);
        // Records the failure but lets the test go on, so the check after the block still tells
        // whether the sheet was stored anew.
        ADD_FAILURE() << "stored a sheet that is gone";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), kRouteGoneText);
    }
    EXPECT_FALSE(data::deliveryRoutes(*db).get(onScreen.id));
}

TEST_F(LogisticsServices, PerHourNeverStartedChargesNothingAndADeletedDriverStillGetsItsFee) {
    data::LogisticsProvider p = driver(QStringLiteral("Beto"), 0, kFeePerHour, 1200);
    data::DeliveryRoute r = sheet(p, {sale(10, clock.now()).id});
    // Goes from pending straight to completed, so no start time was ever set and the hourly fee is
    // zero.
    delivery->changeRouteStatus(r, kRouteCompleted);
    EXPECT_DOUBLE_EQ(r.calculatedCost, 0);
    EXPECT_DOUBLE_EQ(balanceOf(p.id), 0);

    p.paymentType = kFeeFixed;
    p.paymentRate = 700;
    p.isDeleted = true;
    // Written directly, as saving through the service would clear the deleted mark. The whole
    // record is replaced, balance included; that does no harm here because the stored balance is
    // still zero, like the one in this copy.
    db->write([&] { data::logisticsProviders(*db).put(p); });
    data::DeliveryRoute second = sheet(p, {sale(10, clock.now()).id});
    delivery->changeRouteStatus(second, kRouteCompleted);
    EXPECT_DOUBLE_EQ(balanceOf(p.id), 700);
    // Charging the fee also lifts the deleted mark from the driver who is now owed 700.
    EXPECT_FALSE(data::logisticsProviders(*db).get(p.id)->isDeleted);
}

TEST_F(LogisticsServices, CandidatesLeaveOutWhatCannotGoOnANewSheet) {
    const data::LogisticsProvider p = driver(QStringLiteral("Beto"));
    const Instant now = clock.now();
    const auto older = sale(100, now.plusSeconds(-3600));
    const auto newer = sale(200, now.plusSeconds(-60));
    sale(0, now);                                           // total 0
    sale(300, now, QStringLiteral("Andreani"));             // external carrier
    sale(400, now.plusDays(-31));                           // outside the window
    sale(500, now, std::nullopt, true);                     // deleted
    const auto held = sale(600, now.plusSeconds(-10));      // on an open sheet
    const auto released = sale(700, now.plusSeconds(-20));  // on a completed sheet
    const auto onDeleted = sale(800, now.plusSeconds(-30)); // on a deleted sheet
    sheet(p, {held.id});
    data::DeliveryRoute done = sheet(p, {released.id});
    // Completing a sheet lets go of its sales, so one that was not delivered can be planned again.
    delivery->changeRouteStatus(done, kRouteCompleted);
    data::DeliveryRoute gone = sheet(p, {onDeleted.id});
    delivery->deleteRoute(gone.id);

    std::vector<int64_t> ids;
    for (const auto& s : delivery->pendingDeliverySales()) ids.push_back(s.id);
    // Newest first: 20, 30, 60 and 3600 seconds old. The sale on the open sheet is only 10 seconds
    // old and would lead the list if it were not left out.
    EXPECT_EQ(ids, (std::vector<int64_t>{released.id, onDeleted.id, newer.id, older.id}));
}

TEST_F(LogisticsServices, ANewSheetCannotTakeASaleAnotherOpenSheetHolds) {
    const data::LogisticsProvider p = driver(QStringLiteral("Beto"));
    const auto a = sale(100, clock.now());
    const auto b = sale(200, clock.now());
    sheet(p, {a.id});
    noted.clear();
    data::DeliveryRoute r;
    r.date = clock.now();
    r.driverId = p.id;
    r.driverName = p.name;
    r.status = kRoutePending;
    // One free sale and one that is held; the free one comes first, so it would be the one stored
    // if the service worked stop by stop.
    r.saleIds = {b.id, a.id};
    // The answer names only the sales in conflict, which is what the screen needs to untick them.
    EXPECT_EQ(delivery->createRouteSheet(r), std::vector<int64_t>{a.id});
    // Still the automatic id: the sheet was not stored at all, not even with the free sale, and
    // the caller can correct it and try again.
    EXPECT_EQ(r.id, store::autoIncrementId);
    EXPECT_EQ(delivery->routeSheets().size(), 1u);
    EXPECT_TRUE(noted.empty());
}

TEST_F(LogisticsServices, SaleWritesApplyOnlyWhatTheCallerChanged) {
    data::Sale loaded = sale(1000, clock.now());
    // A return arrives from elsewhere after the screen loaded the sale.
    data::Sale elsewhere = loaded;
    // These two fields now differ between the store and the screen's copy. A write of the whole
    // sale would put the old values back.
    elsewhere.hasPartialReturn = true;
    elsewhere.shippingStatus = QStringLiteral("Enviado");
    db->write([&] { data::sales(*db).put(elsewhere); });

    data::Sale edited = loaded;
    edited.deliveryNote = QStringLiteral("Cliente Ausente");
    clock.advanceMicros(1'000'000);
    noted.clear();
    // Takes the edited sale and the one it was loaded from. Only the note differs between them, so
    // only the note is carried over; the return flag is equal in both and the stored value stays.
    delivery->saveDeliverySale(edited, loaded);
    auto stored = *data::sales(*db).get(loaded.id);
    EXPECT_TRUE(stored.hasPartialReturn);
    EXPECT_EQ(stored.shippingStatus, "Enviado");
    EXPECT_EQ(stored.deliveryNote, "Cliente Ausente");
    // Each such write has to mark the sale for the sync again and stamp the time of the change,
    // which is why the clock was moved before it.
    EXPECT_FALSE(stored.isSynced);
    EXPECT_EQ(stored.lastUpdated, clock.now());

    // The next edit starts from the sale as it is now stored, so the earlier changes are part of
    // its baseline.
    edited = stored;
    edited.shippingProvider = QStringLiteral("OCA");
    edited.trackingNumber = QStringLiteral("TR-1");
    edited.paymentMethod = QStringLiteral("Transferencia");
    delivery->saveShipmentSale(edited, stored);
    stored = *data::sales(*db).get(loaded.id);
    EXPECT_EQ(stored.shippingProvider, "OCA");
    EXPECT_EQ(stored.trackingNumber, "TR-1");
    EXPECT_EQ(stored.paymentMethod, "Transferencia");
    // The two methods give different reasons, so the notes tell a delivery change from a shipment
    // by an outside carrier.
    EXPECT_EQ(noted, (std::vector<QString>{"envío de venta", "envío externo"}));
}

TEST_F(LogisticsServices, SheetWritesAndReadsOfItsSales) {
    const data::LogisticsProvider p = driver(QStringLiteral("Beto"));
    const auto a = sale(100, clock.now());
    const auto b = sale(200, clock.now(), std::nullopt, true);
    noted.clear();
    // A deleted sale, one that does not exist and a normal one: none of them holds another open
    // sheet's sale, so the service accepts all three ids.
    data::DeliveryRoute r = sheet(p, {b.id, 9999, a.id});
    EXPECT_TRUE(r.syncId && !r.syncId->isEmpty());
    std::vector<int64_t> ids;
    for (const auto& s : delivery->routeSales(r)) ids.push_back(s.id);
    // The sheet's order is kept and the missing sale is skipped. The deleted one is still
    // returned, because it remains a stop of this sheet.
    EXPECT_EQ(ids, (std::vector<int64_t>{b.id, a.id}));
    delivery->deleteRoute(424242);  // no such sheet: nothing written, nothing announced
    EXPECT_EQ(noted, std::vector<QString>{"ruta de entrega"});
    // Deleted sheets stay in the driver's history.
    delivery->deleteRoute(r.id);
    EXPECT_TRUE(delivery->routeSheets().empty());
    // The two reads differ on purpose: the list of sheets leaves out deleted ones, while the
    // driver's history keeps them.
    EXPECT_EQ(drivers->routesOf(p.id).size(), 1u);
}

TEST_F(LogisticsServices, CandidatesBringTheirClientsZonesAndTotals) {
    clients::ClientsRepository clientsRepo(*db, clock, recorded.notes);
    auto client = [&](const QString& name, std::optional<QString> zone, std::optional<QString> phone = {}) {
        data::Client c;
        c.name = name;
        c.documentNumber = name;
        c.accountType = QStringLiteral("Consumidor Final");
        c.defaultInvoiceType = QStringLiteral("Ticket");
        c.zone = zone;
        c.phone = phone;
        clientsRepo.saveClient(c);
        return c;
    };
    const auto north = client(QStringLiteral("Ana"), QStringLiteral(" Norte"));
    const auto north2 = client(QStringLiteral("Beto"), QStringLiteral("Norte"), QStringLiteral("341-5512"));
    const auto centre = client(QStringLiteral("Carla"), QStringLiteral("Centro"));
    // Stores the sale first to get its id and then puts it again with the client and the fiscal
    // mark.
    auto forClient = [&](const data::Client& c, double total, bool fiscal) {
        data::Sale s = sale(total, clock.now());
        s.clientId = c.id;
        s.isFiscal = fiscal;
        db->write([&] { data::sales(*db).put(s); });
        return s;
    };
    const auto s1 = forClient(north, 1000, true);
    const auto s2 = forClient(north2, 250.50, true);
    data::Sale s3 = forClient(centre, 500, false);
    s3.counterNumber = 2;
    // The card pads this number with zeros, so the search further down looks for 000731 and not
    // for 731.
    s3.counterSequence = 731;
    db->write([&] { data::sales(*db).put(s3); });
    const auto orphan = sale(40, clock.now());

    const RouteCandidates c = loadRouteCandidates(*delivery, clientsRepo);
    // Trimmed, without repeats and sorted: " Norte" and "Norte" become one entry after "Centro".
    // The sale without a client adds no blank zone.
    EXPECT_EQ(c.zones, (QStringList{"Centro", "Norte"}));
    EXPECT_EQ(candidateName(c, orphan), "Consumidor Final");

    // The filter returns positions in the candidates' sales, not ids, so they are valid only for
    // this same set of candidates.
    auto rowIds = [&](const std::vector<int>& rows) {
        std::vector<int64_t> ids;
        for (int r : rows) ids.push_back(c.sales[size_t(r)].id);
        return ids;
    };
    // The zone is compared without regard to case or outer spaces, so the client stored with a
    // leading space is found too.
    EXPECT_EQ(rowIds(filterRouteCandidates(c, QStringLiteral("NORTE"), {})), (std::vector<int64_t>{s1.id, s2.id}));
    // Zone and search must both match. The searched text is trimmed and its case ignored as well.
    EXPECT_EQ(rowIds(filterRouteCandidates(c, QStringLiteral("norte"), QStringLiteral(" BETO "))),
              std::vector<int64_t>{s2.id});
    // No zone filter here; part of the client's phone number is enough to find the sale.
    EXPECT_EQ(rowIds(filterRouteCandidates(c, std::nullopt, QStringLiteral("5512"))), std::vector<int64_t>{s2.id});
    // An empty zone filters nothing, just like an absent one, so the sale without a client is
    // among the four.
    EXPECT_EQ(rowIds(filterRouteCandidates(c, QString(), {})).size(), 4u);
    // The receipt number the card shows finds its sale.
    EXPECT_EQ(rowIds(filterRouteCandidates(c, std::nullopt, QStringLiteral("000731"))), std::vector<int64_t>{s3.id});

    RouteSelection sel;
    for (const auto& s : {s1, s2, s3}) sel.toggle(s.id);
    sel.set(9999, true);  // no longer a candidate: counts in no total
    const SelectionTotals t = selectionTotals(c.sales, sel);
    EXPECT_DOUBLE_EQ(t.fiscal, 1250.50);
    EXPECT_DOUBLE_EQ(t.nonFiscal, 500);
    // The selection still holds the unknown id. Totals are worked out from the candidates, while
    // the size counts what is ticked, so the two can differ.
    EXPECT_EQ(sel.size(), 4u);
}

TEST(RouteSelectionOrder, UntickedAndTickedAgainGoesLast) {
    RouteSelection sel;
    // Toggling an id that is not there adds it at the end, which gives 12, 7, 30.
    for (int64_t id : {12, 7, 30}) sel.toggle(id);
    sel.set(7, false);
    sel.set(7, true);
    EXPECT_EQ(sel.ids(), (std::vector<int64_t>{12, 30, 7}));
    sel.remove({12, 99});
    // Removing an id that is not selected does nothing, and the others keep their order.
    EXPECT_EQ(sel.ids(), (std::vector<int64_t>{30, 7}));
}

TEST(StopStates, ReadUpperCased) {
    // The case of the stored text does not matter. A sent sale, like one with no status at all, is
    // still pending: only the delivered, collected, not delivered and returned texts end a stop.
    const std::pair<std::optional<QString>, StopState> cases[] = {
        {QStringLiteral("Entregado"), StopState::done},   {QStringLiteral("Cobrado"), StopState::done},
        {QStringLiteral("NO_ENTREGADO"), StopState::failed}, {QStringLiteral("devuelto"), StopState::failed},
        {QStringLiteral("PENDIENTE"), StopState::pending}, {QStringLiteral("Enviado"), StopState::pending},
        {std::nullopt, StopState::pending}};
    for (const auto& [value, state] : cases) {
        data::Sale s;
        s.shippingStatus = value;
        EXPECT_EQ(stopState(s), state) << value.value_or("none").toStdString();
    }
}

}  // namespace
