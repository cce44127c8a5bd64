#pragma once
// One simulated tank instrument: drifting readings shaped by its scenario,
// its parameter values, and what it does with a downlink.
// Threading: owned by the simulator loop.

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "SimConfig.h"
#include "SimFrames.h"

namespace ostrel::sim {

class SimInstrument {
public:
    SimInstrument(InstrumentSettings settings, uint32_t seed);

    const InstrumentSettings& settings() const { return settings_; }
    uint32_t device() const { return settings_.device; }
    int intervalSeconds() const { return settings_.intervalSeconds; }
    int reportsSent() const { return reports_; }

    // Whether the instrument reports at `nowMs` (a silent one stops for a while).
    bool reporting(int64_t nowMs);
    // The next telemetry fields; advances the scenario by one report.
    TelemetryFields nextTelemetry();
    // Text of the last readings, for the log.
    std::string describe(const TelemetryFields& f) const;

    struct Report {
        std::string uri;
        std::string value;  // bytes after the device number
        bool post = false;
        std::string text;  // for the log
    };
    // The parameter reports sent when the PC connects.
    std::vector<Report> initialReports() const;
    // Applies a downlink; the report that confirms it, or none (with the reason).
    std::optional<Report> applyDownlink(const std::string& uri, const std::string& value,
                                        std::string& note);
    std::optional<ParamValue> param(const std::string& uri) const;

private:
    double walk(double value, double step, double lo, double hi);
    std::optional<Report> reportOf(const std::string& uri, std::string& note) const;

    InstrumentSettings settings_;
    std::mt19937 rng_;
    std::map<std::string, ParamValue> params_;
    double level_, pressure_, temperature_;
    int reports_ = 0;
    uint16_t cnt_ = 0;
    int64_t silentSince_ = -1;
};

}  // namespace ostrel::sim
