#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "StoreFixture.h"
#include "store/ConnectionCache.h"
#include "store/DBSqlHandle.h"
#include "store/DBUtil.h"
#include "store/SQLConn.h"
#include "store/SqliteConnection.h"

namespace fs = std::filesystem;

namespace ostrel::test {
namespace {

struct BindCase {
    const char* type;
    Value input;
    std::optional<Value> expected;
};

TEST(BindingRule, NumbersForNumericTypesTextOtherwise) {
    const BindCase cases[] = {
        {"int4", Value("12"), Value(12)},
        {"int8", Value(" 7 "), Value(7)},
        {"int2", Value(-3), Value(-3)},
        {"real", Value("1.5"), Value(1.5)},
        {"float", Value("-32768"), Value(-32768)},
        {"real", Value(2.25), Value(2.25)},
        {"INT4", Value("5"), Value(5)},
        {"real", Value(""), Value()},
        {"int4", Value(), Value()},
        {"real", Value("12,5"), std::nullopt},
        {"int4", Value("abc"), std::nullopt},
        {"real", Value("nan"), std::nullopt},
        {"real", Value("inf"), std::nullopt},
        {"int4", Value(List{Value(1), Value(2)}), std::nullopt},
        {"varchar", Value(12), Value("12")},
        {"varchar", Value(2.0), Value("2.0")},
        {"varchar", Value(0.00001), Value("1e-05")},
        {"varchar", Value(List{Value(-3), Value(0), Value(12)}), Value("-3,0,12")},
        {"varchar", Value("0.80"), Value("0.80")},
        {"varchar", Value(), Value()},
        // Only the five names bind as numbers.
        {"integer", Value(5), Value("5")},
        {"", Value(1.5), Value("1.5")},
    };
    for (const BindCase& c : cases) {
        std::optional<Value> got = DBUtil::bindValue(c.type, c.input);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.type << " " << c.input.toText();
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.type << " " << c.input.toText();
        }
    }
}

// Every DBUtil behaviour holds with kept and with per-operation connections.
class DBUtilTest : public StoreTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ConnectionCache::setKeepConnections(GetParam());
        StoreTest::SetUp();
    }
    void TearDown() override {
        StoreTest::TearDown();
        ConnectionCache::setKeepConnections(true);
    }
};

TEST_P(DBUtilTest, QueryReturnsRowsInStatementOrderWithNullsAndAliases) {
    addDevice("2002", {{"device_name", Value("B")}, {"percent", Value(12.5)}});
    addDevice("2001", {{"device_name", Value()}, {"percent", Value(-32768)}});
    newLogLines();
    Records r = DBUtil::executeQuery(
        "SELECT product_id, device_name, percent AS level FROM realtime_data ORDER BY product_id");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].get("product_id"), Value("2001"));
    EXPECT_TRUE(r[0].contains("device_name"));
    EXPECT_TRUE(r[0].get("device_name").isNull());
    EXPECT_EQ(r[0].get("level").asReal(), -32768.0);
    EXPECT_EQ(r[1].get("level"), Value(12.5));
    EXPECT_EQ(r[0].keys(), (std::vector<std::string>{"product_id", "device_name", "level"}));
    EXPECT_TRUE(newLogLines().empty());
}

TEST_P(DBUtilTest, WriteIsCommittedAtOnce) {
    ASSERT_TRUE(DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES (?, ?)",
                                          {Value("x'); DROP TABLE his_data; --"), Value(5)}));
    // Seen by an unrelated connection, the value stored as given.
    EXPECT_EQ(scalar("SELECT content FROM test2_data"), Value("x'); DROP TABLE his_data; --"));
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'his_data'").asInt(), 1);
}

struct FailureCase {
    const char* name;
    const char* sql;
    List params;
};

TEST_P(DBUtilTest, FailingStatementsLogThreeEntriesAndReturnTheFailureValue) {
    const FailureCase cases[] = {
        {"syntax", "SELEC 1", {}},
        {"missing table", "SELECT * FROM no_such_table", {}},
        {"missing column", "SELECT no_such_column FROM his_data", {}},
        {"two statements", "SELECT 1; SELECT 2", {}},
        {"too few values",
         "SELECT * FROM his_data WHERE product_id = ? AND time = ?",
         {Value("1")}},
        {"too many values", "SELECT 1", {Value(1)}},
        {"empty", "   ", {}},
    };
    for (const FailureCase& c : cases) {
        newLogLines();
        EXPECT_TRUE(DBUtil::executeQuery(c.sql, c.params).empty()) << c.name;
        auto lines = newLogLines();
        ASSERT_EQ(lines.size(), 3u) << c.name;
        EXPECT_NE(lines[1].find("DBUtil.cpp"), std::string::npos) << lines[1];
        EXPECT_FALSE(DBUtil::insertOrUpdateOne(c.sql, c.params)) << c.name;
        EXPECT_EQ(newLogLines().size(), 3u) << c.name;
    }
}

TEST_P(DBUtilTest, StatementOpeningATransactionIsRefusedAndLaterWritesStillCommit) {
    EXPECT_FALSE(DBUtil::insertOrUpdateOne("BEGIN"));
    EXPECT_EQ(newLogLines().size(), 3u);
    ASSERT_TRUE(
        DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('a', 1)"));
    EXPECT_EQ(scalar("SELECT count(*) FROM test2_data").asInt(), 1);
}

TEST_P(DBUtilTest, ConstraintFailureLeavesNothingBehind) {
    addDevice("2001");
    newLogLines();
    EXPECT_FALSE(DBUtil::insertOrUpdateOne("INSERT INTO realtime_data (product_id) VALUES (?)",
                                           {Value("2001")}));
    EXPECT_EQ(newLogLines().size(), 3u);
    EXPECT_EQ(scalar("SELECT count(*) FROM realtime_data").asInt(), 1);
}

TEST_P(DBUtilTest, MissingOrEmptyFileFailsEverythingAndCreatesNothing) {
    // Touch the file first so a kept connection exists when it disappears.
    ASSERT_TRUE(
        DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('a', 1)"));
    for (bool empty : {false, true}) {
        fs::remove(dbPath());
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(dbPath() + suffix);
        if (empty) {
            ASSERT_TRUE(writeFile(dbPath(), ""));
        }
        newLogLines();
        EXPECT_TRUE(DBUtil::executeQuery("SELECT * FROM test2_data").empty());
        // A kept connection on the removed file sees the empty one as a new
        // file: the switch is logged once, before the read's failure.
        const size_t switchLines = empty && GetParam() ? 3u : 0u;
        EXPECT_EQ(newLogLines().size(), 3u + switchLines);
        EXPECT_FALSE(
            DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('b', 2)"));
        EXPECT_EQ(newLogLines().size(), 3u);
        EXPECT_FALSE(DBUtil::columnTypes("test2_data"));
        EXPECT_EQ(newLogLines().size(), 3u);
        EXPECT_EQ(fs::exists(dbPath()), empty);
        if (empty) {
            EXPECT_EQ(fs::file_size(dbPath()), 0u);
        }
    }
}

TEST_P(DBUtilTest, ReplacedFileIsReadAfresh) {
    ASSERT_TRUE(
        DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('old', 1)"));
    ASSERT_EQ(DBUtil::executeQuery("SELECT * FROM test2_data").size(), 1u);
    // Restored from the installed copy while this thread still holds a connection.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(dbPath() + suffix);
    fs::copy_file(builtDatabasePath(), dbPath());
    EXPECT_TRUE(DBUtil::executeQuery("SELECT * FROM test2_data").empty());
    ASSERT_TRUE(
        DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('new', 2)"));
    EXPECT_EQ(scalar("SELECT content FROM test2_data"), Value("new"));
}

TEST_P(DBUtilTest, WriteWaitsForALockHeldByAnotherConnection) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(other,
                     "BEGIN IMMEDIATE; INSERT INTO test2_data (content, time) VALUES ('first', 1)",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    std::thread holder([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    const bool written =
        DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('second', 2)");
    holder.join();
    sqlite3_close(other);
    EXPECT_TRUE(written);
    Records r = rows("SELECT content FROM test2_data ORDER BY time");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].get("content"), Value("second"));
}

TEST_P(DBUtilTest, ConcurrentWritersAndAReaderLoseNothing) {
    addDevice("2001");
    constexpr int kThreads = 4;
    constexpr int kRows = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t, &failures] {
            for (int i = 0; i < kRows; ++i) {
                Record r{{"product_id", Value("2001")},
                         {"percent", Value(1.0)},
                         {"percent_status", Value(0)},
                         {"quality", Value()},
                         {"quality_status", Value(0)},
                         {"pressure", Value(0.5)},
                         {"pressure_status", Value(0)},
                         {"temperature", Value(-20.0)},
                         {"temperature_status", Value(0)},
                         {"acceleration_xyz", Value("0,0,0")},
                         {"cnt", Value(i)},
                         {"lng", Value("0.0")},
                         {"lat", Value("0.0")},
                         {"speed", Value(0.0)},
                         {"signal", Value(t)},
                         {"time", Value(kNow - t * 1000 - i)}};
                if (!DBSqlHandle::insertHisData(r) || !DBSqlHandle::updateRealtimeData(r))
                    ++failures;
            }
        });
    }
    // The console keeps reading while the workers write.
    int reads = 0;
    for (; reads < 20; ++reads) {
        if (!SQLConn::device_history_list(Value(1), "2001")) ++failures;
    }
    for (std::thread& w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM his_data").asInt(), kThreads * kRows);
    EXPECT_EQ(scalar("SELECT up_numbers FROM realtime_data").asInt(), kThreads * kRows + 1);
    EXPECT_TRUE(newLogLines().empty());
}

TEST_P(DBUtilTest, ColumnTypesComeFromTheTableInformation) {
    std::optional<ColumnTypes> t = DBUtil::columnTypes("his_data");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->at("product_id"), "varchar");
    EXPECT_EQ(t->at("time"), "int8");
    // SQLite reports the standard name in capitals; the rule reads names without case.
    EXPECT_EQ(t->at("speed"), "REAL");
    EXPECT_TRUE(DBUtil::isNumericType(t->at("speed")));
    EXPECT_EQ(t->size(), 18u);
    newLogLines();
    for (const char* bad : {"no_such_table", "his_data; DROP TABLE realtime_data"}) {
        EXPECT_FALSE(DBUtil::columnTypes(bad)) << bad;
        EXPECT_EQ(newLogLines().size(), 3u) << bad;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'realtime_data'").asInt(), 1);
}

TEST_P(DBUtilTest, PathOverridePointsTheStoreElsewhere) {
    TempDir other;
    const std::string path = other.path() + "/other.db";
    fs::copy_file(builtDatabasePath(), path);
    DBUtil::setDatabasePath(path);
    ASSERT_TRUE(
        DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('o', 1)"));
    DBUtil::setDatabasePath(std::nullopt);
    ConnectionCache::releaseThreadConnections();
    EXPECT_EQ(scalar("SELECT count(*) FROM test2_data").asInt(), 0);
    EXPECT_EQ(DBUtil::databasePath(), dbPath());
}

TEST_P(DBUtilTest, TransactionCommitsItsWritesTogether) {
    {
        StoreTransaction tx;
        ASSERT_TRUE(
            DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('a', 1)"));
        {
            StoreTransaction joined;  // a helper's own transaction joins the open one
            ASSERT_TRUE(DBUtil::insertOrUpdateOne(
                "INSERT INTO test2_data (content, time) VALUES ('b', 2)"));
            EXPECT_TRUE(joined.commit());
        }
        // Inside, the writes are seen; outside, nothing yet.
        EXPECT_EQ(DBUtil::executeQuery("SELECT * FROM test2_data").size(), 2u);
        EXPECT_EQ(scalar("SELECT count(*) FROM test2_data").asInt(), 0);
        EXPECT_TRUE(tx.commit());
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM test2_data").asInt(), 2);
    // Statements after the commit commit on their own again.
    ASSERT_TRUE(
        DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('c', 3)"));
    EXPECT_EQ(scalar("SELECT count(*) FROM test2_data").asInt(), 3);
    EXPECT_TRUE(newLogLines().empty());
}

TEST_P(DBUtilTest, FailedWriteLeavesNothingOfItsTransaction) {
    addDevice("2001");
    newLogLines();
    {
        StoreTransaction tx;
        ASSERT_TRUE(
            DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('a', 1)"));
        EXPECT_FALSE(
            DBUtil::insertOrUpdateOne("INSERT INTO realtime_data (product_id) VALUES ('2001')"));
        EXPECT_TRUE(tx.failed());
        EXPECT_EQ(newLogLines().size(), 3u);
        // Refused once the transaction failed: it would land on its own otherwise.
        EXPECT_FALSE(
            DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('b', 2)"));
        EXPECT_EQ(newLogLines().size(), 3u);
        EXPECT_FALSE(tx.commit());
        EXPECT_EQ(newLogLines().size(), 3u);
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM test2_data").asInt(), 0);
    {
        StoreTransaction dropped;  // ended without commit, as by an exception
        ASSERT_TRUE(
            DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('c', 3)"));
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM test2_data").asInt(), 0);
    ASSERT_TRUE(
        DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('d', 4)"));
    EXPECT_EQ(scalar("SELECT content FROM test2_data"), Value("d"));
}

TEST_P(DBUtilTest, TransactionThatCannotBeginFailsEveryWrite) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread holder([other] {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(SqliteConnection::busyTimeoutMillis + 500));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    {
        StoreTransaction tx;
        EXPECT_TRUE(tx.failed());
        EXPECT_EQ(newLogLines().size(), 3u);
        EXPECT_FALSE(
            DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES ('a', 1)"));
        EXPECT_FALSE(tx.commit());
    }
    holder.join();
    sqlite3_close(other);
    EXPECT_EQ(scalar("SELECT count(*) FROM test2_data").asInt(), 0);
}

// A column added by another connection is seen by the next writer call, also
// on a connection that already holds the table's map.
TEST_P(DBUtilTest, ColumnTypesFollowASchemaChange) {
    ASSERT_TRUE(DBUtil::columnTypes("test2_data"));
    EXPECT_EQ(DBUtil::columnTypes("test2_data")->size(), 2u);
    exec("ALTER TABLE test2_data ADD COLUMN extra int4");
    std::optional<ColumnTypes> t = DBUtil::columnTypes("test2_data");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), 3u);
    EXPECT_EQ(t->at("extra"), "int4");
    exec("DROP TABLE test2_data");
    newLogLines();
    EXPECT_FALSE(DBUtil::columnTypes("test2_data"));
    EXPECT_EQ(newLogLines().size(), 3u);
}

// Kept statements stay within their bound and give the same results as fresh ones.
TEST_P(DBUtilTest, KeptStatementsAreBoundedAndRebound) {
    const size_t texts = SqliteConnection::statementCacheSize + 10;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < texts; ++i) {
            const std::string sql = "SELECT ? + " + std::to_string(i) + " AS v";
            Records r = DBUtil::executeQuery(sql, {Value(static_cast<long long>(round))});
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].get("v"), Value(static_cast<long long>(i + round)));
        }
    }
    std::string error;
    auto conn = ConnectionCache::acquire(dbPath(), ConnectionCache::User::Store, &error);
    ASSERT_TRUE(conn) << error;
    EXPECT_LE(conn->keptStatements(), SqliteConnection::statementCacheSize);
    // A kept statement holds no snapshot: another connection's write is seen next time.
    EXPECT_TRUE(DBUtil::executeQuery("SELECT * FROM test2_data").empty());
    exec("INSERT INTO test2_data (content, time) VALUES ('x', 1)");
    EXPECT_EQ(DBUtil::executeQuery("SELECT * FROM test2_data").size(), 1u);
    EXPECT_TRUE(newLogLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Connections, DBUtilTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "Kept" : "PerOperation";
                         });

}  // namespace
}  // namespace ostrel::test
