// One product made on two counters before they synced, each with the same
// barcode and a stock of its own, then pulled by a counter that knew
// neither (a new one, or one after a factory reset): whether the pull brings
// both in one sequence (in one pull or a page a pull) or in two cycles, the
// counter ends with the same stock, and that stock is what its movements add
// up to.

#include <gtest/gtest.h>

#include "shop_terminals.h"

// Named, not anonymous: this folder's files share unity batches.
namespace bk::shop_test {

class SharedBarcode : public Terminals {
protected:
    // The product as a counter creates it: in the product form (with its
    // opening movement), or loaded with no movement (an import, a counter
    // from before movements travelled), whose row alone carries its stock.
    data::Product yerba(Terminal& t, Shop& shop, const std::vector<std::pair<QString, double>>& variants,
                        double stock, bool withMovements) {
        data::Product p;
        p.barcode = "779";
        p.name = "Yerba";
        p.companyId = data::kCompanyId;
        p.price = 3000;
        p.stock = stock;
        if (!variants.empty()) {
            p.hasVariants = true;
            std::vector<data::ProductVariant> list;
            double sum = 0;
            for (const auto& [sku, units] : variants) {
                data::ProductVariant v;
                v.name = sku;
                v.sku = sku;
                v.stock = units;
                sum += units;
                list.push_back(v);
            }
            p.variants = list;
            p.stock = sum;
        }
        if (withMovements) {
            shop.save(t, p);
            return p;
        }
        p.syncId = newId();
        p.lastUpdated = SystemClock::instance().now();
        t.db->write([&] { data::products(*t.db).put(p); });
        return p;
    }
    static void pushAll(Shop& shop, Terminal& t) {
        for (bool more = true; more;) {
            SyncPushBuilder push(*t.db, shop.fake.baseUrl(), t.machine, kKey);
            more = await(push.pushChanges()).morePending;
        }
    }
};

TEST_F(SharedBarcode, PulledInOneSequenceItKeepsTheStockOfTwoCyclesAndItsLedger) {
    const struct {
        const char* name;
        bool withMovements;
        std::vector<std::pair<QString, double>> onA, onB;
    } cases[] = {
        {"loaded", false, {}, {}},
        {"loaded with variants", false, {{"YER-1", 3}, {"YER-2", 1}}, {{"YER-1", 5}, {"YER-3", 2}}},
        {"made in the form", true, {}, {}},
        {"made in the form with variants", true, {{"YER-1", 3}, {"YER-2", 1}}, {{"YER-1", 5}, {"YER-3", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<QString, double> stockBy;
        // Two cycles; one sequence; one sequence of a page a pull, each going on
        // from where the one before stopped.
        for (const QString way : {"dos", "una", "paginas"}) {
            SCOPED_TRACE(way.toStdString());
            const QString folder = QString::fromLatin1(c.name) + '-' + way;
            std::unique_ptr<Shop> shop = newShop(folder);
            Terminal third{QStringLiteral("WIN-CAJA-C")};
            QDir(dir()).mkpath(folder + "/c");
            third.db = data::openDatabase(dir() + "/" + folder + "/c");
            yerba(shop->a, *shop, c.onA, 4, c.withMovements);
            yerba(shop->b, *shop, c.onB, 7, c.withMovements);
            pushAll(*shop, shop->a);
            if (way == "dos") shop->cycle(third);
            pushAll(*shop, shop->b);
            if (way == "paginas") shop->fake.pullPageSize(1);
            shop->cycle(third, way == "paginas" ? 1 : kPullMaxPages);

            ASSERT_EQ(data::products(*third.db).count(), 1u);
            const std::optional<data::Product> p = third.product("779");
            ASSERT_TRUE(p);
            if (p->sellsByVariants()) {
                EXPECT_EQ(p->stock, p->effectiveStock());
            }
            EXPECT_NE(p->stock, 0);
            stockBy[way] = p->stock;
            expectLedgerMatchesStock(*third.db);
        }
        EXPECT_EQ(stockBy["una"], stockBy["dos"]);
        EXPECT_EQ(stockBy["paginas"], stockBy["dos"]);
    }
}

}  // namespace bk::shop_test
