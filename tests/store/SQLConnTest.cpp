#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "StoreFixture.h"
#include "store/SQLConn.h"

namespace ostrel::test {
namespace {

// Console times are China Standard Time: kNow is 2024-03-01 08:00:00 there.
class SQLConnTest : public StoreTest {
protected:
    void SetUp() override {
        setenv("TZ", "CST-8", 1);
        tzset();
        StoreTest::SetUp();
    }
    void TearDown() override {
        StoreTest::TearDown();
        unsetenv("TZ");
        tzset();
    }

    void addHistory(const std::string& productId, int64_t time,
                    const Value& percentStatus = Value(0), const Value& pressureStatus = Value(0),
                    const Value& temperatureStatus = Value(0)) {
        exec(
            "INSERT INTO his_data (product_id, time, create_time, percent, percent_status, "
            "quality, "
            "quality_status, pressure, pressure_status, temperature, temperature_status, "
            "liquid_height) "
            "VALUES (?, ?, ?, 50.5, ?, 100.0, 0, 1.2, ?, -20.5, ?, NULL)",
            {Value(productId), Value(static_cast<long long>(time)),
             Value(static_cast<long long>(time)), percentStatus, pressureStatus,
             temperatureStatus});
    }

    static std::vector<std::string> texts(const Records& rows, const std::string& key) {
        std::vector<std::string> out;
        for (const Record& r : rows) out.push_back(r.get(key).toText());
        return out;
    }
};

std::string cst(int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

TEST_F(SQLConnTest, HistoryPagesOfThirtyOneRows) {
    addDevice("2001", {{"device_name", Value("一号罐")}, {"signal", Value(180)}});
    for (int i = 0; i < 31; ++i) addHistory("2001", kNow - 1000 * i);
    addHistory("2001", kNow - 2592001);  // just before the window
    addHistory("2001", kNow + 1);        // after it
    addHistory("2002", kNow);            // another instrument

    std::vector<std::string> expectedAll;
    for (int i = 0; i < 31; ++i) expectedAll.push_back(cst(kNow - 1000 * i));

    const struct {
        Value page;
        size_t first, count;
    } cases[] = {
        {Value(1), 0, 15}, {Value(2), 15, 15}, {Value(3), 30, 1},    {Value(4), 0, 0},
        {Value(0), 0, 15}, {Value(-2), 0, 15}, {Value("2"), 15, 15}, {Value("all"), 0, 31},
    };
    for (const auto& c : cases) {
        auto r = SQLConn::device_history_list(c.page, "2001");
        ASSERT_TRUE(r) << c.page.toText();
        EXPECT_EQ(r->device_page, 3) << c.page.toText();
        EXPECT_EQ(r->start_time, kNow - 2592000);
        EXPECT_EQ(r->end_time, kNow);
        std::vector<std::string> expected(
            expectedAll.begin() + static_cast<long>(c.first),
            expectedAll.begin() + static_cast<long>(c.first + c.count));
        EXPECT_EQ(texts(r->device_list, "send_time"), expected) << c.page.toText();
    }
    auto r = SQLConn::device_history_list(Value(1), "2001");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->device_data, (Record{{"device_name", Value("一号罐")},
                                      {"product_id", Value("2001")},
                                      {"signal", Value(180)}}));
    ASSERT_FALSE(r->device_list.empty());
    EXPECT_EQ(
        r->device_list[0].keys(),
        (std::vector<std::string>{"product_id", "percent", "percent_status", "quality",
                                  "quality_status", "pressure", "pressure_status", "temperature",
                                  "temperature_status", "send_time", "liquid_height"}));
    EXPECT_EQ(r->device_list[0].get("send_time"), Value("2024-03-01 08:00:00"));
    EXPECT_TRUE(r->device_list[0].get("liquid_height").isNull());
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(SQLConnTest, HistoryWindowIncludesBothEndsAndHalfWindowsAreIgnored) {
    addDevice("2001");
    addHistory("2001", kNow - 86400);
    addHistory("2001", kNow);
    addHistory("2001", kNow - 86401);
    auto given = SQLConn::device_history_list(Value(1), "2001", "2024-02-29 08:00:00",
                                              "2024-03-01 08:00:00");
    ASSERT_TRUE(given);
    EXPECT_EQ(given->start_time, kNow - 86400);
    EXPECT_EQ(given->end_time, kNow);
    EXPECT_EQ(given->device_list.size(), 2u);
    EXPECT_EQ(given->device_page, 1);
    for (const auto& [start, end] :
         {std::pair<const char*, const char*>{"2024-02-29 08:00:00", ""},
          std::pair<const char*, const char*>{"", "2024-03-01 08:00:00"}}) {
        auto half = SQLConn::device_history_list(Value(1), "2001", start, end);
        ASSERT_TRUE(half);
        EXPECT_EQ(half->start_time, kNow - 2592000);
        EXPECT_EQ(half->end_time, kNow);
        EXPECT_EQ(half->device_list.size(), 3u);
    }
}

TEST_F(SQLConnTest, HistoryEmptyWindowAndFailures) {
    addDevice("2001");
    addHistory("2001", kNow - 5000000);
    auto empty = SQLConn::device_history_list(Value(1), "2001");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->device_list.empty());
    EXPECT_EQ(empty->device_page, 0);
    newLogLines();

    EXPECT_FALSE(SQLConn::device_history_list(Value(1), "2001", "2024-02-30 00:00:00",
                                              "2024-03-01 00:00:00"));
    auto lines = newLogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("SQLConn.cpp"), std::string::npos);
    EXPECT_FALSE(SQLConn::device_history_list(Value(1), "2999"));
    EXPECT_EQ(newLogLines().size(), 3u);
    EXPECT_FALSE(SQLConn::device_history_list(Value("x"), "2001"));
    EXPECT_EQ(newLogLines().size(), 3u);

    // An empty product id runs no statement at all, even without a file.
    std::remove(dbPath().c_str());
    EXPECT_FALSE(SQLConn::device_history_list(Value(1), ""));
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(SQLConnTest, AlarmListTakesAbnormalLevelOrPressureOnly) {
    addDevice("2001", {{"device_name", Value("一号罐")}});
    const struct {
        Value percent, pressure, temperature;
        bool listed;
    } cases[] = {
        {Value(0), Value(0), Value(0), false},   {Value(4), Value(4), Value(0), false},
        {Value(0), Value(0), Value(130), false}, {Value(0), Value(4), Value(131), false},
        {Value(1), Value(0), Value(0), true},    {Value(0), Value(120), Value(0), true},
        {Value(), Value(2), Value(0), true},     {Value(21), Value(), Value(0), true},
        {Value(), Value(), Value(130), false},   {Value(), Value(0), Value(0), false},
    };
    std::vector<std::string> expected;
    int64_t t = kNow;
    for (const auto& c : cases) {
        addHistory("2001", t, c.percent, c.pressure, c.temperature);
        if (c.listed) expected.push_back(cst(t));
        t -= 60;
    }
    auto r = SQLConn::device_alarm_list();
    ASSERT_TRUE(r);
    EXPECT_EQ(texts(r->list, "send_time"), expected);
    EXPECT_EQ(r->alarm_page, 1);
    ASSERT_FALSE(r->list.empty());
    EXPECT_EQ(
        r->list[0].keys(),
        (std::vector<std::string>{"percent", "percent_status", "liquid_height", "quality",
                                  "quality_status", "pressure", "pressure_status", "temperature",
                                  "temperature_status", "product_id", "device_name", "send_time"}));
    EXPECT_EQ(r->list[0].get("device_name"), Value("一号罐"));
}

TEST_F(SQLConnTest, AlarmListSearchMatchesNameOrProductIdLikeSql) {
    addDevice("2001", {{"device_name", Value("Tank一号")}});
    addDevice("2002", {{"device_name", Value()}});
    addDevice("2003", {{"device_name", Value("")}});
    addHistory("2001", kNow - 10, Value(1));
    addHistory("2002", kNow - 20, Value(1));
    addHistory("2003", kNow - 30, Value(1));
    addHistory("2099", kNow - 40, Value(1));  // no realtime_data row

    const struct {
        const char* search;
        std::vector<std::string> products;
    } cases[] = {
        {"", {"2001", "2002", "2003", "2099"}},
        {"_", {"2001", "2002", "2003"}},
        {"%", {"2001", "2002", "2003"}},
        {"TANK", {"2001"}},
        {"一号", {"2001"}},
        {"002", {"2002"}},
        {"20_3", {"2003"}},
        {"2099", {}},
        {"no such", {}},
        {"'; DROP TABLE his_data; --", {}},
    };
    for (const auto& c : cases) {
        auto r = SQLConn::device_alarm_list(Value(1), c.search);
        ASSERT_TRUE(r) << c.search;
        EXPECT_EQ(texts(r->list, "product_id"), c.products) << c.search;
        EXPECT_EQ(r->select_val, c.search);
        EXPECT_EQ(r->alarm_page, c.products.empty() ? 0 : 1) << c.search;
    }
    auto all = SQLConn::device_alarm_list();
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->list.back().get("device_name").isNull());
    EXPECT_EQ(scalar("SELECT count(*) FROM his_data").asInt(), 4);
}

TEST_F(SQLConnTest, AlarmListPagingAndWindow) {
    addDevice("2001");
    for (int i = 0; i < 31; ++i) addHistory("2001", kNow - 100 * i, Value(2));
    addHistory("2001", kNow - 2592001, Value(2));
    const struct {
        Value page;
        size_t count;
    } cases[] = {{Value(1), 15}, {Value(3), 1}, {Value(4), 0}, {Value(0), 15}, {Value("all"), 31}};
    for (const auto& c : cases) {
        auto r = SQLConn::device_alarm_list(c.page);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->list.size(), c.count) << c.page.toText();
        EXPECT_EQ(r->alarm_page, 3);
        EXPECT_EQ(r->start_time, kNow - 2592000);
        EXPECT_EQ(r->end_time, kNow);
    }
    auto p2 = SQLConn::device_alarm_list(Value(2));
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->list.front().get("send_time"), Value(cst(kNow - 1500)));
    auto window =
        SQLConn::device_alarm_list(Value(1), "", "2024-03-01 07:59:00", "2024-03-01 08:00:00");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->list.size(), 1u);
    newLogLines();
    EXPECT_FALSE(SQLConn::device_alarm_list(Value(1), "", "2024-03-01", "2024-03-02"));
    EXPECT_EQ(newLogLines().size(), 3u);
}

TEST_F(SQLConnTest, AlarmSettingsPagesOfFourByProductIdDescending) {
    for (const char* pid : {"2003", "2001", "2006", "2002", "2005", "2004"})
        addDevice(pid, {{"device_name", Value(std::string("罐") + pid)}});
    const struct {
        Value page;
        const char* search;
        std::vector<std::string> products;
        int64_t pages;
    } cases[] = {
        {Value(1), "", {"2006", "2005", "2004", "2003"}, 2},
        {Value(2), "", {"2002", "2001"}, 2},
        {Value(3), "", {}, 2},
        {Value(0), "", {"2006", "2005", "2004", "2003"}, 2},
        {Value("all"), "", {"2006", "2005", "2004", "2003", "2002", "2001"}, 2},
        {Value(1), "罐200", {"2006", "2005", "2004", "2003"}, 2},
        {Value(1), "_", {"2006", "2005", "2004", "2003"}, 2},
        {Value(1), "003", {"2003"}, 1},
        {Value(1), "9", {}, 0},
    };
    for (const auto& c : cases) {
        auto r = SQLConn::alarmSetForPage(c.page, c.search);
        ASSERT_TRUE(r);
        EXPECT_EQ(texts(r->list, "product_id"), c.products) << c.page.toText() << " " << c.search;
        EXPECT_EQ(r->alarm_page, c.pages) << c.page.toText() << " " << c.search;
        EXPECT_EQ(r->select_val, c.search);
    }
    auto r = SQLConn::alarmSetForPage();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->list.front().contains("pressure_alarm"));
    EXPECT_TRUE(r->list.front().contains("sys_switch"));
}

TEST_F(SQLConnTest, PendingEntryReadersTakeStatusOneWithoutEndTime) {
    const struct {
        const char* product;
        const char* uri;
        const char* status;
        bool ended;
        bool alarmWait;
        bool configWait;
    } cases[] = {
        {"2001", "p4", "1", false, true, true},        {"2001", "l6", "1", false, true, true},
        {"2002", "t4", "1", false, true, false},       {"2001", "s0", "1", false, false, true},
        {"2001", "p4", "3", false, false, false},      {"2001", "p4", "2", false, false, false},
        {"2001", "p4", "7", false, false, false},      {"2001", "p4", "1", true, false, false},
        {"2001", "t4", "server", false, false, false},
    };
    std::vector<std::string> alarmIds, configIds;
    for (const auto& c : cases) {
        int64_t id = addPending(c.product, c.uri, "col", "1", c.status);
        if (c.ended)
            exec("UPDATE device_config_log SET end_time = 1 WHERE id = ?",
                 {Value(static_cast<long long>(id))});
        if (c.alarmWait) alarmIds.push_back(std::to_string(id));
        if (c.configWait) configIds.push_back(std::to_string(id));
    }
    auto alarm = SQLConn::alarmSetWaitFor();
    ASSERT_TRUE(alarm);
    EXPECT_EQ(texts(*alarm, "id"), alarmIds);
    auto config = SQLConn::waitForConfig("2001");
    ASSERT_TRUE(config);
    EXPECT_EQ(texts(*config, "id"), configIds);
    ASSERT_FALSE(config->empty());
    EXPECT_EQ(config->front().keys(),
              (std::vector<std::string>{"id", "cloud_id", "product_id", "uri", "col_name", "val",
                                        "status", "create_time", "end_time", "creator_id",
                                        "old_val", "sent_time"}));
}

TEST_F(SQLConnTest, RealtimeReadsInNaturalOrderWithTheirColumns) {
    addDevice("2002", {{"device_name", Value("B")}, {"vessol_no", Value("V2")}});
    addDevice("2001", {{"device_name", Value("A")}});
    auto monitor = SQLConn::monitor_device_list();
    ASSERT_TRUE(monitor);
    EXPECT_EQ(texts(*monitor, "product_id"), (std::vector<std::string>{"2002", "2001"}));
    EXPECT_EQ(monitor->front().keys(),
              (std::vector<std::string>{
                  "product_id", "update_time", "dataup_interval", "percent_status", "liquid_height",
                  "media", "signal", "device_name", "percent", "temperature", "temperature_status",
                  "vessel_type", "pressure", "pressure_status", "quality", "maxneedkg"}));
    auto info = SQLConn::device_info_list();
    ASSERT_TRUE(info);
    EXPECT_EQ(texts(*info, "product_id"), (std::vector<std::string>{"2002", "2001"}));
    EXPECT_EQ(
        info->front().keys(),
        (std::vector<std::string>{"product_id", "device_name", "media", "pressure",
                                  "pressure_status", "temperature", "temperature_status", "percent",
                                  "percent_status", "quality", "quality_status", "liquid_height",
                                  "dataup_interval", "nominal_volume", "update_time"}));
    auto status = SQLConn::alarm_status("2002");
    ASSERT_TRUE(status);
    ASSERT_EQ(status->size(), 1u);
    EXPECT_EQ(status->front().get("vessol_no"), Value("V2"));
    EXPECT_EQ(status->front().keys().size(), 15u);
    auto none = SQLConn::alarm_status("2999");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    auto all = SQLConn::basc_select_button();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 2u);
    EXPECT_TRUE(all->front().contains("diffpressure_d3"));
    auto one = SQLConn::basc_select("2001");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->get("device_name"), Value("A"));
    EXPECT_TRUE(newLogLines().empty());
    EXPECT_FALSE(SQLConn::basc_select("2999"));
    EXPECT_EQ(newLogLines().size(), 3u);
}

TEST_F(SQLConnTest, AcknowledgementSetsTheChosenColumnsToTwo) {
    const struct {
        std::vector<std::string> fields;
        long long pressure, temperature, percent;
    } cases[] = {
        {{"pressure", "percent"}, 2, 1, 2},
        {{"temperature"}, 1, 2, 1},
        {{"quality", "pressure_confirm", "PRESSURE"}, 1, 1, 1},
        {{}, 1, 1, 1},
        {{"percent", "percent"}, 1, 1, 2},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM realtime_data");
        for (const char* pid : {"2001", "2002"})
            addDevice(pid, {{"pressure_confirm", Value(1)},
                            {"temperature_confirm", Value(1)},
                            {"percent_confirm", Value(1)}});
        SQLConn::update_alarm_status("2001", c.fields);
        Record row = rows("SELECT * FROM realtime_data WHERE product_id = '2001'").at(0);
        EXPECT_EQ(row.get("pressure_confirm"), Value(c.pressure));
        EXPECT_EQ(row.get("temperature_confirm"), Value(c.temperature));
        EXPECT_EQ(row.get("percent_confirm"), Value(c.percent));
        Record other = rows("SELECT * FROM realtime_data WHERE product_id = '2002'").at(0);
        EXPECT_EQ(other.get("pressure_confirm"), Value(1));
    }
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(SQLConnTest, WithoutTheFileEveryOperationFailsAndLogs) {
    std::remove(dbPath().c_str());
    newLogLines();
    EXPECT_FALSE(SQLConn::monitor_device_list());
    EXPECT_FALSE(SQLConn::alarm_status("2001"));
    EXPECT_FALSE(SQLConn::device_history_list(Value(1), "2001"));
    EXPECT_FALSE(SQLConn::device_info_list());
    EXPECT_FALSE(SQLConn::device_alarm_list());
    EXPECT_FALSE(SQLConn::alarmSetForPage());
    EXPECT_FALSE(SQLConn::alarmSetWaitFor());
    EXPECT_FALSE(SQLConn::basc_select_button());
    EXPECT_FALSE(SQLConn::basc_select("2001"));
    EXPECT_FALSE(SQLConn::waitForConfig("2001"));
    EXPECT_FALSE(SQLConn::param_catalogue());
    EXPECT_FALSE(SQLConn::insertOrUpdateOne("DELETE FROM his_data"));
    SQLConn::update_alarm_status("2001", {"pressure"});
    EXPECT_EQ(newLogLines().size(), 13u * 3u);
    EXPECT_FALSE(std::ifstream(dbPath()).good());
}

}  // namespace
}  // namespace ostrel::test
