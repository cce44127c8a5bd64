// The alarm journal as the evaluation, the pop-up's buttons and the supervision
// write it, through the real store: one entry per alarm with its four times.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProcessingFixture.h"
#include "store/AlarmJournal.h"
#include "store/SQLConn.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

using JournalTest = ProcessingFixture;
const Value N;

constexpr int64_t T0 = ProcessingFixture::kStartSeconds;

// A known instrument with a pressure sensor of 1.7 MPa full scale (type 0),
// limits 0.2 and 1.6 MPa, a temperature sensor (model "PT") and limits -40, 60.
void knownInstrument(ProcessingFixture& f, const std::string& pid) {
    f.deliver(ProcessingFixture::o2(pid, {{"time", static_cast<long long>(T0 - 100)}}));
    f.deliver(ProcessingFixture::param(pid, "s9", 0));
    f.setBaseData(pid, {{"pressure_alarm", "0.2,1.6"},
                        {"temperature_alarm", "-40,60"},
                        {"product_version", "PT200 v2"}});
    f.takeMessages();
    f.takeCommands();
}

Records journal(ProcessingFixture& f, const std::string& pid) {
    return f.query(
        "SELECT quantity, status, value, alarm_limit, raised_time, ack_time, close_time, "
        "cleared_time FROM alarm_event WHERE product_id = ? ORDER BY id",
        {Value(pid)});
}

void expectEntry(const Record& got, const Record& want) {
    for (const auto& [key, value] : want) EXPECT_EQ(got.get(key), value) << key;
}

TEST_F(JournalTest, OneAlarmFromRaisedThroughAcknowledgedToCleared) {
    const std::string pid = "20123456";
    knownInstrument(*this, pid);

    deliver(o2(pid, {{"pressure", 0.5}, {"time", static_cast<long long>(T0)}}));
    EXPECT_TRUE(journal(*this, pid).empty()) << "a normal report raises nothing";

    deliver(o2(pid, {{"pressure", 5.0}, {"time", static_cast<long long>(T0 + 10)}}));
    ASSERT_EQ(journal(*this, pid).size(), 1u);
    expectEntry(journal(*this, pid)[0], {{"quantity", "pressure"},
                                         {"status", 120},
                                         {"value", 5.0},
                                         {"alarm_limit", "0.2,1.6"},
                                         {"raised_time", T0 + 10},
                                         {"ack_time", N},
                                         {"close_time", N},
                                         {"cleared_time", N}});

    // "忽略" in the pop-up: the acknowledgement state and the journal's time.
    SQLConn::update_alarm_status(pid, {"pressure"});
    ASSERT_TRUE(AlarmJournal::acknowledge(pid, {"pressure"}, T0 + 15));

    // The same status again: no new entry, the open one stays as it was.
    deliver(o2(pid, {{"pressure", 5.5}, {"time", static_cast<long long>(T0 + 20)}}));
    ASSERT_EQ(journal(*this, pid).size(), 1u);
    EXPECT_EQ(journal(*this, pid)[0].get("ack_time"), Value(T0 + 15));
    EXPECT_EQ(journal(*this, pid)[0].get("value"), Value(5.0)) << "the value that raised it";
    EXPECT_EQ(takeCommands(), std::vector<int64_t>{1}) << "only the raising report lit the light";

    deliver(o2(pid, {{"pressure", 0.5}, {"time", static_cast<long long>(T0 + 30)}}));
    ASSERT_EQ(journal(*this, pid).size(), 1u);
    EXPECT_EQ(journal(*this, pid)[0].get("cleared_time"), Value(T0 + 30));
    EXPECT_EQ(journal(*this, pid)[0].get("close_time"), N);

    // A later acknowledgement finds the cleared alarm acknowledged already.
    ASSERT_TRUE(AlarmJournal::acknowledge(pid, {"pressure"}, T0 + 40));
    EXPECT_EQ(journal(*this, pid)[0].get("ack_time"), Value(T0 + 15));
}

TEST_F(JournalTest, AnotherAbnormalCodeEndsTheAlarmAndRaisesTheNext) {
    const std::string pid = "2031";
    knownInstrument(*this, pid);
    deliver(o2(pid, {{"pressure", 1.65}, {"time", static_cast<long long>(T0)}}));  // high, 2
    deliver(o2(pid,
               {{"pressure", 5.0}, {"time", static_cast<long long>(T0 + 10)}}));  // over range, 120
    deliver(o2(pid,
               {{"pressure", -32768}, {"time", static_cast<long long>(T0 + 20)}}));  // missing, 120
    const Records rows = journal(*this, pid);
    ASSERT_EQ(rows.size(), 2u);
    expectEntry(rows[0], {{"status", 2}, {"raised_time", T0}, {"cleared_time", T0 + 10}});
    expectEntry(rows[1], {{"status", 120}, {"raised_time", T0 + 10}, {"cleared_time", N}});
}

TEST_F(JournalTest, TemperatureOnlyAlarmAndTheCloseButton) {
    const std::string pid = "2042";
    knownInstrument(*this, pid);
    deliver(o2(pid, {{"temperature", 65.0}, {"time", static_cast<long long>(T0)}}));
    Records rows = journal(*this, pid);
    ASSERT_EQ(rows.size(), 1u);
    expectEntry(rows[0], {{"quantity", "temperature"},
                          {"status", 2},
                          {"value", 65.0},
                          {"alarm_limit", "-40,60"},
                          {"raised_time", T0}});
    EXPECT_EQ(row(pid).get("pressure_status"), Value(0));

    // "关闭" names the pop-up's quantities only; a second close keeps the first time.
    ASSERT_TRUE(AlarmJournal::close(pid, {"pressure", "temperature"}, T0 + 5));
    ASSERT_TRUE(AlarmJournal::close(pid, {"temperature"}, T0 + 6));
    ASSERT_TRUE(AlarmJournal::close(pid, {"no such field"}, T0 + 7));
    rows = journal(*this, pid);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get("close_time"), Value(T0 + 5));
    EXPECT_EQ(rows[0].get("ack_time"), N);

    deliver(o2(pid, {{"temperature", 20.0}, {"time", static_cast<long long>(T0 + 60)}}));
    EXPECT_EQ(journal(*this, pid)[0].get("cleared_time"), Value(T0 + 60));

    // A model without a temperature sensor (132) is normal: nothing raised.
    setBaseData(pid, {{"product_version", "CT-100"}});
    deliver(o2(pid, {{"temperature", 150.0}, {"time", static_cast<long long>(T0 + 70)}}));
    EXPECT_EQ(journal(*this, pid).size(), 1u);
}

TEST_F(JournalTest, FirstReportDecidesNothing) {
    deliver(o2("2055", {{"pressure", 5.0}}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM alarm_event"), 0);
}

TEST_F(JournalTest, RefusedJournalWriteChangesNothingElse) {
    const std::string pid = "2066";
    knownInstrument(*this, pid);
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse BEFORE INSERT ON alarm_event "
             "BEGIN SELECT RAISE(ABORT, 'journal refused'); END"));
    const int64_t before =
        scalar("SELECT COUNT(*) FROM his_data WHERE product_id = ?", {Value(pid)});
    deliver(o2(pid, {{"pressure", 5.0}, {"time", static_cast<long long>(T0)}}));
    // The report itself is stored, alarms and lights as always.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM his_data WHERE product_id = ?", {Value(pid)}),
              before + 1);
    EXPECT_EQ(row(pid).get("pressure_status"), Value(120));
    EXPECT_EQ(row(pid).get("pressure_confirm"), Value(1));
    EXPECT_EQ(takeCommands(), std::vector<int64_t>{1});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM alarm_event"), 0);
    EXPECT_NE(install->errorLogText().find("journal refused"), std::string::npos);

    // Once the journal takes writes again, the open alarm is entered with the next report.
    ASSERT_TRUE(exec("DROP TRIGGER refuse"));
    deliver(o2(pid, {{"pressure", 5.0}, {"time", static_cast<long long>(T0 + 10)}}));
    ASSERT_EQ(journal(*this, pid).size(), 1u);
    EXPECT_EQ(journal(*this, pid)[0].get("raised_time"), Value(T0 + 10));
}

TEST_F(JournalTest, OfflineAndBack) {
    const std::string pid = "2077";
    deliver(o2(pid));
    ASSERT_TRUE(
        exec("UPDATE realtime_data SET dataup_interval = 300, update_time = ? WHERE product_id = ?",
             {Value(T0 - 1000), Value(pid)}));
    ASSERT_TRUE(AlarmJournal::setOffline(pid, true, T0));
    ASSERT_TRUE(AlarmJournal::setOffline(pid, true, T0 + 10));  // still offline: no second entry
    Records rows = journal(*this, pid);
    ASSERT_EQ(rows.size(), 1u);
    expectEntry(rows[0], {{"quantity", "offline"},
                          {"status", N},
                          {"value", 1000.0},
                          {"alarm_limit", "900"},
                          {"raised_time", T0},
                          {"cleared_time", N}});
    ASSERT_TRUE(AlarmJournal::setOffline(pid, false, T0 + 50));
    ASSERT_TRUE(
        AlarmJournal::setOffline(pid, false, T0 + 60));  // back twice: the time of the first
    rows = journal(*this, pid);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get("cleared_time"), Value(T0 + 50));

    // A tank without a reporting interval: no threshold to show.
    ASSERT_TRUE(
        exec("UPDATE realtime_data SET dataup_interval = NULL WHERE product_id = ?", {Value(pid)}));
    ASSERT_TRUE(AlarmJournal::setOffline(pid, true, T0 + 100));
    EXPECT_EQ(journal(*this, pid).back().get("alarm_limit"), N);
}

TEST_F(JournalTest, GatewayLostAndBack) {
    ASSERT_TRUE(AlarmJournal::setGatewayLost(true, T0));
    ASSERT_TRUE(AlarmJournal::setGatewayLost(true, T0 + 5));
    ASSERT_TRUE(AlarmJournal::setGatewayLost(false, T0 + 30));
    ASSERT_TRUE(AlarmJournal::setGatewayLost(true, T0 + 40));
    const Records rows = journal(*this, "");
    ASSERT_EQ(rows.size(), 2u);
    expectEntry(rows[0], {{"quantity", "gateway"}, {"raised_time", T0}, {"cleared_time", T0 + 30}});
    expectEntry(rows[1], {{"quantity", "gateway"}, {"raised_time", T0 + 40}, {"cleared_time", N}});
}

}  // namespace
