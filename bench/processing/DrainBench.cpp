// Draining a backlog: 10,000 queued telemetry reports of 200 instruments (one
// in fifty over range) taken by the processing loop on a database that already
// holds ten million history rows, with a main window on its own thread that
// takes a little while per message. Records per second and the most threads
// the process had while draining. Beside it the floor: the same reports as one
// prepared INSERT into his_data and one prepared UPDATE of the realtime row in
// one transaction each, on the same file with the program's settings.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <sqlite3.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "HisDataGenerator.h"
#include "common/Spread.h"
#include "core/AppContext.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "core/settings.h"
#include "platform/WindowMessage.h"
#include "processing/handleDataThread.h"
#include "store/DBUtil.h"
#include "store/SchemaMigration.h"
#include "store/SqliteConnection.h"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

constexpr int kRecords = 10'000;

bench::HistoryShape g_shape;
Config g_config;
RecordQueue g_data;
RecordQueue g_commands;
handleDataThread* g_proc = nullptr;
int64_t g_time = 1'950'000'000;
std::atomic<int> g_refreshes{0};
std::atomic<int> g_alarmChecks{0};

Record report(const std::string& pid, double pressure) {
    return Record{{"uri", "o2"},
                  {"product_id", pid},
                  {"l_sensor_type", 0},
                  {"l_sensor_val", 12.5},
                  {"percent", 55.5},
                  {"pressure", pressure},
                  {"temperature", -150.0},
                  {"acceleration_xyz", "0,0,1"},
                  {"cnt", 1},
                  {"lng", "120.0"},
                  {"lat", "30.0"},
                  {"speed", 0.0},
                  {"signal", 200},
                  {"time", static_cast<long long>(++g_time)}};
}

int processThreads() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int n = 0;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

void waitForHelpers() {
    while (g_proc->activeHelpers() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    while (g_commands.tryTake()) {
    }
}

void fillBacklog() {
    const std::vector<std::string> pids = bench::generatedProductIds(g_shape);
    for (int i = 0; i < kRecords; ++i)
        g_data.put(report(pids[static_cast<size_t>(i) % pids.size()], i % 50 == 49 ? 9.0 : 0.8));
}

void BM_drain(benchmark::State& state) {
    int peak = 0;
    const int before = processThreads();
    const int refreshesBefore = g_refreshes;
    const int alarmsBefore = g_alarmChecks;
    for (auto _ : state) {
        state.PauseTiming();
        waitForHelpers();
        fillBacklog();
        state.ResumeTiming();
        for (int pass = 0; !g_data.empty(); ++pass) {
            g_proc->runOnce();
            if (pass % 8 == 0) peak = std::max(peak, processThreads());
        }
    }
    waitForHelpers();
    state.counters["records_per_s"] = benchmark::Counter(
        static_cast<double>(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["threads_peak"] = peak;
    state.counters["threads_idle"] = before;
    state.counters["refreshes"] = g_refreshes - refreshesBefore;
    state.counters["alarm_checks"] = g_alarmChecks - alarmsBefore;
}

void BM_drain_floor(benchmark::State& state) {
    const std::vector<std::string> pids = bench::generatedProductIds(g_shape);
    Records sync = DBUtil::executeQuery("PRAGMA synchronous");
    if (sync.empty()) {
        state.SkipWithError("synchronous setting unreadable");
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(DBUtil::databasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, SqliteConnection::busyTimeoutMillis);
    const std::string pragmas = "PRAGMA synchronous = " + sync.front().get("synchronous").toText() +
                                "; PRAGMA cache_size = -" +
                                std::to_string(SqliteConnection::pageCacheKiB);
    sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO his_data (product_id, percent, percent_status, quality, "
        "quality_status, pressure, pressure_status, temperature, temperature_status, "
        "acceleration_xyz, cnt, lng, lat, speed, signal, time, create_time, liquid_height) "
        "VALUES (?1, 55.5, 0, 2342.1, 0, 0.8, 0, -150.0, 0, '0,0,1', 1, '120.0', '30.0', "
        "0.0, 200, ?2, ?2, NULL)",
        -1, &insert, nullptr);
    sqlite3_prepare_v2(
        db,
        "UPDATE realtime_data SET percent = 55.5, pressure = 0.8, temperature = -150.0, "
        "time = ?2, update_time = ?2, up_numbers = COALESCE(up_numbers, 1) + 1 "
        "WHERE product_id = ?1",
        -1, &update, nullptr);
    if (!insert || !update) {
        state.SkipWithError(sqlite3_errmsg(db));
    } else {
        for (auto _ : state) {
            for (int i = 0; i < kRecords; ++i) {
                const std::string& pid = pids[static_cast<size_t>(i) % pids.size()];
                const long long t = ++g_time;
                sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                for (sqlite3_stmt* st : {insert, update}) {
                    sqlite3_bind_text(st, 1, pid.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_int64(st, 2, t);
                    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
                    sqlite3_reset(st);
                }
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            }
        }
    }
    state.counters["records_per_s"] = benchmark::Counter(
        static_cast<double>(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_close(db);
}

using ostrel::bench::maxOf;
using ostrel::bench::minOf;

BENCHMARK(BM_drain_floor)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime()
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minOf)
    ->ComputeStatistics("max", maxOf);
BENCHMARK(BM_drain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime()
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minOf)
    ->ComputeStatistics("max", maxOf);
BENCHMARK(BM_drain_floor)
    ->Name("BM_drain_floor_again")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime()
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minOf)
    ->ComputeStatistics("max", maxOf);

bool prepare(const std::string& base) {
    fs::create_directories(base + "/conf");
    fs::create_directories(base + "/bin");
    fs::create_directories(base + "/log");
    const std::string db = base + "/bin/data.db";
    fs::copy_file(OSTREL_BINARY_DIR "/conf/config.ini", base + "/conf/config.ini",
                  fs::copy_options::overwrite_existing);
    if (bench::historyRows(db) < g_shape.rows) {
        std::fprintf(stderr, "building %lld history rows in %s ...\n",
                     static_cast<long long>(g_shape.rows), db.c_str());
        fs::remove(db);
        fs::remove(db + "-wal");
        fs::remove(db + "-shm");
        fs::copy_file(OSTREL_DATABASE, db);
        std::string error;
        if (!bench::generateHistory(db, g_shape, &error)) {
            std::fprintf(stderr, "generation failed: %s\n", error.c_str());
            return false;
        }
    }
    std::fprintf(stderr, "history rows: %lld\n", static_cast<long long>(bench::historyRows(db)));
    // As start-up does: a file kept from an older build lacks the newer tables.
    const MigrationResult migrated = migrateSchema(db);
    if (!migrated.ok) {
        std::fprintf(stderr, "migration failed: %s\n", migrated.error.c_str());
        return false;
    }
    if (!g_config.load(base + "/conf/config.ini") || !ErrorLog::open(base)) return false;
    AppContext& ctx = AppContext::instance();
    ctx.baseDir = base;
    ctx.config = &g_config;
    ctx.dataQueue = &g_data;
    ctx.commandQueue = &g_commands;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const char* dir = std::getenv("OSTREL_BENCH_DIR");
    const std::string base = dir ? dir : OSTREL_BENCH_WORK_DIR;
    if (!prepare(base)) return 1;

    // The main window's stand-in: its own thread and event loop; a refresh
    // reads for 2 ms, an alarm check decides in 0.5 ms.
    QThread gui;
    gui.start();
    QObject window;
    window.moveToThread(&gui);
    QMetaObject::invokeMethod(
        &window,
        [&window] {
            platform::registerWindow(settings::WINDOW_TITLE, &window, [](int code, uint32_t) {
                if (code == platform::WM_REFRESH) {
                    ++g_refreshes;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                } else {
                    ++g_alarmChecks;
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
        },
        Qt::BlockingQueuedConnection);

    g_proc = new handleDataThread(&g_config, &g_data, &g_commands);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    waitForHelpers();
    QMetaObject::invokeMethod(
        &window, [] { platform::unregisterWindow(settings::WINDOW_TITLE); },
        Qt::BlockingQueuedConnection);
    gui.quit();
    gui.wait();
    return 0;
}
