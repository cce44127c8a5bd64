// Tank contents: the worked examples, user densities, failures, level limits.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "processing/CalcTank.h"
#include "support/TestEnv.h"

using namespace ostrel;

namespace {

const Value N;

CalcTank tank(Value media, Value nominal, Value percent, Value userDensity = Value(),
              Value liquidAlarm = Value()) {
    return CalcTank("20123", 1700000000, 0, 2000, nominal, media, userDensity, liquidAlarm,
                    percent);
}

struct WeightCase {
    const char* name;
    Value media;
    Value nominal;
    Value percent;
    Value userDensity;
    const char* quality;
    const char* maxneedkg;
    bool logged;
};

TEST(CalcTank, WeightByPercent) {
    test::TestInstall install(false);
    const std::vector<WeightCase> cases = {
        {"LNG half full", 0, 1000, 50.0, N, "211.0", "168.8", false},
        {"LNG above the fill limit", 0, 1000, 95.0, N, "400.9", "-21.1", false},
        {"N2", 1, 2000, 45.5, N, "733.5", "717.4", false},
        {"N2 as integral real code", 1.0, 2000, 45.5, N, "733.5", "717.4", false},
        {"volume and percent as texts", 1, "2000", "45.5", N, "733.5", "717.4", false},
        {"Ar empty", 2, 1000, 0.0, N, "0.0", "1255.9", false},
        {"H2 uses the user density", 7, 1000, 50.0, 0.07, "35.0", "28.0", false},
        {"code above the table uses the user density", 12, 1000, 50.0, 0.5, "250.0", "200.0",
         false},
        {"user density as text", 9, 1000, 50.0, "0.5", "250.0", "200.0", false},
        {"User without density", 6, 1000, 50.0, N, "-32768.0", "-32768.0", false},
        {"User with density 0", 6, 1000, 50.0, 0.0, "-32768.0", "-32768.0", false},
        {"unreadable user density", 8, 1000, 50.0, "abc", "-32768.0", "-32768.0", true},
        {"negative code", -1, 1000, 50.0, N, "-32768.0", "-32768.0", true},
        {"fractional code", 2.5, 1000, 50.0, N, "-32768.0", "-32768.0", true},
        {"code not a number", "x", 1000, 50.0, N, "-32768.0", "-32768.0", true},
        {"volume not a number", 0, "big", 50.0, N, "-32768.0", "-32768.0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = install.errorLogLines();
        Record r = tank(c.media, c.nominal, c.percent, c.userDensity).getWeightByPercent();
        EXPECT_EQ(r.get("quality"), Value(c.quality));
        EXPECT_EQ(r.get("maxneedkg"), Value(c.maxneedkg));
        EXPECT_EQ(r.get("status"), Value(0));
        EXPECT_EQ(install.errorLogLines() - before, c.logged ? 1u : 0u);
    }
}

TEST(CalcTank, MediumDensityTable) {
    const double expected[] = {0.422, 0.8060844, 1.3953961, 1.1411722, 1.1784626, 1.231};
    for (int code = 0; code < 6; ++code)
        EXPECT_EQ(tank(code, 1000, 1.0, 9.9).getMediumDensity(), expected[code]) << code;
    EXPECT_EQ(tank(6, 1000, 1.0, 0.9).getMediumDensity(), 0.9);
    EXPECT_EQ(tank(6, 1000, 1.0).getMediumDensity(), std::nullopt);
    EXPECT_EQ(tank(-3, 1000, 1.0, 0.9).getMediumDensity(), std::nullopt);
}

struct PercentCase {
    const char* name;
    Value alarm;
    double percent;
    std::optional<int> expected;
};

TEST(CalcTank, PercentStatus) {
    const std::vector<PercentCase> cases = {
        {"at the low limit", "10,90", 10.0, 1},
        {"just over the low limit", "10,90", 10.1, 0},
        {"at the high limit", "10,90", 90.0, 2},
        {"over the high limit", "10,90", 99.5, 2},
        {"low limit 0 is off", "0,90", 0.0, 0},
        {"low limit 0, high still on", "0,90", 95.0, 2},
        {"reversed pair never alarms, low", "90,10", 5.0, 0},
        {"reversed pair never alarms, high", "90,10", 95.0, 0},
        {"equal limits never alarm", "50,50", 50.0, 0},
        {"no comma", "1090", 5.0, 0},
        {"three parts", "10,50,90", 5.0, 0},
        {"no pair", N, 5.0, 0},
        {"blanks around the parts", " 10 , 90 ", 10.0, 1},
        {"fractional part", "10.5,90", 5.0, std::nullopt},
        {"empty part", ",90", 5.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(tank(0, 1000, c.percent, N, c.alarm).getPercentStatus(&error), c.expected);
        EXPECT_EQ(error.empty(), c.expected.has_value());
    }
}

}  // namespace
