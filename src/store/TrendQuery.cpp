#include "store/TrendQuery.h"

#include <cmath>
#include <limits>

#include "core/ErrorLog.h"
#include "core/ValueText.h"
#include "store/ConnectionCache.h"
#include "store/DBUtil.h"
#include "store/SQLConn.h"

namespace ostrel {

namespace {

constexpr double kMissing = -32768;

double valueAt(sqlite3_stmt* row, int column) {
    const int type = sqlite3_column_type(row, column);
    double v = std::numeric_limits<double>::quiet_NaN();
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        v = sqlite3_column_double(row, column);
    } else if (type == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
        if (std::optional<double> parsed = parseDouble(text ? text : "")) v = *parsed;
    }
    if (!std::isfinite(v) || v == kMissing) return std::numeric_limits<double>::quiet_NaN();
    return v;
}

int statusAt(sqlite3_stmt* row, int column) {
    if (sqlite3_column_type(row, column) != SQLITE_INTEGER) return 0;
    const sqlite3_int64 v = sqlite3_column_int64(row, column);
    // Codes beyond int would wrap onto known codes: count them as a plain abnormal code.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return -1;
    return static_cast<int>(v);
}

}  // namespace

std::optional<std::vector<TrendSample>> TrendQuery::samples(const std::string& productId,
                                                            const PageWindow::Window& window) {
    try {
        std::string error;
        auto conn = ConnectionCache::acquire(DBUtil::databasePath(), ConnectionCache::User::Console,
                                             &error);
        if (!conn) {
            OSTREL_ERROR3("trend of " + productId + ": " + error);
            return std::nullopt;
        }
        std::vector<TrendSample> out;
        const bool ok = conn->each(
            "SELECT time, percent, percent_status, pressure, pressure_status, temperature, "
            "temperature_status FROM his_data WHERE product_id = ? AND time >= ? AND time <= ? "
            "ORDER BY time",
            {Value(productId), Value(static_cast<long long>(window.start)),
             Value(static_cast<long long>(window.end))},
            [&out](sqlite3_stmt* row) {
                TrendSample s;
                s.time = sqlite3_column_int64(row, 0);
                for (size_t q = 0; q < kTrendQuantities; ++q) {
                    const int column = 1 + 2 * static_cast<int>(q);
                    s.value[q] = valueAt(row, column);
                    s.status[q] = statusAt(row, column + 1);
                }
                out.push_back(s);
                return true;
            },
            &error);
        if (!ok) {
            OSTREL_ERROR3("trend of " + productId + ": " + error);
            return std::nullopt;
        }
        return out;
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return std::nullopt;
    }
}

std::optional<std::pair<double, double>> TrendQuery::parsePair(const std::string& text) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
        return std::nullopt;
    std::optional<double> low = parseDouble(text.substr(0, comma));
    std::optional<double> high = parseDouble(text.substr(comma + 1));
    if (!low || !high || !std::isfinite(*low) || !std::isfinite(*high)) return std::nullopt;
    return std::make_pair(*low, *high);
}

std::optional<TrendLimits> TrendQuery::limits(const std::string& productId) {
    try {
        std::optional<Records> rows = SQLConn::executeQuery(
            "SELECT liquid_alarm, pressure_alarm, temperature_alarm FROM realtime_data "
            "WHERE product_id = ?",
            {Value(productId)});
        if (!rows) return std::nullopt;
        TrendLimits limits;
        if (rows->empty()) return limits;
        const char* const columns[] = {"liquid_alarm", "pressure_alarm", "temperature_alarm"};
        for (size_t q = 0; q < kTrendQuantities; ++q) {
            const Value& v = rows->front().get(columns[q]);
            if (v.isNull()) continue;
            if (auto pair = parsePair(v.toText())) {
                limits.low[q] = pair->first;
                limits.high[q] = pair->second;
            }
        }
        return limits;
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return std::nullopt;
    }
}

}  // namespace ostrel
