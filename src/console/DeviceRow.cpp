#include "console/DeviceRow.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include "core/ValueText.h"
#include "store/DiskSpace.h"

namespace ostrel {

bool DeviceRow::whole_number(const Value& value, int64_t& out) {
    if (value.isInt()) {
        out = value.asInt();
        return true;
    }
    // 2^63 as a double; a real outside [-2^63, 2^63) has no int64 form.
    constexpr double kLimit = 9223372036854775808.0;
    if (value.isReal() && std::isfinite(value.asReal()) &&
        std::floor(value.asReal()) == value.asReal() && value.asReal() >= -kLimit &&
        value.asReal() < kLimit) {
        out = static_cast<int64_t>(value.asReal());
        return true;
    }
    if (value.isText()) {
        if (auto n = parseInt(value.asText())) {
            out = *n;
            return true;
        }
    }
    return false;
}

bool DeviceRow::is_offline(const Record& row, int64_t nowSeconds) {
    return is_offline(row.get("dataup_interval"), row.get("update_time"), nowSeconds);
}

int64_t DeviceRow::judgement_time(int64_t nowSeconds) {
    // Stored report times stand still while the database cannot store (the
    // reports wait in memory): judge silence as of the moment the disk filled,
    // or every reporting tank would turn offline.
    static std::atomic<int64_t> fullSince{0};
    if (!storeDiskFull()) {
        fullSince = 0;
        return nowSeconds;
    }
    int64_t none = 0;
    fullSince.compare_exchange_strong(none, nowSeconds);
    return std::min(nowSeconds, fullSince.load());
}

bool DeviceRow::is_offline(const Value& dataupInterval, const Value& updateTime,
                           int64_t nowSeconds) {
    nowSeconds = judgement_time(nowSeconds);
    int64_t interval = 0;
    if (!whole_number(dataupInterval, interval)) return true;
    int64_t updated = 0;
    if (!whole_number(updateTime, updated)) return true;
    // now - 3 * interval, saturated: a stored interval of any size gives an answer.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const int64_t span = interval > kMax / 3 ? kMax : interval < kMin / 3 ? kMin : 3 * interval;
    int64_t threshold = 0;
    if (span > 0 && nowSeconds < kMin + span)
        threshold = kMin;
    else if (span < 0 && nowSeconds > kMax + span)
        threshold = kMax;
    else
        threshold = nowSeconds - span;
    return updated < threshold;
}

QString DeviceRow::media_name(const Value& media) {
    static const char* const names[] = {"LNG", "N2",   "Ar", "O2",  "CO2",
                                        "N2O", "User", "H2", "CNG", "LPG"};
    int64_t code = -1;
    if (!whole_number(media, code) || code < 0 || code > 9) return "-";
    return names[code];
}

QString DeviceRow::time_text(const Value& epochSeconds) {
    // Years 1 to 9999: beyond them the conversion to milliseconds overflows.
    constexpr int64_t kFirst = -62135596800LL;
    constexpr int64_t kLast = 253402300799LL;
    int64_t t = 0;
    if (!whole_number(epochSeconds, t) || t < kFirst || t > kLast) return "-";
    // The local offset of the quarter hour the time falls in, kept: asking the
    // system for each time re-reads the zone file (most of a tile's refresh).
    // Zones change their offset only on such boundaries. Room for two years of
    // quarter hours, so that an export of a year's journal (four times a row,
    // far apart) asks the system once per quarter hour, not once per time.
    struct Memo {
        int64_t quarter = INT64_MIN;
        int offset = 0;
    };
    constexpr size_t kMemo = size_t{1} << 16;
    thread_local std::unique_ptr<Memo[]> memo;
    if (!memo) memo = std::make_unique<Memo[]>(kMemo);
    const int64_t quarter = t >= 0 ? t / 900 : (t - 899) / 900;
    Memo& m = memo[static_cast<uint64_t>(quarter) % kMemo];
    if (m.quarter != quarter) {
        m.quarter = quarter;
        m.offset = QDateTime::fromSecsSinceEpoch(quarter * 900).offsetFromUtc();
    }
    return QDateTime::fromSecsSinceEpoch(t + m.offset, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss");
}

QString DeviceRow::text_or_dash(const Value& value) {
    if (value.isNull()) return "-";
    const std::string text = value.toText();
    if (text.empty()) return "-";
    return QString::fromStdString(text);
}

}  // namespace ostrel
