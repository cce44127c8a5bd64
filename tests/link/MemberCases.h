#pragma once
// One case per parameter member: its request, minimum payload, value bytes
// after the device number and the expected `val`.
// Threading: pure data.

#include <vector>

#include "Frames.h"
#include "core/Value.h"

namespace ostrel::test {

struct MemberCase {
    const char* uri;
    uint8_t code;
    int minimum;       // payload bytes including the device number
    QByteArray value;  // bytes after the device number
    Value expected;
};

inline std::vector<MemberCase> memberCases() {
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

}  // namespace ostrel::test
