#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "core/RotatingLog.h"
#include "support/ManualClock.h"
#include "support/TestEnv.h"

using namespace ostrel;
using ostrel::test::readFile;
using ostrel::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Local midnight of 2024-01-31 plus an offset, as epoch seconds.
int64_t localTime(int year, int mon, int day, int hour = 0, int min = 0, int sec = 0) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));
}

class RotatingLogTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::install(clock_); }
    void TearDown() override { Clock::install(nullptr); }
    void setNow(int64_t sec) { clock_->setMillis(sec * 1000 + 250); }
    std::string logPath() const { return dir_.path() + "/log/data.log"; }
    size_t countRotated() const {
        size_t n = 0;
        for (auto& e : fs::directory_iterator(dir_.path() + "/log"))
            if (e.path().filename() != "data.log") ++n;
        return n;
    }

    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(0);
    TempDir dir_;
};

}  // namespace

TEST_F(RotatingLogTest, EntryFormats) {
    setNow(localTime(2024, 1, 31, 8, 5, 9));
    RotatingLog traffic, error;
    ASSERT_TRUE(traffic.open(logPath(), "D", 7, RotatingLog::Style::Traffic));
    ASSERT_TRUE(error.open(dir_.path() + "/log/error.log", "D", 60, RotatingLog::Style::Error));
    traffic.write("in:4002");
    error.write("x.cpp [line:3] - boom");
    EXPECT_EQ(readFile(logPath()), "2024-01-31 08:05:09,250 ==== in:4002\n");
    EXPECT_EQ(readFile(dir_.path() + "/log/error.log"),
              "2024-01-31 08:05:09 - x.cpp [line:3] - boom\n");
}

// Texts from outside (cloud replies, library messages) may hold line breaks;
// an entry still takes exactly one line, so no text can forge a second entry.
TEST_F(RotatingLogTest, LineBreaksStayInsideTheirEntry) {
    setNow(localTime(2024, 1, 31, 8, 5, 9));
    struct Case {
        const char* message;
        const char* line;
    } cases[] = {
        {"a\nb", "a\\nb"},
        {"reply {\r\n\"x\":1}", "reply {\\r\\n\"x\":1}"},
        {"machex\n2024-01-31 08:05:09 - forged", "machex\\n2024-01-31 08:05:09 - forged"},
        {"\n", "\\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove_all(dir_.path() + "/log");
        RotatingLog error, traffic;
        ASSERT_TRUE(error.open(dir_.path() + "/log/error.log", "D", 60, RotatingLog::Style::Error));
        ASSERT_TRUE(traffic.open(logPath(), "D", 7, RotatingLog::Style::Traffic));
        error.write(c.message);
        traffic.write(c.message);
        EXPECT_EQ(readFile(dir_.path() + "/log/error.log"),
                  std::string("2024-01-31 08:05:09 - ") + c.line + "\n");
        EXPECT_EQ(readFile(logPath()),
                  std::string("2024-01-31 08:05:09,250 ==== ") + c.line + "\n");
    }
}

TEST_F(RotatingLogTest, DayUnitRotatesToTheDateOfThePeriodStart) {
    int64_t start = localTime(2024, 1, 31, 10);
    setNow(start);
    RotatingLog log;
    ASSERT_TRUE(log.open(logPath(), "d", 1, RotatingLog::Style::Traffic));  // case ignored
    log.write("first");
    setNow(start + 86400 - 1);
    log.write("still first period");
    EXPECT_EQ(countRotated(), 0u);
    setNow(start + 86400 + 5);
    log.write("second");
    ASSERT_TRUE(fs::exists(logPath() + ".20240131"));
    EXPECT_NE(readFile(logPath() + ".20240131").find("still first period"), std::string::npos);
    EXPECT_EQ(readFile(logPath()).find("first"), std::string::npos);
    // The next period runs from the rotation.
    EXPECT_EQ(log.periodEndSeconds(), start + 86400 + 5 + 86400);
}

TEST_F(RotatingLogTest, SecondUnitRotationsWithinOneDayReplaceTheSameName) {
    int64_t start = localTime(2024, 2, 1, 9);
    setNow(start);
    RotatingLog log;
    ASSERT_TRUE(log.open(logPath(), "S", 10, RotatingLog::Style::Error));
    for (int i = 1; i <= 4; ++i) {
        setNow(start + 11 * i);
        log.write("entry " + std::to_string(i));
    }
    EXPECT_EQ(countRotated(), 1u);
    // The rotated file holds the entry of the last ended period only.
    EXPECT_EQ(readFile(logPath() + ".20240201").find("entry 1"), std::string::npos);
    EXPECT_NE(readFile(logPath() + ".20240201").find("entry 3"), std::string::npos);
    EXPECT_NE(readFile(logPath()).find("entry 4"), std::string::npos);
}

TEST_F(RotatingLogTest, PeriodCountsFromTheFilesLastModification) {
    fs::create_directories(dir_.path() + "/log");
    ASSERT_TRUE(ostrel::test::writeFile(logPath(), "old\n"));
    int64_t mtime = localTime(2024, 3, 10, 12);
    struct utimbuf times {
        static_cast<time_t>(mtime), static_cast<time_t>(mtime)
    };
    ASSERT_EQ(::utime(logPath().c_str(), &times), 0);

    // Opened two days later with a one-day period: the first write rotates at once.
    setNow(mtime + 2 * 86400);
    RotatingLog log;
    ASSERT_TRUE(log.open(logPath(), "D", 1, RotatingLog::Style::Traffic));
    EXPECT_EQ(log.periodEndSeconds(), mtime + 86400);
    log.write("new");
    EXPECT_EQ(readFile(logPath() + ".20240310"), "old\n");

    // A file modified just now keeps growing in the same period.
    RotatingLog again;
    ASSERT_TRUE(again.open(dir_.path() + "/log/fresh.log", "H", 2, RotatingLog::Style::Traffic));
    EXPECT_EQ(again.periodEndSeconds(), mtime + 2 * 86400 + 7200);
}

TEST_F(RotatingLogTest, ANewFileThatCannotBeOpenedAtRotationIsTriedAgain) {
    int64_t start = localTime(2024, 4, 2, 9);
    setNow(start);
    RotatingLog log;
    ASSERT_TRUE(log.open(logPath(), "S", 10, RotatingLog::Style::Error));
    log.write("before");
    // The folder vanishes: the rotation finds nothing to rename and cannot open a new file.
    fs::remove_all(dir_.path() + "/log");
    setNow(start + 11);
    log.write("lost");
    // The folder is back within the same period: the next entry is written.
    fs::create_directories(dir_.path() + "/log");
    setNow(start + 12);
    log.write("after");
    EXPECT_EQ(readFile(logPath()), "2024-04-02 09:00:12 - after\n");
    EXPECT_EQ(log.periodEndSeconds(), start + 11 + 10);

    // Still no file when the next period ends: that rotation has nothing to close.
    fs::remove_all(dir_.path() + "/log");
    setNow(start + 22);
    log.write("lost as well");
    setNow(start + 40);
    log.write("lost again");
    fs::create_directories(dir_.path() + "/log");
    setNow(start + 41);
    log.write("back");
    EXPECT_EQ(readFile(logPath()), "2024-04-02 09:00:41 - back\n");
}

TEST_F(RotatingLogTest, AClosedLogStaysClosed) {
    int64_t start = localTime(2024, 4, 3, 9);
    setNow(start);
    RotatingLog log;
    ASSERT_TRUE(log.open(logPath(), "S", 10, RotatingLog::Style::Error));
    log.write("open");
    log.close();
    for (int64_t later : {1, 11, 25}) {
        setNow(start + later);
        log.write("after close");
    }
    EXPECT_EQ(readFile(logPath()), "2024-04-03 09:00:00 - open\n");
    EXPECT_EQ(countRotated(), 0u);
}

TEST_F(RotatingLogTest, BadUnitsAndUnwritableFoldersFail) {
    RotatingLog log;
    std::string why;
    EXPECT_FALSE(log.open(logPath(), "W", 1, RotatingLog::Style::Traffic, &why));
    EXPECT_FALSE(log.open(logPath(), "D", 0, RotatingLog::Style::Traffic, &why));
    ASSERT_TRUE(ostrel::test::writeFile(dir_.path() + "/file", "x"));
    EXPECT_FALSE(
        log.open(dir_.path() + "/file/log/data.log", "D", 1, RotatingLog::Style::Traffic, &why));
    EXPECT_FALSE(why.empty());
    log.write("dropped silently");
}

TEST(ErrorLogTest, EntryFormsAndWholeLinesFromManyThreads) {
    ostrel::test::TestInstall install(false);
    OSTREL_ERROR("port gone");
    ErrorLog::infoLog("plain text");
    OSTREL_ERROR3("store failure");
    std::string text = install.errorLogText();
    EXPECT_NE(text.find(" - RotatingLogTest.cpp [line:"), std::string::npos) << text;
    EXPECT_NE(text.find("] - port gone\n"), std::string::npos);
    EXPECT_NE(text.find(" - plain text\n"), std::string::npos);
    EXPECT_NE(text.find(" - store failure\n"), std::string::npos);
    EXPECT_NE(text.find(" - RotatingLogTest.cpp\n"), std::string::npos);

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                ErrorLog::infoLog("thread " + std::to_string(t) + " line " + std::string(100, 'x'));
        });
    for (auto& th : threads) th.join();
    size_t lines = 0;
    std::istringstream in(install.errorLogText());
    for (std::string line; std::getline(in, line);) {
        ++lines;
        if (line.find("thread ") != std::string::npos) {
            EXPECT_EQ(line.substr(line.size() - 100), std::string(100, 'x'));
        }
    }
    EXPECT_EQ(lines, 5u + 1600u);
}

// Size rotation and the folder's total: a noisy log rotates at its size into
// numbered files of the day, and the oldest rotated files of every log in the
// folder go once the folder passes its total; the open logs stay.
TEST_F(RotatingLogTest, SizeRotationAndFolderTotalKeepTheFolderBounded) {
    setNow(localTime(2024, 1, 31, 8));
    RotatingLog traffic, error;
    ASSERT_TRUE(traffic.open(logPath(), "D", 7, RotatingLog::Style::Traffic));
    ASSERT_TRUE(error.open(dir_.path() + "/log/error.log", "D", 60, RotatingLog::Style::Error));
    traffic.setLimits(4096, 20000);
    error.setLimits(4096, 20000);
    const std::string entry(100, 'x');
    for (int i = 0; i < 2000; ++i) {
        traffic.write(entry);
        if (i % 4 == 0) error.write(entry);
        clock_->setMillis(clock_->nowMillis() + 10);
        uintmax_t total = 0;
        for (auto& e : fs::directory_iterator(dir_.path() + "/log")) total += e.file_size();
        // A rotation trims to the total; the open files grow by one entry at most past it.
        ASSERT_LE(total, 20000u + 2 * 4096u) << "after entry " << i;
    }
    EXPECT_LE(fs::file_size(logPath()), 4096u);
    EXPECT_TRUE(fs::exists(dir_.path() + "/log/error.log"));
    EXPECT_FALSE(fs::exists(logPath() + ".20240131.1")) << "the oldest rotated file was kept";
    bool newest = false;
    for (auto& e : fs::directory_iterator(dir_.path() + "/log"))
        newest |= e.path().filename().string().rfind("data.log.20240131.", 0) == 0;
    EXPECT_TRUE(newest) << "no size-rotated file of the day";
    // The last entries are in the open file, whole.
    const std::string text = readFile(logPath());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find(entry), std::string::npos);
}

TEST_F(RotatingLogTest, DeletedOrReplacedFileIsReopenedAtTheNextEntry) {
    setNow(localTime(2024, 1, 31, 8));
    RotatingLog log;
    ASSERT_TRUE(log.open(logPath(), "D", 7, RotatingLog::Style::Traffic));
    log.write("first");
    fs::remove(logPath());
    log.write("after the delete");
    EXPECT_NE(readFile(logPath()).find("after the delete"), std::string::npos);
    EXPECT_EQ(readFile(logPath()).find("first"), std::string::npos);

    ASSERT_TRUE(ostrel::test::writeFile(dir_.path() + "/log/other", "kept\n"));
    fs::rename(dir_.path() + "/log/other", logPath());
    log.write("after the replace");
    EXPECT_EQ(readFile(logPath()).rfind("kept\n", 0), 0u);
    EXPECT_NE(readFile(logPath()).find("after the replace"), std::string::npos);

    fs::remove_all(dir_.path() + "/log");
    log.write("after the folder went");
    EXPECT_NE(readFile(logPath()).find("after the folder went"), std::string::npos);
}
