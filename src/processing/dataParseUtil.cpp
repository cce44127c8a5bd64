#include "processing/dataParseUtil.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/ErrorLog.h"
#include "core/ValueText.h"

namespace ostrel {

namespace {

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        parts.push_back(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

std::string quoted(const Value& v) { return "'" + v.toText() + "'"; }

// "nan" and "inf" spell no calibration or limit: they would silently switch
// every comparison off.
std::optional<double> finiteNumber(const std::string& text) {
    auto d = parseDouble(text);
    if (d && !std::isfinite(*d)) return std::nullopt;
    return d;
}

// A limit pair: used only when it is a text with a comma that splits into
// exactly two parts.
enum class Pair { Absent, Present, Bad };

Pair readPair(const Value& pair, double* low, double* high, std::string* badPart) {
    if (!pair.isText()) return Pair::Absent;
    const std::string& text = pair.asText();
    if (text.find(',') == std::string::npos) return Pair::Absent;
    std::vector<std::string> parts = splitCommas(text);
    if (parts.size() != 2) return Pair::Absent;
    auto l = finiteNumber(parts[0]);
    auto h = finiteNumber(parts[1]);
    if (!l || !h) {
        *badPart = !l ? parts[0] : parts[1];
        return Pair::Bad;
    }
    *low = *l;
    *high = *h;
    return Pair::Present;
}

bool noFullScale(const Value& v) {
    if (v.isNull()) return true;
    if (v.isText()) return v.asText().find_first_not_of(" \t\r\n") == std::string::npos;
    return false;
}

}  // namespace

bool dataParseUtil::isMissing(const Value& v) {
    if (v.isInt()) return v.asInt() == MISSING_VALUE;
    if (v.isReal()) return v.asReal() == MISSING_VALUE;
    return false;
}

std::optional<long long> dataParseUtil::wholeNumber(const Value& v) {
    if (v.isInt()) return v.asInt();
    if (v.isReal()) {
        double d = v.asReal();
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15)
            return static_cast<long long>(d);
        return std::nullopt;
    }
    if (v.isText()) return parseInt(v.asText());
    return std::nullopt;
}

std::optional<double> dataParseUtil::realNumber(const Value& v) {
    if (v.isNumber() && std::isfinite(v.asReal())) return v.asReal();
    if (v.isText()) return finiteNumber(v.asText());
    return std::nullopt;
}

std::optional<double> dataParseUtil::sensorFullScale(long long psensorType) {
    switch (psensorType) {
        case 0:
            return 1.7;
        case 1:
            return 35.0;
        case 2:
            return 3.5;
        default:
            return std::nullopt;
    }
}

std::optional<int> dataParseUtil::getPressuerStatusByVal(const Value& val,
                                                         const Value& pressure_stand_full,
                                                         const Value& pressure_alarm,
                                                         bool is_continue,
                                                         const Value& psensorType) {
    std::optional<double> fixedFull;
    if (!psensorType.isNull()) {
        auto type = wholeNumber(psensorType);
        if (!type) return std::nullopt;
        fixedFull = sensorFullScale(*type);
    }
    if (val.isNull() || (val.isText() && val.asText() == "NULL") || isMissing(val))
        return status::PRESSURE_OVER;
    const int start = is_continue ? status::CONTINUING : status::NORMAL;

    double full = 0.0;
    if (fixedFull) {
        full = *fixedFull;
    } else {
        if (noFullScale(pressure_stand_full)) return start;
        auto stored = realNumber(pressure_stand_full);
        if (!stored) {
            OSTREL_ERROR3("getPressuerStatusByVal: pressure_stand_full " +
                          quoted(pressure_stand_full) + " is not a number");
            return start;
        }
        full = *stored;
    }
    auto value = realNumber(val);
    if (!value) {
        OSTREL_ERROR3("getPressuerStatusByVal: pressure " + quoted(val) + " is not a number");
        return start;
    }
    const double p = *value;
    if (p < -0.2) return status::PRESSURE_BELOW;
    if (p > full * 2) return status::PRESSURE_OVER;
    if (p > full + 2) return status::PRESSURE_HIGH;
    double low = 0.0, high = 0.0;
    std::string badPart;
    switch (readPair(pressure_alarm, &low, &high, &badPart)) {
        case Pair::Absent:
            return start;
        case Pair::Bad:
            OSTREL_ERROR3("getPressuerStatusByVal: pressure_alarm part '" + badPart +
                          "' is not a number");
            return start;
        case Pair::Present:
            break;
    }
    if (p <= low && low > 0) return status::LOW_ALARM;
    if (p >= high) return status::HIGH_ALARM;
    return start;
}

int dataParseUtil::getTemperatureStatusByval(const Value& val, const Value& temperature_alarm,
                                             bool is_continue) {
    const int start = is_continue ? status::CONTINUING : status::NORMAL;
    auto value = realNumber(val);
    if (!value) {
        OSTREL_ERROR3("getTemperatureStatusByval: temperature " + quoted(val) + " is not a number");
        return start;
    }
    const double t = *value;
    if (t > 100) return status::TEMPERATURE_ABOVE;
    if (t < -205) return status::TEMPERATURE_BELOW;
    double low = 0.0, high = 0.0;
    std::string badPart;
    switch (readPair(temperature_alarm, &low, &high, &badPart)) {
        case Pair::Absent:
            return start;
        case Pair::Bad:
            OSTREL_ERROR3("getTemperatureStatusByval: temperature_alarm part '" + badPart +
                          "' is not a number");
            return start;
        case Pair::Present:
            break;
    }
    if (t <= low) return status::LOW_ALARM;
    if (t >= high) return status::HIGH_ALARM;
    return start;
}

int dataParseUtil::getDiffLiquidStatus(const Value& diff_val, const Value& stand_full) {
    if (isMissing(diff_val)) return status::DIFF_MISSING;
    auto value = realNumber(diff_val);
    if (!value) {
        OSTREL_ERROR3("getDiffLiquidStatus: level value " + quoted(diff_val) + " is not a number");
        return status::NORMAL;
    }
    if (*value < -0.5) return status::DIFF_BELOW;
    if (noFullScale(stand_full)) return status::NORMAL;
    auto full = realNumber(stand_full);
    if (!full) {
        OSTREL_ERROR3("getDiffLiquidStatus: diffpressure_stand " + quoted(stand_full) +
                      " is not a number");
        return status::NORMAL;
    }
    return *value > *full * 2 ? status::DIFF_ABOVE : status::NORMAL;
}

int dataParseUtil::getCapacitanceLiquidStatus(const Value& capacitanceVal,
                                              const Value& capacitance_stand) {
    if (isMissing(capacitanceVal)) return status::CAPACITANCE_MISSING;
    if (noFullScale(capacitance_stand)) return status::NORMAL;
    // Calibration order is zero, full, add; the add value is an offset, not a
    // reference, so only the first two bound the reading.
    std::vector<std::string> parts = splitCommas(capacitance_stand.toText());
    if (parts.size() != 3) {
        OSTREL_ERROR3("getCapacitanceLiquidStatus: capacitance_stand " + quoted(capacitance_stand) +
                      " does not hold three values");
        return status::NORMAL;
    }
    auto zero = finiteNumber(parts[0]);
    auto full = finiteNumber(parts[1]);
    auto add = finiteNumber(parts[2]);
    if (!zero || !full || !add) {
        OSTREL_ERROR3("getCapacitanceLiquidStatus: capacitance_stand " + quoted(capacitance_stand) +
                      " holds a value that is not a number");
        return status::NORMAL;
    }
    auto value = realNumber(capacitanceVal);
    if (!value) {
        OSTREL_ERROR3("getCapacitanceLiquidStatus: level value " + quoted(capacitanceVal) +
                      " is not a number");
        return status::NORMAL;
    }
    if (*value < *zero - 10) return status::CAPACITANCE_LOW;
    if (*value > *full + 10) return status::CAPACITANCE_HIGH;
    return status::NORMAL;
}

int dataParseUtil::getDryReedPipeLiquidStatus(const Value& l_sensor_val, const Value&) {
    auto value = realNumber(l_sensor_val);
    if (!value) {
        OSTREL_ERROR3("getDryReedPipeLiquidStatus: level value " + quoted(l_sensor_val) +
                      " is not a number");
        return status::NORMAL;
    }
    return *value < 0 ? status::REED_FAULT : status::NORMAL;
}

}  // namespace ostrel
