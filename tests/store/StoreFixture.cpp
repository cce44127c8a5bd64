#include "StoreFixture.h"

#include <sqlite3.h>

#include <sstream>

#include "store/ConnectionCache.h"
#include "store/DBUtil.h"

namespace ostrel::test {

namespace {

void bindAll(sqlite3_stmt* stmt, const List& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        const Value& v = params[i];
        int idx = static_cast<int>(i + 1);
        if (v.isNull())
            sqlite3_bind_null(stmt, idx);
        else if (v.isInt())
            sqlite3_bind_int64(stmt, idx, v.asInt());
        else if (v.isReal())
            sqlite3_bind_double(stmt, idx, v.asReal());
        else
            sqlite3_bind_text(stmt, idx, v.toText().c_str(), -1, SQLITE_TRANSIENT);
    }
}

Records run(const std::string& path, const std::string& sql, const List& params) {
    sqlite3* db = nullptr;
    Records out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        sqlite3_close(db);
        return out;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
        sqlite3_close(db);
        return out;
    }
    bindAll(stmt, params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Record r;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    r.set(sqlite3_column_name(stmt, c),
                          Value(static_cast<long long>(sqlite3_column_int64(stmt, c))));
                    break;
                case SQLITE_FLOAT:
                    r.set(sqlite3_column_name(stmt, c), Value(sqlite3_column_double(stmt, c)));
                    break;
                case SQLITE_NULL:
                    r.set(sqlite3_column_name(stmt, c), Value());
                    break;
                default:
                    r.set(sqlite3_column_name(stmt, c),
                          Value(std::string(
                              reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)))));
            }
        }
        out.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

}  // namespace

void StoreTest::SetUp() {
    ConnectionCache::releaseThreadConnections();
    DBUtil::setDatabasePath(std::nullopt);
    clock_ = std::make_shared<ManualClock>(kNow * 1000);
    Clock::install(clock_);
    install_ = std::make_unique<TestInstall>();
    ASSERT_FALSE(builtDatabasePath().empty()) << "bin/data.db was not generated";
    logSeen_ = 0;
}

void StoreTest::TearDown() {
    ConnectionCache::releaseThreadConnections();
    DBUtil::setDatabasePath(std::nullopt);
    install_.reset();
    Clock::install(nullptr);
}

Records StoreTest::rows(const std::string& sql, const List& params) {
    return run(dbPath(), sql, params);
}

void StoreTest::exec(const std::string& sql, const List& params) { run(dbPath(), sql, params); }

Value StoreTest::scalar(const std::string& sql, const List& params) {
    Records r = rows(sql, params);
    if (r.empty() || r.front().empty()) return Value();
    return r.front().begin()->second;
}

std::vector<std::string> StoreTest::newLogLines() {
    std::vector<std::string> lines;
    std::istringstream in(install_->errorLogText());
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    std::vector<std::string> fresh(
        lines.begin() + static_cast<long>(std::min(logSeen_, lines.size())), lines.end());
    logSeen_ = lines.size();
    return fresh;
}

void StoreTest::addDevice(const std::string& productId, const Record& columns) {
    std::string names = "product_id";
    std::string marks = "?";
    List params{Value(productId)};
    for (const auto& [k, v] : columns) {
        names += ", " + k;
        marks += ", ?";
        params.push_back(v);
    }
    exec("INSERT INTO realtime_data (" + names + ") VALUES (" + marks + ")", params);
}

int64_t StoreTest::addPending(const std::string& productId, const std::string& uri,
                              const std::string& colName, const std::string& val,
                              const std::string& status) {
    exec(
        "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
        "create_time, creator_id) VALUES (0, ?, ?, ?, ?, ?, ?, 0)",
        {Value(productId), Value(uri), Value(colName), Value(val), Value(status),
         Value(static_cast<long long>(kNow))});
    return scalar("SELECT max(id) FROM device_config_log").asInt();
}

}  // namespace ostrel::test
