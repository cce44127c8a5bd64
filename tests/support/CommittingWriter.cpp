#include "support/CommittingWriter.h"

#include <sqlite3.h>

#include <chrono>

namespace ostrel::test {

void CommittingWriter::start() {
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void CommittingWriter::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

bool CommittingWriter::waitFor(long long rows) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (committed_ < rows && !failed_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return committed_ >= rows;
}

std::string CommittingWriter::failure() const { return failed_ ? failure_ : std::string(); }

void CommittingWriter::run() {
    sqlite3* db = nullptr;
    auto fail = [&](const std::string& what) {
        failure_ = what + ": " + (db ? sqlite3_errmsg(db) : "no connection");
        failed_ = true;
    };
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        fail("open");
        sqlite3_close(db);
        return;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(
            db,
            "INSERT INTO his_data (product_id, time, cnt, pressure, pressure_status) "
            "VALUES ('2012345678', ?, ?, 1.5, 0)",
            -1, &insert, nullptr) != SQLITE_OK) {
        fail("prepare");
        sqlite3_close(db);
        return;
    }
    for (long long i = 0; !stop_; ++i) {
        sqlite3_bind_int64(insert, 1, 1700000000 + i);
        sqlite3_bind_int64(insert, 2, i);
        const bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
                        sqlite3_step(insert) == SQLITE_DONE &&
                        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_reset(insert);
        if (!ok) {
            fail("insert " + std::to_string(i));
            break;
        }
        committed_ = i + 1;
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

}  // namespace ostrel::test
