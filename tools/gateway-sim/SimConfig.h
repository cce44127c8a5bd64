#pragma once
// What the simulated gateway plays: its instruments and their scenarios, the
// timing, how it answers commands. From a JSON file and/or the command line.
// Threading: plain data.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SimParams.h"

namespace ostrel::sim {

// normal: values drift within their bands; alarm: pressure climbs over its
// high limit and back; over_range: pressure jumps over full scale now and then;
// lost_sensor: readings go missing (-32768) in turn; silent: stops reporting.
inline const char* const kScenarios[] = {"normal", "alarm", "over_range", "lost_sensor", "silent"};

struct InstrumentSettings {
    uint32_t device = 0;
    int intervalSeconds = 10;
    std::string scenario = "normal";
    int sensorType = 0;
    double level = 60.0;          // %
    double pressure = 0.8;        // MPa
    double temperature = -150.0;  // degC
    double fullScale = 1.6;       // MPa
    double alarmLow = 0.1;        // MPa
    double alarmHigh = 1.2;       // MPa
    int silentAfter = 3;          // reports before a silent instrument stops
    int silentFor = 0;            // seconds it stays silent; 0 for good
    double lng = 116.397, lat = 39.908;
    // Parameters reported when the PC connects, in order.
    std::vector<std::pair<std::string, ParamValue>> params;
};

struct SimConfig {
    uint32_t seed = 1;
    std::string version = "D2-GW-SIM-1.0.0";
    std::string linkPath;  // symlink to the pty, optional
    int gapMillis = 250;   // least time between two messages to the PC
    int replyTimeoutMillis = 5000;
    double durationSeconds = 0;  // 0: until stopped
    int maxReports = 0;          // telemetry reports to send; 0: no limit
    int checkResult = 1;         // self-check result the gateway answers
    bool ackLight = true, ackCheck = true, ackMode = true;
    bool paramReports = true;  // report the instruments' parameters on connecting
    bool quiet = false;
    std::string logFile;
    std::vector<InstrumentSettings> instruments;

    // Parses the JSON text of a configuration file into this object.
    bool fromJson(const std::string& text, std::string& error);
    // Applies the command line (over what a --config file gave).
    bool fromArgs(int argc, char** argv, std::string& error, bool* help);
    // Checks values; fills in defaults (instrument set, reported params).
    bool finish(std::string& error);

    static std::vector<InstrumentSettings> generate(int count, int intervalSeconds,
                                                    const std::string& scenario,
                                                    uint32_t firstDevice);
    static std::string usage();
};

}  // namespace ostrel::sim
