// Starts the real program from a temporary installation directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "core/Config.h"
#include "support/SqliteRows.h"
#include "support/TestEnv.h"

using namespace ostrel;
using ostrel::test::readFile;
using ostrel::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Install {
    TempDir dir;
    std::string base() const { return dir.path(); }
    Install() {
        fs::create_directories(base() + "/conf");
        fs::copy_file(OSTREL_PROGRAM, base() + "/ostrel-cloud");
        fs::copy_file(ostrel::test::sourceDir() + "/resources/conf/config.ini", base() + "/conf/config.ini");
        fs::copy(ostrel::test::sourceDir() + "/resources/static", base() + "/static", fs::copy_options::recursive);
        fs::create_directories(base() + "/bin");
        std::string db = ostrel::test::builtDatabasePath();
        if (!db.empty()) fs::copy_file(db, base() + "/bin/data.db");
    }
    void edit(const std::string& from, const std::string& to) {
        std::string text = readFile(base() + "/conf/config.ini");
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), to);
        ASSERT_TRUE(ostrel::test::writeFile(base() + "/conf/config.ini", text));
    }
    // Runs the program; returns its exit status, or -1 when it had to be killed.
    int run(int timeoutMs = 15000, const char* platform = "offscreen") {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("QT_QPA_PLATFORM", platform, 1);
            std::string prog = base() + "/ostrel-cloud";
            ::execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    std::string errorLog() const { return readFile(base() + "/log/error.log"); }
    size_t errorLines() const {
        std::string t = errorLog();
        return static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
    }
};

}  // namespace

TEST(ProgramStart, MissingKeyEndsWithOneErrorEntryAndNoTrafficLog) {
    Install inst;
    inst.edit("machex = 000000000000\n", "");
    EXPECT_EQ(inst.run(), 1);
    EXPECT_EQ(inst.errorLines(), 1u) << inst.errorLog();
    EXPECT_NE(inst.errorLog().find("machex"), std::string::npos);
    EXPECT_FALSE(fs::exists(inst.base() + "/log/data.log"));
}

// Qt ends the process itself when its application object cannot start; the
// station's own log must still say why.
TEST(ProgramStart, QtThatCannotStartIsExplainedInTheErrorLog) {
    Install inst;
    const int status = inst.run(15000, "no-such-platform");
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1) << "the program did not end";
    const std::string log = inst.errorLog();
    EXPECT_NE(log.find("Qt fatal: "), std::string::npos) << log;
    EXPECT_NE(log.find("platform plugin"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(inst.base() + "/log/data.log")) << "start-up went past step 2";
}

TEST(ProgramStart, UnopenableTrafficLogEndsWithOneErrorEntry) {
    Install inst;
    fs::create_directories(inst.base() + "/log/data.log");  // a folder where the file should be
    EXPECT_EQ(inst.run(), 1);
    EXPECT_EQ(inst.errorLines(), 1u) << inst.errorLog();
    EXPECT_NE(inst.errorLog().find("data.log"), std::string::npos);
}

TEST(ProgramStart, UnwritableLogFolderEndsBeforeAnythingIsLogged) {
    Install inst;
    ASSERT_TRUE(ostrel::test::writeFile(inst.base() + "/log", "not a folder"));
    EXPECT_NE(inst.run(), 0);
    EXPECT_EQ(readFile(inst.base() + "/log"), "not a folder");
}

TEST(ProgramStart, MissingSerialPortEndsWithOneErrorEntryNoWindowAndOnlyTheVersionLine) {
    Install inst;
    const std::string port = inst.base() + "/no-such-tty";
    inst.edit("serial_port = /dev/ttyUSB0\n", "serial_port = " + port + "\n");
    // A window would keep the event loop running until the run is killed (-1).
    EXPECT_EQ(inst.run(), 1);
    EXPECT_EQ(inst.errorLines(), 1u) << inst.errorLog();
    EXPECT_NE(inst.errorLog().find(port), std::string::npos) << inst.errorLog();
    const std::string traffic = readFile(inst.base() + "/log/data.log");
    EXPECT_EQ(std::count(traffic.begin(), traffic.end(), '\n'), 1) << traffic;
    EXPECT_NE(traffic.find(" ==== first start and the version is 2.1.0.0\n"), std::string::npos) << traffic;
}

TEST(ProgramStart, DatabaseOfANewerReleaseEndsWithOneErrorEntryAndStaysAsItIs) {
    Install inst;
    const std::string db = inst.base() + "/bin/data.db";
    std::string error;
    ASSERT_TRUE(ostrel::test::selectRows(db, "PRAGMA user_version = 99", {}, &error)) << error;
    const std::string bytes = readFile(db);
    EXPECT_EQ(inst.run(), 1);
    EXPECT_EQ(inst.errorLines(), 1u) << inst.errorLog();
    EXPECT_NE(inst.errorLog().find("schema version 99, newer than this program knows"), std::string::npos)
        << inst.errorLog();
    EXPECT_EQ(readFile(db), bytes);
}
