// The console's paged history reads against the plain statements they replace
// (a join for every alarm row, LIMIT/OFFSET from the newest row): the same rows,
// the same order and the same page counts, for every page of several windows,
// with and without search text, on a generated history with ties in time,
// instruments without a realtime_data row and statuses of every kind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "StoreFixture.h"
#include "store/PageWindow.h"
#include "store/SQLConn.h"

namespace ostrel::test {
namespace {

const char* const kAlarmFrom =
    " FROM his_data AS h LEFT JOIN realtime_data AS r ON r.product_id = h.product_id"
    " WHERE (h.percent_status NOT IN (0, 4) OR h.pressure_status NOT IN (0, 4))"
    " AND h.time BETWEEN ? AND ?";
const char* const kAlarmSearch = " AND (r.device_name LIKE ? OR r.product_id LIKE ?)";
const char* const kAlarmRows =
    "SELECT h.percent AS percent, h.percent_status AS percent_status, "
    "h.liquid_height AS liquid_height, h.quality AS quality, "
    "h.quality_status AS quality_status, h.pressure AS pressure, "
    "h.pressure_status AS pressure_status, h.temperature AS temperature, "
    "h.temperature_status AS temperature_status, h.product_id AS product_id, "
    "r.device_name AS device_name, "
    "strftime('%Y-%m-%d %H:%M:%S', h.time, 'unixepoch', 'localtime') AS send_time";
const char* const kHistoryRows =
    "SELECT product_id, percent, percent_status, quality, quality_status, pressure, "
    "pressure_status, temperature, temperature_status, "
    "strftime('%Y-%m-%d %H:%M:%S', time, 'unixepoch', 'localtime') AS send_time, liquid_height "
    "FROM his_data WHERE product_id = ? AND time BETWEEN ? AND ? ORDER BY time DESC, rowid DESC";

struct Random {
    uint64_t state = 0x2545F4914F6CDD1DULL;
    int below(int n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<int>((state >> 11) % static_cast<uint64_t>(n));
    }
};

std::string localText(int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

struct Window {
    const char* name;
    int64_t start;  // both 0: the default window (texts left empty)
    int64_t end;
};

class PageQueryEquivalence : public StoreTest {
protected:
    static constexpr int64_t kSpan = 40LL * 86400;

    void SetUp() override {
        setenv("TZ", "CST-8", 1);
        tzset();
        StoreTest::SetUp();
        addDevice("2001", {{"device_name", Value("一号罐")}});
        addDevice("2002", {{"device_name", Value("二号罐")}});
        addDevice("2003", {{"device_name", Value("储罐_3")}});
        addDevice("2004", {{"device_name", Value("Abc%x")}});
        addDevice("2005", {{"device_name", Value()}});
        products_ = {"2001", "2002", "2003", "2004", "2005", "2098", "2099"};  // 2098, 2099: no row
        const Value statuses[] = {Value(0), Value(0),   Value(0),   Value(4), Value(1),
                                  Value(2), Value(116), Value(120), Value()};
        Random rnd;
        // One statement, so the fixture's connection commits once.
        std::string sql =
            "INSERT INTO his_data (product_id, time, create_time, percent, percent_status, "
            "quality, "
            "quality_status, pressure, pressure_status, temperature, temperature_status, "
            "liquid_height) VALUES ";
        List values;
        for (int i = 0; i < 2400; ++i) {
            // Ten-minute steps make many rows share one time, across instruments
            // and within one, so only the rowid orders them.
            int64_t time = kNow - rnd.below(static_cast<int>(kSpan / 600)) * 600;
            std::string pid = products_[static_cast<size_t>(rnd.below(7))];
            if (i >= 2200) {  // a burst of one instrument at three times
                pid = "2001";
                time = kNow - 600 - 86400 * (i % 3);
            }
            sql += i ? ", (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)"
                     : "(?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)";
            for (Value v :
                 {Value(pid), Value(static_cast<long long>(time)), Value(static_cast<long long>(i)),
                  Value(rnd.below(1000) / 10.0), statuses[rnd.below(9)],
                  Value(rnd.below(5000) * 1.5), Value(rnd.below(1600) / 1000.0),
                  statuses[rnd.below(9)], Value(-150.0 + rnd.below(300) / 10.0),
                  statuses[rnd.below(9)], rnd.below(3) ? Value() : Value(rnd.below(300))})
                values.push_back(v);
        }
        exec(sql, values);
        clock().setMillis(kNow * 1000);
    }
    void TearDown() override {
        StoreTest::TearDown();
        unsetenv("TZ");
        tzset();
    }

    std::vector<Window> windows() const {
        return {
            {"default 30 days", 0, 0},
            {"everything", kNow - kSpan - 10, kNow + 10},
            {"ends on stored times", kNow - 20 * 86400, kNow - 5 * 86400},
            {"one ten-minute slot", kNow - 600 * 30, kNow - 600 * 30},
            {"nothing", kNow + 100, kNow + 200},
        };
    }

    // The texts the pages pass, and the window in seconds the old statements used.
    static void texts(const Window& w, int64_t now, std::string& start, std::string& end,
                      int64_t& from, int64_t& to) {
        if (w.start == 0 && w.end == 0) {
            start.clear();
            end.clear();
            from = now - PageWindow::defaultWindowSeconds;
            to = now;
        } else {
            start = localText(w.start);
            end = localText(w.end);
            from = w.start;
            to = w.end;
        }
    }

    std::vector<std::string> products_;
};

TEST_F(PageQueryEquivalence, AlarmListEveryPageOfEveryWindowWithAndWithoutSearch) {
    const char* searches[] = {"", "罐", "一号", "_", "%", "abc", "200", "2099", "none such"};
    int pagesCompared = 0;
    for (const Window& w : windows()) {
        std::string start, end;
        int64_t from = 0, to = 0;
        texts(w, kNow, start, end, from, to);
        for (const char* search : searches) {
            SCOPED_TRACE(std::string(w.name) + ", search \"" + search + "\"");
            List base{Value(static_cast<long long>(from)), Value(static_cast<long long>(to))};
            std::string where = kAlarmFrom;
            if (*search) {
                where += kAlarmSearch;
                base.push_back(Value(std::string("%") + search + "%"));
                base.push_back(Value(std::string("%") + search + "%"));
            }
            const int64_t count = scalar("SELECT count(*)" + where, base).asInt();
            const int64_t pages = PageWindow::pageCount(count, SQLConn::alarmPageSize);

            auto all = SQLConn::device_alarm_list(Value("all"), search, start, end);
            ASSERT_TRUE(all);
            EXPECT_EQ(all->alarm_page, pages);
            ASSERT_EQ(all->list,
                      rows(kAlarmRows + where + " ORDER BY h.time DESC, h.rowid DESC", base));

            for (int64_t page = 0; page <= pages + 1; ++page) {
                SCOPED_TRACE("page " + std::to_string(page));
                List params = base;
                params.push_back(Value(static_cast<long long>(SQLConn::alarmPageSize)));
                params.push_back(Value(
                    static_cast<long long>(page <= 1 ? 0 : (page - 1) * SQLConn::alarmPageSize)));
                const Records expected = rows(
                    kAlarmRows + where + " ORDER BY h.time DESC, h.rowid DESC LIMIT ? OFFSET ?",
                    params);
                auto got = SQLConn::device_alarm_list(Value(static_cast<long long>(page)), search,
                                                      start, end);
                ASSERT_TRUE(got);
                EXPECT_EQ(got->alarm_page, pages);
                ASSERT_EQ(got->list, expected);
                ++pagesCompared;
            }
        }
    }
    EXPECT_GT(pagesCompared, 500);
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(PageQueryEquivalence, DeviceHistoryEveryPageOfEveryWindow) {
    int pagesCompared = 0;
    for (const Window& w : windows()) {
        std::string start, end;
        int64_t from = 0, to = 0;
        texts(w, kNow, start, end, from, to);
        for (const std::string& pid :
             {std::string("2001"), std::string("2004"), std::string("2005")}) {
            SCOPED_TRACE(std::string(w.name) + ", " + pid);
            const List base{Value(pid), Value(static_cast<long long>(from)),
                            Value(static_cast<long long>(to))};
            const int64_t count =
                scalar(
                    "SELECT count(*) FROM his_data WHERE product_id = ? AND time BETWEEN ? AND ?",
                    base)
                    .asInt();
            const int64_t pages = PageWindow::pageCount(count, SQLConn::historyPageSize);
            auto all = SQLConn::device_history_list(Value("all"), pid, start, end);
            ASSERT_TRUE(all);
            EXPECT_EQ(all->device_page, pages);
            ASSERT_EQ(all->device_list, rows(kHistoryRows, base));
            for (int64_t page = 0; page <= pages + 1; ++page) {
                SCOPED_TRACE("page " + std::to_string(page));
                List params = base;
                params.push_back(Value(static_cast<long long>(SQLConn::historyPageSize)));
                params.push_back(Value(
                    static_cast<long long>(page <= 1 ? 0 : (page - 1) * SQLConn::historyPageSize)));
                auto got = SQLConn::device_history_list(Value(static_cast<long long>(page)), pid,
                                                        start, end);
                ASSERT_TRUE(got);
                EXPECT_EQ(got->device_page, pages);
                ASSERT_EQ(got->device_list,
                          rows(std::string(kHistoryRows) + " LIMIT ? OFFSET ?", params));
                ++pagesCompared;
            }
        }
    }
    EXPECT_GT(pagesCompared, 150);
    EXPECT_TRUE(newLogLines().empty());
}

}  // namespace
}  // namespace ostrel::test
