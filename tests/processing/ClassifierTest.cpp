// Status classifiers: every test order and edge of the code table, and the
// three-entry log of a calibration that cannot be read.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "processing/dataParseUtil.h"
#include "support/TestEnv.h"

using namespace ostrel;

namespace {

const Value N;  // no value

class ClassifierTest : public ::testing::Test {
protected:
    test::TestInstall install{false};
    size_t lines() const { return install.errorLogLines(); }
};

struct PressureCase {
    const char* name;
    Value val;
    Value full;
    Value alarm;
    bool isContinue;
    Value type;
    std::optional<int> expected;
    bool logged;
};

TEST_F(ClassifierTest, PressureStatus) {
    const std::vector<PressureCase> cases = {
        {"missing, no full scale", -32768, N, N, false, N, 120, false},
        {"missing as real, full scale known", -32768.0, 1.6, N, false, N, 120, false},
        {"no value", N, 1.6, N, false, N, 120, false},
        {"NULL text", "NULL", 1.6, N, false, N, 120, false},
        {"missing wins over a bad full scale", -32768, "abc", N, false, N, 120, false},
        {"no full scale: start code", 99.0, N, N, false, N, 0, false},
        {"no full scale, continuing: start code", 99.0, N, N, true, N, 4, false},
        {"empty full scale text", 99.0, "", N, false, N, 0, false},
        {"type 0 far over", 3.41, N, N, false, 0, 120, false},
        {"type 0 just under twice", 3.39, N, N, false, 0, 0, false},
        {"type 0 overrides the stored scale", 3.41, 100.0, N, false, 0, 120, false},
        {"type 1 over scale plus 2", 37.5, N, N, false, 1, 122, false},
        {"type 1 over twice", 70.1, N, N, false, 1, 120, false},
        {"type 1 at scale plus 2", 37.0, N, N, false, 1, 0, false},
        {"type 2 over scale plus 2", 5.6, N, N, false, 2, 122, false},
        {"type 2 over twice", 7.1, N, N, false, 2, 120, false},
        {"type as text", 37.5, N, N, false, "1", 122, false},
        {"type as integral real", 37.5, N, N, false, 1.0, 122, false},
        {"other type keeps the stored scale", 20.5, 10.0, N, false, 5, 120, false},
        {"other type without stored scale", 20.5, N, N, false, 5, 0, false},
        {"exactly -0.2 is not below", -0.2, 1.6, N, false, N, 0, false},
        {"-0.21 is below", -0.21, 1.6, N, false, N, 121, false},
        {"below wins over the limits", -0.3, 1.6, "0.5,1.6", false, N, 121, false},
        {"low limit 0: at 0 no low alarm", 0.0, 10.0, "0,1.6", false, N, 0, false},
        {"at the high limit", 1.6, 10.0, "0,1.6", false, N, 2, false},
        {"at the low limit", 0.5, 10.0, "0.5,1.6", false, N, 1, false},
        {"under the low limit", 0.3, 10.0, "0.5,1.6", false, N, 1, false},
        {"between the limits, continuing", 1.0, 10.0, "0.5,1.6", true, N, 4, false},
        {"negative low limit is off", -0.1, 10.0, "-1,1.6", false, N, 0, false},
        {"three parts: limits skipped", 1.6, 10.0, "0.5,1.6,2", false, N, 0, false},
        {"no comma: limits skipped", 1.6, 10.0, "1.6", false, N, 0, false},
        {"numeric text pressure", "1.7", 10.0, "0.5,1.6", false, N, 2, false},
        {"stored scale as text", 20.5, "10", N, false, N, 120, false},
        {"unreadable full scale", 1.0, "abc", N, false, N, 0, true},
        {"unreadable full scale, continuing", 1.0, "abc", N, true, N, 4, true},
        {"unreadable limit part", 1.0, 10.0, "a,1.6", false, N, 0, true},
        {"unreadable pressure", "x", 10.0, N, true, N, 4, true},
        {"nan pressure", "nan", 10.0, N, false, N, 0, true},
        {"nan full scale", 1.0, "nan", N, false, N, 0, true},
        {"infinite high limit", 30.0, 100.0, "0,inf", false, N, 0, true},
        {"nan low limit", 0.1, 10.0, "nan,1.6", false, N, 0, true},
        {"fractional type ends the classification", 1.0, 10.0, N, false, 1.5, std::nullopt, false},
        {"text type ends the classification", 1.0, 10.0, N, false, "abc", std::nullopt, false},
        {"bad type even with a missing pressure", -32768, N, N, false, "abc", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = lines();
        EXPECT_EQ(
            dataParseUtil::getPressuerStatusByVal(c.val, c.full, c.alarm, c.isContinue, c.type),
            c.expected);
        EXPECT_EQ(lines() - before, c.logged ? 3u : 0u);
    }
}

TEST_F(ClassifierTest, PressureDefaultsAreContinuingWithoutType) {
    EXPECT_EQ(dataParseUtil::getPressuerStatusByVal(1.0, 10.0, N), 4);
}

struct SimpleCase {
    const char* name;
    Value val;
    Value calibration;
    bool isContinue;
    int expected;
    bool logged;
};

TEST_F(ClassifierTest, TemperatureStatus) {
    const std::vector<SimpleCase> cases = {
        {"missing lands below range", -32768, N, false, 131, false},
        {"100 is not above", 100.0, N, false, 0, false},
        {"100 continuing", 100.0, N, true, 4, false},
        {"100.1 is above", 100.1, N, false, 130, false},
        {"-205 is not below", -205.0, N, false, 0, false},
        {"-205.1 is below", -205.1, N, false, 131, false},
        {"above wins over limits", 101.0, "0,1.6", false, 130, false},
        {"low limit 0 still alarms", -5.0, "0,1.6", false, 1, false},
        {"at low limit 0", 0.0, "0,1.6", false, 1, false},
        {"at the high limit", 1.6, "0,1.6", false, 2, false},
        {"between limits", 20.0, "-40,60", false, 0, false},
        {"between limits, continuing", 20.0, "-40,60", true, 4, false},
        {"at the low limit", -40.0, "-40,60", false, 1, false},
        {"three parts: skipped", 70.0, "-40,60,1", false, 0, false},
        {"whole number value", 60, "-40,60", false, 2, false},
        {"no value", N, "-40,60", false, 0, true},
        {"no value, continuing", N, "-40,60", true, 4, true},
        {"unreadable limit", 20.0, "x,60", false, 0, true},
        {"nan value", "nan", "-40,60", false, 0, true},
        {"infinite low limit", 20.0, "-inf,60", false, 0, true},
        {"nan high limit", 70.0, "-40,nan", false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = lines();
        EXPECT_EQ(dataParseUtil::getTemperatureStatusByval(c.val, c.calibration, c.isContinue),
                  c.expected);
        EXPECT_EQ(lines() - before, c.logged ? 3u : 0u);
    }
}

TEST_F(ClassifierTest, DifferentialPressureLevel) {
    const std::vector<SimpleCase> cases = {
        {"missing", -32768, N, false, 115, false},
        {"missing with full scale", -32768, 2.0, false, 115, false},
        {"below -0.5 without full scale", -0.6, N, false, 113, false},
        {"-0.5 is not below", -0.5, N, false, 0, false},
        {"no full scale", 500.0, N, false, 0, false},
        {"empty full scale", 500.0, "", false, 0, false},
        {"at twice the full scale", 4.0, 2.0, false, 0, false},
        {"above twice the full scale", 4.1, 2.0, false, 114, false},
        {"full scale as text", 4.1, "2", false, 114, false},
        {"unreadable full scale", 4.1, "abc", false, 0, true},
        {"nan full scale", 4.1, "nan", false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = lines();
        EXPECT_EQ(dataParseUtil::getDiffLiquidStatus(c.val, c.calibration), c.expected);
        EXPECT_EQ(lines() - before, c.logged ? 3u : 0u);
    }
}

TEST_F(ClassifierTest, CapacitanceLevel) {
    // Calibration order: zero, full, add.
    const std::vector<SimpleCase> cases = {
        {"missing", -32768, "100,900,5", false, 103, false},
        {"missing without calibration", -32768, N, false, 103, false},
        {"no calibration", 5000.0, N, false, 0, false},
        {"empty calibration", 5000.0, "", false, 0, false},
        {"more than 10 below zero", 89.9, "100,900,5", false, 22, false},
        {"10 below zero", 90.0, "100,900,5", false, 0, false},
        {"10 above full", 910.0, "100,900,5", false, 0, false},
        {"more than 10 above full", 910.1, "100,900,5", false, 21, false},
        {"mid range with a small add value", 500.0, "100,900,5", false, 0, false},
        {"two values", 500.0, "100,900", false, 0, true},
        {"four values", 500.0, "100,900,5,1", false, 0, true},
        {"unreadable value", 500.0, "100,x,5", false, 0, true},
        {"infinite full reference", 5000.0, "100,inf,5", false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = lines();
        EXPECT_EQ(dataParseUtil::getCapacitanceLiquidStatus(c.val, c.calibration), c.expected);
        EXPECT_EQ(lines() - before, c.logged ? 3u : 0u);
    }
}

TEST_F(ClassifierTest, ReedChainLevel) {
    const std::vector<SimpleCase> cases = {
        {"missing", -32768, 2, false, 116, false},
        {"negative", -1, 3, false, 116, false},
        {"zero", 0, 4, false, 0, false},
        {"positive", 125, 2, false, 0, false},
        {"type is not used", 125, 99, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dataParseUtil::getDryReedPipeLiquidStatus(c.val, c.calibration), c.expected);
    }
}

TEST(StatusSets, NormalCodesPerQuantity) {
    for (int code : {0, 4}) {
        EXPECT_TRUE(status::pressureOrLevelNormal(code)) << code;
        EXPECT_TRUE(status::temperatureNormal(code)) << code;
    }
    EXPECT_FALSE(status::pressureOrLevelNormal(132));
    EXPECT_TRUE(status::temperatureNormal(132));
    for (int code : {1, 2, 21, 103, 116, 120, 130, 131}) {
        EXPECT_FALSE(status::pressureOrLevelNormal(code)) << code;
        EXPECT_FALSE(status::temperatureNormal(code)) << code;
    }
}

}  // namespace
