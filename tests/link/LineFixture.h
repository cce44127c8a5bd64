#pragma once
// A SerialPort on the slave side of a real pty, driven one poll at a time,
// with a manual clock, the relay senders and downlink recorded.
// Threading: the test thread only (it owns the port and its device).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "link/SerialPort.h"
#include "platform/QtSerialDevice.h"
#include "support/ManualClock.h"
#include "support/Pty.h"
#include "support/TestEnv.h"

namespace ostrel::test {

class LineFixture : public ::testing::Test {
protected:
    static constexpr int64_t kStartMillis = 1700000000000;

    void SetUp() override;
    void TearDown() override;

    // One read's worth of bytes onto the line, seen by the port, then one poll.
    SerialPort::PollResult deliver(const QByteArray& bytes);
    // An idle poll (nothing on the line).
    SerialPort::PollResult idle();
    // What the port wrote back, waiting up to 2 s for `count` bytes.
    QByteArray written(int count);

    // Messages of the traffic log in order, without their time stamps.
    std::vector<std::string> traffic() const;
    std::vector<std::string> trafficOut() const;
    std::string errors() const { return install_.errorLogText(); }
    size_t errorLines() const { return install_.errorLogLines(); }
    std::vector<Record> takeData();

    void advanceSeconds(int64_t s) { clock_->advanceMillis(s * 1000); }
    int64_t nowSeconds() const { return clock_->nowMillis() / 1000; }

    TestInstall install_{true};
    std::shared_ptr<ManualClock> clock_;
    Pty pty_;
    platform::QtSerialDevice* device_ = nullptr;
    std::unique_ptr<SerialPort> port_;
    std::vector<QByteArray> relayed_;
    std::vector<std::string> downlinkAsked_;
    std::optional<QByteArray> downlink_;
    bool relayWorks_ = true;
};

}  // namespace ostrel::test
