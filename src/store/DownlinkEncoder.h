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
    // printable ASCII characters, a value that does not fit its fields, a text
    // longer than its field or a downlink longer than `maxBytes`.
    static std::optional<QByteArray> encode(const std::string& uri, const std::string& packCode,
                                            const std::string& valueText, std::string* error);

    // The longest downlink a reply carries; longer ones are never built.
    static constexpr int maxBytes = 256;

    // What a value for `uri` must be with the definition's `packCode`.
    struct Form {
        enum class Kind {
            Any,    // the value does not go out (only the uri field)
            Whole,  // `count` whole numbers from `low` to `high`
            Real,   // `count` real numbers that a single holds
            Text,   // a text of at most `maxBytes` bytes
        };
        Kind kind = Kind::Any;
        int count = 1;  // values, separated by ","
        long long low = 0, high = 0;
        int maxBytes = 0;     // Text and Any: the longest value text
        bool limits = false;  // a low,high pair (the low below the high is the caller's rule)
    };
    static Form form(const std::string& uri, const std::string& packCode);

    // True when a value may be queued for `uri`: with blanks around it removed it
    // packs, its text fits, and it is no longer than any downlink carries; false
    // with the reason otherwise. Queued values are checked by this before they
    // are stored, so that the downlink can always be built.
    static bool check(const std::string& uri, const std::string& packCode,
                      const std::string& valueText, std::string* error);

    // True when `uri` can fill the 4-byte uri field.
    static bool validUri(const std::string& uri);

    // GET "00" frame telling the cloud that a restart went out to the instrument.
    static QByteArray restartDeliveredFrame(uint32_t deviceNumber);
};

}  // namespace ostrel
