// Starts the real program from a temporary installation directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/Config.h"
#include "ostrel_version.h"
#include "support/InstalledProgram.h"
#include "support/SqliteRows.h"
#include "support/TestEnv.h"

using namespace ostrel;
using ostrel::test::readFile;
namespace fs = std::filesystem;

namespace {

// The installed program, run to its end; `run` gives -1 when it had to be killed.
struct Install {
    ostrel::test::InstalledProgram program;
    Install() {
        std::string error;
        installed = program.install(error);
        EXPECT_TRUE(installed) << error;
    }
    std::string base() const { return program.base(); }
    void edit(const std::string& from, const std::string& to) {
        ASSERT_TRUE(program.editConfig(from, to)) << from;
    }
    int run(int timeoutMs = 15000, const char* platform = "offscreen") {
        return program.run(timeoutMs, {}, {{"QT_QPA_PLATFORM", platform}}).value_or(-1);
    }
    std::string errorLog() const { return program.errorLog(); }
    size_t errorLines() const { return program.errorLogLines(); }
    bool installed = false;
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
    fs::remove_all(inst.base() + "/log");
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
    EXPECT_NE(traffic.find(" ==== first start and the version is " OSTREL_VERSION "\n"),
              std::string::npos)
        << traffic;
}

TEST(ProgramStart, DatabaseOfANewerReleaseEndsWithOneErrorEntryAndStaysAsItIs) {
    Install inst;
    const std::string db = inst.base() + "/bin/data.db";
    std::string error;
    ASSERT_TRUE(ostrel::test::selectRows(db, "PRAGMA user_version = 99", {}, &error)) << error;
    const std::string bytes = readFile(db);
    EXPECT_EQ(inst.run(), 1);
    EXPECT_EQ(inst.errorLines(), 1u) << inst.errorLog();
    EXPECT_NE(inst.errorLog().find("schema version 99, newer than this program knows"),
              std::string::npos)
        << inst.errorLog();
    EXPECT_EQ(readFile(db), bytes);
}
