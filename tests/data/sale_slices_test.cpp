// Sales read a week at a time come exactly as one read of the whole stretch
// gives them, in both orders, also around the edges of the weeks; also when
// they are read a day at a time and worked on by several threads at once.

#include <gtest/gtest.h>

#include <stdexcept>

#include "data/records.h"
#include "data/sale_slices.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::data;

namespace {

constexpr int64_t kDay = 24LL * 3600 * 1'000'000;
constexpr int64_t kWeek = 7 * kDay;

class SaleSlices : public test::TempDirTest {};

}  // namespace

TEST_F(SaleSlices, WeeksTogetherAreOneReadOfTheStretch) {
    auto db = openDatabase(dir());
    const Instant from = Instant::fromLocal(2025, 3, 1);
    const Instant to(from.micros + 4 * kWeek + 3 * 3600LL * 1'000'000);
    // Both ends, just outside them, and every edge a week away from either
    // end; each instant twice, stored out of order, so ties show their order.
    std::vector<int64_t> moments{from.micros - 1, from.micros, to.micros, to.micros + 1};
    for (int k = 1; k <= 4; ++k)
        for (int64_t edge : {from.micros + k * kWeek, to.micros - k * kWeek + 1})
            for (int64_t near : {edge - 1, edge, edge + 1}) moments.push_back(near);
    std::vector<Sale> stored;
    for (int copy = 0; copy < 2; ++copy)
        for (auto it = moments.rbegin(); it != moments.rend(); ++it) {
            Sale s;
            s.date = Instant(*it);
            s.total = double(stored.size());
            s.isDeleted = stored.size() % 5 == 0;  // deleted ones come too
            stored.push_back(s);
        }
    db->write([&] { sales(*db).putAll(stored); });

    for (store::SortOrder order : {store::SortOrder::desc, store::SortOrder::asc}) {
        auto whole = dateBetween(sales(*db).query(), from, to);
        whole = order == store::SortOrder::desc ? sortByDateDesc(whole) : sortSalesByDate(whole);
        std::vector<int64_t> read;
        int slices = 0;
        forSalesInSlices(*db, from, to, order, store::Projection().only(Sale::schema(), {"date"}),
                         [&](std::vector<Sale>& slice) {
                             ++slices;
                             for (const Sale& s : slice) read.push_back(s.id);
                         });
        EXPECT_EQ(read, whole.findIds()) << (order == store::SortOrder::desc ? "newest first" : "oldest first");
        EXPECT_EQ(slices, 5);

        // Prepared on several threads in any order, used here in the walk's.
        std::vector<int64_t> inOrder;
        forSalesInParallelSlices<std::vector<int64_t>>(
            *db, from, to, order, store::Projection().only(Sale::schema(), {"date"}),
            [&](std::vector<Sale>&& day) {
                std::vector<int64_t> ids;
                for (const Sale& s : day) ids.push_back(s.id);
                return ids;
            },
            [&](std::vector<int64_t>& ids) { inOrder.insert(inOrder.end(), ids.begin(), ids.end()); });
        EXPECT_EQ(inOrder, whole.findIds());
    }
}

// A day that cannot be worked on ends the walk with its error: no later
// day is used, and nothing is left running.
TEST_F(SaleSlices, AFailingWeekReachesTheCaller) {
    auto db = openDatabase(dir());
    const Instant from = Instant::fromLocal(2025, 3, 1);
    std::vector<Sale> stored(6);
    for (size_t i = 0; i < stored.size(); ++i) stored[i].date = Instant(from.micros + int64_t(i) * kDay + 1);
    db->write([&] { sales(*db).putAll(stored); });
    std::vector<int64_t> used;
    const auto walk = [&] {
        forSalesInParallelSlices<int64_t>(
            *db, from, Instant(from.micros + 6 * kDay - 1), store::SortOrder::asc,
            store::Projection().only(Sale::schema(), {"date"}),
            [&](std::vector<Sale>&& day) -> int64_t {
                if (day.size() != 1) throw std::runtime_error("un día sin su venta");
                if (day.front().id == stored[3].id) throw std::runtime_error("día ilegible");
                return day.front().id;
            },
            [&](int64_t& id) { used.push_back(id); });
    };
    try {
        walk();
        ADD_FAILURE() << "the walk ended without its error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "día ilegible");
    }
    ASSERT_LE(used.size(), 3u);
    for (size_t i = 0; i < used.size(); ++i) EXPECT_EQ(used[i], stored[i].id);
}
