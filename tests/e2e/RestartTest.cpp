// Killing the program mid-run (kill -9) and starting it again on the same
// installation: the database stays sound, config.ini reads back whole, and
// reporting carries on.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "Station.h"
#include "core/Config.h"
#include "ostrel_version.h"
#include "support/WaitUntil.h"

using namespace ostrel;
using namespace ostrel::e2e;
using ostrel::test::waitUntil;

namespace {

// Two instruments reporting every second and every two seconds, one of them
// in alarm so that the pop-up keeps writing the open-alarm list.
const char* const kTanks = R"({
  "seed": 9, "gap_ms": 150,
  "instruments": [
    {"device": 1001, "interval": 1, "scenario": "normal", "sensor_type": 0, "level": 60,
     "pressure": 0.5, "temperature": -150, "full_scale": 1.6, "alarm_low": 0.1, "alarm_high": 1.2},
    {"device": 1002, "interval": 2, "scenario": "alarm", "sensor_type": 1, "level": 30,
     "pressure": 1.3, "temperature": -150, "full_scale": 1.6, "alarm_low": 0.1, "alarm_high": 1.2}
  ]
})";

// Section and key names of a configuration file, in file order.
std::vector<std::pair<std::string, std::string>> keysOf(const std::string& text) {
    static const std::regex section(R"(^\s*\[([^\]]+)\]\s*$)");
    static const std::regex key(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*=)");
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(text);
    std::string line, current;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, section))
            current = m[1];
        else if (std::regex_search(line, m, key))
            out.emplace_back(current, m[1]);
    }
    return out;
}

class Restart : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure() && station_) std::cerr << station_->diagnostics();
    }
    long long history() const { return station_->count("SELECT count(*) FROM his_data"); }
    std::unique_ptr<Station> station_;
};

TEST_F(Restart, KilledMidRunTheStationComesBackWholeAndReportingCarriesOn) {
    Station::Options o;
    o.gatewayJson = kTanks;
    o.webInstruments = {
        "201001|一号罐|V-1001|LT-PT-300|media=1|vessel_type=0|vessel_diameter=2000|nominal_volume="
        "2000",
        "201002|二号罐|V-1002|LT-PT-300|pressure_stand_full=1.6|pressure_alarm=0.1,1.2"};
    station_ = std::make_unique<Station>(o);
    std::string error;
    ASSERT_TRUE(station_->start(error)) << error;

    const auto shipped = keysOf(ostrel::test::readFile(ostrel::test::shippedConfigPath()));
    ASSERT_FALSE(shipped.empty());
    Config before;
    ASSERT_TRUE(before.load(station_->configPath()));
    const std::string serialPort = before.text("SERVER", "serial_port").value_or("");
    const std::string machex = before.text("DEFAULT", "machex").value_or("");

    const int rounds = 3;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const long long start = history();
        // Each round kills a little later into the run, amid reports and writes.
        ASSERT_TRUE(waitUntil([&] { return history() >= start + 2 + round; }, 30000))
            << "no reports stored";
        ASSERT_TRUE(station_->programRunning());
        station_->killProgram();
        const long long atKill = history();

        const Records check = station_->rows("PRAGMA integrity_check");
        ASSERT_EQ(check.size(), 1u);
        EXPECT_EQ(check[0].begin()->second.toText(), "ok");

        Config after;
        std::string why;
        ASSERT_TRUE(after.load(station_->configPath(), &why)) << why;
        for (const auto& [section, key] : shipped)
            EXPECT_TRUE(after.hasKey(section, key)) << "config.ini lost " << section << "/" << key;
        EXPECT_EQ(after.text("SERVER", "serial_port").value_or(""), serialPort);
        EXPECT_EQ(after.text("DEFAULT", "machex").value_or(""), machex);
        EXPECT_EQ(after.text("DEFAULT", "version").value_or(""), OSTREL_VERSION);

        ASSERT_TRUE(station_->startProgram(error)) << error;
        // Carrying on: new reports stored, and answered on the line after the new start.
        ASSERT_TRUE(waitUntil([&] { return history() >= atKill + 3; }, 30000))
            << "reporting did not carry on";
        size_t connected = 0;
        for (const GatewayEvent& e : station_->gatewayEvents())
            if (e.kind == GatewayEvent::Kind::Connected) connected = e.line;
        bool answered = false;
        for (const GatewayEvent& e : station_->gatewayEvents())
            answered = answered || (e.kind == GatewayEvent::Kind::Reply && e.line > connected &&
                                    e.what == "Changed");
        EXPECT_TRUE(answered) << "no telemetry answered since the restart";
    }

    // One version line per start in the traffic log.
    const char* const kVersionLine = "first start and the version is " OSTREL_VERSION;
    const std::string traffic = station_->trafficLog();
    size_t starts = 0;
    for (size_t at = traffic.find(kVersionLine); at != std::string::npos;
         at = traffic.find(kVersionLine, at + 1))
        ++starts;
    EXPECT_EQ(starts, static_cast<size_t>(rounds + 1));

    // The last run ends cleanly too.
    station_->killProgram();
    const Records check = station_->rows("PRAGMA integrity_check");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0].begin()->second.toText(), "ok");
}

}  // namespace
