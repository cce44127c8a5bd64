// Store timings on a year of history: the console's page queries, the
// downlink read behind every telemetry reply, and the two writes of one report.
// The connection policy (kept per thread or one per operation) is measured
// side by side for the history page and the report writes. The year-window
// pages (first, last, count alone) run beside their floor: the same statements
// prepared once on a plain sqlite3 connection; the cold cases drop the page
// cache before every repetition when the system permits it.

#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "StoreBenchData.h"
#include "common/Spread.h"
#include "core/AppContext.h"
#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "store/ConnectionCache.h"
#include "store/DBSqlHandle.h"
#include "store/DBUtil.h"
#include "store/SQLConn.h"
#include "support/ManualClock.h"

namespace fs = std::filesystem;
using namespace ostrel;
using ostrel::bench::StoreBenchData;

namespace {

int64_t g_now = 0;

void setPolicy(benchmark::State& state) {
    ConnectionCache::setKeepConnections(state.range(0) == 1);
}

void policyLabel(benchmark::State& state) {
    state.SetLabel(state.range(0) == 1 ? "kept" : "per-operation");
}

void BM_DeviceHistoryPage1(benchmark::State& state) {
    setPolicy(state);
    int i = 0;
    for (auto _ : state) {
        auto r = SQLConn::device_history_list(
            Value(1), StoreBenchData::productId(i++ % StoreBenchData::instruments));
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

// The year ending at the newest row, as the pages' date pickers give it.
std::string g_yearStart, g_yearEnd;

std::string localText(int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

const char* const kSearch = "储罐01";
enum class Page { First, Last, CountOnly };

// The page number to ask for: the last one, or one past it (rows: none; only the count runs).
int64_t pageNumber(Page page, int64_t pages) {
    return page == Page::First ? 1 : page == Page::Last ? pages : pages + 1;
}

void BM_AlarmYear(benchmark::State& state, Page page, const char* search) {
    auto probe = SQLConn::device_alarm_list(Value(1), search, g_yearStart, g_yearEnd);
    if (!probe || probe->alarm_page < 2) {
        state.SkipWithError("alarm history too short");
        return;
    }
    const int64_t number = pageNumber(page, probe->alarm_page);
    for (auto _ : state) {
        auto r = SQLConn::device_alarm_list(Value(static_cast<long long>(number)), search,
                                            g_yearStart, g_yearEnd);
        if (!r || (page == Page::CountOnly) != r->list.empty()) state.SkipWithError("wrong page");
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(std::to_string(probe->alarm_page) + " pages");
}

void BM_HistoryYear(benchmark::State& state, Page page) {
    const std::string pid = StoreBenchData::productId(3);
    auto probe = SQLConn::device_history_list(Value(1), pid, g_yearStart, g_yearEnd);
    if (!probe || probe->device_page < 2) {
        state.SkipWithError("history too short");
        return;
    }
    const int64_t number = pageNumber(page, probe->device_page);
    for (auto _ : state) {
        auto r = SQLConn::device_history_list(Value(static_cast<long long>(number)), pid,
                                              g_yearStart, g_yearEnd);
        if (!r || (page == Page::CountOnly) != r->device_list.empty())
            state.SkipWithError("wrong page");
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(std::to_string(probe->device_page) + " pages");
}

// The floor of a page: its count and row statements as plain SQL, prepared once
// on a sqlite3 connection with the same page cache, rows stepped and dropped.
struct Floor {
    sqlite3* db = nullptr;
    std::vector<sqlite3_stmt*> statements;
    ~Floor() {
        for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
        sqlite3_close(db);
    }
};

const char* const kAlarm = "(h.percent_status NOT IN (0, 4) OR h.pressure_status NOT IN (0, 4))";
const char* const kIn =
    " AND h.product_id IN (SELECT product_id FROM realtime_data WHERE device_name LIKE ?3 OR "
    "product_id LIKE ?3)";

void BM_AlarmYearFloor(benchmark::State& state, Page page, const char* search) {
    Floor f;
    sqlite3_open_v2(DBUtil::databasePath().c_str(), &f.db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(f.db, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
    const std::string where = std::string(" FROM his_data AS h WHERE ") + kAlarm +
                              " AND h.time BETWEEN ?1 AND ?2" +
                              (*search ? kIn : " AND ?3 IS NOT NULL");
    const std::string count = "SELECT count(*)" + where;
    // The page's rowids from its nearer end, then its rows with the device name.
    const std::string rows =
        "SELECT h.percent, h.percent_status, h.liquid_height, h.quality, h.quality_status, "
        "h.pressure, h.pressure_status, h.temperature, h.temperature_status, h.product_id, "
        "r.device_name, strftime('%Y-%m-%d %H:%M:%S', h.time, 'unixepoch', 'localtime') FROM "
        "(SELECT h.rowid AS id" +
        where + " ORDER BY h.time " + (page == Page::Last ? "ASC" : "DESC") + ", h.rowid " +
        (page == Page::Last ? "ASC" : "DESC") +
        " LIMIT 15) AS p JOIN his_data AS h ON h.rowid = p.id LEFT JOIN realtime_data AS r ON "
        "r.product_id = h.product_id ORDER BY h.time DESC, h.rowid DESC";
    for (const std::string& sql : {count, rows}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(f.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(f.db));
            return;
        }
        sqlite3_bind_int64(st, 1, g_now - 365LL * 86400);
        sqlite3_bind_int64(st, 2, g_now);
        const std::string pattern = std::string("%") + search + "%";
        sqlite3_bind_text(st, 3, pattern.c_str(), -1, SQLITE_TRANSIENT);
        f.statements.push_back(st);
    }
    for (auto _ : state) {
        sqlite3_exec(f.db, "BEGIN", nullptr, nullptr, nullptr);
        for (size_t i = 0; i < (page == Page::CountOnly ? 1u : 2u); ++i) {
            while (sqlite3_step(f.statements[i]) == SQLITE_ROW)
                benchmark::DoNotOptimize(sqlite3_column_int64(f.statements[i], 0));
            sqlite3_reset(f.statements[i]);
        }
        sqlite3_exec(f.db, "COMMIT", nullptr, nullptr, nullptr);
    }
}

// Drops the page cache before each repetition's one page; skipped (with a note
// in the label) where the system does not permit it.
bool dropPageCache() {
    ::sync();
    std::ofstream f("/proc/sys/vm/drop_caches");
    if (!f) return false;
    f << "3\n";
    f.flush();
    return static_cast<bool>(f);
}

void BM_ColdPage(benchmark::State& state, bool alarm, Page page) {
    auto probeAlarm = SQLConn::device_alarm_list(Value(1), "", g_yearStart, g_yearEnd);
    const std::string pid = StoreBenchData::productId(5);
    auto probeHistory = SQLConn::device_history_list(Value(1), pid, g_yearStart, g_yearEnd);
    if (!probeAlarm || !probeHistory) {
        state.SkipWithError("probe failed");
        return;
    }
    const int64_t number =
        pageNumber(page, alarm ? probeAlarm->alarm_page : probeHistory->device_page);
    bool dropped = true;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh connection too: its own page cache is as cold as the system's.
        ConnectionCache::releaseThreadConnections();
        dropped = dropPageCache() && dropped;
        state.ResumeTiming();
        if (alarm)
            benchmark::DoNotOptimize(SQLConn::device_alarm_list(
                Value(static_cast<long long>(number)), "", g_yearStart, g_yearEnd));
        else
            benchmark::DoNotOptimize(SQLConn::device_history_list(
                Value(static_cast<long long>(number)), pid, g_yearStart, g_yearEnd));
    }
    state.SetLabel(dropped ? "page cache dropped"
                           : "NOT COLD: dropping the page cache not permitted");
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
    return Record{{"product_id", Value(pid)},
                  {"l_sensor_type", Value(0)},
                  {"l_sensor_val", Value(12.3)},
                  {"percent", Value(45.6)},
                  {"pressure", Value(1.234)},
                  {"temperature", Value(-150.5)},
                  {"acceleration_xyz", Value("0,0,1")},
                  {"cnt", Value(17)},
                  {"lng", Value("120.123456")},
                  {"lat", Value("30.654321")},
                  {"speed", Value(0.0)},
                  {"signal", Value(200)},
                  {"time", Value(static_cast<long long>(time))},
                  {"percent_status", Value(0)},
                  {"pressure_status", Value(0)},
                  {"temperature_status", Value(0)},
                  {"quality", Value("3848.6")},
                  {"quality_status", Value(0)},
                  {"maxneedkg", Value("11342.3")},
                  {"pressure_confirm", Value(0)},
                  {"temperature_confirm", Value(0)},
                  {"percent_confirm", Value(0)}};
}

void BM_ReportWrites(benchmark::State& state) {
    setPolicy(state);
    int i = 0;
    for (auto _ : state) {
        Record r =
            report(StoreBenchData::productId(i % StoreBenchData::instruments), g_now + 1 + i);
        ++i;
        if (!DBSqlHandle::insertHisData(r) || !DBSqlHandle::updateRealtimeData(r))
            state.SkipWithError("write failed");
    }
    policyLabel(state);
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

    bench::spread(benchmark::RegisterBenchmark("device_history_list/page1", BM_DeviceHistoryPage1))
        ->Arg(1)
        ->Arg(0);
    bench::spread(
        benchmark::RegisterBenchmark("device_alarm_list/page1/no_search", BM_DeviceAlarmPage1, ""));
    bench::spread(benchmark::RegisterBenchmark("device_alarm_list/page1/search",
                                               BM_DeviceAlarmPage1, "储罐01"));
    g_yearEnd = localText(g_now);
    g_yearStart = localText(g_now - 365LL * 86400);
    for (const char* search : {"", kSearch}) {
        const std::string tag = *search ? "/search" : "/no_search";
        bench::spread(benchmark::RegisterBenchmark(("alarm_year/page1" + tag).c_str(), BM_AlarmYear,
                                                   Page::First, search));
        bench::spread(benchmark::RegisterBenchmark(("alarm_year/page1" + tag + "/floor").c_str(),
                                                   BM_AlarmYearFloor, Page::First, search));
        bench::spread(benchmark::RegisterBenchmark(("alarm_year/last" + tag).c_str(), BM_AlarmYear,
                                                   Page::Last, search));
        bench::spread(benchmark::RegisterBenchmark(("alarm_year/last" + tag + "/floor").c_str(),
                                                   BM_AlarmYearFloor, Page::Last, search));
        bench::spread(benchmark::RegisterBenchmark(("alarm_year/count" + tag).c_str(), BM_AlarmYear,
                                                   Page::CountOnly, search));
        bench::spread(benchmark::RegisterBenchmark(("alarm_year/count" + tag + "/floor").c_str(),
                                                   BM_AlarmYearFloor, Page::CountOnly, search));
    }
    bench::spread(benchmark::RegisterBenchmark("history_year/page1", BM_HistoryYear, Page::First));
    bench::spread(benchmark::RegisterBenchmark("history_year/last", BM_HistoryYear, Page::Last));
    bench::spread(
        benchmark::RegisterBenchmark("history_year/count", BM_HistoryYear, Page::CountOnly));
    for (Page page : {Page::First, Page::Last}) {
        const std::string which = page == Page::First ? "page1" : "last";
        bench::spread(benchmark::RegisterBenchmark(("cold/alarm_year/" + which).c_str(),
                                                   BM_ColdPage, true, page))
            ->Iterations(1)
            ->Repetitions(5);
        bench::spread(benchmark::RegisterBenchmark(("cold/history_year/" + which).c_str(),
                                                   BM_ColdPage, false, page))
            ->Iterations(1)
            ->Repetitions(5);
    }
    bench::spread(benchmark::RegisterBenchmark("alarmSetForPage/page1", BM_AlarmSetForPage));
    bench::spread(benchmark::RegisterBenchmark("getDownConfig/10000_closed", BM_GetDownConfig));
    bench::spread(benchmark::RegisterBenchmark("insertHisData+updateRealtimeData", BM_ReportWrites))
        ->Arg(1)
        ->Arg(0);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ConnectionCache::releaseThreadConnections();
    const auto errors = fs::file_size(base + "/log/error.log", ec);
    if (!ec && errors > 0)
        std::fprintf(stderr, "error log not empty: %s/log/error.log\n", base.c_str());
    return 0;
}
