// The console's reads of the alarm journal and of the configuration log on a
// real file: paging, newest first, the filters, the log's audit columns as
// the store's own writers fill them, and the exports' streamed reads against
// the lists.

#include <gtest/gtest.h>

#include <filesystem>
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

// What a streamed read handed over.
struct Streamed {
    std::optional<JournalPage> result;
    int64_t announced = -1;
    int countCalls = 0;
    Records rows;
    bool countedFirst = true;
};

// Streams with a sink that keeps every row, or stops after `stopAfter` rows.
template <class Read>
Streamed stream(const Read& read, size_t stopAfter = SIZE_MAX) {
    Streamed s;
    s.result = read(
        [&s](int64_t rows) {
            s.announced = rows;
            ++s.countCalls;
        },
        [&s, stopAfter](const Record& row) {
            if (s.countCalls != 1) s.countedFirst = false;
            s.rows.push_back(row);
            return s.rows.size() < stopAfter;
        });
    return s;
}

// The streamed read gives what page "all" of the list gives: the same rows
// with the same columns in the same order, the count before them.
void expectSameAsList(const Streamed& got, const std::optional<JournalPage>& list) {
    ASSERT_TRUE(list);
    ASSERT_TRUE(got.result);
    EXPECT_TRUE(got.result->list.empty());
    EXPECT_EQ(got.countCalls, 1);
    EXPECT_TRUE(got.countedFirst);
    EXPECT_EQ(got.announced, list->total);
    EXPECT_EQ(got.result->total, list->total);
    EXPECT_EQ(got.result->page_count, list->page_count);
    EXPECT_EQ(got.result->start_time, list->start_time);
    EXPECT_EQ(got.result->end_time, list->end_time);
    ASSERT_EQ(got.rows.size(), list->list.size());
    for (size_t i = 0; i < got.rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.rows[i].keys(), list->list[i].keys());
        EXPECT_TRUE(got.rows[i] == list->list[i]);
    }
}

TEST_F(JournalQueryTest, StreamedJournalGivesTheListsRowsForEveryFilter) {
    addDevice("2001", {{"device_name", "一号罐"}});
    addDevice("2002", {{"device_name", "二号罐"}});
    const int64_t start = kNow - 7200, end = kNow;
    // Every kind, open and cleared, in and around the window, ties in the same second.
    const char* kinds[] = {"pressure", "level", "temperature", "offline"};
    for (int i = 0; i < 60; ++i) {
        const std::string pid = i % 3 == 0 ? "2002" : "2001";
        const int64_t raised = start - 600 + (i / 2) * 300;
        const Value cleared = i % 4 == 0 ? Value() : Value(raised + 100 + i);
        addEvent(pid, kinds[i % 4], raised, cleared, i % 5 == 0 ? Value() : Value(2));
    }
    addEvent("", "gateway", start + 30, Value(start + 40), Value());
    addEvent("2003", "pressure", start + 50);  // a tank with no realtime row: no name

    struct Case {
        const char* name;
        JournalFilter filter;
    };
    const std::string s = timeText(start), e = timeText(end);
    const std::vector<Case> cases = {
        {"the last 30 days", {}},
        {"window", {s, e, "", "", false}},
        {"one tank", {s, e, "2001", "", false}},
        {"one kind", {s, e, "", "pressure", false}},
        {"open only", {s, e, "", "", true}},
        {"tank, kind and open", {s, e, "2002", "offline", true}},
        {"the gateway", {s, e, "", "gateway", false}},
        {"a tank with no row", {s, e, "2003", "", false}},
        {"no such tank", {s, e, "9999", "", false}},
        {"end before start", {e, s, "", "", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Streamed got = stream([&](const auto& onCount, const auto& onRow) {
            return AlarmJournal::journal_rows(c.filter, onCount, onRow);
        });
        expectSameAsList(got, AlarmJournal::journal_list(Value("all"), c.filter));
    }
    // The cases are not all empty.
    auto all = AlarmJournal::journal_list(Value("all"), {s, e, "", "", false});
    ASSERT_TRUE(all);
    EXPECT_GT(all->total, 40);
}

TEST_F(JournalQueryTest, StreamedConfigurationLogGivesTheListsRowsForEveryFilter) {
    addDevice("2001", {{"device_name", "一号罐"}});
    addDevice("2002", {});
    const int64_t start = kNow - 7200, end = kNow;
    for (int i = 0; i < 40; ++i) {
        const int64_t created = start - 600 + i * 200;
        exec(
            "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, old_val, val, "
            "status, create_time, sent_time, end_time, creator_id) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {Value(i % 2 == 0 ? 0 : 100 + i), Value(i % 3 == 0 ? "2002" : "2001"),
             Value(i % 2 == 0 ? "p4" : "s0"),
             Value(i % 2 == 0 ? "pressure_alarm" : "dataup_interval"),
             i % 4 == 0 ? Value() : Value("300"), Value(std::to_string(i)),
             Value(i % 3 == 0 ? "3" : "1"), Value(created),
             i % 2 == 0 ? Value(created + 5) : Value(), i % 3 == 0 ? Value(created + 50) : Value(),
             Value(i % 2)});
    }
    // An upgrade notice and an unknown uri (no label).
    exec(
        "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
        "create_time, creator_id) VALUES (78, 'aabbccddeeff', 'v1', 'velmora_back', '2.2', '1', "
        "?, 1)",
        {Value(start + 10)});
    exec(
        "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
        "create_time, creator_id) VALUES (0, '2001', 'zz', 'mystery', '1', '1', ?, 0)",
        {Value(start + 20)});

    struct Case {
        const char* name;
        ConfigLogFilter filter;
    };
    const std::string s = timeText(start), e = timeText(end);
    const std::vector<Case> cases = {
        {"the last 30 days", {}},         {"window", {s, e, ""}},
        {"one tank", {s, e, "2002"}},     {"the last half hour", {timeText(end - 1800), e, ""}},
        {"no such tank", {s, e, "9999"}}, {"end before start", {e, s, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Streamed got = stream([&](const auto& onCount, const auto& onRow) {
            return AlarmJournal::config_log_rows(c.filter, onCount, onRow);
        });
        expectSameAsList(got, AlarmJournal::config_log_list(Value("all"), c.filter));
    }
    auto all = AlarmJournal::config_log_list(Value("all"), {s, e, ""});
    ASSERT_TRUE(all);
    EXPECT_GT(all->total, 30);
}

TEST_F(JournalQueryTest, StreamedReadsStopWhenTheSinkSaysSoAndKeepTheirSnapshot) {
    addDevice("2001");
    for (int i = 0; i < 20; ++i) addEvent("2001", "pressure", kNow - 1000 + i);
    addPending("2001", "p4", "pressure_alarm", "0.3,1.5");
    addPending("2001", "p4", "pressure_alarm", "0.4,1.4");

    // A sink that stops ends the read: no failure, no further row.
    const Streamed stopped =
        stream([&](const auto& onCount,
                   const auto& onRow) { return AlarmJournal::journal_rows({}, onCount, onRow); },
               3);
    ASSERT_TRUE(stopped.result);
    EXPECT_EQ(stopped.announced, 20);
    EXPECT_EQ(stopped.rows.size(), 3u);
    const Streamed stoppedLog =
        stream([&](const auto& onCount,
                   const auto& onRow) { return AlarmJournal::config_log_rows({}, onCount, onRow); },
               1);
    ASSERT_TRUE(stoppedLog.result);
    EXPECT_EQ(stoppedLog.rows.size(), 1u);

    // Rows written after the count (by another connection) are not among the
    // rows: the count and the rows are one snapshot.
    int64_t announced = -1;
    size_t rows = 0;
    auto journal = AlarmJournal::journal_rows(
        {},
        [&](int64_t n) {
            announced = n;
            addEvent("2001", "level", kNow - 10);
        },
        [&](const Record&) { return ++rows > 0; });
    ASSERT_TRUE(journal);
    EXPECT_EQ(announced, 20);
    EXPECT_EQ(rows, 20u);
    announced = -1;
    rows = 0;
    auto log = AlarmJournal::config_log_rows(
        {},
        [&](int64_t n) {
            announced = n;
            addPending("2001", "p4", "pressure_alarm", "0.5,1.3");
        },
        [&](const Record&) { return ++rows > 0; });
    ASSERT_TRUE(log);
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(rows, 2u);
    // Written all the same.
    EXPECT_EQ(AlarmJournal::journal_list(Value("all"), {})->total, 21);
    EXPECT_EQ(AlarmJournal::config_log_list(Value("all"), {})->total, 3);
}

TEST_F(JournalQueryTest, StreamedReadsOfAnUnreadableStoreFail) {
    addDevice("2001");
    addEvent("2001", "pressure", kNow - 100);
    std::filesystem::remove(dbPath());
    std::filesystem::create_directories(dbPath());
    const Streamed journal = stream([&](const auto& onCount, const auto& onRow) {
        return AlarmJournal::journal_rows({}, onCount, onRow);
    });
    EXPECT_FALSE(journal.result);
    EXPECT_EQ(journal.countCalls, 0);
    EXPECT_TRUE(journal.rows.empty());
    const Streamed log = stream([&](const auto& onCount, const auto& onRow) {
        return AlarmJournal::config_log_rows({}, onCount, onRow);
    });
    EXPECT_FALSE(log.result);
    EXPECT_EQ(log.countCalls, 0);
    // Bad window texts fail before any read.
    const Streamed bad = stream([&](const auto& onCount, const auto& onRow) {
        return AlarmJournal::journal_rows({"yesterday", "today", "", "", false}, onCount, onRow);
    });
    EXPECT_FALSE(bad.result);
    EXPECT_EQ(bad.countCalls, 0);
    EXPECT_FALSE(newLogLines().empty());
}

}  // namespace
}  // namespace ostrel::test
