// The gateway simulator as a peer: its frames read back by the link's own
// decoders, its handling of downlinks and commands, its scenarios and options.
#include <gtest/gtest.h>

#include <QByteArray>

#include <set>
#include <sstream>

#include "Frames.h"
#include "GatewaySim.h"
#include "SimFrames.h"
#include "SimInstrument.h"
#include "link/GatewayProtocol.h"
#include "link/GatewayRequest.h"
#include "link/ParameterDecoder.h"
#include "link/TelemetryDecoder.h"
#include "support/TestEnv.h"

using namespace ostrel;
using namespace ostrel::sim;
using ostrel::test::Be;
using ostrel::test::hexBytes;

namespace {
QByteArray q(const std::string& s) { return QByteArray(s.data(), static_cast<int>(s.size())); }
std::string s(const QByteArray& b) { return b.toStdString(); }

// Decodes a parameter message the simulator wrote, as the PC would.
Record decodeParameterMessage(const std::string& message) {
    std::string error;
    const auto request = GatewayRequest::parse(q(message), &error);
    EXPECT_TRUE(request.has_value()) << error;
    if (!request) return {};
    const ParameterDecoder::Member* m = ParameterDecoder::member(request->code, request->uri);
    EXPECT_NE(m, nullptr) << request->uri;
    Record r;
    if (m) {
        EXPECT_TRUE(ParameterDecoder::decode(*m, request->payload, r, &error)) << error;
    }
    return r;
}

InstrumentSettings settingsFor(const std::string& scenario, uint32_t device = 1001) {
    InstrumentSettings s;
    s.device = device;
    s.scenario = scenario;
    return s;
}
}  // namespace

TEST(SimFrames, TelemetryReadsBackThroughTheDecoder) {
    TelemetryFields f;
    f.device = 4000000000u;
    f.sensorType = 1;
    f.sensorRaw = 345;
    f.level = 655;
    f.pressure = 1234;
    f.temperature = -1605;
    f.ax = -3;
    f.ay = 0;
    f.az = 64;
    f.cnt = 513;
    f.lng = 116.397;
    f.lat = -39.908;
    f.speed = 1.5f;
    f.signal = 199;
    const std::string m = telemetryMessage(0x1234, f);
    ASSERT_EQ(m.size(), 48u);
    EXPECT_EQ(hex(m.substr(0, 8)), "40021234b26f32ff");
    Record r;
    std::string error;
    ASSERT_TRUE(TelemetryDecoder::decode(q(m.substr(8)) + Be().u32(99).b, r, &error)) << error;
    EXPECT_EQ(r.get("product_id"), Value("204000000000"));
    EXPECT_EQ(r.get("l_sensor_type"), Value(1));
    EXPECT_EQ(r.get("l_sensor_val"), Value(345 * 0.1));
    EXPECT_EQ(r.get("percent"), Value(65.5));
    EXPECT_EQ(r.get("pressure"), Value(1.234));
    EXPECT_EQ(r.get("temperature"), Value(-160.5));
    EXPECT_EQ(r.get("acceleration_xyz"), Value("-3,0,64"));
    EXPECT_EQ(r.get("cnt"), Value(513));
    EXPECT_EQ(r.get("lng"), Value("116.397"));
    EXPECT_EQ(r.get("lat"), Value("-39.908"));
    EXPECT_EQ(r.get("speed"), Value(1.5));
    EXPECT_EQ(r.get("signal"), Value(199));
    EXPECT_EQ(r.get("time"), Value(99LL));
}

TEST(SimFrames, ParameterReportsReadBackThroughTheDecoders) {
    struct Case {
        const char* uri;
        const char* value;  // the simulator's value text
        Value val;          // what the PC's decoder makes of the report
    };
    const std::vector<Case> cases = {
        {"s0", "600", Value(600)},
        {"p4", "0.1,1.6", Value("0.1,1.6")},
        {"c1", "12.34,456.78,1.05", Value("12.3,456.8,1.0")},
        {"t4", "-40,60", Value("-40,60")},
        {"l6", "10,90", Value("10,90")},
        {"s4", "LT-SIM-2.3", Value("LT-SIM-2.3")},
        {"k1", "cfg-A", Value("cfg-A")},
        {"m1", "0.00001", Value("1e-05")},
        {"s8", "4294967295", Value(4294967295LL)},
        {"t2", "1,2,3,4", Value("1,2,3,4")},
        {"d2", "0.3", Value(0.30000001192092896)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        std::string error;
        const auto bytes = encodeReport(*layoutOf(c.uri), ParamValue::parse(c.value), error);
        ASSERT_TRUE(bytes.has_value()) << error;
        const Record r = decodeParameterMessage(parameterMessage(7, c.uri, 1001, *bytes));
        EXPECT_EQ(r.get("val"), c.val);
        EXPECT_EQ(r.get("product_id"), Value("201001"));
    }
}

TEST(SimFrames, ValuesThatDoNotFitTheLayoutAreRefused) {
    struct Case {
        const char* uri;
        const char* value;
    };
    for (const Case& c : std::vector<Case>{
             {"p4", "1.0"}, {"s0", "70000"}, {"a0", "-1"}, {"t4", "-40,40000"}, {"l6", "abc"}}) {
        std::string error;
        EXPECT_FALSE(encodeReport(*layoutOf(c.uri), ParamValue::parse(c.value), error).has_value())
            << c.uri;
        EXPECT_NE(error.find(c.uri), std::string::npos);
    }
}

TEST(SimFrames, BurstsFromThePcSplitIntoMessages) {
    const std::string changed = s(hexBytes("60 44 00 05 ff 00 00 03 e9"));
    const std::string content = s(hexBytes("60 45 00 06 ff 00 00 03 e9 73 30 00 00 02 58"));
    const std::string lightOn = s(hexBytes("40 03 00 01 b2 6f 33 ff 01"));
    const std::string check = s(hexBytes("40 03 00 02 b2 6f 34 ff"));
    const std::string mode = s(hexBytes("40 03 00 03 b2 6f 35 ff 01"));

    auto one = parsePcBurst(content);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].kind, PcMessage::Kind::Reply);
    EXPECT_EQ(one[0].code, 0x45);
    EXPECT_EQ(one[0].id, 6);
    EXPECT_EQ(one[0].device, 1001u);
    EXPECT_EQ(one[0].downlinkUri, "s0");
    EXPECT_EQ(hex(one[0].downlinkValue), "0258");

    auto many = parsePcBurst(changed + check + lightOn + mode + content);
    ASSERT_EQ(many.size(), 5u);
    EXPECT_EQ(many[0].code, 0x44);
    EXPECT_EQ(many[1].commandUri, "o4");
    EXPECT_FALSE(many[1].commandValue.has_value());
    EXPECT_EQ(many[2].commandUri, "o3");
    EXPECT_EQ(many[2].commandValue, uint8_t{1});
    EXPECT_EQ(many[3].commandUri, "o5");
    EXPECT_EQ(many[4].downlinkUri, "s0");

    auto junk = parsePcBurst(s(hexBytes("01 02 03")));
    ASSERT_EQ(junk.size(), 1u);
    EXPECT_EQ(junk[0].kind, PcMessage::Kind::Unknown);
}

TEST(SimInstrument, DownlinksAreAppliedAndReportedBack) {
    struct Case {
        const char* uri;
        QByteArray downlink;  // value bytes after the 4-byte uri field
        Value reported;       // the PC's reading of the confirming report
        bool post;
    };
    const std::vector<Case> cases = {
        {"s0", hexBytes("02 58"), Value(600), false},
        {"p4", Be().f32(0.2f).f32(1.5f).b, Value("0.2,1.5"), false},
        {"c1", Be().f32(10.0f).f32(200.0f).f32(1.5f).b, Value("10.0,200.0,1.5"), false},
        {"d3", Be().f32(0).f32(1).f32(2).f32(3).f32(4).b, Value("0.0,1.0,2.0,3.0,4.0"), false},
        {"t4", hexBytes("ff d8 00 3c"), Value("-40,60"), false},
        {"l6", hexBytes("0a 5a"), Value("10,90"), false},
        {"p10", hexBytes("00 01 00 02 00 03"), Value("1,2,3"), false},
        {"m1", Be().f32(0.8f).b, Value("0.8"), false},
        {"i1", QByteArray("10.0.0.9"), Value("10.0.0.9"), false},
        {"k1", QByteArray("cfg-B"), Value("cfg-B"), false},
        {"i0", QByteArray("47.1.2.3,5683"), Value(1), true},
        {"v1", hexBytes("00 00 13 88"), Value(5000), false},
        // A pack code narrower than the report width still carries the value.
        {"v1", hexBytes("13 88"), Value(5000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        SimInstrument inst(settingsFor("normal"), 1);
        std::string note;
        const auto report = inst.applyDownlink(c.uri, s(c.downlink), note);
        ASSERT_TRUE(report.has_value()) << note;
        EXPECT_EQ(report->post, c.post);
        const Record r = decodeParameterMessage(
            parameterMessage(9, report->uri, 1001, report->value, report->post));
        EXPECT_EQ(r.get("val"), c.reported);
    }
    SimInstrument inst(settingsFor("normal"), 1);
    std::string note;
    EXPECT_FALSE(inst.applyDownlink("01", "", note).has_value());
    EXPECT_EQ(note, "restart");
    EXPECT_FALSE(inst.applyDownlink("p4", s(hexBytes("00 01")), note).has_value());
    EXPECT_NE(note.find("does not fit"), std::string::npos);
    EXPECT_FALSE(inst.applyDownlink("zz", "", note).has_value());
    // The reporting interval follows s0.
    EXPECT_TRUE(inst.applyDownlink("s0", s(hexBytes("00 1e")), note).has_value());
    EXPECT_EQ(inst.intervalSeconds(), 30);
}

TEST(SimInstrument, Scenarios) {
    const int n = 48;
    auto run = [&](InstrumentSettings s) {
        SimInstrument inst(s, 5);
        std::vector<TelemetryFields> out;
        for (int i = 0; i < n; ++i) out.push_back(inst.nextTelemetry());
        return out;
    };
    InstrumentSettings base = settingsFor("normal");
    for (const TelemetryFields& f : run(base)) {
        EXPECT_GE(f.pressure, 0);
        EXPECT_LT(f.pressure, base.alarmHigh * 1000);
        EXPECT_GE(f.level, 20);
        EXPECT_LE(f.level, 980);
        EXPECT_NE(f.temperature, kMissing);
    }
    int over = 0, alarm = 0, missingP = 0, missingL = 0, missingT = 0;
    for (const TelemetryFields& f : run(settingsFor("over_range")))
        over += f.pressure > base.fullScale * 1000;
    for (const TelemetryFields& f : run(settingsFor("alarm")))
        alarm += f.pressure > base.alarmHigh * 1000;
    for (const TelemetryFields& f : run(settingsFor("lost_sensor"))) {
        missingP += f.pressure == kMissing;
        missingL += f.level == kMissing && f.sensorRaw == kMissing;
        missingT += f.temperature == kMissing;
    }
    EXPECT_GT(over, 0);
    EXPECT_LT(over, n);
    EXPECT_GT(alarm, 0);
    EXPECT_LT(alarm, n);
    EXPECT_GT(missingP, 0);
    EXPECT_GT(missingL, 0);
    EXPECT_GT(missingT, 0);
    // The same seed gives the same readings; the count goes up by one each time.
    const auto a = run(base), b = run(base);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(a[i].level, b[i].level);
        EXPECT_EQ(a[i].pressure, b[i].pressure);
        EXPECT_EQ(a[i].cnt, i + 1);
    }
    InstrumentSettings quiet = settingsFor("silent");
    quiet.silentAfter = 2;
    quiet.silentFor = 10;
    SimInstrument inst(quiet, 1);
    EXPECT_TRUE(inst.reporting(0));
    inst.nextTelemetry();
    inst.nextTelemetry();
    EXPECT_FALSE(inst.reporting(1000));
    EXPECT_FALSE(inst.reporting(10999));
    EXPECT_TRUE(inst.reporting(11000));
}

TEST(SimConfig, ShippedExampleIsValid) {
    SimConfig c;
    std::string error;
    const std::string text =
        ostrel::test::readFile(ostrel::test::sourceDir() + "/tools/gateway-sim/example.json");
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(c.fromJson(text, error)) << error;
    ASSERT_TRUE(c.finish(error)) << error;
    std::set<std::string> scenarios;
    for (const InstrumentSettings& i : c.instruments) scenarios.insert(i.scenario);
    EXPECT_EQ(scenarios.size(), sizeof kScenarios / sizeof kScenarios[0]);
}

TEST(SimConfig, JsonAndCommandLine) {
    SimConfig c;
    std::string error;
    ASSERT_TRUE(c.fromJson(R"({"seed": 9, "gap_ms": 120, "ack": {"light": false},
        "instruments": [{"device": 7, "interval": 30, "scenario": "alarm",
                         "params": {"s4": "PT-1.0", "p4": "0.2,1.4"}}]})",
                           error))
        << error;
    ASSERT_TRUE(c.finish(error)) << error;
    EXPECT_EQ(c.seed, 9u);
    EXPECT_EQ(c.gapMillis, 120);
    EXPECT_FALSE(c.ackLight);
    EXPECT_TRUE(c.ackCheck);
    ASSERT_EQ(c.instruments.size(), 1u);
    std::set<std::string> uris;
    for (const auto& p : c.instruments[0].params) uris.insert(p.first);
    EXPECT_EQ(uris, (std::set<std::string>{"s4", "p4", "s0", "m0", "p3"}));
    for (const auto& p : c.instruments[0].params) {
        if (p.first == "s4") {
            EXPECT_EQ(p.second.text, "PT-1.0");  // not replaced by the default
        } else if (p.first == "p4") {
            EXPECT_EQ(p.second.numbers, (std::vector<double>{0.2, 1.4}));
        }
    }

    struct Bad {
        const char* json;
        const char* error;
    };
    const std::vector<Bad> bad = {
        {"[1,2]", "must be a JSON object"},
        {"{\"seed\": \"x\"}", "\"seed\" has the wrong type"},
        {"{\"instruments\": [{\"interval\": 5}]}", "needs a \"device\""},
        {"{\"instruments\": [{\"device\": 1, \"params\": {\"zz\": 1}}]}", "unknown parameter uri"},
        {"{\"instruments\": [{\"device\": 1, \"scenario\": \"melting\"}]}", "unknown scenario"},
        {"{\"instruments\": [{\"device\": 1}, {\"device\": 1}]}", "listed twice"},
        {"{\"instruments\": [{\"device\": 1, \"params\": {\"p4\": 3}}]}", "p4 needs 2"},
        {"{\"version\": \"GW-1\"}", "must begin with D2"},
        {"{not json", "not JSON"},
    };
    for (const Bad& b : bad) {
        SimConfig d;
        std::string e;
        const bool ok = d.fromJson(b.json, e) && d.finish(e);
        EXPECT_FALSE(ok) << b.json;
        EXPECT_NE(e.find(b.error), std::string::npos) << b.json << " -> " << e;
    }

    const char* argv[] = {
        "gateway-sim", "--instruments",  "3",      "--scenario", "lost_sensor", "--interval",
        "5",           "--no-ack-check", "--seed", "4"};
    SimConfig fromArgs;
    ASSERT_TRUE(fromArgs.fromArgs(10, const_cast<char**>(argv), error, nullptr)) << error;
    ASSERT_TRUE(fromArgs.finish(error));
    ASSERT_EQ(fromArgs.instruments.size(), 3u);
    EXPECT_EQ(fromArgs.instruments[2].device, 1003u);
    EXPECT_EQ(fromArgs.instruments[2].scenario, "lost_sensor");
    EXPECT_EQ(fromArgs.instruments[0].intervalSeconds, 5);
    EXPECT_FALSE(fromArgs.ackCheck);
    const char* badArgs[] = {"gateway-sim", "--interval", "0"};
    SimConfig nope;
    EXPECT_FALSE(nope.fromArgs(3, const_cast<char**>(badArgs), error, nullptr));
    EXPECT_NE(error.find("--interval"), std::string::npos);
}
