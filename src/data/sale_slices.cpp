#include "data/sale_slices.h"

#include <future>
#include <optional>

#include "platform/core/parallel.h"

namespace bk::data {

void forSalesInSlices(store::Database& db, Instant from, Instant to, store::SortOrder order,
                      const store::Projection& projection, const std::function<void(std::vector<Sale>&)>& use) {
    if (to.micros < from.micros) return;
    constexpr int64_t kSlice = 7LL * 24 * 3600 * 1'000'000;
    const bool newestFirst = order == store::SortOrder::desc;
    // Slices are cut from the end the walk starts at, so equal dates never
    // straddle two of them.
    int64_t next = newestFirst ? to.micros : from.micros;
    const auto take = [&]() -> std::optional<std::pair<Instant, Instant>> {
        if (newestFirst ? next < from.micros : next > to.micros) return std::nullopt;
        std::pair<Instant, Instant> range;
        if (newestFirst) {
            range = {Instant(std::max(from.micros, next - kSlice + 1)), Instant(next)};
            next = range.first.micros - 1;
        } else {
            range = {Instant(next), Instant(std::min(to.micros, next + kSlice - 1))};
            next = range.second.micros + 1;
        }
        return range;
    };
    const auto read = [&db, &projection, order](std::pair<Instant, Instant> range) {
        auto q = dateBetween(sales(db).query(), range.first, range.second);
        q = order == store::SortOrder::desc ? sortByDateDesc(q) : sortSalesByDate(q);
        return q.findAll(projection);
    };
    std::optional<std::pair<Instant, Instant>> range = take();
    if (!range) return;
    std::future<std::vector<Sale>> ahead = std::async(std::launch::async, read, *range);
    while (ahead.valid()) {
        std::vector<Sale> slice = ahead.get();
        if ((range = take())) ahead = std::async(std::launch::async, read, *range);
        use(slice);
        releaseInBackground(std::move(slice));
    }
}

}  // namespace bk::data
