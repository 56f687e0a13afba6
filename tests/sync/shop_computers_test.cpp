// Receipt numbers of a shop with a cloud account, one process per computer
// over the fake cloud service, each with its own preferences, database and
// machine-id, started as the program starts: whatever was copied (a whole
// disk, the database file, a backup restored with either answer) or never
// chosen, after the sales and a sync no receipt number names two sales in
// any store, and every clash found is said over the window before the next
// sale.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "support/fake_cloud_server.h"
#include "support/temp_dir.h"
#include "sync/shop_computer_run.h"

using namespace bk;

// Named, not anonymous: this folder's files share unity batches.
namespace bk::shop_computers_test {

using shop_test::copyFolder;
using shop_test::ShopComputer;

struct ShopCase {
    const char* name;
    // Plays the case on the shop's computers; gives those still running.
    std::function<std::vector<ShopComputer*>(std::vector<std::unique_ptr<ShopComputer>>&)> play;
    // Receipt numbers printed by two computers before one of them ever
    // reached the cloud: nothing can tell those apart.
    std::set<QString> printedBeforeTheCloud{};
};

class ShopComputers : public test::TempDirTest {};

TEST_F(ShopComputers, NoReceiptNumberNamesTwoSalesWhateverWasCopiedOrNeverChosen) {
    QString prefix;
    test::FakeCloudServer* shop = nullptr;
    const auto computer = [&](std::vector<std::unique_ptr<ShopComputer>>& all, const char* name) {
        all.push_back(std::make_unique<ShopComputer>(file(prefix + name), QStringLiteral("UUID-") + name, shop->url()));
        return all.back().get();
    };
    // The shop's first counter: asked, Caja 1, confirmed, two sales synced.
    const auto firstCounter = [&](std::vector<std::unique_ptr<ShopComputer>>& all) {
        ShopComputer* a = computer(all, "a");
        a->start();
        EXPECT_TRUE(a->started.value("ask").toBool());
        EXPECT_EQ(a->take(), 1);
        a->sync();
        EXPECT_FALSE(a->state().value("provisional").toBool());
        EXPECT_EQ(a->ring(), "Caja 1 · N° 000001");
        EXPECT_EQ(a->ring(), "Caja 1 · N° 000002");
        a->sync();
        return a;
    };
    // `a`'s disk copied onto another computer with the same machine-id (the
    // whole home, or only the database when its preferences were lost);
    // then both start.
    const auto cloneOf = [&](std::vector<std::unique_ptr<ShopComputer>>& all, ShopComputer* a, bool wholeHome) {
        a->stop();
        ShopComputer* clone = computer(all, "clone");
        clone->machineId = a->machineId;
        EXPECT_TRUE(wholeHome ? copyFolder(a->home, clone->home) : copyFolder(a->documents(), clone->documents()));
        a->start();
        clone->start();
        return clone;
    };
    const auto provisional = [](const QString& receipt) { return receipt.endsWith(" (provisorio)"); };
    // A restore of the backup with the answer given, on a computer that has
    // the shop's account, or that has none yet and has it typed in right
    // after: either way its next sale waits for the cloud.
    const auto restoredOn = [&](ShopComputer* b, const QString& backup, const char* answer, bool accountLater) {
        if (accountLater) b->cloudUrl.clear();
        b->start();
        const QJsonObject done = b->restore(backup, answer);
        if (accountLater) {
            b->stop();
            b->cloudUrl = shop->url();
            b->start();
        }
        EXPECT_TRUE(b->state().value("provisional").toBool());
        EXPECT_FALSE(b->state().value("ask").toBool());
        return done;
    };
    std::vector<ShopCase> cases{
        {"a cloned disk: the same machine-id and files on other hardware",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = firstCounter(all);
             const QString aId = a->id();
             ShopComputer* clone = cloneOf(all, a, true);
             // Its own system and preferences: it stays the counter, on its
             // own wire identifier, and waits for the cloud again.
             EXPECT_EQ(a->id(), aId);
             EXPECT_EQ(clone->id(), aId);
             EXPECT_NE(clone->state().value("installation"), a->state().value("installation"));
             EXPECT_FALSE(a->state().value("provisional").toBool());
             EXPECT_TRUE(clone->state().value("provisional").toBool());
             EXPECT_FALSE(clone->state().value("ask").toBool());
             EXPECT_TRUE(provisional(clone->ring()));
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000003");
             // The cloud brings the original's sale: only the copy moves, and says so.
             a->sync();
             clone->sync();
             EXPECT_EQ(clone->told.size(), 1);
             EXPECT_NE(clone->id(), aId);
             EXPECT_TRUE(clone->state().value("ask").toBool());
             EXPECT_EQ(clone->take(), 2);
             a->sync();
             EXPECT_TRUE(a->told.isEmpty()) << a->told.join('\n').toStdString();
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000004");
             return {a, clone};
         }},
        {"a cloned disk that syncs before the original rings again",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = firstCounter(all);
             const QString aId = a->id();
             ShopComputer* clone = cloneOf(all, a, true);
             // Nothing of the original's after the copy yet, but the cloud
             // knows the original holds the number since before: the copy
             // moves at once, and only it.
             clone->sync();
             EXPECT_EQ(clone->told.size(), 1);
             EXPECT_NE(clone->id(), aId);
             EXPECT_TRUE(clone->state().value("ask").toBool());
             a->sync();
             a->sync();
             clone->sync();
             EXPECT_EQ(clone->told.size(), 1);
             EXPECT_TRUE(a->told.isEmpty()) << a->told.join('\n').toStdString();
             EXPECT_EQ(a->id(), aId);
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000003");
             return {a, clone};
         }},
        {"\"Sí, la reemplaza\" while the counter it names is off, which later rings again",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = firstCounter(all);
             const QString aId = a->id();
             const QString backup = a->home + "/a.bkdb";
             a->ask("backup " + backup);
             a->stop();
             ShopComputer* b = computer(all, "b");
             b->start();
             b->restore(backup, "takes");
             b->sync();
             EXPECT_FALSE(b->state().value("provisional").toBool());
             EXPECT_EQ(b->ring(), "Caja 1 · N° 000003");
             b->sync();
             // The replaced computer comes back: it held the counter first and stays.
             a->start();
             a->sync();
             EXPECT_TRUE(a->told.isEmpty()) << a->told.join('\n').toStdString();
             EXPECT_EQ(a->id(), aId);
             a->sync();
             b->sync();
             EXPECT_EQ(b->told.size(), 1);
             EXPECT_NE(b->id(), aId);
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000004");
             return {a, b};
         }},
        {"a cloned disk whose preferences were lost: the same machine-id and database",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = firstCounter(all);
             const QString aId = a->id();
             ShopComputer* clone = cloneOf(all, a, false);
             EXPECT_EQ(clone->started.value("asked").toString(), aId);
             EXPECT_NE(clone->id(), aId);
             EXPECT_EQ(clone->take(), 2);
             EXPECT_TRUE(provisional(clone->ring()));
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000003");
             return {a, clone};
         }},
        {"the database file copied onto a new installation",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = firstCounter(all);
             ShopComputer* b = computer(all, "b");
             a->ask("backup " + b->databaseFile());
             b->start();
             EXPECT_EQ(b->started.value("asked").toString(), a->id());
             EXPECT_NE(b->id(), a->id());
             EXPECT_TRUE(b->told.isEmpty());
             // Preferences that keep the answer: asked once, before its first sale.
             EXPECT_TRUE(b->state().value("ask").toBool());
             EXPECT_EQ(b->take(), 2);
             EXPECT_FALSE(b->state().value("ask").toBool());
             EXPECT_TRUE(provisional(b->ring()));
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000003");
             return {a, b};
         }},
        {"the database file copied onto a new computer that replaces the counter",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = firstCounter(all);
             const QString aId = a->id();
             ShopComputer* b = computer(all, "b");
             a->ask("backup " + b->databaseFile());
             a->stop();
             b->takes = true;
             b->start();
             EXPECT_EQ(b->id(), aId);
             EXPECT_TRUE(provisional(b->ring()));
             b->sync();
             EXPECT_TRUE(b->told.isEmpty()) << b->told.join('\n').toStdString();
             EXPECT_EQ(b->ring(), "Caja 1 · N° 000003");
             return {b};
         }},
        {"a restore answered \"No, es otra caja\" on preferences that cannot be written",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = firstCounter(all);
             const QString backup = a->home + "/a.bkdb";
             a->ask("backup " + backup);
             ShopComputer* b = computer(all, "b");
             b->configHome = b->home + "/blocked";
             QFile blocker(b->configHome);
             EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
             blocker.close();
             b->start();
             EXPECT_FALSE(b->told.isEmpty());
             // Whatever the next start is answered, never the copy's terminal.
             for (const bool answer : {false, true}) {
                 b->takes = answer;
                 const QJsonObject done = b->restore(backup, "own");
                 EXPECT_EQ(done.value("other").toString(), a->id());
                 EXPECT_FALSE(done.value("unkept").toString().isEmpty());
                 EXPECT_EQ(b->started.value("asked").toString(), a->id());
                 EXPECT_NE(b->id(), a->id());
                 EXPECT_FALSE(b->started.value("told").toArray().isEmpty());
                 // It sells as its notice says, never asked for a number it could not keep.
                 EXPECT_TRUE(b->state().value("provisional").toBool());
                 EXPECT_FALSE(b->state().value("ask").toBool());
                 const QString first = b->ring();
                 EXPECT_TRUE(provisional(first));
                 EXPECT_FALSE(b->state().value("ask").toBool());
                 const QString second = b->ring();
                 EXPECT_TRUE(provisional(second));
                 EXPECT_NE(second, first);
             }
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000003");
             return {a, b};
         }},
        {"\"Sí, la reemplaza\" while the counter it names goes on ringing",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = firstCounter(all);
             const QString aId = a->id();
             const QString backup = a->home + "/a.bkdb";
             a->ask("backup " + backup);
             ShopComputer* b = computer(all, "b");
             b->start();
             b->restore(backup, "takes");
             EXPECT_EQ(b->id(), aId);
             EXPECT_TRUE(provisional(b->ring()));
             // Not replaced after all: what it rings after the answer is another computer's.
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000003");
             a->sync();
             b->sync();
             EXPECT_EQ(b->told.size(), 1);
             EXPECT_NE(b->id(), aId);
             EXPECT_TRUE(b->state().value("ask").toBool());
             EXPECT_EQ(b->take(), 2);
             b->sync();
             // Only the newcomer moves.
             a->sync();
             EXPECT_TRUE(a->told.isEmpty()) << a->told.join('\n').toStdString();
             EXPECT_EQ(a->id(), aId);
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000004");
             return {a, b};
         }},
        {"two new counters set up the same day, both taking what they are offered",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = computer(all, "a");
             ShopComputer* b = computer(all, "b");
             a->start();
             b->start();
             EXPECT_EQ(a->take(), 1);
             EXPECT_EQ(b->take(), 1);
             EXPECT_TRUE(provisional(a->ring()));
             EXPECT_TRUE(provisional(b->ring()));
             a->sync();
             b->sync();
             EXPECT_EQ(b->told.size(), 1);
             EXPECT_TRUE(b->state().value("ask").toBool());
             EXPECT_EQ(b->take(), 2);
             b->sync();
             a->sync();
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000001");
             EXPECT_EQ(b->ring(), "Caja 2 · N° 000001");
             return {a, b};
         }},
        {"two counters that never open the settings",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = computer(all, "a");
             ShopComputer* b = computer(all, "b");
             a->start();
             b->start();
             EXPECT_TRUE(a->state().value("ask").toBool());
             const QString first = a->ring();
             EXPECT_TRUE(first.startsWith("Caja 1-") && first.endsWith(" · N° 000001 (provisorio)"))
                 << first.toStdString();
             EXPECT_NE(b->ring(), first);
             return {a, b};
         }},
    };
    // The counter that holds a number keeps it: whose receipts under it came first.
    cases.push_back(
        {"a counter set up without the account joins a shop whose Caja 1 is confirmed",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = firstCounter(all);
             const QString aId = a->id();
             ShopComputer* x = computer(all, "x");
             x->cloudUrl.clear();
             x->start();
             EXPECT_EQ(x->ring(), "Caja 1 · N° 000001");
             x->stop();
             x->cloudUrl = shop->url();
             x->start();
             EXPECT_EQ(x->take(), 1);
             x->sync();
             // The real Caja 1 printed under it first: only the newcomer moves, told once.
             EXPECT_EQ(x->told.size(), 1);
             EXPECT_TRUE(x->state().value("ask").toBool());
             EXPECT_EQ(x->take(), 2);
             x->sync();
             for (int round = 0; round < 2; ++round) a->sync();
             EXPECT_TRUE(a->told.isEmpty()) << a->told.join('\n').toStdString();
             EXPECT_EQ(a->id(), aId);
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000003");
             EXPECT_EQ(x->ring(), "Caja 2 · N° 000001");
             return {a, x};
         },
         {QStringLiteral("Caja 1 · N° 000001")}});
    cases.push_back(
        {"a one-counter shop adds the account on its new computer first",
         [&](auto& all) -> std::vector<ShopComputer*> {
             // A year of tickets as Caja 1, with no cloud account.
             ShopComputer* o = computer(all, "o");
             o->cloudUrl.clear();
             o->start();
             EXPECT_EQ(o->ring(), "Caja 1 · N° 000001");
             EXPECT_EQ(o->ring(), "Caja 1 · N° 000002");
             // The new computer is set up with the account and confirmed as Caja 1.
             ShopComputer* n = computer(all, "n");
             n->start();
             EXPECT_EQ(n->take(), 1);
             n->sync();
             EXPECT_FALSE(n->state().value("provisional").toBool());
             EXPECT_EQ(n->ring(), "Caja 1 · N° 000001");
             n->sync();
             // Then the old counter gets the account: it keeps Caja 1.
             o->stop();
             o->cloudUrl = shop->url();
             o->start();
             EXPECT_EQ(o->take(), 1);
             o->sync();
             EXPECT_TRUE(o->told.isEmpty()) << o->told.join('\n').toStdString();
             EXPECT_FALSE(o->state().value("provisional").toBool());
             EXPECT_EQ(o->ring(), "Caja 1 · N° 000003");
             o->sync();
             // The new one moves once, and is never told again.
             n->sync();
             EXPECT_EQ(n->told.size(), 1);
             EXPECT_EQ(n->take(), 2);
             for (int round = 0; round < 2; ++round) {
                 n->sync();
                 o->sync();
             }
             EXPECT_EQ(n->told.size(), 1);
             EXPECT_TRUE(o->told.isEmpty()) << o->told.join('\n').toStdString();
             EXPECT_EQ(n->ring(), "Caja 2 · N° 000001");
             EXPECT_EQ(o->ring(), "Caja 1 · N° 000004");
             return {o, n};
         },
         {QStringLiteral("Caja 1 · N° 000001")}});
    // A copy of a disk is never its original: not in its number, not in its drawer.
    for (const bool ringsAfter : {false, true}) {
        cases.push_back(
            {ringsAfter ? "a disk copied onto another computer, the original ringing after the copy"
                        : "a disk copied onto another computer while the original has unsynced sales",
             [&, ringsAfter](auto& all) -> std::vector<ShopComputer*> {
                 // A cloud that hands out only what came after a pull's
                 // position: the copy's, copied, is past the original's holding.
                 if (!ringsAfter) shop->pullSinceLastSync();
                 ShopComputer* a = firstCounter(all);
                 const QString aId = a->id();
                 a->ask("open 1000");
                 EXPECT_EQ(a->ring(100), "Caja 1 · N° 000003");
                 if (!ringsAfter) {
                     EXPECT_EQ(a->ring(50), "Caja 1 · N° 000004");
                 }
                 a->stop();
                 ShopComputer* clone = computer(all, "clone");
                 clone->machineId = a->machineId;
                 EXPECT_TRUE(copyFolder(a->home, clone->home));
                 a->start();
                 const double copied = ringsAfter ? 1300 : 1350;
                 if (ringsAfter) {
                     // Rung after the copy, synced before the copy first starts.
                     EXPECT_EQ(a->ring(9999.99), "Caja 1 · N° 000004");
                     a->sync();
                 }
                 clone->start();
                 EXPECT_EQ(clone->expected(), copied);
                 clone->sync();
                 // The copy moves, told once; the original is never told.
                 EXPECT_EQ(clone->told.size(), 1);
                 EXPECT_NE(clone->id(), aId);
                 EXPECT_EQ(clone->take(), 2);
                 clone->sync();
                 EXPECT_EQ(clone->ring(10), "Caja 2 · N° 000001");
                 if (!ringsAfter) {
                     EXPECT_EQ(a->ring(9999.99), "Caja 1 · N° 000005");
                 }
                 for (int round = 0; round < 2; ++round) {
                     a->sync();
                     clone->sync();
                 }
                 EXPECT_TRUE(a->told.isEmpty()) << a->told.join('\n').toStdString();
                 EXPECT_EQ(a->id(), aId);
                 // Each drawer expects its own cash: the copy what it held and
                 // rang, the original all it took, never the other's.
                 EXPECT_DOUBLE_EQ(clone->expected(), copied + 10);
                 EXPECT_DOUBLE_EQ(a->expected(), copied + 9999.99);
                 return {a, clone};
             }});
    }
    cases.push_back(
        {"a copy's first start cut between the pull's write and the settlement",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = firstCounter(all);
             const QString aId = a->id();
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000003");
             ShopComputer* clone = cloneOf(all, a, true);
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000004");
             a->sync();
             // Its first pull stores a page, then the power goes.
             shop->pullPageSize(1);
             shop->holdPullPage(1);
             clone->cutDuring("sync", [&] { return shop->heldCount() > 0; });
             shop->release();
             shop->pullPageSize(0);
             EXPECT_TRUE(clone->told.isEmpty());
             clone->start();
             clone->sync();
             // As without the cut: the copy moves, told once; the original never.
             EXPECT_EQ(clone->told.size(), 1);
             EXPECT_NE(clone->id(), aId);
             EXPECT_EQ(clone->take(), 2);
             clone->sync();
             a->sync();
             EXPECT_TRUE(a->told.isEmpty()) << a->told.join('\n').toStdString();
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000005");
             EXPECT_EQ(clone->ring(), "Caja 2 · N° 000001");
             return {a, clone};
         }});
    cases.push_back(
        {"\"Sí, la reemplaza\" while the replaced counter rings on, cut between the pull's write and the settlement",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = firstCounter(all);
             const QString aId = a->id();
             const QString backup = a->home + "/a.bkdb";
             a->ask("backup " + backup);
             ShopComputer* b = computer(all, "b");
             b->start();
             b->restore(backup, "takes");
             EXPECT_EQ(b->id(), aId);
             // Rung by the replaced counter after the answer, then something else of it.
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000003");
             a->sync();
             a->ask("bag Rojo:1");
             a->sync();
             // The page with that sale is stored, then the power goes: stored,
             // it is no longer new at the next start, and still decides.
             shop->pullPageSize(2);
             shop->holdPullPage(2);
             b->cutDuring("sync", [&] { return shop->heldCount() > 0; });
             shop->release();
             shop->pullPageSize(0);
             b->start();
             b->sync();
             EXPECT_EQ(b->told.size(), 1);
             EXPECT_NE(b->id(), aId);
             EXPECT_EQ(b->take(), 2);
             b->sync();
             a->sync();
             EXPECT_TRUE(a->told.isEmpty()) << a->told.join('\n').toStdString();
             EXPECT_EQ(a->ring(), "Caja 1 · N° 000004");
             EXPECT_EQ(b->ring(), "Caja 2 · N° 000001");
             return {a, b};
         }});
    // The same computer by its machine-id or by its hardware.
    for (const bool cloud : {false, true}) {
        cases.push_back(
            {cloud ? "a machine-id changed on the same hardware, with the account, during a shift"
                   : "a machine-id changed on the same hardware, without the account, during a shift",
             [&, cloud](auto& all) -> std::vector<ShopComputer*> {
                 ShopComputer* a = nullptr;
                 if (cloud) {
                     a = firstCounter(all);
                 } else {
                     a = computer(all, "a");
                     a->cloudUrl.clear();
                     a->start();
                 }
                 const QString aId = a->id();
                 const QString wire = a->state().value("installation").toString();
                 a->ask("open 500");
                 const double before = a->expected();
                 a->ring(1000);
                 a->stop();
                 // The system reinstalled, its machine-id made anew; cards, disk and preferences kept.
                 a->machineId = QStringLiteral("UUID-a-reinstalado");
                 a->start();
                 EXPECT_TRUE(a->told.isEmpty()) << a->told.join('\n').toStdString();
                 EXPECT_EQ(a->id(), aId);
                 EXPECT_EQ(a->state().value("installation").toString(), wire);
                 EXPECT_EQ(a->state().value("number").toInt(), 1);
                 EXPECT_FALSE(a->state().value("provisional").toBool());
                 EXPECT_TRUE(a->drawer().value("open").toBool());
                 EXPECT_EQ(a->expected(), before + 1000);
                 EXPECT_EQ(a->ring(10), cloud ? "Caja 1 · N° 000004" : "Caja 1 · N° 000002");
                 EXPECT_EQ(a->expected(), before + 1010);
                 if (!cloud) return {};
                 a->sync();
                 EXPECT_TRUE(a->told.isEmpty()) << a->told.join('\n').toStdString();
                 return {a};
             }});
    }
    cases.push_back(
        {"\"Sí, la reemplaza\" after the replaced counter's hardware changed",
         [&](auto& all) -> std::vector<ShopComputer*> {
             ShopComputer* a = computer(all, "a");
             a->cloudUrl.clear();
             a->start();
             a->ask("open 1000");
             EXPECT_EQ(a->ring(100), "Caja 1 · N° 000001");
             a->stop();
             // Its whole board replaced: the same counter on another installation.
             a->hardware = QStringLiteral("HW-otra-placa");
             a->start();
             EXPECT_EQ(a->ring(200), "Caja 1 · N° 000002");
             EXPECT_EQ(a->expected(), 1300);
             const QString backup = a->home + "/a.bkdb";
             a->ask("backup " + backup);
             a->stop();
             ShopComputer* b = computer(all, "b");
             b->cloudUrl.clear();
             b->start();
             b->restore(backup, "takes");
             // Every installation the replaced counter had, as its drawer counted them.
             EXPECT_EQ(b->id(), a->started.value("id").toString());
             EXPECT_EQ(b->expected(), 1300);
             EXPECT_EQ(b->ring(5), "Caja 1 · N° 000003");
             EXPECT_EQ(b->expected(), 1305);
             return {};
         }});
    for (const bool accountLater : {false, true}) {
        cases.push_back(
            {accountLater ? "\"No, es otra caja\" when a counter missing from the backup uses the proposed number, "
                            "the account typed in after the answer"
                          : "\"No, es otra caja\" when a counter missing from the backup uses the proposed number",
             [&, accountLater](auto& all) -> std::vector<ShopComputer*> {
                 ShopComputer* a = firstCounter(all);
                 const QString backup = a->home + "/early.bkdb";
                 a->ask("backup " + backup);
                 ShopComputer* c = computer(all, "c");
                 c->start();
                 c->sync();
                 EXPECT_EQ(c->take(), 2);
                 c->sync();
                 EXPECT_EQ(c->ring(), "Caja 2 · N° 000001");
                 c->sync();
                 ShopComputer* b = computer(all, "b");
                 EXPECT_EQ(restoredOn(b, backup, "own", accountLater).value("free").toInt(), 2);
                 EXPECT_EQ(b->state().value("number").toInt(), 2);
                 EXPECT_TRUE(provisional(b->ring()));
                 b->sync();
                 // Refused, said, and asked again before the next sale; only the newcomer moves.
                 EXPECT_EQ(b->told.size(), 1);
                 EXPECT_TRUE(b->state().value("ask").toBool());
                 EXPECT_EQ(b->take(), 3);
                 b->sync();
                 EXPECT_EQ(b->ring(), "Caja 3 · N° 000001");
                 c->sync();
                 EXPECT_TRUE(c->told.isEmpty()) << c->told.join('\n').toStdString();
                 EXPECT_EQ(c->ring(), "Caja 2 · N° 000002");
                 return {a, b, c};
             }});
        cases.push_back(
            {accountLater ? "\"Sí, la reemplaza\" and a sale before the first pull, the account typed in after the "
                            "answer"
                          : "\"Sí, la reemplaza\" and a sale before the first pull",
             [&, accountLater](auto& all) -> std::vector<ShopComputer*> {
                 ShopComputer* a = firstCounter(all);
                 const QString aId = a->id();
                 const QString backup = a->home + "/a.bkdb";
                 a->ask("backup " + backup);
                 // Printed by the counter the copy comes from, after the copy.
                 EXPECT_EQ(a->ring(), "Caja 1 · N° 000003");
                 a->sync();
                 a->stop();
                 ShopComputer* b = computer(all, "b");
                 restoredOn(b, backup, "takes", accountLater);
                 EXPECT_EQ(b->id(), aId);
                 EXPECT_TRUE(provisional(b->ring()));
                 b->sync();
                 EXPECT_TRUE(b->told.isEmpty()) << b->told.join('\n').toStdString();
                 EXPECT_EQ(b->ring(), "Caja 1 · N° 000004");
                 return {b};
             }});
    }
    for (const ShopCase& c : cases) {
        SCOPED_TRACE(c.name);
        prefix = QStringLiteral("case%1-").arg(&c - cases.data());
        test::FakeCloudServer cloud;
        shop = &cloud;
        std::vector<std::unique_ptr<ShopComputer>> all;
        const std::vector<ShopComputer*> running = c.play(all);
        std::vector<qsizetype> told;
        for (ShopComputer* i : running) told.push_back(i->told.size());
        for (int round = 0; round < 2; ++round)
            for (ShopComputer* i : running) i->sync();
        for (size_t n = 0; n < running.size(); ++n) {
            QStringList receipts = running[n]->receipts();
            for (const QString& early : c.printedBeforeTheCloud) receipts.removeOne(early);
            const std::set<QString> once(receipts.begin(), receipts.end());
            EXPECT_EQ(once.size(), size_t(receipts.size())) << receipts.join(", ").toStdString();
            // Every clash was found, and said, during the case's own steps.
            EXPECT_EQ(running[n]->told.size(), told[n]) << running[n]->told.join('\n').toStdString();
        }
        // Nor in the cloud: each receipt number there names one sale.
        std::map<QString, int> inCloud;
        for (const test::FakeCloudServer::StoredRow& r : cloud.rows(QStringLiteral("LIC-SHOP"), "sales")) {
            const QJsonObject& row = r.row;
            if (row.value("local_id").toString().startsWith("counter-claim-") || row.value("counter_sequence").isNull())
                continue;
            const QJsonValue number = row.value("counter_number");
            ++inCloud[(number.isNull() ? row.value("counter_mark").toString() : QString::number(number.toInteger())) +
                      QLatin1Char('/') + QString::number(row.value("counter_sequence").toInteger())];
        }
        int twice = 0;
        for (const auto& [receipt, count] : inCloud) twice += count - 1;
        EXPECT_LE(twice, int(c.printedBeforeTheCloud.size()));
        all.clear();
    }
}

}  // namespace bk::shop_computers_test
