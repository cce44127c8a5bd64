#pragma once
// Tank contents of one report: mass of the medium, mass still to fill up to the
// 90 % limit, and the level alarm by the instrument's limit pair.
// Threading: one instance per report, used by one thread.

#include <cstdint>
#include <optional>
#include <string>

#include "core/Value.h"

namespace ostrel {

class CalcTank {
public:
    // Vessel values as stored for the instrument (numbers, or texts of numbers).
    CalcTank(std::string productId, int64_t v_time, Value vessel_type, Value vessel_diameter,
             Value nominal_volume, Value media, Value user_density, Value liquid_alarm,
             Value percent);

    // The fill limit that the remaining capacity is counted to.
    static constexpr double kFillLimit = 0.9;

    // The density for the medium code: the fixed table for codes 0 to 5, the
    // user density from 6 on; none when the code has none (negative, fractional,
    // not a number) or the user density is null or not a number.
    std::optional<double> getMediumDensity() const;
    // `quality` and `maxneedkg` as one-decimal texts ("-32768.0" when they
    // cannot be computed) and `status` 0.
    Record getWeightByPercent() const;
    // Level status 0, 1 (low) or 2 (high); none when a limit part is not a whole
    // number (`error` then says which), which the caller logs.
    std::optional<int> getPercentStatus(std::string* error = nullptr) const;

private:
    // The density, or none; `failure` is set when the lack is worth logging.
    std::optional<double> density(std::string* failure) const;

    std::string productId_;
    [[maybe_unused]] int64_t v_time_;  // kept with the report it was built for
    Value vessel_type_;
    Value vessel_diameter_;
    Value nominal_volume_;
    Value media_;
    Value user_density_;
    Value liquid_alarm_;
    Value percent_;
};

}  // namespace ostrel
