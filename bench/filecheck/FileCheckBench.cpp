// What following the database files costs: the device and inode check made
// before every outermost store operation (and so before every write
// transaction), and the passive checkpoint that runs once a minute. Each beside
// its floor in the same run: two plain stat() calls, and sqlite3's own
// checkpoint call on a plain connection. The per-report figures put the check
// into a whole report (stored state read, then the report's transaction) with
// the checks on and off, and the checkpoint of a minute's writes beside the
// reports of that minute.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/AppContext.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "processing/handleDataThread.h"
#include "store/Checkpointer.h"
#include "store/ConnectionCache.h"
#include "store/DBUtil.h"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

const std::string kWork = OSTREL_BENCH_WORK_DIR;
const std::string kDb = kWork + "/data.db";
const char* const kPid = "2047110";
// Reports a minute at the processing thread's top rate.
constexpr int kReportsPerMinute = 120;

Config g_config;
RecordQueue g_data, g_commands;
handleDataThread* g_proc = nullptr;
long long g_time = 1'900'000'000;

Record report() {
    return Record{{"uri", "o2"},
                  {"product_id", kPid},
                  {"l_sensor_type", 0},
                  {"l_sensor_val", 12.5},
                  {"percent", 55.5},
                  {"pressure", 0.8},
                  {"temperature", -150.0},
                  {"acceleration_xyz", "0,0,1"},
                  {"cnt", 1},
                  {"lng", "120.0"},
                  {"lat", "30.0"},
                  {"speed", 0.0},
                  {"signal", 200},
                  {"time", ++g_time}};
}

void drain() {
    while (g_proc->activeHelpers() > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    while (g_commands.tryTake()) {
    }
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A fresh copy of the built database with one known instrument and 50,000
// history rows, so the writes work on a real index.
void prepare() {
    fs::create_directories(kWork);
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(kDb + s);
    fs::copy_file(OSTREL_DATABASE, kDb);
    sqlite3* db = nullptr;
    sqlite3_open(kDb.c_str(), &db);
    exec(db, "BEGIN");
    exec(db,
         "INSERT INTO realtime_data (product_id, device_name, media, vessel_type, pressure_alarm, "
         "liquid_alarm, temperature_alarm, dataup_interval) VALUES ('2047110', 'T', 0, 0, "
         "'0.1,1.6', "
         "'10,90', '-196,50', 60)");
    exec(db,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
         "INSERT INTO his_data (product_id, percent, percent_status, quality, quality_status, "
         "pressure, "
         "pressure_status, temperature, temperature_status, time, create_time) "
         "SELECT '2047110', 50, 0, 1, 0, 0.8, 0, -150, 0, 1800000000 + i, 1800000000 + i FROM n");
    exec(db, "COMMIT");
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    DBUtil::setDatabasePath(kDb);
}

// The same two questions asked of the system directly: type and inode only,
// as the check asks them (a plain stat would also mark the WAL's times as seen).
void BM_floor_two_stats(benchmark::State& state) {
    struct statx sx {};
    const std::string wal = kDb + "-wal";
    for (auto _ : state) {
        benchmark::DoNotOptimize(::statx(AT_FDCWD, kDb.c_str(), 0, STATX_TYPE | STATX_INO, &sx));
        benchmark::DoNotOptimize(::statx(AT_FDCWD, wal.c_str(), 0, STATX_TYPE | STATX_INO, &sx));
    }
}

void BM_acquire(benchmark::State& state) {
    ConnectionCache::setFileChecks(state.range(0) != 0);
    std::string error;
    for (auto _ : state) {
        auto conn = ConnectionCache::acquire(kDb, ConnectionCache::User::Store, &error);
        benchmark::DoNotOptimize(conn.get());
    }
    ConnectionCache::setFileChecks(true);
}

void BM_report(benchmark::State& state) {
    ConnectionCache::setFileChecks(state.range(0) != 0);
    for (auto _ : state) {
        g_proc->dispatch(report());
        state.PauseTiming();
        drain();
        state.ResumeTiming();
    }
    ConnectionCache::setFileChecks(true);
}

// A minute of reports written, then the timed checkpoint that folds them in.
void BM_checkpoint_minute(benchmark::State& state) {
    const bool floor = state.range(0) != 0;
    sqlite3* raw = nullptr;
    if (floor) {
        sqlite3_open(kDb.c_str(), &raw);
        exec(raw, "PRAGMA schema_version");  // opens the WAL
    }
    // Without the automatic checkpoint every 1000 pages, each run folds in
    // exactly one minute of writes, in both forms.
    DBUtil::executeQuery("PRAGMA wal_autocheckpoint = 0");
    DBUtil::executeQuery("PRAGMA wal_checkpoint(TRUNCATE)");
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kReportsPerMinute; ++i) g_proc->dispatch(report());
        drain();
        state.ResumeTiming();
        if (floor) {
            int frames = 0, copied = 0;
            const int rc =
                sqlite3_wal_checkpoint_v2(raw, "main", SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
            if (rc != SQLITE_OK || copied < kReportsPerMinute) {
                state.SkipWithError(("floor checkpoint did not copy the minute: rc " +
                                     std::to_string(rc) + ", " + std::to_string(copied) + " of " +
                                     std::to_string(frames))
                                        .c_str());
                break;
            }
        } else {
            benchmark::DoNotOptimize(Checkpointer::checkpointNow());
        }
    }
    if (raw) sqlite3_close(raw);
    DBUtil::executeQuery("PRAGMA wal_autocheckpoint = 1000");
}

void minMax(benchmark::internal::Benchmark* b) {
    b->Repetitions(7)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) {
            return *std::max_element(v.begin(), v.end());
        });
}

}  // namespace

BENCHMARK(BM_floor_two_stats)->Apply(minMax)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_acquire)
    ->ArgName("checks")
    ->Arg(1)
    ->Arg(0)
    ->Apply(minMax)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_report)
    ->ArgName("checks")
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Apply(minMax)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);
BENCHMARK(BM_checkpoint_minute)
    ->ArgName("floor")
    ->Arg(0)
    ->Arg(1)
    ->Apply(minMax)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

int main(int argc, char** argv) {
    prepare();
    AppContext::instance().baseDir = kWork;
    ErrorLog::open(kWork);
    g_config.parse("[DEFAULT]\ntemperature_model = ,\n");
    g_proc = new handleDataThread(&g_config, &g_data, &g_commands, "bench");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
