#include "link/GatewayCommands.h"

#include "core/Clock.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "link/GatewayProtocol.h"

namespace ostrel {

GatewayCommands::GatewayCommands(Config& config, Sender send)
    : config_(config), send_(std::move(send)) {}

std::optional<uint16_t> GatewayCommands::slot(Slot s) const {
    switch (s) {
        case Slot::off:
            return off_;
        case Slot::on:
            return on_;
        case Slot::man_check:
            return manCheck_;
        case Slot::mode:
            return mode_;
    }
    return std::nullopt;
}

void GatewayCommands::step(RecordQueue& commands) {
    const int64_t now = Clock::instance().nowSeconds();
    if (std::optional<Record> record = commands.tryTake()) take(*record, now);
    const int64_t elapsed = lastCommand_ ? now - *lastCommand_ : 0;
    if (elapsed > lightResendAfter) {
        if (off_)
            resend(off_, 0);
        else if (on_)
            resend(on_, 1);
    }
    if (elapsed > selfCheckTimeoutAfter && manCheck_) {
        manCheck_.reset();
        storeResult("lora_check_result", "4");
    }
}

void GatewayCommands::take(const Record& record, int64_t now) {
    const Value& alarm = record.get("alarm");
    std::optional<QByteArray> message;
    if (alarm.isInt()) message = gateway::commandMessage(alarm.asInt(), counter_);
    if (!message) {
        OSTREL_ERROR("gateway command record without a valid alarm value (0 to 4): " +
                     gateway::printable(alarm.isNull() ? std::string("none") : alarm.toText()));
        return;
    }
    const uint16_t id = counter_;
    send_(*message);
    switch (alarm.asInt()) {
        case 1:
            on_ = id;
            off_.reset();
            break;
        case 0:
            off_ = id;
            on_.reset();
            break;
        case 2:
            manCheck_ = id;
            break;
        default:
            mode_ = id;
            break;
    }
    counter_ = counter_ == 0xFFFF ? 1 : static_cast<uint16_t>(counter_ + 1);
    lastCommand_ = now;
}

void GatewayCommands::resend(std::optional<uint16_t>& slot, int64_t alarm) {
    const uint16_t id = *slot;
    slot.reset();
    if (std::optional<QByteArray> message = gateway::commandMessage(alarm, id)) send_(*message);
}

void GatewayCommands::acknowledge(const QByteArray& message) {
    if (message.size() < 6) return;
    const uint16_t id = gateway::readU16(message, 2);
    const std::string result = std::to_string(gateway::byteAt(message, 5));
    if (manCheck_ == id) {
        manCheck_.reset();
        storeResult("lora_check_result", result);
    } else if (off_ == id) {
        off_.reset();
    } else if (on_ == id) {
        on_.reset();
    } else if (mode_ == id) {
        mode_.reset();
        storeResult("mode", result);
    }
}

void GatewayCommands::versionFrame(const QByteArray& frame) {
    if (!gateway::isValidUtf8(frame)) {
        OSTREL_ERROR("gateway version frame is not UTF-8 text: " + gateway::hex(frame));
        return;
    }
    std::string error;
    if (!config_.setAndSave("DEFAULT", "lora_version", Value(frame.toStdString()), &error))
        OSTREL_ERROR("lora_version not stored: " + error);
}

void GatewayCommands::storeResult(const char* key, const std::string& text) {
    std::string error;
    if (!config_.setAndSave("DATA", key, Value(text), &error))
        OSTREL_ERROR(std::string(key) + " not stored: " + error);
}

}  // namespace ostrel
