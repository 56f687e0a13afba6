/*
 * Splits an index range between the calling thread and freshly started ones, or queues one job on
 * Qt's global pool. The split joins its threads before returning; a pool job is not waited for.
 */
#include "platform/core/parallel.h"

#include <QThreadPool>
#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace bk {

void forRangesInParallel(size_t count, const std::function<void(size_t begin, size_t end)>& work,
                         size_t perThread) {
    // Below a few thousand items a thread costs more than it saves.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t parts = std::min<size_t>({4, cores, count / std::max<size_t>(1, perThread)});
    if (parts <= 1) {
        if (count > 0) work(0, count);
        return;
    }
    // One slot per part, so the threads need no lock; an exception leaving a std::thread would end
    // the program.
    std::vector<std::exception_ptr> failures(parts);
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    // Rounded up so no tail is lost: 12289 items in 3 parts step by 4097, and the last range stops
    // at 12289.
    const size_t step = (count + parts - 1) / parts;
    auto run = [&](size_t part) {
        try {
            work(part * step, std::min(count, (part + 1) * step));
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    for (size_t part = 1; part < parts; ++part) threads.emplace_back(run, part);
    run(0);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

void runOnPoolThread(std::function<void()> job) {
    QThreadPool::globalInstance()->start(std::move(job));
}

}  // namespace bk
