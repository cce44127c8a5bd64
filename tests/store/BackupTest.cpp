// Copies of the database while reports are being stored, and the daily copy
// with its pruning.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/Config.h"
#include "store/DailyBackup.h"
#include "store/DatabaseBackup.h"
#include "support/CommittingWriter.h"
#include "support/SqliteRows.h"
#include "support/TestEnv.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

long long scalarOf(const std::string& db, const std::string& sql) {
    auto rows = selectRows(db, sql);
    if (!rows || rows->empty()) return -1;
    return rows->front().begin()->second.asInt();
}

std::string textOf(const std::string& db, const std::string& sql) {
    auto rows = selectRows(db, sql);
    if (!rows || rows->empty()) return "(no answer)";
    return rows->front().begin()->second.toText();
}

// The copy holds rows 0..n-1 of the writer without a gap, for n between the
// rows committed before the copy began and those committed when it ended.
void expectConsistentCopy(const std::string& copy, long long before, long long after) {
    EXPECT_EQ(textOf(copy, "PRAGMA integrity_check"), "ok");
    const long long rows =
        scalarOf(copy, "SELECT count(*) FROM his_data WHERE product_id = '2012345678'");
    EXPECT_GE(rows, before) << "a committed row is missing from the copy";
    EXPECT_LE(rows, after);
    EXPECT_EQ(scalarOf(copy, "SELECT max(cnt) FROM his_data WHERE product_id = '2012345678'"),
              rows - 1);
    // WAL mode travels with the file header, so a restored copy behaves like the original.
    EXPECT_EQ(textOf(copy, "PRAGMA journal_mode"), "wal");
}

TEST(DatabaseBackup, ACopyTakenWhileReportsAreStoredHoldsEveryCommittedRow) {
    TestInstall install;
    // Enough pages that the copy takes a while next to the writer.
    ASSERT_TRUE(selectRows(
        install.dbPath(),
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO his_data (product_id, time, acceleration_xyz) "
        "SELECT 'filler', i, printf('%0200d', i) FROM n"));
    CommittingWriter writer(install.dbPath());
    writer.start();
    ASSERT_TRUE(writer.waitFor(100)) << writer.failure();
    const std::string copy = install.base() + "/copy.db";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const long long before = writer.committed();
        BackupResult result = backupDatabase(install.dbPath(), copy);
        const long long after = writer.committed();
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.bytes, static_cast<long long>(fs::file_size(copy)));
        EXPECT_GT(result.pages, 0);
        expectConsistentCopy(copy, before, after);
        EXPECT_EQ(scalarOf(copy, "SELECT count(*) FROM his_data WHERE product_id = 'filler'"),
                  20000);
        EXPECT_FALSE(fs::exists(copy + ".partial"));
    }
    writer.stop();
    EXPECT_EQ(writer.failure(), "") << "the writer was held up by the copy";
}

TEST(DatabaseBackup, RefusalsLeaveTheTargetAsItWas) {
    TestInstall install;
    ASSERT_TRUE(writeFile(install.base() + "/old.db", "earlier copy"));
    struct Case {
        const char* what;
        std::string source;
        std::string target;
        const char* reason;
    };
    const Case cases[] = {
        {"the database itself", install.dbPath(), install.base() + "/bin/../bin/data.db", "itself"},
        {"a folder that does not exist", install.dbPath(), install.base() + "/no/such/copy.db",
         "does not exist"},
        {"a folder as the target", install.dbPath(), install.base() + "/bin", "is a folder"},
        {"no database", install.base() + "/missing.db", install.base() + "/old.db",
         "does not exist"},
        {"a source that is no database", install.configPath(), install.base() + "/old.db", ""},
    };
    const std::string dbBytes = readFile(install.dbPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupResult result = backupDatabase(c.source, c.target);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
        EXPECT_EQ(readFile(install.base() + "/old.db"), "earlier copy");
        EXPECT_FALSE(fs::exists(c.target + ".partial"));
    }
    EXPECT_EQ(readFile(install.dbPath()), dbBytes);
}

class DailyBackupTest : public ::testing::Test {
protected:
    // 2024-03-01 12:00 UTC; the tests run with the process's own time zone, so
    // they step whole days from noon.
    static constexpr int64_t kNoon = 1709294400;
    static constexpr int64_t kDay = 86400;

    void setKeys(const std::string& dir, const std::string& keep) {
        ASSERT_TRUE(install_.config().set("DEFAULT", "backup_dir", Value(dir)));
        ASSERT_TRUE(install_.config().set("DEFAULT", "backup_keep", Value(keep)));
    }
    std::string backups() const { return install_.base() + "/backups"; }

    TestInstall install_;
    DailyBackup daily_{&install_.config(), install_.base()};
};

TEST_F(DailyBackupTest, OneCopyADayAndTheNewestKept) {
    setKeys("backups", "3");  // relative to the base directory
    ASSERT_TRUE(fs::create_directories(backups()));
    ASSERT_TRUE(writeFile(backups() + "/notes.txt", "not a copy"));
    ASSERT_TRUE(writeFile(backups() + "/data-1999.db", "not a copy either"));

    for (int day = 0; day < 5; ++day) {
        for (int pass = 0; pass < 3; ++pass) daily_.housekeeping(kNoon + day * kDay + pass * 3600);
    }
    const auto copies = DailyBackup::copiesIn(backups());
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0], DailyBackup::fileNameFor(kNoon + 4 * kDay));
    EXPECT_EQ(copies[2], DailyBackup::fileNameFor(kNoon + 2 * kDay));
    EXPECT_EQ(textOf(backups() + "/" + copies[0], "PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(fs::exists(backups() + "/notes.txt"));
    EXPECT_TRUE(fs::exists(backups() + "/data-1999.db"));
    EXPECT_NE(install_.errorLogText().find("daily backup written: "), std::string::npos);

    // A restart on the same day makes no second copy.
    const auto written = fs::last_write_time(backups() + "/" + copies[0]);
    DailyBackup restarted(&install_.config(), install_.base());
    restarted.housekeeping(kNoon + 4 * kDay + 7200);
    EXPECT_EQ(fs::last_write_time(backups() + "/" + copies[0]), written);
}

TEST_F(DailyBackupTest, SettingsThatTurnItOffOrCannotBeUsed) {
    struct Case {
        const char* what;
        std::string dir;
        std::string keep;
        size_t copies;
        const char* logged;
    };
    const Case cases[] = {
        {"empty folder: off", "", "3", 0, nullptr},
        {"keep not a number: copies stay", "backups", "many", 1,
         "backup_keep is not a whole number"},
        {"keep 0: copies stay", "backups", "0", 1, "backup_keep is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(backups());
        if (!c.dir.empty()) {
            fs::create_directories(backups());
            ASSERT_TRUE(writeFile(backups() + "/data-20000101.db", "an old copy"));
        }
        setKeys(c.dir, c.keep);
        DailyBackup daily(&install_.config(), install_.base());
        const size_t logBefore = install_.errorLogLines();
        daily.housekeeping(kNoon);
        EXPECT_EQ(fs::exists(backups()) ? DailyBackup::copiesIn(backups()).size() : 0u,
                  c.copies + (c.dir.empty() ? 0 : 1));
        const std::string log = install_.errorLogText();
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        } else {
            EXPECT_EQ(install_.errorLogLines(), logBefore) << log;
        }
    }
}

TEST_F(DailyBackupTest, AFailedCopyIsLoggedOnceAndTriedAgainAnHourLater) {
    ASSERT_TRUE(writeFile(install_.base() + "/taken", "a file where the folder should be"));
    setKeys("taken", "3");
    const size_t before = install_.errorLogLines();
    for (int pass = 0; pass < 100; ++pass) daily_.housekeeping(kNoon + pass);
    EXPECT_EQ(install_.errorLogLines(), before + 1) << install_.errorLogText();
    EXPECT_NE(install_.errorLogText().find("daily backup into"), std::string::npos);

    ASSERT_TRUE(fs::remove(install_.base() + "/taken"));
    daily_.housekeeping(kNoon + 1800);  // still waiting
    EXPECT_FALSE(fs::exists(install_.base() + "/taken"));
    daily_.housekeeping(kNoon + DailyBackup::retrySeconds);
    EXPECT_EQ(DailyBackup::copiesIn(install_.base() + "/taken").size(), 1u);
}

}  // namespace
}  // namespace ostrel::test
