#include "console/TrendData.h"

#include <algorithm>
#include <cmath>

#include "console/Main.h"

namespace ostrel {

namespace {

// The usual spacing: the median gap between consecutive samples in range.
int64_t usualSpacing(const std::vector<TrendSample>& samples, int64_t start, int64_t end) {
    std::vector<int64_t> gaps;
    int64_t previous = 0;
    bool first = true;
    for (const TrendSample& s : samples) {
        if (s.time < start || s.time > end) continue;
        if (!first && s.time > previous) gaps.push_back(s.time - previous);
        previous = s.time;
        first = false;
    }
    if (gaps.empty()) return 0;
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2),
                     gaps.end());
    return gaps[gaps.size() / 2];
}

// One pixel column's extremes and its first abnormal sample.
struct Column {
    int64_t index = -1;
    std::optional<TrendPoint> min;
    std::optional<TrendPoint> max;
    std::optional<TrendPoint> abnormal;
};

}  // namespace

bool TrendData::isNormal(TrendQuantity q, int status) {
    if (status == 0 || status == 4) return true;
    return q == TrendQuantity::Temperature && status == 132;
}

TrendLine TrendData::reduce(const std::vector<TrendSample>& samples, TrendQuantity q, int64_t start,
                            int64_t end, int columns, const TrendLimits& limits) {
    TrendLine line;
    const size_t qi = static_cast<size_t>(q);
    line.low = limits.low[qi];
    line.high = limits.high[qi];
    auto widen = [&line](double v) {
        line.minValue = line.minValue ? std::min(*line.minValue, v) : v;
        line.maxValue = line.maxValue ? std::max(*line.maxValue, v) : v;
    };
    if (line.low) widen(*line.low);
    if (line.high) widen(*line.high);
    if (end < start || columns <= 0) return line;

    const int64_t spacing = usualSpacing(samples, start, end);
    const int64_t silence = spacing > 0 ? 3 * spacing : 0;
    const double span = static_cast<double>(end - start) + 1.0;

    std::vector<TrendPoint> segment;
    Column column;
    auto flushColumn = [&] {
        if (column.min && column.max) {
            // In time order, so the line goes through both extremes as they came.
            const TrendPoint& a = column.min->time <= column.max->time ? *column.min : *column.max;
            const TrendPoint& b = column.min->time <= column.max->time ? *column.max : *column.min;
            segment.push_back(a);
            if (!(b == a)) segment.push_back(b);
        }
        if (column.abnormal) line.abnormal.push_back(*column.abnormal);
        column = Column{};
    };
    auto closeSegment = [&] {
        flushColumn();
        if (!segment.empty()) line.segments.push_back(std::move(segment));
        segment.clear();
    };

    std::optional<int64_t> previous;
    for (const TrendSample& s : samples) {
        if (s.time < start || s.time > end) continue;
        const double v = s.value[qi];
        const int status = s.status[qi];
        if (std::isnan(v) || Main::is_fault(Value(status))) {
            closeSegment();
            previous.reset();
            continue;
        }
        if (previous && silence > 0 && s.time - *previous > silence) closeSegment();
        previous = s.time;
        ++line.samples;
        widen(v);

        const auto index =
            static_cast<int64_t>(static_cast<double>(s.time - start) * columns / span);
        if (index != column.index) {
            flushColumn();
            column.index = index;
        }
        const TrendPoint p{s.time, v};
        if (!column.min || v < column.min->value) column.min = p;
        if (!column.max || v > column.max->value) column.max = p;
        if (!isNormal(q, status) && !column.abnormal) column.abnormal = p;
    }
    closeSegment();
    return line;
}

}  // namespace ostrel
