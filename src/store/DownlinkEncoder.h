#pragma once
// Bytes of one pending configuration change as the instrument receives them
// in a telemetry reply, and the restart-delivered frame for the cloud relay.
// Threading: pure functions, any thread.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

class DownlinkEncoder {
public:
    // The 4-byte uri field (ASCII, zero padded) followed by the value encoded by
    // the single-value pack code ("B", "H", "I", "f") or, for any other code, by
    // the uri's layout in the parameter table (several values or a text; none
    // for any other uri). No value (with `error`) for a uri that is not 2 or 3
    // printable ASCII characters or a value that does not fit its fields.
    static std::optional<QByteArray> encode(const std::string& uri, const std::string& packCode,
                                            const std::string& valueText, std::string* error);

    // True when `uri` can fill the 4-byte uri field.
    static bool validUri(const std::string& uri);


    // GET "00" frame telling the cloud that a restart went out to the instrument.
    static QByteArray restartDeliveredFrame(uint32_t deviceNumber);
};

}  // namespace ostrel
