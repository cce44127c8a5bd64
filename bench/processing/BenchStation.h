#pragma once
// What the processing benchmarks share: the installation with its generated
// history, the telemetry report they feed, and the floor writer that does a
// report's two writes the plainest way.
// Threading: the benchmark's main thread.

#include <sqlite3.h>

#include <string>

#include "HisDataGenerator.h"
#include "core/AppContext.h"
#include "core/Config.h"
#include "core/Value.h"

namespace ostrel::bench {

// The configuration and queues of the benchmark's installation; AppContext
// points at them once prepareStation has run.
struct Station {
    Config config;
    RecordQueue data;
    RecordQueue commands;
};

// Lays out the installation under `base` (conf, bin, log), builds the history
// of `shape` into bin/data.db unless a kept file already holds it, migrates the
// file as start-up does, and points AppContext at `station`. False, reported on
// standard error, when a step fails.
bool prepareStation(const std::string& base, const HistoryShape& shape, Station& station);

// A telemetry report of `productId` as the gateway link queues it.
Record telemetryReport(const std::string& productId, double pressure, long long time);

// One prepared INSERT into his_data and one UPDATE of the realtime row in one
// transaction, on a connection of its own with the program's synchronous
// setting and page cache.
class FloorWriter {
public:
    FloorWriter() = default;
    ~FloorWriter();
    FloorWriter(const FloorWriter&) = delete;
    FloorWriter& operator=(const FloorWriter&) = delete;
    // The error when the connection or its statements cannot be made.
    std::string open();
    const std::string& synchronous() const { return synchronous_; }
    // One report's writes; the error when one of them failed.
    std::string write(const std::string& productId, long long time);

private:
    std::string synchronous_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
};

}  // namespace ostrel::bench
