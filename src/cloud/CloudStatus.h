#pragma once
// What the cloud links last did, for the console's status strip: the time of
// the last relay message the relay acknowledged, and the web service's last
// result with a short reason when it failed.
// Threading: any thread.

#include <cstdint>
#include <string>

namespace ostrel {

class CloudStatus {
public:
    // Why a web-service call failed, as the strip names it.
    enum class WebFailure { None, Certificate, TimeOut, Unreachable, Other };

    struct Snapshot {
        std::int64_t relayDeliveredAt = 0;  // epoch seconds; 0: none since start
        bool webKnown = false;              // a web-service call has ended since start
        bool webOk = false;
        WebFailure webFailure = WebFailure::None;
        std::string webReason;   // the failure's own text (for logs and tests)
        std::int64_t webAt = 0;  // epoch seconds of the last result
    };

    static void noteRelayDelivered(std::int64_t epochSeconds);
    // `reason` is the transport's failure text; empty when ok.
    static void noteWebResult(bool ok, const std::string& reason = std::string());
    static Snapshot snapshot();
    // Tests: back to "nothing yet".
    static void reset();

    // The failure kind of a transport failure text (libcurl's texts, "HTTP status N").
    static WebFailure classify(const std::string& reason);
};

}  // namespace ostrel
