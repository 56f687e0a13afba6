#pragma once

#include <cstddef>
#include <functional>

namespace bk {

// Calls work(begin, end) over [0, count): on this thread for a few items,
// split among up to four threads when each gets at least `perThread`. The
// first exception is rethrown here once every part has ended.
void forRangesInParallel(size_t count, const std::function<void(size_t begin, size_t end)>& work,
                         size_t perThread = 4096);

}  // namespace bk
