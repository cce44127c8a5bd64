#pragma once
// How every benchmark here reports: repeated runs, aggregates only, with the
// minimum and maximum beside Google Benchmark's mean, median and spread.
// Threading: the benchmark's main thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace ostrel::bench {

inline double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
inline double maxOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Repetitions with min and max; wall-clock time unless `realTime` is false.
template <class B>
B* spread(B* b, int repetitions = 10, benchmark::TimeUnit unit = benchmark::kMillisecond,
          bool realTime = true) {
    b = b->Unit(unit)->Repetitions(repetitions)->ReportAggregatesOnly(true);
    if (realTime) b = b->UseRealTime();
    return b->ComputeStatistics("min", minOf)->ComputeStatistics("max", maxOf);
}

}  // namespace ostrel::bench
