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
             // Nothing of the original's after the copy yet: the cloud cannot tell them apart.
             clone->sync();
             EXPECT_FALSE(clone->state().value("provisional").toBool());
             // The original sees the copy's claim of its identity, holds it since
             // before, and says so with its next push: the copy moves.
             a->sync();
             a->sync();
             clone->sync();
             EXPECT_EQ(clone->told.size(), 1);
             EXPECT_NE(clone->id(), aId);
             EXPECT_TRUE(clone->state().value("ask").toBool());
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
            const QStringList receipts = running[n]->receipts();
            const std::set<QString> once(receipts.begin(), receipts.end());
            EXPECT_EQ(once.size(), size_t(receipts.size())) << receipts.join(", ").toStdString();
            // Every clash was found, and said, during the case's own steps.
            EXPECT_EQ(running[n]->told.size(), told[n]) << running[n]->told.join('\n').toStdString();
        }
        all.clear();
    }
}

}  // namespace bk::shop_computers_test
