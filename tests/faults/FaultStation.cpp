#include "FaultStation.h"

#include <filesystem>
#include <sstream>

#include "core/Config.h"
#include "core/Value.h"
#include "support/WaitUntil.h"

namespace ostrel::test {

namespace fs = std::filesystem;

namespace {

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

std::string tail(const std::string& text, size_t lines) {
    size_t at = text.size();
    for (size_t n = 0; n <= lines && at > 0; ++n) {
        at = text.rfind('\n', at - 1);
        if (at == std::string::npos) return text;
    }
    return text.substr(at + 1);
}

}  // namespace

FaultStation::FaultStation(std::vector<std::string> gatewayArgs)
    : gatewayArgs_(std::move(gatewayArgs)), base_(dir_.path() + "/station"), link_(dir_.path() + "/gateway-tty") {}

FaultStation::~FaultStation() {
    program_.kill();
    gateway_.kill();
}

bool FaultStation::install(std::string& error) {
    ChildProcess cmake;
    const std::string out = dir_.path() + "/install.out";
    if (!cmake.start({{OSTREL_CMAKE_COMMAND, "--install", binaryDir(), "--prefix", base_}, {}, "", out, false},
                     &error))
        return false;
    if (cmake.waitExit(120000) != 0) {
        error = "cmake --install failed: " + readFile(out);
        return false;
    }
    Config config;
    if (!config.load(configPath(), &error)) return false;
    const bool ok = config.set("SERVER", "serial_port", Value(link_)) &&
                    config.set("SERVER", "coap_host", Value("127.0.0.1")) &&
                    config.set("SERVER", "coap_port", Value(9)) &&
                    config.set("SERVER", "web_base_url", Value("https://127.0.0.1:9"));
    if (!ok) {
        error = "config.ini lacks a SERVER key";
        return false;
    }
    return config.save(&error);
}

bool FaultStation::startGateway(std::string& error) {
    fs::remove(link_);
    std::vector<std::string> argv = {OSTREL_GATEWAY_SIM, "--link", link_, "--log", dir_.path() + "/gateway.log"};
    argv.insert(argv.end(), gatewayArgs_.begin(), gatewayArgs_.end());
    if (!gateway_.start({argv, {}, dir_.path(), dir_.path() + "/gateway.out", false}, &error)) return false;
    if (!waitUntil([&] { return fs::is_symlink(link_) || !gateway_.running(); }, 10000) || !fs::is_symlink(link_)) {
        error = "the gateway simulator made no line: " + readFile(dir_.path() + "/gateway.out");
        return false;
    }
    return true;
}

void FaultStation::killGateway() { gateway_.kill(); }

bool FaultStation::startProgram(std::string& error, bool waitForLine) {
    const int openingsBefore = lineOpenings();
    ++programStarts_;
    if (!program_.start({{base_ + "/ostrel-cloud"}, {{"QT_QPA_PLATFORM", "offscreen"}}, dir_.path(),
                         dir_.path() + "/program.out", false},
                        &error))
        return false;
    if (!waitForLine) return true;
    const bool up = waitUntil([&] { return lineOpenings() > openingsBefore || !program_.running(); }, 20000, 20);
    if (!up || !program_.running()) {
        error = "the program did not take the line: " + readFile(dir_.path() + "/program.out") + errorLog();
        return false;
    }
    return true;
}

void FaultStation::killProgram() { program_.kill(); }
bool FaultStation::programRunning() { return program_.running(); }

std::string FaultStation::errorLog() const { return readFile(base_ + "/log/error.log"); }
std::string FaultStation::gatewayLog() const { return readFile(dir_.path() + "/gateway.log"); }

int FaultStation::lineOpenings() const { return countOf(gatewayLog(), "gateway-sim PC opened the line"); }

int FaultStation::telemetryReplies() const {
    const std::string log = gatewayLog();
    return countOf(log, "< Changed id") + countOf(log, "< Content id");
}

std::string FaultStation::diagnostics() const {
    std::ostringstream s;
    s << "--- error.log (tail)\n" << tail(errorLog(), 30) << "--- gateway.log (tail)\n" << tail(gatewayLog(), 30)
      << "--- program output\n" << tail(readFile(dir_.path() + "/program.out"), 10);
    return s.str();
}

}  // namespace ostrel::test
