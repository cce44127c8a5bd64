// A full disk, on a small tmpfs of its own: a noisy line's logs stay within
// the folder's total and come back when deleted; the database's full disk is
// logged once a minute at most, the reports that could not be stored wait in
// memory and are all stored, in order, once there is room again. Skipped with
// a message where the test may not mount a tmpfs (it needs root or
// CAP_SYS_ADMIN).
#include <gtest/gtest.h>

#include <filesystem>

#include "Frames.h"
#include "SmallDisk.h"
#include "core/Clock.h"
#include "core/RotatingLog.h"
#include "link/TelemetryDecoder.h"
#include "processing/handleDataThread.h"
#include "store/ConnectionCache.h"
#include "store/DBUtil.h"
#include "store/DiskSpace.h"
#include "support/ManualClock.h"
#include "support/SqliteRows.h"
#include "support/TestEnv.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// The test's own folder with a small tmpfs on it.
struct MountedDisk {
    TempDir dir;
    SmallDisk disk;
    explicit MountedDisk(const char* size) : disk(dir.path(), size) {}
    bool mounted() const { return disk.mounted(); }
    const std::string& why() const { return disk.why(); }
    const std::string& path() const { return disk.path(); }
    void fill() { disk.fill(); }
    void unfill() { disk.unfill(); }
};

uintmax_t folderBytes(const std::string& dir) {
    uintmax_t total = 0;
    for (auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

Record report(uint32_t device, uint16_t cnt, uint32_t when) {
    Telemetry t;
    t.device = device;
    t.cnt = cnt;
    QByteArray payload = t.payload();
    payload.append(Be().u32(when).b);
    Record r;
    std::string error;
    EXPECT_TRUE(TelemetryDecoder::decode(payload, r, &error)) << error;
    return r;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(DiskSpaceFault, NoisyLineForAMinuteKeepsTheLogFolderUnderItsTotal) {
    MountedDisk disk("4m");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.why()
                     << "); needs root or CAP_SYS_ADMIN";
    auto clock = std::make_shared<ManualClock>(1706688000000);
    Clock::install(clock);
    const std::string folder = disk.path() + "/log";
    RotatingLog traffic, error;
    ASSERT_TRUE(traffic.open(folder + "/data.log", "D", 7, RotatingLog::Style::Traffic));
    ASSERT_TRUE(error.open(folder + "/error.log", "D", 60, RotatingLog::Style::Error));
    const int64_t file = 64 * 1024, total = 1024 * 1024;
    traffic.setLimits(file, total);
    error.setLimits(file, total);

    // A garbage line: every read is logged in hex with the bytes held back,
    // and each refused frame leaves an error entry; a minute of it at 100 reads a second.
    const std::string garbage(240, 'e');
    uintmax_t most = 0;
    for (int i = 0; i < 6000; ++i) {
        traffic.write("in:" + garbage);
        error.write("SerialPort.cpp [line:1] - frame refused: " + garbage.substr(0, 80));
        clock->setMillis(clock->nowMillis() + 10);
        if (i % 50 == 0) most = std::max(most, folderBytes(folder));
        if (i == 3000) {
            // The technician deletes the logs: they come back at the next entry.
            fs::remove(folder + "/data.log");
            fs::remove(folder + "/error.log");
        }
    }
    EXPECT_LE(most, static_cast<uintmax_t>(total + 2 * file)) << "the folder passed its total";
    EXPECT_TRUE(fs::exists(folder + "/data.log")) << "a deleted log did not come back";
    EXPECT_TRUE(fs::exists(folder + "/error.log"));
    EXPECT_GT(fs::file_size(folder + "/data.log"), 0u);
    // Room is left on the disk: deleting freed what the logs held.
    const fs::space_info space = fs::space(disk.path());
    EXPECT_GT(space.available, 2u * 1024 * 1024);
    traffic.close();
    error.close();
    Clock::install(nullptr);
}

TEST(DiskSpaceFault, FullDiskUnderTheDatabaseKeepsReportsAndStoresThemOnceThereIsRoom) {
    MountedDisk disk("8m");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.why()
                     << "); needs root or CAP_SYS_ADMIN";
    ASSERT_FALSE(builtDatabasePath().empty());
    auto clock = std::make_shared<ManualClock>(1706688000000);
    Clock::install(clock);
    {
        TestInstall install;  // configuration and error log on the ordinary disk
        const std::string db = disk.path() + "/data.db";
        fs::copy_file(builtDatabasePath(), db);
        DBUtil::setDatabasePath(db);
        handleDataThread proc(&install.config(), &install.dataQueue(), &install.commandQueue());
        auto pass = [&] {
            proc.handleDictToDb();
            clock->setMillis(clock->nowMillis() + 500);
        };
        install.dataQueue().put(report(4711, 1, 1706688000));
        pass();
        ASSERT_EQ(selectRows(db, "SELECT 1 FROM his_data")->size(), 1u);

        disk.fill();
        std::vector<uint32_t> times;
        for (uint16_t i = 0; i < 40; ++i) {
            times.push_back(1706688100 + i * 30);
            install.dataQueue().put(report(4711, static_cast<uint16_t>(i + 2), times.back()));
            pass();
        }
        EXPECT_TRUE(storeDiskFull());
        EXPECT_EQ(proc.reportsKeptForRetry(), 40u);
        const std::string log = install.errorLogText();
        // 20 s of reports: one entry for the full disk, one that reports are kept.
        EXPECT_EQ(occurrences(log, "database or disk is full"), 1u) << log;
        EXPECT_EQ(occurrences(log, "reports are kept in memory"), 1u) << log;

        disk.unfill();
        for (int i = 0; i < 20 && proc.reportsKeptForRetry() > 0; ++i) pass();
        EXPECT_EQ(proc.reportsKeptForRetry(), 0u);
        EXPECT_FALSE(storeDiskFull());
        std::optional<Records> rows = selectRows(db, "SELECT time FROM his_data ORDER BY rowid");
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 41u) << install.errorLogText();
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_EQ((*rows)[i + 1].get("time").asInt(), times[i]) << "kept reports out of order";
        std::optional<Records> state =
            selectRows(db, "SELECT update_time FROM realtime_data WHERE product_id = '204711'");
        ASSERT_TRUE(state && state->size() == 1);
        EXPECT_EQ(state->front().get("update_time").asInt(), times.back())
            << "the latest state is not the last report's";
        EXPECT_NE(
            install.errorLogText().find("the database can write again: 40 kept reports handled"),
            std::string::npos);
        DBUtil::setDatabasePath(std::nullopt);
        ConnectionCache::releaseThreadConnections();
    }
    Clock::install(nullptr);
}
