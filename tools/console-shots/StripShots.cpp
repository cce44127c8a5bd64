// strip-shots INSTALL_DIR OUT_PREFIX
// The status strip in its three colours (OUT_PREFIX-strip-green.png, -amber,
// -red: the head of the window), a tile of a tank the web service has not
// named yet (-nameless-tile.png, and the page around it), and three alarm
// pop-ups stacked 30 px apart over the console (-three-popups.png). Run it
// under Xvfb with the screen size wanted.

#include <QApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DemoFleet.h"
#include "ShotSupport.h"
#include "cloud/CloudStatus.h"
#include "console/Alarm.h"
#include "console/Main.h"
#include "console/Monitor.h"
#include "core/Clock.h"
#include "link/LinkState.h"
#include "store/DBUtil.h"

using namespace ostrel;

namespace {

bool saveHead(Main& window, const std::string& path) {
    QWidget* head = window.findChild<QWidget*>("head_widget");
    if (!head) return false;
    const bool ok = head->grab().save(QString::fromStdString(path));
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    shots::Tool* tool = shots::arguments(argc, argv, "strip-shots INSTALL_DIR OUT_PREFIX");
    if (!tool) return 2;
    QApplication app(argc, argv);
    if (!shots::openInstallation(*tool, true)) return 1;
    const std::string& base = tool->base;
    const std::string& out = tool->out;
    Config& config = tool->config;
    RecordQueue& commands = tool->commands;
    const int64_t now = Clock::instance().nowSeconds();
    if (!demo::writeDemoFleet(now)) {
        std::fprintf(stderr, "cannot write the demo fleet into %s/bin/data.db\n", base.c_str());
        return 1;
    }
    // Reporting, but not yet named by the web service; it comes first in the grid.
    DBUtil::insertOrUpdateOne("DELETE FROM realtime_data WHERE product_id = '2010099'");
    DBUtil::insertOrUpdateOne(
        "INSERT INTO realtime_data (product_id, update_time, create_time, dataup_interval, "
        "percent, percent_status, "
        "pressure, pressure_status, temperature, temperature_status, quality, liquid_height, "
        "signal, vessel_type) "
        "VALUES ('2010099', ?, ?, 300, 61.4, 0, 0.82, 0, -160.3, 0, 4120.5, 132, 171, 0)",
        {Value(static_cast<long long>(now - 40)), Value(static_cast<long long>(now - 40))});
    // Every tank reporting, so that the strip can show green.
    DBUtil::insertOrUpdateOne(
        "UPDATE realtime_data SET update_time = ?, dataup_interval = "
        "coalesce(nullif(dataup_interval, 0), 300)",
        {Value(static_cast<long long>(now - 50))});
    DBUtil::insertOrUpdateOne("DELETE FROM rowdata_send");

    setLinkStatus(LinkStatus{true, 0, now - 3});
    CloudStatus::noteRelayDelivered(now - 3);
    CloudStatus::noteWebResult(true);

    std::unique_ptr<Main> window(shots::console(*tool));
    if (!window) return 1;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->showMaximized();
    shots::settle(1200);
    window->refresh_strip();
    shots::settle(200);
    bool ok = saveHead(*window, out + "-strip-green.png");

    // Amber: messages waiting for the relay, the web service's certificate refused.
    for (int i = 0; i < 7; ++i)
        DBUtil::insertOrUpdateOne(
            "INSERT INTO rowdata_send (content, is_send, create_time, send_time, res) "
            "VALUES ('00', 'N', ?, ?, '')",
            {Value(static_cast<long long>(now)), Value(static_cast<long long>(now))});
    CloudStatus::noteWebResult(false, "SSL peer certificate or SSH remote key was not OK");
    window->refresh_strip();
    shots::settle(200);
    ok = saveHead(*window, out + "-strip-amber.png") && ok;

    // Red: the serial port is lost.
    setLinkStatus(LinkStatus{false, now - 20, now - 25});
    window->refresh_strip();
    shots::settle(200);
    ok = saveHead(*window, out + "-strip-red.png") && ok;
    ok = shots::save(*window, out + "-strip-red-window.png") && ok;

    setLinkStatus(LinkStatus{true, 0, now - 3});
    window->refresh_strip();
    shots::settle(200);
    if (const MonitorTile* tile = window->monitor_ui()->tile("2010099"))
        ok = shots::save(*tile->block, out + "-nameless-tile.png") && ok;
    ok = shots::save(*window, out + "-nameless-monitor.png") && ok;

    // Three pop-ups of three tanks, each 30 px on from the one before.
    const struct {
        const char* id;
        const char* message;
        const char* name;
        const char* detail;
    } alarms[] = {
        {"2010003", "液位高 报警", "3号液氧储罐", "液位 93.10 % 高于 90"},
        {"2010011", "压力高 报警", "11号二氧化碳储罐", "压力 2.315 MPa 高于 2.2"},
        {"2010099", "温度高 报警", "", "温度 -120.4 ℃ 高于 -150"},
    };
    std::vector<std::unique_ptr<Alarm>> popups;
    for (const auto& a : alarms) {
        Record r{{"product_id", a.id},
                 {"alarm_message", a.message},
                 {"device_name", a.name},
                 {"alarm_field", List{}},
                 {"time", static_cast<long long>(now - 30)},
                 {"pid", a.id},
                 {"alarm_detail", List{Value(a.detail)}}};
        popups.push_back(std::make_unique<Alarm>(r, config, commands));
        popups.back()->show();
        shots::settle(300);
    }
    shots::settle(500);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const bool shot =
            screen->grabWindow(0).save(QString::fromStdString(out + "-three-popups.png"));
        std::fprintf(shot ? stdout : stderr, "%s %s-three-popups.png\n",
                     shot ? "wrote" : "could not write", out.c_str());
        ok = shot && ok;
    }
    for (size_t i = 0; i < popups.size(); ++i)
        popups[i]->close_alert(QString::fromUtf8(alarms[i].id));
    popups.clear();
    window->close();
    return ok ? 0 : 1;
}
