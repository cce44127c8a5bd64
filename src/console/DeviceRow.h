#pragma once
// Rules that the scene monitor and the tank list apply alike to one
// instrument row: offline test, medium names, time text.
// Threading: pure functions, any thread.

#include <QString>

#include <cstdint>

#include "core/Value.h"

namespace ostrel {

class DeviceRow {
public:
    // Offline: no report interval, no report time, or a last report older than
    // three intervals (update_time < now - 3 * dataup_interval).
    static bool is_offline(const Record& row, int64_t nowSeconds);
    static bool is_offline(const Value& dataupInterval, const Value& updateTime,
                           int64_t nowSeconds);
    // The moment offline is judged at: now, or while the database's disk is
    // full, the moment it was first seen full.
    static int64_t judgement_time(int64_t nowSeconds);
    // "LNG" ... "LPG" for codes 0..9; "-" for no value or any other code.
    static QString media_name(const Value& media);
    // Local time "yyyy-MM-dd HH:mm:ss"; "-" when the value is not a time of years 1..9999.
    static QString time_text(const Value& epochSeconds);
    // The stored text, "-" when empty or no value.
    static QString text_or_dash(const Value& value);
    // A whole number held as a number or a numeric text.
    static bool whole_number(const Value& value, int64_t& out);
};

}  // namespace ostrel
