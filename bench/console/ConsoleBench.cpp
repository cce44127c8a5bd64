// bench_console: update_data and update_table with 300 instruments, and the
// resident memory that a console with 300 tiles adds. Runs under the
// offscreen platform in a temporary installation.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "console/Main.h"
#include "console/Monitor.h"
#include "console/TankList.h"
#include "core/AppContext.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "core/Value.h"
#include "store/DBUtil.h"

using namespace ostrel;

namespace {

constexpr int INSTRUMENTS = 300;

struct Install {
    QTemporaryDir dir;
    Config config;
    RecordQueue commands;
    std::string base;
};

Install* g_install = nullptr;

bool copyTree(const QString& from, const QString& to) {
    QDir source(from);
    if (!QDir().mkpath(to)) return false;
    for (const QFileInfo& entry : source.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target)) return false;
    }
    return true;
}

bool setUp(Install& in) {
    in.base = in.dir.path().toStdString();
    const QString base = in.dir.path();
    if (!QDir().mkpath(base + "/bin") || !QDir().mkpath(base + "/conf") || !QDir().mkpath(base + "/log")) return false;
    if (!QFile::copy(OSTREL_DATABASE, base + "/bin/data.db")) return false;
    if (!QFile::copy(OSTREL_SOURCE_DIR "/resources/conf/config.ini", base + "/conf/config.ini")) return false;
    if (!copyTree(OSTREL_SOURCE_DIR "/resources/static", base + "/static")) return false;
    if (!ErrorLog::open(in.base)) return false;
    if (!in.config.load(in.base + "/conf/config.ini")) return false;
    AppContext& ctx = AppContext::instance();
    ctx.baseDir = in.base;
    ctx.config = &in.config;
    ctx.commandQueue = &in.commands;
    DBUtil::setDatabasePath(in.base + "/bin/data.db");
    return true;
}

// Writes (or rewrites) all instruments; `round` varies the values so every
// tile and cell changes.
bool writeFleet(int round) {
    const int64_t now = Clock::instance().nowSeconds();
    bool ok = true;
    for (int i = 0; i < INSTRUMENTS; ++i) {
        const int k = i + round;
        const Params p{
            Value("20" + std::to_string(100000 + i)),
            Value("储罐" + std::to_string(i + 1)),
            Value(k % 10),
            Value(k % 2),
            Value(static_cast<double>((k * 7) % 100) + 0.25),
            Value(k % 5 == 0 ? 2 : 0),
            Value(0.4 + (k % 30) / 100.0),
            Value(k % 11 == 0 ? 120 : 0),
            Value(-150.0 - k % 40),
            Value(k % 13 == 0 ? 132 : 0),
            Value(1000.0 + k * 3.5),
            Value(100 + k % 200),
            Value(100 + k % 150),
            Value(300),
            Value(static_cast<long long>(now - (k % 17 == 0 ? 5000 : 30))),
            Value(30000),
        };
        ok = DBUtil::insertOrUpdateOne(
                 "INSERT OR REPLACE INTO realtime_data (product_id, device_name, media, vessel_type, percent, "
                 "percent_status, pressure, pressure_status, temperature, temperature_status, quality, "
                 "liquid_height, signal, dataup_interval, update_time, nominal_volume) "
                 "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                 p) && ok;
    }
    return ok;
}

long residentKb() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

long g_firstBuildKb = -1;

// Built and shown as start-up does, so refreshes work on visible widgets.
std::unique_ptr<Main> buildConsole() {
    std::unique_ptr<Main> main(Main::create(g_install->config, g_install->commands));
    if (main) {
        main->show();
        QCoreApplication::processEvents();
    }
    return main;
}

void BM_update_data_unchanged(benchmark::State& state) {
    auto main = buildConsole();
    for (auto _ : state) main->monitor_ui()->update_data();
    state.counters["tiles"] = static_cast<double>(main->monitor_ui()->tile_count());
}

void BM_update_data_all_changed(benchmark::State& state) {
    auto main = buildConsole();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeFleet(++round);
        state.ResumeTiming();
        main->monitor_ui()->update_data();
    }
    state.counters["tiles"] = static_cast<double>(main->monitor_ui()->tile_count());
}

void BM_update_table(benchmark::State& state) {
    auto main = buildConsole();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeFleet(++round);
        state.ResumeTiming();
        main->tank_list_ui()->update_table();
    }
    state.counters["rows"] = main->tank_list_ui()->table()->rowCount();
}

// Builds and shows the whole console with 300 tiles. first_build_added_kb is
// what the first console added to the resident set (style, font and picture
// caches included); rss_kb is the process with one console up.
void BM_console_300_tiles(benchmark::State& state) {
    for (auto _ : state) {
        auto main = buildConsole();
        benchmark::DoNotOptimize(main.get());
        state.PauseTiming();
        state.counters["rss_kb"] = static_cast<double>(residentKb());
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["first_build_added_kb"] = static_cast<double>(g_firstBuildKb);
}

}  // namespace

BENCHMARK(BM_update_data_unchanged)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_update_data_all_changed)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_update_table)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_console_300_tiles)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Install install;
    if (!install.dir.isValid() || !setUp(install) || !writeFleet(0)) {
        std::fprintf(stderr, "bench_console: the temporary installation could not be set up\n");
        return 1;
    }
    g_install = &install;
    const long start = residentKb();
    {
        auto main = buildConsole();
        if (!main) {
            std::fprintf(stderr, "bench_console: the console could not be built\n");
            return 1;
        }
        g_firstBuildKb = residentKb() - start;
        std::printf("console with %zu tiles: resident %ld kB, %ld kB more than before it was built\n",
                    main->monitor_ui()->tile_count(), residentKb(), g_firstBuildKb);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_install = nullptr;
    return 0;
}
