#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "store/DBSqlHandle.h"

namespace ostrel::test {
namespace {

// A measurement record as the decoder and the evaluation leave it.
Record measurement(const std::string& productId, int64_t time) {
    return Record{{"product_id", Value(productId)},
                  {"l_sensor_type", Value(0)},
                  {"l_sensor_val", Value(12.3)},
                  {"percent", Value(45.6)},
                  {"pressure", Value(1.234)},
                  {"temperature", Value(-19.6)},
                  {"acceleration_xyz", Value("-3,0,12")},
                  {"cnt", Value(17)},
                  {"lng", Value("120.0")},
                  {"lat", Value("30.5")},
                  {"speed", Value(0.5)},
                  {"signal", Value(200)},
                  {"time", Value(static_cast<long long>(time))},
                  {"uri", Value("o2")},
                  {"deviceDict", Value()},
                  {"percent_status", Value(0)},
                  {"pressure_status", Value(0)},
                  {"temperature_status", Value(0)},
                  {"quality", Value("1234.5")},
                  {"quality_status", Value(0)},
                  {"maxneedkg", Value("-1.0")}};
}

class RowWritersTest : public StoreTest {};

TEST_F(RowWritersTest, InsertRealtimeSkipsAndLogsKeysWithoutAColumn) {
    Record r = measurement("2001", kNow - 30);
    ASSERT_TRUE(DBSqlHandle::insertRealtimeData(r));
    auto lines = newLogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("uri not in db_dict"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("deviceDict not in db_dict"), std::string::npos) << lines[1];

    Record row = rows("SELECT * FROM realtime_data").at(0);
    EXPECT_EQ(row.get("product_id"), Value("2001"));
    EXPECT_EQ(row.get("pressure"), Value(1.234));
    EXPECT_EQ(row.get("acceleration_xyz"), Value("-3,0,12"));
    // A number text for a real column is stored as the number.
    EXPECT_EQ(row.get("quality"), Value(1234.5));
    EXPECT_EQ(row.get("create_time"), Value(static_cast<long long>(kNow)));
    EXPECT_EQ(row.get("update_time"), Value(static_cast<long long>(kNow)));
    EXPECT_EQ(row.get("vessel_type"), Value(0));
    EXPECT_TRUE(row.get("up_numbers").isNull());
    // The caller's record carries the times and the vessel form.
    EXPECT_EQ(r.get("create_time"), Value(static_cast<long long>(kNow)));
    EXPECT_EQ(r.get("vessel_type"), Value(0));
}

TEST_F(RowWritersTest, InsertRealtimeKeepsAGivenVesselType) {
    Record r{{"product_id", Value("2001")}, {"vessel_type", Value(1)}};
    ASSERT_TRUE(DBSqlHandle::insertRealtimeData(r));
    EXPECT_EQ(scalar("SELECT vessel_type FROM realtime_data"), Value(1));
}

TEST_F(RowWritersTest, InsertRealtimeOfAKnownInstrumentFailsAndKeepsTheRow) {
    addDevice("2001", {{"device_name", Value("罐一")}});
    Record r = measurement("2001", kNow);
    newLogLines();
    EXPECT_FALSE(DBSqlHandle::insertRealtimeData(r));
    EXPECT_EQ(scalar("SELECT device_name FROM realtime_data"), Value("罐一"));
}

TEST_F(RowWritersTest, UpdateCountsReportsFromNullToTwoToThree) {
    addDevice("2001");
    for (long long expected : {2, 3, 4}) {
        Record r = measurement("2001", kNow + expected);
        ASSERT_TRUE(DBSqlHandle::updateRealtimeData(r));
        EXPECT_EQ(scalar("SELECT up_numbers FROM realtime_data"), Value(expected));
        EXPECT_EQ(scalar("SELECT update_time FROM realtime_data"), Value(kNow + expected));
    }
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(RowWritersTest, UpdateSetsNullQualityButLeavesOtherNullKeysAlone) {
    addDevice("2001", {{"quality", Value(500.0)},
                       {"pressure_confirm", Value(2)},
                       {"liquid_height", Value(120)},
                       {"device_name", Value("A")}});
    Record r = measurement("2001", kNow);
    r.set("quality", Value());
    r.set("pressure_confirm", Value());
    r.set("liquid_height", Value());
    r.set("percent_confirm", Value(1));
    ASSERT_TRUE(DBSqlHandle::updateRealtimeData(r));
    Record row = rows("SELECT * FROM realtime_data").at(0);
    EXPECT_TRUE(row.get("quality").isNull());
    EXPECT_EQ(row.get("pressure_confirm"), Value(2));
    EXPECT_EQ(row.get("liquid_height"), Value(120));
    EXPECT_EQ(row.get("percent_confirm"), Value(1));
    EXPECT_EQ(row.get("device_name"), Value("A"));
    EXPECT_EQ(row.get("percent"), Value(45.6));
    // Keys without a column are skipped without a log entry.
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(RowWritersTest, UpdateTouchesOnlyTheInstrumentsRow) {
    addDevice("2001", {{"percent", Value(1.0)}});
    addDevice("2002", {{"percent", Value(2.0)}});
    ASSERT_TRUE(DBSqlHandle::updateRealtimeData(measurement("2001", kNow)));
    EXPECT_EQ(scalar("SELECT percent FROM realtime_data WHERE product_id = '2002'"), Value(2.0));
    EXPECT_EQ(scalar("SELECT percent FROM realtime_data WHERE product_id = '2001'"), Value(45.6));
}

TEST_F(RowWritersTest, UpdateWithoutARequiredKeyWritesNothing) {
    addDevice("2001", {{"percent", Value(1.0)}});
    for (const char* key : {"quality", "time", "product_id"}) {
        Record r = measurement("2001", kNow);
        r.erase(key);
        newLogLines();
        EXPECT_FALSE(DBSqlHandle::updateRealtimeData(r)) << key;
        EXPECT_EQ(newLogLines().size(), 3u) << key;
        EXPECT_EQ(scalar("SELECT percent FROM realtime_data"), Value(1.0)) << key;
        EXPECT_TRUE(scalar("SELECT up_numbers FROM realtime_data").isNull()) << key;
    }
}

TEST_F(RowWritersTest, UpdateLeavesOutAValueThatIsNoNumberForItsColumn) {
    addDevice("2001", {{"signal", Value(100)}});
    Record r = measurement("2001", kNow);
    r.set("signal", Value("strong"));
    ASSERT_TRUE(DBSqlHandle::updateRealtimeData(r));
    EXPECT_EQ(newLogLines().size(), 3u);
    EXPECT_EQ(scalar("SELECT signal FROM realtime_data"), Value(100));
    EXPECT_EQ(scalar("SELECT percent FROM realtime_data"), Value(45.6));
}

// The acknowledgement states go with the latest state in one statement; a
// guarded write takes effect only over the state it was judged against.
TEST_F(RowWritersTest, UpdateWritesAcknowledgementStatesWithTheLatestState) {
    struct Case {
        const char* name;
        Value stored;                   // pressure_confirm before
        std::optional<Value> onlyOver;  // the guard
        Value expected;
    };
    const Case cases[] = {
        {"plain write", Value(2), std::nullopt, Value(1)},
        {"guard holds", Value(0), Value(0), Value(1)},
        {"guard holds over null", Value(), Value(), Value(1)},
        {"acknowledged meanwhile", Value(2), Value(0), Value(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM realtime_data");
        addDevice("2001", {{"pressure_confirm", c.stored}, {"temperature_confirm", Value(1)}});
        Record r = measurement("2001", kNow);
        // The record's own states are not written when the writes come apart.
        r.set("temperature_confirm", Value(2));
        const std::vector<DBSqlHandle::ConfirmWrite> writes = {
            {"pressure_confirm", 1, c.onlyOver}, {"percent_confirm", 0, std::nullopt}};
        ASSERT_TRUE(DBSqlHandle::updateRealtimeData(r, &writes));
        Record row = rows("SELECT * FROM realtime_data").at(0);
        EXPECT_EQ(row.get("pressure_confirm"), c.expected);
        EXPECT_EQ(row.get("percent_confirm"), Value(0));
        EXPECT_EQ(row.get("temperature_confirm"), Value(1));
        EXPECT_EQ(row.get("percent"), Value(45.6));
    }
    // A column that is no acknowledgement state writes nothing at all.
    const std::vector<DBSqlHandle::ConfirmWrite> bad = {{"percent", 1, std::nullopt}};
    Record r = measurement("2001", kNow);
    r.set("percent", Value(99.0));
    newLogLines();
    EXPECT_FALSE(DBSqlHandle::updateRealtimeData(r, &bad));
    EXPECT_EQ(newLogLines().size(), 3u);
    EXPECT_EQ(scalar("SELECT percent FROM realtime_data"), Value(45.6));
}

TEST_F(RowWritersTest, HistoryRowHoldsNullForAValueThatIsNoNumberForItsColumn) {
    Record r = measurement("2001", kNow);
    r.set("signal", Value("strong"));
    newLogLines();
    ASSERT_TRUE(DBSqlHandle::insertHisData(r));
    const std::vector<std::string> lines = newLogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("signal value \"strong\" is not a number"), std::string::npos)
        << lines[0];
    Record row = rows("SELECT signal, cnt FROM his_data").at(0);
    EXPECT_TRUE(row.get("signal").isNull());
    EXPECT_EQ(row.get("cnt"), Value(17));
}

TEST_F(RowWritersTest, HistoryRowTakesTheRecordAndNowAsCreateTime) {
    Record r = measurement("2001", kNow - 100);
    r.set("pressure", Value(-32768));
    ASSERT_TRUE(DBSqlHandle::insertHisData(r));
    Record row =
        rows("SELECT *, typeof(pressure) AS pt, typeof(quality) AS qt FROM his_data").at(0);
    EXPECT_EQ(row.get("time"), Value(kNow - 100));
    EXPECT_EQ(row.get("create_time"), Value(static_cast<long long>(kNow)));
    // Missing values stay -32768, not null.
    EXPECT_EQ(row.get("pressure").asReal(), -32768.0);
    EXPECT_EQ(row.get("qt"), Value("real"));
    EXPECT_EQ(row.get("quality"), Value(1234.5));
    EXPECT_TRUE(row.get("liquid_height").isNull());
    EXPECT_EQ(row.get("lng"), Value("120.0"));
    EXPECT_EQ(row.get("cnt"), Value(17));
}

TEST_F(RowWritersTest, HistoryRowHoldsAGivenHeightAndANullQuality) {
    Record r = measurement("2001", kNow);
    r.set("liquid_height", Value(150));
    r.set("quality", Value());
    ASSERT_TRUE(DBSqlHandle::insertHisData(r));
    Record row = rows("SELECT liquid_height, quality FROM his_data").at(0);
    EXPECT_EQ(row.get("liquid_height"), Value(150));
    EXPECT_TRUE(row.get("quality").isNull());
}

TEST_F(RowWritersTest, HistoryRowNeedsEveryKeyButTheHeight) {
    for (const char* key : {"product_id", "percent", "percent_status", "quality", "quality_status",
                            "pressure", "pressure_status", "temperature", "temperature_status",
                            "acceleration_xyz", "cnt", "lng", "lat", "speed", "signal", "time"}) {
        Record r = measurement("2001", kNow);
        r.erase(key);
        newLogLines();
        EXPECT_FALSE(DBSqlHandle::insertHisData(r)) << key;
        EXPECT_EQ(newLogLines().size(), 3u) << key;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM his_data").asInt(), 0);
}

TEST_F(RowWritersTest, BaseDataFromTheCloudSetsTheNamedColumns) {
    addDevice(
        "2001",
        {{"device_name", Value("old")}, {"media", Value(0)}, {"nominal_volume", Value(1000)}});
    Record info{{"product_id", Value("2001")}, {"device_name", Value("二号罐")},
                {"vessol_no", Value("V-7")},   {"media", Value("3")},
                {"nominal_volume", Value()},   {"not_a_column", Value("x")}};
    ASSERT_TRUE(DBSqlHandle::updateRealtimeBaseConf(info));
    Record row = rows("SELECT * FROM realtime_data").at(0);
    EXPECT_EQ(row.get("device_name"), Value("二号罐"));
    EXPECT_EQ(row.get("vessol_no"), Value("V-7"));
    EXPECT_EQ(row.get("media"), Value(3));
    EXPECT_EQ(row.get("nominal_volume"), Value(1000));
}

TEST_F(RowWritersTest, BaseDataWithoutProductIdOrColumnsWritesNothing) {
    addDevice("2001", {{"device_name", Value("old")}});
    newLogLines();
    EXPECT_FALSE(DBSqlHandle::updateRealtimeBaseConf(Record{{"device_name", Value("x")}}));
    EXPECT_EQ(newLogLines().size(), 3u);
    EXPECT_TRUE(DBSqlHandle::updateRealtimeBaseConf(
        Record{{"product_id", Value("2001")}, {"zz", Value(1)}}));
    EXPECT_EQ(scalar("SELECT device_name FROM realtime_data"), Value("old"));
}

struct SendCase {
    const char* name;
    bool ok;
    std::optional<int64_t> dbId;  // 0 stands for "the stored row"
    long long rowsAfter;
    const char* logText;  // "" for no entry
};

TEST_F(RowWritersTest, SendOutcomeIsStoredKeptOrDeleted) {
    const SendCase cases[] = {
        {"delivered first try", true, std::nullopt, 1, ""},
        {"failed first try", false, std::nullopt, 2, ""},
        {"resend delivered", true, 0, 0, "send to web from db is True "},
        {"resend failed", false, 0, 1, "send fail n times from db N "},
    };
    const QByteArray message("\x40\x02\xAB\xFF", 4);
    for (const SendCase& c : cases) {
        exec("DELETE FROM rowdata_send");
        exec(
            "INSERT INTO rowdata_send (content, is_send, create_time, send_time, res) "
            "VALUES ('00', 'N', 1, 1, '')");
        const int64_t stored = scalar("SELECT id FROM rowdata_send").asInt();
        newLogLines();
        std::optional<int64_t> id = c.dbId ? std::optional<int64_t>(stored) : std::nullopt;
        EXPECT_TRUE(DBSqlHandle::insertSendCloudRes(message, c.ok, std::nullopt, id)) << c.name;
        EXPECT_EQ(scalar("SELECT count(*) FROM rowdata_send").asInt(), c.rowsAfter) << c.name;
        auto lines = newLogLines();
        if (*c.logText) {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_NE(lines[0].find(c.logText), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << c.name;
        }
    }
}

TEST_F(RowWritersTest, FailedMessageIsStoredAsLowerCaseHex) {
    ASSERT_TRUE(DBSqlHandle::insertSendCloudRes(QByteArray("\x40\x02\xAB\xFF", 4), false));
    Record row = rows("SELECT * FROM rowdata_send").at(0);
    EXPECT_EQ(row.get("content"), Value("4002abff"));
    EXPECT_EQ(row.get("is_send"), Value("N"));
    EXPECT_EQ(row.get("create_time"), Value(static_cast<long long>(kNow)));
    EXPECT_EQ(row.get("send_time"), Value(static_cast<long long>(kNow)));
    EXPECT_EQ(row.get("res"), Value(""));
}

TEST_F(RowWritersTest, WritersFailWithoutTheFile) {
    std::remove(dbPath().c_str());
    Record r = measurement("2001", kNow);
    newLogLines();
    EXPECT_FALSE(DBSqlHandle::insertRealtimeData(r));
    EXPECT_FALSE(DBSqlHandle::updateRealtimeData(r));
    EXPECT_FALSE(DBSqlHandle::insertHisData(r));
    EXPECT_FALSE(DBSqlHandle::updateRealtimeBaseConf(r));
    EXPECT_FALSE(DBSqlHandle::insertSendCloudRes(QByteArray("a"), false));
    EXPECT_EQ(newLogLines().size(), 5u * 3u);
}

}  // namespace
}  // namespace ostrel::test
