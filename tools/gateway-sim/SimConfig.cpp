#include "SimConfig.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace ostrel::sim {

using json = nlohmann::json;

namespace {
bool fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

bool knownScenario(const std::string& s) {
    for (const char* k : kScenarios)
        if (s == k) return true;
    return false;
}

bool toInt(const std::string& text, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool toDouble(const std::string& text, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') return false;
    out = v;
    return true;
}

template <typename T>
bool field(const json& j, const char* key, T& out, std::string& error, const std::string& where) {
    if (!j.contains(key)) return true;
    try {
        out = j.at(key).get<T>();
        return true;
    } catch (const std::exception&) {
        error = where + ": \"" + key + "\" has the wrong type";
        return false;
    }
}

void defaultParams(InstrumentSettings& s) {
    auto has = [&](const char* uri) {
        return std::any_of(s.params.begin(), s.params.end(),
                           [&](const auto& p) { return p.first == uri; });
    };
    auto add = [&](const char* uri, ParamValue v) {
        if (!has(uri)) s.params.emplace_back(uri, std::move(v));
    };
    add("s0", ParamValue::number(s.intervalSeconds));
    add("s4", ParamValue::ofText("LT-SIM-2.3"));
    add("m0", ParamValue::number(0));
    add("p3", ParamValue::number(s.fullScale));
    add("p4", ParamValue::list({s.alarmLow, s.alarmHigh}));
}
}  // namespace

bool SimConfig::fromJson(const std::string& text, std::string& error) {
    json j;
    try {
        j = json::parse(text);
    } catch (const std::exception& e) {
        error = std::string("configuration is not JSON: ") + e.what();
        return false;
    }
    if (!j.is_object()) {
        error = "configuration must be a JSON object";
        return false;
    }
    const std::string top = "configuration";
    if (!field(j, "seed", seed, error, top) || !field(j, "version", version, error, top) ||
        !field(j, "link", linkPath, error, top) || !field(j, "gap_ms", gapMillis, error, top) ||
        !field(j, "reply_timeout_ms", replyTimeoutMillis, error, top) ||
        !field(j, "duration", durationSeconds, error, top) ||
        !field(j, "reports", maxReports, error, top) ||
        !field(j, "check_result", checkResult, error, top) ||
        !field(j, "quiet", quiet, error, top) ||
        !field(j, "param_reports", paramReports, error, top) ||
        !field(j, "log", logFile, error, top))
        return false;
    if (j.contains("ack")) {
        const json& a = j["ack"];
        if (!a.is_object()) {
            error = "\"ack\" must be an object";
            return false;
        }
        if (!field(a, "light", ackLight, error, "ack") ||
            !field(a, "check", ackCheck, error, "ack") || !field(a, "mode", ackMode, error, "ack"))
            return false;
    }
    if (j.contains("instruments")) {
        const json& list = j["instruments"];
        if (!list.is_array()) {
            error = "\"instruments\" must be a list";
            return false;
        }
        instruments.clear();
        for (size_t i = 0; i < list.size(); ++i) {
            const json& o = list[i];
            const std::string where = "instrument " + std::to_string(i + 1);
            if (!o.is_object()) {
                error = where + " must be an object";
                return false;
            }
            InstrumentSettings s;
            if (!field(o, "device", s.device, error, where) ||
                !field(o, "interval", s.intervalSeconds, error, where) ||
                !field(o, "scenario", s.scenario, error, where) ||
                !field(o, "sensor_type", s.sensorType, error, where) ||
                !field(o, "level", s.level, error, where) ||
                !field(o, "pressure", s.pressure, error, where) ||
                !field(o, "temperature", s.temperature, error, where) ||
                !field(o, "full_scale", s.fullScale, error, where) ||
                !field(o, "alarm_low", s.alarmLow, error, where) ||
                !field(o, "alarm_high", s.alarmHigh, error, where) ||
                !field(o, "silent_after", s.silentAfter, error, where) ||
                !field(o, "silent_for", s.silentFor, error, where) ||
                !field(o, "lng", s.lng, error, where) || !field(o, "lat", s.lat, error, where))
                return false;
            if (!o.contains("device")) {
                error = where + " needs a \"device\" number";
                return false;
            }
            if (o.contains("params")) {
                if (!o["params"].is_object()) {
                    error = where + ": \"params\" must be an object of uri: value";
                    return false;
                }
                for (const auto& [uri, v] : o["params"].items()) {
                    if (!layoutOf(uri)) {
                        error = where + ": unknown parameter uri \"" + uri + "\"";
                        return false;
                    }
                    if (v.is_number()) {
                        s.params.emplace_back(uri, ParamValue::number(v.get<double>()));
                    } else if (v.is_string()) {
                        s.params.emplace_back(uri, ParamValue::parse(v.get<std::string>()));
                    } else {
                        error = where + ": parameter " + uri + " must be a number or a text";
                        return false;
                    }
                }
            }
            instruments.push_back(std::move(s));
        }
    }
    return true;
}

bool SimConfig::fromArgs(int argc, char** argv, std::string& error, bool* help) {
    int generated = 0;
    int interval = 10;
    std::string scenario;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        long long n = 0;
        if (a == "-h" || a == "--help") {
            if (help) *help = true;
            return true;
        } else if (a == "--config") {
            if (!value(v)) return false;
            std::ifstream in(v, std::ios::binary);
            if (!in) {
                error = "cannot read configuration file " + v;
                return false;
            }
            std::stringstream ss;
            ss << in.rdbuf();
            if (!fromJson(ss.str(), error)) {
                error = v + ": " + error;
                return false;
            }
        } else if (a == "--link") {
            if (!value(linkPath)) return false;
        } else if (a == "--seed") {
            if (!value(v)) return false;
            if (!toInt(v, 0, 0xFFFFFFFFLL, n)) return fail(error, "--seed needs a whole number");
            seed = static_cast<uint32_t>(n);
        } else if (a == "--instruments") {
            if (!value(v)) return false;
            if (!toInt(v, 1, 1000, n)) return fail(error, "--instruments needs 1 to 1000");
            generated = static_cast<int>(n);
        } else if (a == "--interval") {
            if (!value(v)) return false;
            if (!toInt(v, 1, 86400, n)) return fail(error, "--interval needs 1 to 86400 seconds");
            interval = static_cast<int>(n);
        } else if (a == "--scenario") {
            if (!value(scenario)) return false;
            if (scenario != "mixed" && !knownScenario(scenario))
                return fail(error, "unknown scenario " + scenario);
        } else if (a == "--duration") {
            if (!value(v)) return false;
            if (!toDouble(v, durationSeconds) || durationSeconds < 0)
                return fail(error, "--duration needs seconds");
        } else if (a == "--reports") {
            if (!value(v)) return false;
            if (!toInt(v, 0, 100000000, n)) return fail(error, "--reports needs a count");
            maxReports = static_cast<int>(n);
        } else if (a == "--version") {
            if (!value(version)) return false;
        } else if (a == "--check-result") {
            if (!value(v)) return false;
            if (!toInt(v, 0, 255, n)) return fail(error, "--check-result needs 0 to 255");
            checkResult = static_cast<int>(n);
        } else if (a == "--gap-ms") {
            if (!value(v)) return false;
            if (!toInt(v, 0, 60000, n)) return fail(error, "--gap-ms needs 0 to 60000");
            gapMillis = static_cast<int>(n);
        } else if (a == "--no-ack-light") {
            ackLight = false;
        } else if (a == "--no-ack-check") {
            ackCheck = false;
        } else if (a == "--no-ack-mode") {
            ackMode = false;
        } else if (a == "--no-param-reports") {
            paramReports = false;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--log") {
            if (!value(logFile)) return false;
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    if (generated > 0)
        instruments = generate(generated, interval, scenario.empty() ? "mixed" : scenario, 1001);
    return true;
}

std::vector<InstrumentSettings> SimConfig::generate(int count, int intervalSeconds,
                                                    const std::string& scenario,
                                                    uint32_t firstDevice) {
    std::vector<InstrumentSettings> out;
    const int kinds = static_cast<int>(sizeof kScenarios / sizeof kScenarios[0]);
    for (int i = 0; i < count; ++i) {
        InstrumentSettings s;
        s.device = firstDevice + static_cast<uint32_t>(i);
        s.intervalSeconds = intervalSeconds;
        s.scenario = scenario == "mixed" ? kScenarios[i % kinds] : scenario;
        s.sensorType = i % 2;
        s.level = 30.0 + (i * 13) % 60;
        s.pressure = 0.4 + 0.1 * (i % 6);
        s.temperature = -160.0 + (i % 5) * 4;
        s.lng = 116.397 + 0.001 * i;
        s.lat = 39.908 + 0.001 * i;
        out.push_back(std::move(s));
    }
    return out;
}

bool SimConfig::finish(std::string& error) {
    if (instruments.empty()) instruments = generate(5, 10, "mixed", 1001);
    if (version.size() < 2 || version.compare(0, 2, "D2") != 0) {
        error = "the version text must begin with D2";
        return false;
    }
    if (gapMillis < 0 || replyTimeoutMillis < 100 || checkResult < 0 || checkResult > 255) {
        error = "gap_ms, reply_timeout_ms or check_result out of range";
        return false;
    }
    std::set<uint32_t> seen;
    for (InstrumentSettings& s : instruments) {
        const std::string where = "instrument " + std::to_string(s.device);
        if (!seen.insert(s.device).second) {
            error = where + " is listed twice";
            return false;
        }
        if (s.intervalSeconds < 1) {
            error = where + ": interval must be at least 1 second";
            return false;
        }
        if (!knownScenario(s.scenario)) {
            error = where + ": unknown scenario " + s.scenario;
            return false;
        }
        if (s.sensorType < 0 || s.sensorType > 255 || s.fullScale <= 0 ||
            s.alarmHigh <= s.alarmLow) {
            error = where + ": sensor type, full scale or alarm limits out of range";
            return false;
        }
        defaultParams(s);
        for (const auto& [uri, v] : s.params) {
            std::string e;
            const ParamLayout* layout = layoutOf(uri);
            if (!layout || !encodeReport(*layout, v, e)) {
                error = where + ": parameter " + uri + ": " + (layout ? e : "unknown uri");
                return false;
            }
        }
    }
    return true;
}

std::string SimConfig::usage() {
    return "gateway-sim: plays the LoRa gateway on a pseudo-terminal\n"
           "  --config FILE       JSON configuration (instruments, timing, answers);\n"
           "                      see tools/gateway-sim/example.json\n"
           "  --link PATH         also make PATH a symlink to the device\n"
           "  --instruments N     generate N instruments (devices 1001...)\n"
           "  --interval S        their reporting interval (default 10 s)\n"
           "  --scenario NAME     normal|alarm|over_range|lost_sensor|silent|mixed\n"
           "  --seed N            random seed for the drifting values\n"
           "  --duration S        stop after S seconds (default: run until stopped)\n"
           "  --reports N         stop after N telemetry reports have been answered\n"
           "  --version TEXT      version frame text (20 bytes, begins D2)\n"
           "  --check-result N    result of the self-check answer (default 1)\n"
           "  --no-ack-light | --no-ack-check | --no-ack-mode   leave commands unanswered\n"
           "  --no-param-reports  do not report parameters when the PC connects\n"
           "  --gap-ms N          least time between two messages to the PC (default 250)\n"
           "  --log FILE          write the log there instead of stdout\n"
           "  --quiet             log only the device path and the summary\n";
}

}  // namespace ostrel::sim
