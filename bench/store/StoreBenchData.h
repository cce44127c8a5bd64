#pragma once
// The benchmark database: the installed file plus one year of history for 200
// instruments (10 million his_data rows) and a long configuration log, built
// once into a cache file and copied for each run.
// Threading: main thread only.

#include <cstdint>
#include <string>

namespace ostrel::bench {

struct StoreBenchData {
    static constexpr int instruments = 200;
    static constexpr int64_t historyRows = 10000000;
    static constexpr int closedConfigEntries = 10000;

    // The instrument with the long configuration log and one pending change.
    static std::string configuredProduct();
    static std::string productId(int index);

    // Builds `cachePath` from `installedDb` unless a cache of this layout is
    // already there; returns false (with a message on stderr) on failure.
    static bool ensure(const std::string& installedDb, const std::string& cachePath);
    // The newest history time in the file: the benchmark's "now".
    static int64_t newestTime(const std::string& path);
};

}  // namespace ostrel::bench
