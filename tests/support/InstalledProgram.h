#pragma once
// The program installed with `cmake --install` into a fresh temporary folder
// and started from there under the offscreen platform, in a process group of
// its own that dies with the object, also after a failed assertion.
// Threading: the test's thread only.

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Value.h"
#include "support/ChildProcess.h"
#include "support/TestEnv.h"

namespace ostrel::test {

class InstalledProgram {
public:
    struct Setting {
        std::string section;
        std::string key;
        Value value;
    };
    using Env = std::vector<std::pair<std::string, std::string>>;

    InstalledProgram();
    ~InstalledProgram();
    InstalledProgram(const InstalledProgram&) = delete;
    InstalledProgram& operator=(const InstalledProgram&) = delete;

    // cmake --install of this build into base(); false with the reason when it
    // failed or left out the program, the database or config.ini.
    bool install(std::string& error);
    // Writes each setting into the installed config.ini.
    bool configure(const std::vector<Setting>& settings, std::string& error);
    // Replaces the first `from` in config.ini by `to`; false when it is not there.
    bool editConfig(const std::string& from, const std::string& to);

    // Starts base()/ostrel-cloud (or `executable`) from work(), so that it must
    // find its files from its own location, with `args`, its output appended
    // to output(). `env` adds to the environment; QT_QPA_PLATFORM is offscreen
    // unless `env` sets it.
    bool start(std::string& error, const std::vector<std::string>& args = {}, const Env& env = {},
               const std::string& executable = "");
    // Waits for the end: the exit code, 128 + the signal, none while it runs.
    std::optional<int> waitExit(int timeoutMs) { return program_.waitExit(timeoutMs); }
    // Starts, waits up to `timeoutMs` and kills what still runs: the exit code,
    // or none when it had to be killed.
    std::optional<int> run(int timeoutMs, const std::vector<std::string>& args = {},
                           const Env& env = {});
    void kill() { program_.kill(); }
    bool running() { return program_.running(); }
    pid_t pid() const { return program_.pid(); }
    // Starts so far.
    int starts() const { return starts_; }

    // The temporary folder around the installation (simulators, outputs).
    const std::string& work() const { return dir_.path(); }
    const std::string& base() const { return base_; }
    std::string dbPath() const { return base_ + "/bin/data.db"; }
    std::string configPath() const { return base_ + "/conf/config.ini"; }
    std::string errorLog() const;
    size_t errorLogLines() const;
    std::string trafficLog() const;
    // What the program wrote to stdout and stderr, over all its runs.
    std::string output() const;

private:
    TempDir dir_;
    std::string base_;
    ChildProcess program_;
    int starts_ = 0;
};

// The last `lines` lines of `text`, for a failed test's output.
std::string tailLines(const std::string& text, size_t lines);

}  // namespace ostrel::test
