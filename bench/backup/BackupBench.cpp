// The online copy of bin/data.db (backupDatabase: one snapshot through SQLite's
// backup API, then quick_check, then the rename) on a file of one million
// history rows, beside its floor: a plain copy of the same file. The daily
// backup runs on the processing thread, so its time is how long that thread
// takes no report once a day.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "store/DatabaseBackup.h"

namespace fs = std::filesystem;

namespace {

constexpr long long kRows = 1000000;

std::string work() { return OSTREL_BENCH_WORK_DIR; }
std::string source() { return work() + "/data.db"; }

bool build() {
    fs::create_directories(work());
    const std::string marker = source() + ".rows-" + std::to_string(kRows);
    if (fs::exists(marker) && fs::exists(source())) return true;
    fs::copy_file(OSTREL_DATABASE, source(), fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    if (sqlite3_open(source().c_str(), &db) != SQLITE_OK) return false;
    const std::string sql =
        "BEGIN; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kRows - 1) +
        ") INSERT INTO his_data (product_id, time, create_time, percent, percent_status, quality, "
        "quality_status, pressure, pressure_status, temperature, temperature_status, "
        "acceleration_xyz, "
        "cnt, lng, lat, speed, signal) SELECT '20' || (10000 + i % 200), 1700000000 + i * 30, "
        "1700000000 + i * 30, 55.5, 0, 1234.5, 0, 0.85, 0, -162.5, 0, '12,-3,1001', i % 65536, "
        "'121.473701', '31.230416', 0, 180 FROM n; COMMIT;";
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) std::fprintf(stderr, "bench_backup: %s\n", msg ? msg : "build failed");
    sqlite3_free(msg);
    sqlite3_close(db);  // the last connection folds the WAL into the file
    if (rc != SQLITE_OK) return false;
    std::FILE* f = std::fopen(marker.c_str(), "w");
    if (f) std::fclose(f);
    return true;
}

void BM_BackupDatabase(benchmark::State& state) {
    const std::string target = work() + "/copy.db";
    for (auto _ : state) {
        ostrel::BackupResult r = ostrel::backupDatabase(source(), target);
        if (!r.ok) state.SkipWithError(r.error.c_str());
        state.counters["MB"] = static_cast<double>(r.bytes) / 1e6;
    }
}

void BM_PlainFileCopy(benchmark::State& state) {
    const std::string target = work() + "/plain.db";
    for (auto _ : state) {
        std::error_code ec;
        if (!fs::copy_file(source(), target, fs::copy_options::overwrite_existing, ec))
            state.SkipWithError(ec.message().c_str());
    }
}

}  // namespace

BENCHMARK(BM_BackupDatabase)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

int main(int argc, char** argv) {
    if (!build()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
