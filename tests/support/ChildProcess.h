#pragma once
// A program started by a test in a process group of its own, with its output
// in a file and optionally a pipe to its stdin. The destructor kills the whole
// group and reaps the child, so nothing outlives a failed test.
// Threading: one thread at a time.

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::test {

class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv;                         // argv[0] is the program path
        std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) ours
        std::string workDir;                                   // empty: ours
        std::string outputFile;  // stdout and stderr, appended; empty: /dev/null
        bool stdinPipe = false;  // else stdin is /dev/null
    };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program; false with the reason in `error` (also when the
    // program cannot be executed).
    bool start(const Options& options, std::string* error = nullptr);

    pid_t pid() const { return pid_; }
    // True while the child has not exited (reaps it when it has).
    bool running();
    // Waits up to `timeoutMs` for the child to exit: its exit code, 128 + the
    // signal when a signal ended it, none when it still runs.
    std::optional<int> waitExit(int timeoutMs);
    // Sends `signal` to the child's whole process group.
    void signalGroup(int signal);
    // SIGKILL to the group, then reaps the child.
    void kill();
    // SIGTERM to the group, up to `graceMs` for the child to end, then kill().
    void stop(int graceMs = 3000);
    // Writes to the child's stdin pipe; false when there is none or it broke.
    bool writeStdin(const std::string& text);
    // The exit code once the child has been reaped.
    std::optional<int> exitCode() const { return exitCode_; }

private:
    void reaped(int status);

    pid_t pid_ = -1;
    int stdin_ = -1;
    std::optional<int> exitCode_;
};

}  // namespace ostrel::test
