#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "cash_fixture.h"
#include "platform/prefs/preferences.h"
#include "support/await.h"

using namespace bk;
using namespace bk::test;
namespace keys = bk::cash::keys;

class CashRegisterService : public CashTest {
protected:
    data::CashRegister openAt(Instant now, const QString& by = QStringLiteral("Ana"), double amount = 0,
                              std::optional<QString> notes = std::nullopt) {
        clock.set(now);
        service->openShift(by, amount, notes);
        EXPECT_TRUE(service->state().hasData());
        EXPECT_TRUE(service->state().data->has_value());
        return **service->state().data;
    }
};

// ------------------------------------------------------------------ opening

// The shift opens at the moment it is opened; the day's sales rung with no
// shift open join it from one second before the earliest, set apart.
TEST_F(CashRegisterService, OpeningTakesInTheSalesMadeSinceMidnight) {
    const auto early = addSale(at(8, 15), 10);
    addSale(at(9, 30), 20);
    addSale(at(23, 0, 0, 9), 99);  // yesterday
    const auto r = openAt(at(10));
    EXPECT_EQ(r.openedAt, at(10));
    EXPECT_EQ(r.terminalId, QString(kHere));
    EXPECT_EQ(service->getShiftStart(r), at(8, 14, 59));
    EXPECT_EQ(service->getActiveSessionSales().value(keys::cash).amount(), 30);
    const auto later = addSale(at(10, 30), 5);
    const auto shiftSales = service->openShiftSales();
    ASSERT_EQ(shiftSales.size(), 3u);
    EXPECT_EQ(shiftSales.front().id, later.id);
    EXPECT_FALSE(cash::ranWithNoShiftOpen(shiftSales.front(), r));
    EXPECT_EQ(shiftSales.back().id, early.id);
    EXPECT_TRUE(cash::ranWithNoShiftOpen(shiftSales.back(), r));
}

TEST_F(CashRegisterService, OpeningAfterATodaysCloseTakesInOnlyTheLaterSales) {
    addRegister(at(8), "CLOSED", 0, at(14));
    addSale(at(12), 100);
    const auto after = addSale(at(15), 80);
    const auto r = openAt(at(18));
    EXPECT_EQ(r.openedAt, at(18));
    EXPECT_EQ(service->getShiftStart(r), at(14, 59, 59));
    const auto shiftSales = service->openShiftSales();
    ASSERT_EQ(shiftSales.size(), 1u);
    EXPECT_EQ(shiftSales.front().id, after.id);
}

// A sale rung in the second after a close pulls the next shift back only to
// that close: what was rung in its last second the close already counted.
TEST_F(CashRegisterService, OpeningNeverReachesBackIntoTheShiftClosedBefore) {
    addRegister(at(8), "CLOSED", 0, at(14));
    addSale(at(13, 59, 59).plusMicros(700'000), 100);
    const auto first = addSale(at(14).plusMicros(400'000), 80);
    const auto r = openAt(at(18));
    EXPECT_EQ(service->getShiftStart(r), at(14).plusMicros(1));
    const auto shiftSales = service->openShiftSales();
    ASSERT_EQ(shiftSales.size(), 1u);
    EXPECT_EQ(shiftSales.front().id, first.id);
    EXPECT_EQ(service->getActiveSessionSales().value(keys::cash).amount(), 80);
}

TEST_F(CashRegisterService, OpeningWithNoSaleSinceTheBoundStartsNow) {
    addSale(at(23, 0, 0, 9), 99);
    addRegister(at(8), "CLOSED", 0, at(14));
    addSale(at(13), 99);
    EXPECT_EQ(openAt(at(18, 5)).openedAt, at(18, 5));
}

TEST_F(CashRegisterService, ASoftDeletedSaleDoesNotPullTheOpeningBack) {
    auto deleted = sale(at(8), 50);
    deleted.isDeleted = true;
    put(deleted);
    addSale(at(9), 20);
    EXPECT_EQ(service->getShiftStart(openAt(at(10))), at(8, 59, 59));
    EXPECT_EQ(service->openShiftSales().size(), 1u);
}

TEST_F(CashRegisterService, OpeningClosesTheOpenShiftInTheNameOfTheNewOpener) {
    const auto old = addRegister(at(8), "OPEN", 100);
    const auto r = openAt(at(12), "Cajero POS", -5, QString("Turno tarde"));

    const auto closed = reg(old.id);
    EXPECT_EQ(closed.status, "CLOSED");
    EXPECT_EQ(closed.closedAt, at(12));
    EXPECT_EQ(closed.closedBy, QString("Cajero POS"));
    EXPECT_FALSE(closed.finalExpectedAmount || closed.finalRealAmount || closed.difference);

    EXPECT_NE(r.id, old.id);
    EXPECT_EQ(r.status, "OPEN");
    EXPECT_EQ(r.openedBy, "Cajero POS");
    EXPECT_EQ(r.initialAmount, -5);  // not validated here
    EXPECT_EQ(r.notes, QString("Turno tarde"));
    EXPECT_FALSE(r.closedAt || r.closedBy || r.finalExpectedAmount || r.difference);
    EXPECT_EQ(data::openShifts(*db).count(), 1u);
}

TEST_F(CashRegisterService, ShiftStartOfARegister) {
    // Opened yesterday and still open: its own opening.
    const auto yesterday = addRegister(at(20, 0, 0, 9));
    addSale(at(21, 0, 0, 9), 1);
    EXPECT_EQ(service->getShiftStart(yesterday), at(20, 0, 0, 9));

    // A sale that another terminal rang before today's opening, pulled
    // afterwards, is that terminal's: the start stays. One of this terminal's
    // that reaches the store late (a restored copy) moves it; the stored
    // opening stays.
    const auto today = addRegister(at(10));
    EXPECT_EQ(service->getShiftStart(today), at(10));
    auto elsewhere = sale(at(9, 40), 7);
    elsewhere.terminalId = QStringLiteral("WIN-BBBB-BBBB-BBBB");
    put(elsewhere);
    auto unnamed = sale(at(9, 41), 8);
    unnamed.terminalId = data::kUnnamedTerminal;
    put(unnamed);
    EXPECT_EQ(service->getShiftStart(today), at(10));
    addSale(at(9, 45), 5);
    EXPECT_EQ(service->getShiftStart(today), at(9, 44, 59));
    EXPECT_EQ(reg(today.id).openedAt, at(10));
    EXPECT_EQ(service->getActiveSessionSales().value(keys::totalSales).amount(), 5);
}

// ------------------------------------------------------------------ repair

TEST_F(CashRegisterService, DuplicateOpenShiftsAreRepairedKeepingTheNewest) {
    const auto oldest = addRegister(at(8));
    auto marked = addRegister(at(9));
    marked.closedBy = QStringLiteral("Pedro");
    marked.closedAt = at(9, 30);
    db->write([&] { data::cashRegisters(*db).put(marked); });
    const auto newest = addRegister(at(10));

    state::AppScope scope;
    cash::CashProviders providers(scope, clock, db.get());
    EXPECT_TRUE(providers.currentCashRegister.value().isLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !providers.currentCashRegister.value().isLoading(); }));

    const auto& state = providers.currentCashRegister.value();
    ASSERT_TRUE(state.hasData() && state.data->has_value());
    EXPECT_EQ((*state.data)->id, newest.id);
    EXPECT_EQ(reg(newest.id).status, "OPEN");

    const auto a = reg(oldest.id);
    EXPECT_EQ(a.status, "CLOSED");
    EXPECT_EQ(a.closedBy, QString("Sistema"));
    EXPECT_EQ(a.closedAt, at(18));
    EXPECT_FALSE(a.finalExpectedAmount || a.finalRealAmount || a.difference);
    const auto b = reg(marked.id);
    EXPECT_EQ(b.status, "CLOSED");
    EXPECT_EQ(b.closedBy, QString("Pedro"));
    EXPECT_EQ(b.closedAt, at(9, 30));
    EXPECT_EQ(data::openShifts(*db).count(), 1u);
}

// A store restored from another installation's copy holds that terminal's
// shifts: they are neither this drawer's shift nor repaired by it, and its
// close does not move this terminal's bound.
TEST_F(CashRegisterService, AnotherTerminalsShiftsAreLeftAlone) {
    auto theirs = addRegister(at(9));
    theirs.terminalId = QStringLiteral("WIN-BBBB-BBBB-BBBB");
    db->write([&] { data::cashRegisters(*db).put(theirs); });
    auto theirClosed = addRegister(at(8), "CLOSED", 0, at(15));
    theirClosed.terminalId = theirs.terminalId;
    db->write([&] { data::cashRegisters(*db).put(theirClosed); });
    addRegister(at(7), "CLOSED", 0, at(11));  // from before terminals were told apart: ours
    EXPECT_EQ(service->todaysBound(), at(11));

    service->checkCurrentStatus();
    ASSERT_TRUE(service->state().hasData());
    EXPECT_FALSE(service->state().data->has_value());
    const auto mine = openAt(at(12), "Ana");
    EXPECT_EQ(reg(theirs.id).status, "OPEN");
    service->checkCurrentStatus();
    EXPECT_EQ((*service->state().data)->id, mine.id);
    EXPECT_EQ(reg(theirs.id).status, "OPEN");
    ASSERT_EQ(service->closedCashRegisters().size(), 1u);
    EXPECT_EQ(service->closedCashRegisters().front().closedAt, at(11));
}

// Whose records a drawer counts: what its installation took under every
// identity it had (records from before installations were named go by their
// terminal), and what a computer it replaced took until then; never what
// another computer took under an identity they shared.
TEST_F(CashRegisterService, TheDrawerCountsWhatItsInstallationTookUnderEveryIdentity) {
    const QString now = QStringLiteral("WIN-BBBB-0000-0002"), before = QStringLiteral("WIN-AAAA-0000-0001");
    const QString mine = QStringLiteral("WIN-1111-0000-0001"), replaced = QStringLiteral("WIN-2222-0000-0002");
    const QString other = QStringLiteral("WIN-3333-0000-0003");
    sync::TerminalIdentity owner{now};
    owner.installationId = mine;
    owner.formerIds = {before};
    owner.formerInstallations = {{replaced, at(12)}};
    service->setTerminal(owner);
    addRegister(at(8));
    const struct {
        const char* what;
        std::optional<QString> terminal, installation;
        Instant date;
        double amount;
        bool counted;
    } rows[] = {
        {"rung here under its identity now", now, mine, at(13), 1, true},
        {"rung here under the one before", before, mine, at(9), 2, true},
        {"rung elsewhere under the one before", before, other, at(10), 4, false},
        {"rung elsewhere under its identity now", now, other, at(13), 8, false},
        {"rung by the computer it replaced, before", before, replaced, at(11), 16, true},
        {"rung by the computer it replaced, after", before, replaced, at(14), 32, false},
        {"from before installations were named, its terminal's", before, std::nullopt, at(9), 64, true},
        {"from before installations were named, another's", other, std::nullopt, at(9), 128, false},
        {"from before terminals were told apart", std::nullopt, std::nullopt, at(9), 256, true},
    };
    double counted = 0;
    for (const auto& r : rows) {
        data::Sale s = sale(r.date, r.amount);
        s.terminalId = r.terminal;
        s.sourceMachineId = r.installation;
        put(s);
        data::PaymentRecord p;
        p.date = r.date;
        p.amount = r.amount * 1000;
        p.clientId = 1;
        p.terminalId = r.terminal;
        p.sourceMachineId = r.installation;
        db->write([&] { data::paymentRecords(*db).put(p); });
        if (r.counted) counted += r.amount;
    }
    const cash::ShiftTotals totals = service->getActiveSessionSales();
    EXPECT_EQ(totals.value(keys::cash).amount(), counted);
    EXPECT_EQ(totals.value(keys::clientPayments).amount(), counted * 1000);
    for (const data::Sale& s : service->openShiftSales()) {
        SCOPED_TRACE(s.total);
        EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows),
                                [&](const auto& r) { return r.counted && r.amount == s.total; }));
    }
}

// The last close is kept beside the database under this installation's
// name; one kept under a name it had before (an earlier version kept it
// under the terminal) still counts, the latest of them, and is kept again
// under the name it has now. A close the store holds later than the kept one
// (the keep was cut short) is kept at the next check.
TEST_F(CashRegisterService, TheKeptCloseFollowsTheInstallationAndTheStoresLatestClose) {
    prefs::Preferences::setInstancePath(file("prefs.ini"));
    struct PutBack {
        ~PutBack() { prefs::Preferences::setInstancePath({}); }
    } putBack;
    sync::TerminalIdentity owner{QStringLiteral("WIN-BBBB-0000-0002")};
    owner.installationId = QStringLiteral("WIN-1111-0000-0001");
    owner.formerIds = {QStringLiteral("WIN-AAAA-0000-0001")};
    const auto keep = [&](const QString& name, Instant opened, Instant closed) {
        prefs::Preferences::instance().setString(
            QStringLiteral("cash_last_close_") + name,
            QStringLiteral(R"({"opened_at":%1,"closed_at":%2,"opened_by":"Ana","closed_by":"Ana","initial":0})")
                .arg(opened.micros)
                .arg(closed.micros));
    };
    keep(QStringLiteral("WIN-AAAA-0000-0001"), at(8), at(11));
    keep(owner.id, at(7), at(9));
    const auto drawer = [&] {
        auto d = std::make_unique<cash::CashRegisterService>(*db, clock);
        d->setTerminal(owner);
        d->setKeepsCloses(true);
        return d;
    };
    EXPECT_EQ(drawer()->todaysBound(), at(11));
    EXPECT_TRUE(prefs::Preferences::instance()
                    .getString(QStringLiteral("cash_last_close_WIN-1111-0000-0001"))
                    .value_or(QString())
                    .contains(QString::number(at(11).micros)));

    // Closed in the store at 15:00 and never kept, beside a later close of
    // another installation (a copy of its store restored here) and one dated
    // after now (a clock set back); then an older copy of the store is
    // restored, without them: with no check in between the day's bound falls
    // back (the control), with one it is the 15:00 close.
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked" : "not checked");
        const auto close = [&](int hour, const QString& terminal) {
            auto closed = addRegister(at(12), "CLOSED", 0, at(hour));
            closed.terminalId = terminal;
            db->write([&] { data::cashRegisters(*db).put(closed); });
            return closed.id;
        };
        const std::vector<int64_t> stored{close(15, owner.id), close(16, QStringLiteral("WIN-CCCC-0000-0003")),
                                          close(20, owner.id)};
        if (checked) drawer()->checkCurrentStatus();
        db->write([&] {
            for (const int64_t id : stored) data::cashRegisters(*db).remove(id);
        });
        EXPECT_EQ(drawer()->todaysBound(), checked ? at(15) : at(11));
    }
}

namespace {
QStringList* warnings = nullptr;
void keepWarning(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (warnings) warnings->append(message);
}
}  // namespace

// A kept close is believed only when it can be true: one dated after now,
// or with times no instant has, leaves the shift's figures as they are
// without it, and is logged; a sound one still bounds the shift.
TEST_F(CashRegisterService, AKeptCloseThatCannotBeTrueLeavesTheFiguresAsWithoutIt) {
    prefs::Preferences::setInstancePath(file("prefs.ini"));
    struct PutBack {
        ~PutBack() { prefs::Preferences::setInstancePath({}); }
    } putBack;
    const sync::TerminalIdentity owner{QStringLiteral("WIN-BBBB-0000-0002")};
    // Opened at 10:00 with 1000; a sale rung before the opening joins the shift.
    addRegister(at(10), "OPEN", 1000);
    addSale(at(9), 100);
    addSale(at(11), 600);
    const auto micros = [](Instant t) { return QString::number(t.micros); };
    const struct {
        const char* name;
        QString opened, closed;
        double expected, total;
        bool logged;
    } cases[] = {
        {"none kept", {}, {}, 1700, 700, false},
        {"dated tomorrow", micros(at(8, 0, 0, 11)), micros(at(9, 0, 0, 11)), 1700, 700, true},
        {"times beyond any instant", "1e300", "1e300", 1700, 700, true},
        {"times beyond 64 bits", "-9.3e18", "9.3e18", 1700, 700, true},
        {"a fraction of a microsecond", micros(at(7)) + ".5", micros(at(9, 30)), 1700, 700, true},
        {"sound, after the early sale", micros(at(7)), micros(at(9, 30)), 1600, 600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("cash_last_close_") + owner.id;
        if (c.opened.isEmpty())
            prefs::Preferences::instance().remove(key);
        else
            prefs::Preferences::instance().setString(
                key, QStringLiteral(R"({"opened_at":%1,"closed_at":%2,"opened_by":"Ana","closed_by":"Ana","initial":0})")
                         .arg(c.opened, c.closed));
        QStringList lines;
        warnings = &lines;
        const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
        cash::CashRegisterService drawer(*db, clock);
        drawer.setTerminal(owner);
        drawer.setKeepsCloses(true);
        drawer.checkCurrentStatus();
        const cash::ShiftTotals totals = drawer.getActiveSessionSales();
        qInstallMessageHandler(previous);
        warnings = nullptr;
        EXPECT_EQ(totals.value(keys::expectedCash).amount(), c.expected);
        EXPECT_EQ(totals.value(keys::totalSales).amount(), c.total);
        EXPECT_EQ(lines.filter("kept close").filter("ignored").size(), c.logged ? 1 : 0) << lines.join('\n').toStdString();
        // No register of another day is put back.
        for (const auto& r : data::cashRegisters(*db).query().findAll()) EXPECT_GE(r.openedAt, at(0)) << r.id;
    }
}

TEST_F(CashRegisterService, AFailedCheckBecomesTheErrorState) {
    auto bare = store::Database::open(file("bare"), "default", {&data::Sale::schema()});
    cash::CashRegisterService broken(*bare, clock);
    QSignalSpy spy(&broken, &cash::CashRegisterService::stateChanged);
    broken.checkCurrentStatus();
    EXPECT_TRUE(broken.state().hasError());
    EXPECT_FALSE(broken.state().error.isEmpty());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_THROW(broken.getActiveSessionSales(), std::exception);
}

// ------------------------------------------------------------------ egresses

TEST_F(CashRegisterService, DrawerEgressesAreStoredAndDeleted) {
    addRegister(at(9), "OPEN", 1000);
    clock.set(at(11, 5));
    const auto w = service->registerCashEgress("Retiro de Recaudación / Dueño", "Socio Juan", true,
                                               "Ana", 300);
    const auto e = service->registerCashEgress("Fletes / Logística", "Pago de flete", false, "Bruno",
                                               50, QString("B 0001-00004523"));

    const auto storedW = *data::operatingExpenses(*db).get(w.id);
    EXPECT_EQ(storedW.terminalId, QString(kHere));
    EXPECT_EQ(storedW.category, "Retiro de Recaudación / Dueño");
    EXPECT_EQ(storedW.description, "Socio Juan");
    EXPECT_EQ(storedW.amount, 300);
    EXPECT_EQ(storedW.date, at(11, 5));
    EXPECT_EQ(storedW.paymentMethod, "Efectivo");
    EXPECT_TRUE(storedW.paidFromCashRegister);
    EXPECT_EQ(storedW.receiptNumber, std::nullopt);
    EXPECT_EQ(storedW.notes, QString("Retiro de efectivo de gaveta (Ana)"));
    const auto storedE = *data::operatingExpenses(*db).get(e.id);
    EXPECT_EQ(storedE.notes, QString("Gasto operativo pagado con efectivo de gaveta (Bruno)"));
    EXPECT_EQ(storedE.receiptNumber, QString("B 0001-00004523"));

    auto t = service->getActiveSessionSales();
    EXPECT_EQ(t.value(keys::drawerWithdrawals).amount(), 300);
    EXPECT_EQ(t.value(keys::drawerExpenses).amount(), 50);
    EXPECT_EQ(t.value(keys::expectedCash).amount(), 650);

    service->deleteCashEgress(w.id);
    EXPECT_FALSE(data::operatingExpenses(*db).get(w.id).has_value());
    t = service->getActiveSessionSales();
    EXPECT_EQ(t.value(keys::drawerWithdrawals).amount(), 0);
    EXPECT_EQ(t.value(keys::expectedCash).amount(), 950);
}

TEST_F(CashRegisterService, TheWithdrawalFlagOnlyChoosesTheNotes) {
    addRegister(at(9), "OPEN", 100);
    service->registerCashEgress("Cambio / Sencillo", "Cambio", true, "Ana", 10);
    service->registerCashEgress("Depósito a Banco / Caja Fuerte", "Banco", false, "Ana", 20);
    const auto t = service->getActiveSessionSales();
    EXPECT_EQ(t.value(keys::drawerExpenses).amount(), 10);
    EXPECT_EQ(t.value(keys::drawerWithdrawals).amount(), 20);
}

// ------------------------------------------------------------------ providers

TEST_F(CashRegisterService, ProvidersFollowTheRegister) {
    state::AppScope scope;
    cash::CashProviders p(scope, clock, db.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.currentCashRegister.value().hasData(); }));
    EXPECT_FALSE(p.currentCashRegister.value().data->has_value());

    addSale(at(9), 40);
    EXPECT_TRUE(await(p.openShiftSales.future()).empty());
    EXPECT_EQ(await(p.cashShiftSummary.future()).value(keys::earlierSales).amount(), 40);

    // Opening through the provider's service moves the summary to the open shape.
    clock.set(at(10));
    p.currentCashRegister.service()->openShift("Ana", 100);
    ASSERT_TRUE(p.currentCashRegister.value().data->has_value());
    auto summary = await(p.cashShiftSummary.future());
    EXPECT_EQ(summary.size(), 15);
    EXPECT_EQ(summary.value(keys::expectedCash).amount(), 140);

    addSale(at(11), 5, "Tarjeta Débito");
    p.openShiftSales.invalidate();
    const auto sales = await(p.openShiftSales.future());
    ASSERT_EQ(sales.size(), 2u);
    EXPECT_EQ(sales.front().date, at(11));  // newest first

    // Invalidation discards the service and checks again from loading.
    const auto before = p.currentCashRegister.service();
    p.currentCashRegister.invalidate();
    EXPECT_NE(p.currentCashRegister.service(), before);
    EXPECT_TRUE(p.currentCashRegister.value().isLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.currentCashRegister.value().hasData(); }));

    // Two closes, by a user who may close: the history lists the newest opening first.
    const auto mayClose = [](const QString& code) { return code == "cash.manage"; };
    clock.set(at(12));
    p.currentCashRegister.service()->setPermissionTest(mayClose);
    p.currentCashRegister.service()->closeShift("Ana", "", 140);
    EXPECT_FALSE(p.currentCashRegister.value().data->has_value());
    clock.set(at(13));
    p.currentCashRegister.service()->openShift("Bruno", 0);
    clock.set(at(14));
    p.currentCashRegister.service()->setPermissionTest(mayClose);
    p.currentCashRegister.service()->closeShift("Bruno", "ok", 0);
    p.closedCashRegisters.invalidate();
    const auto closed = await(p.closedCashRegisters.future());
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].openedBy, "Bruno");
    EXPECT_EQ(closed[1].openedBy, "Ana");
    EXPECT_EQ(closed[1].finalExpectedAmount, 140.0);
}
