// The pure parts of the line protocol: hold rules, stamping, classification,
// request parsing, reply tails, relay and command frames, UTF-8 handling.
#include <gtest/gtest.h>

#include <vector>

#include "Frames.h"
#include "link/GatewayProtocol.h"
#include "link/GatewayRequest.h"
#include "link/ReceiveBuffer.h"

using namespace ostrel;
using namespace ostrel::test;
using Kind = ReceiveBuffer::Outcome::Kind;

namespace {
constexpr int64_t kNow = 0x65A1B2C3;

struct HoldCase {
    const char* name;
    std::vector<QByteArray> pieces;  // one read each
    std::vector<Kind> outcomes;      // outcome after each read
    QByteArray lastMessage;          // the message taken by the last read, if any
    QByteArray left = {};            // what stays in the buffer after it
};

QByteArray head(int n) { return telemetryMessage(0x0102).left(n); }
QByteArray stamped(const QByteArray& m48) { return m48 + hexBytes("65 a1 b2 c3"); }
}  // namespace

TEST(ReceiveBuffer, HoldRulesAndStamp) {
    const QByteArray report = telemetryMessage(0x0102);
    QByteArray badMarker = report;
    badMarker[7] = static_cast<char>(0xFE);
    QByteArray otherUri = request(0x02, 9, "o3", Telemetry().payload());
    const QByteArray put9 = request(0x03, 5, "a0", hexBytes("00 00 03 e9"));
    const QByteArray next = telemetryMessage(0x0A0B);
    const QByteArray ack = hexBytes("60 41 00 01 00 03");
    const QByteArray version("D2-GW-V1.2.3-0000000");
    const QByteArray p4 = request(0x03, 6, "p4", Be().u32(1001).f32(0.1f).f32(1.6f).b);
    const QByteArray i1 = request(0x03, 7, "i1", Be().u32(1001).text("V2.7-LNG").b);
    const std::vector<HoldCase> cases = {
        {"whole report in one read is stamped", {report}, {Kind::Message}, stamped(report)},
        {"report split 8 + 40 is held then stamped",
         {head(8), report.mid(8)},
         {Kind::Held, Kind::Message},
         stamped(report)},
        {"report split 47 + 1",
         {head(47), report.mid(47)},
         {Kind::Held, Kind::Message},
         stamped(report)},
        {"first piece under 8 bytes is not held",
         {head(7), report.mid(7)},
         {Kind::Message, Kind::Message},
         report.mid(7)},
        {"held report with 4 surplus bytes is a 52-byte message, unstamped",
         {head(20), report.mid(20) + hexBytes("00 00 00 2a")},
         {Kind::Held, Kind::Message},
         report + hexBytes("00 00 00 2a")},
        {"held report overrun by the next message: the first is taken, the next stays",
         {head(30), report.mid(30) + next},
         {Kind::Held, Kind::Message},
         stamped(report),
         next},
        {"two reports in one read", {report + next}, {Kind::Message}, stamped(report), next},
        {"report and the first 3 bytes of the next",
         {report + next.left(3)},
         {Kind::Message},
         stamped(report),
         next.left(3)},
        {"52-byte report and the next report",
         {report + hexBytes("00 00 00 2a") + next},
         {Kind::Message},
         report + hexBytes("00 00 00 2a"),
         next},
        {"acknowledgement and a report", {ack + report}, {Kind::Message}, ack, report},
        {"version frame and a report", {version + report}, {Kind::Message}, version, report},
        {"fixed-layout parameter report and a report", {p4 + report}, {Kind::Message}, p4, report},
        {"text parameter report runs to the next report",
         {i1 + report},
         {Kind::Message},
         i1,
         report},
        {"a cut parameter report ends where a report begins",
         {p4.left(14) + report},
         {Kind::Message},
         p4.left(14),
         report},
        {"bytes after a layout that begin nothing stay with it",
         {p4 + hexBytes("aa bb") + report},
         {Kind::Message},
         p4 + hexBytes("aa bb"),
         report},
        {"garbage runs to the next report",
         {hexBytes("01 02 03") + report},
         {Kind::Message},
         hexBytes("01 02 03"),
         report},
        {"48 bytes without the marker is a parse error",
         {badMarker},
         {Kind::ParseError},
         badMarker},
        {"48 bytes of another uri is not stamped", {otherUri}, {Kind::Message}, otherUri},
        {"single 0x40 is not held", {hexBytes("40")}, {Kind::Message}, hexBytes("40")},
        {"PUT beginnings of 2..8 bytes are held",
         {put9.left(2), put9.mid(2, 6), put9.mid(8)},
         {Kind::Held, Kind::Held, Kind::Message},
         put9},
        {"PUT whose first piece passes 8 bytes is taken as it is",
         {put9 + hexBytes("01")},
         {Kind::Message},
         put9 + hexBytes("01")},
        {"POST beginning with another uri is not held",
         {otherUri.left(20)},
         {Kind::Message},
         otherUri.left(20)},
        {"GET beginning is not held",
         {hexBytes("40 01 00 01")},
         {Kind::Message},
         hexBytes("40 01 00 01")},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiveBuffer buffer;
        ASSERT_EQ(c.pieces.size(), c.outcomes.size());
        ReceiveBuffer::Outcome last{Kind::Held, {}};
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            buffer.append(c.pieces[i]);
            last = buffer.take(kNow);
            EXPECT_EQ(last.kind, c.outcomes[i]) << "read " << i;
        }
        EXPECT_EQ(last.bytes.toHex(), c.lastMessage.toHex());
        EXPECT_EQ(buffer.bytes().toHex(), c.left.toHex());
    }
}

TEST(ReceiveBuffer, HeldBytesStayUntilTaken) {
    ReceiveBuffer buffer;
    const QByteArray report = telemetryMessage(0x0102);
    buffer.append(report.left(10));
    EXPECT_EQ(buffer.take(kNow).kind, Kind::Held);
    EXPECT_EQ(buffer.bytes(), report.left(10));
    buffer.append(report.mid(10, 10));
    EXPECT_EQ(buffer.take(kNow).kind, Kind::Held);
    EXPECT_EQ(buffer.bytes(), report.left(20));
}

TEST(ReceiveBuffer, WhatALeftoverBecomes) {
    const QByteArray report = telemetryMessage(0x0102);
    const QByteArray next = telemetryMessage(0x0A0B);
    // A beginning of under 8 bytes that a taken message left behind waits for its rest.
    ReceiveBuffer buffer;
    buffer.append(report + next.left(5));
    EXPECT_EQ(buffer.take(kNow).bytes.toHex(), stamped(report).toHex());
    EXPECT_EQ(buffer.take(kNow).kind, Kind::Held);
    buffer.append(next.mid(5));
    EXPECT_EQ(buffer.take(kNow).bytes.toHex(), stamped(next).toHex());
    EXPECT_TRUE(buffer.empty());
    // A leftover that cannot begin a report is taken (and dropped by the line) at once.
    buffer.append(report + hexBytes("07 08"));
    buffer.take(kNow);
    EXPECT_TRUE(buffer.ready());
    EXPECT_EQ(buffer.take(kNow).bytes.toHex(), QByteArray::fromHex("0708").toHex());
}

TEST(ReceiveBuffer, StaysWithinItsCapacity) {
    ReceiveBuffer buffer;
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i) bytes.append(static_cast<char>(i % 251));
    EXPECT_EQ(buffer.append(bytes.left(60000)), 0);
    EXPECT_EQ(buffer.append(bytes.mid(60000)), 70000 - ReceiveBuffer::capacity);
    EXPECT_EQ(buffer.bytes().size(), ReceiveBuffer::capacity);
    EXPECT_EQ(buffer.bytes(), bytes.right(ReceiveBuffer::capacity));  // the oldest went
}

TEST(Protocol, Classification) {
    using gateway::MessageKind;
    struct Case {
        QByteArray message;
        MessageKind kind;
    };
    const std::vector<Case> cases = {
        {QByteArray("D2-GW-V1.2.3-000000"), MessageKind::Unrecognised},  // 19 bytes
        {QByteArray("D2-GW-V1.2.3-0000000"), MessageKind::VersionFrame},
        {QByteArray("D2-GW-V1.2.3-00000000"), MessageKind::Unrecognised},  // 21 bytes
        {hexBytes("60 41 00 01 00"), MessageKind::Unrecognised},
        {hexBytes("60 41 00 01 00 01"), MessageKind::Acknowledgement},
        {hexBytes("60 41 00 01 00 01") + telemetryMessage(3), MessageKind::Acknowledgement},
        {hexBytes("60 44 00 01 00 01"), MessageKind::Unrecognised},
        {hexBytes("40 03 00 01 b2 61 30 ff 00 00"), MessageKind::Unrecognised},  // 10 bytes
        {hexBytes("40 03 00 01 b2 61 30 ff 00 00 00"), MessageKind::Request},
        {hexBytes("41 03 00 01 b2 61 30 ff 00 00 00"), MessageKind::Unrecognised},
        {QByteArray(), MessageKind::Unrecognised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toHex().toStdString());
        EXPECT_EQ(gateway::classify(c.message), c.kind);
    }
}

TEST(Protocol, RequestParsing) {
    struct Case {
        QByteArray message;
        const char* uri;
        const char* decoder;  // nullptr: no name
        QByteArray payload;
        QByteArray tail;
    };
    const std::vector<Case> cases = {
        {request(0x02, 0x1234, "o2", hexBytes("00 00 03 e9 aa")), "o2", "post_o2",
         hexBytes("00 00 03 e9 aa"), hexBytes("12 34 ff 00 00 03 e9")},
        {request(0x03, 0x0001, "p10", hexBytes("00 00 03 e9 00 01")), "p10", "put_p10",
         hexBytes("00 00 03 e9 00 01"), hexBytes("00 01 ff 00 00 03 e9")},
        {request(0x01, 0xBEEF, "s4", hexBytes("00 00 03")), "s4", "get_s4", hexBytes("00 00 03"),
         hexBytes("be ef ff 00 00 03")},
        {request(0x05, 0x0007, "a0", hexBytes("00 00 03 e9")), "a0", nullptr,
         hexBytes("00 00 03 e9"), hexBytes("00 07 ff 00 00 03 e9")},
        // The marker is skipped without a check.
        {hexBytes("40 03 00 09 b2 61 30 00 00 00 00 01 05"), "a0", "put_a0",
         hexBytes("00 00 00 01 05"), hexBytes("00 09 ff 00 00 00 01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toHex().toStdString());
        std::string error;
        const auto r = GatewayRequest::parse(c.message, &error);
        ASSERT_TRUE(r.has_value()) << error;
        EXPECT_EQ(r->uri, c.uri);
        EXPECT_EQ(r->decoderName.has_value(), c.decoder != nullptr);
        if (c.decoder) {
            EXPECT_EQ(*r->decoderName, c.decoder);
        }
        EXPECT_EQ(r->payload.toHex(), c.payload.toHex());
        EXPECT_EQ(r->tail.toHex(), c.tail.toHex());
    }
}

TEST(Protocol, RequestsThatCannotBeParsed) {
    const std::vector<QByteArray> bad = {
        hexBytes("40 03 00 01 b1 61 ff 00 00 00 01"),     // option byte of a 1-character uri
        hexBytes("40 03 00 01 00 61 30 ff 00 00 00 01"),  // no uri option at all
        hexBytes("40 03 00 01 b2 c3 28 ff 00 00 00 01"),  // uri bytes not UTF-8
        hexBytes("40 03 00 01 b3 61 e2 82 ff 00 00 01"),  // truncated 3-byte sequence
    };
    for (const QByteArray& m : bad) {
        std::string error;
        EXPECT_FALSE(GatewayRequest::parse(m, &error).has_value()) << m.toHex().toStdString();
        EXPECT_FALSE(error.empty());
    }
}

TEST(Protocol, RelayFormOfTelemetry) {
    const QByteArray message = stamped(telemetryMessage(0xA1B2));
    const auto form = gateway::telemetryRelayForm(message, "00e04c6812ab");
    ASSERT_TRUE(form.has_value());
    const QByteArray expected = hexBytes("40 02 a1 b2 b2 30 35 ff") + Telemetry().payload() +
                                hexBytes("65 a1 b2 c3") + QByteArray("00e04c6812ab");
    EXPECT_EQ(form->toHex(), expected.toHex());
    EXPECT_EQ(form->size(), 64);
    EXPECT_FALSE(gateway::telemetryRelayForm(message, "00e04c6812").has_value());
    EXPECT_FALSE(gateway::telemetryRelayForm(message.left(48), "00e04c6812ab").has_value());
}

TEST(Protocol, CommandMessages) {
    struct Case {
        int alarm;
        uint16_t id;
        const char* bytes;
    };
    const std::vector<Case> cases = {
        {1, 0x0001, "40 03 00 01 b2 6f 33 ff 01"}, {0, 0x0102, "40 03 01 02 b2 6f 33 ff 00"},
        {2, 0xFFFF, "40 03 ff ff b2 6f 34 ff"},    {3, 0x0010, "40 03 00 10 b2 6f 35 ff 00"},
        {4, 0x0011, "40 03 00 11 b2 6f 35 ff 01"},
    };
    for (const Case& c : cases) {
        const auto m = gateway::commandMessage(c.alarm, c.id);
        ASSERT_TRUE(m.has_value()) << c.alarm;
        EXPECT_EQ(m->toHex(), hexBytes(c.bytes).toHex()) << c.alarm;
    }
    EXPECT_FALSE(gateway::commandMessage(5, 1).has_value());
    EXPECT_FALSE(gateway::commandMessage(-1, 1).has_value());
}

TEST(Protocol, Utf8DroppingInvalidSequences) {
    struct Case {
        QByteArray in;
        std::string out;
        bool valid;
    };
    const std::vector<Case> cases = {
        {QByteArray("V2.3"), "V2.3", true},
        {hexBytes("e4 b8 ad 41"),
         "\xe4\xb8\xad"
         "A",
         true},
        {hexBytes("41 ff 42"), "AB", false},
        {hexBytes("41 e2 82 42"), "AB", false},    // truncated sequence, next byte kept
        {hexBytes("c0 af 41"), "A", false},        // overlong form
        {hexBytes("ed a0 80 41"), "A", false},     // surrogate
        {hexBytes("f4 90 80 80 41"), "A", false},  // beyond U+10FFFF
        {hexBytes("f0 9f 98 80"), "\xf0\x9f\x98\x80", true},
        {hexBytes("e4 b8"), "", false},  // cut at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toHex().toStdString());
        EXPECT_EQ(gateway::decodeUtf8Lossy(c.in), c.out);
        EXPECT_EQ(gateway::isValidUtf8(c.in), c.valid);
    }
}
