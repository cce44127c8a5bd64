#pragma once
// The gateway's own commands: light on/off, self-check, work mode. One queued
// record becomes one command message per idle poll; acknowledgements clear
// the pending slots; an unanswered light command goes out once more, an
// unanswered self-check ends in the result "4". Also stores the gateway's
// version frame.
// Threading: gateway-link thread only; results go through the Config lock.

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>

#include "core/AppContext.h"

namespace ostrel {

class Config;

class GatewayCommands {
public:
    using Sender = std::function<void(const QByteArray&)>;
    enum class Slot { off, on, man_check, mode };

    GatewayCommands(Config& config, Sender send);

    // The command step of an idle poll: at most one record taken, then the
    // light re-send and the self-check time-out, both timed from the last record.
    void step(RecordQueue& commands);
    // A message of 6 or more bytes beginning 60 41.
    void acknowledge(const QByteArray& message);
    // Exactly 20 bytes beginning "D2": stored as `lora_version`.
    void versionFrame(const QByteArray& frame);

    uint16_t nextMessageId() const { return counter_; }
    std::optional<uint16_t> slot(Slot s) const;
    std::optional<int64_t> lastCommandTime() const { return lastCommand_; }

    // Seconds after the last record at which a light command goes out again,
    // and at which a self-check counts as unanswered (both "more than").
    static constexpr int64_t lightResendAfter = 2;
    static constexpr int64_t selfCheckTimeoutAfter = 6;

private:
    void take(const Record& record, int64_t now);
    void resend(std::optional<uint16_t>& slot, int64_t alarm);
    void storeResult(const char* key, const std::string& text);

    Config& config_;
    Sender send_;
    // The id field has 16 bits; after 65535 the counter starts again at 1.
    uint16_t counter_ = 1;
    std::optional<uint16_t> off_, on_, manCheck_, mode_;
    std::optional<int64_t> lastCommand_;
};

}  // namespace ostrel
