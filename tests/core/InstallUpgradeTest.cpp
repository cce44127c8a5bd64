// `cmake --install` over a station of the previous release: history rows and
// settings stay, new keys arrive, and the next start brings the database to
// the current schema.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/Config.h"
#include "ostrel_version.h"
#include "store/SchemaMigration.h"
#include "support/ChildProcess.h"
#include "support/SqliteRows.h"
#include "support/TestEnv.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

int install(const std::string& prefix, const std::string& logFile) {
    const std::string command = std::string("\"") + OSTREL_CMAKE + "\" --install \"" + binaryDir() +
                                "\" --prefix \"" + prefix + "\" >>\"" + logFile + "\" 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void execSql(const std::string& db, const std::string& sql, bool create = false) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw,
                              SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), nullptr),
              SQLITE_OK);
    char* msg = nullptr;
    int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &msg);
    std::string why = msg ? msg : "";
    sqlite3_free(msg);
    sqlite3_close(raw);
    ASSERT_EQ(rc, SQLITE_OK) << why;
}

std::map<std::string, std::string> tablesOf(const std::string& db) {
    std::map<std::string, std::string> out;
    auto rows = selectRows(
        db,
        "SELECT name, (SELECT group_concat(name) FROM pragma_table_info(m.name)) AS cols "
        "FROM sqlite_master m WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    if (rows)
        for (const Record& r : *rows) out[r.get("name").toText()] = r.get("cols").toText();
    return out;
}

TEST(InstallUpgrade, InstallingOverAStationOfThePreviousReleaseKeepsItsDataAndSettings) {
    TempDir dir;
    const std::string prefix = dir.path() + "/station", log = dir.path() + "/install.log";
    ASSERT_EQ(install(prefix, log), 0) << readFile(log);
    ASSERT_TRUE(fs::exists(prefix + "/ostrel-cloud"));
    ASSERT_EQ(readFile(prefix + "/conf/config.ini"), readFile(shippedConfigPath()));

    // Turn it into a station of the previous release: its database layout
    // (schema version 0) with history, its configuration without the keys
    // this release adds, its own serial port and version.
    const std::string db = prefix + "/bin/data.db";
    fs::remove(db);
    const std::string layout = sourceDir() + "/tests/store/layout-0/";
    execSql(db, "PRAGMA journal_mode = WAL", true);
    execSql(
        db,
        "BEGIN;" + readFile(layout + "schema.sql") + readFile(layout + "sysinfo_coap.sql") +
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
            "INSERT INTO his_data (product_id, time, cnt, pressure) "
            "SELECT '2012345678', 1700000000 + i, i, 1.5 FROM n;"
            "INSERT INTO realtime_data (product_id, device_name) VALUES ('2012345678', '1号罐');"
            "COMMIT;");
    std::string config = readFile(prefix + "/conf/config.ini");
    for (const auto& [from, to] : std::map<std::string, std::string>{
             {"serial_port = /dev/ttyUSB0\n", "serial_port = /dev/ttyS5   # the gateway\n"},
             {std::string("version = ") + OSTREL_VERSION + "\n", "version = 2.0.0.0\n"},
             {"backup_dir = \"\"\n", ""},
             {"backup_keep = 14\n", ""},
             {"baudrate = 115200\n", "baudrate = 115200\n# station note\n"}}) {
        size_t at = config.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        config.replace(at, from.size(), to);
    }
    ASSERT_TRUE(writeFile(prefix + "/conf/config.ini", config));
    const std::string dbBytes = readFile(db);

    ASSERT_EQ(install(prefix, log), 0) << readFile(log);
    EXPECT_NE(readFile(log).find("Kept: " + db), std::string::npos) << readFile(log);

    // The database file is the station's, byte for byte.
    EXPECT_EQ(readFile(db), dbBytes);
    // Every line of the configuration is kept, the new keys are added, the version follows.
    const std::string upgraded = readFile(prefix + "/conf/config.ini");
    for (const char* line : {"serial_port = /dev/ttyS5   # the gateway\n", "# station note\n",
                             "backup_dir = \"\"\n", "backup_keep = 14\n"})
        EXPECT_NE(upgraded.find(line), std::string::npos) << line << "\n" << upgraded;
    EXPECT_NE(upgraded.find(std::string("version = ") + OSTREL_VERSION + "\n"), std::string::npos);
    // Every old line is still there, in its order (only the version changed).
    std::string oldLines = config;
    oldLines.replace(oldLines.find("version = 2.0.0.0\n"), 18,
                     std::string("version = ") + OSTREL_VERSION + "\n");
    size_t from = 0, added = 0;
    for (size_t at = 0, next; at < oldLines.size(); at = next + 1) {
        next = oldLines.find('\n', at);
        const std::string line = oldLines.substr(at, next - at + 1);
        size_t found = upgraded.find(line, from);
        ASSERT_NE(found, std::string::npos) << "lost or moved: " << line;
        added += std::count(upgraded.begin() + from, upgraded.begin() + found, '\n');
        from = found + line.size();
    }
    // The new keys with the comment above them and nothing else.
    EXPECT_EQ(added, 5u) << upgraded;

    // The next start (it ends at the missing serial port, after the schema step)
    // brings the file to the current layout with every row.
    ChildProcess start;
    std::string error;
    ASSERT_TRUE(start.start({{prefix + "/ostrel-cloud"},
                             {{"QT_QPA_PLATFORM", "offscreen"}},
                             prefix,
                             dir.path() + "/start.out",
                             false},
                            &error))
        << error;
    EXPECT_EQ(start.waitExit(20000), 1) << readFile(dir.path() + "/start.out");
    EXPECT_NE(readFile(dir.path() + "/start.out").find("/dev/ttyS5"), std::string::npos);
    auto version = selectRows(db, "PRAGMA user_version");
    ASSERT_TRUE(version && !version->empty());
    EXPECT_EQ(version->front().get("user_version").asInt(), currentSchemaVersion());
    EXPECT_EQ(tablesOf(db), tablesOf(builtDatabasePath()));
    auto rows = selectRows(db, "SELECT count(*) AS n, sum(cnt) AS s FROM his_data");
    ASSERT_TRUE(rows && !rows->empty());
    EXPECT_EQ(rows->front().get("n").asInt(), 500);
    EXPECT_EQ(rows->front().get("s").asInt(), 499 * 500 / 2);
    auto tank = selectRows(db, "SELECT device_name FROM realtime_data");
    ASSERT_TRUE(tank && tank->size() == 1u);
    EXPECT_EQ(tank->front().get("device_name").toText(), "1号罐");
}

}  // namespace
}  // namespace ostrel::test
