#include "SimInstrument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ostrel::sim {

namespace {
int16_t clampRaw(double v) {
    const long long n = std::llround(v);
    return static_cast<int16_t>(std::clamp<long long>(n, -32767, 32767));
}
}  // namespace

SimInstrument::SimInstrument(InstrumentSettings settings, uint32_t seed)
    : settings_(std::move(settings)),
      rng_(seed ^ (settings_.device * 2654435761u)),
      level_(settings_.level),
      pressure_(settings_.pressure),
      temperature_(settings_.temperature) {
    for (const auto& [uri, v] : settings_.params) params_[uri] = v;
}

double SimInstrument::walk(double value, double step, double lo, double hi) {
    std::uniform_real_distribution<double> d(-step, step);
    return std::clamp(value + d(rng_), lo, hi);
}

bool SimInstrument::reporting(int64_t nowMs) {
    if (settings_.scenario != "silent" || reports_ < settings_.silentAfter) return true;
    if (silentSince_ < 0) silentSince_ = nowMs;
    if (settings_.silentFor > 0 && nowMs - silentSince_ >= settings_.silentFor * 1000LL) {
        reports_ = 0;  // back for another round
        silentSince_ = -1;
        return true;
    }
    return false;
}

TelemetryFields SimInstrument::nextTelemetry() {
    const int k = reports_++;
    ++cnt_;
    level_ = walk(level_, 0.4, 2.0, 98.0);
    temperature_ = walk(temperature_, 0.3, -196.0, 60.0);
    const double high = settings_.alarmHigh;
    double pressure = 0;
    if (settings_.scenario == "alarm") {
        // A slow climb past the high limit and back, twelve reports a round.
        const int phase = k % 12;
        const double top = high * 1.15;
        const double t = phase <= 6 ? phase / 6.0 : (12 - phase) / 6.0;
        pressure = settings_.pressure + (top - settings_.pressure) * t;
    } else {
        pressure_ = walk(pressure_, 0.01, std::max(0.0, settings_.alarmLow * 1.2), high * 0.95);
        pressure = pressure_;
        if (settings_.scenario == "over_range" && k % 8 >= 5 && k % 8 <= 6)
            pressure = settings_.fullScale * 1.3;
    }
    std::uniform_int_distribution<int> noise(-2, 2);
    std::uniform_int_distribution<int> signal(170, 230);
    TelemetryFields f;
    f.device = settings_.device;
    f.sensorType = static_cast<uint8_t>(settings_.sensorType);
    switch (settings_.sensorType) {
        case 0:
            f.sensorRaw = clampRaw(level_ * 25.0);
            break;  // 0.1 kPa of liquid head
        case 1:
            f.sensorRaw = clampRaw(100.0 + level_ * 4.0);
            break;  // 0.1 pF
        case 2:
        case 3:
            f.sensorRaw = clampRaw(level_ / 2.0);
            break;  // reed contacts
        default:
            f.sensorRaw = clampRaw(level_ * 10.0);
            break;
    }
    f.level = clampRaw(level_ * 10.0);
    f.pressure = clampRaw(pressure * 1000.0);
    f.temperature = clampRaw(temperature_ * 10.0);
    if (settings_.scenario == "lost_sensor") {
        if (k % 3 == 2) f.pressure = kMissing;
        if (k % 4 == 3) f.level = f.sensorRaw = kMissing;
        if (k % 5 == 4) f.temperature = kMissing;
    }
    f.ax = static_cast<int8_t>(noise(rng_));
    f.ay = static_cast<int8_t>(noise(rng_));
    f.az = static_cast<int8_t>(noise(rng_) + 64);
    f.cnt = cnt_;
    f.lng = settings_.lng;
    f.lat = settings_.lat;
    f.speed = 0.0f;
    f.signal = static_cast<uint8_t>(signal(rng_));
    return f;
}

std::string SimInstrument::describe(const TelemetryFields& f) const {
    auto show = [](int16_t raw, double div, const char* unit) {
        if (raw == kMissing) return std::string("missing");
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3g%s", raw / div, unit);
        return std::string(buf);
    };
    return "level " + show(f.level, 10.0, "%") + " pressure " + show(f.pressure, 1000.0, "MPa") +
           " temperature " + show(f.temperature, 10.0, "C") + " cnt " + std::to_string(f.cnt);
}

std::optional<SimInstrument::Report> SimInstrument::reportOf(const std::string& uri,
                                                             std::string& note) const {
    const auto it = params_.find(uri);
    const ParamLayout* layout = layoutOf(uri);
    if (it == params_.end() || !layout) {
        note = "no value for " + uri;
        return std::nullopt;
    }
    std::string error;
    std::optional<std::string> bytes = encodeReport(*layout, it->second, error);
    if (!bytes) {
        note = error;
        return std::nullopt;
    }
    return Report{uri, *bytes, false, it->second.toText()};
}

std::vector<SimInstrument::Report> SimInstrument::initialReports() const {
    std::vector<Report> out;
    for (const auto& p : settings_.params) {
        std::string note;
        if (std::optional<Report> r = reportOf(p.first, note)) out.push_back(*r);
    }
    return out;
}

std::optional<SimInstrument::Report> SimInstrument::applyDownlink(const std::string& uri,
                                                                  const std::string& value,
                                                                  std::string& note) {
    if (uri == "01") {
        cnt_ = 0;
        note = "restart";
        return std::nullopt;
    }
    std::string error;
    std::optional<ParamValue> v = decodeDownlink(uri, value, error);
    if (!v) {
        note = error;
        return std::nullopt;
    }
    if (uri == "i0") {
        // The new server address is taken; the instrument answers with result 1.
        params_["i0"] = *v;
        note = "userips " + v->text;
        return Report{"i0", std::string(1, '\x01'), true, "1"};
    }
    params_[uri] = *v;
    if (uri == "s0" && !v->numbers.empty() && v->numbers[0] >= 1)
        settings_.intervalSeconds = static_cast<int>(v->numbers[0]);
    note = uri + " = " + v->toText();
    return reportOf(uri, note);
}

std::optional<ParamValue> SimInstrument::param(const std::string& uri) const {
    const auto it = params_.find(uri);
    if (it == params_.end()) return std::nullopt;
    return it->second;
}

}  // namespace ostrel::sim
