#pragma once

// main() of a benchmark program whose benchmarks need a Qt application: the
// application lives on main's stack, so it is gone before the program's
// static objects are destroyed and never outlives what Qt tears down at exit.

#include <benchmark/benchmark.h>

#include <QtGlobal>

#define BK_BENCHMARK_MAIN(Application)                                                           \
    int main(int argc, char** argv) {                                                            \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
        Application app(argc, argv);                                                             \
        benchmark::Initialize(&argc, argv);                                                      \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;                        \
        benchmark::RunSpecifiedBenchmarks();                                                     \
        benchmark::Shutdown();                                                                   \
        return 0;                                                                                \
    }
