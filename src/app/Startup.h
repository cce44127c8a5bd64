#pragma once
// Start-up steps that need no GUI: base directory, configuration refresh,
// queues, traffic log. The GUI steps live in console/Program.
// Threading: main thread, before any worker starts.

#include <memory>
#include <string>

#include "core/AppContext.h"
#include "core/Config.h"
#include "core/RotatingLog.h"

namespace ostrel {

// The directory that holds the program, "/" as separator.
std::string baseDirectoryOf(const std::string& programPath);

// What start-up creates and keeps for the life of the process.
struct SharedState {
    Config config;
    RecordQueue dataQueue;
    RecordQueue commandQueue;
    RotatingLog trafficLog;
};

// Loads conf/config.ini, refreshes machex, empties the open-alarm list, sets
// base_dir_info and start_time, writes the file once, opens the traffic log
// and writes its version line. Fills AppContext::instance().
// On failure returns false with the reason in `error`; nothing is logged here.
bool prepareSharedState(const std::string& baseDir, SharedState& state, std::string* error);

}  // namespace ostrel
