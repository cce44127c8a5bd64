#pragma once
// Fills a copy of the installed database with a large telemetry history and the
// realtime_data rows of its instruments, for the processing benchmarks.
// Threading: one caller; no other connection may use the file meanwhile.

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::bench {

struct HistoryShape {
    int64_t rows = 10'000'000;
    int instruments = 200;
    int64_t firstTime = 1'600'000'000;
    int64_t stepSeconds = 60;  // between two reports of one instrument
};

// The product ids the generator uses ("20" followed by the device number).
std::vector<std::string> generatedProductIds(const HistoryShape& shape);

// Appends `shape.rows` his_data rows to `dbPath` (time order, instruments
// interleaved, about 2 % of them abnormal) and creates one realtime_data row
// with complete vessel data per instrument. False with `error` set on failure.
bool generateHistory(const std::string& dbPath, const HistoryShape& shape, std::string* error);

// Number of his_data rows in the file, or -1 when it cannot be read.
int64_t historyRows(const std::string& dbPath);

}  // namespace ostrel::bench
