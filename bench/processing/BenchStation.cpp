#include "BenchStation.h"

#include <cstdio>
#include <filesystem>

#include "core/ErrorLog.h"
#include "store/DBUtil.h"
#include "store/SchemaMigration.h"
#include "store/SqliteConnection.h"

namespace fs = std::filesystem;

namespace ostrel::bench {

bool prepareStation(const std::string& base, const HistoryShape& shape, Station& station) {
    fs::create_directories(base + "/conf");
    fs::create_directories(base + "/bin");
    fs::create_directories(base + "/log");
    const std::string db = base + "/bin/data.db";
    fs::copy_file(OSTREL_BINARY_DIR "/conf/config.ini", base + "/conf/config.ini",
                  fs::copy_options::overwrite_existing);
    if (historyRows(db) < shape.rows) {
        std::fprintf(stderr, "building %lld history rows in %s ...\n",
                     static_cast<long long>(shape.rows), db.c_str());
        fs::remove(db);
        fs::remove(db + "-wal");
        fs::remove(db + "-shm");
        fs::copy_file(OSTREL_DATABASE, db);
        std::string error;
        if (!generateHistory(db, shape, &error)) {
            std::fprintf(stderr, "generation failed: %s\n", error.c_str());
            return false;
        }
    }
    std::fprintf(stderr, "history rows: %lld\n", static_cast<long long>(historyRows(db)));
    // As start-up does: a file kept from an older build lacks the newer tables,
    // and every report would then fail its journal part and log it.
    const MigrationResult migrated = migrateSchema(db);
    if (!migrated.ok) {
        std::fprintf(stderr, "migration failed: %s\n", migrated.error.c_str());
        return false;
    }
    if (!station.config.load(base + "/conf/config.ini") || !ErrorLog::open(base)) return false;
    AppContext& ctx = AppContext::instance();
    ctx.baseDir = base;
    ctx.config = &station.config;
    ctx.dataQueue = &station.data;
    ctx.commandQueue = &station.commands;
    return true;
}

Record telemetryReport(const std::string& productId, double pressure, long long time) {
    return Record{{"uri", "o2"},
                  {"product_id", productId},
                  {"l_sensor_type", 0},
                  {"l_sensor_val", 12.5},
                  {"percent", 55.5},
                  {"pressure", pressure},
                  {"temperature", -150.0},
                  {"acceleration_xyz", "0,0,1"},
                  {"cnt", 1},
                  {"lng", "120.0"},
                  {"lat", "30.0"},
                  {"speed", 0.0},
                  {"signal", 200},
                  {"time", time}};
}

FloorWriter::~FloorWriter() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(update_);
    sqlite3_close(db_);
}

std::string FloorWriter::open() {
    Records sync = DBUtil::executeQuery("PRAGMA synchronous");
    if (sync.empty()) return "synchronous setting unreadable";
    synchronous_ = sync.front().get("synchronous").toText();
    sqlite3_open_v2(DBUtil::databasePath().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db_, SqliteConnection::busyTimeoutMillis);
    const std::string pragmas = "PRAGMA synchronous = " + synchronous_ + "; PRAGMA cache_size = -" +
                                std::to_string(SqliteConnection::pageCacheKiB);
    sqlite3_exec(db_, pragmas.c_str(), nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(
        db_,
        "INSERT INTO his_data (product_id, percent, percent_status, quality, "
        "quality_status, pressure, pressure_status, temperature, temperature_status, "
        "acceleration_xyz, cnt, lng, lat, speed, signal, time, create_time, liquid_height) "
        "VALUES (?1, 55.5, 0, 2342.1, 0, 0.8, 0, -150.0, 0, '0,0,1', 1, '120.0', '30.0', "
        "0.0, 200, ?2, ?2, NULL)",
        -1, &insert_, nullptr);
    sqlite3_prepare_v2(
        db_,
        "UPDATE realtime_data SET l_sensor_type = 0, l_sensor_val = 12.5, percent = 55.5, "
        "pressure = 0.8, temperature = -150.0, acceleration_xyz = '0,0,1', cnt = 1, "
        "lng = '120.0', lat = '30.0', speed = 0.0, signal = 200, time = ?2, "
        "pressure_status = 0, temperature_status = 0, percent_status = 0, quality = 2342.1, "
        "quality_status = 0, maxneedkg = 5000.0, pressure_confirm = 0, "
        "temperature_confirm = 0, percent_confirm = 0, update_time = ?2, "
        "up_numbers = COALESCE(up_numbers, 1) + 1 WHERE product_id = ?1",
        -1, &update_, nullptr);
    if (!insert_ || !update_) return sqlite3_errmsg(db_);
    return {};
}

std::string FloorWriter::write(const std::string& productId, long long time) {
    std::string error;
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (sqlite3_stmt* st : {insert_, update_}) {
        sqlite3_bind_text(st, 1, productId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, time);
        if (sqlite3_step(st) != SQLITE_DONE) error = sqlite3_errmsg(db_);
        sqlite3_reset(st);
    }
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return error;
}

}  // namespace ostrel::bench
