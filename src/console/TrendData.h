#pragma once
// What the trend chart draws of one quantity: the samples of the visible time
// range reduced to the minimum and maximum of each pixel column, split where
// a value is missing or the instrument fell silent, with the abnormal points
// and the alarm limits.
// Threading: pure functions, any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "store/TrendQuery.h"

namespace ostrel {

struct TrendPoint {
    int64_t time = 0;
    double value = 0;
    bool operator==(const TrendPoint& o) const { return time == o.time && value == o.value; }
};

struct TrendLine {
    // The drawn lines, oldest first; a gap lies between two segments.
    std::vector<std::vector<TrendPoint>> segments;
    // Points whose status is abnormal (at most one per pixel column).
    std::vector<TrendPoint> abnormal;
    std::optional<double> low;
    std::optional<double> high;
    // Range of the drawn values and limits; none when nothing is drawn.
    std::optional<double> minValue;
    std::optional<double> maxValue;
    // Samples that went into the line.
    size_t samples = 0;
};

class TrendData {
public:
    // Normal sets: level and pressure {0, 4}, temperature {0, 4, 132}.
    static bool isNormal(TrendQuantity q, int status);
    // The line of `q` over [start, end] for a chart `columns` pixels wide. A
    // sample without a value, or whose status says the value is not a
    // measurement, breaks the line; so does a silence longer than three times
    // the usual spacing of the samples.
    static TrendLine reduce(const std::vector<TrendSample>& samples, TrendQuantity q, int64_t start,
                            int64_t end, int columns, const TrendLimits& limits);
};

}  // namespace ostrel
