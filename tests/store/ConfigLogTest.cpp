#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "cloud/SendCoapDataThread.h"
#include "core/Config.h"
#include "store/DBSqlHandle.h"
#include "support/UdpPeer.h"

namespace ostrel::test {
namespace {

std::string hexOf(const std::optional<QByteArray>& b) {
    return b ? b->toHex().toStdString() : "null";
}

class ConfigLogTest : public StoreTest {
protected:
    Record entry(int64_t id) {
        Records r = rows("SELECT * FROM device_config_log WHERE id = ?",
                         {Value(static_cast<long long>(id))});
        return r.empty() ? Record() : r.front();
    }
    std::string statusOf(int64_t id) { return entry(id).get("status").toText(); }
};

TEST_F(ConfigLogTest, NothingPendingGivesNoDownlink) {
    const std::string closedStatuses[] = {"3", "7", "server", "2"};
    for (const std::string& s : closedStatuses)
        addPending("2001", "s0", "dataup_interval", "600", s);
    // Status "1" with an end time is closed as well.
    int64_t ended = addPending("2001", "s0", "dataup_interval", "600");
    exec("UPDATE device_config_log SET end_time = 5 WHERE id = ?",
         {Value(static_cast<long long>(ended))});
    addPending("2002", "s0", "dataup_interval", "600");
    newLogLines();
    EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2001")), "null");
    EXPECT_TRUE(newLogLines().empty());
}

struct DownCase {
    const char* uri;
    const char* colName;
    const char* val;
    const char* hex;
};

TEST_F(ConfigLogTest, EncodingsWithTheInstalledPackCodes) {
    const DownCase cases[] = {
        {"s0", "dataup_interval", "600", "733000000258"},
        {"a0", "motion_switch", "1", "6130000001"},
        {"v1", "nominal_volume", "70000", "7631000000011170"},
        {"m1", "user_density", "0.8", "6d3100003f4ccccd"},
        {"c1", "capacitance_stand", "12.3,456.8,1.0", "633100004144cccd43e466663f800000"},
        {"d3", "diffpressure_d3", "1,2,3,4,5",
         "643300003f800000400000004040000040800000"
         "40a00000"},
        {"i0", "userips", " 192.168.1.20:5683 ",
         "69300000"
         "3139322e3136382e312e32303a35363833"},
        {"i1", "myips", "10.0.0.1:5683",
         "69310000"
         "31302e302e302e313a35363833"},
        {"k1", "config_quendry", "AB", "6b3100004142"},
        {"l6", "liquid_alarm", "10,90", "6c3600000a5a"},
        {"p2", "pressure_stand", "400,2000,3600", "70320000019007d00e10"},
        {"p10", "out_pressure_stand", "400,2000,3600", "70313000019007d00e10"},
        {"p4", "pressure_alarm", "0.1,1.6", "703400003dcccccd3fcccccd"},
        {"p13", "out_pressure_alarm", "0.1,1.6", "703133003dcccccd3fcccccd"},
        {"t2", "temperature_stand", "1,2,3,4",
         "74320000"
         "0001000200030004"},
        {"t4", "temperature_alarm", "-40,60", "74340000ffd8003c"},
        {"s8", "sys_switch", "5", "7338000000000005"},
        {"zz", "unknown", "7", "7a7a0000"},
    };
    for (const DownCase& c : cases) {
        exec("DELETE FROM device_config_log");
        int64_t id = addPending("2001", c.uri, c.colName, c.val);
        EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2001")), c.hex) << c.uri;
        // The change goes out again with every reply until it is confirmed.
        EXPECT_EQ(statusOf(id), "1") << c.uri;
        EXPECT_TRUE(entry(id).get("end_time").isNull()) << c.uri;
    }
}

TEST_F(ConfigLogTest, PackCodeOfTheDefinitionIsTestedBeforeTheUri) {
    exec("UPDATE sysinfo_coap SET pack_code = 'H' WHERE uri = 'l6'");
    addPending("2001", "l6", "liquid_alarm", "600");
    EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2001")), "6c3600000258");
}

TEST_F(ConfigLogTest, OldestEntryGoesFirst) {
    addPending("2001", "s0", "dataup_interval", "600");
    addPending("2001", "a0", "motion_switch", "1");
    EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2001")), "733000000258");
}

struct FailCase {
    const char* name;
    const char* uri;
    const char* colName;
    const char* val;
};

TEST_F(ConfigLogTest, UnencodableEntryIsWithdrawnAndTheNextGoesOut) {
    const std::string longText(253, 'x');
    const FailCase cases[] = {
        {"one number for a pair", "p4", "pressure_alarm", "1.6"},
        {"three numbers for a pair", "l6", "liquid_alarm", "10,20,30"},
        {"fractional whole number", "s0", "dataup_interval", "600.5"},
        {"out of range", "a0", "motion_switch", "300"},
        {"negative unsigned", "p2", "pressure_stand", "-1,2,3"},
        {"not a number", "m1", "user_density", "dense"},
        {"signed out of range", "t4", "temperature_alarm", "-40000,60"},
        {"text beyond its 27-byte field", "k1", "config_quendry", "0123456789012345678901234567"},
        {"text beyond the downlink", "i1", "myips", longText.c_str()},
    };
    for (const FailCase& c : cases) {
        exec("DELETE FROM device_config_log");
        clock().setMillis((kNow + 30) * 1000);
        int64_t bad = addPending("2001", c.uri, c.colName, c.val);
        int64_t next = addPending("2001", "a1", "motion_alarm", "3");
        newLogLines();
        // The reply that met the bad entry carries the next change already.
        EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2001")), "6131000003") << c.name;
        auto lines = newLogLines();
        ASSERT_EQ(lines.size(), 3u) << c.name;
        EXPECT_NE(lines[0].find("getDownConfig(2001) entry " + std::to_string(bad)),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("withdrawn"), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("DBSqlHandle.cpp"), std::string::npos) << lines[1];
        EXPECT_EQ(statusOf(bad), "7") << c.name;
        EXPECT_EQ(entry(bad).get("end_time"), Value(kNow + 30)) << c.name;
        // Logged once: the next report finds only the good entry.
        EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2001")), "6131000003") << c.name;
        EXPECT_TRUE(newLogLines().empty()) << c.name;
        EXPECT_EQ(statusOf(next), "1") << c.name;
    }
}

TEST_F(ConfigLogTest, EveryUnencodableEntryGoesInOneReplyRestartFirst) {
    int64_t a = addPending("2001", "p4", "pressure_alarm", "1.6");
    int64_t b = addPending("2001", "s0", "dataup_interval", "-5");
    int64_t restart = addPending("2001", "abcd", "restart", "01");
    int64_t good = addPending("2001", "s0", "dataup_interval", "600");
    newLogLines();
    EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2001")), "733000000258");
    for (int64_t id : {a, b, restart}) EXPECT_EQ(statusOf(id), "7") << id;
    EXPECT_EQ(statusOf(good), "1");
    // Three entries per unpacked value, two for the uri that does not fit.
    EXPECT_EQ(newLogLines().size(), 8u);
    // All of them withdrawn: nothing is left to send.
    exec("DELETE FROM device_config_log WHERE id = ?", {Value(static_cast<long long>(good))});
    addPending("2002", "k1", "config_quendry", std::string(300, 'k').c_str());
    EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2002")), "null");
    EXPECT_EQ(scalar("SELECT count(*) FROM device_config_log WHERE status = '1'").asInt(), 0);
}

TEST_F(ConfigLogTest, WithdrawalThatFailsSendsNothingAndKeepsTheEntry) {
    int64_t bad = addPending("2001", "p4", "pressure_alarm", "1.6");
    addPending("2001", "a1", "motion_alarm", "3");
    exec(
        "CREATE TRIGGER refuse BEFORE UPDATE ON device_config_log BEGIN SELECT RAISE(ABORT, "
        "'refused'); END");
    EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2001")), "null");
    EXPECT_EQ(statusOf(bad), "1");
}

TEST_F(ConfigLogTest, TextsUpToTheirBoundsGoOutWhole) {
    const std::string k1(27, 'q'), i1(252, '1');
    const std::pair<const char*, std::string> cases[] = {{"k1", k1}, {"i1", i1}, {"i0", i1}};
    for (const auto& [uri, text] : cases) {
        exec("DELETE FROM device_config_log");
        addPending("2001", uri, "x", text.c_str());
        const std::optional<QByteArray> down = DBSqlHandle::getDownConfig("2001");
        ASSERT_TRUE(down) << uri;
        EXPECT_EQ(down->size(), static_cast<int>(4 + text.size())) << uri;
        EXPECT_LE(down->size(), 256) << uri;
        EXPECT_EQ(down->mid(4).toStdString(), text) << uri;
    }
}

TEST_F(ConfigLogTest, UriThatDoesNotFitIsLoggedWithTheEntryAndWithdrawn) {
    int64_t bad = addPending("2001", "abcd", "x", "1");
    newLogLines();
    EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2001")), "null");
    auto lines = newLogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("getDownConfig(2001) coninfo:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("abcd"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("entry " + std::to_string(bad) + " withdrawn"), std::string::npos)
        << lines[1];
    EXPECT_EQ(statusOf(bad), "7");
}

class RestartTest : public ConfigLogTest {
protected:
    void SetUp() override {
        ConfigLogTest::SetUp();
        // The relay sender reads the installation's own file: point it at the peer.
        ASSERT_TRUE(install().config().setAndSave("SERVER", "coap_host", Value("127.0.0.1")));
        ASSERT_TRUE(install().config().setAndSave("SERVER", "coap_port", Value(peer_.port())));
        peer_.setAnswer(QByteArray("\x60\x44\x11\x11", 4));
        // The program's own wiring: restarts are announced by a relay sender.
        DBSqlHandle::setRestartAnnouncer(
            [](const QByteArray& frame) { SendCoapDataThread::start(frame, false, nullptr); });
    }
    void TearDown() override {
        DBSqlHandle::setRestartAnnouncer(nullptr);
        ConfigLogTest::TearDown();
    }
    UdpPeer peer_;
};

TEST_F(RestartTest, RestartGoesFirstOnceAndTheCloudHearsOfIt) {
    int64_t pressure = addPending("2012345", "p4", "pressure_alarm", "0.1,1.6");
    int64_t restart = addPending("2012345", "01", "restart", "01");
    int64_t older = addPending("2012345", "01", "restart", "01", "2");
    clock().setMillis((kNow + 60) * 1000);

    EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2012345")), "30310000");
    EXPECT_EQ(statusOf(restart), "3");
    EXPECT_EQ(entry(restart).get("end_time"), Value(kNow + 60));
    EXPECT_EQ(statusOf(older), "3");
    EXPECT_EQ(statusOf(pressure), "1");

    ASSERT_TRUE(peer_.waitForReceived(1, 5000));
    EXPECT_EQ(peer_.received().front().toHex().toStdString(), "40011111b23030ff00003039");

    // The next reply carries the older pressure change.
    EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2012345")), "703400003dcccccd3fcccccd");
    EXPECT_EQ(statusOf(pressure), "1");
}

TEST_F(RestartTest, RestartOfAnotherInstrumentIsLeftAlone) {
    int64_t other = addPending("2000002", "01", "restart", "01");
    addPending("2000001", "01", "restart", "01");
    EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2000001")), "30310000");
    EXPECT_EQ(statusOf(other), "1");
    ASSERT_TRUE(peer_.waitForReceived(1, 5000));
    EXPECT_EQ(peer_.received().front().toHex().toStdString(), "40011111b23030ff00000001");
}

TEST_F(ConfigLogTest, RestartThatCannotBeClosedIsNotSent) {
    int64_t restart = addPending("2001", "01", "restart", "01");
    // A trigger stands in for a write that fails (lock, full disk).
    exec(
        "CREATE TRIGGER refuse BEFORE UPDATE ON device_config_log BEGIN SELECT RAISE(ABORT, "
        "'refused'); END");
    newLogLines();
    EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2001")), "null");
    EXPECT_EQ(newLogLines().size(), 3u);
    EXPECT_EQ(statusOf(restart), "1");
}

TEST_F(ConfigLogTest, RequestWithdrawsThePendingChangeOfTheSameColumn) {
    clock().setMillis((kNow + 10) * 1000);
    int64_t otherColumn = addPending("2001", "s0", "dataup_interval", "600");
    int64_t otherDevice = addPending("2002", "p4", "pressure_alarm", "0.1,1.6");
    int64_t done = addPending("2001", "p4", "pressure_alarm", "0.1,1.5", "3");
    ASSERT_TRUE(DBSqlHandle::inserConfigLog({Record{{"product_id", Value("2001")},
                                                    {"uri", Value("p4")},
                                                    {"col_name", Value("pressure_alarm")},
                                                    {"val", Value("0.2,1.6")}}}));
    ASSERT_TRUE(DBSqlHandle::inserConfigLog({Record{{"product_id", Value("2001")},
                                                    {"uri", Value("p4")},
                                                    {"col_name", Value("pressure_alarm")},
                                                    {"val", Value("0.3,1.6")}}}));
    Records mine = rows(
        "SELECT * FROM device_config_log WHERE product_id = '2001' AND col_name = "
        "'pressure_alarm' AND id != ? ORDER BY id",
        {Value(static_cast<long long>(done))});
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].get("status"), Value("7"));
    EXPECT_EQ(mine[0].get("end_time"), Value(kNow + 10));
    EXPECT_EQ(mine[1].get("status"), Value("1"));
    EXPECT_TRUE(mine[1].get("end_time").isNull());
    EXPECT_EQ(mine[1].get("val"), Value("0.3,1.6"));
    EXPECT_EQ(mine[1].get("cloud_id"), Value(0));
    EXPECT_EQ(mine[1].get("creator_id"), Value(0));
    EXPECT_EQ(mine[1].get("create_time"), Value(kNow + 10));
    EXPECT_EQ(mine[1].get("uri"), Value("p4"));
    EXPECT_EQ(statusOf(otherColumn), "1");
    EXPECT_EQ(statusOf(otherDevice), "1");
    EXPECT_EQ(statusOf(done), "3");
    EXPECT_EQ(entry(done).get("end_time"), Value());
}

TEST_F(ConfigLogTest, RequestedValuesAreStoredAsTheirText) {
    const std::pair<Value, const char*> cases[] = {
        {Value(5), "5"},         {Value(0.8), "0.8"}, {Value(300), "300"},
        {Value("0.80"), "0.80"}, {Value("01"), "01"},
    };
    for (const auto& [val, text] : cases) {
        exec("DELETE FROM device_config_log");
        ASSERT_TRUE(DBSqlHandle::inserConfigLog({Record{{"product_id", Value("2001")},
                                                        {"uri", Value("m1")},
                                                        {"col_name", Value("user_density")},
                                                        {"val", val}}}));
        EXPECT_EQ(scalar("SELECT val FROM device_config_log"), Value(text));
        EXPECT_EQ(scalar("SELECT typeof(val) FROM device_config_log"), Value("text"));
    }
}

TEST_F(ConfigLogTest, RequestSucceedsOnlyWhenEveryInsertDoes) {
    exec(
        "CREATE TRIGGER boom BEFORE INSERT ON device_config_log WHEN NEW.val = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'boom'); END");
    auto change = [](const char* col, const char* val) {
        return Record{{"product_id", Value("2001")},
                      {"uri", Value("zz")},
                      {"col_name", Value(col)},
                      {"val", Value(val)}};
    };
    EXPECT_FALSE(DBSqlHandle::inserConfigLog({change("a", "1"), change("b", "boom")}));
    // A failed earlier insert is not hidden behind a successful last one.
    EXPECT_FALSE(DBSqlHandle::inserConfigLog({change("c", "boom"), change("d", "2")}));
    EXPECT_TRUE(DBSqlHandle::inserConfigLog({change("e", "3"), change("f", "4")}));
    std::vector<std::string> stored;
    for (const Record& r : rows("SELECT col_name FROM device_config_log ORDER BY id"))
        stored.push_back(r.get("col_name").toText());
    EXPECT_EQ(stored, (std::vector<std::string>{"a", "d", "e", "f"}));
}

// Values the downlink cannot carry are never stored, and the pending value of
// that column stays in force; the other changes of the request are stored.
TEST_F(ConfigLogTest, RequestsThatTheDownlinkCannotCarryAreRefused) {
    struct Case {
        const char* name;
        const char* uri;
        const char* col;
        std::string val;
    };
    const std::vector<Case> cases = {
        {"k1 beyond its 27 bytes", "k1", "config_quendry", std::string(28, 'k')},
        {"k1 of 15,000 bytes", "k1", "config_quendry", std::string(15000, 'k')},
        {"i1 beyond the downlink", "i1", "myips", std::string(253, '1')},
        {"i1 of 32,767 characters", "i1", "myips", std::string(32767, '1')},
        {"i0 in three-byte characters", "i0", "userips",
         [] {
             std::string t;
             for (int i = 0; i < 85; ++i) t += "\xe4\xb8\xad";
             return t;
         }()},
        {"interval beyond its field", "s0", "dataup_interval", "70000"},
        {"pair with one number", "p4", "pressure_alarm", "1.6"},
        {"not a number", "m1", "user_density", "dense"},
        {"no definition, value beyond any downlink", "zz", "unknown", std::string(253, 'z')},
    };
    for (const Case& c : cases) {
        exec("DELETE FROM device_config_log");
        int64_t older = addPending("2001", c.uri, c.col, "1");
        newLogLines();
        const Record bad{{"product_id", Value("2001")},
                         {"uri", Value(c.uri)},
                         {"col_name", Value(c.col)},
                         {"val", Value(c.val)}};
        const Record good{{"product_id", Value("2001")},
                          {"uri", Value("a0")},
                          {"col_name", Value("motion_switch")},
                          {"val", Value("1")}};
        EXPECT_FALSE(DBSqlHandle::inserConfigLog({bad, good})) << c.name;
        const auto lines = newLogLines();
        ASSERT_EQ(lines.size(), 3u) << c.name;
        EXPECT_NE(lines[0].find("inserConfigLog: " + std::string(c.col) + " of 2001 refused"),
                  std::string::npos)
            << lines[0];
        EXPECT_EQ(statusOf(older), "1") << c.name;
        EXPECT_EQ(
            scalar("SELECT count(*) FROM device_config_log WHERE col_name = ?", {Value(c.col)})
                .asInt(),
            1)
            << c.name;
        EXPECT_EQ(scalar("SELECT count(*) FROM device_config_log WHERE col_name = 'motion_switch'")
                      .asInt(),
                  1)
            << c.name;
    }
    // At its bounds a text is stored; blanks around it do not count.
    EXPECT_TRUE(
        DBSqlHandle::inserConfigLog({Record{{"product_id", Value("2001")},
                                            {"uri", Value("k1")},
                                            {"col_name", Value("config_quendry")},
                                            {"val", Value("  " + std::string(27, 'k') + "  ")}}}));
    EXPECT_TRUE(DBSqlHandle::inserConfigLog({Record{{"product_id", Value("2001")},
                                                    {"uri", Value("i1")},
                                                    {"col_name", Value("myips")},
                                                    {"val", Value(std::string(252, '1'))}}}));
}

TEST_F(ConfigLogTest, EmptyOrIncompleteRequestWritesNothing) {
    EXPECT_FALSE(DBSqlHandle::inserConfigLog({}));
    EXPECT_TRUE(newLogLines().empty());
    for (const char* missing : {"product_id", "uri", "col_name", "val"}) {
        Record r{{"product_id", Value("2001")},
                 {"uri", Value("s0")},
                 {"col_name", Value("dataup_interval")},
                 {"val", Value("600")}};
        r.erase(missing);
        EXPECT_FALSE(DBSqlHandle::inserConfigLog({r})) << missing;
        EXPECT_EQ(newLogLines().size(), 3u) << missing;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM device_config_log").asInt(), 0);
}

TEST_F(ConfigLogTest, CancelClosesPendingEntriesOfThatColumnOnly) {
    clock().setMillis((kNow + 5) * 1000);
    int64_t a = addPending("2001", "s0", "dataup_interval", "600");
    int64_t b = addPending("2001", "s0", "dataup_interval", "900");
    int64_t keptStatus2 = addPending("2001", "s0", "dataup_interval", "300", "2");
    int64_t otherColumn = addPending("2001", "a0", "motion_switch", "1");
    int64_t otherDevice = addPending("2002", "s0", "dataup_interval", "600");
    EXPECT_TRUE(DBSqlHandle::cancelConfigLog("2001", "dataup_interval"));
    EXPECT_EQ(statusOf(a), "7");
    EXPECT_EQ(statusOf(b), "7");
    EXPECT_EQ(entry(b).get("end_time"), Value(kNow + 5));
    EXPECT_EQ(statusOf(keptStatus2), "2");
    EXPECT_EQ(statusOf(otherColumn), "1");
    EXPECT_EQ(statusOf(otherDevice), "1");
    // Nothing pending is still a success.
    EXPECT_TRUE(DBSqlHandle::cancelConfigLog("2001", "dataup_interval"));
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(ConfigLogTest, WithoutTheFileEverythingFails) {
    std::remove(dbPath().c_str());
    newLogLines();
    EXPECT_EQ(hexOf(DBSqlHandle::getDownConfig("2001")), "null");
    EXPECT_FALSE(DBSqlHandle::cancelConfigLog("2001", "x"));
    EXPECT_FALSE(DBSqlHandle::inserConfigLog({Record{{"product_id", Value("2001")},
                                                     {"uri", Value("s0")},
                                                     {"col_name", Value("x")},
                                                     {"val", Value("1")}}}));
    EXPECT_EQ(newLogLines().size(), 9u);
}

}  // namespace
}  // namespace ostrel::test
