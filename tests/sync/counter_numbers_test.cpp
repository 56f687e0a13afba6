// Receipt numbers of a shop with several counters, over the fake cloud
// service, each installation with its own settings folder and database as a
// start of the program opens them: a number is printed once shop-wide,
// through a restore on a new computer or on the same one, a factory reset,
// preferences that cannot be written, a second counter joining, and the
// credit notes and web orders each counter stores.

#include "counter_installation.h"

using namespace bk;
using bk::test::await;

// Named, not anonymous: this folder's files share unity batches.
namespace bk::counters_test {

// Whatever was copied or answered, with a cloud account: after the sales
// and a sync no receipt number names two sales in any store, and a clash
// found is said over the window before the next sale.
struct ShopCase {
    const char* name;
    // Rings the case's sales on its computers; gives every installation.
    std::function<std::vector<Installation*>(CounterNumbers&, test::FakeCloudServer&,
                                             std::vector<std::unique_ptr<Installation>>&)>
        play;
};

TEST_F(CounterNumbers, NoTwoSalesOfAShopWithACloudAccountShareAReceiptNumber) {
    QString caseFolder;
    const auto computer = [&](std::vector<std::unique_ptr<Installation>>& all, const char* name,
                              QString settings = {}) {
        all.push_back(std::make_unique<Installation>(file(caseFolder + name), QStringLiteral("UUID-") + name, settings));
        Installation* i = all.back().get();
        i->computer.hardware = {QStringLiteral("HW-") + name};
        i->cloudAccount = true;
        return i;
    };
    // The shop's first counter: Caja 1, confirmed, two sales synced.
    const auto firstCounter = [&](std::vector<std::unique_ptr<Installation>>& all, test::FakeCloudServer& shop) {
        Installation* a = computer(all, "a");
        a->start();
        EXPECT_EQ(a->takeOffered(), 1);
        a->sync(shop);
        EXPECT_FALSE(a->terminal.provisional());
        EXPECT_EQ(a->rung(), "Caja 1 · N° 000001");
        EXPECT_EQ(a->rung(), "Caja 1 · N° 000002");
        a->sync(shop);
        return a;
    };
    const std::vector<ShopCase> cases{
        {"a cloned disk: same machine-id, same files, other hardware",
         [&](CounterNumbers&, test::FakeCloudServer& shop, auto& all) -> std::vector<Installation*> {
             Installation* a = firstCounter(all, shop);
             a->stop();
             Installation* clone = computer(all, "clone");
             clone->computer.uuid = a->computer.uuid;
             QDir().mkpath(clone->folder + "/settings");
             EXPECT_TRUE(QFile::copy(a->settingsFile, clone->settingsFile));
             EXPECT_TRUE(QFile::copy(a->databaseFile(), clone->databaseFile()));
             a->start();
             clone->start();
             // Its own system and preferences: it stays the counter, on its
             // own wire identifier, and waits for the cloud again.
             EXPECT_EQ(clone->terminal.id, a->terminal.id);
             EXPECT_NE(clone->terminal.installation(), a->terminal.installation());
             EXPECT_FALSE(a->terminal.provisional());
             EXPECT_TRUE(clone->terminal.provisional());
             EXPECT_FALSE(sync::counterNumberToAsk(clone->terminal));
             EXPECT_TRUE(clone->rung().endsWith("(provisorio)"));
             EXPECT_EQ(a->rung(), "Caja 1 · N° 000003");
             // The cloud brings the original's sale: the copy moves, and says so.
             a->sync(shop);
             clone->sync(shop);
             EXPECT_EQ(clone->toldOverWindow.size(), 1);
             EXPECT_NE(clone->terminal.id, a->terminal.id);
             EXPECT_TRUE(sync::counterNumberToAsk(clone->terminal));
             EXPECT_EQ(clone->takeOffered(), 2);
             a->sync(shop);
             EXPECT_TRUE(a->toldOverWindow.isEmpty()) << a->toldOverWindow.join('\n').toStdString();
             EXPECT_EQ(a->rung(), "Caja 1 · N° 000004");
             return {a, clone};
         }},
        {"the database file copied onto a new installation",
         [&](CounterNumbers&, test::FakeCloudServer& shop, auto& all) -> std::vector<Installation*> {
             Installation* a = firstCounter(all, shop);
             Installation* b = computer(all, "b");
             a->db->backupTo(b->databaseFile());
             b->start();
             EXPECT_TRUE(b->askedAbout);
             if (b->askedAbout) {
                 EXPECT_EQ(b->askedAbout->id, a->terminal.id);
             }
             EXPECT_NE(b->terminal.id, a->terminal.id);
             EXPECT_FALSE(b->notice);
             EXPECT_EQ(b->takeOffered(), 2);
             EXPECT_TRUE(b->rung().endsWith("(provisorio)"));
             EXPECT_EQ(a->rung(), "Caja 1 · N° 000003");
             return {a, b};
         }},
        {"a restore answered \"No, es otra caja\" on preferences that cannot be written",
         [&](CounterNumbers&, test::FakeCloudServer& shop, auto& all) -> std::vector<Installation*> {
             Installation* a = firstCounter(all, shop);
             QFile blocker(file("blocked"));
             EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
             blocker.close();
             Installation* b = computer(all, "b", file("blocked/prefs.ini"));
             b->start();
             const QString backup = a->backup(file("a-backup.db"));
             const QString copy = b->preparedCopyOf(backup);
             const auto named = b->otherTerminalIn(copy);
             EXPECT_TRUE(named);
             if (!named) return {a, b};
             EXPECT_THROW(sync::setCounterNumber(*b->prefs, named->freeCounterNumber, true), AppError);
             // The next start asks again and never becomes the copy's terminal.
             for (const bool answer : {false, true}) {
                 b->replaces = answer;
                 b->restoreAndStart(b->preparedCopyOf(backup));
                 EXPECT_TRUE(b->askedAbout);
                 EXPECT_NE(b->terminal.id, a->terminal.id);
                 EXPECT_TRUE(b->notice);
                 EXPECT_TRUE(b->rung().endsWith("(provisorio)"));
             }
             EXPECT_EQ(a->rung(), "Caja 1 · N° 000003");
             return {a, b};
         }},
        {"\"No, es otra caja\" when a counter missing from the backup uses the proposed number",
         [&](CounterNumbers&, test::FakeCloudServer& shop, auto& all) -> std::vector<Installation*> {
             Installation* a = firstCounter(all, shop);
             const QString backup = a->backup(file("early.db"));
             Installation* c = computer(all, "c");
             c->start();
             c->sync(shop);
             EXPECT_EQ(c->takeOffered(), 2);
             c->sync(shop);
             EXPECT_EQ(c->rung(), "Caja 2 · N° 000001");
             c->sync(shop);
             Installation* b = computer(all, "b");
             b->start();
             const QString copy = b->preparedCopyOf(backup);
             const auto named = b->otherTerminalIn(copy);
             EXPECT_TRUE(named);
             if (!named) return {a, b, c};
             EXPECT_EQ(named->freeCounterNumber, 2);
             sync::setCounterNumber(*b->prefs, named->freeCounterNumber, true);
             b->restoreAndStart(copy);
             EXPECT_EQ(b->terminal.counterNumber, 2);
             EXPECT_TRUE(b->rung().endsWith("(provisorio)"));
             b->sync(shop);
             // Refused, said, and asked again before the next sale.
             EXPECT_EQ(b->toldOverWindow.size(), 1);
             EXPECT_TRUE(sync::counterNumberToAsk(b->terminal));
             EXPECT_EQ(b->takeOffered(), 3);
             b->sync(shop);
             EXPECT_EQ(b->rung(), "Caja 3 · N° 000001");
             EXPECT_EQ(c->rung(), "Caja 2 · N° 000002");
             // A computer that has synced proposes a number none of them uses.
             Installation* d = computer(all, "d");
             d->start();
             d->sync(shop);
             const auto seen = d->otherTerminalIn(d->preparedCopyOf(backup));
             EXPECT_TRUE(seen && seen->freeCounterNumber == 4);
             return {a, b, c, d};
         }},
        {"\"Sí, la reemplaza\" and a sale before the first pull",
         [&](CounterNumbers&, test::FakeCloudServer& shop, auto& all) -> std::vector<Installation*> {
             Installation* a = firstCounter(all, shop);
             const QString backup = a->backup(file("a.db"));
             EXPECT_EQ(a->rung(), "Caja 1 · N° 000003");
             a->sync(shop);
             a->stop();
             Installation* b = computer(all, "b");
             b->start();
             const QString copy = b->preparedCopyOf(backup);
             const auto named = b->otherTerminalIn(copy);
             EXPECT_TRUE(named);
             if (!named) return {b};
             sync::adoptBackupTerminal(*b->prefs, b->computer, named->terminal, true);
             b->restoreAndStart(copy);
             EXPECT_EQ(b->terminal.id, named->terminal.id);
             EXPECT_TRUE(b->rung().endsWith("(provisorio)"));
             b->sync(shop);
             EXPECT_TRUE(b->toldOverWindow.isEmpty()) << b->toldOverWindow.join('\n').toStdString();
             EXPECT_EQ(b->rung(), "Caja 1 · N° 000004");
             return {b};
         }},
        {"two new counters set up the same day, both taking what they are offered",
         [&](CounterNumbers&, test::FakeCloudServer& shop, auto& all) -> std::vector<Installation*> {
             Installation* a = computer(all, "a");
             Installation* b = computer(all, "b");
             a->start();
             b->start();
             EXPECT_EQ(a->takeOffered(), 1);
             EXPECT_EQ(b->takeOffered(), 1);
             EXPECT_TRUE(a->rung().endsWith("(provisorio)"));
             EXPECT_TRUE(b->rung().endsWith("(provisorio)"));
             a->sync(shop);
             b->sync(shop);
             EXPECT_EQ(b->toldOverWindow.size(), 1);
             EXPECT_EQ(b->takeOffered(), 2);
             b->sync(shop);
             a->sync(shop);
             EXPECT_EQ(a->rung(), "Caja 1 · N° 000001");
             EXPECT_EQ(b->rung(), "Caja 2 · N° 000001");
             return {a, b};
         }},
        {"two counters that never open the settings",
         [&](CounterNumbers&, test::FakeCloudServer&, auto& all) -> std::vector<Installation*> {
             Installation* a = computer(all, "a");
             Installation* b = computer(all, "b");
             a->start();
             b->start();
             EXPECT_TRUE(sync::counterNumberToAsk(a->terminal));
             const QString first = a->rung();
             EXPECT_TRUE(first.startsWith("Caja 1-") && first.endsWith(" · N° 000001 (provisorio)")) << first.toStdString();
             EXPECT_NE(b->rung(), first);
             return {a, b};
         }},
    };
    for (const ShopCase& c : cases) {
        SCOPED_TRACE(c.name);
        caseFolder = QStringLiteral("case%1-").arg(&c - cases.data());
        test::FakeCloudServer shop;
        std::vector<std::unique_ptr<Installation>> all;
        const std::vector<Installation*> running = c.play(*this, shop, all);
        std::vector<qsizetype> told;
        for (Installation* i : running) told.push_back(i->toldOverWindow.size());
        for (int round = 0; round < 2; ++round)
            for (Installation* i : running) i->sync(shop);
        for (size_t n = 0; n < running.size(); ++n) {
            expectEveryNumberOnce(*running[n]->db);
            // Every clash was found, and said, during the case's own steps.
            EXPECT_EQ(running[n]->toldOverWindow.size(), told[n]) << running[n]->toldOverWindow.join('\n').toStdString();
        }
    }
}

TEST_F(CounterNumbers, ABackupRestoredOnANewComputerTakesTheCounterOverOrGetsAFreeNumber) {
    Installation old(file("old"), "UUID-OLD");
    old.start();
    old.choose(1);
    old.drawer()->openShift(QStringLiteral("Ana"), 1000);
    EXPECT_EQ(old.rung(), "Caja 1 · N° 000001");
    EXPECT_EQ(old.rung(), "Caja 1 · N° 000002");
    old.sync(cloud);
    const QString backup = old.backup(file("backup.db"));

    {
        SCOPED_TRACE("the new computer takes the old one's place");
        Installation moved(file("moved"), "UUID-MOVED");
        moved.start();
        const QString copy = moved.preparedCopyOf(backup);
        const std::optional<sync::BackupTerminal> named = moved.otherTerminalIn(copy);
        ASSERT_TRUE(named);
        EXPECT_EQ(named->terminal.id, old.terminal.id);
        EXPECT_EQ(named->terminal.counterNumber, 1);
        sync::adoptBackupTerminal(*moved.prefs, moved.computer, named->terminal);
        moved.restoreAndStart(copy);
        EXPECT_EQ(moved.terminal.id, old.terminal.id);
        EXPECT_EQ(moved.terminal.counterNumber, 1);
        // The shift opened on the old computer goes on here.
        const std::optional<data::CashRegister> shift = moved.openShift();
        ASSERT_TRUE(shift);
        EXPECT_EQ(shift->openedBy, "Ana");
        EXPECT_EQ(moved.rung(), "Caja 1 · N° 000003");
        // Started again, it is still that counter.
        moved.start();
        EXPECT_EQ(moved.terminal.id, old.terminal.id);
        EXPECT_EQ(moved.rung(), "Caja 1 · N° 000004");
    }
    {
        SCOPED_TRACE("the new computer is a counter of its own");
        Installation second(file("second"), "UUID-SECOND");
        second.start();
        const QString own = second.terminal.id;
        const QString copy = second.preparedCopyOf(backup);
        const std::optional<sync::BackupTerminal> named = second.otherTerminalIn(copy);
        ASSERT_TRUE(named);
        EXPECT_EQ(named->usedElsewhere, std::vector<int>{1});
        EXPECT_EQ(named->freeCounterNumber, 2);
        sync::setCounterNumber(*second.prefs, named->freeCounterNumber);
        second.restoreAndStart(copy);
        EXPECT_EQ(second.terminal.id, own);
        EXPECT_EQ(second.terminal.counterNumber, 2);
        EXPECT_FALSE(second.openShift());
        EXPECT_EQ(second.rung(), "Caja 2 · N° 000001");
        // The old counter rings on; the shop holds every number once.
        EXPECT_EQ(old.rung(), "Caja 1 · N° 000003");
        old.sync(cloud);
        second.sync(cloud);
        old.sync(cloud);
        expectEveryNumberOnce(*old.db);
        expectEveryNumberOnce(*second.db);
    }
    // A backup of this computer itself asks nothing.
    EXPECT_FALSE(old.otherTerminalIn(old.preparedCopyOf(backup)));
}

// A copy of the whole installation on another computer (a cloned disk) is a
// terminal of its own: the original's shift and counter number stay the
// original's, and the copy's number is asked again.
TEST_F(CounterNumbers, AClonedDiskDrawsItsOwnIdentity) {
    Installation original(file("original"), "UUID-ORIGINAL");
    original.start();
    original.choose(1);
    original.drawer()->openShift(QStringLiteral("Ana"), 100);
    EXPECT_EQ(original.rung(), "Caja 1 · N° 000001");
    original.stop();
    const auto cloneOf = [&](const char* name) {
        auto clone = std::make_unique<Installation>(file(name), QStringLiteral("UUID-") + name);
        QDir().mkpath(clone->folder + "/settings");
        EXPECT_TRUE(QFile::copy(original.settingsFile, clone->settingsFile));
        EXPECT_TRUE(QFile::copy(original.databaseFile(), clone->databaseFile()));
        clone->start();
        return clone;
    };
    const auto clone = cloneOf("clone");
    original.start();
    EXPECT_NE(clone->terminal.id, original.terminal.id);
    EXPECT_FALSE(clone->openShift());
    EXPECT_TRUE(original.openShift());
    EXPECT_EQ(clone->terminal.counterNumber, 2);
    EXPECT_FALSE(sync::counterNumberChosen(*clone->prefs));
    EXPECT_FALSE(clone->notice);
    EXPECT_EQ(clone->rung(), "Caja 2 · N° 000001");
    EXPECT_EQ(original.rung(), "Caja 1 · N° 000002");
    // Started again, each keeps its own.
    const QString cloneId = clone->terminal.id;
    clone->start();
    EXPECT_EQ(clone->terminal.id, cloneId);
    EXPECT_EQ(clone->terminal.counterNumber, 2);

    // Every other number taken by the shop: the copy keeps the original's and the start says so.
    original.db->write([&] {
        for (int n = 2; n <= sync::kMaxCounterNumber; ++n) {
            data::Sale s;
            s.date = SystemClock::instance().now();
            s.total = 1;
            s.paymentMethod = QStringLiteral("Efectivo");
            s.terminalId = QStringLiteral("WIN-0THE-R000-%1").arg(n, 4, 10, QLatin1Char('0'));
            s.counterNumber = n;
            s.counterSequence = 1;
            data::sales(*original.db).put(s);
        }
    });
    original.stop();
    const auto crowded = cloneOf("crowded");
    EXPECT_EQ(crowded->terminal.counterNumber, 1);
    EXPECT_EQ(crowded->notice, sync::counterNumberSharedText(1));
}

// Sales an earlier version stored keep the numbers they print, and a
// counter that numbered before goes on as it did: a shop without a cloud
// account (Caja 1, nothing asked), or one whose number an earlier version
// chose with a cloud account (taken as confirmed).
TEST_F(CounterNumbers, SalesFromBeforeKeepTheirNumbersAndTheirCounterGoesOnAsBefore) {
    struct Case {
        const char* name;
        bool cloud;
        int chosen;  // 0: none chosen
        const char* next;
    };
    for (const Case& c : {Case{"without a cloud account", false, 0, "Caja 1 · N° 000004"},
                          Case{"a number chosen with a cloud account", true, 2, "Caja 2 · N° 000004"}}) {
        SCOPED_TRACE(c.name);
        Installation till(file(QStringLiteral("before-%1").arg(c.chosen)), QStringLiteral("UUID-B%1").arg(c.chosen));
        till.start();
        const int number = c.chosen ? c.chosen : 1;
        if (c.chosen) {
            till.prefs->setValues({{QString::fromLatin1(sync::kCounterNumberKey), c.chosen},
                                   {QString::fromLatin1(sync::kCounterNumberChosenKey), true}});
            till.prefs->remove(QString::fromLatin1(sync::kCounterConfirmedKey));
        }
        // As that version stored them: numbered ones and one from before numbers.
        std::vector<int64_t> ids;
        till.db->write([&] {
            for (int64_t sequence = 0; sequence <= 3; ++sequence) {
                data::Sale s;
                s.syncId = newId();
                s.date = SystemClock::instance().now();
                s.total = 100;
                s.terminalId = till.terminal.id;
                if (sequence) {
                    s.counterNumber = number;
                    s.counterSequence = sequence;
                }
                data::sales(*till.db).put(s);
                ids.push_back(s.id);
            }
        });
        till.cloudAccount = c.cloud;
        till.start();
        EXPECT_FALSE(till.terminal.provisional());
        EXPECT_FALSE(sync::counterNumberToAsk(till.terminal));
        EXPECT_EQ(data::receiptNumberText(*data::sales(*till.db).get(ids[0])), "#" + QString::number(ids[0]));
        for (int64_t sequence = 1; sequence <= 3; ++sequence)
            EXPECT_EQ(data::receiptNumberText(*data::sales(*till.db).get(ids[size_t(sequence)])),
                      QStringLiteral("Caja %1 · N° 00000%2").arg(number).arg(sequence));
        EXPECT_EQ(till.rung(), c.next);
    }
}

// A number an earlier version chose on a shop with no cloud account (the
// number question, or "Sí, la reemplaza") kept no confirmation: once the
// shop types its account in, it waits for the cloud. One chosen with a
// cloud account stays confirmed.
TEST_F(CounterNumbers, ANumberAnEarlierVersionChoseWithNoCloudAccountWaitsForTheCloud) {
    for (const bool cloudBefore : {false, true}) {
        SCOPED_TRACE(cloudBefore ? "chosen with a cloud account" : "chosen with no cloud account");
        Installation till(file(QStringLiteral("earlier-%1").arg(cloudBefore)), QStringLiteral("UUID-E%1").arg(cloudBefore));
        till.start();
        // As that version kept it.
        till.prefs->setValues({{QString::fromLatin1(sync::kCounterNumberKey), 3},
                               {QString::fromLatin1(sync::kCounterNumberChosenKey), true}});
        for (const char* key : {sync::kCounterConfirmedKey, sync::kCounterClaimKey})
            till.prefs->remove(QString::fromLatin1(key));
        till.cloudAccount = cloudBefore;
        till.start();  // the first start of this version
        till.cloudAccount = true;
        till.start();  // the account typed in
        EXPECT_EQ(till.terminal.counterNumber, 3);
        EXPECT_EQ(till.terminal.provisional(), !cloudBefore);
        EXPECT_EQ(sync::counterClaimToPublish(till.terminal).has_value(), !cloudBefore);
        EXPECT_FALSE(sync::counterNumberToAsk(till.terminal));
        EXPECT_EQ(till.rung().endsWith("(provisorio)"), !cloudBefore);
    }
}

// A computer that finds another using its identity takes a new one in the
// middle of a shift: the shift it has open stays its own, and counts the
// sales rung under both identities, in this run and the next. Each sale
// takes the identity inside its own write, so it is numbered under the one
// in effect when it is stored.
TEST_F(CounterNumbers, AComputerThatTakesAnotherIdentityKeepsItsOpenShiftAndItsSales) {
    Installation till(file("till"), "UUID-T");
    till.cloudAccount = true;
    till.start();
    sync::setThisTerminalForTesting(till.terminal);
    struct PutBack {
        ~PutBack() { sync::setThisTerminalForTesting(std::nullopt); }
    } putBack;
    std::vector<bool> readInsideWrite;
    till.sales->setTerminal([&] {
        readInsideWrite.push_back(till.db->inWriteTransaction());
        return sync::thisTerminal();
    });
    cash::CashRegisterService drawer(*till.db);
    drawer.openShift(QStringLiteral("Ana"), 0);
    const QString before = till.terminal.id;
    EXPECT_EQ(till.ring().terminalId, before);
    sync::PulledReceipt foreign;
    foreign.terminalId = before;
    foreign.receipt = QStringLiteral("Caja 1 · N° 000009");
    foreign.number = 1;
    foreign.sequence = 9;
    ASSERT_TRUE(sync::settleCounterAfterPull(*till.db, till.terminal, {foreign}, false).identityChanged);
    const QString after = sync::thisTerminal().id;
    EXPECT_NE(after, before);
    EXPECT_EQ(sync::storedTerminal(*till.db)->id, after);
    EXPECT_EQ(till.ring().terminalId, after);
    EXPECT_EQ(readInsideWrite, (std::vector<bool>{true, true}));
    till.sales->setTerminal([&] { return sync::thisTerminal(); });
    const auto totalOf = [](cash::CashRegisterService& service) {
        service.checkCurrentStatus();
        EXPECT_TRUE(service.state().hasData() && *service.state().data);
        return service.getActiveSessionSales().value(cash::keys::totalSales).amount();
    };
    EXPECT_EQ(totalOf(drawer), 200);
    till.start();
    sync::setThisTerminalForTesting(till.terminal);
    cash::CashRegisterService next(*till.db);
    EXPECT_EQ(totalOf(next), 200);
}

TEST_F(CounterNumbers, AfterARestoreOfItsOwnBackupOrAFactoryResetTheNextSaleNeverRepeatsANumber) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "factory reset" : "own backup restored");
        test::FakeCloudServer shop;
        Installation till(file(reset ? "reset" : "restore"), "UUID-TILL");
        till.start();
        till.choose(1);
        EXPECT_EQ(till.rung(), "Caja 1 · N° 000001");
        const QString backup = till.backup(file(reset ? "reset.db" : "restore.db"));
        EXPECT_EQ(till.rung(), "Caja 1 · N° 000002");
        EXPECT_EQ(till.rung(), "Caja 1 · N° 000003");
        till.sync(shop);
        if (reset) {
            ASSERT_EQ(app::DatabaseLock::instance().acquire(till.db->path()), app::DatabaseLock::Outcome::taken);
            EXPECT_TRUE(await(app::eraseAllRecords(*till.db)));
            app::DatabaseLock::instance().release();
            till.start();
        } else {
            const QString copy = till.preparedCopyOf(backup);
            EXPECT_FALSE(till.otherTerminalIn(copy));
            till.restoreAndStart(copy);
        }
        // Before any pull brings the later sales back.
        EXPECT_EQ(till.rung(), "Caja 1 · N° 000004");
        till.sync(shop);
        expectEveryNumberOnce(*till.db);
    }
}

TEST_F(CounterNumbers, TwoComputersJoiningAShopCannotBothBeCounterOne) {
    Installation a(file("a"), "UUID-A"), b(file("b"), "UUID-B");
    a.start();
    b.start();
    EXPECT_EQ(data::lowestFreeCounterNumber(*a.db, a.terminal.id), 1);
    a.choose(1);
    EXPECT_EQ(a.rung(), "Caja 1 · N° 000001");
    a.sync(cloud);
    // B joins: it knows A's sales, proposes the next number and refuses A's.
    b.sync(cloud);
    EXPECT_EQ(data::lowestFreeCounterNumber(*b.db, b.terminal.id), 2);
    try {
        b.choose(1);
        ADD_FAILURE() << "counter 1 taken twice";
    } catch (const AppError& e) {
        EXPECT_EQ(errorText(e), "La Caja 1 ya la usa otra computadora del comercio");
    }
    b.choose(2);
    EXPECT_EQ(b.rung(), "Caja 2 · N° 000001");
    EXPECT_EQ(a.rung(), "Caja 1 · N° 000002");
    // A's own number stays its own.
    EXPECT_NO_THROW(a.choose(1));
}

TEST_F(CounterNumbers, PreferencesThatCannotBeWrittenKeepTheShiftAndTheNumbering) {
    // Its settings folder is a file: nothing can be written there.
    QFile blocker(file("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Installation till(file("till"), "UUID-TILL", file("blocked/prefs.ini"));
    till.start();
    ASSERT_TRUE(till.notice);
    EXPECT_TRUE(till.notice->startsWith("No se pudo guardar la configuración de esta computadora."))
        << till.notice->toStdString();
    EXPECT_TRUE(till.notice->contains("Esta caja sigue siendo la Caja 1, con su turno abierto y su numeración"));
    const QString id = till.terminal.id;
    till.drawer()->openShift(QStringLiteral("Ana"), 500);
    EXPECT_EQ(till.rung(), "Caja 1 · N° 000001");

    till.start();
    EXPECT_EQ(till.terminal.id, id);
    EXPECT_TRUE(till.openShift());
    EXPECT_EQ(till.rung(), "Caja 1 · N° 000002");
    till.start();
    EXPECT_EQ(till.terminal.id, id);
    EXPECT_EQ(till.rung(), "Caja 1 · N° 000003");

    // A counter number the preferences cannot keep is not used either.
    sync::setThisTerminalForTesting(till.terminal);
    EXPECT_THROW(sync::chooseCounterNumber(*till.db, *till.prefs, id, 2), AppError);
    EXPECT_EQ(sync::thisTerminal().counterNumber, 1);
    ASSERT_TRUE(sync::storedTerminal(*till.db));
    EXPECT_EQ(sync::storedTerminal(*till.db)->id, id);
    EXPECT_EQ(sync::storedTerminal(*till.db)->counterNumber, 1);
    sync::setThisTerminalForTesting(std::nullopt);

    // The start shows it over the window.
    QWidget window;
    QMessageBox* box = sync::ui::showTerminalNotice(&window, *till.notice);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->objectName(), "terminalNotice");
    EXPECT_EQ(box->text(), *till.notice);
    box->close();
}

// Preferences that stop being writable during the run: the first sale that
// cannot keep its number there says so over the window, once; every sale
// is still numbered from the store.
// The question a start asks before a database of another computer makes this
// one that terminal: only "Sí, la reemplaza" says yes; closing it is "No".
TEST_F(CounterNumbers, TheStartAsksWhetherThisComputerReplacesTheCounterTheDatabaseNames) {
    struct Case {
        const char* button;  // none: closed with Escape
        bool takes;
    };
    for (const Case& c : {Case{"bkStartTerminalTakes", true}, Case{"bkStartTerminalOwn", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.button ? c.button : "Escape");
        QString text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "no question shown";
                return;
            }
            EXPECT_EQ(box->objectName(), "bkStartTerminalQuestion");
            text = box->text();
            if (c.button)
                box->findChild<QAbstractButton*>(c.button)->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        EXPECT_EQ(sync::ui::askReplacesAtStart({QStringLiteral("WIN-AAAA-BBBB-0003"), 3}), c.takes);
        EXPECT_EQ(text, "¿Esta computadora reemplaza a la Caja 3?");
    }
}

TEST_F(CounterNumbers, AReceiptNumberThePreferencesCannotKeepIsToldOnce) {
    Installation till(file("till"), "UUID-TILL");
    till.start();
    till.choose(1);
    till.start();
    ASSERT_FALSE(till.notice);
    QWidget window;
    sync::ui::showLaterTerminalNoticeOver(&window, false);
    // The settings folder becomes a file: the file read at the start can no longer be written.
    ASSERT_TRUE(QDir().rename(till.folder + "/settings", till.folder + "/settings.kept"));
    QFile blocker(till.folder + "/settings");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto notices = [&] { return window.findChildren<QMessageBox*>("terminalNotice").size(); };

    EXPECT_EQ(till.rung(), "Caja 1 · N° 000001");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices() == 1; }));
    const QMessageBox* box = window.findChild<QMessageBox*>("terminalNotice");
    EXPECT_TRUE(box->text().startsWith("No se pudo guardar la configuración de esta computadora.")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("Esta caja sigue siendo la Caja 1"));
    EXPECT_EQ(till.rung(), "Caja 1 · N° 000002");
    QCoreApplication::processEvents();
    EXPECT_EQ(notices(), 1);
    sync::setTerminalNoticeShown({}, false);
}

// The last sequence of a counter, pulled or kept: the next sale is refused
// and not stored, never numbered past it.
TEST_F(CounterNumbers, ACounterPastItsLastSequenceRefusesTheSale) {
    for (const bool pulled : {true, false}) {
        SCOPED_TRACE(pulled ? "pulled from another terminal" : "kept in the preferences");
        Installation till(file(pulled ? "pulled" : "kept"), "UUID-TILL");
        till.start();
        till.choose(1);
        if (pulled) {
            data::Sale last;
            last.date = SystemClock::instance().now();
            last.total = 1;
            last.paymentMethod = QStringLiteral("Efectivo");
            last.terminalId = QStringLiteral("WIN-0THE-R000-0001");
            last.counterNumber = 1;
            last.counterSequence = data::kMaxCounterSequence;
            till.db->write([&] { data::sales(*till.db).put(last); });
        } else {
            sync::keepCounterSequence(*till.prefs, 1, data::kMaxCounterSequence);
        }
        const int64_t before = data::sales(*till.db).query().count();
        try {
            till.ring();
            ADD_FAILURE() << "numbered past the last sequence";
        } catch (const AppError& e) {
            EXPECT_TRUE(errorText(e).startsWith("La Caja 1 ya usó su último número de comprobante (N° 99999999): "
                                                "la venta no se guardó."))
                << errorText(e).toStdString();
        }
        EXPECT_EQ(data::sales(*till.db).query().count(), before);
    }
}

TEST_F(CounterNumbers, ACreditNoteAndAWebOrderReadTheSameNumberOnBothCounters) {
    Installation a(file("a"), "UUID-A"), b(file("b"), "UUID-B");
    a.start();
    b.start();
    a.choose(1);
    b.choose(2);
    const data::Sale sold = a.ring();
    const data::Sale note = await(a.sales->cancelSale(sold.id));
    EXPECT_EQ(data::receiptNumberText(note), "Caja 1 · N° 000002");

    data::Sale order;
    order.date = SystemClock::instance().now();
    order.total = 250;
    order.paymentMethod = QStringLiteral("Tienda web");
    order.marketplaceOrderId = QStringLiteral("STORE:1001");
    order.invoiceLetter = QStringLiteral("X");
    const std::optional<data::Sale> web = b.sales->commitWebOrderSale(order, {});
    ASSERT_TRUE(web);
    EXPECT_EQ(data::receiptNumberText(*web), "Caja 2 · N° 000001");

    a.sync(cloud);
    b.sync(cloud);
    a.sync(cloud);
    for (Installation* t : {&a, &b}) {
        const auto numberOf = [&](const data::Sale& s) {
            const auto held = data::saleWithSyncId(data::sales(*t->db).query(), *s.syncId).findFirst();
            return held ? data::receiptNumberText(*held) : QStringLiteral("falta");
        };
        EXPECT_EQ(numberOf(note), "Caja 1 · N° 000002");
        EXPECT_EQ(numberOf(*web), "Caja 2 · N° 000001");
    }
}

namespace {
QStringList* capturedLines = nullptr;
void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (capturedLines) capturedLines->append(message);
}
}  // namespace

TEST_F(CounterNumbers, ReceiptNumbersFromTheWireAreBoundedAndTheRowKeepsTheRest) {
    Installation till(file("till"), "UUID-TILL");
    till.start();
    till.choose(1);
    const auto row = [&](const char* id, QJsonValue number, QJsonValue sequence) {
        return QJsonObject{{"local_id", id},
                           {"total_amount", 321.0},
                           {"payment_method", "Efectivo"},
                           {"sale_date", "2026-03-03T09:00:00.000"},
                           {"terminal_id", till.terminal.id},
                           {"counter_number", number},
                           {"counter_sequence", sequence},
                           {"updated_at", "2026-03-03T09:00:00.000"}};
    };
    cloud.queuePullRows("sales", QJsonArray{row("huge", 1, QJsonValue(double(9223372036854775807LL))),
                                            row("text", 1, "9223372036854775807"), row("counter", 150, 3),
                                            row("negative", 1, -5), row("fine", 1, 7)});
    QStringList lines;
    capturedLines = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    till.sync(cloud);
    qInstallMessageHandler(previous);
    capturedLines = nullptr;

    for (const char* id : {"huge", "text", "counter", "negative"}) {
        SCOPED_TRACE(id);
        const auto held = data::saleWithSyncId(data::sales(*till.db).query(), id).findFirst();
        ASSERT_TRUE(held);
        EXPECT_EQ(held->total, 321.0);
        EXPECT_FALSE(held->counterNumber);
        EXPECT_FALSE(held->counterSequence);
        EXPECT_EQ(lines.filter(QString::fromLatin1(id)).filter("out of range").size(), 1) << lines.join('\n').toStdString();
    }
    EXPECT_EQ(till.rung(), "Caja 1 · N° 000008");
}

// The next number is read through an index, whatever the store holds.
TEST_F(CounterNumbers, TheNextNumberAndAFreeNumberReadNoWholeTable) {
    Installation till(file("till"), "UUID-TILL");
    till.start();
    till.choose(1);
    till.db->write([&] {
        for (int i = 1; i <= 3000; ++i) {
            data::Sale s;
            s.date = SystemClock::instance().now();
            s.total = 1;
            s.paymentMethod = QStringLiteral("Efectivo");
            s.terminalId = i % 3 ? till.terminal.id : QStringLiteral("WIN-0THE-R000-0002");
            s.counterNumber = i % 3 ? 1 : 2;
            s.counterSequence = i;
            data::sales(*till.db).put(s);
        }
    });
    till.db->resetReadStats();
    EXPECT_EQ(data::highestCounterSequence(*till.db, 1), 2999);
    EXPECT_TRUE(data::counterNumberUsedElsewhere(*till.db, 2, till.terminal.id));
    EXPECT_FALSE(data::counterNumberUsedElsewhere(*till.db, 1, till.terminal.id));
    EXPECT_EQ(data::lowestFreeCounterNumber(*till.db, till.terminal.id), 1);
    EXPECT_EQ(till.db->readStats().fullScanSteps, 0);
    EXPECT_LE(till.db->readStats().rows, 4);
    EXPECT_EQ(till.rung(), "Caja 1 · N° 003000");
}

}  // namespace bk::counters_test
