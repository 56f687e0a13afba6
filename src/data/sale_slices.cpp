/*
 * Cuts a stretch of time into back-to-back slices and reads each with its own query, in the order
 * of the walk. One walker keeps a single read running ahead of the slice its caller is working on.
 * The other runs a pool of threads that claim slice indexes in rising order, while the calling
 * thread uses the finished slices strictly in turn and helps prepare when its next one is not
 * ready. That pool shares two counters, the ready marks, a stop flag and the first failure, which
 * are touched under one mutex once the threads run.
 */
#include "data/sale_slices.h"

#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace bk::data {

namespace {

using Range = std::pair<Instant, Instant>;

// In microseconds, the unit of Instant::micros; the LL keeps the product in 64 bits, as a day's
// 86,400,000,000 overflows 32.
constexpr int64_t kDay = 24LL * 3600 * 1'000'000;

// The slices of the stretch, `length` long, in the walk's order. They are
// cut from the end the walk starts at, so equal dates never straddle two.
std::vector<Range> slicesOf(Instant from, Instant to, store::SortOrder order, int64_t length) {
    std::vector<Range> out;
    if (to.micros < from.micros) return out;
    if (order == store::SortOrder::desc) {
        // Both ends of a slice belong to it, so the next one starts a microsecond away. From 0 to
        // 9 with length 4, this gives [6,9], [2,5], [0,1]; the ascending branch gives [0,3],
        // [4,7], [8,9]. The short slice comes last either way.
        for (int64_t next = to.micros; next >= from.micros;) {
            out.push_back({Instant(std::max(from.micros, next - length + 1)), Instant(next)});
            next = out.back().first.micros - 1;
        }
    } else {
        for (int64_t next = from.micros; next <= to.micros;) {
            out.push_back({Instant(next), Instant(std::min(to.micros, next + length - 1))});
            next = out.back().second.micros + 1;
        }
    }
    return out;
}

std::vector<Sale> readSlice(store::Database& db, const Range& range, store::SortOrder order,
                           const store::Projection& projection) {
    auto q = dateBetween(sales(db).query(), range.first, range.second);
    q = order == store::SortOrder::desc ? sortByDateDesc(q) : sortSalesByDate(q);
    return q.findAll(projection);
}

}  // namespace

void forSalesInSlices(store::Database& db, Instant from, Instant to, store::SortOrder order,
                      const store::Projection& projection, const std::function<void(std::vector<Sale>&)>& use) {
    const std::vector<Range> weeks = slicesOf(from, to, order, 7 * kDay);
    const auto read = [&db, &projection, order](Range range) { return readSlice(db, range, order, projection); };
    size_t next = 0;
    if (weeks.empty()) return;
    // get() empties the future, so the loop ends once no further read was assigned. The next read
    // starts before use() runs, which makes the two overlap. An exception from a read comes out of
    // get(); if use() throws, the future's destructor waits for the running read, whose lambda
    // refers to this function's arguments.
    std::future<std::vector<Sale>> ahead = std::async(std::launch::async, read, weeks[next++]);
    while (ahead.valid()) {
        std::vector<Sale> slice = ahead.get();
        if (next < weeks.size()) ahead = std::async(std::launch::async, read, weeks[next++]);
        use(slice);
        releaseInBackground(std::move(slice));
    }
}

namespace detail {

void forSliceIndexesInParallel(store::Database& db, Instant from, Instant to, store::SortOrder order,
                               const store::Projection& projection, size_t threads,
                               const std::function<void(size_t count)>& start,
                               const std::function<void(size_t index, std::vector<Sale>&& sales)>& prepare,
                               const std::function<void(size_t index)>& use) {
    // A day at a time: a month is then enough slices for every thread.
    const std::vector<Range> slices = slicesOf(from, to, order, kDay);
    const size_t count = slices.size();
    // Called before any thread exists, and also for an empty stretch, so the caller can size its
    // storage once and no slot moves while threads write to it.
    start(count);
    if (count == 0) return;
    // Zero threads becomes one, and there are never more threads than slices. With 4 threads the
    // window below is 14: slices 0 to 13 may be claimed at once, and slice 14 only after slice 0
    // was used.
    threads = std::max<size_t>(1, std::min(threads, count));
    // Slices may be read this far ahead of the one in use: memory stays a
    // few days of sales whatever the stretch.
    const size_t window = 3 * threads + 2;

    std::mutex mutex;
    std::condition_variable changed;
    // `claimed` is the next index to hand out, `used` the number of slices the calling thread has
    // finished with.
    size_t claimed = 0, used = 0;
    std::vector<char> ready(count, 0);
    std::exception_ptr failure;
    bool stop = false;

    // Prepares slice i, claimed under the lock; false when it failed.
    const auto prepareSlice = [&](size_t i) {
        // Reading and preparing run without the lock, so slices overlap. Exceptions must be caught
        // here, since one leaving a std::thread ends the program.
        try {
            prepare(i, readSlice(db, slices[i], order, projection));
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            stop = true;
            changed.notify_all();
            return false;
        }
        std::lock_guard lock(mutex);
        // Set only after prepare() returned; taking the same mutex to read it is what makes the
        // prepared data visible to the calling thread.
        ready[i] = 1;
        changed.notify_all();
        return true;
    };
    const auto work = [&] {
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || claimed >= count || claimed < used + window; });
                if (stop || claimed >= count) return;
                i = claimed++;
            }
            if (!prepareSlice(i)) return;
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);

    for (size_t i = 0; i < count; ++i) {
        // While slice i is still being prepared, this thread prepares a
        // later one rather than wait for it.
        for (;;) {
            std::unique_lock lock(mutex);
            if (stop || ready[i]) break;
            if (claimed < count && claimed < used + window) {
                // This can be slice i itself when no worker has claimed it yet. A failure needs no
                // check here: it sets `stop`, which the next pass sees.
                const size_t j = claimed++;
                lock.unlock();
                prepareSlice(j);
                continue;
            }
            // `used` equals i at this point, so slice i is either claimed already or free to
            // claim, and this wait cannot block on a full window.
            changed.wait(lock, [&] { return stop || ready[i] || (claimed < count && claimed < used + window); });
        }
        {
            std::lock_guard lock(mutex);
            // After a failure even a slice that is ready is not used.
            if (failure || !ready[i]) break;
        }
        try {
            use(i);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            stop = true;
            changed.notify_all();
            break;
        }
        std::lock_guard lock(mutex);
        // Moves the window on by one slice and wakes workers held back by it.
        used = i + 1;
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        changed.notify_all();
    }
    // The workers refer to this function's locals, so all must have ended before the exception
    // leaves.
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

}  // namespace bk::data
