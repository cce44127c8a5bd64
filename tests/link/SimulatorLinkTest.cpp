// The link thread and the gateway simulator on the two ends of one pty:
// version frame, telemetry and parameter reports, a downlink carried to the
// instrument and confirmed, and the gateway commands answered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "Frames.h"
#include "GatewaySim.h"
#include "core/Config.h"
#include "link/SerialPort.h"
#include "support/TestEnv.h"
#include "support/WaitUntil.h"

using ostrel::test::waitUntil;

using namespace ostrel;
using ostrel::test::Be;
using ostrel::test::TestInstall;

namespace {
sim::SimConfig simConfig(bool ackLight) {
    sim::SimConfig c;
    c.seed = 3;
    c.gapMillis = 150;
    c.ackLight = ackLight;
    c.checkResult = 2;
    c.instruments = sim::SimConfig::generate(2, 1, "normal", 1001);
    std::string error;
    EXPECT_TRUE(c.finish(error)) << error;
    return c;
}

class SimulatorLink : public ::testing::Test {
protected:
    void startBoth(bool ackLight) {
        sim_ = std::make_unique<sim::GatewaySim>(simConfig(ackLight), simLog_);
        std::string error;
        ASSERT_TRUE(sim_->open(error)) << error;
        simThread_ = std::thread([this] { sim_->run(stopSim_); });
        Config& config = install_.config();
        ASSERT_TRUE(config.set("SERVER", "serial_port", Value(sim_->devicePath())));
        ASSERT_TRUE(config.set("DEFAULT", "machex", Value("00e04c6812ab")));
        port_ = SerialPort::create(config, install_.dataQueue(), install_.commandQueue(),
                                   install_.trafficLog(), "serialReader", &error);
        ASSERT_NE(port_, nullptr) << error;
        port_->setRelayStarter([this](const QByteArray&, std::string*) {
            ++relayed_;
            return true;
        });
        // One pending pressure-alarm change for the first instrument.
        port_->setDownlinkSource([this](const std::string& productId) -> std::optional<QByteArray> {
            if (productId != "201001" || downlinkSent_.exchange(true)) return std::nullopt;
            return QByteArray("p4\0\0", 4) + Be().f32(0.2f).f32(1.5f).b;
        });
        ASSERT_TRUE(port_->start());
    }

    void TearDown() override {
        port_.reset();
        stopSim_ = true;
        if (simThread_.joinable()) simThread_.join();
    }

    // Waits for a queued record that satisfies `pred`, keeping the others.
    bool waitForRecord(const std::function<bool(const Record&)>& pred, int timeoutMs) {
        return waitUntil(
            [&] {
                while (std::optional<Record> r = install_.dataQueue().tryTake()) {
                    seen_.push_back(*r);
                    if (pred(*r)) return true;
                }
                return false;
            },
            timeoutMs);
    }

    TestInstall install_{false};
    std::ostringstream simLog_;
    std::unique_ptr<sim::GatewaySim> sim_;
    std::atomic<bool> stopSim_{false};
    std::thread simThread_;
    std::unique_ptr<SerialPort> port_;
    std::atomic<int> relayed_{0};
    std::atomic<bool> downlinkSent_{false};
    std::vector<Record> seen_;
};
}  // namespace

TEST_F(SimulatorLink, ReportsDownlinkAndCommandsEndToEnd) {
    startBoth(true);
    EXPECT_TRUE(waitUntil(
        [&] { return install_.config().text("DEFAULT", "lora_version") == "D2-GW-SIM-1.0.0     "; },
        5000));
    auto telemetryOf = [](const char* id) {
        return [id](const Record& r) {
            return r.get("uri") == Value("o2") && r.get("product_id") == Value(id);
        };
    };
    EXPECT_TRUE(waitForRecord(telemetryOf("201001"), 8000));
    EXPECT_TRUE(waitForRecord(telemetryOf("201002"), 8000));
    // The Content reply reaches the instrument, which reports the new limits back.
    EXPECT_TRUE(waitForRecord(
        [](const Record& r) {
            return r.get("uri") == Value("p4") && r.get("product_id") == Value("201001") &&
                   r.get("val") == Value("0.2,1.5");
        },
        8000));

    install_.commandQueue().put(Record{{"alarm", 2}});
    EXPECT_TRUE(waitUntil(
        [&] { return install_.config().text("DATA", "lora_check_result") == "2"; }, 8000));
    install_.commandQueue().put(Record{{"alarm", 4}});
    EXPECT_TRUE(waitUntil([&] { return install_.config().text("DATA", "mode") == "1"; }, 8000));
    install_.commandQueue().put(Record{{"alarm", 1}});
    // Acknowledged, so sent once only: wait past the re-send time.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    port_.reset();
    stopSim_ = true;
    simThread_.join();
    EXPECT_EQ(sim_->stats().lightCommands, 1);
    EXPECT_EQ(sim_->stats().selfChecks, 1);
    EXPECT_EQ(sim_->stats().modeCommands, 1);
    EXPECT_GE(sim_->stats().downlinksApplied, 1);
    EXPECT_EQ(sim_->stats().unknown, 0);
    EXPECT_EQ(sim_->stats().replies.count(0x86), 0u) << simLog_.str();
    EXPECT_GT(relayed_.load(), 0);
    // Once the instrument has the new limits it never reports the old ones
    // again (its start-up reports still waiting are not sent as they were).
    while (std::optional<Record> r = install_.dataQueue().tryTake()) seen_.push_back(*r);
    bool changed = false;
    for (const Record& r : seen_) {
        if (r.get("uri") != Value("p4") || r.get("product_id") != Value("201001")) continue;
        if (r.get("val") == Value("0.2,1.5"))
            changed = true;
        else
            EXPECT_FALSE(changed) << "p4 reported as " << r.get("val").toText()
                                  << " after the change\n"
                                  << simLog_.str();
    }
    EXPECT_TRUE(changed);
}

TEST_F(SimulatorLink, UnansweredLightIsSentTwiceAndTheSimulatorSurvivesAReconnect) {
    startBoth(false);
    ASSERT_TRUE(waitUntil([&] { return sim_->connected(); }, 5000));
    install_.commandQueue().put(Record{{"alarm", 1}});
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    // The PC goes away and comes back on the same device.
    port_.reset();
    ASSERT_TRUE(waitUntil([&] { return !sim_->connected(); }, 3000));
    while (install_.dataQueue().tryTake()) {
    }
    std::string error;
    port_ = SerialPort::create(install_.config(), install_.dataQueue(), install_.commandQueue(),
                               install_.trafficLog(), "serialReader", &error);
    ASSERT_NE(port_, nullptr) << error;
    port_->setRelayStarter([](const QByteArray&, std::string*) { return true; });
    port_->setDownlinkSource([](const std::string&) { return std::optional<QByteArray>(); });
    ASSERT_TRUE(port_->start());
    EXPECT_TRUE(waitUntil([&] { return sim_->connected(); }, 3000));
    EXPECT_TRUE(waitForRecord([](const Record& r) { return r.get("uri") == Value("o2"); }, 8000));
    port_.reset();
    stopSim_ = true;
    simThread_.join();
    EXPECT_EQ(sim_->stats().lightCommands, 2) << simLog_.str();
    EXPECT_EQ(sim_->stats().connects, 2);
}
