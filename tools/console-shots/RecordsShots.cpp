// records-shots INSTALL_DIR OUT_PREFIX
// Fills INSTALL_DIR/bin/data.db with the demo fleet, a day of alarm journal
// entries written through the journal's own writers and a configuration log,
// and saves OUT_PREFIX-journal.png and OUT_PREFIX-config-log.png: the two
// record tabs beside the alarm history. Run it under Xvfb with the screen
// size wanted.

#include <QApplication>
#include <QPushButton>
#include <QTabBar>

#include <cstdio>
#include <string>

#include "DemoFleet.h"
#include "ShotSupport.h"
#include "console/Main.h"
#include "console/RecordTabs.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "store/AlarmJournal.h"
#include "store/DBSqlHandle.h"
#include "store/DBUtil.h"

#include <atomic>
#include <memory>

using namespace ostrel;

namespace {

// The configuration log's times come from the clock: set while writing, then
// left at the real time.
class SetClock : public Clock {
public:
    int64_t nowMillis() const override { return fixed_ > 0 ? fixed_.load() : Clock::nowMillis(); }
    void setMillis(int64_t ms) { fixed_ = ms; }

private:
    std::atomic<int64_t> fixed_{0};
};

std::vector<JournalReading> pressureReading(int status, double value) {
    const bool normal = status == 0;
    return {{AlarmJournal::kPressure, status, normal, Value(value), Value("0.2,1.6")}};
}

bool writeJournal(int64_t now) {
    bool ok = true;
    // Tank 4: high pressure, acknowledged, back to normal after 40 minutes.
    ok = AlarmJournal::recordReport("2010004", now - 20000, pressureReading(2, 1.642)) && ok;
    ok = AlarmJournal::acknowledge("2010004", {"pressure"}, now - 19900) && ok;
    ok = AlarmJournal::recordReport("2010004", now - 17600, pressureReading(0, 1.210)) && ok;
    // Tank 7: the pressure reading fails (over range), closed but not acknowledged, still open.
    ok = AlarmJournal::recordReport("2010007", now - 9000, pressureReading(120, -32768)) && ok;
    ok = AlarmJournal::close("2010007", {"pressure"}, now - 8950) && ok;
    // Tank 3: high level, still open; tank 6: low level, cleared.
    ok = AlarmJournal::recordReport(
             "2010003", now - 5400,
             {{AlarmJournal::kLevel, 2, false, Value(93.4), Value("10,90")}}) &&
         ok;
    ok = AlarmJournal::recordReport(
             "2010006", now - 30000,
             {{AlarmJournal::kLevel, 1, false, Value(8.6), Value("10,90")}}) &&
         ok;
    ok = AlarmJournal::acknowledge("2010006", {"percent"}, now - 29700) && ok;
    ok = AlarmJournal::close("2010006", {"percent"}, now - 29700) && ok;
    ok = AlarmJournal::recordReport(
             "2010006", now - 26000,
             {{AlarmJournal::kLevel, 0, true, Value(12.2), Value("10,90")}}) &&
         ok;
    // Tank 11: temperature high, acknowledged.
    ok = AlarmJournal::recordReport(
             "2010011", now - 3600,
             {{AlarmJournal::kTemperature, 2, false, Value(52.6), Value("-40,50")}}) &&
         ok;
    ok = AlarmJournal::acknowledge("2010011", {"temperature"}, now - 3500) && ok;
    // Tank 5 silent for two hours: offline once three intervals had passed;
    // the gateway lost for ten minutes in the night.
    ok = AlarmJournal::setOffline("2010005", true, now - 6300) && ok;
    ok = AlarmJournal::setGatewayLost(true, now - 40000) && ok;
    ok = AlarmJournal::setGatewayLost(false, now - 39400) && ok;
    return ok;
}

bool writeConfigLog(int64_t now, SetClock* clock) {
    auto at = [clock](int64_t t) {
        if (clock) clock->setMillis(t * 1000);
    };
    bool ok = DBUtil::insertOrUpdateOne(
        "UPDATE realtime_data SET pressure_alarm = '0.2,1.6', liquid_alarm = '10,90' "
        "WHERE product_id IN ('2010003', '2010004')");
    ok = DBUtil::insertOrUpdateOne(
             "UPDATE realtime_data SET dataup_interval = 300 WHERE product_id = '2010012'") &&
         ok;
    at(now - 7200);
    ok = DBSqlHandle::inserConfigLog({{{"product_id", "2010004"},
                                       {"uri", "p4"},
                                       {"col_name", "pressure_alarm"},
                                       {"val", "0.3,1.5"}}}) &&
         ok;
    at(now - 7100);
    DBSqlHandle::getDownConfig("2010004");
    ok = DBUtil::insertOrUpdateOne(
             "UPDATE device_config_log SET status = '3', end_time = ? "
             "WHERE product_id = '2010004' AND status = '1'",
             {Value(static_cast<long long>(now - 6800))}) &&
         ok;
    at(now - 3000);
    ok = DBSqlHandle::inserConfigLog({{{"product_id", "2010003"},
                                       {"uri", "l6"},
                                       {"col_name", "liquid_alarm"},
                                       {"val", "15,92"}}}) &&
         ok;
    at(now - 2000);
    ok = DBSqlHandle::inserConfigLog({{{"product_id", "2010003"},
                                       {"uri", "l6"},
                                       {"col_name", "liquid_alarm"},
                                       {"val", "15,95"}}}) &&
         ok;
    at(now - 1000);
    DBSqlHandle::getDownConfig("2010003");
    ok = DBUtil::insertOrUpdateOne(
             "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
             "create_time, "
             "creator_id) VALUES (4711, '2010012', 's0', 'dataup_interval', '600', '1', ?, 1)",
             {Value(static_cast<long long>(now - 600))}) &&
         ok;
    at(0);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    shots::Tool* tool = shots::arguments(argc, argv, "records-shots INSTALL_DIR OUT_PREFIX");
    if (!tool) return 2;
    QApplication app(argc, argv);
    if (!shots::openInstallation(*tool, true)) return 1;
    const std::string& base = tool->base;
    const std::string& out = tool->out;
    const int64_t now = Clock::instance().nowSeconds();
    auto clock = std::make_shared<SetClock>();
    Clock::install(clock);
    if (!demo::writeDemoFleet(now) || !writeJournal(now) || !writeConfigLog(now, clock.get())) {
        std::fprintf(stderr, "cannot write the demo records into %s/bin/data.db\n", base.c_str());
        return 1;
    }

    Main* window = shots::console(*tool);
    if (!window || !window->record_tabs()) return 1;
    window->showMaximized();
    shots::settle(1000);
    window->navigation_button(Main::AlarmHistoryPage)->click();
    window->record_tabs()->tab_bar()->setCurrentIndex(RecordTabs::JournalTab);
    shots::settle(800);
    bool ok = shots::save(*window, out + "-journal.png");
    window->record_tabs()->tab_bar()->setCurrentIndex(RecordTabs::ConfigTab);
    shots::settle(800);
    ok = shots::save(*window, out + "-config-log.png") && ok;
    window->close();
    return ok ? 0 : 1;
}
