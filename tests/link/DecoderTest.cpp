// The report decoders on their own: the measurement record of a telemetry
// payload and the parameter record of every member.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "Frames.h"
#include "MemberCases.h"
#include "core/settings.h"
#include "link/GatewayProtocol.h"
#include "link/ParameterDecoder.h"
#include "link/SerialPort.h"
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
    EXPECT_TRUE(TelemetryDecoder::decode(stampedPayload(t, time), r, &error)) << error;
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
        {0, 3, Value(0.30000000000000004)},
        {1, -5, Value(-0.5)},
        {1, 1234, Value(123.4)},
        {2, 19, Value(190)},
        {3, 31, Value(310)},
        {4, 7, Value(7)},
        {4, -1, Value(-1)},
        {7, 5, Value()},
        {255, 100, Value()},
        {7, -32768, Value(-32768)},
        {2, -32768, Value(-32768)},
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
        EXPECT_FALSE(TelemetryDecoder::decode(p, r, &error)) << n;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(r, (Record{{"untouched", 1}})) << n;
    }
}

namespace {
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
        ASSERT_TRUE(ParameterDecoder::decode(*m, kDevice + c.value, r, &error)) << error;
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
        EXPECT_FALSE(ParameterDecoder::decode(*m, full.left(c.minimum - 1), r, &error));
        EXPECT_NE(error.find(c.uri), std::string::npos) << error;
        EXPECT_TRUE(r.empty());
        EXPECT_TRUE(ParameterDecoder::decode(*m, full.left(c.minimum), r, &error));
        // Four more bytes after a fixed layout change nothing.
        Record padded;
        EXPECT_TRUE(ParameterDecoder::decode(*m, full.left(c.minimum) + hexBytes("de ad be ef"),
                                             padded, &error));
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
        ASSERT_TRUE(ParameterDecoder::decode(*ParameterDecoder::member(0x03, c.uri),
                                             kDevice + c.text, r, &error))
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

// The decoders are made from the parameter table: each decoded row is one named
// decoder of the gateway link with its own case above, and no other name exists.
TEST(ParameterDecoder, EveryDecodedRowIsANamedDecoderWithACase) {
    std::set<std::string> cased;
    for (const MemberCase& c : memberCases()) cased.insert(c.uri);
    size_t count = 0;
    const settings::ParamInfo* table = settings::paramTable(&count);
    for (size_t i = 0; i < count; ++i) {
        const settings::ParamInfo& p = table[i];
        SCOPED_TRACE(p.uri);
        const std::string put = std::string("put_") + p.uri, post = std::string("post_") + p.uri;
        EXPECT_EQ(SerialPort::decoder(put) != nullptr, p.request == settings::Request::Put);
        EXPECT_EQ(SerialPort::decoder(post) != nullptr, p.request == settings::Request::Post);
        EXPECT_EQ(cased.count(p.uri), p.decoded ? 1u : 0u) << "every decoder needs its case";
        if (!p.decoded) continue;
        const ParameterDecoder::Member* m =
            ParameterDecoder::member(p.request == settings::Request::Post ? 0x02 : 0x03, p.uri);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->count, p.count);
        EXPECT_EQ(m->field, p.report);
    }
    EXPECT_NE(SerialPort::decoder("post_o2"), nullptr);
    for (const char* none : {"put_o2", "put_i0", "post_p4", "put_01", "put_", "put_c2"})
        EXPECT_EQ(SerialPort::decoder(none), nullptr) << none;
}
