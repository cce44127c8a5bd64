#include "HisDataGenerator.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace ostrel::bench {

namespace {

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

bool exec(sqlite3* db, const char* sql, std::string* error) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
    *error = std::string(sql) + ": " + (msg ? msg : "failed");
    sqlite3_free(msg);
    return false;
}

Stmt prepare(sqlite3* db, const char* sql, std::string* error) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        *error = std::string(sql) + ": " + sqlite3_errmsg(db);
        return Stmt();
    }
    return Stmt(s);
}

// A small deterministic generator, so every build makes the same file.
struct Lcg {
    uint64_t state = 88172645463325252ull;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    double unit() { return next() / 2147483648.0; }
};

}  // namespace

std::vector<std::string> generatedProductIds(const HistoryShape& shape) {
    std::vector<std::string> ids;
    for (int i = 0; i < shape.instruments; ++i) ids.push_back("20" + std::to_string(500000 + i));
    return ids;
}

bool generateHistory(const std::string& dbPath, const HistoryShape& shape, std::string* error) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        *error = "cannot open " + dbPath;
        sqlite3_close(raw);
        return false;
    }
    Db db(raw);
    if (!exec(db.get(),
              "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
              "PRAGMA cache_size = -262144;",
              error))
        return false;

    const std::vector<std::string> ids = generatedProductIds(shape);
    if (!exec(db.get(), "BEGIN", error)) return false;
    Stmt device = prepare(db.get(),
                          "INSERT INTO realtime_data (product_id, device_name, vessel_type, "
                          "vessel_diameter, nominal_volume, media, liquid_alarm, pressure_alarm, "
                          "temperature_alarm, psensor_type, product_version, pressure_status, "
                          "temperature_status, percent_status, pressure_confirm, "
                          "temperature_confirm, percent_confirm, up_numbers, create_time, "
                          "update_time) VALUES (?, ?, 0, 2000, 10000, 0, '10,90', '0.1,1.6', "
                          "'-196,60', 2, 'LT-200', 0, 0, 0, 0, 0, 0, 2, ?, ?)",
                          error);
    if (!device) return false;
    for (const std::string& id : ids) {
        sqlite3_reset(device.get());
        sqlite3_bind_text(device.get(), 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(device.get(), 2, ("tank " + id).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(device.get(), 3, shape.firstTime);
        sqlite3_bind_int64(device.get(), 4, shape.firstTime);
        if (sqlite3_step(device.get()) != SQLITE_DONE) {
            *error = std::string("realtime_data: ") + sqlite3_errmsg(db.get());
            return false;
        }
    }

    Stmt his = prepare(db.get(),
                       "INSERT INTO his_data (product_id, time, create_time, percent, "
                       "percent_status, quality, quality_status, pressure, pressure_status, "
                       "temperature, temperature_status, liquid_height, acceleration_xyz, cnt, "
                       "lng, lat, speed, signal) VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, NULL, "
                       "'0,0,1', ?, '120.123456', '30.654321', 0.0, ?)",
                       error);
    if (!his) return false;
    Lcg rng;
    for (int64_t i = 0; i < shape.rows; ++i) {
        const size_t inst = static_cast<size_t>(i % shape.instruments);
        const int64_t time = shape.firstTime + (i / shape.instruments) * shape.stepSeconds;
        const double percent = static_cast<int>(rng.unit() * 1000) / 10.0;
        const bool abnormal = rng.next() % 50 == 0;
        sqlite3_stmt* s = his.get();
        sqlite3_reset(s);
        sqlite3_bind_text(s, 1, ids[inst].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, time);
        sqlite3_bind_int64(s, 3, time + 1);
        sqlite3_bind_double(s, 4, percent);
        sqlite3_bind_int(s, 5, abnormal ? 2 : 0);
        sqlite3_bind_double(s, 6, 10000 * 0.422 * percent / 100);
        sqlite3_bind_double(s, 7, static_cast<int>(rng.unit() * 1600) / 1000.0);
        sqlite3_bind_int(s, 8, abnormal ? 120 : 0);
        sqlite3_bind_double(s, 9, -160.0 + static_cast<int>(rng.unit() * 100) / 10.0);
        sqlite3_bind_int(s, 10, 0);
        sqlite3_bind_int(s, 11, static_cast<int>(i / shape.instruments % 65536));
        sqlite3_bind_int(s, 12, static_cast<int>(rng.next() % 256));
        if (sqlite3_step(s) != SQLITE_DONE) {
            *error = std::string("his_data: ") + sqlite3_errmsg(db.get());
            return false;
        }
        if (i % 200000 == 199999 &&
            !(exec(db.get(), "COMMIT", error) && exec(db.get(), "BEGIN", error)))
            return false;
    }
    if (!exec(db.get(), "COMMIT", error)) return false;
    // The program's connections expect the write-ahead journal.
    return exec(db.get(), "PRAGMA journal_mode = WAL; ANALYZE;", error);
}

int64_t historyRows(const std::string& dbPath) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return -1;
    }
    Db db(raw);
    std::string error;
    Stmt s = prepare(db.get(), "SELECT MAX(rowid) FROM his_data", &error);
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(s.get(), 0);
}

}  // namespace ostrel::bench
