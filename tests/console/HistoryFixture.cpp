#include "HistoryFixture.h"

#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace ostrel::test {

namespace fs = std::filesystem;

Record historyRow(uint32_t number, int64_t time, const Record& fields) {
    Record row{
        {"product_id", "20" + std::to_string(number)},
        {"time", static_cast<long long>(time)},
        {"create_time", static_cast<long long>(time)},
        {"percent", 50.0},
        {"percent_status", 0},
        {"quality", 1234.5},
        {"quality_status", 0},
        {"pressure", 0.5},
        {"pressure_status", 0},
        {"temperature", -162.0},
        {"temperature_status", 0},
        {"liquid_height", 120},
        {"signal", 200},
    };
    for (const auto& [key, value] : fields) row.set(key, value);
    return row;
}

void addHistory(const std::string& dbPath, const Records& rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        QFAIL("history rows: database cannot be opened");
    }
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const Record& row : rows) {
        if (!ok) break;
        std::string columns, marks;
        for (const auto& [key, value] : row) {
            columns += (columns.empty() ? "" : ",") + key;
            marks += marks.empty() ? "?" : ",?";
        }
        const std::string sql = "INSERT INTO his_data (" + columns + ") VALUES (" + marks + ")";
        sqlite3_stmt* st = nullptr;
        ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
        int i = 1;
        for (const auto& entry : row) {
            if (!ok) break;
            const Value& v = entry.second;
            if (v.isInt())
                sqlite3_bind_int64(st, i, v.asInt());
            else if (v.isReal())
                sqlite3_bind_double(st, i, v.asReal());
            else if (v.isText())
                sqlite3_bind_text(st, i, v.asText().c_str(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(st, i);
            ++i;
        }
        if (ok) ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
    }
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    const std::string error = sqlite3_errmsg(db);
    sqlite3_close(db);
    if (!ok) QFAIL(("history rows: " + error).c_str());
}

TempHome::TempHome(bool withDesktop, const std::string& desktopName)
    : desktopName_(desktopName.empty() ? "Desktop" : desktopName) {
    hadHome_ = qEnvironmentVariableIsSet("HOME");
    oldHome_ = qgetenv("HOME");
    hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(dir_.path()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir_.path() + "/.config"));
    if (!desktopName.empty()) {
        fs::create_directories(dir_.path() + "/.config");
        std::ofstream(dir_.path() + "/.config/user-dirs.dirs")
            << "XDG_DESKTOP_DIR=\"$HOME/" << desktopName << "\"\n";
    }
    if (withDesktop) fs::create_directories(desktop());
}

TempHome::~TempHome() {
    if (hadHome_)
        qputenv("HOME", oldHome_);
    else
        qunsetenv("HOME");
    if (hadConfig_)
        qputenv("XDG_CONFIG_HOME", oldConfig_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

std::vector<std::string> TempHome::desktopFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::exists(desktop(), ec)) return names;
    for (const auto& entry : fs::directory_iterator(desktop(), ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ostrel::test
