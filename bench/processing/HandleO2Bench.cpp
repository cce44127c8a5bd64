// Evaluation of one telemetry report of a known instrument, every store write
// included, on a database that already holds ten million history rows; beside
// it the floor: one prepared INSERT into his_data and one prepared UPDATE of the
// realtime row in one transaction, on the same file with the program's
// synchronous setting and page cache.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "BenchStation.h"
#include "common/Spread.h"
#include "processing/handleDataThread.h"

using namespace ostrel;

namespace {

bench::HistoryShape g_shape;
bench::Station g_station;
handleDataThread* g_proc = nullptr;
int64_t g_time = 1'900'000'000;

Record report(const std::string& pid, double pressure) {
    return bench::telemetryReport(pid, pressure, ++g_time);
}

// Notification threads find no window and end at once; keep them from piling up.
void drainHelpers() {
    while (g_proc->activeHelpers() > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    while (g_station.commands.tryTake()) {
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
        g_station.data.put(report(pid, 0.8));
        state.ResumeTiming();
        g_proc->handleDictToDb();
    }
    drainHelpers();
}

void BM_floor_report(benchmark::State& state) {
    const std::string pid = bench::generatedProductIds(g_shape)[9];
    bench::FloorWriter floor;
    if (std::string error = floor.open(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (std::string error = floor.write(pid, ++g_time); !error.empty())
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
    const std::string floorPid = bench::generatedProductIds(g_shape)[9];
    bench::FloorWriter floor;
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
        } else if (std::string failed = floor.write(floorPid, ++g_time); !failed.empty()) {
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

// The floor runs between the evaluations, so both see the same file and load.
void registerAll() {
    auto add = [](const char* name, void (*run)(benchmark::State&)) {
        return bench::spread(benchmark::RegisterBenchmark(name, run), 9, benchmark::kMillisecond,
                             false);
    };
    add("BM_floor_report", BM_floor_report);
    add("BM_handleO2_normal", BM_handleO2_normal);
    add("BM_floor_report_again", BM_floor_report);
    add("BM_handleO2_vs_floor", BM_handleO2_vs_floor)->UseManualTime();
    add("BM_handleO2_alarm", BM_handleO2_alarm);
    add("BM_dispatch_normal", BM_dispatch_normal);
}

}  // namespace

int main(int argc, char** argv) {
    // The generated file is kept between runs beside the benchmark program.
    const char* dir = std::getenv("OSTREL_BENCH_DIR");
    const std::string base = dir ? dir : OSTREL_BENCH_WORK_DIR;
    if (!bench::prepareStation(base, g_shape, g_station)) return 1;
    g_proc = new handleDataThread(&g_station.config, &g_station.data, &g_station.commands);
    benchmark::Initialize(&argc, argv);
    registerAll();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
