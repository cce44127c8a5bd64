// The receive step, dispatch and replies over a real pseudo-terminal.
#include <gtest/gtest.h>

#include "Frames.h"
#include "LineFixture.h"
#include "MemberCases.h"
#include "core/Config.h"

using namespace ostrel;
using namespace ostrel::test;
using PR = SerialPort::PollResult;

namespace {
const QByteArray kDevice = Be().u32(1001).b;  // product id 201001

QByteArray reply(const char* code, uint16_t id, const QByteArray& payload) {
    return hexBytes(code) + Be().u16(id).b + hexBytes("ff") + payload.left(4);
}

std::string hexOf(const QByteArray& b) { return b.toHex().toStdString(); }
}  // namespace

class Line : public LineFixture {};

TEST_F(Line, ReportSplitAcrossPollsIsHeldThenAnswered) {
    const QByteArray report = telemetryMessage(0x0A0B);
    EXPECT_EQ(deliver(report.left(20)), PR::Held);
    EXPECT_EQ(port_->receiveBuffer(), report.left(20));
    EXPECT_TRUE(takeData().empty());
    EXPECT_EQ(deliver(report.mid(20)), PR::Replied);
    EXPECT_TRUE(port_->receiveBuffer().isEmpty());

    const QByteArray expected = reply("60 44", 0x0A0B, kDevice);
    EXPECT_EQ(hexOf(written(expected.size())), hexOf(expected));
    EXPECT_EQ(expected.size(), 9);

    // The completing read shows the held bytes again in front of the new ones.
    const std::vector<std::string> lines = traffic();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "in:" + hexOf(report.left(20)));
    EXPECT_EQ(lines[1], "in:" + hexOf(report));
    EXPECT_EQ(lines[2], "out:" + hexOf(expected));

    const std::vector<Record> data = takeData();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].get("product_id"), Value("201001"));
    EXPECT_EQ(data[0].get("time"), Value(static_cast<long long>(nowSeconds())));
    EXPECT_EQ(downlinkAsked_, std::vector<std::string>{"201001"});

    ASSERT_EQ(relayed_.size(), 1u);
    const QByteArray form = hexBytes("40 02 0a 0b b2 30 35 ff") + Telemetry().payload() +
                            Be().u32(static_cast<uint32_t>(nowSeconds())).b +
                            QByteArray("00e04c6812ab");
    EXPECT_EQ(hexOf(relayed_[0]), hexOf(form));
}

TEST_F(Line, FirstPieceUnderEightBytesIsDroppedAndSoIsTheRest) {
    const QByteArray report = telemetryMessage(0x0001);
    EXPECT_EQ(deliver(report.left(7)), PR::Dropped);
    EXPECT_EQ(deliver(report.mid(7)), PR::Dropped);
    EXPECT_TRUE(trafficOut().empty());
    EXPECT_TRUE(takeData().empty());
    EXPECT_TRUE(relayed_.empty());
    const std::string log = errors();
    EXPECT_NE(log.find(" NOT_ACCEPTABLE count:7 内容为:" + hexOf(report.left(7))),
              std::string::npos);
    EXPECT_NE(log.find(" NOT_ACCEPTABLE count:41 内容为:" + hexOf(report.mid(7))),
              std::string::npos);
}

TEST_F(Line, SeveralMessagesInOneReadAreTakenOnePerPollInOrder) {
    Telemetry other;
    other.device = 77;
    const QByteArray first = telemetryMessage(0x0101);
    const QByteArray second = telemetryMessage(0x0202, other);
    const QByteArray kOther = Be().u32(77).b;
    const QByteArray p4 = request(0x03, 0x0303, "p4", kDevice + Be().f32(0.1f).f32(1.6f).b);
    const QByteArray ack = hexBytes("60 41 00 01 00 03");
    const QByteArray version("D2-GW-V9.9.9-1234567");
    struct Case {
        const char* name;
        std::vector<QByteArray> reads;
        std::vector<PR> polls;            // every poll until the buffer is empty
        std::vector<QByteArray> replies;  // in order
        size_t records;                   // put on the data queue
        size_t relayed;
    };
    const std::vector<Case> cases = {
        {"two reports in one read",
         {first + second},
         {PR::Replied, PR::Replied},
         {reply("60 44", 0x0101, kDevice), reply("60 44", 0x0202, kOther)},
         2,
         2},
        {"held report and the next one",
         {first.left(30), first.mid(30) + second},
         {PR::Held, PR::Replied, PR::Replied},
         {reply("60 44", 0x0101, kDevice), reply("60 44", 0x0202, kOther)},
         2,
         2},
        {"acknowledgement and a report",
         {ack + second},
         {PR::Taken, PR::Replied},
         {reply("60 44", 0x0202, kOther)},
         1,
         1},
        {"report and a parameter report",
         {first + p4},
         {PR::Replied, PR::Replied},
         {reply("60 44", 0x0101, kDevice), reply("60 41", 0x0303, kDevice)},
         2,
         2},
        {"version frame and a report",
         {version + second},
         {PR::Taken, PR::Replied},
         {reply("60 44", 0x0202, kOther)},
         1,
         1},
        {"report, garbage, report",
         {first + hexBytes("13 37 00 5a 99") + second},
         {PR::Replied, PR::Dropped, PR::Replied},
         {reply("60 44", 0x0101, kDevice), reply("60 44", 0x0202, kOther)},
         2,
         2},
        {"report and the first 5 bytes of the next",
         {first + second.left(5), second.mid(5)},
         {PR::Replied, PR::Replied},
         {reply("60 44", 0x0101, kDevice), reply("60 44", 0x0202, kOther)},
         2,
         2},
    };
    install_.commandQueue().put(Record{{"alarm", 2}});  // what the acknowledgement answers
    ASSERT_EQ(idle(), PR::Idle);
    ASSERT_EQ(hexOf(written(8)), "40030001b26f34ff");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relayed_.clear();
        std::vector<PR> seen;
        for (const QByteArray& read : c.reads) {
            seen.push_back(deliver(read));
            // What the read left complete is taken by the next polls, one each.
            while (port_->messageWaiting()) seen.push_back(idle());
        }
        EXPECT_EQ(seen, c.polls);
        EXPECT_TRUE(port_->receiveBuffer().isEmpty());
        QByteArray expected;
        for (const QByteArray& r : c.replies) expected += r;
        EXPECT_EQ(hexOf(written(expected.size())), hexOf(expected));
        EXPECT_TRUE(pty_.read(1, 50).isEmpty()) << "nothing more was written";
        EXPECT_EQ(takeData().size(), c.records);
        EXPECT_EQ(relayed_.size(), c.relayed);
        EXPECT_EQ(idle(), PR::Idle);
    }
    EXPECT_EQ(install_.config().text("DATA", "lora_check_result"), "3");
    EXPECT_EQ(install_.config().text("DEFAULT", "lora_version"), "D2-GW-V9.9.9-1234567");
    EXPECT_NE(errors().find(" NOT_ACCEPTABLE count:0 内容为:1337005a99"), std::string::npos);
}

TEST_F(Line, FiftyTwoByteReportKeepsItsOwnTime) {
    const QByteArray time = Be().u32(1234567890u).b;
    const QByteArray report = telemetryMessage(0x0033);
    struct Case {
        const char* name;
        std::vector<QByteArray> reads;
    };
    const std::vector<Case> cases = {
        {"in one read", {report + time}},
        {"held, then exactly four more bytes", {report.left(40), report.mid(40) + time}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relayed_.clear();
        PR last = PR::Idle;
        for (const QByteArray& r : c.reads) last = deliver(r);
        EXPECT_EQ(last, PR::Replied);
        const QByteArray expected = reply("60 44", 0x0033, kDevice);
        EXPECT_EQ(hexOf(written(expected.size())), hexOf(expected));
        const std::vector<Record> data = takeData();
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0].get("time"), Value(1234567890LL));
        ASSERT_EQ(relayed_.size(), 1u);
        EXPECT_EQ(hexOf(relayed_[0].mid(48, 4)), hexOf(time));
        EXPECT_EQ(relayed_[0].size(), 64);
    }
}

TEST_F(Line, ReportWithoutItsMarkerIsAParseError) {
    QByteArray report = telemetryMessage(0x0044);
    report[7] = 0x00;
    EXPECT_EQ(deliver(report), PR::Dropped);
    EXPECT_NE(errors().find("data parse error in:" + hexOf(report)), std::string::npos);
    EXPECT_TRUE(trafficOut().empty());
    EXPECT_TRUE(takeData().empty());
}

TEST_F(Line, RequestsWithoutADecoderAreNotAcceptable) {
    struct Case {
        QByteArray message;
        const char* logged;  // after "no  method_name is "
    };
    const QByteArray payload = kDevice + hexBytes("01");
    const std::vector<Case> cases = {
        {request(0x01, 0x1001, "o2", payload), "get_o2"},
        {request(0x01, 0x1002, "s4", payload), "get_s4"},
        {request(0x05, 0x1003, "a0", payload), "<request code 0x05>"},
        {request(0x00, 0x1004, "a0", payload), "<request code 0x00>"},
        {request(0x03, 0x1005, "c2", payload), "put_c2"},
        {request(0x03, 0x1006, "l3", payload), "put_l3"},
        {request(0x03, 0x1007, "w0", payload), "put_w0"},
        {request(0x03, 0x1008, "w1", payload), "put_w1"},
        {request(0x03, 0x1009, "w2", payload), "put_w2"},
        {request(0x03, 0x100A, "i0", payload), "put_i0"},
        {request(0x02, 0x100B, "p4", payload), "post_p4"},
        {request(0x03, 0x100C, "zz9", payload), "put_zz9"},
        {request(0x03, 0x100D, std::string("a\n"), payload), "put_a\\x0a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(deliver(c.message), PR::Replied);
        const QByteArray expected =
            hexBytes("60 86") + c.message.mid(2, 2) + hexBytes("ff") + kDevice;
        EXPECT_EQ(hexOf(written(expected.size())), hexOf(expected));
        EXPECT_NE(errors().find(std::string("no  method_name is ") + c.logged + "\n"),
                  std::string::npos);
    }
    EXPECT_TRUE(relayed_.empty());
    EXPECT_TRUE(takeData().empty());
}

TEST_F(Line, SplitParameterReports) {
    const QByteArray put =
        request(0x03, 0x0E01, "p4", kDevice + Be().f32(0.1f).f32(1.6f).b);  // 20 bytes
    struct Case {
        const char* name;
        std::vector<int> cuts;    // read sizes
        std::vector<PR> results;  // poll result of each read
        const char* reply;        // the reply code, or nullptr for none
    };
    const std::vector<Case> cases = {
        {"first piece of 5 bytes is held, the rest completes it",
         {5, 15},
         {PR::Held, PR::Replied},
         "60 41"},
        {"pieces of 2 and 6 bytes are held",
         {2, 6, 12},
         {PR::Held, PR::Held, PR::Replied},
         "60 41"},
        // Longer than 8 bytes but incomplete: decoded as it is and refused; the
        // rest is an unrecognised piece of its own.
        {"first piece of 14 bytes is refused", {14, 6}, {PR::Replied, PR::Dropped}, "60 86"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relayed_.clear();
        int at = 0;
        for (size_t i = 0; i < c.cuts.size(); ++i) {
            EXPECT_EQ(deliver(put.mid(at, c.cuts[i])), c.results[i]) << "read " << i;
            at += c.cuts[i];
        }
        const QByteArray expected = reply(c.reply, 0x0E01, kDevice);
        EXPECT_EQ(hexOf(written(expected.size())), hexOf(expected));
        EXPECT_EQ(relayed_.size(), std::string(c.reply) == "60 41" ? 1u : 0u);
        EXPECT_EQ(takeData().size(), std::string(c.reply) == "60 41" ? 1u : 0u);
    }
}

TEST_F(Line, TenBytesAreNotARequestElevenAre) {
    const QByteArray ten = hexBytes("40 03 00 07 b2 61 30 ff 00 00");
    EXPECT_EQ(deliver(ten), PR::Dropped);
    EXPECT_TRUE(trafficOut().empty());
    // The shortest request: its payload has 3 bytes, so the tail has 3 as well.
    const QByteArray eleven = hexBytes("40 03 00 08 b2 61 30 ff 00 00 03");
    EXPECT_EQ(deliver(eleven), PR::Replied);
    const QByteArray expected = hexBytes("60 86 00 08 ff 00 00 03");
    EXPECT_EQ(hexOf(written(expected.size())), hexOf(expected));
    EXPECT_NE(errors().find("put_a0: payload of 3 bytes"), std::string::npos);
}

TEST_F(Line, UnparsableRequestsGetNoReply) {
    const std::vector<QByteArray> cases = {
        hexBytes("40 03 00 01 b4 61 30 31 32 ff 00 00 00 01"),
        hexBytes("40 03 00 01 b2 ff fe ff 00 00 03 e9 01"),
    };
    for (const QByteArray& m : cases) {
        const size_t before = errorLines();
        EXPECT_EQ(deliver(m), PR::Dropped) << hexOf(m);
        EXPECT_EQ(errorLines(), before + 1);
    }
    EXPECT_TRUE(trafficOut().empty());
    // Failure entries name the handling source file and line.
    EXPECT_NE(errors().find("SerialPort.cpp [line:"), std::string::npos);
    EXPECT_NE(errors().find("unknown option byte 0xb4"), std::string::npos);
    EXPECT_NE(errors().find("uri is not UTF-8"), std::string::npos);
}

TEST_F(Line, EveryDecoderThroughTheLine) {
    uint16_t id = 0x2000;
    for (const MemberCase& c : memberCases()) {
        SCOPED_TRACE(c.uri);
        const bool post = c.code == 0x02;
        const QByteArray full = kDevice + c.value;
        // Complete report: accepted, queued, relayed unchanged (a PUT) or not at all (POST i0).
        relayed_.clear();
        const QByteArray message = request(c.code, ++id, c.uri, full);
        EXPECT_EQ(deliver(message), PR::Replied);
        QByteArray expected = reply(post ? "60 44" : "60 41", id, full);
        EXPECT_EQ(hexOf(written(expected.size())), hexOf(expected));
        std::vector<Record> data = takeData();
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0].get("uri"), Value(c.uri));
        EXPECT_EQ(data[0].get("val"), c.expected);
        if (post) {
            EXPECT_TRUE(relayed_.empty());
        } else {
            ASSERT_EQ(relayed_.size(), 1u);
            EXPECT_EQ(hexOf(relayed_[0]), hexOf(message));
        }
        // One byte short: refused, nothing queued or relayed. (Pieces of up to
        // 8 bytes of a PUT are held, so short PUTs here are always longer.)
        relayed_.clear();
        const QByteArray shortMessage = request(c.code, ++id, c.uri, full.left(c.minimum - 1));
        if (shortMessage.size() <= 10) continue;
        EXPECT_EQ(deliver(shortMessage), PR::Replied);
        expected = reply("60 86", id, full.left(c.minimum - 1));
        EXPECT_EQ(hexOf(written(expected.size())), hexOf(expected));
        EXPECT_TRUE(takeData().empty());
        EXPECT_TRUE(relayed_.empty());
    }
}

TEST_F(Line, TelemetryRepliesByDecoderResult) {
    struct Case {
        const char* name;
        std::optional<QByteArray> downlink;
        bool relayWorks;
        bool withMachex;
        const char* code;
        bool relayed;
        const char* logged;
    };
    const QByteArray down = QByteArray("s0") + hexBytes("00 00 02 58");
    const std::vector<Case> cases = {
        {"nothing pending: Changed", std::nullopt, true, true, "60 44", true, nullptr},
        {"pending change: Content with the downlink", down, true, true, "60 45", true, nullptr},
        {"relay not started: Not Acceptable", std::nullopt, false, true, "60 86", false,
         "no thread for the relay"},
        {"machex missing: Not Acceptable", down, true, false, "60 86", false,
         "machex of section DEFAULT is missing"},
    };
    uint16_t id = 0x3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relayed_.clear();
        downlink_ = c.downlink;
        relayWorks_ = c.relayWorks;
        if (!c.withMachex) {
            Config copy;
            ASSERT_TRUE(copy.parse("[DEFAULT]\nversion = 1\n[SERVER]\nserial_port = x\n"));
            install_.config().parse(copy.serialize());
        }
        EXPECT_EQ(deliver(telemetryMessage(++id)), PR::Replied);
        QByteArray expected = reply(c.code, id, kDevice);
        if (std::string(c.code) == "60 45") expected += *c.downlink;
        EXPECT_EQ(hexOf(written(expected.size())), hexOf(expected));
        EXPECT_EQ(relayed_.size(), c.relayed ? 1u : 0u);
        // The record is queued before the reply is decided, whatever the reply.
        EXPECT_EQ(takeData().size(), 1u);
        if (c.logged) {
            EXPECT_NE(errors().find(c.logged), std::string::npos);
        }
    }
}

TEST_F(Line, DeviceVanishingMidRun) {
    const QByteArray report = telemetryMessage(0x0066);
    EXPECT_EQ(deliver(report.left(20)), PR::Held);
    pty_.closeMaster();
    const size_t before = errorLines();
    EXPECT_EQ(idle(), PR::DeviceFailed);
    EXPECT_EQ(errorLines(), before + 1);
    EXPECT_NE(errors().find("serial port closed, opened again every 2 s"), std::string::npos);
    // The half report of the dead connection is dropped; the port stays closed
    // (this one has no way to reopen) without an entry per poll.
    EXPECT_TRUE(port_->receiveBuffer().isEmpty());
    for (int i = 0; i < 50; ++i) {
        advanceSeconds(1);
        EXPECT_EQ(idle(), PR::Closed);
    }
    EXPECT_EQ(errorLines(), before + 1);
    EXPECT_TRUE(trafficOut().empty());
    // Queued commands are not lost while the line is down.
    install_.commandQueue().put(Record{{"alarm", 1}});
    EXPECT_EQ(idle(), PR::Closed);
    EXPECT_EQ(install_.commandQueue().size(), 1u);
}
