// A cloud outage: the relay stops answering, the program keeps what it could
// not deliver in rowdata_send, and once the relay answers again the resend
// cycle (shortened through the program's test hook) delivers and drains it.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "Station.h"
#include "support/WaitUntil.h"

using namespace ostrel;
using namespace ostrel::e2e;
using ostrel::test::waitUntil;

namespace {

const char* const kTank = R"({
  "seed": 5, "gap_ms": 150,
  "instruments": [
    {"device": 1001, "interval": 2, "scenario": "normal", "sensor_type": 0, "level": 70,
     "pressure": 0.5, "temperature": -150, "full_scale": 1.6, "alarm_low": 0.1, "alarm_high": 1.2}
  ]
})";

class CloudOutage : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure() && station_) std::cerr << station_->diagnostics();
    }
    size_t linesOf(CloudEvent::Kind kind) const {
        size_t line = 0;
        for (const CloudEvent& e : station_->cloudEvents())
            if (e.kind == kind) line = e.line;
        return line;
    }
    std::unique_ptr<Station> station_;
};

TEST_F(CloudOutage, UndeliveredMessagesAreStoredAndDrainedByTheResendCycleWhenTheRelayIsBack) {
    Station::Options o;
    o.gatewayJson = kTank;
    o.webInstruments = {"201001|一号罐|V-1001|LT-PT-300"};
    o.resendSeconds = "4";
    station_ = std::make_unique<Station>(o);
    std::string error;
    ASSERT_TRUE(station_->start(error)) << error;

    // While the relay answers, nothing is kept for resending.
    ASSERT_TRUE(waitUntil(
        [&] {
            int answers = 0;
            for (const CloudEvent& e : station_->cloudEvents())
                answers += e.kind == CloudEvent::Kind::Answer;
            return answers >= 3;
        },
        30000));
    EXPECT_EQ(station_->count("SELECT count(*) FROM rowdata_send"), 0);

    ASSERT_TRUE(station_->cloudCommand("silent"));
    ASSERT_TRUE(
        waitUntil([&] { return station_->count("SELECT count(*) FROM rowdata_send") >= 3; }, 40000))
        << "undelivered messages not stored";
    const Records stored =
        station_->rows("SELECT id, content, is_send, res FROM rowdata_send ORDER BY id");
    ASSERT_GE(stored.size(), 3u);
    for (const Record& r : stored) {
        EXPECT_EQ(r.get("is_send").toText(), "N") << r.get("id").toText();
        EXPECT_TRUE(r.get("res").isNull() || r.get("res").toText().empty())
            << r.get("res").toText();
    }

    // A resend cycle during the outage fails too and keeps every row.
    ASSERT_TRUE(waitUntil(
        [&] { return station_->errorLog().find("send fail") != std::string::npos; }, 20000))
        << "no failed resend logged";
    for (const Record& r : stored)
        EXPECT_EQ(station_->count("SELECT count(*) FROM rowdata_send WHERE id = ?", {r.get("id")}),
                  1)
            << "row " << r.get("id").toText() << " lost during the outage";

    ASSERT_TRUE(station_->cloudCommand("answer"));
    ASSERT_TRUE(
        waitUntil([&] { return station_->count("SELECT count(*) FROM rowdata_send") == 0; }, 60000))
        << station_->count("SELECT count(*) FROM rowdata_send") << " messages still stored";

    // Each stored message reached the relay again, after it came back, and was answered.
    const size_t back = linesOf(CloudEvent::Kind::Answering);
    const std::vector<CloudEvent> events = station_->cloudEvents();
    for (const Record& r : stored) {
        const std::string content = r.get("content").toText();
        std::set<int> numbers;
        for (const CloudEvent& e : events)
            if (e.kind == CloudEvent::Kind::Datagram && e.line > back && e.hex == content)
                numbers.insert(e.number);
        bool answered = false;
        for (const CloudEvent& e : events)
            answered = answered || (e.kind == CloudEvent::Kind::Answer && numbers.count(e.number));
        EXPECT_TRUE(answered) << "stored message " << r.get("id").toText()
                              << " not resent: " << content;
    }
}

}  // namespace

namespace {

struct HookCase {
    const char* value;
    const char* logged;  // the entry the start writes
};

const HookCase kHookCases[] = {
    {"4", "test hook: resend cycle every 4 s"},
    {"0", "OSTREL_TEST_RESEND_SECONDS ignored, not 1 to 300: 0"},
    {"-5", "OSTREL_TEST_RESEND_SECONDS ignored, not 1 to 300: -5"},
    {"301", "OSTREL_TEST_RESEND_SECONDS ignored, not 1 to 300: 301"},
    {"12x", "OSTREL_TEST_RESEND_SECONDS ignored, not 1 to 300: 12x"},
};

TEST_F(CloudOutage, ResendHookValuesAreLoggedAndBadOnesIgnoredWithoutStoppingTheStart) {
    Station::Options o;
    o.gatewayJson = kTank;
    station_ = std::make_unique<Station>(o);
    std::string error;
    ASSERT_TRUE(station_->start(error)) << error;
    EXPECT_EQ(station_->errorLog().find("OSTREL_TEST_RESEND_SECONDS"), std::string::npos);
    EXPECT_EQ(station_->errorLog().find("test hook"), std::string::npos);
    for (const HookCase& c : kHookCases) {
        SCOPED_TRACE(c.value);
        station_->killProgram();
        const size_t before = station_->errorLog().size();
        station_->setResendSeconds(c.value);
        ASSERT_TRUE(station_->startProgram(error)) << error;
        EXPECT_TRUE(waitUntil(
            [&] { return station_->errorLog().find(c.logged, before) != std::string::npos; },
            10000))
            << station_->errorLog().substr(before);
    }
}

// The installed program has no test hooks: the variable changes nothing.
TEST_F(CloudOutage, InstalledProgramIgnoresTheResendVariable) {
    Station::Options o;
    o.gatewayJson = kTank;
    o.resendSeconds = "4";
    o.shippedProgram = true;
    station_ = std::make_unique<Station>(o);
    std::string error;
    ASSERT_TRUE(station_->start(error)) << error;
    // A stored report means the processing thread runs: the hook came before it.
    ASSERT_TRUE(
        waitUntil([&] { return station_->count("SELECT count(*) FROM his_data") >= 1; }, 30000));
    EXPECT_TRUE(station_->programRunning());
    EXPECT_EQ(station_->errorLog().find("test hook"), std::string::npos) << station_->errorLog();
    EXPECT_EQ(station_->errorLog().find("OSTREL_TEST_RESEND_SECONDS"), std::string::npos);
}

}  // namespace
