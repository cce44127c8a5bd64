// bench_console: scene monitor refresh (update_data) with 300 and 1,000
// instruments, every value changed and nothing changed, each beside its floor;
// the tank list refresh; the status strip refresh; and the memory of a console
// with 1,000 tiles. Runs under the offscreen platform in a temporary installation.
//
// Floors, measured in the same run:
//   read   the same SELECT stepped with the raw sqlite3 API, no records built;
//   paint  the read, then the same number of value texts set on plain QLabels
//          in one plain widget (no style sheet, no layout), texts formatted once.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>

#include <unistd.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/Main.h"
#include "console/Monitor.h"
#include "console/StatusStrip.h"
#include "console/TankList.h"
#include "core/AppContext.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "core/Value.h"
#include "store/DBUtil.h"

using namespace ostrel;

namespace {

constexpr const char* MONITOR_SELECT =
    "SELECT product_id, update_time, dataup_interval, percent_status, liquid_height, media, "
    "signal, device_name, percent, temperature, temperature_status, vessel_type, pressure, "
    "pressure_status, quality, maxneedkg FROM realtime_data";

struct Install {
    QTemporaryDir dir;
    Config config;
    RecordQueue commands;
    std::string base;
};

Install* g_install = nullptr;
int g_fleet = -1;  // instruments in the database now

bool copyTree(const QString& from, const QString& to) {
    QDir source(from);
    if (!QDir().mkpath(to)) return false;
    for (const QFileInfo& entry : source.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target)
                          : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

bool setUp(Install& in) {
    in.base = in.dir.path().toStdString();
    const QString base = in.dir.path();
    if (!QDir().mkpath(base + "/bin") || !QDir().mkpath(base + "/conf") ||
        !QDir().mkpath(base + "/log"))
        return false;
    if (!QFile::copy(OSTREL_DATABASE, base + "/bin/data.db")) return false;
    if (!QFile::copy(OSTREL_BINARY_DIR "/conf/config.ini", base + "/conf/config.ini")) return false;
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

// Writes `count` instruments in one transaction (and removes any others);
// `round` varies every shown value, status and colour so that each tile changes.
bool writeFleet(int count, int round) {
    sqlite3* db = nullptr;
    if (sqlite3_open((g_install->base + "/bin/data.db").c_str(), &db) != SQLITE_OK) return false;
    sqlite3_busy_timeout(db, 5000);
    bool ok = sqlite3_exec(db, "BEGIN; DELETE FROM realtime_data;", nullptr, nullptr, nullptr) ==
              SQLITE_OK;
    sqlite3_stmt* st = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(
             db,
             "INSERT INTO realtime_data (product_id, device_name, media, vessel_type, percent, "
             "percent_status, pressure, pressure_status, temperature, temperature_status, "
             "quality, liquid_height, signal, dataup_interval, update_time, nominal_volume) "
             "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
             -1, &st, nullptr) == SQLITE_OK;
    const int64_t now = Clock::instance().nowSeconds();
    for (int i = 0; ok && i < count; ++i) {
        const int k = i + round;
        const std::string pid = "20" + std::to_string(100000 + i);
        const std::string name = "储罐" + std::to_string(i + 1);
        sqlite3_bind_text(st, 1, pid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, k % 10);
        sqlite3_bind_int(st, 4, k % 2);
        sqlite3_bind_double(st, 5, (k * 7) % 100 + 0.25);
        sqlite3_bind_int(st, 6, k % 5 == 0 ? 2 : 0);
        sqlite3_bind_double(st, 7, 0.4 + (k % 30) / 100.0);
        sqlite3_bind_int(st, 8, k % 11 == 0 ? 120 : 0);
        sqlite3_bind_double(st, 9, -150.0 - k % 40);
        sqlite3_bind_int(st, 10, k % 13 == 0 ? 132 : 0);
        sqlite3_bind_double(st, 11, 1000.0 + k * 3.5);
        sqlite3_bind_int(st, 12, 100 + k % 200);
        sqlite3_bind_int(st, 13, 100 + k % 150);
        sqlite3_bind_int(st, 14, 300);
        sqlite3_bind_int64(st, 15, now - (k % 17 == 0 ? 5000 : 30 + round % 2));
        sqlite3_bind_int(st, 16, 30000);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    g_fleet = count;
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

// Built and shown as start-up does, so refreshes work on visible widgets.
std::unique_ptr<Main> buildConsole(int fleet) {
    if (g_fleet != fleet && !writeFleet(fleet, 0)) return nullptr;
    std::unique_ptr<Main> main(Main::create(g_install->config, g_install->commands));
    if (main) {
        main->show();
        QCoreApplication::processEvents();
    }
    return main;
}

void destroyConsole(std::unique_ptr<Main>& main) {
    main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_update_data_unchanged(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto main = buildConsole(n);
    for (auto _ : state) main->monitor_ui()->update_data();
    state.counters["tiles"] = static_cast<double>(main->monitor_ui()->tile_count());
    destroyConsole(main);
}

void BM_update_data_all_changed(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto main = buildConsole(n);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeFleet(n, ++round);
        state.ResumeTiming();
        main->monitor_ui()->update_data();
    }
    state.counters["tiles"] = static_cast<double>(main->monitor_ui()->tile_count());
    destroyConsole(main);
    writeFleet(n, 0);
}

// One tank's report, the usual refresh: the file changed, so every row is
// read and compared, and one tile is redrawn.
void BM_update_data_one_changed(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto main = buildConsole(n);
    sqlite3* db = nullptr;
    sqlite3_open((g_install->base + "/bin/data.db").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "UPDATE realtime_data SET percent = ? WHERE product_id = ?", -1, &st,
                       nullptr);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string pid = "20" + std::to_string(100000 + (++round * 7) % n);
        sqlite3_bind_double(st, 1, 10.0 + round % 80);
        sqlite3_bind_text(st, 2, pid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
        state.ResumeTiming();
        main->monitor_ui()->update_data();
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    destroyConsole(main);
    writeFleet(n, 0);
}

// Floor of "nothing changed": the same rows read with the raw API.
int rawRead(sqlite3* db, std::vector<std::string>* texts) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, MONITOR_SELECT, -1, &st, nullptr) != SQLITE_OK) return -1;
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const unsigned char* t = sqlite3_column_text(st, c);
            if (texts && t) texts->emplace_back(reinterpret_cast<const char*>(t));
        }
    }
    sqlite3_finalize(st);
    return rows;
}

void BM_floor_read(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    if (g_fleet != n) writeFleet(n, 0);
    sqlite3* db = nullptr;
    sqlite3_open((g_install->base + "/bin/data.db").c_str(), &db);
    for (auto _ : state) benchmark::DoNotOptimize(rawRead(db, nullptr));
    sqlite3_close(db);
}

// Floor of "every value changed": the raw read, then per instrument its five
// value texts, name, time and signal set on plain labels.
void BM_floor_all_changed(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    if (g_fleet != n) writeFleet(n, 0);
    QWidget plain;
    std::vector<QLabel*> labels;
    for (int i = 0; i < n * 8; ++i) labels.push_back(new QLabel(&plain));
    plain.resize(1920, 1080);
    plain.show();
    QCoreApplication::processEvents();
    sqlite3* db = nullptr;
    sqlite3_open((g_install->base + "/bin/data.db").c_str(), &db);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeFleet(n, ++round);
        state.ResumeTiming();
        std::vector<std::string> texts;
        texts.reserve(static_cast<size_t>(n) * 16);
        rawRead(db, &texts);
        for (size_t i = 0; i < labels.size() && i < texts.size(); ++i)
            labels[i]->setText(QString::fromStdString(texts[i]));
    }
    sqlite3_close(db);
    writeFleet(n, 0);
}

void BM_update_table(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto main = buildConsole(n);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeFleet(n, ++round);
        state.ResumeTiming();
        main->tank_list_ui()->update_table();
    }
    state.counters["rows"] = main->tank_list_ui()->table()->rowCount();
    destroyConsole(main);
    writeFleet(n, 0);
}

// One refresh of the status strip: link state, the rowdata_send count, the
// tiles' states, texts and colour.
void BM_strip_refresh(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto main = buildConsole(n);
    for (auto _ : state) main->refresh_strip();
    destroyConsole(main);
}

// Floor of the strip: the same count read with the raw API.
void BM_floor_strip_count(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open((g_install->base + "/bin/data.db").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM rowdata_send", -1, &st, nullptr);
    for (auto _ : state) {
        sqlite3_step(st);
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics(
            "max",
            [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_update_data_unchanged)->Arg(300)->Arg(1000)->Apply(repeated);
BENCHMARK(BM_update_data_one_changed)->Arg(300)->Arg(1000)->Apply(repeated);
BENCHMARK(BM_floor_read)->Arg(300)->Arg(1000)->Apply(repeated);
BENCHMARK(BM_update_data_all_changed)->Arg(300)->Arg(1000)->Apply(repeated);
BENCHMARK(BM_floor_all_changed)->Arg(300)->Arg(1000)->Apply(repeated);
BENCHMARK(BM_update_table)->Arg(300)->Apply(repeated);
BENCHMARK(BM_strip_refresh)->Arg(300)->Apply(repeated);
BENCHMARK(BM_floor_strip_count)->Apply(repeated);

// Memory first, in a fresh process: a console with no tile warms Qt's caches
// (fonts, style, pictures) and is taken down; then the console with 1,000
// tiles. Per tile = the difference / 1,000; resident = the whole process then.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Install install;
    g_install = &install;
    if (!install.dir.isValid() || !setUp(install) || !writeFleet(0, 0)) {
        std::fprintf(stderr, "bench_console: the temporary installation could not be set up\n");
        return 1;
    }
    {
        auto empty = buildConsole(0);
        if (!empty) {
            std::fprintf(stderr, "bench_console: the console could not be built\n");
            return 1;
        }
        destroyConsole(empty);
        const long before = residentKb();
        auto full = buildConsole(1000);
        const long after = residentKb();
        std::printf(
            "memory: console with %zu tiles resident %.1f MB; %.1f MB more than with none, "
            "%.4f MB per tile\n",
            full->monitor_ui()->tile_count(), after / 1024.0, (after - before) / 1024.0,
            (after - before) / 1024.0 / 1000.0);
        destroyConsole(full);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_install = nullptr;
    return 0;
}
