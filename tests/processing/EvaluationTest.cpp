// Telemetry evaluation through the real store: the alarm sequence, the light
// commands and window messages, reed-chain heights, contents, temperature
// models, failures that drop a report, and the racing acknowledgement.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ProcessingFixture.h"
#include "core/Config.h"
#include "link/TelemetryDecoder.h"
#include "processing/dataParseUtil.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

const Value N;
constexpr int REFRESH = 50075;
constexpr int ALARM = 50076;

using EvaluationTest = ProcessingFixture;

std::vector<Message> msgs(uint32_t device, bool alarm) {
    std::vector<Message> m{{REFRESH, device}};
    if (alarm) m.push_back({ALARM, device});
    return m;
}

int64_t hisRows(ProcessingFixture& f, const std::string& pid) {
    return f.scalar("SELECT COUNT(*) FROM his_data WHERE product_id = ?", {Value(pid)});
}

TEST_F(EvaluationTest, FirstReportIsStoredAndAnnouncedWithoutDecision) {
    const std::string pid = "20123456";
    deliver(o2(pid, {{"pressure", -32768}}));
    Record r = row(pid);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.get("pressure_status"), Value(120));
    EXPECT_EQ(r.get("temperature_status"), Value(132));  // no product version yet
    EXPECT_EQ(r.get("pressure"), Value(-32768.0));
    EXPECT_EQ(r.get("quality"), Value(-32768.0));
    for (const char* key :
         {"pressure_confirm", "temperature_confirm", "percent_confirm", "maxneedkg"})
        EXPECT_TRUE(r.get(key).isNull()) << key;
    EXPECT_EQ(hisRows(*this, pid), 1);
    EXPECT_EQ(takeCommands(), std::vector<int64_t>{});
    EXPECT_EQ(takeMessages(), msgs(123456, false));
    EXPECT_EQ(web->count(), 1) << "the base data fetch was not started";
}

struct AlarmStep {
    const char* name;
    bool acknowledgeBefore;
    Value pressure;
    int status;
    Value confirm;
    std::vector<int64_t> commands;
    bool alarmMessage;
};

// Sensor type 0 gives a full scale of 1.7 MPa once the instrument reported it.
TEST_F(EvaluationTest, AlarmSequenceOfOneInstrument) {
    const std::string pid = "20123456";
    deliver(o2(pid, {{"pressure", -32768}}));
    deliver(param(pid, "s9", 0));
    setBaseData(
        pid,
        {{"vessel_type", 0}, {"vessel_diameter", 2000}, {"nominal_volume", 1000}, {"media", 0}});
    takeMessages();
    takeCommands();
    const int webBefore = web->count();
    const std::vector<AlarmStep> steps = {
        {"second report still over range", false, 5.0, 120, 1, {1}, true},
        {"over range again, unacknowledged", false, 5.0, 120, 1, {1}, true},
        {"acknowledged, same status", true, 5.0, 120, 2, {}, false},
        {"acknowledged stays silent", false, 5.0, 120, 2, {}, false},
        {"another abnormal status", false, -0.5, 121, 1, {1}, true},
        {"back to normal, no other alarm", false, 0.5, 0, 0, {0}, false},
        {"normal stays quiet", false, 0.6, 0, 0, {}, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.acknowledgeBefore) {
            ASSERT_TRUE(exec("UPDATE realtime_data SET pressure_confirm = 2 WHERE product_id = ?",
                             {Value(pid)}));
        }
        deliver(o2(pid, {{"pressure", s.pressure}}));
        Record r = row(pid);
        EXPECT_EQ(r.get("pressure_status"), Value(s.status));
        EXPECT_EQ(r.get("pressure_confirm"), s.confirm);
        EXPECT_EQ(r.get("percent_confirm"), Value(0));
        EXPECT_EQ(r.get("temperature_confirm"), Value(0));
        EXPECT_EQ(takeCommands(), s.commands);
        EXPECT_EQ(takeMessages(), msgs(123456, s.alarmMessage));
    }
    EXPECT_EQ(web->count(), webBefore) << "complete vessel data must not be fetched again";
    EXPECT_EQ(hisRows(*this, pid), 1 + static_cast<int64_t>(steps.size()));
}

struct ClearStep {
    const char* name;
    const char* pid;
    bool acknowledgeBefore;
    double pressure;
    std::vector<int64_t> commands;
};

TEST_F(EvaluationTest, LightGoesOffOnlyWhenNoInstrumentAlarmIsLeft) {
    for (const char* pid : {"2011", "2022"}) {
        deliver(o2(pid));
        deliver(param(pid, "s9", 0));
    }
    const std::vector<ClearStep> steps = {
        {"first alarms", "2011", false, 5.0, {1}},
        {"second alarms", "2022", false, 5.0, {1}},
        {"first clears, second still open", "2011", false, 0.5, {}},
        {"second clears: last alarm gone", "2022", false, 0.5, {0}},
        {"first alarms again", "2011", false, 5.0, {1}},
        {"acknowledged alarm clears: console switches the light", "2011", true, 0.5, {}},
    };
    takeCommands();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.acknowledgeBefore) {
            ASSERT_TRUE(exec("UPDATE realtime_data SET pressure_confirm = 2 WHERE product_id = ?",
                             {Value(s.pid)}));
        }
        deliver(o2(s.pid, {{"pressure", s.pressure}}));
        EXPECT_EQ(takeCommands(), s.commands);
    }
}

struct ReedCase {
    const char* name;
    int type;
    Value reading;
    int status;
    Value hisHeight;
    Value rowHeight;
    bool contents;
};

TEST_F(EvaluationTest, ReedChainHeightsAndOverDiameterRule) {
    const std::string pid = "20777";
    deliver(o2(pid));
    setBaseData(
        pid,
        {{"vessel_type", 0}, {"vessel_diameter", 100}, {"nominal_volume", 1000}, {"media", 0}});
    const std::vector<ReedCase> cases = {
        {"type 2 truncates", 2, 125, 0, 1, 1, true},
        {"type 3 at exactly 500 mm over", 3, 300, 0, 60, 60, true},
        {"type 3 over by 510 mm", 3, 305, 116, 61, 61, false},
        {"type 3 decoder reading 310", 3, 310, 116, 62, 62, false},
        {"type 4", 4, 100, 0, 15, 15, true},
        {"missing reading keeps the stored height", 2, -32768, 116, N, 15, false},
        {"negative reading", 3, -5, 116, N, 15, false},
        {"zero reading", 2, 0, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deliver(o2(pid, {{"l_sensor_type", c.type}, {"l_sensor_val", c.reading}}));
        Records his = query(
            "SELECT liquid_height, percent_status, quality FROM his_data "
            "WHERE product_id = ? ORDER BY rowid DESC LIMIT 1",
            {Value(pid)});
        ASSERT_EQ(his.size(), 1u);
        EXPECT_EQ(his[0].get("liquid_height"), c.hisHeight);
        EXPECT_EQ(his[0].get("percent_status"), Value(c.status));
        Record r = row(pid);
        EXPECT_EQ(r.get("liquid_height"), c.rowHeight);
        EXPECT_EQ(r.get("percent_status"), Value(c.status));
        if (c.contents) {
            EXPECT_EQ(r.get("quality"), Value(211.0));
            EXPECT_EQ(r.get("maxneedkg"), Value(168.8));
        } else {
            EXPECT_EQ(r.get("quality"), Value(-32768.0));
            EXPECT_EQ(r.get("maxneedkg"), Value(-1.0));
        }
    }
}

// A telemetry payload as the gateway link hands it to the decoder: the 40
// bytes of the line and the 4-byte receive time.
QByteArray telemetryPayload(uint32_t device, int sensorType, int16_t raw, uint32_t time) {
    QByteArray p(44, '\0');
    auto put16 = [&p](int at, int16_t v) {
        p[at] = static_cast<char>((v >> 8) & 0xFF);
        p[at + 1] = static_cast<char>(v & 0xFF);
    };
    auto put32 = [&p](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    };
    put32(0, device);
    p[5] = static_cast<char>(sensorType);
    put16(6, raw);
    put16(8, 500);    // 50.0 %
    put16(10, 500);   // 0.5 MPa
    put16(12, -200);  // -20.0 degrees
    p[39] = static_cast<char>(200);
    put32(40, time);
    return p;
}

struct DecodedReedCase {
    const char* name;
    int type;
    int16_t raw;
    int status;
    Value height;
};

// The decoder scales reed-chain types 2 and 3 by 10 before the evaluation
// applies its own factors.
TEST_F(EvaluationTest, ReedChainReadingsFromTheDecoder) {
    const std::string pid = "20778";
    deliver(o2(pid));
    setBaseData(
        pid,
        {{"vessel_type", 0}, {"vessel_diameter", 100}, {"nominal_volume", 1000}, {"media", 0}});
    const std::vector<DecodedReedCase> cases = {
        {"type 2 raw 19", 2, 19, 0, 1},
        {"type 3 raw 30: exactly 500 mm over", 3, 30, 0, 60},
        {"type 3 raw 31: 520 mm over", 3, 31, 116, 62},
        {"type 4 raw 400", 4, 400, 0, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record decoded;
        std::string error;
        ASSERT_TRUE(TelemetryDecoder::decode(telemetryPayload(778, c.type, c.raw, 1700000500),
                                             decoded, &error))
            << error;
        deliver(decoded);
        Record r = row(pid);
        EXPECT_EQ(r.get("percent_status"), Value(c.status));
        EXPECT_EQ(r.get("liquid_height"), c.height);
    }
}

struct ContentsCase {
    const char* name;
    Record base;
    Record report;
    Value quality;
    Value maxneedkg;
    bool fetches;
};

TEST_F(EvaluationTest, ContentsAndBaseDataFetch) {
    const Record lng{
        {"vessel_type", 0}, {"vessel_diameter", 2000}, {"nominal_volume", 1000}, {"media", 0}};
    auto with = [](Record r, std::initializer_list<Record::Entry> more) {
        for (const auto& e : more) r.set(e.first, e.second);
        return r;
    };
    const std::vector<ContentsCase> cases = {
        {"LNG half full", lng, {{"percent", 50.0}}, 211.0, 168.8, false},
        {"LNG over the fill limit", lng, {{"percent", 95.0}}, 400.9, -21.1, false},
        {"N2",
         with(lng, {{"media", 1}, {"nominal_volume", 2000}}),
         {{"percent", 45.5}},
         733.5,
         717.4,
         false},
        {"H2 with user density",
         with(lng, {{"media", 7}, {"user_density", 0.07}}),
         {{"percent", 50.0}},
         35.0,
         28.0,
         false},
        {"User without density",
         with(lng, {{"media", 6}}),
         {{"percent", 50.0}},
         -32768.0,
         -32768.0,
         false},
        {"missing level", lng, {{"percent", -32768}}, -32768.0, -1.0, false},
        {"level sensor fault", lng, {{"l_sensor_val", -32768}}, -32768.0, -1.0, false},
        {"nominal volume 0",
         with(lng, {{"nominal_volume", 0}}),
         {{"percent", 50.0}},
         -32768.0,
         -1.0,
         true},
        {"no vessel diameter",
         with(lng, {{"vessel_diameter", N}}),
         {{"percent", 50.0}},
         -32768.0,
         -1.0,
         true},
        {"no medium", with(lng, {{"media", N}}), {{"percent", 50.0}}, -32768.0, -1.0, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pid = "2030" + std::to_string(n++);
        deliver(o2(pid));
        // A new row gets vessel_type 0; clear what the case leaves out.
        ASSERT_TRUE(
            exec("UPDATE realtime_data SET vessel_diameter = NULL, nominal_volume = NULL, "
                 "media = NULL WHERE product_id = ?",
                 {Value(pid)}));
        Record base;
        for (const auto& [k, v] : c.base)
            if (!v.isNull()) base.set(k, v);
        setBaseData(pid, base);
        Record report = o2(pid);
        for (const auto& [k, v] : c.report) report.set(k, v);
        const int before = web->count();
        deliver(report);
        Record r = row(pid);
        EXPECT_EQ(r.get("quality"), c.quality);
        EXPECT_EQ(r.get("maxneedkg"), c.maxneedkg);
        EXPECT_EQ(r.get("quality_status"), Value(0));
        Records his =
            query("SELECT quality FROM his_data WHERE product_id = ? ORDER BY rowid DESC LIMIT 1",
                  {Value(pid)});
        ASSERT_EQ(his.size(), 1u);
        EXPECT_EQ(his[0].get("quality"), c.quality);
        EXPECT_EQ(web->count() - before, c.fetches ? 1 : 0);
    }
}

TEST_F(EvaluationTest, IncompleteVesselDataFetchesWithEveryReport) {
    const std::string pid = "20404";
    deliver(o2(pid));
    for (int i = 0; i < 3; ++i) deliver(o2(pid));
    EXPECT_EQ(web->count(), 4);
}

struct LevelLimitCase {
    const char* name;
    double percent;
    int status;
    std::vector<int64_t> commands;
};

TEST_F(EvaluationTest, LevelLimitsRaiseLevelAlarms) {
    const std::string pid = "20505";
    deliver(o2(pid));
    setBaseData(pid, {{"vessel_diameter", 2000},
                      {"nominal_volume", 1000},
                      {"media", 0},
                      {"liquid_alarm", "10,90"}});
    takeCommands();
    const std::vector<LevelLimitCase> cases = {
        {"high level", 95.0, 2, {1}},
        {"low level", 10.0, 1, {1}},
        {"normal again", 50.0, 0, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deliver(o2(pid, {{"percent", c.percent}}));
        Record r = row(pid);
        EXPECT_EQ(r.get("percent_status"), Value(c.status));
        EXPECT_EQ(r.get("percent_confirm"), Value(c.status == 0 ? 0 : 1));
        EXPECT_EQ(takeCommands(), c.commands);
    }
}

struct DropCase {
    const char* name;
    const char* column;
    Value stored;
    const char* logText;
};

TEST_F(EvaluationTest, UnreadableSettingsDropTheReport) {
    const std::vector<DropCase> cases = {
        {"level limit part not whole", "liquid_alarm", "10.5,90", "liquid_alarm '10.5,90'"},
        {"pressure sensor type text", "psensor_type", "abc",
         "psensor_type 'abc' is not a whole number"},
        {"pressure sensor type fractional", "psensor_type", 1.5,
         "psensor_type '1.5' is not a whole number"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pid = "2060" + std::to_string(n++);
        deliver(o2(pid));
        setBaseData(pid, {{"vessel_diameter", 2000}, {"nominal_volume", 1000}, {"media", 0}});
        ASSERT_TRUE(
            exec(std::string("UPDATE realtime_data SET ") + c.column + " = ? WHERE product_id = ?",
                 {c.stored, Value(pid)}));
        const Record before = row(pid);
        deliver(o2(pid, {{"pressure", 1.0}, {"percent", 60.0}}));
        EXPECT_EQ(hisRows(*this, pid), 1) << "nothing of a dropped report is stored";
        EXPECT_EQ(row(pid), before);
        EXPECT_NE(install->errorLogText().find(c.logText), std::string::npos);
        EXPECT_EQ(takeCommands(), std::vector<int64_t>{});
    }
}

TEST_F(EvaluationTest, UnknownLevelSensorTypeIsLoggedAndCountsAsNormal) {
    const std::string pid = "20808";
    deliver(o2(pid));
    Record report = o2(pid, {{"l_sensor_type", 7}});
    report.erase("l_sensor_val");
    deliver(report);
    EXPECT_NE(install->errorLogText().find(" 20808 liquid_sensor_type is wrong.7......"),
              std::string::npos);
    EXPECT_EQ(row(pid).get("percent_status"), Value(0));
    EXPECT_EQ(hisRows(*this, pid), 2);
}

struct ModelCase {
    const char* name;
    std::optional<Value> setting;  // none: the shipped "LT, PT"
    Value productVersion;
    double temperature;
    int status;
};

TEST_F(EvaluationTest, TemperatureSensorByModel) {
    const std::vector<ModelCase> cases = {
        {"no product version", std::nullopt, N, -32768.0, 132},
        {"listed model, missing value", std::nullopt, "CT-LT-100", -32768.0, 131},
        {"listed model, normal", std::nullopt, "PT200 v2", 20.0, 0},
        {"unlisted model", std::nullopt, "CT-100", 150.0, 132},
        {"single fragment", Value("PT"), "XPT", 150.0, 130},
        {"empty setting lists none", Value(""), "LT", 150.0, 132},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting) {
            ASSERT_TRUE(install->config().set("DEFAULT", "temperature_model", *c.setting));
            rebuild();
        }
        const std::string pid = "2070" + std::to_string(n++);
        deliver(o2(pid));
        if (!c.productVersion.isNull()) setBaseData(pid, {{"product_version", c.productVersion}});
        deliver(o2(pid, {{"temperature", c.temperature}}));
        Record r = row(pid);
        EXPECT_EQ(r.get("temperature_status"), Value(c.status));
        EXPECT_EQ(r.get("temperature_confirm"), Value(status::temperatureNormal(c.status) ? 0 : 1));
    }
}

TEST_F(EvaluationTest, TemperatureModelIsReadOnce) {
    const std::string pid = "20909";
    deliver(o2(pid));
    setBaseData(pid, {{"product_version", "LT-9"}});
    ASSERT_TRUE(install->config().set("DEFAULT", "temperature_model", Value("")));
    deliver(o2(pid, {{"temperature", 150.0}}));
    EXPECT_EQ(row(pid).get("temperature_status"), Value(130));
}

struct RaceCase {
    const char* name;
    bool consoleAcknowledges;
    double pressure;
    Value confirm;
    std::vector<int64_t> commands;
    bool alarmMessage;
};

// The console acknowledges between the dispatch read and the evaluation's update.
TEST_F(EvaluationTest, AcknowledgementWrittenDuringEvaluationIsKept) {
    const std::vector<RaceCase> cases = {
        {"no acknowledgement meanwhile", false, 5.0, 1, {1}, true},
        {"acknowledged meanwhile", true, 5.0, 2, {}, false},
        {"acknowledged meanwhile, report brings another abnormal status", true, -0.5, 1, {1}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pid = "2099" + std::to_string(n++);
        deliver(o2(pid));
        deliver(param(pid, "s9", 0));
        deliver(o2(pid, {{"pressure", 5.0}}));
        ASSERT_EQ(row(pid).get("pressure_confirm"), Value(1));
        takeCommands();
        takeMessages();

        Record report = o2(pid, {{"pressure", c.pressure}});
        Records rows = handleDataThread::readDeviceRows(pid);
        ASSERT_EQ(rows.size(), 1u);
        handleDataThread::attachDeviceDict(report, rows.front());
        if (c.consoleAcknowledges) {
            ASSERT_TRUE(exec("UPDATE realtime_data SET pressure_confirm = 2 WHERE product_id = ?",
                             {Value(pid)}));
        }
        proc->handleO2(report);
        settle();
        EXPECT_EQ(row(pid).get("pressure_confirm"), c.confirm);
        EXPECT_EQ(takeCommands(), c.commands);
        const uint32_t device = static_cast<uint32_t>(std::stoul(pid.substr(2)));
        EXPECT_EQ(takeMessages(), msgs(device, c.alarmMessage));
    }
}

}  // namespace

namespace {

struct RefusedWriteCase {
    const char* name;
    const char* trigger;  // makes one of the report's writes fail
};

// One refused statement leaves the whole report unstored: no history row, no
// latest state, no acknowledgement state, no light command, no message.
TEST_F(EvaluationTest, WritesOfOneReportLandTogetherOrNotAtAll) {
    const std::vector<RefusedWriteCase> cases = {
        {"history row refused", "BEFORE INSERT ON his_data"},
        {"latest state refused", "BEFORE UPDATE OF pressure_status ON realtime_data"},
        {"acknowledgement states refused", "BEFORE UPDATE OF pressure_confirm ON realtime_data"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pid = "2088" + std::to_string(n++);
        deliver(o2(pid));
        deliver(param(pid, "s9", 0));
        deliver(o2(pid, {{"pressure", 0.5}}));
        takeCommands();
        takeMessages();
        const Record before = row(pid);
        ASSERT_EQ(before.get("pressure_confirm"), Value(0));
        const int64_t rowsBefore = hisRows(*this, pid);

        ASSERT_TRUE(exec(std::string("CREATE TRIGGER refuse ") + c.trigger +
                         " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
        deliver(o2(pid, {{"pressure", 5.0}}));
        EXPECT_EQ(hisRows(*this, pid), rowsBefore);
        EXPECT_EQ(row(pid), before);
        EXPECT_EQ(takeCommands(), std::vector<int64_t>{});
        EXPECT_EQ(takeMessages(), std::vector<Message>{});
        EXPECT_NE(install->errorLogText().find(pid + " report not stored"), std::string::npos);

        // The next report after the fault is stored whole and alarms.
        ASSERT_TRUE(exec("DROP TRIGGER refuse"));
        deliver(o2(pid, {{"pressure", 5.0}}));
        EXPECT_EQ(hisRows(*this, pid), rowsBefore + 1);
        EXPECT_EQ(row(pid).get("pressure_status"), Value(120));
        EXPECT_EQ(row(pid).get("pressure_confirm"), Value(1));
        EXPECT_EQ(takeCommands(), std::vector<int64_t>{1});
        EXPECT_EQ(takeMessages(), msgs(static_cast<uint32_t>(std::stoul(pid.substr(2))), true));
    }
}

TEST_F(EvaluationTest, FirstReportWithARefusedWriteLeavesNoRow) {
    const std::string pid = "20777";
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse BEFORE INSERT ON realtime_data "
             "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
    deliver(o2(pid));
    EXPECT_EQ(hisRows(*this, pid), 0) << "the history row went in without the instrument's row";
    EXPECT_TRUE(row(pid).empty());
    EXPECT_EQ(takeMessages(), std::vector<Message>{});
    EXPECT_EQ(web->count(), 0);
    ASSERT_TRUE(exec("DROP TRIGGER refuse"));
    deliver(o2(pid));
    EXPECT_EQ(hisRows(*this, pid), 1);
    EXPECT_FALSE(row(pid).empty());
}

}  // namespace
