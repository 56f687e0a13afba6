#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace bk {

// Runs a job on the shared pool of worker threads.
void runOnPoolThread(std::function<void()> job);

// Calls work(begin, end) over [0, count): on this thread for a few items,
// split among up to four threads when each gets at least `perThread`. The
// first exception is rethrown here once every part has ended.
void forRangesInParallel(size_t count, const std::function<void(size_t begin, size_t end)>& work,
                         size_t perThread = 4096);

// Hands a big list of records to a pool thread to free: freeing a year of
// sales takes about as long as walking it, and the caller's answer need
// not wait for it.
template <class T>
void releaseInBackground(std::shared_ptr<T> held);
template <class T>
void releaseInBackground(std::vector<T>&& items) {
    if (items.size() < 4096) return std::vector<T>().swap(items);
    releaseInBackground(std::make_shared<std::vector<T>>(std::move(items)));
}

// Lets go of a shared value: when this was its last holder, it is freed on
// a pool thread instead of the caller's.
template <class T>
void releaseInBackground(std::shared_ptr<T> held) {
    if (!held || held.use_count() > 1) return;
    runOnPoolThread([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace bk
