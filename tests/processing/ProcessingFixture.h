#pragma once
// A processing thread on a temporary installation: the built database, a
// manual clock, a registered main window that records its messages, a relay
// peer and a web-service listener on 127.0.0.1.
// Threading: test thread only; helper threads are waited for in settle().

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackPeers.h"
#include "core/Clock.h"
#include "core/Value.h"
#include "processing/handleDataThread.h"
#include "support/ManualClock.h"
#include "support/TestEnv.h"
#include "support/UdpPeer.h"

namespace ostrel::test {

using Message = std::pair<int, uint32_t>;  // code, device number

class ProcessingFixture : public ::testing::Test {
public:
    static constexpr int64_t kStartSeconds = 1700000000;

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Builds the processing thread anew (after configuration changes).
    void rebuild();

    // A measurement record as the telemetry decoder makes it.
    static Record o2(const std::string& pid, std::initializer_list<Record::Entry> overrides = {});
    // A parameter record as the parameter decoders make it.
    static Record param(const std::string& pid, const std::string& uri, Value val);

    // Queues the record, runs one pass and waits for the helper threads.
    void deliver(Record record);
    // Waits (bounded) until the notification and fetch threads have ended,
    // pumping the window's events meanwhile.
    void settle();

    // Messages the window got since the last call, sorted.
    std::vector<Message> takeMessages();
    // `alarm` values of the gateway commands queued since the last call, in order.
    std::vector<int64_t> takeCommands();

    Record row(const std::string& pid);
    Records query(const std::string& sql, const std::vector<Value>& params = {});
    int64_t scalar(const std::string& sql, const std::vector<Value>& params = {});
    // Writes base data into the instrument's row, as the cloud fetch does.
    void setBaseData(const std::string& pid, Record values);
    bool exec(const std::string& sql, const std::vector<Value>& params = {});

    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<UdpPeer> relay;
    std::unique_ptr<ConnectionCounter> web;
    std::unique_ptr<TestInstall> install;
    std::unique_ptr<QObject> window;
    std::unique_ptr<handleDataThread> proc;

private:
    std::vector<Message> messages_;
};

}  // namespace ostrel::test
