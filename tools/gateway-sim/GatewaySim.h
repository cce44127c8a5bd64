#pragma once
// The simulated LoRa gateway: announces its version when the PC opens the
// line, sends each instrument's telemetry at its interval, answers Content
// replies by applying the downlink and reporting the parameter back, and
// acknowledges light, self-check and mode commands. Logs every message.
// Threading: one thread drives it (run or step).

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "SimConfig.h"
#include "SimInstrument.h"
#include "SimLine.h"

namespace ostrel::sim {

class GatewaySim {
public:
    struct Stats {
        int connects = 0;
        int telemetrySent = 0;
        int parameterReportsSent = 0;
        std::map<int, int> replies;  // by reply code
        int downlinksApplied = 0;
        int lightCommands = 0, selfChecks = 0, modeCommands = 0;
        int unanswered = 0;
        int unknown = 0;
        int writeFailures = 0;
    };

    GatewaySim(SimConfig config, std::ostream& log);

    bool open(std::string& error);
    const std::string& devicePath() const { return line_.devicePath(); }
    // Runs until `stop` is set or the configured end; returns the exit code.
    int run(const std::atomic<bool>& stop);
    // One pass: input for up to `waitMs`, due reports, one send.
    void step(int waitMs);
    bool finished() const;
    const Stats& stats() const { return stats_; }
    std::string summary() const;
    const std::vector<SimInstrument>& instruments() const { return instruments_; }
    bool connected() const { return connected_; }

    // Least quiet time after the last byte that ends a message from the PC.
    static constexpr int burstQuietMillis = 15;
    // Wait between a Content reply and the report that confirms its setting.
    static constexpr int confirmDelayMillis = 300;

private:
    // Lower goes first: acknowledgements and the version frame, then
    // telemetry and confirming reports, then the reports made on connecting.
    enum Priority { Urgent = 0, Normal = 1, Background = 2 };
    struct Outgoing {
        std::string bytes;
        std::string what;
        int64_t notBefore = 0;
        bool tracked = false;  // a request that expects a reply
        bool telemetry = false;
        uint32_t device = 0;
        Priority priority = Normal;
        std::string uri{};  // a parameter report's uri; empty for anything else
    };
    struct Pending {
        uint32_t device;
        int64_t sentAt;
        bool telemetry;
        std::string what;
    };

    int64_t now() const;
    void say(const std::string& text, bool always = false);
    void onConnect();
    void onDisconnect();
    void scheduleTelemetry();
    void sendOne();
    void enqueue(Outgoing out);
    void handleBurst();
    void handleReply(const PcMessage& m);
    void releaseHeldReports(uint32_t device);
    void handleCommand(const PcMessage& m);
    void expirePending();
    uint16_t takeId();
    SimInstrument* instrument(uint32_t device);

    SimConfig config_;
    std::ostream& log_;
    SimLine line_;
    std::vector<SimInstrument> instruments_;
    std::vector<int64_t> nextDue_;
    std::deque<Outgoing> queue_;
    std::map<uint16_t, Pending> pending_;
    // Parameter reports of a connect wait for the instrument's first answered
    // telemetry: before it the PC holds no state row to store them in.
    std::map<uint32_t, std::vector<Outgoing>> heldReports_;
    uint16_t nextId_ = 1;
    int telemetryQueued_ = 0;
    std::string burst_;
    int64_t lastByte_ = 0;
    int64_t lastSend_ = -1000000;
    int64_t start_ = 0;
    std::atomic<bool> connected_{false};  // read by other threads
    bool lightOn_ = false;
    int mode_ = 0;
    Stats stats_;
};

}  // namespace ostrel::sim
