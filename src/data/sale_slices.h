#pragma once

// A stretch of time's sales read a week at a time: the reports over a year
// never hold all of its decoded sales at once, and the next week is read
// while the caller works on this one.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/sale.h"
#include "platform/core/parallel.h"

namespace bk::data {

// Sales dated from `from` to `to` (both included), newest first with
// SortOrder::desc, else oldest first, ties by id; `use` gets them a week at
// a time and may move them out. Deleted sales are not left out.
void forSalesInSlices(store::Database& db, Instant from, Instant to, store::SortOrder order,
                      const store::Projection& projection, const std::function<void(std::vector<Sale>&)>& use);

// The same sales a day at a time, read and worked on by `threads` threads,
// and by the calling thread while it waits: `prepare` gets each day's sales
// on one of them, several days at once, and `use` then gets what it made on
// the calling thread, one day after the other in the walk's order. A few
// days at most are ahead of `use`. The first exception of either is raised
// here once every thread ended.
template <class Part>
void forSalesInParallelSlices(store::Database& db, Instant from, Instant to, store::SortOrder order,
                              const store::Projection& projection,
                              const std::function<Part(std::vector<Sale>&&)>& prepare,
                              const std::function<void(Part&)>& use, size_t threads = 4);

namespace detail {
// The scheduling of forSalesInParallelSlices, by slice index.
void forSliceIndexesInParallel(store::Database& db, Instant from, Instant to, store::SortOrder order,
                               const store::Projection& projection, size_t threads,
                               const std::function<void(size_t count)>& start,
                               const std::function<void(size_t index, std::vector<Sale>&& sales)>& prepare,
                               const std::function<void(size_t index)>& use);
}  // namespace detail

template <class Part>
void forSalesInParallelSlices(store::Database& db, Instant from, Instant to, store::SortOrder order,
                              const store::Projection& projection,
                              const std::function<Part(std::vector<Sale>&&)>& prepare,
                              const std::function<void(Part&)>& use, size_t threads) {
    // Each slot is written by the one thread that prepared its slice, and
    // read only after the scheduler saw that thread end it.
    std::vector<std::optional<Part>> parts;
    detail::forSliceIndexesInParallel(
        db, from, to, order, projection, threads, [&](size_t count) { parts.resize(count); },
        [&](size_t i, std::vector<Sale>&& sales) { parts[i].emplace(prepare(std::move(sales))); },
        [&](size_t i) {
            use(*parts[i]);
            // Freeing a day of decoded sales is no work for the walk's thread.
            auto held = std::make_shared<Part>(std::move(*parts[i]));
            parts[i].reset();
            releaseInBackground(std::move(held));
        });
}

}  // namespace bk::data
