// Opening the trend chart of one tank's year: 105,120 rows at five-minute
// reports inside the 10-million-row benchmark history. Floor: the same rows
// and columns stepped with one raw prepared statement in the same run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "StoreBenchData.h"
#include "common/Spread.h"
#include "console/TrendChart.h"
#include "core/AppContext.h"
#include "core/ErrorLog.h"
#include "store/DBUtil.h"
#include "store/TrendQuery.h"
#include "support/ManualClock.h"

namespace fs = std::filesystem;
using namespace ostrel;
using ostrel::bench::StoreBenchData;

namespace {

constexpr int64_t kYear = 365 * 86400;
constexpr int64_t kStep = 300;
const char* const kTank = "209999";
int64_t g_now = 0;
std::string g_db;

// One more tank reporting every five minutes for the year before `now`.
bool addYearOfTank(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO his_data (product_id, time, create_time, percent, percent_status, "
        "pressure, pressure_status, temperature, temperature_status) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        -1, &insert, nullptr);
    int i = 0;
    for (int64_t t = g_now - kYear; t <= g_now; t += kStep, ++i) {
        const bool missing = i % 997 == 0;
        sqlite3_bind_text(insert, 1, kTank, -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, t);
        sqlite3_bind_int64(insert, 3, t);
        sqlite3_bind_double(insert, 4, missing ? -32768 : 50 + 40 * ((i % 2000) / 2000.0));
        sqlite3_bind_int(insert, 5, i % 500 == 0 ? 1 : 0);
        sqlite3_bind_double(insert, 6, 0.8 + 0.3 * ((i % 333) / 333.0));
        sqlite3_bind_int(insert, 7, 0);
        sqlite3_bind_double(insert, 8, -150 + (i % 40));
        sqlite3_bind_int(insert, 9, 0);
        if (sqlite3_step(insert) != SQLITE_DONE) return false;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(
        db,
        "INSERT INTO realtime_data (product_id, device_name, liquid_alarm, pressure_alarm, "
        "temperature_alarm) VALUES ('209999', '趋势罐', '10,90', '0.2,1.0', '-190,-120')",
        nullptr, nullptr, nullptr);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

PageWindow::Window year() { return {g_now - kYear, g_now}; }

void BM_Floor_RawStep(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(
            db,
            "SELECT time, percent, percent_status, pressure, pressure_status, temperature, "
            "temperature_status FROM his_data WHERE product_id = ? AND time >= ? AND "
            "time <= ? ORDER BY time",
            -1, &s, nullptr);
        sqlite3_bind_text(s, 1, kTank, -1, SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, year().start);
        sqlite3_bind_int64(s, 3, year().end);
        double sum = 0;
        int64_t rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < 7; ++c) sum += sqlite3_column_double(s, c);
            ++rows;
        }
        sqlite3_finalize(s);
        if (rows < 100000) state.SkipWithError("the year is not there");
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
}

void BM_TrendQuery(benchmark::State& state) {
    for (auto _ : state) {
        auto samples = TrendQuery::samples(kTank, year());
        if (!samples || samples->size() < 100000) state.SkipWithError("samples missing");
        benchmark::DoNotOptimize(samples);
    }
}

// What opening the chart tab costs: read, limits, reduction, series, one paint.
void BM_TrendChartOpen(benchmark::State& state) {
    TrendChart chart;
    chart.resize(1800, 700);
    chart.show();
    QApplication::processEvents();
    for (auto _ : state) {
        auto samples = TrendQuery::samples(kTank, year());
        auto limits = TrendQuery::limits(kTank);
        if (!samples || !limits) state.SkipWithError("read failed");
        chart.setData(std::move(*samples), *limits, year().start, year().end);
        QPixmap picture = chart.grab();
        benchmark::DoNotOptimize(picture);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::string work = OSTREL_BENCH_WORK_DIR;
    const std::string cache = work + "/history-cache.db";
    if (!StoreBenchData::ensure(OSTREL_DATABASE, cache)) return 1;
    const std::string base = work + "/trend-run";
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::create_directories(base + "/bin");
    fs::create_directories(base + "/log");
    g_db = base + "/bin/data.db";
    fs::copy_file(cache, g_db);
    AppContext::instance().baseDir = base;
    ErrorLog::open(base);
    g_now = StoreBenchData::newestTime(g_db);
    Clock::install(std::make_shared<ManualClock>(g_now * 1000));
    if (!addYearOfTank(g_db)) {
        std::fprintf(stderr, "cannot add the trend tank\n");
        return 1;
    }
    DBUtil::setDatabasePath(g_db);

    bench::spread(benchmark::RegisterBenchmark("trend/floor_raw_step_year", BM_Floor_RawStep), 7);
    bench::spread(benchmark::RegisterBenchmark("trend/query_year", BM_TrendQuery), 7);
    bench::spread(benchmark::RegisterBenchmark("trend/chart_open_year", BM_TrendChartOpen), 7);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
