#pragma once
// The installed program on a pseudo-terminal line played by the gateway
// simulator, with no cloud: the relay and the web service point at closed
// ports on 127.0.0.1. The simulator and the program can each be killed and
// started again on the same installation and line path.
// Threading: the test's thread only.

#include <string>

#include "support/ChildProcess.h"
#include "support/InstalledProgram.h"

namespace ostrel::test {

class FaultStation {
public:
    // `gatewayArgs`: the simulator's options beyond its line and log.
    explicit FaultStation(std::vector<std::string> gatewayArgs);
    ~FaultStation();
    FaultStation(const FaultStation&) = delete;
    FaultStation& operator=(const FaultStation&) = delete;

    // cmake --install into a fresh folder and the configuration pointed at the line.
    bool install(std::string& error);
    bool startGateway(std::string& error);
    void killGateway();
    // Starts the program; with `waitForLine` until the simulator saw it open the line.
    bool startProgram(std::string& error, bool waitForLine = true);
    void killProgram();
    bool programRunning();
    pid_t programPid() const { return program_.pid(); }

    const std::string& base() const { return program_.base(); }
    std::string dbPath() const { return program_.dbPath(); }
    std::string configPath() const { return program_.configPath(); }
    std::string errorLog() const;
    std::string gatewayLog() const;
    // Times the simulator saw the PC open the line, over all its runs.
    int lineOpenings() const;
    // Replies the simulator got to its telemetry, over all its runs.
    int telemetryReplies() const;
    std::string diagnostics() const;

private:
    std::vector<std::string> gatewayArgs_;
    InstalledProgram program_;
    std::string link_;
    ChildProcess gateway_;
};

}  // namespace ostrel::test
