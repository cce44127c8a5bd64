// Parameter tracking through the real store: pending entries closed by exact
// value text, unrequested reports logged, the reported value stored by type,
// and the i0 results sent to the relay.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProcessingFixture.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

const Value N;
using ConfigTrackingTest = ProcessingFixture;

struct Entry {
    const char* pid;
    const char* uri;
    const char* col;
    const char* val;
    const char* status;
    Value endTime;
};

void addEntries(ProcessingFixture& f, const std::vector<Entry>& entries) {
    int64_t t = ProcessingFixture::kStartSeconds - 100;
    for (const auto& e : entries)
        ASSERT_TRUE(
            f.exec("INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, "
                   "status, create_time, end_time, creator_id) VALUES (0, ?, ?, ?, ?, ?, ?, ?, 0)",
                   {Value(e.pid), Value(e.uri), Value(e.col), Value(e.val), Value(e.status),
                    Value(static_cast<long long>(t++)), e.endTime}));
}

std::vector<std::string> statuses(ProcessingFixture& f) {
    std::vector<std::string> out;
    for (const Record& r : f.query("SELECT status FROM device_config_log ORDER BY id"))
        out.push_back(r.get("status").toText());
    return out;
}

struct TrackCase {
    const char* name;
    std::vector<Entry> entries;
    bool hasRow;
    Record report;  // uri and val
    std::vector<std::string> statusesAfter;
    Value autoLogVal;  // none: no device_auto_log row
    const char* column;
    Value stored;
};

TEST_F(ConfigTrackingTest, ReportsCloseMatchingEntriesAndStoreTheValue) {
    const char* P = "20555";
    const std::vector<TrackCase> cases = {
        {"0.80 requested, 0.8 reported: stays pending",
         {{P, "m1", "user_density", "0.80", "1", N}},
         true,
         {{"uri", "m1"}, {"val", 0.8}},
         {"1"},
         "0.8",
         "user_density",
         0.8},
        {"exact text closes every pending entry of the uri",
         {{P, "m1", "user_density", "0.7", "1", N}, {P, "m1", "user_density", "0.8", "1", N}},
         true,
         {{"uri", "m1"}, {"val", 0.8}},
         {"3", "3"},
         N,
         "user_density",
         0.8},
        {"other uris, instruments and closed entries stay",
         {{P, "p4", "pressure_alarm", "0.8", "1", N},
          {"20666", "m1", "user_density", "0.8", "1", N},
          {P, "m1", "user_density", "0.8", "7", 5},
          {P, "m1", "user_density", "0.8", "2", N},
          {P, "m1", "user_density", "0.8", "1", 5}},
         true,
         {{"uri", "m1"}, {"val", 0.8}},
         {"1", "1", "7", "2", "1"},
         "0.8",
         "user_density",
         0.8},
        {"float rounded to three places",
         {},
         true,
         {{"uri", "p3"}, {"val", 1.23456}},
         {},
         "1.23456",
         "pressure_stand_full",
         1.235},
        {"float tie to even on the exact value",
         {},
         true,
         {{"uri", "p3"}, {"val", 2.0625}},
         {},
         "2.0625",
         "pressure_stand_full",
         2.062},
        {"varchar stored as the value text",
         {{P, "p4", "pressure_alarm", "0.1,1.6", "1", N}},
         true,
         {{"uri", "p4"}, {"val", "0.1,1.6"}},
         {"3"},
         N,
         "pressure_alarm",
         "0.1,1.6"},
        {"blanks around the value text",
         {{P, "p4", "pressure_alarm", "0.1,1.6", "1", N}},
         true,
         {{"uri", "p4"}, {"val", " 0.1,1.6 "}},
         {"3"},
         N,
         "pressure_alarm",
         "0.1,1.6"},
        {"whole number stored as a number",
         {{P, "s9", "psensor_type", "1", "1", N}},
         true,
         {{"uri", "s9"}, {"val", 1}},
         {"3"},
         N,
         "psensor_type",
         1},
        {"no realtime row: only the logs change",
         {{P, "s9", "psensor_type", "2", "1", N}},
         false,
         {{"uri", "s9"}, {"val", 1}},
         {"1"},
         "1",
         nullptr,
         N},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exec("DELETE FROM device_config_log"));
        ASSERT_TRUE(exec("DELETE FROM device_auto_log"));
        ASSERT_TRUE(exec("DELETE FROM realtime_data"));
        addEntries(*this, c.entries);
        if (c.hasRow) {
            ASSERT_TRUE(exec("INSERT INTO realtime_data (product_id) VALUES (?)", {Value(P)}));
        }
        clock->advanceMillis(1000);
        // The pass sleeps before it takes the record.
        const int64_t now = (clock->nowMillis() + handleDataThread::passSleepMillis) / 1000;
        deliver(param(P, c.report.get("uri").asText(), c.report.get("val")));

        EXPECT_EQ(statuses(*this), c.statusesAfter);
        for (const Record& e : query("SELECT status, end_time, create_time FROM device_config_log"))
            if (e.get("create_time").asInt() < now && e.get("status") == Value("3")) {
                EXPECT_EQ(e.get("end_time"), Value(static_cast<long long>(now)));
            }
        Records autoLog = query("SELECT product_id, uri, val, create_time FROM device_auto_log");
        if (c.autoLogVal.isNull()) {
            EXPECT_TRUE(autoLog.empty());
        } else {
            ASSERT_EQ(autoLog.size(), 1u);
            EXPECT_EQ(autoLog[0].get("product_id"), Value(P));
            EXPECT_EQ(autoLog[0].get("uri"), c.report.get("uri"));
            EXPECT_EQ(autoLog[0].get("val"), c.autoLogVal);
            EXPECT_EQ(autoLog[0].get("create_time"), Value(static_cast<long long>(now)));
        }
        if (c.column) {
            EXPECT_EQ(row(P).get(c.column), c.stored);
        } else {
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM realtime_data"), 0) << "no row may be created";
        }
    }
}

struct I0Case {
    const char* name;
    int result;
    const char* closedAs;
    char resultByte;
};

TEST_F(ConfigTrackingTest, I0ResultsCloseEntriesAndReachTheRelay) {
    const std::vector<I0Case> cases = {
        {"accepted", 1, "3", 0x01},
        {"not accepted", 0, "7", 0x00},
        {"other result", 5, "7", 0x00},
    };
    size_t frames = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exec("DELETE FROM device_config_log"));
        ASSERT_TRUE(exec("DELETE FROM realtime_data"));
        ASSERT_TRUE(
            exec("INSERT INTO realtime_data (product_id, userips) VALUES ('2016909060', 'old')"));
        addEntries(*this, {{"2016909060", "i0", "userips", "1.2.3.4:5", "1", N},
                           {"2016909060", "i0", "userips", "1.2.3.4:6", "1", N},
                           {"2016909060", "p4", "pressure_alarm", "0,1", "1", N}});
        deliver(param("2016909060", "i0", c.result));
        EXPECT_EQ(statuses(*this), (std::vector<std::string>{c.closedAs, c.closedAs, "1"}));
        ASSERT_TRUE(relay->waitForReceived(++frames, 5000));
        // Device number 16909060 is 0x01020304.
        const QByteArray expected("\x40\x02\x38\x00\xB2i0\xFF\x01\x02\x03\x04", 12);
        EXPECT_EQ(relay->received().back(), expected + QByteArray(1, c.resultByte));
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM device_auto_log"), 0);
        EXPECT_EQ(row("2016909060").get("userips"), Value("old"));
    }
}

TEST_F(ConfigTrackingTest, UnknownColumnIsRefusedAndLogged) {
    ASSERT_TRUE(exec("INSERT INTO realtime_data (product_id) VALUES ('20777')"));
    const Record before = row("20777");
    Record report{{"uri", "m1"},
                  {"col_info", Value(List{Value("user_density = 1, media"), Value("float")})},
                  {"product_id", "20777"},
                  {"val", 0.5}};
    deliver(report);
    EXPECT_EQ(row("20777"), before);
    EXPECT_NE(install->errorLogText().find("is not in the parameter table"), std::string::npos);
}

TEST_F(ConfigTrackingTest, ValueThatIsNotANumberIsLoggedForNumericColumns) {
    struct Case {
        const char* uri;
        const char* column;
        const char* text;
    };
    // "nan" and "inf" would otherwise land as NULL or switch comparisons off.
    const std::vector<Case> cases = {
        {"m1", "user_density", "heavy"},
        {"m1", "user_density", "nan"},
        {"p3", "pressure_stand_full", "inf"},
        {"d2", "diffpressure_stand", "-infinity"},
    };
    ASSERT_TRUE(
        exec("INSERT INTO realtime_data (product_id, user_density, pressure_stand_full, "
             "diffpressure_stand) VALUES ('20778', 0.5, 1.6, 20.0)"));
    const Record before = row("20778");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        deliver(param("20778", c.uri, c.text));
        EXPECT_EQ(row("20778").get(c.column), before.get(c.column));
        EXPECT_NE(install->errorLogText().find("value '" + std::string(c.text) + "' of " +
                                               c.column + " is not a number"),
                  std::string::npos);
    }
}

}  // namespace

// A store write that fails inside the tracking is logged and skips only itself:
// the report is not retried, so every later step must still happen.
TEST_F(ConfigTrackingTest, AFailedStoreWriteSkipsOnlyItsOwnStep) {
    struct Case {
        const char* name;
        const char* trigger;  // makes one write fail
        std::vector<Entry> entries;
        Record report;
        const char* logged;
    };
    const char* P = "2016909060";
    const std::vector<Case> cases = {
        {"unrequested value: device_auto_log refused",
         "CREATE TRIGGER refuse BEFORE INSERT ON device_auto_log BEGIN SELECT RAISE(ABORT, 'disk "
         "says no'); END",
         {},
         {{"uri", "m1"}, {"val", 0.8}},
         "device_auto_log row not written"},
        {"requested value: closing refused",
         "CREATE TRIGGER refuse BEFORE UPDATE ON device_config_log BEGIN SELECT RAISE(ABORT, 'disk "
         "says no'); END",
         {{P, "m1", "user_density", "0.8", "1", N}},
         {{"uri", "m1"}, {"val", 0.8}},
         "pending m1 entries not closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exec("DROP TRIGGER IF EXISTS refuse"));
        ASSERT_TRUE(exec("DELETE FROM device_config_log"));
        ASSERT_TRUE(exec("DELETE FROM realtime_data"));
        ASSERT_TRUE(exec("INSERT INTO realtime_data (product_id, user_density) VALUES (?, 0.5)",
                         {Value(P)}));
        addEntries(*this, c.entries);
        ASSERT_TRUE(exec(c.trigger));
        deliver(param(P, c.report.get("uri").asText(), c.report.get("val")));
        EXPECT_EQ(row(P).get("user_density"), Value(0.8)) << "the reported value is lost";
        EXPECT_NE(install->errorLogText().find(c.logged), std::string::npos)
            << install->errorLogText();
    }
    ASSERT_TRUE(exec("DROP TRIGGER IF EXISTS refuse"));
}

TEST_F(ConfigTrackingTest, I0ResultReachesTheRelayWhenClosingFails) {
    ASSERT_TRUE(exec("INSERT INTO realtime_data (product_id) VALUES ('2016909060')"));
    addEntries(*this, {{"2016909060", "i0", "userips", "1.2.3.4:5", "1", N}});
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse BEFORE UPDATE ON device_config_log "
             "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    deliver(param("2016909060", "i0", 1));
    ASSERT_TRUE(relay->waitForReceived(1, 5000)) << "the i0 result never left";
    EXPECT_EQ(relay->received().back(),
              QByteArray("\x40\x02\x38\x00\xB2i0\xFF\x01\x02\x03\x04\x01", 13));
    EXPECT_EQ(statuses(*this), std::vector<std::string>{"1"});
    EXPECT_NE(install->errorLogText().find("pending i0 entries not closed"), std::string::npos);
}
