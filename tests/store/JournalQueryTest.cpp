// The console's reads of the alarm journal and of the configuration log on a
// real file: paging, newest first, the filters, and the log's audit columns as
// the store's own writers fill them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StoreFixture.h"
#include "store/AlarmJournal.h"
#include "store/DBSqlHandle.h"

namespace ostrel::test {
namespace {

class JournalQueryTest : public StoreTest {
protected:
    int64_t addEvent(const std::string& pid, const std::string& quantity, int64_t raised,
                     const Value& cleared = Value(), const Value& status = Value(2)) {
        exec(
            "INSERT INTO alarm_event (product_id, quantity, status, value, raised_time, "
            "cleared_time) "
            "VALUES (?, ?, ?, 1.5, ?, ?)",
            {Value(pid), Value(quantity), status, Value(raised), cleared});
        return scalar("SELECT max(id) FROM alarm_event").asInt();
    }
    static std::vector<int64_t> ids(const Records& rows) {
        std::vector<int64_t> out;
        for (const Record& r : rows) out.push_back(r.get("id").asInt());
        return out;
    }
    static std::string timeText(int64_t t) {
        char buf[32];
        std::time_t tt = static_cast<std::time_t>(t);
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", std::localtime(&tt));
        return buf;
    }
};

TEST_F(JournalQueryTest, PagesNewestFirstWithTheirCount) {
    addDevice("2001", {{"device_name", "一号罐"}});
    std::vector<int64_t> newestFirst;
    for (int i = 0; i < 31; ++i)
        newestFirst.insert(newestFirst.begin(), addEvent("2001", "pressure", kNow - 1000 + i * 10));
    // Two alarms raised in the same second: the later entry first.
    const int64_t tieA = addEvent("2001", "level", kNow - 5);
    const int64_t tieB = addEvent("2001", "temperature", kNow - 5);
    newestFirst.insert(newestFirst.begin(), {tieB, tieA});
    // And two among the oldest, which the last page reads from the other end.
    const int64_t oldA = addEvent("2001", "level", kNow - 1000);
    const int64_t oldB = addEvent("2001", "level", kNow - 1000);
    newestFirst.insert(newestFirst.end() - 1, {oldB, oldA});

    auto page1 = AlarmJournal::journal_list(Value(1), {});
    ASSERT_TRUE(page1);
    EXPECT_EQ(page1->total, 35);
    EXPECT_EQ(page1->page_count, 3);
    EXPECT_EQ(ids(page1->list),
              std::vector<int64_t>(newestFirst.begin(), newestFirst.begin() + 15));
    EXPECT_EQ(page1->list.front().get("device_name"), Value("一号罐"));
    EXPECT_EQ(page1->end_time - page1->start_time, 2592000);

    // Pages in the older half are read from the oldest end: the same rows in the same order.
    auto page2 = AlarmJournal::journal_list(Value(2), {});
    ASSERT_TRUE(page2);
    EXPECT_EQ(ids(page2->list),
              std::vector<int64_t>(newestFirst.begin() + 15, newestFirst.begin() + 30));
    auto page3 = AlarmJournal::journal_list(Value(3), {});
    ASSERT_TRUE(page3);
    EXPECT_EQ(ids(page3->list), std::vector<int64_t>(newestFirst.begin() + 30, newestFirst.end()));
    auto page4 = AlarmJournal::journal_list(Value(4), {});
    ASSERT_TRUE(page4);
    EXPECT_TRUE(page4->list.empty());
    auto page0 = AlarmJournal::journal_list(Value(0), {});
    ASSERT_TRUE(page0);
    EXPECT_EQ(ids(page0->list), ids(page1->list));
    auto all = AlarmJournal::journal_list(Value("all"), {});
    ASSERT_TRUE(all);
    EXPECT_EQ(ids(all->list), newestFirst);
    EXPECT_EQ(all->page_count, 3);
}

TEST_F(JournalQueryTest, FiltersByWindowTankKindAndOpenOnly) {
    addDevice("2001", {{"device_name", "一号罐"}});
    addDevice("2002", {{"device_name", "二号罐"}});
    const int64_t start = kNow - 3600, end = kNow;
    const int64_t before =
        addEvent("2001", "pressure", start - 500, Value(start - 100));  // over before the window
    const int64_t spanning = addEvent("2001", "pressure", start - 500, Value(start + 100));
    const int64_t oldOpen = addEvent("2002", "offline", start - 90000, Value(), Value());
    const int64_t inside = addEvent("2002", "level", start + 10, Value(start + 20));
    const int64_t atEnd = addEvent("2001", "temperature", end);
    const int64_t after = addEvent("2001", "pressure", end + 1);
    const int64_t gateway = addEvent("", "gateway", start + 30, Value(start + 40), Value());
    (void)before;
    (void)after;

    struct Case {
        const char* name;
        JournalFilter filter;
        std::vector<int64_t> want;
    };
    const std::string s = timeText(start), e = timeText(end);
    const std::vector<Case> cases = {
        {"window", {s, e, "", "", false}, {atEnd, gateway, inside, spanning, oldOpen}},
        {"one tank", {s, e, "2001", "", false}, {atEnd, spanning}},
        {"one kind", {s, e, "", "pressure", false}, {spanning}},
        {"open only", {s, e, "", "", true}, {atEnd, oldOpen}},
        {"tank, kind and open", {s, e, "2002", "offline", true}, {oldOpen}},
        {"the gateway", {s, e, "", "gateway", false}, {gateway}},
        {"end before start", {e, s, "", "", false}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = AlarmJournal::journal_list(Value("all"), c.filter);
        ASSERT_TRUE(r);
        EXPECT_EQ(ids(r->list), c.want);
        EXPECT_EQ(r->total, static_cast<int64_t>(c.want.size()));
        EXPECT_EQ(r->start_time, c.filter.startText == s ? start : end);
    }
}

TEST_F(JournalQueryTest, BadArgumentsFailWithALogEntry) {
    EXPECT_FALSE(AlarmJournal::journal_list(
        Value(1), {"2024-13-01 00:00:00", "2024-03-01 00:00:00", "", "", false}));
    EXPECT_FALSE(AlarmJournal::journal_list(Value("last"), {}));
    EXPECT_FALSE(AlarmJournal::config_log_list(Value(1), {"yesterday", "today", ""}));
    const auto lines = newLogLines();
    ASSERT_GE(lines.size(), 9u);
    EXPECT_NE(lines.front().find("does not match format"), std::string::npos);
}

TEST_F(JournalQueryTest, ConfigurationLogWithOldValuesSendsAndStates) {
    addDevice("2001",
              {{"device_name", "一号罐"}, {"pressure_alarm", "0.2,1.6"}, {"dataup_interval", 300}});
    addDevice("2002", {});
    // Queued here: the value in force is kept beside the new one.
    ASSERT_TRUE(DBSqlHandle::inserConfigLog({{{"product_id", "2001"},
                                              {"uri", "p4"},
                                              {"col_name", "pressure_alarm"},
                                              {"val", "0.3,1.5"}}}));
    clock().setMillis((kNow + 10) * 1000);
    ASSERT_TRUE(DBSqlHandle::inserConfigLog({{{"product_id", "2001"},
                                              {"uri", "p4"},
                                              {"col_name", "pressure_alarm"},
                                              {"val", "0.4,1.4"}}}));
    // Queued by the cloud (creator 1), for an interval the tank has, and one it has not.
    exec(
        "INSERT OR IGNORE INTO device_config_log (cloud_id, product_id, uri, col_name, val, "
        "status, "
        "create_time, creator_id) VALUES (77, '2001', 's0', 'dataup_interval', '600', '1', ?, 1)",
        {Value(kNow + 20)});
    exec(
        "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
        "create_time, "
        "creator_id) VALUES (0, '2002', 's0', 'dataup_interval', '60', '3', ?, 0)",
        {Value(kNow + 30)});
    // An upgrade notice is no tank's change.
    exec(
        "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
        "create_time, "
        "creator_id) VALUES (78, 'aabbccddeeff', 'v1', 'velmora_back', '2.2', '1', ?, 1)",
        {Value(kNow + 40)});

    // The reply to the tank's next report carries the oldest pending change.
    clock().setMillis((kNow + 50) * 1000);
    ASSERT_TRUE(DBSqlHandle::getDownConfig("2001"));
    clock().setMillis((kNow + 60) * 1000);
    ASSERT_TRUE(DBSqlHandle::getDownConfig("2001"));

    auto r = AlarmJournal::config_log_list(Value("all"), {});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->list.size(), 4u);
    struct Want {
        const char* product;
        const char* param;
        Value oldVal;
        const char* val;
        const char* status;
        Value creator;
        Value sent;
        Value end;
    };
    const Value N;
    const std::vector<Want> want = {
        {"2002", "数据上报间隔", N, "60", "3", Value(0), N, N},
        {"2001", "数据上报间隔", Value("300"), "600", "1", Value(1), N, N},
        {"2001", "压力报警限", Value("0.2,1.6"), "0.4,1.4", "1", Value(0), Value(kNow + 50), N},
        {"2001", "压力报警限", Value("0.2,1.6"), "0.3,1.5", "7", Value(0), N, Value(kNow + 10)},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const Record& got = r->list[i];
        EXPECT_EQ(got.get("product_id"), Value(want[i].product));
        EXPECT_EQ(got.get("param"), Value(want[i].param));
        EXPECT_EQ(got.get("old_val"), want[i].oldVal);
        EXPECT_EQ(got.get("val"), Value(want[i].val));
        EXPECT_EQ(got.get("status"), Value(want[i].status));
        EXPECT_EQ(got.get("creator_id"), want[i].creator);
        EXPECT_EQ(got.get("sent_time"), want[i].sent);
        EXPECT_EQ(got.get("end_time"), want[i].end);
    }
    EXPECT_EQ(r->list[2].get("device_name"), Value("一号罐"));

    auto tank = AlarmJournal::config_log_list(Value(1), {"", "", "2002"});
    ASSERT_TRUE(tank);
    EXPECT_EQ(tank->total, 1);
}

}  // namespace
}  // namespace ostrel::test
