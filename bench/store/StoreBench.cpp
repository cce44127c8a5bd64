// Store timings on a year of history: the console's page queries, the
// downlink read behind every telemetry reply, and the two writes of one report.
// The connection policy (kept per thread or one per operation) is measured
// side by side for the history page and the report writes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "StoreBenchData.h"
#include "core/AppContext.h"
#include "core/Clock.h"
#include "support/ManualClock.h"
#include "core/ErrorLog.h"
#include "store/ConnectionCache.h"
#include "store/DBSqlHandle.h"
#include "store/DBUtil.h"
#include "store/SQLConn.h"

namespace fs = std::filesystem;
using namespace ostrel;
using ostrel::bench::StoreBenchData;

namespace {

int64_t g_now = 0;

void setPolicy(benchmark::State& state) { ConnectionCache::setKeepConnections(state.range(0) == 1); }

void policyLabel(benchmark::State& state) { state.SetLabel(state.range(0) == 1 ? "kept" : "per-operation"); }

void BM_DeviceHistoryPage1(benchmark::State& state) {
    setPolicy(state);
    int i = 0;
    for (auto _ : state) {
        auto r = SQLConn::device_history_list(Value(1), StoreBenchData::productId(i++ % StoreBenchData::instruments));
        if (!r || r->device_list.size() != 15) state.SkipWithError("history page incomplete");
        benchmark::DoNotOptimize(r);
    }
    policyLabel(state);
}

void BM_DeviceAlarmPage1(benchmark::State& state, const char* search) {
    for (auto _ : state) {
        auto r = SQLConn::device_alarm_list(Value(1), search);
        if (!r || r->list.empty()) state.SkipWithError("alarm page empty");
        benchmark::DoNotOptimize(r);
    }
}

void BM_AlarmSetForPage(benchmark::State& state) {
    for (auto _ : state) {
        auto r = SQLConn::alarmSetForPage(Value(1), "");
        if (!r || r->list.size() != 4) state.SkipWithError("alarm settings page incomplete");
        benchmark::DoNotOptimize(r);
    }
}

void BM_GetDownConfig(benchmark::State& state) {
    const std::string pid = StoreBenchData::configuredProduct();
    for (auto _ : state) {
        auto bytes = DBSqlHandle::getDownConfig(pid);
        if (!bytes) state.SkipWithError("no downlink");
        benchmark::DoNotOptimize(bytes);
    }
}

Record report(const std::string& pid, int64_t time) {
    return Record{{"product_id", Value(pid)},        {"l_sensor_type", Value(0)},
                  {"l_sensor_val", Value(12.3)},     {"percent", Value(45.6)},
                  {"pressure", Value(1.234)},        {"temperature", Value(-150.5)},
                  {"acceleration_xyz", Value("0,0,1")}, {"cnt", Value(17)},
                  {"lng", Value("120.123456")},      {"lat", Value("30.654321")},
                  {"speed", Value(0.0)},             {"signal", Value(200)},
                  {"time", Value(static_cast<long long>(time))},
                  {"percent_status", Value(0)},      {"pressure_status", Value(0)},
                  {"temperature_status", Value(0)},  {"quality", Value("3848.6")},
                  {"quality_status", Value(0)},      {"maxneedkg", Value("11342.3")},
                  {"pressure_confirm", Value(0)},    {"temperature_confirm", Value(0)},
                  {"percent_confirm", Value(0)}};
}

void BM_ReportWrites(benchmark::State& state) {
    setPolicy(state);
    int i = 0;
    for (auto _ : state) {
        Record r = report(StoreBenchData::productId(i % StoreBenchData::instruments), g_now + 1 + i);
        ++i;
        if (!DBSqlHandle::insertHisData(r) || !DBSqlHandle::updateRealtimeData(r))
            state.SkipWithError("write failed");
    }
    policyLabel(state);
}

double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maxOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

template <class B>
B* spread(B* b) {
    return b->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(10)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", minOf)
        ->ComputeStatistics("max", maxOf);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::string work = OSTREL_BENCH_WORK_DIR;
    const std::string cache = work + "/history-cache.db";
    if (!StoreBenchData::ensure(OSTREL_DATABASE, cache)) return 1;

    // Each run works on a copy, so the writes never grow the cache.
    const std::string base = work + "/run";
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::create_directories(base + "/bin");
    fs::create_directories(base + "/log");
    fs::copy_file(cache, base + "/bin/data.db");
    AppContext::instance().baseDir = base;
    ErrorLog::open(base);
    g_now = StoreBenchData::newestTime(base + "/bin/data.db");
    Clock::install(std::make_shared<ManualClock>(g_now * 1000));

    spread(benchmark::RegisterBenchmark("device_history_list/page1", BM_DeviceHistoryPage1))->Arg(1)->Arg(0);
    spread(benchmark::RegisterBenchmark("device_alarm_list/page1/no_search", BM_DeviceAlarmPage1, ""));
    spread(benchmark::RegisterBenchmark("device_alarm_list/page1/search", BM_DeviceAlarmPage1, "储罐01"));
    spread(benchmark::RegisterBenchmark("alarmSetForPage/page1", BM_AlarmSetForPage));
    spread(benchmark::RegisterBenchmark("getDownConfig/10000_closed", BM_GetDownConfig));
    spread(benchmark::RegisterBenchmark("insertHisData+updateRealtimeData", BM_ReportWrites))->Arg(1)->Arg(0);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ConnectionCache::releaseThreadConnections();
    const auto errors = fs::file_size(base + "/log/error.log", ec);
    if (!ec && errors > 0) std::fprintf(stderr, "error log not empty: %s/log/error.log\n", base.c_str());
    return 0;
}
