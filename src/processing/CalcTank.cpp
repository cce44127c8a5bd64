#include "processing/CalcTank.h"

#include <vector>

#include "core/ErrorLog.h"
#include "core/ValueText.h"
#include "core/settings.h"
#include "processing/dataParseUtil.h"

namespace ostrel {

namespace {
constexpr long long kFixedMedia = 6;  // codes 0 to 5 have a table density
const char* const kMissingText = "-32768.0";
}  // namespace

CalcTank::CalcTank(std::string productId, int64_t v_time, Value vessel_type, Value vessel_diameter,
                   Value nominal_volume, Value media, Value user_density, Value liquid_alarm,
                   Value percent)
    : productId_(std::move(productId)),
      v_time_(v_time),
      vessel_type_(std::move(vessel_type)),
      vessel_diameter_(std::move(vessel_diameter)),
      nominal_volume_(std::move(nominal_volume)),
      media_(std::move(media)),
      user_density_(std::move(user_density)),
      liquid_alarm_(std::move(liquid_alarm)),
      percent_(std::move(percent)) {}

std::optional<double> CalcTank::density(std::string* failure) const {
    auto code = dataParseUtil::wholeNumber(media_);
    if (!code || *code < 0) {
        *failure = "medium code '" + media_.toText() + "' has no density";
        return std::nullopt;
    }
    if (*code < kFixedMedia) return settings::MEDIA_DENSITY[*code];
    if (user_density_.isNull()) return std::nullopt;
    auto user = dataParseUtil::realNumber(user_density_);
    if (!user) *failure = "user_density '" + user_density_.toText() + "' is not a number";
    return user;
}

std::optional<double> CalcTank::getMediumDensity() const {
    std::string failure;
    return density(&failure);
}

Record CalcTank::getWeightByPercent() const {
    Record result{{"quality", kMissingText}, {"status", 0}, {"maxneedkg", kMissingText}};
    std::string failure;
    auto rho = density(&failure);
    if (!failure.empty()) {
        OSTREL_ERROR(productId_ + " getWeightByPercent: " + failure);
        return result;
    }
    if (!rho || *rho == 0) return result;
    auto volume = dataParseUtil::realNumber(nominal_volume_);
    auto percent = dataParseUtil::realNumber(percent_);
    if (!volume || !percent) {
        OSTREL_ERROR(productId_ + " getWeightByPercent: " +
                     (!volume ? "nominal_volume '" + nominal_volume_.toText()
                              : "percent '" + percent_.toText()) +
                     "' is not a number");
        return result;
    }
    const double fullAtLimit = *volume * *rho * kFillLimit;
    const double mass = *volume * *rho * *percent / 100;
    const double remaining = fullAtLimit - mass;
    result.set("quality", formatFixed(mass, 1));
    result.set("maxneedkg", formatFixed(remaining, 1));
    return result;
}

std::optional<int> CalcTank::getPercentStatus(std::string* error) const {
    if (!liquid_alarm_.isText()) return 0;
    const std::string& text = liquid_alarm_.asText();
    size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return 0;
    auto low = parseInt(text.substr(0, comma));
    auto high = parseInt(text.substr(comma + 1));
    if (!low || !high) {
        if (error) *error = "liquid_alarm '" + text + "' does not hold two whole numbers";
        return std::nullopt;
    }
    auto percent = dataParseUtil::realNumber(percent_);
    if (!percent) {
        if (error) *error = "percent '" + percent_.toText() + "' is not a number";
        return std::nullopt;
    }
    if (*low < *high && *percent <= *low && *low != 0) return 1;
    if (*low < *high && *percent >= *high) return 2;
    return 0;
}

}  // namespace ostrel
