#pragma once
// A whole station on this machine: the program installed with cmake --install
// into a fresh temporary directory and started there (offscreen), the gateway
// simulator on a pseudo-terminal, and the cloud simulator (UDP relay and HTTPS
// web service on 127.0.0.1). Every process runs in its own process group and
// is killed when the station goes away, also after a failed assertion.
// Threading: the test's thread only.

#include <optional>
#include <string>
#include <vector>

#include "SimLogs.h"
#include "core/Value.h"
#include "support/ChildProcess.h"
#include "support/InstalledProgram.h"

namespace ostrel::e2e {

class Station {
public:
    struct Options {
        std::string gatewayJson;                  // the gateway simulator's configuration
        std::vector<std::string> webInstruments;  // --instrument specs of the web service
        std::vector<std::string> cloudArgs;       // further cloud simulator options
        std::string resendSeconds;                // resend-cycle test hook; empty: not set
        // Runs the installed program even when resendSeconds is set (the hook
        // is in the test build's own copy only).
        bool shippedProgram = false;
    };

    explicit Station(Options options);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Installs, starts both simulators, points the configuration at them and
    // starts the program. False with the reason in `error`.
    bool start(std::string& error);
    bool startProgram(std::string& error);
    // The resend-cycle test hook for the next startProgram (empty: not set).
    void setResendSeconds(const std::string& text) { options_.resendSeconds = text; }
    // kill -9 of the program's process group.
    void killProgram();
    bool programRunning();

    const std::string& base() const { return program_.base(); }
    std::string dbPath() const { return program_.dbPath(); }
    std::string configPath() const { return program_.configPath(); }
    std::string errorLog() const;
    std::string trafficLog() const;
    std::string gatewayLogText() const;
    std::string cloudLogText() const;
    std::vector<GatewayEvent> gatewayEvents() const { return parseGatewayLog(gatewayLogText()); }
    std::vector<CloudEvent> cloudEvents() const { return parseCloudLog(cloudLogText()); }
    int udpPort() const { return udpPort_; }
    int httpsPort() const { return httpsPort_; }

    // Sends one command line ("silent", "answer") to the cloud simulator.
    bool cloudCommand(const std::string& command);

    // Reads the installed database; an empty list when the read failed (the
    // failure is added to the test's failures).
    Records rows(const std::string& sql, const List& params = {}) const;
    long long count(const std::string& sql, const List& params = {}) const;

    // The tail of every log, for a failed test's output.
    std::string diagnostics() const;

private:
    bool startCloud(std::string& error);
    bool startGateway(std::string& error);
    bool configure(std::string& error);

    Options options_;
    ostrel::test::InstalledProgram program_;
    std::string caFile_;
    int udpPort_ = 0;
    int httpsPort_ = 0;
    ostrel::test::ChildProcess cloud_;
    ostrel::test::ChildProcess gateway_;
};

// The telemetry bytes a Sent event carries, decoded the way the instrument
// meant them (the wire layout of a 48-byte "o2" report).
struct WireTelemetry {
    uint32_t device = 0;
    int cnt = 0;
    int16_t level = 0, pressure = 0, temperature = 0;  // raw units: 0.1 %, 0.001 MPa, 0.1 degC
};
std::optional<WireTelemetry> wireTelemetry(const std::string& hex);

}  // namespace ostrel::e2e
