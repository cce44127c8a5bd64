#include "StoreBenchData.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace ostrel::bench {

namespace {

// Bumped whenever the generated content changes, so stale caches are rebuilt.
constexpr int kLayoutVersion = 5;
constexpr int64_t kYear = 365LL * 86400;
constexpr int64_t kEnd = 1735689600;  // 2025-01-01 00:00:00 UTC

struct Db {
    sqlite3* db = nullptr;
    ~Db() { sqlite3_close(db); }
    bool exec(const std::string& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
        std::fprintf(stderr, "bench data: %s: %s\n", sql.substr(0, 80).c_str(), msg ? msg : "");
        sqlite3_free(msg);
        return false;
    }
};

struct Stmt {
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

// Deterministic generator, so every cache holds the same rows.
struct Random {
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

int userVersion(sqlite3* db) {
    Stmt st;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st.s, nullptr) != SQLITE_OK) return -1;
    return sqlite3_step(st.s) == SQLITE_ROW ? sqlite3_column_int(st.s, 0) : -1;
}

bool fill(Db& d) {
    // Index definitions come from the installed file and are put back as they were.
    std::vector<std::string> indexes;
    {
        Stmt st;
        sqlite3_prepare_v2(
            d.db,
            "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'his_data' "
            "AND sql IS NOT NULL",
            -1, &st.s, nullptr);
        while (sqlite3_step(st.s) == SQLITE_ROW)
            indexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)));
    }
    if (!d.exec("PRAGMA journal_mode = OFF") || !d.exec("PRAGMA synchronous = OFF") ||
        !d.exec("PRAGMA cache_size = -262144"))
        return false;
    if (!d.exec("BEGIN")) return false;
    for (const std::string& sql : indexes) {
        std::string name = sql.substr(sql.find("INDEX ") + 6);
        name = name.substr(0, name.find(' '));
        if (!d.exec("DROP INDEX " + name)) return false;
    }

    Random rnd;
    {
        Stmt st;
        sqlite3_prepare_v2(
            d.db,
            "INSERT INTO realtime_data (product_id, device_name, signal, percent, pressure, "
            "temperature, percent_status, pressure_status, temperature_status, quality, "
            "quality_status, pressure_alarm, liquid_alarm, temperature_alarm, media, vessel_type, "
            "nominal_volume, vessel_diameter, dataup_interval, create_time, update_time, "
            "up_numbers) "
            "VALUES (?, ?, 200, 50.0, 0.8, -150.0, 0, 0, 0, 1000.0, 0, '0.2,1.6', '10,90', "
            "'-196,60', 0, 0, 20000, 2000, 600, ?, ?, 50000)",
            -1, &st.s, nullptr);
        for (int i = 0; i < StoreBenchData::instruments; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "储罐%03d", i + 1);
            std::string pid = StoreBenchData::productId(i);
            sqlite3_bind_text(st.s, 1, pid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st.s, 2, name, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st.s, 3, kEnd - kYear);
            sqlite3_bind_int64(st.s, 4, kEnd);
            if (sqlite3_step(st.s) != SQLITE_DONE) return false;
            sqlite3_reset(st.s);
        }
    }
    {
        Stmt st;
        sqlite3_prepare_v2(
            d.db,
            "INSERT INTO his_data (product_id, time, create_time, percent, percent_status, "
            "quality, "
            "quality_status, pressure, pressure_status, temperature, temperature_status, "
            "liquid_height, acceleration_xyz, cnt, lng, lat, speed, signal) "
            "VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, '0,0,1', ?, '120.123456', '30.654321', "
            "0.0, ?)",
            -1, &st.s, nullptr);
        std::vector<std::string> pids;
        for (int i = 0; i < StoreBenchData::instruments; ++i)
            pids.push_back(StoreBenchData::productId(i));
        const int64_t perInstrument = StoreBenchData::historyRows / StoreBenchData::instruments;
        const int64_t step = kYear / perInstrument;
        for (int64_t k = 0; k < perInstrument; ++k) {
            for (int i = 0; i < StoreBenchData::instruments; ++i) {
                const int64_t t = kEnd - kYear + k * step + (i * 7) % step;
                const int roll = rnd.below(1000);
                // About 2 % of the reports carry a level or pressure alarm;
                // some instruments have no temperature sensor (132).
                const int percentStatus = roll < 12 ? 1 + roll % 2 : 0;
                const int pressureStatus = roll >= 12 && roll < 20 ? (roll % 3 == 0 ? 120 : 2) : 0;
                const int temperatureStatus = i % 10 == 0 ? 132 : (roll >= 990 ? 130 : 0);
                const double percent = rnd.below(1001) / 10.0;
                sqlite3_bind_text(st.s, 1, pids[static_cast<size_t>(i)].c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_int64(st.s, 2, t);
                sqlite3_bind_int64(st.s, 3, t + 1);
                sqlite3_bind_double(st.s, 4, percent);
                sqlite3_bind_int(st.s, 5, percentStatus);
                sqlite3_bind_double(st.s, 6, percent * 84.4);
                sqlite3_bind_double(st.s, 7, rnd.below(1600) / 1000.0);
                sqlite3_bind_int(st.s, 8, pressureStatus);
                sqlite3_bind_double(st.s, 9, -150.0 + rnd.below(300) / 10.0);
                sqlite3_bind_int(st.s, 10, temperatureStatus);
                if (i % 4 == 2)
                    sqlite3_bind_int(st.s, 11, rnd.below(300));
                else
                    sqlite3_bind_null(st.s, 11);
                sqlite3_bind_int64(st.s, 12, k % 65536);
                sqlite3_bind_int(st.s, 13, 100 + rnd.below(156));
                if (sqlite3_step(st.s) != SQLITE_DONE) {
                    std::fprintf(stderr, "bench data: %s\n", sqlite3_errmsg(d.db));
                    return false;
                }
                sqlite3_reset(st.s);
            }
        }
    }
    {
        Stmt st;
        sqlite3_prepare_v2(
            d.db,
            "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
            "create_time, end_time, creator_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            -1, &st.s, nullptr);
        const char* statuses[] = {"3", "7", "server"};
        const std::string pid = StoreBenchData::configuredProduct();
        for (int n = 0; n <= StoreBenchData::closedConfigEntries; ++n) {
            const bool pending = n == StoreBenchData::closedConfigEntries;
            const int64_t created = kEnd - kYear + n * 3000;
            sqlite3_bind_int(st.s, 1, n % 3 == 2 ? n + 1 : 0);
            sqlite3_bind_text(st.s, 2, pid.c_str(), -1, SQLITE_TRANSIENT);
            const bool alarm = pending || n % 2;
            sqlite3_bind_text(st.s, 3, alarm ? "p4" : "s0", -1, SQLITE_STATIC);
            sqlite3_bind_text(st.s, 4, alarm ? "pressure_alarm" : "dataup_interval", -1,
                              SQLITE_STATIC);
            sqlite3_bind_text(st.s, 5, pending ? "0.2,1.6" : (n % 2 ? "0.1,1.5" : "600"), -1,
                              SQLITE_STATIC);
            sqlite3_bind_text(st.s, 6, pending ? "1" : statuses[n % 3], -1, SQLITE_STATIC);
            sqlite3_bind_int64(st.s, 7, created);
            if (pending)
                sqlite3_bind_null(st.s, 8);
            else
                sqlite3_bind_int64(st.s, 8, created + 600);
            sqlite3_bind_int(st.s, 9, n % 3 == 2 ? 1 : 0);
            if (sqlite3_step(st.s) != SQLITE_DONE) return false;
            sqlite3_reset(st.s);
        }
    }
    for (const std::string& sql : indexes)
        if (!d.exec(sql)) return false;
    if (!d.exec("COMMIT")) return false;
    return d.exec("PRAGMA user_version = " + std::to_string(kLayoutVersion)) &&
           d.exec("PRAGMA journal_mode = WAL");
}

}  // namespace

std::string StoreBenchData::productId(int index) { return "20" + std::to_string(10000001 + index); }

std::string StoreBenchData::configuredProduct() { return productId(17); }

bool StoreBenchData::ensure(const std::string& installedDb, const std::string& cachePath) {
    {
        Db d;
        if (fs::exists(cachePath) &&
            sqlite3_open_v2(cachePath.c_str(), &d.db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            userVersion(d.db) == kLayoutVersion)
            return true;
    }
    const auto started = std::chrono::steady_clock::now();
    std::fprintf(stderr, "building %s (%lld history rows) ...\n", cachePath.c_str(),
                 static_cast<long long>(historyRows));
    const std::string tmp = cachePath + ".tmp";
    std::error_code ec;
    fs::create_directories(fs::path(cachePath).parent_path(), ec);
    fs::remove(tmp, ec);
    if (!fs::copy_file(installedDb, tmp, ec)) {
        std::fprintf(stderr, "bench data: cannot copy %s: %s\n", installedDb.c_str(),
                     ec.message().c_str());
        return false;
    }
    {
        Db d;
        if (sqlite3_open_v2(tmp.c_str(), &d.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            !fill(d)) {
            fs::remove(tmp, ec);
            return false;
        }
    }
    fs::rename(tmp, cachePath, ec);
    if (ec) return false;
    std::fprintf(stderr, "built in %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return true;
}

int64_t StoreBenchData::newestTime(const std::string& path) {
    Db d;
    if (sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 0;
    Stmt st;
    sqlite3_prepare_v2(d.db, "SELECT max(time) FROM his_data", -1, &st.s, nullptr);
    return sqlite3_step(st.s) == SQLITE_ROW ? sqlite3_column_int64(st.s, 0) : 0;
}

}  // namespace ostrel::bench
