// The road of a telemetry report through the installed program, watched from
// outside: the reply on the serial line, the stored rows, the relay datagram,
// the base-data request and its values in the store, and the alarm light with
// the pop-up's entry in the open-alarm list.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Station.h"
#include "core/Config.h"
#include "support/WaitUntil.h"

using namespace ostrel;
using namespace ostrel::e2e;
using ostrel::test::waitUntil;

namespace {

const char* const kNormalTank = R"({
  "seed": 7, "gap_ms": 150,
  "instruments": [
    {"device": 1001, "interval": 2, "scenario": "normal", "sensor_type": 0, "level": 60,
     "pressure": 0.5, "temperature": -150, "full_scale": 1.6, "alarm_low": 0.1, "alarm_high": 1.2,
     "params": {"m0": 1}}
  ]
})";
// Base data with the vessel, so that contents are computed from the second report on.
const char* const kNormalTankCloud =
    "201001|一号罐|V-1001|LT-PT-300|media=1|vessel_type=0|vessel_diameter=2000|nominal_volume=2000";

// Pressure from the first report on between 1.3 and 1.38 MPa, over the high limit 1.2.
const char* const kAlarmTank = R"({
  "seed": 7, "gap_ms": 150,
  "instruments": [
    {"device": 1002, "interval": 4, "scenario": "alarm", "sensor_type": 0, "level": 50,
     "pressure": 1.3, "temperature": -150, "full_scale": 1.6, "alarm_low": 0.1, "alarm_high": 1.2}
  ]
})";
const char* const kAlarmTankCloud =
    "201002|二号罐|V-1002|LT-PT-300|pressure_stand_full=1.6|pressure_alarm=0.1,1.2";

class ReportRoad : public ::testing::Test {
protected:
    void startStation(const char* gatewayJson, const char* webInstrument) {
        Station::Options o;
        o.gatewayJson = gatewayJson;
        o.webInstruments = {webInstrument};
        station_ = std::make_unique<Station>(o);
        std::string error;
        ASSERT_TRUE(station_->start(error)) << error;
    }
    void TearDown() override {
        if (HasFailure() && station_) std::cerr << station_->diagnostics();
    }

    std::vector<GatewayEvent> sent(const std::string& productId, const std::string& what) const {
        std::vector<GatewayEvent> out;
        for (const GatewayEvent& e : station_->gatewayEvents())
            if (e.kind == GatewayEvent::Kind::Sent && e.productId == productId && e.what == what)
                out.push_back(e);
        return out;
    }
    std::optional<GatewayEvent> replyTo(int id) const {
        for (const GatewayEvent& e : station_->gatewayEvents())
            if (e.kind == GatewayEvent::Kind::Reply && e.id == id) return e;
        return std::nullopt;
    }

    std::unique_ptr<Station> station_;
};

std::string hex16(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
    return buf;
}

std::string installedText(const Station& s, const char* section, const char* key) {
    Config c;
    if (!c.load(s.configPath())) return "<unreadable>";
    return c.text(section, key).value_or("<missing>");
}

TEST_F(ReportRoad, ReportIsAnsweredStoredRelayedAndCompletedWithTheCloudsBaseData) {
    startStation(kNormalTank, kNormalTankCloud);
    // Three reports in the store, the base data in the row: the first report
    // brought the instrument in, a later one was evaluated with its vessel.
    ASSERT_TRUE(waitUntil(
        [&] {
            return station_->count("SELECT count(*) FROM his_data WHERE product_id = '201001'") >=
                       3 &&
                   station_->count(
                       "SELECT count(*) FROM his_data WHERE product_id = '201001' AND "
                       "quality <> -32768") >= 1 &&
                   station_->count(
                       "SELECT count(*) FROM realtime_data WHERE product_id = '201001' AND "
                       "device_name IS NOT NULL") == 1;
        },
        40000));

    // Every answered report got Changed with its own id and device number, 9 bytes.
    const std::vector<GatewayEvent> reports = sent("201001", "telemetry");
    int answered = 0;
    for (const GatewayEvent& t : reports) {
        std::optional<GatewayEvent> r = replyTo(t.id);
        if (!r) continue;
        ++answered;
        EXPECT_EQ(r->what, "Changed") << "report id " << t.id;
        EXPECT_EQ(r->hex, "6044" + hex16(t.id) + "ff000003e9") << "report id " << t.id;
    }
    EXPECT_GE(answered, 3);

    // Each stored history row is one report as it was on the wire, and each
    // was relayed: uri "05", the receive time stored with it, this PC's address.
    const std::string machex = installedText(*station_, "DEFAULT", "machex");
    ASSERT_EQ(machex.size(), 12u) << machex;
    std::string machexHex;
    for (char c : machex) machexHex += toHex(std::string(1, c));
    const Records history = station_->rows(
        "SELECT cnt, time, percent, pressure, temperature, quality FROM his_data WHERE product_id "
        "= '201001' "
        "ORDER BY time");
    ASSERT_GE(history.size(), 3u);
    std::vector<std::string> relayed;
    for (const Record& row : history) {
        const GatewayEvent* wire = nullptr;
        for (const GatewayEvent& t : reports)
            if (wireTelemetry(t.hex) && wireTelemetry(t.hex)->cnt == row.get("cnt").asInt())
                wire = &t;
        ASSERT_NE(wire, nullptr) << "no report with cnt " << row.get("cnt").toText();
        const WireTelemetry w = *wireTelemetry(wire->hex);
        EXPECT_DOUBLE_EQ(row.get("percent").asReal(), w.level / 10.0);
        EXPECT_DOUBLE_EQ(row.get("pressure").asReal(), w.pressure / 1000.0);
        EXPECT_DOUBLE_EQ(row.get("temperature").asReal(), w.temperature / 10.0);

        char time[9];
        std::snprintf(time, sizeof time, "%08llx",
                      static_cast<unsigned long long>(row.get("time").asInt()));
        relayed.push_back(wire->hex.substr(0, 10) + "3035" + wire->hex.substr(14) + time +
                          machexHex);
    }
    // The relay sender runs beside the processing: give the last datagram its time.
    const auto missing = [&] {
        std::vector<std::string> out;
        const std::vector<CloudEvent> events = station_->cloudEvents();
        for (const std::string& r : relayed) {
            bool seen = false;
            for (const CloudEvent& e : events)
                seen = seen || (e.kind == CloudEvent::Kind::Datagram && e.hex == r);
            if (!seen) out.push_back(r);
        }
        return out;
    };
    EXPECT_TRUE(waitUntil([&] { return missing().empty(); }, 10000));
    for (const std::string& r : missing()) ADD_FAILURE() << "relay datagram not received: " << r;
    const std::vector<CloudEvent> cloud = station_->cloudEvents();

    // The base-data request, and what it brought into the store.
    bool asked = false;
    for (const CloudEvent& e : cloud)
        asked = asked ||
                (e.kind == CloudEvent::Kind::HttpsRequest && e.path == "/repeaterapp/getinfobyid" &&
                 e.body == R"({"data":"{\"body\":{},\"header\":{\"pid\":201001}}"})");
    EXPECT_TRUE(asked) << "no getinfobyid request for 201001";
    const Records rt = station_->rows(
        "SELECT device_name, vessol_no, product_version, media, nominal_volume, vessel_diameter "
        "FROM realtime_data "
        "WHERE product_id = '201001'");
    ASSERT_EQ(rt.size(), 1u);
    EXPECT_EQ(rt[0].get("device_name").toText(), "一号罐");
    EXPECT_EQ(rt[0].get("vessol_no").toText(), "V-1001");
    EXPECT_EQ(rt[0].get("product_version").toText(), "LT-PT-300");
    EXPECT_EQ(rt[0].get("media").asInt(), 1);
    EXPECT_EQ(rt[0].get("nominal_volume").asInt(), 2000);

    // The first report knew no vessel; the later ones with a mass have that of
    // liquid nitrogen: 2000 L at 0.8060844 kg/L and the reported level.
    EXPECT_DOUBLE_EQ(history.front().get("quality").asReal(), -32768.0);
    for (const Record& row : history) {
        if (row.get("quality").asReal() == -32768.0) continue;
        const double expected = 2000 * 0.8060844 * row.get("percent").asReal() / 100;
        EXPECT_NEAR(row.get("quality").asReal(), expected, 0.05 + 1e-9)
            << "cnt " << row.get("cnt").toText();
    }
}

TEST_F(ReportRoad, SecondAbnormalReportSwitchesTheLightOnAndTheOpenPopUpIsListed) {
    startStation(kAlarmTank, kAlarmTankCloud);
    const auto lightOn = [&]() -> std::optional<GatewayEvent> {
        for (const GatewayEvent& e : station_->gatewayEvents())
            if (e.kind == GatewayEvent::Kind::Command && e.what == "alarm light on") return e;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return lightOn().has_value(); }, 30000)) << "no light-on command";

    // The first report brings the instrument in without an alarm decision; the
    // light goes on for the second one.
    const std::vector<GatewayEvent> reports = sent("201002", "telemetry");
    ASSERT_GE(reports.size(), 2u);
    EXPECT_GT(lightOn()->line, reports[1].line) << "light on before the second report";
    EXPECT_EQ(lightOn()->hex.substr(0, 4) + lightOn()->hex.substr(8), "4003b26f33ff01");

    const Records history = station_->rows(
        "SELECT pressure, pressure_status FROM his_data WHERE product_id = '201002' ORDER BY time, "
        "rowid");
    ASSERT_GE(history.size(), 2u);
    EXPECT_GE(history[0].get("pressure").asReal(), 1.2);
    EXPECT_EQ(history[0].get("pressure_status").asInt(), 0)
        << "first report: no full scale known yet";
    EXPECT_EQ(history[1].get("pressure_status").asInt(), 2) << "second report: high alarm";
    const Records rt = station_->rows(
        "SELECT pressure_confirm, pressure_status FROM realtime_data WHERE product_id = '201002'");
    ASSERT_EQ(rt.size(), 1u);
    EXPECT_EQ(rt[0].get("pressure_confirm").asInt(), 1);

    // Nobody closes the pop-up, so it stays listed.
    EXPECT_TRUE(waitUntil(
        [&] { return installedText(*station_, "DATA", "alarm_alert_number") == "201002"; }, 15000))
        << installedText(*station_, "DATA", "alarm_alert_number");
}

}  // namespace
