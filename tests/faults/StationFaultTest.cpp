// The installed program under faults of its surroundings: the gateway's serial
// device vanishing mid-run and coming back, and the program killed with
// SIGKILL at random moments while reports pour in.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "FaultStation.h"
#include "SmallDisk.h"
#include "core/Config.h"
#include "support/WaitUntil.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// One read statement's first column of the first row, through a connection of our own.
std::optional<std::string> firstValue(const std::string& db, const std::string& sql,
                                      std::string* error) {
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        *error = h ? sqlite3_errmsg(h) : "cannot open";
        sqlite3_close(h);
        return std::nullopt;
    }
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt* s = nullptr;
    std::optional<std::string> out;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(s, 0);
        out = t ? reinterpret_cast<const char*>(t) : "";
    } else {
        *error = sqlite3_errmsg(h);
    }
    sqlite3_finalize(s);
    sqlite3_close(h);
    return out;
}

long long history(const FaultStation& st) {
    std::string error;
    std::optional<std::string> n = firstValue(st.dbPath(), "SELECT count(*) FROM his_data", &error);
    return n ? std::stoll(*n) : -1;
}

// CPU seconds the process has used so far.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Section and key names of a configuration text.
std::vector<std::string> keysOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        const size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#' || line[b] == ';') continue;
        if (line[b] == '[') {
            section = line.substr(b + 1, line.find(']') - b - 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(b, eq - b);
        key.erase(key.find_last_not_of(" \t") + 1);
        out.push_back(section + "/" + key);
    }
    return out;
}

class StationFault : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure() && station_) std::cerr << station_->diagnostics();
    }
    std::unique_ptr<FaultStation> station_;
};

}  // namespace

TEST_F(StationFault, GatewayGoneMidRunTheProgramRunsOnAndARestartTakesTheLineBack) {
    station_ = std::make_unique<FaultStation>(std::vector<std::string>{
        "--instruments", "3", "--interval", "1", "--gap-ms", "150", "--no-param-reports"});
    std::string error;
    ASSERT_TRUE(station_->install(error)) << error;
    ASSERT_TRUE(station_->startGateway(error)) << error;
    ASSERT_TRUE(station_->startProgram(error)) << error;
    // More arrives than the processing takes per second, so a backlog builds up.
    ASSERT_TRUE(waitUntil(
        [&] { return station_->telemetryReplies() >= 20 && history(*station_) >= 3; }, 30000));

    const size_t logBefore = station_->errorLog().size();
    station_->killGateway();  // the pty's master side closes: the device is gone
    const long long historyAtLoss = history(*station_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpuBefore = cpuSeconds(station_->programPid());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpu = cpuSeconds(station_->programPid()) - cpuBefore;

    ASSERT_TRUE(station_->programRunning()) << "the program ended when the device went";
    EXPECT_GT(station_->errorLog().size(), logBefore) << "the lost device was not logged";
    EXPECT_LT(cpu, 1.5) << "the serial loop spins on the lost device";
    EXPECT_GT(history(*station_), historyAtLoss) << "the processing stopped with the line";

    // The gateway comes back on the same port name. The program keeps the port
    // it opened at start; the operator restarts the program to take the line again.
    ASSERT_TRUE(station_->startGateway(error)) << error;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(station_->programRunning());
    station_->killProgram();
    const int repliesBefore = station_->telemetryReplies();
    ASSERT_TRUE(station_->startProgram(error)) << error;
    EXPECT_TRUE(waitUntil([&] { return station_->telemetryReplies() >= repliesBefore + 5; }, 20000))
        << "no reports answered after the restart";
}

TEST_F(StationFault, KilledFiftyTimesAmidReportsEveryStartFindsASoundDatabaseAndConfiguration) {
    // Telemetry only: the processing takes two records a second, so parameter
    // reports queued on connecting would fill every short run. The relay is
    // closed, so every report also writes its message for resending.
    station_ = std::make_unique<FaultStation>(
        std::vector<std::string>{"--instruments", "20", "--interval", "1", "--gap-ms", "100",
                                 "--scenario", "mixed", "--no-param-reports"});
    std::string error;
    ASSERT_TRUE(station_->install(error)) << error;
    ASSERT_TRUE(station_->startGateway(error)) << error;
    const std::vector<std::string> keys = keysOf(readFile(station_->configPath()));
    ASSERT_FALSE(keys.empty());

    const unsigned seed =
        static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count());
    std::cout << "kill moments from seed " << seed << "\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> runMillis(100, 3000);
    long long stored = 0;
    for (int round = 1; round <= 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(station_->startProgram(error)) << error;
        std::this_thread::sleep_for(std::chrono::milliseconds(runMillis(random)));
        station_->killProgram();

        std::optional<std::string> check =
            firstValue(station_->dbPath(), "PRAGMA integrity_check", &error);
        ASSERT_TRUE(check) << error;
        ASSERT_EQ(*check, "ok");
        const long long now = history(*station_);
        ASSERT_GE(now, stored) << "stored history rows were lost";
        stored = now;

        Config config;
        ASSERT_TRUE(config.load(station_->configPath(), &error)) << error;
        const std::vector<std::string> found = keysOf(readFile(station_->configPath()));
        for (const std::string& k : keys)
            ASSERT_NE(std::find(found.begin(), found.end(), k), found.end())
                << k << " lost from config.ini";
    }
    EXPECT_GT(stored, 0) << "no report was stored in any round";
    std::string error2;
    EXPECT_NE(
        firstValue(station_->dbPath(), "SELECT count(*) FROM rowdata_send", &error2).value_or("0"),
        "0")
        << "no relay message was stored in any round";
    // And the station still works after all of it.
    ASSERT_TRUE(station_->startProgram(error)) << error;
    const long long before = history(*station_);
    EXPECT_TRUE(waitUntil([&] { return history(*station_) > before; }, 20000));
}

// The WAL deleted while the program runs and reports pour in, then the program
// killed: the program moves to a new WAL at its next store operation (logged
// once), and a start after the kill finds every row it had stored, those
// before the removal and those after it.
TEST_F(StationFault, WalRemovedMidRunThenKilledEveryStoredReportSurvives) {
    station_ = std::make_unique<FaultStation>(std::vector<std::string>{
        "--instruments", "3", "--interval", "1", "--gap-ms", "150", "--no-param-reports"});
    std::string error;
    ASSERT_TRUE(station_->install(error)) << error;
    ASSERT_TRUE(station_->startGateway(error)) << error;
    ASSERT_TRUE(station_->startProgram(error)) << error;
    ASSERT_TRUE(waitUntil([&] { return history(*station_) >= 5; }, 30000));

    const long long before = history(*station_);
    ASSERT_EQ(::unlink((station_->dbPath() + "-wal").c_str()), 0) << "no WAL to remove";
    // Nothing of the test opens the files until the program has moved on: a
    // connection of ours would create a WAL of its own under the running program.
    ASSERT_TRUE(waitUntil(
        [&] { return station_->errorLog().find("data.db-wal was removed") != std::string::npos; },
        20000))
        << "the removed WAL was not noticed";
    ASSERT_TRUE(waitUntil([&] { return history(*station_) >= before + 6; }, 30000))
        << "no reports stored after the removal";
    const long long seen = history(*station_);
    station_->killProgram();

    std::optional<std::string> check =
        firstValue(station_->dbPath(), "PRAGMA integrity_check", &error);
    ASSERT_TRUE(check) << error;
    EXPECT_EQ(*check, "ok");
    EXPECT_GE(history(*station_), seen) << "rows stored after the WAL was removed were lost";
    const std::string log = station_->errorLog();
    size_t switches = 0;
    for (size_t at = log.find("data.db-wal was removed"); at != std::string::npos;
         at = log.find("data.db-wal was removed", at + 1))
        ++switches;
    EXPECT_EQ(switches, 1u) << log;

    ASSERT_TRUE(station_->startProgram(error)) << error;
    const long long restarted = history(*station_);
    EXPECT_TRUE(waitUntil([&] { return history(*station_) > restarted; }, 20000));
}

// The database's disk fills up under the running program (a small tmpfs
// mounted on bin/; the logs stay on the ordinary disk): the gateway is still
// answered, the full disk is logged once, and once there is room again every
// report answered meanwhile is stored. Skipped where mounting is not permitted.
TEST_F(StationFault, FullDatabaseDiskTheGatewayIsAnsweredAndTheReportsAreStoredLater) {
    station_ = std::make_unique<FaultStation>(std::vector<std::string>{
        "--instruments", "2", "--interval", "1", "--gap-ms", "150", "--no-param-reports"});
    std::string error;
    ASSERT_TRUE(station_->install(error)) << error;
    const std::string bin = station_->base() + "/bin";
    fs::rename(station_->dbPath(), station_->base() + "/data.db.shipped");
    SmallDisk disk(bin, "16m");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.why()
                     << "); needs root or CAP_SYS_ADMIN";
    fs::copy_file(station_->base() + "/data.db.shipped", station_->dbPath());
    ASSERT_TRUE(station_->startGateway(error)) << error;
    ASSERT_TRUE(station_->startProgram(error)) << error;
    ASSERT_TRUE(waitUntil([&] { return history(*station_) >= 3; }, 30000));

    disk.fill();
    const int repliesBefore = station_->telemetryReplies();
    const long long storedBefore = history(*station_);
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const int answered = station_->telemetryReplies() - repliesBefore;
    EXPECT_GE(answered, 8) << "the gateway was not answered while the disk was full";
    EXPECT_LE(history(*station_), storedBefore + 1) << "rows were stored on a full disk";
    const std::string log = station_->errorLog();
    size_t full = 0;
    for (size_t at = log.find("database or disk is full"); at != std::string::npos;
         at = log.find("database or disk is full", at + 1))
        ++full;
    EXPECT_EQ(full, 1u) << "the full disk was not logged exactly once within the minute";
    EXPECT_NE(log.find("reports are kept in memory"), std::string::npos);

    disk.unfill();
    // The processing takes two reports a second: the kept ones and the backlog.
    EXPECT_TRUE(waitUntil([&] { return history(*station_) >= storedBefore + answered - 2; }, 60000))
        << "reports answered during the full disk were not stored afterwards: "
        << history(*station_) << " rows, " << storedBefore << " before, " << answered
        << " answered meanwhile";
    EXPECT_TRUE(waitUntil(
        [&] {
            return station_->errorLog().find("the database can write again") != std::string::npos;
        },
        10000));
    ASSERT_TRUE(station_->programRunning());
    station_->killProgram();
}
