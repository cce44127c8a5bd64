// Gateway commands, acknowledgements and the version frame over a real pty,
// with a manual clock standing in for the whole-second time.
#include <gtest/gtest.h>

#include "Frames.h"
#include "LineFixture.h"
#include "core/Config.h"
#include "link/GatewayCommands.h"

using namespace ostrel;
using namespace ostrel::test;
using PR = SerialPort::PollResult;
using Slot = GatewayCommands::Slot;

namespace {
std::string hexOf(const QByteArray& b) { return b.toHex().toStdString(); }
QByteArray ack(uint16_t id, uint8_t result) {
    return Be().u8(0x60).u8(0x41).u16(id).u8(0).u8(result).b;
}

std::string command(int alarm, uint16_t id) {
    static const char* forms[] = {"4003%04xb26f33ff00", "4003%04xb26f33ff01", "4003%04xb26f34ff",
                                  "4003%04xb26f35ff00", "4003%04xb26f35ff01"};
    char buf[64];
    std::snprintf(buf, sizeof buf, forms[alarm], id);
    return buf;
}
}  // namespace

class Commands : public LineFixture {
protected:
    void queue(int alarm) { install_.commandQueue().put(Record{{"alarm", alarm}}); }
    std::string fileText() const { return readFile(install_.configPath()); }
};

TEST_F(Commands, IdsCountFromOneOneRecordPerIdlePoll) {
    for (int alarm : {1, 0, 2, 3, 4}) queue(alarm);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(idle(), PR::Idle);
    const std::vector<std::string> sent = trafficOut();
    ASSERT_EQ(sent.size(), 5u);
    const int alarms[] = {1, 0, 2, 3, 4};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sent[i], command(alarms[i], static_cast<uint16_t>(i + 1)));
    EXPECT_EQ(hexOf(written(9 + 9 + 8 + 9 + 9)),
              command(1, 1) + command(0, 2) + command(2, 3) + command(3, 4) + command(4, 5));
    EXPECT_EQ(port_->commands().nextMessageId(), 6);
}

TEST_F(Commands, NoCommandWhileBytesArrive) {
    queue(1);
    EXPECT_EQ(deliver(telemetryMessage(0x0077)), PR::Replied);
    EXPECT_EQ(install_.commandQueue().size(), 1u);
    EXPECT_EQ(trafficOut().size(), 1u);  // the reply alone
    EXPECT_EQ(idle(), PR::Idle);
    EXPECT_EQ(trafficOut().back(), command(1, 1));
}

TEST_F(Commands, InvalidRecordsAreLoggedAndSendNothing) {
    install_.commandQueue().put(Record{{"alarm", 9}});
    install_.commandQueue().put(Record{{"light", 1}});
    install_.commandQueue().put(Record{{"alarm", "1"}});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(idle(), PR::Idle);
    EXPECT_TRUE(trafficOut().empty());
    EXPECT_NE(errors().find("without a valid alarm value (0 to 4): 9"), std::string::npos);
    EXPECT_NE(errors().find("without a valid alarm value (0 to 4): none"), std::string::npos);
    queue(2);
    EXPECT_EQ(idle(), PR::Idle);
    EXPECT_EQ(trafficOut(), std::vector<std::string>{command(2, 1)});
}

TEST_F(Commands, LightResendAfterMoreThanTwoSeconds) {
    struct Case {
        const char* name;
        std::vector<int> alarms;        // taken on consecutive idle polls at the same second
        std::optional<uint16_t> ackId;  // acknowledged right after
        std::vector<std::string> resent;
    };
    const std::vector<Case> cases = {
        {"light on, no answer: sent once more with its id", {1}, std::nullopt, {command(1, 1)}},
        {"light off, no answer", {0}, std::nullopt, {command(0, 1)}},
        {"acknowledged: nothing more", {1}, uint16_t{1}, {}},
        {"newer light command: only it is sent again", {1, 0}, std::nullopt, {command(0, 2)}},
        {"off then on: the on command", {0, 1}, std::nullopt, {command(1, 2)}},
        {"acknowledgement of the older one changes nothing", {1, 0}, uint16_t{1}, {command(0, 2)}},
        {"self-check and mode are never sent again", {2, 3}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh port, command state and clock for every case.
        TearDown();
        SetUp();
        for (int a : c.alarms) {
            queue(a);
            EXPECT_EQ(idle(), PR::Idle);
        }
        const size_t sentBefore = trafficOut().size();
        if (c.ackId) {
            EXPECT_EQ(deliver(ack(*c.ackId, 0)), PR::Taken);
        }
        advanceSeconds(2);
        EXPECT_EQ(idle(), PR::Idle);
        EXPECT_EQ(trafficOut().size(), sentBefore) << "nothing at exactly 2 s";
        advanceSeconds(1);
        EXPECT_EQ(idle(), PR::Idle);
        advanceSeconds(5);
        EXPECT_EQ(idle(), PR::Idle);
        std::vector<std::string> out = trafficOut();
        std::vector<std::string> resent(out.begin() + static_cast<long>(sentBefore), out.end());
        EXPECT_EQ(resent, c.resent);
    }
}

TEST_F(Commands, AnyCommandPostponesTheResend) {
    queue(1);
    EXPECT_EQ(idle(), PR::Idle);
    advanceSeconds(2);
    queue(3);
    EXPECT_EQ(idle(), PR::Idle);  // mode command at +2
    advanceSeconds(2);
    EXPECT_EQ(idle(), PR::Idle);  // +4: only 2 s since the last command
    EXPECT_EQ(trafficOut().size(), 2u);
    advanceSeconds(1);
    EXPECT_EQ(idle(), PR::Idle);
    EXPECT_EQ(trafficOut().back(), command(1, 1));
}

TEST_F(Commands, SelfCheckResultOrTimeOut) {
    queue(2);
    EXPECT_EQ(idle(), PR::Idle);
    advanceSeconds(6);
    EXPECT_EQ(idle(), PR::Idle);
    EXPECT_EQ(install_.config().text("DATA", "lora_check_result"), "-1");
    advanceSeconds(1);
    EXPECT_EQ(idle(), PR::Idle);
    EXPECT_EQ(install_.config().text("DATA", "lora_check_result"), "4");
    EXPECT_NE(fileText().find("lora_check_result = 4"), std::string::npos);
    // A late answer is ignored.
    EXPECT_EQ(deliver(ack(1, 2)), PR::Taken);
    EXPECT_EQ(install_.config().text("DATA", "lora_check_result"), "4");

    // Answered in time: the result itself, written to the file.
    queue(2);
    EXPECT_EQ(idle(), PR::Idle);
    EXPECT_EQ(deliver(ack(2, 2)), PR::Taken);
    EXPECT_EQ(install_.config().text("DATA", "lora_check_result"), "2");
    EXPECT_NE(fileText().find("lora_check_result = 2"), std::string::npos);
    advanceSeconds(10);
    EXPECT_EQ(idle(), PR::Idle);
    EXPECT_EQ(install_.config().text("DATA", "lora_check_result"), "2");
}

TEST_F(Commands, TwoSelfChecksKeepTheSecondId) {
    queue(2);
    queue(2);
    EXPECT_EQ(idle(), PR::Idle);
    EXPECT_EQ(idle(), PR::Idle);
    EXPECT_EQ(port_->commands().slot(Slot::man_check), uint16_t{2});
    EXPECT_EQ(deliver(ack(1, 1)), PR::Taken);
    EXPECT_EQ(install_.config().text("DATA", "lora_check_result"), "-1");
    EXPECT_EQ(deliver(ack(2, 1)), PR::Taken);
    EXPECT_EQ(install_.config().text("DATA", "lora_check_result"), "1");
}

TEST_F(Commands, ModeAcknowledgementStoresTheResult) {
    queue(3);  // work mode asked for
    EXPECT_EQ(idle(), PR::Idle);
    EXPECT_EQ(deliver(ack(1, 1) + hexBytes("de ad")), PR::Taken);
    EXPECT_EQ(install_.config().text("DATA", "mode"), "1");
    Config reread;
    ASSERT_TRUE(reread.load(install_.configPath()));
    EXPECT_EQ(reread.text("DATA", "mode"), "1");
    // Unmatched acknowledgements change nothing.
    EXPECT_EQ(deliver(ack(1, 0)), PR::Taken);
    EXPECT_EQ(deliver(ack(99, 0)), PR::Taken);
    EXPECT_EQ(install_.config().text("DATA", "mode"), "1");
    EXPECT_EQ(trafficOut().size(), 1u);
}

TEST_F(Commands, AcknowledgementsMatchInSlotOrder) {
    // Two slots holding the same id can only happen after the id wrapped; the
    // self-check slot is looked at first.
    GatewayCommands commands(install_.config(), [](const QByteArray&) {});
    RecordQueue q;
    q.put(Record{{"alarm", 2}});
    commands.step(q);  // man_check = 1
    for (int i = 0; i < 65534; ++i) {
        q.put(Record{{"alarm", 3}});
        commands.step(q);
    }
    EXPECT_EQ(commands.nextMessageId(), 1);  // 65535 was the last id
    q.put(Record{{"alarm", 4}});
    commands.step(q);  // mode = 1 too
    EXPECT_EQ(commands.slot(Slot::mode), uint16_t{1});
    EXPECT_EQ(commands.slot(Slot::man_check), uint16_t{1});
    commands.acknowledge(ack(1, 3));
    EXPECT_EQ(install_.config().text("DATA", "lora_check_result"), "3");
    EXPECT_EQ(commands.slot(Slot::mode), uint16_t{1});
    commands.acknowledge(ack(1, 0));
    EXPECT_EQ(install_.config().text("DATA", "mode"), "0");
    EXPECT_FALSE(commands.slot(Slot::mode).has_value());
}

TEST_F(Commands, VersionFrameIsStoredWhole) {
    const QByteArray frame = QByteArray("D2-GW-V3.1.4-2024\r\n\x01", 20);
    ASSERT_EQ(frame.size(), 20);
    EXPECT_EQ(deliver(frame), PR::Taken);
    EXPECT_EQ(install_.config().text("DEFAULT", "lora_version"), frame.toStdString());
    EXPECT_TRUE(trafficOut().empty());
    Config reread;
    ASSERT_TRUE(reread.load(install_.configPath()));
    EXPECT_EQ(reread.text("DEFAULT", "lora_version")->substr(0, 17), "D2-GW-V3.1.4-2024");

    QByteArray bad = frame;
    bad[10] = static_cast<char>(0xFF);
    EXPECT_EQ(deliver(bad), PR::Taken);
    EXPECT_EQ(install_.config().text("DEFAULT", "lora_version"), frame.toStdString());
    EXPECT_NE(errors().find("version frame is not UTF-8 text: " + hexOf(bad)), std::string::npos);
}
