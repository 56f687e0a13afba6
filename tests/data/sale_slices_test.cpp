// Sales read a week at a time come exactly as one read of the whole stretch
// gives them, in both orders, also around the edges of the weeks.

#include <gtest/gtest.h>

#include "data/records.h"
#include "data/sale_slices.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::data;

namespace {

constexpr int64_t kWeek = 7LL * 24 * 3600 * 1'000'000;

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
    }
}
