#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "core/ValueText.h"
#include "support/TestEnv.h"

using namespace ostrel;

TEST(FormatDouble, ShortestRoundTripWithPythonLayout) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {100.0, "100.0"},
        {120.0, "120.0"},
        {2.0, "2.0"},
        {-2.5, "-2.5"},
        {12.3, "12.3"},
        {456.8, "456.8"},
        {1e16, "1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {1.5e300, "1.5e+300"},
        {123456789.0, "123456789.0"},
        {5e-324, "5e-324"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {static_cast<double>(0.3f), "0.30000001192092896"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDouble(c.value), c.text) << c.text;
    EXPECT_EQ(formatDouble(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(formatDouble(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(formatDouble(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(FormatDouble, EveryTextReadsBackAsTheSameDouble) {
    double v = 1.0;
    for (int i = 0; i < 2000; ++i) {
        v = v * 1.37 + 0.013;
        if (v > 1e20) v /= 1e19;
        std::string t = formatDouble(v);
        EXPECT_EQ(std::strtod(t.c_str(), nullptr), v) << t;
    }
}

TEST(RoundPlaces, CorrectlyRoundedOnTheExactBinaryValueTiesToEven) {
    struct Case {
        double value;
        int places;
        const char* text;
    } cases[] = {
        {1.23456, 3, "1.235"}, {0.125, 2, "0.12"},  // exact tie -> even
        {0.375, 2, "0.38"},                         // exact tie -> even
        {2.675, 2, "2.67"},                         // 2.67499999... in binary
        {2.5, 0, "2.0"},       {3.5, 0, "4.0"},    {-1.5, 0, "-2.0"},
        {12.34, 1, "12.3"},    {0.1, 6, "0.1"},    {0.285, 2, "0.28"},  // 0.28499999... in binary
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDouble(roundPlaces(c.value, c.places)), c.text)
            << c.value << " @" << c.places;
}

TEST(FormatFixed, KeepsTheRequestedPlaces) {
    EXPECT_EQ(formatFixed(211.04, 1), "211.0");
    EXPECT_EQ(formatFixed(-21.05, 1), "-21.1");  // -21.050000000000000711 in binary
    EXPECT_EQ(formatFixed(-32768, 1), "-32768.0");
}

TEST(ParseNumbers, WholeTextOnly) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    } whole[] = {
        {" 42 ", 42},
        {"-7", -7},
        {"+7", 7},
        {"4.2", std::nullopt},
        {"12abc", std::nullopt},
        {"", std::nullopt},
        {"+-5", std::nullopt},
        {"-+5", std::nullopt},
        {"++5", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : whole) EXPECT_EQ(parseInt(c.text), c.value) << c.text;
    EXPECT_EQ(parseDouble("0.5"), 0.5);
    EXPECT_EQ(parseDouble("1e-05"), 1e-05);
    EXPECT_FALSE(parseDouble("0x10"));
    EXPECT_FALSE(parseDouble("1.5x"));
    EXPECT_FALSE(parseDouble("1e999"));
    EXPECT_FALSE(parseDouble("nan"));
    EXPECT_FALSE(parseDouble("-inf"));
    EXPECT_FALSE(parseDouble("Infinity"));
    for (const char* signs : {"+-0.5", "-+0.5", "++0.5", "--0.5", "+", "-"})
        EXPECT_FALSE(parseDouble(signs)) << signs;
    EXPECT_EQ(parseDouble("+0.5"), 0.5);
    EXPECT_EQ(parseDouble("-0.5"), -0.5);
}

TEST(ToHex, LowercasePairsWithoutSeparators) {
    const unsigned char bytes[] = {0x40, 0x02, 0x00, 0xff, 0xab};
    EXPECT_EQ(toHex(bytes, sizeof bytes), "400200ffab");
    EXPECT_EQ(toHex(std::string()), "");
}

TEST(ValueTextLocale, DecimalCommaLocaleChangesNothing) {
    // The GUI library adopts the system locale at start; number texts must not follow it.
    // A German locale is compiled into a temporary folder when the system has none.
    ostrel::test::TempDir dir;
    const char* chosen = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (!chosen) {
        std::string cmd =
            "localedef -i de_DE -f UTF-8 " + dir.path() + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            ::setenv("LOCPATH", dir.path().c_str(), 1);
            chosen = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        }
    }
    if (!chosen) GTEST_SKIP() << "no decimal-comma locale available";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5");  // the locale is in effect for the C library
    EXPECT_EQ(parseDouble("0.8"), 0.8);
    EXPECT_FALSE(parseDouble("0,8"));
    EXPECT_EQ(formatDouble(roundPlaces(1.23456, 3)), "1.235");
    EXPECT_EQ(formatFixed(211.04, 1), "211.0");
    EXPECT_EQ(formatDouble(0.8), "0.8");
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
}
