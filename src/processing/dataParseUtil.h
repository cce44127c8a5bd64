#pragma once
// Status classifiers: one value plus the instrument's calibration and alarm
// limits give one status code.
// Threading: stateless static operations, any thread.

#include <optional>

#include "core/Value.h"

namespace ostrel {

// Status codes the classifiers and the evaluation produce.
namespace status {
inline constexpr int NORMAL = 0;
inline constexpr int LOW_ALARM = 1;
inline constexpr int HIGH_ALARM = 2;
inline constexpr int CONTINUING = 4;
inline constexpr int CAPACITANCE_HIGH = 21;
inline constexpr int CAPACITANCE_LOW = 22;
inline constexpr int CAPACITANCE_MISSING = 103;
inline constexpr int DIFF_BELOW = 113;
inline constexpr int DIFF_ABOVE = 114;
inline constexpr int DIFF_MISSING = 115;
inline constexpr int REED_FAULT = 116;
inline constexpr int PRESSURE_OVER = 120;
inline constexpr int PRESSURE_BELOW = 121;
inline constexpr int PRESSURE_HIGH = 122;
inline constexpr int TEMPERATURE_ABOVE = 130;
inline constexpr int TEMPERATURE_BELOW = 131;
inline constexpr int NO_TEMPERATURE_SENSOR = 132;

// Normal sets: pressure and level {0, 4}, temperature {0, 4, 132}.
inline bool pressureOrLevelNormal(int code) { return code == NORMAL || code == CONTINUING; }
inline bool temperatureNormal(int code) {
    return pressureOrLevelNormal(code) || code == NO_TEMPERATURE_SENSOR;
}
}  // namespace status

// The marker of a missing measured value.
inline constexpr int MISSING_VALUE = -32768;

class dataParseUtil {
public:
    // None only when `psensorType` is given and is not a whole number; the
    // caller logs that and drops the report. Every other failure is logged
    // here (three entries) and gives the start code.
    static std::optional<int> getPressuerStatusByVal(const Value& val,
                                                     const Value& pressure_stand_full,
                                                     const Value& pressure_alarm,
                                                     bool is_continue = true,
                                                     const Value& psensorType = Value());
    static int getTemperatureStatusByval(const Value& val, const Value& temperature_alarm,
                                         bool is_continue = true);
    static int getDiffLiquidStatus(const Value& diff_val, const Value& stand_full = Value());
    static int getCapacitanceLiquidStatus(const Value& capacitanceVal,
                                          const Value& capacitance_stand = Value());
    static int getDryReedPipeLiquidStatus(const Value& l_sensor_val, const Value& l_sensor_type);

    // The fixed full scale of a pressure sensor type (0, 1, 2), none for others.
    static std::optional<double> sensorFullScale(long long psensorType);
    // True for the missing-value marker, whole or real.
    static bool isMissing(const Value& v);
    // A whole number read from an integer, an integral real or a text.
    static std::optional<long long> wholeNumber(const Value& v);
    // A real number read from a number or a numeric text.
    static std::optional<double> realNumber(const Value& v);
};

}  // namespace ostrel
