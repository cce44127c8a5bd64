// A parameter change travelling to the instrument: a pending entry (from the
// console's store operation or handed down by the cloud relay) goes out in the
// Content reply to the next report, the simulated instrument takes it over and
// reports it back, and the entry is closed with "3".
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "Station.h"
#include "core/AppContext.h"
#include "core/ErrorLog.h"
#include "store/DBSqlHandle.h"
#include "support/WaitUntil.h"

using namespace ostrel;
using namespace ostrel::e2e;
using ostrel::test::waitUntil;

namespace {

const char* const kTank = R"({
  "seed": 11, "gap_ms": 150,
  "instruments": [
    {"device": 1001, "interval": 2, "scenario": "normal", "sensor_type": 0, "level": 40,
     "pressure": 0.6, "temperature": -150, "full_scale": 1.6, "alarm_low": 0.1, "alarm_high": 1.2}
  ]
})";
const char* const kTankCloud =
    "201001|一号罐|V-1001|LT-PT-300|media=1|vessel_type=0|vessel_diameter=2000|nominal_volume=2000";

struct Change {
    const char* name;
    bool fromConsole;         // else handed down by the relay in a record list
    const char* val;          // the requested pressure alarm limits
    const char* downlinkHex;  // what the Content reply carries after the device number
    long long cloudId;
    int creator;
};

const Change kChanges[] = {
    // "p4" padded to 4 bytes, then the two limits as singles: 0.2f, 1.4f.
    {"console", true, "0.2,1.4", "703400003e4ccccd3fb33333", 0, 0},
    // 0.3f, 1.5f; the relay repeats the record, which is stored once.
    {"cloud", false, "0.3,1.5", "703400003e99999a3fc00000", 4242, 1},
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

// The instrument holds the limits as singles and writes them its own way
// ("0.200000003"): the same values as the request once narrowed to singles.
bool sameSingles(const std::string& a, const std::string& b) {
    auto parts = [](const std::string& t) {
        std::vector<float> out;
        std::stringstream in(t);
        std::string p;
        while (std::getline(in, p, ',')) out.push_back(std::stof(p));
        return out;
    };
    return parts(a) == parts(b);
}

class ConfigChange : public ::testing::TestWithParam<Change> {
protected:
    void TearDown() override {
        if (HasFailure() && station_) std::cerr << station_->diagnostics();
    }
    std::unique_ptr<Station> station_;
    ostrel::test::TempDir ownLog_;
};

TEST_P(ConfigChange, PendingEntryReachesTheInstrumentAndIsClosedWhenReportedBack) {
    const Change& c = GetParam();
    Station::Options o;
    o.gatewayJson = kTank;
    o.webInstruments = {kTankCloud};
    if (!c.fromConsole)
        o.cloudArgs = {"--config-every",   "4",
                       "--config-product", "201001",
                       "--config-id",      std::to_string(c.cloudId),
                       "--config-uri",     "p4",
                       "--config-param",   "pressure_alarm",
                       "--config-val",     c.val};
    station_ = std::make_unique<Station>(o);
    std::string error;
    ASSERT_TRUE(station_->start(error)) << error;
    ASSERT_TRUE(waitUntil(
        [&] {
            return station_->count(
                       "SELECT count(*) FROM realtime_data WHERE product_id = '201001'") == 1;
        },
        30000));

    if (c.fromConsole) {
        // The same store operation the configuration pages call, on the installed database.
        ASSERT_TRUE(ErrorLog::open(ownLog_.path()));
        AppContext::instance().baseDir = station_->base();
        ASSERT_TRUE(DBSqlHandle::inserConfigLog({Record{{"product_id", Value("201001")},
                                                        {"uri", Value("p4")},
                                                        {"col_name", Value("pressure_alarm")},
                                                        {"val", Value(c.val)}}}));
    }

    const std::string entrySql =
        "SELECT status, end_time, cloud_id, creator_id FROM device_config_log WHERE product_id = "
        "'201001' AND "
        "col_name = 'pressure_alarm' AND val = ?";
    ASSERT_TRUE(waitUntil(
        [&] {
            const Records r = station_->rows(entrySql, {Value(c.val)});
            return !r.empty() && r.back().get("status").toText() == "3";
        },
        40000))
        << "entry not closed";
    const Records entries = station_->rows(entrySql, {Value(c.val)});
    ASSERT_EQ(entries.size(), 1u) << "one entry, even when the relay repeats it";
    EXPECT_FALSE(entries[0].get("end_time").isNull());
    EXPECT_EQ(entries[0].get("cloud_id").asInt(), c.cloudId);
    EXPECT_EQ(entries[0].get("creator_id").asInt(), c.creator);

    // On the line: a Content reply with the downlink, the instrument took it
    // over and reported the new limits back.
    const std::vector<GatewayEvent> events = station_->gatewayEvents();
    const GatewayEvent* content = nullptr;
    const GatewayEvent* applied = nullptr;
    const GatewayEvent* reportedBack = nullptr;
    for (const GatewayEvent& e : events) {
        if (!content && e.kind == GatewayEvent::Kind::Reply && e.what == "Content") content = &e;
        if (content && !applied && e.kind == GatewayEvent::Kind::Applied) applied = &e;
        if (applied && !reportedBack && e.kind == GatewayEvent::Kind::Sent && e.what == "report" &&
            e.uri == "p4")
            reportedBack = &e;
    }
    ASSERT_NE(content, nullptr) << "no Content reply";
    EXPECT_EQ(content->hex.substr(0, 4), "6045");
    EXPECT_EQ(content->hex.substr(8), std::string("ff000003e9") + c.downlinkHex);
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(applied->productId, "201001");
    EXPECT_EQ(applied->uri, "p4");
    EXPECT_TRUE(sameSingles(applied->value, c.val)) << applied->value;
    ASSERT_NE(reportedBack, nullptr) << "the instrument did not report p4 back";
    EXPECT_TRUE(sameSingles(reportedBack->value, c.val)) << reportedBack->value;

    EXPECT_TRUE(waitUntil(
        [&] {
            const Records r = station_->rows(
                "SELECT pressure_alarm FROM realtime_data WHERE product_id = '201001'");
            return !r.empty() && r[0].get("pressure_alarm").toText() == c.val;
        },
        10000));

    // Closed means no longer sent: reports after the report-back are answered
    // Changed again.
    const size_t after = reportedBack->line;
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::vector<GatewayEvent> now = station_->gatewayEvents();
            std::string last;
            for (const GatewayEvent& t : now) {
                if (t.kind != GatewayEvent::Kind::Sent || t.what != "telemetry" || t.line <= after)
                    continue;
                for (const GatewayEvent& r : now)
                    if (r.kind == GatewayEvent::Kind::Reply && r.id == t.id) last = r.what;
            }
            return last == "Changed";
        },
        15000));
}

INSTANTIATE_TEST_SUITE_P(Writers, ConfigChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
