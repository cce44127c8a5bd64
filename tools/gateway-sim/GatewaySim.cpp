#include "GatewaySim.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace ostrel::sim {

GatewaySim::GatewaySim(SimConfig config, std::ostream& log)
    : config_(std::move(config)), log_(log) {
    for (const InstrumentSettings& s : config_.instruments)
        instruments_.emplace_back(s, config_.seed);
    nextDue_.assign(instruments_.size(), 0);
    start_ = now();
}

int64_t GatewaySim::now() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void GatewaySim::say(const std::string& text, bool always) {
    if (config_.quiet && !always) return;
    using namespace std::chrono;
    const auto t = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(t);
    const int ms =
        static_cast<int>(duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    log_ << std::put_time(&local, "%H:%M:%S") << '.' << std::setw(3) << std::setfill('0') << ms
         << std::setfill(' ') << " gateway-sim " << text << '\n';
    log_.flush();
}

bool GatewaySim::open(std::string& error) {
    if (!line_.open(error)) return false;
    if (!config_.linkPath.empty() && !line_.link(config_.linkPath, error)) return false;
    return true;
}

uint16_t GatewaySim::takeId() {
    const uint16_t id = nextId_;
    nextId_ = nextId_ == 0xFFFF ? 1 : static_cast<uint16_t>(nextId_ + 1);
    return id;
}

SimInstrument* GatewaySim::instrument(uint32_t device) {
    for (SimInstrument& i : instruments_)
        if (i.device() == device) return &i;
    return nullptr;
}

void GatewaySim::onConnect() {
    connected_ = true;
    ++stats_.connects;
    say("PC opened the line", true);
    const int64_t t = now();
    enqueue({versionFrame(config_.version), "version frame \"" + config_.version + "\"", t, false,
             false, 0, Urgent, ""});
    if (config_.paramReports) {
        for (SimInstrument& inst : instruments_) {
            std::vector<Outgoing>& held = heldReports_[inst.device()];
            held.clear();
            for (const SimInstrument::Report& r : inst.initialReports()) {
                held.push_back({parameterMessage(0, r.uri, inst.device(), r.value, r.post),
                                "report " + r.uri + " = " + r.text, t, true, false, inst.device(),
                                Background, r.uri});
            }
        }
    }
    // Spread the first reports so that they do not all come at once.
    for (size_t i = 0; i < instruments_.size(); ++i)
        nextDue_[i] = t + 500 + static_cast<int64_t>(i) * std::max(config_.gapMillis, 50);
}

void GatewaySim::onDisconnect() {
    connected_ = false;
    say("PC closed the line; waiting for it to come back", true);
    // Telemetry not sent yet is given up, as a gateway would.
    for (const Outgoing& o : queue_)
        if (o.telemetry) --telemetryQueued_;
    queue_.clear();
    pending_.clear();
    heldReports_.clear();
    burst_.clear();
}

void GatewaySim::enqueue(Outgoing out) {
    // Stable: after everything of the same or higher priority.
    auto it = std::find_if(queue_.begin(), queue_.end(),
                           [&](const Outgoing& o) { return o.priority > out.priority; });
    queue_.insert(it, std::move(out));
}

void GatewaySim::step(int waitMs) {
    if (!line_.peerConnected()) {
        if (connected_) onDisconnect();
        ::poll(nullptr, 0, waitMs);
        return;
    }
    if (!connected_) onConnect();
    int wait = waitMs;
    if (!burst_.empty()) wait = std::min(wait, burstQuietMillis);
    if (line_.read(burst_, wait)) lastByte_ = now();
    if (!burst_.empty() && now() - lastByte_ >= burstQuietMillis) handleBurst();
    expirePending();
    scheduleTelemetry();
    sendOne();
}

void GatewaySim::scheduleTelemetry() {
    const int64_t t = now();
    for (size_t i = 0; i < instruments_.size(); ++i) {
        if (t < nextDue_[i]) continue;
        SimInstrument& inst = instruments_[i];
        nextDue_[i] =
            std::max<int64_t>(nextDue_[i] + inst.intervalSeconds() * int64_t{1000}, t + 100);
        if (config_.maxReports > 0 && telemetryQueued_ >= config_.maxReports) continue;
        if (!inst.reporting(t)) continue;
        const TelemetryFields f = inst.nextTelemetry();
        enqueue({telemetryMessage(0, f), "telemetry " + inst.describe(f), t, true, true,
                 inst.device(), Normal, ""});
        // Counted when queued so that a report limit is not overshot.
        ++telemetryQueued_;
    }
}

void GatewaySim::sendOne() {
    const int64_t t = now();
    if (queue_.empty() || t - lastSend_ < config_.gapMillis) return;
    auto it = queue_.end();
    for (auto i = queue_.begin(); i != queue_.end(); ++i)
        if (i->notBefore <= t && (it == queue_.end() || i->priority < it->priority)) it = i;
    if (it == queue_.end()) return;
    Outgoing out = *it;
    queue_.erase(it);
    uint16_t id = 0;
    if (out.tracked) {
        id = takeId();
        out.bytes[2] = static_cast<char>(id >> 8);
        out.bytes[3] = static_cast<char>(id & 0xFF);
    }
    std::string error;
    if (!line_.write(out.bytes, error)) {
        ++stats_.writeFailures;
        say("! not sent (" + error + "): " + out.what, true);
        return;
    }
    lastSend_ = now();
    if (out.tracked) pending_[id] = {out.device, lastSend_, out.telemetry, out.what};
    if (out.telemetry) {
        ++stats_.telemetrySent;
    } else if (out.tracked) {
        ++stats_.parameterReportsSent;
    }
    std::string who = out.device ? " 20" + std::to_string(out.device) : std::string();
    say("> " + out.what + who + (out.tracked ? " id " + std::to_string(id) : std::string()) + ": " +
        hex(out.bytes));
}

void GatewaySim::expirePending() {
    const int64_t t = now();
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (t - it->second.sentAt > config_.replyTimeoutMillis) {
            ++stats_.unanswered;
            say("! no reply to id " + std::to_string(it->first) + " (" + it->second.what + ")");
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

void GatewaySim::handleBurst() {
    const std::string burst = burst_;
    burst_.clear();
    for (const PcMessage& m : parsePcBurst(burst)) {
        switch (m.kind) {
            case PcMessage::Kind::Reply:
                handleReply(m);
                break;
            case PcMessage::Kind::Command:
                handleCommand(m);
                break;
            case PcMessage::Kind::Unknown:
                ++stats_.unknown;
                say("< unrecognised: " + hex(m.bytes), true);
                break;
        }
    }
}

void GatewaySim::releaseHeldReports(uint32_t device) {
    const auto held = heldReports_.find(device);
    if (held == heldReports_.end()) return;
    for (Outgoing& out : held->second) {
        out.notBefore = now();
        enqueue(std::move(out));
    }
    heldReports_.erase(held);
}

void GatewaySim::handleReply(const PcMessage& m) {
    ++stats_.replies[m.code];
    const auto it = pending_.find(m.id);
    std::string about = "id " + std::to_string(m.id);
    uint32_t device = m.device.value_or(0);
    if (it != pending_.end()) {
        about += " (" + std::to_string(now() - it->second.sentAt) + " ms)";
        if (!device) device = it->second.device;
        if (it->second.telemetry) releaseHeldReports(it->second.device);
        pending_.erase(it);
    } else {
        about += " (not awaited)";
    }
    say(std::string("< ") + replyName(m.code) + " " + about + ": " + hex(m.bytes));
    if (m.code != 0x45) return;
    SimInstrument* inst = instrument(device);
    if (!inst) {
        say("! Content for unknown instrument 20" + std::to_string(device), true);
        return;
    }
    std::string note;
    const std::optional<SimInstrument::Report> r =
        inst->applyDownlink(m.downlinkUri, m.downlinkValue, note);
    ++stats_.downlinksApplied;
    say("  applied downlink for 20" + std::to_string(device) + ": " + note);
    if (!r) return;
    // A start-up report of the same parameter not sent yet would carry the
    // value from before the change after the report of the new one.
    auto stale = [&](const Outgoing& o) { return o.device == device && o.uri == r->uri; };
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), stale), queue_.end());
    if (const auto held = heldReports_.find(device); held != heldReports_.end())
        held->second.erase(std::remove_if(held->second.begin(), held->second.end(), stale),
                           held->second.end());
    enqueue({parameterMessage(0, r->uri, device, r->value, r->post),
             (r->post ? "result " : "report ") + r->uri + " = " + r->text,
             now() + confirmDelayMillis, true, false, device, Normal, ""});
}

void GatewaySim::handleCommand(const PcMessage& m) {
    bool answer = false;
    uint8_t result = 0;
    std::string what;
    if (m.commandUri == "o3" && m.commandValue) {
        ++stats_.lightCommands;
        lightOn_ = *m.commandValue == 1;
        what = std::string("alarm light ") + (lightOn_ ? "on" : "off");
        answer = config_.ackLight;
    } else if (m.commandUri == "o4") {
        ++stats_.selfChecks;
        what = "self-check";
        answer = config_.ackCheck;
        result = static_cast<uint8_t>(config_.checkResult);
    } else if (m.commandUri == "o5" && m.commandValue) {
        ++stats_.modeCommands;
        mode_ = *m.commandValue;
        what = mode_ == 0 ? "work mode" : "test mode";
        answer = config_.ackMode;
        result = static_cast<uint8_t>(mode_);
    } else {
        ++stats_.unknown;
        say("< unknown command: " + hex(m.bytes), true);
        return;
    }
    say("< command " + what + " id " + std::to_string(m.id) + ": " + hex(m.bytes) +
        (answer ? "" : " (left unanswered)"));
    if (!answer) return;
    // Acknowledgements go before anything else that waits.
    enqueue({acknowledgement(m.id, result), "acknowledgement of " + what, now(), false, false, 0,
             Urgent, ""});
}

bool GatewaySim::finished() const {
    const int64_t t = now();
    if (config_.durationSeconds > 0 && t - start_ >= config_.durationSeconds * 1000.0) return true;
    if (config_.maxReports > 0 && telemetryQueued_ >= config_.maxReports) {
        const bool telemetryWaits = std::any_of(queue_.begin(), queue_.end(),
                                                [](const Outgoing& o) { return o.telemetry; }) ||
                                    std::any_of(pending_.begin(), pending_.end(),
                                                [](const auto& p) { return p.second.telemetry; });
        return !telemetryWaits;
    }
    return false;
}

int GatewaySim::run(const std::atomic<bool>& stop) {
    while (!stop && !finished()) step(10);
    say(summary(), true);
    return 0;
}

std::string GatewaySim::summary() const {
    std::ostringstream s;
    s << "summary: connects " << stats_.connects << ", telemetry " << stats_.telemetrySent
      << ", parameter reports " << stats_.parameterReportsSent << ", replies";
    for (const auto& [code, n] : stats_.replies)
        s << ' ' << replyName(static_cast<uint8_t>(code)) << '=' << n;
    s << ", downlinks applied " << stats_.downlinksApplied << ", commands light "
      << stats_.lightCommands << " self-check " << stats_.selfChecks << " mode "
      << stats_.modeCommands << ", unanswered " << stats_.unanswered << ", unrecognised "
      << stats_.unknown << ", write failures " << stats_.writeFailures;
    return s.str();
}

}  // namespace ostrel::sim
