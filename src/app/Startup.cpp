#include "app/Startup.h"

#include <filesystem>

#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "core/settings.h"
#include "platform/HardwareAddress.h"

namespace ostrel {

std::string baseDirectoryOf(const std::string& programPath) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(programPath, ec);
    if (ec) p = programPath;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(p, ec);
    if (!ec) p = canonical;
    std::string dir = p.parent_path().string();
    for (char& c : dir)
        if (c == '\\') c = '/';
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

namespace {
constexpr int64_t kMebibyte = int64_t{1024} * 1024;

// A size limit of the log folder from DEFAULT `key` (whole megabytes, 1 or
// more); the default, with an error entry when the value is unusable.
int64_t logLimit(const Config& config, const std::string& key, int64_t fallback) {
    if (!config.hasKey("DEFAULT", key)) return fallback;
    std::optional<long long> mb = config.integer("DEFAULT", key);
    if (!mb || *mb < 1 || *mb > kMebibyte) {
        OSTREL_ERROR("config.ini: " + key +
                     " in section DEFAULT is not a whole number of megabytes "
                     "from 1 to 1048576; " +
                     std::to_string(fallback / kMebibyte) + " is used");
        return fallback;
    }
    return static_cast<int64_t>(*mb) * kMebibyte;
}
}  // namespace

bool prepareSharedState(const std::string& baseDir, SharedState& state, std::string* error) {
    Config& config = state.config;
    std::string why;
    if (!config.load(baseDir + "/conf/config.ini", &why)) {
        if (error) *error = why;
        return false;
    }
    // The hardware address; the first read of the file happens here.
    auto current = config.text("DEFAULT", "machex");
    if (!current) {
        if (error) *error = "config.ini: missing key machex in section DEFAULT";
        return false;
    }
    // The stored value breaks ties between adapters and stands in when none can be read.
    std::string mac = platform::hardwareAddressText(*current);
    if (mac != *current && !config.set("DEFAULT", "machex", Value(mac))) {
        if (error) *error = "config.ini: cannot set machex";
        return false;
    }
    // No pop-up is open at start; where the program runs and since when.
    if (!config.set("DATA", "alarm_alert_number", Value(std::string()))) {
        if (error) *error = "config.ini: missing section DATA";
        return false;
    }
    if (!config.set("DEFAULT", "base_dir_info", Value(baseDir))) {
        if (error) *error = "config.ini: missing section DEFAULT";
        return false;
    }
    if (!config.set("SYSINFO", "start_time",
                    Value(static_cast<long long>(Clock::instance().nowSeconds())))) {
        if (error) *error = "config.ini: missing section SYSINFO";
        return false;
    }
    // One write-back per start.
    if (!config.save(&why)) {
        if (error) *error = why;
        return false;
    }

    AppContext& ctx = AppContext::instance();
    ctx.baseDir = baseDir;
    ctx.config = &config;
    ctx.dataQueue = &state.dataQueue;
    ctx.commandQueue = &state.commandQueue;

    // The traffic log and its version line.
    auto unit = config.text("DEFAULT", "time_unit");
    if (!unit) {
        if (error) *error = "config.ini: missing key time_unit in section DEFAULT";
        return false;
    }
    auto interval = config.integer("DEFAULT", "interval");
    if (!interval) {
        if (error)
            *error = "config.ini: key interval in section DEFAULT is missing or not a whole number";
        return false;
    }
    if (!state.trafficLog.open(baseDir + "/log/data.log", *unit, *interval,
                               RotatingLog::Style::Traffic, &why)) {
        if (error) *error = why;
        return false;
    }
    // Sizes of the log folder: optional keys, megabytes.
    const int64_t maxFile = logLimit(config, "log_max_file_mb", RotatingLog::defaultMaxFileBytes);
    const int64_t maxFolder =
        logLimit(config, "log_max_folder_mb", RotatingLog::defaultMaxFolderBytes);
    state.trafficLog.setLimits(maxFile, maxFolder);
    ErrorLog::log().setLimits(maxFile, maxFolder);
    ctx.trafficLog = &state.trafficLog;
    state.trafficLog.write(std::string("first start and the version is ") +
                           settings::BUILD_VERSION);
    return true;
}

}  // namespace ostrel
