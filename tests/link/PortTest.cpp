// SerialPort as start-up uses it (create, start, the loop on its own thread)
// and the device failures that only a scripted line shows on demand.
#include <gtest/gtest.h>

#include <dirent.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Frames.h"
#include "core/Clock.h"
#include "support/ManualClock.h"
#include "core/Config.h"
#include "link/LinkState.h"
#include "link/SerialPort.h"
#include "support/ScriptedSerialDevice.h"
#include "support/Pty.h"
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
        ASSERT_TRUE(install_.config().set("DEFAULT", "machex", Value("00e04c6812ab")));
        auto device = std::make_unique<platform::ScriptedSerialDevice>();
        device_ = device.get();
        port_ = std::make_unique<SerialPort>(install_.config(), install_.dataQueue(),
                                             install_.commandQueue(), install_.trafficLog(),
                                             std::move(device));
        port_->setRelayStarter([](const QByteArray&, std::string&) { return true; });
        port_->setDownlinkSource([](const std::string&) { return std::optional<QByteArray>(); });
    }
    void TearDown() override {
        port_.reset();
        Clock::install(nullptr);
    }

    TestInstall install_{false};
    std::shared_ptr<ManualClock> clock_;
    platform::ScriptedSerialDevice* device_ = nullptr;
    std::unique_ptr<SerialPort> port_;
};

TEST_F(Scripted, FailingQueriesAndReadsLogOncePerPollAndKeepTheBuffer) {
    const QByteArray report = telemetryMessage(0x0909);
    device_->feed(report.left(30));
    device_->failQuery("line gone");
    device_->failRead("read broke");
    device_->feed(report.mid(30));
    const size_t before = install_.errorLogLines();
    EXPECT_EQ(port_->pollOnce(), PR::Held);
    EXPECT_EQ(port_->pollOnce(), PR::DeviceFailed);
    EXPECT_EQ(install_.errorLogLines(), before + 1);
    EXPECT_EQ(port_->pollOnce(), PR::DeviceFailed);
    EXPECT_EQ(install_.errorLogLines(), before + 2);
    EXPECT_EQ(port_->receiveBuffer(), report.left(30));
    EXPECT_EQ(port_->pollOnce(), PR::Replied);
    const std::string log = install_.errorLogText();
    EXPECT_NE(log.find("count query failed: line gone"), std::string::npos);
    EXPECT_NE(log.find("read failed: read broke"), std::string::npos);
    ASSERT_EQ(device_->written().size(), 1u);
    EXPECT_EQ(hexOf(device_->written()[0]), "60440909ff000003e9");
}

TEST_F(Scripted, FailedWriteIsLoggedAndNotRetold) {
    device_->setWriteFailure("write refused");
    device_->feed(telemetryMessage(0x0A0A));
    EXPECT_EQ(port_->pollOnce(), PR::Replied);
    EXPECT_EQ(install_.dataQueue().size(), 1u);  // the record is still queued
    EXPECT_NE(install_.errorLogText().find("serial write of 60440a0aff000003e9 failed: write refused"),
              std::string::npos);
    EXPECT_EQ(install_.trafficLogText().find("out:"), std::string::npos);
    EXPECT_TRUE(device_->written().empty());
}

TEST_F(Scripted, LightCommandThatCouldNotBeWrittenIsTriedOnceMore) {
    device_->setWriteFailure("write refused");
    install_.commandQueue().put(Record{{"alarm", 1}});
    EXPECT_EQ(port_->pollOnce(), PR::Idle);
    EXPECT_EQ(port_->commands().slot(GatewayCommands::Slot::on), uint16_t{1});
    device_->setWriteFailure("");
    clock_->advanceMillis(3000);
    EXPECT_EQ(port_->pollOnce(), PR::Idle);
    ASSERT_EQ(device_->written().size(), 1u);
    EXPECT_EQ(hexOf(device_->written()[0]), "40030001b26f33ff01");
}

TEST_F(Scripted, SelfCheckThatCouldNotBeWrittenTimesOut) {
    device_->setWriteFailure("write refused");
    install_.commandQueue().put(Record{{"alarm", 2}});
    EXPECT_EQ(port_->pollOnce(), PR::Idle);
    clock_->advanceMillis(7000);
    EXPECT_EQ(port_->pollOnce(), PR::Idle);
    EXPECT_EQ(install_.config().text("DATA", "lora_check_result"), "4");
}

TEST_F(Scripted, VanishedDeviceFailsEveryPollWithOneEntry) {
    device_->feed(telemetryMessage(0x0B0B).left(12));
    EXPECT_EQ(port_->pollOnce(), PR::Held);
    device_->vanish();
    const size_t before = install_.errorLogLines();
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(port_->pollOnce(), PR::DeviceFailed);
        EXPECT_EQ(install_.errorLogLines(), before + static_cast<size_t>(i));
    }
    EXPECT_EQ(port_->receiveBuffer().size(), 12);
}

TEST(PortCreate, RefusedWhenThePortCannotBeOpened) {
    struct Case {
        const char* name;
        const char* config;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"no serial_port", "[SERVER]\nbaudrate = 115200\n", "serial_port of section SERVER is missing"},
        {"baudrate not a number", "[SERVER]\nserial_port = /dev/null\nbaudrate = fast\n",
         "baudrate of section SERVER"},
        {"baudrate zero", "[SERVER]\nserial_port = /dev/null\nbaudrate = 0\n", "baudrate of section SERVER"},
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
                                       install.trafficLog(), "serialReader", error);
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
                                   install_.trafficLog(), "serialReader", error);
        ASSERT_NE(port_, nullptr) << error;
        port_->setRelayStarter([this](const QByteArray& m, std::string&) {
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

TEST_F(Running, UnpluggedDeviceNeitherFloodsTheLogNorSpins) {
    ASSERT_TRUE(port_->start());
    ASSERT_TRUE(waitUntil([&] { return port_->isRunning(); }, 2000));
    ASSERT_TRUE(pty_.write(telemetryMessage(0x0D0D).left(20)));
    EXPECT_TRUE(waitUntil([&] { return port_->polls() > 3; }, 3000));
    pty_.closeMaster();
    const size_t linesBefore = install_.errorLogLines();
    const uint64_t pollsBefore = port_->polls();
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const uint64_t polls = port_->polls() - pollsBefore;
    const size_t lines = install_.errorLogLines() - linesBefore;
    EXPECT_GE(polls, 1u);
    EXPECT_LE(lines, polls + 1);  // a poll may be half done at either end
    EXPECT_GE(lines, 1u);
    EXPECT_LT(cpu, wall / 2) << "the loop must sleep between polls";
    EXPECT_TRUE(port_->isRunning());
}
