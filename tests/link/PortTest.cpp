// SerialPort as start-up uses it (create, start, the loop on its own thread)
// and the device failures that only a scripted line shows on demand.
#include <gtest/gtest.h>

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "Frames.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "link/LinkState.h"
#include "link/SerialPort.h"
#include "support/ManualClock.h"
#include "support/Pty.h"
#include "support/ScriptedSerialDevice.h"
#include "support/TestEnv.h"
#include "support/WaitUntil.h"

using ostrel::test::waitUntil;

using namespace ostrel;
using namespace ostrel::test;
using PR = SerialPort::PollResult;

namespace {
std::string hexOf(const QByteArray& b) { return b.toHex().toStdString(); }

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

bool threadNamed(const std::string& name) {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) found = true;
    }
    closedir(dir);
    return found;
}

}  // namespace

class Scripted : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = std::make_shared<ManualClock>(1700000000000);
        Clock::install(clock_);
        setLinkStatus(LinkStatus{});
        ASSERT_TRUE(install_.config().set("DEFAULT", "machex", Value("00e04c6812ab")));
        auto device = std::make_unique<platform::ScriptedSerialDevice>();
        device_ = device.get();
        port_ = std::make_unique<SerialPort>(install_.config(), install_.dataQueue(),
                                             install_.commandQueue(), install_.trafficLog(),
                                             std::move(device));
        port_->setRelayStarter([](const QByteArray&, std::string*) { return true; });
        port_->setDownlinkSource([](const std::string&) { return std::optional<QByteArray>(); });
        // Every reopening hands out a fresh line; the old one went with the port.
        port_->setReopener([this](std::string* e) -> std::unique_ptr<platform::SerialDevice> {
            ++reopenAttempts_;
            if (!reopenError_.empty()) {
                if (e) *e = reopenError_;
                return nullptr;
            }
            auto d = std::make_unique<platform::ScriptedSerialDevice>();
            device_ = d.get();
            return d;
        });
    }
    void TearDown() override {
        port_.reset();
        Clock::install(nullptr);
    }

    // Polls once every 0.1 s for `seconds`, returning the results seen.
    std::vector<PR> pollFor(int64_t seconds) {
        std::vector<PR> seen;
        for (int64_t i = 0; i < seconds * 10; ++i) {
            clock_->advanceMillis(SerialPort::pollIntervalMillis);
            seen.push_back(port_->pollOnce());
        }
        return seen;
    }

    TestInstall install_{false};
    std::shared_ptr<ManualClock> clock_;
    platform::ScriptedSerialDevice* device_ = nullptr;
    std::unique_ptr<SerialPort> port_;
    std::string reopenError_;
    int reopenAttempts_ = 0;
};

TEST_F(Scripted, AFailingLineIsClosedAndOpenedAgainWithFewEntries) {
    struct Case {
        const char* name;
        std::function<void(platform::ScriptedSerialDevice&)> fail;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"count query", [](auto& d) { d.failQuery("line gone"); }, "count query failed: line gone"},
        {"read", [](auto& d) { d.failRead("read broke"); }, "read failed: read broke"},
        {"write of a reply",
         [](auto& d) {
             d.setWriteFailure("write refused");
             d.feed(telemetryMessage(0x0909).mid(30));
         },
         "serial write of 60440909ff000003e9 failed: write refused"},
        {"device vanished", [](auto& d) { d.vanish("no such device"); }, "no such device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_->feed(telemetryMessage(0x0909).left(30));
        EXPECT_EQ(port_->pollOnce(), PR::Held);
        c.fail(*device_);
        const size_t before = install_.errorLogLines();
        const PR failed = port_->pollOnce();
        EXPECT_TRUE(failed == PR::DeviceFailed || failed == PR::Replied);
        EXPECT_FALSE(port_->portOpen());
        // One entry; the half message of the dead connection is gone.
        EXPECT_EQ(install_.errorLogLines(), before + 1);
        EXPECT_NE(install_.errorLogText().find(c.logged), std::string::npos);
        EXPECT_TRUE(port_->receiveBuffer().isEmpty());
        const LinkStatus lost = linkStatus();
        EXPECT_FALSE(lost.portOpen);
        EXPECT_EQ(lost.lostSince, clock_->nowSeconds());

        // Away for two minutes: tried every 2 s, one entry a minute at most.
        reopenError_ = "No such file or directory";
        reopenAttempts_ = 0;
        for (PR r : pollFor(120)) EXPECT_EQ(r, PR::Closed);
        EXPECT_EQ(reopenAttempts_, 60);
        EXPECT_EQ(install_.errorLogLines(), before + 3);
        EXPECT_NE(install_.errorLogText().find("serial port still closed after 60 s: No such file"),
                  std::string::npos);
        EXPECT_EQ(linkStatus().lostSince, lost.lostSince);

        // Back: one text entry, and the next report is answered at once.
        reopenError_.clear();
        clock_->advanceMillis(SerialPort::reopenIntervalMillis);
        EXPECT_EQ(port_->pollOnce(), PR::Idle);
        EXPECT_TRUE(port_->portOpen());
        EXPECT_EQ(install_.errorLogLines(), before + 4);
        EXPECT_NE(install_.errorLogText().find("serial port is back after 122 s"),
                  std::string::npos);
        EXPECT_TRUE(linkStatus().portOpen);
        EXPECT_EQ(linkStatus().lostSince, 0);
        device_->feed(telemetryMessage(0x0B0B));
        EXPECT_EQ(port_->pollOnce(), PR::Replied);
        ASSERT_EQ(device_->written().size(), 1u);
        EXPECT_EQ(hexOf(device_->written()[0]), "60440b0bff000003e9");
        while (install_.dataQueue().tryTake()) {
        }
    }
}

TEST_F(Scripted, CommandsWaitWhileThePortIsAway) {
    device_->vanish();
    EXPECT_EQ(port_->pollOnce(), PR::DeviceFailed);
    install_.commandQueue().put(Record{{"alarm", 1}});
    reopenError_ = "gone";
    for (PR r : pollFor(10)) EXPECT_EQ(r, PR::Closed);
    EXPECT_EQ(install_.commandQueue().size(), 1u);
    reopenError_.clear();
    clock_->advanceMillis(SerialPort::reopenIntervalMillis);
    EXPECT_EQ(port_->pollOnce(), PR::Idle);
    EXPECT_EQ(install_.commandQueue().size(), 0u);
    ASSERT_EQ(device_->written().size(), 1u);
    EXPECT_EQ(hexOf(device_->written()[0]), "40030001b26f33ff01");
}

TEST_F(Scripted, CommandThatCouldNotBeWrittenFollowsItsRulesOnceThePortIsBack) {
    // The slot is set as if the command had gone out: a light command is sent
    // once more after its wait, a self-check ends in "4".
    struct Case {
        int alarm;
        int64_t waitMillis;
        const char* resent;  // nullptr: nothing is sent again
        const char* checkResult;
    };
    const std::vector<Case> cases = {
        {1, 3000, "40030001b26f33ff01", nullptr},
        {2, 7000, nullptr, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alarm);
        device_->setWriteFailure("write refused");
        install_.commandQueue().put(Record{{"alarm", c.alarm}});
        EXPECT_EQ(port_->pollOnce(), PR::DeviceFailed);
        EXPECT_FALSE(port_->portOpen());
        clock_->advanceMillis(c.waitMillis);
        EXPECT_EQ(port_->pollOnce(), PR::Idle);
        if (c.resent) {
            ASSERT_EQ(device_->written().size(), 1u);
            EXPECT_EQ(hexOf(device_->written()[0]).substr(8), std::string(c.resent).substr(8));
        } else {
            EXPECT_TRUE(device_->written().empty());
        }
        if (c.checkResult) {
            EXPECT_EQ(install_.config().text("DATA", "lora_check_result"), c.checkResult);
        }
    }
}

TEST_F(Scripted, ALineThatNeverStopsSendingKeepsTheBufferBounded) {
    QByteArray flood;
    int reports = 0;
    while (flood.size() <= ReceiveBuffer::capacity + 4 * 48) flood += telemetryMessage(++reports);
    device_->feed(flood);
    int replies = 0;
    for (int poll = 0; poll < 3 * reports; ++poll) {
        if (port_->pollOnce() == PR::Replied) ++replies;
        EXPECT_LE(port_->receiveBuffer().size(), ReceiveBuffer::capacity);
        if (port_->receiveBuffer().isEmpty()) break;
    }
    const int dropped = flood.size() - ReceiveBuffer::capacity;
    EXPECT_NE(install_.errorLogText().find("serial receive buffer full: oldest " +
                                           std::to_string(dropped) + " bytes dropped"),
              std::string::npos);
    // The cut report goes as garbage; every whole report after it is answered.
    EXPECT_EQ(replies, reports - (dropped + 47) / 48);
    EXPECT_EQ(static_cast<int>(install_.dataQueue().size()), replies);
    EXPECT_EQ(static_cast<int>(device_->written().size()), replies);
}

TEST_F(Scripted, PortWithoutAWayToReopenStaysClosedQuietly) {
    port_->setReopener(nullptr);
    device_->vanish();
    const size_t before = install_.errorLogLines();
    EXPECT_EQ(port_->pollOnce(), PR::DeviceFailed);
    for (PR r : pollFor(59)) EXPECT_EQ(r, PR::Closed);
    EXPECT_EQ(install_.errorLogLines(), before + 1);
}

TEST(PortCreate, RefusedWhenThePortCannotBeOpened) {
    struct Case {
        const char* name;
        const char* config;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"no serial_port", "[SERVER]\nbaudrate = 115200\n",
         "serial_port of section SERVER is missing"},
        {"baudrate not a number", "[SERVER]\nserial_port = /dev/null\nbaudrate = fast\n",
         "baudrate of section SERVER"},
        {"baudrate zero", "[SERVER]\nserial_port = /dev/null\nbaudrate = 0\n",
         "baudrate of section SERVER"},
        {"missing device", "[SERVER]\nserial_port = /dev/ostrel-no-such-port\nbaudrate = 115200\n",
         "cannot open serial port /dev/ostrel-no-such-port"},
        {"not a serial device", "[SERVER]\nserial_port = /dev/null\nbaudrate = 115200\n",
         "/dev/null"},
    };
    TestInstall install(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        ASSERT_TRUE(config.parse(c.config));
        std::string error;
        auto port = SerialPort::create(config, install.dataQueue(), install.commandQueue(),
                                       install.trafficLog(), "serialReader", &error);
        EXPECT_EQ(port, nullptr);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

class Running : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.ok()) << pty_.error();
        Config& config = install_.config();
        ASSERT_TRUE(config.set("SERVER", "serial_port", Value(pty_.slavePath())));
        ASSERT_TRUE(config.set("DEFAULT", "machex", Value("00e04c6812ab")));
        std::string error;
        port_ = SerialPort::create(config, install_.dataQueue(), install_.commandQueue(),
                                   install_.trafficLog(), "serialReader", &error);
        ASSERT_NE(port_, nullptr) << error;
        port_->setRelayStarter([this](const QByteArray& m, std::string*) {
            relayed_ += 1;
            (void)m;
            return true;
        });
        port_->setDownlinkSource([](const std::string&) { return std::optional<QByteArray>(); });
    }

    TestInstall install_{false};
    Pty pty_;
    std::unique_ptr<SerialPort> port_;
    std::atomic<int> relayed_{0};
};

TEST_F(Running, LoopAnswersReportsAndSendsCommands) {
    EXPECT_TRUE(pty_.waitForPeer(2000));  // opened by create(), before start()
    EXPECT_FALSE(port_->isRunning());
    ASSERT_TRUE(port_->start());
    EXPECT_FALSE(port_->start());
    EXPECT_TRUE(waitUntil([&] { return port_->isRunning(); }, 2000));
    EXPECT_TRUE(threadNamed("serialReader"));

    LinkStatus before = linkStatus();
    EXPECT_TRUE(before.portOpen);
    before.lastByteAt = 0;
    setLinkStatus(before);
    ASSERT_TRUE(pty_.write(telemetryMessage(0x0C0C)));
    EXPECT_EQ(hexOf(pty_.read(9, 3000)), "60440c0cff000003e9");
    const LinkStatus seen = linkStatus();
    EXPECT_GT(seen.lastByteAt, 1700000000);
    EXPECT_TRUE(seen.portOpen);
    EXPECT_EQ(seen.lostSince, 0);
    EXPECT_EQ(relayed_.load(), 1);
    EXPECT_TRUE(waitUntil([&] { return install_.dataQueue().size() == 1; }, 1000));

    install_.commandQueue().put(Record{{"alarm", 1}});
    EXPECT_EQ(hexOf(pty_.read(9, 3000)), "40030001b26f33ff01");
    // Unacknowledged: the same message once more, two to three seconds later.
    EXPECT_EQ(hexOf(pty_.read(9, 5000)), "40030001b26f33ff01");
    EXPECT_TRUE(pty_.read(1, 1500).isEmpty());
}

// As /dev/serial/by-id/... names a USB adapter, a symbolic link names the pty;
// unplugging closes it, plugging back makes a new one behind the same name.
TEST(PortReconnect, ComesBackBehindTheSameNameWithoutFloodingTheLog) {
    auto first = std::make_unique<Pty>();
    ASSERT_TRUE(first->ok()) << first->error();
    TestInstall install(false);
    const std::string link = install.base() + "/gateway-tty";
    ASSERT_EQ(symlink(first->slavePath().c_str(), link.c_str()), 0);
    Config& config = install.config();
    ASSERT_TRUE(config.set("SERVER", "serial_port", Value(link)));
    ASSERT_TRUE(config.set("DEFAULT", "machex", Value("00e04c6812ab")));
    std::string error;
    auto port = SerialPort::create(config, install.dataQueue(), install.commandQueue(),
                                   install.trafficLog(), "serialReader", &error);
    ASSERT_NE(port, nullptr) << error;
    port->setRelayStarter([](const QByteArray&, std::string*) { return true; });
    port->setDownlinkSource([](const std::string&) { return std::optional<QByteArray>(); });
    ASSERT_TRUE(port->start());
    ASSERT_TRUE(first->write(telemetryMessage(0x0101)));
    EXPECT_EQ(hexOf(first->read(9, 3000)), "60440101ff000003e9");

    // Unplugged with half a report on the line.
    ASSERT_TRUE(first->write(telemetryMessage(0x0202).left(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t linesBefore = install.errorLogLines();
    first->closeMaster();
    ASSERT_EQ(unlink(link.c_str()), 0);  // as udev takes the by-id name away
    EXPECT_TRUE(waitUntil([] { return !linkStatus().portOpen; }, 3000));
    EXPECT_GT(linkStatus().lostSince, 0);
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a reopening fails meanwhile
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    EXPECT_LT(cpu, wall / 2) << "the loop must sleep while the port is away";

    // Plugged back: a new pty behind the same name.
    Pty second;
    ASSERT_TRUE(second.ok()) << second.error();
    ASSERT_EQ(symlink(second.slavePath().c_str(), link.c_str()), 0);
    first.reset();
    ASSERT_TRUE(second.waitForPeer(3000))
        << "the port was not opened again: " << install.errorLogText();
    ASSERT_TRUE(second.write(telemetryMessage(0x0303)));
    EXPECT_EQ(hexOf(second.read(9, 3000)), "60440303ff000003e9");
    EXPECT_TRUE(linkStatus().portOpen);
    EXPECT_EQ(linkStatus().lostSince, 0);
    EXPECT_TRUE(port->isRunning());
    // The loss, maybe a failed write or reopening, and "back".
    const size_t lines = install.errorLogLines() - linesBefore;
    EXPECT_GE(lines, 2u);
    EXPECT_LE(lines, 4u) << install.errorLogText();
    EXPECT_NE(install.errorLogText().find("serial port is back after"), std::string::npos);
    EXPECT_EQ(install.dataQueue().size(),
              2u);  // the half report of the dead line is not among them
}
