#pragma once
// Byte builders for the gateway line, written independently of the code under
// test so that a wrong offset there is not mirrored here.
// Threading: pure functions.

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace ostrel::test {

// "40 02 00 01" -> bytes; blanks ignored.
inline QByteArray hexBytes(const char* text) {
    std::string digits;
    for (const char* p = text; *p; ++p)
        if (*p != ' ') digits += *p;
    return QByteArray::fromHex(QByteArray(digits.data(), static_cast<int>(digits.size())));
}

struct Be {
    QByteArray b;
    Be& u8(unsigned v) {
        b.append(static_cast<char>(v & 0xFF));
        return *this;
    }
    Be& u16(unsigned v) { return u8(v >> 8).u8(v); }
    Be& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Be& i16(int v) { return u16(static_cast<uint16_t>(static_cast<int16_t>(v))); }
    Be& f32(float f) {
        uint32_t x;
        std::memcpy(&x, &f, 4);
        return u32(x);
    }
    Be& f64(double d) {
        uint64_t x;
        std::memcpy(&x, &d, 8);
        return u32(static_cast<uint32_t>(x >> 32)).u32(static_cast<uint32_t>(x));
    }
    Be& text(const std::string& s) {
        b.append(s.data(), static_cast<int>(s.size()));
        return *this;
    }
    Be& raw(const QByteArray& r) {
        b.append(r);
        return *this;
    }
};

// The 40 bytes an instrument sends after the marker of a telemetry report.
struct Telemetry {
    uint32_t device = 1001;
    uint8_t sensorType = 0;
    int16_t sensorRaw = 500;
    int16_t level = 655;
    int16_t pressure = 1234;
    int16_t temperature = -196;
    int8_t ax = -3, ay = 0, az = 12;
    uint16_t cnt = 7;
    double lng = 116.39;
    double lat = 39.91;
    float speed = 0.5f;
    uint8_t signal = 201;

    QByteArray payload() const {
        return Be()
            .u32(device)
            .u8(0xA5)
            .u8(sensorType)
            .i16(sensorRaw)
            .i16(level)
            .i16(pressure)
            .i16(temperature)
            .u8(static_cast<uint8_t>(ax))
            .u8(static_cast<uint8_t>(ay))
            .u8(static_cast<uint8_t>(az))
            .u16(cnt)
            .f64(lng)
            .f64(lat)
            .f32(speed)
            .u8(signal)
            .b;
    }
};

// A confirmable request with a 2- or 3-character uri.
inline QByteArray request(uint8_t code, uint16_t id, const std::string& uri,
                          const QByteArray& payload) {
    return Be()
        .u8(0x40)
        .u8(code)
        .u16(id)
        .u8(uri.size() == 3 ? 0xB3 : 0xB2)
        .text(uri)
        .u8(0xFF)
        .raw(payload)
        .b;
}

inline QByteArray telemetryMessage(uint16_t id, const Telemetry& t = Telemetry()) {
    return request(0x02, id, "o2", t.payload());
}

}  // namespace ostrel::test
