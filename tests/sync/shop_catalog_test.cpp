// A product's variants reach every counter of the shop, one process per
// computer over the fake cloud service, each started as the program starts:
// a chart generated again and again on one counter, and a colour removed
// with its units, read alike on every counter, one that joins later too,
// with its stock equal to its ledger.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QString>
#include <memory>
#include <vector>

#include "support/fake_cloud_server.h"
#include "support/temp_dir.h"
#include "sync/shop_computer_run.h"

using namespace bk;

// Named, not anonymous: this folder's files share unity batches.
namespace bk::shop_catalog_test {

using shop_test::ShopComputer;

class ShopCatalog : public test::TempDirTest {
protected:
    std::unique_ptr<ShopComputer> computer(const QString& name, const test::FakeCloudServer* shop = nullptr) {
        return std::make_unique<ShopComputer>(file(name), QStringLiteral("UUID-") + name, (shop ? shop : &fake)->url());
    }
    // Every counter holds what `maker` holds: the same variants, by identity,
    // with the same stock and prices, and a stock its ledger adds up to.
    static void expectAlike(ShopComputer& maker, const std::vector<ShopComputer*>& counters, int variants,
                            double stock) {
        const QJsonObject made = maker.ask("stock");
        EXPECT_EQ(made.value("variants").toInt(), variants);
        EXPECT_EQ(made.value("stock").toDouble(), stock);
        for (ShopComputer* i : counters) {
            SCOPED_TRACE(i->machineId.toStdString());
            const QJsonObject held = i->ask("stock");
            ASSERT_TRUE(held.value("found").toBool());
            EXPECT_EQ(held.value("variants").toInt(), variants);
            EXPECT_TRUE(held.value("identities").toObject() == made.value("identities").toObject());
            EXPECT_TRUE(held.value("colours").toObject() == made.value("colours").toObject());
            EXPECT_TRUE(held.value("prices").toObject() == made.value("prices").toObject());
            EXPECT_EQ(held.value("stock").toDouble(), stock);
            EXPECT_EQ(held.value("ledger").toDouble(), stock);
        }
    }
    // Every cycle it takes to send what waits (a push sends a batch at a time).
    static void syncAll(const std::vector<ShopComputer*>& counters) {
        for (ShopComputer* i : counters) i->ask("sync all");
    }
    test::FakeCloudServer fake;
};

// A chart of 500 combinations generated four times over on one counter (each
// time every variant goes with its unit and a new one comes with one), then
// one variant's price changed: every counter, and one that joins afterwards,
// holds the last chart with its price.
TEST_F(ShopCatalog, AChartGeneratedAgainAndAgainReachesEveryCounterAndOneThatJoinsLater) {
    std::unique_ptr<ShopComputer> a = computer("a");
    std::unique_ptr<ShopComputer> b = computer("b");
    a->start();
    b->start();
    ASSERT_EQ(a->ask("chart 25 20 1").value("refused").toString(), QString());
    syncAll({a.get(), b.get()});
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(a->ask("regenerate 1").value("refused").toString(), QString());
        syncAll({a.get(), b.get()});
    }
    const QString priced = a->ask("price 137 250").value("variant").toString();
    syncAll({a.get(), b.get(), a.get()});
    EXPECT_EQ(a->ask("stock").value("prices").toObject().value(priced).toDouble(), 250);

    std::unique_ptr<ShopComputer> late = computer("late");
    late->start();
    syncAll({late.get(), a.get(), b.get(), late.get()});
    expectAlike(*a, {b.get(), late.get()}, 500, 500);
}

// Rojo is removed with its 2 units: a counter that joins afterwards pulls
// the product, the opening that brought both colours and the removal in its
// first pull, and holds Azul's 6 units, as its ledger says; so does one that
// held the product before. The cloud heard of the product before the
// removal, or of both at once, or sends them a row a page; or the product
// held its units from before the ledger, so that the removal's opening
// brings both colours as one.
TEST_F(ShopCatalog, AColourRemovedWithItsUnitsReachesACounterThatJoinsLaterWithItsLedger) {
    struct Case {
        const char* name;
        bool heardBefore;
        int pageRows;  // 0: as many as asked for
        bool unrecorded = false;
    };
    for (const Case& c : {Case{"the cloud heard of the product before the removal", true, 0},
                          Case{"of both at once", false, 0}, Case{"a row a page", false, 1},
                          Case{"units from before the ledger", true, 0, true}}) {
        SCOPED_TRACE(c.name);
        const QString prefix = QStringLiteral("%1%2%3-").arg(c.heardBefore).arg(c.pageRows).arg(c.unrecorded);
        test::FakeCloudServer shop;
        if (c.pageRows > 0) shop.pullPageSize(c.pageRows);
        std::unique_ptr<ShopComputer> a = computer(prefix + "a", &shop);
        std::unique_ptr<ShopComputer> b = computer(prefix + "b", &shop);
        a->start();
        b->start();
        ASSERT_EQ(a->ask("bag Rojo:2 Azul:6").value("refused").toString(), QString());
        if (c.unrecorded) a->ask("unrecord");
        if (c.heardBefore) syncAll({a.get(), b.get()});
        a->ask("uncolour Rojo");
        syncAll({a.get(), b.get()});
        std::unique_ptr<ShopComputer> late = computer(prefix + "late", &shop);
        late->start();
        syncAll({late.get(), a.get(), b.get(), late.get()});
        expectAlike(*a, {b.get(), late.get()}, 1, 6);
    }
}

}  // namespace bk::shop_catalog_test
