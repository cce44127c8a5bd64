// The report decoders on their own: the measurement record of a telemetry
// payload and the parameter record of every member.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "Frames.h"
#include "core/settings.h"
#include "link/GatewayProtocol.h"
#include "link/ParameterDecoder.h"
#include "link/TelemetryDecoder.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {
QByteArray stampedPayload(const Telemetry& t, uint32_t time = 1700000000u) {
    return t.payload() + Be().u32(time).b;
}

Record decodeTelemetry(const Telemetry& t, uint32_t time = 1700000000u) {
    Record r;
    std::string error;
    EXPECT_TRUE(TelemetryDecoder::decode(stampedPayload(t, time), r, error)) << error;
    return r;
}
}  // namespace

TEST(TelemetryDecoder, BuildsTheMeasurementRecord) {
    Telemetry t;
    t.device = 3000000001u;  // above the signed range
    const Record r = decodeTelemetry(t, 4294967295u);
    const Record expected{
        {"product_id", "203000000001"},
        {"l_sensor_type", 0},
        {"l_sensor_val", Value(500 * 0.1)},
        {"percent", 65.5},
        {"pressure", 1.234},
        {"temperature", -19.6},
        {"acceleration_xyz", "-3,0,12"},
        {"cnt", 7},
        {"lng", "116.39"},
        {"lat", "39.91"},
        {"speed", 0.5},
        {"signal", 201},
        {"time", 4294967295LL},
        {"uri", "o2"},
    };
    EXPECT_EQ(r, expected);
    EXPECT_EQ(r.keys(), expected.keys());
}

TEST(TelemetryDecoder, MissingReadingsStayUnscaled) {
    Telemetry t;
    t.sensorRaw = t.level = t.pressure = t.temperature = -32768;
    const Record r = decodeTelemetry(t);
    for (const char* key : {"l_sensor_val", "percent", "pressure", "temperature"}) {
        ASSERT_TRUE(r.get(key).isInt()) << key;
        EXPECT_EQ(r.get(key).asInt(), -32768) << key;
    }
}

TEST(TelemetryDecoder, LevelSensorScaleByType) {
    struct Case {
        uint8_t type;
        int16_t raw;
        Value expected;  // null: key left out
    };
    const std::vector<Case> cases = {
        {0, 3, Value(0.30000000000000004)}, {1, -5, Value(-0.5)},  {1, 1234, Value(123.4)},
        {2, 19, Value(190)},                {3, 31, Value(310)},   {4, 7, Value(7)},
        {4, -1, Value(-1)},                 {7, 5, Value()},       {255, 100, Value()},
        {7, -32768, Value(-32768)},         {2, -32768, Value(-32768)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " raw " + std::to_string(c.raw));
        Telemetry t;
        t.sensorType = c.type;
        t.sensorRaw = c.raw;
        const Record r = decodeTelemetry(t);
        EXPECT_EQ(r.get("l_sensor_type"), Value(static_cast<int>(c.type)));
        EXPECT_EQ(r.contains("l_sensor_val"), !c.expected.isNull());
        EXPECT_EQ(r.get("l_sensor_val"), c.expected);
    }
}

TEST(TelemetryDecoder, ScalingAndRounding) {
    struct Case {
        int16_t level, pressure, temperature;
        double percent, mpa, celsius;
    };
    const std::vector<Case> cases = {
        {1005, 1234, -196, 100.5, 1.234, -19.6},
        {1, 1, 1, 0.1, 0.001, 0.1},
        {-1, -1, -1, -0.1, -0.001, -0.1},
        {32767, 32767, -32767, 3276.7, 32.767, -3276.7},
        {0, 0, 0, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        Telemetry t;
        t.level = c.level;
        t.pressure = c.pressure;
        t.temperature = c.temperature;
        const Record r = decodeTelemetry(t);
        EXPECT_EQ(r.get("percent"), Value(c.percent)) << c.level;
        EXPECT_EQ(r.get("pressure"), Value(c.mpa)) << c.pressure;
        EXPECT_EQ(r.get("temperature"), Value(c.celsius)) << c.temperature;
    }
}

TEST(TelemetryDecoder, PositionSpeedAndSmallFields) {
    struct Case {
        double lng, lat;
        float speed;
        const char* lngText;
        const char* latText;
        double speedValue;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {0.0, 0.0, 0.3f, "0.0", "0.0", 0.30000001192092896},
        {120.0, -33.5, 0.0f, "120.0", "-33.5", 0.0},
        {1e-5, 1e16, 12.75f, "1e-05", "1e+16", 12.75},
        {nan, inf, -1.0f, "nan", "inf", -1.0},
    };
    for (const Case& c : cases) {
        Telemetry t;
        t.lng = c.lng;
        t.lat = c.lat;
        t.speed = c.speed;
        const Record r = decodeTelemetry(t);
        EXPECT_EQ(r.get("lng"), Value(c.lngText));
        EXPECT_EQ(r.get("lat"), Value(c.latText));
        EXPECT_EQ(r.get("speed"), Value(c.speedValue));
    }
    Telemetry t;
    t.ax = -128;
    t.ay = 127;
    t.az = -1;
    t.cnt = 65535;
    t.signal = 255;
    const Record r = decodeTelemetry(t);
    EXPECT_EQ(r.get("acceleration_xyz"), Value("-128,127,-1"));
    EXPECT_EQ(r.get("cnt"), Value(65535));
    EXPECT_EQ(r.get("signal"), Value(255));
}

TEST(TelemetryDecoder, RefusesEveryOtherLength) {
    const QByteArray full = stampedPayload(Telemetry());
    for (int n : {0, 4, 40, 43, 45, 48, 100}) {
        QByteArray p = full.leftJustified(n, '\0', true);
        Record r{{"untouched", 1}};
        std::string error;
        EXPECT_FALSE(TelemetryDecoder::decode(p, r, error)) << n;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(r, (Record{{"untouched", 1}})) << n;
    }
}

namespace {
struct MemberCase {
    const char* uri;
    uint8_t code;
    int minimum;         // payload bytes including the device number
    QByteArray value;    // bytes after the device number
    Value expected;
};

std::vector<MemberCase> memberCases() {
    const uint8_t PUT = 0x03, POST = 0x02;
    auto u8 = [](unsigned v) { return Be().u8(v).b; };
    QByteArray k1 = QByteArray("cfg-A") + QByteArray(22, '\0');
    return {
        {"a0", PUT, 5, u8(1), Value(1)},
        {"a1", PUT, 5, u8(0), Value(0)},
        {"c1", PUT, 16, Be().f32(12.34f).f32(456.78f).f32(1.05f).b, Value("12.3,456.8,1.0")},
        {"d2", PUT, 8, Be().f32(0.3f).b, Value(0.30000001192092896)},
        {"d3", PUT, 24, Be().f32(0.1234f).f32(1.5f).f32(2.0f).f32(3.0005f).f32(10.0f).b,
         Value("0.123,1.5,2.0,3.0,10.0")},
        {"i0", POST, 5, u8(1), Value(1)},
        {"i1", PUT, 4, QByteArray("192.168.1.10,5683"), Value("192.168.1.10")},
        {"k0", PUT, 6, Be().u16(600).b, Value(600)},
        {"k1", PUT, 31, k1 + QByteArray("tail"), Value("cfg-A")},
        {"l2", PUT, 5, u8(2), Value(2)},
        {"l5", PUT, 5, u8(5), Value(5)},
        {"l6", PUT, 6, Be().u8(10).u8(90).b, Value("10,90")},
        {"l7", PUT, 5, u8(7), Value(7)},
        {"l8", PUT, 5, u8(8), Value(8)},
        {"m0", PUT, 5, u8(9), Value(9)},
        {"m1", PUT, 8, Be().f32(0.00001f).b, Value("1e-05")},
        {"m2", PUT, 8, Be().f32(2.5f).b, Value("2.5")},
        {"p2", PUT, 10, Be().u16(100).u16(2000).u16(65535).b, Value("100,2000,65535")},
        {"p3", PUT, 8, Be().f32(1.6f).b, Value("1.6")},
        {"p4", PUT, 12, Be().f32(0.1f).f32(1.6f).b, Value("0.1,1.6")},
        {"p5", PUT, 5, u8(30), Value(30)},
        {"p6", PUT, 8, Be().f32(0.8f).b, Value("0.8")},
        {"p8", PUT, 5, u8(1), Value(1)},
        {"p10", PUT, 10, Be().u16(1).u16(2).u16(3).b, Value("1,2,3")},
        {"p11", PUT, 8, Be().f32(4.0f).b, Value("4.0")},
        {"p12", PUT, 8, Be().f32(1.2345678f).b, Value("1.234568")},
        {"p13", PUT, 12, Be().f32(-0.1f).f32(25.0f).b, Value("-0.1,25.0")},
        {"s0", PUT, 6, Be().u16(3600).b, Value(3600)},
        {"s1", PUT, 5, u8(1), Value(1)},
        {"s4", PUT, 4, QByteArray("V2.3,build7"), Value("V2.3")},
        {"s5", PUT, 6, Be().u16(1234).b, Value(1234)},
        {"s6", PUT, 6, Be().u16(65535).b, Value(65535)},
        {"s8", PUT, 8, Be().u32(4294967295u).b, Value(4294967295LL)},
        {"s9", PUT, 5, u8(3), Value(3)},
        {"t1", PUT, 5, u8(1), Value(1)},
        {"t2", PUT, 12, Be().u16(100).u16(200).u16(300).u16(400).b, Value("100,200,300,400")},
        {"t4", PUT, 8, Be().i16(-40).i16(60).b, Value("-40,60")},
        {"v0", PUT, 5, u8(2), Value(2)},
        {"v1", PUT, 8, Be().u32(5000).b, Value(5000)},
        {"v2", PUT, 8, Be().u32(2400).b, Value(2400)},
        {"w4", PUT, 5, u8(1), Value(1)},
        {"w7", PUT, 5, u8(0), Value(0)},
        {"w8", PUT, 5, u8(1), Value(1)},
        {"g1", PUT, 5, u8(60), Value(60)},
        {"g4", PUT, 5, u8(2), Value(2)},
    };
}

const QByteArray kDevice = Be().u32(1001).b;
}  // namespace

TEST(ParameterDecoder, EveryMemberLayoutAndValue) {
    for (const MemberCase& c : memberCases()) {
        SCOPED_TRACE(c.uri);
        const ParameterDecoder::Member* m = ParameterDecoder::member(c.code, c.uri);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(ParameterDecoder::minimumSize(*m), c.minimum);
        Record r;
        std::string error;
        ASSERT_TRUE(ParameterDecoder::decode(*m, kDevice + c.value, r, error)) << error;
        const settings::ParamInfo* info = settings::uriTocolnameDict(c.uri);
        ASSERT_NE(info, nullptr);
        const Record expected{{"uri", c.uri},
                              {"col_info", List{Value(info->column), Value(info->type)}},
                              {"product_id", "201001"},
                              {"val", c.expected}};
        EXPECT_EQ(r, expected);
    }
}

TEST(ParameterDecoder, ShortPayloadsAreRefusedAndSurplusIgnored) {
    for (const MemberCase& c : memberCases()) {
        SCOPED_TRACE(c.uri);
        const ParameterDecoder::Member* m = ParameterDecoder::member(c.code, c.uri);
        ASSERT_NE(m, nullptr);
        const QByteArray full = kDevice + c.value;
        std::string error;
        Record r;
        // One byte short of the layout (the device number for the text members).
        EXPECT_FALSE(ParameterDecoder::decode(*m, full.left(c.minimum - 1), r, error));
        EXPECT_NE(error.find(c.uri), std::string::npos) << error;
        EXPECT_TRUE(r.empty());
        EXPECT_TRUE(ParameterDecoder::decode(*m, full.left(c.minimum), r, error));
        // Four more bytes after a fixed layout change nothing.
        Record padded;
        EXPECT_TRUE(ParameterDecoder::decode(*m, full.left(c.minimum) + hexBytes("de ad be ef"),
                                             padded, error));
        const std::string uri = c.uri;
        if (uri != "i1" && uri != "s4") {
            EXPECT_EQ(padded, r);
        }
    }
}

TEST(ParameterDecoder, TextMembers) {
    struct Case {
        const char* uri;
        QByteArray text;
        std::string val;
    };
    const std::vector<Case> cases = {
        {"i1", QByteArray(), ""},
        {"i1", QByteArray("10.0.0.7"), "10.0.0.7"},
        {"i1", QByteArray(",5683"), ""},
        {"s4", QByteArray("V2\xff.3,b"), "V2.3"},
        {"s4", hexBytes("e7 89 88 e2 82 2c 31"), "\xe7\x89\x88"},
        {"k1", QByteArray(27, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"k1", QByteArray("a,b\xfe") + QByteArray(23, '\0'), "a,b"},
        // Only the padding at the end goes; a zero byte inside stays.
        {"k1", QByteArray("ab") + QByteArray(1, '\0') + QByteArray("cd") + QByteArray(22, '\0'),
         std::string("ab\0cd", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uri) + " " + c.text.toHex().toStdString());
        Record r;
        std::string error;
        ASSERT_TRUE(ParameterDecoder::decode(*ParameterDecoder::member(0x03, c.uri), kDevice + c.text,
                                             r, error))
            << error;
        ASSERT_TRUE(r.get("val").isText());
        EXPECT_EQ(r.get("val").asText(), c.val);
    }
}

TEST(ParameterDecoder, MembersMatchTheParameterTable) {
    size_t count = 0;
    const settings::ParamInfo* table = settings::paramTable(&count);
    std::set<std::string> withDecoder;
    for (size_t i = 0; i < count; ++i) {
        const std::string uri = table[i].uri;
        const uint8_t code = uri == "i0" ? 0x02 : 0x03;
        EXPECT_EQ(ParameterDecoder::member(code, uri) != nullptr, table[i].decoded) << uri;
        if (table[i].decoded) withDecoder.insert(uri);
    }
    for (const char* none : {"c2", "l3", "w0", "w1", "w2"}) EXPECT_EQ(withDecoder.count(none), 0u);
    EXPECT_EQ(ParameterDecoder::member(0x03, "i0"), nullptr);
    EXPECT_EQ(ParameterDecoder::member(0x02, "p4"), nullptr);
    EXPECT_EQ(ParameterDecoder::member(0x02, "o2"), nullptr);
    size_t members = 0;
    ParameterDecoder::members(&members);
    EXPECT_EQ(members, withDecoder.size());
}
