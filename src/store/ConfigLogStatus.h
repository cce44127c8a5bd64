#pragma once
// The states of a device_config_log entry, stored as these texts. Pending
// entries are "1"; "2" is written by nothing but counts as pending where a
// restart or the cloud closes entries; the rest are closings, never changed again.
// Threading: constants, any thread.

#include <string>

#include "core/Value.h"

namespace ostrel {

enum class ConfigLogStatus {
    Pending,        // "1": waits for the instrument's next report
    PendingLegacy,  // "2": treated as pending by the restart and cloud closings only
    Done,           // "3": the instrument reported the requested value back
    Cancelled,      // "7": withdrawn by the operator, a newer request or a refusal
    ClosedByCloud,  // "server": the cloud acknowledged the instrument's product id
};

inline const char* configLogStatusText(ConfigLogStatus s) {
    switch (s) {
        case ConfigLogStatus::Pending:
            return "1";
        case ConfigLogStatus::PendingLegacy:
            return "2";
        case ConfigLogStatus::Done:
            return "3";
        case ConfigLogStatus::Cancelled:
            return "7";
        case ConfigLogStatus::ClosedByCloud:
            return "server";
    }
    return "1";
}

// As a bound statement value.
inline Value statusValue(ConfigLogStatus s) { return Value(std::string(configLogStatusText(s))); }

}  // namespace ostrel
