// Schema versions: an old file brought to the current layout keeps every row,
// a failing step leaves the file as it was, a newer file is refused.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/SchemaMigration.h"
#include "support/SqliteRows.h"
#include "support/TestEnv.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

// Runs SQL text (several statements) on a file, creating it when asked.
void execFile(const std::string& db, const std::string& sql, bool create = false) {
    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, flags, nullptr), SQLITE_OK) << db;
    char* msg = nullptr;
    int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &msg);
    std::string why = msg ? msg : "";
    sqlite3_free(msg);
    sqlite3_close(raw);
    ASSERT_EQ(rc, SQLITE_OK) << why;
}

Records select(const std::string& db, const std::string& sql, const List& params = {}) {
    std::string error;
    auto rows = selectRows(db, sql, params, &error);
    EXPECT_TRUE(rows) << error;
    return rows.value_or(Records{});
}

long long versionOf(const std::string& db) {
    return select(db, "PRAGMA user_version").at(0).get("user_version").asInt();
}

std::string collapseBlanks(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// What a program relies on in a file: tables with their columns (order aside:
// ALTER TABLE appends), indexes, views and triggers, the parameter definitions
// and the version.
std::map<std::string, std::string> layoutOf(const std::string& db) {
    std::map<std::string, std::string> out;
    for (const Record& t : select(db,
                                  "SELECT type, name, sql FROM sqlite_master "
                                  "WHERE name NOT LIKE 'sqlite_%' ORDER BY name")) {
        const std::string type = t.get("type").toText(), name = t.get("name").toText();
        if (type != "table") {
            out[type + " " + name] = collapseBlanks(t.get("sql").toText());
            continue;
        }
        std::set<std::string> columns;
        for (const Record& c : select(db,
                                      "SELECT name, lower(type) AS type, \"notnull\", "
                                      "dflt_value, pk FROM pragma_table_info(?)",
                                      {Value(name)}))
            columns.insert(c.get("name").toText() + " " + c.get("type").toText() +
                           (c.get("notnull").asInt() ? " not null" : "") + " default=" +
                           c.get("dflt_value").toText() + " pk=" + c.get("pk").toText());
        std::string text;
        for (const std::string& c : columns) text += c + "; ";
        out["table " + name] = text;
    }
    std::string definitions;
    for (const Record& r : select(db, "SELECT * FROM sysinfo_coap ORDER BY uri")) {
        for (const auto& [key, value] : r) definitions += key + "=" + value.toText() + "|";
        definitions += "\n";
    }
    out["rows sysinfo_coap"] = definitions;
    out["user_version"] = std::to_string(versionOf(db));
    return out;
}

class MigrationTest : public ::testing::Test {
protected:
    std::string dbPath() const { return dir_.path() + "/data.db"; }

    // A file of version 0: the frozen layout of the release before versions.
    void makeLayoutZero() {
        const std::string layout = sourceDir() + "/tests/store/layout-0/";
        execFile(dbPath(), "PRAGMA journal_mode = WAL", true);
        execFile(dbPath(), "BEGIN;" + readFile(layout + "schema.sql") +
                               readFile(layout + "sysinfo_coap.sql") + "COMMIT;");
        ASSERT_EQ(versionOf(dbPath()), 0);
    }

    // A station's rows in every table it writes.
    void fillStation() {
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(insertRow(dbPath(), "his_data",
                                  Record{{"product_id", Value("2012345678")},
                                         {"time", Value(1700000000LL + i)},
                                         {"pressure", Value(1.25 + i)},
                                         {"pressure_status", Value(0LL)}}));
        ASSERT_TRUE(insertRow(dbPath(), "realtime_data",
                              Record{{"product_id", Value("2012345678")},
                                     {"device_name", Value("1号罐")},
                                     {"pressure_alarm", Value("0.2,1.6")}}));
        ASSERT_TRUE(insertRow(dbPath(), "device_config_log",
                              Record{{"cloud_id", Value(0LL)},
                                     {"product_id", Value("2012345678")},
                                     {"uri", Value("p4")},
                                     {"col_name", Value("pressure_alarm")},
                                     {"val", Value("0.2,1.6")},
                                     {"status", Value("1")}}));
        ASSERT_TRUE(insertRow(dbPath(), "rowdata_send",
                              Record{{"content", Value("40")}, {"is_send", Value("N")}}));
    }

    // The rows in the columns the file had at the first call: a migration may
    // add columns, never change what was there.
    std::map<std::string, std::string> stationRows() {
        std::map<std::string, std::string> out;
        for (const char* table : {"his_data", "realtime_data", "device_config_log", "rowdata_send",
                                  "device_auto_log", "test2_data", "device_position"}) {
            const bool first = !columnsAtStart_.count(table);
            std::set<std::string>& columns = columnsAtStart_[table];
            std::string text;
            for (const Record& r :
                 select(dbPath(), std::string("SELECT * FROM ") + table + " ORDER BY rowid")) {
                for (const auto& [key, value] : r) {
                    if (first) columns.insert(key);
                    if (columns.count(key)) text += key + "=" + value.toText() + "|";
                }
                text += "\n";
            }
            out[table] = text;
        }
        return out;
    }
    std::map<std::string, std::set<std::string>> columnsAtStart_;

    TempDir dir_;
};

TEST_F(MigrationTest, AnOldFileReachesTheFreshLayoutKeepingEveryRow) {
    const std::string fresh = builtDatabasePath();
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(versionOf(fresh), currentSchemaVersion());

    makeLayoutZero();
    fillStation();
    const auto before = stationRows();

    MigrationResult result = migrateSchema(dbPath());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.fromVersion, 0);
    EXPECT_EQ(result.toVersion, currentSchemaVersion());
    EXPECT_EQ(result.applied.size(), schemaMigrations().size());

    // A change to schema.sql or sysinfo_coap.sql without its migration shows here.
    const auto migrated = layoutOf(dbPath()), expected = layoutOf(fresh);
    for (const auto& [what, text] : expected) {
        auto found = migrated.find(what);
        ASSERT_NE(found, migrated.end()) << what << " is missing after the migrations";
        EXPECT_EQ(found->second, text) << what;
    }
    for (const auto& [what, text] : migrated)
        EXPECT_TRUE(expected.count(what)) << what << " exists only in the migrated file";

    const auto after = stationRows();
    for (const auto& [table, rows] : before) EXPECT_EQ(after.at(table), rows) << table;
    EXPECT_EQ(select(dbPath(), "PRAGMA integrity_check").at(0).get("integrity_check").toText(),
              "ok");

    // A second start finds nothing to do.
    MigrationResult again = migrateSchema(dbPath());
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_TRUE(again.applied.empty());
    EXPECT_EQ(again.fromVersion, currentSchemaVersion());
}

const std::vector<SchemaMigration> kSteps = {
    {1, "0001-alarm-notes",
     "CREATE TABLE alarm_note (product_id varchar, note varchar);"
     "CREATE INDEX alarm_note_product ON alarm_note (product_id);"},
    {2, "0002-his-flag",
     "ALTER TABLE his_data ADD COLUMN checked int4 NOT NULL DEFAULT 0;"
     "INSERT OR IGNORE INTO sysinfo_coap (uri, pack_code, col_name, col_type, info, is_show) "
     "VALUES ('z9', 'B', 'checked', 'int', 'checked', 0);"},
};

TEST_F(MigrationTest, StepsRunInOrderFromTheFilesVersion) {
    struct Case {
        const char* what;
        int startVersion;
        std::vector<std::string> applied;
    };
    const Case cases[] = {
        {"from version 0 both steps", 0, {"0001-alarm-notes", "0002-his-flag"}},
        {"from version 1 only the second", 1, {"0002-his-flag"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dbPath());
        makeLayoutZero();
        fillStation();
        if (c.startVersion >= 1) execFile(dbPath(), kSteps[0].sql + "PRAGMA user_version = 1;");

        MigrationResult result = migrateSchema(dbPath(), kSteps);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.fromVersion, c.startVersion);
        EXPECT_EQ(result.toVersion, 2);
        EXPECT_EQ(result.applied, c.applied);
        EXPECT_EQ(versionOf(dbPath()), 2);
        EXPECT_EQ(select(dbPath(), "SELECT count(*) AS n FROM his_data WHERE checked = 0")
                      .at(0)
                      .get("n")
                      .asInt(),
                  50);
        EXPECT_EQ(select(dbPath(), "SELECT count(*) AS n FROM sysinfo_coap WHERE uri = 'z9'")
                      .at(0)
                      .get("n")
                      .asInt(),
                  1);
        EXPECT_EQ(select(dbPath(), "SELECT count(*) AS n FROM alarm_note").at(0).get("n").asInt(),
                  0);
    }
}

TEST_F(MigrationTest, AFailingStepLeavesTheFileAsItWas) {
    struct Case {
        const char* what;
        std::string secondStep;
        const char* reason;
    };
    const Case cases[] = {
        {"bad statement", "ALTER TABLE no_such_table ADD COLUMN x int4;", "no_such_table"},
        {"step ends the transaction", "COMMIT; CREATE TABLE late (x int4);", ""},
        {"constraint", "INSERT INTO sysinfo_coap (uri) SELECT uri FROM sysinfo_coap LIMIT 1;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dbPath());
        makeLayoutZero();
        fillStation();
        const auto layoutBefore = layoutOf(dbPath());
        const auto rowsBefore = stationRows();
        std::vector<SchemaMigration> steps = {kSteps[0], {2, "0002-broken", c.secondStep}};

        MigrationResult result = migrateSchema(dbPath(), steps);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("0002-broken"), std::string::npos) << result.error;
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
        EXPECT_NE(result.error.find("left at version 0"), std::string::npos) << result.error;
        EXPECT_TRUE(result.applied.empty());
        // The first step's table went with the rollback.
        EXPECT_EQ(layoutOf(dbPath()), layoutBefore);
        EXPECT_EQ(stationRows(), rowsBefore);
    }
}

TEST_F(MigrationTest, ANewerFileIsRefusedUntouched) {
    makeLayoutZero();
    fillStation();
    execFile(dbPath(), "PRAGMA user_version = 7");
    const std::string bytes = readFile(dbPath());

    MigrationResult result = migrateSchema(dbPath(), kSteps);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.fromVersion, 7);
    EXPECT_NE(result.error.find("schema version 7, newer than this program knows (2)"),
              std::string::npos)
        << result.error;
    EXPECT_EQ(versionOf(dbPath()), 7);
    EXPECT_EQ(readFile(dbPath()), bytes);
}

TEST_F(MigrationTest, MissingOrForeignFilesAreReportedNotCreated) {
    MigrationResult missing = migrateSchema(dbPath(), kSteps);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("unable to open database file"), std::string::npos)
        << missing.error;
    EXPECT_FALSE(fs::exists(dbPath()));

    ASSERT_TRUE(writeFile(dbPath(), std::string(4096, 'x')));
    MigrationResult foreign = migrateSchema(dbPath(), kSteps);
    EXPECT_FALSE(foreign.ok);
    EXPECT_NE(foreign.error.find("not a database"), std::string::npos) << foreign.error;
    EXPECT_EQ(readFile(dbPath()), std::string(4096, 'x'));

    std::vector<SchemaMigration> gap = {{2, "0002-gap", ""}};
    fs::remove(dbPath());
    makeLayoutZero();
    MigrationResult outOfOrder = migrateSchema(dbPath(), gap);
    EXPECT_FALSE(outOfOrder.ok);
    EXPECT_EQ(versionOf(dbPath()), 0);
}

}  // namespace
}  // namespace ostrel::test
