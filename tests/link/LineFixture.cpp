#include "LineFixture.h"

#include <QCoreApplication>

#include <sstream>

namespace ostrel::test {

void LineFixture::SetUp() {
    // The Qt port wants an event dispatcher on its thread, even though it is
    // only ever driven by waits here.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_link";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    clock_ = std::make_shared<ManualClock>(kStartMillis);
    Clock::install(clock_);
    ASSERT_TRUE(pty_.ok()) << pty_.error();
    ASSERT_TRUE(install_.config().set("DEFAULT", "machex", Value("00e04c6812ab")));
    auto device = std::make_unique<platform::QtSerialDevice>();
    std::string error;
    ASSERT_TRUE(device->open(pty_.slavePath(), 115200, &error)) << error;
    device_ = device.get();
    port_ = std::make_unique<SerialPort>(install_.config(), install_.dataQueue(),
                                         install_.commandQueue(), install_.trafficLog(),
                                         std::move(device));
    port_->setRelayStarter([this](const QByteArray& message, std::string* e) {
        if (!relayWorks_) {
            if (e) *e = "no thread for the relay";
            return false;
        }
        relayed_.push_back(message);
        return true;
    });
    port_->setDownlinkSource([this](const std::string& productId) {
        downlinkAsked_.push_back(productId);
        return downlink_;
    });
}

void LineFixture::TearDown() {
    port_.reset();
    Clock::install(nullptr);
}

SerialPort::PollResult LineFixture::deliver(const QByteArray& bytes) {
    EXPECT_TRUE(pty_.write(bytes));
    EXPECT_TRUE(device_->waitForBytes(bytes.size(), 2000)) << "bytes did not reach the port";
    return port_->pollOnce();
}

SerialPort::PollResult LineFixture::idle() { return port_->pollOnce(); }

QByteArray LineFixture::written(int count) { return pty_.read(count, 2000); }

std::vector<std::string> LineFixture::traffic() const {
    std::vector<std::string> out;
    std::istringstream in(install_.trafficLogText());
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(" ==== ");
        if (at != std::string::npos) out.push_back(line.substr(at + 6));
    }
    return out;
}

std::vector<std::string> LineFixture::trafficOut() const {
    std::vector<std::string> out;
    for (const std::string& m : traffic())
        if (m.rfind("out:", 0) == 0) out.push_back(m.substr(4));
    return out;
}

std::vector<Record> LineFixture::takeData() {
    std::vector<Record> out;
    while (std::optional<Record> r = install_.dataQueue().tryTake()) out.push_back(*r);
    return out;
}

}  // namespace ostrel::test
