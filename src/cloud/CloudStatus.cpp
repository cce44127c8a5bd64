#include "cloud/CloudStatus.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "core/Clock.h"

namespace ostrel {

namespace {

std::mutex& statusMutex() {
    static std::mutex m;
    return m;
}

CloudStatus::Snapshot& status() {
    static CloudStatus::Snapshot s;
    return s;
}

bool contains(const std::string& lowered, const char* part) {
    return lowered.find(part) != std::string::npos;
}

}  // namespace

void CloudStatus::noteRelayDelivered(std::int64_t epochSeconds) {
    std::lock_guard<std::mutex> lock(statusMutex());
    // Senders run in parallel threads; a late finisher must not move the time back.
    status().relayDeliveredAt = std::max(status().relayDeliveredAt, epochSeconds);
}

void CloudStatus::noteWebResult(bool ok, const std::string& reason) {
    const std::int64_t now = Clock::instance().nowSeconds();
    std::lock_guard<std::mutex> lock(statusMutex());
    Snapshot& s = status();
    s.webKnown = true;
    s.webOk = ok;
    s.webFailure = ok ? WebFailure::None : classify(reason);
    s.webReason = ok ? std::string() : reason;
    s.webAt = now;
}

CloudStatus::Snapshot CloudStatus::snapshot() {
    std::lock_guard<std::mutex> lock(statusMutex());
    return status();
}

void CloudStatus::reset() {
    std::lock_guard<std::mutex> lock(statusMutex());
    status() = Snapshot();
}

CloudStatus::WebFailure CloudStatus::classify(const std::string& reason) {
    std::string t = reason;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    if (contains(t, "certificate") || contains(t, "ssl") || contains(t, "tls"))
        return WebFailure::Certificate;
    if (contains(t, "timeout") || contains(t, "timed out")) return WebFailure::TimeOut;
    if (contains(t, "connect") || contains(t, "resolve") || contains(t, "unreachable") ||
        contains(t, "refused"))
        return WebFailure::Unreachable;
    return WebFailure::Other;
}

}  // namespace ostrel
