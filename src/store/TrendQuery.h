#pragma once
// The trend chart's reads: one instrument's level, pressure and temperature
// over a time window (only the columns the chart draws, streamed, not held as
// records), and the alarm limits in force for it.
// Threading: the console's reads on the GUI thread; any one thread in tests.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/PageWindow.h"

namespace ostrel {

enum class TrendQuantity { Level = 0, Pressure = 1, Temperature = 2 };
constexpr size_t kTrendQuantities = 3;

struct TrendSample {
    int64_t time = 0;
    // Level in %, pressure in MPa, temperature in °C as stored; NaN where the
    // row holds none (null, not a number, or the missing mark -32768).
    std::array<double, kTrendQuantities> value{};
    // Status codes as stored; 0 (normal) where the row holds none.
    std::array<int, kTrendQuantities> status{};
};

// Low and high alarm limit per quantity, where the stored pair is usable.
struct TrendLimits {
    std::array<std::optional<double>, kTrendQuantities> low;
    std::array<std::optional<double>, kTrendQuantities> high;
};

class TrendQuery {
public:
    // The samples of `productId` whose time lies in the window (both ends
    // included), oldest first; no value when the read failed (logged).
    static std::optional<std::vector<TrendSample>> samples(const std::string& productId,
                                                           const PageWindow::Window& window);
    // The limits of the instrument's realtime_data row (liquid_alarm,
    // pressure_alarm, temperature_alarm); none where absent or not a pair of
    // numbers. No value when the read failed (logged).
    static std::optional<TrendLimits> limits(const std::string& productId);
    // A stored limit pair "low,high"; none unless it is exactly two numbers.
    static std::optional<std::pair<double, double>> parsePair(const std::string& text);
};

}  // namespace ostrel
