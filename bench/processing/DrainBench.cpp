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

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "BenchStation.h"
#include "common/Spread.h"
#include "core/settings.h"
#include "platform/WindowMessage.h"
#include "processing/handleDataThread.h"

using namespace ostrel;

namespace {

constexpr int kRecords = 10'000;

bench::HistoryShape g_shape;
bench::Station g_station;
handleDataThread* g_proc = nullptr;
int64_t g_time = 1'950'000'000;
std::atomic<int> g_refreshes{0};
std::atomic<int> g_alarmChecks{0};

Record report(const std::string& pid, double pressure) {
    return bench::telemetryReport(pid, pressure, ++g_time);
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
    while (g_station.commands.tryTake()) {
    }
}

void fillBacklog() {
    const std::vector<std::string> pids = bench::generatedProductIds(g_shape);
    for (int i = 0; i < kRecords; ++i)
        g_station.data.put(
            report(pids[static_cast<size_t>(i) % pids.size()], i % 50 == 49 ? 9.0 : 0.8));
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
        for (int pass = 0; !g_station.data.empty(); ++pass) {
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
    bench::FloorWriter floor;
    if (std::string error = floor.open(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) {
            const std::string& pid = pids[static_cast<size_t>(i) % pids.size()];
            if (std::string error = floor.write(pid, ++g_time); !error.empty())
                state.SkipWithError(error.c_str());
        }
    }
    state.counters["records_per_s"] = benchmark::Counter(
        static_cast<double>(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}

// The floor runs before and after the drain, so both see the same file and load.
void registerAll() {
    auto add = [](const char* name, void (*run)(benchmark::State&)) {
        bench::spread(benchmark::RegisterBenchmark(name, run), 5)->Iterations(1);
    };
    add("BM_drain_floor", BM_drain_floor);
    add("BM_drain", BM_drain);
    add("BM_drain_floor_again", BM_drain_floor);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const char* dir = std::getenv("OSTREL_BENCH_DIR");
    const std::string base = dir ? dir : OSTREL_BENCH_WORK_DIR;
    if (!bench::prepareStation(base, g_shape, g_station)) return 1;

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

    g_proc = new handleDataThread(&g_station.config, &g_station.data, &g_station.commands);
    benchmark::Initialize(&argc, argv);
    registerAll();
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
