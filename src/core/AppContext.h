#pragma once
// The objects start-up creates and shares for the life of the process: the
// configuration, the two queues, the traffic log and the base directory.
// Threading: set once by start-up (or a test) before threads start; read anywhere.

#include <string>

#include "core/BlockingQueue.h"
#include "core/Value.h"

namespace ostrel {

class Config;
class RotatingLog;

using RecordQueue = BlockingQueue<Record>;

struct AppContext {
    std::string baseDir;                  // absolute, "/" as separator, no trailing "/"
    Config* config = nullptr;             // the shared configuration object
    RecordQueue* dataQueue = nullptr;     // gateway link -> processing
    RecordQueue* commandQueue = nullptr;  // processing/console -> gateway link
    RotatingLog* trafficLog = nullptr;

    std::string dbPath() const;  // baseDir + settings::db_file_path

    // The process-wide context ("attached to the application object").
    static AppContext& instance();
};

}  // namespace ostrel
