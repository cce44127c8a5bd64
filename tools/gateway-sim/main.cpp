// gateway-sim: plays the LoRa gateway with its instruments on a pseudo-terminal.
#include <csignal>
#include <fstream>
#include <iostream>

#include "GatewaySim.h"

namespace {
std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }
}  // namespace

int main(int argc, char** argv) {
    using namespace ostrel::sim;
    SimConfig config;
    std::string error;
    bool help = false;
    if (!config.fromArgs(argc, argv, error, &help)) {
        std::cerr << "gateway-sim: " << error << "\n" << SimConfig::usage();
        return 2;
    }
    if (help) {
        std::cout << SimConfig::usage();
        return 0;
    }
    if (!config.finish(error)) {
        std::cerr << "gateway-sim: " << error << "\n";
        return 2;
    }
    std::ofstream file;
    if (!config.logFile.empty()) {
        file.open(config.logFile, std::ios::app);
        if (!file) {
            std::cerr << "gateway-sim: cannot write " << config.logFile << "\n";
            return 2;
        }
    }
    std::ostream& log = config.logFile.empty() ? std::cout : file;
    GatewaySim sim(config, log);
    if (!sim.open(error)) {
        std::cerr << "gateway-sim: " << error << "\n";
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    // The first line names the device, for serial_port of the station's configuration.
    std::cout << "device: " << sim.devicePath() << std::endl;
    if (!config.linkPath.empty()) std::cout << "link: " << config.linkPath << std::endl;
    return sim.run(g_stop);
}
