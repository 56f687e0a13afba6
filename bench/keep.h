#pragma once

// Keeps a result from being optimised away, always through a const
// reference. GCC miscompiles the library's read-write form for floating
// values: the value kept comes back as garbage, and a benchmark that checks
// its result afterwards sees a figure that was never worked out.

#include <benchmark/benchmark.h>

namespace bk::bench {

template <class T>
inline void keep(const T& value) {
    benchmark::DoNotOptimize(value);
}

}  // namespace bk::bench

#pragma GCC poison DoNotOptimize
