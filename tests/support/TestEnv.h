#pragma once
// Test fixtures: a temporary installation directory with the shipped
// configuration (and the built database when present), the error log pointed
// into it, and the shared objects of start-up.

#include <string>

#include "core/AppContext.h"
#include "core/Config.h"
#include "core/RotatingLog.h"

namespace ostrel::test {

// A fresh directory under the system temp folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Source tree and build tree of this build.
std::string sourceDir();
std::string binaryDir();
// The shipped configuration of this build (build tree, version filled in).
std::string shippedConfigPath();
// The database built from the shipped SQL (build tree), empty when not built.
std::string builtDatabasePath();

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& data);

// A temporary base directory laid out like an installation:
// conf/config.ini (shipped copy), bin/data.db (built copy, when present), log/.
// Fills AppContext::instance() with its own shared objects and points the
// error log at base/log/error.log. One at a time per process.
class TestInstall {
public:
    explicit TestInstall(bool withDatabase = true);
    ~TestInstall();

    const std::string& base() const { return dir_.path(); }
    std::string dbPath() const { return base() + "/bin/data.db"; }
    std::string configPath() const { return base() + "/conf/config.ini"; }
    Config& config() { return config_; }
    RecordQueue& dataQueue() { return dataQueue_; }
    RecordQueue& commandQueue() { return commandQueue_; }
    RotatingLog& trafficLog() { return traffic_; }

    std::string errorLogText() const;
    std::string trafficLogText() const;
    // Number of lines in the error log.
    size_t errorLogLines() const;

private:
    TempDir dir_;
    Config config_;
    RecordQueue dataQueue_;
    RecordQueue commandQueue_;
    RotatingLog traffic_;
};

}  // namespace ostrel::test
