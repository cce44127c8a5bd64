// Evaluation of one telemetry report of a known instrument, every store write
// included, on a database that already holds ten million history rows.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "HisDataGenerator.h"
#include "core/AppContext.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "processing/handleDataThread.h"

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
    return Record{{"uri", "o2"},         {"product_id", pid},    {"l_sensor_type", 0},
                  {"l_sensor_val", 12.5}, {"percent", 55.5},      {"pressure", pressure},
                  {"temperature", -150.0}, {"acceleration_xyz", "0,0,1"}, {"cnt", 1},
                  {"lng", "120.0"},      {"lat", "30.0"},        {"speed", 0.0},
                  {"signal", 200},       {"time", static_cast<long long>(++g_time)}};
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

BENCHMARK(BM_handleO2_normal)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_handleO2_alarm)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_dispatch_normal)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

bool prepare(const std::string& base) {
    fs::create_directories(base + "/conf");
    fs::create_directories(base + "/bin");
    fs::create_directories(base + "/log");
    const std::string db = base + "/bin/data.db";
    fs::copy_file(OSTREL_SOURCE_DIR "/resources/conf/config.ini", base + "/conf/config.ini",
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
