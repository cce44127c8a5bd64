// Starts the real program from a temporary installation with a pseudo-terminal
// as the gateway's serial line: the console needs its style sheet.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "support/Pty.h"
#include "support/TestEnv.h"

using ostrel::test::readFile;
namespace fs = std::filesystem;

namespace {

struct Station {
    ostrel::test::TempDir dir;
    ostrel::test::Pty line;
    pid_t pid = -1;

    std::string base() const { return dir.path(); }

    Station() {
        fs::create_directories(base() + "/conf");
        fs::create_directories(base() + "/bin");
        fs::copy_file(OSTREL_PROGRAM, base() + "/ostrel-cloud");
        fs::copy(ostrel::test::sourceDir() + "/resources/static", base() + "/static", fs::copy_options::recursive);
        const std::string db = ostrel::test::builtDatabasePath();
        if (!db.empty()) fs::copy_file(db, base() + "/bin/data.db");
        std::string config = readFile(ostrel::test::sourceDir() + "/resources/conf/config.ini");
        const std::string from = "serial_port = /dev/ttyUSB0";
        const size_t at = config.find(from);
        if (at != std::string::npos) config.replace(at, from.size(), "serial_port = " + line.slavePath());
        ostrel::test::writeFile(base() + "/conf/config.ini", config);
    }

    ~Station() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    void start() {
        pid = ::fork();
        if (pid == 0) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const std::string prog = base() + "/ostrel-cloud";
            ::execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    // The exit code, or none when the program still runs after `ms`.
    std::optional<int> waitExit(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    std::string errorLog() const { return readFile(base() + "/log/error.log"); }
    size_t errorLines() const {
        const std::string t = errorLog();
        return static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
    }
};

}  // namespace

TEST(ConsoleStart, MissingStyleSheetEndsStartUpWithOneEntry) {
    Station station;
    ASSERT_TRUE(station.line.ok()) << station.line.error();
    fs::remove(station.base() + "/static/qss/monitor.qss");
    station.start();
    const std::optional<int> code = station.waitExit(15000);
    ASSERT_TRUE(code.has_value()) << "the program kept running without its style sheet";
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(station.errorLines(), 1u) << station.errorLog();
    EXPECT_NE(station.errorLog().find("monitor.qss"), std::string::npos) << station.errorLog();
}

TEST(ConsoleStart, WithItsStyleSheetTheConsoleStaysUp) {
    Station station;
    ASSERT_TRUE(station.line.ok()) << station.line.error();
    station.start();
    ASSERT_TRUE(station.line.waitForPeer(10000));
    EXPECT_FALSE(station.waitExit(3000).has_value()) << station.errorLog();
    EXPECT_EQ(station.errorLines(), 0u) << station.errorLog();
}
