#include "Station.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/SqliteRows.h"
#include "support/WaitUntil.h"

namespace ostrel::e2e {

namespace fs = std::filesystem;
using ostrel::test::ChildProcess;
using ostrel::test::readFile;
using ostrel::test::waitUntil;

Station::Station(Options options) : options_(std::move(options)) {}

Station::~Station() {
    // The program first, so that it never sees its peers vanish as a fault to report.
    program_.kill();
    gateway_.kill();
    cloud_.kill();
}

bool Station::start(std::string& error) {
    return program_.install(error) && startCloud(error) && startGateway(error) &&
           configure(error) && startProgram(error);
}

bool Station::startCloud(std::string& error) {
    std::vector<std::string> argv = {OSTREL_CLOUD_SIM,
                                     "--udp-port",
                                     "0",
                                     "--https-port",
                                     "0",
                                     "--cert-dir",
                                     program_.work() + "/cloud-certs",
                                     "--log",
                                     program_.work() + "/cloud.log"};
    for (const std::string& i : options_.webInstruments) {
        argv.push_back("--instrument");
        argv.push_back(i);
    }
    argv.insert(argv.end(), options_.cloudArgs.begin(), options_.cloudArgs.end());
    if (!cloud_.start({argv, {}, program_.work(), program_.work() + "/cloud.out", true}, &error))
        return false;
    // The certificates are made by openssl at first run: allow for it.
    const bool up = waitUntil(
        [&] {
            const std::string log = cloudLogText();
            udpPort_ = cloudListeningPort(log, "udp");
            httpsPort_ = cloudListeningPort(log, "https");
            return (udpPort_ > 0 && httpsPort_ > 0) || !cloud_.running();
        },
        60000);
    if (!up || udpPort_ <= 0 || httpsPort_ <= 0) {
        error = "cloud simulator did not come up: " + readFile(program_.work() + "/cloud.out") +
                cloudLogText();
        return false;
    }
    caFile_ = program_.work() + "/cloud-certs/ca.pem";
    if (!fs::exists(caFile_)) {
        error = "cloud simulator made no CA file at " + caFile_;
        return false;
    }
    return true;
}

bool Station::startGateway(std::string& error) {
    const std::string config = program_.work() + "/gateway.json";
    if (!ostrel::test::writeFile(config, options_.gatewayJson)) {
        error = "cannot write " + config;
        return false;
    }
    const std::string link = program_.work() + "/gateway-tty";
    if (!gateway_.start({{OSTREL_GATEWAY_SIM, "--config", config, "--link", link, "--log",
                          program_.work() + "/gateway.log"},
                         {},
                         program_.work(),
                         program_.work() + "/gateway.out",
                         false},
                        &error))
        return false;
    if (!waitUntil([&] { return fs::is_symlink(link) || !gateway_.running(); }, 10000) ||
        !fs::is_symlink(link)) {
        error = "gateway simulator made no line: " + readFile(program_.work() + "/gateway.out");
        return false;
    }
    return true;
}

bool Station::configure(std::string& error) {
    return program_.configure(
        {{"SERVER", "serial_port", Value(program_.work() + "/gateway-tty")},
         {"SERVER", "coap_host", Value("127.0.0.1")},
         {"SERVER", "coap_port", Value(static_cast<long long>(udpPort_))},
         {"SERVER", "web_base_url", Value("https://127.0.0.1:" + std::to_string(httpsPort_))},
         {"SERVER", "ca_file", Value(caFile_)}},
        error);
}

bool Station::startProgram(std::string& error) {
    ostrel::test::InstalledProgram::Env env;
    std::string program;
    if (!options_.resendSeconds.empty()) {
        env.emplace_back("OSTREL_TEST_RESEND_SECONDS", options_.resendSeconds);
        if (!options_.shippedProgram) {
            // Beside the installed one, so that it finds the same files.
            program = base() + "/ostrel-cloud-hooked";
            std::error_code ec;
            // Copied once: a restart may find the killed one still mapped.
            if (!fs::exists(program)) fs::copy_file(OSTREL_HOOKED_PROGRAM, program, ec);
            if (ec) {
                error = "cannot copy the hooked program: " + ec.message();
                return false;
            }
        }
    }
    if (!program_.start(error, {}, env, program)) return false;
    // Up means: the line is open (the simulator saw it) and the program still runs.
    const size_t wanted = static_cast<size_t>(program_.starts());
    const bool up = waitUntil(
        [&] {
            size_t connects = 0;
            for (const GatewayEvent& e : gatewayEvents())
                if (e.kind == GatewayEvent::Kind::Connected) ++connects;
            return connects >= wanted || !program_.running();
        },
        20000);
    if (!up || !program_.running()) {
        error = "the program did not take the line: " + program_.output() + errorLog();
        return false;
    }
    return true;
}

void Station::killProgram() { program_.kill(); }

bool Station::programRunning() { return program_.running(); }

std::string Station::errorLog() const { return program_.errorLog(); }
std::string Station::trafficLog() const { return program_.trafficLog(); }
std::string Station::gatewayLogText() const { return readFile(program_.work() + "/gateway.log"); }
std::string Station::cloudLogText() const { return readFile(program_.work() + "/cloud.log"); }

bool Station::cloudCommand(const std::string& command) { return cloud_.writeStdin(command + "\n"); }

Records Station::rows(const std::string& sql, const List& params) const {
    std::string error;
    std::optional<Records> r = ostrel::test::selectRows(dbPath(), sql, params, &error);
    if (!r) {
        ADD_FAILURE() << "query failed: " << sql << ": " << error;
        return {};
    }
    return *r;
}

long long Station::count(const std::string& sql, const List& params) const {
    Records r = rows(sql, params);
    if (r.empty() || r.front().empty()) return -1;
    const Value& v = r.front().begin()->second;
    return v.isInt() ? v.asInt() : -1;
}

std::string Station::diagnostics() const {
    std::ostringstream s;
    using ostrel::test::tailLines;
    s << "--- error.log (tail)\n"
      << tailLines(errorLog(), 30) << "--- gateway.log (tail)\n"
      << tailLines(gatewayLogText(), 40) << "--- cloud.log (tail)\n"
      << tailLines(cloudLogText(), 20) << "--- program output\n"
      << tailLines(program_.output(), 10);
    return s.str();
}

std::optional<WireTelemetry> wireTelemetry(const std::string& hex) {
    const std::string b = fromHex(hex);
    if (b.size() != 48 || b.compare(4, 4, "\xB2o2\xFF") != 0) return std::nullopt;
    WireTelemetry t;
    t.device = be32(b, 8);
    t.level = be16s(b, 16);
    t.pressure = be16s(b, 18);
    t.temperature = be16s(b, 20);
    t.cnt = static_cast<uint16_t>(be16s(b, 25));
    return t;
}

}  // namespace ostrel::e2e
