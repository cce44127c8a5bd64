// The alarm journal on a full station file: the journal page at 100,000 alarm
// events beside ten million history rows, the journal's write inside one
// report's transaction, and the export of the year's journal as the page runs
// it (with its peak memory and the GUI thread's longest wait). Each figure has
// its floor beside it: the same rows read or written with raw SQLite
// statements prepared once (the export's: and the same file's bytes written
// plainly).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "StoreBenchData.h"
#include "common/EventLoopWatch.h"
#include "common/Spread.h"
#include "console/AlarmRecords.h"
#include "console/SheetExport.h"
#include "core/AppContext.h"
#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "store/AlarmJournal.h"
#include "store/ConnectionCache.h"
#include "store/DBSqlHandle.h"
#include "store/DBUtil.h"
#include "support/ManualClock.h"

namespace fs = std::filesystem;
using namespace ostrel;
using ostrel::bench::StoreBenchData;

namespace {

constexpr int kEvents = 100000;
constexpr int64_t kYear = 365LL * 86400;
int64_t g_now = 0;
std::string g_db;

struct Random {
    uint64_t state = 0x2545F4914F6CDD1DULL;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// 100,000 alarms over the year that ends at `now`: all kinds, 1 % still open.
bool addEvents(const std::string& path, int64_t now) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO alarm_event (product_id, quantity, status, value, alarm_limit, "
        "raised_time, ack_time, close_time, cleared_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        -1, &st, nullptr);
    Random rnd;
    static const char* const kinds[] = {"pressure", "pressure",    "level",
                                        "level",    "temperature", "offline"};
    for (int i = 0; i < kEvents; ++i) {
        const bool gateway = rnd.below(50) == 0;
        const std::string kind = gateway ? "gateway" : kinds[rnd.below(6)];
        const std::string pid =
            gateway ? "" : StoreBenchData::productId(rnd.below(StoreBenchData::instruments));
        const int64_t raised =
            now - kYear + static_cast<int64_t>(i) * kYear / kEvents + rnd.below(300);
        const bool open = rnd.below(100) == 0;
        sqlite3_bind_text(st, 1, pid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, kind.c_str(), -1, SQLITE_TRANSIENT);
        if (kind == "offline" || gateway) {
            sqlite3_bind_null(st, 3);
            sqlite3_bind_int(st, 4, 900 + rnd.below(3000));
            sqlite3_bind_text(st, 5, "900", -1, SQLITE_STATIC);
        } else {
            sqlite3_bind_int(st, 3, 1 + rnd.below(2));
            sqlite3_bind_double(st, 4, 0.1 * rnd.below(200));
            sqlite3_bind_text(st, 5, "0.2,1.6", -1, SQLITE_STATIC);
        }
        sqlite3_bind_int64(st, 6, raised);
        if (rnd.below(2))
            sqlite3_bind_int64(st, 7, raised + 30);
        else
            sqlite3_bind_null(st, 7);
        if (rnd.below(3) == 0)
            sqlite3_bind_int64(st, 8, raised + 40);
        else
            sqlite3_bind_null(st, 8);
        if (open)
            sqlite3_bind_null(st, 9);
        else
            sqlite3_bind_int64(st, 9, raised + 60 + rnd.below(7200));
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "events: %s\n", sqlite3_errmsg(db));
            sqlite3_finalize(st);
            sqlite3_close(db);
            return false;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK &&
                    sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

std::string localText(int64_t t) {
    char buf[32];
    std::time_t tt = static_cast<std::time_t>(t);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", std::localtime(&tt));
    return buf;
}

JournalFilter yearFilter() { return {localText(g_now - kYear), localText(g_now), "", "", false}; }

void BM_JournalPage(benchmark::State& state, JournalFilter filter, Value page) {
    int64_t total = 0;
    for (auto _ : state) {
        auto r = AlarmJournal::journal_list(page, filter);
        if (!r || r->list.empty())
            state.SkipWithError("journal page empty");
        else
            total = r->total;
        benchmark::DoNotOptimize(r);
    }
    state.counters["matching"] = static_cast<double>(total);
}

// Floor: the count and the 15 newest rows of the whole journal with statements
// prepared once, no join, no filter.
void BM_RawJournalPage(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* count = nullptr;
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v3(db, "SELECT count(*) FROM alarm_event", -1, SQLITE_PREPARE_PERSISTENT,
                       &count, nullptr);
    sqlite3_prepare_v3(
        db,
        "SELECT id, product_id, quantity, status, value, alarm_limit, raised_time, ack_time, "
        "close_time, cleared_time FROM alarm_event ORDER BY raised_time DESC LIMIT 15",
        -1, SQLITE_PREPARE_PERSISTENT, &rows, nullptr);
    for (auto _ : state) {
        int64_t n = 0;
        if (sqlite3_step(count) == SQLITE_ROW) n = sqlite3_column_int64(count, 0);
        sqlite3_reset(count);
        int got = 0;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            ++got;
            for (int c = 0; c < 10; ++c) benchmark::DoNotOptimize(sqlite3_column_value(rows, c));
        }
        sqlite3_reset(rows);
        if (got != 15 || n != kEvents) state.SkipWithError("raw page incomplete");
    }
    sqlite3_finalize(count);
    sqlite3_finalize(rows);
    sqlite3_close(db);
}

std::vector<JournalReading> readings(bool abnormal) {
    return {{AlarmJournal::kPressure, abnormal ? 2 : 0, !abnormal, Value(abnormal ? 1.7 : 0.5),
             Value("0.2,1.6")},
            {AlarmJournal::kLevel, 0, true, Value(45.6), Value("10,90")},
            {AlarmJournal::kTemperature, 0, true, Value(-150.5), Value("-200,80")}};
}

// The journal's part of one report, timed alone inside the report's
// transaction (begin and commit are the report's and stay outside the timing).
// Steady: nothing changes (one read of the open alarms). Raise/clear: every
// report raises or clears a pressure alarm (a read and a write).
void BM_JournalWrite(benchmark::State& state) {
    const bool changing = state.range(0) == 1;
    const std::string pid = StoreBenchData::productId(7);
    int64_t t = g_now;
    bool abnormal = false;
    for (auto _ : state) {
        if (changing) abnormal = !abnormal;
        StoreTransaction tx;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = AlarmJournal::recordReport(pid, ++t, readings(abnormal));
        const auto end = std::chrono::steady_clock::now();
        if (!ok || !tx.commit()) state.SkipWithError("journal write failed");
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetLabel(changing ? "raise/clear" : "steady");
}

// Floor of the steady case: the open-alarm read as a raw prepared statement
// inside a raw transaction. Of the changing case: that read and one raw insert.
void BM_RawJournalWrite(benchmark::State& state) {
    const bool changing = state.range(0) == 1;
    sqlite3* db = nullptr;
    sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* open = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v3(
        db,
        "SELECT id, quantity, status FROM alarm_event WHERE product_id = ? AND quantity IN "
        "('level', 'pressure', 'temperature') AND cleared_time IS NULL",
        -1, SQLITE_PREPARE_PERSISTENT, &open, nullptr);
    sqlite3_prepare_v3(
        db,
        "INSERT INTO alarm_event (product_id, quantity, status, value, alarm_limit, raised_time) "
        "VALUES (?, 'pressure', 2, 1.7, '0.2,1.6', ?)",
        -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
    const std::string pid = StoreBenchData::productId(8);
    int64_t t = g_now;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        const auto start = std::chrono::steady_clock::now();
        sqlite3_bind_text(open, 1, pid.c_str(), -1, SQLITE_STATIC);
        while (sqlite3_step(open) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_int64(open, 0));
        sqlite3_reset(open);
        if (changing) {
            sqlite3_bind_text(insert, 1, pid.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(insert, 2, ++t);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        const auto end = std::chrono::steady_clock::now();
        // Nothing of the floor stays: the journal's own rows are the measured ones.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    sqlite3_finalize(open);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetLabel(changing ? "read+insert" : "read");
}

// The run's installation: a copy of the history with the journal's rows.
std::string base() { return std::string(OSTREL_BENCH_WORK_DIR) + "/run"; }

// The peak resident memory counts from here on: each repetition's peak is its own.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A line of /proc/self/status in MB: "VmHWM:" the peak resident memory since
// the last reset, "VmRSS:" the resident memory now.
double statusMegabytes(const char* line) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == line) {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

std::string g_exportFile;

// The year's journal exported as the page's export runs it, without the
// success box: the store's rows streamed on one thread, the cells (value as a
// number) and the staged workbook on another, the file renamed into the
// desktop folder; a 1 ms timer on the GUI thread measures how long its event
// loop goes unserved.
void BM_JournalExport(benchmark::State& state) {
    const JournalFilter filter = yearFilter();
    const int64_t now = Clock::instance().nowSeconds();
    double peak = 0;
    size_t rows = 0;
    for (auto _ : state) {
        resetPeak();
        const double before = statusMegabytes("VmRSS:");
        bench::EventLoopWatch watch;
        int64_t announced = -1;
        rows = 0;
        auto produce = [&](const SheetExport::Announce& announce,
                           const SheetExport::RowSink& sink) {
            return AlarmJournal::journal_rows(
                       filter,
                       [&](int64_t n) {
                           announced = n;
                           announce(static_cast<size_t>(n));
                       },
                       [&](const Record& row) {
                           ++rows;
                           return sink(row);
                       })
                .has_value();
        };
        const auto name = SheetExport::streamToDesktop(
            AlarmRecords::header(), produce, SheetExport::RowTypedCells([now](const Record& row) {
                return AlarmRecords::row_cells(row, now);
            }),
            nullptr, QStringLiteral("read"));
        watch.stop();
        const double wait = watch.longestWaitMs();
        peak = statusMegabytes("VmHWM:");
        if (!name || announced < kEvents / 2 || rows != static_cast<size_t>(announced)) {
            state.SkipWithError("export failed");
            break;
        }
        g_exportFile = base() + "/home/Desktop/" + name->toStdString();
        state.counters["rss_before_MB"] = before;
        state.counters["peak_rss_MB"] = peak;
        state.counters["peak_above_before_MB"] = peak - before;
        state.counters["longest_event_loop_wait_ms"] = wait;
    }
    state.counters["rows"] = static_cast<double>(rows);
    std::error_code ec;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(g_exportFile, ec)) / 1e6;
}

// Floor of the export: the same count and rows (the same statement, the
// journal's names joined) stepped with raw SQLite, every column read, then the
// exported file's bytes written through a plain buffered write.
void BM_RawJournalExport(benchmark::State& state) {
    QFile exported(QString::fromStdString(g_exportFile));
    if (g_exportFile.empty() || !exported.open(QIODevice::ReadOnly)) {
        state.SkipWithError("run the export first: no file to copy");
        return;
    }
    const QByteArray bytes = exported.readAll();
    const std::string out = base() + "/plain.bin";
    const char* const where =
        " WHERE e.raised_time <= ? AND (e.cleared_time IS NULL OR e.cleared_time >= ?)";
    sqlite3* db = nullptr;
    sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* count = nullptr;
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v3(db, (std::string("SELECT count(*) FROM alarm_event AS e") + where).c_str(),
                       -1, SQLITE_PREPARE_PERSISTENT, &count, nullptr);
    sqlite3_prepare_v3(
        db,
        (std::string("SELECT e.id, e.product_id, r.device_name, e.quantity, e.status, e.value, "
                     "e.alarm_limit, e.raised_time, e.ack_time, e.close_time, e.cleared_time "
                     "FROM alarm_event AS e LEFT JOIN realtime_data AS r "
                     "ON r.product_id = e.product_id") +
         where + " ORDER BY e.raised_time DESC, e.id DESC")
            .c_str(),
        -1, SQLITE_PREPARE_PERSISTENT, &rows, nullptr);
    double peak = 0;
    for (auto _ : state) {
        resetPeak();
        const double before = statusMegabytes("VmRSS:");
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (sqlite3_stmt* st : {count, rows}) {
            sqlite3_bind_int64(st, 1, g_now);
            sqlite3_bind_int64(st, 2, g_now - kYear);
        }
        int64_t n = 0;
        if (sqlite3_step(count) == SQLITE_ROW) n = sqlite3_column_int64(count, 0);
        sqlite3_reset(count);
        int64_t got = 0;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            ++got;
            for (int c = 0; c < 11; ++c) benchmark::DoNotOptimize(sqlite3_column_text(rows, c));
        }
        sqlite3_reset(rows);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        std::FILE* f = std::fopen(out.c_str(), "wb");
        bool written = f != nullptr;
        for (qsizetype at = 0; written && at < bytes.size(); at += 65536) {
            const size_t size = static_cast<size_t>(std::min<qsizetype>(65536, bytes.size() - at));
            written = std::fwrite(bytes.constData() + at, 1, size, f) == size;
        }
        written = f != nullptr && std::fclose(f) == 0 && written;
        peak = statusMegabytes("VmHWM:");
        if (got != n || n < kEvents / 2 || !written) {
            state.SkipWithError("raw export incomplete");
            break;
        }
        state.counters["rss_before_MB"] = before;
        state.counters["peak_rss_MB"] = peak;
        state.counters["peak_above_before_MB"] = peak - before;
    }
    sqlite3_finalize(count);
    sqlite3_finalize(rows);
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::string work = OSTREL_BENCH_WORK_DIR;
    const std::string cache = work + "/history-cache.db";
    if (!StoreBenchData::ensure(OSTREL_DATABASE, cache)) return 1;

    // Each run works on a copy with the journal's rows added.
    const std::string base = ::base();
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::create_directories(base + "/bin");
    fs::create_directories(base + "/log");
    g_db = base + "/bin/data.db";
    fs::copy_file(cache, g_db);
    g_now = StoreBenchData::newestTime(g_db);
    if (!addEvents(g_db, g_now)) return 1;
    AppContext::instance().baseDir = base;
    ErrorLog::open(base);
    Clock::install(std::make_shared<ManualClock>(g_now * 1000));
    // The export's desktop folder.
    qputenv("HOME", QByteArray::fromStdString(base + "/home"));

    const JournalFilter month{};  // the page's start: the last 30 days
    JournalFilter tank = yearFilter();
    tank.productId = StoreBenchData::productId(3);
    JournalFilter open = yearFilter();
    open.openOnly = true;
    JournalFilter kind = yearFilter();
    kind.quantity = AlarmJournal::kPressure;
    const auto ms = benchmark::kMillisecond;
    bench::spread(
        benchmark::RegisterBenchmark("journal_list/page1/30_days", BM_JournalPage, month, Value(1)),
        10, ms);
    bench::spread(benchmark::RegisterBenchmark("journal_list/page1/year", BM_JournalPage,
                                               yearFilter(), Value(1)),
                  10, ms);
    bench::spread(benchmark::RegisterBenchmark(
                      "journal_list/last_page/year", BM_JournalPage, yearFilter(),
                      Value(static_cast<long long>(kEvents / AlarmJournal::pageSize))),
                  10, ms);
    bench::spread(benchmark::RegisterBenchmark("journal_list/page1/year_one_tank", BM_JournalPage,
                                               tank, Value(1)),
                  10, ms);
    bench::spread(benchmark::RegisterBenchmark("journal_list/page1/year_pressure", BM_JournalPage,
                                               kind, Value(1)),
                  10, ms);
    bench::spread(benchmark::RegisterBenchmark("journal_list/page1/year_open_only", BM_JournalPage,
                                               open, Value(1)),
                  10, ms);
    bench::spread(benchmark::RegisterBenchmark("floor/raw_count_and_15_newest", BM_RawJournalPage),
                  10, ms);
    // Five exports, then their floor (which copies the exported file).
    bench::spread(benchmark::RegisterBenchmark("journal_export/year", BM_JournalExport), 5, ms)
        ->Iterations(1);
    bench::spread(benchmark::RegisterBenchmark("floor/raw_journal_export", BM_RawJournalExport), 5,
                  ms)
        ->Iterations(1);
    const auto us = benchmark::kMicrosecond;
    // A fixed count: each report commits (with its fsync), which the manual
    // time leaves out but the run has to wait for.
    bench::spread(benchmark::RegisterBenchmark("journal_write", BM_JournalWrite), 10, us, false)
        ->Arg(0)
        ->Arg(1)
        ->UseManualTime()
        ->Iterations(1000);
    bench::spread(benchmark::RegisterBenchmark("floor/raw_journal_write", BM_RawJournalWrite), 10,
                  us, false)
        ->Arg(0)
        ->Arg(1)
        ->UseManualTime()
        ->Iterations(1000);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ConnectionCache::releaseThreadConnections();
    const auto errors = fs::file_size(base + "/log/error.log", ec);
    if (!ec && errors > 0)
        std::fprintf(stderr, "error log not empty: %s/log/error.log\n", base.c_str());
    return 0;
}
