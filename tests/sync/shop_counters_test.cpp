// A counter stays itself, one process per computer over the fake cloud
// service, each started as the program starts: a new network card, a change
// of identity during a shift, a reset or a restore after a close keep its
// number, its open shift and its drawer right; and what one counter saves or
// sells, its IVA book included, reads alike on every counter, one that joins
// later too. (Answers and copies before a cloud account is typed in:
// shop_computers_test.cpp.)

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "support/fake_cloud_server.h"
#include "support/temp_dir.h"
#include "sync/shop_computer_run.h"

using namespace bk;

// Named, not anonymous: this folder's files share unity batches.
namespace bk::shop_counters_test {

using shop_test::copyFolder;
using shop_test::ShopComputer;

const QString kKey = QStringLiteral("LIC-SHOP");

bool provisional(const QString& receipt) { return receipt.endsWith(" (provisorio)"); }

void expectEveryNumberOnce(ShopComputer& c) {
    const QStringList receipts = c.receipts();
    const std::set<QString> once(receipts.begin(), receipts.end());
    EXPECT_EQ(once.size(), size_t(receipts.size())) << c.machineId.toStdString() << ": "
                                                    << receipts.join(", ").toStdString();
}

class ShopCounters : public test::TempDirTest {
protected:
    std::unique_ptr<ShopComputer> computer(const QString& name, bool cloud = true,
                                           const test::FakeCloudServer* shop = nullptr) {
        return std::make_unique<ShopComputer>(file(name), QStringLiteral("UUID-") + name,
                                              cloud ? (shop ? shop : &fake)->url() : QString());
    }
    // Takes the number it is offered, confirmed before its first sale.
    void firstCounter(ShopComputer& a) {
        a.start();
        EXPECT_EQ(a.take(), 1);
        a.sync();
        EXPECT_FALSE(a.state().value("provisional").toBool());
    }
    test::FakeCloudServer fake;
};

// Its network card replaced (or an address that changed), its firmware
// kept: the same counter on the same installation with its shift, numbering
// on from its last receipt, with or without a cloud account. A start on the
// same cards is the control.
TEST_F(ShopCounters, ACounterWhoseOnlyNetworkCardIsReplacedStaysItselfWithItsShift) {
    for (const bool cloud : {false, true}) {
        SCOPED_TRACE(cloud ? "with a cloud account" : "without a cloud account");
        std::unique_ptr<ShopComputer> a = computer(cloud ? "con-nube" : "sin-nube", cloud);
        a->hardware = QStringLiteral("FW-placa,NIC-1");
        if (cloud) firstCounter(*a);
        else a->start();
        a->ask("open 10000");
        EXPECT_EQ(a->ring(1000), "Caja 1 · N° 000001");
        EXPECT_EQ(a->ring(500), "Caja 1 · N° 000002");
        if (cloud) a->sync();
        EXPECT_EQ(a->expected(), 11500);
        const QString id = a->id();
        const QString wire = a->state().value("installation").toString();

        a->stop();
        a->start();
        EXPECT_EQ(a->id(), id);
        EXPECT_FALSE(a->state().value("provisional").toBool());

        a->stop();
        a->hardware = QStringLiteral("FW-placa,NIC-2");
        a->start();
        EXPECT_TRUE(a->told.isEmpty()) << a->told.join('\n').toStdString();
        EXPECT_EQ(a->id(), id);
        EXPECT_EQ(a->state().value("installation").toString(), wire);
        EXPECT_EQ(a->state().value("number").toInt(), 1);
        EXPECT_FALSE(a->state().value("ask").toBool());
        EXPECT_TRUE(a->drawer().value("open").toBool());
        EXPECT_EQ(a->expected(), 11500);
        EXPECT_FALSE(a->state().value("provisional").toBool());
        EXPECT_EQ(a->ring(200), "Caja 1 · N° 000003");
        if (cloud) {
            a->sync();
            EXPECT_TRUE(a->told.isEmpty()) << a->told.join('\n').toStdString();
            EXPECT_EQ(a->id(), id);
        }
        EXPECT_EQ(a->ring(300), "Caja 1 · N° 000004");
        EXPECT_EQ(a->expected(), 12000);
        expectEveryNumberOnce(*a);
    }
}

// A copy of a counter's disk on another computer shares its identity until
// the cloud finds it and it moves during its open shift: its drawer still
// expects its float and all the cash it took under both identities, never
// the sale the original rang under the shared one, and the original's never
// the copy's. A factory reset of the copy later that day counts nothing of
// its closed shift again.
TEST_F(ShopCounters, ADrawerThroughAChangeOfIdentityCountsWhatItsComputerTook) {
    // The shop's copy of a counter's own sales comes back to it after the reset.
    fake.pullEchoOwnRows();
    std::unique_ptr<ShopComputer> a = computer("a");
    firstCounter(*a);
    a->ask("open 0");
    EXPECT_EQ(a->ring(), "Caja 1 · N° 000001");
    a->ask("close 100");
    a->sync();
    const QString aId = a->id();
    a->stop();
    std::unique_ptr<ShopComputer> copy = computer("copia");
    copy->machineId = a->machineId;
    ASSERT_TRUE(copyFolder(a->home, copy->home));
    a->start();
    copy->start();
    EXPECT_EQ(copy->id(), aId);

    // The copy's first shift, counted and closed; its second, open.
    copy->ask("open 10000");
    EXPECT_TRUE(provisional(copy->ring(1000)));
    copy->ask("collect 500");
    EXPECT_EQ(copy->expected(), 11500);
    EXPECT_EQ(copy->ask("close 11500").value("difference").toDouble(-1), 0);
    copy->ask("open 5000");
    EXPECT_TRUE(provisional(copy->ring(700)));
    // The original sells under the identity they share.
    a->ask("open 0");
    EXPECT_EQ(a->ring(1500), "Caja 1 · N° 000002");
    a->sync();
    copy->sync();
    EXPECT_EQ(copy->told.size(), 1);
    EXPECT_NE(copy->id(), aId);
    // The same shift goes on under the identity it moved to.
    EXPECT_EQ(copy->take(), 2);
    copy->ring(300);
    copy->sync();

    const QJsonObject moved = copy->drawer();
    EXPECT_TRUE(moved.value("open").toBool());
    EXPECT_EQ(moved.value("expected").toDouble(), 6000);
    EXPECT_EQ(moved.value("closeExpects").toDouble(), 6000);
    EXPECT_EQ(moved.value("sales").toDouble(), 1000);
    a->sync();
    EXPECT_TRUE(a->told.isEmpty()) << a->told.join('\n').toStdString();
    const QJsonObject original = a->drawer();
    EXPECT_EQ(original.value("expected").toDouble(), 1500);
    EXPECT_EQ(original.value("closeExpects").toDouble(), 1500);
    EXPECT_EQ(original.value("payments").toDouble(), 0);

    copy->ask("reset");
    copy->sync();
    EXPECT_FALSE(copy->drawer().value("open").toBool());
    copy->ask("open 0");
    const QJsonObject afterReset = copy->drawer();
    EXPECT_EQ(afterReset.value("sales").toDouble(), 1000);
    EXPECT_EQ(afterReset.value("payments").toDouble(), 0);
    EXPECT_EQ(afterReset.value("expected").toDouble(), 1000);
}

// The power goes between a close and its keep beside the database, and then
// an older copy of the store, with that shift open, is restored: the next
// start keeps the store's close, so the restored shift is closed again and
// nothing is counted twice. A close kept in full is the control.
TEST_F(ShopCounters, ACloseCutBeforeItWasKeptIsKeptAtTheNextStart) {
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut before the keep" : "kept");
        std::unique_ptr<ShopComputer> a = computer(cut ? "corte" : "entero", false);
        a->start();
        a->ask("open 0");
        a->ring(300);
        const QString early = a->home + "/antes_del_cierre.bkdb";
        a->ask("backup " + early);
        EXPECT_EQ(a->ask(cut ? "close 300 cut" : "close 300").value("difference").toDouble(-1), 0);
        a->stop();
        a->start();
        EXPECT_FALSE(a->drawer().value("open").toBool());
        a->restore(early, "own");
        EXPECT_FALSE(a->drawer().value("open").toBool());
        a->ask("open 0");
        const QJsonObject figures = a->drawer();
        EXPECT_EQ(figures.value("sales").toDouble(), 0);
        EXPECT_EQ(figures.value("expected").toDouble(), 0);
    }
}

// "0001 00000002" of "Caja 1 · N° 000002"; "0002-7F3A 00000001 (provisorio)"
// of a provisional one.
QString bookNumberOf(const QString& receipt) {
    static const QRegularExpression shape(
        QStringLiteral("^Caja (\\d+)(-[0-9A-F]{4})? · N° (\\d+)( \\(provisorio\\))?$"));
    const QRegularExpressionMatch m = shape.match(receipt);
    if (!m.hasMatch()) return QStringLiteral("?") + receipt;
    return QStringLiteral("%1%2 %3%4")
        .arg(m.captured(1).toInt(), 4, 10, QLatin1Char('0'))
        .arg(m.captured(2))
        .arg(m.captured(3).toLongLong(), 8, 10, QLatin1Char('0'))
        .arg(m.captured(4));
}

// Two counters whose receipts are partly provisional: the IVA book of each
// files every receipt under the number its ticket printed, the same on both.
TEST_F(ShopCounters, TheIvaBookOfTwoCountersFilesEachReceiptByItsPrintedNumber) {
    std::unique_ptr<ShopComputer> a = computer("a");
    std::unique_ptr<ShopComputer> b = computer("b");
    a->start();
    b->start();
    EXPECT_TRUE(provisional(a->ring()));
    EXPECT_TRUE(provisional(b->ring()));
    EXPECT_TRUE(provisional(b->ring()));
    EXPECT_EQ(a->take(), 1);
    a->sync();
    EXPECT_EQ(a->ring(), "Caja 1 · N° 000001");
    for (ShopComputer* i : {a.get(), b.get(), a.get()}) i->sync();

    QStringList printed;
    for (const QString& r : a->receipts()) printed << bookNumberOf(r);
    printed.sort();
    ASSERT_EQ(printed.size(), 4);
    for (ShopComputer* i : {a.get(), b.get()}) {
        SCOPED_TRACE(i->machineId.toStdString());
        QStringList filed = i->book();
        filed.sort();
        EXPECT_EQ(filed, printed);
    }
}

// A colour removed on one counter and sold there before, or on others that
// had not heard of its removal yet: every counter, and one that joins later,
// holds the same stock as its ledger, and the cloud's movements add up to it.
TEST_F(ShopCounters, AColourRemovedWhileSoldReachesACounterThatJoinsLaterAsTheOthersHoldIt) {
    struct Case {
        const char* name;
        int soldBefore;  // by the counter that removes it, before
        int soldAfter;   // by each other counter, not yet told of the removal
        int counters;
        int blue = 4;  // the units the colour holds when it is made
    };
    for (const Case& c : {Case{"sold elsewhere after the removal", 0, 1, 2},
                          Case{"sold where it is removed, before the removal", 1, 0, 2},
                          Case{"sold before and after, three counters", 1, 1, 3},
                          Case{"removed holding no units, sold elsewhere after", 0, 1, 2, 0}}) {
        SCOPED_TRACE(c.name);
        const test::FakeCloudServer shop;
        const QString prefix =
            QStringLiteral("%1-").arg(c.soldBefore * 10 + c.soldAfter * 100 + c.counters + c.blue * 1000);
        std::vector<std::unique_ptr<ShopComputer>> all;
        std::vector<ShopComputer*> counters;
        for (int n = 0; n < c.counters; ++n) {
            all.push_back(computer(prefix + QString::number(n), true, &shop));
            counters.push_back(all.back().get());
            counters.back()->start();
        }
        ShopComputer* a = counters.front();
        EXPECT_EQ(a->ask(QStringLiteral("bag Rojo:5 Azul:%1").arg(c.blue)).value("refused").toString(), QString());
        for (ShopComputer* i : counters) i->sync();
        for (int n = 0; n < c.soldBefore; ++n) a->ask("sell Azul 1");
        a->ask("uncolour Azul");
        for (ShopComputer* i : counters)
            if (i != a)
                for (int n = 0; n < c.soldAfter; ++n) i->ask("sell Azul 1");
        for (int round = 0; round < 3; ++round)
            for (ShopComputer* i : counters) i->sync();
        for (ShopComputer* i : counters) i->ask("sell Rojo 1");
        for (int round = 0; round < 2; ++round)
            for (ShopComputer* i : counters) i->sync();
        const double expected = 5 - c.counters;
        const auto inTheCloud = [&] {
            double sum = 0;
            for (const auto& r : shop.rows(kKey, "stock_movements")) sum += r.row.value("quantity_change").toDouble();
            return sum;
        };
        EXPECT_EQ(inTheCloud(), expected);
        all.push_back(computer(prefix + "late", true, &shop));
        ShopComputer* late = all.back().get();
        late->start();
        late->sync();
        counters.push_back(late);
        for (ShopComputer* i : counters) i->sync();
        EXPECT_EQ(inTheCloud(), expected);
        for (ShopComputer* i : counters) {
            SCOPED_TRACE(i->machineId.toStdString());
            const QJsonObject stock = i->ask("stock");
            EXPECT_EQ(stock.value("colours").toObject(), (QJsonObject{{"Rojo", expected}}));
            EXPECT_EQ(stock.value("stock").toDouble(), expected);
            EXPECT_EQ(stock.value("ledger").toDouble(), expected);
        }
    }
}

// A colour chart of 200 values saved in one counter's editor reaches the
// other whole; one of 201 is refused by the editor with its reason, and
// nothing of it exists anywhere.
TEST_F(ShopCounters, AProductOnlyOneCounterCouldKeepIsRefusedByTheEditor) {
    for (const int values : {200, 201}) {
        SCOPED_TRACE(values);
        const test::FakeCloudServer shop;
        std::unique_ptr<ShopComputer> a = computer(QStringLiteral("a%1").arg(values), true, &shop);
        std::unique_ptr<ShopComputer> b = computer(QStringLiteral("b%1").arg(values), true, &shop);
        a->start();
        b->start();
        const QString refused = a->ask(QStringLiteral("bag %1").arg(values)).value("refused").toString();
        a->sync();
        b->sync();
        const QJsonObject onA = a->ask("stock"), onB = b->ask("stock");
        if (values == 200) {
            EXPECT_EQ(refused, QString());
            EXPECT_EQ(onB.value("values").toInt(), 200);
            EXPECT_EQ(onB.value("colours").toObject().size(), 200);
            EXPECT_EQ(onB.value("colours").toObject(), onA.value("colours").toObject());
        } else {
            EXPECT_EQ(refused, QStringLiteral("El atributo «Color» tiene hasta 200 valores: tiene 201. Quitá algunos "
                                              "antes de guardar, para que el producto llegue a las demás cajas."));
            EXPECT_FALSE(onA.value("found").toBool());
            EXPECT_FALSE(onB.value("found").toBool());
        }
    }
}

}  // namespace bk::shop_counters_test
