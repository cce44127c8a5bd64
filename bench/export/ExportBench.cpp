// Exporting 200,000 alarm records to a legacy workbook: the two writers alone
// beside a plain buffered write of the same bytes (their floor), and the whole
// export of the alarm history page (store read, display texts, streaming
// workbook, file in the desktop folder) with the longest wait of the GUI
// thread's event loop meanwhile, beside the raw read of its rows (its floor). Each case reports the
// process's peak resident memory afterwards; run one case per process to see its own peak.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/EventLoopWatch.h"
#include "common/Spread.h"
#include "console/AlarmHistory.h"
#include "console/SheetExport.h"
#include "core/AppContext.h"
#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "export/XlsWriter.h"
#include "store/SQLConn.h"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

constexpr int kRows = 200000;
const QStringList kHeader = {QStringLiteral("储罐名称"),    QStringLiteral("ID"),
                             QStringLiteral("液位 %"),      QStringLiteral("液位高度 cm"),
                             QStringLiteral("压力 MPa"),    QStringLiteral("温度 ℃"),
                             QStringLiteral("介质质量 kg"), QStringLiteral("时间")};

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

QStringList textRow(int i) {
    return {QStringLiteral("液氮储罐%1号").arg(i % 40),
            QStringLiteral("20%1").arg(100000 + i % 40),
            QString::number((i * 7) % 10000 / 100.0, 'f', 2),
            QString::number(i % 300),
            QString::number((i % 2000) / 1000.0, 'f', 3),
            QStringLiteral("-162.0"),
            QString::number(1000.0 + i / 10.0, 'f', 1),
            QStringLiteral("2024-05-%1 %2:%3:%4")
                .arg(1 + i / 86400 % 28, 2, 10, QLatin1Char('0'))
                .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                .arg(i % 60, 2, 10, QLatin1Char('0'))};
}

const std::vector<QStringList>& textRows() {
    static const std::vector<QStringList> rows = [] {
        std::vector<QStringList> r;
        for (int i = 0; i < kRows; ++i) r.push_back(textRow(i));
        return r;
    }();
    return rows;
}

// The writer alone: the texts are made beforehand and handed over in the
// export's batches of 256 rows; the file is written buffered.
template <class Writer>
void writeBook(benchmark::State& state, const std::string& out) {
    constexpr size_t kBatch = 256;
    Writer writer(kHeader);
    const std::vector<QStringList>& rows = textRows();
    for (size_t at = 0; at < rows.size(); at += kBatch)
        writer.addRows(rows.data() + at, std::min(kBatch, rows.size() - at));
    QFile file(QString::fromStdString(out));
    std::string error;
    if (!file.open(QIODevice::WriteOnly) || !writer.save(file, &error))
        state.SkipWithError("workbook not written");
}

void BM_WorkbookWriter(benchmark::State& state, bool streamed) {
    const std::string out = OSTREL_BENCH_WORK_DIR "/writer.xls";
    fs::create_directories(OSTREL_BENCH_WORK_DIR);
    textRows();
    for (auto _ : state) {
        if (streamed)
            writeBook<XlsStreamWriter>(state, out);
        else
            writeBook<XlsWriter>(state, out);
    }
    state.counters["rows"] = kRows;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(out)) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = peakMegabytes();
}

// The floor: the same bytes written to a file through QFile's buffer.
void BM_PlainWrite(benchmark::State& state) {
    const std::string book = OSTREL_BENCH_WORK_DIR "/writer.xls";
    const std::string out = OSTREL_BENCH_WORK_DIR "/plain.bin";
    QFile in(QString::fromStdString(book));
    if (!in.open(QIODevice::ReadOnly)) {
        state.SkipWithError("run the writer first: no workbook to copy");
        return;
    }
    const QByteArray bytes = in.readAll();
    for (auto _ : state) {
        QFile file(QString::fromStdString(out));
        if (!file.open(QIODevice::WriteOnly)) state.SkipWithError("not written");
        // In the pieces a writer hands over: one worksheet block at a time.
        for (int at = 0; at < bytes.size(); at += 4096)
            file.write(bytes.constData() + at, std::min(4096, bytes.size() - at));
    }
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
}

// An installation directory whose store holds kRows alarm records of the last days.
bool prepareInstallation(const std::string& base, int64_t now) {
    fs::remove_all(base);
    fs::create_directories(base + "/bin");
    fs::create_directories(base + "/log");
    fs::create_directories(base + "/home/Desktop");
    std::error_code ec;
    fs::copy_file(OSTREL_DATABASE, base + "/bin/data.db", ec);
    if (ec) {
        std::fprintf(stderr, "bench: the built database %s is missing\n", OSTREL_DATABASE);
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open((base + "/bin/data.db").c_str(), &db) != SQLITE_OK) return false;
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* dev = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(db, "INSERT INTO realtime_data (product_id, device_name) VALUES (?, ?)",
                            -1, &dev, nullptr) == SQLITE_OK;
    for (int d = 0; ok && d < 40; ++d) {
        const std::string id = "20" + std::to_string(100000 + d),
                          name = "液氮储罐" + std::to_string(d) + "号";
        sqlite3_bind_text(dev, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(dev, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(dev) == SQLITE_DONE;
        sqlite3_reset(dev);
    }
    sqlite3_finalize(dev);
    sqlite3_stmt* his = nullptr;
    ok = ok && sqlite3_prepare_v2(
                   db,
                   "INSERT INTO his_data (product_id, time, percent, percent_status, quality, "
                   "quality_status, pressure, pressure_status, temperature, temperature_status, "
                   "liquid_height) VALUES (?, ?, ?, ?, ?, 0, ?, ?, -162.0, 0, ?)",
                   -1, &his, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < kRows; ++i) {
        const std::string id = "20" + std::to_string(100000 + i % 40);
        sqlite3_bind_text(his, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(his, 2, now - 10 - i * 20);
        sqlite3_bind_double(his, 3, (i * 7) % 10000 / 100.0);
        sqlite3_bind_int(his, 4, i % 3 ? 2 : 0);
        sqlite3_bind_double(his, 5, 1000.0 + i / 10.0);
        sqlite3_bind_double(his, 6, (i % 2000) / 1000.0);
        sqlite3_bind_int(his, 7, i % 3 ? 0 : 120);
        sqlite3_bind_int(his, 8, i % 300);
        ok = sqlite3_step(his) == SQLITE_DONE;
        sqlite3_reset(his);
    }
    sqlite3_finalize(his);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

void BM_AlarmHistoryExport(benchmark::State& state) {
    const std::string base = OSTREL_BENCH_WORK_DIR "/install";
    const int64_t now = Clock::instance().nowSeconds();
    if (!prepareInstallation(base, now)) {
        state.SkipWithError("installation not prepared");
        return;
    }
    AppContext::instance().baseDir = base;
    ErrorLog::open(base);
    qputenv("HOME", QByteArray::fromStdString(base + "/home"));
    // The window of the rows: the last days before now.
    const QString start = QDateTime::fromSecsSinceEpoch(now - 10 - 20LL * kRows)
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString end =
        QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    double longestWait = 0;
    for (auto _ : state) {
        // What the page's export does, without the success box: a timer on the
        // GUI thread measures how long its event loop goes unserved.
        bench::EventLoopWatch watch;
        const std::string s = start.toStdString(), e = end.toStdString();
        size_t rows = 0;
        auto produce = [&](const SheetExport::Announce& announce,
                           const SheetExport::RowSink& sink) {
            return SQLConn::device_alarm_rows(
                       "", s, e, [&](int64_t n) { announce(static_cast<size_t>(n)); },
                       [&](const Record& row) {
                           ++rows;
                           return sink(row);
                       })
                .has_value();
        };
        const auto name = SheetExport::streamToDesktop(kHeader, produce, AlarmHistory::row_texts,
                                                       nullptr, QStringLiteral("read"));
        watch.stop();
        longestWait = std::max(longestWait, watch.longestWaitMs());
        if (!name || rows != static_cast<size_t>(kRows)) state.SkipWithError("export failed");
        state.counters["rows"] = static_cast<double>(rows);
    }
    state.counters["longest_event_loop_wait_ms"] = longestWait;
    state.counters["peak_rss_MB"] = peakMegabytes();
}

// The export's floor: its count and its rows (the same statements, strftime
// included) stepped with the raw sqlite3 API, every column read, nothing made
// of them. Run after BM_AlarmHistoryExport, on its installation.
void BM_AlarmRowsRawRead(benchmark::State& state) {
    const std::string db = OSTREL_BENCH_WORK_DIR "/install/bin/data.db";
    const int64_t now = Clock::instance().nowSeconds();
    sqlite3* conn = nullptr;
    if (!fs::exists(db) || sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr)) {
        state.SkipWithError("run BM_AlarmHistoryExport first: no installation");
        sqlite3_close(conn);
        return;
    }
    const char* const where =
        " FROM his_data AS h WHERE (h.percent_status NOT IN (0, 4) OR h.pressure_status NOT IN "
        "(0, 4)) AND h.time BETWEEN ? AND ?";
    const std::string count = std::string("SELECT count(*) AS count") + where;
    const std::string rows =
        "SELECT h.percent AS percent, h.percent_status AS percent_status, h.liquid_height AS "
        "liquid_height, h.quality AS quality, h.quality_status AS quality_status, h.pressure AS "
        "pressure, h.pressure_status AS pressure_status, h.temperature AS temperature, "
        "h.temperature_status AS temperature_status, h.product_id AS product_id, r.device_name "
        "AS device_name, strftime('%Y-%m-%d %H:%M:%S', h.time, 'unixepoch', 'localtime') AS "
        "send_time FROM his_data AS h LEFT JOIN realtime_data AS r ON r.product_id = "
        "h.product_id WHERE (h.percent_status NOT IN (0, 4) OR h.pressure_status NOT IN (0, 4)) "
        "AND h.time BETWEEN ? AND ? ORDER BY h.time DESC, h.rowid DESC";
    size_t read = 0;
    for (auto _ : state) {
        read = 0;
        for (const std::string* sql : {&count, &rows}) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(conn, sql->c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
                state.SkipWithError("statement not prepared");
                break;
            }
            sqlite3_bind_int64(stmt, 1, now - 10 - 20LL * kRows);
            sqlite3_bind_int64(stmt, 2, now);
            int64_t bytes = 0;
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                for (int c = 0, n = sqlite3_column_count(stmt); c < n; ++c) {
                    if (sqlite3_column_type(stmt, c) == SQLITE_TEXT)
                        bytes += sqlite3_column_bytes(stmt, c);
                    else
                        bytes += static_cast<int64_t>(sqlite3_column_double(stmt, c));
                }
                ++read;
            }
            benchmark::DoNotOptimize(bytes);
            sqlite3_finalize(stmt);
        }
    }
    sqlite3_close(conn);
    state.counters["rows"] = static_cast<double>(read - 1);
}

void registerAll() {
    bench::spread(
        benchmark::RegisterBenchmark("BM_WorkbookWriter/in_memory", BM_WorkbookWriter, false), 5)
        ->Iterations(1);
    bench::spread(benchmark::RegisterBenchmark("BM_PlainWrite/after_in_memory", BM_PlainWrite), 5)
        ->Iterations(1);
    bench::spread(
        benchmark::RegisterBenchmark("BM_WorkbookWriter/streamed", BM_WorkbookWriter, true), 5)
        ->Iterations(1);
    bench::spread(benchmark::RegisterBenchmark("BM_PlainWrite/after_streamed", BM_PlainWrite), 5)
        ->Iterations(1);
    bench::spread(benchmark::RegisterBenchmark("BM_AlarmHistoryExport", BM_AlarmHistoryExport), 5)
        ->Iterations(1);
    bench::spread(
        benchmark::RegisterBenchmark("BM_AlarmHistoryExport/floor_raw_read", BM_AlarmRowsRawRead),
        5)
        ->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
