#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace ostrel::test {

namespace {

std::vector<std::string> mergedEnvironment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : extra) replaced = replaced || k == name;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Tells the parent why exec failed, through the close-on-exec pipe.
[[noreturn]] void childFail(int reportFd, const char* what) {
    const int err = errno;
    ssize_t ignored = ::write(reportFd, what, std::strlen(what));
    ignored = ::write(reportFd, ": ", 2);
    const char* text = std::strerror(err);
    ignored = ::write(reportFd, text, std::strlen(text));
    (void)ignored;
    ::_exit(127);
}

}  // namespace

ChildProcess::~ChildProcess() {
    kill();
    if (stdin_ >= 0) ::close(stdin_);
}

bool ChildProcess::start(const Options& options, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (pid_ > 0) return fail("already started");
    if (options.argv.empty()) return fail("no program");
    exitCode_.reset();
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;

    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> args = options.argv;
    std::vector<std::string> env = mergedEnvironment(options.env);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    const std::string output =
        options.outputFile.empty() ? std::string("/dev/null") : options.outputFile;

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    int in[2] = {-1, -1};
    if (options.stdinPipe && ::pipe2(in, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return fail(std::string("pipe: ") + std::strerror(errno));
    }

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return fail(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::setpgid(0, 0);
        // Also when the test program itself dies (a crash, a runner's time-out).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // Default dispositions, whatever the test runner set.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0)
            childFail(report[1], "chdir");
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out < 0) childFail(report[1], "open output");
        const int inFd = options.stdinPipe ? in[0] : ::open("/dev/null", O_RDONLY);
        if (inFd < 0) childFail(report[1], "open stdin");
        if (::dup2(inFd, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            childFail(report[1], "dup2");
        ::execve(argv[0], argv.data(), envp.data());
        childFail(report[1], "execve");
    }
    // Both sides set the group, so a signal right after start reaches it.
    ::setpgid(pid, pid);
    ::close(report[1]);
    if (options.stdinPipe) {
        ::close(in[0]);
        stdin_ = in[1];
    }
    pid_ = pid;
    char buf[512];
    ssize_t n;
    do {
        n = ::read(report[0], buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n > 0) {
        waitExit(5000);
        return fail(options.argv[0] + ": " + std::string(buf, static_cast<size_t>(n)));
    }
    return true;
}

void ChildProcess::reaped(int status) {
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ChildProcess::running() {
    if (pid_ <= 0 || exitCode_) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        reaped(status);
        return false;
    }
    return r == 0;
}

std::optional<int> ChildProcess::waitExit(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!running()) return exitCode_;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ChildProcess::signalGroup(int signal) {
    if (running()) ::kill(-pid_, signal);
}

void ChildProcess::kill() {
    if (pid_ <= 0) return;
    // Once the leader is reaped its id may be reused: signal the group only before.
    if (!exitCode_) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r == pid_) reaped(status);
    }
    pid_ = -1;
}

void ChildProcess::stop(int graceMs) {
    if (pid_ <= 0) return;
    if (running()) {
        signalGroup(SIGTERM);
        waitExit(graceMs);
    }
    kill();
}

bool ChildProcess::writeStdin(const std::string& text) {
    if (stdin_ < 0) return false;
    // A child that went away must fail the write, not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(stdin_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace ostrel::test
