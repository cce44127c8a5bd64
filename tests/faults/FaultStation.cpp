#include "FaultStation.h"

#include <filesystem>
#include <sstream>

#include "core/Value.h"
#include "support/WaitUntil.h"

namespace ostrel::test {

namespace fs = std::filesystem;

namespace {

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size()))
        ++n;
    return n;
}

}  // namespace

FaultStation::FaultStation(std::vector<std::string> gatewayArgs)
    : gatewayArgs_(std::move(gatewayArgs)), link_(program_.work() + "/gateway-tty") {}

FaultStation::~FaultStation() {
    program_.kill();
    gateway_.kill();
}

bool FaultStation::install(std::string& error) {
    return program_.install(error) &&
           program_.configure({{"SERVER", "serial_port", Value(link_)},
                               {"SERVER", "coap_host", Value("127.0.0.1")},
                               {"SERVER", "coap_port", Value(9)},
                               {"SERVER", "web_base_url", Value("https://127.0.0.1:9")}},
                              error);
}

bool FaultStation::startGateway(std::string& error) {
    fs::remove(link_);
    std::vector<std::string> argv = {OSTREL_GATEWAY_SIM, "--link", link_, "--log",
                                     program_.work() + "/gateway.log"};
    argv.insert(argv.end(), gatewayArgs_.begin(), gatewayArgs_.end());
    if (!gateway_.start({argv, {}, program_.work(), program_.work() + "/gateway.out", false},
                        &error))
        return false;
    if (!waitUntil([&] { return fs::is_symlink(link_) || !gateway_.running(); }, 10000) ||
        !fs::is_symlink(link_)) {
        error = "the gateway simulator made no line: " + readFile(program_.work() + "/gateway.out");
        return false;
    }
    return true;
}

void FaultStation::killGateway() { gateway_.kill(); }

bool FaultStation::startProgram(std::string& error, bool waitForLine) {
    const int openingsBefore = lineOpenings();
    if (!program_.start(error)) return false;
    if (!waitForLine) return true;
    const bool up = waitUntil(
        [&] { return lineOpenings() > openingsBefore || !program_.running(); }, 20000, 20);
    if (!up || !program_.running()) {
        error = "the program did not take the line: " + program_.output() + errorLog();
        return false;
    }
    return true;
}

void FaultStation::killProgram() { program_.kill(); }
bool FaultStation::programRunning() { return program_.running(); }

std::string FaultStation::errorLog() const { return program_.errorLog(); }
std::string FaultStation::gatewayLog() const { return readFile(program_.work() + "/gateway.log"); }

int FaultStation::lineOpenings() const {
    return countOf(gatewayLog(), "gateway-sim PC opened the line");
}

int FaultStation::telemetryReplies() const {
    const std::string log = gatewayLog();
    return countOf(log, "< Changed id") + countOf(log, "< Content id");
}

std::string FaultStation::diagnostics() const {
    std::ostringstream s;
    s << "--- error.log (tail)\n"
      << tailLines(errorLog(), 30) << "--- gateway.log (tail)\n"
      << tailLines(gatewayLog(), 30) << "--- program output\n"
      << tailLines(program_.output(), 10);
    return s.str();
}

}  // namespace ostrel::test
