// Starts the real program from a temporary installation with a pseudo-terminal
// as the gateway's serial line: the console needs its style sheet.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "core/Value.h"
#include "support/InstalledProgram.h"
#include "support/Pty.h"

namespace fs = std::filesystem;

namespace {

struct Station {
    ostrel::test::InstalledProgram program;
    ostrel::test::Pty line;

    std::string base() const { return program.base(); }

    Station() {
        std::string error;
        const bool ok =
            program.install(error) &&
            program.configure({{"SERVER", "serial_port", ostrel::Value(line.slavePath())}}, error);
        EXPECT_TRUE(ok) << error;
    }

    void start() {
        std::string error;
        EXPECT_TRUE(program.start(error)) << error;
    }
    std::optional<int> waitExit(int ms) { return program.waitExit(ms); }
    std::string errorLog() const { return program.errorLog(); }
    size_t errorLines() const { return program.errorLogLines(); }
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
