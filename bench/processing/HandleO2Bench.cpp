// Evaluation of one telemetry report of a known instrument, every store write
// included, on a database that already holds ten million history rows; beside
// it the floor: one prepared INSERT into his_data and one prepared UPDATE of the
// realtime row in one transaction, on the same file with the program's
// synchronous setting and page cache.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "HisDataGenerator.h"
#include "common/Spread.h"
#include "core/AppContext.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "processing/handleDataThread.h"
#include "store/DBUtil.h"
#include "store/SchemaMigration.h"
#include "store/SqliteConnection.h"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

bench::HistoryShape g_shape;
Config g_config;
RecordQueue g_data;
RecordQueue g_commands;
handleDataThread* g_proc = nullptr;
int64_t g_time = 1'900'000'000;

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

// Notification threads find no window and end at once; keep them from piling up.
void drainHelpers() {
    while (g_proc->activeHelpers() > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    while (g_commands.tryTake()) {
    }
}

void runEvaluation(benchmark::State& state, double pressure) {
    const std::string pid = bench::generatedProductIds(g_shape)[7];
    Records rows = handleDataThread::readDeviceRows(pid);
    if (rows.empty()) {
        state.SkipWithError("instrument row missing");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        drainHelpers();
        Record r = report(pid, pressure);
        handleDataThread::attachDeviceDict(r, rows.front());
        state.ResumeTiming();
        g_proc->handleO2(std::move(r));
    }
    drainHelpers();
    state.SetLabel("reports of " + pid);
}

void BM_handleO2_normal(benchmark::State& state) { runEvaluation(state, 0.8); }

// Over range: acknowledgement state 1, light-on command and the alarm message.
void BM_handleO2_alarm(benchmark::State& state) { runEvaluation(state, 9.0); }

// The dispatch read of the stored state plus the evaluation.
void BM_dispatch_normal(benchmark::State& state) {
    const std::string pid = bench::generatedProductIds(g_shape)[8];
    for (auto _ : state) {
        state.PauseTiming();
        drainHelpers();
        g_data.put(report(pid, 0.8));
        state.ResumeTiming();
        g_proc->handleDictToDb();
    }
    drainHelpers();
}

// The floor: the plainest form of a report's two writes on a connection of its own.
class FloorWriter {
public:
    explicit FloorWriter(std::string pid) : pid_(std::move(pid)) {}
    ~FloorWriter() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(update_);
        sqlite3_close(db_);
    }
    // The program's synchronous setting and page cache; the error when it cannot.
    std::string open() {
        Records sync = DBUtil::executeQuery("PRAGMA synchronous");
        if (sync.empty()) return "synchronous setting unreadable";
        synchronous_ = sync.front().get("synchronous").toText();
        sqlite3_open_v2(DBUtil::databasePath().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db_, SqliteConnection::busyTimeoutMillis);
        const std::string pragmas = "PRAGMA synchronous = " + synchronous_ +
                                    "; PRAGMA cache_size = -" +
                                    std::to_string(SqliteConnection::pageCacheKiB);
        sqlite3_exec(db_, pragmas.c_str(), nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(
            db_,
            "INSERT INTO his_data (product_id, percent, percent_status, quality, "
            "quality_status, pressure, pressure_status, temperature, temperature_status, "
            "acceleration_xyz, cnt, lng, lat, speed, signal, time, create_time, liquid_height) "
            "VALUES (?1, 55.5, 0, 2342.1, 0, 0.8, 0, -150.0, 0, '0,0,1', 1, '120.0', '30.0', "
            "0.0, 200, ?2, ?2, NULL)",
            -1, &insert_, nullptr);
        sqlite3_prepare_v2(
            db_,
            "UPDATE realtime_data SET l_sensor_type = 0, l_sensor_val = 12.5, percent = 55.5, "
            "pressure = 0.8, temperature = -150.0, acceleration_xyz = '0,0,1', cnt = 1, "
            "lng = '120.0', lat = '30.0', speed = 0.0, signal = 200, time = ?2, "
            "pressure_status = 0, temperature_status = 0, percent_status = 0, quality = 2342.1, "
            "quality_status = 0, maxneedkg = 5000.0, pressure_confirm = 0, "
            "temperature_confirm = 0, percent_confirm = 0, update_time = ?2, "
            "up_numbers = COALESCE(up_numbers, 1) + 1 WHERE product_id = ?1",
            -1, &update_, nullptr);
        if (!insert_ || !update_) return sqlite3_errmsg(db_);
        return {};
    }
    const std::string& synchronous() const { return synchronous_; }
    // One report's writes in one transaction; the error when one failed.
    std::string write(long long t) {
        std::string error;
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (sqlite3_stmt* st : {insert_, update_}) {
            sqlite3_bind_text(st, 1, pid_.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(st, 2, t);
            if (sqlite3_step(st) != SQLITE_DONE) error = sqlite3_errmsg(db_);
            sqlite3_reset(st);
        }
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        return error;
    }

private:
    std::string pid_;
    std::string synchronous_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
};

void BM_floor_report(benchmark::State& state) {
    FloorWriter floor(bench::generatedProductIds(g_shape)[9]);
    if (std::string error = floor.open(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (std::string error = floor.write(++g_time); !error.empty())
            state.SkipWithError(error.c_str());
    }
    state.SetLabel("synchronous " + floor.synchronous());
}

// The evaluation and its floor in turns, a block of reports each, so that both
// see the same disk queue and machine load (a report of one right after one of
// the other would make each connection re-read the pages that the other
// changed). The time is that of the reports in the run; the counters give
// the median report of each and their ratio.
void BM_handleO2_vs_floor(benchmark::State& state) {
    const std::string pid = bench::generatedProductIds(g_shape)[7];
    Records rows = handleDataThread::readDeviceRows(pid);
    FloorWriter floor(bench::generatedProductIds(g_shape)[9]);
    const std::string error = rows.empty() ? "instrument row missing" : floor.open();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    constexpr size_t block = 100;
    std::vector<double> evaluation, plain;
    size_t n = 0;
    for (auto _ : state) {
        const bool evaluating = (n++ / block) % 2 == 1;
        Record r = report(pid, 0.8);
        handleDataThread::attachDeviceDict(r, rows.front());
        const Clock::time_point start = Clock::now();
        if (evaluating) {
            g_proc->handleO2(std::move(r));
        } else if (std::string failed = floor.write(++g_time); !failed.empty()) {
            state.SkipWithError(failed.c_str());
        }
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        (evaluating ? evaluation : plain).push_back(took * 1000);
    }
    drainHelpers();
    auto median = [](std::vector<double>& v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double e = median(evaluation), f = median(plain);
    state.counters["evaluation_ms"] = e;
    state.counters["floor_ms"] = f;
    state.counters["ratio"] = f > 0 ? e / f : 0;
}

using ostrel::bench::maxOf;
using ostrel::bench::minOf;

// The floor runs between the evaluations, so both see the same file and load.
BENCHMARK(BM_floor_report)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minOf)
    ->ComputeStatistics("max", maxOf);
BENCHMARK(BM_handleO2_normal)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minOf)
    ->ComputeStatistics("max", maxOf);
BENCHMARK(BM_floor_report)
    ->Name("BM_floor_report_again")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minOf)
    ->ComputeStatistics("max", maxOf);
BENCHMARK(BM_handleO2_vs_floor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minOf)
    ->ComputeStatistics("max", maxOf);
BENCHMARK(BM_handleO2_alarm)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minOf)
    ->ComputeStatistics("max", maxOf);
BENCHMARK(BM_dispatch_normal)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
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
    // As start-up does: a file kept from an older build lacks the newer tables,
    // and every report would then fail its journal part and log it.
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
    // The generated file is kept between runs beside the benchmark program.
    const char* dir = std::getenv("OSTREL_BENCH_DIR");
    const std::string base = dir ? dir : OSTREL_BENCH_WORK_DIR;
    if (!prepare(base)) return 1;
    g_proc = new handleDataThread(&g_config, &g_data, &g_commands);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
