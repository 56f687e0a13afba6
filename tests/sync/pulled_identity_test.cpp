// What a pull may say of this counter's identity and number: only the rows
// it stores. A sale row it refuses, though it names this counter and prints
// its number, leaves both alone; a counter number other counters claimed is
// never confirmed here, however many claims there are to keep.

#include <QJsonArray>
#include <QJsonObject>

#include "counter_installation.h"

// Named, not anonymous: this folder's files share unity batches.
namespace bk::counters_test {

class PulledIdentity : public CounterNumbers {};

TEST_F(PulledIdentity, ASaleRowThePullRefusesLeavesTheIdentityAndTheNumber) {
    Installation till(file("till"), "UUID-TILL");
    till.cloudAccount = true;
    till.start();
    till.choose(1);
    till.sync(cloud);
    ASSERT_TRUE(sync::counterNumberConfirmed(*till.prefs));
    const QString identity = till.terminal.id;
    // Another computer's sale under this identity, numbered "Caja 1 · N° 000009".
    const auto row = [&](const char* id) {
        return QJsonObject{{"local_id", id},
                           {"total_amount", 500.0},
                           {"payment_method", "Efectivo"},
                           {"sale_date", "2026-03-03T09:00:00.000"},
                           {"terminal_id", identity},
                           {"counter_number", 1},
                           {"counter_sequence", 9},
                           {"updated_at", "2026-03-03T09:00:00.000"}};
    };
    const struct {
        const char* name;
        std::function<void(QJsonObject&)> spoil;
    } refused[] = {
        {"without a date", [](QJsonObject& r) { r.remove("sale_date"); }},
        {"without a payment", [](QJsonObject& r) { r.remove("payment_method"); }},
        {"an amount beyond any", [](QJsonObject& r) { r["total_amount"] = 1e300; }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        QJsonObject bad = row(c.name);
        c.spoil(bad);
        cloud.queuePullRows("sales", QJsonArray{bad});
        till.sync(cloud);
        EXPECT_FALSE(data::saleWithSyncId(data::sales(*till.db).query(), c.name).findFirst());
        EXPECT_EQ(till.terminal.id, identity);
        EXPECT_EQ(till.terminal.counterNumber, 1);
        EXPECT_TRUE(sync::counterNumberConfirmed(*till.prefs));
        EXPECT_EQ(till.toldOverWindow, QStringList());
    }
    EXPECT_EQ(till.rung(), "Caja 1 · N° 000001");
    // The same sale whole is stored, and says another computer uses this identity.
    cloud.queuePullRows("sales", QJsonArray{row("entera")});
    till.sync(cloud);
    EXPECT_NE(till.terminal.id, identity);
    ASSERT_EQ(till.toldOverWindow.size(), 1);
    EXPECT_TRUE(till.toldOverWindow.front().contains("Caja 1 · N° 000009")) << till.toldOverWindow.front().toStdString();
}

// Other counters' published numbers: this counter's claim of number 7 is
// confirmed only when none of them claims 7, also when the store keeps no
// more claims.
TEST_F(PulledIdentity, ANumberClaimedBeyondTheClaimsKeptIsNotConfirmed) {
    const struct {
        const char* name;
        int others;    // claims of other numbers, before
        bool sevenToo; // then one of 7
        bool confirmed;
    } cases[] = {
        {"the 500th claim is 7", 499, true, false},
        {"the 501st claim is 7", 500, true, false},
        {"the 502nd claim is 7", 501, true, false},
        {"no claim of 7 among 501", 501, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeCloudServer shop;
        Installation till(file(c.name), "UUID-TILL");
        till.cloudAccount = true;
        till.start();
        till.choose(7);
        QJsonArray claims;
        const auto claim = [&](int terminal, int number) {
            const QString id = QStringLiteral("WIN-0000-0000-%1").arg(terminal, 4, 16, QLatin1Char('0')).toUpper();
            claims.append(QJsonObject{{"local_id", sync::kCounterClaimPrefix + id},
                                      {"terminal_id", id},
                                      {"counter_number", number},
                                      {"is_deleted", 1},
                                      {"updated_at", "2026-03-03T09:00:00.000"}});
        };
        for (int i = 0; i < c.others; ++i) claim(i + 1, 10 + i % 80);
        if (c.sevenToo) claim(c.others + 1, 7);
        shop.queuePullRows("sales", claims);
        till.sync(shop);
        EXPECT_EQ(sync::counterNumberConfirmed(*till.prefs), c.confirmed);
        if (!c.confirmed) {
            ASSERT_EQ(till.toldOverWindow.size(), 1);
            EXPECT_TRUE(till.toldOverWindow.front().startsWith("La Caja 7 ya la usa otra computadora del comercio"));
            EXPECT_NE(sync::freeCounterNumber(*till.db, till.terminal.id), 7);
        }
        till.stop();
    }
}

}  // namespace bk::counters_test
