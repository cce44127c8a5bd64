#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "store/PageWindow.h"

namespace ostrel {
namespace {

class LocalTimeTest : public ::testing::Test {
protected:
    void setZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

TEST_F(LocalTimeTest, TextsAreReadAsLocalTime) {
    const struct {
        const char* zone;
        const char* text;
        int64_t seconds;
    } cases[] = {
        {"UTC0", "2024-03-01 00:00:00", 1709251200},  {"UTC0", "2024-3-1 0:0:0", 1709251200},
        {"UTC0", "2024-02-29 23:59:59", 1709251199},  {"UTC0", "1970-01-01 00:00:00", 0},
        {"CST-8", "2024-03-01 08:00:00", 1709251200}, {"CST-8", "1970-01-01 08:00:00", 0},
        {"EST5", "2024-02-29 19:00:00", 1709251200},
    };
    for (const auto& c : cases) {
        setZone(c.zone);
        std::string error;
        EXPECT_EQ(PageWindow::parseLocalTime(c.text, &error), std::optional<int64_t>(c.seconds))
            << c.zone << " " << c.text << " " << error;
    }
}

TEST_F(LocalTimeTest, AnythingElseIsMalformed) {
    setZone("UTC0");
    for (const char* text : {"",
                             "abc",
                             "2024-01-01",
                             "2024-01-01 00:00",
                             "2024-01-01 00:00:00 ",
                             " 2024-01-01 00:00:00",
                             "2024/01/01 00:00:00",
                             "2024-01-01T00:00:00",
                             "24-01-01 00:00:00",
                             "2024-001-01 00:00:00",
                             "2023-02-29 00:00:00",
                             "2024-13-01 00:00:00",
                             "2024-00-10 00:00:00",
                             "2024-04-31 00:00:00",
                             "2024-01-00 00:00:00",
                             "2024-01-01 24:00:00",
                             "2024-01-01 00:60:00",
                             "2024-01-01 00:00:60",
                             "2024-01-01 00:00:00.5",
                             "2024-01-01  00:00:00"}) {
        std::string error;
        EXPECT_FALSE(PageWindow::parseLocalTime(text, &error)) << "'" << text << "'";
        EXPECT_NE(error.find(text), std::string::npos) << error;
    }
}

TEST_F(LocalTimeTest, HalfGivenWindowFallsBackToTheLastThirtyDays) {
    setZone("UTC0");
    const int64_t now = 1709251200;
    const std::pair<const char*, const char*> halves[] = {
        {"2024-01-01 00:00:00", ""}, {"", "2024-01-01 00:00:00"}, {"", ""}, {"garbage", ""}};
    for (const auto& [start, end] : halves) {
        std::string error;
        auto w = PageWindow::window(start, end, now, &error);
        ASSERT_TRUE(w) << start << "|" << end;
        EXPECT_EQ(w->end, now);
        EXPECT_EQ(w->start, now - 2592000);
    }
    std::string error;
    auto both = PageWindow::window("2024-01-01 00:00:00", "2024-01-02 00:00:00", now, &error);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->start, 1704067200);
    EXPECT_EQ(both->end, 1704153600);
    EXPECT_FALSE(PageWindow::window("2024-01-01 00:00:00", "tomorrow", now, &error));
}

TEST(PageArgument, NumbersAndAll) {
    const struct {
        Value page;
        bool ok;
        bool all;
        int64_t offset15;
    } cases[] = {
        {Value(1), true, false, 0},    {Value(2), true, false, 15},
        {Value(3), true, false, 30},   {Value(0), true, false, 0},
        {Value(-4), true, false, 0},   {Value("2"), true, false, 15},
        {Value("all"), true, true, 0}, {Value("ALL"), false, false, 0},
        {Value("x"), false, false, 0}, {Value(1.5), false, false, 0},
        {Value(), false, false, 0},    {Value(""), false, false, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        auto p = PageWindow::parsePage(c.page, &error);
        ASSERT_EQ(p.has_value(), c.ok) << c.page.toText();
        if (!p) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(p->all, c.all) << c.page.toText();
        if (!p->all) {
            EXPECT_EQ(p->offset(15), c.offset15) << c.page.toText();
        }
    }
}

TEST(PageCount, RoundsUp) {
    const struct {
        int64_t rows, size, pages;
    } cases[] = {{0, 15, 0},  {1, 15, 1}, {15, 15, 1}, {16, 15, 2},
                 {31, 15, 3}, {4, 4, 1},  {5, 4, 2}};
    for (const auto& c : cases) EXPECT_EQ(PageWindow::pageCount(c.rows, c.size), c.pages) << c.rows;
}

}  // namespace
}  // namespace ostrel
